/*
 * Drives one networked character on each peer: the freeze at joining, its release, energy, ground
 * contact, turning, and the relay of its actions to the other peers. A shared action starts in a
 * plain call that sends a command; the command handler checks the sender and arguments, then
 * either acts on the server or sends an RPC whose handler applies the result. Players, items and
 * task objects travel as registry keys and are looked up again in GameManager at each step, so a
 * handler must cope with a key that is gone. Start sets the freeze and reports to the lobby, and
 * OnEveryoneLoadedIn lifts it once.
 */
#include "online/ItemManagerScript.h"

#include <cmath>

#include "game/ICharacterParts.h"
#include "game/IHoldable.h"
#include "game/IShootable.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "online/AudioController.h"
#include "online/EscapeMenu.h"

namespace kw {

// The strings here are the names that Invoke, SendCommand, SendRpc and SyncVarBit pass at run
// time. The compiler does not compare the two, so renaming a method or field means changing its
// string here and at each call that uses it.
void ItemManagerScript::Reflect(TypeBuilder<ItemManagerScript>& t) {
    t.Field("PM", &ItemManagerScript::PM);
    t.Field("fallAnimController", &ItemManagerScript::fallAnimController);
    t.Field("cam", &ItemManagerScript::cam);
    t.Field("animator", &ItemManagerScript::animator);
    t.Field("interactableLayerMask", &ItemManagerScript::interactableLayerMask);
    t.Field("listOfInteractableTags", &ItemManagerScript::listOfInteractableTags);
    t.Field("healthText", &ItemManagerScript::healthText);
    t.Field("maxEnergy", &ItemManagerScript::maxEnergy);
    t.Field("energyRegen", &ItemManagerScript::energyRegen);
    t.Field("throwingHand", &ItemManagerScript::throwingHand);
    t.Field("maxThrowPower", &ItemManagerScript::maxThrowPower);
    t.Field("throwPowerMultiplier", &ItemManagerScript::throwPowerMultiplier);
    t.Field("interactText", &ItemManagerScript::interactText);
    t.Field("greenPowerBar", &ItemManagerScript::greenPowerBar);
    t.Field("powerBarHolder", &ItemManagerScript::powerBarHolder);
    t.Field("energyBar", &ItemManagerScript::energyBar);
    t.Field("clientStartDelay", &ItemManagerScript::clientStartDelay);
    t.Field("toddlerUIDelay", &ItemManagerScript::toddlerUIDelay);
    t.Field("groundRayStartHeight", &ItemManagerScript::groundRayStartHeight);
    t.Field("groundRayRange", &ItemManagerScript::groundRayRange);
    t.Field("maxGroundDistance", &ItemManagerScript::maxGroundDistance);
    t.Field("remoteToddlerCapsuleHeight", &ItemManagerScript::remoteToddlerCapsuleHeight);
    t.Field("remoteToddlerCapsuleCenter", &ItemManagerScript::remoteToddlerCapsuleCenter);
    t.Field("handLayer", &ItemManagerScript::handLayer);
    t.Field("toddlerBoneLayer", &ItemManagerScript::toddlerBoneLayer);
    t.Field("vorlaBoneLayer", &ItemManagerScript::vorlaBoneLayer);
    t.Field("maxTextLength", &ItemManagerScript::maxTextLength);
    t.Field("maxEffectDuration", &ItemManagerScript::maxEffectDuration);
    t.Field("interactRange", &ItemManagerScript::interactRange);
    t.Field("doorUseCooldown", &ItemManagerScript::doorUseCooldown);
    t.Field("throwSpeedDivisor", &ItemManagerScript::throwSpeedDivisor);
    t.Field("throwChargeSlack", &ItemManagerScript::throwChargeSlack);
    // OnStartClient and Start reach the first three of these through Invoke, which takes only a
    // name, so they need an entry here although they are plain methods.
    t.Method("SetRagDollLayerSoItDoesntCollideWithItemsThePlayerIsThrowing",
             &ItemManagerScript::SetRagDollLayerSoItDoesntCollideWithItemsThePlayerIsThrowing);
    t.Method("UnpinWhenSomeoneJoins", &ItemManagerScript::UnpinWhenSomeoneJoins);
    t.Method("ForceSetToddlerUI", &ItemManagerScript::ForceSetToddlerUI);
    t.Method("CheckIfStanding", &ItemManagerScript::CheckIfStanding);
    t.Method("CanCharacterMove", &ItemManagerScript::CanCharacterMove);
    t.Method("ResetThrowing", &ItemManagerScript::ResetThrowing);
    NetTypeBuilder<ItemManagerScript> n(t);
    n.Command("CmdUnPinOnClientJoin", &ItemManagerScript::CmdUnPinOnClientJoin);
    n.Command("CmdCheckIfEveryoneSpawned", &ItemManagerScript::CmdCheckIfEveryoneSpawned);
    n.Command("CmdEnableDementiaMedication", &ItemManagerScript::CmdEnableDementiaMedication);
    n.Command("CmdCallLimbDetectionFunction", &ItemManagerScript::CmdCallLimbDetectionFunction);
    n.Command("CmdOnItemCollected", &ItemManagerScript::CmdOnItemCollected);
    n.Command("CmdCallTaskFunctionOnServer", &ItemManagerScript::CmdCallTaskFunctionOnServer);
    n.Command("CmdSetAuthorityForAllTaskObjects", &ItemManagerScript::CmdSetAuthorityForAllTaskObjects);
    n.Command("CmdVorlaUpdateHealthBar", &ItemManagerScript::CmdVorlaUpdateHealthBar);
    n.Command("CmdDestroyObject", &ItemManagerScript::CmdDestroyObject);
    n.Command("CmdIsParticleEnabled", &ItemManagerScript::CmdIsParticleEnabled);
    n.Command("CmdSetFireExtinguisherParticleState", &ItemManagerScript::CmdSetFireExtinguisherParticleState);
    n.Command("CmdSyncAnimationEffect", &ItemManagerScript::CmdSyncAnimationEffect);
    n.Command("CmdDestroyKey", &ItemManagerScript::CmdDestroyKey);
    n.Command("CmdDoor", &ItemManagerScript::CmdDoor);
    n.Command("CmdDropEquippedItem", &ItemManagerScript::CmdDropEquippedItem);
    n.Command("CmdPickUpObject", &ItemManagerScript::CmdPickUpObject);
    n.Command("CmdThrowItem", &ItemManagerScript::CmdThrowItem);
    n.Command("CmdSyncItemVelocity", &ItemManagerScript::CmdSyncItemVelocity);
    n.Rpc("RpcUnPinOnClientJoin", &ItemManagerScript::RpcUnPinOnClientJoin);
    n.Rpc("RpcCallLimbDetectionFunction", &ItemManagerScript::RpcCallLimbDetectionFunction);
    n.Rpc("RpcVorlaUpdateHealthBar", &ItemManagerScript::RpcVorlaUpdateHealthBar);
    n.Rpc("RpcIsParticleEnabled", &ItemManagerScript::RpcIsParticleEnabled);
    n.Rpc("RpcSetFireExtinguisherParticleState", &ItemManagerScript::RpcSetFireExtinguisherParticleState);
    n.Rpc("RpcSyncAnimationEffect", &ItemManagerScript::RpcSyncAnimationEffect);
    n.Rpc("RpcDestroyKey", &ItemManagerScript::RpcDestroyKey);
    n.Rpc("RpcDoor", &ItemManagerScript::RpcDoor);
    n.Rpc("RpcDropEquippedItem", &ItemManagerScript::RpcDropEquippedItem);
    n.Rpc("RpcPickUpObject", &ItemManagerScript::RpcPickUpObject);
    n.Rpc("RpcThrowItem", &ItemManagerScript::RpcThrowItem);
    n.Rpc("RpcSyncItemVelocity", &ItemManagerScript::RpcSyncItemVelocity);
    // SetIsStanding asks SyncVarBit for this same name, so the two strings must stay equal.
    n.SyncVar("isStanding", &ItemManagerScript::isStanding);
}

// The muscle is looked up on first use and kept. While PM is unset or has no "hips" muscle the
// result is null and the next call tries again, so callers must test it.
RagdollMuscle* ItemManagerScript::HipRagdoll() {
    if (!hipRagdoll && PM) hipRagdoll = PM->GetMuscle("hips");
    return hipRagdoll.get();
}

RagdollMuscle* ItemManagerScript::HeadRagdoll() {
    if (!headRagdoll && PM) headRagdoll = PM->GetMuscle("head");
    return headRagdoll.get();
}

// The balance behaviour is found by the child path under the ragdoll, not by a search, so renaming
// either object in the hierarchy makes this return null. A failed look-up is not remembered and is
// repeated on the next call.
PuppetBalanceBehaviour* ItemManagerScript::Puppet() {
    if (puppet) return puppet.get();
    RagdollPuppet* pm = PM.get();
    Transform* holder = pm ? pm->transform()->Find("Behaviours/Puppet") : nullptr;
    if (holder) puppet = holder->gameObject()->GetComponent<PuppetBalanceBehaviour>();
    return puppet.get();
}

PlayerTaskController* ItemManagerScript::PTC() {
    if (!_PTC) _PTC = GetComponent<PlayerTaskController>();
    return _PTC.get();
}

// The count is stored for both roles, but a Vorla returns before the label is touched. A missing
// label is skipped without a message, and the amount still holds.
void ItemManagerScript::SetKeyAmount(int32_t value) {
    keyAmount = value;
    if (CompareTag("Vorla")) return;
    Transform* t = transform()->Find("Canvas/CurrentKeysText");
    if (Text* text = t ? t->gameObject()->GetComponent<Text>() : nullptr) text->text = "Keys: " + std::to_string(keyAmount);
}

// The RPC handlers use this for items. The key may have left this peer's table by the time the
// message arrives, so null is a normal result that they must test.
Component* ItemManagerScript::ItemComponent(const std::string& itemID) const {
    Component* item = GameManager::Lookup(GameManager::itemsList(), itemID);
    if (!item) Debug::LogWarning("ItemManagerScript: no item '" + itemID + "'");
    return item;
}

bool ItemManagerScript::FromRemoteClient() const { return PlayerTaskController::SentByRemoteClient(this); }

// A limit of zero or less is passed on as 0. Without the test a negative value such as -1 would
// turn into the largest size_t and lift the limit altogether.
bool ItemManagerScript::TextFits(const char* command, const std::string& text) const {
    return PlayerTaskController::CleanText(this, command, text, maxTextLength > 0 ? static_cast<size_t>(maxTextLength) : 0);
}

// Calls that start on the server itself pass for any player. A remote client passes only when the
// key equals the name of the object the command arrived on, which registration has set to that
// player's own key.
bool ItemManagerScript::NamesOwnPlayer(const char* command, const std::string& playerID) const {
    if (!FromRemoteClient() || playerID == gameObject()->name()) return true;
    Debug::LogWarning(std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name() +
                      " for another player '" + playerID + "'");
    return false;
}

// True means the caller must stop. The refusal is already logged here, so the handlers just
// return.
bool ItemManagerScript::RefusedFromRemote(const char* command) const {
    if (!FromRemoteClient()) return false;
    Debug::LogWarning(std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name() +
                      ": only the server sends it");
    return true;
}

// Checks the key's text first, then the table, then looks for T on the item's object. T may
// therefore sit on another component than the registered one. Null covers all three failures, each
// already reported, so callers only return.
template <class T>
T* ItemManagerScript::RelayedItem(const char* command, const std::string& itemID) const {
    if (!TextFits(command, itemID)) return nullptr;
    Component* item = GameManager::Lookup(GameManager::itemsList(), itemID);
    T* typed = item ? item->GetComponent<T>() : nullptr;
    if (!typed)
        Debug::LogWarning(std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name() +
                          ": no such item '" + itemID + "'");
    return typed;
}

void ItemManagerScript::OnStartClient() {
    SetIsStanding(true);
    // Held items read their holder's role from the hand they hang on, and the ragdoll's bones take the
    // role's layer (the hands and forearms move to theirs 2 s later).
    if (Transform* hand = throwingHand.get()) hand->gameObject()->SetTag(gameObject()->tag());
    // The role tag picks one layer for all the bones. This must run before the delayed call below,
    // which moves hands and forearms to handLayer; in the opposite order their layer would be
    // overwritten here.
    if (RagdollPuppet* pm = PM.get()) {
        int boneLayer = CompareTag("Vorla") ? vorlaBoneLayer : toddlerBoneLayer;
        // Fetched once for the whole loop. If the character has no collider the bones still get
        // their layer and only the collision exemption is skipped.
        Collider* body = GetComponent<Collider>();
        for (const Handle<RagdollMuscle>& h : pm->muscles)
            if (RagdollMuscle* muscle = h.get()) {
                muscle->gameObject()->SetLayer(boneLayer);
                // The character's own bones do not push its capsule about.
                if (Collider* bone = muscle->gameObject()->GetComponent<Collider>(); bone && body)
                    Physics::IgnoreCollision(body, bone, true);
            }
    }
    // Both calls wait the same delay and then walk the whole player table, so players registered
    // during the wait are covered too.
    Invoke("SetRagDollLayerSoItDoesntCollideWithItemsThePlayerIsThrowing", clientStartDelay);
    Invoke("UnpinWhenSomeoneJoins", clientStartDelay);
    if (NetworkController* network = NetworkController::instance())
        if (AudioSource* music = network->GetComponent<AudioSource>(); music && music->clip) music->Play();
    EscapeMenu::isEscapeEnabled() = false;
}

// Collects the components the other methods rely on, freezes the character, and only then tells
// the lobby that it has loaded. Until this has run, rb, characterController and userControler are
// empty, which is why their users test them.
void ItemManagerScript::Start() {
    rb = GetComponent<Rigidbody>();
    // By class name: the character classes sit in a folder above this one.
    characterController = dynamic_cast<Behaviour*>(gameObject()->GetComponent("MyThirdPersonCharacter"));
    userControler = dynamic_cast<Behaviour*>(gameObject()->GetComponent("MyThirdPersonUserControl"));
    // The camera is found as a child and then detached, so it no longer inherits the character's
    // turns. After this it can be reached only through cam; the same Find on this transform would
    // give nothing.
    if (Transform* camObject = transform()->Find("3rdPersonCamera2")) {
        if (Camera* c = camObject->gameObject()->GetComponent<Camera>()) cam = c;
        camObject->SetParent(nullptr, true);
    }
    tr = transform();
    // Join freeze: nobody moves until everyone has loaded in.
    CanCharacterMove(false);
    // CanCharacterMove returns at once for characters that are not the local player. Stopping the
    // body and making the muscles kinematic here freezes the copies of other players as well.
    if (Rigidbody* body = rb.get()) body->SetVelocity(Vector3(0, 0, 0));
    SetMusclesKinematic(true);
    // Set before the lobby is told, because OnEveryoneLoadedIn does nothing while this is false: a
    // release arriving first would be lost and the character would stay frozen.
    frozen_ = true;
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->OnPlayerLoadedIn();
    energy = maxEnergy;
    if (RagdollPuppet* pm = PM.get()) pm->Teleport(transform()->position(), transform()->rotation(), true);
    if (CompareTag("Toddler")) {
        // Drops a call that is still pending, so the mission text is set once, a full delay from
        // now.
        CancelInvoke("ForceSetToddlerUI");
        Invoke("ForceSetToddlerUI", toddlerUIDelay);
    }
}

// Switches the whole ragdoll between following the animation rigidly and being simulated. The
// bodies are set directly too, so the change takes hold at once and does not wait for the puppet
// to apply its mode.
void ItemManagerScript::SetMusclesKinematic(bool kinematic) {
    RagdollPuppet* pm = PM.get();
    if (!pm) return;
    // The puppet applies its mode to the bodies when it starts (often after this component), so the
    // mode carries the freeze as well.
    pm->SetMode(kinematic ? RagdollPuppet::Mode::Kinematic : RagdollPuppet::Mode::Active);
    for (const Handle<RagdollMuscle>& h : pm->muscles)
        if (RagdollMuscle* muscle = h.get())
            if (Rigidbody* body = muscle->rigidbody()) body->SetIsKinematic(kinematic);
}

// Covers every registered player, not just this one. Each joining character schedules it again, so
// those already present are processed once more; setting the same layer twice is harmless, but
// their muscle velocities are cleared each time.
void ItemManagerScript::SetRagDollLayerSoItDoesntCollideWithItemsThePlayerIsThrowing() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        RagdollPuppet* pm = player ? player->PM.get() : nullptr;
        if (!pm) continue;
        for (const Handle<RagdollMuscle>& h : pm->muscles) {
            RagdollMuscle* muscle = h.get();
            if (!muscle) continue;
            muscle->ClearVelocities();
            // The comparison is exact: a bone called "hand" or "forearm" moves, one called
            // "hand_left" would keep the role's bone layer.
            const std::string& name = muscle->gameObject()->name();
            if (name == "hand" || name == "forearm") muscle->gameObject()->SetLayer(handLayer);
        }
    }
}

