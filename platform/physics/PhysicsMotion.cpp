// The Rigidbody calls that read or move a built body: velocities, poses, move targets, forces, sleeping.
#include <cmath>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace {

// Reads and drives rigid bodies whose Bullet side may not be built yet. Calls that change a body
// go through Built, which flushes pending physics work when the body is dirty or missing, and
// returns null if it still is not in the world. Without a body, velocities are kept in the
// component, poses go to the Transform and forces are dropped. Most getters do not flush and fall
// back on those same stored values. Kinematic bodies ignore forces and velocities, and take move
// targets instead of being teleported by the Move calls.
BodyState* Built(const Rigidbody* rb) {
    BodyState* bs = rb->state();
    if (!bs) return nullptr;
    if (bs->dirty || !bs->bt) {
        if (World* w = rb->world()) w->System<PhysicsSystem>().Flush();
        // The flush may have changed the state, so the pointer is read again.
        bs = rb->state();
    }
    return bs && bs->bt && bs->inWorld ? bs : nullptr;
}

// A single NaN would spread through the solver to other bodies, so setters turn it away here.
// Callers with a bad value that is not a vector pass a NaN vector just to get the message.
bool CheckFinite(const Rigidbody* rb, Vector3 v, const char* what) {
    if (v.IsFinite()) return true;
    if (World* w = rb->world())
        w->log().Error(std::string("Rigidbody on '") + rb->gameObject()->name() + "': non-finite " + what + " " +
                       v.ToString() + " (refused)");
    return false;
}

}  // namespace

Vector3 Rigidbody::velocity() const {
    BodyState* bs = state_;
    return bs && bs->bt && bs->inWorld ? FromBt(bs->bt->getLinearVelocity()) : velocity_;
}

void Rigidbody::SetVelocity(Vector3 v) {
    if (!CheckFinite(this, v, "velocity")) return;
    // Stored even when no body exists, so velocity() can return it until there is one.
    velocity_ = v;
    if (BodyState* bs = Built(this)) {
        if (bs->Kinematic()) return;
        // The factor keeps frozen axes still: with (1,0,1), a velocity of (3,4,5) becomes (3,0,5).
        bs->bt->setLinearVelocity(ToBt(v) * bs->bt->getLinearFactor());
        bs->bt->activate(true);
    }
}

Vector3 Rigidbody::angularVelocity() const {
    BodyState* bs = state_;
    return bs && bs->bt && bs->inWorld ? FromBt(bs->bt->getAngularVelocity()) : angularVelocity_;
}

void Rigidbody::SetAngularVelocity(Vector3 w) {
    if (!CheckFinite(this, w, "angular velocity")) return;
    angularVelocity_ = w;
    if (BodyState* bs = Built(this)) {
        if (bs->Kinematic()) return;
        bs->bt->setAngularVelocity(ToBt(w) * bs->bt->getAngularFactor());
        bs->bt->activate(true);
    }
}

Vector3 Rigidbody::position() const {
    BodyState* bs = state_;
    if (!bs || !bs->bt || !bs->inWorld) return transform()->position();
    // The Bullet pose is the object pose times the offset, so the inverse takes it back out. With
    // an unrotated offset of (0,1,0), a Bullet body at (0,6,0) gives (0,5,0).
    return (FromBt(bs->bt->getWorldTransform()) * bs->offset.Inverse()).p;
}

Quaternion Rigidbody::rotation() const {
    BodyState* bs = state_;
    if (!bs || !bs->bt || !bs->inWorld) return transform()->rotation();
    return (FromBt(bs->bt->getWorldTransform()) * bs->offset.Inverse()).q;
}

