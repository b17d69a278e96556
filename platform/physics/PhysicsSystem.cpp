// The physics world of a World over Bullet: the system's construction, settings and counters, and the
// flush that brings shapes, bodies and joints up to date before every step and query. The rest lives
// beside it by concern: PhysicsBodies (colliders, bodies and their shapes), PhysicsMotion (moving built
// bodies), PhysicsJoints, PhysicsPairs (which pairs may collide), PhysicsContacts (gathering and
// reporting pairs), PhysicsStep and PhysicsQueries.
#include "platform/physics/PhysicsSystem.h"

#include <LinearMath/btQuickprof.h>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

btTransform ToBt(const Frame& f) {
    return btTransform(btQuaternion(f.q.x, f.q.y, f.q.z, f.q.w), btVector3(f.p.x, f.p.y, f.p.z));
}
Frame FromBt(const btTransform& t) {
    btQuaternion q = t.getRotation();
    return {FromBt(t.getOrigin()), Quaternion(float(q.x()), float(q.y()), float(q.z()), float(q.w()))};
}

void LogBad(World* w, const Component* c, const std::string& what) {
    if (!w) return;
    w->log().Error(c->typeName() + " on '" + c->gameObject()->name() + "': " + what + " (ignored by physics)");
}

namespace {
void NoProfileZoneEnter(const char*) {}
void NoProfileZoneLeave() {}
}  // namespace

Impl::Impl(PhysicsSystem* s) : sys(s) {
    // Bullet's step profiler keeps process-wide timing trees that Worlds stepping side by side on threads of
    // their own would race on (and nothing reads them): its zones are switched off, the same way by every World.
    btSetCustomEnterProfileZoneFunc(&NoProfileZoneEnter);
    btSetCustomLeaveProfileZoneFunc(&NoProfileZoneLeave);
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = MakeDispatcher(config.get(), this);
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    filter = MakeOverlapFilter();
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    world->setForceUpdateAllAabbs(false);
    world->setGravity(ToBt(gravity));
    world->getSolverInfo().m_numIterations = 6;
    fixedBody = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, nullptr));
}

Impl::~Impl() {
    for (auto& j : joints)
        if (j->c) world->removeConstraint(j->c.get());
    for (auto& b : bodies)
        if (b->inWorld) world->removeRigidBody(b->bt.get());
    for (auto& c : colliders)
        if (c->inWorld) world->removeCollisionObject(c->object.get());
}

}  // namespace physics_detail

PhysicsSystem::PhysicsSystem() : impl_(std::make_unique<Impl>(this)) {
    for (auto& m : layerMatrix_) m = 0xFFFFFFFFu;
}

PhysicsSystem::~PhysicsSystem() {
    // Components that outlive the system (templates never register) must not point into it.
    for (auto& c : impl_->colliders) c->col->state_ = nullptr;
    for (auto& b : impl_->bodies) b->rb->state_ = nullptr;
    for (auto& j : impl_->joints) j->joint->state_ = nullptr;
}

Vector3 PhysicsSystem::gravity() const { return impl_->gravity; }

void PhysicsSystem::SetGravity(Vector3 g) {
    if (!g.IsFinite()) {
        if (world()) world()->log().Error("Physics: gravity must be finite, got " + g.ToString() + " (refused)");
        return;
    }
    impl_->gravity = g;
    impl_->world->setGravity(ToBt(g));
    for (auto& b : impl_->bodies) {
        if (!b->bt || !b->rb->useGravity() || b->Kinematic()) continue;
        b->bt->setGravity(ToBt(g));
        b->bt->activate(true);
    }
}

void PhysicsSystem::SetDefaultSolverIterations(int n) {
    if (n < 1 || n > 255) {
        if (world()) world()->log().Error("Physics: solver iterations must be 1..255 (refused)");
        return;
    }
    defaultSolverIterations_ = n;
}

size_t PhysicsSystem::bodyCount() const { return impl_->bodies.size(); }
size_t PhysicsSystem::colliderCount() const { return impl_->colliders.size(); }
size_t PhysicsSystem::jointCount() const {
    size_t n = 0;
    for (auto& j : impl_->joints)
        if (j->c) ++n;
    return n;
}

bool PhysicsSystem::dirty() const {
    const Impl& m = *impl_;
    return !m.dirtyColliders.empty() || !m.dirtyBodies.empty() || !m.dirtyJoints.empty() || !m.attachRoots.empty();
}

void PhysicsSystem::Flush() {
    Impl& m = *impl_;
    if (!dirty()) {
        m.graveyard.clear();
        m.bodyGraveyard.clear();
        return;
    }
    AttachColliders();
    BuildColliders();
    World* w = world();
    float dt = w ? w->clock().fixedDeltaTime : 0.02f;
    if (!(dt > 0)) dt = 0.02f;
    BuildBodies(dt);
    BuildJoints(dt);
    m.graveyard.clear();
    m.bodyGraveyard.clear();
    m.aabbStale = true;
    m.FilterChanged();
}

void PhysicsSystem::OnObjectFreed(GameObject*) {}

}  // namespace kw