// The character exists on every peer, but only the server's copy goes on, so one join gives one
// broadcast. CmdUnPinOnClientJoin turns away remote senders to keep it that way.
void ItemManagerScript::UnpinWhenSomeoneJoins() {
    if (!isServer()) return;
    SendCommand("CmdUnPinOnClientJoin");
}

void ItemManagerScript::CmdUnPinOnClientJoin() {
    if (RefusedFromRemote("CmdUnPinOnClientJoin")) return;
    SendRpc("RpcUnPinOnClientJoin");
}

// Goes over all players on the receiving peer. Only toddlers that someone else controls get the
// replacement capsule, while the local player keeps its own; the bones of every ragdoll are set to
// their targets, whatever the role.
void ItemManagerScript::RpcUnPinOnClientJoin() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player) continue;
        if (player->CompareTag("Toddler") && !player->isLocalPlayer())
            if (auto* capsule = player->GetComponent<CapsuleCollider>()) {
                capsule->SetHeight(remoteToddlerCapsuleHeight);
                capsule->SetCenter(remoteToddlerCapsuleCenter);
            }
        if (RagdollPuppet* pm = player->PM.get())
            for (const Handle<RagdollMuscle>& h : pm->muscles)
                if (RagdollMuscle* muscle = h.get()) muscle->FixBoneToTarget();
    }
}

