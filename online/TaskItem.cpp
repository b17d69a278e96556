/*
 * Runs the objects players hold, pull or carry to finish tasks, from registration by name to their
 * final state on each peer. PickingUpTaskItem advances a hold frame by frame and answers true when
 * it is finished; RpcTaskFunction then shows the result, and each kind overrides the parts that
 * differ. DisableItem's answer tells TaskItem::RpcTaskFunction whether the server may destroy the
 * object, so kinds that stay in the scene return false. Lanterns and trays take a longer path:
 * collecting deactivates them, OnDisable schedules InvokeEnable, and that brings them back and
 * sends the command that puts them in an elder's left hand.
 */
#include "online/TaskItem.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/ui/Widgets.h"

namespace kw {

namespace {
GameObject* Child(const Component* c, const char* name) {
    Transform* t = c->transform()->Find(name);
    return t ? t->gameObject() : nullptr;
}
void Show(GameObject* go, bool value) {
    if (go) go->SetActive(value);
}
}  // namespace

// Searches below the target of the hip muscle, not below the player object. Null covers an unknown
// player, a missing ragdoll or target, and a skeleton without a "hand_L", so callers need only one
// test.
Transform* FindLeftHand(const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    RagdollMuscle* hips = player ? player->HipRagdoll() : nullptr;
    Transform* root = hips ? hips->target.get() : nullptr;
    if (!root) return nullptr;
    for (Transform* t : root->GetComponentsInChildren<Transform>(true))
        if (t->gameObject()->name() == "hand_L") return t;
    return nullptr;
}

void TaskItem::Reflect(TypeBuilder<TaskItem>& t) {
    t.Field("taskIndex", &TaskItem::taskIndex);
    t.Field("audioClip", &TaskItem::audioClip);
    t.Field("currentPickUpDuration", &TaskItem::currentPickUpDuration);
    t.Field("maxPickUpDuration", &TaskItem::maxPickUpDuration);
    t.Field("audioLifetime", &TaskItem::audioLifetime);
    t.Field("keyBeamDelay", &TaskItem::keyBeamDelay);
    t.Field("holdSoundTail", &TaskItem::holdSoundTail);
    t.Method("DisableAudioSound", &TaskItem::DisableAudioSound);
    t.Method("DisableLightBeamForVorla", &TaskItem::DisableLightBeamForVorla);
    NetTypeBuilder<TaskItem> n(t);
    n.Rpc("RpcTaskFunction", &TaskItem::RpcTaskFunction);
    n.SyncVar("taskIndex", &TaskItem::taskIndex, &TaskItem::SetTeskIndex);
}

GameObject* TaskItem::LightBeam() const { return Child(this, "LightBeam"); }

// The tag that counts sits on the beam child, not on the item itself; an item without a beam is
// never one of these.
bool TaskItem::IsVorlaTaskObject() const {
    GameObject* beam = LightBeam();
    return beam && beam->CompareTag("Vorla");
}

// The hook writes through this same setter, so inIndexHook_ stops the two from calling each other
// without end. On the host the inner call skips the hook and stores the value, then the outer call
// stores it again.
void TaskItem::SetNetworktaskIndex(int32_t value) {
    // On the host the write runs the change hook itself, as an arriving update would on a client.
    if (isServer() && isClient() && !inIndexHook_) {
        inIndexHook_ = true;
        SetTeskIndex(value);
        inIndexHook_ = false;
    }
    SetSyncVar(taskIndex, value, 1u);
}

void TaskItem::SetTeskIndex(int32_t index) { SetNetworktaskIndex(index); }

// The key is kept in registeredAs_, for example "Task object 12" for net id 12, so that Unregister
// still finds the entry if the object's name changes later.
void TaskItem::RegisterItem() {
    registeredAs_ = "Task object " + std::to_string(netId());
    GameManager::RegisterTaskObject(std::to_string(netId()), gameObject());
}

// Can be called repeatedly: the first call clears registeredAs_, so OnDestroy after a collection
// finds nothing left to do.
void TaskItem::Unregister() {
    if (registeredAs_.empty()) return;
    // Only its own entry: a renamed object never removes another's.
    if (GameManager::Lookup(GameManager::taskObjects(), registeredAs_) == gameObject())
        GameManager::UnRegisterTaskObject(registeredAs_);
    registeredAs_.clear();
}

void TaskItem::Start() {
    if (Transform* t = transform()->Find("AudioSource")) audioSource = t->gameObject()->GetComponent<AudioSource>();
    // Every peer marks its own copy of a placed pill at once, before the server's value arrives.
    if (GetComponent<BoxCollider>() && !GetComponent<LanternTask>())
        for (Transform* c : transform()->children())
            if (c->gameObject()->name() == "Dementia") {
                SetNetworktaskIndex(kPillIndex);
                break;
            }
    RegisterItem();
}

void TaskItem::OnDestroy() { Unregister(); }

void TaskItem::OnStartClient() {
    if (CompareTag("Key")) Invoke("DisableLightBeamForVorla", keyBeamDelay);
}

// Hides the beam only on the peer whose own player has the tag. It looks at the players listed
// when keyBeamDelay has run out and is not repeated for players who come later.
void TaskItem::DisableLightBeamForVorla() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (p && p->isLocalPlayer() && p->CompareTag("Vorla")) ShowLightBeam(false);
    }
}

