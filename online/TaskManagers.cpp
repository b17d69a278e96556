/*
 * Steps the elder and the toddlers through their lists of tasks, with the server deciding and the
 * peers showing the result. On the server a poll waits for a first player, then the tasks are read
 * from the scene, numbered and spawned, and the first start is put on a timer. Starting a task
 * begins it on the server and sends its index to every peer, which lights the matching items and
 * sets the mission text for its own local role. A collected item is checked, claimed and run on
 * the peers before the current task hears of it; completing the task moves CurrentTaskIndex on and
 * starts the next one or ends the match. Peers exchange task indexes, not pointers, so their lists
 * must agree in order and length.
 */
#include "online/TaskManagers.h"

#include <algorithm>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/PickUpItemsTask.h"
#include "online/PlayerTaskController.h"
#include "online/TaskItem.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/ui/Widgets.h"

namespace kw {

namespace {
// The one elder's and the one toddlers' sequencer of the World.
template <class T>
struct Instance {
    Handle<T> value;
};
// Null both when no World is current and when no sequencer has claimed the slot, so callers have
// to test the result.
template <class T>
T* Current() {
    World* w = World::Current();
    return w ? w->Static<Instance<T>>().value.get() : nullptr;
}

// A null component casts to null, so the same test filters out dead handles and components that
// are no task.
ITaskInterface* AsTask(Component* c) { return dynamic_cast<ITaskInterface*>(c); }

// The task component of an object, or null.
Component* TaskComponentOf(GameObject* go) {
    // The first task component wins: an object carrying two tasks would still take a single place
    // in the list.
    for (const auto& c : go->components())
        if (AsTask(c.get())) return c.get();
    return nullptr;
}

// Looked up by path on each call and null when any link is absent, so callers must accept a peer
// without a mission text.
Text* MissionText() {
    NetworkController* network = NetworkController::instance();
    Transform* t = network ? network->transform()->Find("LevelCanvas/LevelUI/TaskInfo/MissionText") : nullptr;
    return t ? t->gameObject()->GetComponent<Text>() : nullptr;
}

// Gives the log lines a name even for a null task or a task without an object, so they need no
// check of their own.
std::string TaskName(ITaskInterface* task) {
    GameObject* go = task ? task->TaskObject() : nullptr;
    return go ? go->name() : std::string("?");
}
}  // namespace

void TaskSequencer::Reflect(TypeBuilder<TaskSequencer>& t) {
    t.Field("randomizeTaskOrder", &TaskSequencer::randomizeTaskOrder);
    t.Field("testTaskObjects", &TaskSequencer::testTaskObjects);
    t.Field("CurrentTaskIndex", &TaskSequencer::CurrentTaskIndex);
    t.Field("TaskCompletedEvent", &TaskSequencer::TaskCompletedEvent);
    t.Field("playerPollDelay", &TaskSequencer::playerPollDelay);
    t.Field("firstTaskDelay", &TaskSequencer::firstTaskDelay);
    t.Field("testSpawnDelay", &TaskSequencer::testSpawnDelay);
    // Invoke and CancelInvoke name these methods by the same strings, so a rename has to change
    // both places.
    t.Method("CheckIfServerPlayerIsConnected", &TaskSequencer::CheckIfServerPlayerIsConnected);
    t.Method("TestSpawnTaskObjects", &TaskSequencer::TestSpawnTaskObjects);
}

// Builds a new list on each call and skips handles whose task is gone. It keeps the stored order
// and changes nothing, so it also serves const callers and clients.
std::vector<ITaskInterface*> TaskSequencer::TaskList() const {
    std::vector<ITaskInterface*> out;
    for (const Handle<Component>& h : taskList_)
        if (ITaskInterface* task = AsTask(h.get())) out.push_back(task);
    return out;
}

ITaskInterface* TaskSequencer::CurrentTask() {
    // Dead handles must go before the sort, because the comparison uses the cast result without a
    // null check.
    std::erase_if(taskList_, [](const Handle<Component>& h) { return !AsTask(h.get()); });
    // Equal indexes keep their present order, so the sort cannot shuffle tasks that have not been
    // told apart yet.
    std::stable_sort(taskList_.begin(), taskList_.end(), [](const Handle<Component>& a, const Handle<Component>& b) {
        return AsTask(a.get())->TaskIndex() < AsTask(b.get())->TaskIndex();
    });
    // An index equal to the list size means everything is done: with three tasks, CurrentTaskIndex
    // 3 yields null, and callers read that as nothing left to start or count.
    if (CurrentTaskIndex < 0 || CurrentTaskIndex >= static_cast<int32_t>(taskList_.size())) return nullptr;
    return AsTask(taskList_[static_cast<size_t>(CurrentTaskIndex)].get());
}

// Looks up by position, without the pruning and sorting of CurrentTask. The two agree because the
// position is what each task is given as its index.
ITaskInterface* TaskSequencer::TaskAt(int32_t index) {
    std::vector<ITaskInterface*> list = TaskList();
    return index >= 0 && index < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(index)] : nullptr;
}

