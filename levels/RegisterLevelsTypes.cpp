#include "levels/Level3Script.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void RegisterLevelsTypes(TypeRegistry& r) {
    r.Register<Level3Script>();
}

}  // namespace kw