void TaskItem::ShowLightBeam(bool value) { Show(LightBeam(), value); }

void TaskItem::SetColliders(bool value) {
    if (auto* mesh = GetComponent<MeshCollider>()) mesh->SetEnabled(value);
    if (auto* box = GetComponent<BoxCollider>()) box->SetEnabled(value);
}

void TaskItem::EnableItem() {
    ShowLightBeam(true);
    SetColliders(true);
}

// True tells TaskItem::RpcTaskFunction that the server may destroy the object. An override that
// returns false keeps it in the scene.
bool TaskItem::DisableItem() {
    ShowLightBeam(false);
    SetColliders(false);
    return true;
}

// The sound goes first, because it detaches the audio source; deactivating the item before that
// would take the source with it.
void TaskItem::OnItemCollected() {
    PlayTaskAudioClip();
    gameObject()->SetActive(false);
    Unregister();
}

void TaskItem::CallRpcTaskFunction(const std::string& parameter) {
    // The base's call, whatever the kind registers under its own name.
    const NetCallInfo* call = FindNetCall(world()->types().Find<TaskItem>(), NetCallKind::Rpc, "RpcTaskFunction");
    if (call) SendRpc(*call, parameter);
}

// Each peer plays the sound, but only the server marks the item collected and destroys it. The
// sound comes first so that its source is no longer a child when the object goes.
void TaskItem::RpcTaskFunction(const std::string&) {
    PlayTaskAudioClip();
    if (!isServer()) return;
    collected = true;
    if (DisableItem()) world()->System<NetSystem>().server().Destroy(gameObject());
}

// Counts down from currentPickUpDuration: at speed 1 and 0.5 seconds a frame, a value of 2 gives
// true on the fourth frame, when it reaches 0. A higher speed shortens the hold in proportion.
// Progress is kept between holds, since nothing here resets it.
bool TaskItem::PickingUpTaskItem(float pickUpSpeed) {
    currentPickUpDuration -= Time::deltaTime() * pickUpSpeed;
    if (currentPickUpDuration > 0.0f) return false;
    CheckIfAudioIsPlaying();
    return true;
}

// This form has no hold of its own: it finishes on the first frame unless a kind overrides it with
// a progress bar or another step.
bool TaskItem::PickingUpTaskItem(float, Transform*) { return true; }

void TaskItem::PlayClipOnce(float volume) {
    if (AudioSource* source = audioSource.get(); source && audioClip) source->PlayOneShot(audioClip, volume);
}

// An item without a hold time makes no hold sound. A source that is already playing is left alone,
// so the clip does not restart on each held frame.
void TaskItem::CheckIfAudioIsPlaying() {
    if (maxPickUpDuration <= 0.0f) return;
    CancelInvoke("DisableAudioSound");
    AudioSource* source = audioSource.get();
    if (!source || source->isPlaying()) return;
    PlayClipOnce();
    Invoke("DisableAudioSound", holdSoundTail);
}

void TaskItem::DisableAudioSound() {
    if (AudioSource* source = audioSource.get()) source->Stop();
}

