#include "levels/HauntedDollScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void HauntedDollScript::Reflect(TypeBuilder<HauntedDollScript>&) {}

void RegisterLevelsTypes(TypeRegistry& r) { r.Register<HauntedDollScript>(); }

}  // namespace kw
