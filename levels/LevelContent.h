// The named objects a level scene must hold for its scripts: each missing one is an error that names the
// scene and the object, logged when the level loads, so that a broken scene shows as such and not as a
// level that quietly lacks its tasks or its spawns.
#pragma once

#include <string>
#include <vector>

namespace kw {

class Component;

namespace LevelContent {

// The objects every online level holds, as paths from a root object of the scene.
const std::vector<std::string>& SharedObjects();

// Logs an error for each of `paths` (and of the shared objects) missing from the scene of `script`
// (run from its start step, while its scene is the active one);
// returns the missing paths.
std::vector<std::string> CheckNamedObjects(Component& script, const std::vector<std::string>& paths);

}  // namespace LevelContent
}  // namespace kw
