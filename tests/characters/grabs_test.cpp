// The elder's two toddler grabs in the match test level, host and clients in one process: the level-3 grab
// with its three tears, the tasks they complete, the bleed-out calls and the head tear's death; the insanity
// ramp; the steroid power-up on every elder of every peer and its rip in half. Under latency the tearing
// event can reach a peer before the hold does, a cut animation never tears, and the elder's own client can
// send what her grab does not allow: every peer still tears each hold once and the server refuses the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "characters/Grab.h"
#include "characters/GrabToddlerScript.h"
#include "characters/HealthScript.h"
#include "characters/MyThirdPersonCharacter.h"
#include "characters/SteroidGrabScript.h"
#include "characters/VorlaKickingScript.h"
#include "characters/VorlaSprintScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "online/SpectateScript.h"
#include "online/TaskManagers.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Light.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"
#include "tests/online/OnlineMatch.h"

namespace kw {

namespace {

using test::OnlineMatch;

// Turns seconds into a count of 0.02 s steps, the unit that Step and StepUntil take. The quotient
// is rounded because 0.02f is not exact and a bare cast could drop a step: 0.5 s has to give 25,
// not 24.
int Frames(float seconds) { return static_cast<int>(std::lround(seconds / 0.02f)); }

// The network of a case: its name, the latency each way and the share of sends lost.
struct Net {
    // Goes to SCOPED_TRACE, so a failure in a loop over networks says which one it came from.
    std::string what;
    // Latency is in seconds one way, so 1.0 makes a round trip of two seconds; a loss of 0.2 drops
    // about one send in five.
    double latency = 0, loss = 0;
    NetConditions conditions() const {
        NetConditions c;
        c.latency = latency;
        c.lossRate = loss;
        return c;
    }
};

// One match with the elder, her toddlers and the helpers that drive them. Construct it, then call
// Ready before anything else: the names in elder and toddlers are empty until the players exist.
// Peer numbers are indices into the sides list, and peer 0 is the host.
struct GrabMatch {
    OnlineMatch m;
    int elderPeer = 0;
    std::vector<int> toddlerPeers;
    std::string elder;
    std::vector<std::string> toddlers;

    // Kept here from construction until Ready hands them to the hub.
    NetConditions conditions;

