// Trigger and collision reports: per-pair enter, stay and exit, the order of a step's reports, and who
// receives them.
#include <gtest/gtest.h>

#include "tests/platform/physics/PhysicsProbes.h"

using namespace kw;
using namespace kw::test;

namespace {

struct Contacts : ::testing::Test {
    TestWorld w{MakeRegistry<ContactProbe>()};
    ContactLog& log() { return w->Static<ContactLog>(); }

    // A static trigger box at the origin and a ball that drifts through it along x without gravity.
    GameObject* zone = nullptr;
    GameObject* ball = nullptr;
    void MakeZoneAndBall(float startX, float speed) {
        zone = Box(w, "Zone", {0, 0, 0}, {2, 2, 2});
        zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
        w.Add<ContactProbe>(zone);
        ball = Ball(w, "Ball", {startX, 0, 0}, 0.25f);
        w.Add<ContactProbe>(ball);
        Rigidbody* rb = ball->GetComponent<Rigidbody>();
        rb->SetUseGravity(false);
        rb->SetVelocity({speed, 0, 0});
    }
};

}  // namespace

TEST_F(Contacts, TriggerReportsEnterStayAndExitOncePerPairToBothSides) {
    MakeZoneAndBall(-3.0f, 5.0f);  // crosses the 2 m box in about 0.5 s
    for (ContactProbe* p : {zone->GetComponent<ContactProbe>(), ball->GetComponent<ContactProbe>()}) p->stays = true;
    w.RunFor(2.0f);
    EXPECT_EQ(log().Count("Zone:TriggerEnter:Ball"), 1);
    EXPECT_EQ(log().Count("Ball:TriggerEnter:Zone"), 1);
    EXPECT_EQ(log().Count("Zone:TriggerExit:Ball"), 1);
    EXPECT_EQ(log().Count("Ball:TriggerExit:Zone"), 1);
    int stays = log().Count("Zone:TriggerStay:Ball");
    EXPECT_GT(stays, 15);  // about 2.5 m of overlap at 0.1 m per step
    EXPECT_LT(stays, 35);
    // Enter comes first and exit last; every stay lies in between.
    auto& l = log().lines;
    auto first = std::find(l.begin(), l.end(), "Zone:TriggerEnter:Ball");
    auto last = std::find(l.begin(), l.end(), "Zone:TriggerExit:Ball");
    ASSERT_TRUE(first < last);
    for (auto it = l.begin(); it != l.end(); ++it) {
        if (*it == "Zone:TriggerStay:Ball") {
            EXPECT_TRUE(it > first && it < last);
        }
    }
    // The ball kept its speed: triggers never push.
    EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().x, 5.0f, 1e-3f);
}

TEST_F(Contacts, PairsOverlappingAtTheFirstStepEnter) {
    MakeZoneAndBall(0.0f, 0.0f);
    EXPECT_TRUE(log().lines.empty());
    w.Step();
    EXPECT_EQ(log().Joined(), "Zone:TriggerEnter:Ball Ball:TriggerEnter:Zone");
}

TEST_F(Contacts, DisablingDropsThePairWithoutExitAndReenablingEntersAfresh) {
    MakeZoneAndBall(0.0f, 0.0f);
    w.Step(3);
    log().lines.clear();
    zone->GetComponent<BoxCollider>()->SetEnabled(false);
    w.Step(3);
    EXPECT_TRUE(log().lines.empty()) << log().Joined();
    zone->GetComponent<BoxCollider>()->SetEnabled(true);
    w.Step();
    // The re-enabled zone now comes after the ball in enable order, so the ball hears first.
    EXPECT_EQ(log().Joined(), "Ball:TriggerEnter:Zone Zone:TriggerEnter:Ball");
    // The same holds for deactivating the object that carries the body.
    log().lines.clear();
    ball->SetActive(false);
    w.Step(2);
    ball->SetActive(true);
    w.Step();
    EXPECT_EQ(log().Joined(), "Zone:TriggerEnter:Ball Ball:TriggerEnter:Zone");
}

