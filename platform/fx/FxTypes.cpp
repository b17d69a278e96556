/*
 * Lists the fog component's named fields and adds the two effect component types to the registry
 * the caller passes in.
 */
#include "platform/core/TypeBuilder.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/fx/VolumetricFog.h"

namespace kw {

void VolumetricFog::Reflect(TypeBuilder<VolumetricFog>& t) {
    t.Field("density", &VolumetricFog::density);
    t.Field("color", &VolumetricFog::color);
}

void RegisterFxTypes(TypeRegistry& r) {
    r.Register<ParticleSystem>();
    r.Register<VolumetricFog>();
}

}  // namespace kw
