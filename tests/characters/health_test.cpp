// The elder's hit points and every character's knock-outs in a match test level with a host and two
// clients: the bar each elder claims on the level canvas, the bar, number and floating text on every peer
// after server damage and relay updates, death by rounding and death once, and knock-out lengths as the
// ragdoll's get-up delay on every peer, with the host's own elder treated like any other.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "characters/ConsciousScript.h"
#include "characters/HealthScript.h"
#include "items/Consumable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// Used in two ways: as damage that must be refused, and as the length and get-up delay of a
// knock-out on a dead elder.
constexpr float kInf = std::numeric_limits<float>::infinity();

// One simulation step is 0.02 s. Rounding matters because a float quotient can land just under a
// whole number, and cutting it off would lose a step: 3 s gives 150 and 0.94 s gives 47.
int Frames(float seconds) { return static_cast<int>(std::lround(seconds / 0.02f)); }

// One match with a side per peer, where "1" marks an elder. Constructing it starts nothing. The
// helpers that look up the elder need a successful Release first, because that is what fills in
// her name.
struct Match {
    OnlineMatch m;
    int elder;  // the peer that plays the (first) elder
    std::string elderName;

    // At least one side must be "1", because the search for the elder stops nowhere else. {"0",
    // "1", "0"} gives peer 1, and {"1", "0", "0"} gives peer 0, the host.
    explicit Match(std::vector<std::string> sides) : m(sides) {
        m.level = "MatchTestLevel";
        elder = 0;
        while (sides[static_cast<size_t>(elder)] != "1") ++elder;
    }
    // `afterMenu` runs once the menu scene (with the level canvas) is up on every peer.
    bool Release(const std::function<void()>& afterMenu = {}) {
        // The order matters to callers: the hook runs while the menu's canvas exists but before
        // the lobby, the server and the level, so a test can change the bars before an elder
        // claims one.
        m.LoadMenu();
        if (afterMenu) afterMenu();
        m.MakeLobby();
        m.StartServer();
        m.LoadLevel();
        m.StartHost();
        for (int i = 1; i < m.peers(); ++i) m.StartClient(i);
        bool up = m.StepUntilAll(static_cast<size_t>(m.peers()));
        m.mp.Step(2);
        if (!up) {
            // When a peer does not come up, the warnings and errors of all peers go into the test
            // report, since the cause is often in another peer's log.
            for (int i = 0; i < m.peers(); ++i)
                for (const LogLine& l : m.log(i).lines())
                    if (l.level != LogLevel::Info) ADD_FAILURE() << "peer " << i << ": " << l.text;
            return false;
        }
        // The level counts as ready once each peer has its own LevelManager and that one says
        // released. Tests that act earlier could find players missing on a slower peer.
        bool ok = m.mp.StepUntil(
            [&] {
                for (int i = 0; i < m.peers(); ++i) {
                    LevelManager* level = m.On(i, [] { return LevelManager::instance(); });
                    if (!level || !level->released()) return false;
                }
                return true;
            },
            800);
        // Asked on the elder's own peer, because the local player is a different character on each
        // peer. After a failed release the name stays empty.
        if (ok) elderName = m.On(elder, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
        return ok;
    }
    // Peer i's copy of the elder's health and knock-out components.
    HealthScript* Health(int i) {
        // The lookup runs inside On(i), which makes the singletons and static lookups answer for
        // peer i. The result is null when that peer has no such player, so one character gives
        // three different components across the match.
        return m.On(i, [&] {
            ItemManagerScript* p = GameManager::FindPlayerByID(elderName);
            return p ? p->GetComponent<HealthScript>() : nullptr;
        });
    }
    // Takes a player's name instead of using the elder's, because toddlers can be knocked out too
    // and the last test looks at one.
    ConsciousScript* Conscious(int i, const std::string& player) {
        return m.On(i, [&] {
            ItemManagerScript* p = GameManager::FindPlayerByID(player);
            return p ? p->GetComponent<ConsciousScript>() : nullptr;
        });
    }
    // Peer i's bar for the elder, found by its claimed name.
    Transform* Bar(int i) {
        // Claiming renames a bar from "HealthBar" to the elder's name, so a null result also tells
        // a test that the claim failed on this peer.
        return m.On(i, [&]() -> Transform* {
            NetworkController* nc = NetworkController::instance();
            Transform* canvas = nc ? nc->transform()->Find("LevelCanvas") : nullptr;
            return canvas ? canvas->Find(elderName) : nullptr;
        });
    }
    // Looks for a part of the text in warnings and errors only, so an Info line with the same
    // words does not count.
    bool Logged(int i, const std::string& part) {
        for (const LogLine& l : m.log(i).lines())
            if (l.level != LogLevel::Info && l.text.find(part) != std::string::npos) return true;
        return false;
    }
};

// What a player on one peer would see of the elder's health, together with the value her component
// holds there.
struct Shown {
    std::string number, floating;
    float scale;
    Color color;
    float health;
};

// Reads the widgets themselves instead of working out the expected text from the health, so a bar
// that was not refreshed shows up as a difference.
Shown Show(Match& match, int i) {
    HealthScript* hs = match.Health(i);
    Transform* bar = match.Bar(i);
    Shown s{};
    // A missing component or bar gives empty texts and zeros. The comparison in the test then
    // fails with a message instead of the test crashing. A dead elder is still told apart, as her
    // bar shows "0" and not an empty text.
    if (!hs || !bar) return s;
    s.number = bar->Find("Bar/HealthText")->gameObject()->GetComponent<Text>()->text;
    Text* floating = bar->Find("HealthDropDownText")->gameObject()->GetComponent<Text>();
    s.floating = floating->text;
    s.color = floating->color;
    s.scale = bar->Find("Bar/GreenHealthBar")->localScale().x;
    s.health = hs->health;
    return s;
}

// One match is carried through the whole test: the fresh bar, a chain of changes, the fading of
// the text and finally the steroid. Each part starts from the health the part before it left
// behind.
TEST(Health, EachElderClaimsABarAndEveryPeerShowsTheSameHealth) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Transform* bar = match.Bar(i);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->gameObject()->activeSelf());
        EXPECT_TRUE(bar->GetChild(0)->gameObject()->activeSelf());
        EXPECT_EQ(Show(match, i).number, "100");
        EXPECT_EQ(Show(match, i).scale, 1.0f);
        // The second bar is still free for another elder.
        Transform* free = m.On(i, [] { return NetworkController::instance()->transform()->Find("LevelCanvas/HealthBar"); });
        EXPECT_NE(free, nullptr);
    }

    // A change and what all three peers must show after it. The cases are not independent, so
    // moving or removing one changes the expected texts of those after it.
    struct Case {
        std::string what;
        float damage;       // server damage, or
        float relayHealth;  // the relay's new value on every peer (when damage is NaN)
        std::string number, floating;
        float scale;
        bool green;
    };
    // NaN cannot be a real damage value here, so it marks the cases that go through UpdateHealth.
    // It has to be tested with isnan, since NaN compares unequal even to itself.
    const float kRelay = std::numeric_limits<float>::quiet_NaN();
    // The chain runs 100, 88, 95, 90.5, 90.5. The scale is the health divided by 100. From 95 to
    // 90.5 the change is -4.5, shown as -4 because halves round to the even number. Damage on the
    // server stores a rounded health, while a relay value keeps its decimals.
    const std::vector<Case> cases = {
        // 87.5 shows rounded to the even 88; 12.5 damage shows as 12.
        {"server damage 12.5", 12.5f, 0, "88", "-12HP", 0.88f, false},
        {"a relay heal to 95", kRelay, 95.0f, "95", "+7HP", 0.95f, true},
        {"a relay value with decimals", kRelay, 90.5f, "90.5", "-4HP", 0.905f, false},
        // A heal that finds the same value again repeats the last change's text.
        {"the same value again", kRelay, 90.5f, "90.5", "-4HP", 0.905f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // UpdateHealth changes just the copy it is called on, so the test calls it on all three
        // peers. Damage is dealt once on the host and must reach the clients over the network.
        if (std::isnan(c.damage))
            for (int i = 0; i < 3; ++i) m.On(i, [&] { match.Health(i)->UpdateHealth(c.relayHealth); });
        else
            m.On(0, [&] { match.Health(0)->TakeDamage(c.damage, match.elderName); });
        // Six steps, 0.12 s, let the server's change reach both clients and her client's answer
        // come back, while the floating text is still far from its 3 s end.
        m.mp.Step(6);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            Shown s = Show(match, i);
            EXPECT_EQ(s.number, c.number);
            EXPECT_EQ(s.floating, c.floating);
            EXPECT_NEAR(s.scale, c.scale, 1e-5f);
            // The green channel alone tells the two colours apart: full for a heal, none for
            // damage.
            EXPECT_EQ(s.color.g, c.green ? 1.0f : 0.0f);
            EXPECT_FALSE(match.Health(i)->isDead);
        }
    }

    // The floating text falls from its start and is gone 3 s after the last change.
    for (int i = 0; i < 3; ++i) {
        Transform* bar = match.Bar(i);
        float start = bar->Find("HealthDropDownStartPosition")->position().y;
        // The text must be more than 0.1 below its start marker, so a text that merely jitters in
        // place would not pass.
        EXPECT_LT(bar->Find("HealthDropDownText")->position().y, start - 0.1f);
    }
    // The steps already taken since the last change come on top of these 150, so the 3 s have
    // surely run out on each peer.
    m.mp.Step(Frames(3.0f));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Show(match, i).floating, "");
        EXPECT_FALSE(match.Health(i)->isDropping);
    }

    // After the steroid, 100 hit points fill half the bar.
    for (int i = 0; i < 3; ++i)
        m.On(i, [&] {
            // The bar is full at 200 after this, so 100 / 200 gives the expected scale of 0.5.
            // Both calls are made on each peer by hand, because neither is sent on from here.
            match.Health(i)->OnSteroid();
            match.Health(i)->UpdateHealth(100.0f);
        });
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Show(match, i).scale, 0.5f, 1e-6f);
}

