/*
 * Turns JSON scene and template text into detached object trees. Text is first parsed under a
 * nesting limit; objects are then built recursively, and references to other objects are queued as
 * paths. The queue is resolved once every object of the file exists, and a failure at either stage
 * discards the roots built so far. An object that names a template gets a clone of a tree from a
 * per-World cache, which fills itself through the same parser and builder.
 */
#include "platform/scene/SceneLoader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/TypeBuilder.h"

namespace kw {

using nlohmann::json;

// The World's own setting wins, then the KW_ASSET_DIR environment variable, then a folder fixed at
// build time, and last "assets" relative to the working directory.
std::string AssetRoot(const World& world) {
    if (!world.config().assetRoot.empty()) return world.config().assetRoot;
    if (const char* env = std::getenv("KW_ASSET_DIR")) return env;
#ifdef KW_DEFAULT_ASSET_DIR
    return KW_DEFAULT_ASSET_DIR;
#else
    return "assets";
#endif
}

// Binary mode keeps the bytes as stored, so error offsets match the file. An empty file succeeds
// with empty text, and `out` is untouched when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

namespace {

// Kept per World and keyed by resource path. A path sits in `loading` only while its file is being
// built, and moves to `loaded` if that succeeds.
struct TemplateCache {
    std::unordered_map<std::string, Handle<GameObject>> loaded;
    std::unordered_set<std::string> loading;  // cycle guard
};

// A reference whose target may not exist yet. Resolve finds the object at `path` and passes it to
// `apply`, which stores it or returns false with a message.
struct Pending {
    std::string path;
    std::string where;  // file, object path and field, for the error
    std::function<bool(GameObject*, std::string&)> apply;
};

// State for building one file. Field readers call back into it to queue references and load
// templates, and `where_` names the field being read so that errors can point at it.
class LoaderContext : public FieldContext {
public:
    LoaderContext(World& w, std::string file) : world_(w), file_(std::move(file)) {}

    // The location is copied now because ReadFields clears `where_` after each field, long before
    // the reference is resolved.
    void DeferReference(const std::string& path, std::function<bool(GameObject*, std::string&)> apply) override {
        pending_.push_back({path, where_, std::move(apply)});
    }
    GameObject* LoadTemplate(const std::string& path, std::string& err) override {
        return Resources::Load(path, err);
    }
    World* world() override { return &world_; }
    const TypeRegistry& types() override { return world_.types(); }

    // For file a.json, object "Root/Child" and field "Light.color" this gives: a.json: object
    // 'Root/Child': field 'Light.color'.
    std::string Where(const std::string& objectPath, const std::string& field = "") const {
        std::string s = file_ + ": object '" + objectPath + "'";
        if (!field.empty()) s += ": field '" + field + "'";
        return s;
    }

    bool BuildObject(const json& j, Transform* parent, const std::string& path, int depth, GameObject*& out,
                     std::string& err);
    bool ApplyComponents(GameObject* go, const json& list, const std::string& path, std::string& err);
    bool ReadFields(Component* c, const json& fields, const std::string& path, std::string& err);
    bool Resolve(const std::vector<GameObject*>& sceneRoots, GameObject* templateRoot, std::string& err);

    // Field readers check their input; this catches one that lets a JSON type error through, so that a
    // damaged file still fails with an error and its staging tree is discarded.
    template <class F>
    bool Guard(F&& build, std::string& err) {
        // An exception skips the clearing of `where_` in ReadFields, so the message can still name
        // the field that threw. Outside a field only the file name is known.
        try {
            return build();
        } catch (const json::exception& e) {
            err = (where_.empty() ? file_ : where_) + ": " + e.what();
            return false;
        }
    }

