// Joints between the body on this object and a connected body (or the world when none is set). The
// joint frame is built from `axis` (its x) and `secondaryAxis` (its y) in the local space of this object;
// limits are measured from the relative pose the two bodies had when the joint was made.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/physics/PhysicsTypes.h"

namespace kw {

class PhysicsSystem;
class Rigidbody;
namespace physics_detail {
struct JointState;
}

enum class ConfigurableJointMotion { Locked = 0, Limited = 1, Free = 2 };

// A limit in degrees (angular) or metres (linear).
struct SoftJointLimit {
    float limit = 0;
    float bounciness = 0;
    float contactDistance = 0;
};

class Joint : public Component {
    KW_COMPONENT(Joint, Component)

    Rigidbody* connectedBody() const { return connectedBody_.get(); }
    // Changing the connected body (or setting none) remakes the joint at the current poses.
    void SetConnectedBody(Rigidbody* body);
    // Anchor in the local space of this object; connected anchor in the connected body's local space
    // (world space without a connected body). With autoConfigureConnectedAnchor the connected anchor
    // is computed so that the joint holds the poses it is made at.
    Vector3 anchor() const { return anchor_; }
    void SetAnchor(Vector3 a);
    Vector3 connectedAnchor() const { return connectedAnchor_; }
    void SetConnectedAnchor(Vector3 a);
    bool autoConfigureConnectedAnchor() const { return autoConfigureConnectedAnchor_; }
    void SetAutoConfigureConnectedAnchor(bool value);
    Vector3 axis() const { return axis_; }
    void SetAxis(Vector3 a);
    Vector3 secondaryAxis() const { return secondaryAxis_; }
    void SetSecondaryAxis(Vector3 a);
    // The joint is destroyed when the force it carries exceeds this (infinite: never).
    float breakForce() const { return breakForce_; }
    void SetBreakForce(float f);
    // Whether the two joined bodies collide with each other (off by default).
    bool enableCollision() const { return enableCollision_; }
    void SetEnableCollision(bool value);
    // The force the joint applied to this body in the last step.
    Vector3 currentForce() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    ~Joint() override;

    physics_detail::JointState* state() const { return state_; }

protected:
    // Call after a change that needs the constraint made again; `reframe` also forgets the rest pose
    // so that the joint holds the poses the bodies have when it is made again.
    void Changed(bool reframe = false);

private:
    friend class PhysicsSystem;
    Handle<Rigidbody> connectedBody_;
    Vector3 anchor_{};
    Vector3 connectedAnchor_{};
    bool autoConfigureConnectedAnchor_ = true;
    Vector3 axis_{1, 0, 0};
    Vector3 secondaryAxis_{0, 1, 0};
    float breakForce_ = INFINITY;
    bool enableCollision_ = false;
    physics_detail::JointState* state_ = nullptr;
};

// Holds the two bodies in their relative pose.
class FixedJoint : public Joint {
    KW_COMPONENT(FixedJoint, Joint)
};

// Each of the three linear and three angular motions is locked, limited or free.
class ConfigurableJoint : public Joint {
    KW_COMPONENT(ConfigurableJoint, Joint)
    ConfigurableJointMotion xMotion() const { return xMotion_; }
    ConfigurableJointMotion yMotion() const { return yMotion_; }
    ConfigurableJointMotion zMotion() const { return zMotion_; }
    ConfigurableJointMotion angularXMotion() const { return angularXMotion_; }
    ConfigurableJointMotion angularYMotion() const { return angularYMotion_; }
    ConfigurableJointMotion angularZMotion() const { return angularZMotion_; }
    void SetXMotion(ConfigurableJointMotion m) { SetMotion(0, m); }
    void SetYMotion(ConfigurableJointMotion m) { SetMotion(1, m); }
    void SetZMotion(ConfigurableJointMotion m) { SetMotion(2, m); }
    void SetAngularXMotion(ConfigurableJointMotion m) { SetMotion(3, m); }
    void SetAngularYMotion(ConfigurableJointMotion m) { SetMotion(4, m); }
    void SetAngularZMotion(ConfigurableJointMotion m) { SetMotion(5, m); }
    // Limits for the Limited motions: linear distance (metres, all three axes), angular x low/high,
    // angular y and z symmetric (degrees).
    SoftJointLimit linearLimit() const { return linearLimit_; }
    void SetLinearLimit(SoftJointLimit l);
    SoftJointLimit lowAngularXLimit() const { return lowAngularXLimit_; }
    void SetLowAngularXLimit(SoftJointLimit l);
    SoftJointLimit highAngularXLimit() const { return highAngularXLimit_; }
    void SetHighAngularXLimit(SoftJointLimit l);
    SoftJointLimit angularYLimit() const { return angularYLimit_; }
    void SetAngularYLimit(SoftJointLimit l);
    SoftJointLimit angularZLimit() const { return angularZLimit_; }
    void SetAngularZLimit(SoftJointLimit l);

    // 0..2 linear x, y, z; 3..5 angular x, y, z.
    ConfigurableJointMotion motion(int index) const;

private:
    void SetMotion(int index, ConfigurableJointMotion m);
    ConfigurableJointMotion* MotionSlot(int index);
    ConfigurableJointMotion xMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion yMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion zMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularXMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularYMotion_ = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularZMotion_ = ConfigurableJointMotion::Free;
    SoftJointLimit linearLimit_{};
    SoftJointLimit lowAngularXLimit_{};
    SoftJointLimit highAngularXLimit_{};
    SoftJointLimit angularYLimit_{};
    SoftJointLimit angularZLimit_{};
};

// A ball joint for limbs: twist about `axis` between the low and high twist limits, swing about the
// secondary axis (swing 1) and the third axis (swing 2) within symmetric limits. Positions are locked.
class CharacterJoint : public Joint {
    KW_COMPONENT(CharacterJoint, Joint)
    // The swing axis is the joint's secondary axis.
    Vector3 swingAxis() const { return secondaryAxis(); }
    void SetSwingAxis(Vector3 a) { SetSecondaryAxis(a); }
    SoftJointLimit lowTwistLimit() const { return lowTwistLimit_; }
    void SetLowTwistLimit(SoftJointLimit l);
    SoftJointLimit highTwistLimit() const { return highTwistLimit_; }
    void SetHighTwistLimit(SoftJointLimit l);
    SoftJointLimit swing1Limit() const { return swing1Limit_; }
    void SetSwing1Limit(SoftJointLimit l);
    SoftJointLimit swing2Limit() const { return swing2Limit_; }
    void SetSwing2Limit(SoftJointLimit l);

private:
    SoftJointLimit lowTwistLimit_{-20};
    SoftJointLimit highTwistLimit_{70};
    SoftJointLimit swing1Limit_{40};
    SoftJointLimit swing2Limit_{40};
};

}  // namespace kw
