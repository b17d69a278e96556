/*
 * Runs the ragdoll character template through standing, falling, getting up, being hit,
 * teleporting and following its animation. The physical bodies are muscles of a RagdollPuppet,
 * each with an animated target that it is pinned to. The balance behaviour decides between Puppet
 * (standing) and Unpinned (down), and the fall behaviour plays on top of it and unpins it as well.
 * Tests change a behaviour's fields or state, let time run, and then read the state, the event
 * counters, or the distance between bodies and targets.
 */
#include <gtest/gtest.h>

#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// The character template standing on a large static floor, one fixed step per frame.
struct Character : ::testing::Test {
    test::TestWorld w;
    GameObject* character = nullptr;
    RagdollPuppet* puppet = nullptr;
    PuppetBalanceBehaviour* balance = nullptr;
    PuppetFallBehaviour* fall = nullptr;
    // Raised by the listeners added in SetUp; a test that goes through several falls has to reset
    // them itself.
    int lostBalance = 0, gotUpProne = 0, gotUpSupine = 0;

    void SetUp() override {
        GameObject* floor = w.Create("Floor");
        // The floor box is 1 high and centred at -0.5, so its top lies at y = 0 and a body's y is
        // its height above the floor.
        floor->transform()->SetPosition({0, -0.5f, 0});
        w.Add<BoxCollider>(floor)->SetSize({40, 1, 40});
        GameObject* tpl = Resources::Load("Characters/RagdollCharacter");
        ASSERT_NE(tpl, nullptr);
        character = w->Instantiate(tpl);
        Transform* root = character->transform()->Find("RagdollRoot");
        // A fatal failure in SetUp keeps the test body from running, so the tests use these
        // pointers without checking them again.
        ASSERT_NE(root, nullptr);
        puppet = root->gameObject()->GetComponent<RagdollPuppet>();
        ASSERT_NE(puppet, nullptr);
        balance = puppet->GetBehaviour<PuppetBalanceBehaviour>("Puppet");
        fall = puppet->GetBehaviour<PuppetFallBehaviour>("Fall");
        ASSERT_NE(balance, nullptr);
        ASSERT_NE(fall, nullptr);
        balance->onLoseBalance.AddListener([this] { ++lostBalance; });
        balance->onGetUpProne.AddListener([this] { ++gotUpProne; });
        balance->onGetUpSupine.AddListener([this] { ++gotUpSupine; });
        w.Step();
    }
    RagdollMuscle* Hips() { return puppet->GetMuscle("hips"); }
    float HipsHeight() { return Hips()->transform()->position().y; }
    // How far the simulated hips are from where the animation wants them: small while pinned or
    // following, large once the body is left behind.
    float HipsError() { return Vector3::Distance(Hips()->transform()->position(), Hips()->TargetPosition()); }
};

TEST_F(Character, TemplateHasTheNamedMusclesLinkedToThePuppet) {
    for (const char* name : {"hips", "head", "chest", "shin", "foot", "hand", "forearm_L", "forearm_R", "upper_arm_L"}) {
        RagdollMuscle* m = puppet->GetMuscle(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_NE(m->rigidbody(), nullptr) << name;
        EXPECT_NE(m->target.get(), nullptr) << name;
        EXPECT_EQ(m->puppet.get(), puppet) << name;
        EXPECT_FALSE(m->colliders().empty()) << name;
        // The hips are the root of the body and so are not required to have a joint; every other
        // muscle named here must have one.
        if (std::string(name) != "hips") {
            EXPECT_NE(m->joint(), nullptr) << name;
        }
    }
    // The animated left hand is found below the hips muscle's target; the toddler grab's chain holds.
    EXPECT_NE(puppet->GetMuscle("hips")->target->Find("chest/upper_arm_L/forearm_L/hand_L"), nullptr);
    // The hand is reached by child index, upper arm to forearm to hand, so another child placed
    // first under either of them breaks this chain.
    Transform* upper = puppet->GetMuscle("upper_arm_L")->transform();
    EXPECT_EQ(upper->GetChild(0)->GetChild(0)->name(), "hand");
    EXPECT_EQ(puppet->GetBehaviour("Missing"), nullptr);
}

TEST_F(Character, CollidersNameTheirPuppetAndInternalCollisionsToggle) {
    Collider* hand = puppet->GetMuscle("forearm_R")->transform()->GetChild(0)->gameObject()->GetComponent<Collider>();
    ASSERT_NE(hand, nullptr);
    RagdollMuscle* m = RagdollMuscle::FromCollider(hand);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), "hand");
    EXPECT_EQ(m->puppet.get(), puppet);
    // A collider that belongs to no puppet gives null, which is how the floor is told from a body
    // part.
    EXPECT_EQ(RagdollMuscle::FromCollider(w->Find("Floor")->GetComponent<Collider>()), nullptr);
    Collider* chest = puppet->GetMuscle("chest")->colliders().front();
    Collider* thigh = puppet->GetMuscle("thigh_L")->colliders().front();
    // The parts of one body ignore each other at first, by per-pair ignores in Physics; switching
    // internal collisions on lifts them.
    EXPECT_TRUE(Physics::GetIgnoreCollision(chest, thigh));
    puppet->SetInternalCollisions(true);
    EXPECT_FALSE(Physics::GetIgnoreCollision(chest, thigh));
}

