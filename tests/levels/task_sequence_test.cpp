// The task sequences of the match test level with the multi-peer harness: the elder's whole list (a pill
// before each task, the tasks' items, their counts, her win on every peer), the toddlers' list with a late
// joiner and two toddlers collecting one item in one step, each task item kind's own effect, the coffin's
// ending choice and the renumbering, the texts in each language, and the bad scene data and collections the
// sequencers refuse with a line naming the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "online/LevelManager.h"
#include "online/PickUpItemsTask.h"
#include "online/PlayerTaskController.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/net/NetSystem.h"
#include "platform/net/NetWire.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

const std::string kPills = VorlaTaskManager::kPillSentence;
const char* kWin = "VorlaTaskManager: the elder has done her last task: the elder wins";
const char* kToddlersWin = "ToddlerTaskManager: the toddlers have done their last task: the toddlers win";

struct TaskMatch {
    OnlineMatch m;
    explicit TaskMatch(std::vector<std::string> characters, int members = -1) : m(std::move(characters), members) {
        m.level = "MatchTestLevel";
    }

    // Up to the loaded level: the host's scene data can still change before the sequencers set up.
    void Prepare() {
        m.LoadMenu();
        // English texts everywhere.
        for (int i = 0; i < m.peers(); ++i) m.On(i, [] { PlayerPrefs::SetInt("language", 1); });
        m.MakeLobby();
        m.StartServer();
        m.LoadLevel();
    }
    bool Start(int clients, size_t players) {
        m.StartHost();
        for (int i = 1; i <= clients; ++i) m.StartClient(i);
        return m.mp.StepUntil([&] {
            for (int i = 0; i <= clients; ++i)
                if (m.Registered(i) != players) return false;
            return true;
        }, 600);
    }
    bool Play(int clients, size_t players) {
        Prepare();
        if (!Start(clients, players)) return false;
        m.mp.Step(150);  // set-up, the first task or interlude, the late-join asks
        return true;
    }

    VorlaTaskManager* Elder(int i) { return m.On(i, [] { return VorlaTaskManager::instance(); }); }
    ToddlerTaskManager* Toddlers(int i) { return m.On(i, [] { return ToddlerTaskManager::instance(); }); }
    template <class T>
    T* Held(int i) {
        return m.On(i, [&] { return m.world(i).FindObjectOfType<T>(true); });
    }
    PlayerTaskController* Relay(int i) {
        return m.On(i, [] {
            ItemManagerScript* p = GameManager::FindLocalPlayer();
            return p ? p->PTC() : nullptr;
        });
    }
    std::string LocalName(int i) { return m.On(i, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); }); }
    TaskItem* Item(int i, const std::string& key) {
        return m.On(i, [&] {
            GameObject* go = GameManager::Lookup(GameManager::taskObjects(), key);
            return go ? go->GetComponent<TaskItem>() : nullptr;
        });
    }
    bool Registered(int i, const std::string& key) { return Item(i, key) != nullptr; }
    // The registered items of a role lit on peer i, in registration order.
    std::vector<std::string> Lit(int i, bool elder) {
        return m.On(i, [&] {
            std::vector<std::string> out;
            for (const auto& e : GameManager::taskObjects()) {
                TaskItem* item = e.value ? e.value->GetComponent<TaskItem>() : nullptr;
                if (item && e.value->CompareTag("TaskObject") && item->IsVorlaTaskObject() == elder && item->LightBeam() &&
                    item->LightBeam()->activeSelf())
                    out.push_back(e.key);
            }
            return out;
        });
    }
    std::vector<int32_t> LitIndices(int i, bool elder) {
        std::vector<int32_t> out;
        for (const std::string& key : Lit(i, elder)) out.push_back(Item(i, key)->taskIndex);
        return out;
    }
    // Holds the interact key on `key` from peer i, a frame at a time, until the item goes dark there.
    bool Collect(int i, const std::string& key, int maxFrames = 200) {
        for (int f = 0; f < maxFrames; ++f) {
            TaskItem* item = Item(i, key);
            if (!item || !item->LightBeam()->activeSelf()) {
                m.mp.Step(4);
                return true;
            }
            m.On(i, [&] { Relay(i)->HandleTaskObject(key); });
            m.mp.Step(1);
        }
        return false;
    }
    std::string Text(int i, const char* path) {
        return m.On(i, [&] {
            Transform* t = NetworkController::instance()->transform()->Find(path);
            return t->gameObject()->GetComponent<kw::Text>()->text;
        });
    }
    std::string Mission(int i) { return Text(i, "LevelCanvas/LevelUI/TaskInfo/MissionText"); }
    std::string Progress(int i) { return Text(i, "LevelCanvas/LevelUI/TaskProgress/Text"); }
    int Logged(int i, const std::string& text) { return m.log(i).Count(text); }
};

