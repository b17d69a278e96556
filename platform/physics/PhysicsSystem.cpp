// The physics world of a World over Bullet: bookkeeping of colliders, bodies and joints, the fixed step
// with both-way transform sync, and the gathering of trigger and collision pairs.
#include "platform/physics/PhysicsSystem.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

namespace {

constexpr float kContactSlop = 0.01f;  // a solid pair touches when its points are this close
constexpr float kFriction = 0.6f;

uint64_t PairKey(const ColliderState* a, const ColliderState* b) {
    uint32_t x = a->seq, y = b->seq;
    if (x > y) std::swap(x, y);
    return (static_cast<uint64_t>(x) << 32) | y;
}

ObjRec* RecOf(const btCollisionObject* o) { return o ? static_cast<ObjRec*>(o->getUserPointer()) : nullptr; }

bool IsPhysicsComponent(const Component* c) {
    return dynamic_cast<const Transform*>(c) || dynamic_cast<const Collider*>(c) ||
           dynamic_cast<const Rigidbody*>(c) || dynamic_cast<const Joint*>(c);
}

bool Awake(const ObjRec* r) {
    if (r->kind == ObjRec::Body) return r->body->bt && r->body->bt->isActive();
    if (r->kind == ObjRec::Trigger && r->body) return r->body->bt && r->body->bt->isActive();
    return false;
}

bool HasBody(const ObjRec* r) { return r->kind == ObjRec::Body || r->body != nullptr; }
bool HasDynamicBody(const ObjRec* r) {
    const BodyState* b = r->kind == ObjRec::Body ? r->body : nullptr;
    return b && b->Dynamic();
}
BodyState* BodyOfRec(const ObjRec* r) { return r->kind == ObjRec::Body ? r->body : r->body; }

// Colliders a collision object stands for, for filtering.
template <class F>
bool AnyCollider(const ObjRec* r, F&& f) {
    if (r->kind == ObjRec::Body) {
        for (ColliderState* c : r->body->solids)
            if (f(c)) return true;
        return false;
    }
    return f(r->collider);
}

ColliderState* ColliderOf(const ObjRec* r, int index) {
    if (r->kind != ObjRec::Body) return r->collider;
    const auto& s = r->body->solids;
    if (s.empty()) return nullptr;
    if (s.size() == 1) return s[0];
    if (index < 0 || static_cast<size_t>(index) >= s.size()) return nullptr;
    return s[static_cast<size_t>(index)];
}

Frame ObjectPose(const Transform* t) { return {t->position(), t->rotation()}; }

bool PoseMoved(Vector3 p, Quaternion q, Vector3 lp, Quaternion lq) {
    if ((p - lp).sqrMagnitude() > 1e-10f) return true;
    float d = std::fabs(Quaternion::Dot(q, lq));
    return d < 0.9999999f;
}

}  // namespace

btTransform ToBt(const Frame& f) {
    return btTransform(btQuaternion(f.q.x, f.q.y, f.q.z, f.q.w), btVector3(f.p.x, f.p.y, f.p.z));
}
Frame FromBt(const btTransform& t) {
    btQuaternion q = t.getRotation();
    return {FromBt(t.getOrigin()), Quaternion(float(q.x()), float(q.y()), float(q.z()), float(q.w()))};
}

bool ListenCache::Get(GameObject* go) {
    size_t n = go->components().size();
    if (n != count) {
        count = n;
        listens = false;
        for (const auto& c : go->components())
            if (!IsPhysicsComponent(c.get())) { listens = true; break; }
    }
    return listens;
}

// Runs the narrow phase only for pairs that may collide now: the layer matrix, per-pair ignoring and
// joint links are read at every step, so changes take effect at once. A pair that stops qualifying has
// its contacts cleared, so that neither the solver nor the reports see stale points.
class Dispatcher : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* c, Impl* impl) : btCollisionDispatcher(c), impl_(impl) {
        setNearCallback(&Dispatcher::Near);
    }
    Impl* impl() const { return impl_; }

private:
    enum class Decision { Collide, Keep, Clear };

    Decision Decide(const btCollisionObject* o0, const btCollisionObject* o1) const {
        const ObjRec* r0 = RecOf(o0);
        const ObjRec* r1 = RecOf(o1);
        if (!r0 || !r1) return Decision::Clear;
        bool trig = r0->kind == ObjRec::Trigger || r1->kind == ObjRec::Trigger;
        if (!HasBody(r0) && !HasBody(r1)) return Decision::Clear;
        if (!trig && !HasDynamicBody(r0) && !HasDynamicBody(r1)) return Decision::Clear;
        for (const ObjRec* r : {r0, r1}) {
            if (BodyState* b = BodyOfRec(r); b && !b->rb->detectCollisions()) return Decision::Clear;
            if (r->kind == ObjRec::Body && r->body->solids.empty()) return Decision::Clear;
        }
        if (r0->kind == ObjRec::Body && r1->kind == ObjRec::Body && !o0->checkCollideWith(o1)) return Decision::Clear;
        if (!impl_->AnyAllowed(r0, r1)) return Decision::Clear;
        if (!Awake(r0) && !Awake(r1)) return Decision::Keep;
        return Decision::Collide;
    }

    static void Near(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
        auto& self = static_cast<Dispatcher&>(d);
        auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        Decision dec = self.Decide(o0, o1);
        if (dec == Decision::Keep) return;
        if (dec == Decision::Clear) {
            if (pair.m_algorithm) {
                btManifoldArray arr;
                pair.m_algorithm->getAllContactManifolds(arr);
                for (int i = 0; i < arr.size(); ++i) arr[i]->clearManifold();
            }
            return;
        }
        btCollisionObjectWrapper w0(nullptr, o0->getCollisionShape(), o0, o0->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper w1(nullptr, o1->getCollisionShape(), o1, o1->getWorldTransform(), -1, -1);
        if (!pair.m_algorithm) pair.m_algorithm = d.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        if (pair.m_algorithm) {
            btManifoldResult result(&w0, &w1);
            pair.m_algorithm->processCollision(&w0, &w1, info, &result);
            self.StripFiltered(pair, RecOf(o0), RecOf(o1));
        }
    }

    // A compound body may hold colliders that collide with the other side and colliders that must not:
    // the points of the filtered child pairs are removed before the solver sees them.
    void StripFiltered(btBroadphasePair& pair, const ObjRec* r0, const ObjRec* r1) const {
        bool c0 = r0->kind == ObjRec::Body && r0->body->solids.size() > 1;
        bool c1 = r1->kind == ObjRec::Body && r1->body->solids.size() > 1;
        if (!c0 && !c1) return;
        bool anyFiltered = AnyCollider(r0, [&](ColliderState* a) {
            return AnyCollider(r1, [&](ColliderState* b) { return !impl_->Allowed(a, b); });
        });
        if (!anyFiltered) return;
        btManifoldArray arr;
        pair.m_algorithm->getAllContactManifolds(arr);
        for (int i = 0; i < arr.size(); ++i) {
            btPersistentManifold* man = arr[i];
            const ObjRec* m0 = RecOf(man->getBody0());
            const ObjRec* m1 = RecOf(man->getBody1());
            if (!m0 || !m1) continue;
            for (int k = man->getNumContacts() - 1; k >= 0; --k) {
                const btManifoldPoint& pt = man->getContactPoint(k);
                ColliderState* a = ColliderOf(m0, pt.m_index0);
                ColliderState* b = ColliderOf(m1, pt.m_index1);
                if (!a || !b || !impl_->Allowed(a, b)) man->removeContactPoint(k);
            }
        }
    }

    Impl* impl_;
};

// Pairs enter the broad phase only when one side has a body; solid pairs only when one side is dynamic.
class OverlapFilter : public btOverlapFilterCallback {
public:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const ObjRec* r0 = RecOf(static_cast<btCollisionObject*>(p0->m_clientObject));
        const ObjRec* r1 = RecOf(static_cast<btCollisionObject*>(p1->m_clientObject));
        if (!r0 || !r1) return false;
        if (!HasBody(r0) && !HasBody(r1)) return false;
        BodyState* b0 = BodyOfRec(r0);
        BodyState* b1 = BodyOfRec(r1);
        if (b0 && b0 == b1) return false;  // parts of one body
        bool trig = r0->kind == ObjRec::Trigger || r1->kind == ObjRec::Trigger;
        if (!trig && !HasDynamicBody(r0) && !HasDynamicBody(r1)) return false;
        if (b0 && !b0->rb->detectCollisions()) return false;
        if (b1 && !b1->rb->detectCollisions()) return false;
        return true;
    }
};

