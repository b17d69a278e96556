/*
 * Carries a fire from its registration to its end. A fire's Start enters it in the registry and
 * then arms a spread timer; each spread makes a new fire as a child of the object it lit, and that
 * fire's own Start repeats the path. A spray hit runs from the particle callback to DestroyFire,
 * which online drops the registry entry first, and the object is then removed by the server or the
 * single-player scene. The manager's Start empties the registry, so fires registered before it are
 * no longer counted.
 */
#include "items/Fire.h"

#include <algorithm>

#include "game/IHouseFireLevel.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/SkinEventListener.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

// A missing World also counts as single player, so callers then take the paths that need no
// network.
bool IsSinglePlayerScene() {
    World* w = World::CurrentFor("IsSinglePlayerScene");
    // The manager registers itself when it wakes and is kept across scenes; asked quietly, since its own
    // look-up logs when it finds none.
    return !w || !w->Static<NetworkController::State>().instance;
}

void FireManager::Reflect(TypeBuilder<FireManager>& t) {
    t.Field("isSinglePlayer", &FireManager::isSinglePlayer);
    t.Field("fireTemplates", &FireManager::fireTemplates);
}

FireManager::State& FireManager::state() { return World::Current()->Static<State>(); }

// Uses the answer the manager stored in Awake; with no live manager the scene is asked afresh.
bool FireManager::SinglePlayer() {
    FireManager* m = state().instance.get();
    return m ? m->isSinglePlayer : IsSinglePlayerScene();
}

// A manager that fails to claim the instance leaves before registering templates, and its Start
// then skips the reset, so it cannot wipe the fires of the one in charge.
void FireManager::Awake() {
    if (!ClaimInstance(state().instance, this)) return;
    isSinglePlayer = IsSinglePlayerScene();
    // Clients make the fires the server spreads.
    for (const Handle<GameObject>& h : fireTemplates)
        if (GameObject* t = h.get()) world()->System<NetSystem>().RegisterTemplate(t);
}

void FireManager::Start() {
    if (state().instance.get() == this) ResetFireManager();
}

void FireManager::OnDestroy() { ReleaseInstance(state().instance, this); }

// The count and the map are cleared together because registration and removal rely on the count
// matching the entries.
void FireManager::ResetFireManager() {
    State& s = state();
    s.currentAmountOfFires = 0;
    s.fireList.clear();
    s.burnedDown = false;
}

void FireManager::RegisterFire(const std::string& netID, FireConsequence* fire) {
    if (!fire) return;
    State& s = state();
    bool single = SinglePlayer();
    // A key taken by another burning fire would leave the count above the registry for good.
    if (!single)
        if (auto it = s.fireList.find("Fire " + netID); it != s.fireList.end() && it->second && it->second.get() != fire) {
            Debug::LogError("FireManager: Fire " + netID + " is registered already");
            return;
        }
    // This runs whenever the count is zero, so a fire lit after all the others went out announces
    // a start again. The level and the subscribers hear of it online only.
    if (s.currentAmountOfFires == 0) {
        Debug::Log("FireManager: the first fire started");
        if (!single) {
            s.FireEvent.Invoke("FireStarted");
            if (LevelManager* level = LevelManager::instance()) level->LevelSpecificFunction("FireStarted");
        }
        s.hasFireStarted = true;
    }
    s.currentAmountOfFires += 1;
    // Online, netID "42" gives "Fire 42". Single-player fires all pass the same netID, so the
    // raised count makes the key instead: with two fires counted, the next is "Fire 3".
    std::string key = "Fire " + (single ? std::to_string(s.currentAmountOfFires) : netID);
    s.fireList[key] = fire;
    // DestroyFire hands the object's name to RemoveFire as the key, so renaming a burning fire
    // would leave its entry and its count behind.
    fire->gameObject()->SetName(key);
    fire->SetRegisteredAs(key);
    Debug::Log("FireManager: " + key + " burns (" + std::to_string(s.currentAmountOfFires) + " fires)");
    // The house burns down once per scene, when the count first reaches the threshold.
    if (s.burnedDown || s.currentAmountOfFires < s.fireAmountThreshhold) return;
    // With a threshold of 100 the 99th fire returns above and the 100th gets here; the flag then
    // turns the 101st away.
    s.burnedDown = true;
    Debug::Log("FireManager: the house burned down at " + std::to_string(s.currentAmountOfFires) + " fires");
    if (single) {
        SkinEventListener::UnlockVenDollSkin();
        return;
    }
    // A level that does not implement the interface is passed over. The skin goes only to a peer
    // whose own player is a toddler.
    if (auto* level = dynamic_cast<IHouseFireLevel*>(LevelManager::instance())) level->HouseBurnedDown();
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (local && local->CompareTag("Toddler")) SkinEventListener::UnlockVenDollSkin();
}

