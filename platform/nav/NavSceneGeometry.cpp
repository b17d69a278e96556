// Collects the triangles of the scene's static colliders for the navigation mesh.
#include <algorithm>

#include "platform/nav/NavMeshSystem.h"
#include "platform/physics/Physics.h"

namespace kw {

NavGeometry NavMeshSystem::CollectSceneGeometry() const {
    NavGeometry g;
    auto ignored = [this](const Collider* c) {
        for (Transform* t = c->transform(); t; t = t->parent())
            if (std::find(ignoredTags.begin(), ignoredTags.end(), t->gameObject()->tag()) != ignoredTags.end())
                return true;
        return false;
    };
    // Static geometry only: moving bodies, kinematic ones (doors on hinges) and triggers are left out.
    for (Collider* c : world()->FindObjectsOfType<Collider>()) {
        if (c->isTrigger() || c->attachedRigidbody() || c->GetComponentInParent<Rigidbody>() || ignored(c)) continue;
        c->AppendWorldTriangles(g.vertices, g.indices);
    }
    return g;
}

}  // namespace kw
