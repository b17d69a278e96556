// One peer with the menu and the test level loaded and the host's own player: the item manager's movement
// lock, energy, key counter, mission text, ground check and turning, the level clock, and the message ids.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/CharacterControls.h"
#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "tests/services/HostPlayer.h"

namespace kw {
namespace {

// Drives real game objects through a simulated world and reads the result back from components and
// UI text. The fixture's setup loads the scenes, starts the server and its local client and marks
// that client ready; a test then creates players from templates, writes their fields, steps frames
// or calls a method directly, and checks what changed. HostPlayer and RemoteCopy give the two
// ownership cases that several tests contrast. LevelClock builds on the same setup and adds a
// level manager. The message id test at the end needs no world and works on the type registry
// alone.
class ItemManager : public ::testing::Test {
protected:
    test::TestWorld w;
    // Declared after the world because it takes the world's address; members are destroyed in
    // reverse order, so the scope ends while the world still exists.
    World::Scope scope{&w.world()};

    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on
        // both scenes and the client being up.
        ASSERT_TRUE(w.scenes().LoadSceneNow("MainMenu"));
        w.Step();
        ASSERT_TRUE(w.scenes().LoadSceneNow("OnlineTestLevel"));
        w.Step();
        // The host's server and own client, up before any player object starts.
        NetSystem& net = w->System<NetSystem>();
        net.server().Start();
        ASSERT_TRUE(net.StartLocalClient());
        w.Step();
        // Readiness is set on the server's local connection, so the client must have been started
        // first; the steps on either side give the connection and then the ready state a frame to
        // take effect.
        net.server().SetClientReady(net.server().localConnection());
        w.Step();
    }
    // The host's own player of that template, started.
    ItemManagerScript* HostPlayer(const std::string& tmpl, Vector3 at = Vector3(0, 0, 0)) {
        GameObject* go = Instantiate(Resources::Load(tmpl), at, Quaternion());
        // An EXPECT, because the ASSERT macros need a function returning void. After a failure the
        // component is still returned and the test goes on.
        EXPECT_TRUE(test::MakeHostPlayer(w, go));
        return go->GetComponent<ItemManagerScript>();
    }
    // A copy that is not this peer's player.
    ItemManagerScript* RemoteCopy(const std::string& tmpl, Vector3 at = Vector3(10, 0, 10)) {
        GameObject* go = Instantiate(Resources::Load(tmpl), at, Quaternion());
        // Two plain frames let the copy start, without the call that would make it the host's
        // player.
        w.Step(2);
        return go->GetComponent<ItemManagerScript>();
    }
    Text* CanvasText(const std::string& path) {
        Transform* t = NetworkController::instance()->transform()->Find("LevelCanvas/" + path);
        // A missing object or a missing Text both come back as null, so a caller asserts on the
        // result before writing to it.
        return t ? t->gameObject()->GetComponent<Text>() : nullptr;
    }
};

TEST_F(ItemManager, MovementLockFollowsTheReleaseAndActsOnTheLocalCopyOnly) {
    ItemManagerScript* local = HostPlayer("Players/ToddlerPlayer");
    ItemManagerScript* remote = RemoteCopy("Players/VorlaPlayer");
    auto* mover = local->GetComponent<MyThirdPersonCharacter>();
    auto* input = local->GetComponent<MyThirdPersonUserControl>();
    struct Case {
        bool everyoneSpawned;
        bool canMove;
        bool moves;
    };
    // The full truth table of the two flags: movement is on in the one row where everyone has
    // spawned and the caller allows it.
    const Case cases[] = {{false, true, false}, {true, true, true}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        NetworkController::hasEveryoneSpawned() = c.everyoneSpawned;
        // Both controls start in the opposite of the expected state, so a call that did nothing
        // would fail. In the first row they are switched on beforehand and have to end up off.
        mover->SetEnabled(!c.moves);
        input->SetEnabled(!c.moves);
        local->CanCharacterMove(c.canMove);
        EXPECT_EQ(mover->enabled(), c.moves) << c.everyoneSpawned << c.canMove;
        EXPECT_EQ(input->enabled(), c.moves) << c.everyoneSpawned << c.canMove;
    }
    // A copy that is not the local player's is left alone either way.
    auto* remoteMover = remote->GetComponent<MyThirdPersonCharacter>();
    remoteMover->SetEnabled(true);
    remote->CanCharacterMove(false);
    EXPECT_TRUE(remoteMover->enabled());
    remoteMover->SetEnabled(false);
    // The last row of the table left this flag false. With it true, the release can't be what
    // keeps the remote mover off, which leaves ownership as the reason.
    NetworkController::hasEveryoneSpawned() = true;
    remote->CanCharacterMove(true);
    EXPECT_FALSE(remoteMover->enabled());
}

TEST_F(ItemManager, EnergyRegainsToItsCeilingAndRedrawsTheBar) {
    ItemManagerScript* p = HostPlayer("Players/ToddlerPlayer");
    ASSERT_NE(p->energyBar.get(), nullptr);
    // The number is not below the bar but beside it, hence the step up to the shared parent.
    Text* energyText = p->energyBar->transform()->parent()->Find("EnergyText")->gameObject()->GetComponent<Text>();
    struct Case {
        float energy, maxEnergy, regen;
        float after;
        bool redrawn;
        const char* text;
    };
    // One frame of 0.02 s each.
    const Case cases[] = {
        {-5.0f, 100.0f, 5.0f, 0.1f, true, "0"},        // below zero reads as zero, then regains
        {40.0f, 100.0f, 5.0f, 40.1f, true, "40"},
        {99.99f, 100.0f, 5.0f, 100.09f, true, "100"},  // may pass the ceiling for one frame
        {150.0f, 100.0f, 5.0f, 100.0f, false, ""},     // cut to the ceiling, no redraw that frame
        {100.0f, 100.0f, 5.0f, 100.0f, false, ""},
        {40.5f, 100.0f, 0.0f, 40.5f, true, "40"},      // halves round to the even neighbour
        {41.5f, 100.0f, 0.0f, 41.5f, true, "42"},
    };
    for (const Case& c : cases) {
        p->maxEnergy = c.maxEnergy;
        p->energyRegen = c.regen;
        p->energy = c.energy;
        // A scale of -1 and an empty text are values no redraw produces here, so they show whether
        // the bar was touched during the frame.
        p->energyBar->transform()->SetLocalScale(Vector3(-1, -1, -1));
        energyText->text.clear();
        // Regeneration is per second: 40 with a rate of 5 gains 5 * 0.02 = 0.1 in this frame and
        // ends at 40.1, which gives a bar width of 0.401.
        w.Step();
        EXPECT_NEAR(p->energy, c.after, 1e-4f) << c.energy;
        if (c.redrawn) {
            // The share is not clamped in the frame that passes the ceiling: 100.09 of 100 gives a
            // width of 1.0009.
            EXPECT_NEAR(p->energyBar->transform()->localScale().x, c.after / c.maxEnergy, 1e-5f) << c.energy;
            EXPECT_EQ(p->energyBar->transform()->localScale().y, 1.0f);
            EXPECT_EQ(energyText->text, c.text) << c.energy;
        } else {
            EXPECT_EQ(p->energyBar->transform()->localScale().x, -1.0f) << c.energy;
        }
    }
    // A ceiling of zero shows an empty bar instead of a share that is not a number.
    p->maxEnergy = 0;
    p->energy = 0;
    p->UpdateEnergyBar();
    // The last case left the width at 41.5 / 100 = 0.415, so a zero must come from this direct
    // call.
    EXPECT_EQ(p->energyBar->transform()->localScale().x, 0.0f);
}

TEST_F(ItemManager, TheKeyCounterShowsForToddlersOnly) {
    ItemManagerScript* toddler = HostPlayer("Players/ToddlerPlayer");
    ItemManagerScript* elder = RemoteCopy("Players/VorlaPlayer");
    toddler->SetKeyAmount(3);
    elder->SetKeyAmount(2);
    EXPECT_EQ(toddler->transform()->Find("Canvas/CurrentKeysText")->gameObject()->GetComponent<Text>()->text, "Keys: 3");
    EXPECT_EQ(elder->transform()->Find("Canvas/CurrentKeysText")->gameObject()->GetComponent<Text>()->text, "");
    // The amount is stored although the text stays empty: the display depends on the role, the
    // count does not.
    EXPECT_EQ(elder->KeyAmount(), 2);
}

TEST_F(ItemManager, TheToddlersMissionTextFollowsTheLanguage) {
    // Set before the player exists, because the delayed text is picked by the language preference.
    PlayerPrefs::SetInt("language", 1);
    Text* mission = CanvasText("LevelUI/TaskInfo/MissionText");
    ASSERT_NE(mission, nullptr);
    // Emptied first so that the check right after the player starts proves nothing has been
    // written yet.
    mission->text.clear();
    // Set a second after the toddler's first frame.
    ItemManagerScript* toddler = HostPlayer("Players/ToddlerPlayer");
    EXPECT_EQ(mission->text, "");
    // A little more than the one-second delay, so the text is due whichever frame the timer falls
    // on.
    w.RunFor(1.1f);
    EXPECT_EQ(mission->text, "Stop the ghost from doing the task!");
    // The order matters: language 7 has no text of its own, so it must still show what the row for
    // 2 wrote.
    const std::pair<int, const char*> cases[] = {{0, "阻止鬼做任务"},
                                                 {1, "Stop the ghost from doing the task!"},
                                                 {2, "Не дайте призракам выполнить свою работу!"},
                                                 {7, "Не дайте призракам выполнить свою работу!"}};  // unchanged
    for (const auto& [language, text] : cases) {
        PlayerPrefs::SetInt("language", language);
        // Called directly, this writes the text at once and needs no frames between the rows.
        toddler->ForceSetToddlerUI();
        EXPECT_EQ(mission->text, text) << language;
    }
}

TEST_F(ItemManager, AnElderHighAboveTheGroundDropsAsARagdoll) {
    // The starting height is one that does not trigger the drop, so the elder is still standing
    // when the table begins.
    ItemManagerScript* p = HostPlayer("Players/VorlaPlayer", Vector3(-15, 1.5f, -15));
    ASSERT_NE(p->Puppet(), nullptr);
    struct Case {
        const char* tag;
        float height;
        bool unpinned;
    };
    const Case cases[] = {
        {"Vorla", 1.5f, false},     // ground 1.6 below the ray's start
        {"Vorla", 3.0f, true},      // 3.1: farther than 2
        {"Vorla", 5000.0f, false},  // nothing within range
        {"Toddler", 3.0f, false},   // toddlers are not checked
    };
    for (const Case& c : cases) {
        // The check goes by the tag, so retagging the same elder object is enough to test the
        // toddler row.
        p->gameObject()->SetTag(c.tag);
        // Without this reset, the ragdoll state from the 3.0 row would carry over and fail the
        // 5000 row.
        p->Puppet()->SetState(PuppetBalanceBehaviour::State::Puppet);
        p->transform()->SetPosition(Vector3(-15, c.height, -15));
        w.Step(2);
        EXPECT_EQ(p->Puppet()->state() == PuppetBalanceBehaviour::State::Unpinned, c.unpinned) << c.tag << " " << c.height;
    }
}

TEST_F(ItemManager, TurningWhileAimingNeverProducesNaN) {
    ItemManagerScript* elder = HostPlayer("Players/VorlaPlayer");
    ASSERT_NE(elder->cam.get(), nullptr);
    // The camera looking straight down or up has no horizontal forward.
    for (float pitch : {90.0f, -90.0f, 30.0f}) {
        for (float offset : {0.0f, 0.3f}) {
            elder->cam->transform()->SetRotation(Quaternion::Euler(pitch, 0, 0));
            // Read before the call, since the turn is relative and every pass starts from the
            // heading the previous one left.
            float yaw = elder->transform()->localEulerAngles().y;
            elder->ApplyTurnRotation(offset);
            Quaternion q = elder->transform()->rotation();
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
                << pitch << " " << offset;
            Vector3 e = elder->transform()->localEulerAngles();
            // The body stays upright whatever the camera's pitch; at 30 degrees none of the tilt
            // may reach it.
            EXPECT_NEAR(e.x, 0.0f, 1e-3f);
            // With a vertical camera the offset alone decides the turn, so the exact heading is
            // known. At 30 degrees the camera's forward counts too, and just the finite and
            // upright checks apply.
            if (std::fabs(pitch) == 90.0f) {
                // Angles wrap, so the difference is folded into -180 to 180. From yaw 0 with
                // offset 0.3 the result may read 359.7; 359.7 - (-0.3) = 360, which folds to 0.
                float turned = std::remainder(e.y - (yaw - offset), 360.0f);
                EXPECT_NEAR(turned, 0.0f, 1e-2f) << pitch << " " << offset;
            }
        }
    }
}

class LevelClock : public ItemManager {
protected:
    // Owned by the world through its object; null until SetUp has run.
    LevelManager* level = nullptr;
    void SetUp() override {
        // The base setup comes first because the level object is created in the world it prepares.
        ItemManager::SetUp();
        GameObject* go = w.Create("Level");
        level = w.Add<LevelManager>(go);
        w.Step();
    }
    Text* timer() { return level->timerText.get(); }
};

TEST_F(LevelClock, TheClockRunsWhileMoreThanOnePlayerIsRegistered) {
    ASSERT_NE(timer(), nullptr);
    struct Case {
        int language;
        int players;
        float hour, minute;
        std::string suffix;
        float seconds;
        std::string text;
    };
    // Four seconds make one clock minute, so one second adds 0.25: 59.9 becomes 60.15 and the hour
    // rolls over. A single frame adds 0.005: 59.6 becomes 59.605, which is still below 60 but is
    // rounded to 60 in the text.
    const Case cases[] = {
        {1, 2, 11, 0, "AM", 0.02f, "11:00AM"},
        {1, 1, 11, 0, "AM", 60, "11:00AM"},       // one player: the clock stands still
        {1, 2, 11, 59.9f, "AM", 1, "12:00PM"},   // noon turns the morning into the afternoon
        {1, 2, 12, 59.9f, "PM", 1, "1:00PM"},
        {1, 2, 11, 59.6f, "AM", 0.02f, "11:60AM"},  // the last half minute shows 60
        {1, 1, 11, 9.5f, "AM", 0.0f, "11:10AM"},   // halves round to the even neighbour
        {1, 1, 11, 8.5f, "AM", 0.0f, "11:08AM"},
        {1, 2, 11, 0, "AM", 40, "11:10AM"},        // one clock minute per 4 s
        {0, 2, 11, 59.9f, "上午", 1, "12:00下午"},
        {2, 2, 11, 59.9f, "AM", 1, "12:00PM"},
    };
    std::vector<ItemManagerScript*> players = {HostPlayer("Players/ToddlerPlayer"),
                                                RemoteCopy("Players/VorlaPlayer")};
    for (const Case& c : cases) {
        PlayerPrefs::SetInt("language", c.language);
        // The list is static and would keep the previous row's players, so a one-player row would
        // wrongly count two.
        GameManager::playersList().Clear();
        for (int i = 0; i < c.players; ++i) GameManager::RegisterPlayer(std::to_string(100 + i), players[static_cast<size_t>(i)]);
        level->hourHand = c.hour;
        level->minuteHand = c.minute;
        level->AmPmString = c.suffix;
        // Zero seconds means no frame at all: the text is formatted from exactly the values set,
        // which the half-minute rounding rows depend on.
        if (c.seconds > 0) w.RunFor(c.seconds);
        else level->SetTimerText();
        EXPECT_EQ(timer()->text, c.text) << c.hour << ":" << c.minute << " for " << c.seconds << " s";
    }
}

TEST_F(LevelClock, TheStartTimeAndTheDefaultWinsOfTheBase) {
    const std::pair<int, std::string> suffixes[] = {{0, "上午"}, {1, "AM"}, {2, "AM"}};
    for (const auto& [language, suffix] : suffixes) {
        PlayerPrefs::SetInt("language", language);
        // Emptied so that the AM written for language 1 can't pass for the result of language 2,
        // which expects the same suffix.
        level->AmPmString.clear();
        level->SetLevelVariables();
        EXPECT_EQ(level->AmPmString, suffix);
        EXPECT_EQ(level->hourHand, 11.0f);
    }
    PlayerPrefs::SetInt("language", 9);
    // A marker no language produces: if it survives, an unknown language leaves the suffix as it
    // was.
    level->AmPmString = "x";
    level->SetLevelVariables();
    EXPECT_EQ(level->AmPmString, "x");
    EXPECT_EQ(level->SetPlayersStartTaskText(), "Task UI not set");
    EXPECT_TRUE(w.log().Contains("Task UI not set"));

    // The end texts go to the local player's role; the base's win shows its default text.
    ItemManagerScript* elder = HostPlayer("Players/VorlaPlayer");
    (void)elder;
    // The first text is for toddlers and the second for elders. The local player made above is an
    // elder, so the second one is shown.
    level->SetLocalPlayersEndScreenText("toddlers text", "elder text");
    EXPECT_EQ(level->endScreenText->text, "elder text");
    // Called directly, the remote call's body runs here and replaces the elder text set just
    // before.
    level->RpcToddlerWon();
    EXPECT_EQ(level->endScreenText->text, "LevelManager Default class");
    EXPECT_TRUE(level->endScreenText->transform()->parent()->gameObject()->activeSelf());
}

// The hash of the networking layer's id rule, written out here to check the registered ids.
uint32_t Hash(const std::string& s) {
    uint32_t h = 0;
    // Unsigned 32-bit arithmetic wraps by definition, and longer names depend on that. As a short
    // example, "Ab" gives 65 * 31 + 98 = 2113.
    for (unsigned char c : s) h = h * 31 + c;  // the names are ASCII: one code unit per byte
    return h;
}

TEST(MessageIds, EveryCommandAndRemoteCallIsRegisteredUnderItsHashedName) {
    auto types = test::MakeRegistry<>();
    // Pins the local hash to a fixed value, so the comparisons below do not rest on the helper
    // alone.
    EXPECT_EQ(Hash("LevelManager:Cmd:CmdEnablePlayers"), 0xFC6AB546u);
    struct Class {
        const char* name;
        std::vector<std::string> commands, rpcs;
    };
    // Names are hashed exactly as spelled, so odd spellings must match the registered ones letter
    // for letter. The order within a list is free, but its length is compared too.
    const Class classes[] = {
        {"PlayerTaskController",
         {"CmdSendText", "CmdAskForHPBarNames", "CmdStoreVorlaPlayerIDAndSteamAliasForHPBars",
          "CmdStorePlayersHeadSkinIndex", "CmdEnableTaskObjects", "CmdOnItemCollected", "CmdStartNextTask",
          "CmdSyncTaskAudio", "CmdCallLevelSpecificFunction", "CmdCallTaskItemSpecificFunction", "CmdStartInsanity",
          "CmdCopsShootVorla", "CmdPickUpItem", "CmdPickUpCookingTray", "CmdPickUpBuffForPlayer", "CmdOnTaskCompleted",
          "CmdActivateRoidsOnVorlies", "CmdUpdateAmountOfToddlersLeftUI", "CmdDealDamageToVorla", "CmdHealVorla",
          "CmdSpawnRandomItem", "CmdSyncTasksForJoinedPlayer", "CmdChooseTaskEnding", "CmdShootCrossbowBolt",
          "CmdBreakDoor"},
         {"RpcSendText", "RpcSetHealthBarName", "RpcSyncHeadSkins", "RpcEnableTaskObjects", "RpcPickUpLantern",
          "RpcPickUpCookingTray", "RpcPickUpBuffForPlayer", "RpcActivateRoidsOnVorlies",
          "RpcdUpdateAmountOfToddlersLeftUI", "RpcSyncVorlaHP", "RpcSyncVorlaHeal", "RpcShootCrossbowBolt",
          "RpcBreakDoor"}},
        {"LevelManager",
         {"CmdEnablePlayers", "CmdVorlaWon", "CmdToddlerWon", "CmdOnVorlaCompletedTask", "CmdOnTaskComplete",
          "CmdSetClientServerTime"},
         {"RpcEnablePlayers", "RpcVorlaWon", "RpcToddlerWon", "RpcOnVorlaCompletedTask", "RpcOnTaskComplete",
          "RpcGetServerTime"}},
        {"ItemManagerScript",
         {"CmdUnPinOnClientJoin", "CmdCheckIfEveryoneSpawned", "CmdEnableDementiaMedication",
          "CmdCallLimbDetectionFunction", "CmdOnItemCollected", "CmdCallTaskFunctionOnServer",
          "CmdSetAuthorityForAllTaskObjects", "CmdVorlaUpdateHealthBar", "CmdDestroyObject", "CmdIsParticleEnabled",
          "CmdSetFireExtinguisherParticleState", "CmdSyncAnimationEffect", "CmdDestroyKey", "CmdDoor",
          "CmdDropEquippedItem", "CmdPickUpObject", "CmdThrowItem", "CmdSyncItemVelocity"},
         {"RpcUnPinOnClientJoin", "RpcCallLimbDetectionFunction", "RpcVorlaUpdateHealthBar", "RpcIsParticleEnabled",
          "RpcSetFireExtinguisherParticleState", "RpcSyncAnimationEffect", "RpcDestroyKey", "RpcDoor",
          "RpcDropEquippedItem", "RpcPickUpObject", "RpcThrowItem", "RpcSyncItemVelocity"}},
        {"ThrowableObject", {}, {"RpcSetVelocity"}},
    };
    for (const Class& c : classes) {
        const TypeInfo* type = types->Find(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        const NetClassInfo* info = OwnNetClassInfo(type);
        ASSERT_NE(info, nullptr);
        // The count catches a registered call that the table lacks; the lookups below catch a
        // table name that was never registered.
        EXPECT_EQ(info->calls.size(), c.commands.size() + c.rpcs.size()) << c.name;
        for (const std::string& n : c.commands) {
            const NetCallInfo* call = FindNetCall(type, NetCallKind::Command, n);
            ASSERT_NE(call, nullptr) << c.name << "." << n;
            // The id covers class, kind and name, as in "LevelManager:Cmd:CmdVorlaWon", so
            // renaming any of them changes the id that both ends must agree on.
            EXPECT_EQ(call->id, Hash(std::string(c.name) + ":Cmd:" + n)) << n;
            EXPECT_EQ(call->channel, 0);
        }
        for (const std::string& n : c.rpcs) {
            const NetCallInfo* call = FindNetCall(type, NetCallKind::Rpc, n);
            ASSERT_NE(call, nullptr) << c.name << "." << n;
            EXPECT_EQ(call->id, Hash(std::string(c.name) + ":Rpc:" + n)) << n;
        }
    }
    // The relay's 25 commands and 13 remote calls, all 38 distinct ids.
    EXPECT_EQ(OwnNetClassInfo(types->Find("PlayerTaskController"))->calls.size(), 38u);
    EXPECT_TRUE(types->errors().empty());
}

}  // namespace
}  // namespace kw