void ItemManagerScript::ForceSetToddlerUI() {
    NetworkController* network = NetworkController::instance();
    Transform* t = network ? network->transform()->Find("LevelCanvas/LevelUI/TaskInfo/MissionText") : nullptr;
    Text* text = t ? t->gameObject()->GetComponent<Text>() : nullptr;
    if (!text) return;
    // With no saved setting the value is 0 and the Chinese text is used. A number outside 0 to 2,
    // say 3, leaves whatever text the label already shows.
    switch (PlayerPrefs::GetInt("language", 0)) {
        case 0: text->text = "阻止鬼做任务"; break;
        case 1: text->text = "Stop the ghost from doing the task!"; break;
        case 2: text->text = "Не дайте призракам выполнить свою работу!"; break;
        default: break;
    }
}

void ItemManagerScript::CallCmdCheckIfEveryoneSpawned() { SendCommand("CmdCheckIfEveryoneSpawned"); }

// The decision belongs to the lobby, so this only forwards the question on the server, and asking
// repeatedly changes nothing here.
void ItemManagerScript::CmdCheckIfEveryoneSpawned() {
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->CheckIfEveryoneHasJoined();
    else Debug::LogWarning("ItemManagerScript: no lobby controller to ask whether everyone has joined");
}

void ItemManagerScript::OnEveryoneLoadedIn() {
    // The release runs once; a repeated release message finds the player moving already.
    if (!frozen_) return;
    frozen_ = false;
    // This enables movement only if NetworkController already reports that everyone has spawned,
    // so that flag must be set before the release is sent. Otherwise the call takes the disabling
    // branch, and since frozen_ is now false a second release would not repair it.
    CanCharacterMove(true);
    // CheckIfStanding(false) also makes this body kinematic, and the release clears that state
    // whatever set it.
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(false);
    SetMusclesKinematic(false);
    // Turns off the colliders of the muscles named exactly "foot", after the ragdoll has become
    // active. The rest of the bones keep theirs.
    if (RagdollPuppet* pm = PM.get())
        for (const Handle<RagdollMuscle>& h : pm->muscles)
            if (RagdollMuscle* muscle = h.get(); muscle && muscle->gameObject()->name() == "foot")
                muscle->SetCollidersEnabled(false);
}

