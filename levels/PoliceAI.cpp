/*
 * Runs one officer from Update, in a fixed order of precedence: a door in front comes first, then
 * aiming, then the chase. OnGateUnlocked sets canMove, and until then Update does nothing.
 * VorlaTransform fills the target, her hip and elder_ together, and the sight test, the aiming and
 * the shot read those handles. Aiming is switched on only in ChaseStep, which runs on the server,
 * so shots and damage start there too. The animation calls back into OnKick, OnShoot and Step for
 * the kick, the sounds and the end of a shot.
 */
#include "levels/PoliceAI.h"

#include "items/BreakableDoor.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/nav/PathAgent.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void PoliceAI::Reflect(TypeBuilder<PoliceAI>& t) {
    t.Field("policeLayerMask", &PoliceAI::policeLayerMask);
    t.Field("hipMuscleTarget", &PoliceAI::hipMuscleTarget);
    t.Field("hipMuscle", &PoliceAI::hipMuscle);
    t.Field("bulletDamage", &PoliceAI::bulletDamage);
    t.Field("maxShootingCD", &PoliceAI::maxShootingCD);
    t.Field("gunShotAudioClip", &PoliceAI::gunShotAudioClip);
    t.Field("aimDistance", &PoliceAI::aimDistance);
    t.Field("sightDistance", &PoliceAI::sightDistance);
    t.Field("shotDistance", &PoliceAI::shotDistance);
    t.Field("maxHipDistance", &PoliceAI::maxHipDistance);
    t.Field("limbCheckPause", &PoliceAI::limbCheckPause);
    t.Field("shotPush", &PoliceAI::shotPush);
    t.Field("setLayerDelay", &PoliceAI::setLayerDelay);
    t.Field("policeLayer", &PoliceAI::policeLayer);
    t.Method("InvokeSetLayer", &PoliceAI::InvokeSetLayer);
    t.Method("OnGateUnlocked", &PoliceAI::OnGateUnlocked);
    t.Method("OnKick", &PoliceAI::OnKick);
    t.Method("OnShoot", &PoliceAI::OnShoot);
    t.Method("Step", &PoliceAI::Step);
}

void PoliceAI::OnEnable() { Invoke("InvokeSetLayer", setLayerDelay); }

void PoliceAI::InvokeSetLayer() {
    std::vector<PoliceAI*> officers = world()->FindObjectsOfType<PoliceAI>();
    if (!officers.empty()) officers[0]->gameObject()->SetLayer(policeLayer);
    // The last argument means "ignore", so false switches collisions between officers on, here for
    // the layer and below for the first two capsules.
    Physics::IgnoreLayerCollision(policeLayer, policeLayer, false);
    if (officers.size() >= 2) {
        Collider* a = officers[0]->GetComponent<CapsuleCollider>();
        Collider* b = officers[1]->GetComponent<CapsuleCollider>();
        if (a && b) Physics::IgnoreCollision(a, b, false);
    }
    // The body is driven by physics only on the server and only once released. A client's copy,
    // and an officer still waiting for release, stay kinematic.
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(!(isServer() && canMove));
}

Transform* PoliceAI::VorlaTransform() {
    // The officer keeps its elder; only when she has gone from the match does it look again.
    if (vorlaTransform && elder_) return vorlaTransform.get();
    vorlaTransform = nullptr;
    vorlaHipTr = nullptr;
    elder_ = nullptr;
    ItemManagerScript* nearest = GameManager::FindClosestPlayerByTag(transform()->position(), "Vorla");
    if (!nearest) return nullptr;
    elder_ = nearest;
    vorlaTransform = nearest->transform();
    vorlaHipTr = HipOf(nearest);
    if (canMove) {
        // The path agent gets its target only after release, which is why OnGateUnlocked sets
        // canMove before it asks for the elder.
        if (PathAgent* agent = aiPath.get()) agent->target = vorlaTransform;
        Debug::Log("PoliceAI: " + gameObject()->name() + " hunts " + nearest->gameObject()->name());
    }
    return vorlaTransform.get();
}

void PoliceAI::SetIsAming(bool value) {
    _isAiming = value;
    SetAnimatorBool("IsAiming", value);
}

void PoliceAI::OnGateUnlocked() {
    canMove = true;
    ReleaseBody();
    // With no elder the officer stays released: canMove is already true, so Update asks again each
    // frame and the hunt starts once one is found.
    if (!VorlaTransform()) {
        Debug::Log("PoliceAI: " + gameObject()->name() + " is released with no living elder to hunt");
        return;
    }
    ResetMuscles();
    MirrorOnClient();
}

void PoliceAI::Update() {
    if (!canMove || !VorlaTransform() || !Standing()) return;
    limbCheckCD -= Time::deltaTime();
    // The countdown restarts only after a teleport, so a hip that is in place is tested every
    // frame. With the defaults, a hip 2.5 m from its target teleports the puppet, and the next
    // test comes 2 seconds later.
    if (limbCheckCD <= 0.0f && hipMuscle && hipMuscleTarget &&
        Vector3::Distance(hipMuscle->position(), hipMuscleTarget->position()) > maxHipDistance) {
        limbCheckCD = limbCheckPause;
        if (RagdollPuppet* pm = PM.get()) pm->Teleport(transform()->position(), Quaternion::identity(), true);
        ResetMuscles();
    }
    // While a door blocks the way neither AimStep nor ChaseStep runs, so the shooting countdown
    // stands still too.
    if (DoorAhead()) return;
    SetAnimatorBool("IsKicking", false);
    if (IsAming()) AimStep();
    else if (isServer()) ChaseStep();
}

