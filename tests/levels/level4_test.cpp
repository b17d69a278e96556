// The fourth level with the multi-peer harness on a small house of its own (tests/levels/scenes): the oven
// countdown's rounding, colour bands, pulse and single oven fire; the offering on the pedestal and the
// judgement that sets the demon on one role; the demon's hunt through the breakable door, its kills and its
// report; each of the level's endings with the same end texts on every peer; and the level events that a
// client sends refused.
#include <gtest/gtest.h>

#include <map>

#include "items/BreakableDoor.h"
#include "levels/DemonAI.h"
#include "levels/Level4Script.h"
#include "levels/TaskOvenDelay.h"
#include "game/IFireLevel.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "platform/anim/Animator.h"
#include "tests/levels/level34_fixture.h"

namespace kw {
namespace {

using test::LevelMatch;

constexpr int kHost = 0;  // the elder hosts

struct Level4 : LevelMatch {
    explicit Level4(std::vector<std::string> characters = {"1", "0"}) : LevelMatch("Level4TestLevel", std::move(characters)) {}
    Level4Script* Script(int i) { return Level<Level4Script>(i); }
    DemonAI* Demon(int i) { return Script(i)->demon.get(); }
    std::string Elder() { return LocalName(kHost); }
    CookingTrayTask* Tray(int i) {
        return On(i, [&] { return m.world(i).FindObjectOfType<CookingTrayTask>(true); });
    }
    // The tray goes into the elder's hand on every peer, as the relay's tray call does.
    void TrayToElder() {
        std::string elder = Elder();
        for (int i = 0; i < peers(); ++i) On(i, [&] { Tray(i)->PickUpCookingTray(elder); });
        m.mp.Step(2);
    }
    void Fall(int budget) {
        for (int i = 0; i < peers(); ++i)
            On(i, [&] {
                Tray(i)->dropCookiesAmount = budget;
                Tray(i)->DropCookies();
            });
    }
    size_t Bowls(int i) {
        return On(i, [&] {
            size_t n = 0;
            for (GameObject* go : m.world(i).objects())
                if (go && go->name() == "CandyBowl(Clone)") ++n;
            return n;
        });
    }
};

TEST(Level4Oven, TheCountdownRoundsToHundredthsTurnsColourByItsBandsPulsesAndFiresOnce) {
    Level4 t;
    ASSERT_TRUE(t.Start());
    t.ServerEvent("PlaceInOven");
    // Every peer's own countdown, step by step: the shown text and its colour by value.
    std::map<std::string, Color> colours[2];
    std::vector<int> sizes;
    for (int f = 0; f < 1560; ++f) {
        t.m.mp.Step(1);
        for (int i = 0; i < 2; ++i)
            t.On(i, [&] {
                Text* text = t.Script(i)->ovenTimer.get();
                if (t.Script(i)->isBaking) colours[i][text->text] = text->color;
                if (i == kHost && t.Script(i)->hasPulseStarted) sizes.push_back(text->fontSize);
            });
    }
    struct Band {
        const char* shown;
        Color colour;
    };
    const Band bands[] = {{"0.28", Color::white()}, {"0.26", Color::white()}, {"0.02", Color::white()},
                          {"0", Color::green()},    {"-9.98", Color::green()}, {"-10", Color::yellow()},
                          {"-19.98", Color::yellow()}, {"-20", Color::red()},  {"-29.98", Color::red()},
                          {"-30", Color::red()},    {"-30.5", Color::red()}};
    for (int i = 0; i < 2; ++i)
        for (const Band& b : bands) {
            ASSERT_TRUE(colours[i].count(b.shown)) << "peer " << i << " never showed " << b.shown;
            EXPECT_TRUE(colours[i][b.shown] == b.colour) << "peer " << i << " at " << b.shown;
        }
    // Hundredths only, however long it runs.
    for (const auto& [shown, colour] : colours[kHost]) EXPECT_LE(shown.size(), 6u) << shown;
    // The pulse starts from the text's own size at yellow, grows to 75 and shrinks to 50, then reaches for 100.
    ASSERT_GT(sizes.size(), 200u);
    EXPECT_EQ(sizes.front(), 61);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.begin() + 200), 76);
    EXPECT_EQ(*std::min_element(sizes.begin() + 20, sizes.begin() + 200), 49);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 101);
    // One oven fire, made by the server and seen by everyone.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "Level4Script: the oven has caught fire"), 1) << "peer " << i;
        EXPECT_EQ(t.Bowls(i), 1u) << "peer " << i;
    }
    // Turning the oven off stops the countdown where it is.
    t.ServerEvent("TurnOvenOff");
    t.m.mp.Step(3);
    float stopped = t.Script(1)->ovenTimeRemaning;
    t.m.mp.Step(20);
    EXPECT_EQ(t.Script(1)->ovenTimeRemaning, stopped);
    EXPECT_FALSE(t.On(1, [&] { return t.Script(1)->ovenTimer->transform()->parent()->gameObject()->activeSelf(); }));
}

