// A hand bone's grab: a joint that locks a ragdoll part of another character to the hand, knocking that
// character down until the hand lets go. The holder lets go when it loses its own balance.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class RagdollPuppet;
class PuppetBalanceBehaviour;
class Rigidbody;
class Collider;
class ConfigurableJoint;

class Grab : public Behaviour {
    KW_COMPONENT(Grab, Behaviour)
public:
    Handle<RagdollPuppet> holderPuppet;
    Handle<PuppetBalanceBehaviour> puppet;
    Handle<Rigidbody> rb;
    Handle<Collider> c;
    bool grabbed = false;
    Handle<ConfigurableJoint> joint;
    Handle<PuppetBalanceBehaviour> otherPuppet;
    Handle<Collider> otherCollider;
    // The held part's object; empty while nothing is held.
    Handle<GameObject> grabbedObject;

    void Start() override;
    void ForceGrab(Transform* target);
    void ReleaseGrab();

private:
    void TakeParts();
    bool listening_ = false;
};

}  // namespace kw