// Death follows from the rounded health, not from the exact one: an elder with 0.4 left is dead.
// The end state and the guard against dying twice are checked on each peer's own copy.
TEST(Health, DamageThatRoundsToZeroKillsTheElderOnceOnEveryPeer) {
    // Runs with a client as the elder and then with the host as the elder, since the host is
    // server and owner at once. Each line-up needs a new match because the elder ends it dead.
    for (const std::vector<std::string>& sides : {std::vector<std::string>{"0", "1", "0"}, {"1", "0", "0"}}) {
        SCOPED_TRACE(sides[0] == "1" ? "the host's elder" : "a client's elder");
        Match match(sides);
        ASSERT_TRUE(match.Release());
        OnlineMatch& m = match.m;
        // 100 - 99 leaves exactly 1, the lowest whole value that still counts as alive.
        m.On(0, [&] { match.Health(0)->TakeDamage(99.0f, match.elderName); });
        m.mp.Step(6);
        ASSERT_FALSE(match.Health(1)->isDead);
        // 1 - 0.6 leaves 0.4 on the server, which rounds to 0.
        m.On(0, [&] { match.Health(0)->TakeDamage(0.6f, match.elderName); });
        m.mp.Step(6);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            HealthScript* hs = match.Health(i);
            EXPECT_TRUE(hs->isDead);
            EXPECT_EQ(hs->health, 0.0f);
            EXPECT_EQ(Show(match, i).number, "0");
            EXPECT_EQ(Show(match, i).scale, 0.0f);
            ConsciousScript* cs = match.Conscious(i, match.elderName);
            PuppetBalanceBehaviour* balance = cs->Balance();
            ASSERT_NE(balance, nullptr);
            EXPECT_FALSE(balance->canGetUp);
            // A dead body is fully limp and may not get up. Both are needed: without the second,
            // the balance behaviour could stand her up again.
            EXPECT_EQ(balance->unpinnedMuscleWeight, 0.0f);
            EXPECT_EQ(m.On(i, [&] { return cs->PM->state(); }), RagdollPuppet::State::Dead);
            // A second death changes nothing.
            balance->unpinnedMuscleWeight = 0.25f;
            // The first death set this weight to 0, so the 0.25 put there just before is a marker.
            // Running the death steps again would overwrite it.
            m.On(i, [&] { hs->Die(); });
            EXPECT_EQ(balance->unpinnedMuscleWeight, 0.25f);
            // A knock-out on a dead elder keeps her down for good, on that peer alone.
            m.On(i, [&] { cs->OnConcussed(2.0f); });
            // The 2 s asked for are replaced by infinity, both in the stored length and in the
            // delay, so no timer can end this knock-out.
            EXPECT_EQ(cs->KnockOutDuration, kInf);
            EXPECT_EQ(balance->getUpDelay, kInf);
        }
    }
}

