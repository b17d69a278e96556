/*
 * Adds the component types of the levels to the type registry in one call.
 */
#include "levels/DemonAI.h"
#include "levels/GateTask.h"
#include "levels/Level1Script.h"
#include "levels/Level2Script.h"
#include "levels/Level3Script.h"
#include "levels/Level4Script.h"
#include "levels/Level5Script.h"
#include "levels/LevelMonster.h"
#include "levels/LevelScript.h"
#include "levels/PoliceAI.h"
#include "levels/SpawnManager.h"
#include "levels/TaskOvenDelay.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

// Shared bases stand ahead of the types built on them: LevelMonster before PoliceAI, SpawnerBase
// before the spawners, LevelScript before the scripts of levels 1, 2 and 5. A new type gets its
// own line here, below its base.
void RegisterLevelsTypes(TypeRegistry& r) {
    r.Register<Level3Script>();
    r.Register<LevelMonster>();
    r.Register<PoliceAI>();
    r.Register<DemonAI>();
    r.Register<GateTask>();
    r.Register<Level4Script>();
    r.Register<TaskOvenDelay>();
    r.Register<SpawnerBase>();
    r.Register<SpawnManager>();
    r.Register<KitchenSpawner>();
    r.Register<BreakablesSpawner>();
    r.Register<HalloweenSpawner>();
    r.Register<LevelScript>();
    r.Register<Level1Script>();
    r.Register<Level2Script>();
    r.Register<Level5Script>();
}

}  // namespace kw