TEST_F(Contacts, CallbacksReachTheAttachedBodysObjectAndDisabledComponents) {
    zone = Box(w, "Zone", {0, 0, 0}, {2, 2, 2});
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject* body = w.Create("Body");
    body->transform()->SetPosition({0, 0.5f, 0});
    Rigidbody* rb = w.Add<Rigidbody>(body);
    rb->SetUseGravity(false);
    GameObject* limb = Box(w, "Limb", {0, 0, 0}, {0.2f, 0.2f, 0.2f}, body);
    w.Add<ContactProbe>(body);
    w.Add<ContactProbe>(limb)->SetEnabled(false);
    w.Add<ContactProbe>(zone);
    w.Step();
    EXPECT_EQ(limb->GetComponent<BoxCollider>()->attachedRigidbody(), rb);
    // The other side of the trigger report is the limb's collider, also as seen by the body's object.
    EXPECT_EQ(log().Count("Zone:TriggerEnter:Limb"), 1);
    EXPECT_EQ(log().Count("Limb:TriggerEnter:Zone"), 1);
    EXPECT_EQ(log().Count("Body:TriggerEnter:Zone"), 1);
    // An inactive object hears nothing.
    log().lines.clear();
    zone->GetComponent<BoxCollider>()->SetEnabled(false);
    w.Step();
    zone->GetComponent<BoxCollider>()->SetEnabled(true);
    limb->SetActive(false);
    w.Step();
    EXPECT_TRUE(log().lines.empty()) << log().Joined();
}

TEST_F(Contacts, AStepReportsExitsFirstThenEntersInStablePairOrder) {
    // Two balls leave zone A while two others enter zone B in the same step.
    GameObject* a = Box(w, "A", {0, 0, 0}, {1, 1, 1});
    GameObject* b = Box(w, "B", {10, 0, 0}, {1, 1, 1});
    for (GameObject* z : {a, b}) {
        z->GetComponent<BoxCollider>()->SetIsTrigger(true);
        w.Add<ContactProbe>(z);
    }
    std::vector<GameObject*> balls;
    for (const char* n : {"P", "Q"}) balls.push_back(Ball(w, n, {0, 0, 0}, 0.1f));
    for (const char* n : {"R", "S"}) balls.push_back(Ball(w, n, {10, 5, 0}, 0.1f));
    for (GameObject* g : balls) g->GetComponent<Rigidbody>()->SetUseGravity(false);
    w.Step();
    log().lines.clear();
    balls[0]->GetComponent<Rigidbody>()->SetPosition({0, 5, 0});
    balls[1]->GetComponent<Rigidbody>()->SetPosition({0, 5, 0});
    balls[2]->transform()->SetPosition({10, 0, 0});
    balls[3]->transform()->SetPosition({10, 0, 0});
    w.Step();
    EXPECT_EQ(log().Joined(), "A:TriggerExit:P A:TriggerExit:Q B:TriggerEnter:R B:TriggerEnter:S");
}

TEST_F(Contacts, ALandingReportsContactsNormalRelativeVelocityAndImpulse) {
    GameObject* ground = Box(w, "Ground", {0, -0.5f, 0}, {10, 1, 10});
    w.Add<ContactProbe>(ground);
    GameObject* crate = Box(w, "Crate", {0, 2, 0}, {1, 1, 1});
    w.Add<Rigidbody>(crate)->SetMass(2.0f);
    w.Add<ContactProbe>(crate);
    ASSERT_TRUE(w.StepUntil([&] { return log().Count("Crate:CollisionEnter:Ground") > 0; }, 200));
    EXPECT_EQ(log().Count("Ground:CollisionEnter:Crate"), 1);  // a static side hears its collisions too
    ASSERT_EQ(log().collisions.size(), 2u);
    const Collision* onCrate = nullptr;
    for (const Collision& c : log().collisions)
        if (c.gameObject == ground) onCrate = &c;
    ASSERT_NE(onCrate, nullptr);
    ASSERT_GT(onCrate->contactCount(), 0);
    EXPECT_EQ(onCrate->rigidbody, nullptr);
    EXPECT_EQ(onCrate->transform, ground->transform());
    for (const ContactPoint& p : onCrate->contacts) {
        EXPECT_GT(p.normal.y, 0.99f);  // from the ground towards the crate
        EXPECT_NEAR(p.point.y, 0.0f, 0.05f);
        EXPECT_EQ(p.otherCollider, ground->GetComponent<Collider>());
    }
    // Fallen 1.5 m: about 5.4 m/s at impact; the other side moves up relative to the crate.
    EXPECT_NEAR(onCrate->relativeVelocity.y, 5.4f, 0.5f);
    EXPECT_GT(onCrate->impulse.y, 5.0f);  // stops 2 kg at about 5 m/s
    // It comes to rest on the ground.
    w.RunFor(1.0f);
    EXPECT_NEAR(crate->transform()->position().y, 0.5f, 0.03f);
    EXPECT_EQ(log().Count("Crate:CollisionExit:Ground"), 0);
}

