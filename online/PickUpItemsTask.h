// The collect-items task: counts the collected items against the amount and shows the count on the
// level canvas's task progress text.
#pragma once

#include <string>

#include "online/TaskManagers.h"
#include "platform/core/Core.h"

namespace kw {

class PickUpItemsTask : public Behaviour, public ITaskInterface {
    KW_COMPONENT(PickUpItemsTask, Behaviour)
public:
    int32_t amountOfItemsToCollect = 0;
    int32_t currentCollectedTaskObjects = 0;

    GameObject* TaskObject() override { return gameObject(); }
    void OnItemCollected(const std::string& itemID) override;
    void UpdateTaskUI();
};

}  // namespace kw
