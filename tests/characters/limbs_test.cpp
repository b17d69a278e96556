// Falls, the hand's grab joint and the ragdoll watchdog: each status effect's fall on every peer and the
// reset when it ends, a grab joint made and released, and a host and two clients whose watchdogs free a
// stuck limb, hard-reset a lost ragdoll and hold off while paused.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/FallAnimationController.h"
#include "characters/Grab.h"
#include "characters/LimbDetection.h"
#include "game/IHoldable.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "platform/audio/Audio.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// Peer numbers, which must match the order of the sides given to the match below.
constexpr int kHost = 0, kElder = 1, kToddler = 2;

// Host toddler, client 1 the elder, client 2 a toddler, released in the match test level.
struct Match {
    // The elder is a client and not the host here, so her copies on the server and on client 2 are
    // both remote ones.
    OnlineMatch m{{"0", "1", "0"}};
    std::string toddler, elder;
    Match() { m.level = "MatchTestLevel"; }
    // Nothing else in this struct works before this succeeds, because the two names are read at
    // its end from the peers that own the characters.
    bool Release() {
        if (!m.Run(3)) return false;
        bool ok = m.mp.StepUntil(
            [&] {
                for (int i = 0; i < 3; ++i)
                    if (!m.On(i, [] { return LevelManager::instance() && LevelManager::instance()->released(); }))
                        return false;
                return true;
            },
            800);
        toddler = Local(kToddler)->gameObject()->name();
        elder = Local(kElder)->gameObject()->name();
        return ok;
    }
    // The character peer i plays itself. Its name is the key for finding the copies on the other
    // peers.
    ItemManagerScript* Local(int i) {
        return m.On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    // Peer i's copy of any player. What happens to one copy reaches the others only through the
    // network, so the tests ask all three.
    ItemManagerScript* Copy(int i, const std::string& id) {
        return m.On(i, [&] { return GameManager::FindPlayerByID(id); });
    }
    // The player holds its controller through a more general type. The cast gives null if some
    // other kind of controller sits there.
    FallAnimationController* Fall(int i, const std::string& id) {
        return dynamic_cast<FallAnimationController*>(Copy(i, id)->fallAnimController.get());
    }
    LimbDetection* Watchdog(int i, const std::string& id) { return Copy(i, id)->GetComponent<LimbDetection>(); }
    // Puts player `id` at `p` on peer i, its ragdoll along.
    void Place(int i, const std::string& id, Vector3 p) {
        m.On(i, [&] {
            ItemManagerScript* player = GameManager::FindPlayerByID(id);
            // A kinematic capsule keeps it there.
            player->rb->SetIsKinematic(true);
            player->transform()->SetPosition(p);
            // The ragdoll is moved as well as the transform, so the capsule and the muscles end up
            // at the same point and the body does not have to be dragged there.
            player->PM->Teleport(p, Quaternion::identity(), true);
        });
    }
};

// Each effect is played to its end before the next one starts in the same match, so a setting that
// the reset misses would also show in the following case.
TEST(Falls, EachStatusEffectPlaysItsFallOnEveryPeerAndTheEndResetsTheRagdoll) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    struct Case {
        // The state, pin power and sound belong to the effect. The mace screen is checked for
        // toddlers only, so its value has no effect in the case that hits the elder.
        const char* effect;
        int sender;
        bool onElder;
        const char* state;
        float pinPower;
        const char* clip;  // "" for none
        float volume;
        bool loop;
        bool maceScreen;
    };
    // The template's springs: tased 30, maced 60, fire 20.
    const Case cases[] = {
        {"IsTased", kElder, false, "Tased", 8, "TaserSoundEffect", 0.2f, true, false},
        {"IsMaced", kElder, false, "Maced", 1, "", 1, false, true},
        {"OnFire", kToddler, true, "OnFire", 8, "FireSoundEffect", 0.7f, false, false},
    };
    // Matched to the cases by position, so a case that is added or moved needs the same change
    // here.
    const float springs[] = {30, 60, 20};
    for (size_t c = 0; c < std::size(cases); ++c) {
        const Case& k = cases[c];
        SCOPED_TRACE(k.effect);
        std::string target = k.onElder ? match.elder : match.toddler;
        int owner = k.onElder ? kElder : kToddler;
        // Through the server's copy of the sender: a client's own weapon effect needs the weapon in hand.
        std::string sender = match.Local(k.sender)->gameObject()->name();
        // The sender's name is read on its own peer, but the call is made on the host's copy, from
        // where the fall spreads to the clients.
        m.On(kHost, [&] { match.Copy(kHost, sender)->PlayAnimationEffect(k.effect, 3.0f, target); });
        m.mp.Step(3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // A failed ASSERT inside this lambda leaves just the lambda, so the null behaviour is
            // not used and the remaining peers are still checked.
            m.On(i, [&] {
                FallAnimationController* fall = match.Fall(i, target);
                PuppetFallBehaviour* behaviour = fall->FallBehaviour();
                ASSERT_NE(behaviour, nullptr);
                EXPECT_TRUE(behaviour->isActive());
                EXPECT_EQ(behaviour->stateName, k.state);
                EXPECT_FLOAT_EQ(fall->IMS->PM->pinPower, k.pinPower);
                EXPECT_FLOAT_EQ(fall->IMS->PM->muscleSpring, springs[c]);
                // The limp weight is raised to full during a fall and must return to the
                // controller's default afterwards.
                EXPECT_FLOAT_EQ(fall->IMS->Puppet()->unpinnedMuscleWeight, 1.0f);
                AudioSource* own = fall->audioSource.get();
                // A missing clip is read as an empty name, so the maced case, which has no sound,
                // fits the same comparison.
                EXPECT_EQ(own->clip ? own->clip->name : std::string(), k.clip);
                EXPECT_FLOAT_EQ(own->volume, k.volume);
                EXPECT_EQ(own->loop, k.loop);
                if (!k.onElder) {
                    EXPECT_EQ(fall->transform()->Find("Canvas/GreenMaceScreen")->gameObject()->activeSelf(), k.maceScreen);
                }
            });
        }
        // Control is taken from the player on the peer that plays the character, which is why just
        // that peer is asked.
        EXPECT_FALSE(match.Local(owner)->userControler->enabled());
        // The fall ends once the body rests; the template's binding resets the ragdoll on every peer. The
        // other peers' copies follow the owner's pose and may rest a little later.
        float ownerPause = -1.0f;
        ASSERT_TRUE(m.mp.StepUntil(
            [&] {
                // The watchdog's pause counts down, so it has to be read in the very step in which
                // the owner's fall ends. The -1 means not read yet and keeps later steps from
                // overwriting the value.
                if (ownerPause < 0 && !m.On(owner, [&] { return match.Fall(owner, target)->FallBehaviour()->isActive(); }))
                    ownerPause = match.Watchdog(owner, target)->limbCheckCD;
                // The wait ends in the first step in which no copy is falling any more, so the
                // checks below never meet a copy that is still on its way down.
                for (int i = 0; i < 3; ++i)
                    if (m.On(i, [&] { return match.Fall(i, target)->FallBehaviour()->isActive(); })) return false;
                return true;
            },
            1500));
        // Paused for 3 s where the fall ended (another watchdog's report may shorten it elsewhere).
        EXPECT_GT(ownerPause, 2.5f);
        m.mp.Step(1);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            m.On(i, [&] {
                FallAnimationController* fall = match.Fall(i, target);
                // From here on these are the values of a character that is not falling, and they
                // are the same whichever effect came before.
                PuppetFallBehaviour* behaviour = fall->FallBehaviour();
                EXPECT_EQ(behaviour->stateName, "Falling");
                EXPECT_FLOAT_EQ(behaviour->maxEndVelocity, 0.4f);
                EXPECT_FLOAT_EQ(behaviour->blendSpeed, 3.0f);
                EXPECT_FLOAT_EQ(fall->IMS->PM->pinPower, 1.0f);
                EXPECT_FLOAT_EQ(fall->IMS->PM->muscleSpring, 100.0f);
                EXPECT_FLOAT_EQ(fall->IMS->Puppet()->unpinnedMuscleWeight, fall->muscleWeightDefaultValue);
                AudioSource* own = fall->audioSource.get();
                EXPECT_EQ(own->clip, nullptr);
                EXPECT_FALSE(own->loop);
                EXPECT_FLOAT_EQ(own->volume, 1.0f);
                if (!k.onElder) {
                    EXPECT_FALSE(fall->transform()->Find("Canvas/GreenMaceScreen")->gameObject()->activeSelf());
                } else {
                    // The collision threshold is checked for the elder alone.
                    EXPECT_FLOAT_EQ(fall->IMS->Puppet()->collisionThreshold, 40.0f);
                }
            });
        }
        // Control must come back with the end of the fall, or the player would stay stuck with a
        // standing character.
        EXPECT_TRUE(match.Local(owner)->userControler->enabled());
    }
}

