// The collect-items task: on the server it spawns its items at random spots under "SpawnLocations" and is
// done when enough of them have been collected; every peer shows the count on the level canvas's task
// progress text when the task is of its local player's role. A task sits in its sequencer's hierarchy and
// is no network object of its own: its count goes to every peer through its sequencer's remote call.
#pragma once

#include <string>
#include <vector>

#include "game/ITaskInterface.h"
#include "platform/core/Core.h"

namespace kw {

class TaskSequencer;
class Text;

class PickUpItemsTask : public Behaviour, public ITaskInterface {
    KW_COMPONENT(PickUpItemsTask, Behaviour)
public:
    // The first forceSpawnAmount items go to the first free spots, and the templates are used in turn.
    bool forceSpawn = false;
    int32_t forceSpawnAmount = 0;
    Handle<GameObject> levelCanvas;
    // Item templates to spawn from (for the toddlers' placed-item task: its own items in the scene).
    std::vector<Handle<GameObject>> spawnabletaskObjects;
    std::vector<Handle<GameObject>> spawnedItems;
    // Items needed to finish the task; also the number spawned.
    int32_t amountOfItemsToCollect = 0;
    int32_t currentCollectedTaskObjects = 0;
    // The spawn spots still free.
    std::vector<Handle<GameObject>> spawnPoints;
    // The mission sentence: a key of the localisation table, or the sentence itself.
    std::string taskInfo;
    Event<> OnItemCollectedEvent;
    Event<> OnTaskCompletedEvent;

    void Start() override;

    bool IsVorlaTask() const override;
    GameObject* TaskObject() override { return gameObject(); }
    int32_t TaskIndex() const override { return taskIndex_; }
    void SetTaskIndex(int32_t index) override { taskIndex_ = index; }
    void SpawnTaskObjects() override;
    void BeginTask() override {}
    std::string GetTaskInfo() override;
    void OnItemCollected() override;
    void SetTaskIndex() override;

    void OnTaskCompleted();
    // The sequencer this task belongs to, or null.
    TaskSequencer* Sequencer() const;
    // Run on every peer by the sequencer's progress call.
    void RpcUpdateTaskUI(int32_t value1, int32_t value2);
    void UpdateTaskUI();
    void ResetTaskProgressText();
    void DisableOnTaskCompleted() {}

    // The task is of this peer's local player's role (its texts show here).
    bool ShownHere() const;
    // The level canvas's progress text on this peer, or null.
    static Text* ProgressText();

private:
    int32_t taskIndex_ = 0;
};

// A task finished by other means than spawned items; its items, if any, are placed in the scene.
class PickUpToddlerTask : public PickUpItemsTask {
    KW_COMPONENT(PickUpToddlerTask, PickUpItemsTask)
public:
    void SpawnTaskObjects() override {}
    // Refreshes the progress text where the task's role plays (the server's screen when it is a toddler's).
    void BeginTask() override {
        if (ShownHere()) UpdateTaskUI();
    }
};

}  // namespace kw
