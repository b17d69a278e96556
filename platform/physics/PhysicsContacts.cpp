// Triggers and contacts: the pairs touching after each step, gathered per collider pair in a stable order,
// merged with the previous step's pairs into enters, stays and exits, and reported after the step.
#include <algorithm>

#include "platform/physics/PhysicsInternal.h"

namespace kw {

using namespace physics_detail;

namespace physics_detail {

namespace {

constexpr float kContactSlop = 0.01f;  // a solid pair touches when its points are this close

uint64_t PairKey(const ColliderState* a, const ColliderState* b) {
    uint32_t x = a->seq, y = b->seq;
    if (x > y) std::swap(x, y);
    return (static_cast<uint64_t>(x) << 32) | y;
}

bool IsPhysicsComponent(const Component* c) {
    return dynamic_cast<const Transform*>(c) || dynamic_cast<const Collider*>(c) ||
           dynamic_cast<const Rigidbody*>(c) || dynamic_cast<const Joint*>(c);
}

// Only pairs with someone to tell are tracked.
bool Listens(const ObjRec* r) {
    if (r->kind == ObjRec::Body) {
        if (r->body->listen.Get(r->body->rb->gameObject())) return true;
        for (ColliderState* c : r->body->solids)
            if (c->listen.Get(c->col->gameObject())) return true;
        return false;
    }
    if (r->collider->listen.Get(r->collider->col->gameObject())) return true;
    return r->body && r->body->listen.Get(r->body->rb->gameObject());
}

// The touching points of one manifold, oriented for the collider with the lower enable order.
void AddContacts(Impl& m, btPersistentManifold* man) {
    int np = man->getNumContacts();
    if (np == 0) return;
    const ObjRec* r0 = RecOf(man->getBody0());
    const ObjRec* r1 = RecOf(man->getBody1());
    if (!r0 || !r1) return;
    bool trig = r0->kind == ObjRec::Trigger || r1->kind == ObjRec::Trigger;
    if (!Listens(r0) && !Listens(r1)) return;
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

void GatherContacts(Impl& m) {
    m.contacts.clear();
    btDispatcher* d = m.world->getDispatcher();
    int nm = d->getNumManifolds();
    for (int i = 0; i < nm; ++i) {
        btPersistentManifold* man = d->getManifoldByIndexInternal(i);
        AddContacts(m, man);
    }
    std::stable_sort(m.contacts.begin(), m.contacts.end(), [](const RawContact& x, const RawContact& y) { return x.key < y.key; });
}

// One record per pair: its contacts' range, summed impulse and relative velocity.
void GroupPairs(Impl& m) {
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
}

// Enter, stay and exit by merging with the previous step's pairs (both sorted by key).
void MergeEvents(Impl& m) {
    m.events.clear();
    size_t a = 0, b = 0;
    std::vector<Event>& later = m.laterEvents;
    later.clear();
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

// Whether a component's class has any contact callback of its own (the others would do nothing).
bool HasContactCallbacks(const Component* c) {
    const TypeInfo* t = c->typeInfo();
    return !t || (t->callbacks & kCbContacts);
}

// Calls `call` on each component that hears a collider's reports: those of its object and, if different,
// of its attached body's object, disabled ones included, while the object is active. Stops on an
// object that a callback destroyed.
template <class F>
void Deliver(Collider* self, F&& call) {
    GameObject* go = self->gameObject();
    Rigidbody* rb = self->attachedRigidbody();
    GameObject* bodyGo = rb ? rb->gameObject() : nullptr;
    for (GameObject* g : {go, bodyGo == go ? nullptr : bodyGo}) {
        if (!g || !g->activeInHierarchy() || g->destroyPending()) continue;
        Handle<GameObject> hg(g);
        for (size_t i = 0; i < g->components().size(); ++i) {
            Component* c = g->components()[i].get();
            if (c->destroyPending() || !HasContactCallbacks(c)) continue;
            call(c);
            if (!hg) break;
        }
    }
}

void MakeCollision(Collision& col, const Event& e, const std::vector<RawContact>& contacts, Collider* self,
                   Collider* other, bool isA) {
    col.collider = other;
    col.gameObject = other->gameObject();
    col.rigidbody = other->attachedRigidbody();
    col.transform = col.rigidbody ? col.rigidbody->transform() : other->transform();
    float s = isA ? 1.0f : -1.0f;
    col.relativeVelocity = e.pair.relVelA * s;
    col.impulse = e.pair.impulseA * s;
    col.contacts.clear();
    for (uint32_t i = 0; i < e.pair.count; ++i) {
        const RawContact& rc = contacts[e.pair.first + i];
        col.contacts.push_back(ContactPoint{rc.point, rc.normal * s, self, other, rc.separation});
    }
}

// Whether anything on a collider's object or its body's object can hear reports (physics components
// hear none, so telling them is skipped). Unknown without a record: told as usual.
bool Hears(Collider* self) {
    ColliderState* cs = self->state();
    if (!cs) return true;
    if (cs->listen.Get(self->gameObject())) return true;
    Rigidbody* rb = self->attachedRigidbody();
    if (!rb || rb->gameObject() == self->gameObject()) return false;
    BodyState* bs = rb->state();
    return !bs || bs->listen.Get(rb->gameObject());
}

// Tells both sides of a pair, the lower one first, through `tell(self, other, isFirst)`; stops when a
// callback destroyed either collider.
template <class F>
void ForBothSides(const Event& e, F&& tell) {
    Collider* a = e.pair.a.get();
    Collider* b = e.pair.b.get();
    for (int side = 0; side < 2; ++side) {
        tell(side == 0 ? a : b, side == 0 ? b : a, side == 0);
        a = e.pair.a.get();
        b = e.pair.b.get();
        if (!a || !b) break;
    }
}

void DeliverTrigger(const Event& e) {
    ForBothSides(e, [&](Collider* self, Collider* other, bool) {
        if (!Hears(self)) return;
        Handle<Collider> ho(other);
        Deliver(self, [&](Component* c) {
            Collider* o = ho.get();
            if (!o) return;
            if (e.type == Event::Enter) c->OnTriggerEnter(o);
            else if (e.type == Event::Stay) c->OnTriggerStay(o);
            else c->OnTriggerExit(o);
        });
    });
}

void DeliverCollision(const Event& e, const std::vector<RawContact>& contacts, Collision& col) {
    ForBothSides(e, [&](Collider* self, Collider* other, bool isFirst) {
        if (!Hears(self)) return;
        MakeCollision(col, e, contacts, self, other, isFirst);
        Deliver(self, [&](Component* c) {
            if (e.type == Event::Enter) c->OnCollisionEnter(col);
            else if (e.type == Event::Stay) c->OnCollisionStay(col);
            else c->OnCollisionExit(col);
        });
    });
}

}  // namespace

bool ListenCache::Get(GameObject* go) {
    const auto& all = go->components();
    size_t n = all.size();
    const Component* back = n ? all.back().get() : nullptr;
    if (n != count || back != last) {
        count = n;
        last = back;
        listens = false;
        for (const auto& c : go->components())
            if (!IsPhysicsComponent(c.get())) { listens = true; break; }
    }
    return listens;
}

void Impl::DropPairsOf(const ColliderState* cs) {
    uint32_t s = cs->seq;
    auto gone = [s](const PairRec& p) {
        return static_cast<uint32_t>(p.key >> 32) == s || static_cast<uint32_t>(p.key & 0xFFFFFFFFu) == s;
    };
    previous.erase(std::remove_if(previous.begin(), previous.end(), gone), previous.end());
}

void GatherReports(Impl& m) {
    GatherContacts(m);
    GroupPairs(m);
    MergeEvents(m);
}

}  // namespace physics_detail

void PhysicsSystem::OnFixedStepAfterPhysics(float) {
    Impl& m = *impl_;
    DeliverJointBreaks(m, world());
    if (m.events.empty()) return;
    std::vector<Event> events;
    events.swap(m.delivering);
    events.swap(m.events);
    for (const Event& e : events) {
        Collider* a = e.pair.a.get();
        Collider* b = e.pair.b.get();
        if (!a || !b || !a->state() || !b->state()) continue;  // gone, or disabled by an earlier callback
        if (e.pair.trigger) DeliverTrigger(e);
        else DeliverCollision(e, m.contacts, m.scratch);
    }
    events.clear();
    m.delivering.swap(events);
}

}  // namespace kw