    World& world_;
    std::string file_;
    std::string where_;
    std::vector<Pending> pending_;
};

// Each key is optional and a missing one leaves that part of the pose as it is, so a template
// instance keeps the template's value.
bool ReadPose(GameObject* go, const json& j, const std::string& where, std::string& err) {
    Transform* t = go->transform();
    float f[3];
    if (j.contains("position")) {
        if (!ReadFloats(j["position"], f, 3, 3, err)) { err = where + ": field 'position': " + err; return false; }
        t->SetLocalPosition({f[0], f[1], f[2]});
    }
    if (j.contains("rotation")) {
        if (!ReadFloats(j["rotation"], f, 3, 3, err)) { err = where + ": field 'rotation': " + err; return false; }
        t->SetLocalRotation(Quaternion::Euler(f[0], f[1], f[2]));
    }
    if (j.contains("scale")) {
        if (!ReadFloats(j["scale"], f, 3, 3, err)) { err = where + ": field 'scale': " + err; return false; }
        t->SetLocalScale({f[0], f[1], f[2]});
    }
    return true;
}

// Applies only the keys that are present. On a fresh clone they therefore act as overrides of the
// template root's name, tag, layer, active flag and pose.
bool ReadHeader(GameObject* go, const json& j, const std::string& where, std::string& err) {
    if (j.contains("name")) {
        if (!j["name"].is_string()) { err = where + ": field 'name': expected a string"; return false; }
        go->SetName(j["name"].get<std::string>());
    }
    if (j.contains("tag")) {
        if (!j["tag"].is_string()) { err = where + ": field 'tag': expected a string"; return false; }
        go->SetTag(j["tag"].get<std::string>());
    }
    if (j.contains("layer")) {
        int64_t layer = 0;
        std::string lerr;
        if (!ReadInteger(j["layer"], 0, 31, layer, lerr)) { err = where + ": field 'layer': " + lerr; return false; }
        go->SetLayer(static_cast<int>(layer));
    }
    if (j.contains("active")) {
        if (!j["active"].is_boolean()) { err = where + ": field 'active': expected a bool"; return false; }
        go->SetActive(j["active"].get<bool>());
    }
    return ReadPose(go, j, where, err);
}

// Stops at the first unknown or unreadable field. Fields read before it stay applied, which is
// harmless only because the caller then discards the whole tree. The JSON library keeps object
// keys sorted, so fields are applied in name order, not file order.
bool LoaderContext::ReadFields(Component* c, const json& fields, const std::string& path, std::string& err) {
    if (!fields.is_object()) {
        err = Where(path) + ": component " + c->typeName() + ": \"fields\" must be an object";
        return false;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        std::string fieldName = c->typeName() + "." + it.key();
        const FieldInfo* f = c->typeInfo() ? c->typeInfo()->FindField(it.key()) : nullptr;
        if (!f) {
            err = Where(path, fieldName) + ": unknown field";
            return false;
        }
        // Set before the read, since a reader may defer a reference or throw, and both take their
        // location from here.
        where_ = Where(path, fieldName);
        std::string ferr;
        if (!f->read(c, it.value(), *this, ferr)) {
            err = where_ + ": " + ferr;
            return false;
        }
        where_.clear();
    }
    return true;
}

// Handles the entries in list order, so a component is created, enabled or disabled, and filled
// before the next one is added.
bool LoaderContext::ApplyComponents(GameObject* go, const json& list, const std::string& path, std::string& err) {
    if (!list.is_array()) { err = Where(path) + ": \"components\" must be a list"; return false; }
    for (const auto& cj : list) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            err = Where(path) + ": a component needs a \"type\" string";
            return false;
        }
        std::string typeName = cj["type"].get<std::string>();
        const TypeInfo* type = world_.types().Find(typeName);
        if (!type) { err = Where(path) + ": unknown component type '" + typeName + "'"; return false; }
        Component* c = nullptr;
        // An object already has its transform, so a "Transform" entry configures that one instead
        // of adding a second.
        if (type->name == "Transform") {
            c = go->transform();
        } else {
            if (!type->factory) { err = Where(path) + ": component type '" + typeName + "' cannot be created"; return false; }
            c = go->AddComponent(type);
        }
        if (cj.contains("enabled")) {
            if (!cj["enabled"].is_boolean()) { err = Where(path, typeName + ".enabled") + ": expected a bool"; return false; }
            c->SetEnabled(cj["enabled"].get<bool>());
        }
        if (cj.contains("fields") && !ReadFields(c, cj["fields"], path, err)) return false;
    }
    return true;
}

