/*
 * Runs a held, aimed weapon from two sides. On the holder's machine DetectMouseInput leads through
 * Aim and Shoot to FacingTest, spending ammo by the frame and asking the holder's item manager for
 * particle, effect and destruction. On the server the Allows methods judge those requests against
 * a separate account: AllowsParticle times the spraying, AllowsEffect needs a spray in progress,
 * and AllowsDestroy needs the time used up. PickUpObject feeds that account by noting the last
 * holder, who must stay known after the drop. The local ammo and the server's count are never
 * compared directly, so slack settings absorb the difference.
 */
#include "items/ShootableObject.h"

#include <algorithm>
#include <cmath>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"

namespace kw {

// The method names include the strings this class passes to Invoke and CancelInvoke, so a rename
// has to be made in both places. "AfterStart" is bound to a wrapper that calls the virtual
// AfterStart, so a derived class's override runs.
void ShootableObject::Reflect(TypeBuilder<ShootableObject>& t) {
    t.Field("ammoUI", &ShootableObject::ammoUI);
    t.Field("taskProgressImage", &ShootableObject::taskProgressImage);
    t.Field("particle", &ShootableObject::particle);
    t.Field("sprayDistance", &ShootableObject::sprayDistance);
    t.Field("effectDuration", &ShootableObject::effectDuration);
    t.Field("sprayAngle", &ShootableObject::sprayAngle);
    t.Field("maxAmmo", &ShootableObject::maxAmmo);
    t.Field("audioClip", &ShootableObject::audioClip);
    t.Field("afterStartDelay", &ShootableObject::afterStartDelay);
    t.Field("turnOffset", &ShootableObject::turnOffset);
    t.Field("destroyDelay", &ShootableObject::destroyDelay);
    t.Field("ammoUIHideDelay", &ShootableObject::ammoUIHideDelay);
    t.Field("audioStopDelay", &ShootableObject::audioStopDelay);
    t.Field("serverReachSlack", &ShootableObject::serverReachSlack);
    t.Field("serverAmmoSlack", &ShootableObject::serverAmmoSlack);
    t.Method("CheckIfAudioIsPlaying", &ShootableObject::CheckIfAudioIsPlaying);
    t.Method("AfterStart", &ShootableObject::InvokeAfterStart);
    t.Method("InvokeDestroy", &ShootableObject::InvokeDestroy);
    t.Method("DisableParticle", &ShootableObject::DisableParticle);
    t.Method("DisableAmmoUI", &ShootableObject::DisableAmmoUI);
    t.Method("DisableAudioSound", &ShootableObject::DisableAudioSound);
}

void ShootableObject::Start() {
    HoldableObject::Start();
    // A second start-up refills the ammunition once the item's network state has settled.
    Invoke("AfterStart", afterStartDelay);
}

// The list is searched under "Item " plus the network id, while RegisterItem is handed the bare
// id. If the key is already there, the existing entry stays.
void ShootableObject::RegisterObject() {
    std::string key = "Item " + std::to_string(netId());
    if (!GameManager::Contains(GameManager::itemsList(), key)) GameManager::RegisterItem(std::to_string(netId()), this);
}

void ShootableObject::UnRegisterObject() {
    // The entry goes only if it still points to this object; another object listed under the same
    // name is left alone.
    if (GameManager::Lookup(GameManager::itemsList(), gameObject()->name()) == this)
        GameManager::UnRegisterItem(gameObject()->name());
}

void ShootableObject::AfterStart() {
    ammo = maxAmmo;
    // The lookup comes before DisableParticle, which works on this handle. Without such a child
    // the handle keeps the value it had.
    if (Transform* child = transform()->Find("ParticleSystem")) particle = child->gameObject();
    DisableParticle();
    // The spray and the taser are the elder's: toddlers see no highlight on them.
    DisableItemBeamForCertainCharacters("Toddler");
}

bool ShootableObject::CanPlayerPickUpThisObject(const std::string& playerID) {
    // An id that matches no player is let through; only a player who is found and is a toddler is
    // refused.
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    return !player || !player->CompareTag("Toddler");
}

void ShootableObject::PickUpObject(const std::string& playerTag, const std::string& playerName) {
    // Kept after the drop on purpose of the server's checks: the switch-off and the destruction of
    // an empty weapon can arrive when nobody holds it any more.
    lastHolder_ = playerName;
    HoldableObject::PickUpObject(playerTag, playerName);
}

void ShootableObject::SetShooting(bool value) {
    ItemManagerScript* holder = IMS();
    if (Animator* a = holder ? holder->animator.get() : nullptr) a->SetBool("IsShooting", value);
}

void ShootableObject::ResetObject() {
    DisableParticle();
    SetShooting(false);
}

void ShootableObject::DetectMouseInput(ItemManagerScript* holder) {
    // A weapon already let go of waits for the drop to reach its holder's hands.
    if (!holder || !transform()->parent()) return;
    // Must precede the checks below, which read the holder back through IMS().
    SetIMS(holder);
    effectCD -= Time::deltaTime();
    if (!CheckIfShootingRequirementsAreMet()) return;
    if (Input::GetKey(KeyBindings::AimWeaponKey())) {
        Aim();
        holder->ApplyTurnRotation(turnOffset);
    } else if (Input::GetKeyUp(KeyBindings::AimWeaponKey())) {
        ResetObject();
    }
}

// A failed check also resets the weapon, so a holder who leaves the ground or falls while spraying
// loses particle and shooting pose in that same frame.
bool ShootableObject::CheckIfShootingRequirementsAreMet() {
    ItemManagerScript* holder = IMS();
    bool grounded = holder && (holder->BaseLayerIs("Grounded Directional") || holder->BaseLayerIs("Crouching"));
    // An empty spray passes so that it still drops in mid-air.
    if (holder && holder->isStanding && (grounded || ammo <= 0)) return true;
    ResetObject();
    return false;
}

void ShootableObject::Aim() {
    UpdateAmmoUI();
    // With no ammunition left the pose is dropped, though the throw key still reaches Shoot, which
    // then lets go of the weapon.
    SetShooting(ammo > 0);
    if (Input::GetKey(KeyBindings::ThrowKey())) Shoot();
    else if (Input::GetKeyUp(KeyBindings::ThrowKey())) DisableParticle();
}

void ShootableObject::Shoot() {
    // Ammunition is time: with maxAmmo at 5, holding the key for 5 seconds empties it, whatever
    // the frame rate.
    ammo -= Time::deltaTime();
    UpdateAmmoUI();
    // The frame that runs dry drops the weapon and returns before FacingTest, so it can hit
    // nobody. Destruction follows destroyDelay seconds later.
    if (ammo <= 0) {
        gameObject()->SetLayer(0);
        DropObject();
        Invoke("InvokeDestroy", destroyDelay);
        DisableParticle();
        return;
    }
    // Has to come before FacingTest: the server accepts the effect only while it has a spray
    // running, and this request starts one.
    EnableParticle();
    effectCD = 0.0f;
    FacingTest();
}

// Runs on each spraying frame and may ask for the same toddler repeatedly; the server's
// lastEffect_ record limits how often that succeeds. For the default sprayAngle of -0.5, directly
// opposed directions give -1 and pass, a right angle gives 0 and is skipped, and the limit lies 60
// degrees off head-on.
void ShootableObject::FacingTest() {
    ItemManagerScript* holder = IMS();
    if (!holder) return;
    Vector3 nozzle = transform()->position();
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->CompareTag("Toddler") || !IsStanding(player)) continue;
        toddler = player->transform();
        // The toddler faces the nozzle when the two forward directions point against each other.
        if (Vector3::Dot(player->transform()->forward(), transform()->forward()) > sprayAngle) continue;
        Vector3 body = BodyOf(player);
        float distance = (body - nozzle).magnitude();
        if (distance > sprayDistance) continue;
        // The ray starts at the nozzle and runs the full spray distance through the body centre,
        // so a wall in between is the first hit and blocks the spray.
        Collider* hit = FirstHitTowards(nozzle, nozzle + (body - nozzle).normalized() * sprayDistance, false);
        if (hit && RoleTag(hit) == "Toddler")
            holder->PlayAnimationEffect("IsMaced", effectDuration, player->gameObject()->name());
    }
}