// A held item the fall moved about in the hand takes its role's hand pose again when the fall ends.
TEST(Falls, TheEndOfAFallPutsTheHeldItemBackIntoItsHandPose) {
    Match match;
    ASSERT_TRUE(match.Release());
    // The whole test runs in one call without a step in between, so neither physics nor the
    // network can move the item between the disturbance and the check.
    match.m.On(kToddler, [&] {
        ItemManagerScript* player = GameManager::FindLocalPlayer();
        IHoldable* item = nullptr;
        // Entries may hold no object, and some items refuse this player. If several fit, the last
        // one is used, which makes no difference to the test.
        for (const auto& e : GameManager::itemsList())
            if (IHoldable* h = e.value ? e.value->GetComponent<IHoldable>() : nullptr;
                h && h->CanPlayerPickUpThisObject(player->gameObject()->name()))
                item = h;
        ASSERT_NE(item, nullptr);
        // Set by hand because the test skips the player's own way of picking things up. The cast
        // goes across from the holdable interface to the component side of the same object.
        player->equippedItem = dynamic_cast<Component*>(item);
        item->PickUpObject(player->gameObject()->tag(), player->gameObject()->name());
        Transform* tr = item->Tr();
        // Read after the pick-up, so it is the hand pose for this player's role and not the place
        // where the item lay.
        const Vector3 pose = tr->localPosition();
        const Quaternion turn = tr->localRotation();
        // This shifts the item by about 0.37, far more than the 0.00001 allowed below, so only a
        // real reset can pass.
        tr->SetLocalPosition(pose + Vector3(0.3f, -0.2f, 0.1f));
        tr->SetLocalRotation(Quaternion::Euler(40, 10, 0));
        // Called directly: no fall has been played, so it is the reset alone that must restore the
        // pose.
        dynamic_cast<FallAnimationController*>(player->fallAnimController.get())->ResetFallAnimation();
        EXPECT_LT(Vector3::Distance(tr->localPosition(), pose), 1e-5f);
        EXPECT_LT(Quaternion::Angle(tr->localRotation(), turn), 1e-3f);
    });
}

