/*
 * Keeps one navigation mesh current with the loaded scenes and drives the agents that walk on it.
 * Scene loads and unloads only mark the mesh dirty; the next call to mesh() rebuilds it. A
 * successful build notifies the registered agents, and each fixed step then ticks those that are
 * active and enabled.
 */
#include "platform/nav/NavMeshSystem.h"

#include <algorithm>

#include "platform/nav/PathAgent.h"
#include "platform/scene/SceneManager.h"

namespace kw {

void NavMeshSystem::Hook() {
    // Every entry point may call this, so the flag keeps the scene listeners from being added
    // twice.
    if (hooked_) return;
    hooked_ = true;
    SceneSystem& scenes = world()->System<SceneSystem>();
    scenes.sceneLoaded.AddListener([this](Scene, LoadSceneMode) { MarkDirty(); });
    scenes.sceneUnloaded.AddListener([this](Scene) { MarkDirty(); });
}

void NavMeshSystem::MarkDirty() {
    dirty_ = true;
    triedSceneBuild_ = false;
}

const NavMesh* NavMeshSystem::mesh() {
    Hook();
    if (dirty_ && !triedSceneBuild_) {
        // One attempt per MarkDirty, so a scene without usable geometry is not collected again at
        // each query.
        triedSceneBuild_ = true;
        BuildFromScene();
    }
    return mesh_.valid() ? &mesh_ : nullptr;
}

bool NavMeshSystem::BuildFromScene() {
    Hook();
    dirty_ = false;
    NavGeometry g = CollectSceneGeometry();
    // A failed build leaves no mesh: the previous scene's would send agents through walls.
    if (g.triangleCount() == 0) {
        mesh_.Clear();
        world()->log().Warning("Navigation: the scene has no static colliders to build a mesh from");
        return false;
    }
    if (!BuildFromGeometry(g)) {
        mesh_.Clear();
        return false;
    }
    return true;
}

bool NavMeshSystem::BuildFromGeometry(const NavGeometry& geometry) {
    Hook();
    // Clearing the flag lets supplied geometry stay in use until a scene change or MarkDirty asks
    // for a scene build.
    dirty_ = false;
    std::string err;
    if (!mesh_.Build(geometry, settings, err)) {
        world()->log().Error("Navigation: mesh build failed: " + err);
        return false;
    }
    ++buildCount_;
    for (auto& a : agents_)
        if (PathAgent* agent = a.get()) agent->OnMeshRebuilt();
    return true;
}

void NavMeshSystem::AddAgent(PathAgent* agent) {
    Hook();
    for (auto& a : agents_)
        if (a.get() == agent) return;
    agents_.push_back(agent);
}

void NavMeshSystem::RemoveAgent(PathAgent* agent) {
    // Handles whose agent is gone are swept out too.
    std::erase_if(agents_, [agent](const Handle<PathAgent>& a) { return a.get() == agent || !a; });
}

void NavMeshSystem::OnFixedStepAfterPhysics(float dt) {
    if (agents_.empty()) return;
    // Index loop: an agent's tick may enable or disable other agents.
    for (size_t i = 0; i < agents_.size(); ++i) {
        PathAgent* a = agents_[i].get();
        if (!a || !a->isActiveAndEnabled()) continue;
        a->Tick(*this, dt);
    }
    std::erase_if(agents_, [](const Handle<PathAgent>& a) { return !a; });
}

}  // namespace kw
