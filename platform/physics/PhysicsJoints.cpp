// Joints: registration, the flush step that makes each joint a Bullet 6-dof constraint holding its rest
// pose within its limits, and breaking under the break force.
#include <algorithm>
#include <cmath>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

// Turns joint components into Bullet constraints in two stages: AddJoint and JointChanged mark a
// JointState dirty, and BuildJoints later drains the dirty list and rebuilds each one from
// scratch. A rebuild drops the old constraint, works out both frames from a remembered rest pose,
// then links the state into the joint lists of the bodies it holds. RemoveJointConstraint undoes
// that link and serves rebuilding, removal and breaking alike. Breaking also has two stages:
// CollectBrokenJoints records the joints Bullet has disabled, then DeliverJointBreaks tells the
// game objects and destroys the joints.
void RemoveJointConstraint(Impl& m, JointState* js) {
    m.FilterChanged();
    if (js->c) {
        // The world keeps a raw pointer, so the constraint must leave it before it is freed.
        m.world->removeConstraint(js->c.get());
        js->c.reset();
    }
    // The second body is null for a joint to the world. A pointer left in either list would
    // outlive the joint.
    for (BodyState* b : {js->a, js->b}) {
        if (!b) continue;
        auto& v = b->joints;
        v.erase(std::remove(v.begin(), v.end(), js), v.end());
    }
    js->a = js->b = nullptr;
}

void CollectBrokenJoints(Impl& m) {
    m.broken.clear();
    for (auto& up : m.joints) {
        JointState* js = up.get();
        // Bullet disables a constraint whose impulse passes its threshold, so a disabled one means
        // a break. The broken flag then stops BuildJoint from making it again.
        if (js->c && !js->c->isEnabled()) {
            m.broken.emplace_back(js->joint, float(js->feedback.m_appliedForceBodyA.length()));
            RemoveJointConstraint(m, js);
            js->broken = true;
        }
    }
}

void DeliverJointBreaks(Impl& m, World* w) {
    if (m.broken.empty()) return;
    std::vector<std::pair<Handle<Joint>, float>> broken;
    // Message handlers can run any code, so the loop walks a private copy that they cannot change.
    // Each handle is resolved in its turn, as an earlier handler may have destroyed that joint.
    broken.swap(m.broken);
    for (auto& [hj, f] : broken) {
        if (Joint* j = hj.get()) {
            j->gameObject()->SendMessage("OnJointBreak", Variant(f));
            if (w) w->Destroy(j);
        }
    }
}

}  // namespace physics_detail

