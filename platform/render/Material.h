// Materials as data: a name, colour and float properties by name, texture offsets and keywords. Shared
// materials come from the World's material library (assets/materials/manifest.json) or are defined
// inline in a scene file; renderers hand out per-renderer copies named "<name> (Instance)".
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/core/Math.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

class Material;
using MaterialRef = std::shared_ptr<Material>;

class Material {
public:
    Material() = default;
    explicit Material(std::string name) : name(std::move(name)) {}

    std::string name;
    std::string shader = "Standard";
    std::string mainTexture;  // texture asset name, empty for none

    // "_Color" is the main colour.
    Color color() const { return GetColor("_Color"); }
    void SetColor(Color c) { SetColor("_Color", c); }
    Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
    void SetMainTextureOffset(Vector2 o) { SetTextureOffset("_MainTex", o); }
    Vector2 mainTextureScale() const { return GetTextureScale("_MainTex"); }
    void SetMainTextureScale(Vector2 s) { SetTextureScale("_MainTex", s); }

    // A property never set reads as the default (black, 0, zero offset, unit scale).
    void SetColor(const std::string& property, Color c);
    Color GetColor(const std::string& property) const;
    void SetFloat(const std::string& property, float v);
    float GetFloat(const std::string& property) const;
    void SetTextureOffset(const std::string& property, Vector2 o);
    Vector2 GetTextureOffset(const std::string& property) const;
    void SetTextureScale(const std::string& property, Vector2 s);
    Vector2 GetTextureScale(const std::string& property) const;
    bool HasProperty(const std::string& property) const;
    void EnableKeyword(const std::string& k) { keywords_.insert(k); }
    void DisableKeyword(const std::string& k) { keywords_.erase(k); }
    bool IsKeywordEnabled(const std::string& k) const { return keywords_.count(k) != 0; }

    // A copy of this material under a new name (the per-renderer instance).
    MaterialRef Clone(const std::string& newName) const;
    // Reads a definition: {"name", "shader", "mainTexture", "color", "colors": {prop: [r,g,b,a]},
    // "floats": {prop: n}, "mainTextureOffset": [x, y], "mainTextureScale": [x, y], "keywords": [...]}.
    static MaterialRef FromJson(const nlohmann::json& j, std::string& err);

private:
    std::map<std::string, Color> colors_;
    std::map<std::string, float> floats_;
    std::map<std::string, Vector2> offsets_;
    std::map<std::string, Vector2> scales_;
    std::set<std::string> keywords_;
};

// The shared materials of a World, loaded on first use from assets/materials/manifest.json
// ({"materials": [definition, ...]}).
class MaterialLibrary {
public:
    // The shared material of that name, or null with a log line.
    MaterialRef Find(World& world, const std::string& name);
    // The same without the log line.
    MaterialRef Get(World& world, const std::string& name);
    // Adds or replaces a shared material (tests, generated content).
    void Add(MaterialRef m);
    bool loaded() const { return loaded_; }

private:
    void Load(World& world);
    bool loaded_ = false;
    std::map<std::string, MaterialRef> byName_;
};

namespace Materials {
// Through the current World.
MaterialRef Find(const std::string& name);
}  // namespace Materials

// A material field: the name of a shared material, an inline definition, or null.
template <>
struct FieldCodec<MaterialRef> {
    static bool Read(MaterialRef& v, const Json& j, FieldContext& ctx, std::string& err);
};

}  // namespace kw