// Builds one object and, recursively, its children. The order is fixed: create or clone, link to
// the parent, then header, components, overrides and children. Later steps rely on the earlier
// ones, and a failure returns at once with a partly built tree.
bool LoaderContext::BuildObject(const json& j, Transform* parent, const std::string& parentPath, int depth,
                                GameObject*& out, std::string& err) {
    out = nullptr;
    if (!j.is_object()) { err = file_ + ": under '" + parentPath + "': an object must be a JSON object"; return false; }
    // The builder and the code that later walks the tree recurse once per level.
    if (depth > kMaxObjectDepth) {
        // Roots start at depth 0, so an object at depth 100 is still built and one at depth 101 is
        // refused.
        err = file_ + ": under '" + parentPath + "': objects nest deeper than " + std::to_string(kMaxObjectDepth) +
              " levels";
        return false;
    }
    GameObject* go = nullptr;
    // A name of the wrong type counts as missing here. A plain object then fails below for lack of
    // a name, while for a template instance ReadHeader reports the wrong type.
    std::string name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "";
    if (j.contains("template")) {
        if (!j["template"].is_string()) { err = file_ + ": under '" + parentPath + "': \"template\" must be a string"; return false; }
        std::string terr;
        GameObject* tmpl = Resources::Load(j["template"].get<std::string>(), terr);
        if (!tmpl) { err = file_ + ": object '" + (parentPath.empty() ? name : parentPath + "/" + name) + "': " + terr; return false; }
        // The cached template is cloned so that header keys, components and overrides change this
        // instance and not the tree other instances are made from.
        go = world_.CloneDetached(tmpl);
        // An instance without a name of its own takes the template's, which the object path below
        // needs.
        if (name.empty()) name = go->name();
    } else {
        if (name.empty()) { err = file_ + ": under '" + (parentPath.empty() ? "<root>" : parentPath) + "': an object needs a \"name\""; return false; }
        go = world_.NewDetachedObject(name);
    }
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    if (parent) {
        // Linked directly: the tree is not live yet, so no callbacks run.
        go->transform()->SetParent(parent, false);
    }
    // Handed out before anything else can fail, so the caller can discard a root that is only
    // partly built.
    out = go;
    if (!ReadHeader(go, j, Where(path), err)) return false;
    if (j.contains("components") && !ApplyComponents(go, j["components"], path, err)) return false;
    // Overrides run after this object's own components and before its own children. They can
    // therefore change a component added just above, but a path cannot reach a child listed in the
    // same entry.
    if (j.contains("overrides")) {
        const json& ov = j["overrides"];
        if (!ov.is_array()) { err = Where(path) + ": \"overrides\" must be a list"; return false; }
        for (const auto& o : ov) {
            // An override of the object alone (its layer) names no component.
            const bool objectOnly = o.is_object() && o.contains("layer") && !o.contains("type") &&
                                    !o.contains("fields") && !o.contains("enabled") && !o.contains("active");
            // For example {"path": "Arm", "layer": 5} passes without a type, but adding "enabled"
            // to it makes the type required, because that flag belongs to a component.
            if (!o.is_object() || (!objectOnly && (!o.contains("type") || !o["type"].is_string()))) {
                err = Where(path) + ": an override needs a \"type\" string";
                return false;
            }
            if (o.contains("path") && !o["path"].is_string()) { err = Where(path) + ": an override's \"path\" must be a string"; return false; }
            std::string sub = o.contains("path") ? o["path"].get<std::string>() : "";
            // An empty path or "." means the instance's root; any other path is looked up below
            // it.
            Transform* target = sub.empty() || sub == "." ? go->transform() : go->transform()->Find(sub);
            std::string targetPath = sub.empty() || sub == "." ? path : path + "/" + sub;
            if (!target) { err = Where(targetPath) + ": override names no child of the template"; return false; }
            if (o.contains("layer")) {
                int64_t layer = 0;
                std::string lerr;
                if (!ReadInteger(o["layer"], 0, 31, layer, lerr)) { err = Where(targetPath) + ": field 'layer': " + lerr; return false; }
                target->gameObject()->SetLayer(static_cast<int>(layer));
            }
            if (objectOnly) continue;
            Component* c = target->gameObject()->GetComponent(o["type"].get<std::string>());
            if (!c) {
                err = Where(targetPath) + ": override names component '" + o["type"].get<std::string>() + "' the object does not have";
                return false;
            }
            // Both flags are checked before either is read, so a wrong type gives an error naming
            // the flag instead of an exception from get<bool>().
            for (const char* flag : {"enabled", "active"}) {
                if (o.contains(flag) && !o[flag].is_boolean()) {
                    err = Where(targetPath, o["type"].get<std::string>() + "." + flag) + ": expected a bool";
                    return false;
                }
            }
            if (o.contains("enabled")) c->SetEnabled(o["enabled"].get<bool>());
            if (o.contains("fields") && !ReadFields(c, o["fields"], targetPath, err)) return false;
            // Unlike "enabled", which switches the component, "active" switches the object that
            // holds it.
            if (o.contains("active")) target->gameObject()->SetActive(o["active"].get<bool>());
        }
    }
    if (j.contains("children")) {
        const json& ch = j["children"];
        if (!ch.is_array()) { err = Where(path) + ": \"children\" must be a list"; return false; }
        for (const auto& cj : ch) {
            GameObject* child = nullptr;
            // A child that fails halfway is already linked under this object, so returning is
            // enough: the callers only need to discard the root.
            if (!BuildObject(cj, go->transform(), path, depth + 1, child, err)) return false;
        }
    }
    return true;
}