    // The conditions hold from the release on: the join itself is not what these tests are about.
    explicit GrabMatch(std::vector<std::string> sides, NetConditions net = {})
        : m(sides, -1, 1), conditions(net) {
        // The level name has to be set before Ready starts the match with Run.
        m.level = "MatchTestLevel";
        // Side "1" is the elder and anything else a toddler: {"0", "1", "0"} gives elderPeer 1 and
        // toddlerPeers {0, 2}. The fixture keeps one elder, so with several the last one listed
        // would win.
        for (int i = 0; i < static_cast<int>(sides.size()); ++i) {
            if (sides[static_cast<size_t>(i)] == "1") elderPeer = i;
            else toddlerPeers.push_back(i);
        }
    }
    // Joins, waits for the release, then records names, stills the watchdogs, applies the network
    // conditions and parks the characters. False means that a step budget ran out before the
    // players joined or were released; the fixture is then unusable, which is why the tests assert
    // on it.
    bool Ready() {
        if (!m.Run(static_cast<size_t>(m.peers()), 1200) || !m.StepUntilReleased(1500)) return false;
        elder = Local(elderPeer)->gameObject()->name();
        // Filled in the order of toddlerPeers, so toddlers[k] is always the player who is local on
        // toddlerPeers[k]. The rip test relies on that pairing.
        for (int i : toddlerPeers) toddlers.push_back(Local(i)->gameObject()->name());
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                // Nothing walks these characters: the watchdogs would reset the ragdolls the tests place.
                for (const auto& e : GameManager::playersList())
                    if (Behaviour* watchdog = static_cast<Behaviour*>(e.value->gameObject()->GetComponent("LimbDetection")))
                        watchdog->SetEnabled(false);
            });
        m.mp.hub().SetConditions(conditions);
        // The elder starts at the origin and the toddlers wait well out of reach: the first at
        // (-30, 0, 40) is 50 m from her, the next ones 5 m further along x. A test then brings in
        // just the toddler it needs.
        Place(elder, {0, 0, 0});
        for (size_t k = 0; k < toddlers.size(); ++k) Place(toddlers[k], {-30.0f - 5.0f * static_cast<float>(k), 0, 40});
        return true;
    }
    // Local is the player that peer i controls itself; Copy is how peer i sees any player, its own
    // included. Input and controls are checked on the first, replicated state on the second.
    ItemManagerScript* Local(int i) { return m.LocalPlayer(i); }
    ItemManagerScript* Copy(int i, const std::string& id) { return m.Player(i, id); }
    template <class T>
    T* Part(int i, const std::string& id) {
        // The player is dereferenced without a check, so the id must belong to someone present on
        // peer i. A component that is absent gives null, which EnableLevelGrab uses for the kick
        // script.
        return m.Player(i, id)->GetComponent<T>();
    }
    GrabToddlerScript* Grab3(int i) { return Part<GrabToddlerScript>(i, elder); }
    SteroidGrabScript* Roids(int i) { return Part<SteroidGrabScript>(i, elder); }
    // Moves a character on every peer directly instead of over the network, so the distances agree
    // everywhere at once, even under latency or loss.
    void Place(const std::string& id, Vector3 p, float yaw = 0) {
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                // The lookup runs inside On, so it finds this peer's own copy of the player.
                ItemManagerScript* player = GameManager::FindPlayerByID(id);
                player->transform()->SetPositionAndRotation(p, Quaternion::Euler(0, yaw, 0));
                // A kinematic body with its capsule switched off neither falls nor gets pushed
                // away when the two characters stand close together, so the distance a test sets
                // up stays put.
                if (Rigidbody* body = player->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
                player->GetComponent<CapsuleCollider>()->SetEnabled(false);
                // The ragdoll has to be moved as well as the root transform, or its muscles would
                // be left behind at the old spot.
                player->PM->Teleport(p, Quaternion::Euler(0, yaw, 0), true);
                // Pushes the new transforms into physics now, so that queries made before the next
                // step already see them.
                Physics::SyncTransforms();
            });
    }
    // The level's rule script switching the level-3 grab on, on every peer.
    void EnableLevelGrab(float coolDown) {
        // Sets the fields directly on each peer, so the grab is on everywhere when this returns
        // and no step is needed in between.
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                GrabToddlerScript* grab = Grab3(i);
                grab->isEnabled = true;
                grab->grabCoolDown = coolDown;
                // The kick script is switched off because GrabAt starts the grab with the kick
                // key.
                if (auto* kick = Part<VorlaKickingScript>(i, elder)) kick->SetEnabled(false);
            });
    }
    // Activates the power-up on the elder's peer alone and lets the network carry it to the
    // others. The wait ends when each peer's steroid script reports itself enabled; only then is
    // the test's own cooldown written on each of them.
    void TakeRoids(float coolDown) {
        m.On(elderPeer, [&] { Local(elderPeer)->PTC()->ActivateRoidsOnVorlies(); });
        m.mp.StepUntil([&] {
            for (int i = 0; i < m.peers(); ++i)
                if (!Roids(i)->isEnabled) return false;
            return true;
        });
        for (int i = 0; i < m.peers(); ++i) Roids(i)->grabCoolDown = coolDown;
    }
    // The key stays down for one whole step so that the input polling sees it, and the step after
    // the release makes the next Tap count as a new press.
    void Tap(int i, KeyCode key) {
        m.world(i).System<InputSystem>().PressKey(key);
        m.mp.Step(1);
        m.world(i).System<InputSystem>().ReleaseKey(key);
        m.mp.Step(1);
    }
    // The toddler stands 1.5 m in front of her, facing her, so the prompt shows; then the kick key.
    void GrabAt(const std::string& toddler, ElderGrab* own) {
        // Drives a grab through real input; own must be the script on the elder's own peer. The
        // asserts leave only this helper, so after a fatal failure the calling test carries on.
        // Call it with the cooldown run out: if grabbingCD is still above zero, the loop is
        // skipped, no key is pressed and the old grab passes for a new one.
        Place(elder, {0, 0, 0});
        // She looks along +z at yaw 0, so a toddler at z = 1.5 with yaw 180 looks back at her.
        Place(toddler, {0, 0, 1.5f}, 180);
        // The key goes down while the prompt shows (again, if the toddler's ragdoll swayed out of reach).
        for (int k = 0; k < 100 && own->grabbingCD <= 0; ++k) {
            // Up to 200 steps, 4 s, are allowed for the prompt to come back before each press.
            m.mp.StepUntil([&] { return own->CanGrab(); }, 200);
            ASSERT_TRUE(own->CanGrab()) << "no prompt for " << toddler;
            Tap(elderPeer, KeyBindings::KickGrandsonKey());
        }
        // A cooldown above zero is the sign that the press was accepted, both here and as the end
        // of the loop.
        ASSERT_GT(own->grabbingCD, 0.0f) << "the grab never started";
    }
    // The level script's bleed-out countdown calls on this peer: its start and each further tear.
    int Bleeds(int i) {
        // Adds the two kinds of log line: one start and one further tear make 2. Counting lines
        // also reveals a call that was made twice.
        return static_cast<int>(m.log(i).Count("Level3Script: a toddler bleeds") + m.log(i).Count("Level3Script: a further tear"));
    }
    // Gives the index of the current task, or -1 where the peer has no such task manager. The
    // tests compare differences from an earlier reading, so they do not depend on the task the
    // level starts with. The casts give both branches one common type.
    int TaskIndex(int i, bool vorla) {
        return m.On(i, [&] {
            TaskSequencer* s = vorla ? static_cast<TaskSequencer*>(VorlaTaskManager::instance())
                                     : static_cast<TaskSequencer*>(ToddlerTaskManager::instance());
            return s ? s->CurrentTaskIndex : -1;
        });
    }
    // False both for an inactive object and for a path that does not exist, so a destroyed part
    // counts as not shown. Only the object's own flag is read; an inactive parent goes unnoticed.
    bool Shown(int i, const std::string& id, const char* path) {
        Transform* t = Copy(i, id)->transform()->Find(path);
        return t && t->gameObject()->activeSelf();
    }
    // Searches for a substring from line index from onwards; the default of 0 searches the whole
    // log.
    bool Logged(int i, const std::string& what, size_t from = 0) {
        const auto& lines = m.log(i).lines();
        for (size_t k = from; k < lines.size(); ++k)
            if (lines[k].text.find(what) != std::string::npos) return true;
        return false;
    }
    // Serves as a bookmark: taken before an action and passed to Logged, it keeps an earlier
    // identical line from satisfying the check.
    size_t Lines(int i) { return m.log(i).lines().size(); }
};

