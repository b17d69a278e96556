// Pairs and filtering: which collider pairs may collide, in the broad phase and before the narrow phase,
// from the layer matrix, per-pair ignores, joint links and the bodies on each side.
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <algorithm>

#include "platform/physics/PhysicsInternal.h"
#include "platform/scene/SceneManager.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

namespace {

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

// Runs the narrow phase only for pairs that may collide now, from the layer matrix, per-pair ignoring,
// joint links and the bodies on each side. What those say about a pair is kept on the pair itself until
// the filter epoch moves (every change of them moves it), so changes still take effect at once; only
// whether either side is awake is read at every step. A pair that stops qualifying has its contacts
// cleared, so that neither the solver nor the reports see stale points.
class Dispatcher : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* c, Impl* impl) : btCollisionDispatcher(c), impl_(impl) {
        setNearCallback(&Dispatcher::Near);
    }
    Impl* impl() const { return impl_; }

private:
    // The verdict kept in a pair's spare word: the epoch it was made in, a mark that tells it from
    // whatever else the word may hold, and the bits below.
    enum : uintptr_t {
        kCollide = 1,           // the pair may collide (else its points are cleared)
        kStrip = 2,             // a compound side holds colliders the other side must not meet
        kAwakeSelf0 = 4,        // side 0 is awake when its own object is
        kAwakeBody0 = 8,        // side 0 is awake when its attached body is (a trigger on a body)
        kAwakeSelf1 = 16,
        kAwakeBody1 = 32,
        kTrigger = 64,          // a trigger pair: a kinematic side counts as awake while it sleeps
        kMark = uintptr_t(0x6b77) << 16,
    };

    // The verdict on a pair apart from whether its sides are awake.
    uintptr_t Verdict(const btCollisionObject* o0, const btCollisionObject* o1) const {
        const ObjRec* r0 = RecOf(o0);
        const ObjRec* r1 = RecOf(o1);
        if (!r0 || !r1) return 0;
        bool trig = r0->kind == ObjRec::Trigger || r1->kind == ObjRec::Trigger;
        if (!HasBody(r0) && !HasBody(r1)) return 0;
        if (!trig && !HasDynamicBody(r0) && !HasDynamicBody(r1)) return 0;
        for (const ObjRec* r : {r0, r1}) {
            if (BodyState* b = BodyOfRec(r); b && !b->rb->detectCollisions()) return 0;
            if (r->kind == ObjRec::Body && r->body->solids.empty()) return 0;
        }
        if (r0->kind == ObjRec::Body && r1->kind == ObjRec::Body && !o0->checkCollideWith(o1)) return 0;
        if (!impl_->AnyAllowed(r0, r1)) return 0;
        uintptr_t v = kCollide;
        if (Strips(r0, r1)) v |= kStrip;
        if (trig) v |= kTrigger;
        auto awake = [](const ObjRec* r, uintptr_t self, uintptr_t body) -> uintptr_t {
            if (r->kind == ObjRec::Body) return self;
            if (r->kind == ObjRec::Trigger && r->body) return body;
            return 0;
        };
        return v | awake(r0, kAwakeSelf0, kAwakeBody0) | awake(r1, kAwakeSelf1, kAwakeBody1);
    }

    // A kinematic body standing still sleeps, but what it stands in (or carries) as a trigger still sees it.
    static bool Awake(const btCollisionObject* o, uintptr_t v, uintptr_t self, uintptr_t body) {
        bool trigger = v & kTrigger;
        if (v & self) return o->isActive() || (trigger && o->isKinematicObject());
        if (v & body) {
            const BodyState* b = RecOf(o)->body;
            return b->bt && (b->bt->isActive() || (trigger && b->bt->isKinematicObject()));
        }
        return false;
    }

    static void Near(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
        auto& self = static_cast<Dispatcher&>(d);
        auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        uintptr_t stamp = (uintptr_t(self.impl_->filterEpoch) << 32) | kMark;
        uintptr_t kept = reinterpret_cast<uintptr_t>(pair.m_internalInfo1);
        uintptr_t v;
        if ((kept & ~uintptr_t(0xFFFF)) == stamp) {
            v = kept & 0xFFFF;
        } else {
            v = self.Verdict(o0, o1);
            pair.m_internalInfo1 = reinterpret_cast<void*>(stamp | v);
            // Points of a pair that stopped qualifying are cleared once: nothing adds any while it stays so.
            if (!(v & kCollide) && pair.m_algorithm) {
                btManifoldArray arr;
                pair.m_algorithm->getAllContactManifolds(arr);
                for (int i = 0; i < arr.size(); ++i) arr[i]->clearManifold();
            }
        }
        if (!(v & kCollide)) return;
        if (!Awake(o0, v, kAwakeSelf0, kAwakeBody0) && !Awake(o1, v, kAwakeSelf1, kAwakeBody1)) return;
        btCollisionObjectWrapper w0(nullptr, o0->getCollisionShape(), o0, o0->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper w1(nullptr, o1->getCollisionShape(), o1, o1->getWorldTransform(), -1, -1);
        if (!pair.m_algorithm) pair.m_algorithm = d.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        if (pair.m_algorithm) {
            btManifoldResult result(&w0, &w1);
            pair.m_algorithm->processCollision(&w0, &w1, info, &result);
            if (v & kStrip) self.StripFiltered(pair);
        }
    }

    // Whether a compound side holds colliders the other side must not meet.
    bool Strips(const ObjRec* r0, const ObjRec* r1) const {
        bool c0 = r0->kind == ObjRec::Body && r0->body->solids.size() > 1;
        bool c1 = r1->kind == ObjRec::Body && r1->body->solids.size() > 1;
        if (!c0 && !c1) return false;
        return AnyCollider(r0, [&](ColliderState* a) {
            return AnyCollider(r1, [&](ColliderState* b) { return !impl_->Allowed(a, b); });
        });
    }

    // A compound body may hold colliders that collide with the other side and colliders that must not:
    // the points of the filtered child pairs are removed before the solver sees them.
    void StripFiltered(btBroadphasePair& pair) const {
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

}  // namespace

std::unique_ptr<btCollisionDispatcher> MakeDispatcher(btCollisionConfiguration* config, Impl* impl) {
    return std::make_unique<Dispatcher>(config, impl);
}

std::unique_ptr<btOverlapFilterCallback> MakeOverlapFilter() { return std::make_unique<OverlapFilter>(); }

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

}  // namespace physics_detail