Impl::Impl(PhysicsSystem* s) : sys(s) {
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<Dispatcher>(config.get(), this);
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    filter = std::make_unique<OverlapFilter>();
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

bool Impl::Allowed(const ColliderState* a, const ColliderState* b) const {
    if (!sys->LayersCollide(a->col->gameObject()->layer(), b->col->gameObject()->layer())) return false;
    if (a->hasIgnores && b->hasIgnores) {
        uint64_t x = a->col->GetInstanceID(), y = b->col->GetInstanceID();
        if (x > y) std::swap(x, y);
        if (ignores.count({x, y})) return false;
    }
    return true;
}

bool Impl::AnyAllowed(const ObjRec* r0, const ObjRec* r1) const {
    return AnyCollider(r0, [&](ColliderState* a) {
        return a->valid && AnyCollider(r1, [&](ColliderState* b) { return b->valid && Allowed(a, b); });
    });
}

void Impl::DropPairsOf(const ColliderState* cs) {
    uint32_t s = cs->seq;
    auto gone = [s](const PairRec& p) {
        return static_cast<uint32_t>(p.key >> 32) == s || static_cast<uint32_t>(p.key & 0xFFFFFFFFu) == s;
    };
    previous.erase(std::remove_if(previous.begin(), previous.end(), gone), previous.end());
}

btTransform Impl::WorldTransformOf(const ColliderState* cs) const {
    if (cs->object) return cs->object->getWorldTransform();
    const BodyState* b = cs->body;
    if (!b || !b->bt) return ToBt(ColliderFrame(cs->col));
    if (b->compound) return b->bt->getWorldTransform() * b->compound->getChildTransform(cs->childIndex);
    return b->bt->getWorldTransform();
}

}  // namespace physics_detail

// ---- system ----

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

void PhysicsSystem::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        if (world()) world()->log().Error("Physics: layers must be 0..31 (IgnoreLayerCollision refused)");
        return;
    }
    if (ignore) {
        layerMatrix_[a] &= ~(1u << b);
        layerMatrix_[b] &= ~(1u << a);
    } else {
        layerMatrix_[a] |= 1u << b;
        layerMatrix_[b] |= 1u << a;
        for (auto& bs : impl_->bodies)
            if (bs->bt) bs->bt->activate(true);
    }
}

bool PhysicsSystem::GetIgnoreLayerCollision(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return !LayersCollide(a, b);
}

void PhysicsSystem::IgnoreCollision(Collider* a, Collider* b, bool ignore) {
    if (!a || !b) {
        if (world()) world()->log().Error("Physics.IgnoreCollision: a collider is null (refused)");
        return;
    }
    if (a == b) return;
    uint64_t x = a->GetInstanceID(), y = b->GetInstanceID();
    if (x > y) std::swap(x, y);
    auto key = std::make_pair(x, y);
    Impl& m = *impl_;
    if (ignore) {
        if (!m.ignores.insert(key).second) return;
        m.ignoreCount[x]++;
        m.ignoreCount[y]++;
    } else {
        if (!m.ignores.erase(key)) return;
        for (uint64_t id : {x, y})
            if (--m.ignoreCount[id] <= 0) m.ignoreCount.erase(id);
    }
    for (Collider* c : {a, b}) {
        if (ColliderState* cs = c->state_) {
            cs->hasIgnores = m.ignoreCount.count(c->GetInstanceID()) > 0;
            if (!ignore && cs->body && cs->body->bt) cs->body->bt->activate(true);
        }
    }
}

bool PhysicsSystem::GetIgnoreCollision(const Collider* a, const Collider* b) const {
    if (!a || !b) return false;
    uint64_t x = a->GetInstanceID(), y = b->GetInstanceID();
    if (x > y) std::swap(x, y);
    return impl_->ignores.count({x, y}) > 0;
}

void PhysicsSystem::ForgetCollider(Collider* c) {
    Impl& m = *impl_;
    uint64_t id = c->GetInstanceID();
    if (!m.ignoreCount.count(id)) return;
    for (auto it = m.ignores.begin(); it != m.ignores.end();) {
        if (it->first == id || it->second == id) {
            uint64_t other = it->first == id ? it->second : it->first;
            if (--m.ignoreCount[other] <= 0) m.ignoreCount.erase(other);
            it = m.ignores.erase(it);
        } else {
            ++it;
        }
    }
    m.ignoreCount.erase(id);
}

size_t PhysicsSystem::bodyCount() const { return impl_->bodies.size(); }
size_t PhysicsSystem::colliderCount() const { return impl_->colliders.size(); }
size_t PhysicsSystem::jointCount() const {
    size_t n = 0;
    for (auto& j : impl_->joints)
        if (j->c) ++n;
    return n;
}

// ---- registration ----

namespace {

void MarkCollider(Impl& m, ColliderState* cs) {
    if (cs->dirty) return;
    cs->dirty = true;
    m.dirtyColliders.push_back(cs);
}
void MarkBody(Impl& m, BodyState* bs) {
    if (!bs || bs->dirty) return;
    bs->dirty = true;
    m.dirtyBodies.push_back(bs);
}
void MarkJoint(Impl& m, JointState* js) {
    if (js->dirty) return;
    js->dirty = true;
    m.dirtyJoints.push_back(js);
}

void Attach(ColliderState* cs, BodyState* body) {
    if (cs->body == body) return;
    if (cs->body) {
        auto& v = cs->body->members;
        v.erase(std::remove(v.begin(), v.end(), cs), v.end());
    }
    cs->body = body;
    if (body) body->members.push_back(cs);
}

void RemoveJointConstraint(Impl& m, JointState* js) {
    if (js->c) {
        m.world->removeConstraint(js->c.get());
        js->c.reset();
    }
    for (BodyState* b : {js->a, js->b}) {
        if (!b) continue;
        auto& v = b->joints;
        v.erase(std::remove(v.begin(), v.end(), js), v.end());
    }
    js->a = js->b = nullptr;
}

// Wakes the bodies whose bounds touch an object's bounds.
void WakeAround(Impl& m, btCollisionObject* obj) {
    struct Wake : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
            const ObjRec* r = RecOf(o);
            if (r && r->kind == ObjRec::Body && r->body->bt && r->body->Dynamic()) r->body->bt->activate(true);
            return true;
        }
    } cb;
    btVector3 lo, hi;
    obj->getCollisionShape()->getAabb(obj->getWorldTransform(), lo, hi);
    btVector3 pad(0.05f, 0.05f, 0.05f);
    m.broadphase->aabbTest(lo - pad, hi + pad, cb);
}

int Depth(const Transform* t) {
    int d = 0;
    for (const Transform* p = t->parent(); p; p = p->parent()) ++d;
    return d;
}

}  // namespace

bool PhysicsSystem::dirty() const {
    const Impl& m = *impl_;
    return !m.dirtyColliders.empty() || !m.dirtyBodies.empty() || !m.dirtyJoints.empty() || !m.attachRoots.empty();
}

void PhysicsSystem::AddCollider(Collider* c) {
    Impl& m = *impl_;
    if (c->state_) return;
    auto cs = std::make_unique<ColliderState>();
    cs->col = c;
    cs->seq = m.nextSeq++;
    cs->index = m.colliders.size();
    cs->hasIgnores = m.ignoreCount.count(c->GetInstanceID()) > 0;
    c->state_ = cs.get();
    MarkCollider(m, cs.get());
    m.attachRoots.emplace_back(c->gameObject());
    m.colliders.push_back(std::move(cs));
}

void PhysicsSystem::RemoveCollider(Collider* c) {
    Impl& m = *impl_;
    ColliderState* cs = c->state_;
    if (!cs) return;
    m.DropPairsOf(cs);
    if (cs->inWorld) {
        // Bodies resting on a removed collider must notice that it is gone.
        WakeAround(m, cs->object.get());
        m.world->removeCollisionObject(cs->object.get());
        cs->inWorld = false;
    }
    if (cs->body) {
        MarkBody(m, cs->body);
        Attach(cs, nullptr);
    }
    if (cs->dirty) m.dirtyColliders.erase(std::remove(m.dirtyColliders.begin(), m.dirtyColliders.end(), cs), m.dirtyColliders.end());
    size_t i = cs->index;
    std::unique_ptr<ColliderState> owned = std::move(m.colliders[i]);
    if (i + 1 != m.colliders.size()) {
        m.colliders[i] = std::move(m.colliders.back());
        m.colliders[i]->index = i;
    }
    m.colliders.pop_back();
    c->state_ = nullptr;
    owned->col = nullptr;
    m.graveyard.push_back(std::move(owned));
}

void PhysicsSystem::ColliderChanged(Collider* c) {
    if (ColliderState* cs = c->state_) {
        MarkCollider(*impl_, cs);
        cs->loggedBad = false;
    }
}

