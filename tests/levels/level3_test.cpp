// The third level with the multi-peer harness on a small house of its own (tests/levels/scenes): the level
// events and their counters, the police countdown that does not restart, the officers spawned by the
// server, released, kicking in the breakable door on their way and shooting the elder, the gate that
// stays shut until the police are there, the bleed-out and the level's end texts on every peer, the crouch
// hint, and level events that a client sends refused.
#include <gtest/gtest.h>

#include <functional>

#include "characters/GrabToddlerScript.h"
#include "characters/VorlaKickingScript.h"
#include "items/BreakableDoor.h"
#include "levels/GateTask.h"
#include "levels/Level3Script.h"
#include "levels/PoliceAI.h"
#include "online/TaskManagers.h"
#include "platform/input/Input.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "services/KeyBindings.h"
#include "tests/levels/level34_fixture.h"

namespace kw {
namespace {

using test::LevelMatch;

constexpr int kHost = 0;  // the elder hosts
constexpr int kToddler = 1;

struct Level3 : LevelMatch {
    Level3() : LevelMatch("Level3TestLevel", {"1", "0"}) {}
    Level3Script* Script(int i) { return Level<Level3Script>(i); }
    bool Shown(int i, const char* entry) {
        return On(i, [&] {
            Transform* t = LevelManager::instance()->transform()->Find(std::string("Canvas/") + entry);
            return t && t->gameObject()->activeSelf();
        });
    }
    std::string CanvasText(int i, const char* entry) {
        return On(i, [&] {
            Transform* t = LevelManager::instance()->transform()->Find(std::string("Canvas/") + entry);
            return t->gameObject()->GetComponent<Text>()->text;
        });
    }
    size_t Officers(int i) { return On(i, [&] { return m.world(i).FindObjectsOfType<PoliceAI>().size(); }); }
    GrabToddlerScript* ElderGrab(int i) {
        return On(i, [&] {
            ItemManagerScript* elder = GameManager::FindClosestPlayerByTag(Vector3(), "Vorla");
            return elder ? elder->GetComponent<GrabToddlerScript>() : nullptr;
        });
    }
};

TEST(Level3Events, TheCountersStepThroughInsanityPoliceTimerAndReleaseAndTheTimerNeverRestarts) {
    Level3 t;
    ASSERT_TRUE(t.Start());
    const std::string elder = t.LocalName(kHost);

    // The elder's first event: insanity on every peer, the kick still armed.
    t.ServerEvent("Vorla");
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "Level3Script: " + elder + " goes insane"), 1) << "peer " << i;
        EXPECT_FALSE(t.ElderGrab(i)->isEnabled) << "peer " << i;
    }
    // The second also swaps her kick for the grab; a third is refused by the server's insanity command.
    t.ServerEvent("Vorla");
    t.ServerEvent("Vorla");
    t.ServerEvent("a word of no level");
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, "goes insane and grabs in place of kicking"), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "goes insane"), 2) << "peer " << i;
        EXPECT_TRUE(t.ElderGrab(i)->isEnabled) << "peer " << i;
        EXPECT_FALSE(t.On(i, [&] { return GameManager::GetPlayer(elder)->GetComponent<VorlaKickingScript>()->enabled(); }));
    }
    EXPECT_EQ(t.Script(kHost)->vorlaLevelSpecificIndex, 3);

    // The toddlers' first event starts the countdown on every peer.
    EXPECT_FALSE(t.Shown(kToddler, "PoliceEta"));
    t.ServerEvent("Toddler");
    t.m.mp.Step(2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(t.Shown(i, "PoliceEta") && t.Shown(i, "Timer")) << "peer " << i;
        EXPECT_TRUE(t.Script(i)->isPoliceComing) << "peer " << i;
    }
    EXPECT_EQ(t.Script(kHost)->toddlerLevelSpecificIndex, 1);
    // A second start of the countdown a second later changes nothing: it keeps counting down.
    t.m.mp.Step(50);
    float before = t.Script(kToddler)->policeTimer;
    t.On(kHost, [&] { t.Script(kHost)->CmdStartPoliceTimer(); });
    t.m.mp.Step(2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, "the police are on their way already"), 1) << "peer " << i;
    EXPECT_LT(t.Script(kToddler)->policeTimer, before);
    EXPECT_EQ(t.CanvasText(kToddler, "Timer"), "2");
    // The gate does not open before the police are there, whoever holds it.
    GateTask* gate = t.On(kToddler, [&] { return t.m.world(kToddler).FindObjectOfType<GateTask>(); });
    EXPECT_FALSE(t.On(kToddler, [&] { return gate->PickingUpTaskItem(100.0f, nullptr); }));

    // The countdown runs out on every peer; only the server spawns, one officer per spawn point.
    ASSERT_TRUE(t.StepUntilLogged("Level3Script: the police have arrived", 200));
    t.m.mp.Step(5);
    EXPECT_EQ(t.Logged(kHost, "Level3Script: spawned 2 police officers"), 1);
    EXPECT_EQ(t.Logged(kToddler, "spawned"), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Officers(i), 2u) << "peer " << i;
        EXPECT_EQ(t.CanvasText(i, "Timer"), "0") << "peer " << i;
    }
    // The second event releases them; later ones only count.
    t.ServerEvent("Toddler");
    t.ServerEvent("Toddler");
    t.m.mp.Step(3);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, "Level3Script: the police are released (2 officers)"), 1) << "peer " << i;
    EXPECT_EQ(t.Script(kHost)->toddlerLevelSpecificIndex, 3);
    EXPECT_FALSE(t.Script(kHost)->isPoliceComing);
}

