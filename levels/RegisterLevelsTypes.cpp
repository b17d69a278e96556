#include "levels/HauntedDollScript.h"
#include "levels/Level3Script.h"
#include "levels/PickUpItemsTask.h"
#include "levels/TaskItem.h"
#include "levels/TaskManagers.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void HauntedDollScript::Reflect(TypeBuilder<HauntedDollScript>&) {}

void RegisterLevelsTypes(TypeRegistry& r) {
    r.Register<HauntedDollScript>();
    r.Register<TaskSequencer>();
    r.Register<VorlaTaskManager>();
    r.Register<ToddlerTaskManager>();
    r.Register<TaskItem>();
    r.Register<PickUpItemsTask>();
    r.Register<Level3Script>();
}

}  // namespace kw