namespace {
void Teleport(Rigidbody* rb, BodyState* bs, Vector3 p, Quaternion q) {
    rb->transform()->SetPositionAndRotation(p, q);
    if (!bs) return;
    Impl& m = rb->world()->System<PhysicsSystem>().impl();
    btTransform bw = ToBt(Frame{p, q} * bs->offset);
    bs->bt->setWorldTransform(bw);
    // Bullet keeps a separate pose for interpolation, which would otherwise still hold the old
    // place.
    bs->bt->setInterpolationWorldTransform(bw);
    bs->bt->activate(true);
    bs->lastPos = p;
    bs->lastRot = q;
    bs->seen = false;
    // Triggers are collision objects of their own and do not follow the body, so each is moved and
    // its box updated now. The body's own box is only marked stale.
    for (ColliderState* cs : bs->triggers) {
        cs->object->setWorldTransform(bw * ToBt(cs->local));
        m.world->updateSingleAabb(cs->object.get());
    }
    m.aabbStale = true;
}
}  // namespace

void Rigidbody::SetPosition(Vector3 p) {
    if (!CheckFinite(this, p, "position")) return;
    BodyState* bs = Built(this);
    // Built runs first, so the rotation being kept is read after any flush.
    Teleport(this, bs, p, bs ? rotation() : transform()->rotation());
}

void Rigidbody::SetRotation(Quaternion q) {
    if (!q.IsFinite()) {
        CheckFinite(this, Vector3{NAN, NAN, NAN}, "rotation");
        return;
    }
    q = q.normalized();
    BodyState* bs = Built(this);
    Teleport(this, bs, bs ? position() : transform()->position(), q);
}

void Rigidbody::MovePosition(Vector3 p) {
    if (!CheckFinite(this, p, "position")) return;
    BodyState* bs = Built(this);
    // A kinematic body only records the target here, and a later call replaces it. Its Transform
    // does not move yet; other bodies teleport at once.
    if (bs && bs->Kinematic()) {
        bs->hasMovePos = true;
        bs->movePos = p;
        return;
    }
    SetPosition(p);
}

void Rigidbody::MoveRotation(Quaternion q) {
    if (!q.IsFinite()) {
        CheckFinite(this, Vector3{NAN, NAN, NAN}, "rotation");
        return;
    }
    BodyState* bs = Built(this);
    if (bs && bs->Kinematic()) {
        bs->hasMoveRot = true;
        bs->moveRot = q.normalized();
        return;
    }
    SetRotation(q);
}

Vector3 Rigidbody::worldCenterOfMass() const {
    BodyState* bs = Built(this);
    return bs ? FromBt(bs->bt->getCenterOfMassPosition()) : transform()->position();
}

void Rigidbody::AddForce(Vector3 f, ForceMode mode) {
    if (!CheckFinite(this, f, "force")) return;
    BodyState* bs = Built(this);
    if (!bs || bs->Kinematic()) return;
    btRigidBody* bt = bs->bt.get();
    btVector3 v = ToBt(f);
    switch (mode) {
        case ForceMode::Force: bt->applyCentralForce(v); break;
        // Bullet divides by mass, so multiplying first cancels it: an acceleration of 3 on mass 4
        // is applied as a force of 12.
        case ForceMode::Acceleration: bt->applyCentralForce(v * mass_); break;
        case ForceMode::Impulse: bt->applyCentralImpulse(v); break;
        case ForceMode::VelocityChange: bt->applyCentralImpulse(v * mass_); break;
    }
    bt->activate(true);
}

void Rigidbody::AddRelativeForce(Vector3 f, ForceMode mode) {
    if (!CheckFinite(this, f, "force")) return;
    AddForce(rotation() * f, mode);
}

void Rigidbody::AddTorque(Vector3 t, ForceMode mode) {
    if (!CheckFinite(this, t, "torque")) return;
    BodyState* bs = Built(this);
    if (!bs || bs->Kinematic()) return;
    btRigidBody* bt = bs->bt.get();
    btVector3 v = ToBt(t);
    float dt = world() ? world()->clock().fixedDeltaTime : 0.02f;
    switch (mode) {
        case ForceMode::Force: bt->applyTorque(v); break;
        case ForceMode::Impulse: bt->applyTorqueImpulse(v); break;
        // The velocity is changed directly to bypass the inertia tensor: 10 over a step of 0.02
        // adds 0.2 rad/s. The angular factor is applied by hand because the setter does not do it.
        case ForceMode::Acceleration: bt->setAngularVelocity(bt->getAngularVelocity() + v * dt * bt->getAngularFactor()); break;
        case ForceMode::VelocityChange: bt->setAngularVelocity(bt->getAngularVelocity() + v * bt->getAngularFactor()); break;
    }
    bt->activate(true);
}