TaskItem* TaskSequencer::RegisteredItem(const std::string& itemID) const {
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) Debug::LogWarning(typeName() + ": no task object '" + itemID + "'; nothing collected");
    return item;
}

// Check and mark in one step: the first caller gets true and a second request for the same item
// gets false. The pending-destroy test covers an item that is still registered while it waits to
// be removed.
bool TaskSequencer::TakeCollection(TaskItem* item, const std::string& itemID) {
    if (item->collected || item->gameObject()->destroyPending()) {
        Debug::LogWarning(typeName() + ": task object '" + itemID + "' is collected already; not counted again");
        return false;
    }
    item->collected = true;
    return true;
}

// Only tests and logs, so an item refused here keeps its collected flag unset and can still count
// later. With CurrentTaskIndex 2, an item of task 2 or a pill (99) passes, while an item of task 3
// is refused.
bool TaskSequencer::OfThisRole(TaskItem* item, const std::string& itemID) const {
    if (item->IsVorlaTaskObject() != ForElder()) {
        Debug::LogWarning(typeName() + ": task object '" + itemID + "' belongs to the " +
                          (ForElder() ? "toddlers" : "elder") + "; not collected for this role");
        return false;
    }
    if (item->CompareTag("Key")) {
        Debug::LogWarning(typeName() + ": task object '" + itemID + "' is a key: keys are picked up, not collected");
        return false;
    }
    // An item counts for its own task only (a pill for the interlude), never for whichever task is current.
    if (item->taskIndex != TaskItem::kPillIndex && item->taskIndex != CurrentTaskIndex) {
        Debug::LogWarning(typeName() + ": task object '" + itemID + "' belongs to task " +
                          std::to_string(item->taskIndex) + ", not to the current task " +
                          std::to_string(CurrentTaskIndex) + "; not counted");
        return false;
    }
    return true;
}

// True means the calling command must return at once. The command handlers of both sequencers open
// with this test, before they change or send anything; a new one needs it too.
bool TaskSequencer::RefusedFromRemote(const char* command) const {
    if (!PlayerTaskController::SentByRemoteClient(this)) return false;
    Debug::LogWarning(typeName() + ": refused " + command + " from a client: only the server sends it");
    return true;
}

void TaskSequencer::Start() {
    NetworkController* network = NetworkController::instance();
    Transform* canvas = network ? network->transform()->Find("LevelCanvas") : nullptr;
    levelCanvas = canvas ? canvas->gameObject() : nullptr;
    // The canvas is wanted on every peer, but only the server polls for players and sets up the
    // tasks.
    if (!isServer()) return;
    // Clears waiting timers first, so a single chain of polls runs.
    CancelInvoke();
    Invoke("CheckIfServerPlayerIsConnected", playerPollDelay);
}

void TaskSequencer::OnStartClient() {
    // A client's copy reads the same list from its own copy of the scene, so its role's texts and counts
    // find their tasks without asking the server.
    if (!isServer()) BuildTaskList();
}

// Re-arms itself while the player list is empty. Once a player is there it runs the setup and does
// not re-arm, so setup happens once per chain.
void TaskSequencer::CheckIfServerPlayerIsConnected() {
    if (GameManager::playersList().empty()) {
        Invoke("CheckIfServerPlayerIsConnected", playerPollDelay);
        return;
    }
    SetupTasks();
}

// Rebuilds from nothing, so it can run again without doubling entries. Without the holder child
// the list stays empty and no task can start.
void TaskSequencer::BuildTaskList() {
    taskList_.clear();
    Transform* holder = transform()->Find(HolderName());
    if (!holder) {
        Debug::LogError(typeName() + ": no child '" + std::string(HolderName()) + "' holds the tasks");
        return;
    }
    for (Transform* child : holder->children())
        if (Component* task = TaskComponentOf(child->gameObject())) taskList_.emplace_back(task);
    std::vector<ITaskInterface*> list = TaskList();
    // The index is the place among task children only: children A, a plain object and B give A 0
    // and B 1. Server and client each number their own scene copy, so the holder's child order
    // must match between them.
    for (size_t i = 0; i < list.size(); ++i) list[i]->SetTaskIndex(static_cast<int32_t>(i));
}

void TaskSequencer::TestSpawnTaskObjects() {
    if (testTaskObjects) SendRpc("RpcTestSpawnTaskObjects");
}