void ShootableObject::UpdateAmmoUI() {
    ItemManagerScript* holder = IMS();
    // The first call with a camera just stores it; the bar is turned towards it from the next call
    // on.
    if (!vorlasCam) {
        if (Camera* c = holder ? holder->cam.get() : nullptr) vorlasCam = c->transform();
    } else if (Transform* bar = ammoUI.get()) {
        bar->LookAt(vorlasCam.get(), Vector3::down());
    }
    if (Transform* bar = ammoUI.get()) bar->gameObject()->SetActive(true);
    if (Image* fill = taskProgressImage.get()) {
        // The bar's width is the remaining share: 2.5 of 5 gives 0.5. Overspent ammunition counts
        // as 0, and a maxAmmo of 0 gives an empty bar instead of a division by zero.
        float share = maxAmmo > 0 ? std::max(ammo, 0.0f) / maxAmmo : 0.0f;
        fill->transform()->SetLocalScale(Vector3(share, fill->transform()->localScale().y, 1.0f));
    }
    // Each update restarts the countdown, so the bar vanishes ammoUIHideDelay seconds after the
    // last one.
    CancelInvoke("DisableAmmoUI");
    Invoke("DisableAmmoUI", ammoUIHideDelay);
}

void ShootableObject::DisableAmmoUI() {
    if (Transform* bar = ammoUI.get()) bar->gameObject()->SetActive(false);
}