TEST(Level4Offering, TheJudgementSetsTheDemonOnTheElderBelowFourCookiesAndOnTheToddlersFromFour) {
    struct Case {
        int budget;
        int falls;
        int cookies;
        const char* prey;
    };
    const Case cases[] = {{3, 0, 4, "Toddler"}, {1, 1, 3, "Vorla"}, {3, 1, 2, "Vorla"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cookies) + " cookies");
        Level4 t;
        ASSERT_TRUE(t.Start());
        t.TrayToElder();
        for (int k = 0; k < c.falls; ++k) t.Fall(c.budget);
        t.ServerEvent("PlaceOnPedestal");
        t.m.mp.Step(2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Script(i)->offeringAmount, c.cookies) << "peer " << i;
        EXPECT_FALSE(t.On(kHost, [&] { return t.Local(kHost)->animator->GetBool("IsHoldingTray"); }));
        t.ServerEvent("JudgeOffering");
        t.m.mp.Step(2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(t.On(i, [&] { return t.Script(i)->verticalGate->GetComponent<Animator>()->GetBool("Open"); }));
            EXPECT_FALSE(t.Demon(i)->isEnabled) << "peer " << i;
        }
        // Three seconds later the demon is out on that role.
        t.m.mp.Step(155);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(t.Demon(i)->playerTargetTag, c.prey) << "peer " << i;
            EXPECT_TRUE(t.Demon(i)->canMove) << "peer " << i;
        }
    }
}

TEST(Level4Demon, ItKicksInTheDoorBitesTheElderToDeathAndTheLaterDemonEndingWritesOverTheFirst) {
    Level4 t;
    ASSERT_TRUE(t.Start());
    const std::string elder = t.Elder();
    t.ServerEvent("JudgeOffering");  // nothing on the pedestal: the elders are the prey
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "kicks in Door ") > 0; }, 1500));
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "DemonAI: Demon bites " + elder) > 0; }, 1500));
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(1, "Level4Script: the demon takes the elder") > 0; }, 3000));
    t.m.mp.Step(3);
    // Her death gave the toddlers the match; the demon's report then wrote its own text over it.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "Level4Script: ending ToddlerWon"), 1) << "peer " << i;
        EXPECT_EQ(t.EndText(i), "Toddler wins!") << "peer " << i;
        EXPECT_FALSE(t.EscapeMenuShown(i)) << "peer " << i;
    }
    EXPECT_EQ(t.Logged(kHost, "DemonAI: no Vorla is left to hunt: VorlaLostByDemon"), 1);
    // The demon keeps searching every second; the level hears the outcome once.
    t.m.mp.Step(200);
    EXPECT_GE(t.Logged(kHost, "Target is null, trying to find new target"), 3);
    EXPECT_EQ(t.Logged(kHost, "Level4Script: level event 'VorlaLostByDemon'"), 1);
}

// The server's kick alone smashes the door on every peer: a client's copy of the demon may never kick.
TEST(Level4Demon, AKickOnTheServerSmashesTheDoorOnEveryPeer) {
    Level4 t;
    ASSERT_TRUE(t.Start());
    auto smashed = [&](int i) {
        return t.On(i, [&] { return t.m.world(i).FindObjectOfType<BreakableDoor>()->IsSmashed(); });
    };
    t.On(kHost, [&] {
        // In front of the hall door, facing it.
        DemonAI* d = t.Demon(kHost);
        Vector3 door = t.m.world(kHost).FindObjectOfType<BreakableDoor>()->transform()->root()->position();
        d->transform()->SetPosition(door + Vector3(0.5f, 0.0f, -1.5f));
        d->transform()->SetRotation(Quaternion::identity());
        d->OnKick();
    });
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(smashed(i)) << "peer " << i;
    EXPECT_EQ(t.Logged(1, "DemonAI: Demon kicks in "), 0);
    EXPECT_EQ(t.Logged(kHost, "refused"), 0);
}

TEST(Level4Demon, ItKillsEveryToddlerInTurnAndWithNoneLeftTheElderWinsOnEveryPeer) {
    Level4 t({"1", "0", "0"});
    ASSERT_TRUE(t.Start());
    for (int k = 0; k < 4; ++k) t.TrayToElder();
    t.ServerEvent("PlaceOnPedestal");
    t.m.mp.Step(2);
    t.ServerEvent("JudgeOffering");
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "DemonAI: no Toddler is left to hunt") > 0; }, 5000));
    t.m.mp.Step(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.Logged(i, "DemonAI: Demon killed "), 2) << "peer " << i;
        EXPECT_EQ(t.EndText(i), "Vorla wins!") << "peer " << i;
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(t.Local(i)->PTC()->isDead) << "peer " << i;
        EXPECT_EQ(t.Logged(i, " is dead and spectates"), 1) << "peer " << i;
    }
}