// Runs on every peer and moves this role's items, keys excepted, one to a spot in registry order.
// When the spots run out the remaining items stay where they are.
void TaskSequencer::RpcTestSpawnTaskObjects() {
    Transform* spots = transform()->Find("TestSpawnLocations");
    if (!spots) return;
    int next = 0;
    for (const auto& e : GameManager::taskObjects()) {
        GameObject* go = e.value.get();
        TaskItem* item = go ? go->GetComponent<TaskItem>() : nullptr;
        if (!item || item->IsVorlaTaskObject() != ForElder() || go->CompareTag("Key")) continue;
        if (next >= spots->childCount()) break;
        go->transform()->SetPosition(spots->GetChild(next++)->position());
    }
}

// False means this peer has no local player of this role; its items are then untouched and the
// caller must leave the mission text alone too.
bool TaskSequencer::LightTaskItems(int32_t index, bool keysLit) {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (!local || !local->CompareTag(ForElder() ? "Vorla" : "Toddler")) return false;
    for (const auto& e : GameManager::taskObjects()) {
        GameObject* go = e.value.get();
        TaskItem* item = go ? go->GetComponent<TaskItem>() : nullptr;
        if (!item || item->IsVorlaTaskObject() != ForElder()) continue;
        // With index 1 and keysLit set, items of task 1 and the keys light up, while items of
        // tasks 0 and 2 and the pills go dark. The result of DisableItem is ignored, since this
        // pass only hides items and destroys none.
        if (item->taskIndex == index || (keysLit && go->CompareTag("Key"))) item->EnableItem();
        else item->DisableItem();
    }
    return true;
}

// Takes a function rather than a string, so the sentence is built only when there is a text to put
// it in.
void TaskSequencer::UpdateTaskUI(const std::function<std::string()>& text) {
    Text* mission = MissionText();
    if (!mission || !text) return;
    mission->text = text();
    Debug::Log(typeName() + ": mission text '" + mission->text + "'");
}

// The general sentence is written first and the pick-up task's own update runs after it, so that
// the latter has the last word. An index without a task leaves the old text standing.
void TaskSequencer::ShowTask(int32_t index) {
    ITaskInterface* task = TaskAt(index);
    if (!task) return;
    UpdateTaskUI([&] { return task->GetTaskInfo(); });
    if (auto* pickUp = dynamic_cast<PickUpItemsTask*>(task)) pickUp->UpdateTaskUI();
}

// Only pick-up tasks have counts to send; for other kinds this does nothing. The index travels
// with the counts so each peer can find its own copy of the task.
void TaskSequencer::SendTaskProgress(ITaskInterface& task) {
    auto* pickUp = dynamic_cast<PickUpItemsTask*>(&task);
    if (pickUp) SendRpc("RpcUpdateTaskUI", task.TaskIndex(), pickUp->currentCollectedTaskObjects, pickUp->amountOfItemsToCollect);
}

// An index with no task, or with a task of another kind, casts to null and the update is dropped.
void TaskSequencer::RpcUpdateTaskUI(int32_t taskIndex, int32_t value1, int32_t value2) {
    if (auto* pickUp = dynamic_cast<PickUpItemsTask*>(TaskAt(taskIndex))) pickUp->RpcUpdateTaskUI(value1, value2);
}

void TaskSequencer::SyncTaskAudio(bool value, const std::string& itemID) { SendCommand("CmdSyncTaskAudio", value, itemID); }

void TaskSequencer::CmdRemoveTaskObject(const std::string&) {
    if (RefusedFromRemote("CmdRemoveTaskObject")) return;
    Debug::LogError("Not setup yet");
}

void TaskSequencer::CmdSyncTaskAudio(bool value, const std::string& itemID) {
    if (RefusedFromRemote("CmdSyncTaskAudio")) return;
    SendRpc("RpcSyncTaskAudio", value, itemID);
}

void TaskSequencer::CmdSyncEndGame() {
    if (RefusedFromRemote("CmdSyncEndGame")) return;
    SendRpc("RpcSyncEndGame");
}

void TaskSequencer::RpcSyncTaskAudio(bool value, const std::string& itemID) {
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    // The sound comes from the child named AudioSource, not from the item's audioSource handle;
    // without that child or a clip the call does nothing.
    Transform* child = object ? object->transform()->Find("AudioSource") : nullptr;
    AudioSource* source = child ? child->gameObject()->GetComponent<AudioSource>() : nullptr;
    if (!item || !source || !item->audioClip) return;
    if (value) {
        // A repeated start while the clip is sounding is ignored, so calls arriving in quick
        // succession do not stack copies of it.
        if (!source->isPlaying()) source->PlayOneShot(item->audioClip);
        return;
    }
    source->Stop();
    if (!source->loop) source->PlayOneShot(item->audioClip);
}

