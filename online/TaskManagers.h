// The two task sequencers of an online level. Each runs its role's ordered task list on the server: the
// tasks are the ITaskInterface children of "VorlaTaskObjects" or "ToddlerTaskObjects", numbered in
// hierarchy order; a pick-up task spawns and counts its items; one remote call lights the current task's
// items on the role's peers and shows its sentence; after the last task every peer runs the role's win.
// The elder takes a pill before each task (the interlude: the pill bottles, task index 99, lit); the
// toddlers have no interlude, keep their keys lit, ask for the current task when they join late, and
// choose between two ending tasks, which renumbers their list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/ITaskInterface.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class TaskItem;

// What both sequencers share.
class TaskSequencer : public NetworkBehaviour {
    KW_COMPONENT(TaskSequencer, NetworkBehaviour)
public:
    bool randomizeTaskOrder = false;
    // Test aid: the role's items move to the children of "TestSpawnLocations".
    bool testTaskObjects = false;
    bool hasSpawned = false;
    Handle<GameObject> levelCanvas;
    int32_t CurrentTaskIndex = 0;
    // Raised on the server after each finished task, once the index has moved on.
    Event<> TaskCompletedEvent;
    // Seconds between the polls for a registered player, from set-up to the first task, and to the test aid.
    float playerPollDelay = 1.0f;
    float firstTaskDelay = 1.0f;
    float testSpawnDelay = 2.0f;

    // The role's tasks in task order (every peer reads it from its own copy of the scene).
    std::vector<ITaskInterface*> TaskList() const;
    // The current task: the list stably sorted by task index, stored back, and its entry at the current
    // index; null past the end.
    ITaskInterface* CurrentTask();
    // The task at `index` of the list, or null.
    ITaskInterface* TaskAt(int32_t index);
    // The task object registered under itemID, or null (logged).
    TaskItem* RegisteredItem(const std::string& itemID) const;
    // Marks the item counted; false (logged) when it was counted or used up already.
    bool TakeCollection(TaskItem* item, const std::string& itemID);
    // The commands of a sequencer are the server's own: a remote client's is refused with a log line.
    bool RefusedFromRemote(const char* command) const;

    void Start() override;
    void OnStartClient() override;
    void CheckIfServerPlayerIsConnected();
    void TestSpawnTaskObjects();
    void UpdateTaskUI(const std::function<std::string()>& text);
    void SyncTaskAudio(bool value, const std::string& itemID);

    // Sends a task's count to every peer.
    void SendTaskProgress(ITaskInterface& task);
    void RpcUpdateTaskUI(int32_t taskIndex, int32_t value1, int32_t value2);

    void CmdRemoveTaskObject(const std::string& itemID);
    void CmdSyncTaskAudio(bool value, const std::string& itemID);
    void CmdSyncEndGame();
    void RpcTestSpawnTaskObjects();
    void RpcSyncTaskAudio(bool value, const std::string& itemID);
    void RpcSyncEndGame();

protected:
    virtual const char* HolderName() const { return ""; }
    virtual bool ForElder() const { return false; }
    virtual void SetupTasks() {}
    virtual void EndGame() {}
    // Builds the list from the holder's task children in hierarchy order and numbers it.
    void BuildTaskList();
    // Lights the items of this sequencer's role for `index` on a peer whose local player has the role.
    bool LightTaskItems(int32_t index, bool keysLit);
    void ShowTask(int32_t index);
    // The item may count for this sequencer now: of its role, no key, and of the current task or a pill;
    // false (logged, naming it) otherwise.
    bool OfThisRole(TaskItem* item, const std::string& itemID) const;
    // Finishes the current task; false when the list is done already.
    bool FinishCurrentTask();
    std::vector<Handle<Component>> taskList_;
};

class VorlaTaskManager : public TaskSequencer {
    KW_COMPONENT(VorlaTaskManager, TaskSequencer)
public:
    static constexpr const char* kPillSentence =
        "I can't remember what I have to do. I need my dementia pills. I think they're the green pill bottles.";

    bool skipDementia = false;
    // The next start is a pill interlude.
    bool timeForDementia = true;
    Handle<GameObject> DementiaMedicationTemplate;
    int32_t dementiaSpawnAmount = 0;

    static VorlaTaskManager* instance();
    bool IsCurrentTaskDementia() const { return timeForDementia; }
    void Awake() override;
    void OnDestroy() override;

    void StartNextTask();
    void OnItemCollected(const std::string& itemID);
    void OnMainTaskCompleted();
    void CallRpcSyncTaskAudio(bool value, const std::string& itemID);
    void CallCmdRemoveTaskObject(const std::string& itemID);
    void SetToddlersUI();
    // Pill bottles the interlude can still light.
    int PillsLeft() const;

    void CmdStartDementiaTask();
    void CmdStartMainTask();
    void RpcEnableTaskObjects(int32_t currentTaskIndex, bool isDementia);

protected:
    const char* HolderName() const override { return "VorlaTaskObjects"; }
    bool ForElder() const override { return true; }
    void SetupTasks() override;
    void EndGame() override;

private:
    void SpawnDementiaMedication();
};

class ToddlerTaskManager : public TaskSequencer {
    KW_COMPONENT(ToddlerTaskManager, TaskSequencer)
public:
    // Seconds between a late client's asks for the current task.
    float joinRetryDelay = 1.0f;

    static ToddlerTaskManager* instance();
    void Awake() override;
    void OnDestroy() override;
    void OnStartClient() override;

    void StartNextTask();
    void GetTasksFromServer();
    void GetTasksOnPlayerJoined();
    void OnItemCollected(const std::string& itemID);
    void OnMainTaskCompleted();
    void ChooseTaskEnding(const std::string& taskName);

    void CmdStartMainTask();
    void RpcEnableTaskObjects(int32_t currentTaskIndex, bool isDementia);
    void RpcRemoveOtherTaskEndings(const std::string& taskName);

protected:
    const char* HolderName() const override { return "ToddlerTaskObjects"; }
    bool ForElder() const override { return false; }
    void SetupTasks() override;
    void EndGame() override;

private:
    bool sawLocalPlayer_ = false;
};

}  // namespace kw