void PhysicsSystem::AddBody(Rigidbody* b) {
    Impl& m = *impl_;
    if (b->state_) return;
    auto bs = std::make_unique<BodyState>();
    bs->rb = b;
    bs->index = m.bodies.size();
    bs->rec.kind = ObjRec::Body;
    bs->rec.body = bs.get();
    b->state_ = bs.get();
    MarkBody(m, bs.get());
    m.attachRoots.emplace_back(b->gameObject());
    m.orderDirty = true;
    // Joints on this object or connected to it may now be made.
    for (auto& j : m.joints)
        if (j->joint->connectedBody() == b || j->joint->gameObject() == b->gameObject()) MarkJoint(m, j.get());
    m.bodies.push_back(std::move(bs));
}

void PhysicsSystem::RemoveBody(Rigidbody* b) {
    Impl& m = *impl_;
    BodyState* bs = b->state_;
    if (!bs) return;
    if (bs->bt) {
        b->velocity_ = FromBt(bs->bt->getLinearVelocity());
        b->angularVelocity_ = FromBt(bs->bt->getAngularVelocity());
    }
    for (JointState* js : std::vector<JointState*>(bs->joints)) {
        RemoveJointConstraint(m, js);
        MarkJoint(m, js);
    }
    if (bs->inWorld) {
        m.world->removeRigidBody(bs->bt.get());
        bs->inWorld = false;
    }
    for (ColliderState* cs : std::vector<ColliderState*>(bs->members)) {
        Attach(cs, nullptr);
        MarkCollider(m, cs);
    }
    for (auto& c : m.colliders)
        if (c->body == bs) Attach(c.get(), nullptr);
    m.attachRoots.emplace_back(b->gameObject());
    if (bs->dirty) m.dirtyBodies.erase(std::remove(m.dirtyBodies.begin(), m.dirtyBodies.end(), bs), m.dirtyBodies.end());
    size_t i = bs->index;
    std::unique_ptr<BodyState> owned = std::move(m.bodies[i]);
    if (i + 1 != m.bodies.size()) {
        m.bodies[i] = std::move(m.bodies.back());
        m.bodies[i]->index = i;
    }
    m.bodies.pop_back();
    m.orderDirty = true;
    b->state_ = nullptr;
    m.bodyGraveyard.push_back(std::move(owned));
}

void PhysicsSystem::BodyChanged(Rigidbody* b) {
    if (BodyState* bs = b->state_) MarkBody(*impl_, bs);
}

void PhysicsSystem::HierarchyChanged(GameObject* go) {
    Impl& m = *impl_;
    m.attachRoots.emplace_back(go);
    m.orderDirty = true;
}

void PhysicsSystem::AddJoint(Joint* j) {
    Impl& m = *impl_;
    if (j->state_) return;
    auto js = std::make_unique<JointState>();
    js->joint = j;
    js->index = m.joints.size();
    j->state_ = js.get();
    MarkJoint(m, js.get());
    m.joints.push_back(std::move(js));
}

void PhysicsSystem::RemoveJoint(Joint* j) {
    Impl& m = *impl_;
    JointState* js = j->state_;
    if (!js) return;
    RemoveJointConstraint(m, js);
    if (js->dirty) m.dirtyJoints.erase(std::remove(m.dirtyJoints.begin(), m.dirtyJoints.end(), js), m.dirtyJoints.end());
    size_t i = js->index;
    if (i + 1 != m.joints.size()) {
        m.joints[i] = std::move(m.joints.back());
        m.joints[i]->index = i;
    }
    m.joints.pop_back();
    j->state_ = nullptr;
}

void PhysicsSystem::JointChanged(Joint* j, bool reframe) {
    if (JointState* js = j->state_) {
        if (reframe) js->haveRest = false;
        js->loggedBad = false;
        MarkJoint(*impl_, js);
    }
}

void PhysicsSystem::OnObjectFreed(GameObject*) {}

// ---- flush: building shapes, bodies and joints ----

namespace {

void LogBad(World* w, const Component* c, const std::string& what) {
    if (!w) return;
    w->log().Error(c->typeName() + " on '" + c->gameObject()->name() + "': " + what + " (ignored by physics)");
}

std::unique_ptr<btCollisionShape> MakeShape(ColliderState* cs, bool needConvex, World* w) {
    const ShapeGeom& g = cs->geom;
    switch (g.kind) {
        case Collider::Kind::Box: return std::make_unique<btBoxShape>(ToBt(g.half));
        case Collider::Kind::Sphere: return std::make_unique<btSphereShape>(g.radius);
        case Collider::Kind::Capsule:
            if (g.axis == 0) return std::make_unique<btCapsuleShapeX>(g.radius, 2 * g.halfSegment);
            if (g.axis == 2) return std::make_unique<btCapsuleShapeZ>(g.radius, 2 * g.halfSegment);
            return std::make_unique<btCapsuleShape>(g.radius, 2 * g.halfSegment);
        case Collider::Kind::Mesh: {
            if (g.convex || needConvex) {
                const std::vector<Vector3>& vs = (g.hull && g.hull->valid) ? g.hull->vertices : g.vertices;
                auto hull = std::make_unique<btConvexHullShape>();
                for (const Vector3& v : vs) hull->addPoint(ToBt(v), false);
                hull->recalcLocalAabb();
                hull->setMargin(0.005f);
                return hull;
            }
            (void)w;
            auto& tris = cs->geom.ownTriangles;
            cs->meshArray = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(tris.size() / 3), tris.data(), static_cast<int>(3 * sizeof(int)),
                static_cast<int>(cs->geom.vertices.size()), reinterpret_cast<btScalar*>(cs->geom.vertices.data()),
                static_cast<int>(sizeof(Vector3)));
            return std::make_unique<btBvhTriangleMeshShape>(cs->meshArray.get(), true);
        }
    }
    return nullptr;
}

}  // namespace