BreakableDoor* PoliceAI::KickedDoorOf(Collider* collider) {
    // The door object sits two levels above the collider that the rays hit; a door whose collider is
    // higher or lower in its hierarchy is found above the collider instead.
    Transform* parent = collider->transform()->parent();
    Transform* grand = parent ? parent->parent() : nullptr;
    BreakableDoor* door = grand ? grand->gameObject()->GetComponent<BreakableDoor>() : nullptr;
    // A smashed door does not count here; the search above the collider then decides whether a
    // whole one is left.
    if (door && !door->IsSmashed()) return door;
    return WholeDoorAbove(collider);
}

bool PoliceAI::DoorAhead() {
    RaycastHit hit;
    Transform* origin = rayOrigin.get();
    if (!origin || !CastFromOrigin(origin->forward(), doorTestDistance, policeLayerMask, hit)) {
        SetAnimatorBool("IsKicking", false);
        return false;
    }
    Collider* collider = hit.collider.get();
    if (!collider->CompareTag("Door")) {
        SetAnimatorBool("IsKicking", false);
        return false;
    }
    // Kicking a door that never breaks would hold the officer there for good.
    if (!KickedDoorOf(collider)) {
        // With no whole door to break, the officer ignores this one and reports the way as free,
        // so the chase goes on in the same frame.
        IgnoreDoor(collider);
        SetAnimatorBool("IsKicking", false);
        return false;
    }
    SetAnimatorBool("IsKicking", true);
    return true;
}

void PoliceAI::ChaseStep() {
    Steer();
    PathAgent* agent = aiPath.get();
    // The distance is what is left of the path, not the straight line: an elder 3 m away behind a
    // wall with 30 m still to walk is chased, not aimed at. It is tested before the sight ray,
    // which is then cast only when she is near.
    if (agent && agent->remainingDistance() < aimDistance && IsVorlaVisible()) {
        SetIsAming(true);
        SetMoving(false);
    } else {
        SetMoving(true);
    }
}

bool PoliceAI::IsVorlaVisible() {
    Transform* hip = vorlaHipTr.get();
    Transform* origin = rayOrigin.get();
    if (!hip || !origin) return false;
    RaycastHit hit;
    if (!CastFromOrigin(hip->position() - origin->position(), sightDistance, policeLayerMask, hit)) return false;
    // Her ragdoll's bones and her body both count as her. The hip bone's tag names her only when it has
    // one: an untagged hip would make every untagged wall between them read as her, and the officer
    // would stand aiming at a wall for good.
    Collider* seen = hit.collider.get();
    const std::string& hipTag = hip->gameObject()->tag();
    return (hipTag != "Untagged" && seen->CompareTag(hipTag)) || OwnerOf(seen) == elder_.get();
}

void PoliceAI::AimStep() {
    if (Transform* hip = vorlaHipTr.get()) Face(hip->position());
    // The countdown runs only while aiming. It starts at 0, so the first shot comes on the first
    // aiming frame and later ones maxShootingCD apart. Losing sight of her refills it, so the next
    // time the officer aims it waits the full pause before firing.
    currenthootingCD -= Time::deltaTime();
    if (currenthootingCD > 0.0f) return;
    if (IsVorlaVisible()) {
        Shoot();
    } else {
        currenthootingCD = maxShootingCD;
        SetIsAming(false);
    }
}

void PoliceAI::Shoot() {
    // The pause is set before the tests below, so an attempt that ends at one of them costs a full
    // pause as well. By default sight reaches 100 and the shot 20, so an elder in view can still
    // be out of range.
    currenthootingCD = maxShootingCD;
    Transform* hip = vorlaHipTr.get();
    Transform* origin = rayOrigin.get();
    ItemManagerScript* elder = elder_.get();
    if (!hip || !origin || !elder) return;
    RaycastHit hit;
    if (!CastFromOrigin(hip->position() - origin->position(), shotDistance, policeLayerMask, hit)) return;
    Collider* struck = hit.collider.get();
    ItemManagerScript* owner = OwnerOf(struck);
    if (!struck->CompareTag("Vorla") && !(owner && owner->CompareTag("Vorla"))) return;
    // The flag stays set until the animation's OnShoot event clears it; that event also plays the
    // gunshot.
    SetAnimatorBool("Shoot", true);
    if (Rigidbody* body = struck->attachedRigidbody())
        body->AddForce(hit.normal.normalized() * -shotPush, ForceMode::VelocityChange);
    Debug::Log("PoliceAI: " + gameObject()->name() + " shoots " + elder->gameObject()->name());
    if (PlayerTaskController* ptc = elder->PTC()) ptc->DealDamageToVorla(elder->gameObject()->name(), bulletDamage, "", "");
}

// The kick resolves its door with the same KickedDoorOf as DoorAhead, so the door that stopped the
// officer and the door that is kicked follow one rule.
void PoliceAI::OnKick() { KickAlong(policeLayerMask, &PoliceAI::KickedDoorOf, true); }

void PoliceAI::OnShoot() {
    if (AudioSource* source = audioSource.get(); source && gunShotAudioClip) source->PlayOneShot(gunShotAudioClip, 1.0f);
    SetAnimatorBool("Shoot", false);
}

void PoliceAI::Step() {
    AudioController* steps = audioController.get();
    AudioClip* clip = steps ? steps->GetAudio() : nullptr;
    if (AudioSource* source = audioSource.get(); source && clip) source->PlayOneShot(clip, 1.0f);
}

}  // namespace kw