// Calls the death directly on the host's copy, without any damage before it, and so checks the
// path from the server's call to the three ragdolls on its own.
TEST(Health, TheServersDeathCallLaysTheElderDownOnEveryPeerOnce) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    m.On(0, [&] { match.Health(0)->CmdOnDeath(); });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(match.Health(i)->isDead);
        PuppetBalanceBehaviour* balance = match.Conscious(i, match.elderName)->Balance();
        EXPECT_EQ(balance->state(), PuppetBalanceBehaviour::State::Unpinned);
        EXPECT_FALSE(balance->canGetUp);
        // A marker again: death leaves 0 here, so 0.25 survives the second call only if that call
        // is ignored on this peer.
        balance->unpinnedMuscleWeight = 0.25f;
    }
    m.On(0, [&] { match.Health(0)->CmdOnDeath(); });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(match.Conscious(i, match.elderName)->Balance()->unpinnedMuscleWeight, 0.25f);
}

// A missing bar must cost client 2 nothing but the display. Health still has to be stored there,
// and the other peers must not notice.
TEST(Health, AnElderWithoutAFreeBarLogsAndTheMatchGoesOn) {
    Match match({"0", "1", "0"});
    // On client 2 every bar is taken already.
    ASSERT_TRUE(match.Release([&] {
        // Done in the hook because the bars must be gone before the elder appears and looks for
        // one. Bars are recognised by their name, so renaming is enough to make them look claimed.
        match.m.On(2, [] {
            for (Transform* t : NetworkController::instance()->transform()->Find("LevelCanvas")->children())
                if (t->gameObject()->name() == "HealthBar") t->gameObject()->SetName("Taken");
        });
    }));
    OnlineMatch& m = match.m;
    EXPECT_TRUE(match.Logged(2, "found no unclaimed HealthBar"));
    EXPECT_FALSE(match.Logged(1, "found no unclaimed HealthBar"));
    EXPECT_EQ(match.Bar(2), nullptr);
    // The damage takes all copies to 90. The relay value of 80 is then given to the two clients
    // alone, so the host keeps 90 and client 2 shows that a copy without a bar still takes both
    // kinds of change.
    m.On(0, [&] { match.Health(0)->TakeDamage(10.0f, match.elderName); });
    m.mp.Step(6);
    for (int i : {1, 2}) m.On(i, [&] { match.Health(i)->UpdateHealth(80.0f); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(match.Health(i)->health, i == 0 ? 90.0f : 80.0f);
    EXPECT_EQ(Show(match, 1).number, "80");
}

// Refusal has two halves: the health stays at 100 on all peers, and the peer that got the value
// logs it.
TEST(Health, BadValuesAreRefusedWithALogLine) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m.On(0, [&] {
        // NaN needs a check of its own, because comparisons such as less-than are false for it and
        // it would pass a plain range check. Once subtracted, it would turn the health into NaN
        // for good.
        match.Health(0)->TakeDamage(nan, match.elderName);
        match.Health(0)->TakeDamage(kInf, match.elderName);
        match.Health(0)->TakeDamage(-20.0f, match.elderName);
        match.Conscious(0, match.elderName)->OnConcussed(nan);
    });
    // Given to the client's own copy, so the refusal is expected in the log of peer 1 and not in
    // the host's.
    m.On(1, [&] { match.Health(1)->UpdateHealth(nan); });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(match.Health(i)->health, 100.0f);
    EXPECT_TRUE(match.Logged(0, "refused damage nan"));
    EXPECT_TRUE(match.Logged(0, "refused damage inf"));
    EXPECT_TRUE(match.Logged(0, "refused damage -20"));
    EXPECT_TRUE(match.Logged(0, "knock-out of NaN"));
    EXPECT_TRUE(match.Logged(1, "refused health nan"));
}

// Her client takes part in showing damage by echoing it to the server. The server therefore has to
// tell a true echo from a false one, and it must turn down commands that would change health,
// death or knock-outs.
TEST(Health, TheElderClientsOwnCommandsNeverOverrideTheServer) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    m.On(0, [&] { match.Health(0)->TakeDamage(12.0f, match.elderName); });
    m.mp.Step(6);
    // Her client's honest echo of that damage was accepted without a refusal.
    EXPECT_FALSE(match.Logged(0, "refused CmdUpdateHealthUI"));
    // The first call claims a heal of 12 to 100, which never happened. The second names the right
    // health, 88, but a change of 500 in place of 12, so both values have to match what the server
    // knows.
    m.On(1, [&] {
        HealthScript* hs = match.Health(1);
        hs->CallCmdUpdateHealthUI(100.0f, 12.0f, true, match.elderName);
        hs->CallCmdUpdateHealthUI(88.0f, 500.0f, false, match.elderName);
    });
    // SendCommand goes through the network by the command's name. Calling CmdAddHealth and the
    // others as plain methods would run their bodies on the client's own copy and test nothing on
    // the server.
    m.On(1, [&] {
        // Sent as commands from her client: the server alone runs the bodies.
        match.Health(1)->SendCommand("CmdAddHealth", 50.0f, std::string(), match.elderName);
        match.Health(1)->SendCommand("CmdOnDeath");
        match.Conscious(1, match.elderName)->SendCommand("CmdOnConcussed", 5.0f);
    });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(match.Health(i)->health, 88.0f);
        EXPECT_FALSE(match.Health(i)->isDead);
        // The text of the true damage is still showing, so the false updates did not reach the
        // display of any peer either.
        EXPECT_EQ(Show(match, i).floating, "-12HP");
        EXPECT_EQ(match.Conscious(i, match.elderName)->KnockOutDuration, 0.0f);
    }
    // This log line means something only because the same text was checked to be absent after the
    // true echo.
    EXPECT_TRUE(match.Logged(0, "refused CmdUpdateHealthUI"));
    EXPECT_TRUE(match.Logged(0, "refused CmdAddHealth"));
    EXPECT_TRUE(match.Logged(0, "refused CmdOnDeath"));
    EXPECT_TRUE(match.Logged(0, "refused CmdOnConcussed"));
}

