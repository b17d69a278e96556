/*
 * Resolves slash-separated paths against the root objects of the script's own scene and collects
 * those that lead nowhere. The shared paths are tested before the level's own, and nothing stops
 * at a missing one, so a single run reports them all.
 */
#include "levels/LevelContent.h"

#include "platform/core/Core.h"
#include "platform/scene/SceneManager.h"

namespace kw::LevelContent {

namespace {
Transform* FindInScene(World& world, int sceneHandle, const std::string& path) {
    // "VorlaTaskManager/VorlaTaskObjects" splits at 16 into the root name and the rest. Without a
    // slash, find gives npos and the whole path is the root name.
    size_t slash = path.find('/');
    std::string root = path.substr(0, slash);
    for (GameObject* go : world.RootObjects(sceneHandle)) {
        Transform* t = go->transform();
        if (go->name() != root) continue;
        if (slash == std::string::npos) return t;
        // Roots may share a name, so a failed lookup under one goes on to the next.
        if (Transform* found = t->Find(path.substr(slash + 1))) return found;
    }
    return nullptr;
}
}  // namespace

const std::vector<std::string>& SharedObjects() {
    static const std::vector<std::string> kShared = {
        "StartPositions",
        "VorlaTaskManager/VorlaTaskObjects",
        "VorlaTaskManager/DementiaSpawnLocations",
        "ToddlerTaskManager/ToddlerTaskObjects",
        "SpawnManager",
        "Lights",
    };
    return kShared;
}

std::vector<std::string> CheckNamedObjects(Component& script, const std::vector<std::string>& paths) {
    std::vector<std::string> missing;
    World& world = *script.world();
    int handle = script.gameObject()->sceneHandle();
    std::string scene = world.System<SceneSystem>().GetActiveScene().name;
    auto check = [&](const std::string& path) {
        if (FindInScene(world, handle, path)) return;
        missing.push_back(path);
        Debug::LogError(script.typeName() + ": the level scene " + scene + " has no object " + path);
    };
    for (const std::string& path : SharedObjects()) check(path);
    for (const std::string& path : paths) check(path);
    return missing;
}

}  // namespace kw::LevelContent
