// Bodies and shapes: registration of colliders and rigid bodies, and the flush steps that attach each
// collider to its nearest body and build the Bullet shapes, the own objects of static colliders and
// triggers, and the bodies with their compounds.
#include <algorithm>
#include <cmath>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

// FilterChanged runs before the early return, so even a repeated mark reports the change. The
// dirty flag keeps a record in the queue at most once.
void MarkCollider(Impl& m, ColliderState* cs) {
    m.FilterChanged();
    if (cs->dirty) return;
    cs->dirty = true;
    m.dirtyColliders.push_back(cs);
}
// A null body is accepted, since callers pass a collider's body without checking whether it has
// one.
void MarkBody(Impl& m, BodyState* bs) {
    m.FilterChanged();
    if (!bs || bs->dirty) return;
    bs->dirty = true;
    m.dirtyBodies.push_back(bs);
}
void MarkJoint(Impl& m, JointState* js) {
    m.FilterChanged();
    if (js->dirty) return;
    js->dirty = true;
    m.dirtyJoints.push_back(js);
}

// Wakes the bodies whose bounds touch an object's bounds.
void WakeAround(Impl& m, btCollisionObject* obj) {
    // Only bodies with a Bullet object that can move are woken; static colliders and triggers met
    // on the way are skipped. Returning true keeps the search going through the remaining
    // overlaps.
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
    // The bounds grow by 5 cm on each side, so a body resting with a small gap to the object still
    // counts as touching it.
    btVector3 pad(0.05f, 0.05f, 0.05f);
    m.broadphase->aabbTest(lo - pad, hi + pad, cb);
}

}  // namespace physics_detail

namespace {

constexpr float kFriction = 0.6f;

Frame ObjectPose(const Transform* t) { return {t->position(), t->rotation()}; }

// Keeps both sides of the link in step: the collider's body pointer and that body's member list.
// It marks nothing dirty, so callers queue the old body, the new body and the collider as needed.
void Attach(ColliderState* cs, BodyState* body) {
    if (cs->body == body) return;
    if (cs->body) {
        auto& v = cs->body->members;
        v.erase(std::remove(v.begin(), v.end(), cs), v.end());
    }
    cs->body = body;
    if (cs->object) cs->rec.body = body;  // the broad phase may look at it before the next flush
    if (body) body->members.push_back(cs);
}

// A root object has depth 0, its child 1, and so on up the parent chain.
int Depth(const Transform* t) {
    int d = 0;
    for (const Transform* p = t->parent(); p; p = p->parent()) ++d;
    return d;
}

// Sizes in the geometry are already scaled, so no scale is set on the Bullet shapes. The result
// may point into the collider record, which must therefore outlive it.
std::unique_ptr<btCollisionShape> MakeShape(ColliderState* cs, bool needConvex, World* w) {
    const ShapeGeom& g = cs->geom;
    switch (g.kind) {
        case Collider::Kind::Box: return std::make_unique<btBoxShape>(ToBt(g.half));
        case Collider::Kind::Sphere: return std::make_unique<btSphereShape>(g.radius);
        case Collider::Kind::Capsule:
            // Bullet's capsule height is the distance between the cap centres, without the caps. A
            // radius of 0.5 with a halfSegment of 0.5 passes a height of 1 and gives a capsule 2
            // long.
            if (g.axis == 0) return std::make_unique<btCapsuleShapeX>(g.radius, 2 * g.halfSegment);
            if (g.axis == 2) return std::make_unique<btCapsuleShapeZ>(g.radius, 2 * g.halfSegment);
            return std::make_unique<btCapsuleShape>(g.radius, 2 * g.halfSegment);
        case Collider::Kind::Mesh: {
            if (g.convex || needConvex) {
                // A valid hull supplies its own vertices; otherwise the raw mesh points are used,
                // whose convex hull is the same solid with more points to test.
                const std::vector<Vector3>& vs = (g.hull && g.hull->valid) ? g.hull->vertices : g.vertices;
                auto hull = std::make_unique<btConvexHullShape>();
                // Passing false puts off the bounds update for each point; the single
                // recalcLocalAabb after the loop does it once and must not be dropped.
                for (const Vector3& v : vs) hull->addPoint(ToBt(v), false);
                hull->recalcLocalAabb();
                // Bullet pads convex hulls by its collision margin, so a small one keeps the
                // contact surface close to the mesh.
                hull->setMargin(0.005f);
                return hull;
            }
            (void)w;
            // Bullet's index array stores pointers to these two buffers and copies nothing. They
            // must not be resized or freed while the shape exists, which is why RetireShape moves
            // them out together with it. The strides let Bullet step through whole Vector3 and
            // index triples.
            auto& tris = cs->geom.ownTriangles;
            cs->meshArray = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(tris.size() / 3), tris.data(), static_cast<int>(3 * sizeof(int)),
                static_cast<int>(cs->geom.vertices.size()), reinterpret_cast<btScalar*>(cs->geom.vertices.data()),
                static_cast<int>(sizeof(Vector3)));
            // A triangle tree works only for geometry that does not move on its own, so a mesh
            // attached to a body has taken the convex branch above.
            return std::make_unique<btBvhTriangleMeshShape>(cs->meshArray.get(), true);
        }
    }
    return nullptr;
}