TEST_F(Character, StandsPinnedOnItsAnimatedPose) {
    w.RunFor(2.0f);
    EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Puppet);
    EXPECT_LT(HipsError(), 0.1f);
    RagdollMuscle* head = puppet->GetMuscle("head");
    // The head gets a wider limit than the hips: 0.2 against 0.1.
    EXPECT_LT(Vector3::Distance(head->transform()->position(), head->TargetPosition()), 0.2f);
    EXPECT_EQ(lostBalance, 0);
}

TEST_F(Character, FallsWhenUnpinnedAndGetsUpOnlyAfterTheDelayWhileItMay) {
    balance->getUpDelay = 2.0f;
    balance->canGetUp = false;
    balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    // The event comes from within SetState, before the world steps.
    EXPECT_EQ(lostBalance, 1);
    // 1.5 s is still short of the 2 s delay; the next 2 s pass it, so from then on only canGetUp
    // holds the body down.
    w.RunFor(1.5f);
    EXPECT_LT(HipsHeight(), 0.5f) << "an unpinned puppet collapses";
    // Past the delay but not allowed: stays down.
    w.RunFor(2.0f);
    EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Unpinned);
    balance->canGetUp = true;
    // Leaving Unpinned and reaching Puppet are awaited separately, because getting up takes time
    // and the prone or supine event belongs to its start.
    EXPECT_TRUE(w.StepUntil([&] { return balance->state() != PuppetBalanceBehaviour::State::Unpinned; }, 100));
    EXPECT_EQ(gotUpProne + gotUpSupine, 1);
    EXPECT_TRUE(w.StepUntil([&] { return balance->state() == PuppetBalanceBehaviour::State::Puppet; }, 200));
    w.RunFor(1.0f);
    EXPECT_GT(HipsHeight(), 0.8f) << "standing again";
    // Getting up must not count as another loss of balance.
    EXPECT_EQ(lostBalance, 1);
}

// Knocked forwards the body lands on its belly and gets up prone; knocked backwards, supine.
TEST_F(Character, GetUpEventTellsProneFromSupine) {
    for (float push : {4.0f, -4.0f}) {
        SCOPED_TRACE(push);
        // Both rounds use the same character, so the counts of the first fall must not leak into
        // the second.
        gotUpProne = gotUpSupine = 0;
        w.RunFor(0.5f);
        balance->getUpDelay = 2.0f;
        balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
        // Only the upper body is given speed, and only after unpinning, so the character tips over
        // instead of being pulled back by its pins.
        for (const char* upper : {"chest", "head"})
            puppet->GetMuscle(upper)->rigidbody()->SetVelocity({0, 0, push});
        ASSERT_TRUE(w.StepUntil([&] { return gotUpProne + gotUpSupine > 0; }, 400));
        EXPECT_EQ(gotUpProne, push > 0 ? 1 : 0);
        EXPECT_EQ(gotUpSupine, push > 0 ? 0 : 1);
        // The next push needs a character that stands again.
        ASSERT_TRUE(w.StepUntil([&] { return balance->state() == PuppetBalanceBehaviour::State::Puppet; }, 300));
    }
}

TEST_F(Character, GetUpWaitsForTheDelay) {
    balance->getUpDelay = 3.0f;
    // The numeric form of SetState: 1 means Unpinned, as the check below confirms.
    balance->SetState(1);
    w.RunFor(2.5f);
    EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Unpinned);
    EXPECT_TRUE(w.StepUntil([&] { return balance->state() != PuppetBalanceBehaviour::State::Unpinned; }, 150));
    // The time spent down can still be read after the state has changed, and shows that rising did
    // not start early.
    EXPECT_GE(balance->unpinnedTime(), 3.0f);
}