TEST(GrabToddler, TearsTheArmTheShoulderAndTheHeadInOrderCompletingATaskEach) {
    GrabMatch match({"0", "1"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[0];
    const int toddlerPeer = match.toddlerPeers[0];
    match.EnableLevelGrab(4.0f);
    GrabToddlerScript* own = match.Grab3(match.elderPeer);
    // Readings from the host before the first tear; the table below counts from them.
    const int elderTasks = match.TaskIndex(0, true), toddlerTasks = match.TaskIndex(0, false);

    // What each peer must show once the tear has happened. The three counts are running totals
    // since the start of the test, not gains per tear.
    struct Tear {
        std::string what;
        bool arm, shoulderWound, armWound, neckWound, headShown;
        int bleeds, elderDone, toddlerDone;
    };
    // A wound replaces the one before it on the arm: the arm wound shows after the first tear and
    // is gone after the second, while the shoulder wound stays through the third. The head tear
    // adds no bleed-out call, so the count stays at 2, yet it completes the elder's third task.
    // The toddlers' task moves on at the first tear only.
    const std::vector<Tear> tears = {
        {"the arm", false, false, true, false, true, 1, 1, 1},
        {"the shoulder", false, true, false, false, true, 2, 2, 1},
        {"the head", false, true, false, true, false, 2, 3, 1},
    };
    for (size_t n = 0; n < tears.size(); ++n) {
        const Tear& t = tears[n];
        SCOPED_TRACE(t.what);
        match.GrabAt(target, own);
        // The hold comes from the animation's seizing event, the tear from its tearing event.
        m.mp.StepUntil([&] { return own->Holding(); }, Frames(2.0f));
        EXPECT_TRUE(own->Holding());
        // grabAmount counts finished tears, so in round n = 1 the wait ends when it reaches 2.
        m.mp.StepUntil([&] { return own->grabAmount > static_cast<float>(n); }, Frames(4.0f));
        // The wait watched only the elder's peer; a few more steps let the others reach the same
        // tear.
        m.mp.Step(5);
        for (int i = 0; i < m.peers(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(match.Grab3(i)->grabAmount, static_cast<float>(n + 1));
            EXPECT_EQ(match.Shown(i, target, "NewToddlerSkinMesh/LeftArm"), false);
            EXPECT_EQ(match.Shown(i, target, "NewToddlerSkinMesh/SkinRoot/spine/chest1/shoulder_L/upper_arm_L/ArmWound"), t.armWound);
            EXPECT_EQ(match.Shown(i, target, "NewToddlerSkinMesh/SkinRoot/spine/chest1/shoulder_L/ShoulderWound"), t.shoulderWound);
            EXPECT_EQ(match.Shown(i, target, "NewToddlerSkinMesh/SkinRoot/spine/chest1/NeckWound"), t.neckWound);
            EXPECT_EQ(match.Shown(i, target, "NewToddlerSkinMesh/Head"), t.headShown);
            EXPECT_EQ(match.Bleeds(i), t.bleeds);
        }
        EXPECT_EQ(match.TaskIndex(0, true) - elderTasks, t.elderDone);
        EXPECT_EQ(match.TaskIndex(0, false) - toddlerTasks, t.toddlerDone);
        // Covers the 3 s until the torn piece is in her hand and also outlasts the 4 s cooldown,
        // without which the next GrabAt would press nothing.
        m.mp.Step(Frames(4.0f));
        if (n < 2) {
            // The torn piece is her held item on every peer 3 s after the tear.
            for (int i = 0; i < m.peers(); ++i) {
                // The assert guards the dereference below. The piece is recognised by its child
                // object: LeftArm after the first tear, Shoulder after the second.
                Component* held = match.Copy(i, match.elder)->equippedItem.get();
                ASSERT_NE(held, nullptr) << i;
                EXPECT_NE(held->transform()->Find(n == 0 ? "LeftArm" : "Shoulder"), nullptr) << i;
            }
        }
    }
    // The head tear killed the toddler, and it stays down after the release.
    for (int i = 0; i < m.peers(); ++i) {
        ItemManagerScript* t = match.Copy(i, target);
        EXPECT_EQ(t->PM->state(), RagdollPuppet::State::Dead) << i;
        EXPECT_FALSE(t->Puppet()->canGetUp) << i;
    }
    // 6 s after the head tear it falls from her hand and the grab is over.
    m.mp.Step(Frames(3.0f));
    // About 7.1 s have passed since the head tear: 5 steps, then 4 s, then 3 s. That is past the 6
    // s mark on each peer.
    for (int i = 0; i < m.peers(); ++i) {
        EXPECT_FALSE(match.Grab3(i)->enabled()) << i;
        EXPECT_EQ(match.Grab3(i)->vorlasHandTr->Find("ToddlerHeadProp(Clone)"), nullptr) << i;
    }
    // Read on the toddler's own peer, so the line shows that the tear ran there too and not only
    // for the elder.
    EXPECT_TRUE(match.Logged(toddlerPeer, "tore the head of " + target));
}

// Runs the same grab on three networks with a fresh match each time. The extra tearing events are
// called directly on each peer, so they arrive at a known moment whatever the latency does.
TEST(GrabToddler, EveryPeerTearsEachHoldOnceWhateverTheEventsAndTheLatency) {
    for (const Net& net : std::vector<Net>{{"no latency", 0, 0}, {"a second each way", 1.0, 0}, {"latency and loss", 0.3, 0.2}}) {
        SCOPED_TRACE(net.what);
        // Elder on a client: her own tearing event may come before her own hold.
        GrabMatch match({"0", "1", "0"}, net.conditions());
        ASSERT_TRUE(match.Ready());
        OnlineMatch& m = match.m;
        // The second toddler is local on peer 2, so elder, target and host are three different
        // peers.
        const std::string target = match.toddlers[1];
        match.EnableLevelGrab(4.0f);

        // A tear before any hold does nothing on any peer.
        for (int i = 0; i < m.peers(); ++i) m.On(i, [&] { match.Grab3(i)->ReleaseToddler(); });
        m.mp.Step(2);
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(match.Grab3(i)->grabAmount, 0.0f) << i;

        match.GrabAt(target, match.Grab3(match.elderPeer));
        // The tearing event once more on every peer during the hold: one hold, one tear.
        bool doubled[3] = {false, false, false};
        // The condition does work as well as testing: as soon as a peer has counted its tear, that
        // peer gets one more tearing event, and its flag prevents a third. The 12 s budget leaves
        // room for the slow network, where a message needs a second each way.
        m.mp.StepUntil(
            [&] {
                for (int i = 0; i < m.peers(); ++i)
                    if (!doubled[i] && match.Grab3(i)->grabAmount >= 1) {
                        m.On(i, [&] { match.Grab3(i)->ReleaseToddler(); });
                        doubled[i] = true;
                    }
                return doubled[0] && doubled[1] && doubled[2];
            },
            Frames(12.0f));
        // Gives a wrongly accepted second tear time to show up in the counts.
        m.mp.Step(Frames(1.0f));
        for (int i = 0; i < m.peers(); ++i) {
            SCOPED_TRACE(i);
            // Still 1 after the doubled event. This also fails for a peer that never tore and so
            // stayed at 0.
            EXPECT_EQ(match.Grab3(i)->grabAmount, 1.0f);
            EXPECT_FALSE(match.Grab3(i)->Holding());
            EXPECT_EQ(match.Bleeds(i), 1);
            EXPECT_FALSE(match.Shown(i, target, "NewToddlerSkinMesh/LeftArm"));
            // The shoulder mesh goes with the second tear, so its presence shows that just the
            // first stage ran.
            EXPECT_TRUE(match.Shown(i, target, "NewToddlerSkinMesh/Shoulder"));
        }
    }
}

// Sends commands straight from the elder's client, past the checks her own script makes before a
// grab, and looks for the refusal in the host's log. A long cooldown and a real grab in the middle
// set up the cases that need one.
TEST(GrabToddler, TheServerRefusesWhatHerOwnGrabDoesNotAllow) {
    GrabMatch match({"0", "1", "0"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    // near is brought within reach and is local on peer 2; far stays parked and is the host's own
    // player.
    const std::string near = match.toddlers[1], far = match.toddlers[0];
    GrabToddlerScript* own = match.Grab3(match.elderPeer);
    // Sends from the elder's peer, then gives the host three steps to receive the command and
    // answer it.
    auto send = [&](const std::function<void()>& fn) {
        m.On(match.elderPeer, fn);
        m.mp.Step(3);
    };
    // Looks only at the host's log, and only after the bookmark, because several cases expect the
    // same command name.
    auto refused = [&](const std::string& what, size_t from) { return match.Logged(0, "refused " + what, from); };

    size_t from = match.Lines(0);
    match.Place(near, {0, 0, 1.5f}, 180);
    // Names, distance and sender are all in order here; what is lacking is the grab being switched
    // on.
    send([&] { own->SendCommand("CmdRotateToddlerToVorla", match.elder, near); });
    EXPECT_TRUE(refused("CmdRotateToddlerToVorla", from)) << "before the level switched the grab on";

    // 15 s is long enough for the second start, sent further down during the hold, to fall inside
    // the cooldown.
    match.EnableLevelGrab(15.0f);
    // A label for the trace, the command to send, and the command name expected in the refusal.
    struct Case {
        std::string what;
        std::function<void()> send;
        std::string command;
    };
    // No grab has started yet. The first case passes a name other than the sender's own; the
    // second and third name a toddler out of reach and a player who does not exist; the rest are
    // steps that only make sense after a grab, or that touch another player.
    const std::vector<Case> cases = {
        {"another elder's name", [&] { own->SendCommand("CmdRotateToddlerToVorla", far, near); }, "CmdRotateToddlerToVorla"},
        {"a toddler 40 m away", [&] { own->SendCommand("CmdRotateToddlerToVorla", match.elder, far); }, "CmdRotateToddlerToVorla"},
        {"a player who left", [&] { own->SendCommand("CmdRotateToddlerToVorla", match.elder, std::string("Player 999")); },
         "CmdRotateToddlerToVorla"},
        {"a hold without a grab", [&] { own->SendCommand("CmdGrabToddler", Vector3(0, 0, 1), match.elder, near); },
         "CmdGrabToddler"},
        {"the animation without a grab", [&] { own->SendCommand("CmdSyncTriggerCall", match.elder); }, "CmdSyncTriggerCall"},
        {"her ragdoll released without a grab", [&] { own->SendCommand("CmdSyncRagdollMode", false, match.elder); },
         "CmdSyncRagdollMode"},
        {"another player's ragdoll", [&] { own->SendCommand("CmdSyncRagdollMode", true, near); }, "CmdSyncRagdollMode"},
        {"a camera release of a toddler she never grabbed",
         [&] { own->SendCommand("CmdResetToddlersCameraControl", match.elder, far); }, "CmdResetToddlersCameraControl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so that a refusal from the case before cannot count for this
        // one.
        from = match.Lines(0);
        send(c.send);
        EXPECT_TRUE(refused(c.command, from));
        // Checked on the near toddler's own peer: a refused command must not reach the other
        // clients as a hold.
        EXPECT_FALSE(match.Grab3(match.toddlerPeers[1])->Holding());
    }

    // An honest grab, then a second hold of it, a second start inside the cooldown and a hold of NaN.
    match.GrabAt(near, own);
    // Waits for the host's copy to hold, not the elder's, since it is the host's state that the
    // next commands are judged against.
    m.mp.StepUntil([&] { return match.Grab3(0)->Holding(); }, Frames(2.0f));
    // These go out one after another while the hold lasts, 3 steps each, 12 steps or 0.24 s in
    // total. NaN has its own case because it compares false with everything, so a plain "too far"
    // test would let it through.
    const std::vector<Case> during = {
        {"a second hold", [&] { own->SendCommand("CmdGrabToddler", Vector3(0, 0, 1), match.elder, near); }, "CmdGrabToddler"},
        {"a hold of NaN", [&] { own->SendCommand("CmdGrabToddler", Vector3(NAN, 0, 0), match.elder, near); }, "CmdGrabToddler"},
        {"a start inside the cooldown", [&] { own->SendCommand("CmdRotateToddlerToVorla", match.elder, near); },
         "CmdRotateToddlerToVorla"},
        {"a second animation", [&] { own->SendCommand("CmdSyncTriggerCall", match.elder); }, "CmdSyncTriggerCall"},
    };
    for (const Case& c : during) {
        SCOPED_TRACE(c.what);
        from = match.Lines(0);
        send(c.send);
        EXPECT_TRUE(refused(c.command, from));
    }
    // The honest grab must still end in exactly one tear on each peer: the refused commands
    // neither cancel it nor add to it.
    m.mp.Step(Frames(3.0f));
    for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(match.Grab3(i)->grabAmount, 1.0f) << i;
}

// The elder is the host here. No tearing event comes, so the hold has to end by its own time
// limit, maxHoldTime.
TEST(GrabToddler, ACutAnimationLetsTheToddlerGoAndFreesHer) {
    GrabMatch match({"1", "0"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[0];
    match.EnableLevelGrab(4.0f);
    GrabToddlerScript* own = match.Grab3(match.elderPeer);
    match.GrabAt(target, own);
    m.mp.StepUntil([&] { return own->Holding(); }, Frames(2.0f));
    ASSERT_TRUE(own->Holding());
    // Cut short: every peer's animator leaves the grab before its tearing moment.
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] { match.Copy(i, match.elder)->animator->Play("Grounded Directional", 0); });
    // Half a second beyond the limit, so that peers whose hold began slightly later have timed out
    // too.
    m.mp.Step(Frames(own->maxHoldTime + 0.5f));
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(match.Grab3(i)->Holding());
        EXPECT_EQ(match.Grab3(i)->grabAmount, 0.0f);
        EXPECT_TRUE(match.Logged(i, "saw no tear"));
    }
    // The controls are checked on the elder's own peer. Letting go must undo both sides of the
    // hold: her locked controls and the toddler's inability to get up.
    EXPECT_TRUE(match.Local(match.elderPeer)->userControler->enabled());
    EXPECT_TRUE(match.Copy(match.elderPeer, target)->Puppet()->canGetUp);
}

TEST(GrabToddler, MissingPartsAndPlayersWhoLeftSkipTheirStepAndTheTearStillCounts) {
    GrabMatch match({"0", "1"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[0];
    match.EnableLevelGrab(4.0f);
    // A hold naming a player who has left holds nothing on any peer.
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] { match.Grab3(i)->RpcGrabToddler(Vector3(0, 0, 1), match.elder, std::string("Player 999")); });
    // The call above was made directly on each peer, so nothing had to travel and the result can
    // be checked without a step.
    for (int i = 0; i < m.peers(); ++i) {
        EXPECT_FALSE(match.Grab3(i)->Holding()) << i;
        EXPECT_TRUE(match.Logged(i, "names no player ('Player 999')")) << i;
    }
    // The toddler has lost its arm's mesh parts and wounds, the elder her right-hand grab, on every peer.
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            Transform* t = match.Copy(i, target)->transform();
            // The arm wound is a child of upper_arm_L, so destroying that bone takes the wound
            // along with it.
            for (const char* path : {"NewToddlerSkinMesh/LeftArm", "NewToddlerSkinMesh/LeftHand",
                                     "NewToddlerSkinMesh/SkinRoot/spine/chest1/shoulder_L/upper_arm_L"})
                World::Current()->Destroy(t->Find(path)->gameObject());
            // The Grab component sits somewhere below the forearm muscle; the true argument makes
            // the search include inactive objects.
            RagdollMuscle* forearm = match.Copy(i, match.elder)->PM->GetMuscle("forearm_R");
            World::Current()->Destroy(forearm->gameObject()->GetComponentInChildren<Grab>(true));
        });
    // One step lets the destruction finish before the grab looks for these parts.
    m.mp.Step(1);
    const int elderTasks = match.TaskIndex(0, true);
    GrabToddlerScript* own = match.Grab3(match.elderPeer);
    match.GrabAt(target, own);
    m.mp.StepUntil([&] { return own->grabAmount >= 1; }, Frames(5.0f));
    m.mp.Step(5);
    // Each absent part is logged and passed over, while the tear count, the bleed-out call and the
    // elder's task go on as in a whole grab.
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(match.Grab3(i)->grabAmount, 1.0f);
        EXPECT_EQ(match.Bleeds(i), 1);
        EXPECT_TRUE(match.Logged(i, "has no right-hand grab"));
        EXPECT_TRUE(match.Logged(i, target + " has no upper_arm_L"));
    }
    EXPECT_EQ(match.TaskIndex(0, true) - elderTasks, 1);
}

TEST(Insanity, OneRampDimsTheLevelRaisesTheBlendAndTheSprintAndEndsOnCreepyMusic) {
    GrabMatch match({"1", "0"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const int peer = match.toddlerPeers[0];
    // A directional intensity of -1 means that no such light was found, which a real intensity
    // cannot be confused with.
    struct Lights {
        float dir = -1;
        std::vector<float> points;
    };
    // Collects the intensities in the peer's own world. The point lights are later compared by
    // index, so the search has to list them in the same order each time.
    auto lights = [&](int i) {
        return m.On(i, [] {
            Lights l;
            for (Light* light : FindObjectsOfType<Light>()) {
                if (light->gameObject()->name() == "Directional Light") l.dir = light->intensity;
                if (light->gameObject()->name() == "Point Light") l.points.push_back(light->intensity);
            }
            return l;
        });
    };
    const Lights before = lights(peer);
    ASSERT_GT(before.dir, 0.0f) << "the match test level has a directional light";
    // With two or more point lights the test can tell a ramp that reaches them all from one that
    // stops at the first.
    ASSERT_GE(before.points.size(), 2u) << "and point lights";
    AudioSource* music = m.On(peer, [] { return NetworkController::instance()->GetComponent<AudioSource>(); });
    ASSERT_NE(music, nullptr);
    // A known starting volume: halfway through the ramp it should be 0.4.
    music->volume = 0.8f;
    const Color sky = m.On(peer, [] { return RenderSettings::ambientSkyColor(); });
    // Without a directional light on the elder's peer the rest of the ramp still runs.
    m.On(match.elderPeer, [] {
        for (Light* light : FindObjectsOfType<Light>())
            if (light->gameObject()->name() == "Directional Light") World::Current()->Destroy(light->gameObject());
    });
    m.mp.Step(1);

    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            GrabToddlerScript* g = match.Grab3(i);
            // A ramp of one second makes elapsed time and the Insanity value the same number. The
            // second call comes straight after the first and must be ignored.
            g->secondsUntilInsane = 1.0f;
            g->BeginInsanity();
            g->BeginInsanity();
        });
    m.mp.Step(Frames(0.5f));
    GrabToddlerScript* grab = match.Grab3(peer);
    const float half = grab->IMS->animator->GetFloat("Insanity");
    // After 25 steps a single ramp stands at 0.5, where two would already be at 1.0. The tolerance
    // of 0.05 allows for being a step or two out.
    EXPECT_NEAR(half, 0.5f, 0.05f) << "a second call would have doubled the ramp";
    Lights mid = lights(peer);
    // Lights fall in proportion to the ramp: an intensity of 1.0 should read 0.5 here, give or
    // take 0.06, which is three steps' worth.
    EXPECT_NEAR(mid.dir, before.dir * 0.5f, before.dir * 0.06f);
    for (size_t k = 0; k < mid.points.size(); ++k) EXPECT_NEAR(mid.points[k], before.points[k] * 0.5f, before.points[k] * 0.06f);
    EXPECT_NEAR(music->volume, 0.4f, 0.05f);

    // Brings the total to 1.1 s, just past the end of the ramp.
    m.mp.Step(Frames(0.6f));
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        GrabToddlerScript* g = match.Grab3(i);
        EXPECT_GE(g->IMS->animator->GetFloat("Insanity"), 1.0f);
        EXPECT_NEAR(g->GetComponent<VorlaSprintScript>()->sprintSpeed, 3.05f, 0.02f);
        EXPECT_TRUE(match.Logged(i, "is insane"));
    }
    Lights after = lights(peer);
    EXPECT_NEAR(after.dir, 0.0f, 0.03f);
    for (float p : after.points) EXPECT_NEAR(p, 0.0f, 0.03f);
    Color dark = m.On(peer, [] { return RenderSettings::ambientSkyColor(); });
    EXPECT_LT(dark.r, sky.r);
    EXPECT_GT(dark.r, grab->ambientDarknessColor.r) << "the sky approaches the dark colour and never jumps to it";
    // The elder's peer lost its directional light beforehand, so dir keeps its -1 while the point
    // lights have still gone dark.
    const Lights noDirectional = lights(match.elderPeer);
    EXPECT_LT(noDirectional.dir, 0.0f);
    for (float p : noDirectional.points) EXPECT_NEAR(p, 0.0f, 0.03f);

    // 1 s after the ramp's nominal end the creepy music plays at 0.5 without a stored volume.
    m.On(peer, [] { PlayerPrefs::DeleteKey("BackgroundMusicVolume"); });
    // Now 2.1 s since the start (25, 30 and 50 steps), just past the 2.0 s at which the music
    // should change. The stored volume was deleted first because it would take the place of the
    // default.
    m.mp.Step(Frames(1.0f));
    // An assert, since the clip's name is read through the pointer next.
    ASSERT_NE(music->clip, nullptr);
    EXPECT_EQ(music->clip->name, "Creepy_Music_Loop");
    EXPECT_FLOAT_EQ(music->volume, 0.5f);
    // A later call starts nothing.
    m.On(peer, [&] { grab->BeginInsanity(); });
    // A restarted ramp would have fallen back and read about 0.3 by now.
    m.mp.Step(Frames(0.3f));
    EXPECT_GE(grab->IMS->animator->GetFloat("Insanity"), 1.0f);
}

TEST(SteroidGrab, ThePowerUpReachesEveryElderOnEveryPeer) {
    GrabMatch match({"0", "1"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    // Lowered on the host so that the test can tell a refill from a mere rise of the maximum: 35
    // must become 200.
    m.On(0, [&] { match.Part<HealthScript>(0, match.elder)->health = 35.0f; });
    match.TakeRoids(6.0f);
    m.mp.Step(Frames(1.0f));
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        ItemManagerScript* elder = match.Copy(i, match.elder);
        HealthScript* health = elder->GetComponent<HealthScript>();
        EXPECT_EQ(health->MaxHealth, 200.0f);
        EXPECT_EQ(health->health, 200.0f);
        EXPECT_EQ(elder->energyRegen, 11.0f);
        EXPECT_EQ(elder->GetComponent<MyThirdPersonCharacter>()->m_MoveSpeedMultiplier, 4.0f);
        EXPECT_EQ(elder->animator->runtimeAnimatorController()->name, "VorlaSteroidCharacter");
        // This test never calls EnableLevelGrab, so it is the power-up itself that switched the
        // kick off.
        EXPECT_FALSE(elder->GetComponent<VorlaKickingScript>()->enabled());
        EXPECT_EQ(elder->Puppet()->collisionResistance, 100.0f);
    }
}

// Both toddlers are ripped in turn in one match. The first rip must leave the match running and
// free the elder for the second, which leaves nobody.
TEST(SteroidGrab, RipsEachToddlerOnceOnEveryPeerAndTheLastRipWinsTheMatch) {
    for (const Net& net : std::vector<Net>{{"no latency", 0, 0}, {"latency and loss", 0.4, 0.2}}) {
        SCOPED_TRACE(net.what);
        GrabMatch match({"0", "1", "0"}, net.conditions());
        ASSERT_TRUE(match.Ready());
        OnlineMatch& m = match.m;
        match.TakeRoids(2.0f);
        SteroidGrabScript* own = match.Roids(match.elderPeer);
        for (size_t k = 0; k < 2; ++k) {
            const std::string target = match.toddlers[k];
            const int toddlerPeer = match.toddlerPeers[k];
            SCOPED_TRACE(target);
            match.GrabAt(target, own);
            // Waits for the death on the slowest peer, not just the elder's; with loss and 0.4 s
            // of latency the peers get there at different times.
            m.mp.StepUntil(
                [&] {
                    for (int i = 0; i < m.peers(); ++i)
                        if (!match.Copy(i, target)->PTC()->isDead) return false;
                    return true;
                },
                Frames(10.0f));
            m.mp.Step(Frames(1.0f));
            for (int i = 0; i < m.peers(); ++i) {
                SCOPED_TRACE(i);
                ItemManagerScript* t = match.Copy(i, target);
                EXPECT_TRUE(t->PTC()->isDead);
                EXPECT_EQ(t->PM->state(), RagdollPuppet::State::Dead);
                EXPECT_FALSE(t->Puppet()->canGetUp);
                EXPECT_FALSE(match.Shown(i, target, "NewToddlerSkinMesh/Head"));
                EXPECT_EQ(match.Roids(i)->vorlaToResetID, "");
                // The count goes from 1 after the first rip to 0 after the second, on each peer. A
                // toddler counted twice would show a wrong number here.
                EXPECT_TRUE(match.Logged(i, "ripped " + target + " in half; " + std::to_string(1 - k) + " toddlers left"));
            }
            // The ripped toddler is no longer the nearest one.
            EXPECT_NE(m.On(match.elderPeer, [] { return GameManager::FindClosestPlayerByTag({0, 0, 0}, "Toddler"); }),
                      match.Copy(match.elderPeer, target));
            // Checked only after the first rip, because the second one ends the match.
            if (k == 0) {
                EXPECT_TRUE(match.Local(match.elderPeer)->userControler->enabled()) << "the first rip frees her";
                EXPECT_TRUE(match.Local(toddlerPeer)->GetComponent<SpectateScript>()->enabled()) << "it spectates";
            }
            // Outlasts the 2 s cooldown, so the next GrabAt really presses the key.
            m.mp.Step(Frames(2.5f));
        }
        for (int i = 0; i < m.peers(); ++i) EXPECT_TRUE(match.Logged(i, "no toddler is left")) << i;
    }
}

TEST(SteroidGrab, ACutAnimationFreesTheLockedElder) {
    GrabMatch match({"0", "1"});
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    match.TakeRoids(2.0f);
    SteroidGrabScript* own = match.Roids(match.elderPeer);
    const std::string target = match.toddlers[0];
    match.GrabAt(target, own);
    m.mp.StepUntil([&] { return own->Holding(); }, Frames(2.0f));
    ASSERT_TRUE(own->Holding());
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] { match.Copy(i, match.elder)->animator->Play("Grounded Directional", 0); });
    // Locked, and locked again every second, while the rip might still come.
    m.mp.Step(Frames(3.0f));
    // Three seconds after the cut she is still locked: the cut alone does not free her, only the
    // end of the hold does.
    EXPECT_FALSE(match.Local(match.elderPeer)->userControler->enabled());
    // Together with the 3 s before, this is well past maxHoldTime for each peer.
    m.mp.Step(Frames(own->maxHoldTime));
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(match.Roids(i)->Holding());
        EXPECT_EQ(match.Roids(i)->vorlaToResetID, "");
        // The hold ended without a rip, so the toddler is alive on each peer.
        EXPECT_FALSE(match.Copy(i, target)->PTC()->isDead);
    }
    EXPECT_TRUE(match.Local(match.elderPeer)->userControler->enabled());
    // A rip that comes after the let-go rips nothing.
    m.On(match.elderPeer, [&] { own->RipInHalf(); });
    // RipInHalf was called directly on the elder's peer; two steps give a wrongly accepted rip
    // time to take effect.
    m.mp.Step(2);
    EXPECT_FALSE(match.Copy(match.elderPeer, target)->PTC()->isDead);
}

}  // namespace
}  // namespace kw