namespace {

constexpr float kMaxY = 1.5533f;  // the middle angle must stay short of a right angle

float Deg(float d) { return d * Mathf::Deg2Rad; }

// The joint frame in the object's frame: x along the axis, y along the secondary axis made orthogonal,
// z their cross product.
Quaternion JointBasis(const Joint* j) {
    Vector3 ax = j->axis().normalized(), sec = j->secondaryAxis();
    Vector3 zAx = Vector3::Cross(ax, sec).normalized();
    // Parallel axes give a zero cross product, so another helper axis is chosen. With both axes at
    // (0,1,0) the helper is right, giving z = (0,0,-1) and y = (1,0,0).
    if (zAx.sqrMagnitude() < 0.5f) zAx = Vector3::Cross(ax, std::fabs(ax.y) < 0.9f ? Vector3::up() : Vector3::right()).normalized();
    Vector3 yAx = Vector3::Cross(zAx, ax);
    // The constructor takes rows, so this order puts the three axes in the columns.
    btMatrix3x3 cols(ax.x, yAx.x, zAx.x, ax.y, yAx.y, zAx.y, ax.z, yAx.z, zAx.z);
    btQuaternion bq;
    cols.getRotation(bq);
    Quaternion basis(float(bq.x()), float(bq.y()), float(bq.z()), float(bq.w()));  // x ax, y yAx, z zAx
    return basis;
}

// Equal limits lock an axis, so the zero defaults hold everything rigid unless SetLimits finds a
// type with limits of its own.
struct JointLimits {
    btVector3 linLo{0, 0, 0}, linHi{0, 0, 0}, angLo{0, 0, 0}, angHi{0, 0, 0};
};

void ConfigurableLimits(const ConfigurableJoint* cj, JointLimits& l) {
    for (int i = 0; i < 3; ++i) {
        switch (cj->motion(i)) {
            case ConfigurableJointMotion::Locked: break;
            case ConfigurableJointMotion::Limited:
                l.linLo[i] = -cj->linearLimit().limit;
                l.linHi[i] = cj->linearLimit().limit;
                break;
            case ConfigurableJointMotion::Free: l.linLo[i] = 1; l.linHi[i] = -1; break;
        }
    }
    float lo[3] = {Deg(cj->lowAngularXLimit().limit), -Deg(cj->angularYLimit().limit), -Deg(cj->angularZLimit().limit)};
    float hi[3] = {Deg(cj->highAngularXLimit().limit), Deg(cj->angularYLimit().limit), Deg(cj->angularZLimit().limit)};
    for (int i = 0; i < 3; ++i) {
        switch (cj->motion(3 + i)) {
            case ConfigurableJointMotion::Locked: break;
            case ConfigurableJointMotion::Limited:
                // Sorting matters because low above high would free the axis: a low of 30 and a
                // high of -20 degrees become -20 to 30.
                l.angLo[i] = std::min(lo[i], hi[i]);
                l.angHi[i] = std::max(lo[i], hi[i]);
                break;
            case ConfigurableJointMotion::Free: l.angLo[i] = 1; l.angHi[i] = -1; break;
        }
    }
    // A free axis (1, -1) skips the clamp. A limit of 120 degrees, 2.094 radians, is cut to
    // 1.5533, about 89 degrees.
    if (l.angLo[1] <= l.angHi[1]) {
        l.angLo[1] = std::max(l.angLo[1], -kMaxY);
        l.angHi[1] = std::min(l.angHi[1], kMaxY);
    }
}

// The linear limits stay zero, so the anchor cannot slide. The sign of a swing limit does not
// matter: -40 and 40 degrees both give -0.698 to 0.698 radians.
void CharacterLimits(const CharacterJoint* ch, JointLimits& l) {
    float lo = Deg(ch->lowTwistLimit().limit), hi = Deg(ch->highTwistLimit().limit);
    l.angLo[0] = std::min(lo, hi);
    l.angHi[0] = std::max(lo, hi);
    l.angLo[1] = -std::min(Deg(std::fabs(ch->swing1Limit().limit)), kMaxY);
    l.angHi[1] = -l.angLo[1];
    l.angLo[2] = -Deg(std::fabs(ch->swing2Limit().limit));
    l.angHi[2] = -l.angLo[2];
}

// Limits in the joint frame: locked axes at zero, free axes with low above high (Bullet's "free").
void SetLimits(btGeneric6DofSpring2Constraint* c, const Joint* j) {
    JointLimits l;
    if (auto* cj = dynamic_cast<const ConfigurableJoint*>(j)) ConfigurableLimits(cj, l);
    else if (auto* ch = dynamic_cast<const CharacterJoint*>(j)) CharacterLimits(ch, l);
    c->setLinearLowerLimit(l.linLo);
    c->setLinearUpperLimit(l.linHi);
    c->setAngularLowerLimit(l.angLo);
    c->setAngularUpperLimit(l.angHi);
}

}  // namespace

void PhysicsSystem::AddJoint(Joint* j) {
    Impl& m = *impl_;
    if (j->state_) return;
    auto js = std::make_unique<JointState>();
    js->joint = j;
    js->index = m.joints.size();
    j->state_ = js.get();
    // This must come before the move, which leaves js null.
    MarkJoint(m, js.get());
    m.joints.push_back(std::move(js));
}

void PhysicsSystem::RemoveJoint(Joint* j) {
    Impl& m = *impl_;
    JointState* js = j->state_;
    if (!js) return;
    RemoveJointConstraint(m, js);
    // BuildJoints follows these raw pointers, so a pending one must go before the record does.
    if (js->dirty) m.dirtyJoints.erase(std::remove(m.dirtyJoints.begin(), m.dirtyJoints.end(), js), m.dirtyJoints.end());
    TakeRecord(m.joints, js->index);
    j->state_ = nullptr;
}

void PhysicsSystem::JointChanged(Joint* j, bool reframe) {
    if (JointState* js = j->state_) {
        // Without reframe the old rest pose survives the rebuild, so changing a limit does not
        // redefine where the joint rests.
        if (reframe) js->haveRest = false;
        js->loggedBad = false;
        MarkJoint(*impl_, js);
    }
}

void PhysicsSystem::BuildJoints(float dt) {
    Impl& m = *impl_;
    std::vector<JointState*> dj;
    dj.swap(m.dirtyJoints);
    for (JointState* js : dj) BuildJoint(js, dt);
}