// A bad duration stops the fall, while a bad name does not: an effect the controller does not know
// gives the plain "Falling" state.
TEST(Falls, AnUnknownEffectStillFallsAndANonFiniteDurationIsRefused) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    m.On(kHost, [&] {
        FallAnimationController* fall = match.Fall(kHost, match.toddler);
        PuppetFallBehaviour* behaviour = fall->FallBehaviour();
        // The refused call has to come first. After a fall had started, an active behaviour would
        // no longer show whether NaN was turned down.
        fall->SetFallAnimation("IsTased", NAN);
        EXPECT_FALSE(behaviour->isActive());
        EXPECT_TRUE(m.log(kHost).Contains("non-finite duration"));
        // Lowered on purpose so that the 1 found afterwards can only come from the fall.
        fall->IMS->Puppet()->unpinnedMuscleWeight = 0.5f;
        fall->SetFallAnimation("IsSneezing", 2.0f);
        EXPECT_TRUE(behaviour->isActive());
        EXPECT_EQ(behaviour->stateName, "Falling");
        EXPECT_FLOAT_EQ(fall->IMS->Puppet()->unpinnedMuscleWeight, 1.0f);
    });
}

// Two ragdoll characters side by side, one fixed step per frame; the first one's right hand grabs.
struct Grabbing : ::testing::Test {
    // The tests share this small world without any network. Both characters come from the same
    // template, and the grabbing hand belongs to the first.
    test::TestWorld w;
    GameObject* holder = nullptr;
    GameObject* held = nullptr;
    Grab* hand = nullptr;
    PuppetBalanceBehaviour* heldBalance = nullptr;

