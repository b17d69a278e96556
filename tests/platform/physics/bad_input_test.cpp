// Bad input is refused with a log line and never spreads NaN into the world.
#include <gtest/gtest.h>

#include "tests/platform/physics/PhysicsProbes.h"

using namespace kw;
using namespace kw::test;

namespace {

// A crate at rest on the ground, stepped once so that both are in the simulation before a test
// interferes. Tests then check two things after bad input: that it was reported, and that the
// scene is still finite and at rest.
struct BadInput : ::testing::Test {
    TestWorld w{MakeRegistry<ContactProbe>()};
    GameObject* crate = nullptr;
    void SetUp() override {
        // The top face is at -0.5 + 0.5 = 0, and the crate's centre at 0.5 puts its bottom there
        // too, so it starts resting and does not fall.
        Box(w, "Ground", {0, -0.5f, 0}, {10, 1, 10});
        crate = Box(w, "Crate", {0, 0.5f, 0}, {1, 1, 1});
        w.Add<Rigidbody>(crate);
        w.Step();
    }
    // Objects for the shape cases, away from the crate.
    GameObject* Aside(const std::string& name) {
        GameObject* g = w.Create(name);
        // The ground reaches only 5 units from the origin, so these shapes cannot touch it or the
        // crate.
        g->transform()->SetPosition({50, 0, 0});
        return g;
    }
    bool WorldIsFinite() {
        // The list can hold null entries, which are skipped.
        for (GameObject* g : w->objects())
            if (g && (!g->transform()->position().IsFinite() || !g->transform()->rotation().IsFinite())) return false;
        return true;
    }
};

}  // namespace

// Runs every refused call against the same World, so damage from one case would also show in those
// after it. Each case gives a part of the expected log text, not the whole line.
TEST_F(BadInput, RefusedCallsLogAndLeaveTheWorldFinite) {
    Rigidbody* rb = crate->GetComponent<Rigidbody>();
    BoxCollider* box = crate->GetComponent<BoxCollider>();
    const float nan = NAN, inf = INFINITY;
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* expect;
    } cases[] = {
        {"zero box", [&] { box->SetSize({0, 1, 1}); }, "box size must be positive"},
        {"negative box", [&] { box->SetSize({1, -1, 1}); }, "box size must be positive"},
        {"NaN box", [&] { box->SetSize({nan, 1, 1}); }, "box size must be positive"},
        {"zero sphere", [&] { w.Add<SphereCollider>(Aside("S"))->SetRadius(0); }, "sphere radius"},
        {"negative capsule", [&] { w.Add<CapsuleCollider>(Aside("C"))->SetHeight(-1); }, "capsule height"},
        {"capsule axis", [&] { w.Add<CapsuleCollider>(Aside("C2"))->SetDirection(3); }, "capsule direction"},
        {"NaN centre", [&] { box->SetCenter({nan, 0, 0}); }, "non-finite center"},
        {"NaN velocity", [&] { rb->SetVelocity({nan, 0, 0}); }, "non-finite velocity"},
        {"infinite angular velocity", [&] { rb->SetAngularVelocity({0, inf, 0}); }, "non-finite angular velocity"},
        {"NaN force", [&] { rb->AddForce({0, nan, 0}, ForceMode::Impulse); }, "non-finite force"},
        {"infinite torque", [&] { rb->AddTorque({inf, 0, 0}); }, "non-finite torque"},
        {"NaN position", [&] { rb->SetPosition({nan, 0, 0}); }, "non-finite position"},
        {"NaN move", [&] { rb->MovePosition({0, inf, 0}); }, "non-finite position"},
        {"zero mass", [&] { rb->SetMass(0); }, "mass must be positive"},
        {"negative drag", [&] { rb->SetDrag(-1); }, "drag must be"},
        {"zero ray", [&] { Physics::Raycast({0, 5, 0}, Vector3::zero()); }, "zero or non-finite direction"},
        {"NaN ray origin", [&] { Physics::RaycastAll({nan, 5, 0}, Vector3::down()); }, "non-finite origin"},
        {"NaN sphere cast", [&] { Physics::SphereCastAll({0, 5, 0}, nan, Vector3::down()); }, "radius"},
        {"zero line", [&] { Physics::Linecast({1, 1, 1}, {1, 1, 1}); }, "zero or non-finite direction"},
        {"NaN overlap", [&] { Physics::OverlapSphere({0, nan, 0}, 1); }, "OverlapSphere"},
        {"NaN gravity", [&] { Physics::SetGravity({0, nan, 0}); }, "gravity must be finite"},
        {"mesh without a mesh", [&] { w.Add<MeshCollider>(Aside("M")); w.Step(); }, "mesh collider has no mesh"},
        {"bad mesh", [&] {
             // Two vertices allow only indices 0 and 1, so the 5 is out of range.
             MeshData m;
             m.vertices = {{0, 0, 0}, {1, 0, 0}};
             m.triangles = {0, 1, 5};
             w.Add<MeshCollider>(Aside("M2"))->SetSharedMesh(m);
         }, "out of range"},
        {"joint without a body", [&] { w.Add<FixedJoint>(Aside("J")); w.Step(); }, "needs a rigid body"},
    };
    for (const Case& c : cases) {
        // Without this, a line logged by an earlier case with the same text could satisfy the
        // check.
        w.log().Clear();
        c.call();
        EXPECT_TRUE(w.log().Contains(c.expect)) << c.label << ": " << (w.log().lines().empty() ? "no log" : w.log().lines().back().text);
        // A bad value that had been stored would reach the transforms during a step, so the world
        // is checked only after one. The cases for a missing mesh and a missing body also step
        // inside their call, before the log is read.
        w.Step();
        EXPECT_TRUE(WorldIsFinite()) << c.label;
    }
    // The crate still rests where it was, with its shape unchanged.
    w.RunFor(0.5f);
    // The small tolerance leaves room for the contact to settle.
    EXPECT_NEAR(crate->transform()->position().y, 0.5f, 0.03f);
    // Three cases tried to change this size, and none may have stored any part of it.
    EXPECT_EQ(box->size(), Vector3(1, 1, 1));
    EXPECT_TRUE(rb->velocity().IsFinite());
}

// Covers two kinds of object: the wall has only a collider, which must stay where queries last
// found it, and the crate has a body, which must put its own pose back into the transform.
TEST_F(BadInput, ANonFiniteTransformKeepsTheLastFinitePose) {
    GameObject* wall = Box(w, "Wall", {3, 0.5f, 0}, {1, 1, 1});
    w.Step();
    wall->transform()->SetPosition({NAN, 0, 0});
    crate->transform()->SetPosition({0, INFINITY, 0});
    w.Step(3);
    RaycastHit hit;
    // Straight down at the wall's old place: its top is at 0.5 + 0.5 = 1.
    ASSERT_TRUE(Physics::Raycast({3, 5, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider->gameObject(), wall);
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
    // The body wrote its last good pose back over the bad one.
    EXPECT_TRUE(crate->transform()->position().IsFinite());
    EXPECT_NEAR(crate->transform()->position().y, 0.5f, 0.03f);
    // A finite position is taken up again after the bad one, which puts the top at 2.5 + 0.5 = 3.
    wall->transform()->SetPosition({3, 2.5f, 0});
    w.Step();
    ASSERT_TRUE(Physics::Raycast({3, 5, 0}, Vector3::down(), hit));
    EXPECT_NEAR(hit.point.y, 3.0f, 1e-3f);
}