// Host toddler, elder client: the elder works through her list; each step shows on every peer.
TEST(ElderSequence, APillBeforeEachTaskThenItsItemsItsCountAndTheWinOnEveryPeer) {
    TaskMatch t({"0", "1"});
    ASSERT_TRUE(t.Play(1, 2));
    constexpr int kElder = 1;
    const std::vector<std::string> sentences = {"Find your reading glasses.", "Water the plant.", "Light the candle.",
                                                "Fetch the lantern."};
    const std::vector<int> amounts = {2, 1, 1, 1};
    // Four pills from four different spots, besides the one placed in the scene.
    std::set<std::string> spots;
    t.m.On(0, [&] {
        for (const auto& e : GameManager::taskObjects())
            if (auto* item = e.value->GetComponent<TaskItem>(); item && item->taskIndex == TaskItem::kPillIndex) {
                Vector3 p = e.value->transform()->position();
                spots.insert(std::to_string(p.x) + "," + std::to_string(p.z));
            }
    });
    EXPECT_EQ(spots.size(), 5u);
    std::string toddlersText = t.Mission(0);
    for (size_t k = 0; k < sentences.size(); ++k) {
        SCOPED_TRACE("task " + std::to_string(k));
        // The interlude: only the pills are lit, under the fixed sentence.
        EXPECT_EQ(t.Mission(kElder), kPills);
        std::vector<int32_t> lit = t.LitIndices(kElder, true);
        ASSERT_FALSE(lit.empty());
        EXPECT_TRUE(std::all_of(lit.begin(), lit.end(), [](int32_t i) { return i == TaskItem::kPillIndex; }));
        ASSERT_TRUE(t.Collect(kElder, t.Lit(kElder, true).front()));
        EXPECT_EQ(t.Mission(kElder), sentences[k]);
        EXPECT_EQ(t.Progress(kElder), "0/" + std::to_string(amounts[k]));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(t.Logged(i, "VorlaTaskManager: task " + std::to_string(k) + " ("), 1) << "peer " << i;
        lit = t.LitIndices(kElder, true);
        ASSERT_EQ(lit.size(), static_cast<size_t>(amounts[k]));
        EXPECT_TRUE(std::all_of(lit.begin(), lit.end(), [&](int32_t i) { return i == static_cast<int32_t>(k); }));
        for (int n = 0; n < amounts[k]; ++n) {
            ASSERT_TRUE(t.Collect(kElder, t.Lit(kElder, true).front()));
            if (n + 1 < amounts[k]) {
                EXPECT_EQ(t.Progress(kElder), "1/2");
                // The toddlers keep their own count; the elder's never shows on their screen.
                EXPECT_NE(t.Progress(0), "1/2");
            }
        }
        EXPECT_EQ(t.Elder(0)->CurrentTaskIndex, static_cast<int32_t>(k + 1));
    }
    // The last task's last item ends the match for everyone at once; no interlude follows it.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, kWin), 1) << "peer " << i;
        EXPECT_EQ(t.Logged(i, "VorlaTaskManager: the pill interlude started"), t.Logged(0, "the pill interlude started"));
    }
    EXPECT_EQ(t.Mission(0), toddlersText);
    EXPECT_EQ(t.Logged(0, "player won, no code here to end game yet"), 0);
    // A late completion neither counts nor ends the match again; a start past the end is refused.
    t.m.On(0, [&] { t.Relay(0)->OnTaskCompleted("Vorla"); });
    t.m.On(0, [&] { t.Relay(0)->StartNextTask("Vorla"); });
    t.m.mp.Step(4);
    EXPECT_EQ(t.Logged(0, "every task is done already"), 1);
    EXPECT_EQ(t.Logged(0, "player won, no code here to end game yet"), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, kWin), 1) << "peer " << i;
}