// Works as a keep-alive: each call made while the key is held and ammunition remains pushes the
// stop back by audioStopDelay. Once the calls cease or fail the test, the pending stop ends the
// sound.
void ShootableObject::CheckIfAudioIsPlaying() {
    AudioSource* source = audioSource.get();
    if (!source || ammo <= 0 || !Input::GetKey(KeyBindings::ThrowKey())) return;
    CancelInvoke("DisableAudioSound");
    // The loop flag marks a sound already started here, so later calls do not restart the clip.
    // DisableAudioSound clears it to permit the next start.
    if (!source->loop && !source->isPlaying()) {
        source->loop = true;
        source->clip = audioClip;
        source->Play();
    }
    Invoke("DisableAudioSound", audioStopDelay);
}

void ShootableObject::DisableAudioSound() {
    if (AudioSource* source = audioSource.get()) {
        source->loop = false;
        source->Stop();
    }
}

// Asks the holder's item manager instead of switching the object directly. The activeSelf test
// keeps a held key from repeating the request once the particle is on.
void ShootableObject::EnableParticle() {
    GameObject* p = particle.get();
    if (!p || p->activeSelf() || !transform()->parent() || !IMS()) return;
    IMS()->IsParticleActive(true, gameObject()->name());
}

// Does nothing when the particle is already off or the weapon has no parent or holder, so it must
// run before the weapon is released.
void ShootableObject::DisableParticle() {
    GameObject* p = particle.get();
    if (!p || !p->activeSelf() || !transform()->parent() || !IMS()) return;
    IMS()->IsParticleActive(false, gameObject()->name());
}

// The parent's tag gives the role, and the player of that role closest to the weapon is taken as
// its holder. An unparented weapon is left as it is.
void ShootableObject::ReleaseFromHolder() {
    Transform* parent = transform()->parent();
    if (!parent) return;
    for (const char* role : {"Vorla", "Toddler"}) {
        if (!parent->gameObject()->CompareTag(role)) continue;
        ItemManagerScript* holder = GameManager::FindClosestPlayerByTag(transform()->position(), role);
        if (!holder) return;
        holder->DropEquippedItem(gameObject()->name(), holder->gameObject()->name(), "");
        if (Animator* a = holder->animator.get()) a->SetBool("IsShooting", false);
    }
}

void ShootableObject::DropObject() {
    cam = Handle<Camera>();
    // Comes before the release because the switch-off needs both a parent and a holder to go
    // through.
    DisableParticle();
    ReleaseFromHolder();
    HoldableObject::DropObject();
}

void ShootableObject::InvokeDestroy() {
    if (ItemManagerScript* holder = IMS()) holder->DestroyObject(gameObject()->name());
}

ItemManagerScript* ShootableObject::PlayerOf(Collider* c) { return c ? PlayerOfRoot(c->transform()) : nullptr; }

// The collider's own role tag wins; otherwise the owning player's tag is used. Something without
// an owner, such as a wall, returns its own tag, and null gives an empty string.
std::string ShootableObject::RoleTag(Collider* c) {
    if (!c) return std::string();
    std::string tag = c->gameObject()->tag();
    if (tag == "Vorla" || tag == "Toddler") return tag;
    ItemManagerScript* owner = PlayerOf(c);
    return owner ? owner->tag() : tag;
}

Collider* ShootableObject::FirstHitTowards(Vector3 from, Vector3 to, bool ignoreTriggers) const {
    Vector3 d = to - from;
    float length = d.magnitude();
    // Written as a negated comparison so that a NaN length is rejected too; this also keeps the
    // division below from a zero length.
    if (!(length > 1e-6f) || !std::isfinite(length)) return nullptr;
    std::vector<RaycastHit> hits = Physics::RaycastAll(
        from, d / length, length, Physics::kAllLayers,
        ignoreTriggers ? QueryTriggerInteraction::Ignore : QueryTriggerInteraction::UseGlobal);
    // Sorted by distance because the loop returns the first hit that it does not skip, which must
    // be the nearest.
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    ItemManagerScript* holder = PlayerOfRoot(transform());
    for (const RaycastHit& hit : hits) {
        Collider* c = hit.collider.get();
        // The ray starts at the weapon, in its holder's hand, so their own colliders would
        // otherwise block it at once.
        if (!c || c->gameObject() == gameObject() || c->transform()->IsChildOf(transform())) continue;
        if (holder && PlayerOf(c) == holder) continue;
        return c;
    }
    return nullptr;
}

Vector3 ShootableObject::BodyOf(ItemManagerScript* player) {
    if (RagdollMuscle* hips = player->HipRagdoll()) return hips->transform()->position();
    return player->transform()->position();
}

