// Bodies: force modes, freezes, transforms kept in step both ways, compound bodies, and the collision
// filters (layer matrix and per-pair ignoring).
#include <gtest/gtest.h>

#include "tests/platform/physics/PhysicsProbes.h"

using namespace kw;
using namespace kw::test;

namespace {

struct Bodies : ::testing::Test {
    TestWorld w{MakeRegistry<ContactProbe>()};
    GameObject* Ground(int layer = 0) {
        GameObject* g = Box(w, "Ground", {0, -0.5f, 0}, {20, 1, 20});
        g->SetLayer(layer);
        return g;
    }
    GameObject* Crate(const std::string& name, Vector3 pos, int layer = 0) {
        GameObject* g = Box(w, name, pos, {1, 1, 1});
        g->SetLayer(layer);
        w.Add<Rigidbody>(g);
        return g;
    }
    float Y(GameObject* g) { return g->transform()->position().y; }
};

}  // namespace

// Applies `value` once along x to a 2 kg body without gravity or drag and reads the velocity one step
// later: forces and accelerations act over one fixed step (0.02 s), impulses and velocity changes at once.
TEST_F(Bodies, ForceModesScaleByMassAndStepAsDefined) {
    struct Case {
        ForceMode mode;
        float expectedSpeed;
    } cases[] = {
        {ForceMode::Force, 10.0f / 2.0f * 0.02f},
        {ForceMode::Acceleration, 10.0f * 0.02f},
        {ForceMode::Impulse, 10.0f / 2.0f},
        {ForceMode::VelocityChange, 10.0f},
    };
    for (const Case& c : cases) {
        GameObject* g = Ball(w, "B", {0, 50, 0}, 0.5f);
        Rigidbody* rb = g->GetComponent<Rigidbody>();
        rb->SetMass(2.0f);
        rb->SetUseGravity(false);
        rb->SetAngularDrag(0.0f);
        rb->AddForce({10, 0, 0}, c.mode);
        w.Step();
        EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-4f) << static_cast<int>(c.mode);
        // A force lasts one step only.
        w.Step();
        EXPECT_NEAR(rb->velocity().x, c.expectedSpeed, 1e-4f) << static_cast<int>(c.mode);
        w->DestroyImmediate(g);
    }
}

TEST_F(Bodies, TorqueAndForceAtAPointSpinTheBodyAndFreezesHoldAxes) {
    GameObject* g = Ball(w, "B", {0, 50, 0}, 0.5f);
    Rigidbody* rb = g->GetComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->AddTorque({0, 3, 0}, ForceMode::VelocityChange);
    w.Step();
    EXPECT_NEAR(rb->angularVelocity().y, 3.0f, 0.01f);
    rb->SetAngularVelocity({});
    rb->AddForceAtPosition({0, 0, 1}, rb->worldCenterOfMass() + Vector3{1, 0, 0}, ForceMode::Impulse);
    EXPECT_GT(rb->velocity().z, 0.9f);
    EXPECT_LT(rb->angularVelocity().y, -0.1f);  // off-centre pushes turn the body
    // Frozen axes ignore velocities, forces and gravity.
    rb->SetConstraints(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation);
    rb->SetUseGravity(true);
    rb->SetVelocity({1, 5, 0});
    rb->AddTorque({10, 10, 10}, ForceMode::Impulse);
    w.RunFor(0.5f);
    EXPECT_NEAR(Y(g), 50.0f, 1e-4f);
    EXPECT_NEAR(rb->angularVelocity().magnitude(), 0.0f, 1e-5f);
    EXPECT_GT(g->transform()->position().x, 0.3f);
}