// Host elder, a toddler client and a second toddler who joins while the second task is current.
TEST(ToddlerSequence, ALateJoinerGetsTheCurrentTaskAndTwoToddlersOnOneItemCountOnce) {
    TaskMatch t({"1", "0", "0"});
    t.Prepare();
    t.m.StartHost();
    t.m.StartClient(1);
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.m.Registered(0) == 2 && t.m.Registered(1) == 2; }, 600));
    t.m.mp.Step(150);
    EXPECT_EQ(t.Mission(1), "Find the toys before the ghost tidies them away!");
    EXPECT_EQ(t.Progress(1), "0/2");
    // The key of a later task is lit for toddlers from the first task on, and dark on the elder's peer.
    std::vector<std::string> keys = t.m.On(1, [] {
        std::vector<std::string> out;
        for (const auto& e : GameManager::taskObjects())
            if (e.value->CompareTag("Key")) out.push_back(e.key);
        return out;
    });
    // The task list's key and the locked door's.
    ASSERT_EQ(keys.size(), 2u);
    for (const std::string& key : keys) {
        EXPECT_TRUE(t.Item(1, key)->LightBeam()->activeSelf()) << key;
        EXPECT_FALSE(t.Item(0, key)->LightBeam()->activeSelf()) << key;
    }
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(t.Collect(1, t.Lit(1, false).front()));
    EXPECT_EQ(t.Toddlers(0)->CurrentTaskIndex, 1);

    t.m.StartClient(2);
    ASSERT_TRUE(t.m.mp.StepUntil([&] { return t.m.Registered(2) == 3; }, 600));
    t.m.mp.Step(125);
    // A second or two after its player came up, the late toddler sees the lever lit under its sentence.
    EXPECT_EQ(t.Mission(2), "Pull the lever to open the gate!");
    EXPECT_EQ(t.LitIndices(2, false), std::vector<int32_t>{1});
    EXPECT_GE(t.Logged(2, "ToddlerTaskManager: task 1 (TaskPullTheLever) started"), 1);

    // Both toddlers hold the lever, frame for frame: both finish in the same step, it counts once.
    std::string lever = t.Lit(1, false).front();
    size_t from = t.m.log(0).lines().size();
    for (int f = 0; f < 80 && t.Registered(0, lever); ++f) {
        for (int i : {1, 2})
            if (TaskItem* item = t.Item(i, lever); item && item->LightBeam()->activeSelf())
                t.m.On(i, [&] { t.Relay(i)->HandleTaskObject(lever); });
        t.m.mp.Step(1);
    }
    t.m.mp.Step(4);
    // The second is refused: counted already, or gone from the registry by then.
    int refused = 0;
    for (size_t k = from; k < t.m.log(0).lines().size(); ++k) {
        const std::string& line = t.m.log(0).lines()[k].text;
        if (line.find("is collected already") != std::string::npos || line.find("refused CmdOnItemCollected") != std::string::npos) {
            ++refused;
            EXPECT_NE(line.find(lever), std::string::npos) << line;
        }
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(t.Toddlers(0)->CurrentTaskIndex, 2);
    EXPECT_EQ(t.Logged(0, "ToddlerTaskManager: task TaskPullTheLever done"), 1);
}

// Each kind's collection effect on every peer, run the way the sequencers run it: the pick-up step on the
// collecting peer, then the server's task-function call.
struct KindCase {
    const char* name;
    const char* tmpl;
    std::function<void(TaskMatch&, uint32_t)> work;   // before the server's call
    std::function<void(TaskMatch&, int, GameObject*)> check;  // each peer, after it
};

GameObject* Copy(TaskMatch& t, int i, uint32_t netId) {
    return t.m.On(i, [&] {
        NetIdentity* id = Net::System().FindObject(netId);
        return id ? id->gameObject() : nullptr;
    });
}

bool Hold(TaskMatch& t, int i, uint32_t netId, int frames) {
    bool done = false;
    for (int f = 0; f < frames && !done; ++f) {
        done = t.m.On(i, [&] { return Copy(t, i, netId)->GetComponent<TaskItem>()->PickingUpTaskItem(1.0f, nullptr); });
        t.m.mp.Step(1);
    }
    return done;
}