// With a template root, paths are relative to it. In a scene the first segment picks a root by
// name and the rest is searched below it, so "Root/Arm/Hand" looks for "Arm/Hand" under "Root". If
// several roots share the name, the next is tried when the rest is not found, and a bare name
// returns the first.
GameObject* FindInScope(const std::vector<GameObject*>& roots, GameObject* templateRoot, const std::string& path) {
    if (templateRoot) {
        if (path.empty() || path == ".") return templateRoot;
        Transform* t = templateRoot->transform()->Find(path);
        return t ? t->gameObject() : nullptr;
    }
    size_t slash = path.find('/');
    std::string first = path.substr(0, slash);
    for (GameObject* r : roots) {
        if (r->name() != first) continue;
        if (slash == std::string::npos) return r;
        if (Transform* t = r->transform()->Find(path.substr(slash + 1))) return t->gameObject();
    }
    return nullptr;
}

// Must run after all objects are built, because a reference may point at an object that appears
// later in the file. A path that finds nothing fails the load.
bool LoaderContext::Resolve(const std::vector<GameObject*>& sceneRoots, GameObject* templateRoot, std::string& err) {
    // Applying a reference may defer more (listeners with object arguments), so index the list.
    for (size_t i = 0; i < pending_.size(); ++i) {
        // Copied, because `apply` may append to the list and move its elements while this entry is
        // still in use.
        Pending p = pending_[i];
        GameObject* target = FindInScope(sceneRoots, templateRoot, p.path);
        if (!target) {
            err = p.where + ": reference '" + p.path + "' resolves to nothing";
            return false;
        }
        std::string aerr;
        if (!p.apply(target, aerr)) {
            err = p.where + ": " + aerr;
            return false;
        }
    }
    pending_.clear();
    return true;
}

