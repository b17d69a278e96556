/*
 * Darkens the task object when a fire starts and brings it back when the fire is out. The return
 * goes through EnableItem, which either waits for the oven's countdown or lights the object at
 * once.
 */
#include "levels/TaskOvenDelay.h"

#include "game/IFireLevel.h"
#include "levels/Level4Script.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"

namespace kw {

void TaskOvenDelay::Reflect(TypeBuilder<TaskOvenDelay>& t) {
    t.Field("timeDelayToEnableObjects", &TaskOvenDelay::timeDelayToEnableObjects);
    t.Method("EnableWithDelay", &TaskOvenDelay::EnableWithDelay);
}

void TaskOvenDelay::Start() {
    TaskItem::Start();
    fireListener_ = LevelFireEvents().FireEvent.AddListener([this](std::string event) { OnFireEvent(event); }, this);
}

void TaskOvenDelay::OnDisable() {
    if (fireListener_) LevelFireEvents().FireEvent.RemoveListener(fireListener_);
    fireListener_ = 0;
}

void TaskOvenDelay::OnFireEvent(const std::string& event) {
    if (event == "FireStarted") {
        if (auto* mesh = GetComponent<MeshCollider>()) mesh->SetEnabled(false);
        ShowLightBeam(false);
    } else if (event == "FireExtinguished") {
        EnableItem();
    }
}

void TaskOvenDelay::EnableItem() {
    // A positive value is both the switch for waiting and the wait itself. With 5 stored and 40
    // left on the level's oven, 40 overwrites the 5 and becomes the delay; under another kind of
    // level the stored 5 is used.
    if (timeDelayToEnableObjects > 0.0f) {
        if (auto* level = dynamic_cast<Level4Script*>(LevelManager::instance()))
            timeDelayToEnableObjects = level->ovenTimeRemaning;
        CancelInvoke("EnableWithDelay");
        Invoke("EnableWithDelay", timeDelayToEnableObjects);
        return;
    }
    EnableWithDelay();
}

void TaskOvenDelay::EnableWithDelay() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    // On the toddler's own peer this call adds neither beam nor colliders.
    if (local && local->CompareTag("Toddler")) return;
    ShowLightBeam(true);
    SetColliders(true);
}

}  // namespace kw