void TaskSequencer::RpcSyncEndGame() { EndGame(); }

// False tells the caller to stop: nothing was advanced, so it must neither start a task nor end
// the match.
bool TaskSequencer::FinishCurrentTask() {
    ITaskInterface* task = CurrentTask();
    if (!task) {
        // A completion past the end of the list (a late relay command) neither counts nor ends the match again.
        Debug::LogWarning(typeName() + ": every task is done already; completion " +
                          std::to_string(CurrentTaskIndex) + " ignored");
        return false;
    }
    // The finished task is hidden, not destroyed, so the list keeps its length and the indexes of
    // later tasks still hold.
    if (GameObject* object = task->TaskObject()) object->SetActive(false);
    ++CurrentTaskIndex;
    Debug::Log(typeName() + ": task " + TaskName(task) + " done; " + std::to_string(CurrentTaskIndex) + " of " +
               std::to_string(TaskList().size()) + " finished");
    // Fires after the index has moved, so listeners already see the next task's number: finishing
    // task 2 of three shows them 3.
    TaskCompletedEvent.Invoke();
    return true;
}

void VorlaTaskManager::Reflect(TypeBuilder<VorlaTaskManager>& t) {
    t.Field("skipDementia", &VorlaTaskManager::skipDementia);
    t.Field("DementiaMedicationTemplate", &VorlaTaskManager::DementiaMedicationTemplate);
    t.Field("dementiaSpawnAmount", &VorlaTaskManager::dementiaSpawnAmount);
    t.Method("StartNextTask", &VorlaTaskManager::StartNextTask);
    NetTypeBuilder<VorlaTaskManager> n(t);
    n.Command("CmdStartDementiaTask", &VorlaTaskManager::CmdStartDementiaTask);
    n.Command("CmdStartMainTask", &VorlaTaskManager::CmdStartMainTask);
    // Commands and calls inherited from the base are registered by each concrete sequencer, so a
    // new one in the base has to be added to both Reflect functions.
    n.Command("CmdRemoveTaskObject", &TaskSequencer::CmdRemoveTaskObject);
    n.Command("CmdSyncTaskAudio", &TaskSequencer::CmdSyncTaskAudio);
    n.Command("CmdSyncEndGame", &TaskSequencer::CmdSyncEndGame);
    n.Rpc("RpcTestSpawnTaskObjects", &TaskSequencer::RpcTestSpawnTaskObjects);
    n.Rpc("RpcEnableTaskObjects", &VorlaTaskManager::RpcEnableTaskObjects);
    n.Rpc("RpcSyncTaskAudio", &TaskSequencer::RpcSyncTaskAudio);
    n.Rpc("RpcSyncEndGame", &TaskSequencer::RpcSyncEndGame);
    n.Rpc("RpcUpdateTaskUI", &TaskSequencer::RpcUpdateTaskUI);
}

VorlaTaskManager* VorlaTaskManager::instance() { return Current<VorlaTaskManager>(); }

void VorlaTaskManager::Awake() {
    if (!ClaimInstance(world()->Static<Instance<VorlaTaskManager>>().value, this)) {
        Debug::LogWarning("VorlaTaskManager: a second elder's task manager destroys its object");
        return;
    }
    // Reached only by the sequencer that won the slot. Starting true puts a pill interlude before
    // the first task as well.
    timeForDementia = !skipDementia;
}

void VorlaTaskManager::OnDestroy() { ReleaseInstance(world()->Static<Instance<VorlaTaskManager>>().value, this); }

void VorlaTaskManager::SetupTasks() {
    if (!skipDementia) SpawnDementiaMedication();
    BuildTaskList();
    // The list is built first, so each task knows its index before it spawns its items.
    for (ITaskInterface* task : TaskList()) task->SpawnTaskObjects();
    // Each task is preceded by one interlude and each interlude uses up a bottle: five tasks with
    // four bottles log the error, and play still goes on.
    if (!skipDementia && PillsLeft() < static_cast<int>(TaskList().size()))
        Debug::LogError("VorlaTaskManager: " + std::to_string(PillsLeft()) + " pill bottles for " +
                        std::to_string(TaskList().size()) + " tasks; an interlude without a bottle is skipped");
    hasSpawned = true;
    // Cancelling before arming keeps one pending start even if setup runs again.
    CancelInvoke("StartNextTask");
    Invoke("StartNextTask", firstTaskDelay);
    CancelInvoke("TestSpawnTaskObjects");
    Invoke("TestSpawnTaskObjects", testSpawnDelay);
}

