// The rule scripts of online levels 1, 2 and 5 on their shipped scenes with the multi-peer harness: each
// level played to each of its endings (the elder's tasks, the toddlers' tasks, the elder's death) with the
// same end text on every peer of a side, a later ending over the first, the start texts in each language,
// the optional tasks, the steroid power-up, the end with no local player, and a level scene that lacks a
// named object.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "characters/HealthScript.h"
#include "levels/Level1Script.h"
#include "levels/Level2Script.h"
#include "levels/Level5Script.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "characters/SteroidGrabScript.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ui/Widgets.h"
#include "tests/harness/TestWorld.h"
#include "tests/levels/level34_fixture.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

std::string Errors(const Log& log) {
    std::string out;
    for (const LogLine& l : log.lines())
        if (l.level == LogLevel::Error) out += l.text + "\n";
    return out;
}

// Peer 0 hosts and plays the elder; peers 1 and 2 are toddlers.
struct LevelMatch {
    OnlineMatch m{{"1", "0", "0"}};
    explicit LevelMatch(const std::string& level) { m.level = level; }

    bool Play() {
        m.LoadMenu();
        for (int i = 0; i < m.peers(); ++i) m.On(i, [] { PlayerPrefs::SetInt("language", 1); });
        m.MakeLobby();
        m.StartServer();
        m.LoadLevel();
        m.StartHost();
        for (int i = 1; i < m.peers(); ++i) m.StartClient(i);
        return m.StepUntilAll(3, 600) && m.StepUntilReleased(900);
    }
    LevelManager* Level(int i) { return m.On(i, [] { return LevelManager::instance(); }); }
    std::string EndText(int i) {
        Text* t = Level(i)->endScreenText.get();
        return t ? t->text : "(no end text)";
    }
    bool EndPanelShown(int i) {
        Text* t = Level(i)->endScreenText.get();
        return t && t->transform()->parent()->gameObject()->activeSelf();
    }
    bool EscapeMenuShown(int i) {
        GameObject* canvas = Level(i)->levelCanvas.get();
        Transform* menu = canvas ? canvas->transform()->Find("EscapeMenu") : nullptr;
        return menu && menu->gameObject()->activeSelf();
    }
    ItemManagerScript* Local(int i) { return m.On(i, [] { return GameManager::FindLocalPlayer(); }); }
    // Holds the interact key from peer i on each lit item of its role until the role's list is done on
    // the server.
    bool PlayTasks(int i, bool elder) {
        TaskSequencer* tasks = m.On(0, [&] {
            return elder ? static_cast<TaskSequencer*>(VorlaTaskManager::instance())
                         : static_cast<TaskSequencer*>(ToddlerTaskManager::instance());
        });
        for (int frame = 0; frame < 12000; ++frame) {
            if (!tasks->TaskList().empty() && tasks->CurrentTaskIndex >= static_cast<int32_t>(tasks->TaskList().size()))
                return true;
            test::HoldFirstLitTask(m, i, elder);
            m.mp.Step(1);
        }
        return false;
    }
    // The server deals the elder all of her health through the relay, as a weapon's hit does.
    void KillTheElder() {
        m.On(0, [] {
            ItemManagerScript* local = GameManager::FindLocalPlayer();
            for (const auto& e : GameManager::playersList())
                if (e.value && e.value->CompareTag("Vorla"))
                    local->PTC()->DealDamageToVorla(e.value->gameObject()->name(),
                                                    e.value->GetComponent<HealthScript>()->health, "", "");
        });
    }
};

// The last lines of a peer's log, for a failure message.
std::string Tail(const Log& log, size_t count = 12) {
    std::string out;
    size_t skip = log.lines().size() > count ? log.lines().size() - count : 0;
    for (const LogLine& l : log.lines())
        if (skip > 0) --skip;
        else out += l.text + "\n";
    return out;
}