// Remote calls of `cls`.`rpc` the host put on the wire from packet `from` on.
int RpcsSent(TaskMatch& t, size_t from, const char* cls, const char* rpc) {
    NetWriter header;
    header.WritePacked(RpcId(cls, rpc));
    std::vector<uint8_t> needle(header.data(), header.data() + header.size());
    int n = 0;
    std::vector<PacketRecord> packets = t.m.mp.SentBy(0);
    for (size_t k = from; k < packets.size(); ++k)
        if (std::search(packets[k].bytes.begin(), packets[k].bytes.end(), needle.begin(), needle.end()) != packets[k].bytes.end())
            ++n;
    return n;
}

int OneShots(TaskMatch& t, int i, const char* clip) {
    return t.m.On(i, [&] { return t.m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, clip); });
}

TEST(TaskItemKinds, EachKindsCollectionEffectReachesEveryPeer) {
    const std::vector<KindCase> cases = {
        {"a pill: index 99 everywhere without a message, gone with its sound", "PillBottle", nullptr,
         [](TaskMatch& t, int i, GameObject* go) {
             EXPECT_EQ(go, nullptr);
             EXPECT_GE(OneShots(t, i, "Task_Pills"), 1);
         }},
        {"a plant: filled by 1.5 s of holds, in two, then gone", "Plant",
         [](TaskMatch& t, uint32_t id) {
             // The host's elder holds her plant.
             EXPECT_FALSE(Hold(t, 0, id, 50));
             GameObject* bar = Copy(t, 0, id)->transform()->Find("ProgressHolder")->gameObject();
             EXPECT_TRUE(bar->activeSelf());
             t.m.mp.Step(120);  // the bar goes 2 s after the last frame of a hold; the progress stays
             EXPECT_FALSE(bar->activeSelf());
             EXPECT_TRUE(Hold(t, 0, id, 26));
             EXPECT_TRUE(bar->activeSelf());
             // The hold sound reached the other peer through the audio sync.
             t.m.mp.Step(2);
             EXPECT_GE(OneShots(t, 1, "Plant_Water"), 1);
         },
         [](TaskMatch&, int, GameObject* go) { EXPECT_EQ(go, nullptr); }},
        {"a lever: the gate takes its task's pose, then is gone; the lever stays unregistered", "Lever",
         [](TaskMatch& t, uint32_t id) {
             t.m.On(0, [&] { Copy(t, 0, id)->GetComponent<LeverTask>()->SetTeskIndex(1); });
             t.m.mp.Step(4);
             for (int i = 0; i < 2; ++i) {
                 Vector3 p = t.m.On(i, [&] { return Copy(t, i, id)->GetComponent<LeverTask>()->gate->transform()->position(); });
                 EXPECT_NEAR(p.x, -177.216f, 1e-3f) << "peer " << i;
                 EXPECT_NEAR(p.z, -46.049f, 1e-3f) << "peer " << i;
             }
             EXPECT_FALSE(Hold(t, 1, id, 40));
             EXPECT_TRUE(Hold(t, 1, id, 20));
         },
         [](TaskMatch& t, int i, GameObject* go) {
             ASSERT_NE(go, nullptr);
             EXPECT_FALSE(t.m.On(i, [&] { return go->GetComponent<LeverTask>()->gate->activeSelf(); }));
             EXPECT_FALSE(t.m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), go->name()); }));
             EXPECT_FALSE(go->transform()->Find("ProgressHolder")->gameObject()->activeSelf());
         }},
        {"a door: swings open on every peer and stays", "Door", nullptr,
         [](TaskMatch& t, int i, GameObject* go) {
             ASSERT_NE(go, nullptr);
             EXPECT_TRUE(t.m.On(i, [&] { return go->GetComponent<Animator>()->GetBool("Open"); }));
             EXPECT_GE(OneShots(t, i, "Door_Open"), 1);
         }},
        {"a candle: lit on every peer and stays, its beam dark", "Candle", nullptr,
         [](TaskMatch& t, int i, GameObject* go) {
             ASSERT_NE(go, nullptr);
             EXPECT_TRUE(t.m.On(i, [&] { return go->transform()->Find("CandleLight")->gameObject()->activeSelf(); }));
             EXPECT_FALSE(t.m.On(i, [&] { return go->GetComponent<TaskItem>()->LightBeam()->activeSelf(); }));
         }},
        {"a lantern: dark until it is in the elder's left hand", "Lantern",
         [](TaskMatch& t, uint32_t id) {
             std::string elder = t.LocalName(0);
             for (int i = 0; i < 2; ++i) {
                 EXPECT_FALSE(t.m.On(i, [&] { return Copy(t, i, id)->transform()->Find("PointLight")->gameObject()->activeSelf(); }));
                 t.m.On(i, [&] { Copy(t, i, id)->GetComponent<LanternTask>()->PickUpLantern(elder); });
             }
         },
         [](TaskMatch& t, int i, GameObject* go) {
             ASSERT_NE(go, nullptr);
             EXPECT_EQ(t.m.On(i, [&] { return go->transform()->parent()->gameObject()->name(); }), "hand_L");
             EXPECT_TRUE(t.m.On(i, [&] { return go->transform()->Find("PointLight")->gameObject()->activeSelf(); }));
         }},
        {"a cooking tray: into the elder's hand; a fall with a budget of 3 drops 2 of its 4 cookies", "CookingTray",
         [](TaskMatch& t, uint32_t id) {
             std::string elder = t.LocalName(0);
             for (int i = 0; i < 2; ++i) t.m.On(i, [&] { Copy(t, i, id)->GetComponent<CookingTrayTask>()->PickUpCookingTray(elder); });
             t.m.On(0, [&] { Copy(t, 0, id)->GetComponent<TaskItem>()->CallRpcTaskFunction("DropCookies"); });
             t.m.mp.Step(4);
         },
         [](TaskMatch& t, int i, GameObject* go) {
             ASSERT_NE(go, nullptr);
             EXPECT_EQ(t.m.On(i, [&] { return go->GetComponent<CookingTrayTask>()->CurrentAmountOfCookies(); }), 2);
             EXPECT_EQ(t.m.On(i, [&] { return go->transform()->parent()->gameObject()->name(); }), "hand_L");
         }},
    };
    TaskMatch t({"1", "0"});
    ASSERT_TRUE(t.Play(1, 2));
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = t.m.On(0, [&] {
            GameObject* go = t.m.world(0).Instantiate(Resources::Load(std::string("Tasks/") + c.tmpl), Vector3{0, 0.5f, 0}, Quaternion{});
            Net::System().server().Spawn(go);
            return go->GetComponent<NetIdentity>()->netId();
        });
        t.m.mp.Step(4);
        for (int i = 0; i < 2; ++i) ASSERT_NE(Copy(t, i, id), nullptr) << "peer " << i;
        if (std::string(c.tmpl) == "PillBottle") {
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(t.m.On(i, [&] { return Copy(t, i, id)->GetComponent<TaskItem>()->taskIndex; }), TaskItem::kPillIndex);
        }
        if (c.work) c.work(t, id);
        // The tray's function is its drop call; every other kind's comes from the sequencer's collection.
        if (std::string(c.tmpl) != "CookingTray")
            t.m.On(0, [&] { Copy(t, 0, id)->GetComponent<TaskItem>()->CallRpcTaskFunction(""); });
        t.m.mp.Step(4);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("peer " + std::to_string(i));
            c.check(t, i, Copy(t, i, id));
        }
    }
    // A lantern whose task object goes inactive on the server goes to the nearest elder 1 s later through
    // the relay's lantern call.
    size_t sent = t.m.mp.SentBy(0).size();
    t.m.On(0, [&] {
        GameObject* go = t.m.world(0).Instantiate(Resources::Load("Tasks/Lantern"), Vector3{0, 0.5f, 0}, Quaternion{});
        Net::System().server().Spawn(go);
    });
    t.m.mp.Step(4);
    t.m.On(0, [&] {
        for (const auto& e : GameManager::taskObjects())
            if (e.value->GetComponent<LanternTask>() && !e.value->transform()->parent()) e.value->SetActive(false);
    });
    t.m.mp.Step(60);
    EXPECT_EQ(RpcsSent(t, sent, "PlayerTaskController", "RpcPickUpLantern"), 1);
    // The relay's call puts it into the elder's left hand on every peer.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(t.m.On(i, [&] {
            for (const auto& e : GameManager::taskObjects())
                if (auto* lantern = e.value->GetComponent<LanternTask>();
                    lantern && lantern->transform()->parent() && lantern->transform()->parent()->gameObject()->name() == "hand_L")
                    return true;
            return false;
        }))
            << "peer " << i;
}