// Acts only on the peer that owns the character. Enabling needs both canMove and everyone spawned;
// in any other case, including canMove true too early, the lower part stops the body and disables
// input and mover together.
void ItemManagerScript::CanCharacterMove(bool canMove) {
    if (!isLocalPlayer()) return;
    if (NetworkController::hasEveryoneSpawned() && canMove) {
        if (auto* input = userControler.get()) input->SetEnabled(true);
        if (auto* mover = characterController.get()) mover->SetEnabled(true);
        // Clears the last walking value, so the animation does not resume a stride from before the
        // stop.
        if (Animator* a = animator.get()) a->SetFloat("Forward", 0.0f);
        return;
    }
    if (Rigidbody* body = rb.get()) body->SetVelocity(Vector3(0, 0, 0));
    if (auto* input = userControler.get()) input->SetEnabled(false);
    if (auto* mover = characterController.get()) mover->SetEnabled(false);
}

// Runs each frame in a fixed order: energy and ground state first, then the throwing flag for the
// mover, then the held item's input, then interaction.
void ItemManagerScript::Update() {
    RegainEnergy();
    GroundCheck();
    // The flag is passed on every frame and not just on a change, so ResetThrowing needs no notice
    // of its own to the mover. A character class without IThrowingMover is skipped.
    if (auto* mover = dynamic_cast<IThrowingMover*>(characterController.get())) mover->SetPlayerThrowing(throwing);
    if (!throwing)
        if (GameObject* bar = powerBarHolder.get(); bar && bar->activeSelf()) bar->SetActive(false);
    // An open escape menu keeps clicks from the held item; the interaction step below is still
    // called.
    if (IHoldable* held = EquippedItem(); held && !EscapeMenu::isEscapeEnabled()) held->DetectMouseInput(this);
    InteractionStep();
}

