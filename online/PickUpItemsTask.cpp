/*
 * Runs one collect task from placing its items to reporting it finished. On the server
 * SpawnTaskObjects fills the free spots and may lower the target, so it has to run before items
 * are counted. Each call of OnItemCollected raises the count, hands it to the sequencer found
 * among the task's parents, and on reaching the target tells the role's task manager. The server's
 * two figures come back through RpcUpdateTaskUI, which stores them in the peer's own copy before
 * the text is drawn from that copy.
 */
#include "online/PickUpItemsTask.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/NetworkController.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ui/Widgets.h"
#include "services/LocalisationSystem.h"

namespace kw {

void PickUpItemsTask::Reflect(TypeBuilder<PickUpItemsTask>& t) {
    t.Field("forceSpawn", &PickUpItemsTask::forceSpawn);
    t.Field("forceSpawnAmount", &PickUpItemsTask::forceSpawnAmount);
    t.Field("spawnabletaskObjects", &PickUpItemsTask::spawnabletaskObjects);
    t.Field("amountOfItemsToCollect", &PickUpItemsTask::amountOfItemsToCollect);
    t.Field("currentCollectedTaskObjects", &PickUpItemsTask::currentCollectedTaskObjects);
    t.Field("taskInfo", &PickUpItemsTask::taskInfo);
    t.Field("OnItemCollectedEvent", &PickUpItemsTask::OnItemCollectedEvent);
    t.Field("OnTaskCompletedEvent", &PickUpItemsTask::OnTaskCompletedEvent);
    t.Method("DisableOnTaskCompleted", &PickUpItemsTask::DisableOnTaskCompleted);
    t.Method("ResetTaskProgressText", &PickUpItemsTask::ResetTaskProgressText);
}

void PickUpToddlerTask::Reflect(TypeBuilder<PickUpToddlerTask>&) {}

void PickUpItemsTask::Start() {
    NetworkController* network = NetworkController::instance();
    Transform* canvas = network ? network->transform()->Find("LevelCanvas") : nullptr;
    levelCanvas = canvas ? canvas->gameObject() : nullptr;
}

TaskSequencer* PickUpItemsTask::Sequencer() const {
    for (Transform* t = transform()->parent(); t; t = t->parent())
        if (auto* sequencer = t->GetComponent<TaskSequencer>()) return sequencer;
    return nullptr;
}

bool PickUpItemsTask::IsVorlaTask() const {
    // The role follows from where the task hangs, not from a tag: a VorlaTaskManager on a parent
    // at whatever height makes it an elder's task, and a task without one counts as the toddlers'.
    for (Transform* t = transform()->parent(); t; t = t->parent())
        if (t->GetComponent<VorlaTaskManager>()) return true;
    return false;
}

std::string PickUpItemsTask::GetTaskInfo() {
    // The stored display language (0 Chinese, 1 English, 2 Russian) picks the table; a sentence that is
    // no key of it shows as it is.
    LocalisationSystem::ApplyStoredLanguage(PlayerPrefs::GetInt("language", 0));
    std::string text = LocalisationSystem::GetLocalisedValue(taskInfo);
    return text.empty() ? taskInfo : text;
}

void PickUpItemsTask::SpawnTaskObjects() {
    if (!world()->System<NetSystem>().serverActive()) return;
    spawnPoints.clear();
    if (Transform* spots = transform()->Find("SpawnLocations"))
        for (Transform* spot : spots->children()) {
            if (spot->childCount() > 0) spot->GetChild(0)->gameObject()->SetActive(false);
            spawnPoints.emplace_back(spot->gameObject());
        }
    std::vector<GameObject*> templates;
    for (const Handle<GameObject>& h : spawnabletaskObjects) {
        GameObject* tmpl = h.get();
        // Templates are filtered once, before the loop, so that each later pick is usable: the
        // item's TaskItem takes the task index and its NetIdentity is what makes it a network
        // object.
        if (tmpl && tmpl->GetComponent<TaskItem>() && tmpl->GetComponent<NetIdentity>()) templates.push_back(tmpl);
        else
            Debug::LogError("PickUpItemsTask: " + gameObject()->name() + " skips template '" +
                            (tmpl ? tmpl->name() : std::string("(missing)")) + "': it is no networked task item");
    }
    RandomSource& random = world()->random();
    NetServer& server = world()->System<NetSystem>().server();
    int32_t wanted = amountOfItemsToCollect;
    int32_t spawned = 0;
    for (int32_t i = 0; i < wanted; ++i) {
        if (spawnPoints.empty() || templates.empty()) break;
        int spot = random.Range(0, static_cast<int>(spawnPoints.size()));
        // Used spots are erased below, so index 0 is the first spot still free. With
        // forceSpawnAmount 2, items 0 and 1 take the first and second spots in hierarchy order,
        // and item 2 goes to a random one.
        if (forceSpawn && i < forceSpawnAmount) spot = 0;
        // The turn-taking applies to each item of a forceSpawn task, also past forceSpawnAmount:
        // with two templates, items 0, 1 and 2 use the first, the second and the first again.
        GameObject* tmpl = forceSpawn && templates.size() > 1
                               ? templates[static_cast<size_t>(i) % templates.size()]
                               : templates[static_cast<size_t>(random.Range(0, static_cast<int>(templates.size())))];
        Transform* at = spawnPoints[static_cast<size_t>(spot)]->transform();
        GameObject* item = world()->Instantiate(tmpl, at->position(), at->rotation(), transform());
        if (auto* coffin = item->GetComponent<CoffinTaskObject>()) coffin->endingIndex = i;
        if (!server.Spawn(item)) {
            // Not spawnable (no template registered for it): no peer but this one would see the item.
            Debug::LogError("PickUpItemsTask: " + gameObject()->name() + " cannot spawn '" + tmpl->name() + "'");
            Destroy(item);
            break;
        }
        if (auto* task = item->GetComponent<TaskItem>()) task->SetTeskIndex(TaskIndex());
        spawnedItems.emplace_back(item);
        // Erased only after a successful spawn; this is what keeps two items off one spot and ends
        // the loop once the spots run out.
        spawnPoints.erase(spawnPoints.begin() + spot);
        ++spawned;
    }
    if (spawned < wanted) {
        // Each spot holds one item: the task asks for what it could spawn, so it can still be finished.
        Debug::LogError("PickUpItemsTask: " + gameObject()->name() + " spawned " + std::to_string(spawned) + " of " +
                        std::to_string(wanted) + " items (" + std::to_string(spawned + spawnPoints.size()) +
                        " spawn spots, " + std::to_string(templates.size()) + " templates); it needs " +
                        std::to_string(spawned) + " now");
        // With 5 wanted and 3 spots, 3 items spawn and the target drops from 5 to 3. Left at 5,
        // the count could not reach it through the spawned items and the task would stay open.
        amountOfItemsToCollect = spawned;
    }
}

void PickUpItemsTask::SetTaskIndex() {
    for (const Handle<GameObject>& h : spawnedItems)
        if (GameObject* go = h.get())
            if (auto* item = go->GetComponent<TaskItem>()) item->SetTeskIndex(TaskIndex());
}

void PickUpItemsTask::OnItemCollected() {
    ++currentCollectedTaskObjects;
    OnItemCollectedEvent.Invoke();
    if (TaskSequencer* sequencer = Sequencer()) sequencer->SendTaskProgress(*this);
    // Tested for equality, so completion is reported as the count arrives at the target: with a
    // target of 3 the third item reports it and a fourth does not. The progress is sent first, so
    // the last count goes out before completion moves the tasks on.
    if (currentCollectedTaskObjects == amountOfItemsToCollect) OnTaskCompleted();
}

void PickUpItemsTask::OnTaskCompleted() {
    OnTaskCompletedEvent.Invoke();
    if (IsVorlaTask()) {
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->OnMainTaskCompleted();
    } else if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) {
        tasks->OnMainTaskCompleted();
    }
}

