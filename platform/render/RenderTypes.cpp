/*
 * Registers the camera, light, scene settings and renderer types with the given registry, which
 * lets them be looked up by name.
 */
#include "platform/core/TypeBuilder.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"

namespace kw {

void RegisterRenderTypes(TypeRegistry& r) {
    r.Register<Camera>();
    r.Register<Light>();
    r.Register<SceneRenderSettings>();
    r.Register<Renderer>();
    r.Register<MeshRenderer>();
    r.Register<SkinnedMeshRenderer>();
}

}  // namespace kw
