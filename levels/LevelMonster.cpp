/*
 * Gives a walking monster its body controls: steering, facing, door kicking, ray casts and the
 * split between server and client. Awake gathers the components into handles that the other
 * methods share, so it has to run before them. A step of walking reads the path agent's direction
 * in Steer, turns the body, and lets SetMoving feed the input component. Most methods tolerate an
 * empty handle by doing nothing, so a monster lacking a part stands idle instead of crashing.
 */
#include "levels/LevelMonster.h"

#include "characters/MyThirdPersonCharacter.h"
#include "characters/MyThirdPersonUserControl.h"
#include "items/BreakableDoor.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/nav/PathAgent.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

// Only these fields are exposed by name; the component handles are filled in Awake instead.
void LevelMonster::Reflect(TypeBuilder<LevelMonster>& t) {
    t.Field("rayOrigin", &LevelMonster::rayOrigin);
    t.Field("PM", &LevelMonster::PM);
    t.Field("doorTestDistance", &LevelMonster::doorTestDistance);
    t.Field("kickDistance", &LevelMonster::kickDistance);
    t.Field("steeringRate", &LevelMonster::steeringRate);
}

void LevelMonster::Awake() {
    aiPath = GetComponent<PathAgent>();
    seeker = GetComponent<PathSeeker>();
    rb = GetComponent<Rigidbody>();
    userControler = GetComponent<MyThirdPersonUserControl>();
    mover = GetComponent<MyThirdPersonCharacter>();
    animator = GetComponent<Animator>();
    audioController = GetComponent<AudioController>();
    audioSource = GetComponent<AudioSource>();
    // A puppet that is already assigned is kept. The search includes inactive children, so a
    // puppet still switched off is found as well.
    if (!PM) PM = GetComponentInChildren<RagdollPuppet>(true);
    if (RagdollPuppet* pm = PM.get()) puppet = pm->GetBehaviour<PuppetBalanceBehaviour>("Puppet");
    // Only logs: the monster stays in the scene, and the methods below check their handles
    // themselves.
    if (!aiPath || !rb || !userControler || !rayOrigin)
        Debug::LogError(typeName() + ": " + gameObject()->name() +
                        " lacks a part it walks with (path agent, rigid body, input component or ray origin)");
}

void LevelMonster::Start() {
    // The monster's own bones do not push its capsule about: pinned to the walk, they would shove it off a
    // stair's edge and fling it across the room. The puppet has gathered its muscles by now.
    RagdollPuppet* pm = PM.get();
    Collider* body = BodyCollider();
    if (!pm || !body) return;
    // Every collider of every muscle is paired with the one body collider; the bones still collide
    // with everything else.
    for (const Handle<RagdollMuscle>& h : pm->muscles)
        if (RagdollMuscle* muscle = h.get())
            for (Collider* bone : muscle->colliders()) Physics::IgnoreCollision(body, bone, true);
}

// Without a balance behaviour nothing could ever report a fall, so the answer is true.
bool LevelMonster::Standing() const {
    PuppetBalanceBehaviour* balance = puppet.get();
    return !balance || balance->state() == PuppetBalanceBehaviour::State::Puppet;
}

// The capsule is preferred because GetComponent for a plain Collider may return another collider
// on the same object. Start and IgnoreDoor both rely on getting the same one.
Collider* LevelMonster::BodyCollider() const {
    if (auto* capsule = GetComponent<CapsuleCollider>()) return capsule;
    return GetComponent<Collider>();
}

void LevelMonster::Steer() {
    PathAgent* agent = aiPath.get();
    Vector3 dir = agent ? agent->desiredDirection() : Vector3();
    // No agent or no path gives a zero vector, which has no heading; the body keeps its rotation.
    if (dir.sqrMagnitude() <= 0.0f) return;
    Quaternion look = Quaternion::LookRotation(dir);
    // The share of the turn grows with frame time: at 0.02 s and a rate of 10 it is 0.2, so a
    // level heading 90 degrees off is closed by 18 degrees in this step.
    Quaternion turned = Quaternion::Slerp(transform()->rotation(), look, Time::deltaTime() * steeringRate);
    // Only the yaw is kept, so a path going up or down a stair does not tilt the body.
    transform()->SetRotation(Quaternion::Euler(0.0f, turned.eulerAngles().y, 0.0f));
}

// Turns at once, unlike Steer, which eases in.
void LevelMonster::Face(Vector3 point) {
    Vector3 dir = point - transform()->position();
    // Height is dropped before the length test, so a point straight above or below counts as no
    // direction and leaves the rotation alone.
    dir.y = 0.0f;
    if (dir.sqrMagnitude() <= 0.0f) return;
    transform()->SetRotation(Quaternion::Euler(0.0f, Quaternion::LookRotation(dir).eulerAngles().y, 0.0f));
}

// Sets forward input and autoWalk together, so stopping clears both; the heading is left to Steer
// and Face.
void LevelMonster::SetMoving(bool moving) {
    MyThirdPersonUserControl* input = userControler.get();
    if (!input) return;
    input->v = moving ? 1.0f : 0.0f;
    input->autoWalk = moving;
}

