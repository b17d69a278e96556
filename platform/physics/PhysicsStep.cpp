// The fixed step: transforms into the world, the Bullet step, and the world back into transforms, with the
// joint breaks and contact pairs of the step gathered for the reports after it.
#include <algorithm>
#include <cmath>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

namespace {

bool PoseMoved(Vector3 p, Quaternion q, Vector3 lp, Quaternion lq) {
    if ((p - lp).sqrMagnitude() > 1e-10f) return true;
    float d = std::fabs(Quaternion::Dot(q, lq));
    return d < 0.9999999f;
}

// A kinematic body that stands still sleeps: awake, it would keep every body touching it awake too. The
// step after its last motion has given it zero velocities; the next motion wakes it (and, through the
// contacts, what lies on it).
void RestKinematic(btRigidBody* bt, bool moved) {
    int state = bt->getActivationState();
    if (moved) {
        if (state == ISLAND_SLEEPING) bt->forceActivationState(DISABLE_DEACTIVATION);
    } else if (state != ISLAND_SLEEPING && bt->getLinearVelocity().isZero() && bt->getAngularVelocity().isZero()) {
        bt->forceActivationState(ISLAND_SLEEPING);
    }
}

// Kinematic bodies follow their transform (or their move target), dynamic bodies moved by code jump.
void SyncBodyIn(Impl& m, BodyState* bs) {
    btRigidBody* bt = bs->bt.get();
    Transform* t = bs->tf;
    // An unchanged transform gives the pose that was compared last time, so nothing would move.
    if (bs->seen && bs->seenChange == t->changeCount() && !bs->hasMovePos && !bs->hasMoveRot) {
        if (bs->Kinematic()) RestKinematic(bt, false);
        bs->preVel = FromBt(bt->getLinearVelocity());
        return;
    }
    bool kinematic = bs->Kinematic();
    // A kinematic body's move targets stand in for its transform's pose.
    Vector3 p = kinematic && bs->hasMovePos ? bs->movePos : t->position();
    Quaternion q = kinematic && bs->hasMoveRot ? bs->moveRot : t->rotation();
    bool moved = false;
    if (kinematic) {
        if (PoseMoved(p, q, bs->lastPos, bs->lastRot) || bs->hasMovePos || bs->hasMoveRot) {
            bt->setWorldTransform(ToBt(Frame{p, q} * bs->offset));
            moved = true;
        }
        bs->lastPos = p;
        bs->lastRot = q;
        RestKinematic(bt, moved);
    } else if (PoseMoved(p, q, bs->lastPos, bs->lastRot)) {
        btTransform bw = ToBt(Frame{p, q} * bs->offset);
        bt->setWorldTransform(bw);
        bt->setInterpolationWorldTransform(bw);
        bt->activate(true);
        bs->lastPos = p;
        bs->lastRot = q;
        moved = true;
    }
    bs->seen = !(kinematic && (bs->hasMovePos || bs->hasMoveRot));
    bs->seenChange = t->changeCount();
    if (moved) {
        for (ColliderState* cs : bs->triggers) {
            cs->object->setWorldTransform(bt->getWorldTransform() * ToBt(cs->local));
            m.world->updateSingleAabb(cs->object.get());
        }
    }
    bs->preVel = FromBt(bt->getLinearVelocity());
}

// Static colliders follow their transforms.
void SyncStaticsIn(Impl& m) {
    for (auto& up : m.colliders) {
        ColliderState* cs = up.get();
        if (!cs->inWorld || cs->body) continue;
        uint32_t change = cs->tf->changeCount();
        if (cs->seen && cs->seenChange == change) continue;
        cs->seen = true;
        cs->seenChange = change;
        Frame f = ColliderFrame(cs->col);
        if (PoseMoved(f.p, f.q, cs->lastWorld.p, cs->lastWorld.q)) {
            if (!f.p.IsFinite() || !f.q.IsFinite()) continue;
            cs->lastWorld = f;
            cs->object->setWorldTransform(ToBt(f));
            m.world->updateSingleAabb(cs->object.get());
            WakeAround(m, cs->object.get());
        }
    }
}

// A dynamic body writes its pose back; a diverged one is put back at its last pose at rest.
void WriteBackBody(Impl& m, BodyState* bs, World* w) {
    btRigidBody* bt = bs->bt.get();
    Transform* t = bs->tf;
    if (bs->Kinematic()) {
        if (bs->hasMovePos || bs->hasMoveRot) {
            t->SetPositionAndRotation(bs->lastPos, bs->lastRot);
            bs->hasMovePos = bs->hasMoveRot = false;
            bs->seen = false;
        }
        return;
    }
    if (!bt->isActive()) return;
    Frame f = FromBt(bt->getWorldTransform()) * bs->offset.Inverse();
    const btVector3& lv = bt->getLinearVelocity();
    if (!f.p.IsFinite() || !f.q.IsFinite() || !std::isfinite(float(lv.x() + lv.y() + lv.z()))) {
        if (w) w->log().Error("Rigidbody on '" + bs->rb->gameObject()->name() + "': the solver diverged; body reset");
        btTransform back = ToBt(Frame{bs->lastPos, bs->lastRot} * bs->offset);
        bt->setWorldTransform(back);
        bt->setInterpolationWorldTransform(back);
        bt->setLinearVelocity(btVector3(0, 0, 0));
        bt->setAngularVelocity(btVector3(0, 0, 0));
        return;
    }
    t->SetPositionAndRotation(f.p, f.q);
    // The pose as the transform now gives it back: below a parent it differs from the body's by rounding,
    // which the next step must not take for a move by code (that would wake the body every step).
    bs->lastPos = t->position();
    bs->lastRot = t->rotation();
    bs->seen = true;
    bs->seenChange = t->changeCount();
    bs->hasMovePos = bs->hasMoveRot = false;
    for (ColliderState* cs : bs->triggers) {
        cs->object->setWorldTransform(bt->getWorldTransform() * ToBt(cs->local));
        m.world->updateSingleAabb(cs->object.get());
    }
}

}  // namespace