void PhysicsSystem::Flush() {
    Impl& m = *impl_;
    if (!dirty()) {
        m.graveyard.clear();
        m.bodyGraveyard.clear();
        return;
    }
    World* w = world();

    // Attachments: the nearest registered body on the collider's object or above it.
    if (!m.attachRoots.empty()) {
        std::vector<Handle<GameObject>> roots;
        roots.swap(m.attachRoots);
        for (auto& h : roots) {
            GameObject* root = h.get();
            if (!root) continue;
            for (Collider* c : root->GetComponentsInChildren<Collider>(true)) {
                ColliderState* cs = c->state_;
                if (!cs) continue;
                BodyState* found = nullptr;
                for (Transform* t = c->transform(); t && !found; t = t->parent())
                    if (Rigidbody* rb = t->gameObject()->GetComponent<Rigidbody>(); rb && rb->state_) found = rb->state_;
                if (found != cs->body) {
                    MarkBody(m, cs->body);
                    Attach(cs, found);
                    MarkBody(m, found);
                    MarkCollider(m, cs);
                }
            }
            for (Rigidbody* rb : root->GetComponentsInChildren<Rigidbody>(true))
                if (rb->state_) rb->state_->depth = Depth(rb->transform());
        }
    }

    // Shapes, and own objects for static colliders and triggers.
    std::vector<ColliderState*> dc;
    dc.swap(m.dirtyColliders);
    for (ColliderState* cs : dc) {
        cs->dirty = false;
        Collider* c = cs->col;
        if (cs->inWorld) {
            m.world->removeCollisionObject(cs->object.get());
            cs->inWorld = false;
        }
        MarkBody(m, cs->body);
        // Keep the old shape alive until the bodies are rebuilt below.
        if (cs->shape || cs->meshArray) {
            auto old = std::make_unique<ColliderState>();
            old->shape = std::move(cs->shape);
            old->meshArray = std::move(cs->meshArray);
            old->geom.vertices = std::move(cs->geom.vertices);
            old->geom.ownTriangles = std::move(cs->geom.ownTriangles);
            m.graveyard.push_back(std::move(old));
        }
        cs->valid = false;
        cs->geom = ShapeGeom{};
        std::string err;
        bool needConvex = cs->body && c->kind() == Collider::Kind::Mesh && !static_cast<MeshCollider*>(c)->convex();
        Hull hull;
        if (c->kind() == Collider::Kind::Mesh && (needConvex || static_cast<MeshCollider*>(c)->convex())) {
            ShapeGeom probe;
            if (Describe(c, probe, nullptr)) hull = ComputeHull(probe.vertices);
        }
        if (!Describe(c, cs->geom, &err, hull.valid ? &hull : nullptr)) {
            if (!cs->loggedBad) LogBad(w, c, err);
            cs->loggedBad = true;
            continue;
        }
        if (c->kind() == Collider::Kind::Mesh) {
            cs->geom.ownTriangles = *cs->geom.triangles;
            cs->geom.triangles = &cs->geom.ownTriangles;
            if (hull.valid) {
                cs->geom.ownHull = std::move(hull);
                cs->geom.hull = &cs->geom.ownHull;
                cs->geom.convex = true;
            }
            if (needConvex && !cs->loggedBad) {
                w->log().Warning("MeshCollider on '" + c->gameObject()->name() +
                                 "': a non-convex mesh on a body collides as its convex hull");
                cs->loggedBad = true;
            }
        }
        cs->shape = MakeShape(cs, needConvex, w);
        if (!cs->shape) continue;
        cs->valid = true;
        cs->trigger = c->isTrigger();
        if (cs->body && !cs->trigger) {
            if (cs->object) cs->object.reset();
            continue;  // part of the body's shape
        }
        if (!cs->object) cs->object = std::make_unique<btCollisionObject>();
        cs->rec.kind = cs->trigger ? ObjRec::Trigger : ObjRec::Static;
        cs->rec.collider = cs;
        cs->rec.body = cs->body;
        cs->object->setUserPointer(&cs->rec);
        cs->object->setCollisionShape(cs->shape.get());
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (cs->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        cs->object->setCollisionFlags(flags);
        cs->object->setFriction(kFriction);
        cs->object->forceActivationState(ISLAND_SLEEPING);
        cs->lastWorld = ColliderFrame(c);
        cs->object->setWorldTransform(ToBt(cs->lastWorld));
        m.world->addCollisionObject(cs->object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        cs->inWorld = true;
    }

    // Bodies: the compound of their solid colliders, mass, flags, and their triggers' frames.
    std::vector<BodyState*> db;
    db.swap(m.dirtyBodies);
    float dt = w ? w->clock().fixedDeltaTime : 0.02f;
    if (!(dt > 0)) dt = 0.02f;
    for (BodyState* bs : db) {
        bs->dirty = false;
        Rigidbody* rb = bs->rb;
        Vector3 linVel = rb->velocity_, angVel = rb->angularVelocity_;
        bool hadBody = bs->bt != nullptr;
        if (hadBody) {
            linVel = FromBt(bs->bt->getLinearVelocity());
            angVel = FromBt(bs->bt->getAngularVelocity());
        }
        for (JointState* js : std::vector<JointState*>(bs->joints)) {
            RemoveJointConstraint(m, js);
            MarkJoint(m, js);
        }
        if (bs->inWorld) {
            m.world->removeRigidBody(bs->bt.get());
            bs->inWorld = false;
        }
        Frame pose = ObjectPose(rb->transform());
        if (!pose.p.IsFinite() || !pose.q.IsFinite()) {
            LogBad(w, rb, "non-finite position or rotation");
            continue;
        }
        Frame inv = pose.Inverse();
        bs->solids.clear();
        bs->triggers.clear();
        // Members in enable order, so that compound child order is stable.
        std::vector<ColliderState*> members = bs->members;
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
        for (ColliderState* cs : members) {
            if (!cs->valid) continue;
            (cs->trigger ? bs->triggers : bs->solids).push_back(cs);
        }
        btCollisionShape* shape = nullptr;
        bs->compound.reset();
        if (bs->solids.empty()) {
            if (!bs->placeholder) bs->placeholder = std::make_unique<btSphereShape>(0.05f);
            shape = bs->placeholder.get();
            bs->offset = Frame{};
        } else if (bs->solids.size() == 1) {
            ColliderState* cs = bs->solids[0];
            bs->offset = inv * ColliderFrame(cs->col);
            cs->local = Frame{};
            cs->childIndex = 0;
            shape = cs->shape.get();
        } else {
            Vector3 com{};
            float vol = 0;
            std::vector<Frame> rel;
            for (ColliderState* cs : bs->solids) {
                Frame r = inv * ColliderFrame(cs->col);
                float v = ShapeVolume(cs->geom);
                com += r.p * v;
                vol += v;
                rel.push_back(r);
            }
            bs->offset = Frame{vol > 0 ? com / vol : Vector3{}, Quaternion::identity()};
            bs->compound = std::make_unique<btCompoundShape>(true, static_cast<int>(bs->solids.size()));
            Frame offInv = bs->offset.Inverse();
            for (size_t i = 0; i < bs->solids.size(); ++i) {
                ColliderState* cs = bs->solids[i];
                cs->local = offInv * rel[i];
                cs->childIndex = static_cast<int>(i);
                bs->compound->addChildShape(ToBt(cs->local), cs->shape.get());
            }
            shape = bs->compound.get();
        }
        bool kinematic = rb->isKinematic();
        float mass = kinematic ? 0.0f : rb->mass();
        btVector3 inertia(0, 0, 0);
        if (!kinematic) {
            if (bs->solids.empty()) inertia = btVector3(1, 1, 1) * (0.4f * mass * 0.25f);
            else shape->calculateLocalInertia(mass, inertia);
        }
        if (!bs->bt) {
            btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
            ci.m_friction = kFriction;
            ci.m_restitution = 0;
            bs->bt = std::make_unique<btRigidBody>(ci);
        } else {
            bs->bt->setCollisionShape(shape);
            bs->bt->setMassProps(mass, inertia);
        }
        btRigidBody* bt = bs->bt.get();
        bt->setUserPointer(&bs->rec);
        int flags = bt->getCollisionFlags() &
                    ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE |
                      btCollisionObject::CF_STATIC_OBJECT);
        if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        if (bs->solids.empty() || !rb->detectCollisions()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        bt->setCollisionFlags(flags);
        if (kinematic) bt->forceActivationState(DISABLE_DEACTIVATION);
        else if (bt->getActivationState() == DISABLE_DEACTIVATION || !hadBody) bt->forceActivationState(ACTIVE_TAG);
        bt->activate(true);
        btTransform bw = ToBt(pose * bs->offset);
        bt->setWorldTransform(bw);
        bt->setInterpolationWorldTransform(bw);
        bs->lastPos = pose.p;
        bs->lastRot = pose.q;
        // Drag as a fraction of velocity lost per step, expressed as Bullet's per-second damping.
        auto damping = [dt](float drag) {
            float keep = std::max(0.0f, 1.0f - drag * dt);
            return keep <= 0.0f ? 1.0f : 1.0f - std::pow(keep, 1.0f / dt);
        };
        bt->setDamping(damping(rb->drag()), damping(rb->angularDrag()));
        RigidbodyConstraints k = rb->constraints();
        auto free = [k](RigidbodyConstraints bit) { return HasAny(k, bit) ? 0.0f : 1.0f; };
        bt->setLinearFactor(btVector3(free(RigidbodyConstraints::FreezePositionX), free(RigidbodyConstraints::FreezePositionY),
                                      free(RigidbodyConstraints::FreezePositionZ)));
        bt->setAngularFactor(btVector3(free(RigidbodyConstraints::FreezeRotationX), free(RigidbodyConstraints::FreezeRotationY),
                                       free(RigidbodyConstraints::FreezeRotationZ)));
        if (rb->useGravity()) bt->setFlags(bt->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        else bt->setFlags(bt->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        m.world->addRigidBody(bt);
        bs->inWorld = true;
        bt->setGravity(rb->useGravity() && !kinematic ? ToBt(m.gravity) : btVector3(0, 0, 0));
        if (!kinematic) {
            bt->setLinearVelocity(ToBt(linVel) * bt->getLinearFactor());
            bt->setAngularVelocity(ToBt(angVel) * bt->getAngularFactor());
        } else {
            bt->setLinearVelocity(btVector3(0, 0, 0));
            bt->setAngularVelocity(btVector3(0, 0, 0));
        }
        bt->updateInertiaTensor();
        for (ColliderState* cs : bs->triggers) {
            cs->local = bs->offset.Inverse() * (inv * ColliderFrame(cs->col));
            cs->rec.body = bs;
            if (cs->object) {
                cs->object->setWorldTransform(bw * ToBt(cs->local));
                if (cs->inWorld) m.world->updateSingleAabb(cs->object.get());
            }
        }
        for (auto& j : m.joints)
            if (j->joint->GetComponent<Rigidbody>() == rb || j->joint->connectedBody() == rb) MarkJoint(m, j.get());
    }
    // Static colliders that lost their body point back at no body.
    for (auto& cs : m.colliders)
        if (cs->object) cs->rec.body = cs->body;

    // Joints.
    std::vector<JointState*> dj;
    dj.swap(m.dirtyJoints);
    for (JointState* js : dj) {
        js->dirty = false;
        RemoveJointConstraint(m, js);
        if (js->broken) continue;
        Joint* j = js->joint;
        Rigidbody* ra = j->GetComponent<Rigidbody>();
        if (!ra || !ra->state_ || !ra->state_->bt || !ra->state_->inWorld) {
            if (!ra && !js->loggedBad) {
                LogBad(w, j, "a joint needs a rigid body on its object");
                js->loggedBad = true;
            }
            continue;
        }
        Rigidbody* rbB = j->connectedBody();
        if (rbB == ra) {
            if (!js->loggedBad) LogBad(w, j, "a joint cannot connect a body to itself");
            js->loggedBad = true;
            continue;
        }
        if (j->connectedBody_.wasSet() && !rbB) continue;  // the connected body is gone
        if (rbB && (!rbB->state_ || !rbB->state_->bt || !rbB->state_->inWorld)) continue;  // waits for it
        BodyState* a = ra->state_;
        BodyState* b = rbB ? rbB->state_ : nullptr;
        Transform* ta = j->transform();
        Vector3 ax = j->axis().normalized(), sec = j->secondaryAxis();
        Vector3 zAx = Vector3::Cross(ax, sec).normalized();
        if (zAx.sqrMagnitude() < 0.5f) zAx = Vector3::Cross(ax, std::fabs(ax.y) < 0.9f ? Vector3::up() : Vector3::right()).normalized();
        Vector3 yAx = Vector3::Cross(zAx, ax);
        btMatrix3x3 cols(ax.x, yAx.x, zAx.x, ax.y, yAx.y, zAx.y, ax.z, yAx.z, zAx.z);
        btQuaternion bq;
        cols.getRotation(bq);
        Quaternion basis(float(bq.x()), float(bq.y()), float(bq.z()), float(bq.w()));  // x ax, y yAx, z zAx
        Frame jointWorld{ta->TransformPoint(j->anchor()), (ta->rotation() * basis).normalized()};
        btTransform frameA = a->bt->getWorldTransform().inverse() * ToBt(jointWorld);
        btTransform frameB;
        btRigidBody* btB = nullptr;
        if (b) {
            Transform* tb = rbB->transform();
            if (!js->haveRest || js->restBody != rbB) {
                if (j->autoConfigureConnectedAnchor()) j->connectedAnchor_ = tb->InverseTransformPoint(jointWorld.p);
                js->restRot = (Quaternion::Inverse(tb->rotation()) * jointWorld.q).normalized();
                js->restBody = rbB;
                js->haveRest = true;
            }
            Frame target{tb->TransformPoint(j->connectedAnchor()), (tb->rotation() * js->restRot).normalized()};
            frameB = b->bt->getWorldTransform().inverse() * ToBt(target);
            btB = b->bt.get();
        } else {
            if (!js->haveRest || js->restBody.wasSet()) {
                if (j->autoConfigureConnectedAnchor()) j->connectedAnchor_ = jointWorld.p;
                js->restRot = jointWorld.q;
                js->restBody = nullptr;
                js->haveRest = true;
            }
            frameB = ToBt(Frame{j->connectedAnchor(), js->restRot});
            btB = m.fixedBody.get();
        }
        auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*a->bt, *btB, frameA, frameB, RO_XYZ);
        auto deg = [](float d) { return d * Mathf::Deg2Rad; };
        constexpr float kMaxY = 1.5533f;  // the middle angle must stay short of a right angle
        btVector3 linLo(0, 0, 0), linHi(0, 0, 0), angLo(0, 0, 0), angHi(0, 0, 0);
        if (auto* cj = dynamic_cast<ConfigurableJoint*>(j)) {
            for (int i = 0; i < 3; ++i) {
                switch (cj->motion(i)) {
                    case ConfigurableJointMotion::Locked: break;
                    case ConfigurableJointMotion::Limited:
                        linLo[i] = -cj->linearLimit().limit;
                        linHi[i] = cj->linearLimit().limit;
                        break;
                    case ConfigurableJointMotion::Free: linLo[i] = 1; linHi[i] = -1; break;
                }
            }
            float lo[3] = {deg(cj->lowAngularXLimit().limit), -deg(cj->angularYLimit().limit), -deg(cj->angularZLimit().limit)};
            float hi[3] = {deg(cj->highAngularXLimit().limit), deg(cj->angularYLimit().limit), deg(cj->angularZLimit().limit)};
            for (int i = 0; i < 3; ++i) {
                switch (cj->motion(3 + i)) {
                    case ConfigurableJointMotion::Locked: break;
                    case ConfigurableJointMotion::Limited:
                        angLo[i] = std::min(lo[i], hi[i]);
                        angHi[i] = std::max(lo[i], hi[i]);
                        break;
                    case ConfigurableJointMotion::Free: angLo[i] = 1; angHi[i] = -1; break;
                }
            }
            if (angLo[1] <= angHi[1]) {
                angLo[1] = std::max(angLo[1], -kMaxY);
                angHi[1] = std::min(angHi[1], kMaxY);
            }
        } else if (auto* ch = dynamic_cast<CharacterJoint*>(j)) {
            float lo = deg(ch->lowTwistLimit().limit), hi = deg(ch->highTwistLimit().limit);
            angLo[0] = std::min(lo, hi);
            angHi[0] = std::max(lo, hi);
            angLo[1] = -std::min(deg(std::fabs(ch->swing1Limit().limit)), kMaxY);
            angHi[1] = -angLo[1];
            angLo[2] = -deg(std::fabs(ch->swing2Limit().limit));
            angHi[2] = -angLo[2];
        }
        c->setLinearLowerLimit(linLo);
        c->setLinearUpperLimit(linHi);
        c->setAngularLowerLimit(angLo);
        c->setAngularUpperLimit(angHi);
        c->setJointFeedback(&js->feedback);
        if (std::isfinite(j->breakForce())) c->setBreakingImpulseThreshold(j->breakForce() * dt);
        m.world->addConstraint(c.get(), !j->enableCollision());
        js->a = a;
        js->b = b;
        a->joints.push_back(js);
        if (b) b->joints.push_back(js);
        a->bt->activate(true);
        if (b) b->bt->activate(true);
        js->c = std::move(c);
    }
    m.graveyard.clear();
    m.bodyGraveyard.clear();
    m.aabbStale = true;
}

// ---- the step ----

namespace {

void SortOrder(Impl& m) {
    if (!m.orderDirty) return;
    m.order.clear();
    for (auto& b : m.bodies) m.order.push_back(b.get());
    std::stable_sort(m.order.begin(), m.order.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
    m.orderDirty = false;
}

// Returns the solver iterations the bodies ask for.
int SyncIn(Impl& m, int minIterations) {
    // Transforms into the world: kinematic bodies follow, dynamic bodies moved by code jump.
    int iterations = minIterations;
    for (BodyState* bs : m.order) {
        if (!bs->inWorld) continue;
        btRigidBody* bt = bs->bt.get();
        Rigidbody* rb = bs->rb;
        iterations = std::max(iterations, rb->solverIterations());
        Transform* t = rb->transform();
        Vector3 p = t->position();
        Quaternion q = t->rotation();
        bool moved = false;
        if (bs->Kinematic()) {
            if (bs->hasMovePos) p = bs->movePos;
            if (bs->hasMoveRot) q = bs->moveRot;
            if (PoseMoved(p, q, bs->lastPos, bs->lastRot) || bs->hasMovePos || bs->hasMoveRot) {
                bt->setWorldTransform(ToBt(Frame{p, q} * bs->offset));
                moved = true;
            }
            bs->lastPos = p;
            bs->lastRot = q;
        } else if (PoseMoved(p, q, bs->lastPos, bs->lastRot)) {
            btTransform bw = ToBt(Frame{p, q} * bs->offset);
            bt->setWorldTransform(bw);
            bt->setInterpolationWorldTransform(bw);
            bt->activate(true);
            bs->lastPos = p;
            bs->lastRot = q;
            moved = true;
        }
        if (moved) {
            for (ColliderState* cs : bs->triggers) {
                cs->object->setWorldTransform(bt->getWorldTransform() * ToBt(cs->local));
                m.world->updateSingleAabb(cs->object.get());
            }
        }
        bs->preVel = FromBt(bt->getLinearVelocity());
    }
    // Static colliders follow their transforms.
    for (auto& up : m.colliders) {
        ColliderState* cs = up.get();
        if (!cs->inWorld || cs->body) continue;
        Frame f = ColliderFrame(cs->col);
        if (PoseMoved(f.p, f.q, cs->lastWorld.p, cs->lastWorld.q)) {
            if (!f.p.IsFinite() || !f.q.IsFinite()) continue;
            cs->lastWorld = f;
            cs->object->setWorldTransform(ToBt(f));
            m.world->updateSingleAabb(cs->object.get());
            WakeAround(m, cs->object.get());
        }
    }
    return iterations;
}

}  // namespace

void PhysicsSystem::SyncTransforms() {
    Flush();
    SortOrder(*impl_);
    SyncIn(*impl_, defaultSolverIterations_);
}

void PhysicsSystem::OnFixedStepPhysics(float dt) {
    Impl& m = *impl_;
    Flush();
    if (!(dt > 0)) return;
    World* w = world();

    SortOrder(m);

    m.world->getSolverInfo().m_numIterations = SyncIn(m, defaultSolverIterations_);

    m.world->stepSimulation(dt, 0, dt);

    // Broken joints go away with their component.
    std::vector<std::pair<Handle<Joint>, float>> broken;
    for (auto& up : m.joints) {
        JointState* js = up.get();
        if (js->c && !js->c->isEnabled()) {
            broken.emplace_back(js->joint, float(js->feedback.m_appliedForceBodyA.length()));
            RemoveJointConstraint(m, js);
            js->broken = true;
        }
    }
    for (auto& [hj, f] : broken) {
        if (Joint* j = hj.get()) {
            j->gameObject()->SendMessage("OnJointBreak", Variant(f));
            if (w) w->Destroy(j);
        }
    }

    // The world into transforms: dynamic bodies write their pose back, parents first.
    for (BodyState* bs : m.order) {
        if (!bs->inWorld) continue;
        btRigidBody* bt = bs->bt.get();
        Transform* t = bs->rb->transform();
        if (bs->Kinematic()) {
            if (bs->hasMovePos || bs->hasMoveRot) {
                t->SetPositionAndRotation(bs->lastPos, bs->lastRot);
                bs->hasMovePos = bs->hasMoveRot = false;
            }
            continue;
        }
        if (!bt->isActive()) continue;
        Frame f = FromBt(bt->getWorldTransform()) * bs->offset.Inverse();
        const btVector3& lv = bt->getLinearVelocity();
        if (!f.p.IsFinite() || !f.q.IsFinite() || !std::isfinite(float(lv.x() + lv.y() + lv.z()))) {
            if (w) w->log().Error("Rigidbody on '" + bs->rb->gameObject()->name() + "': the solver diverged; body reset");
            btTransform back = ToBt(Frame{bs->lastPos, bs->lastRot} * bs->offset);
            bt->setWorldTransform(back);
            bt->setInterpolationWorldTransform(back);
            bt->setLinearVelocity(btVector3(0, 0, 0));
            bt->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        t->SetPositionAndRotation(f.p, f.q);
        bs->lastPos = f.p;
        bs->lastRot = f.q;
        bs->hasMovePos = bs->hasMoveRot = false;
        for (ColliderState* cs : bs->triggers) {
            cs->object->setWorldTransform(bt->getWorldTransform() * ToBt(cs->local));
            m.world->updateSingleAabb(cs->object.get());
        }
    }
    m.aabbStale = true;

    // Gather the pairs touching now.
    m.contacts.clear();
    btDispatcher* d = m.world->getDispatcher();
    int nm = d->getNumManifolds();
    for (int i = 0; i < nm; ++i) {
        btPersistentManifold* man = d->getManifoldByIndexInternal(i);
        int np = man->getNumContacts();
        if (np == 0) continue;
        const ObjRec* r0 = RecOf(man->getBody0());
        const ObjRec* r1 = RecOf(man->getBody1());
        if (!r0 || !r1) continue;
        bool trig = r0->kind == ObjRec::Trigger || r1->kind == ObjRec::Trigger;
        // Only pairs with someone to tell are tracked.
        auto listens = [](const ObjRec* r) {
            if (r->kind == ObjRec::Body) {
                if (r->body->listen.Get(r->body->rb->gameObject())) return true;
                for (ColliderState* c : r->body->solids)
                    if (c->listen.Get(c->col->gameObject())) return true;
                return false;
            }
            if (r->collider->listen.Get(r->collider->col->gameObject())) return true;
            return r->body && r->body->listen.Get(r->body->rb->gameObject());
        };
        if (!listens(r0) && !listens(r1)) continue;
        float limit = trig ? 0.0f : kContactSlop;
        for (int k = 0; k < np; ++k) {
            const btManifoldPoint& pt = man->getContactPoint(k);
            if (pt.getDistance() > limit) continue;
            ColliderState* c0 = ColliderOf(r0, pt.m_index0);
            ColliderState* c1 = ColliderOf(r1, pt.m_index1);
            if (!c0 || !c1 || c0 == c1) continue;
            if (!m.Allowed(c0, c1)) continue;
            bool swap = c0->seq > c1->seq;
            Vector3 n = FromBt(pt.m_normalWorldOnB);  // towards body 0
            Vector3 point = (FromBt(pt.getPositionWorldOnA()) + FromBt(pt.getPositionWorldOnB())) * 0.5f;
            m.contacts.push_back(RawContact{PairKey(c0, c1), swap ? c1 : c0, swap ? c0 : c1, point, swap ? -n : n,
                                            float(pt.getDistance()), float(pt.getAppliedImpulse()), trig});
        }
    }
    std::stable_sort(m.contacts.begin(), m.contacts.end(), [](const RawContact& x, const RawContact& y) { return x.key < y.key; });
    m.current.clear();
    for (size_t i = 0; i < m.contacts.size();) {
        size_t j = i;
        PairRec p;
        p.key = m.contacts[i].key;
        p.a = m.contacts[i].a->col;
        p.b = m.contacts[i].b->col;
        p.trigger = m.contacts[i].trigger;
        p.first = static_cast<uint32_t>(i);
        Vector3 imp{};
        while (j < m.contacts.size() && m.contacts[j].key == p.key) {
            imp += m.contacts[j].normal * m.contacts[j].impulse;
            p.trigger = p.trigger || m.contacts[j].trigger;
            ++j;
        }
        p.count = static_cast<uint32_t>(j - i);
        p.impulseA = imp;
        auto vel = [](ColliderState* c) {
            return c->body && c->body->bt ? (c->body->Kinematic() ? FromBt(c->body->bt->getLinearVelocity()) : c->body->preVel)
                                          : Vector3{};
        };
        p.relVelA = vel(m.contacts[i].b) - vel(m.contacts[i].a);
        m.current.push_back(p);
        i = j;
    }

    // Enter, stay and exit by merging with the previous step's pairs (both sorted by key).
    m.events.clear();
    size_t a = 0, b = 0;
    std::vector<Event> later;
    while (a < m.previous.size() || b < m.current.size()) {
        if (b >= m.current.size() || (a < m.previous.size() && m.previous[a].key < m.current[b].key)) {
            m.events.push_back(Event{Event::Exit, m.previous[a]});
            m.events.back().pair.count = 0;
            ++a;
        } else if (a >= m.previous.size() || m.current[b].key < m.previous[a].key) {
            later.push_back(Event{Event::Enter, m.current[b]});
            ++b;
        } else {
            later.push_back(Event{Event::Stay, m.current[b]});
            ++a;
            ++b;
        }
    }
    m.events.insert(m.events.end(), later.begin(), later.end());
    m.previous.swap(m.current);
}

void PhysicsSystem::OnFixedStepAfterPhysics(float) {
    Impl& m = *impl_;
    if (m.events.empty()) return;
    std::vector<Event> events;
    events.swap(m.events);
    const std::vector<RawContact>& contacts = m.contacts;

    auto deliver = [](Collider* self, auto&& call) {
        GameObject* go = self->gameObject();
        Rigidbody* rb = self->attachedRigidbody();
        GameObject* bodyGo = rb ? rb->gameObject() : nullptr;
        for (GameObject* g : {go, bodyGo == go ? nullptr : bodyGo}) {
            if (!g || !g->activeInHierarchy() || g->destroyPending()) continue;
            Handle<GameObject> hg(g);
            for (size_t i = 0; hg && i < g->components().size(); ++i) {
                Component* c = g->components()[i].get();
                if (c->destroyPending()) continue;
                call(c);
            }
        }
    };
    auto makeCollision = [&](const Event& e, Collider* self, Collider* other, bool isA) {
        Collision col;
        col.collider = other;
        col.gameObject = other->gameObject();
        col.rigidbody = other->attachedRigidbody();
        col.transform = col.rigidbody ? col.rigidbody->transform() : other->transform();
        float s = isA ? 1.0f : -1.0f;
        col.relativeVelocity = e.pair.relVelA * s;
        col.impulse = e.pair.impulseA * s;
        for (uint32_t i = 0; i < e.pair.count; ++i) {
            const RawContact& rc = contacts[e.pair.first + i];
            col.contacts.push_back(ContactPoint{rc.point, rc.normal * s, self, other, rc.separation});
        }
        return col;
    };

    for (const Event& e : events) {
        Collider* a = e.pair.a.get();
        Collider* b = e.pair.b.get();
        if (!a || !b || !a->state_ || !b->state_) continue;  // gone, or disabled by an earlier callback
        if (e.pair.trigger) {
            for (int side = 0; side < 2; ++side) {
                Collider* self = side == 0 ? a : b;
                Collider* other = side == 0 ? b : a;
                Handle<Collider> ho(other);
                deliver(self, [&](Component* c) {
                    Collider* o = ho.get();
                    if (!o) return;
                    if (e.type == Event::Enter) c->OnTriggerEnter(o);
                    else if (e.type == Event::Stay) c->OnTriggerStay(o);
                    else c->OnTriggerExit(o);
                });
                a = e.pair.a.get();
                b = e.pair.b.get();
                if (!a || !b) break;
            }
        } else {
            for (int side = 0; side < 2; ++side) {
                Collider* self = side == 0 ? a : b;
                Collider* other = side == 0 ? b : a;
                Collision col = makeCollision(e, self, other, side == 0);
                deliver(self, [&](Component* c) {
                    if (e.type == Event::Enter) c->OnCollisionEnter(col);
                    else if (e.type == Event::Stay) c->OnCollisionStay(col);
                    else c->OnCollisionExit(col);
                });
                a = e.pair.a.get();
                b = e.pair.b.get();
                if (!a || !b) break;
            }
        }
    }
}

// ---- queries ----

namespace {

bool TriggerAllowed(const ColliderState* cs, QueryTriggerInteraction q, bool global) {
    if (!cs->trigger) return true;
    if (q == QueryTriggerInteraction::Collide) return true;
    if (q == QueryTriggerInteraction::Ignore) return false;
    return global;
}

template <class F>
void ForEachQueryCollider(const ObjRec* r, int layerMask, QueryTriggerInteraction q, bool global, F&& f) {
    if (!r) return;
    BodyState* b = BodyOfRec(r);
    if (b && !b->rb->detectCollisions()) return;
    auto visit = [&](ColliderState* cs) {
        if (!cs || !cs->valid || !cs->col) return;
        int layer = cs->col->gameObject()->layer();
        if (!((layerMask >> layer) & 1)) return;
        if (!TriggerAllowed(cs, q, global)) return;
        f(cs);
    };
    if (r->kind == ObjRec::Body) {
        for (ColliderState* cs : r->body->solids) visit(cs);
    } else {
        visit(r->collider);
    }
}

struct SingleRay : btCollisionWorld::RayResultCallback {
    btTransform xf;
    float best = 2.0f;
    btVector3 normal;
    SingleRay() { m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest; }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        if (r.m_hitFraction < best) {
            best = float(r.m_hitFraction);
            normal = normalInWorld ? r.m_hitNormalLocal : xf.getBasis() * r.m_hitNormalLocal;
            m_collisionObject = r.m_collisionObject;
            m_closestHitFraction = r.m_hitFraction;
        }
        return m_closestHitFraction;
    }
};

struct SingleSweep : btCollisionWorld::ConvexResultCallback {
    btTransform xf;
    float best = 2.0f;
    btVector3 normal, point;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        if (r.m_hitFraction < best) {
            best = float(r.m_hitFraction);
            normal = normalInWorld ? r.m_hitNormalLocal : xf.getBasis() * r.m_hitNormalLocal;
            point = r.m_hitPointLocal;
            m_closestHitFraction = r.m_hitFraction;
        }
        return m_closestHitFraction;
    }
};

struct BroadRay : btBroadphaseRayCallback {
    std::function<void(btCollisionObject*)> visit;
    BroadRay(const btVector3& from, const btVector3& to) {
        btVector3 dir = (to - from).normalized();
        m_rayDirectionInverse[0] = dir[0] == 0.0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[0];
        m_rayDirectionInverse[1] = dir[1] == 0.0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[1];
        m_rayDirectionInverse[2] = dir[2] == 0.0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[2];
        m_signs[0] = m_rayDirectionInverse[0] < 0.0;
        m_signs[1] = m_rayDirectionInverse[1] < 0.0;
        m_signs[2] = m_rayDirectionInverse[2] < 0.0;
        m_lambda_max = dir.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override {
        visit(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

struct BroadAabb : btBroadphaseAabbCallback {
    std::function<void(btCollisionObject*)> visit;
    bool process(const btBroadphaseProxy* proxy) override {
        visit(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

// One ray against one collider: boxes, spheres and capsules analytically, meshes through Bullet.
// Returns the hit as a fraction of `len` no larger than `maxFraction`.
bool RayCollider(Impl& m, ColliderState* cs, btCollisionObject* obj, const btVector3& from, const btTransform& tf,
                 const btTransform& tt, Vector3 dir, float len, float maxFraction, float& fraction, Vector3& normal) {
    btTransform xf = m.WorldTransformOf(cs);
    Vector3 lo = FromBt(xf.invXform(from));
    if (ContainsLocal(cs->geom, lo)) return false;
    if (cs->geom.kind != Collider::Kind::Mesh) {
        btMatrix3x3 basis = xf.getBasis();
        Vector3 ld = FromBt(basis.transpose() * ToBt(dir));
        float t;
        Vector3 n;
        if (!RayLocal(cs->geom, lo, ld, len * maxFraction, t, n)) return false;
        fraction = t / len;
        normal = FromBt(basis * ToBt(n));
        return true;
    }
    SingleRay cb;
    cb.xf = xf;
    cb.m_closestHitFraction = maxFraction;
    btCollisionWorld::rayTestSingle(tf, tt, obj, cs->shape.get(), xf, cb);
    if (cb.best > maxFraction) return false;
    fraction = cb.best;
    normal = FromBt(cb.normal);
    return true;
}

RaycastHit MakeHit(const Impl::QueryHit& h, Vector3 origin, Vector3 dir, float len) {
    RaycastHit hit;
    hit.distance = h.fraction * len;
    hit.point = h.hasPoint ? h.point : origin + dir * hit.distance;
    hit.normal = h.normal.normalized();
    Collider* c = h.cs->col;
    hit.collider = c;
    Rigidbody* rb = h.cs->body ? h.cs->body->rb : nullptr;
    hit.rigidbody = rb;
    hit.transform = rb ? rb->transform() : c->transform();
    return hit;
}

void SortHits(std::vector<Impl::QueryHit>& hits) {
    std::sort(hits.begin(), hits.end(), [](const Impl::QueryHit& a, const Impl::QueryHit& b) {
        return a.fraction != b.fraction ? a.fraction < b.fraction : a.cs->seq < b.cs->seq;
    });
}

}  // namespace

namespace {
// Validates a cast and returns its length (infinite lengths end just beyond everything in the world).
bool PrepareCast(PhysicsSystem& s, Impl& m, Vector3 origin, Vector3& dir, float maxDistance, float radius, float& len,
                 const char* what) {
    World* w = s.world();
    auto refuse = [&](const std::string& why) {
        if (w) w->log().Error(std::string("Physics.") + what + ": " + why + " (refused)");
        return false;
    };
    if (!origin.IsFinite()) return refuse("non-finite origin " + origin.ToString());
    if (!dir.IsFinite() || dir.sqrMagnitude() < 1e-12f) return refuse("zero or non-finite direction " + dir.ToString());
    if (std::isnan(maxDistance) || maxDistance < 0) return refuse("bad max distance");
    if (!std::isfinite(radius) || radius < 0) return refuse("bad radius");
    dir = dir / dir.magnitude();
    s.Flush();
    if (m.aabbStale) {
        m.world->updateAabbs();
        m.aabbStale = false;
    }
    len = maxDistance;
    if (!std::isfinite(len)) {
        btVector3 lo, hi;
        m.broadphase->getBroadphaseAabb(lo, hi);
        float far = 0;
        for (int i = 0; i < 8; ++i) {
            btVector3 c((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(), (i & 4) ? hi.z() : lo.z());
            if (!std::isfinite(float(c.x())) || std::fabs(float(c.x())) > 1e17f) continue;
            far = std::max(far, (FromBt(c) - origin).magnitude());
        }
        len = far + radius + 1.0f;
    }
    return len > 0;
}
}  // namespace

void PhysicsSystem::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                               QueryTriggerInteraction q, std::vector<RaycastHit>& hits) {
    hits.clear();
    Impl& m = *impl_;
    float len;
    if (!PrepareCast(*this, m, origin, direction, maxDistance, 0, len, "RaycastAll")) return;
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * len);
    btTransform tf(btQuaternion::getIdentity(), from), tt(btQuaternion::getIdentity(), to);
    m.queryHits.clear();
    bool global = queriesHitTriggers_;
    BroadRay br(from, to);
    br.visit = [&](btCollisionObject* obj) {
        ForEachQueryCollider(RecOf(obj), layerMask, q, global, [&](ColliderState* cs) {
            float f;
            Vector3 n;
            if (RayCollider(m, cs, obj, from, tf, tt, direction, len, 1.0f, f, n)) m.queryHits.push_back({cs, f, n, {}, false});
        });
    };
    m.broadphase->rayTest(from, to, br);
    SortHits(m.queryHits);
    for (const auto& h : m.queryHits) hits.push_back(MakeHit(h, origin, direction, len));
}

bool PhysicsSystem::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                            QueryTriggerInteraction q, RaycastHit* hit) {
    Impl& m = *impl_;
    float len;
    if (!PrepareCast(*this, m, origin, direction, maxDistance, 0, len, "Raycast")) return false;
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * len);
    btTransform tf(btQuaternion::getIdentity(), from), tt(btQuaternion::getIdentity(), to);
    bool global = queriesHitTriggers_;
    Impl::QueryHit best{nullptr, 2.0f, {}, {}, false};
    BroadRay br(from, to);
    br.visit = [&](btCollisionObject* obj) {
        ForEachQueryCollider(RecOf(obj), layerMask, q, global, [&](ColliderState* cs) {
            float f;
            Vector3 n;
            if (!RayCollider(m, cs, obj, from, tf, tt, direction, len, std::min(1.0f, best.fraction), f, n)) return;
            if (f < best.fraction || (f == best.fraction && best.cs && cs->seq < best.cs->seq)) best = {cs, f, n, {}, false};
        });
    };
    m.broadphase->rayTest(from, to, br);
    if (!best.cs) return false;
    if (hit) *hit = MakeHit(best, origin, direction, len);
    return true;
}

void PhysicsSystem::SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance, int layerMask,
                                  QueryTriggerInteraction q, std::vector<RaycastHit>& hits) {
    hits.clear();
    Impl& m = *impl_;
    float len;
    if (!(radius > 0) || !std::isfinite(radius)) {
        if (World* w = world()) w->log().Error("Physics.SphereCast: radius must be positive and finite (refused)");
        return;
    }
    if (!PrepareCast(*this, m, origin, direction, maxDistance, radius, len, "SphereCast")) return;
    btVector3 from = ToBt(origin), to = ToBt(origin + direction * len);
    btTransform tf(btQuaternion::getIdentity(), from), tt(btQuaternion::getIdentity(), to);
    btSphereShape sphere(radius);
    m.queryHits.clear();
    bool global = queriesHitTriggers_;
    BroadRay br(from, to);
    br.visit = [&](btCollisionObject* obj) {
        ForEachQueryCollider(RecOf(obj), layerMask, q, global, [&](ColliderState* cs) {
            btTransform xf = m.WorldTransformOf(cs);
            Vector3 local = FromBt(xf.invXform(from));
            bool inside = false;
            Vector3 cp = ClosestPointLocal(cs->geom, local, &inside);
            if (inside || (cp - local).sqrMagnitude() <= radius * radius) return;  // already overlapping
            SingleSweep cb;
            cb.xf = xf;
            btCollisionWorld::objectQuerySingle(&sphere, tf, tt, obj, cs->shape.get(), xf, cb, 0);
            if (cb.best <= 1.0f) m.queryHits.push_back({cs, cb.best, FromBt(cb.normal), FromBt(cb.point), true});
        });
    };
    btVector3 ext(radius, radius, radius);
    m.broadphase->rayTest(from, to, br, -ext, ext);
    SortHits(m.queryHits);
    for (const auto& h : m.queryHits) hits.push_back(MakeHit(h, origin, direction, len));
}

bool PhysicsSystem::SphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance, int layerMask,
                               QueryTriggerInteraction q, RaycastHit* hit) {
    std::vector<RaycastHit> hits;
    SphereCastAll(origin, radius, direction, maxDistance, layerMask, q, hits);
    if (hits.empty()) return false;
    if (hit) *hit = hits.front();
    return true;
}

void PhysicsSystem::OverlapSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q,
                                  std::vector<Collider*>& out) {
    out.clear();
    Impl& m = *impl_;
    if (!position.IsFinite() || !std::isfinite(radius) || radius < 0) {
        if (World* w = world()) w->log().Error("Physics.OverlapSphere: non-finite position or bad radius (refused)");
        return;
    }
    Flush();
    if (m.aabbStale) {
        m.world->updateAabbs();
        m.aabbStale = false;
    }
    std::vector<ColliderState*> found;
    bool global = queriesHitTriggers_;
    BroadAabb cb;
    cb.visit = [&](btCollisionObject* obj) {
        ForEachQueryCollider(RecOf(obj), layerMask, q, global, [&](ColliderState* cs) {
            btTransform xf = m.WorldTransformOf(cs);
            Vector3 local = FromBt(xf.invXform(ToBt(position)));
            bool inside = false;
            Vector3 cp = ClosestPointLocal(cs->geom, local, &inside);
            if (inside || (cp - local).sqrMagnitude() <= radius * radius) found.push_back(cs);
        });
    };
    btVector3 ext(radius, radius, radius);
    m.broadphase->aabbTest(ToBt(position) - ext, ToBt(position) + ext, cb);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (ColliderState* cs : found) out.push_back(cs->col);
}

// ---- component parts that read the world ----

Rigidbody* Collider::attachedRigidbody() const {
    if (!state_) return nullptr;
    if (World* w = world()) {
        PhysicsSystem& s = w->System<PhysicsSystem>();
        if (s.dirty()) s.Flush();
    }
    return state_ && state_->body ? state_->body->rb : nullptr;
}

Bounds Collider::bounds() const {
    ShapeGeom g;
    if (!state_ || !Describe(this, g, nullptr, state_->geom.hull)) return Bounds(transform()->position(), Vector3{});
    return ShapeBounds(g);
}

Vector3 Collider::ClosestPoint(Vector3 position) const {
    ShapeGeom g;
    if (!position.IsFinite() || !Describe(this, g, nullptr, state_ ? state_->geom.hull : nullptr)) return position;
    return physics_detail::ClosestPoint(g, position, nullptr);
}

bool Collider::ContainsPoint(Vector3 position) const {
    ShapeGeom g;
    if (!position.IsFinite() || !Describe(this, g, nullptr, state_ ? state_->geom.hull : nullptr)) return false;
    return Contains(g, position);
}

bool Collider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<int>& indices) const {
    ShapeGeom g;
    if (!Describe(this, g, nullptr, state_ ? state_->geom.hull : nullptr)) return false;
    ShapeTriangles(g, vertices, indices);
    return true;
}

namespace {

BodyState* Built(const Rigidbody* rb) {
    BodyState* bs = rb->state();
    if (!bs) return nullptr;
    if (bs->dirty || !bs->bt) {
        if (World* w = rb->world()) w->System<PhysicsSystem>().Flush();
        bs = rb->state();
    }
    return bs && bs->bt && bs->inWorld ? bs : nullptr;
}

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
    velocity_ = v;
    if (BodyState* bs = Built(this)) {
        if (bs->Kinematic()) return;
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
    bs->bt->setInterpolationWorldTransform(bw);
    bs->bt->activate(true);
    bs->lastPos = p;
    bs->lastRot = q;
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
    float scale = radius > 0 ? 1.0f - dist / radius : 1.0f;
    Vector3 dir = (com - (position - Vector3::up() * upwardsModifier)).normalized();
    if (dir.sqrMagnitude() == 0) dir = Vector3::up();
    AddForce(dir * (force * scale), mode);
}

Vector3 Rigidbody::GetPointVelocity(Vector3 p) const {
    BodyState* bs = state_;
    if (!bs || !bs->bt || !p.IsFinite()) return velocity();
    return FromBt(bs->bt->getVelocityInLocalPoint(ToBt(p) - bs->bt->getCenterOfMassPosition()));
}

void Rigidbody::Sleep() {
    BodyState* bs = Built(this);
    if (!bs || bs->Kinematic()) return;
    bs->bt->setLinearVelocity(btVector3(0, 0, 0));
    bs->bt->setAngularVelocity(btVector3(0, 0, 0));
    bs->bt->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (BodyState* bs = Built(this)) bs->bt->activate(true);
}

bool Rigidbody::IsSleeping() const {
    BodyState* bs = state_;
    return bs && bs->bt && bs->bt->getActivationState() == ISLAND_SLEEPING;
}

Vector3 Joint::currentForce() const {
    return state_ && state_->c ? FromBt(state_->feedback.m_appliedForceBodyA) : Vector3{};
}

}  // namespace kw
