#include "online/TaskManagers.h"

#include "online/PlayerTaskController.h"
#include "online/TaskItem.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"

namespace kw {

namespace {
// The one elder's and the one toddlers' sequencer of the World.
template <class T>
struct Instance {
    Handle<T> value;
};
template <class T>
T* Current() {
    World* w = World::Current();
    return w ? w->Static<Instance<T>>().value.get() : nullptr;
}
}  // namespace

void TaskSequencer::Reflect(TypeBuilder<TaskSequencer>& t) {
    t.Field("tasks", &TaskSequencer::tasks);
    t.Field("CurrentTaskIndex", &TaskSequencer::CurrentTaskIndex);
    t.Field("TaskCompletedEvent", &TaskSequencer::TaskCompletedEvent);
}

std::vector<ITaskInterface*> TaskSequencer::TaskList() const {
    std::vector<ITaskInterface*> out;
    for (const Handle<Component>& h : tasks)
        if (auto* task = dynamic_cast<ITaskInterface*>(h.get())) out.push_back(task);
    return out;
}

ITaskInterface* TaskSequencer::CurrentTask() const {
    std::vector<ITaskInterface*> list = TaskList();
    if (CurrentTaskIndex < 0 || CurrentTaskIndex >= static_cast<int32_t>(list.size())) return nullptr;
    return list[static_cast<size_t>(CurrentTaskIndex)];
}

GameObject* TaskSequencer::TaskObjectFor(const std::string& itemID) {
    return GameManager::Lookup(GameManager::taskObjects(), itemID);
}

bool TaskSequencer::TakeCollection(TaskItem* item, const std::string& itemID) {
    if (item->collected || item->gameObject()->destroyPending()) {
        Debug::LogWarning(typeName() + ": task object '" + itemID + "' is collected already; not counted again");
        return false;
    }
    item->collected = true;
    return true;
}

bool TaskSequencer::IsCurrentTask(const char* command, int32_t index) {
    if (!PlayerTaskController::SentByRemoteClient(this) || index == CurrentTaskIndex) return true;
    Debug::LogWarning(typeName() + ": refused " + command + " for task " + std::to_string(index) +
                      ": the current task is " + std::to_string(CurrentTaskIndex));
    return false;
}

void VorlaTaskManager::Reflect(TypeBuilder<VorlaTaskManager>& t) {
    t.Method("StartNextTask", &VorlaTaskManager::StartNextTask);
    NetTypeBuilder<VorlaTaskManager> n(t);
    n.Command("CmdStartMainTask", &VorlaTaskManager::CmdStartMainTask);
    n.Command("CmdRemoveTaskObject", &VorlaTaskManager::CmdRemoveTaskObject);
    n.Rpc("RpcStartMainTask", &VorlaTaskManager::RpcStartMainTask);
    n.Rpc("RpcSyncTaskAudio", &VorlaTaskManager::RpcSyncTaskAudio);
    n.Rpc("RpcEndGame", &VorlaTaskManager::RpcEndGame);
}

VorlaTaskManager* VorlaTaskManager::instance() { return Current<VorlaTaskManager>(); }
void VorlaTaskManager::Awake() {
    if (!ClaimInstance(world()->Static<Instance<VorlaTaskManager>>().value, this))
        Debug::LogWarning("VorlaTaskManager: a second elder's task manager destroys its object");
}
void VorlaTaskManager::OnDestroy() { ReleaseInstance(world()->Static<Instance<VorlaTaskManager>>().value, this); }

void VorlaTaskManager::StartNextTask() {
    if (CurrentTaskIndex >= static_cast<int32_t>(TaskList().size())) {
        Debug::LogError("player won, no code here to end game yet");
        return;
    }
    SendCommand("CmdStartMainTask", CurrentTaskIndex);
}

void VorlaTaskManager::CmdStartMainTask(int32_t index) {
    if (IsCurrentTask("CmdStartMainTask", index)) SendRpc("RpcStartMainTask", index);
}

void VorlaTaskManager::RpcStartMainTask(int32_t index) { Debug::Log("VorlaTaskManager: task " + std::to_string(index) + " started"); }

void VorlaTaskManager::OnItemCollected(const std::string& itemID) {
    if (!isServer()) {
        Debug::LogError("Server function called on client");
        return;
    }
    GameObject* object = TaskObjectFor(itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item || !TakeCollection(item, itemID)) return;
    int32_t index = item->taskIndex;
    item->CallRpcTaskFunction("");
    if (index == 99) {
        SendCommand("CmdStartMainTask", CurrentTaskIndex);
        return;
    }
    if (ITaskInterface* task = CurrentTask()) task->OnItemCollected(itemID);
}

void VorlaTaskManager::OnMainTaskCompleted() {
    if (ITaskInterface* task = CurrentTask())
        if (GameObject* object = task->TaskObject()) object->SetActive(false);
    ++CurrentTaskIndex;
    TaskCompletedEvent.Invoke();
    if (CurrentTaskIndex >= static_cast<int32_t>(TaskList().size())) {
        SendRpc("RpcEndGame");
        return;
    }
    StartNextTask();
}

void VorlaTaskManager::RpcEndGame() {
    if (LevelManager* level = LevelManager::instance()) level->VorlaWon();
}

void VorlaTaskManager::CallRpcSyncTaskAudio(bool value, const std::string& itemID) {
    SendRpc("RpcSyncTaskAudio", value, itemID);
}

void VorlaTaskManager::RpcSyncTaskAudio(bool value, const std::string& itemID) {
    GameObject* object = TaskObjectFor(itemID);
    if (!object) return;
    Transform* child = object->transform()->Find("AudioSource");
    AudioSource* source = child ? child->gameObject()->GetComponent<AudioSource>() : nullptr;
    if (!source) return;
    if (value) {
        if (!source->isPlaying()) source->Play();
        return;
    }
    source->Stop();
    if (!source->loop) source->Play();
}

void VorlaTaskManager::CallCmdRemoveTaskObject(const std::string& itemID) { SendCommand("CmdRemoveTaskObject", itemID); }
void VorlaTaskManager::CmdRemoveTaskObject(const std::string&) { Debug::LogError("Not setup yet"); }

void VorlaTaskManager::SetToddlersUI() {
    LevelManager* level = LevelManager::instance();
    if (!level) return;
    std::string text = level->SetPlayersStartTaskText();
    if (Text* mission = level->missionText.get()) mission->text = text;
}

void ToddlerTaskManager::Reflect(TypeBuilder<ToddlerTaskManager>& t) {
    t.Method("StartNextTask", &ToddlerTaskManager::StartNextTask);
    NetTypeBuilder<ToddlerTaskManager> n(t);
    n.Command("CmdStartToddlerTask", &ToddlerTaskManager::CmdStartToddlerTask);
    n.Rpc("RpcStartToddlerTask", &ToddlerTaskManager::RpcStartToddlerTask);
    n.Rpc("RpcChooseTaskEnding", &ToddlerTaskManager::RpcChooseTaskEnding);
    n.Rpc("RpcEndGame", &ToddlerTaskManager::RpcEndGame);
}

ToddlerTaskManager* ToddlerTaskManager::instance() { return Current<ToddlerTaskManager>(); }
void ToddlerTaskManager::Awake() {
    if (!ClaimInstance(world()->Static<Instance<ToddlerTaskManager>>().value, this))
        Debug::LogWarning("ToddlerTaskManager: a second toddlers' task manager destroys its object");
}
void ToddlerTaskManager::OnDestroy() { ReleaseInstance(world()->Static<Instance<ToddlerTaskManager>>().value, this); }

void ToddlerTaskManager::StartNextTask() {
    if (CurrentTaskIndex < static_cast<int32_t>(TaskList().size())) {
        SendCommand("CmdStartToddlerTask", CurrentTaskIndex);
        return;
    }
    Debug::LogError("player won, no code here to end game yet");
}

void ToddlerTaskManager::CmdStartToddlerTask(int32_t index) {
    if (IsCurrentTask("CmdStartToddlerTask", index)) SendRpc("RpcStartToddlerTask", index);
}

void ToddlerTaskManager::RpcStartToddlerTask(int32_t index) {
    Debug::Log("ToddlerTaskManager: task " + std::to_string(index) + " started");
}

void ToddlerTaskManager::OnItemCollected(const std::string& itemID) {
    if (!isServer()) {
        Debug::LogError("You can only call this function from the server");
        return;
    }
    GameObject* object = TaskObjectFor(itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item || !TakeCollection(item, itemID)) return;
    int32_t index = item->taskIndex;
    item->PlayTaskAudioClip();
    object->SetActive(false);
    world()->System<NetSystem>().server().Destroy(object);
    if (index == 99) {
        SendCommand("CmdStartToddlerTask", CurrentTaskIndex);
        return;
    }
    if (ITaskInterface* task = CurrentTask()) task->OnItemCollected(itemID);
}

void ToddlerTaskManager::OnMainTaskCompleted() {
    if (ITaskInterface* task = CurrentTask())
        if (GameObject* object = task->TaskObject()) object->SetActive(false);
    ++CurrentTaskIndex;
    TaskCompletedEvent.Invoke();
    if (CurrentTaskIndex < static_cast<int32_t>(TaskList().size())) {
        StartNextTask();
        return;
    }
    SendRpc("RpcEndGame");
}

void ToddlerTaskManager::RpcEndGame() {
    if (LevelManager* level = LevelManager::instance()) level->ToddlerWon();
}

void ToddlerTaskManager::GetTasksFromServer() { SendCommand("CmdStartToddlerTask", CurrentTaskIndex); }

void ToddlerTaskManager::ChooseTaskEnding(const std::string& taskName) { SendRpc("RpcChooseTaskEnding", taskName); }

void ToddlerTaskManager::RpcChooseTaskEnding(const std::string& taskName) {
    Debug::Log("ToddlerTaskManager: ending " + taskName + " chosen");
}

}  // namespace kw