TEST(Level4Demon, APreyWhoLeavesIsReplacedAndWithNoPreyLeftTheLevelHearsItOnce) {
    Level4 t({"1", "0"});
    ASSERT_TRUE(t.Start());
    t.TrayToElder();
    t.ServerEvent("PlaceOnPedestal");
    t.ServerEvent("JudgeOffering");
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "DemonAI: Demon hunts " + t.LocalName(1)) > 0; }, 400));
    // The hunted toddler leaves the match.
    t.On(1, [] { SteamNetworkManager::Instance()->Disconnect(); });
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "DemonAI: no Toddler is left to hunt: VorlaWonByDemon") > 0; }, 400));
    t.m.mp.Step(250);
    EXPECT_EQ(t.Logged(kHost, "DemonAI: no Toddler is left to hunt"), 1);
    EXPECT_EQ(t.EndText(kHost), "Vorla wins!");
}

TEST(Level4Endings, TheBurnedHouseAndTheToddlersWinShowTheirTextsOnEveryPeerAndTheTaskListEndsNothing) {
    Level4 t;
    ASSERT_TRUE(t.Start());
    // The end of the elder's task list ends nothing in this level.
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.Script(i)->VorlaWon(); });
    t.m.mp.Step(2);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(t.EscapeMenuShown(i)) << "peer " << i;
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.Script(i)->HouseBurnedDown(); });
    t.m.mp.Step(2);
    EXPECT_EQ(t.EndText(kHost), "Oh no! Your house burned down! Toddler wins");
    EXPECT_EQ(t.EndText(1), "Yay! You burned the house down! Toddler wins");
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.Script(i)->ToddlerWon(); });
    t.m.mp.Step(2);
    EXPECT_EQ(t.EndText(kHost), "You died...");
    EXPECT_EQ(t.EndText(1), "Yay! Your grandmother is dead!");
    t.ServerEvent("VorlaWonByDemon");
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.EndText(i), "Vorla wins!") << "peer " << i;
}

TEST(Level4Events, ClientLevelEventsAreRefusedAndOnlyTheServersRunTheirRemoteCalls) {
    Level4 t;
    ASSERT_TRUE(t.Start());
    const char* events[] = {"JudgeOffering", "VorlaLostByDemon", "PlaceInOven", "OpenDoors"};
    for (const char* e : events) t.On(1, [&] { t.Local(1)->PTC()->CallLevelSpecificFunction(e); });
    t.m.mp.Step(4);
    EXPECT_FALSE(t.Script(1)->isBaking);
    EXPECT_TRUE(t.EscapeMenuShown(1));
    EXPECT_FALSE(t.Demon(kHost)->IsInvoking("SetTargetWithDelay"));
    // The server's own open the doors and start the oven on every peer.
    t.ServerEvent("OpenDoors");
    t.ServerEvent("PlaceInOven");
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(t.Script(i)->isBaking) << "peer " << i;
        EXPECT_EQ(t.On(i, [&] { return t.Script(i)->rightDoor->localEulerAngles().magnitude(); }), 0.0f);
    }
}

// The oven-delayed object waits for the oven's time left, lights for the elder only, goes dark while the
// house burns and lights again when the fire is out; the oven-fire sentence reaches only the elder.
TEST(Level4OvenDelay, TheObjectWaitsForTheOvenAndFollowsTheFire) {
    Level4 t;
    ASSERT_TRUE(t.Start());
    auto lit = [&](int i) {
        return t.On(i, [&] {
            TaskOvenDelay* item = t.m.world(i).FindObjectOfType<TaskOvenDelay>();
            return item && item->LightBeam()->activeSelf();
        });
    };
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.m.world(i).FindObjectOfType<TaskOvenDelay>()->EnableItem(); });
    t.m.mp.Step(10);
    EXPECT_FALSE(lit(kHost));  // 0.3 s of the oven are left
    t.m.mp.Step(10);
    EXPECT_TRUE(lit(kHost));
    EXPECT_FALSE(lit(1));  // the toddler's peer never lights it
    t.On(kHost, [] { LevelFireEvents().FireEvent.Invoke("FireStarted"); });
    EXPECT_FALSE(lit(kHost));
    t.On(kHost, [&] {
        t.Script(kHost)->ovenTimeRemaning = 0.0f;
        LevelFireEvents().FireEvent.Invoke("FireExtinguished");
    });
    t.m.mp.Step(2);
    EXPECT_TRUE(lit(kHost));
    // The fire registry's first fire tells every peer's level; only the server's sends the elder's sentence.
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.Script(i)->LevelSpecificFunction("FireStarted"); });
    t.m.mp.Step(3);
    EXPECT_EQ(t.Logged(kHost, std::string("mission text '") + Level4Script::kOvenFireSentence + "'"), 1);
    EXPECT_EQ(t.Logged(1, Level4Script::kOvenFireSentence), 0);
}

}  // namespace
}  // namespace kw