TEST_F(Bodies, TransformsAndBodiesStayInStepBothWays) {
    Ground();
    GameObject* crate = Crate("Crate", {0, 3, 0});
    Rigidbody* rb = crate->GetComponent<Rigidbody>();
    w.RunFor(0.3f);
    EXPECT_LT(Y(crate), 3.0f);  // the body writes its pose back
    EXPECT_NEAR(rb->position().y, Y(crate), 1e-4f);
    // Moving a dynamic body's transform teleports it; its velocity stays.
    float vy = rb->velocity().y;
    crate->transform()->SetPosition({5, 10, 0});
    w.Step();
    EXPECT_NEAR(crate->transform()->position().x, 5.0f, 1e-3f);
    EXPECT_NEAR(Y(crate), 10.0f + vy * 0.02f, 0.05f);
    // A kinematic body follows its transform and pushes what is in its way.
    GameObject* pusher = Crate("Pusher", {-3, 0.5f, 4});
    pusher->GetComponent<Rigidbody>()->SetIsKinematic(true);
    GameObject* pushed = Crate("Pushed", {0, 0.5f, 4});
    w.RunFor(0.5f);
    for (int i = 0; i < 80; ++i) {
        pusher->transform()->SetPosition(pusher->transform()->position() + Vector3{0.05f, 0, 0});
        w.Step();
    }
    EXPECT_NEAR(pusher->transform()->position().x, 1.0f, 1e-3f);
    EXPECT_GT(pushed->transform()->position().x, 1.9f);  // shoved 2 m along
    // MovePosition moves a kinematic body during the next step.
    pusher->GetComponent<Rigidbody>()->MovePosition({-6, 0.5f, 4});
    EXPECT_NEAR(pusher->transform()->position().x, 1.0f, 1e-3f);
    w.Step();
    EXPECT_NEAR(pusher->transform()->position().x, -6.0f, 1e-3f);
}

TEST_F(Bodies, ChildCollidersWithoutTheirOwnBodyFormOneCompoundBody) {
    Ground();
    GameObject* cart = w.Create("Cart");
    cart->transform()->SetPosition({0, 2, 0});
    Rigidbody* rb = w.Add<Rigidbody>(cart);
    GameObject* left = Box(w, "Left", {-1, 0, 0}, {0.5f, 0.5f, 0.5f}, cart);
    GameObject* right = Box(w, "Right", {1, 0, 0}, {0.5f, 0.5f, 0.5f}, cart);
    GameObject* rider = w.Create("Rider", cart);  // a child with its own body is a body of its own
    rider->transform()->SetLocalPosition({0, 1, 0});
    w.Add<SphereCollider>(rider)->SetRadius(0.2f);
    Rigidbody* riderBody = w.Add<Rigidbody>(rider);
    w.Step();
    EXPECT_EQ(left->GetComponent<Collider>()->attachedRigidbody(), rb);
    EXPECT_EQ(right->GetComponent<Collider>()->attachedRigidbody(), rb);
    EXPECT_EQ(rider->GetComponent<Collider>()->attachedRigidbody(), riderBody);
    // The compound lands on both boxes and stays level.
    w.RunFor(2.0f);
    EXPECT_NEAR(left->transform()->position().y, 0.25f, 0.03f);
    EXPECT_NEAR(right->transform()->position().y, 0.25f, 0.03f);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({1, 5, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider.get(), right->GetComponent<Collider>());
    EXPECT_EQ(hit.rigidbody.get(), rb);
    EXPECT_EQ(hit.transform.get(), cart->transform());
    // Ignoring one child's pair with the ground lets that side sink while the other still rests.
    Physics::IgnoreCollision(left->GetComponent<Collider>(), w->Find("Ground")->GetComponent<Collider>());
    w.RunFor(0.4f);
    EXPECT_LT(left->transform()->position().y, right->transform()->position().y - 0.3f);
    EXPECT_GT(right->transform()->position().y, 0.0f);
    // Removing the body makes the children static colliders.
    w->DestroyImmediate(rb);
    w.Step();
    EXPECT_EQ(left->GetComponent<Collider>()->attachedRigidbody(), nullptr);
}

TEST_F(Bodies, LayerMatrixIgnoresLayerNineAgainstTenAndLayerChangesApplyAtOnce) {
    Physics::IgnoreLayerCollision(9, 10, true);
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(10, 9));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(9, 9));
    Ground(10);
    GameObject* held = Crate("Held", {-2, 1, 0}, 9);
    GameObject* free = Crate("Free", {2, 1, 0}, 4);
    w.RunFor(1.0f);
    EXPECT_LT(Y(held), -1.0f);  // fell through
    EXPECT_NEAR(Y(free), 0.5f, 0.03f);
    // Moving the resting crate to layer 9 drops it at once; back on 4 it is caught again.
    free->SetLayer(9);
    w.RunFor(0.2f);
    EXPECT_LT(Y(free), 0.4f);
    free->SetLayer(4);
    w.RunFor(1.0f);
    EXPECT_GT(Y(free), -0.6f);
    // Queries follow the matrix only through their mask: layer 9 is still hit by rays.
    RaycastHit hit;
    EXPECT_TRUE(Physics::Raycast({-2, 10, 0}, Vector3::down(), hit, 100, 1 << 10));
    Physics::IgnoreLayerCollision(9, 10, false);
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(9, 10));
}