// 100 - 30 + 20 gives 90, below the limit, so the full 20 is shown. Another 50 would make 140 and
// is cut to 100.
TEST(Health, AServerHealIsCappedAtTheMostOnEveryPeer) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    m.On(0, [&] { match.Health(0)->TakeDamage(30.0f, match.elderName); });
    m.mp.Step(6);
    m.On(0, [&] { match.Health(0)->CmdAddHealth(20.0f, "", match.elderName); });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(match.Health(i)->health, 90.0f);
        EXPECT_EQ(Show(match, i).floating, "+20HP");
    }
    m.On(0, [&] { match.Health(0)->CmdAddHealth(50.0f, "", match.elderName); });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(match.Health(i)->health, 100.0f);
        EXPECT_EQ(Show(match, i).number, "100");
    }
}

// Three things must come together: the peer plays the elder, the object she looks at carries the
// pickup's tag, and the key has been pressed and let go. Each is taken away once to show that it
// is needed.
TEST(Health, TheElderLookingAtAHealthPickupSwitchesItsColliderOff) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    // A pickup 3 m in front of her camera on her own peer, and the same on the host.
    struct Pickup {
        Collider* collider;
    };
    // Uses the camera of peer i's copy of the elder. The pickup lies straight along its forward
    // direction, so a look from that camera meets it wherever she was placed.
    auto place = [&](int i, const std::string& tag) {
        return m.On(i, [&] {
            Camera* cam = match.Health(i)->cam.get();
            GameObject* go = World::Current()->CreateGameObject("Consumable 900");
            go->SetTag(tag);
            go->AddComponent<Consumable>();
            auto* box = go->AddComponent<BoxCollider>();
            Vector3 forward = cam->transform()->forward();
            go->transform()->SetPosition(cam->transform()->position() + forward * 3.0f);
            return Pickup{box};
        });
    };
    Pickup mine = place(1, "Consumable");
    Pickup onHost = place(0, "Consumable");
    m.mp.Step(2);
    // The key goes down here and comes up only after the check in between, which separates the
    // press from the release as the trigger.
    m.world(1).System<InputSystem>().PressKey(KeyCode::E);
    m.mp.Step(2);
    EXPECT_TRUE(mine.collider->enabled());  // pressing is not enough
    m.world(1).System<InputSystem>().ReleaseKey(KeyCode::E);
    m.world(0).System<InputSystem>().PressKey(KeyCode::E);
    m.world(0).System<InputSystem>().ReleaseKey(KeyCode::E);
    m.mp.Step(2);
    EXPECT_FALSE(mine.collider->enabled());
    // Only the elder's own peer looks; the host plays a toddler.
    EXPECT_TRUE(onHost.collider->enabled());
    // Something not tagged as a pickup stays.
    mine.collider->gameObject()->SetTag("Untagged");
    // The earlier look switched the collider off, so it must be on again before a second look can
    // show anything.
    mine.collider->SetEnabled(true);
    m.world(1).System<InputSystem>().PressKey(KeyCode::E);
    m.world(1).System<InputSystem>().ReleaseKey(KeyCode::E);
    m.mp.Step(2);
    EXPECT_TRUE(mine.collider->enabled());
}

