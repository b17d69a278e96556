/*
 * Flies a bolt towards its hit point and fastens it to a player it reaches. ShootBolt starts
 * Flight, which moves the bolt frame by frame and watches its distance to the struck player's
 * hips, while OnTriggerEnter catches players touched on the way. Both lead to Pin, and the grabbed
 * flag it sets keeps a second pin out. Pin holds the player down and schedules DisableJoint to let
 * go. The hit point and the struck player have to be set before ShootBolt.
 */
#include "items/HarpoonBolt.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

namespace {

// The player a collider belongs to: its own object, or the ragdoll it is a bone of.
ItemManagerScript* OwnerOf(Collider* c) {
    if (!c) return nullptr;
    // The parent search comes first; the look-up by collider covers a ragdoll that does not sit
    // under the player's object.
    if (ItemManagerScript* p = c->gameObject()->GetComponentInParent<ItemManagerScript>()) return p;
    return GameManager::GetPlayerFromPMCollider(c);
}

// Letting go only allows the puppet to get up again; it does not change its state. A null player
// or one without a puppet is ignored.
void Hold(ItemManagerScript* player, bool held) {
    PuppetBalanceBehaviour* balance = player ? player->Puppet() : nullptr;
    if (!balance) return;
    if (held) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    balance->canGetUp = !held;
}

}  // namespace

void HarpoonBolt::Reflect(TypeBuilder<HarpoonBolt>& t) {
    t.Field("speed", &HarpoonBolt::speed);
    t.Field("pinReach", &HarpoonBolt::pinReach);
    t.Field("pinTime", &HarpoonBolt::pinTime);
    t.Method("ShootBolt", &HarpoonBolt::ShootBolt);
    t.Method("DisableJoint", &HarpoonBolt::DisableJoint);
}

// The gun is found through the parents, so this has to run while the bolt still sits in it.
// Otherwise the collisions between the two stay on.
void HarpoonBolt::Start() {
    TakeParts();
    MeshCollider* gun = GetComponentInParent<MeshCollider>();
    if (!gun) return;
    for (BoxCollider* box : gameObject()->GetComponents<BoxCollider>()) Physics::IgnoreCollision(box, gun, true);
}

// Parts already set are kept, so calling this again is harmless. The shot and the trigger call it
// too and so do not depend on Start having run.
void HarpoonBolt::TakeParts() {
    if (!joint.get()) joint = GetComponent<ConfigurableJoint>();
    if (!rb.get()) rb = GetComponent<Rigidbody>();
    if (!c.get()) c = GetComponent<BoxCollider>();
}

void HarpoonBolt::ShootBolt() {
    TakeParts();
    StartCoroutine(Flight());
}

Routine HarpoonBolt::Flight() {
    const float distance = Vector3::Distance(transform()->position(), hitPoint);
    const std::string target = struckPlayer;
    while (distance > arrivalDistance) {
        // Looked up again each frame, as the player may leave during the flight; the bolt then
        // flies on without a target.
        ItemManagerScript* player = target.empty() ? nullptr : GameManager::FindPlayerByID(target);
        RagdollMuscle* hips = player ? player->HipRagdoll() : nullptr;
        if (hips && !grabbed && Vector3::Distance(hips->transform()->position(), transform()->position()) <= pinReach)
            Pin(target, hips->rigidbody());
        // The step is a share of the distance left, so the bolt slows as it nears: at a share of
        // 0.2 a gap of 10 metres becomes 8, then 6.4. The cap of 1 keeps a long frame from
        // overshooting.
        const float step = std::min(1.0f, Time::deltaTime() * speed);
        transform()->SetPosition(transform()->position() + (hitPoint - transform()->position()) * step);
        co_await NextFrame();
    }
}

// Without a joint or a body the player is still held down and later released, just not attached to
// the bolt.
void HarpoonBolt::Pin(const std::string& playerID, Rigidbody* body) {
    ConfigurableJoint* j = joint.get();
    grabbed = true;
    pinnedPlayer = playerID;
    Hold(GameManager::FindPlayerByID(playerID), true);
    if (j && body) {
        j->SetConnectedBody(body);
        j->SetXMotion(ConfigurableJointMotion::Locked);
        j->SetYMotion(ConfigurableJointMotion::Locked);
        j->SetZMotion(ConfigurableJointMotion::Locked);
        j->SetAngularXMotion(ConfigurableJointMotion::Locked);
        j->SetAngularYMotion(ConfigurableJointMotion::Locked);
        j->SetAngularZMotion(ConfigurableJointMotion::Locked);
    }
    Debug::Log("HarpoonBolt: pinned " + playerID);
    CancelInvoke("DisableJoint");
    Invoke("DisableJoint", pinTime);
}

// A bolt that still has a parent has not left the gun. Players and untagged objects do not stop
// the flight; anything with another tag does.
void HarpoonBolt::OnCollisionEnter(const Collision& collision) {
    if (transform()->parent() || !collision.collider) return;
    const std::string& tag = collision.collider->gameObject()->tag();
    if (tag == "Vorla" || tag == "Toddler" || tag == "Untagged") return;
    Debug::LogError("HarpoonBolt: hit " + tag);
    StopAllCoroutines();
}

void HarpoonBolt::OnTriggerEnter(Collider* other) {
    if (grabbed || !other) return;
    ItemManagerScript* player = OwnerOf(other);
    // The owner's tag is preferred because a ragdoll bone need not carry the player's tag. A tag
    // equal to the shooter's is passed over, so the bolt does not pin the shooter's own side.
    const std::string tag = player ? player->tag() : other->gameObject()->tag();
    if ((tag != "Toddler" && tag != "Vorla") || tag == shooterTag) return;
    if (!player) return;
    TakeParts();
    if (BoxCollider* own = c.get()) Physics::IgnoreCollision(own, other, true);
    Pin(player->gameObject()->name(), other->attachedRigidbody());
}

// The player is found by the stored ID, so one who has left in the meantime is simply skipped
// while the joint is still let go.
void HarpoonBolt::DisableJoint() {
    Hold(GameManager::FindPlayerByID(pinnedPlayer), false);
    if (ConfigurableJoint* j = joint.get()) j->SetConnectedBody(nullptr);
}

}  // namespace kw
