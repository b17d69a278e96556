/*
 * Makes the component classes of this folder known to the type registry, with one Register call
 * for each class. The function only adds to the registry it is given and keeps no state, so a new
 * component here needs its own line in it.
 */
#include "platform/core/TypeBuilder.h"
#include "services/AndroidAdLib.h"
#include "services/DeveloperView.h"
#include "services/InertRecords.h"
#include "services/KeyboardEventSystem.h"
#include "services/LocalisationSystem.h"
#include "services/ParticleDecals.h"
#include "services/SmallEffects.h"
#include "services/TextLocaliserUI.h"
#include "services/TextManager.h"

namespace kw {

void RegisterServicesTypes(TypeRegistry& r) {
    r.Register<KeyboardEventSystem>();
    r.Register<LocalisationSystem>();
    r.Register<TextLocaliserUI>();
    r.Register<TextManager>();
    r.Register<ParticleDecalPool>();
    r.Register<SplatOnCollision>();
    r.Register<PumpkinEmissionLerpScript>();
    r.Register<ScrollUV_Sparks>();
    r.Register<AnimationRandomPlay>();
    r.Register<dev::test>();
    r.Register<TimerText>();
    r.Register<BossHealth>();
    r.Register<AndroidAdLib>();
}

}  // namespace kw
