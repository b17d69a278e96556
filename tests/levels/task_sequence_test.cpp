// The task sequencers of the match test level, driven through the player relay on a host toddler and a
// client elder: the first task started once for everyone, a completion that ends the list ending the
// match instead of starting a task past it, a later start request refused at the end of the list, the
// pill interlude (task index 99) restarting the current task instead of counting, and a completion in a
// longer list starting the next task on every peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/LevelManager.h"
#include "online/PlayerTaskController.h"
#include "platform/net/NetWire.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

constexpr int kHost = 0;
constexpr int kElder = 1;
const char* kPastTheEnd = "player won, no code here to end game yet";

struct Role {
    const char* tag;
    const char* manager;  // the sequencer's class, as its remote calls are named
    const char* taskObject;
    TaskSequencer* (*instance)();
};
const Role kElderRole{"Vorla", "VorlaTaskManager", "TaskSleepyByTime", []() -> TaskSequencer* { return VorlaTaskManager::instance(); }};
const Role kToddlerRole{"Toddler", "ToddlerTaskManager", "TaskFindToys", []() -> TaskSequencer* { return ToddlerTaskManager::instance(); }};

std::string Started(const Role& role, int index) {
    return std::string(role.manager) + ": task " + std::to_string(index) + " started";
}

struct TaskMatch {
    OnlineMatch m{{"0", "1"}};
    TaskMatch() { m.level = "MatchTestLevel"; }

    bool Play() {
        if (!m.Run(2)) return false;
        bool released = m.mp.StepUntil(
            [&] {
                for (int i = 0; i < 2; ++i) {
                    LevelManager* level = m.On(i, [] { return LevelManager::instance(); });
                    if (!level || !level->released()) return false;
                }
                return true;
            },
            800);
        m.mp.Step(10);
        return released;
    }
    TaskSequencer* Tasks(int i, const Role& role) { return m.On(i, role.instance); }
    PlayerTaskController* Relay(int i) {
        return m.On(i, [] {
            ItemManagerScript* p = GameManager::FindLocalPlayer();
            return p ? p->PTC() : nullptr;
        });
    }
    PickUpItemsTask* Task(int i, const Role& role, size_t index) {
        std::vector<ITaskInterface*> list = Tasks(i, role)->TaskList();
        if (index >= list.size()) return nullptr;
        return dynamic_cast<PickUpItemsTask*>(list[index]);
    }
    std::string Item(int i, const Role& role) { return m.TaskObject(i, role.tag); }
    bool Registered(int i, const std::string& key) {
        return m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), key); });
    }
    // The server's own relay acts for either role.
    void Complete(const Role& role) {
        m.On(kHost, [&] { Relay(kHost)->OnTaskCompleted(role.tag); });
        m.mp.Step(3);
    }
    void AskToStart(const Role& role) {
        m.On(kHost, [&] { Relay(kHost)->StartNextTask(role.tag); });
        m.mp.Step(3);
    }
    void Collect(int i, const std::string& key) {
        m.On(i, [&] { Relay(i)->HandleTaskObject(key); });
        m.mp.Step(3);
    }
    int Logged(int i, const std::string& text) { return m.log(i).Count(text); }
    // Remote calls of the role's sequencer named `rpc` that the host put on the wire to the elder's client.
    int SentToClient(const Role& role, const char* rpc) {
        NetWriter header;
        header.WritePacked(RpcId(role.manager, rpc));
        header.WritePacked(Tasks(kHost, role)->netId());
        std::vector<uint8_t> needle(header.data(), header.data() + header.size());
        int n = 0;
        for (const PacketRecord& r : m.mp.SentBy(kHost))
            if (r.to == m.mp.id(kElder) && std::search(r.bytes.begin(), r.bytes.end(), needle.begin(), needle.end()) != r.bytes.end())
                ++n;
        return n;
    }
};

class TaskSequence : public ::testing::TestWithParam<const Role*> {};

TEST_P(TaskSequence, TheOnlyTaskOfTheListEndsTheMatchAndNoTaskStartsPastIt) {
    const Role& role = *GetParam();
    TaskMatch t;
    ASSERT_TRUE(t.Play());
    ASSERT_EQ(t.Tasks(kHost, role)->TaskList().size(), 1u);
    if (role.tag == std::string("Toddler")) t.AskToStart(role);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, Started(role, 0)), 1) << "peer " << i;
        EXPECT_EQ(t.Tasks(i, role)->CurrentTask(), t.Task(i, role, 0));
    }
    GameObject* taskObject = t.Tasks(kHost, role)->CurrentTask()->TaskObject();
    ASSERT_EQ(taskObject->name(), role.taskObject);

    t.Complete(role);
    EXPECT_EQ(t.Tasks(kHost, role)->CurrentTaskIndex, 1);
    EXPECT_FALSE(taskObject->activeSelf());
    EXPECT_EQ(t.Tasks(kHost, role)->CurrentTask(), nullptr);
    // The end of the list ends the match on every peer; nothing tries to start a task past it.
    EXPECT_EQ(t.SentToClient(role, "RpcEndGame"), 1);
    EXPECT_EQ(t.Logged(kHost, kPastTheEnd), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, Started(role, 1)), 0) << "peer " << i;

    // A later request to start the next task is refused at the end of the list.
    t.AskToStart(role);
    EXPECT_EQ(t.Logged(kHost, kPastTheEnd), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, Started(role, 1)), 0) << "peer " << i;
    // An item collected after the end finds no current task and changes nothing.
    std::string item = t.Item(kHost, role);
    ASSERT_FALSE(item.empty());
    t.Collect(role.tag == std::string("Vorla") ? kElder : kHost, item);
    EXPECT_FALSE(t.Registered(kHost, item));
    EXPECT_EQ(t.Task(kHost, role, 0)->currentCollectedTaskObjects, 0);
    EXPECT_EQ(t.SentToClient(role, "RpcEndGame"), 1);
}