void TaskItem::PlayTaskAudioClip() {
    AudioSource* source = audioSource.get();
    if (!source) return;
    // Detached, the sound outlives the item.
    source->transform()->SetParent(nullptr, true);
    PlayClipOnce();
    // The detached source has no parent left to remove it, so it is destroyed here once
    // audioLifetime has passed.
    Destroy(source->gameObject(), audioLifetime);
}

void PlantTaskItem::Reflect(TypeBuilder<PlantTaskItem>& t) {
    t.Field("progressTaskUIHolder", &PlantTaskItem::progressTaskUIHolder);
    t.Field("taskProgressImage", &PlantTaskItem::taskProgressImage);
    t.Field("progressBarLinger", &PlantTaskItem::progressBarLinger);
    t.Field("holdSoundStart", &PlantTaskItem::holdSoundStart);
    t.Method("DisableProgressBar", &PlantTaskItem::DisableProgressBar);
}

// Counts up, unlike TaskItem's countdown, and shows the progress as the bar's horizontal scale:
// 1.5 of 3 seconds gives 0.5. A maximum of zero or less gives a full bar and avoids the division.
void PlantTaskItem::FillStep(float pickUpSpeed, Transform* playerCam) {
    Show(progressTaskUIHolder.get(), true);
    RotateToPlayer(playerCam);
    currentPickUpDuration += Time::deltaTime() * pickUpSpeed;
    if (Image* bar = taskProgressImage.get()) {
        Vector3 scale = bar->transform()->localScale();
        float fill = maxPickUpDuration > 0.0f ? currentPickUpDuration / maxPickUpDuration : 1.0f;
        bar->transform()->SetLocalScale({fill, scale.y, 1.0f});
    }
}

bool PlantTaskItem::PickingUpTaskItem(float pickUpSpeed, Transform* playerCam) {
    FillStep(pickUpSpeed, playerCam);
    CheckIfAudioIsPlaying();
    // The completing frame returns before the hide is rescheduled. On other frames the hide is
    // pushed back by progressBarLinger, so the bar stays up during the hold and vanishes that long
    // after it is let go.
    if (currentPickUpDuration >= maxPickUpDuration) return true;
    CancelInvoke("DisableProgressBar");
    Invoke("DisableProgressBar", progressBarLinger);
    return false;
}

// Each held frame cancels the pending stop and sets a new one, so the sound runs on while the hold
// lasts. SetAudio is called only when the sound starts, not on every frame.
void PlantTaskItem::CheckIfAudioIsPlaying() {
    if (maxPickUpDuration <= 0.0f) return;
    CancelInvoke("DisableAudioSound");
    Invoke("DisableAudioSound", holdSoundTail);
    AudioSource* source = audioSource.get();
    if (!source || source->isPlaying()) return;
    SetAudio(true);
    PlayClipOnce();
    Invoke("DisableAudioSound", holdSoundStart);
}

void PlantTaskItem::DisableAudioSound() {
    SetAudio(false);
    AudioSource* source = audioSource.get();
    if (!source) return;
    source->Stop();
    if (!source->loop) PlayClipOnce();
}

// Plays nothing, as the sound belongs to the hold; it only schedules the removal of the audio
// source's object.
void PlantTaskItem::PlayTaskAudioClip() {
    if (AudioSource* source = audioSource.get()) Destroy(source->gameObject(), audioLifetime);
}

// The start or stop goes out through the local player's relay and names the item by its object
// name, so that name has to lead back to this very object in the table.
void PlantTaskItem::SetAudio(bool value) {
    // An item that is not registered plays its sound here only.
    if (GameManager::Lookup(GameManager::taskObjects(), gameObject()->name()) != gameObject()) return;
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (PlayerTaskController* ptc = local ? local->PTC() : nullptr) ptc->SyncTaskAudio(value, gameObject()->name());
}

void PlantTaskItem::RotateToPlayer(Transform* playerCam) {
    GameObject* holder = progressTaskUIHolder.get();
    if (holder && playerCam) holder->transform()->LookAt(playerCam, Vector3{0.0f, -1.0f, 0.0f});
}

void PlantTaskItem::DisableProgressBar() { Show(progressTaskUIHolder.get(), false); }

