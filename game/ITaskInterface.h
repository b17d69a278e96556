// The task interface every task component implements; the task sequencers hold their tasks through it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Core.h"

namespace kw {

// One task of a role's ordered task list.
class ITaskInterface {
public:
    virtual ~ITaskInterface() = default;
    // The task belongs to the elder.
    virtual bool IsVorlaTask() const = 0;
    // The task's scene object; its name identifies the task ("TaskSleepyByTime").
    virtual GameObject* TaskObject() = 0;
    virtual int32_t TaskIndex() const = 0;
    virtual void SetTaskIndex(int32_t index) = 0;
    // Creates the task's items (server).
    virtual void SpawnTaskObjects() = 0;
    // The task becomes current (server).
    virtual void BeginTask() = 0;
    // The mission sentence, in the display language.
    virtual std::string GetTaskInfo() = 0;
    // One item of the task was collected (server).
    virtual void OnItemCollected() = 0;
    // Stamps the task's current index on its items (server).
    virtual void SetTaskIndex() = 0;
};

}  // namespace kw