void SortOrder(Impl& m) {
    if (!m.orderDirty) return;
    m.order.clear();
    for (auto& b : m.bodies) m.order.push_back(b.get());
    std::stable_sort(m.order.begin(), m.order.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
    m.orderDirty = false;
}

int SyncIn(Impl& m, int minIterations) {
    // Transforms into the world: kinematic bodies follow, dynamic bodies moved by code jump.
    int iterations = minIterations;
    for (BodyState* bs : m.order) {
        if (!bs->inWorld) continue;
        iterations = std::max(iterations, bs->rb->solverIterations());
        SyncBodyIn(m, bs);
    }
    SyncStaticsIn(m);
    return iterations;
}

// The world into transforms: dynamic bodies write their pose back, parents first.
void WriteBack(Impl& m, World* w) {
    for (BodyState* bs : m.order)
        if (bs->inWorld) WriteBackBody(m, bs, w);
    m.aabbStale = true;
}

}  // namespace physics_detail

void PhysicsSystem::SyncTransforms() {
    Flush();
    SortOrder(*impl_);
    SyncIn(*impl_, defaultSolverIterations_);
}

void PhysicsSystem::OnFixedStepPhysics(float dt) {
    Impl& m = *impl_;
    ApplyBuildSettings();
    Flush();
    if (!(dt > 0)) return;
    if (World* w = world(); w && w->layerChanges() != m.seenLayerChanges) {
        m.seenLayerChanges = w->layerChanges();
        m.FilterChanged();
    }
    SortOrder(m);
    m.world->getSolverInfo().m_numIterations = SyncIn(m, defaultSolverIterations_);
    m.world->stepSimulation(dt, 0, dt);
    // Broken joints go away with their component (told after the step, with the contacts).
    CollectBrokenJoints(m);
    WriteBack(m, world());
    GatherReports(m);
}

}  // namespace kw