TEST_F(Bodies, PerPairIgnoringSurvivesDisablingAndKinematicChanges) {
    GameObject* ground = Ground();
    GameObject* crate = Crate("Crate", {0, 1, 0});
    w.Add<ContactProbe>(crate);
    Collider* cg = ground->GetComponent<Collider>();
    Collider* cc = crate->GetComponent<Collider>();
    Rigidbody* rb = crate->GetComponent<Rigidbody>();
    Physics::IgnoreCollision(cc, cg);
    EXPECT_TRUE(Physics::GetIgnoreCollision(cg, cc));
    auto fallsThrough = [&] {
        crate->transform()->SetPosition({0, 1, 0});
        rb->SetVelocity({});
        w.RunFor(0.6f);
        return Y(crate) < -0.2f;
    };
    EXPECT_TRUE(fallsThrough());
    cc->SetEnabled(false);
    w.Step();
    cc->SetEnabled(true);
    EXPECT_TRUE(fallsThrough());
    rb->SetIsKinematic(true);
    w.Step();
    rb->SetIsKinematic(false);
    EXPECT_TRUE(fallsThrough());
    crate->SetActive(false);
    w.Step();
    crate->SetActive(true);
    EXPECT_TRUE(fallsThrough());
    EXPECT_TRUE(ContactsOf().lines.empty()) << ContactsOf().Joined();
    // Restoring the pair makes it collide again.
    Physics::IgnoreCollision(cc, cg, false);
    EXPECT_FALSE(fallsThrough());
    EXPECT_EQ(ContactsOf().Count("Crate:CollisionEnter:Ground"), 1);
}

TEST_F(Bodies, CapsuleSizeChangesAtRunTime) {
    GameObject* g = w.Create("Capsule");
    g->transform()->SetPosition({0, 0, 0});
    CapsuleCollider* cap = w.Add<CapsuleCollider>(g);
    cap->SetRadius(0.3f);
    cap->SetHeight(2.0f);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 5, 0}, Vector3::down(), hit));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
    cap->SetHeight(1.2f);
    cap->SetCenter({0, 0.5f, 0});
    ASSERT_TRUE(Physics::Raycast({0, 5, 0}, Vector3::down(), hit));
    EXPECT_NEAR(hit.point.y, 1.1f, 1e-3f);
    cap->SetDirection(0);  // now along x: 0.6 from the centre, radius 0.3 across
    ASSERT_TRUE(Physics::Raycast({5, 0.5f, 0}, Vector3::left(), hit));
    EXPECT_NEAR(hit.point.x, 0.6f, 1e-3f);
    ASSERT_TRUE(Physics::Raycast({0, 5, 0}, Vector3::down(), hit));
    EXPECT_NEAR(hit.point.y, 0.8f, 1e-3f);
    EXPECT_NEAR(cap->bounds().size().x, 1.2f, 1e-3f);
}

TEST_F(Bodies, MeshCollidersFromSceneFilesInlineAndByName) {
    TestWorldOptions o;
    o.assetRoot = std::string(KW_TEST_SOURCE_DIR) + "/platform/physics/fixtures";
    TestWorld fw(MakeRegistry<ContactProbe>(), o);
    ASSERT_TRUE(fw.LoadSceneJson("S", R"({"objects": [
        {"name": "Floor", "position": [0, 0, 0], "components": [{"type": "MeshCollider", "fields": {"sharedMesh": "Ramp"}}]},
        {"name": "Hull", "position": [10, 0, 0], "components": [{"type": "MeshCollider", "fields": {"convex": true,
            "sharedMesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0],[0,0,1]], "triangles": [0,1,2, 0,2,3, 0,3,1, 1,3,2]}}},
            {"type": "Rigidbody", "fields": {"isKinematic": true}}]}
    ]})")) << fw.log().lines().back().text;
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({1, 3, 1}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider->gameObject()->name(), "Floor");
    EXPECT_NEAR(hit.distance, 3.0f, 1e-3f);
    EXPECT_GT(hit.normal.y, 0.99f);
    // A surface is one-sided: from below the ray passes.
    EXPECT_FALSE(Physics::Raycast({1, -3, 1}, Vector3::up(), 10.0f));
    ASSERT_TRUE(Physics::Raycast({10.2f, 3, 0.2f}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider->gameObject()->name(), "Hull");
    EXPECT_NEAR(hit.point.y, 0.6f, 0.02f);
    EXPECT_TRUE(hit.collider->ContainsPoint({10.1f, 0.1f, 0.1f}));
    // A missing asset fails the load with its path.
    EXPECT_FALSE(fw.LoadSceneJson("T", R"({"objects": [{"name": "X", "components": [{"type": "MeshCollider",
        "fields": {"sharedMesh": "Nope"}}]}]})"));
    EXPECT_TRUE(fw.log().Contains("meshes/Nope.json"));
}