// The coffin's choice and the renumbering, each on a fresh match: the toddlers' list is Toys, Lever,
// Coffin, Demon ending, Crossbow ending.
struct EndingCase {
    const char* name;
    int32_t current;
    std::vector<std::string> chosen;  // in turn
    std::vector<std::string> list;    // after, in order
    std::string currentTask;
    bool crossbowItemKept;
};

TEST(TaskEndings, ChoosingOneEndingRemovesTheOtherAndRenumbersWhatFollows) {
    const std::vector<EndingCase> cases = {
        {"the crossbow while the demon stands before it", 2, {"TaskCrossbowEnding"},
         {"TaskFindToys", "TaskPullTheLever", "TaskOpenTheCoffin", "TaskCrossbowEnding"}, "TaskOpenTheCoffin", true},
        {"the same ending twice only renumbers", 2, {"TaskCrossbowEnding", "TaskCrossbowEnding"},
         {"TaskFindToys", "TaskPullTheLever", "TaskOpenTheCoffin", "TaskCrossbowEnding"}, "TaskOpenTheCoffin", true},
        {"the demon", 2, {"TaskDemonEnding"},
         {"TaskFindToys", "TaskPullTheLever", "TaskOpenTheCoffin", "TaskDemonEnding"}, "TaskOpenTheCoffin", false},
        {"a removal before the current task keeps the current task", 4, {"TaskCrossbowEnding"},
         {"TaskFindToys", "TaskPullTheLever", "TaskOpenTheCoffin", "TaskCrossbowEnding"}, "TaskCrossbowEnding", true},
        {"a name that is no ending", 2, {"TaskFindToys"},
         {"TaskFindToys", "TaskPullTheLever", "TaskOpenTheCoffin", "TaskDemonEnding", "TaskCrossbowEnding"},
         "TaskOpenTheCoffin", true},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        TaskMatch t({"1", "0"});
        ASSERT_TRUE(t.Play(1, 2));
        t.m.On(0, [&] { t.Toddlers(0)->CurrentTaskIndex = c.current; });
        for (const std::string& ending : c.chosen) {
            t.m.On(0, [&] { t.Toddlers(0)->ChooseTaskEnding(ending); });
            t.m.mp.Step(4);
        }
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> names;
            std::vector<int32_t> indices;
            for (ITaskInterface* task : t.Toddlers(i)->TaskList()) {
                names.push_back(task->TaskObject()->name());
                indices.push_back(task->TaskIndex());
            }
            EXPECT_EQ(names, c.list) << "peer " << i;
            for (size_t k = 0; k < indices.size(); ++k) EXPECT_EQ(indices[k], static_cast<int32_t>(k)) << "peer " << i;
            // The crossbow's placed item carries its task's new index on every peer, or went with its task.
            std::vector<int32_t> crossbow = t.m.On(i, [] {
                std::vector<int32_t> out;
                for (const auto& e : GameManager::taskObjects())
                    if (auto* item = e.value->GetComponent<TaskItem>(); item && e.value->transform()->position().x == -5.0f)
                        out.push_back(item->taskIndex);
                return out;
            });
            if (c.crossbowItemKept) EXPECT_EQ(crossbow, std::vector<int32_t>{static_cast<int32_t>(c.list.size()) - 1}) << "peer " << i;
            else EXPECT_TRUE(crossbow.empty()) << "peer " << i;
        }
        ITaskInterface* current = t.m.On(0, [&] { return t.Toddlers(0)->CurrentTask(); });
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->TaskObject()->name(), c.currentTask);
    }
}

