/*
 * Stores material properties by name, builds materials from JSON and looks them up in a library
 * kept per World. The library reads its manifest on the first lookup; later lookups use the map
 * alone. A field that names a material gets the library's shared instance, so a change made
 * through it shows for every other holder, while Clone gives a separate one. Bad manifest entries
 * are logged and skipped, whereas a bad field definition is reported to the caller through err.
 */
#include "platform/render/Material.h"

#include "platform/core/World.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

void Material::SetColor(const std::string& p, Color c) { colors_[p] = c; }
Color Material::GetColor(const std::string& p) const {
    auto it = colors_.find(p);
    // An unset colour reads as transparent black; HasProperty tells that apart from a stored one.
    return it == colors_.end() ? Color(0, 0, 0, 0) : it->second;
}
void Material::SetFloat(const std::string& p, float v) { floats_[p] = v; }
float Material::GetFloat(const std::string& p) const {
    auto it = floats_.find(p);
    return it == floats_.end() ? 0.0f : it->second;
}
void Material::SetTextureOffset(const std::string& p, Vector2 o) { offsets_[p] = o; }
Vector2 Material::GetTextureOffset(const std::string& p) const {
    auto it = offsets_.find(p);
    return it == offsets_.end() ? Vector2{} : it->second;
}
void Material::SetTextureScale(const std::string& p, Vector2 s) { scales_[p] = s; }
Vector2 Material::GetTextureScale(const std::string& p) const {
    auto it = scales_.find(p);
    // Unset scale is 1, not 0 like the other defaults, so the texture keeps its size.
    return it == scales_.end() ? Vector2{1, 1} : it->second;
}
// Counts only properties that were set on this material. The shader, mainTexture and keywords are
// not looked at.
bool Material::HasProperty(const std::string& p) const {
    return colors_.count(p) || floats_.count(p) || offsets_.count(p) || scales_.count(p);
}

MaterialRef Material::Clone(const std::string& newName) const {
    // The copy constructor duplicates the property maps, so later changes to the clone leave the
    // source alone.
    auto m = std::make_shared<Material>(*this);
    m->name = newName;
    return m;
}

namespace {
bool ReadColor(const nlohmann::json& j, Color& out, std::string& err) {
    // Alpha starts at 1 because the fourth number is optional: [1, 0, 0] reads as opaque red.
    float f[4] = {0, 0, 0, 1};
    if (!ReadFloats(j, f, 3, 4, err)) return false;
    out = {f[0], f[1], f[2], f[3]};
    return true;
}
bool ReadVec2(const nlohmann::json& j, Vector2& out, std::string& err) {
    float f[2];
    if (!ReadFloats(j, f, 2, 2, err)) return false;
    out = {f[0], f[1]};
    return true;
}
}  // namespace

// Returns null at the first bad value, with err naming the material and the key, so a half-read
// material never gets out. Every key but the name is optional, and unknown keys are ignored.
MaterialRef Material::FromJson(const nlohmann::json& j, std::string& err) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty()) {
        err = "a material definition needs a non-empty \"name\"";
        return nullptr;
    }
    auto m = std::make_shared<Material>(j["name"].get<std::string>());
    if (j.contains("shader")) {
        if (!j["shader"].is_string()) { err = "material " + m->name + ": shader must be a string"; return nullptr; }
        m->shader = j["shader"].get<std::string>();
    }
    if (j.contains("mainTexture")) {
        if (!j["mainTexture"].is_string()) { err = "material " + m->name + ": mainTexture must be a string"; return nullptr; }
        m->mainTexture = j["mainTexture"].get<std::string>();
    }
    // Holds the reader's own message, so that err can put the path before it, as in "material
    // Wood: floats.gloss: " and then the reason.
    std::string e;
    if (j.contains("color")) {
        Color c;
        if (!ReadColor(j["color"], c, e)) { err = "material " + m->name + ": color: " + e; return nullptr; }
        m->SetColor(c);
    }
    if (j.contains("colors")) {
        if (!j["colors"].is_object()) { err = "material " + m->name + ": colors must be an object"; return nullptr; }
        for (auto& [k, v] : j["colors"].items()) {
            Color c;
            if (!ReadColor(v, c, e)) { err = "material " + m->name + ": colors." + k + ": " + e; return nullptr; }
            m->SetColor(k, c);
        }
    }
    if (j.contains("floats")) {
        if (!j["floats"].is_object()) { err = "material " + m->name + ": floats must be an object"; return nullptr; }
        for (auto& [k, v] : j["floats"].items()) {
            float f = 0;
            if (!ReadFloat(v, f, e)) { err = "material " + m->name + ": floats." + k + ": " + e; return nullptr; }
            m->SetFloat(k, f);
        }
    }
    if (j.contains("mainTextureOffset")) {
        Vector2 o;
        if (!ReadVec2(j["mainTextureOffset"], o, e)) { err = "material " + m->name + ": mainTextureOffset: " + e; return nullptr; }
        m->SetMainTextureOffset(o);
    }
    if (j.contains("mainTextureScale")) {
        Vector2 s;
        if (!ReadVec2(j["mainTextureScale"], s, e)) { err = "material " + m->name + ": mainTextureScale: " + e; return nullptr; }
        m->SetMainTextureScale(s);
    }
    if (j.contains("keywords")) {
        if (!j["keywords"].is_array()) { err = "material " + m->name + ": keywords must be a list"; return nullptr; }
        for (const auto& k : j["keywords"]) {
            if (!k.is_string()) { err = "material " + m->name + ": keywords must be strings"; return nullptr; }
            m->EnableKeyword(k.get<std::string>());
        }
    }
    return m;
}

