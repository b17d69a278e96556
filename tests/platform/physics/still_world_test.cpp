// A world that has stood still for a long time: whatever code changes then (a static collider or its
// parent moved, a sleeping body moved, a layer, the layer matrix, a per-pair ignore, a body's collision
// detection) still takes effect at the next step.
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/physics/PhysicsProbes.h"

using namespace kw;
using namespace kw::test;

namespace {

// A crate asleep on a floor that is the child of a "House" object.
struct StillWorld : ::testing::Test {
    TestWorld w{MakeRegistry<ContactProbe>()};
    GameObject* house = nullptr;
    GameObject* floor = nullptr;
    GameObject* crate = nullptr;
    Rigidbody* rb = nullptr;
    void SetUp() override {
        house = w.Create("House");
        floor = Box(w, "Floor", {0, -0.5f, 0}, {20, 1, 20}, house);
        crate = Box(w, "Crate", {0, 0.5f, 0}, {1, 1, 1});
        crate->SetLayer(4);
        rb = w.Add<Rigidbody>(crate);
        ASSERT_TRUE(w.StepUntil([&] { return rb->IsSleeping(); }, 1000));
        w.RunFor(1.0f);
        ASSERT_NEAR(Y(crate), 0.5f, 0.03f);
    }
    static float Y(GameObject* g) { return g->transform()->position().y; }
};

}  // namespace