void VorlaTaskManager::SpawnDementiaMedication() {
    std::vector<GameObject*> spots;
    if (Transform* holder = transform()->Find("DementiaSpawnLocations"))
        for (Transform* spot : holder->children()) {
            if (spot->childCount() > 0) spot->GetChild(0)->gameObject()->SetActive(false);
            spots.push_back(spot->gameObject());
        }
    GameObject* tmpl = DementiaMedicationTemplate.get();
    // Checked up front because the loop uses the pill's TaskItem without a null test. With an
    // amount of 0 a missing template is no error.
    if (dementiaSpawnAmount > 0 && (!tmpl || !tmpl->GetComponent<TaskItem>())) {
        Debug::LogError("VorlaTaskManager: the pill template '" + (tmpl ? tmpl->name() : std::string("(missing)")) +
                        "' is no task item; no pills spawned");
        return;
    }
    if (static_cast<int32_t>(spots.size()) < dementiaSpawnAmount)
        Debug::LogError("VorlaTaskManager: " + std::to_string(spots.size()) + " pill spots for " +
                        std::to_string(dementiaSpawnAmount) + " pills; one pill per spot");
    NetServer& server = world()->System<NetSystem>().server();
    // Ends at the smaller of the two numbers: six pills wanted and four spots give four pills.
    for (int32_t i = 0; i < dementiaSpawnAmount && !spots.empty(); ++i) {
        // Each spot is drawn once: the draw never repeats and never runs out of spots.
        int at = world()->random().Range(0, static_cast<int>(spots.size()));
        Transform* spot = spots[static_cast<size_t>(at)]->transform();
        GameObject* pill = world()->Instantiate(tmpl, spot->position(), spot->rotation());
        // A pill that cannot be spawned is destroyed locally, and the loop stops, since the rest
        // would come from the same template.
        if (!server.Spawn(pill)) {
            Debug::LogError("VorlaTaskManager: cannot spawn the pill template '" + tmpl->name() + "'");
            Destroy(pill);
            return;
        }
        // Set right after the spawn, before the pill's first frame: PillsLeft recognises pills
        // that have not started yet by this index.
        pill->GetComponent<TaskItem>()->SetTeskIndex(TaskItem::kPillIndex);
        // Taking the spot out shrinks the range of the next draw, so four spots are drawn from 0
        // to 3, then from 0 to 2.
        spots.erase(spots.begin() + at);
    }
}

// Counts in two passes: registered pills that are neither collected nor being destroyed, then
// spawned ones that have not started. Right after spawning five pills the first pass finds 0 and
// the second 5; without the second, setup would report a shortage that does not exist.
int VorlaTaskManager::PillsLeft() const {
    int n = 0;
    for (const auto& e : GameManager::taskObjects()) {
        GameObject* go = e.value.get();
        TaskItem* item = go ? go->GetComponent<TaskItem>() : nullptr;
        if (item && item->IsVorlaTaskObject() && item->taskIndex == TaskItem::kPillIndex && !item->collected &&
            !go->destroyPending())
            ++n;
    }
    // Pills spawned this frame register in their first frame.
    for (NetIdentity* id : world()->System<NetSystem>().objects()) {
        TaskItem* item = id->GetComponent<TaskItem>();
        if (item && !item->started() && item->taskIndex == TaskItem::kPillIndex) ++n;
    }
    return n;
}

void VorlaTaskManager::StartNextTask() {
    if (CurrentTaskIndex >= static_cast<int32_t>(TaskList().size())) {
        Debug::LogError("player won, no code here to end game yet");
        return;
    }
    // The flag alone chooses between interlude and task; it is cleared when a pill is taken or
    // none is left, and set again after each finished task.
    if (timeForDementia) SendCommand("CmdStartDementiaTask");
    else SendCommand("CmdStartMainTask");
}

void VorlaTaskManager::CmdStartDementiaTask() {
    if (RefusedFromRemote("CmdStartDementiaTask")) return;
    if (PillsLeft() == 0) {
        // No bottle would be lit: the elder would wait in the interlude for good.
        Debug::LogWarning("VorlaTaskManager: no pill bottle is left for the interlude before task " +
                          std::to_string(CurrentTaskIndex) + "; the task starts without it");
        // Cleared here as a taken pill would clear it, so both ways out of the interlude leave the
        // same state behind.
        timeForDementia = false;
        CmdStartMainTask();
        return;
    }
    // Index 99 matches no ordinary item, so only the pills light up. The task itself is not begun
    // until a pill is collected.
    SendRpc("RpcEnableTaskObjects", TaskItem::kPillIndex, true);
}

void VorlaTaskManager::CmdStartMainTask() {
    if (RefusedFromRemote("CmdStartMainTask")) return;
    ITaskInterface* task = CurrentTask();
    if (!task) {
        Debug::LogWarning("VorlaTaskManager: no task " + std::to_string(CurrentTaskIndex) + " to start");
        return;
    }
    // The server's task begins before the peers are told, so its state is in place when their
    // items light up.
    task->BeginTask();
    SendRpc("RpcEnableTaskObjects", CurrentTaskIndex, false);
}

