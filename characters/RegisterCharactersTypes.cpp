/*
 * Registers the character components with the type registry, with one Register call per class. The
 * mover and its key input have no include of their own in this list; their declarations arrive
 * through the headers named here, so an include that looks unused may still be needed.
 */
#include "characters/CharacterControls.h"
#include "characters/ConsciousScript.h"
#include "characters/FallAnimationController.h"
#include "characters/FireDetector.h"
#include "characters/Grab.h"
#include "characters/LimbDetection.h"
#include "characters/GrabToddlerScript.h"
#include "characters/HealthScript.h"
#include "characters/SteroidGrabScript.h"
#include "characters/ToddlerPunchScript.h"
#include "characters/VorlaKickingScript.h"
#include "characters/VorlaSprintScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void RegisterCharactersTypes(TypeRegistry& r) {
    r.Register<MyThirdPersonUserControl>();
    r.Register<MyThirdPersonCharacter>();
    r.Register<HealthScript>();
    r.Register<ConsciousScript>();
    r.Register<LimbDetection>();
    r.Register<FallAnimationController>();
    r.Register<Grab>();
    r.Register<GrabToddlerScript>();
    r.Register<VorlaKickingScript>();
    r.Register<VorlaSprintScript>();
    r.Register<ToddlerPunchScript>();
    r.Register<SteroidGrabScript>();
    r.Register<FireDetector>();
}

}  // namespace kw