TEST(TaskEndings, TheCoffinsSpawnPlaceChoosesItsEndingOrNone) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "TaskDemonEnding is gone"}, {1, "TaskCrossbowEnding is gone"}, {3, "chooses no ending"}};
    for (const auto& [place, logged] : cases) {
        SCOPED_TRACE(place);
        TaskMatch t({"1", "0"});
        ASSERT_TRUE(t.Play(1, 2));
        t.m.On(0, [&] { t.Toddlers(0)->CurrentTaskIndex = 2; });
        std::string coffin = t.m.On(0, [] {
            for (const auto& e : GameManager::taskObjects())
                if (e.value->GetComponent<CoffinTaskObject>()) return e.key;
            return std::string();
        });
        ASSERT_FALSE(coffin.empty());
        t.m.On(1, [&] { t.Item(1, coffin)->GetComponent<CoffinTaskObject>()->endingIndex = place; });
        t.m.On(1, [&] { t.Relay(1)->HandleTaskObject(coffin); });
        t.m.mp.Step(4);
        EXPECT_TRUE(t.m.log(place == 3 ? 1 : 0).Contains(logged));
        EXPECT_EQ(t.Toddlers(0)->TaskList().size(), place == 3 ? 5u : 4u);
        EXPECT_FALSE(t.Registered(0, coffin));
    }
}

