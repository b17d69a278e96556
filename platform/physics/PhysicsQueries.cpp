// Queries: rays, sphere casts and overlaps against the world as the last step left it (plus shape changes),
// and the engine-style static calls of namespace Physics, through the current World.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/core/World.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsInternal.h"
#include "platform/physics/PhysicsSystem.h"

namespace kw {

using namespace physics_detail;

// Answers ray, sphere cast and overlap queries in two stages: Bullet's broadphase names the
// objects whose boxes may be touched, then the colliders behind them are filtered and tested one
// by one. A cast goes through PrepareCast first, so the later steps can rely on flushed shapes,
// current boxes, a unit direction and a positive length. Along a cast, hits are kept as fractions
// of that length until MakeHit turns them into distances. RaycastAll and SphereCastAll share the
// scratch list queryHits in Impl, so neither may run inside the other. The free functions at the
// end look up the current World's system on each call, and do nothing or return a default without
// one.
btTransform physics_detail::Impl::WorldTransformOf(const ColliderState* cs) const {
    // A collider with its own collision object is placed by that object even when it also has a
    // body: a body's triggers are kept in step this way.
    if (cs->object) return cs->object->getWorldTransform();
    const BodyState* b = cs->body;
    // With neither an own object nor a built Bullet body, the pose comes straight from the
    // collider's frame.
    if (!b || !b->bt) return ToBt(ColliderFrame(cs->col));
    // In a compound, the child transform at childIndex is relative to the body, so it is
    // multiplied on the right.
    if (b->compound) return b->bt->getWorldTransform() * b->compound->getChildTransform(cs->childIndex);
    return b->bt->getWorldTransform();
}

namespace {

// Solid colliders pass whatever the setting. For triggers, Collide and Ignore in the call override
// the system-wide flag, which decides only when the call names neither.
bool TriggerAllowed(const ColliderState* cs, QueryTriggerInteraction q, bool global) {
    if (!cs->trigger) return true;
    if (q == QueryTriggerInteraction::Collide) return true;
    if (q == QueryTriggerInteraction::Ignore) return false;
    return global;
}

// Calls f for the colliders behind one broadphase object that pass the filters. One object can
// stand for several colliders, so the layer and trigger tests are made per collider and not per
// object.
template <class F>
void ForEachQueryCollider(const ObjRec* r, int layerMask, QueryTriggerInteraction q, bool global, F&& f) {
    if (!r) return;
    BodyState* b = BodyOfRec(r);
    // Turning off detectCollisions on a body hides its colliders from queries as well.
    if (b && !b->rb->detectCollisions()) return;
    auto visit = [&](ColliderState* cs) {
        if (!cs || !cs->valid || !cs->col) return;
        int layer = cs->col->gameObject()->layer();
        // Bit n of the mask admits layer n. Mask 5 is binary 101: layer 2 gives 5 >> 2 = 1 and
        // passes, layer 1 gives 5 >> 1 = 2, whose lowest bit is 0, and is skipped. The layer is
        // that of the collider's own object, which may differ from the body's.
        if (!((layerMask >> layer) & 1)) return;
        if (!TriggerAllowed(cs, q, global)) return;
        f(cs);
    };
    if (r->kind == ObjRec::Body) {
        // Only solids are walked here: a body's triggers have collision objects of their own and
        // come in through the other branch.
        for (ColliderState* cs : r->body->solids) visit(cs);
    } else {
        visit(r->collider);
    }
}

// Keeps the nearest hit of one ray against one shape. The caller sets xf, which turns local
// normals into world ones, and m_closestHitFraction, which limits the search.
struct SingleRay : btCollisionWorld::RayResultCallback {
    btTransform xf;
    // Hit fractions lie in 0..1, so a value still at 2 after the test means nothing was hit.
    float best = 2.0f;
    btVector3 normal;
    // Mesh triangles facing away from the ray are skipped, and convex shapes are tested with
    // Bullet's GJK convex cast.
    SingleRay() { m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest; }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        if (r.m_hitFraction < best) {
            best = float(r.m_hitFraction);
            normal = normalInWorld ? r.m_hitNormalLocal : xf.getBasis() * r.m_hitNormalLocal;
            m_collisionObject = r.m_collisionObject;
            m_closestHitFraction = r.m_hitFraction;
        }
        // Bullet takes the returned fraction as its new limit, so farther triangles are dropped
        // early.
        return m_closestHitFraction;
    }
};

// The counterpart of SingleRay for a swept sphere. It also keeps the contact point, which cannot
// be worked out from the sweep's fraction alone.
struct SingleSweep : btCollisionWorld::ConvexResultCallback {
    btTransform xf;
    float best = 2.0f;
    btVector3 normal, point;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        if (r.m_hitFraction < best) {
            best = float(r.m_hitFraction);
            normal = normalInWorld ? r.m_hitNormalLocal : xf.getBasis() * r.m_hitNormalLocal;
            // Despite its name, Bullet fills this field in world space for convex sweeps, so xf is
            // not applied.
            point = r.m_hitPointLocal;
            m_closestHitFraction = r.m_hitFraction;
        }
        return m_closestHitFraction;
    }
};

