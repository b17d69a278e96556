// Queries: order of results, the rule that a collider holding the start point is not reported, layer
// masks and the trigger mode.
#include <gtest/gtest.h>

#include <random>

#include "tests/platform/physics/PhysicsProbes.h"

using namespace kw;
using namespace kw::test;

namespace {

// Three unit boxes along +z at 2, 4 and 6 (created out of order), a trigger box at 8 and a ball body.
struct Queries : ::testing::Test {
    TestWorld w{MakeRegistry<ContactProbe>()};
    GameObject *near_ = nullptr, *mid = nullptr, *far_ = nullptr, *zone = nullptr;
    void SetUp() override {
        far_ = Box(w, "Far", {0, 0, 6}, {1, 1, 1});
        near_ = Box(w, "Near", {0, 0, 2}, {1, 1, 1});
        mid = Box(w, "Mid", {0, 0, 4}, {1, 1, 1});
        mid->SetLayer(5);
        zone = Box(w, "Zone", {0, 0, 8}, {1, 1, 1});
        zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    }
    static std::string Names(const std::vector<RaycastHit>& hits) {
        std::string s;
        for (const auto& h : hits) s += (s.empty() ? "" : " ") + h.collider->gameObject()->name();
        return s;
    }
};

}  // namespace

TEST_F(Queries, RaycastAllIsSortedByDistanceAndRaycastFindsTheNearest) {
    auto hits = Physics::RaycastAll({0, 0, 0}, Vector3::forward());
    EXPECT_EQ(Names(hits), "Near Mid Far Zone");
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_NEAR(hits[0].distance, 1.5f, 1e-4f);
    EXPECT_NEAR(hits[1].point.z, 3.5f, 1e-4f);
    EXPECT_LT(hits[2].normal.z, -0.99f);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, Vector3::forward(), hit));
    EXPECT_EQ(hit.collider->gameObject(), near_);
    EXPECT_EQ(hit.transform.get(), near_->transform());
    EXPECT_EQ(hit.rigidbody.get(), nullptr);
    // Max distance, line casts and the reverse direction.
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, Vector3::forward(), 3.6f)), "Near Mid");
    EXPECT_TRUE(Physics::Linecast({0, 0, 0}, {0, 0, 1.6f}));
    EXPECT_FALSE(Physics::Linecast({0, 0, 0}, {0, 0, 1.4f}));
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 20}, Vector3::back())), "Zone Far Mid Near");
}

TEST_F(Queries, ACastNeverReportsAColliderHoldingItsStart) {
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 4}, Vector3::forward())), "Far Zone");
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 4.5f}, Vector3::back())), "Near");  // on the face counts as inside
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 2.2f}, Vector3::forward(), hit));
    EXPECT_EQ(hit.collider->gameObject(), mid);
    // Sphere casts also skip what the sphere already overlaps at its start.
    auto swept = Physics::SphereCastAll({0, 0, 2.9f}, 0.5f, Vector3::forward(), 10.0f);
    EXPECT_EQ(Names(swept), "Mid Far Zone");  // Near is 0.4 away, within the radius
    ASSERT_EQ(swept.size(), 3u);
    EXPECT_NEAR(swept[0].distance, 0.1f, 0.01f);
    ASSERT_TRUE(Physics::SphereCast({0, 0, 0}, 0.25f, Vector3::forward(), hit, 10.0f));
    EXPECT_EQ(hit.collider->gameObject(), near_);
    EXPECT_NEAR(hit.distance, 1.25f, 0.01f);
    EXPECT_NEAR(hit.point.z, 1.5f, 0.01f);
    // A sphere cast reaches what a ray along its axis misses.
    EXPECT_FALSE(Physics::Raycast({0.7f, 0, 0}, Vector3::forward(), 3.0f));
    EXPECT_TRUE(Physics::SphereCast(Ray({0.7f, 0, 0}, Vector3::forward()), 0.3f, 3.0f));
}

TEST_F(Queries, LayerMasksAndTheTriggerMode) {
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, Vector3::forward(), INFINITY, ~(1 << 5))), "Near Far Zone");
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, Vector3::forward(), INFINITY, 1 << 5)), "Mid");
    // Layer 2 is left out of the default mask.
    near_->SetLayer(2);
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, Vector3::forward())), "Mid Far Zone");
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, Vector3::forward(), INFINITY, Physics::kAllLayers)), "Near Mid Far Zone");
    near_->SetLayer(0);
    using Q = QueryTriggerInteraction;
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 7}, Vector3::forward(), INFINITY, -1, Q::Ignore)), "");
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 7}, Vector3::forward(), INFINITY, -1, Q::UseGlobal)), "Zone");
    Physics::SetQueriesHitTriggers(false);
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 7}, Vector3::forward(), INFINITY, -1, Q::UseGlobal)), "");
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 7}, Vector3::forward(), INFINITY, -1, Q::Collide)), "Zone");
    EXPECT_TRUE(Physics::OverlapSphere({0, 0, 8}, 0.1f).empty());
    Physics::SetQueriesHitTriggers(true);
    ASSERT_EQ(Physics::OverlapSphere({0, 0, 8}, 0.1f).size(), 1u);
    // Disabled colliders are not found.
    near_->GetComponent<Collider>()->SetEnabled(false);
    EXPECT_EQ(Names(Physics::RaycastAll({0, 0, 0}, Vector3::forward(), 5.0f)), "Mid");
}