void VorlaTaskManager::RpcEnableTaskObjects(int32_t currentTaskIndex, bool isDementia) {
    if (isDementia) Debug::Log("VorlaTaskManager: the pill interlude started");
    else Debug::Log("VorlaTaskManager: task " + std::to_string(currentTaskIndex) + " (" + TaskName(TaskAt(currentTaskIndex)) +
                    ") started");
    // On a toddler's peer the log line above is all that happens; the elder's sentence must not
    // replace the toddlers' mission text.
    if (!LightTaskItems(currentTaskIndex, false)) return;
    if (isDementia) UpdateTaskUI([] { return std::string(kPillSentence); });
    else ShowTask(currentTaskIndex);
}

void VorlaTaskManager::OnItemCollected(const std::string& itemID) {
    if (!isServer()) {
        Debug::LogError("Server function called on client");
        return;
    }
    TaskItem* item = RegisteredItem(itemID);
    // The order matters: the role and task tests come before the claim, so a refused item is not
    // marked as collected and lost to its real task.
    if (!item || !OfThisRole(item, itemID) || !TakeCollection(item, itemID)) return;
    // Read before the task function runs, because that call may use up the item.
    int32_t index = item->taskIndex;
    item->CallRpcTaskFunction("");
    if (index == TaskItem::kPillIndex) {
        Debug::Log("VorlaTaskManager: the elder took her pills");
        timeForDementia = false;
        // A pill opens the waiting task and returns, so it never counts towards that task's own
        // items.
        SendCommand("CmdStartMainTask");
        return;
    }
    if (ITaskInterface* task = CurrentTask()) task->OnItemCollected();
}

// With three tasks, finishing task 0 moves the index to 1 and leads to an interlude; finishing
// task 2 moves it to 3, which is the list size, and the end of the match is sent instead.
void VorlaTaskManager::OnMainTaskCompleted() {
    if (!FinishCurrentTask()) return;
    if (CurrentTaskIndex >= static_cast<int32_t>(TaskList().size())) {
        SendCommand("CmdSyncEndGame");
        return;
    }
    if (skipDementia) {
        SendCommand("CmdStartMainTask");
        return;
    }
    timeForDementia = true;
    SendCommand("CmdStartDementiaTask");
}

// Reached through a call sent to every peer, so each peer reports the win to its own level
// manager.
void VorlaTaskManager::EndGame() {
    Debug::Log("VorlaTaskManager: the elder has done her last task: the elder wins");
    if (LevelManager* level = LevelManager::instance()) level->VorlaWon();
}

// Sends straight to the peers, without passing through CmdSyncTaskAudio and its refusal test.
void VorlaTaskManager::CallRpcSyncTaskAudio(bool value, const std::string& itemID) {
    SendRpc("RpcSyncTaskAudio", value, itemID);
}

void VorlaTaskManager::CallCmdRemoveTaskObject(const std::string& itemID) { SendCommand("CmdRemoveTaskObject", itemID); }

void VorlaTaskManager::SetToddlersUI() {
    LevelManager* level = LevelManager::instance();
    if (!level) return;
    // The level manager is asked for the text even when it has no mission text to show it in, so
    // whatever that call does happens either way.
    std::string text = level->SetPlayersStartTaskText();
    if (Text* mission = level->missionText.get()) mission->text = text;
}

void ToddlerTaskManager::Reflect(TypeBuilder<ToddlerTaskManager>& t) {
    t.Field("joinRetryDelay", &ToddlerTaskManager::joinRetryDelay);
    t.Method("StartNextTask", &ToddlerTaskManager::StartNextTask);
    t.Method("GetTasksOnPlayerJoined", &ToddlerTaskManager::GetTasksOnPlayerJoined);
    NetTypeBuilder<ToddlerTaskManager> n(t);
    n.Command("CmdStartMainTask", &ToddlerTaskManager::CmdStartMainTask);
    n.Command("CmdRemoveTaskObject", &TaskSequencer::CmdRemoveTaskObject);
    n.Command("CmdSyncTaskAudio", &TaskSequencer::CmdSyncTaskAudio);
    n.Command("CmdSyncEndGame", &TaskSequencer::CmdSyncEndGame);
    n.Rpc("RpcTestSpawnTaskObjects", &TaskSequencer::RpcTestSpawnTaskObjects);
    n.Rpc("RpcEnableTaskObjects", &ToddlerTaskManager::RpcEnableTaskObjects);
    n.Rpc("RpcSyncTaskAudio", &TaskSequencer::RpcSyncTaskAudio);
    n.Rpc("RpcSyncEndGame", &TaskSequencer::RpcSyncEndGame);
    n.Rpc("RpcRemoveOtherTaskEndings", &ToddlerTaskManager::RpcRemoveOtherTaskEndings);
    n.Rpc("RpcUpdateTaskUI", &TaskSequencer::RpcUpdateTaskUI);
}