// Hands the old shape to the graveyard: compounds may point at it until the bodies are rebuilt.
void RetireShape(Impl& m, ColliderState* cs) {
    // Shape, index array and mesh buffers move as one set because each points into the next.
    // Moving a vector keeps its heap buffer, so the addresses held by Bullet stay good.
    if (cs->shape || cs->meshArray) {
        auto old = std::make_unique<ColliderState>();
        old->shape = std::move(cs->shape);
        old->meshArray = std::move(cs->meshArray);
        old->geom.vertices = std::move(cs->geom.vertices);
        old->geom.ownTriangles = std::move(cs->geom.ownTriangles);
        m.graveyard.push_back(std::move(old));
    }
    // If the rebuild then fails, the collider stays invalid with empty geometry, and SortMembers
    // leaves it out of its body.
    cs->valid = false;
    cs->geom = ShapeGeom{};
}

// The collider's geometry and Bullet shape from its current fields; false (logged once) when degenerate.
bool MakeColliderShape(ColliderState* cs, World* w) {
    Collider* c = cs->col;
    std::string err;
    // True only for a mesh that is attached to a body and not already marked convex. It depends on
    // the attachment, so AttachColliders must have settled that first.
    bool needConvex = cs->body && c->kind() == Collider::Kind::Mesh && !static_cast<MeshCollider*>(c)->convex();
    Hull hull;
    // The first Describe only yields the scaled vertices for the hull. Its failure is ignored here
    // because the second call meets the same problem and reports the reason.
    if (c->kind() == Collider::Kind::Mesh && (needConvex || static_cast<MeshCollider*>(c)->convex())) {
        ShapeGeom probe;
        if (Describe(c, probe, nullptr)) hull = ComputeHull(probe.vertices);
    }
    // loggedBad holds back repeats across rebuilds until ColliderChanged clears it, so a
    // degenerate shape does not fill the log.
    if (!Describe(c, cs->geom, &err, hull.valid ? &hull : nullptr)) {
        if (!cs->loggedBad) LogBad(w, c, err);
        cs->loggedBad = true;
        return false;
    }
    if (c->kind() == Collider::Kind::Mesh) {
        // The triangle list and the hull are copied or moved into the record and the pointers
        // redirected to them, since the hull is a local that dies with this call. The geometry now
        // points into itself, so copying it elsewhere would leave pointers to this record.
        cs->geom.ownTriangles = *cs->geom.triangles;
        cs->geom.triangles = &cs->geom.ownTriangles;
        if (hull.valid) {
            cs->geom.ownHull = std::move(hull);
            cs->geom.hull = &cs->geom.ownHull;
            // Set for a non-convex mesh on a body too, so later users of this geometry see the
            // same solid that Bullet collides with.
            cs->geom.convex = true;
        }
        if (needConvex && !cs->loggedBad) {
            w->log().Warning("MeshCollider on '" + c->gameObject()->name() +
                             "': a non-convex mesh on a body collides as its convex hull");
            cs->loggedBad = true;
        }
    }
    cs->shape = MakeShape(cs, needConvex, w);
    return cs->shape != nullptr;
}

