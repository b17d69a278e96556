// The third and fourth levels on their shipped scenes (assets/scenes, written by scripts/make_levels.py)
// with the multi-peer harness, played through the scenes' own hooks to one of each level's own endings:
// the police raid of level 3 (the toddlers call the police and open the gate, the officers kick in the
// front door and shoot the elder dead), the elder's insanity and her win by her tasks there, and the
// demon's judgement of level 4 (the elder bakes, carries and offers four cookies, the demon kicks in a door
// and kills the toddler); the same end texts on every peer of a side and no error on any peer.
#include <gtest/gtest.h>

#include <algorithm>

#include "items/BreakableDoor.h"
#include "levels/DemonAI.h"
#include "levels/GateTask.h"
#include "levels/Level3Script.h"
#include "levels/Level4Script.h"
#include "levels/PoliceAI.h"
#include "online/TaskManagers.h"
#include "tests/levels/level34_fixture.h"

namespace kw {
namespace {

using test::LevelMatch;

constexpr int kHost = 0;  // the elder hosts
constexpr int kToddler = 1;

int32_t TaskIndex(bool elder) {
    TaskSequencer* tasks = elder ? static_cast<TaskSequencer*>(VorlaTaskManager::instance())
                                 : static_cast<TaskSequencer*>(ToddlerTaskManager::instance());
    return tasks && !tasks->TaskList().empty() ? tasks->CurrentTaskIndex : -1;
}

bool DoorSmashed(LevelMatch& t, int i) {
    return t.On(i, [&] {
        for (BreakableDoor* d : t.m.world(i).FindObjectsOfType<BreakableDoor>())
            if (d->IsSmashed()) return true;
        return false;
    });
}

TEST(ShippedLevel3, TheToddlersCallThePoliceOpenTheGateAndTheOfficersShootTheElderDead) {
    LevelMatch t("Level3", {"1", "0"}, true);
    ASSERT_TRUE(t.Start());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Errors(i), "") << "peer " << i;
    // The phone calls the police; the gate lights once they are there; opening it releases them. The
    // toddler stops there, before the toys would win the toddlers the match.
    ASSERT_TRUE(t.PlayTasks(kToddler, false, [] { return TaskIndex(false) >= 2; }, 60 * 50 + 1500));
    t.m.mp.Step(3);
    const std::string gate = t.On(kHost, [&] { return t.m.world(kHost).FindObjectOfType<GateTask>()->gameObject()->name(); });
    EXPECT_EQ(t.Logged(kHost, "Level3Script: spawned 2 police officers"), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "Level3Script: the police arrive in 60 s"), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "Level3Script: the police have arrived"), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "GateTask: " + gate + " opens"), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "Level3Script: the police are released (2 officers)"), 1) << "peer " << i;
    }
    // The officers come in from the street through the front door, which they kick in, and shoot her.
    ASSERT_TRUE(t.StepUntilLogged("Level3Script: ending ToddlerWon", 3000));
    t.m.mp.Step(3);
    EXPECT_GT(t.Logged(kHost, "PoliceAI: PoliceOfficer(Clone) kicks in "), 0);
    EXPECT_GT(t.Logged(kHost, " shoots " + t.LocalName(kHost)), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(DoorSmashed(t, i)) << "peer " << i;
        EXPECT_EQ(t.Errors(i), "") << "peer " << i;
    }
    EXPECT_EQ(t.EndText(kHost), "You died...");
    EXPECT_EQ(t.EndText(kToddler), "Yay! Your grandmother is dead!");
}

// Her first two tasks' hooks drive her insanity on every peer, the second with the grab; her last wins.
TEST(ShippedLevel3, TheEldersTasksMakeHerInsaneThenGrabbingAndWinHerTheMatch) {
    LevelMatch t("Level3", {"1", "0"}, true);
    ASSERT_TRUE(t.Start());
    const std::string elder = t.LocalName(kHost);
    ASSERT_TRUE(t.PlayTasks(kHost, true, [] { return TaskIndex(true) >= 3; }, 6000));
    ASSERT_TRUE(t.StepUntilLogged("Level3Script: ending VorlaWon", 50));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "Level3Script: " + elder + " goes insane"), 2) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "Level3Script: " + elder + " goes insane and grabs in place of kicking"), 1) << "peer " << i;
        EXPECT_EQ(t.Errors(i), "") << "peer " << i;
    }
    EXPECT_EQ(t.Logged(kToddler, "Level3Script: the police"), 0);
    EXPECT_EQ(t.EndText(kHost), "Yay! You killed your grandson!");
    EXPECT_EQ(t.EndText(kToddler), "Vorla killed you...");
}

TEST(ShippedLevel4, TheElderOffersFourCookiesAndTheDemonKillsTheToddlerForTheEldersWin) {
    LevelMatch t("Level4", {"1", "0"}, true);
    ASSERT_TRUE(t.Start());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Errors(i), "") << "peer " << i;
    const std::string toddler = t.LocalName(kToddler);
    // Her list ends with the offering; the end of the list ends nothing in this level.
    ASSERT_TRUE(t.PlayTasks(kHost, true, [] { return TaskIndex(true) >= 5; }, 6000));
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "Level4Script: the oven counts down from 15"), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, " is offered with 4 cookies"), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "the demon hunts Toddler"), 1) << "peer " << i;
        EXPECT_FALSE(t.EscapeMenuShown(i) && t.EndText(i) == "Vorla wins!") << "peer " << i;
    }
    EXPECT_EQ(t.On(kToddler, [] { return dynamic_cast<Level4Script*>(LevelManager::instance())->rightDoor->localEulerAngles().magnitude(); }), 0.0f);
    // The demon climbs from its pen in the crypt to the toddlers' bedroom and kicks its way in, some 10 s
    // of walking, and stays in the house all along (its own bones once shoved it off the stairs, flung it
    // through a wall and let it fall out of the world).
    Transform* demonBody = t.On(kHost, [&] { return t.m.world(kHost).FindObjectOfType<DemonAI>()->transform(); });
    float lowest = 0.0f, west = 100.0f;
    bool spared = false;
    for (int f = 0; f < 1500 && !spared; ++f) {
        t.m.mp.Step(1);
        Vector3 demon = t.On(kHost, [&] { return demonBody->position(); });
        lowest = std::min(lowest, demon.y);
        west = std::min(west, demon.x);
        spared = t.Logged(kHost, "Level4Script: the demon spares the elder") > 0;
    }
    ASSERT_TRUE(spared) << "the demon took more than 30 s";
    EXPECT_GT(lowest, -3.2f);
    EXPECT_GT(west, 0.0f);
    t.m.mp.Step(3);
    EXPECT_GT(t.Logged(kHost, "DemonAI: Demon kicks in "), 0);
    EXPECT_EQ(t.Logged(kHost, "DemonAI: Demon killed " + toddler), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(DoorSmashed(t, i)) << "peer " << i;
        EXPECT_EQ(t.EndText(i), "Vorla wins!") << "peer " << i;
        EXPECT_EQ(t.Errors(i), "") << "peer " << i;
    }
    EXPECT_TRUE(t.Local(kToddler)->PTC()->isDead);
}

}  // namespace
}  // namespace kw