TEST_F(Queries, OverlapSphereFindsTouchingAndHoldingCollidersInEnableOrder) {
    GameObject* ball = Ball(w, "Ball", {0, 0, 3}, 0.2f);
    ball->GetComponent<Rigidbody>()->SetUseGravity(false);
    // The sphere holds the centre of Mid, touches Near's face and the ball; Far is out of reach.
    auto found = Physics::OverlapSphere({0, 0, 3.5f}, 1.0f);
    std::string names;
    for (Collider* c : found) names += (names.empty() ? "" : " ") + c->gameObject()->name();
    EXPECT_EQ(names, "Near Mid Ball");
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 6}, 0.1f));
    EXPECT_FALSE(Physics::CheckSphere({3, 0, 6}, 0.1f));
    // Queries see bodies where the last step left them.
    w.Step();
    ball->GetComponent<Rigidbody>()->SetVelocity({0, 50, 0});
    w.Step();
    EXPECT_TRUE(Physics::CheckSphere({0, 1, 3}, 0.25f));
}

TEST_F(Queries, ClosestPointAndBounds) {
    Collider* c = mid->GetComponent<Collider>();
    EXPECT_EQ(c->ClosestPoint({0, 5, 4}), Vector3(0, 0.5f, 4));
    EXPECT_EQ(c->ClosestPoint({0.1f, 0.1f, 4.1f}), Vector3(0.1f, 0.1f, 4.1f));  // inside: the point itself
    mid->transform()->SetEulerAngles({0, 45, 0});
    mid->transform()->SetLocalScale({2, 1, 1});
    Bounds b = c->bounds();
    EXPECT_NEAR(b.size().x, 3.0f / std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(b.center.z, 4.0f, 1e-4f);
    // Queries see moved colliders after the next step or an explicit sync.
    Physics::SyncTransforms();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 5, 4}, Vector3::down(), hit));
    EXPECT_EQ(hit.collider.get(), c);
    SphereCollider* s = w.Add<SphereCollider>(w.Create("S"));
    s->SetRadius(2);
    EXPECT_NEAR(s->ClosestPoint({0, 10, 0}).y, 2.0f, 1e-4f);
}

// Rays against turned and scaled boxes, spheres and capsules land on the surface, facing the ray, at
// the distance a thin sphere sweep (a different code path) finds.
TEST(QueryShapes, RayHitsLieOnTheSurfaceWhereASweepFindsThem) {
    TestWorld w;
    GameObject* box = Box(w, "Box", {0, 0, 0}, {1, 2, 0.5f});
    box->transform()->SetEulerAngles({20, 30, 40});
    box->transform()->SetLocalScale({1.5f, 1, 1});
    GameObject* ball = w.Create("Ball");
    ball->transform()->SetPosition({20, 0, 0});
    w.Add<SphereCollider>(ball)->SetRadius(0.7f);
    GameObject* cap = w.Create("Capsule");
    cap->transform()->SetPosition({-20, 0, 0});
    cap->transform()->SetEulerAngles({0, 0, 60});
    CapsuleCollider* cc = w.Add<CapsuleCollider>(cap);
    cc->SetRadius(0.4f);
    cc->SetHeight(2.5f);
    cc->SetDirection(2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hits = 0;
    for (GameObject* target : {box, ball, cap}) {
        Collider* c = target->GetComponent<Collider>();
        Vector3 centre = target->transform()->position();
        for (int i = 0; i < 200; ++i) {
            Vector3 from = centre + Vector3{u(rng), u(rng), u(rng)}.normalized() * 3.0f;
            Vector3 dir = (centre + Vector3{u(rng), u(rng), u(rng)} * 0.8f - from).normalized();
            RaycastHit hit;
            bool got = Physics::Raycast(from, dir, hit, 10.0f);
            RaycastHit swept;
            bool gotSweep = Physics::SphereCast(from, 0.001f, dir, swept, 10.0f);
            if (!got) {
                EXPECT_FALSE(gotSweep && swept.collider.get() == c && swept.distance < 2.0f) << target->name() << i;
                continue;
            }
            ++hits;
            ASSERT_EQ(hit.collider.get(), c) << target->name() << i;
            EXPECT_TRUE(c->ContainsPoint(hit.point + dir * 1e-3f)) << target->name() << i;
            EXPECT_FALSE(c->ContainsPoint(hit.point - dir * 1e-3f)) << target->name() << i;
            EXPECT_LT(Vector3::Dot(hit.normal, dir), 0.0f) << target->name() << i;
            EXPECT_NEAR(hit.normal.magnitude(), 1.0f, 1e-4f);
            ASSERT_TRUE(gotSweep) << target->name() << i;
            EXPECT_NEAR(swept.distance, hit.distance, 0.03f) << target->name() << i;  // sweeps are iterative
        }
    }
    EXPECT_GT(hits, 300);
}