// The mission and progress texts on the shared level canvas, by the stored display language.
TEST(TaskTexts, MissionAndProgressTextsPerLanguage) {
    struct Case {
        int language;
        const char* task;
        const char* mission;
    };
    const std::vector<Case> cases = {
        {1, "TaskFindTheGlasses", "Find your reading glasses."},
        {0, "TaskFindTheGlasses", "找到你的老花镜。"},
        {2, "TaskFindTheGlasses", "Найди свои очки для чтения."},
        {1, "TaskOpenTheCoffin", "Open the coffin to choose your ending!"},
        {0, "TaskOpenTheCoffin", "打开棺材选择你们的结局！"},
        {2, "TaskOpenTheCoffin", "Открой гроб и выбери концовку!"},
    };
    test::TestWorld w;
    World::Scope scope(&w.world());
    ASSERT_TRUE(w.scenes().LoadSceneNow("MainMenu"));
    ASSERT_TRUE(w.scenes().LoadSceneNow("MatchTestLevel"));
    w.Step(2);
    auto task = [&](const std::string& name) -> PickUpItemsTask* {
        for (PickUpItemsTask* p : w.world().FindObjectsOfType<PickUpItemsTask>(true))
            if (p->gameObject()->name() == name) return p;
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.task) + " in language " + std::to_string(c.language));
        PlayerPrefs::SetInt("language", c.language);
        PickUpItemsTask* p = task(c.task);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetTaskInfo(), c.mission);
        // The count is the same in every language: "collected/amount", empty once done or with no amount.
        for (auto [collected, amount, shown] : std::vector<std::tuple<int, int, const char*>>{{1, 2, "1/2"}, {2, 2, ""}, {0, 0, ""}}) {
            p->currentCollectedTaskObjects = collected;
            p->amountOfItemsToCollect = amount;
            p->UpdateTaskUI();
            EXPECT_EQ(PickUpItemsTask::ProgressText()->text, shown);
        }
    }
    // The interlude's sentence is one sentence in every language.
    EXPECT_EQ(kPills, "I can't remember what I have to do. I need my dementia pills. I think they're the green pill bottles.");
}

