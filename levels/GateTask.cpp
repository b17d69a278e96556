/*
 * Keeps the gate shut until two things hold on a peer: the police countdown has run out and the
 * gate's task is the current toddler task. Whichever comes last, OnPoliceArrived or
 * OnToddlerTaskCompleted leads to MakeUsable. Holding the key then runs PickingUpTaskItem down
 * until it returns true, and RpcTaskFunction carries out the opening. The countdown belongs to
 * Level3Script; this class only reads it.
 */
#include "levels/GateTask.h"

#include "levels/Level3Script.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "online/TaskManagers.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"

namespace kw {

void GateTask::Reflect(TypeBuilder<GateTask>& t) {
    t.Field("openingClip", &GateTask::openingClip);
    t.Field("closingClip", &GateTask::closingClip);
    t.Field("lockedAudioClip", &GateTask::lockedAudioClip);
    t.Field("unlockedAudioClip", &GateTask::unlockedAudioClip);
    t.Field("boxCollider", &GateTask::boxCollider);
    t.Field("testDelay", &GateTask::testDelay);
    t.Field("testLift", &GateTask::testLift);
    t.Method("Test", &GateTask::Test);
    t.Method("PlayLockedAudioClip", &GateTask::PlayLockedAudioClip);
    t.Method("PlayUnLockedAudioClip", &GateTask::PlayUnLockedAudioClip);
}

Level3Script* GateTask::Level() const {
    LevelManager* level = LevelManager::instance();
    return level ? dynamic_cast<Level3Script*>(level) : nullptr;
}

// The listeners are added only if the level and the task manager already exist at this point;
// there is no later attempt. Detaching from the parent keeps the world pose, so the gate stays
// where it stood.
void GateTask::Start() {
    audioSource = GetComponent<AudioSource>();
    animator = GetComponent<Animator>();
    RegisterItem();
    transform()->SetParent(nullptr, true);
    if (Level3Script* level = Level()) level->OnPoliceArrivedEvent.AddListener([this] { OnPoliceArrived(); }, this);
    if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) {
        tasks->TaskCompletedEvent.AddListener([this] { OnToddlerTaskCompleted(); }, this);
        if (tasks->testTaskObjects) Invoke("Test", testDelay);
    }
}

void GateTask::Test() { transform()->SetPosition(transform()->position() + Vector3::up() * testLift); }

bool GateTask::IsCurrentToddlerTask() const {
    ToddlerTaskManager* tasks = ToddlerTaskManager::instance();
    return tasks && tasks->CurrentTaskIndex == taskIndex;
}

void GateTask::MakeUsable() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (local && local->CompareTag("Toddler")) ShowLightBeam(true);
    if (Collider* blocker = boxCollider.get()) blocker->gameObject()->SetActive(false);
}

// The test reads the displayed text, not the timer. The display is rounded to whole seconds with
// halves to even, so it shows "0" from 0.5 s left, while 0.6 s still shows "1" and leaves the gate
// disabled.
void GateTask::EnableItem() {
    Level3Script* level = Level();
    Text* countdown = level ? level->policeTimerText.get() : nullptr;
    if (!countdown || countdown->text != "0") return;
    TaskItem::EnableItem();
    Collider* own = GetComponent<MeshCollider>();
    if (!own) own = GetComponent<BoxCollider>();
    if (own && own->enabled()) MakeUsable();
}

// Covers the case where the police came first: OnPoliceArrived then returned early because another
// task was current. A countdown not yet started still holds its full time and counts as running.
void GateTask::OnToddlerTaskCompleted() {
    Level3Script* level = Level();
    if (IsCurrentToddlerTask() && level && level->policeTimer <= 0.0f) MakeUsable();
}

void GateTask::OnPoliceArrived() {
    if (!IsCurrentToddlerTask()) return;
    // Only the server moves the task on, so one arrival advances it once and not once per peer.
    if (isServer()) {
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        if (PlayerTaskController* ptc = local ? local->PTC() : nullptr) ptc->StartNextTask("Toddler");
    }
    // Every peer's own countdown ends a little apart from the server's, so each opens its own copy for
    // use when it ends: the server's relighting may arrive before this peer's countdown is out.
    SetColliders(true);
    MakeUsable();
    Debug::Log("GateTask: " + gameObject()->name() + " can be opened");
}

// Each call takes one frame's share off the remaining duration: 3 s at speed 2 is used up after
// 1.5 s of calls. Nothing here refills it when the calls stop, so progress is kept.
bool GateTask::PickingUpTaskItem(float pickUpSpeed, Transform*) {
    if (Level3Script* level = Level(); level && level->policeTimer > 0.0f) return false;
    currentPickUpDuration -= Time::deltaTime() * pickUpSpeed;
    if (currentPickUpDuration > 0.0f) return false;
    SetColliders(false);
    CheckIfAudioIsPlaying();
    return true;
}

bool GateTask::DisableItem() {
    ShowLightBeam(false);
    SetColliders(false);
    return false;
}

void GateTask::OnItemCollected() {
    if (auto* box = GetComponent<BoxCollider>()) box->SetEnabled(false);
    ShowLightBeam(false);
    if (Collider* blocker = boxCollider.get()) blocker->SetEnabled(false);
    if (Animator* a = animator.get()) a->SetBool("Open", true);
    if (AudioSource* source = audioSource.get(); source && openingClip) source->PlayOneShot(openingClip, 1.0f);
    Debug::Log("GateTask: " + gameObject()->name() + " opens");
}

void GateTask::RpcTaskFunction(const std::string&) {
    if (isServer()) collected = true;
    DisableItem();
    OnItemCollected();
}

// The gate's source is on the gate itself: the base's detached sound would take the gate with it.
void GateTask::PlayTaskAudioClip() { PlayClipOnce(); }

// PlayOneShot layers sounds, so the isPlaying test keeps repeated calls from piling up. The
// unlocked sound has no such test and may overlap.
void GateTask::PlayLockedAudioClip() {
    AudioSource* source = audioSource.get();
    if (source && lockedAudioClip && !source->isPlaying()) source->PlayOneShot(lockedAudioClip, 1.0f);
}

void GateTask::PlayUnLockedAudioClip() {
    if (AudioSource* source = audioSource.get(); source && unlockedAudioClip) source->PlayOneShot(unlockedAudioClip, 1.0f);
}

}  // namespace kw