void PickUpItemsTask::RpcUpdateTaskUI(int32_t value1, int32_t value2) {
    currentCollectedTaskObjects = value1;
    amountOfItemsToCollect = value2;
    Debug::Log("PickUpItemsTask: " + gameObject()->name() + " has " + std::to_string(value1) + " of " +
               std::to_string(value2) + " items");
    if (ShownHere()) UpdateTaskUI();
    else ResetTaskProgressText();
}

bool PickUpItemsTask::ShownHere() const {
    // Both the name of the parent object and the local player's tag must fit the same role.
    // Without a local player, or with a parent of another name, the text is treated as not shown
    // here.
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    Transform* parent = transform()->parent();
    const std::string holder = parent ? parent->gameObject()->name() : std::string();
    return local && ((holder == "VorlaTaskObjects" && local->CompareTag("Vorla")) ||
                     (holder == "ToddlerTaskObjects" && local->CompareTag("Toddler")));
}

Text* PickUpItemsTask::ProgressText() {
    NetworkController* network = NetworkController::instance();
    Transform* t = network ? network->transform()->Find("LevelCanvas/LevelUI/TaskProgress/Text") : nullptr;
    return t ? t->gameObject()->GetComponent<Text>() : nullptr;
}

void PickUpItemsTask::UpdateTaskUI() {
    Text* text = ProgressText();
    if (!text) return;
    // 2 of 5 shows 2/5; 5 of 5, or a target of 0, leaves the text empty.
    if (amountOfItemsToCollect == 0 || currentCollectedTaskObjects >= amountOfItemsToCollect) text->text.clear();
    else text->text = std::to_string(currentCollectedTaskObjects) + "/" + std::to_string(amountOfItemsToCollect);
    Debug::Log("PickUpItemsTask: progress text '" + text->text + "'");
}

void PickUpItemsTask::ResetTaskProgressText() {
    if (Text* text = ProgressText()) text->text.clear();
}

}  // namespace kw
