#include "platform/core/TypeBuilder.h"
#include "services/EscapeMenu.h"
#include "services/InertRecords.h"
#include "services/LocalisationSystem.h"

namespace kw {

void RegisterServicesTypes(TypeRegistry& r) {
    r.Register<LocalisationSystem>();
    r.Register<TimerText>();
    r.Register<BossHealth>();
    r.Register<EscapeMenu>();
}

}  // namespace kw