    void SetUp() override {
        World::Scope scope(&w.world());
        GameObject* floor = w.Create("Floor");
        // The box is 1 high and centred at -0.5, so its top is at height 0, where the characters
        // stand.
        floor->transform()->SetPosition({0, -0.5f, 0});
        w.Add<BoxCollider>(floor)->SetSize({40, 1, 40});
        GameObject* tpl = Resources::Load("Characters/RagdollCharacter");
        ASSERT_NE(tpl, nullptr);
        holder = w->Instantiate(tpl);
        held = w->Instantiate(tpl);
        // Moved aside before the first step, because both were created in the same place and their
        // ragdolls would otherwise collide.
        held->transform()->SetPosition({1.5f, 0, 0});
        w.Step();
        Transform* bone = holder->transform()->Find("RagdollRoot/hips/chest/upper_arm_R/forearm_R/hand");
        ASSERT_NE(bone, nullptr);
        hand = bone->gameObject()->GetComponent<Grab>();
        ASSERT_NE(hand, nullptr);
        // Taken from the held character, since a grab acts on the balance of the one who is
        // grabbed.
        heldBalance = held->transform()->Find("RagdollRoot/Behaviours/Puppet")->gameObject()->GetComponent<PuppetBalanceBehaviour>();
    }
    // Paths start below the ragdoll's root, so this finds the physical bones and not those of the
    // animated skeleton.
    Transform* Part(GameObject* character, const std::string& path) {
        return character->transform()->Find("RagdollRoot/" + path);
    }
};

// Records the hand's mass before the grab and follows each change there and back: the joint, the
// mass, the ignored collision and the held character's ability to get up.
TEST_F(Grabbing, AGrabLocksTheOtherPartToTheHandAndTheReleaseUndoesIt) {
    World::Scope scope(&w.world());
    float mass = hand->rb->mass();
    Transform* hips = Part(held, "hips");
    hand->ForceGrab(hips);
    ASSERT_TRUE(hand->grabbed);
    EXPECT_EQ(hand->grabbedObject.get(), hips->gameObject());
    ConfigurableJoint* joint = hand->joint.get();
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->connectedBody(), hips->gameObject()->GetComponent<Rigidbody>());
    EXPECT_EQ(joint->anchor(), Vector3(-0.35f, 0, 0));
    // The six axes are three of movement and three of rotation. With all of them locked the part
    // keeps its place and its angle to the hand.
    for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(joint->motion(axis), ConfigurableJointMotion::Locked) << axis;
    EXPECT_FLOAT_EQ(hand->rb->mass(), mass * 5);
    // Hand and part touch while they are joined. If they still collided, the contact would push
    // against the locked joint.
    EXPECT_TRUE(Physics::GetIgnoreCollision(hand->c.get(), hips->gameObject()->GetComponent<Collider>()));
    // The held character loses its balance and may not get up while held, so it does not fight the
    // hand by trying to stand.
    EXPECT_EQ(heldBalance->state(), PuppetBalanceBehaviour::State::Unpinned);
    EXPECT_FALSE(heldBalance->canGetUp);
    w.Step(10);
    hand->ReleaseGrab();
    // The joint is looked for only after a step, which gives a removal that waits for the end of
    // the frame time to happen.
    w.Step();
    EXPECT_FALSE(hand->grabbed);
    EXPECT_EQ(hand->grabbedObject.get(), nullptr);
    EXPECT_EQ(hand->gameObject()->GetComponent<ConfigurableJoint>(), nullptr);
    EXPECT_FLOAT_EQ(hand->rb->mass(), mass);
    EXPECT_FALSE(Physics::GetIgnoreCollision(hand->c.get(), hips->gameObject()->GetComponent<Collider>()));
    EXPECT_TRUE(heldBalance->canGetUp);
}

// Tries the holder's own hips, a bone outside the ragdoll that has no body to join, and no target
// at all. None of them may leave a joint behind, and the other character must stay on its feet.
TEST_F(Grabbing, OwnPartsAndPartsWithoutABodyAreNotGrabbed) {
    World::Scope scope(&w.world());
    for (Transform* target : {Part(holder, "hips"), held->transform()->Find("Armature/hips"), static_cast<Transform*>(nullptr)}) {
        hand->ForceGrab(target);
        EXPECT_FALSE(hand->grabbed);
        EXPECT_EQ(hand->gameObject()->GetComponent<ConfigurableJoint>(), nullptr);
    }
    EXPECT_EQ(heldBalance->state(), PuppetBalanceBehaviour::State::Puppet);
}