void LevelMonster::SetAnimatorBool(const char* name, bool value) {
    Animator* a = animator.get();
    // Reading first makes this cheap to call every frame with the same value.
    if (a && a->GetBool(name) != value) a->SetBool(name, value);
}

// A missing animator reads as false.
bool LevelMonster::AnimatorBool(const char* name) const {
    Animator* a = animator.get();
    return a && a->GetBool(name);
}

void LevelMonster::ResetMuscles() {
    RagdollPuppet* pm = PM.get();
    if (!pm) return;
    for (const Handle<RagdollMuscle>& h : pm->muscles) {
        if (RagdollMuscle* muscle = h.get()) {
            muscle->ClearVelocities();
            muscle->Reset();
        }
    }
}

// The counterpart of MirrorOnClient: the two have opposite guards, so a release can call both on
// every peer and just one of them acts.
void LevelMonster::ReleaseBody() {
    if (!isServer()) return;
    if (PathAgent* agent = aiPath.get()) agent->SetEnabled(true);
    // A kinematic body ignores forces and gravity, so it has to be released before the mover can
    // walk it physically.
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(false);
}

// Switching these off keeps a client from planning or walking its own copy against the server's.
void LevelMonster::MirrorOnClient() {
    if (isServer()) return;
    if (PathAgent* agent = aiPath.get()) agent->SetEnabled(false);
    if (PathSeeker* s = seeker.get()) s->SetEnabled(false);
    if (MyThirdPersonUserControl* input = userControler.get()) input->SetEnabled(false);
    if (MyThirdPersonCharacter* m = mover.get()) m->SetEnabled(false);
}

// Falls back to the player's own transform when there is no hip muscle; null only for a null
// player.
Transform* LevelMonster::HipOf(ItemManagerScript* player) {
    RagdollMuscle* hips = player ? player->HipRagdoll() : nullptr;
    return hips ? hips->transform() : (player ? player->transform() : nullptr);
}

ItemManagerScript* LevelMonster::OwnerOf(Collider* collider) {
    if (!collider) return nullptr;
    // The ragdoll lookup goes first, and the parent search catches colliders that belong to the
    // body itself.
    if (ItemManagerScript* player = GameManager::GetPlayerFromPMCollider(collider)) return player;
    return collider->GetComponentInParent<ItemManagerScript>();
}

bool LevelMonster::CastFromOrigin(Vector3 direction, float distance, int mask, RaycastHit& hit) const {
    Transform* origin = rayOrigin.get();
    // A zero direction cannot be normalized into a ray, so it counts as a miss. Callers may pass
    // an unnormalized vector; distance stays in world units.
    if (!origin || direction.sqrMagnitude() <= 0.0f) return false;
    return Physics::Raycast(origin->position(), direction.normalized(), hit, distance, mask,
                            QueryTriggerInteraction::Ignore) &&
           hit.collider;
}

// Smashes at most one door per call. The caller supplies doorOf, which decides what counts as a
// kickable door and returns null to refuse one.
void LevelMonster::KickAlong(int mask, BreakableDoor* (*doorOf)(Collider*), bool stopAtFirstDoor) {
    Transform* origin = rayOrigin.get();
    if (!origin) return;
    Vector3 dir = origin->forward();
    for (const RaycastHit& hit : Physics::RaycastAll(origin->position(), dir, kickDistance, mask,
                                                     QueryTriggerInteraction::Ignore)) {
        Collider* collider = hit.collider.get();
        // Hits without the tag are passed over even when stopAtFirstDoor is set, so a wall or a
        // player in the line does not end the search.
        if (!collider || !collider->CompareTag("Door")) continue;
        if (BreakableDoor* door = doorOf(collider)) {
            Debug::Log(typeName() + ": " + gameObject()->name() + " kicks in " + door->gameObject()->name());
            // The server's kick smashes the door on every peer through its own player's relay: a client's
            // copy of the monster walks a little behind and may never kick it itself.
            ItemManagerScript* local = isServer() ? GameManager::FindLocalPlayer() : nullptr;
            // The relay gets the name of the door's root object, not a pointer. On a client, or on
            // a server without a local player, relay is null and the door is broken directly on
            // this peer.
            if (PlayerTaskController* relay = local ? local->PTC() : nullptr)
                relay->BreakDoor(door->transform()->root()->gameObject()->name(), dir);
            else
                door->BreakDoor(dir);
            return;
        }
        // Reached only when doorOf refused a tagged hit; with the flag off, the next hit gets its
        // chance.
        if (stopAtFirstDoor) return;
    }
}

void LevelMonster::IgnoreDoor(Collider* door) {
    Collider* body = BodyCollider();
    // A pair already ignored returns early, so repeated calls against one door log once.
    if (!door || !body || Physics::GetIgnoreCollision(door, body)) return;
    Physics::IgnoreCollision(door, body, true);
    Debug::Log(typeName() + ": " + gameObject()->name() + " walks through " + door->gameObject()->name());
}

// Searches upwards because the collider may sit on a child of the door. A smashed door gives null,
// just like no door at all.
BreakableDoor* LevelMonster::WholeDoorAbove(Collider* collider) {
    BreakableDoor* door = collider ? collider->GetComponentInParent<BreakableDoor>() : nullptr;
    return door && !door->IsSmashed() ? door : nullptr;
}

}  // namespace kw
