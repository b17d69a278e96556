#include "levels/Level1Script.h"
#include "levels/Level2Script.h"
#include "levels/Level3Script.h"
#include "levels/Level5Script.h"
#include "levels/LevelScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void RegisterLevelsTypes(TypeRegistry& r) {
    r.Register<Level3Script>();
    r.Register<LevelScript>();
    r.Register<Level1Script>();
    r.Register<Level2Script>();
    r.Register<Level5Script>();
}

}  // namespace kw