void LeverTask::Reflect(TypeBuilder<LeverTask>& t) {
    t.Field("gate", &LeverTask::gate);
    t.Field("gatePosition", &LeverTask::gatePosition);
    t.Field("gateRotation", &LeverTask::gateRotation);
}

// Indexed by taskIndex, 0 to 3; places 2 and 3 share one pose. SetGatePosition keeps the gate's
// own field values for an index outside this range.
const std::vector<LeverTask::GatePose>& LeverTask::GatePoses() {
    static const std::vector<GatePose> poses = {
        {{-188.3f, -18.80001f, -7.850003f}, {0.0f, 180.0f, 0.0f}},
        {{-177.216f, -18.52505f, -46.049f}, {0.0f, -75.0f, 0.0f}},
        {{-58.095f, -3.95f, -36.857f}, {90.00001f, 0.0f, -178.964f}},
        {{-58.095f, -3.95f, -36.857f}, {90.00001f, 0.0f, -178.964f}},
    };
    return poses;
}

void LeverTask::Awake() {
    coll = GetComponent<Collider>();
    if (GameObject* g = gate.get()) g->transform()->SetLocalPosition(gatePosition);
}

// The index is stored first because SetGatePosition reads taskIndex, not the argument.
void LeverTask::SetTeskIndex(int32_t index) {
    SetNetworktaskIndex(index);
    SetGatePosition();
}

// Only the first call moves the gate, even if its index was out of range; a later index change
// leaves the gate where it is.
void LeverTask::SetGatePosition() {
    if (wasPositionSet) return;
    wasPositionSet = true;
    const std::vector<GatePose>& poses = GatePoses();
    if (taskIndex >= 0 && taskIndex < static_cast<int32_t>(poses.size())) {
        gatePosition = poses[static_cast<size_t>(taskIndex)].position;
        gateRotation = poses[static_cast<size_t>(taskIndex)].rotation;
    }
    GameObject* g = gate.get();
    if (!g) return;
    // Detached before it is placed, since the table holds world positions; without a parent the
    // local angles are world angles too.
    g->transform()->SetParent(nullptr, true);
    g->transform()->SetPosition(gatePosition);
    g->transform()->SetLocalEulerAngles(gateRotation);
}

// Changes nothing on the lever, and the false answer means it is not to be destroyed: a pulled
// lever stays in the scene.
bool LeverTask::DisableItem() { return false; }

bool LeverTask::PickingUpTaskItem(float pickUpSpeed, Transform* playerCam) {
    // Its disable leaves the lever lit, so the relay would report every further frame of the hold: a
    // lever is pulled once.
    if (pulled_) return false;
    FillStep(pickUpSpeed, playerCam);
    if (currentPickUpDuration >= maxPickUpDuration) {
        // Set on the completing frame, so true is returned exactly once per lever; each later call
        // stops at the test above. The collider goes off at the same moment.
        pulled_ = true;
        if (Collider* c = coll.get()) c->SetEnabled(false);
        CheckIfAudioIsPlaying();
        transform()->SetParent(nullptr, true);
        return true;
    }
    CheckIfAudioIsPlaying();
    CancelInvoke("DisableProgressBar");
    Invoke("DisableProgressBar", progressBarLinger);
    return false;
}

// Goes past PlantTaskItem's version to the base, so the pulling sound plays on this peer only and
// is not sent through SyncTaskAudio. DisableAudioSound below leaves SetAudio out for the same
// effect.
void LeverTask::CheckIfAudioIsPlaying() { TaskItem::CheckIfAudioIsPlaying(); }

void LeverTask::DisableAudioSound() {
    AudioSource* source = audioSource.get();
    if (!source) return;
    source->Stop();
    if (!source->loop) PlayClipOnce();
}

void LeverTask::OnItemCollected() {
    if (Collider* c = coll.get()) c->SetEnabled(false);
    OpenGate();
    Unregister();
}

// Replaces the base's destroy: the server marks the lever collected, and each peer opens its own
// copy of the gate and takes the lever out of the table.
void LeverTask::RpcTaskFunction(const std::string&) {
    if (isServer()) collected = true;
    OnItemCollected();
}