void Rigidbody::AddForceAtPosition(Vector3 f, Vector3 p, ForceMode mode) {
    if (!CheckFinite(this, f, "force") || !CheckFinite(this, p, "position")) return;
    BodyState* bs = Built(this);
    if (!bs || bs->Kinematic()) return;
    btRigidBody* bt = bs->bt.get();
    // The lever arm runs from the centre of mass in world axes. A force of (0,0,10) at (2,0,0)
    // from it adds a torque of (0,-20,0).
    btVector3 rel = ToBt(p) - bt->getCenterOfMassPosition();
    btVector3 v = ToBt(f);
    switch (mode) {
        case ForceMode::Force: bt->applyForce(v, rel); break;
        case ForceMode::Acceleration: bt->applyForce(v * mass_, rel); break;
        case ForceMode::Impulse: bt->applyImpulse(v, rel); break;
        case ForceMode::VelocityChange: bt->applyImpulse(v * mass_, rel); break;
    }
    bt->activate(true);
}

void Rigidbody::AddExplosionForce(float force, Vector3 position, float radius, float upwardsModifier, ForceMode mode) {
    if (!std::isfinite(force) || !std::isfinite(radius) || !std::isfinite(upwardsModifier) ||
        !CheckFinite(this, position, "explosion position"))
        return (void)CheckFinite(this, Vector3{NAN, NAN, NAN}, "explosion value");
    BodyState* bs = Built(this);
    if (!bs || bs->Kinematic()) return;
    Vector3 com = FromBt(bs->bt->getCenterOfMassPosition());
    float dist = (com - position).magnitude();
    if (radius > 0 && dist > radius) return;
    // The push fades linearly to zero at the rim: radius 10 and distance 4 give 0.6. A radius of
    // zero or less means full force at any distance.
    float scale = radius > 0 ? 1.0f - dist / radius : 1.0f;
    // The modifier lowers the apparent source but leaves the falloff alone. With the blast at the
    // origin, the centre at (3,0,0) and a modifier of 4, the direction is (0.6,0.8,0).
    Vector3 dir = (com - (position - Vector3::up() * upwardsModifier)).normalized();
    // A centre exactly on the source has no direction, so it is pushed up.
    if (dir.sqrMagnitude() == 0) dir = Vector3::up();
    AddForce(dir * (force * scale), mode);
}

Vector3 Rigidbody::GetPointVelocity(Vector3 p) const {
    BodyState* bs = state_;
    if (!bs || !bs->bt || !p.IsFinite()) return velocity();
    // Bullet's local point is an offset from the centre of mass in world axes. Spin (0,2,0) at
    // offset (3,0,0) adds (0,0,-6) to the linear velocity.
    return FromBt(bs->bt->getVelocityInLocalPoint(ToBt(p) - bs->bt->getCenterOfMassPosition()));
}

void Rigidbody::Sleep() {
    BodyState* bs = Built(this);
    if (!bs || bs->Kinematic()) return;
    // Velocities are cleared first, so the old motion does not resume on waking.
    bs->bt->setLinearVelocity(btVector3(0, 0, 0));
    bs->bt->setAngularVelocity(btVector3(0, 0, 0));
    bs->bt->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (BodyState* bs = Built(this)) bs->bt->activate(true);
}

bool Rigidbody::IsSleeping() const {
    BodyState* bs = state_;
    // A body that is merely about to fall asleep does not count yet.
    return bs && bs->bt && bs->bt->getActivationState() == ISLAND_SLEEPING;
}

}  // namespace kw