TEST_F(Character, NeverRisesWhileDead) {
    // The delay is far shorter than the 4 s that follow, so only being dead can keep the body
    // down.
    balance->getUpDelay = 0.5f;
    puppet->Kill();
    w.RunFor(4.0f);
    EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Unpinned) << "a dead puppet falls and stays down";
    // Kill unpins through the same path as a lost balance, so the event is raised once.
    EXPECT_EQ(lostBalance, 1);
    EXPECT_LT(HipsHeight(), 0.5f);
    // Once it is alive again the usual rules apply, and the character rises without further help.
    puppet->Resurrect();
    EXPECT_TRUE(w.StepUntil([&] { return balance->state() == PuppetBalanceBehaviour::State::Puppet; }, 300));
}

// With a collision resistance of 40 N s, a 20 kg box flying into the back of the chest at 8 m/s unpins; a
// light slow one does not; a boost makes the body immune.
TEST_F(Character, HardHitsUnpin) {
    struct Case {
        const char* what;
        float mass, speed, immunity;
        bool unpins;
    } cases[] = {{"hard hit", 20, 8, 0, true}, {"soft touch", 0.2f, 1, 0, false}, {"boosted", 20, 8, 10000, false}};
    // The heavy box carries 20 kg x 8 m/s = 160 N s, four times the resistance, while the light
    // one has only 0.2 N s. The boosted case repeats the heavy box, so immunity is the only
    // difference.
    balance->collisionResistance = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.RunFor(0.5f);
        // Each case must start from standing, whatever state the one before ended in.
        balance->SetState(PuppetBalanceBehaviour::State::Puppet);
        if (c.immunity > 0) balance->Boost(c.immunity, 0);
        Vector3 chest = puppet->GetMuscle("chest")->transform()->position();
        GameObject* box = w.Create("Box");
        box->transform()->SetPosition(chest + Vector3(0, 0, -1.0f));
        w.Add<BoxCollider>(box)->SetSize({0.3f, 0.3f, 0.3f});
        auto* rb = w.Add<Rigidbody>(box);
        rb->SetMass(c.mass);
        // Without gravity the box keeps its height on the way to the chest.
        rb->SetUseGravity(false);
        rb->SetVelocity({0, 0, c.speed});
        w.RunFor(0.4f);
        EXPECT_EQ(balance->state() == PuppetBalanceBehaviour::State::Unpinned, c.unpins);
        // Taken away before the character recovers, so that the box does not lie in its way or
        // disturb the next case.
        w->DestroyImmediate(box);
        // No delay from here on, which shortens the recovery between cases.
        balance->getUpDelay = 0;
        w.StepUntil([&] { return balance->state() == PuppetBalanceBehaviour::State::Puppet; }, 300);
    }
}

// A soft touch loosens the touched muscles' pins for a moment; they regain them, and a later touch
// loosens them again.
TEST_F(Character, SoftTouchesLoosenPinsThatComeBack) {
    // Counts the muscles whose pins are weakened at this moment.
    auto loosened = [&] {
        int n = 0;
        for (const auto& h : puppet->muscles) n += h->pinLoss() > 0 ? 1 : 0;
        return n;
    };
    balance->collisionResistance = 40;
    // Regaining is made very slow, so that a loss is still there when the condition is checked
    // after a step.
    balance->pinRegainSpeed = 0.01f;
    w.RunFor(0.5f);
    // The second round shows that a muscle which has regained its pin can lose it again.
    for (int touch = 0; touch < 2; ++touch) {
        SCOPED_TRACE(touch);
        Vector3 chest = puppet->GetMuscle("chest")->transform()->position();
        GameObject* box = w.Create("Box");
        box->transform()->SetPosition(chest + Vector3(0, 0, -1.0f));
        w.Add<BoxCollider>(box)->SetSize({0.3f, 0.3f, 0.3f});
        auto* rb = w.Add<Rigidbody>(box);
        rb->SetMass(0.5f);
        rb->SetUseGravity(false);
        // 0.5 kg at 3 m/s is 1.5 N s, far below the resistance of 40, so pins loosen but the
        // character keeps standing.
        rb->SetVelocity({0, 0, 3});
        EXPECT_TRUE(w.StepUntil([&] { return loosened() > 0; }, 100));
        w->DestroyImmediate(box);
        EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Puppet);
        // Now regaining is made very fast: two steps must bring back every pin. It is set slow
        // again for the next touch.
        balance->pinRegainSpeed = 100;
        w.Step(2);
        EXPECT_EQ(loosened(), 0);
        balance->pinRegainSpeed = 0.01f;
    }
}

