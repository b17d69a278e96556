#include "levels/Level3Script.h"
#include "levels/SpawnManager.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void RegisterLevelsTypes(TypeRegistry& r) {
    r.Register<Level3Script>();
    r.Register<SpawnerBase>();
    r.Register<SpawnManager>();
    r.Register<KitchenSpawner>();
    r.Register<BreakablesSpawner>();
    r.Register<HalloweenSpawner>();
}

}  // namespace kw
