// The task interface every task component implements; the task sequencers hold their tasks through it.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

// One task of a role's ordered task list.
class ITaskInterface {
public:
    virtual ~ITaskInterface() = default;
    // The task's scene object; its name identifies the task ("TaskSleepyByTime").
    virtual GameObject* TaskObject() = 0;
    virtual void OnItemCollected(const std::string& itemID) = 0;
};

}  // namespace kw