// Covers the two ways a grab can end without the player: the holder falls, or the held character
// disappears.
TEST_F(Grabbing, AHolderWhoLosesBalanceLetsGoButAGoneTargetLeavesTheHandAsItIs) {
    World::Scope scope(&w.world());
    PuppetBalanceBehaviour* own = holder->transform()->Find("RagdollRoot/Behaviours/Puppet")->gameObject()->GetComponent<PuppetBalanceBehaviour>();
    hand->ForceGrab(Part(held, "hips/chest"));
    ASSERT_TRUE(hand->grabbed);
    // No step runs between this and the check, so the hand has to let go within the change of
    // state itself.
    own->SetState(PuppetBalanceBehaviour::State::Unpinned);
    EXPECT_FALSE(hand->grabbed);

    // The holder has to be back in balance before the second grab, or the fall just tested could
    // interfere with it.
    own->SetState(PuppetBalanceBehaviour::State::Puppet);
    // Read after the first release, so it is the plain mass and not the fivefold one.
    float mass = hand->rb->mass();
    hand->ForceGrab(Part(held, "hips/chest/head"));
    ASSERT_TRUE(hand->grabbed);
    // Destroyed at once and not at the end of the frame, so the release below already finds its
    // target gone. The hand then keeps its joint, its raised mass and its grabbed flag.
    w->DestroyImmediate(held);
    hand->ReleaseGrab();
    EXPECT_TRUE(hand->grabbed);
    EXPECT_NE(hand->joint.get(), nullptr);
    EXPECT_FLOAT_EQ(hand->rb->mass(), mass * 5);
}

// The cases lie just around the limits. Downwards the limit is between -49.5 and -50.5. The third
// point has the height that is still allowed but lies about 256 to the side, and the fourth is too
// high.
TEST(Watchdog, ALostRagdollIsHardResetToTheNearestPointOnEveryPeer) {
    struct Case {
        Vector3 where;
        bool reset;
    };
    const Case cases[] = {{{0, -50.5f, 0}, true}, {{0, -49.5f, 0}, false}, {{200, -49.5f, 160}, true}, {{0, 401, 0}, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.where.x << " " << k.where.y << " " << k.where.z);
        Match match;
        OnlineMatch& m = match.m;
        ASSERT_TRUE(match.Release());
        LevelManager* level = m.On(kHost, [] { return LevelManager::instance(); });
        // Without any reset points the search below could not succeed, and the cases without a
        // reset would pass for the wrong reason.
        ASSERT_FALSE(level->resetRagdollPositions.empty());
        // Hold the ragdoll still where it is put: a kinematic capsule and muscles.
        match.Place(kToddler, match.toddler, k.where);
        // These 15 steps, 0.3 s, cover the check on the player's own peer and the message to the
        // others.
        m.mp.Step(15);
        bool reset = false;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Vector3 p = m.On(i, [&] { return match.Copy(i, match.toddler)->transform()->position(); });
            bool near = false;
            // Being within 1 cm of any of the points counts as reset. Each peer is asked for its
            // own list.
            for (const auto& point : m.On(i, [] { return LevelManager::instance()->resetRagdollPositions; }))
                if ((point->position() - p).magnitude() < 0.01f) near = true;
            // The player's own peer decides both ways, reset or not. The other peers are checked
            // only where a reset is expected.
            if (i == kToddler) reset = near;
            if (k.reset) {
                EXPECT_TRUE(near);
            }
        }
        EXPECT_EQ(reset, k.reset);
    }
}

// A muscle's animated target moved `d` metres away from its bone on peer i (the bone stays behind).
void PullTarget(Match& match, int i, const std::string& id, const std::string& muscle, float d) {
    // The gap between a bone and its animated target is what the watchdog measures. Moving the
    // target opens that gap by exactly d along one axis.
    match.m.On(i, [&] {
        RagdollMuscle* m = match.Copy(i, id)->PM->GetMuscle(muscle);
        m->target->SetPosition(m->transform()->position() + Vector3(0, 0, d));
    });
}