TEST_F(Character, FallBehaviourEndsAtRestAndRaisesItsEndEvent) {
    int ends = 0;
    fall->onEnd.AddListener([&] { ++ends; });
    balance->getUpDelay = 0.5f;
    fall->Activate();
    EXPECT_TRUE(fall->isActive());
    // Starting the fall also takes the balance away at once, without a step between.
    EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Unpinned);
    // Half the minimum time has passed, so the fall has to be running still, even if the body
    // already lies at rest.
    w.RunFor(fall->minTime * 0.5f);
    EXPECT_TRUE(fall->isActive()) << "never shorter than the minimum time";
    EXPECT_TRUE(w.StepUntil([&] { return !fall->isActive(); }, 500));
    EXPECT_EQ(ends, 1);
    EXPECT_GT(fall->blend(), 0.5f) << "lying on the ground: writhing";
    // The fall only ends itself; getting up afterwards is the work of the balance behaviour.
    EXPECT_TRUE(w.StepUntil([&] { return balance->state() == PuppetBalanceBehaviour::State::Puppet; }, 300));
}

TEST_F(Character, TeleportKeepsTheBodyShapeAndFixesTargets) {
    w.RunFor(0.5f);
    // The offset from hips to head stands for the body's shape. The teleport uses the identity
    // rotation, so the offsets before and after can be compared directly in world space.
    Vector3 headOffset = puppet->GetMuscle("head")->transform()->position() - Hips()->transform()->position();
    // The last argument moves the animated character along with the bodies.
    puppet->Teleport({5, 0, 3}, Quaternion::identity(), true);
    EXPECT_EQ(character->transform()->position(), Vector3(5, 0, 3));
    Vector3 offsetAfter = puppet->GetMuscle("head")->transform()->position() - Hips()->transform()->position();
    EXPECT_LT(Vector3::Distance(headOffset, offsetAfter), 1e-3f);
    EXPECT_LT(HipsError(), 0.15f);
    // Without the target: the body moves, the character stays.
    puppet->Teleport({-5, 0, 0}, Quaternion::identity(), false);
    EXPECT_EQ(character->transform()->position(), Vector3(5, 0, 3));
    // The bodies are now near x = -5 while the character stays at x = 5, so the gap is about 10.
    EXPECT_GT(HipsError(), 5.0f);
    // Closes the gap between bodies and targets right away, with no step in between.
    puppet->FixTargetTransforms();
    EXPECT_LT(HipsError(), 1e-3f);
}

// A following copy whose character is put 12 m away (its pose jumps there in one step) and knocked down
// right after falls where it now stands: a step across 12 m is no speed to fly off with.
TEST_F(Character, AFollowingCopyPutElsewhereFallsWhereItNowStands) {
    puppet->followsWhileStanding = true;
    w.RunFor(0.2f);
    ASSERT_TRUE(puppet->isFollowing());
    character->transform()->SetPosition({12, 0, 0});
    // This step carries the following bodies across the 12 m. The order matters: the loss of
    // balance must come right after it, while a speed worked out from the jump could still be on
    // the bodies.
    w.Step();
    balance->canGetUp = false;
    balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    w.Step();
    ASSERT_FALSE(puppet->isFollowing());
    for (const auto& h : puppet->muscles) EXPECT_LT(h->rigidbody()->velocity().magnitude(), 5.0f) << h->name();
    w.RunFor(1.5f);
    // The expected point borrows the hips' own height, so only the horizontal distance counts.
    EXPECT_LT(Vector3::Distance(Hips()->transform()->position(), Vector3(12, HipsHeight(), 0)), 1.5f);
}

TEST_F(Character, KinematicModeFollowsTheTargetsExactly) {
    puppet->SetMode(RagdollPuppet::Mode::Kinematic);
    EXPECT_TRUE(Hips()->rigidbody()->isKinematic());
    character->transform()->SetPosition({2, 0, 0});
    w.RunFor(0.2f);
    EXPECT_LT(HipsError(), 1e-3f);
    // Mode 0 hands the bodies back to the simulation.
    puppet->SetMode(0);
    EXPECT_FALSE(Hips()->rigidbody()->isKinematic());
}