struct Texts {
    const char* toddler;
    const char* elder;
};
const Texts kL12ElderWins{"Vorla won. You didn't kill her in time...", "Vorla wins! That kid sucks ass!"};
const Texts kL12ToddlersWin{"You killed your grandmother!", "Your grandson killed you!"};
const Texts kL5ElderWins{"Vorla killed you...", "Yay! You put all of the kids to sleep!"};
const Texts kL5ToddlersWin{"Yay! Your grandmother is dead!", "You died..."};

enum class Ending { ElderTasks, ToddlerTasks, ElderDies };

TEST(LevelScripts, EachLevelEndsOnEveryPeerWithEachSidesText) {
    struct Case {
        const char* level;
        Ending ending;
        Texts texts;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"Level1", Ending::ElderTasks, kL12ElderWins, "Level1Script: the elder wins"},
        {"Level1", Ending::ToddlerTasks, kL12ToddlersWin, "Level1Script: the toddlers win"},
        {"Level1", Ending::ElderDies, kL12ToddlersWin, "Level1Script: the toddlers win"},
        {"Level2", Ending::ElderTasks, kL12ElderWins, "Level2Script: the elder wins"},
        {"Level2", Ending::ToddlerTasks, kL12ToddlersWin, "Level2Script: the toddlers win"},
        {"Level2", Ending::ElderDies, kL12ToddlersWin, "Level2Script: the toddlers win"},
        {"Level5", Ending::ElderTasks, kL5ElderWins, "Level5Script: the elder wins"},
        {"Level5", Ending::ToddlerTasks, kL5ToddlersWin, "Level5Script: the toddlers win"},
        {"Level5", Ending::ElderDies, kL5ToddlersWin, "Level5Script: the toddlers win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.line);
        LevelMatch t(c.level);
        ASSERT_TRUE(t.Play());
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(t.EscapeMenuShown(i)) << "peer " << i;
            EXPECT_FALSE(t.EndPanelShown(i)) << "peer " << i;
        }
        switch (c.ending) {
            case Ending::ElderTasks: ASSERT_TRUE(t.PlayTasks(0, true)); break;
            case Ending::ToddlerTasks: ASSERT_TRUE(t.PlayTasks(1, false)); break;
            case Ending::ElderDies: t.KillTheElder(); break;
        }
        ASSERT_TRUE(t.m.mp.StepUntil([&] {
            for (int i = 0; i < 3; ++i)
                if (!t.m.log(i).Contains(c.line)) return false;
            return true;
        }, 300)) << Tail(t.m.log(0));
        t.m.mp.Step(10);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("peer " + std::to_string(i));
            EXPECT_EQ(t.EndText(i), i == 0 ? c.texts.elder : c.texts.toddler);
            EXPECT_EQ(t.m.log(i).Count(c.line), 1);
            EXPECT_TRUE(t.EndPanelShown(i));
            EXPECT_FALSE(t.EscapeMenuShown(i));
            // The local player is frozen and its camera lets the cursor go.
            ItemManagerScript* local = t.Local(i);
            ASSERT_NE(local, nullptr);
            EXPECT_FALSE(local->enabled());
        }
        // The end panel goes after its 4 s; the lobby's end screen follows the ending.
        t.m.mp.Step(240);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.EndPanelShown(i)) << "peer " << i;
    }
}