// Scene data the sequencers cannot use as it stands, and collections they refuse: each gives a line
// naming the object, nothing counts twice, and the match goes on to the elder's win.
TEST(TaskFaults, ShortSceneDataAndRefusedCollectionsLeaveAPlayableMatch) {
    TaskMatch t({"0", "1"});
    t.Prepare();
    t.m.On(0, [&] {
        VorlaTaskManager* tasks = t.Held<VorlaTaskManager>(0);
        tasks->dementiaSpawnAmount = 1;
        Transform* list = tasks->transform()->Find("VorlaTaskObjects");
        // The glasses task keeps one of its three spots; the plant task gets a template that is no task item.
        Transform* spots = list->Find("TaskFindTheGlasses/SpawnLocations");
        while (spots->childCount() > 1) World::Current()->DestroyImmediate(spots->GetChild(0)->gameObject());
        auto* plant = list->Find("TaskWaterThePlant")->GetComponent<PickUpItemsTask>();
        plant->spawnabletaskObjects.insert(plant->spawnabletaskObjects.begin(), Handle<GameObject>(Resources::Load("Menu/ThrownProp")));
    });
    ASSERT_TRUE(t.Start(1, 2));
    t.m.mp.Step(150);
    EXPECT_TRUE(t.m.log(0).Contains("PickUpItemsTask: TaskFindTheGlasses spawned 1 of 2 items"));
    EXPECT_TRUE(t.m.log(0).Contains("TaskWaterThePlant skips template 'ThrownProp'"));
    EXPECT_TRUE(t.m.log(0).Contains("VorlaTaskManager: 2 pill bottles for 4 tasks"));

    // Refused on the server, each naming the object: an unregistered id, a toddler's item for the elder,
    // an item of a later task.
    std::string toy = test::FindTaskObject(t.m, 0, "Toddler");
    std::string later = t.m.On(0, [] {
        for (const auto& e : GameManager::taskObjects())
            if (auto* item = e.value->GetComponent<TaskItem>(); item && item->IsVorlaTaskObject() && item->taskIndex == 2)
                return e.key;
        return std::string();
    });
    ASSERT_FALSE(later.empty());
    size_t packets = t.m.mp.SentBy(0).size();
    t.m.On(0, [&] {
        VorlaTaskManager::instance()->OnItemCollected("Task object 9999");
        VorlaTaskManager::instance()->OnItemCollected(toy);
        VorlaTaskManager::instance()->OnItemCollected(later);
        ToddlerTaskManager::instance()->OnItemCollected("Task object 9999");
    });
    t.m.mp.Step(4);
    EXPECT_EQ(t.Logged(0, "VorlaTaskManager: no task object 'Task object 9999'"), 1);
    EXPECT_EQ(t.Logged(0, "ToddlerTaskManager: no task object 'Task object 9999'"), 1);
    EXPECT_EQ(t.Logged(0, "task object '" + toy + "' belongs to the toddlers"), 1);
    EXPECT_EQ(t.Logged(0, "task object '" + later + "' belongs to task 2, not to the current task 0"), 1);
    EXPECT_TRUE(t.Registered(1, toy));
    EXPECT_TRUE(t.Registered(1, later));
    EXPECT_EQ(RpcsSent(t, packets, "TaskItem", "RpcTaskFunction"), 0);
    EXPECT_EQ(RpcsSent(t, packets, "VorlaTaskManager", "RpcUpdateTaskUI"), 0);

    // The elder plays on: the third interlude finds no bottle and its task starts at once.
    for (int f = 0; f < 40 && t.Logged(1, kWin) == 0; ++f) {
        std::vector<std::string> lit = t.Lit(1, true);
        if (lit.empty()) t.m.mp.Step(5);
        else ASSERT_TRUE(t.Collect(1, lit.front()));
    }
    EXPECT_TRUE(t.m.log(0).Contains("no pill bottle is left for the interlude before task 2; the task starts without it"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, kWin), 1) << "peer " << i;
    EXPECT_EQ(t.Logged(0, kToddlersWin), 0);
}

// Without interludes no pill is spawned and the first task starts a second after set-up, lit on its own.
TEST(TaskFaults, WithoutInterludesNoPillIsSpawnedAndTheFirstTaskStartsAtOnce) {
    TaskMatch t({"0", "1"});
    t.Prepare();
    t.m.On(0, [&] { t.Held<VorlaTaskManager>(0)->skipDementia = true; });
    ASSERT_TRUE(t.Start(1, 2));
    t.m.mp.Step(150);
    int pills = t.m.On(0, [] {
        int n = 0;
        for (const auto& e : GameManager::taskObjects())
            if (e.value->GetComponent<TaskItem>()->taskIndex == TaskItem::kPillIndex) ++n;
        return n;
    });
    EXPECT_EQ(pills, 1);  // the one placed in the scene
    EXPECT_EQ(t.Logged(1, "VorlaTaskManager: the pill interlude started"), 0);
    EXPECT_EQ(t.Mission(1), "Find your reading glasses.");
    EXPECT_EQ(t.LitIndices(1, true), (std::vector<int32_t>{0, 0}));
    // A finished task goes straight on to the next.
    t.m.On(0, [&] { t.Relay(0)->OnTaskCompleted("Vorla"); });
    t.m.mp.Step(4);
    EXPECT_EQ(t.Mission(1), "Water the plant.");
}

}  // namespace
}  // namespace kw