// Two Worlds built alike and stepped alike end in exactly the same state.
TEST(BodiesDeterminism, SameSceneSameSteps) {
    auto run = [] {
        TestWorld w;
        Box(w, "Ground", {0, -0.5f, 0}, {20, 1, 20});
        std::vector<GameObject*> bodies;
        for (int i = 0; i < 30; ++i) {
            GameObject* g = i % 2 ? Ball(w, "B", {(i % 5) * 0.3f, 1.0f + i * 0.6f, (i % 3) * 0.2f}, 0.3f)
                                  : Box(w, "C", {(i % 4) * 0.25f, 1.0f + i * 0.6f, 0}, {0.5f, 0.5f, 0.5f});
            if (!g->GetComponent<Rigidbody>()) w.Add<Rigidbody>(g);
            bodies.push_back(g);
        }
        w.RunFor(3.0f);
        std::vector<float> out;
        for (GameObject* g : bodies) {
            Vector3 p = g->transform()->position();
            Quaternion q = g->transform()->rotation();
            out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return out;
    };
    std::vector<float> a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
}

TEST_F(Bodies, ExplosionsFallOffWithDistanceAndSleepingBodiesWake) {
    GameObject* g = Ball(w, "B", {3, 50, 0}, 0.5f);
    Rigidbody* rb = g->GetComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->SetMass(2.0f);
    rb->AddExplosionForce(10.0f, {0, 50, 0}, 6.0f, 0.0f, ForceMode::Impulse);
    EXPECT_NEAR(rb->velocity().x, 10.0f * 0.5f / 2.0f, 1e-4f);  // half way out: half the push
    EXPECT_NEAR(rb->velocity().y, 0.0f, 1e-5f);
    rb->SetVelocity({});
    rb->AddExplosionForce(10.0f, {0, 50, 0}, 2.0f, 0.0f, ForceMode::Impulse);  // out of reach
    EXPECT_EQ(rb->velocity(), Vector3::zero());
    rb->AddExplosionForce(10.0f, {3, 50, 0}, 6.0f, 1.0f, ForceMode::VelocityChange);  // lifted by the modifier
    EXPECT_NEAR(rb->velocity().y, 10.0f, 1e-3f);
    rb->Sleep();
    EXPECT_TRUE(rb->IsSleeping());
    EXPECT_EQ(rb->velocity(), Vector3::zero());
    w.Step();
    EXPECT_NEAR(g->transform()->position().y, 50.0f, 1e-5f);
    rb->AddForce({0, 1, 0}, ForceMode::VelocityChange);
    EXPECT_FALSE(rb->IsSleeping());
    w.Step();
    EXPECT_GT(g->transform()->position().y, 50.01f);
}

TEST_F(Bodies, ABodyThatDetectsNoCollisionsPassesThroughAndHidesFromQueries) {
    Ground();
    GameObject* ghost = Crate("Ghost", {0, 1, 0});
    ghost->GetComponent<Rigidbody>()->SetDetectCollisions(false);
    w.Step();
    EXPECT_FALSE(Physics::Raycast({0, 0.9f, -5}, Vector3::forward(), 10.0f));
    w.RunFor(0.6f);
    EXPECT_LT(Y(ghost), -0.2f);
    ghost->GetComponent<Rigidbody>()->SetDetectCollisions(true);
    Physics::SyncTransforms();
    EXPECT_TRUE(Physics::Raycast({0, Y(ghost), -5}, Vector3::forward(), 10.0f));
}