// Noon on the clock, then both endings on every peer, 2 s apart: every level shows the later text; levels 1 and 2 run the whole
// end sequence again (the panel's 4 s start anew), level 5 only writes the text.
TEST(LevelScripts, ALaterEndingWritesOverTheFirst) {
    struct Case {
        const char* level;
        Texts later;
        bool runsAgain;
    };
    for (const Case& c : std::vector<Case>{{"Level1", kL12ToddlersWin, true},
                                           {"Level2", kL12ToddlersWin, true},
                                           {"Level5", kL5ToddlersWin, false}}) {
        SCOPED_TRACE(c.level);
        LevelMatch t(c.level);
        ASSERT_TRUE(t.Play());
        // The parents' noon is only on the clock: it turns to the afternoon and nothing ends.
        for (int i = 0; i < 3; ++i) t.m.On(i, [&] { t.Level(i)->minuteHand = 59.9f; });
        t.m.mp.Step(50);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.Level(i)->timerText->text, "12:00PM") << "peer " << i;
            EXPECT_FALSE(t.m.log(i).Contains("Script: the")) << "peer " << i;
        }
        for (int i = 0; i < 3; ++i) t.m.On(i, [&] { t.Level(i)->VorlaWon(); });
        t.m.mp.Step(120);
        for (int i = 0; i < 3; ++i) t.m.On(i, [&] { t.Level(i)->ToddlerWon(); });
        t.m.mp.Step(150);  // 4.5 s after the first ending, 2.5 s after the second
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("peer " + std::to_string(i));
            EXPECT_EQ(t.EndText(i), i == 0 ? c.later.elder : c.later.toddler);
            EXPECT_EQ(t.EndPanelShown(i), c.runsAgain);
        }
        t.m.mp.Step(120);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.EndPanelShown(i)) << "peer " << i;
    }
}

// Peer 0's elder takes her steroid medication first: every peer's elder gets the power-up and the server
// completes the toddlers' current task.
TEST(LevelScripts, TheElderMedicationOfLevelFiveGivesEveryElderTheSteroids) {
    LevelMatch t("Level5");
    ASSERT_TRUE(t.Play());
    VorlaTaskManager* elder = t.m.On(0, [] { return VorlaTaskManager::instance(); });
    ToddlerTaskManager* toddlers = t.m.On(0, [] { return ToddlerTaskManager::instance(); });
    ASSERT_FALSE(elder->TaskList().empty());
    EXPECT_EQ(dynamic_cast<Component*>(elder->TaskList().front())->gameObject()->name(), "TaskTakeTheRoids");
    int32_t toddlerTask = toddlers->CurrentTaskIndex;
    for (int frame = 0; frame < 6000 && elder->CurrentTaskIndex == 0; ++frame) {
        t.m.On(0, [&] {
            for (const auto& e : GameManager::taskObjects()) {
                TaskItem* item = e.value ? e.value->GetComponent<TaskItem>() : nullptr;
                if (item && item->IsVorlaTaskObject() && item->LightBeam() && item->LightBeam()->activeSelf()) {
                    GameManager::FindLocalPlayer()->PTC()->HandleTaskObject(e.key);
                    break;
                }
            }
        });
        t.m.mp.Step(1);
    }
    ASSERT_EQ(elder->CurrentTaskIndex, 1);
    t.m.mp.Step(30);
    EXPECT_EQ(t.m.log(0).Count("Level5Script: the elder has taken her steroids"), 1);
    for (int i = 0; i < 3; ++i) {
        SteroidGrabScript* roids = t.m.On(i, [] {
            for (const auto& e : GameManager::playersList())
                if (e.value && e.value->CompareTag("Vorla")) return e.value->GetComponent<SteroidGrabScript>();
            return static_cast<SteroidGrabScript*>(nullptr);
        });
        ASSERT_NE(roids, nullptr) << "peer " << i;
        EXPECT_TRUE(roids->RoidsActive()) << "peer " << i;
    }
    EXPECT_EQ(toddlers->CurrentTaskIndex, toddlerTask + 1);
}

// The host alone in a level (its scene objects come up with the server): the texts, the optional tasks and
// the end with nobody registered.
struct LevelWorld {
    // `scene`, when given, is loaded under the level's name in place of the shipped file.
    explicit LevelWorld(const std::string& level, const nlohmann::json* scene = nullptr) {
        m.level = level;
        m.LoadMenu();
        m.MakeLobby();
        m.StartServer();
        if (scene) {
            m.On(0, [&] { EXPECT_TRUE(m.mp.peer(0).scenes().LoadSceneFromJson(level, *scene)); });
            m.mp.Step();
        } else {
            m.LoadLevel();
        }
        m.StartHost();
        m.mp.Step(2);
    }
    OnlineMatch m{{"1"}};
    World::Scope scope{&m.world(0)};
    Log& log() { return m.log(0); }
    LevelManager* level() { return LevelManager::instance(); }
};