// Hands over each object whose box the ray crosses. They come in tree order and not by distance,
// so callers must sort them or keep the smallest. The two ends must differ, because the direction
// is normalized.
struct BroadRay : btBroadphaseRayCallback {
    std::function<void(btCollisionObject*)> visit;
    BroadRay(const btVector3& from, const btVector3& to) {
        btVector3 dir = (to - from).normalized();
        // Bullet's box test multiplies by the inverse direction, and a zero component gets a huge
        // number in place of a division by zero. A ray 10 straight down has direction (0, -1, 0),
        // a y inverse of -1 and a y sign of 1.
        m_rayDirectionInverse[0] = dir[0] == 0.0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[0];
        m_rayDirectionInverse[1] = dir[1] == 0.0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[1];
        m_rayDirectionInverse[2] = dir[2] == 0.0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[2];
        m_signs[0] = m_rayDirectionInverse[0] < 0.0;
        m_signs[1] = m_rayDirectionInverse[1] < 0.0;
        m_signs[2] = m_rayDirectionInverse[2] < 0.0;
        // With a unit direction this is the length of the ray, beyond which boxes are not
        // reported.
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
    // A ray that starts inside a collider does not hit it.
    if (ContainsLocal(cs->geom, lo)) return false;
    if (cs->geom.kind != Collider::Kind::Mesh) {
        btMatrix3x3 basis = xf.getBasis();
        // The basis is a pure rotation, so its transpose is its inverse. Lengths stay the same,
        // and t below is a world distance.
        Vector3 ld = FromBt(basis.transpose() * ToBt(dir));
        float t;
        Vector3 n;
        if (!RayLocal(cs->geom, lo, ld, len * maxFraction, t, n)) return false;
        // With len 20, a hit at t = 5 becomes fraction 0.25.
        fraction = t / len;
        normal = FromBt(basis * ToBt(n));
        return true;
    }
    SingleRay cb;
    cb.xf = xf;
    cb.m_closestHitFraction = maxFraction;
    // Passing the collider's own shape and pose tests this one collider, even when obj carries a
    // whole compound.
    btCollisionWorld::rayTestSingle(tf, tt, obj, cs->shape.get(), xf, cb);
    // Catches the untouched start value 2 as a miss, since maxFraction is at most 1 in the calls
    // here.
    if (cb.best > maxFraction) return false;
    fraction = cb.best;
    normal = FromBt(cb.normal);
    return true;
}

RaycastHit MakeHit(const Impl::QueryHit& h, Vector3 origin, Vector3 dir, float len) {
    RaycastHit hit;
    hit.distance = h.fraction * len;
    // For a ray the point lies on the line. For a sphere cast that formula would give the sphere's
    // centre at contact, so the contact point from the sweep is used.
    hit.point = h.hasPoint ? h.point : origin + dir * hit.distance;
    hit.normal = h.normal.normalized();
    Collider* c = h.cs->col;
    hit.collider = c;
    Rigidbody* rb = h.cs->body ? h.cs->body->rb : nullptr;
    hit.rigidbody = rb;
    // With a rigidbody, the transform is the body's and not the child collider's; the child is
    // still reached through hit.collider.
    hit.transform = rb ? rb->transform() : c->transform();
    return hit;
}

// Nearest first. Equal fractions are ordered by seq, so the result does not hang on the order in
// which the broadphase visited them.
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
    // The limit is on the squared length, so directions shorter than 1e-6 count as zero.
    if (!dir.IsFinite() || dir.sqrMagnitude() < 1e-12f) return refuse("zero or non-finite direction " + dir.ToString());
    // Infinity passes this check on purpose and is replaced by a finite length below.
    if (std::isnan(maxDistance) || maxDistance < 0) return refuse("bad max distance");
    if (!std::isfinite(radius) || radius < 0) return refuse("bad radius");
    // Changes the caller's variable: the callers multiply it by len and need it to be of unit
    // length.
    dir = dir / dir.magnitude();
    s.Flush();
    // Must come after Flush, which marks the boxes stale when it rebuilds something. The flag lets
    // further queries skip the refresh until the next step or rebuild.
    if (m.aabbStale) {
        m.world->updateAabbs();
        m.aabbStale = false;
    }
    len = maxDistance;
    // An infinite end point would spoil the arithmetic. No point of the world's box is farther
    // from the origin than its farthest corner, so that distance is enough in any direction. For a
    // box from -10 to 10 on each axis and a ray from its centre, far is about 17.32 and len 18.32.
    if (!std::isfinite(len)) {
        btVector3 lo, hi;
        m.broadphase->getBroadphaseAabb(lo, hi);
        float far = 0;
        // The three bits of i pick low or high on each axis: i = 5 takes high x, low y and high z.
        for (int i = 0; i < 8; ++i) {
            btVector3 c((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(), (i & 4) ? hi.z() : lo.z());
            // Squaring 1e17 gives 1e34, which still fits in a float; a corner with a larger x is
            // left out of the maximum.
            if (!std::isfinite(float(c.x())) || std::fabs(float(c.x())) > 1e17f) continue;
            far = std::max(far, (FromBt(c) - origin).magnitude());
        }
        len = far + radius + 1.0f;
    }
    // A distance of zero is valid input, but there is nothing to cast: the query ends empty
    // without an error.
    return len > 0;
}
}  // namespace

