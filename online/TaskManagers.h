// The two task sequencers of an online level (the elder's and the toddlers'), with only what the player
// relay and the item manager call so far: the current task, the task list, starting, collecting and
// completing tasks, the task audio and the end of the match. Their level logic is built with the levels.
#pragma once

#include <string>
#include <vector>

#include "game/ITaskInterface.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class TaskItem;

// What both sequencers share: the list of tasks (components implementing ITaskInterface, in task order)
// and the current index.
class TaskSequencer : public NetworkBehaviour {
    KW_COMPONENT(TaskSequencer, NetworkBehaviour)
public:
    std::vector<Handle<Component>> tasks;
    int32_t CurrentTaskIndex = 0;
    Event<> TaskCompletedEvent;

    std::vector<ITaskInterface*> TaskList() const;
    ITaskInterface* CurrentTask() const;
    // The task object registered under itemID, or null.
    static GameObject* TaskObjectFor(const std::string& itemID);
    // Marks the item counted; false (logged) when it was counted or used up already.
    bool TakeCollection(TaskItem* item, const std::string& itemID);
    // A remote client's task start names the task the server is at: false (logged) otherwise.
    bool IsCurrentTask(const char* command, int32_t index);
};

class VorlaTaskManager : public TaskSequencer {
    KW_COMPONENT(VorlaTaskManager, TaskSequencer)
public:
    static VorlaTaskManager* instance();
    void Awake() override;
    void OnDestroy() override;

    void StartNextTask();
    void OnItemCollected(const std::string& itemID);
    void OnMainTaskCompleted();
    void CallRpcSyncTaskAudio(bool value, const std::string& itemID);
    void CallCmdRemoveTaskObject(const std::string& itemID);
    void SetToddlersUI();

    void CmdStartMainTask(int32_t index);
    void CmdRemoveTaskObject(const std::string& itemID);
    void RpcStartMainTask(int32_t index);
    void RpcSyncTaskAudio(bool value, const std::string& itemID);
    void RpcEndGame();
};

class ToddlerTaskManager : public TaskSequencer {
    KW_COMPONENT(ToddlerTaskManager, TaskSequencer)
public:
    static ToddlerTaskManager* instance();
    void Awake() override;
    void OnDestroy() override;

    void StartNextTask();
    void OnItemCollected(const std::string& itemID);
    void OnMainTaskCompleted();
    void GetTasksFromServer();
    void ChooseTaskEnding(const std::string& taskName);

    void CmdStartToddlerTask(int32_t index);
    void RpcStartToddlerTask(int32_t index);
    void RpcChooseTaskEnding(const std::string& taskName);
    void RpcEndGame();
};

}  // namespace kw