// Where the joint frame is to be held, in world space: on the connected body at the rest pose taken when
// the joint was made against it (or at the connected anchor in the world without one).
Frame PhysicsSystem::ConnectedTarget(JointState* js, Rigidbody* rbB, const Frame& jointWorld) {
    Joint* j = js->joint;
    if (rbB) {
        Transform* tb = rbB->transform();
        // The rest pose is taken once per connected body and reused by later rebuilds, so drift is
        // not adopted as the new rest. With an unrotated, unscaled body at (0,2,0) and the joint
        // at (0,5,0), the anchor becomes (0,3,0); if the body is at (1,2,0) on a later rebuild,
        // the target is (1,5,0).
        if (!js->haveRest || js->restBody != rbB) {
            if (j->autoConfigureConnectedAnchor()) j->connectedAnchor_ = tb->InverseTransformPoint(jointWorld.p);
            js->restRot = (Quaternion::Inverse(tb->rotation()) * jointWorld.q).normalized();
            js->restBody = rbB;
            js->haveRest = true;
        }
        return Frame{tb->TransformPoint(j->connectedAnchor()), (tb->rotation() * js->restRot).normalized()};
    }
    // A pose measured against a body is useless in world space, so it is taken again once the
    // joint has no body.
    if (!js->haveRest || js->restBody.wasSet()) {
        if (j->autoConfigureConnectedAnchor()) j->connectedAnchor_ = jointWorld.p;
        js->restRot = jointWorld.q;
        js->restBody = nullptr;
        js->haveRest = true;
    }
    return Frame{j->connectedAnchor(), js->restRot};
}

void PhysicsSystem::BuildJoint(JointState* js, float dt) {
    Impl& m = *impl_;
    World* w = world();
    // Cleared ahead of the early returns: a joint that has to wait must be marked again to be
    // retried.
    js->dirty = false;
    RemoveJointConstraint(m, js);
    if (js->broken) return;
    Joint* j = js->joint;
    Rigidbody* ra = j->GetComponent<Rigidbody>();
    if (!ra || !ra->state_ || !ra->state_->bt || !ra->state_->inWorld) {
        if (!ra && !js->loggedBad) {
            LogBad(w, j, "a joint needs a rigid body on its object");
            js->loggedBad = true;
        }
        return;
    }
    Rigidbody* rbB = j->connectedBody();
    if (rbB == ra) {
        if (!js->loggedBad) LogBad(w, j, "a joint cannot connect a body to itself");
        js->loggedBad = true;
        return;
    }
    if (j->connectedBody_.wasSet() && !rbB) return;  // the connected body is gone
    if (rbB && (!rbB->state_ || !rbB->state_->bt || !rbB->state_->inWorld)) return;  // waits for it
    BodyState* a = ra->state_;
    BodyState* b = rbB ? rbB->state_ : nullptr;
    Transform* ta = j->transform();
    Frame jointWorld{ta->TransformPoint(j->anchor()), (ta->rotation() * JointBasis(j)).normalized()};
    // Bullet wants each frame relative to its own body transform, which differs from the Transform
    // by the body's offset. Without a connected body, frameB stays in world space.
    btTransform frameA = a->bt->getWorldTransform().inverse() * ToBt(jointWorld);
    btTransform frameB = ToBt(ConnectedTarget(js, rbB, jointWorld));
    if (b) frameB = b->bt->getWorldTransform().inverse() * frameB;
    btRigidBody* btB = b ? b->bt.get() : m.fixedBody.get();
    // In the RO_XYZ order y is the middle angle, hence the clamp on index 1 of the angular limits.
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*a->bt, *btB, frameA, frameB, RO_XYZ);
    SetLimits(c.get(), j);
    c->setJointFeedback(&js->feedback);
    // The threshold is an impulse, so force is multiplied by the step: 500 over 0.02 s gives 10.
    // An infinite force keeps Bullet's default, which does not break.
    if (std::isfinite(j->breakForce())) c->setBreakingImpulseThreshold(j->breakForce() * dt);
    // The second argument turns off collision between the linked bodies. Pair verdicts depend on
    // that, so the filter epoch moves too.
    m.world->addConstraint(c.get(), !j->enableCollision());
    m.FilterChanged();
    js->a = a;
    js->b = b;
    a->joints.push_back(js);
    if (b) b->joints.push_back(js);
    // Sleeping bodies would not respond to the new constraint.
    a->bt->activate(true);
    if (b) b->bt->activate(true);
    js->c = std::move(c);
}

Vector3 Joint::currentForce() const {
    return state_ && state_->c ? FromBt(state_->feedback.m_appliedForceBodyA) : Vector3{};
}

}  // namespace kw