TEST_P(TaskSequence, APillItemRestartsTheCurrentTaskOnEveryPeerInsteadOfCounting) {
    const Role& role = *GetParam();
    TaskMatch t;
    ASSERT_TRUE(t.Play());
    if (role.tag == std::string("Toddler")) t.AskToStart(role);
    int collector = role.tag == std::string("Vorla") ? kElder : kHost;
    std::string pill = t.Item(kHost, role);
    ASSERT_FALSE(pill.empty());
    // The interlude's marker is read on the server only.
    t.m.On(kHost, [&] { GameManager::GetTaskObject(pill)->GetComponent<TaskItem>()->taskIndex = 99; });

    t.Collect(collector, pill);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t.Logged(i, Started(role, 0)), 2) << "peer " << i;
        EXPECT_FALSE(t.Registered(i, pill)) << "peer " << i;
    }
    EXPECT_EQ(t.Task(kHost, role, 0)->currentCollectedTaskObjects, 0);
    EXPECT_EQ(t.Tasks(kHost, role)->CurrentTaskIndex, 0);

    // An ordinary item of the role counts towards the current task.
    std::string item = t.Item(kHost, role);
    if (item.empty()) return;  // the elder's list has the one item only
    t.Collect(collector, item);
    EXPECT_EQ(t.Task(kHost, role, 0)->currentCollectedTaskObjects, 1);
    EXPECT_EQ(t.Logged(kHost, Started(role, 0)), 2);
}

INSTANTIATE_TEST_SUITE_P(Roles, TaskSequence, ::testing::Values(&kElderRole, &kToddlerRole),
                         [](const ::testing::TestParamInfo<const Role*>& info) {
                             return std::string(info.param->tag);
                         });

// The shipped elder list with a second task behind the first, added on every peer before the match starts.
TEST(TaskSequenceOfTwo, CompletingTheFirstTaskStartsTheSecondEverywhereAndOnlyTheLastEndsTheMatch) {
    TaskMatch t;
    OnlineMatch& m = t.m;
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    for (int i = 0; i < 2; ++i)
        m.On(i, [&] {
            // Still held inactive until the server spawns it.
            auto* tasks = m.world(i).FindObjectOfType<VorlaTaskManager>(true);
            ASSERT_NE(tasks, nullptr);
            GameObject* second = m.world(i).CreateGameObject("TaskSecond", tasks->transform()->Find("VorlaTasks"));
            second->AddComponent<PickUpItemsTask>()->amountOfItemsToCollect = 1;
            tasks->tasks.emplace_back(second->GetComponent<PickUpItemsTask>());
        });
    m.StartHost();
    m.StartClient(kElder);
    ASSERT_TRUE(m.StepUntilAll(2));
    ASSERT_TRUE(m.mp.StepUntil([&] { return t.Logged(kElder, Started(kElderRole, 0)) == 1; }, 800));
    m.mp.Step(3);

    GameObject* first = t.Task(kHost, kElderRole, 0)->gameObject();
    GameObject* second = t.Task(kHost, kElderRole, 1)->gameObject();
    t.Complete(kElderRole);
    EXPECT_FALSE(first->activeSelf());
    EXPECT_TRUE(second->activeSelf());
    EXPECT_EQ(t.Tasks(kHost, kElderRole)->CurrentTask(), t.Task(kHost, kElderRole, 1));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, Started(kElderRole, 1)), 1) << "peer " << i;
    EXPECT_EQ(t.SentToClient(kElderRole, "RpcEndGame"), 0);

    // The elder's item now counts for the second task.
    std::string item = t.Item(kHost, kElderRole);
    ASSERT_FALSE(item.empty());
    t.Collect(kElder, item);
    EXPECT_EQ(t.Task(kHost, kElderRole, 0)->currentCollectedTaskObjects, 0);
    EXPECT_EQ(t.Task(kHost, kElderRole, 1)->currentCollectedTaskObjects, 1);

    t.Complete(kElderRole);
    EXPECT_FALSE(second->activeSelf());
    EXPECT_EQ(t.SentToClient(kElderRole, "RpcEndGame"), 1);
    EXPECT_EQ(t.Logged(kHost, kPastTheEnd), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.Logged(i, Started(kElderRole, 2)), 0) << "peer " << i;
}

}  // namespace
}  // namespace kw
