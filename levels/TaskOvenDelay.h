// A task object of the fourth level that waits for the oven: lit for the elder only once the oven's
// countdown has run out, dark while the house burns and lit again when the fire is out.
#pragma once

#include "online/TaskItem.h"

namespace kw {

class TaskOvenDelay : public TaskItem {
    KW_COMPONENT(TaskOvenDelay, TaskItem)
public:
    // Positive: the object waits for the oven.
    float timeDelayToEnableObjects = 0.0f;

    void Start() override;
    void OnDisable() override;
    void EnableItem() override;
    void EnableWithDelay();
    void OnFireEvent(const std::string& event);

private:
    uint64_t fireListener_ = 0;
};

}  // namespace kw