TEST(Watchdog, AStuckLimbIsFreedForAMomentAndASevereOneResetsOnTheOwnPeerOnly) {
    // A gap leads to one of three results: nothing, a freed limb, or a reset of the whole ragdoll.
    // Stuck and reset are never both set.
    struct Case {
        const char* muscle;
        float d;
        bool stuck;  // freed on layer 18 on every peer
        bool reset;  // hard-reset by the player's own peer
    };
    // The limit depends on the muscle. A forearm is merely freed at 9.5, while the hips are freed
    // at 5.9 and already cause a reset at 6.0. At 0.9 a forearm counts as normal.
    const Case cases[] = {
        {"forearm_L", 9.5f, true, false}, {"forearm_L", 0.9f, false, false},
        {"hips", 5.9f, true, false},      {"hips", 6.0f, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.muscle << " " << k.d);
        Match match;
        OnlineMatch& m = match.m;
        ASSERT_TRUE(match.Release());
        // Only the toddler's own watchdog runs, so the report comes from its own peer.
        for (int i : {kHost, kElder}) match.Watchdog(i, match.Local(i)->gameObject()->name())->SetEnabled(false);
        // Ends any pause still running from the start of the match, so the watchdog looks again at
        // once.
        match.Watchdog(kToddler, match.toddler)->limbCheckCD = 0;
        // This has to come before the target is moved, or the pins would start to pull the bone
        // after it and close the gap.
        m.On(kToddler, [&] { match.Local(kToddler)->PM->pinWeight = 0; });  // the bone stays behind
        PullTarget(match, kToddler, match.toddler, k.muscle, k.d);
        // Four steps, 0.08 s, are enough for the report to reach all peers and still well within
        // the 0.4 s during which the limb is free.
        m.mp.Step(4);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            m.On(i, [&] {
                RagdollPuppet* pm = match.Copy(i, match.toddler)->PM.get();
                RagdollMuscle* muscle = pm->GetMuscle(k.muscle);
                // Compared both ways, so a limb that was freed without need fails as well.
                EXPECT_EQ(muscle->gameObject()->layer() == 18, k.stuck);
                if (k.stuck) {
                    // A freed limb also raises the pin power from 1 to 8, which must go back
                    // together with the layer.
                    EXPECT_FLOAT_EQ(pm->pinPower, 8.0f);
                }
                Vector3 p = match.Copy(i, match.toddler)->transform()->position();
                bool atResetPoint = false;
                for (const auto& point : LevelManager::instance()->resetRagdollPositions)
                    if ((point->position() - p).magnitude() < 0.01f) atResetPoint = true;
                EXPECT_EQ(atResetPoint, k.reset);
                // A reset keeps the colliders off for a moment.
                if (k.reset) {
                    EXPECT_FALSE(pm->GetMuscle("hips")->colliders().front()->enabled());
                }
            });
        }
        // The freed limb returns to the toddler bone layer 0.4 s later, the pins to their power.
        m.mp.Step(25);
        // The 25 steps make 0.5 s, a little more than the 0.4 s the limb is free. After a reset
        // the same two values must be in place.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            m.On(i, [&] {
                RagdollPuppet* pm = match.Copy(i, match.toddler)->PM.get();
                if (k.stuck || k.reset) {
                    EXPECT_EQ(pm->GetMuscle(k.muscle)->gameObject()->layer(), 20);
                    EXPECT_FLOAT_EQ(pm->pinPower, 1.0f);
                }
            });
        }
        // Neither a freed limb nor a reset is an error, so a warning on any peer fails the case.
        for (int i = 0; i < 3; ++i) for (const LogLine& l : m.log(i).lines()) if (l.level != LogLevel::Info) ADD_FAILURE() << "peer " << i << ": " << l.text;
    }
}

// Two separate questions: how long a pause holds the watchdog back, and what happens to reports
// that fit nobody.
TEST(Watchdog, APausedWatchdogWaitsAndAReportForAnUnknownPlayerOrMuscleIsSkipped) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    LimbDetection* own = match.Watchdog(kToddler, match.toddler);
    own->limbCheckCD = 2.0f;  // as a thrown item's hit would
    // -60 is beyond the lower limit, so the watchdog would reset the ragdoll straight away if it
    // were not paused.
    match.Place(kToddler, match.toddler, {0, -60, 0});
    m.mp.Step(90);  // 1.8 s
    // About 0.2 s of the pause are left, so the player must still be down there. Another 20 steps
    // bring the time to 2.2 s, past its end, and the height then shows the reset.
    EXPECT_LT(m.On(kToddler, [&] { return match.Local(kToddler)->transform()->position().y; }), -55.0f);
    m.mp.Step(20);
    EXPECT_GT(m.On(kToddler, [&] { return match.Local(kToddler)->transform()->position().y; }), -55.0f);

    // Made directly on the host's copy. The third report names a real player and a real muscle but
    // an unknown action, which has to pass without harm.
    m.On(kHost, [&] {
        LimbDetection* watchdog = match.Watchdog(kHost, match.toddler);
        watchdog->CallSpecificFunction("Player 999", "HardReset", "");
        watchdog->CallSpecificFunction(match.toddler, "LimbStuck", "tail");
        watchdog->CallSpecificFunction(match.toddler, "Wiggle", "hips");
    });
    EXPECT_TRUE(m.log(kHost).Contains("a hard reset for an unknown player 'Player 999' skipped"));
    EXPECT_TRUE(m.log(kHost).Contains("a stuck limb 'tail' that " + match.toddler + " does not have skipped"));
}

}  // namespace
}  // namespace kw