// An unknown key returns before the count is touched, so a repeated removal cannot lower it twice.
void FireManager::RemoveFire(const std::string& fireID) {
    State& s = state();
    auto it = s.fireList.find(fireID);
    if (it == s.fireList.end()) return;
    s.fireList.erase(it);
    s.currentAmountOfFires -= 1;
    if (!s.hasFireStarted || s.currentAmountOfFires > 0) return;
    Debug::Log("FireManager: the last fire is out");
    s.FireEvent.Invoke("FireExtinguished");
    if (LevelManager* level = LevelManager::instance()) level->FindServerToCallLevelSpecificFunction("FireWasExtinguished");
}

// Unlike RemoveFire this raises no event and does not call the level, even when the count reaches
// zero.
void FireManager::ForgetFire(const std::string& fireID, FireConsequence* fire) {
    State& s = state();
    auto it = s.fireList.find(fireID);
    // Only this fire's own entry: a fire of a later scene may hold the same key.
    if (it == s.fireList.end() || it->second.get() != fire) return;
    s.fireList.erase(it);
    s.currentAmountOfFires = std::max(0, s.currentAmountOfFires - 1);
}

// Gives null, with a logged error, both for an unknown key and for an entry whose fire no longer
// exists.
FireConsequence* FireManager::GetFire(const std::string& fireID) {
    auto it = state().fireList.find(fireID);
    FireConsequence* fire = it == state().fireList.end() ? nullptr : it->second.get();
    if (!fire) Debug::LogError("Object is null");
    return fire;
}

void FireConsequence::Reflect(TypeBuilder<FireConsequence>& t) {
    t.Field("flammableLayer", &FireConsequence::flammableLayer);
    t.Field("fire", &FireConsequence::fire);
    t.Field("fireTemplate", &FireConsequence::fireTemplate);
    t.Field("minFireSpreadTimer", &FireConsequence::minFireSpreadTimer);
    t.Field("maxFireSpreadTimer", &FireConsequence::maxFireSpreadTimer);
    t.Field("fireSpreadRadius", &FireConsequence::fireSpreadRadius);
    t.Field("maxSpreadAmount", &FireConsequence::maxSpreadAmount);
    t.Method("SpreadFire", &FireConsequence::SpreadFire);
    t.Method("RetryForLocalPlayer", &FireConsequence::RetryForLocalPlayer);
}

ItemManagerScript* FireConsequence::LocalPlayer() {
    if (!localPlayer) localPlayer = GameManager::FindLocalPlayer();
    return localPlayer.get();
}

// Registration comes first and happens on every peer; OnSpawned then decides whether this copy may
// spread.
void FireConsequence::Start() {
    FireManager::RegisterFire(IsSinglePlayer() ? "singlePlayer" : std::to_string(netId()), this);
    OnSpawned();
}

// The key is empty when registration was refused, and a fire that was put out online has already
// lost its entry through RemoveFire. Single-player fires that were put out stay counted, which
// keeps their numbered keys from being handed out twice.
void FireConsequence::OnDestroy() {
    if (!registeredAs_.empty() && !putOut_) FireManager::ForgetFire(registeredAs_, this);
}

// The local player may not exist yet when a fire starts, and only it tells whether this peer is
// the server, so the question is asked again each second until it is found.
void FireConsequence::OnSpawned() {
    if (!IsSinglePlayer()) {
        ItemManagerScript* local = LocalPlayer();
        if (!local) {
            Invoke("RetryForLocalPlayer", 1.0f);
            return;
        }
        // Only the server spreads fires.
        if (!local->isServer()) return;
    }
    ScheduleSpread();
}

