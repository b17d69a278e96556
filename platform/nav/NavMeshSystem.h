// The World's navigation mesh and its path agents. The mesh is built with Recast from the static colliders
// of the loaded scenes (colliders without a rigid body, triggers excluded, objects with an ignored tag such
// as doors excluded so that doorways stay open) when a scene loads, lazily on the first query after it.
// Path agents tick after the physics step.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/nav/NavMesh.h"

namespace kw {

class PathAgent;

class NavMeshSystem : public WorldSystem {
public:
    int order() const override { return 100; }  // after the physics contact callbacks
    void OnFixedStepAfterPhysics(float dt) override;

    NavMeshBuildSettings settings;
    // Objects with these tags (and everything under them) are left out of the mesh.
    std::vector<std::string> ignoredTags{"Door"};

    // The current mesh, built first when the scene changed since the last build. Null when there is none.
    const NavMesh* mesh();
    // Rebuilds from the static colliders of the loaded scenes now; false (logged) when nothing walkable.
    bool BuildFromScene();
    // Replaces the mesh with one built from the given triangles (tools and tests); false (logged) on failure.
    bool BuildFromGeometry(const NavGeometry& geometry);
    // The triangles the scene build would use.
    NavGeometry CollectSceneGeometry() const;
    // The next query rebuilds from the scene.
    void MarkDirty();
    int buildCount() const { return buildCount_; }

    void AddAgent(PathAgent* agent);
    void RemoveAgent(PathAgent* agent);

private:
    void Hook();
    bool hooked_ = false;
    bool dirty_ = true;
    bool triedSceneBuild_ = false;
    int buildCount_ = 0;
    NavMesh mesh_;
    std::vector<Handle<PathAgent>> agents_;
};

}  // namespace kw