ToddlerTaskManager* ToddlerTaskManager::instance() { return Current<ToddlerTaskManager>(); }

void ToddlerTaskManager::Awake() {
    if (!ClaimInstance(world()->Static<Instance<ToddlerTaskManager>>().value, this))
        Debug::LogWarning("ToddlerTaskManager: a second toddlers' task manager destroys its object");
}

void ToddlerTaskManager::OnDestroy() { ReleaseInstance(world()->Static<Instance<ToddlerTaskManager>>().value, this); }

// The elder's setup without the pills: numbering first, then spawning, then the delayed start.
void ToddlerTaskManager::SetupTasks() {
    BuildTaskList();
    for (ITaskInterface* task : TaskList()) task->SpawnTaskObjects();
    hasSpawned = true;
    CancelInvoke("StartNextTask");
    Invoke("StartNextTask", firstTaskDelay);
    CancelInvoke("TestSpawnTaskObjects");
    Invoke("TestSpawnTaskObjects", testSpawnDelay);
}

void ToddlerTaskManager::OnStartClient() {
    // The base builds the client's list first; the server's answer carries only an index, which
    // needs that list to be resolved.
    TaskSequencer::OnStartClient();
    CancelInvoke("GetTasksOnPlayerJoined");
    Invoke("GetTasksOnPlayerJoined", joinRetryDelay);
}

void ToddlerTaskManager::GetTasksOnPlayerJoined() {
    // A host also gets OnStartClient, but it runs the tasks itself and has nothing to ask.
    if (isServer()) return;
    ItemManagerScript* local = GameManager::playersList().empty() ? nullptr : GameManager::FindLocalPlayer();
    PlayerTaskController* ptc = local ? local->PTC() : nullptr;
    // The ask goes a retry after the local player is first seen, so the answer comes after the player's
    // own first texts (the item manager's toddler line) and the task's sentence stays.
    if (!ptc || !sawLocalPlayer_) {
        // Two sightings in a row are needed: the first poll that finds the controller sets the
        // flag, the next one asks. A poll that finds none clears the flag, and the wait starts
        // over.
        sawLocalPlayer_ = ptc != nullptr;
        Invoke("GetTasksOnPlayerJoined", joinRetryDelay);
        return;
    }
    ptc->GetTasksWhenPlayerJoins();
}

void ToddlerTaskManager::StartNextTask() {
    if (CurrentTaskIndex < static_cast<int32_t>(TaskList().size())) {
        SendCommand("CmdStartMainTask");
        return;
    }
    Debug::LogError("player won, no code here to end game yet");
}

// Runs the full start of the current task again, so BeginTask must bear a repeated call for a task
// in progress, and every peer, not just the one that joined, gets its items lit anew.
void ToddlerTaskManager::GetTasksFromServer() { SendCommand("CmdStartMainTask"); }

void ToddlerTaskManager::CmdStartMainTask() {
    if (RefusedFromRemote("CmdStartMainTask")) return;
    ITaskInterface* task = CurrentTask();
    if (!task) {
        Debug::LogWarning("ToddlerTaskManager: no task " + std::to_string(CurrentTaskIndex) + " to start");
        return;
    }
    task->BeginTask();
    SendRpc("RpcEnableTaskObjects", CurrentTaskIndex, false);
}

void ToddlerTaskManager::RpcEnableTaskObjects(int32_t currentTaskIndex, bool) {
    Debug::Log("ToddlerTaskManager: task " + std::to_string(currentTaskIndex) + " (" + TaskName(TaskAt(currentTaskIndex)) +
               ") started");
    // Keys stay lit for toddlers whatever the current task is, as they belong to no single task;
    // the elder's version passes false here.
    if (LightTaskItems(currentTaskIndex, true)) ShowTask(currentTaskIndex);
}

void ToddlerTaskManager::OnItemCollected(const std::string& itemID) {
    if (!isServer()) {
        Debug::LogError("You can only call this function from the server");
        return;
    }
    TaskItem* item = RegisteredItem(itemID);
    if (!item || !OfThisRole(item, itemID) || !TakeCollection(item, itemID)) return;
    // Kept in a local for the same reason as in the elder's version: the item may be used up by
    // the next call.
    int32_t index = item->taskIndex;
    // Every peer hears the collection; the server ends the item unless its kind stays in the world, and a
    // lever or door runs its own collection on every peer, so its gate or door moves for everyone.
    item->CallRpcTaskFunction("");
    if (index == TaskItem::kPillIndex) {
        SendCommand("CmdStartMainTask");
        return;
    }
    if (ITaskInterface* task = CurrentTask()) task->OnItemCollected();
}