void LeverTask::OpenGate() {
    ShowLightBeam(false);
    // A pull ends on a completing frame, which schedules no hide: the pulled lever's bar goes now.
    DisableProgressBar();
    PlantTaskItem::PlayTaskAudioClip();
    Show(gate.get(), false);
}

void UnlockDoorTask::Reflect(TypeBuilder<UnlockDoorTask>& t) {
    t.Field("openingClip", &UnlockDoorTask::openingClip);
    t.Field("closingClip", &UnlockDoorTask::closingClip);
}

// Found on first use and kept, so callers do not depend on Start having run; it may still be null
// when the door has no animator.
Animator* UnlockDoorTask::GetAnimator() {
    if (!_animator) _animator = GetComponent<Animator>();
    return _animator.get();
}

// Uses the audio source on the door itself rather than a child named "AudioSource", and leaves out
// the pill check of TaskItem::Start.
void UnlockDoorTask::Start() {
    audioSource = GetComponent<AudioSource>();
    RegisterItem();
}

bool UnlockDoorTask::DisableItem() {
    ShowLightBeam(false);
    SetColliders(false);
    return false;
}

void UnlockDoorTask::OnItemCollected() {
    transform()->SetParent(nullptr, true);
    // The sound must come before the animation: it picks its clip from the current "Open" value,
    // which PlayAnimation then flips. A closed door plays openingClip and ends with "Open" true.
    PlayTaskAudioClip();
    PlayAnimation();
    Unregister();
}

void UnlockDoorTask::RpcTaskFunction(const std::string&) {
    if (isServer()) collected = true;
    DisableItem();
    OnItemCollected();
}

void UnlockDoorTask::PlayTaskAudioClip() {
    AudioSource* source = audioSource.get();
    Animator* animator = GetAnimator();
    AudioClip* clip = animator && animator->GetBool("Open") ? closingClip : openingClip;
    if (source && clip) source->PlayOneShot(clip);
}

void UnlockDoorTask::PlayAnimation() {
    if (Animator* animator = GetAnimator()) animator->SetBool("Open", !animator->GetBool("Open"));
}

void CandleTask::Reflect(TypeBuilder<CandleTask>& t) {
    NetTypeBuilder<CandleTask> n(t);
    n.Rpc("RpcTaskFunction", &CandleTask::RpcTaskFunction);
}

// An unlit candle shows its beam and hides its flame; RpcTaskFunction turns both round once the
// task is done.
void CandleTask::EnableItem() {
    ShowLightBeam(true);
    Show(Child(this, "CandleLight"), false);
    SetColliders(true);
}

bool CandleTask::DisableItem() {
    ShowLightBeam(false);
    SetColliders(false);
    return false;
}

void CandleTask::OnItemCollected() {
    if (auto* mesh = GetComponent<MeshCollider>()) mesh->SetEnabled(false);
    Unregister();
}

// The candle is neither destroyed nor deactivated: its beam and colliders go off and its flame
// comes on. Calling TaskItem's sound explicitly detaches the source and lets it play out.
void CandleTask::RpcTaskFunction(const std::string&) {
    if (isServer()) collected = true;
    TaskItem::PlayTaskAudioClip();
    DisableItem();
    EnableLight();
}

void CandleTask::EnableLight() {
    Show(Child(this, "CandleLight"), true);
    transform()->SetParent(nullptr, true);
}

void CoffinTaskObject::Reflect(TypeBuilder<CoffinTaskObject>& t) {
    t.Field("endingIndex", &CoffinTaskObject::endingIndex);
    t.Field("taskEndings", &CoffinTaskObject::taskEndings);
}

// Finishes on the first frame, whatever the outcome. The mesh collider goes off first, and
// endingIndex must lie within taskEndings: with two endings, 0 and 1 choose one, while -1 or 2 is
// only logged. The choice goes through the local player's task controller.
bool CoffinTaskObject::PickingUpTaskItem(float, Transform*) {
    if (auto* mesh = GetComponent<MeshCollider>()) mesh->SetEnabled(false);
    if (endingIndex < 0 || endingIndex >= static_cast<int32_t>(taskEndings.size())) {
        Debug::Log("CoffinTaskObject: " + gameObject()->name() + " (place " + std::to_string(endingIndex) +
                   ") chooses no ending");
        return true;
    }
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (PlayerTaskController* ptc = local ? local->PTC() : nullptr)
        ptc->ChooseTaskEnding(taskEndings[static_cast<size_t>(endingIndex)]);
    return true;
}