bool ShootableObject::IsStanding(ItemManagerScript* player) {
    PuppetBalanceBehaviour* balance = player->Puppet();
    // A player without a balance behaviour counts as standing.
    return !balance || balance->state() == PuppetBalanceBehaviour::State::Puppet;
}

// Looks the weapon up by object name in the shared holders table. An empty id never matches, even
// if the table holds an empty one.
bool ShootableObject::HeldBy(const std::string& playerID) const {
    const auto& holders = ItemManagerScript::hands().holders;
    auto it = holders.find(gameObject()->name());
    return it != holders.end() && it->second.playerID == playerID && !playerID.empty();
}

float ShootableObject::ServerSpent() const {
    float now = sprayingSince_ >= 0 ? Time::time() - sprayingSince_ : 0.0f;
    return serverSpent_ + now;
}

bool ShootableObject::AllowsParticle(bool value, const std::string& senderID, std::string& why) {
    // Switching it off is the last holder's too: a dropped weapon stops at once.
    if (!HeldBy(senderID) && !(!value && senderID == lastHolder_)) {
        why = senderID + " does not hold '" + gameObject()->name() + "'";
        return false;
    }
    // A repeated switch-on keeps the first start time, so the time already sprayed is not lost.
    if (value && sprayingSince_ < 0) sprayingSince_ = Time::time();
    if (!value && sprayingSince_ >= 0) {
        // The total is read before the start time is cleared, since afterwards the running spray
        // would no longer be included.
        serverSpent_ = ServerSpent();
        sprayingSince_ = -1.0f;
    }
    return true;
}

// Only judges and fills in the reason for a refusal; the calling AllowsEffect records the hit once
// its own ammunition check has passed too.
bool ShootableObject::AllowsHit(const std::string& effectName, const char* name, float duration, float reach,
                                ItemManagerScript* shooter, ItemManagerScript* target, std::string& why) {
    const std::string item = "'" + gameObject()->name() + "'";
    if (effectName != name) {
        why = item + " does not cause " + effectName;
        return false;
    }
    if (!shooter || !HeldBy(shooter->gameObject()->name())) {
        why = "the sender does not hold " + item;
        return false;
    }
    // An exact comparison: the sender has to pass on the weapon's effectDuration unchanged.
    if (duration != effectDuration) {
        why = "the effect's duration is not " + item + "'s " + std::to_string(effectDuration) + " s";
        return false;
    }
    if (!target || !target->CompareTag("Toddler") || !IsStanding(target)) {
        why = "the target is no standing toddler";
        return false;
    }
    auto last = lastEffect_.find(target->gameObject()->name());
    // One effect at a time for each target: with a duration of 4 s, a hit at time 10 bars the next
    // until time 14.
    if (last != lastEffect_.end() && Time::time() - last->second < effectDuration) {
        why = "the target is still under " + item + "'s last effect";
        return false;
    }
    Vector3 from = transform()->position();
    Vector3 body = BodyOf(target);
    // With the spray's defaults this is 3 m plus 1 m of slack, measured from the weapon to the
    // hips.
    if ((body - from).magnitude() > reach + serverReachSlack) {
        why = "the target is beyond " + item + "'s reach";
        return false;
    }
    // The ray ends at the body centre. Finding nothing on the way counts as a clear line; only a
    // collider that is not the target's refuses the hit.
    if (Collider* first = FirstHitTowards(from, body, true); first && PlayerOf(first) != target) {
        why = "the target is out of " + item + "'s line";
        return false;
    }
    return true;
}

bool ShootableObject::AllowsEffect(const std::string& effectName, float duration, ItemManagerScript* shooter,
                                   ItemManagerScript* target, std::string& why) {
    if (!AllowsHit(effectName, "IsMaced", duration, sprayDistance, shooter, target, why)) return false;
    // The switch-on must have arrived first. With the defaults, hits are accepted until 5.5 s of
    // spraying have been counted.
    if (sprayingSince_ < 0 || ServerSpent() > maxAmmo + serverAmmoSlack) {
        why = "'" + gameObject()->name() + "' is not spraying";
        return false;
    }
    ++serverHits_;
    lastEffect_[target->gameObject()->name()] = Time::time();
    return true;
}

// Checks the last holder, not the present one, because an empty weapon is dropped before its
// destruction is requested.
bool ShootableObject::AllowsDestroy(const std::string& senderID, std::string& why) {
    if (senderID.empty() || senderID != lastHolder_) {
        why = senderID + " never held '" + gameObject()->name() + "'";
        return false;
    }
    // With the defaults, 4.5 s of counted spraying are enough, which allows for a server that
    // measured slightly less than the holder spent.
    if (ServerSpent() < maxAmmo - serverAmmoSlack) {
        why = "'" + gameObject()->name() + "' still has ammunition";
        return false;
    }
    return true;
}

}  // namespace kw