TEST(LevelScripts, StartTextsFollowTheLanguageAndTheCallCount) {
    struct Case {
        const char* level;
        int language;
        std::vector<std::string> startTexts;  // successive SetPlayersStartTaskText answers
        const char* toddler;                  // LoadToddlerTaskText, "" for none
        const char* elder;
    };
    const char* l1Toddler = "Your parents are coming to pick you up at 12:00PM. Try to kill vorla before they arrive.";
    const char* l1Elder = "You were about to do something but you forgot what it was... Find your dementia medication to "
                          "remember what you had to do.";
    const char* cut = "I cut the power, Now's the time to strike. Kill your grandmother.";
    const char* back = "She is trying to get the power back on. I need to stop her.";
    const std::vector<Case> cases = {
        {"Level1", 1, {"Stop Ghosts", "", ""}, l1Toddler, l1Elder},
        {"Level1", 0, {"阻止鬼", ""}, l1Toddler, l1Elder},
        {"Level1", 2, {"Остановить призрака", ""}, l1Toddler, l1Elder},
        {"Level1", 5, {"", ""}, l1Toddler, l1Elder},
        {"Level2", 1, {cut, back, back}, "", ""},
        {"Level2", 0, {cut, back}, "", ""},
        {"Level5", 1, {"Task UI not set", "Task UI not set"}, "Stop Ghosts", "Take your roid medication."},
        {"Level5", 2, {"Task UI not set"}, "Остановить призрака", "Take your roid medication."},
        {"Level5", 7, {"Task UI not set"}, "", "Take your roid medication."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " in language " + std::to_string(c.language));
        LevelWorld lw(c.level);
        PlayerPrefs::SetInt("language", c.language);
        LevelManager* level = lw.level();
        ASSERT_NE(level, nullptr);
        level->taskIndex = 0;
        for (size_t k = 0; k < c.startTexts.size(); ++k) EXPECT_EQ(level->SetPlayersStartTaskText(), c.startTexts[k]) << k;
        if (std::string(c.level) == "Level5") {
            EXPECT_TRUE(lw.log().Contains("Task UI not set"));
        }
        Text* mission = level->missionText.get();
        ASSERT_NE(mission, nullptr);
        mission->text = "";
        level->LoadMissionText("Toddler");
        EXPECT_EQ(mission->text, c.toddler);
        mission->text = "";
        level->LoadMissionText("Vorla");
        EXPECT_EQ(mission->text, c.elder);
        // The end texts are the same in every language.
        level->ToddlerWon();
        EXPECT_TRUE(lw.log().Contains(std::string(c.level) + "Script: the toddlers win"));
    }
}

TEST(LevelScripts, LevelOneAnnouncesItsOptionalTasksInTurnAndThenStays) {
    LevelWorld lw("Level1");
    LevelManager* level = lw.level();
    Text* optional = level->optionalTask.get();
    ASSERT_NE(optional, nullptr);
    const std::vector<std::string> shown = {"I should unlock my secret room. I think vorla hid the keys in the garage.",
                                            "Parkour", "Every optional task is completed", "Every optional task is completed",
                                            "Every optional task is completed"};
    for (size_t k = 0; k < shown.size(); ++k) {
        level->CheckOptionalTaskProgress("Toddler");
        EXPECT_EQ(optional->text, shown[k]) << "announcement " << k + 1;
    }
    EXPECT_EQ(level->toddlerOptionalIndex, 5);
    // The elder's optional progress and other tags leave it alone.
    level->CheckOptionalTaskProgress("Vorla");
    level->CheckOptionalTaskProgress("Dog");
    EXPECT_EQ(level->toddlerOptionalIndex, 5);
}