void LanternTask::Reflect(TypeBuilder<LanternTask>& t) {
    t.Field("handPosition", &LanternTask::handPosition);
    t.Field("handRotation", &LanternTask::handRotation);
    t.Field("enableDelay", &LanternTask::enableDelay);
    t.Method("InvokeEnable", &LanternTask::InvokeEnable);
}

void LanternTask::Awake() { InitializeComponents(); }

void LanternTask::InitializeComponents() {
    meshColl = GetComponent<MeshCollider>();
    pointLight = Child(this, "PointLight");
    Show(pointLight.get(), false);
}

// Deactivation is what starts the way back to a hand. Cancelling first keeps one InvokeEnable
// pending if the lantern is disabled again before the delay is over.
void LanternTask::OnDisable() {
    CancelInvoke("InvokeEnable");
    Invoke("InvokeEnable", enableDelay);
}

bool LanternTask::DisableItem() {
    ShowLightBeam(false);
    SetColliders(false);
    return false;
}

// Unlike TaskItem's version this does not unregister: InvokeEnable still sends a command that
// names the lantern after it has been hidden.
void LanternTask::OnItemCollected() {
    PlayTaskAudioClip();
    gameObject()->SetActive(false);
}

bool LanternTask::PickingUpTaskItem(float pickUpSpeed) { return TaskItem::PickingUpTaskItem(pickUpSpeed); }

// The item is detached and shown before the search, so it stays visible in the world when no elder
// is found. playerID is filled in before the hand is checked, so callers must go by the returned
// pointer and not by the name.
ItemManagerScript* TaskItem::BackToNearestElder(std::string& playerID) {
    transform()->SetParent(nullptr, true);
    gameObject()->SetActive(true);
    ItemManagerScript* elder = GameManager::FindClosestPlayerByTag(transform()->position(), "Vorla");
    if (!elder) {
        Debug::LogWarning(typeName() + ": no living elder near " + gameObject()->name() + "; it stays where it is");
        return nullptr;
    }
    playerID = elder->gameObject()->name();
    if (!FindLeftHand(playerID)) {
        Debug::LogWarning(typeName() + ": " + playerID + " has no left hand for " + gameObject()->name());
        return nullptr;
    }
    return elder;
}

// Parenting comes before the local position and angles, because those are relative to the hand. On
// failure nothing is changed, and the caller's hand handle keeps its old value.
ItemManagerScript* TaskItem::IntoLeftHand(const std::string& playerID, Vector3 localPosition, Vector3 localEuler,
                                          Handle<Transform>& hand) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    Transform* found = FindLeftHand(playerID);
    if (!player || !found) {
        Debug::LogWarning(typeName() + ": no left hand of " + playerID + " for " + gameObject()->name());
        return nullptr;
    }
    hand = found;
    ShowLightBeam(false);
    transform()->SetParent(found, true);
    transform()->SetPosition(found->position());
    transform()->SetLocalPosition(localPosition);
    transform()->SetLocalEulerAngles(localEuler);
    return player;
}

void LanternTask::InvokeEnable() {
    // Destroying an object disables it too, so the delayed call may find one that is on its way
    // out; that one must not be activated again.
    if (gameObject()->destroyPending()) return;
    ItemManagerScript* elder = BackToNearestElder(vorlaThatPickedUsUp);
    if (!elder) return;
    vorlasLeftHand = FindLeftHand(vorlaThatPickedUsUp);
    // The relay's lantern command: the server hands the lantern to her on every peer.
    if (PlayerTaskController* ptc = elder->PTC())
        ptc->SendCommand("CmdPickUpItem", gameObject()->name(), vorlaThatPickedUsUp);
}

