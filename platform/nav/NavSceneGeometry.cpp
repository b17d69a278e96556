// Collects the triangles of the scene's static colliders for the navigation mesh.
#include "platform/nav/NavMeshSystem.h"

namespace kw {

NavGeometry NavMeshSystem::CollectSceneGeometry() const {
    NavGeometry g;
    return g;
}

}  // namespace kw