// Collects at most one hit per collider, then sorts. The output is cleared before the checks, so a
// refused cast leaves it empty and not with old hits.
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
            // The limit stays at 1 because hits behind other hits are wanted too.
            if (RayCollider(m, cs, obj, from, tf, tt, direction, len, 1.0f, f, n)) m.queryHits.push_back({cs, f, n, {}, false});
        });
    };
    m.broadphase->rayTest(from, to, br);
    SortHits(m.queryHits);
    for (const auto& h : m.queryHits) hits.push_back(MakeHit(h, origin, direction, len));
}

// Keeps only the nearest hit while visiting, without the shared list or a sort. On a miss, hit is
// left as it was.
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
            // The best fraction so far limits the next test: with len 20 and a best of 0.25,
            // another collider is searched only up to distance 5.
            if (!RayCollider(m, cs, obj, from, tf, tt, direction, len, std::min(1.0f, best.fraction), f, n)) return;
            // When the same fraction is reported again, the lower seq takes the place, as in
            // SortHits.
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
    // PrepareCast lets a radius of 0 through because rays use it, so the stricter check is made
    // here. Written as a negation, it also catches NaN.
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
            // Colliders the sphere touches at its start are left out, exact contact included: with
            // radius 0.5 and a closest point 0.5 away, 0.25 <= 0.25 skips it.
            if (inside || (cp - local).sqrMagnitude() <= radius * radius) return;  // already overlapping
            SingleSweep cb;
            cb.xf = xf;
            btCollisionWorld::objectQuerySingle(&sphere, tf, tt, obj, cs->shape.get(), xf, cb, 0);
            if (cb.best <= 1.0f) m.queryHits.push_back({cs, cb.best, FromBt(cb.normal), FromBt(cb.point), true});
        });
    };
    btVector3 ext(radius, radius, radius);
    // The ray follows the sphere's centre. Widening the boxes by the radius finds those that only
    // the sphere's side would brush.
    m.broadphase->rayTest(from, to, br, -ext, ext);
    SortHits(m.queryHits);
    for (const auto& h : m.queryHits) hits.push_back(MakeHit(h, origin, direction, len));
}

