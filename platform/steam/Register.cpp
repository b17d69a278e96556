#include "platform/core/Reflection.h"

namespace kw {

// The online service has no component classes; the module entry links it into every program.
void RegisterOnlineServiceTypes(TypeRegistry&) {}

}  // namespace kw