// Builds the value from the reader's events with an explicit stack, refusing nesting beyond a limit and
// keeping the byte offset of an error (the reader's message for a number it cannot hold has no position).
class AssetJsonBuilder : public json::json_sax_t {
public:
    json root;
    bool tooDeep = false;
    // Counted in bytes from the start of the text; ParseJson turns it into a line and column.
    size_t errorOffset = 0;
    std::string error;

    bool null() override { return Add(nullptr); }
    bool boolean(bool v) override { return Add(v); }
    bool number_integer(json::number_integer_t v) override { return Add(v); }
    bool number_unsigned(json::number_unsigned_t v) override { return Add(v); }
    bool number_float(json::number_float_t v, const json::string_t&) override { return Add(v); }
    bool string(json::string_t& v) override { return Add(std::move(v)); }
    bool binary(json::binary_t& v) override { return Add(json::binary(std::move(v))); }
    bool start_object(size_t) override { return Open(json::object()); }
    // Held until the value arrives. A nested object may overwrite it freely, since that object was
    // placed under its own key when it opened.
    bool key(json::string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(size_t) override { return Open(json::array()); }
    bool end_array() override { return Close(); }
    // Returning false ends the parse. As an example of the offset, a 3-byte token reported at
    // offset 10 starts at 7.
    bool parse_error(size_t offset, const std::string& token, const json::exception& e) override {
        // The offset is just past the token; its start is where a reader looks.
        errorOffset = offset >= token.size() ? offset - token.size() : 0;
        error = e.what();
        return false;
    }

private:
    // Puts a value where it belongs: as the root when nothing is open, at the end of an open list,
    // or under the last key of an open object. The returned address lets Open make a new container
    // the current one.
    json* Place(json v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& top = *open_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // A repeated key keeps its last value.
        json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    bool Add(json v) {
        Place(std::move(v));
        return true;
    }
    // Up to 400 containers may be open at once and the 401st is refused. Refusing stops the parser
    // without a parse_error call, so `tooDeep` is what tells ParseJson the cause.
    bool Open(json v) {
        if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
            tooDeep = true;
            return false;
        }
        open_.push_back(Place(std::move(v)));
        return true;
    }
    // Only the pointer is dropped; the finished container already sits inside its parent.
    bool Close() {
        open_.pop_back();
        return true;
    }
    // Parents stay put while a child is filled: a list only grows at its end, after the child is closed.
    std::vector<json*> open_;
    std::string key_;
};

}  // namespace

// On failure `out` is reset to null, so no partly read document reaches the caller.
bool ParseJson(const std::string& file, const std::string& text, json& out, std::string& err) {
    AssetJsonBuilder builder;
    bool ok = false;
    try {
        ok = json::sax_parse(text, &builder);
    } catch (const json::exception& e) {
        builder.error = e.what();
    }
    if (ok) {
        out = std::move(builder.root);
        return true;
    }
    out = json();
    if (builder.tooDeep) {
        err = file + ": not valid JSON: lists and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    size_t line = 1, column = 1;
    for (size_t i = 0; i < builder.errorOffset && i < text.size(); ++i) {
        if (text[i] == '\n') { ++line; column = 1; } else { ++column; }
    }
    err = file + ": not valid JSON: line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
          builder.error;
    return false;
}

SceneLoadResult SceneLoader::BuildScene(const std::string& file, const std::string& text) {
    json doc;
    SceneLoadResult r;
    if (!ParseJson(file, text, doc, r.error)) return r;
    return BuildScene(file, doc);
}

// An empty `r.error` is the sign of success throughout: each step writes to it on failure, and the
// cleanup below depends on it.
SceneLoadResult SceneLoader::BuildScene(const std::string& file, const json& doc) {
    SceneLoadResult r;
    // Resources::Load takes its World from World::Current(), so the scope must be open before an
    // object that names a template is built.
    World::Scope scope(&world_);
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        r.error = file + ": a scene needs an \"objects\" list";
        return r;
    }
    // One context serves all the roots, so a reference in one root can name an object in another.
    LoaderContext ctx(world_, file);
    for (const auto& oj : doc["objects"]) {
        GameObject* go = nullptr;
        bool ok = ctx.Guard([&] { return ctx.BuildObject(oj, nullptr, "", 0, go, r.error); }, r.error);
        // A root that failed partway is kept too, so that the cleanup below reaches it.
        if (go) r.roots.push_back(go);
        if (!ok) break;
    }
    if (r.error.empty()) ctx.Guard([&] { return ctx.Resolve(r.roots, nullptr, r.error); }, r.error);
    if (!r.error.empty()) {
        for (GameObject* g : r.roots) world_.Discard(g);
        r.roots.clear();
        return r;
    }
    r.ok = true;
    return r;
}