// Sweeps against every candidate and takes the first of the sorted list, so it costs as much as
// SphereCastAll. On a miss, hit is left as it was.
bool PhysicsSystem::SphereCast(Vector3 origin, float radius, Vector3 direction, float maxDistance, int layerMask,
                               QueryTriggerInteraction q, RaycastHit* hit) {
    std::vector<RaycastHit> hits;
    SphereCastAll(origin, radius, direction, maxDistance, layerMask, q, hits);
    if (hits.empty()) return false;
    if (hit) *hit = hits.front();
    return true;
}

// Finds colliders that contain the position or come within the radius of it. A radius of 0 is
// allowed and makes it a point test.
void PhysicsSystem::OverlapSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q,
                                  std::vector<Collider*>& out) {
    out.clear();
    Impl& m = *impl_;
    if (!position.IsFinite() || !std::isfinite(radius) || radius < 0) {
        if (World* w = world()) w->log().Error("Physics.OverlapSphere: non-finite position or bad radius (refused)");
        return;
    }
    // The same preparation as in PrepareCast, in the same order, since no cast is made here.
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
            // The broadphase compares boxes only, so the distance decides. With radius 1, a
            // closest point at offset (0.9, 0.9, 0) is within the box, but 1.62 > 1 rejects it.
            if (inside || (cp - local).sqrMagnitude() <= radius * radius) found.push_back(cs);
        });
    };
    btVector3 ext(radius, radius, radius);
    m.broadphase->aabbTest(ToBt(position) - ext, ToBt(position) + ext, cb);
    // Gives the result a fixed order and brings equal entries together, which unique needs because
    // it removes only neighbours.
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (ColliderState* cs : found) out.push_back(cs->col);
}

}  // namespace kw

namespace kw::Physics {

namespace {
// Gives null when there is no current World, so each caller below must check it.
PhysicsSystem* Sys(const char* call) {
    World* w = World::CurrentFor(call);
    return w ? &w->System<PhysicsSystem>() : nullptr;
}
}  // namespace

bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys("Physics.Raycast");
    return s && s->Raycast(origin, direction, maxDistance, layerMask, q, nullptr);
}
// hit is written only when the result is true.
bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
             QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys("Physics.Raycast");
    return s && s->Raycast(origin, direction, maxDistance, layerMask, q, &hit);
}
bool Raycast(const Ray& ray, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    return Raycast(ray.origin, ray.direction, maxDistance, layerMask, q);
}
bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    return Raycast(ray.origin, ray.direction, hit, maxDistance, layerMask, q);
}
std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                   QueryTriggerInteraction q) {
    std::vector<RaycastHit> hits;
    if (PhysicsSystem* s = Sys("Physics.RaycastAll")) s->RaycastAll(origin, direction, maxDistance, layerMask, q, hits);
    return hits;
}
std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    return RaycastAll(ray.origin, ray.direction, maxDistance, layerMask, q);
}
// The vector between the ends serves as both direction and distance: from (0, 0, 0) to (3, 4, 0)
// the ray is 5 long. Equal ends make a zero direction, which is logged and answered with false.
bool Linecast(Vector3 start, Vector3 end, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys("Physics.Linecast");
    return s && s->Raycast(start, end - start, (end - start).magnitude(), layerMask, q, nullptr);
}
bool Linecast(Vector3 start, Vector3 end, RaycastHit& hit, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys("Physics.Linecast");
    return s && s->Raycast(start, end - start, (end - start).magnitude(), layerMask, q, &hit);
}
bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys("Physics.SphereCast");
    return s && s->SphereCast(origin, radius, direction, maxDistance, layerMask, q, &hit);
}
bool SphereCast(const Ray& ray, float radius, float maxDistance, int layerMask, QueryTriggerInteraction q) {
    PhysicsSystem* s = Sys("Physics.SphereCast");
    return s && s->SphereCast(ray.origin, radius, ray.direction, maxDistance, layerMask, q, nullptr);
}
bool SphereCast(const Ray& ray, float radius, RaycastHit& hit, float maxDistance, int layerMask,
                QueryTriggerInteraction q) {
    return SphereCast(ray.origin, radius, ray.direction, hit, maxDistance, layerMask, q);
}
std::vector<RaycastHit> SphereCastAll(Vector3 origin, float radius, Vector3 direction, float maxDistance,
                                      int layerMask, QueryTriggerInteraction q) {
    std::vector<RaycastHit> hits;
    if (PhysicsSystem* s = Sys("Physics.SphereCastAll")) s->SphereCastAll(origin, radius, direction, maxDistance, layerMask, q, hits);
    return hits;
}
std::vector<RaycastHit> SphereCastAll(const Ray& ray, float radius, float maxDistance, int layerMask,
                                      QueryTriggerInteraction q) {
    return SphereCastAll(ray.origin, radius, ray.direction, maxDistance, layerMask, q);
}
std::vector<Collider*> OverlapSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q) {
    std::vector<Collider*> out;
    if (PhysicsSystem* s = Sys("Physics.OverlapSphere")) s->OverlapSphere(position, radius, layerMask, q, out);
    return out;
}
// Builds the whole overlap list just to see whether it is empty. A refused position or radius also
// gives false.
bool CheckSphere(Vector3 position, float radius, int layerMask, QueryTriggerInteraction q) {
    return !OverlapSphere(position, radius, layerMask, q).empty();
}