// A copy that follows while standing: kinematic on its targets, simulated from the moment it loses its
// balance or falls, and kinematic again once it stands; the game's mode changes still hold over it.
TEST_F(Character, AFollowingCopyIsKinematicOnlyWhileItStands) {
    // Comparing this count with the number of muscles shows that the whole body switches together,
    // with no part left in the other mode.
    auto kinematicBodies = [&] {
        int n = 0;
        for (const auto& h : puppet->muscles) n += h->rigidbody()->isKinematic() ? 1 : 0;
        return n;
    };
    int all = static_cast<int>(puppet->muscles.size());
    puppet->followsWhileStanding = true;
    // Setting the flag alone changes nothing yet; the bodies switch during the step.
    w.Step();
    EXPECT_TRUE(puppet->isFollowing());
    EXPECT_EQ(kinematicBodies(), all);
    character->transform()->SetPosition({1, 0, 0});
    w.RunFor(0.2f);
    EXPECT_LT(HipsError(), 1e-3f);

    // Without this the character could rise during the 1.5 s below and follow again before its
    // height is checked.
    balance->canGetUp = false;
    balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    w.Step();
    EXPECT_FALSE(puppet->isFollowing());
    EXPECT_EQ(kinematicBodies(), 0);
    w.RunFor(1.5f);
    EXPECT_LT(HipsHeight(), 0.5f) << "it falls as a simulated body";

    balance->canGetUp = true;
    balance->getUpDelay = 0;
    EXPECT_TRUE(w.StepUntil([&] { return puppet->isFollowing(); }, 300));
    EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Puppet);
    EXPECT_EQ(kinematicBodies(), all);

    fall->Activate();
    w.Step();
    EXPECT_FALSE(puppet->isFollowing()) << "a fall is simulated";
    // Following resumes only after the fall has ended and the character has got up.
    EXPECT_TRUE(w.StepUntil([&] { return puppet->isFollowing(); }, 600));

    // A disabled behaviour has no say in whether the copy stands.
    balance->canGetUp = false;
    balance->SetEnabled(false);
    balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    // The state is Unpinned but the behaviour is disabled, so the copy goes on following; once
    // enabled, the same state counts from the next step.
    w.Step();
    EXPECT_TRUE(puppet->isFollowing());
    balance->SetEnabled(true);
    w.Step();
    EXPECT_FALSE(puppet->isFollowing());
    balance->canGetUp = true;
    EXPECT_TRUE(w.StepUntil([&] { return puppet->isFollowing(); }, 300));

    // The game holds the bodies kinematic and lets them go again: standing, they stay on their targets.
    puppet->SetMode(RagdollPuppet::Mode::Kinematic);
    w.Step();
    // Being kinematic by the game's choice is not following: all bodies are kinematic here, yet
    // isFollowing is false.
    EXPECT_FALSE(puppet->isFollowing());
    EXPECT_EQ(kinematicBodies(), all);
    puppet->SetMode(RagdollPuppet::Mode::Active);
    // Freeing one body by hand does not last: the next step finds the character standing and makes
    // it kinematic again.
    Hips()->rigidbody()->SetIsKinematic(false);
    w.Step();
    EXPECT_TRUE(puppet->isFollowing());
    EXPECT_EQ(kinematicBodies(), all);
    // With the flag off, one step gives all the bodies back to the simulation.
    puppet->followsWhileStanding = false;
    w.Step();
    EXPECT_EQ(kinematicBodies(), 0);
}

TEST_F(Character, BadInputIsRefusedWithALogLine) {
    Vector3 before = Hips()->transform()->position();
    puppet->Teleport({NAN, 0, 0}, Quaternion::identity(), true);
    EXPECT_TRUE(w.log().Contains("non-finite pose refused"));
    // The pose is checked before anything moves, so a refused teleport leaves the hips exactly
    // where they were.
    EXPECT_EQ(Hips()->transform()->position(), before);
    puppet->SetMode(7);
    EXPECT_TRUE(w.log().Contains("no mode 7"));
    // A number without a mode leaves the current mode in force.
    EXPECT_EQ(puppet->mode(), RagdollPuppet::Mode::Active);
    balance->SetState(9);
    EXPECT_TRUE(w.log().Contains("no state 9"));
    balance->Boost(NAN, 1);
    EXPECT_TRUE(w.log().Contains("boost must be a finite value"));
    puppet->SetSolverIterationCount(0);
    EXPECT_TRUE(w.log().Contains("solver iteration count must be at least 1"));
    // The refused 0 is not raised to 1; the earlier count of 12 stays.
    EXPECT_EQ(puppet->solverIterationCount, 12);
}

}  // namespace
}  // namespace kw