// Does the visible part of the hand-over. The colliders go off while the lantern is carried, and
// the light and the holding pose come on only once the lantern has really been attached.
void LanternTask::PickUpLantern(const std::string& playerID) {
    ItemManagerScript* player = IntoLeftHand(playerID, handPosition, handRotation, vorlasLeftHand);
    if (!player) return;
    SetColliders(false);
    Show(pointLight.get(), true);
    if (Animator* animator = player->animator.get()) animator->SetBool("IsHoldingLantern", true);
    Debug::Log("LanternTask: " + gameObject()->name() + " is in the hand of " + playerID);
}

void CookingTrayTask::Reflect(TypeBuilder<CookingTrayTask>& t) {
    t.Field("handPosition", &CookingTrayTask::handPosition);
    t.Field("handRotation", &CookingTrayTask::handRotation);
    t.Field("objectsHolder", &CookingTrayTask::objectsHolder);
    t.Field("dropCookiesAmount", &CookingTrayTask::dropCookiesAmount);
    t.Field("afterMixingAddCookiesToPan", &CookingTrayTask::afterMixingAddCookiesToPan);
    t.Field("enableDelay", &CookingTrayTask::enableDelay);
    t.Method("InvokeEnable", &CookingTrayTask::InvokeEnable);
}

bool CookingTrayTask::IsThereObjectsInOurTray() const {
    Transform* holder = objectsHolder.get();
    return holder && holder->childCount() > 0;
}

int32_t CookingTrayTask::CurrentAmountOfCookies() const {
    Transform* holder = objectsHolder.get();
    return holder ? holder->childCount() : 0;
}

// The base start does the registration. Cookies already in the tray are hidden until
// PickUpCookingTray shows them in the carrier's hand.
void CookingTrayTask::Start() {
    TaskItem::Start();
    meshColl = GetComponent<MeshCollider>();
    if (IsThereObjectsInOurTray()) objectsHolder->gameObject()->SetActive(false);
}

// Shows only the first child of "AddAfterMixing", and only for trays with the flag set. Both
// enabling the tray and picking it up call this, and repeating it changes nothing.
void CookingTrayTask::ShowAfterMixing() {
    if (!afterMixingAddCookiesToPan) return;
    Transform* mixing = transform()->Find("AddAfterMixing");
    if (mixing && mixing->childCount() > 0) mixing->GetChild(0)->gameObject()->SetActive(true);
}

void CookingTrayTask::EnableItem() {
    ShowAfterMixing();
    ShowLightBeam(true);
    SetColliders(true);
}

bool CookingTrayTask::DisableItem() {
    ShowLightBeam(false);
    SetColliders(false);
    return false;
}

// The tag is cleared before the tray is hidden, so it comes back untagged. Deactivating it leads
// through OnDisable to InvokeEnable, and the table entry stays because that command needs the
// name.
void CookingTrayTask::OnItemCollected() {
    gameObject()->SetTag("Untagged");
    gameObject()->SetActive(false);
}

void CookingTrayTask::OnDisable() {
    CancelInvoke("InvokeEnable");
    Invoke("InvokeEnable", enableDelay);
}

void CookingTrayTask::OnDestroy() {
    // A tray destroyed with cookies in it may still be listening for its carrier's falls, so the
    // listener and the carrying pose are ended before the base unregisters the item.
    if (IsThereObjectsInOurTray()) RemoveEventListener();
    TaskItem::OnDestroy();
}

bool CookingTrayTask::PickingUpTaskItem(float) { return true; }

void CookingTrayTask::InvokeEnable() {
    if (gameObject()->destroyPending()) return;
    if (Collider* c = meshColl.get()) c->SetEnabled(false);
    ItemManagerScript* elder = BackToNearestElder(vorlaThatPickedUsUp);
    if (!elder) return;
    vorlasLeftHand = FindLeftHand(vorlaThatPickedUsUp);
    // The relay's tray command; it goes through from the server or from her own client.
    if (PlayerTaskController* ptc = elder->PTC(); ptc && (isServer() || elder->isLocalPlayer()))
        ptc->SendCommand("CmdPickUpCookingTray", gameObject()->name(), vorlaThatPickedUsUp);
}