void MaterialLibrary::Load(World& world) {
    // Set before reading, so a missing or malformed manifest is tried once and not again at every
    // lookup.
    loaded_ = true;
    std::string path = AssetRoot(world) + "/materials/manifest.json";
    std::string text;
    if (!ReadFile(path, text)) return;  // no manifest: only inline and added materials exist
    // The false argument turns parse exceptions off; bad JSON comes back as a discarded value,
    // tested next.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("materials") || !doc["materials"].is_array()) {
        world.log().Error(path + ": expected {\"materials\": [...]}");
        return;
    }
    for (size_t i = 0; i < doc["materials"].size(); ++i) {
        std::string err;
        MaterialRef m = Material::FromJson(doc["materials"][i], err);
        if (!m) {
            world.log().Error(path + ": materials[" + std::to_string(i) + "]: " + err);
            // One bad entry does not stop the rest from loading; the index in the message finds it
            // in the list.
            continue;
        }
        // A material put in by Add before the first lookup is already in the map, so it too is
        // kept over the manifest's.
        if (byName_.count(m->name)) {
            world.log().Error(path + ": material " + m->name + " defined twice; the first is kept");
            continue;
        }
        byName_[m->name] = m;
    }
}

// Silent on an unknown name, for callers that report the failure themselves; Find is the one that
// logs.
MaterialRef MaterialLibrary::Get(World& world, const std::string& name) {
    if (!loaded_) Load(world);
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

MaterialRef MaterialLibrary::Find(World& world, const std::string& name) {
    MaterialRef m = Get(world, name);
    if (!m) world.log().Error("unknown material '" + name + "'");
    return m;
}

void MaterialLibrary::Add(MaterialRef m) {
    // Null is ignored, and an existing name is replaced, unlike in Load. Reading m->name here is
    // sound because std::move only casts; m is emptied later, by the assignment itself.
    if (m) byName_[m->name] = std::move(m);
}

MaterialRef Materials::Find(const std::string& name) {
    World* w = World::Current();
    if (!w) return nullptr;
    return w->Static<MaterialLibrary>().Find(*w, name);
}

bool FieldCodec<MaterialRef>::Read(MaterialRef& v, const Json& j, FieldContext& ctx, std::string& err) {
    // An explicit null clears the field and counts as success.
    if (j.is_null()) { v = nullptr; return true; }
    if (j.is_object()) {
        // An inline definition belongs to this field alone: it is not put in the library, so its
        // name cannot be looked up. On failure v is left null.
        v = Material::FromJson(j, err);
        return v != nullptr;
    }
    if (!j.is_string()) { err = "expected a material name or definition, got " + JsonTypeName(j); return false; }
    World* w = ctx.world();
    const std::string name = j.get<std::string>();
    // Uses Get because the error goes back through err; Find would log it as well. The World comes
    // from the context, not from World::Current.
    v = w->Static<MaterialLibrary>().Get(*w, name);
    if (!v) { err = "unknown material '" + name + "'"; return false; }
    return true;
}

}  // namespace kw
