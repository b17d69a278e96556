// Helpers for the physics tests: a component that records contact callbacks and small object builders.
#pragma once

#include <string>
#include <vector>

#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsSystem.h"
#include "tests/harness/TestWorld.h"

namespace kw::test {

// Shared by the probes of a World and filled in the order the callbacks arrive, so a test can
// compare a whole sequence through Joined or a single event through Count. The lines hold names,
// not pointers, and stay readable after the objects are gone.
struct ContactLog {
    std::vector<std::string> lines;
    std::vector<Collision> collisions;  // copies of what collision callbacks received (pointers not kept)
    std::string Joined() const {
        std::string out;
        for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
        return out;
    }
    int Count(const std::string& line) const {
        int n = 0;
        // The comparison adds 1 for an exact match of the whole line.
        for (const auto& l : lines) n += l == line;
        return n;
    }
};

// The log is kept with the current World, so one must be current when a probe or a test calls
// this.
inline ContactLog& ContactsOf() { return World::Current()->Static<ContactLog>(); }

// Writes "<object>:<callback>:<other collider's object>" for every contact callback it receives.
class ContactProbe : public Behaviour {
    KW_COMPONENT(ContactProbe, Behaviour)
    bool stays = false;  // record stays too
    // Writes "?" when the callback brings no other collider.
    void Note(const char* what, Collider* other) {
        ContactsOf().lines.push_back(name() + ":" + what + ":" + (other ? other->gameObject()->name() : "?"));
    }
    void OnTriggerEnter(Collider* c) override { Note("TriggerEnter", c); }
    // Stay callbacks repeat while contact lasts and would swamp the log, so they are recorded only
    // on request.
    void OnTriggerStay(Collider* c) override {
        if (stays) Note("TriggerStay", c);
    }
    void OnTriggerExit(Collider* c) override { Note("TriggerExit", c); }
    void OnCollisionEnter(const Collision& c) override {
        Note("CollisionEnter", c.collider);
        ContactsOf().collisions.push_back(c);
    }
    void OnCollisionStay(const Collision& c) override {
        if (stays) Note("CollisionStay", c.collider);
    }
    void OnCollisionExit(const Collision& c) override { Note("CollisionExit", c.collider); }
};

inline void ContactProbe::Reflect(TypeBuilder<ContactProbe>& t) { t.Field("stays", &ContactProbe::stays); }

// The position is local when a parent is given and in world space otherwise. No rigid body is
// added.
inline GameObject* Box(TestWorld& w, const std::string& name, Vector3 pos, Vector3 size, GameObject* parent = nullptr) {
    GameObject* g = w.Create(name, parent);
    if (parent) g->transform()->SetLocalPosition(pos);
    else g->transform()->SetPosition(pos);
    w.Add<BoxCollider>(g)->SetSize(size);
    return g;
}

// Unlike Box, this adds a rigid body unless told not to.
inline GameObject* Ball(TestWorld& w, const std::string& name, Vector3 pos, float radius, bool body = true) {
    GameObject* g = w.Create(name);
    g->transform()->SetPosition(pos);
    w.Add<SphereCollider>(g)->SetRadius(radius);
    if (body) w.Add<Rigidbody>(g);
    return g;
}

inline PhysicsSystem& Phys(TestWorld& w) { return w->System<PhysicsSystem>(); }

}  // namespace kw::test