TEST_F(Contacts, EachReportCarriesOnlyItsOwnPairsContacts) {
    // Three crates land in the same step; the ground hears each landing with that crate's points alone.
    GameObject* ground = Box(w, "Ground", {0, -0.5f, 0}, {20, 1, 20});
    w.Add<ContactProbe>(ground);
    Collider* groundCol = ground->GetComponent<Collider>();
    for (int i = 0; i < 3; ++i) w.Add<Rigidbody>(Box(w, "Crate" + std::to_string(i), {i * 3.0f, 2, 0}, {1, 1, 1}));
    ASSERT_TRUE(w.StepUntil([&] { return log().Count("Ground:CollisionEnter:Crate2") > 0; }, 200));
    ASSERT_EQ(log().collisions.size(), 3u);
    for (const Collision& c : log().collisions) {
        SCOPED_TRACE(c.gameObject->name());
        ASSERT_GT(c.contactCount(), 0);
        EXPECT_LE(c.contactCount(), 4);
        for (const ContactPoint& p : c.contacts) {
            EXPECT_EQ(p.thisCollider, groundCol);
            EXPECT_EQ(p.otherCollider, c.collider);
            EXPECT_NEAR(p.point.x, c.gameObject->transform()->position().x, 0.6f);
        }
    }
}

TEST_F(Contacts, NoPairWithoutABodyAndKinematicBodiesStillTrigger) {
    GameObject* zone = Box(w, "Zone", {0, 0, 0}, {2, 2, 2});
    zone->GetComponent<BoxCollider>()->SetIsTrigger(true);
    w.Add<ContactProbe>(zone);
    GameObject* wall = Box(w, "Wall", {0.5f, 0, 0}, {1, 1, 1});  // static in a static trigger
    GameObject* mover = Box(w, "Mover", {5, 0, 0}, {1, 1, 1});
    w.Add<Rigidbody>(mover)->SetIsKinematic(true);
    w.Step(2);
    EXPECT_TRUE(log().lines.empty()) << log().Joined();
    mover->transform()->SetPosition({0, 0, 0});  // kinematic bodies follow their transform
    w.Step();
    EXPECT_EQ(log().Joined(), "Zone:TriggerEnter:Mover");
    (void)wall;
}

namespace {
// Reacts to contacts by tearing the world apart: destroys the other object at once, switches its own
// collider off, or builds a new body with a joint.
class Wrecker : public Behaviour {
    KW_COMPONENT(Wrecker, Behaviour)
    int mode = 0;
    void OnCollisionEnter(const Collision& c) override {
        if (mode == 0) world()->DestroyImmediate(c.gameObject);
        if (mode == 1) GetComponent<Collider>()->SetEnabled(false);
    }
    void OnTriggerEnter(Collider* other) override {
        if (mode == 2) {
            GameObject* g = GameObject::Create("Spawned");
            g->transform()->SetPosition(other->transform()->position() + Vector3{0, 2, 0});
            g->AddComponent<SphereCollider>();
            g->AddComponent<Rigidbody>();
            g->AddComponent<FixedJoint>()->SetConnectedBody(other->attachedRigidbody());
            world()->DestroyImmediate(gameObject());
        }
    }
};
void Wrecker::Reflect(TypeBuilder<Wrecker>&) {}
}  // namespace

TEST(ContactReactions, CallbacksMayDestroyDisableAndCreateBodies) {
    TestWorld w(MakeRegistry<ContactProbe, Wrecker>());
    GameObject* ground = Box(w, "Ground", {0, -0.5f, 0}, {30, 1, 30});
    w.Add<ContactProbe>(ground);
    for (int i = 0; i < 12; ++i) {
        GameObject* g = Box(w, "Crate" + std::to_string(i), {(i % 4) * 1.5f - 2, 0.6f + (i / 4) * 1.1f, 0}, {1, 1, 1});
        w.Add<Rigidbody>(g);
        w.Add<Wrecker>(g)->mode = i % 2;
    }
    for (int i = 0; i < 4; ++i) {
        GameObject* z = Box(w, "Zone" + std::to_string(i), {i * 3.0f - 4.5f, 1, 4}, {1, 1, 1});
        z->GetComponent<Collider>()->SetIsTrigger(true);
        w.Add<Wrecker>(z)->mode = 2;
        GameObject* b = Ball(w, "Ball" + std::to_string(i), {i * 3.0f - 4.5f, 1, 4}, 0.3f);
        b->GetComponent<Rigidbody>()->SetUseGravity(false);
    }
    w.RunFor(2.0f);
    // Every trigger zone spawned its body and went away; the spawned bodies hang on their balls.
    EXPECT_EQ(w->Find("Zone0"), nullptr);
    EXPECT_EQ(Phys(w).jointCount(), 4u);
    for (GameObject* g : w->objects()) {
        if (g) {
            EXPECT_TRUE(g->transform()->position().IsFinite()) << g->name();
        }
    }
}
