// The toddlers' gate of the third level: a task object that stays shut until the police have arrived.
// Once they have, the toddler working on it holds the interact key to open it; the gate's blocker goes
// and the gate swings open on every peer when its task is collected.
#pragma once

#include "online/TaskItem.h"

namespace kw {

class Collider;
class Level3Script;

class GateTask : public TaskItem {
    KW_COMPONENT(GateTask, TaskItem)
public:
    AudioClip* openingClip = nullptr;
    AudioClip* closingClip = nullptr;
    AudioClip* lockedAudioClip = nullptr;
    AudioClip* unlockedAudioClip = nullptr;
    Handle<Animator> animator;
    // A separate blocker: its object is hidden when the gate becomes usable, its collider switched off
    // when the gate opens.
    Handle<Collider> boxCollider;
    // Test aid: seconds until the gate lifts itself out of the way, and how far.
    float testDelay = 10.0f;
    float testLift = 5.0f;

    void Start() override;
    void EnableItem() override;
    bool DisableItem() override;
    void OnItemCollected() override;
    // The collection opens the gate on every peer; the gate stays in the world.
    void RpcTaskFunction(const std::string& parameter) override;
    void PlayTaskAudioClip() override;
    bool PickingUpTaskItem(float pickUpSpeed, Transform* playersPosition) override;
    virtual void PlayLockedAudioClip();
    virtual void PlayUnLockedAudioClip();

    void OnPoliceArrived();
    void OnToddlerTaskCompleted();
    void Test();

private:
    Level3Script* Level() const;
    // The gate is lit for a local toddler and its blocker hidden.
    void MakeUsable();
    bool IsCurrentToddlerTask() const;
};

}  // namespace kw