void ToddlerTaskManager::OnMainTaskCompleted() {
    if (!FinishCurrentTask()) return;
    if (CurrentTaskIndex < static_cast<int32_t>(TaskList().size())) {
        SendCommand("CmdStartMainTask");
        return;
    }
    SendCommand("CmdSyncEndGame");
}

void ToddlerTaskManager::EndGame() {
    Debug::Log("ToddlerTaskManager: the toddlers have done their last task: the toddlers win");
    if (LevelManager* level = LevelManager::instance()) level->ToddlerWon();
}

// Sent to every peer because each holds its own copy of the task list and must drop the same
// entry.
void ToddlerTaskManager::ChooseTaskEnding(const std::string& taskName) { SendRpc("RpcRemoveOtherTaskEndings", taskName); }

// Removes the ending that was not chosen, closes the gap in the numbering and, on the server,
// corrects the current task. A name other than the two endings removes nothing, but the list is
// still swept and renumbered.
void ToddlerTaskManager::RpcRemoveOtherTaskEndings(const std::string& taskName) {
    std::string other = taskName == "TaskCrossbowEnding" ? "TaskDemonEnding"
                        : taskName == "TaskDemonEnding"  ? "TaskCrossbowEnding"
                                                         : "";
    Transform* holder = transform()->Find(HolderName());
    Transform* child = holder && !other.empty() ? holder->Find(other) : nullptr;
    int32_t removedAt = -1;
    if (child) {
        Debug::Log("ToddlerTaskManager: " + taskName + " chosen; " + other + " is gone");
        // The position is taken before anything is erased, since it is compared with
        // CurrentTaskIndex further down.
        std::vector<ITaskInterface*> list = TaskList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->TaskObject() == child->gameObject()) removedAt = static_cast<int32_t>(i);
        // The removed ending's items go with it, or they would share an index with the task after it.
        if (isServer())
            if (auto* pickUp = child->GetComponent<PickUpItemsTask>()) {
                // A separate list joins the spawned items with those placed in the scene, so the
                // destroy loop does not walk the task's own lists. Templates are left out, being
                // patterns and not items in play.
                std::vector<Handle<GameObject>> items = pickUp->spawnedItems;
                for (const Handle<GameObject>& h : pickUp->spawnabletaskObjects)
                    if (h && !h->isTemplate()) items.push_back(h);
                for (const Handle<GameObject>& h : items)
                    if (GameObject* go = h.get(); go && go->GetComponent<NetIdentity>())
                        world()->System<NetSystem>().server().Destroy(go);
            }
        // Every peer runs this call and takes the task out of its own copy of the scene.
        child->gameObject()->SetActive(false);
        Destroy(child->gameObject());
        // Destruction is deferred, so the handle would still find the task this frame and
        // renumbering would count it. It has to be erased by hand.
        std::erase_if(taskList_, [&](const Handle<Component>& h) { return h && h->gameObject() == child->gameObject(); });
    }
    // The null test comes first because the second test goes through the handle. This also drops
    // tasks that something else has removed.
    std::erase_if(taskList_, [](const Handle<Component>& h) { return !h || h->gameObject()->destroyPending(); });
    std::vector<ITaskInterface*> list = TaskList();
    for (size_t i = 0; i < list.size(); ++i) {
        int32_t index = static_cast<int32_t>(i);
        // The new number is stored before the overload without an argument runs, so that one works
        // with the new value.
        list[i]->SetTaskIndex(index);
        list[i]->SetTaskIndex();
        // Items placed in the scene take the new number too. Otherwise OfThisRole would compare an
        // old index with the shifted CurrentTaskIndex and refuse them.
        if (auto* pickUp = dynamic_cast<PickUpItemsTask*>(list[i]))
            for (const Handle<GameObject>& h : pickUp->spawnabletaskObjects)
                if (GameObject* go = h.get(); go && !go->isTemplate())
                    if (auto* item = go->GetComponent<TaskItem>()) item->SetTeskIndex(index);
    }
    if (!isServer() || removedAt < 0) return;
    // The tasks after the removed one moved up: the current task stays the same one, and when the removed
    // task was the current one its successor starts now.
    if (removedAt < CurrentTaskIndex) --CurrentTaskIndex;
    else if (removedAt > CurrentTaskIndex) return;
    // When the removed task was both current and last, no successor exists: four tasks with index
    // 3 leave three, and 3 is past the end, so the match ends.
    if (CurrentTaskIndex < static_cast<int32_t>(list.size())) SendCommand("CmdStartMainTask");
    else SendCommand("CmdSyncEndGame");
}

}  // namespace kw