// A template file holds a single object at its top level, not an "objects" list. Its references
// are resolved against that object, so they cannot point outside the template.
GameObject* SceneLoader::BuildTemplate(const std::string& file, const std::string& text, std::string& err) {
    json doc;
    if (!ParseJson(file, text, doc, err)) return nullptr;
    World::Scope scope(&world_);
    LoaderContext ctx(world_, file);
    GameObject* root = nullptr;
    bool ok = ctx.Guard([&] { return ctx.BuildObject(doc, nullptr, "", 0, root, err); }, err);
    if (ok) ok = ctx.Guard([&] { return ctx.Resolve({}, root, err); }, err);
    if (!ok) {
        if (root) world_.Discard(root);
        return nullptr;
    }
    // Adopted only after its references resolve, so a failed template is discarded and never kept.
    world_.AdoptTemplate(root);
    return root;
}

GameObject* Resources::Load(const std::string& path) {
    std::string err;
    GameObject* t = Load(path, err);
    if (!t) Debug::LogError(err);
    return t;
}

// Returns the cached tree itself, not a copy, so a caller that wants to change it must clone it
// first as BuildObject does. A failed load is not cached, and the next call reads the file again.
GameObject* Resources::Load(const std::string& path, std::string& err) {
    World* w = World::Current();
    if (!w) {
        err = "no World to load '" + path + "' into";
        return nullptr;
    }
    // Two dots anywhere are refused, even inside a name such as "a..b".
    if (path.find("..") != std::string::npos) {
        err = "resource path '" + path + "' may not leave the asset folder";
        return nullptr;
    }
    auto& cache = w->Static<TemplateCache>();
    // The handle is tested as well as the entry; one that no longer refers to an object leads to a
    // fresh load that replaces it.
    if (auto it = cache.loaded.find(path); it != cache.loaded.end() && it->second) return it->second.get();
    // If A contains B and B contains A, building B asks for A while A is still marked as loading.
    // Without this check the two would load each other without end.
    if (cache.loading.count(path)) {
        err = "template '" + path + "' contains itself";
        return nullptr;
    }
    // The path "UI/Button" becomes templates/UI/Button.json under the asset root.
    std::string file = AssetRoot(*w) + "/templates/" + path + ".json";
    std::string text;
    if (!ReadFile(file, text)) {
        err = "no template '" + path + "' (" + file + ")";
        return nullptr;
    }
    cache.loading.insert(path);
    SceneLoader loader(*w);
    GameObject* root = loader.BuildTemplate(file, text, err);
    // Removed on failure as well, otherwise a later attempt would be mistaken for a cycle.
    cache.loading.erase(path);
    if (root) cache.loaded[path] = root;
    return root;
}

// Tries the extensions in the order listed and the first file that opens wins, so "names" finds
// names.csv before names.txt. The empty one comes last and allows a path that already carries its
// extension. Having no current World also gives false.
bool Resources::LoadText(const std::string& path, std::string& out) {
    World* w = World::Current();
    if (!w || path.find("..") != std::string::npos) return false;
    std::string base = AssetRoot(*w) + "/resources/" + path;
    for (const char* ext : {".csv", ".txt", ".json", ".bytes", ""})
        if (ReadFile(base + ext, out)) return true;
    return false;
}

}  // namespace kw