// With no local player the end still hides the options menu, tells the lobby, frees the cursor and shows
// the panel; the level starts its music, the mission panel, the clock and the fade image.
TEST(LevelScripts, TheStartShowsThePanelsAndTheEndWorksWithNoLocalPlayer) {
    for (const char* name : {"Level1", "Level2", "Level5"}) {
        SCOPED_TRACE(name);
        LevelWorld lw(name);
        // The host's player leaves the registry: nobody is local any more.
        std::vector<std::string> keys;
        for (const auto& e : GameManager::playersList()) keys.push_back(e.key);
        for (const std::string& key : keys) GameManager::UnRegisterPlayer(key);
        ASSERT_EQ(GameManager::FindLocalPlayer(), nullptr);
        LevelManager* level = lw.level();
        ASSERT_NE(level, nullptr);
        AudioSource* music = NetworkController::instance()->GetComponent<AudioSource>();
        ASSERT_NE(music, nullptr);
        ASSERT_NE(music->clip, nullptr);
        EXPECT_EQ(music->clip->name, std::string(name) + "_Music_Loop");
        EXPECT_TRUE(level->missionText->transform()->parent()->gameObject()->activeSelf());
        EXPECT_TRUE(level->timerText->transform()->parent()->gameObject()->activeSelf());
        EXPECT_TRUE(level->fadeScreen->gameObject()->activeSelf());
        Cursor::SetLockState(CursorLockMode::Locked);
        level->VorlaWon();
        EXPECT_FALSE(level->levelCanvas->transform()->Find("EscapeMenu")->gameObject()->activeSelf());
        EXPECT_TRUE(level->endScreenText->transform()->parent()->gameObject()->activeSelf());
        EXPECT_EQ(Cursor::lockState(), CursorLockMode::None);
        EXPECT_TRUE(Cursor::visible());
        EXPECT_EQ(Errors(lw.log()), "");
    }
}

// A level scene that lacks a named object still loads, and its level script names the scene and the
// object at load; the others are there in the shipped scene.
TEST(LevelScripts, ASceneWithoutANamedObjectSaysWhichAtLoad) {
    struct Case {
        const char* level;
        std::vector<std::string> drop;  // path from a root object to remove
        const char* missing;
    };
    const std::vector<Case> cases = {
        {"Level1", {"SpawnManager", "KeySpawnLocations"}, "SpawnManager/KeySpawnLocations"},
        {"Level1", {"VorlaTaskManager", "VorlaTaskObjects"}, "VorlaTaskManager/VorlaTaskObjects"},
        {"Level2", {"House", "Basement"}, "House/Basement"},
        {"Level5", {"VorlaTaskManager", "VorlaTaskObjects", "TaskTakeTheRoids"}, "VorlaTaskManager/VorlaTaskObjects/TaskTakeTheRoids"},
        {"Level5", {"StartPositions"}, "StartPositions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        std::ifstream in(std::string(KW_TEST_SOURCE_DIR) + "/../assets/scenes/" + c.level + ".json");
        nlohmann::json doc = nlohmann::json::parse(in);
        nlohmann::json* list = &doc["objects"];
        for (size_t k = 0; k < c.drop.size(); ++k) {
            auto& items = *list;
            auto at = std::find_if(items.begin(), items.end(), [&](const nlohmann::json& o) { return o.value("name", "") == c.drop[k]; });
            ASSERT_NE(at, items.end()) << c.drop[k];
            if (k + 1 == c.drop.size()) items.erase(at);
            else list = &(*at)["children"];
        }
        LevelWorld lw(c.level, &doc);
        std::string line = std::string(c.level) + "Script: the level scene " + c.level + " has no object " + c.missing;
        EXPECT_TRUE(lw.log().Contains(line)) << line;
        EXPECT_EQ(lw.log().Count("has no object"), 1);
    }
    for (const char* level : {"Level1", "Level2", "Level5"}) {
        LevelWorld lw(level);
        EXPECT_FALSE(lw.log().Contains("has no object")) << level;
    }
}

}  // namespace
}  // namespace kw
