// The World state hash: equal for two Worlds built and stepped alike, unchanged by being taken, and
// changed by each kind of state it covers (objects, transforms, components, rigid bodies, network
// fields, clock, random source, delayed calls, the caller's extra state).
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/StateHash.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "tests/platform/net/NetFixture.h"

using namespace kw;
using namespace kw::nettest;

namespace {

struct Scene {
    test::TestWorld w{Registry()};
    GameObject* box = nullptr;
    Rigidbody* body = nullptr;
    SyncLeaf* leaf = nullptr;
    Scene() {
        box = w.Create("Box");
        w.Add<BoxCollider>(box);
        body = w.Add<Rigidbody>(box);
        box->transform()->SetPosition(Vector3(0, 2, 0));
        GameObject* item = w.Create("Item", box);
        w.Add<NetIdentity>(item);
        leaf = w.Add<SyncLeaf>(item);
        w.Step(5);
    }
    uint64_t Hash() { return StateHash(w.world()); }
};

TEST(StateHash, TwoWorldsBuiltAndSteppedAlikeHashAlikeAndHashingChangesNothing) {
    Scene a, b;
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_EQ(a.Hash(), a.Hash());
    a.w.Step(20);
    b.w.Step(20);
    EXPECT_EQ(a.Hash(), b.Hash());
    // The box fell: its position and velocity are part of the state.
    EXPECT_LT(a.box->transform()->position().y, 2.0f);
}

TEST(StateHash, EachKindOfStateChangesTheHash) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"an object's name", [](Scene& s) { s.box->SetName("Crate"); }},
        {"an object's tag", [](Scene& s) { s.box->SetTag("Toddler"); }},
        {"an object's active flag", [](Scene& s) { s.leaf->gameObject()->SetActive(false); }},
        {"a world position", [](Scene& s) { s.box->transform()->SetPosition(Vector3(0, 2.5f, 0)); }},
        {"a rotation", [](Scene& s) { s.box->transform()->SetEulerAngles(Vector3(0, 1, 0)); }},
        {"a component's enabled flag", [](Scene& s) { s.leaf->SetEnabled(false); }},
        {"a new component", [](Scene& s) { s.w.Add<Plain>(s.box); }},
        {"a velocity", [](Scene& s) { s.body->SetVelocity(Vector3(1, 0, 0)); }},
        {"an angular velocity", [](Scene& s) { s.body->SetAngularVelocity(Vector3(0, 1, 0)); }},
        {"a synchronised field", [](Scene& s) { s.leaf->b = 0.5f; }},
        {"a draw from the random source", [](Scene& s) { s.w->random().NextU32(); }},
        {"the time scale", [](Scene& s) { s.w->clock().timeScale = 0.5f; }},
        {"a delayed call", [](Scene& s) {
             World::Scope scope(&s.w.world());
             s.w->ScheduleCall(s.body, "WakeUp", 1.0f, Variant());
         }},
    };
    for (const Case& c : cases) {
        Scene base, changed;
        c.change(changed);
        EXPECT_NE(base.Hash(), changed.Hash()) << c.what;
    }
    // State outside the World comes in through the caller's part.
    Scene s;
    EXPECT_NE(s.Hash(), StateHash(s.w.world(), [](StateHasher& h) { h.I64(1); }));
}

}  // namespace