void PhysicsSystem::ApplyBuildSettings() const {
    if (buildSettingsApplied_ || !world()) return;
    buildSettingsApplied_ = true;
    const auto& settings = world()->System<SceneSystem>().buildList().settings;
    auto it = settings.find("ignoredLayerCollisions");
    if (it == settings.end()) return;
    if (!it->is_array()) {
        world()->log().Error("Physics: build setting ignoredLayerCollisions must be a list of layer pairs (ignored)");
        return;
    }
    for (const auto& pair : *it) {
        bool ok = pair.is_array() && pair.size() == 2 && pair[0].is_number_integer() && pair[1].is_number_integer();
        int a = ok ? pair[0].get<int>() : -1, b = ok ? pair[1].get<int>() : -1;
        if (a < 0 || a > 31 || b < 0 || b > 31) {
            world()->log().Error("Physics: build setting ignoredLayerCollisions holds " + pair.dump() +
                                 ", not a pair of layers 0..31 (skipped)");
            continue;
        }
        layerMatrix_[a] &= ~(1u << b);
        layerMatrix_[b] &= ~(1u << a);
        impl_->FilterChanged();
    }
}

void PhysicsSystem::IgnoreLayerCollision(int a, int b, bool ignore) {
    ApplyBuildSettings();
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        if (world()) world()->log().Error("Physics: layers must be 0..31 (IgnoreLayerCollision refused)");
        return;
    }
    impl_->FilterChanged();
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
    ApplyBuildSettings();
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
    m.FilterChanged();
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
    m.FilterChanged();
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

}  // namespace kw