TEST(Level3Events, AClientsLevelEventIsRefusedAndItsOwnHooksLeaveTheEventToTheServer) {
    Level3 t;
    ASSERT_TRUE(t.Start());
    // A toddler's own role event, sent by hand through its relay: it would call the police.
    t.On(kToddler, [&] { t.Local(kToddler)->PTC()->CallLevelSpecificFunction("Toddler"); });
    // The client's copy of a hook sends nothing.
    t.On(kToddler, [&] { LevelManager::instance()->FindServerToCallLevelSpecificFunction("Toddler"); });
    t.m.mp.Step(4);
    EXPECT_EQ(t.Logged(kHost, "Level3Script: refused level event 'Toddler' from a client"), 1);
    EXPECT_EQ(t.Logged(kToddler, "Level3Script: level event 'Toddler' is left to the server"), 1);
    EXPECT_EQ(t.Script(kHost)->toddlerLevelSpecificIndex, 0);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(t.Script(i)->isPoliceComing) << "peer " << i;
}

TEST(Level3Police, OfficersKickInTheBreakableDoorOnTheirWayAndShootTheElder) {
    Level3 t;
    ASSERT_TRUE(t.Start());
    const std::string elder = t.LocalName(kHost);
    t.ServerEvent("Toddler");
    ASSERT_TRUE(t.StepUntilLogged("Level3Script: the police have arrived", 400));
    t.m.mp.Step(80);  // the officers' set-up a second after they appear
    t.ServerEvent("Toddler");
    // The officers' path from the north hall runs through the doorway, where the door stands shut.
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "kicks in Door ") > 0; }, 1500));
    t.m.mp.Step(10);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(t.On(i, [&] {
            for (BreakableDoor* d : t.m.world(i).FindObjectsOfType<BreakableDoor>())
                if (d->IsSmashed()) return true;
            return false;
        })) << "peer " << i;
    // Through the broken door to the elder, and shots once she is in sight.
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(kHost, "PoliceAI: ") > 0 && t.Logged(kHost, " shoots " + elder) > 0; }, 2500));
    ASSERT_TRUE(t.StepUntilLogged(elder + " takes 10 damage", 200));
    EXPECT_LT(t.On(kToddler, [&] { return GameManager::GetPlayer(elder)->GetComponent<IHealth>()->GetHealth(); }), 100.0f);
}

// An officer's elder who leaves the match is replaced by the nearest living one.
TEST(Level3Police, AnOfficerWhoseElderLeavesHuntsTheOtherOne) {
    LevelMatch t("Level3TestLevel", {"0", "1", "1"});
    ASSERT_TRUE(t.Start());
    t.ServerEvent("Toddler");
    ASSERT_TRUE(t.StepUntilLogged("Level3Script: the police have arrived", 400));
    t.m.mp.Step(60);
    t.ServerEvent("Toddler");
    t.m.mp.Step(3);
    auto hunted = [&] {
        return t.On(0, [&] {
            std::vector<std::string> names;
            for (PoliceAI* p : t.m.world(0).FindObjectsOfType<PoliceAI>())
                names.push_back(p->VorlaTransform() ? p->VorlaTransform()->gameObject()->name() : "");
            return names;
        });
    };
    std::vector<std::string> before = hunted();
    ASSERT_EQ(before.size(), 2u);
    int leaver = t.LocalName(1) == before[0] ? 1 : 2;
    ASSERT_EQ(t.LocalName(leaver), before[0]);
    const std::string stays = t.LocalName(3 - leaver);
    t.On(leaver, [] { SteamNetworkManager::Instance()->Disconnect(); });
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Logged(0, "PoliceAI: PoliceOfficer(Clone) hunts " + stays) >= 2; }, 300));
    for (const std::string& name : hunted()) EXPECT_EQ(name, stays);
}

