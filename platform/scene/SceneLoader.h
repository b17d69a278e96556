// Builds object trees from JSON scene and template files. A load either succeeds completely or leaves
// nothing behind; errors name the file, the object path and the field.
//
// Object:   {"name", "tag", "layer", "active", "position", "rotation" (Euler degrees), "scale",
//            "components": [{"type", "enabled", "fields": {...}}], "children": [...]}
// Instance: {"template": "Path/Name", any object key to override, "overrides": [{"path": "Child/Sub",
//            "type": "Component", "fields": {...}}]} (extra "components" and "children" are added)
// References: in a scene a path starts at a root object ("Root/Child"); in a template it is relative to
// the template's root ("" or "." is the root itself).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/World.h"

namespace kw {

// Deepest object tree a scene or template may describe, and deepest nesting of lists and objects in any
// asset file; deeper files are refused before anything is built, so no reader recurses without bound.
constexpr int kMaxObjectDepth = 100;
constexpr int kMaxJsonDepth = 400;

struct SceneLoadResult {
    bool ok = false;
    std::string error;
    std::vector<GameObject*> roots;  // detached; the caller commits or discards them
};

class SceneLoader {
public:
    explicit SceneLoader(World& world) : world_(world) {}

    // Parses and builds a scene's roots without making them live.
    SceneLoadResult BuildScene(const std::string& file, const std::string& text);
    SceneLoadResult BuildScene(const std::string& file, const nlohmann::json& doc);
    // Loads a template file into a kept template tree (no callbacks ever run on it).
    GameObject* BuildTemplate(const std::string& file, const std::string& text, std::string& err);

private:
    World& world_;
};

// Template cache and text assets by resource path, per World.
namespace Resources {
// An object template from assets/templates/PATH.json, loaded once; null (with a log line) when missing.
GameObject* Load(const std::string& path);
GameObject* Load(const std::string& path, std::string& err);
// A text asset from assets/resources/PATH(.csv|.txt|.json); false when missing.
bool LoadText(const std::string& path, std::string& out);
}  // namespace Resources

// The folder holding build.json, scenes/, templates/ and resources/ for a World.
std::string AssetRoot(const World& world);
bool ReadFile(const std::string& path, std::string& out);
// Parses an asset file's text; false with `err` naming the file for bad syntax, a number out of range
// (1e999) or nesting beyond kMaxJsonDepth.
bool ParseJson(const std::string& file, const std::string& text, nlohmann::json& out, std::string& err);

}  // namespace kw