// The limits are applied before the regeneration is added, so the value can pass the ceiling until
// the next call. With a maximum of 100, energy 99.9, regeneration 10 per second and a 0.02 s
// frame, it reaches 100.1, and the next frame sets it to 100.
void ItemManagerScript::RegainEnergy() {
    if (energy < 0) energy = 0;
    if (energy > maxEnergy) {
        energy = maxEnergy;
        return;
    }
    if (energy < maxEnergy) {
        energy += Time::deltaTime() * energyRegen;
        UpdateEnergyBar();
    }
}

void ItemManagerScript::UpdateEnergyBar() {
    Image* bar = energyBar.get();
    if (!bar) return;
    // A ceiling of 0 would make the share undefined; the bar then shows empty.
    float share = maxEnergy > 0 ? energy / maxEnergy : 0.0f;
    if (!std::isfinite(share)) share = 0.0f;
    // The bar is drawn by its horizontal scale: 50 of 200 energy gives 0.25, a quarter of the
    // width.
    bar->transform()->SetLocalScale(Vector3(share, 1, 1));
    // The label is a sibling of the bar, found through the parent and then kept. If it is missing,
    // the bar still works and the search is repeated on the next update.
    if (!energyText_) {
        Transform* parent = bar->transform()->parent();
        Transform* t = parent ? parent->Find("EnergyText") : nullptr;
        if (t) energyText_ = t->gameObject()->GetComponent<Text>();
    }
    Text* text = energyText_.get();
    if (!text) return;
    // Rounds to the nearest whole number, so 49.6 shows as 50. A value that is not finite shows as
    // 0, since converting it to an integer is undefined.
    long shown = std::isfinite(energy) ? static_cast<long>(std::nearbyint(energy)) : 0;
    // The number changes far less often than the bar: rebuild the text only then.
    if (shown == shownEnergy_ && !text->text.empty()) return;
    shownEnergy_ = shown;
    text->text = std::to_string(shown);
}

// Makes a character other than a toddler go limp when the ground is too far below. The distance is
// measured from the raised start point: with a start height of 0.5 and a maximum of 1.5, it falls
// once the ground is more than 1.0 below its position. No hit within groundRayRange changes
// nothing, so the range must exceed the maximum for this to work.
void ItemManagerScript::GroundCheck() {
    if (CompareTag("Toddler")) return;
    RaycastHit hit;
    Vector3 origin = transform()->position() + Vector3(0, groundRayStartHeight, 0);
    if (!Physics::Raycast(origin, Vector3(0, -1, 0), hit, groundRayRange, Physics::kAllLayers)) return;
    if (hit.distance > maxGroundDistance)
        if (PuppetBalanceBehaviour* balance = Puppet()) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
}

// Turns the character toward the camera's direction, bent by the sideways input, and then takes
// turnOffset off its yaw. The first part is gradual and depends on frame time; the offset is
// applied in full on each call.
void ItemManagerScript::ApplyTurnRotation(float turnOffset) {
    float rate = 10.0f;
    // A Vorla turns far more slowly than the default rate of 10, and slower still, at 1 and not
    // 2.5, when the offset is positive.
    if (CompareTag("Vorla")) rate = turnOffset > 0 ? 1.0f : 2.5f;
    float h = Input::GetAxis("Horizontal");
    // The forward share never drops below 0.5, even with the stick pulled back: -1 becomes 0.5.
    // The look direction therefore keeps a forward part and pure sideways input gives a diagonal.
    float v = Mathf::Clamp(Input::GetAxis("Vertical"), 0.5f, 1.0f);
    Camera* c = cam.get();
    if (c) {
        Vector3 f = c->transform()->forward();
        f.y = 0;
        // A camera looking straight up or down has no horizontal forward: normalising it would give NaN.
        f = f.sqrMagnitude() > 1e-12f ? f.normalized() : Vector3(0, 0, 0);
        Vector3 r = c->transform()->right();
        Vector3 look = f * v + r * h;
        // LookRotation needs a direction, so a zero or non-finite vector leaves the rotation as it
        // is.
        if (look.sqrMagnitude() > 1e-12f && std::isfinite(look.sqrMagnitude())) {
            Quaternion target = Quaternion::LookRotation(look);
            // Each call covers a share of the remaining angle: rate 10 in a 0.02 s frame gives 0.2
            // of it. The clamp stops a long frame, 0.1 s or more at that rate, from turning past
            // the target.
            transform()->SetRotation(Quaternion::Lerp(transform()->rotation(), target, Mathf::Clamp01(rate * Time::deltaTime())));
        }
    }
    // Read after the turn above, so the offset adds to it. Pitch and roll are written as 0, which
    // keeps the character upright: a yaw of 90 with an offset of 5 becomes 85.
    Vector3 e = transform()->localEulerAngles();
    if (std::isfinite(turnOffset)) transform()->SetLocalEulerAngles(Vector3(0, e.y - turnOffset, 0));
}

// Puts the charge and the animation back together. The animator's speed must return to 1 here, or
// a throw broken off while it was altered would leave later animations at the wrong pace.
void ItemManagerScript::ResetThrowing() {
    throwing = false;
    throwPower = 0;
    if (Animator* a = animator.get()) {
        a->speed = 1;
        a->SetBool("IsThrowing", false);
    }
}