TEST(Level3Endings, TheBleedOutEndsWithTheEldersWinAndAToddlersDeathEndsWithTheirsTheSameOnEveryPeer) {
    Level3 t;
    ASSERT_TRUE(t.Start());
    // The first torn arm starts the countdown on every peer; the shoulder takes 30 s off.
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.Script(i)->StartBleedOutTimer(); });
    t.m.mp.Step(2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(t.Shown(i, "BleedOutTimer") && t.Shown(i, "BleedOutText")) << "peer " << i;
        t.On(i, [&] { t.Script(i)->StartBleedOutTimer(); });
    }
    t.m.mp.Step(1);
    EXPECT_EQ(t.CanvasText(kToddler, "BleedOutTimer"), "30");
    ASSERT_TRUE(t.StepUntilLogged("Level3Script: the toddler has bled out", 30 * 50 + 20));
    EXPECT_EQ(t.EndText(kHost), "Yay! You killed your grandson!");
    EXPECT_EQ(t.EndText(kToddler), "Vorla killed you...");
    EXPECT_FALSE(t.Local(kToddler)->PM->isAlive());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(t.EscapeMenuShown(i)) << "peer " << i;
    // A later ending writes its text over the first, but the end sequence runs once: the end panel still
    // goes four seconds after the first ending.
    auto panel = [&](int i) {
        return t.On(i, [] { return LevelManager::instance()->endScreenText->transform()->parent()->gameObject()->activeSelf(); });
    };
    EXPECT_TRUE(panel(kHost));
    t.m.mp.Step(100);
    for (int i = 0; i < 2; ++i) t.On(i, [&] { t.Script(i)->ToddlerWon(); });
    t.m.mp.Step(2);
    EXPECT_EQ(t.EndText(kHost), "You died...");
    EXPECT_EQ(t.EndText(kToddler), "Yay! Your grandmother is dead!");
    t.m.mp.Step(105);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(panel(i)) << "peer " << i;
}

TEST(Level3CrouchHint, AToddlerSeesItUntilTheFirstPressWhichIsKeptForLaterMatches) {
    Level3 t;
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.Shown(kToddler, "PressCToCrouchText"); }, 100));
    EXPECT_EQ(t.CanvasText(kToddler, "PressCToCrouchText"), "Press C to crouch into small places");
    EXPECT_FALSE(t.Shown(kHost, "PressCToCrouchText"));
    t.m.world(kToddler).System<InputSystem>().PressKey(KeyCode::C);
    t.m.mp.Step(2);
    t.m.world(kToddler).System<InputSystem>().ReleaseKey(KeyCode::C);
    t.m.mp.Step(1);
    EXPECT_FALSE(t.Shown(kToddler, "PressCToCrouchText"));
    EXPECT_EQ(t.On(kToddler, [] { return PlayerPrefs::GetInt("PressCToCrouch", 0); }), 1);
    // The next level-3 match on that peer shows no hint.
    t.On(kToddler, [&] { t.Script(kToddler)->learnToCrouch = false; t.Script(kToddler)->EnablePlayersUI(); });
    EXPECT_FALSE(t.Shown(kToddler, "PressCToCrouchText"));
}

// A level scene that lacks one of the parts the script needs says which, naming the scene, when it loads.
TEST(Level3Content, AMissingPartIsAnErrorNamingTheSceneAndTheObject) {
    struct Part {
        const char* name;
        const char* path;
    };
    const Part parts[] = {{"PoliceSpawnPoints", "LevelManager/PoliceSpawnPoints"},
                          {"PressCToCrouchText", "LevelManager/Canvas/PressCToCrouchText"}};
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        Level3 t;
        std::function<void(nlohmann::json&)> drop = [&](nlohmann::json& o) {
            if (!o.contains("children")) return;
            auto& children = o["children"];
            for (size_t c = children.size(); c-- > 0;)
                if (children[c].value("name", "") == part.name) children.erase(c);
                else drop(children[c]);
        };
        t.edit = [&](nlohmann::json& doc) {
            for (auto& o : doc["objects"])
                if (o.value("name", "") == "LevelManager") drop(o);
        };
        ASSERT_TRUE(t.Start());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(t.Logged(i, std::string("Level3Script: the level scene Level3TestLevel has no object ") + part.path), 1)
                << "peer " << i;
    }
}

}  // namespace
}  // namespace kw
