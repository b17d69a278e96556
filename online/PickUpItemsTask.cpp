#include "online/PickUpItemsTask.h"

#include "online/NetworkController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/ui/Widgets.h"

namespace kw {

void PickUpItemsTask::Reflect(TypeBuilder<PickUpItemsTask>& t) {
    t.Field("amountOfItemsToCollect", &PickUpItemsTask::amountOfItemsToCollect);
    t.Field("currentCollectedTaskObjects", &PickUpItemsTask::currentCollectedTaskObjects);
}

void PickUpItemsTask::OnItemCollected(const std::string&) {
    ++currentCollectedTaskObjects;
    UpdateTaskUI();
}

void PickUpItemsTask::UpdateTaskUI() {
    NetworkController* network = NetworkController::instance();
    Transform* t = network ? network->transform()->Find("LevelCanvas/LevelUI/TaskProgress/Text") : nullptr;
    Text* text = t ? t->gameObject()->GetComponent<Text>() : nullptr;
    if (!text) return;
    if (amountOfItemsToCollect == 0 || currentCollectedTaskObjects >= amountOfItemsToCollect) text->text.clear();
    else text->text = std::to_string(currentCollectedTaskObjects) + "/" + std::to_string(amountOfItemsToCollect);
}

}  // namespace kw
