#include "platform/core/TypeBuilder.h"
#include "services/DeveloperView.h"
#include "services/EscapeMenu.h"
#include "services/InertRecords.h"
#include "services/LocalisationSystem.h"
#include "services/ParticleDecals.h"
#include "services/SkinScript.h"
#include "services/SmallEffects.h"

namespace kw {

void RegisterServicesTypes(TypeRegistry& r) {
    r.Register<LocalisationSystem>();
    r.Register<EscapeMenu>();
    r.Register<SkinScript>();
    r.Register<ParticleDecalPool>();
    r.Register<SplatOnCollision>();
    r.Register<PumpkinEmissionLerpScript>();
    r.Register<ScrollUV_Sparks>();
    r.Register<AnimationRandomPlay>();
    r.Register<dev::test>();
    r.Register<TimerText>();
    r.Register<BossHealth>();
}

}  // namespace kw