void IgnoreCollision(Collider* a, Collider* b, bool ignore) {
    if (PhysicsSystem* s = Sys("Physics.IgnoreCollision")) s->IgnoreCollision(a, b, ignore);
}
bool GetIgnoreCollision(Collider* a, Collider* b) {
    PhysicsSystem* s = Sys("Physics.GetIgnoreCollision");
    return s && s->GetIgnoreCollision(a, b);
}
void IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
    if (PhysicsSystem* s = Sys("Physics.IgnoreLayerCollision")) s->IgnoreLayerCollision(layer1, layer2, ignore);
}
bool GetIgnoreLayerCollision(int layer1, int layer2) {
    PhysicsSystem* s = Sys("Physics.GetIgnoreLayerCollision");
    return s && s->GetIgnoreLayerCollision(layer1, layer2);
}
// Carries transforms changed by code into the Bullet world without a step. Queries flush pending
// shapes but do not do this themselves.
void SyncTransforms() {
    if (PhysicsSystem* s = Sys("Physics.SyncTransforms")) s->SyncTransforms();
}
Vector3 gravity() {
    PhysicsSystem* s = Sys("Physics.gravity");
    return s ? s->gravity() : Vector3{0, -9.81f, 0};
}
// A non-finite vector is logged and refused. Otherwise the dynamic bodies that use gravity are
// woken, so that sleeping ones feel the change.
void SetGravity(Vector3 g) {
    if (PhysicsSystem* s = Sys("Physics.SetGravity")) s->SetGravity(g);
}
bool queriesHitTriggers() {
    PhysicsSystem* s = Sys("Physics.queriesHitTriggers");
    // Without a World the answer is true.
    return !s || s->queriesHitTriggers();
}
void SetQueriesHitTriggers(bool value) {
    if (PhysicsSystem* s = Sys("Physics.SetQueriesHitTriggers")) s->SetQueriesHitTriggers(value);
}
int defaultSolverIterations() {
    PhysicsSystem* s = Sys("Physics.defaultSolverIterations");
    // The fallback 6 matches the iteration count the physics world is built with.
    return s ? s->defaultSolverIterations() : 6;
}
// Values outside 1..255 are logged and leave the setting unchanged. A body that asks for more
// iterations still raises the count for the whole step.
void SetDefaultSolverIterations(int n) {
    if (PhysicsSystem* s = Sys("Physics.SetDefaultSolverIterations")) s->SetDefaultSolverIterations(n);
}

}  // namespace kw::Physics