// Peer i's get-up delay and limp weight of `player`'s balance behaviour.
std::pair<float, float> GetUp(Match& match, int i, const std::string& player) {
    // The template's values are {1, 0.5}. During a knock-out that takes effect the pair is the
    // length and 0, a fully limp body.
    PuppetBalanceBehaviour* b = match.Conscious(i, player)->Balance();
    return {b->getUpDelay, b->unpinnedMuscleWeight};
}

// Follows one knock-out after another through time and checks three values on all peers: the
// delay, the limp weight and the stored length. The stored length stays after the delay has gone
// back, so it cannot be used to tell whether she is still down.
TEST(KnockOut, TheServersLengthBecomesTheGetUpDelayOnEveryPeer) {
    struct Step {
        float at;            // seconds since the case began
        float knockOut;      // asked for on the server then (NaN: only check)
        float delay, limp;   // every peer's balance behaviour afterwards
        float stored;        // every peer's KnockOutDuration
    };
    const float check = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string what;
        std::vector<Step> steps;
    };
    // A new knock-out restarts the wait for the revert. 3 s asked for at 1 s ends at 4 s, hence
    // the checks at 3.8 and 4.2. 10 s asked for at 1 s ends at 11 s, and the check at 3.5 shows
    // that the older revert, due at 3 s, no longer comes.
    const std::vector<Case> cases = {
        {"0.5 s is raised to 1 s, which every peer ignores", {{0, 0.5f, 1, 0.5f, 0}}},
        {"1.5 s holds 1.5 s, then reverts", {{0, 1.5f, 1.5f, 0, 1.5f}, {1.4f, check, 1.5f, 0, 1.5f}, {1.7f, check, 1, 0.5f, 1.5f}}},
        {"5000 s is stored but leaves the delay", {{0, 5000, 1, 0.5f, 5000}}},
        {"a 3 s knock-out 1 s into a 10 s one reverts 3 s later",
         {{0, 10, 10, 0, 10}, {1, 3, 3, 0, 3}, {3.8f, check, 3, 0, 3}, {4.2f, check, 1, 0.5f, 3}}},
        {"a 10 s knock-out 1 s into a 3 s one cancels its revert",
         {{0, 3, 3, 0, 3}, {1, 10, 10, 0, 10}, {3.5f, check, 10, 0, 10}, {11.2f, check, 1, 0.5f, 10}}},
    };
    for (const std::vector<std::string>& sides : {std::vector<std::string>{"0", "1", "0"}, {"1", "0", "0"}}) {
        SCOPED_TRACE(sides[0] == "1" ? "the host's elder" : "a client's elder");
        Match match(sides);
        ASSERT_TRUE(match.Release());
        OnlineMatch& m = match.m;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Every case starts from the template's values on every peer.
            for (int i = 0; i < 3; ++i)
                m.On(i, [&] {
                    // The cases share one match, so a revert still waiting from an earlier case is
                    // cancelled first, or it could fire in the middle of this one. The stored
                    // length is cleared by hand because the revert does not touch it.
                    ConsciousScript* cs = match.Conscious(i, match.elderName);
                    cs->CancelInvoke();
                    cs->KnockOutDuration = 0;
                    cs->RevertToDefaultGetUpDelay();
                });
            // Time since the case began. The three steps after a knock-out count too: after one at
            // 0 s the clock stands at 0.06, so reaching 1 s takes another 47 steps, not 50.
            float now = 0;
            for (const Step& s : c.steps) {
                m.mp.Step(Frames(s.at - now));
                now = s.at;
                if (!std::isnan(s.knockOut)) {
                    m.On(0, [&] { match.Conscious(0, match.elderName)->OnConcussed(s.knockOut); });
                    m.mp.Step(3);
                    now += 0.06f;
                }
                for (int i = 0; i < 3; ++i) {
                    SCOPED_TRACE("peer " + std::to_string(i) + " at " + std::to_string(s.at));
                    // Exact equality works for these floats because the expected delays are set
                    // values and not sums built up over the steps.
                    EXPECT_EQ(GetUp(match, i, match.elderName), std::make_pair(s.delay, s.limp));
                    EXPECT_EQ(match.Conscious(i, match.elderName)->KnockOutDuration, s.stored);
                }
            }
        }
    }
}

// The calls run on client 1's copies, once for another player and once for its own. Neither may
// change anything, not even on the client that made them.
TEST(KnockOut, AClientAskingForAKnockOutAchievesNothing) {
    Match match({"1", "0", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    // The elder is the host's; client 1 asks for her knock-out and for its own.
    std::string own = m.On(1, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
    m.On(1, [&] {
        match.Conscious(1, match.elderName)->OnConcussed(5.0f);
        match.Conscious(1, own)->OnConcussed(5.0f);
    });
    m.mp.Step(6);
    for (int i = 0; i < 3; ++i)
        for (const std::string& who : {match.elderName, own}) {
            // The template's delay and limp weight, and below them a stored length of 0, show that
            // the request left no trace.
            EXPECT_EQ(GetUp(match, i, who), std::make_pair(1.0f, 0.5f));
            EXPECT_EQ(match.Conscious(i, who)->KnockOutDuration, 0.0f);
        }
}

}  // namespace
}  // namespace kw