TEST_F(StillWorld, AStaticColliderMovedByCodeIsFollowed) {
    struct Case {
        const char* what;
        std::function<void(StillWorld&)> move;
    };
    const Case cases[] = {
        {"the floor itself", [](StillWorld& s) { s.floor->transform()->SetLocalPosition({0, 0, 0}); }},
        {"the floor's parent", [](StillWorld& s) { s.house->transform()->SetPosition({0, 0.5f, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        house->transform()->SetPosition({0, 0, 0});
        floor->transform()->SetLocalPosition({0, -0.5f, 0});
        crate->transform()->SetPosition({0, 0.5f, 0});
        rb->SetVelocity({});
        ASSERT_TRUE(w.StepUntil([&] { return rb->IsSleeping(); }, 1000));
        w.RunFor(0.5f);
        c.move(*this);
        RaycastHit hit;
        w.Step();
        // The floor is where its transform says at once; rising into the crate, it wakes it and lifts it.
        ASSERT_TRUE(Physics::Raycast({5, 10, 5}, Vector3::down(), hit, 100));
        EXPECT_NEAR(hit.point.y, 0.5f, 1e-3f);
        w.RunFor(1.5f);
        EXPECT_NEAR(Y(crate), 1.0f, 0.05f);
    }
}

TEST_F(StillWorld, ASleepingBodyMovedByCodeJumps) {
    ASSERT_TRUE(rb->IsSleeping());
    crate->transform()->SetPosition({3, 4, 0});
    w.Step();
    EXPECT_NEAR(rb->position().x, 3.0f, 1e-4f);
    EXPECT_NEAR(crate->transform()->position().x, 3.0f, 1e-4f);
    EXPECT_LT(Y(crate), 4.0f);  // awake and falling
    w.RunFor(2.0f);
    EXPECT_NEAR(Y(crate), 0.5f, 0.03f);
    // A kinematic body standing still for long follows its parent's move.
    GameObject* carrier = w.Create("Carrier");
    GameObject* lift = Box(w, "Lift", {-5, 1, 0}, {1, 1, 1}, carrier);
    w.Add<Rigidbody>(lift)->SetIsKinematic(true);
    w.RunFor(1.0f);
    carrier->transform()->SetPosition({0, 2, 0});
    w.Step();
    EXPECT_NEAR(lift->GetComponent<Rigidbody>()->position().y, 3.0f, 1e-4f);
}

TEST_F(StillWorld, FilterChangesOnAPairAtRestApplyAtOnce) {
    Collider* cc = crate->GetComponent<Collider>();
    Collider* cf = floor->GetComponent<Collider>();
    struct Case {
        const char* what;
        std::function<void()> apart, together;
    };
    const Case cases[] = {
        {"the crate's layer", [&] { crate->SetLayer(9); }, [&] { crate->SetLayer(4); }},
        {"the floor's layer", [&] { floor->SetLayer(9); }, [&] { floor->SetLayer(0); }},
        {"the layer matrix", [&] { Physics::IgnoreLayerCollision(0, 4, true); },
         [&] { Physics::IgnoreLayerCollision(0, 4, false); }},
        {"a per-pair ignore", [&] { Physics::IgnoreCollision(cc, cf, true); },
         [&] { Physics::IgnoreCollision(cc, cf, false); }},
        {"collision detection", [&] { rb->SetDetectCollisions(false); }, [&] { rb->SetDetectCollisions(true); }},
    };
    Physics::IgnoreLayerCollision(9, 0, true);
    Physics::IgnoreLayerCollision(9, 4, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crate->transform()->SetPosition({0, 0.5f, 0});
        rb->SetVelocity({});
        ASSERT_TRUE(w.StepUntil([&] { return rb->IsSleeping(); }, 1000));
        w.RunFor(0.5f);
        // Apart, the crate wakes and drops through; together again, it is caught on its way down.
        c.apart();
        rb->WakeUp();
        w.RunFor(0.2f);
        EXPECT_LT(Y(crate), 0.4f);
        crate->transform()->SetPosition({0, 2, 0});
        rb->SetVelocity({});
        c.together();
        w.RunFor(1.5f);
        EXPECT_NEAR(Y(crate), 0.5f, 0.03f);
    }
}

// Bodies left at rest fall asleep whatever stands still beside them: a kinematic body that does not move,
// and the parent body of a body below it (as a ragdoll's bones are), which puts its child back where it
// lies every step. A kinematic body that moves again wakes what lies on it.
TEST_F(StillWorld, BodiesAtRestSleepOnAStillKinematicBodyAndBelowAParentBody) {
    GameObject* platform = Box(w, "Platform", {6, 0.25f, 0}, {2, 0.5f, 2});
    Rigidbody* prb = w.Add<Rigidbody>(platform);
    prb->SetIsKinematic(true);
    GameObject* load = Box(w, "Load", {6, 1.0f, 0}, {1, 1, 1});
    Rigidbody* lrb = w.Add<Rigidbody>(load);
    GameObject* body = w.Create("Body");
    body->transform()->SetPositionAndRotation({-7.3f, 0.4f, 8.9f}, Quaternion::Euler(11.9f, 33.3f, -7.4f));
    GameObject* trunk = Box(w, "Trunk", {0.4f, 0.5f, 0.2f}, {1, 1, 1}, body);
    trunk->transform()->SetLocalRotation(Quaternion::Euler(0, 17.1f, 0));
    Rigidbody* trb = w.Add<Rigidbody>(trunk);
    GameObject* limb = Box(w, "Limb", {0.3f, -0.25f, 1.4f}, {0.5f, 0.5f, 1.2f}, trunk);
    limb->transform()->SetLocalRotation(Quaternion::Euler(0, 71.7f, 0));
    Rigidbody* crb = w.Add<Rigidbody>(limb);
    GameObject* hand = Box(w, "Hand", {0.1f, 0, 1.1f}, {0.4f, 0.5f, 0.4f}, limb);
    hand->transform()->SetLocalRotation(Quaternion::Euler(0, -48.2f, 0));
    Rigidbody* hrb = w.Add<Rigidbody>(hand);
    ASSERT_TRUE(w.StepUntil([&] { return lrb->IsSleeping() && trb->IsSleeping() && crb->IsSleeping() && hrb->IsSleeping(); }, 1000));
    EXPECT_NEAR(Y(load), 1.0f, 0.03f);
    EXPECT_NEAR(Y(hand), 0.25f, 0.03f);
    for (int i = 0; i < 25; ++i) {
        prb->MovePosition(platform->transform()->position() + Vector3{0, 0.02f, 0});
        w.Step();
    }
    EXPECT_FALSE(lrb->IsSleeping());
    EXPECT_NEAR(Y(load), 1.5f, 0.05f);
}