// Static colliders and triggers are Bullet objects of their own.
void AddOwnObject(Impl& m, ColliderState* cs) {
    Collider* c = cs->col;
    if (!cs->object) cs->object = std::make_unique<btCollisionObject>();
    // The trigger flag must be set before this call, as it decides both the record's kind and the
    // contact response below.
    cs->rec.kind = cs->trigger ? ObjRec::Trigger : ObjRec::Static;
    cs->rec.collider = cs;
    cs->rec.body = cs->body;
    cs->object->setUserPointer(&cs->rec);
    cs->object->setCollisionShape(cs->shape.get());
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    // Bullet still finds overlaps with such an object but applies no push.
    if (cs->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    cs->object->setCollisionFlags(flags);
    cs->object->setFriction(kFriction);
    cs->object->forceActivationState(ISLAND_SLEEPING);
    cs->lastWorld = ColliderFrame(c);
    cs->seen = false;
    cs->object->setWorldTransform(ToBt(cs->lastWorld));
    // The explicit group and mask replace the static ones Bullet would choose, which would keep a
    // trigger and a static collider from ever being paired.
    m.world->addCollisionObject(cs->object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    cs->inWorld = true;
}

// Takes the object out of the world before its shape is retired, so Bullet does not hold a shape
// that is going away. A collider that fails to build stays out.
void BuildCollider(Impl& m, ColliderState* cs, World* w) {
    cs->dirty = false;
    if (cs->inWorld) {
        m.world->removeCollisionObject(cs->object.get());
        cs->inWorld = false;
    }
    // The body's shape may be or contain the one about to be replaced, so the body is queued as
    // well; bodies have to be built after colliders.
    MarkBody(m, cs->body);
    RetireShape(m, cs);
    if (!MakeColliderShape(cs, w)) return;
    cs->valid = true;
    cs->trigger = cs->col->isTrigger();
    if (cs->body && !cs->trigger) {
        // A collider that was static or a trigger may still have an object from that time. It has
        // already left the world above, so it can be freed.
        if (cs->object) cs->object.reset();
        return;  // part of the body's shape
    }
    AddOwnObject(m, cs);
}

// Sorts the body's valid members into solids and triggers, in enable order so that compound child order
// is stable.
void SortMembers(BodyState* bs) {
    bs->solids.clear();
    bs->triggers.clear();
    std::vector<ColliderState*> members = bs->members;
    // Attach appends, so member order follows attachment; seq restores the order of enabling.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    for (ColliderState* cs : members) {
        if (!cs->valid) continue;
        (cs->trigger ? bs->triggers : bs->solids).push_back(cs);
    }
}

// The body's shape: a placeholder without solids, the one solid's shape, or a compound of the solids
// around their volume-weighted centre. Sets the body's offset and the solids' frames within it.
btCollisionShape* BodyShape(BodyState* bs, const Frame& inv) {
    btCollisionShape* shape = nullptr;
    // The caller has taken the Bullet body out of the world, so the old compound can go before
    // MakeBulletBody sets the new shape.
    bs->compound.reset();
    if (bs->solids.empty()) {
        if (!bs->placeholder) bs->placeholder = std::make_unique<btSphereShape>(0.05f);
        shape = bs->placeholder.get();
        bs->offset = Frame{};
    } else if (bs->solids.size() == 1) {
        // A single solid needs no compound: the body takes the collider's full pose as its offset,
        // rotation included, and the shape sits at the identity within it.
        ColliderState* cs = bs->solids[0];
        bs->offset = inv * ColliderFrame(cs->col);
        cs->local = Frame{};
        cs->childIndex = 0;
        shape = cs->shape.get();
    } else {
        // Each centre counts by its volume. Volumes 1 at x = 0 and 3 at x = 4 sum to 12 over 4, a
        // centre at x = 3, so the children end up at x = -3 and x = 1.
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
        // Shapes without volume would divide by zero, so the object's own origin is used instead.
        // The rotation stays that of the object.
        bs->offset = Frame{vol > 0 ? com / vol : Vector3{}, Quaternion::identity()};
        bs->compound = std::make_unique<btCompoundShape>(true, static_cast<int>(bs->solids.size()));
        Frame offInv = bs->offset.Inverse();
        for (size_t i = 0; i < bs->solids.size(); ++i) {
            ColliderState* cs = bs->solids[i];
            cs->local = offInv * rel[i];
            // Matches the order in which children are added, so a child index from Bullet can be
            // matched to its collider.
            cs->childIndex = static_cast<int>(i);
            bs->compound->addChildShape(ToBt(cs->local), cs->shape.get());
        }
        shape = bs->compound.get();
    }
    return shape;
}

// Creates or reshapes the Bullet body with the mass, inertia, flags and activation of its Rigidbody.
btRigidBody* MakeBulletBody(BodyState* bs, btCollisionShape* shape, bool hadBody) {
    Rigidbody* rb = bs->rb;
    bool kinematic = rb->isKinematic();
    float mass = kinematic ? 0.0f : rb->mass();
    btVector3 inertia(0, 0, 0);
    if (!kinematic) {
        // The placeholder sphere is so small that its own inertia would let the body spin up at a
        // touch: with mass 10 it gives 0.01, while this formula gives 1 on each axis.
        if (bs->solids.empty()) inertia = btVector3(1, 1, 1) * (0.4f * mass * 0.25f);
        else shape->calculateLocalInertia(mass, inertia);
    }
    // An existing Bullet body is reshaped in place, so its address stays the same over rebuilds.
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
    // Bullet marks a body of zero mass as static. That flag is cleared along with the others, so a
    // kinematic body ends up purely kinematic and old settings do not linger.
    int flags = bt->getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE |
                  btCollisionObject::CF_STATIC_OBJECT);
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    // Without solids the placeholder must not push anything, so it shares the flag used when
    // collision detection is off.
    if (bs->solids.empty() || !rb->detectCollisions()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    bt->setCollisionFlags(flags);
    // A kinematic body must not fall asleep. Leaving that state needs the forced call, because
    // Bullet's ordinary setter refuses to change it; other existing bodies keep their state until
    // activate below.
    if (kinematic) bt->forceActivationState(DISABLE_DEACTIVATION);
    else if (bt->getActivationState() == DISABLE_DEACTIVATION || !hadBody) bt->forceActivationState(ACTIVE_TAG);
    bt->activate(true);
    return bt;
}

// Drag, frozen axes and the world-gravity flag.
void SetMotionProps(btRigidBody* bt, const Rigidbody* rb, float dt) {
    // Drag as a fraction of velocity lost per step, expressed as Bullet's per-second damping.
    auto damping = [dt](float drag) {
        // Bullet multiplies velocity by (1 - damping) to the power dt, and this inverts that. With
        // drag 1 and dt 0.02, keep is 0.98 and damping about 0.636, which Bullet turns back into
        // 0.98 per step. Drag of 50 or more gives damping 1, a full stop; the clamp keeps pow away
        // from a negative base. The value fits only the dt given here.
        float keep = std::max(0.0f, 1.0f - drag * dt);
        return keep <= 0.0f ? 1.0f : 1.0f - std::pow(keep, 1.0f / dt);
    };
    bt->setDamping(damping(rb->drag()), damping(rb->angularDrag()));
    RigidbodyConstraints k = rb->constraints();
    // A factor of 0 removes motion on a frozen axis and 1 leaves it alone; BuildBody also
    // multiplies restored velocities by these factors.
    auto free = [k](RigidbodyConstraints bit) { return HasAny(k, bit) ? 0.0f : 1.0f; };
    bt->setLinearFactor(btVector3(free(RigidbodyConstraints::FreezePositionX), free(RigidbodyConstraints::FreezePositionY),
                                  free(RigidbodyConstraints::FreezePositionZ)));
    bt->setAngularFactor(btVector3(free(RigidbodyConstraints::FreezeRotationX), free(RigidbodyConstraints::FreezeRotationY),
                                   free(RigidbodyConstraints::FreezeRotationZ)));
    if (rb->useGravity()) bt->setFlags(bt->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    else bt->setFlags(bt->getFlags() | BT_DISABLE_WORLD_GRAVITY);
}

// Triggers attached to the body move with it.
void PlaceTriggers(Impl& m, BodyState* bs, const Frame& inv, const btTransform& bw) {
    for (ColliderState* cs : bs->triggers) {
        // Relative to the Bullet body's frame, not the object's, so the offset is taken out.
        // Multiplying by the body's world transform then gives back the collider's own world
        // frame.
        cs->local = bs->offset.Inverse() * (inv * ColliderFrame(cs->col));
        cs->rec.body = bs;
        if (cs->object) {
            cs->object->setWorldTransform(bw * ToBt(cs->local));
            // Bullet does not notice a transform written directly, so the broad phase needs the
            // new bounds.
            if (cs->inWorld) m.world->updateSingleAabb(cs->object.get());
        }
    }
}

}  // namespace

void PhysicsSystem::AddCollider(Collider* c) {
    Impl& m = *impl_;
    // An existing record means the collider is already registered, so a second call changes
    // nothing.
    if (c->state_) return;
    auto cs = std::make_unique<ColliderState>();
    cs->col = c;
    cs->sys = this;
    cs->tf = c->transform();
    // seq is the lasting order of enabling, while index is the record's place in the list, which
    // removal needs.
    cs->seq = m.nextSeq++;
    cs->index = m.colliders.size();
    cs->hasIgnores = m.ignoreCount.count(c->GetInstanceID()) > 0;
    c->state_ = cs.get();
    MarkCollider(m, cs.get());
    // The body is not looked up here; AttachColliders does that at the next flush.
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
    // The body is queued before Attach clears the pointer to it. Its compound may still use this
    // shape, which is why the record goes to the graveyard instead of being freed.
    if (cs->body) {
        MarkBody(m, cs->body);
        Attach(cs, nullptr);
    }
    // The queue holds raw pointers, so a record must leave it before it leaves the list.
    if (cs->dirty) m.dirtyColliders.erase(std::remove(m.dirtyColliders.begin(), m.dirtyColliders.end(), cs), m.dirtyColliders.end());
    std::unique_ptr<ColliderState> owned = TakeRecord(m.colliders, cs->index);
    c->state_ = nullptr;
    owned->col = nullptr;
    m.graveyard.push_back(std::move(owned));
}

void PhysicsSystem::ColliderChanged(Collider* c) {
    if (ColliderState* cs = c->state_) {
        MarkCollider(*impl_, cs);
        // A changed collider may report a problem again.
        cs->loggedBad = false;
    }
}

void PhysicsSystem::AddBody(Rigidbody* b) {
    Impl& m = *impl_;
    if (b->state_) return;
    auto bs = std::make_unique<BodyState>();
    bs->rb = b;
    bs->tf = b->transform();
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
    // The last velocities go back to the component, where BuildBody picks them up if the body is
    // added again.
    if (bs->bt) {
        b->velocity_ = FromBt(bs->bt->getLinearVelocity());
        b->angularVelocity_ = FromBt(bs->bt->getAngularVelocity());
    }
    // Constraints refer to the Bullet body, so they are removed before it leaves the world.
    for (JointState* js : std::vector<JointState*>(bs->joints)) {
        RemoveJointConstraint(m, js);
        MarkJoint(m, js);
    }
    if (bs->inWorld) {
        m.world->removeRigidBody(bs->bt.get());
        bs->inWorld = false;
    }
    // The loop runs over a copy because Attach erases from the member list. Solids have no object
    // of their own while attached, so each must be rebuilt to collide alone or join another body.
    for (ColliderState* cs : std::vector<ColliderState*>(bs->members)) {
        Attach(cs, nullptr);
        MarkCollider(m, cs);
    }
    for (auto& c : m.colliders)
        if (c->body == bs) Attach(c.get(), nullptr);
    // Colliders below may now belong to a body higher up. The search skips this one, as its state
    // is cleared before the next flush.
    m.attachRoots.emplace_back(b->gameObject());
    if (bs->dirty) m.dirtyBodies.erase(std::remove(m.dirtyBodies.begin(), m.dirtyBodies.end(), bs), m.dirtyBodies.end());
    std::unique_ptr<BodyState> owned = TakeRecord(m.bodies, bs->index);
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

// Attachments: the nearest registered body on the collider's object or above it.
void PhysicsSystem::AttachColliders() {
    Impl& m = *impl_;
    if (m.attachRoots.empty()) return;
    std::vector<Handle<GameObject>> roots;
    // Taking the whole list first leaves the queue free for requests made meanwhile; objects
    // destroyed since they were queued come back null and are skipped.
    roots.swap(m.attachRoots);
    for (auto& h : roots) {
        GameObject* root = h.get();
        if (!root) continue;
        for (Collider* c : root->GetComponentsInChildren<Collider>(true)) {
            ColliderState* cs = c->state_;
            if (!cs) continue;
            BodyState* found = nullptr;
            // Climbs from the collider's own object and passes over a Rigidbody without a record,
            // so a disabled one lets the collider join the next body above.
            for (Transform* t = c->transform(); t && !found; t = t->parent())
                if (Rigidbody* rb = t->gameObject()->GetComponent<Rigidbody>(); rb && rb->state_) found = rb->state_;
            // Only a real change costs a rebuild: the old body loses a shape, the new one gains
            // it, and the collider may need a different shape or an object of its own.
            if (found != cs->body) {
                MarkBody(m, cs->body);
                Attach(cs, found);
                MarkBody(m, found);
                MarkCollider(m, cs);
            }
        }
        // A move in the hierarchy can change the depth of each body below, even when no attachment
        // changed.
        for (Rigidbody* rb : root->GetComponentsInChildren<Rigidbody>(true))
            if (rb->state_) rb->state_->depth = Depth(rb->transform());
    }
}

// Shapes, and own objects for static colliders and triggers.
void PhysicsSystem::BuildColliders() {
    Impl& m = *impl_;
    World* w = world();
    std::vector<ColliderState*> dc;
    // The queue is emptied before building, so anything marked during the loop waits in the new
    // queue instead of altering the list being walked.
    dc.swap(m.dirtyColliders);
    for (ColliderState* cs : dc) BuildCollider(m, cs, w);
}

// Bodies: the compound of their solid colliders, mass, flags, and their triggers' frames.
void PhysicsSystem::BuildBodies(float dt) {
    Impl& m = *impl_;
    std::vector<BodyState*> db;
    db.swap(m.dirtyBodies);
    for (BodyState* bs : db) BuildBody(bs, dt);
    // Static colliders that lost their body point back at no body.
    for (auto& cs : m.colliders)
        if (cs->object) cs->rec.body = cs->body;
}

void PhysicsSystem::BuildBody(BodyState* bs, float dt) {
    Impl& m = *impl_;
    bs->dirty = false;
    Rigidbody* rb = bs->rb;
    Vector3 linVel = rb->velocity_, angVel = rb->angularVelocity_;
    bool hadBody = bs->bt != nullptr;
    // A live Bullet body has the current velocities; the component's stored ones serve only for
    // the first build.
    if (hadBody) {
        linVel = FromBt(bs->bt->getLinearVelocity());
        angVel = FromBt(bs->bt->getAngularVelocity());
    }
    for (JointState* js : std::vector<JointState*>(bs->joints)) {
        RemoveJointConstraint(m, js);
        MarkJoint(m, js);
    }
    // The body leaves the world before its shape, mass or flags change, because Bullet sorts it by
    // them when it is added.
    if (bs->inWorld) {
        m.world->removeRigidBody(bs->bt.get());
        bs->inWorld = false;
    }
    Frame pose = ObjectPose(rb->transform());
    // Such a pose would spread through the simulation, so the body stays out of the world. Its
    // dirty flag is already cleared, so it needs a new mark to be tried again.
    if (!pose.p.IsFinite() || !pose.q.IsFinite()) {
        LogBad(world(), rb, "non-finite position or rotation");
        return;
    }
    Frame inv = pose.Inverse();
    SortMembers(bs);
    btCollisionShape* shape = BodyShape(bs, inv);
    btRigidBody* bt = MakeBulletBody(bs, shape, hadBody);
    bool kinematic = rb->isKinematic();
    // Bullet places a body by its centre of mass. An unrotated object at x = 10 with an offset of
    // x = 3 puts the Bullet body at x = 13.
    btTransform bw = ToBt(pose * bs->offset);
    bt->setWorldTransform(bw);
    // Bullet derives kinematic velocity from the difference between these two transforms, so a
    // stale one would look like a sudden jump.
    bt->setInterpolationWorldTransform(bw);
    // These hold the object's pose, without the centre offset.
    bs->lastPos = pose.p;
    bs->lastRot = pose.q;
    bs->seen = false;
    SetMotionProps(bt, rb, dt);
    m.world->addRigidBody(bt);
    bs->inWorld = true;
    // Must follow addRigidBody, which itself writes the world's gravity into a dynamic body that
    // has not opted out.
    bt->setGravity(rb->useGravity() && !kinematic ? ToBt(m.gravity) : btVector3(0, 0, 0));
    if (!kinematic) {
        bt->setLinearVelocity(ToBt(linVel) * bt->getLinearFactor());
        bt->setAngularVelocity(ToBt(angVel) * bt->getAngularFactor());
    } else {
        bt->setLinearVelocity(btVector3(0, 0, 0));
        bt->setAngularVelocity(btVector3(0, 0, 0));
    }
    // The world-space inertia depends on the rotation, and setWorldTransform does not refresh it.
    bt->updateInertiaTensor();
    PlaceTriggers(m, bs, inv, bw);
    // Looks through all joints, so one that was waiting for this body is found too. Those queued
    // above are already dirty and are not queued twice.
    for (auto& j : m.joints)
        if (j->joint->GetComponent<Rigidbody>() == rb || j->joint->connectedBody() == rb) MarkJoint(m, j.get());
}

Rigidbody* Collider::attachedRigidbody() const {
    if (!state_) return nullptr;
    // A pending change could move the collider to another body, so it is applied first; state_ is
    // then checked again because the flush runs in between.
    if (state_->sys->dirty()) state_->sys->Flush();
    return state_ && state_->body ? state_->body->rb : nullptr;
}

// Describes the collider as it is now, not as the last step left it. A disabled or degenerate one
// gives an empty box at the object's position.
Bounds Collider::bounds() const {
    ShapeGeom g;
    if (!state_ || !Describe(this, g, nullptr, state_->geom.hull)) return Bounds(transform()->position(), Vector3{});
    return ShapeBounds(g);
}

// Works without a record, so also for a disabled collider, at the cost of computing a convex
// mesh's hull anew. Bad input or a degenerate shape returns the point unchanged.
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

// On false, both vectors are left as they were.
bool Collider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<int>& indices) const {
    ShapeGeom g;
    if (!Describe(this, g, nullptr, state_ ? state_->geom.hull : nullptr)) return false;
    ShapeTriangles(g, vertices, indices);
    return true;
}

}  // namespace kw