void CookingTrayTask::PickUpCookingTray(const std::string& playerID) {
    ItemManagerScript* player = IntoLeftHand(playerID, handPosition, handRotation, vorlasLeftHand);
    if (!player) return;
    if (auto* mesh = GetComponent<MeshCollider>()) {
        // The tray's mesh is told to ignore each muscle collider of its carrier, so the two do not
        // push each other apart. The mesh is then made convex and switched off for the carry.
        if (RagdollPuppet* pm = player->PM.get())
            for (const Handle<RagdollMuscle>& h : pm->muscles)
                if (RagdollMuscle* muscle = h.get())
                    if (auto* c = muscle->GetComponent<Collider>()) Physics::IgnoreCollision(mesh, c);
        mesh->SetConvex(true);
        mesh->SetEnabled(false);
    }
    if (Animator* animator = player->animator.get()) animator->SetBool("IsHoldingTray", true);
    if (IsThereObjectsInOurTray()) {
        objectsHolder->gameObject()->SetActive(true);
        vorlaIDFallEventListener = playerID;
        // Only the carrier's own peer listens for the fall, so one fall sends one request. The
        // test of balanceListener_ prevents a second subscription when the tray is picked up
        // again.
        PuppetBalanceBehaviour* balance = player->isLocalPlayer() ? player->Puppet() : nullptr;
        if (balance && !balanceListener_) {
            listenedBalance_ = balance;
            balanceListener_ = balance->onLoseBalance.AddListener([this] { OnLostBalance(); }, this);
        }
    }
    ShowAfterMixing();
    Debug::Log("CookingTrayTask: " + gameObject()->name() + " is in the hand of " + playerID);
}

// Asks through the relay for "DropCookies", the text RpcTaskFunction tests for, rather than
// dropping them here directly. The listener is removed only once a fall finds the tray empty;
// until then each further fall asks again.
void CookingTrayTask::OnLostBalance() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (PlayerTaskController* ptc = local ? local->PTC() : nullptr)
        ptc->CallTaskItemSpecificFunction(gameObject()->name(), "DropCookies");
    if (objectsHolder && !IsThereObjectsInOurTray()) RemoveEventListener();
}

// Does nothing when no carrier is known or the carrier is gone. Peers that never subscribed still
// end the carrying pose here. listenedBalance_ makes sure the listener is taken off the same
// behaviour it was added to, and 0 then marks that none is left.
void CookingTrayTask::RemoveEventListener() {
    if (GameManager::totalNumberOfVorlies() <= 0 || vorlaIDFallEventListener.empty()) return;
    ItemManagerScript* player = GameManager::FindPlayerByID(vorlaIDFallEventListener);
    if (!player) return;
    if (Animator* animator = player->animator.get()) animator->SetBool("IsHoldingTray", false);
    if (auto* balance = dynamic_cast<PuppetBalanceBehaviour*>(listenedBalance_.get()); balance && balanceListener_)
        balance->onLoseBalance.RemoveListener(balanceListener_);
    balanceListener_ = 0;
}

// Replaces the base's collect and destroy: "DropCookies" is the one parameter that acts, and any
// other text leaves the tray as it is.
void CookingTrayTask::RpcTaskFunction(const std::string& parameter) {
    if (parameter == "DropCookies") DropCookies();
}

void CookingTrayTask::DropCookies() {
    Transform* holder = objectsHolder.get();
    if (!holder) return;
    // An upper limit for one fall: with dropCookiesAmount at 3, no more than three cookies leave
    // the tray, and a smaller number when fewer are in it.
    int budget = dropCookiesAmount;
    for (int i = 0; i < holder->childCount() && budget > 0; ++i) {
        Transform* cookie = holder->GetChild(world()->random().Range(0, holder->childCount()));
        // The collider and the physics body are switched on as the cookie leaves the holder, so it
        // falls from where it was. Without its parent it no longer counts as being in the tray.
        if (auto* box = cookie->GetComponent<BoxCollider>()) box->SetEnabled(true);
        if (auto* body = cookie->GetComponent<Rigidbody>()) body->SetIsKinematic(false);
        cookie->SetParent(nullptr, true);
        --budget;
    }
}

// Ends the carry once the tray is put down; if the stored carrier can no longer be found, nothing
// is changed.
void CookingTrayTask::PlaceOnPedestal() {
    if (GameManager::FindPlayerByID(vorlaIDFallEventListener)) RemoveEventListener();
}

}  // namespace kw
