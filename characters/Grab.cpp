/*
 * Fastens a part of another character's ragdoll to this hand with a fully locked joint and undoes
 * that on release. ForceGrab makes the other puppet limp, moves the part under the hand, adds the
 * joint, makes the hand heavier and turns off collision between the two. ReleaseGrab reverses the
 * limpness lock, joint, mass and collision from the handles saved during the grab, and also runs
 * when the watched balance behaviour loses its balance.
 */
#include "characters/Grab.h"

#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

namespace {
// How far below the hand a grabbed part is held, the joint's anchor on the hand, and how much heavier
// the hand gets so that the held body does not swing it about.
constexpr float kHoldDrop = 0.3f;
const Vector3 kHandAnchor{-0.35f, 0.0f, 0.0f};
constexpr float kHoldingMassFactor = 5.0f;
}  // namespace

void Grab::Reflect(TypeBuilder<Grab>& t) {
    t.Field("holderPuppet", &Grab::holderPuppet);
    t.Field("puppet", &Grab::puppet);
    t.Method("ReleaseGrab", &Grab::ReleaseGrab);
}

void Grab::Start() { TakeParts(); }

void Grab::TakeParts() {
    if (!rb.get()) rb = GetComponent<Rigidbody>();
    if (!c.get()) c = GetComponent<Collider>();
    // TakeParts runs at Start and on every grab; the flag keeps it to one listener. A puppet
    // assigned after Start is still picked up at the next grab.
    if (listening_) return;
    if (PuppetBalanceBehaviour* balance = puppet.get()) {
        balance->onLoseBalance.AddListener([this] { ReleaseGrab(); }, this);
        listening_ = true;
    }
}

void Grab::ForceGrab(Transform* target) {
    TakeParts();
    Rigidbody* body = target ? target->gameObject()->GetComponent<Rigidbody>() : nullptr;
    RagdollMuscle* part = target ? target->gameObject()->GetComponent<RagdollMuscle>() : nullptr;
    RagdollPuppet* other = part ? part->puppet.get() : nullptr;
    // The target must have a body and belong to a ragdoll other than the holder's own, so a hand
    // cannot grab its owner.
    if (!body || !other || other == holderPuppet.get() || !rb.get()) return;
    PuppetBalanceBehaviour* found = nullptr;
    for (const auto& h : other->behaviours())
        if (auto* balance = dynamic_cast<PuppetBalanceBehaviour*>(h.get())) {
            balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
            // Keeps the victim down for the whole hold; ReleaseGrab allows getting up again.
            balance->canGetUp = false;
            found = balance;
        }
    // A puppet without a balance behaviour ends the grab before the part, the joint or the mass is
    // touched.
    if (!found) return;
    otherPuppet = found;
    // The part is moved before the joint exists, so the locked joint holds it at this offset. The
    // drop is along world y: a hand at height 1.2 holds the part at 0.9.
    target->SetPosition(transform()->position() - Vector3(0, kHoldDrop, 0));
    ConfigurableJoint* made = gameObject()->AddComponent<ConfigurableJoint>();
    made->SetConnectedBody(body);
    made->SetAnchor(kHandAnchor);
    made->SetXMotion(ConfigurableJointMotion::Locked);
    made->SetYMotion(ConfigurableJointMotion::Locked);
    made->SetZMotion(ConfigurableJointMotion::Locked);
    made->SetAngularXMotion(ConfigurableJointMotion::Locked);
    made->SetAngularYMotion(ConfigurableJointMotion::Locked);
    made->SetAngularZMotion(ConfigurableJointMotion::Locked);
    joint = made;
    rb->SetMass(rb->mass() * kHoldingMassFactor);
    otherCollider = target->gameObject()->GetComponent<Collider>();
    // The part hangs so close to the hand that their colliders could push against each other while
    // the joint holds them together.
    if (c.get() && otherCollider.get()) Physics::IgnoreCollision(c.get(), otherCollider.get(), true);
    grabbedObject = target->gameObject();
    grabbed = true;
}

void Grab::ReleaseGrab() {
    // Losing balance with an empty hand ends here. The check also protects the mass: a hand of 2
    // becomes 10 in a grab and 2 again on release, and a second division would leave 0.4.
    if (!grabbed || !grabbedObject.get()) return;
    if (ConfigurableJoint* held = joint.get()) world()->Destroy(held);
    if (Rigidbody* hand = rb.get()) hand->SetMass(hand->mass() / kHoldingMassFactor);
    if (c.get() && otherCollider.get()) Physics::IgnoreCollision(c.get(), otherCollider.get(), false);
    if (PuppetBalanceBehaviour* balance = otherPuppet.get()) balance->canGetUp = true;
    joint = nullptr;
    otherPuppet = nullptr;
    otherCollider = nullptr;
    grabbedObject = nullptr;
    grabbed = false;
}

}  // namespace kw