void ItemManagerScript::SetIsStanding(bool standing) { SetSyncVar(isStanding, standing, SyncVarBit("isStanding")); }

// Standing and physics go together: a character that is not standing has a kinematic body, which
// forces do not move, until this is called with true.
void ItemManagerScript::CheckIfStanding(bool standing) {
    SetIsStanding(standing);
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(!standing);
}

void ItemManagerScript::OnDisable() {
    if (GameObject* prompt = interactText.get()) prompt->SetActive(false);
}

void ItemManagerScript::OnDestroy() {
    // A leaver's character removed by the host goes while this peer's own player plays on: the match
    // continues here. Any other player going (this peer's own, a torn-down link, the level unloading)
    // sends this peer back to the lobby menu.
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (local && local != this) return;
    if (ChatManager* chat = ChatManager::instance())
        if (GameObject* holder = chat->ChatHolder()) holder->SetActive(false);
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
}

void ItemManagerScript::CallLimbDetectionFunction(const std::string& playerID, const std::string& parameter,
                                                  const std::string& muscleID) {
    SendCommand("CmdCallLimbDetectionFunction", playerID, parameter, muscleID);
}
// Runs on the server and admits two reports only, "HardReset" and "LimbStuck". The target and, for
// a stuck limb, the muscle are looked up first, so the RPC is not sent for names the server cannot
// resolve.
void ItemManagerScript::CmdCallLimbDetectionFunction(const std::string& playerID, const std::string& parameter,
                                                     const std::string& muscleID) {
    const char* command = "CmdCallLimbDetectionFunction";
    if (!TextFits(command, playerID) || !TextFits(command, parameter) || !TextFits(command, muscleID)) return;
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    ItemManagerScript* target = GameManager::FindPlayerByID(playerID);
    if (!target) {
        Debug::LogWarning(refused + ": a ragdoll report for an unknown player '" + playerID + "'");
        return;
    }
    // A watchdog resets only its own player's ragdoll (only that peer sees the true pose), and frees the
    // stuck limbs of any player.
    if (parameter == "HardReset") {
        if (!NamesOwnPlayer(command, playerID)) return;
    } else if (parameter == "LimbStuck") {
        RagdollPuppet* pm = target->PM.get();
        if (!pm || !pm->GetMuscle(muscleID)) {
            Debug::LogWarning(refused + ": " + playerID + " has no muscle '" + muscleID + "'");
            return;
        }
    } else {
        Debug::LogWarning(refused + ": no ragdoll report '" + parameter + "'");
        return;
    }
    SendRpc("RpcCallLimbDetectionFunction", playerID, parameter, muscleID);
}
void ItemManagerScript::RpcCallLimbDetectionFunction(const std::string& playerID, const std::string& parameter,
                                                     const std::string& muscleID) {
    // The handler is taken from the character that sent the report, not from the player it
    // concerns; that player goes along as playerID.
    if (ILimbFunctions* limbs = GetComponent<ILimbFunctions>()) limbs->CallSpecificFunction(playerID, parameter, muscleID);
}

void ItemManagerScript::VorlaUpdateHealthBar(float health, float dropDownHPAmount, bool addHP, const std::string& playerID) {
    SendCommand("CmdVorlaUpdateHealthBar", health, dropDownHPAmount, addHP, playerID);
}
void ItemManagerScript::CmdVorlaUpdateHealthBar(float health, float dropDownHPAmount, bool addHP,
                                                const std::string& playerID) {
    const char* command = "CmdVorlaUpdateHealthBar";
    if (!TextFits(command, playerID) || !NamesOwnPlayer(command, playerID)) return;
    // The range and role checks apply to remote clients; the server's own calls go straight to the
    // broadcast.
    if (FromRemoteClient()) {
        // An elder's own health script reports her health, within its bounds.
        IHealth* hs = GetComponent<IHealth>();
        // Without a health component the upper bound is 0, and the hs test below refuses the
        // report. With a maximum of 100, both 0 and 100 pass and 120 does not.
        float most = hs ? hs->GetMaxHealth() : 0.0f;
        bool inRange = std::isfinite(health) && std::isfinite(dropDownHPAmount) && health >= 0 && health <= most &&
                       dropDownHPAmount >= 0 && dropDownHPAmount <= most;
        if (!CompareTag("Vorla") || !hs || !inRange) {
            Debug::LogWarning("ItemManagerScript: refused CmdVorlaUpdateHealthBar from " + gameObject()->name() +
                              ": not an elder's health within 0 to her most");
            return;
        }
    }
    SendRpc("RpcVorlaUpdateHealthBar", health, dropDownHPAmount, addHP, playerID);
}
void ItemManagerScript::RpcVorlaUpdateHealthBar(float health, float dropDownHPAmount, bool addHP,
                                                const std::string& playerID) {
    // Matches the object's name against the key, which works because registration renames the
    // object to its key. No match means nothing happens on this peer.
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || player->gameObject()->name() != playerID) continue;
        if (IHealth* hs = player->GetComponent<IHealth>()) hs->CallCmdUpdateHealthUI(health, dropDownHPAmount, addHP, playerID);
    }
}

void ItemManagerScript::DestroyObject(const std::string& itemID) { SendCommand("CmdDestroyObject", itemID); }
void ItemManagerScript::CmdDestroyObject(const std::string& itemID) {
    Component* item = RelayedItem<Component>("CmdDestroyObject", itemID);
    if (!item) return;
    // A client removes only the spent weapon it held last.
    if (FromRemoteClient()) {
        IAimedWeapon* weapon = item->GetComponent<IAimedWeapon>();
        // Holds the reason for the first test, in case the item has no weapon component.
        // AllowsDestroy is handed the same string, and whatever it holds afterwards is what gets
        // logged.
        std::string why = "'" + itemID + "' is no weapon";
        if (!weapon || !weapon->AllowsDestroy(gameObject()->name(), why)) {
            Debug::LogWarning("ItemManagerScript: refused CmdDestroyObject from " + gameObject()->name() + ": " + why);
            return;
        }
    }
    // Destroys the item's whole object through the server, not just the registered component.
    world()->System<NetSystem>().server().Destroy(item->gameObject());
}