// Cancelling first leaves one pending spread at most, so a reset restarts the wait instead of
// adding a second timer. The defaults give a wait between 5 and 10 seconds.
void FireConsequence::ScheduleSpread() {
    CancelInvoke("SpreadFire");
    Invoke("SpreadFire", Random::Range(minFireSpreadTimer, maxFireSpreadTimer));
}

void FireConsequence::ResetFire() { ScheduleSpread(); }

void FireConsequence::SpreadFire() {
    currentSpreadAmount = 0;
    Vector3 here = transform()->position();
    GameObject* best = nullptr;
    float bestDistance = 10000.0f;
    for (Collider* c : Physics::OverlapSphere(here, fireSpreadRadius, flammableLayer)) {
        GameObject* candidate = c ? c->gameObject() : nullptr;
        // A new fire becomes a child of the object it lights, so the child check keeps a burning
        // object from being lit twice. Tagged objects are left out as well.
        if (!candidate || !candidate->CompareTag("Untagged") || candidate->transform()->childCount() > 0) continue;
        float d = (candidate->transform()->position() - here).magnitude();
        // Of candidates at 2.5 and 1.2 metres the second wins; at equal distances the first one
        // found is kept.
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    // With nothing left to light no new timer is armed. The fire rests until a neighbour is put
    // out and calls ResetFire on it.
    if (!best) return;
    if (!fire && !fireTemplate.empty()) fire = Resources::Load(fireTemplate);
    GameObject* made = fire ? world()->Instantiate(fire.get(), best->transform()->position(), Quaternion::identity(),
                                                   best->transform())
                            : nullptr;
    if (!made) {
        Debug::LogError("FireConsequence: '" + gameObject()->name() + "' has no fire to spread");
        return;
    }
    if (!IsSinglePlayer()) world()->System<NetSystem>().server().Spawn(made);
    currentSpreadAmount += 1;
    // With the default limit of 1, the fire just made raises the amount from 0 to 1 and the next
    // spread is scheduled.
    if (currentSpreadAmount >= maxSpreadAmount) ScheduleSpread();
}

// Online each peer that sees the hit clears its own entry, but only the server goes on to remove
// the object for all. A single-player scene skips the registry.
void FireConsequence::DestroyFire() {
    // One put-out per fire: the spray reports several hits of one contact.
    if (putOut_) return;
    putOut_ = true;
    if (IsSinglePlayer()) {
        OnExtinguished();
        return;
    }
    FireManager::RemoveFire(gameObject()->name());
    ItemManagerScript* local = LocalPlayer();
    if (local && local->isServer()) OnExtinguished();
}

// Putting a fire out frees its object to burn again, so the fires around it get a fresh spread
// timer, including those that had run out of targets.
void FireConsequence::OnExtinguished() {
    currentSpreadAmount = 0;
    for (Collider* c : Physics::OverlapSphere(transform()->position(), fireSpreadRadius, flammableLayer))
        if (c && c->gameObject()->CompareTag("Fire"))
            if (FireConsequence* other = c->gameObject()->GetComponentInParent<FireConsequence>(); other && other != this)
                other->ResetFire();
    if (IsSinglePlayer()) Destroy(gameObject());
    else world()->System<NetSystem>().server().Destroy(gameObject());
}

void FireExtinguisherCollision::Reflect(TypeBuilder<FireExtinguisherCollision>& t) {
    t.Field("particleLauncher", &FireExtinguisherCollision::particleLauncher);
}

void FireExtinguisherCollision::Start() {
    if (!particleLauncher) particleLauncher = GetComponent<ParticleSystem>();
}

// The object hit must itself carry both the "Fire" tag and the component, since parents are not
// searched here. The event list is a buffer reused between calls.
void FireExtinguisherCollision::OnParticleCollision(GameObject* other) {
    ParticleSystem* spray = particleLauncher.get();
    if (!spray || !other || other->layer() != 19) return;
    collisionEvents.clear();
    int events = spray->GetCollisionEvents(other, collisionEvents);
    for (int i = 0; i < events; ++i)
        if (other->CompareTag("Fire"))
            if (FireConsequence* f = other->GetComponent<FireConsequence>()) f->DestroyFire();
}

}  // namespace kw
