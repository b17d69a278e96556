/*
 * Registers the component types of the menu, scene switcher, credits and thrown props with the
 * given registry.
 */
#include "frontend/SceneManagerScript.h"
#include "frontend/StartMenuScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void RegisterFrontendTypes(TypeRegistry& r) {
    r.Register<StartMenuScript>();
    r.Register<SceneManagerScript>();
    r.Register<CreditScript>();
    r.Register<StartMenuAudioController>();
}

}  // namespace kw