void ItemManagerScript::IsParticleActive(bool value, const std::string& itemID) {
    SendCommand("CmdIsParticleEnabled", value, itemID);
}
void ItemManagerScript::CmdIsParticleEnabled(bool value, const std::string& itemID) {
    IShootable* shootable = RelayedItem<IShootable>("CmdIsParticleEnabled", itemID);
    if (!shootable) return;
    std::string why;
    // Unlike the other weapon commands, this one asks the weapon for the server's own calls too.
    // Shootables that are not an IAimedWeapon have no such rule and go on to the broadcast.
    if (auto* weapon = dynamic_cast<IAimedWeapon*>(shootable); weapon && !weapon->AllowsParticle(value, gameObject()->name(), why)) {
        Debug::LogWarning("ItemManagerScript: refused CmdIsParticleEnabled from " + gameObject()->name() + ": " + why);
        return;
    }
    SendRpc("RpcIsParticleEnabled", value, itemID);
}
void ItemManagerScript::RpcIsParticleEnabled(bool value, const std::string& itemID) {
    Component* item = ItemComponent(itemID);
    IShootable* weapon = item ? item->GetComponent<IShootable>() : nullptr;
    if (GameObject* particle = weapon ? weapon->Particle() : nullptr) particle->SetActive(value);
}

void ItemManagerScript::SetFireExtinguisherParticleState(bool value, const std::string& itemID) {
    SendCommand("CmdSetFireExtinguisherParticleState", value, itemID);
}
void ItemManagerScript::CmdSetFireExtinguisherParticleState(bool value, const std::string& itemID) {
    IEmitter* emitter = RelayedItem<IEmitter>("CmdSetFireExtinguisherParticleState", itemID);
    if (!emitter) return;
    // Only the one holding the extinguisher sprays it: the spray puts out fires on every peer.
    if (FromRemoteClient()) {
        // A cast and not a component search, so the emitter itself must also implement
        // IAimedWeapon; a weapon component beside it on the same object does not count.
        auto* weapon = dynamic_cast<IAimedWeapon*>(emitter);
        std::string why = "'" + itemID + "' is no weapon";
        if (!weapon || !weapon->AllowsParticle(value, gameObject()->name(), why)) {
            Debug::LogWarning("ItemManagerScript: refused CmdSetFireExtinguisherParticleState from " + gameObject()->name() +
                              ": " + why);
            return;
        }
    }
    SendRpc("RpcSetFireExtinguisherParticleState", value, itemID);
}
void ItemManagerScript::RpcSetFireExtinguisherParticleState(bool value, const std::string& itemID) {
    Component* item = ItemComponent(itemID);
    if (IEmitter* ext = item ? item->GetComponent<IEmitter>() : nullptr) ext->SetEmitting(value);
}

void ItemManagerScript::PlayAnimationEffect(const std::string& effectName, float effectDuration,
                                            const std::string& playerID) {
    SendCommand("CmdSyncAnimationEffect", effectName, effectDuration, playerID);
}
// The checks go from cheap to specific: text, target, effect name, role, duration, and last the
// weapon itself. The name and duration rules bind the server's own calls too, while role and
// weapon are tested for remote clients only.
void ItemManagerScript::CmdSyncAnimationEffect(const std::string& effectName, float effectDuration,
                                               const std::string& playerID) {
    const char* command = "CmdSyncAnimationEffect";
    if (!TextFits(command, effectName) || !TextFits(command, playerID)) return;
    std::string refused = "ItemManagerScript: refused CmdSyncAnimationEffect from " + gameObject()->name();
    ItemManagerScript* target = GameManager::FindPlayerByID(playerID);
    if (!target) {
        Debug::LogWarning(refused + ": status effect for an unknown player '" + playerID + "'");
        return;
    }
    // The elder's taser and spray knock down toddlers; fire (a molotov, a torn limb) takes anyone.
    bool elderWeapon = effectName == "IsTased" || effectName == "IsMaced";
    if (!elderWeapon && effectName != "OnFire") {
        Debug::LogWarning(refused + ": no status effect '" + effectName + "'");
        return;
    }
    if (FromRemoteClient() && elderWeapon && (!CompareTag("Vorla") || !target->CompareTag("Toddler"))) {
        Debug::LogWarning(refused + ": " + effectName + " is an elder's weapon against toddlers");
        return;
    }
    // Zero is refused and the maximum is allowed: with a limit of 5, a duration of 5 passes and
    // 5.01 does not.
    if (!std::isfinite(effectDuration) || effectDuration <= 0 || effectDuration > maxEffectDuration) {
        Debug::LogWarning(refused + ": a duration outside 0 to " + std::to_string(maxEffectDuration) + " s");
        return;
    }
    // A client's weapon hit is the weapon's to vouch for: held, loaded, in reach and in line.
    if (FromRemoteClient() && elderWeapon) {
        // The weapon is found from the server's record of who holds what, not from anything the
        // client sent. If no held item of this player is in the table, weapon stays null and the
        // default reason is logged.
        IAimedWeapon* weapon = nullptr;
        for (const auto& [id, held] : hands().holders)
            if (held.playerID == gameObject()->name())
                if (Component* item = GameManager::Lookup(GameManager::itemsList(), id)) weapon = item->GetComponent<IAimedWeapon>();
        std::string why = "it holds no weapon";
        if (!weapon || !weapon->AllowsEffect(effectName, effectDuration, this, target, why)) {
            Debug::LogWarning(refused + ": " + why);
            return;
        }
    }
    SendRpc("RpcSyncAnimationEffect", effectName, effectDuration, playerID);
}
void ItemManagerScript::RpcSyncAnimationEffect(const std::string& effectName, float effectDuration,
                                               const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    if (!player) {
        Debug::LogWarning("ItemManagerScript: status effect " + effectName + " for an unknown player '" + playerID + "'");
        return;
    }
    // Ends a throw in progress before the fall starts, so the charge and the altered animation
    // speed do not carry over into it.
    player->ResetThrowing();
    if (AudioController* audio = player->GetComponent<AudioController>()) audio->PlayTakeDamageAudioClip();
    if (PuppetBalanceBehaviour* balance = player->Puppet()) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    if (auto* fall = dynamic_cast<IFallAnimation*>(player->fallAnimController.get()))
        fall->SetFallAnimation(effectName, std::isfinite(effectDuration) ? effectDuration : 0.0f);
    // Every peer plays the fall, but input exists only where the player is local, so only that
    // peer switches it off.
    if (player->isLocalPlayer()) player->CanCharacterMove(false);
}

void ItemManagerScript::CallTaskFunctionOnServer(int32_t index, const std::string& itemID) {
    SendCommand("CmdCallTaskFunctionOnServer", index, itemID);
}
void ItemManagerScript::CmdCallTaskFunctionOnServer(int32_t index, const std::string& itemID) {
    if (!TextFits("CmdCallTaskFunctionOnServer", itemID)) return;
    // A remote caller must be a Vorla and use index 0 or 1. The server's own call with another
    // index passes here and then matches no branch below.
    if (FromRemoteClient() && (!CompareTag("Vorla") || index < 0 || index > 1)) {
        Debug::LogWarning("ItemManagerScript: refused CmdCallTaskFunctionOnServer from " + gameObject()->name() +
                          ": only an elder calls her task functions 0 and 1");
        return;
    }
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) {
        Debug::LogWarning("ItemManagerScript: no task object '" + itemID + "'");
        return;
    }
    // Both roles' task objects share one table, so a valid key may belong to a toddler's task;
    // such a call ends here without a message.
    if (!item->IsVorlaTaskObject()) return;
    if (index == 0) {
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->CallCmdRemoveTaskObject(itemID);
    } else if (index == 1) {
        Debug::LogError("123123123");
    }
}

void ItemManagerScript::CmdEnableDementiaMedication() { Debug::LogError("Not setup yet"); }

void ItemManagerScript::CmdOnItemCollected(const std::string& itemID) {
    if (!TextFits("CmdOnItemCollected", itemID)) return;
    // Task objects are kept apart from the holdable items, so the key is looked up in taskObjects;
    // an item key from the other table finds nothing and is refused.
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    // Only an elder collects, and only her own task objects.
    if (!item || !item->IsVorlaTaskObject() || !CompareTag("Vorla")) {
        Debug::LogWarning("ItemManagerScript: refused CmdOnItemCollected from " + gameObject()->name() + " for '" +
                          itemID + "'");
        return;
    }
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->OnItemCollected(itemID);
}

// Gathers the role's objects from three places, namely the manager's child holder, the task table
// and the manager itself, and then assigns them to the connection of each player with that tag.
void ItemManagerScript::CmdSetAuthorityForAllTaskObjects(const std::string& playerTag) {
    NetSystem& net = world()->System<NetSystem>();
    NetServer& server = net.server();
    // Only the server's own code may hand out authority; a remote client's request is refused.
    if (RefusedFromRemote("CmdSetAuthorityForAllTaskObjects")) return;
    bool vorla = playerTag == "Vorla";
    if (!vorla && playerTag != "Toddler") return;
    // The casts give both branches one type, as the two managers are separate classes. A null
    // manager skips the holder and the manager's own object, but the table below is still used.
    Component* manager = vorla ? static_cast<Component*>(VorlaTaskManager::instance())
                               : static_cast<Component*>(ToddlerTaskManager::instance());
    std::vector<GameObject*> targets;
    if (manager) {
        if (Transform* holder = manager->transform()->Find(vorla ? "VorlaTaskObjects" : "ToddlerTaskObjects"))
            for (Transform* c : holder->children()) targets.push_back(c->gameObject());
    }
    for (const auto& e : GameManager::taskObjects()) {
        GameObject* go = e.value.get();
        if (!go) continue;
        TaskItem* item = go->GetComponent<TaskItem>();
        // An object without a TaskItem counts as a toddler's: the left side is false, which equals
        // vorla only when the tag is "Toddler".
        if ((item && item->IsVorlaTaskObject()) == vorla) targets.push_back(go);
    }
    if (manager) targets.push_back(manager->gameObject());
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->CompareTag(playerTag)) continue;
        // A player without a client connection has nobody to hand the objects to and is passed
        // over. With several players of the role, the whole list is gone through again for each of
        // them in table order.
        NetConnection* conn = player->connectionToClient();
        if (!conn) continue;
        for (GameObject* go : targets) {
            // Only objects already on the network change hands; nothing is spawned here.
            NetIdentity* id = go->GetComponent<NetIdentity>();
            if (id && id->netId() != 0) server.SpawnWithClientAuthority(go, conn);
        }
    }
}

}  // namespace kw
