/*
 * Looks up component classes and their members by name, reads JSON values with range checks, and
 * binds scene-file listeners to methods. ReadBoundCalls checks the JSON first and defers the
 * target lookup through the FieldContext; once that resolves, the listener gets its component and
 * MethodInfo, and BoundCall::Call can invoke it. The readers return false with a message in err,
 * which callers prefix with the element or listener concerned. Bound calls keep raw MethodInfo
 * pointers, so the type table must outlive them and its method lists must not change.
 */
#include "platform/core/Reflection.h"

#include <cmath>
#include <limits>

#include "platform/core/Log.h"
#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"

namespace kw {

const char* ArgKindName(ArgKind k) {
    switch (k) {
        case ArgKind::None: return "none";
        case ArgKind::Bool: return "bool";
        case ArgKind::Int: return "int";
        case ArgKind::Float: return "float";
        case ArgKind::String: return "string";
        case ArgKind::Object: return "object";
        case ArgKind::Component: return "component";
    }
    return "?";
}

// On false, out is left as it was. An empty variant turns into 0, an empty string or an empty
// handle, but not into a Bool, so a listener for a bool method needs an argument. An int widens to
// Float but a float does not narrow to Int: 3 fits both, 2.5 only Float.
bool ConvertVariant(const Variant& in, ArgKind kind, Variant& out) {
    switch (kind) {
        case ArgKind::None: out = std::monostate{}; return true;
        case ArgKind::Bool:
            if (auto* b = std::get_if<bool>(&in)) { out = *b; return true; }
            if (auto* i = std::get_if<int>(&in)) { out = *i != 0; return true; }
            return false;
        case ArgKind::Int:
            if (auto* i = std::get_if<int>(&in)) { out = *i; return true; }
            if (std::holds_alternative<std::monostate>(in)) { out = 0; return true; }
            return false;
        case ArgKind::Float:
            if (auto* f = std::get_if<float>(&in)) { out = *f; return true; }
            if (auto* i = std::get_if<int>(&in)) { out = static_cast<float>(*i); return true; }
            if (std::holds_alternative<std::monostate>(in)) { out = 0.0f; return true; }
            return false;
        case ArgKind::String:
            if (auto* s = std::get_if<std::string>(&in)) { out = *s; return true; }
            if (std::holds_alternative<std::monostate>(in)) { out = std::string(); return true; }
            return false;
        case ArgKind::Object:
            if (auto* o = std::get_if<Handle<GameObject>>(&in)) { out = *o; return true; }
            if (auto* c = std::get_if<Handle<Component>>(&in)) {
                out = Handle<GameObject>(c->get() ? c->get()->gameObject() : nullptr);
                return true;
            }
            if (std::holds_alternative<std::monostate>(in)) { out = Handle<GameObject>(); return true; }
            return false;
        case ArgKind::Component:
            if (auto* c = std::get_if<Handle<Component>>(&in)) { out = *c; return true; }
            if (auto* o = std::get_if<Handle<GameObject>>(&in)) { out = *o; return true; }  // its component, at the call
            if (std::holds_alternative<std::monostate>(in)) { out = Handle<Component>(); return true; }
            return false;
    }
    return false;
}

// The returned pointer goes into a fields vector and dangles once that vector grows; nullptr means
// that neither this class nor a base has the name.
const FieldInfo* TypeInfo::FindField(const std::string& n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (const auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(const std::string& n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (const auto& m : t->methods)
            if (m.name == n) return &m;
    return nullptr;
}

bool TypeInfo::IsA(const TypeInfo* other) const {
    for (const TypeInfo* t = this; t; t = t->base)
        if (t == other) return true;
    return false;
}

TypeRegistry::TypeRegistry() {
    Register<Component>();
    Register<Behaviour>();
    Register<Transform>();
}

// Takes ownership. A name already in use drops the new entry, records an error and returns
// nullptr, so callers must check. The maps hold raw pointers, which stay valid when types_ grows
// because the unique_ptrs move and the TypeInfo objects do not.
TypeInfo* TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
    if (byName_.count(info->name)) {
        errors_.push_back("two component classes are registered under the name " + info->name);
        return nullptr;
    }
    TypeInfo* raw = info.get();
    byName_[raw->name] = raw;
    byType_[raw->type] = raw;
    types_.push_back(std::move(info));
    return raw;
}

const TypeInfo* TypeRegistry::Find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}

void Component::Reflect(TypeBuilder<Component>&) {}
void Behaviour::Reflect(TypeBuilder<Behaviour>&) {}

std::string JsonTypeName(const Json& j) {
    if (j.is_null()) return "null";
    if (j.is_boolean()) return "a bool";
    // Integers also count as numbers for is_number, so this test has to come first.
    if (j.is_number_integer()) return "an integer";
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a string";
    if (j.is_array()) return "a list";
    return "an object";
}

std::string JsonNumberText(const Json& j) {
    std::string s = j.dump();
    return s.size() > 40 ? s.substr(0, 40) + "..." : s;
}

// out is set only on success. A value such as 2.0 is stored as floating point and is rejected as
// not whole, even though it has no fraction.
bool ReadInteger(const Json& j, int64_t min, uint64_t max, int64_t& out, std::string& err) {
    auto range = [&] { return "an integer from " + std::to_string(min) + " to " + std::to_string(max); };
    if (!j.is_number()) { err = "expected " + range() + ", got " + JsonTypeName(j); return false; }
    if (!j.is_number_integer()) {
        err = "expected " + range() + ", got " + JsonNumberText(j) + " (not a whole number)";
        return false;
    }
    // The JSON reader keeps non-negative integers unsigned and negative ones signed.
    bool fits = false;
    if (j.is_number_unsigned()) {
        fits = j.get<uint64_t>() <= max;
        // With a max above INT64_MAX, large values land in out as negative numbers with the same
        // bits; casting back to uint64_t restores them.
        if (fits) out = static_cast<int64_t>(j.get<uint64_t>());
    } else {
        const int64_t v = j.get<int64_t>();
        // Testing v < 0 first keeps a negative value out of the unsigned comparison, where -5
        // would become a huge number and fail. With min -128 and max 127, -5 passes and -129 fails
        // at v >= min.
        fits = v >= min && (v < 0 || static_cast<uint64_t>(v) <= max);
        if (fits) out = v;
    }
    if (!fits) err = "expected " + range() + ", got " + JsonNumberText(j) + " (out of range)";
    return fits;
}

bool ReadDouble(const Json& j, double& out, std::string& err) {
    if (!j.is_number()) { err = "expected a number, got " + JsonTypeName(j); return false; }
    double d = j.get<double>();
    if (!std::isfinite(d)) { err = "expected a finite number, got " + JsonNumberText(j); return false; }
    out = d;
    return true;
}

bool ReadFloat(const Json& j, float& out, std::string& err) {
    double d = 0;
    if (!ReadDouble(j, d, err)) return false;
    // Checked as a double because converting a value beyond float's range is undefined. 1e39 is
    // rejected here; 1e-50 passes and becomes 0.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        err = "expected a number a float can hold, got " + JsonNumberText(j) + " (out of range)";
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

// out needs room for maxCount floats. Three numbers with bounds 3 to 4 leave out[3] unchanged, so
// a default set by the caller survives. On a bad element the earlier ones are already written.
bool ReadFloats(const Json& j, float* out, size_t minCount, size_t maxCount, std::string& err) {
    if (!j.is_array() || j.size() < minCount || j.size() > maxCount) {
        err = "expected a list of " + std::to_string(minCount) +
              (minCount == maxCount ? "" : " to " + std::to_string(maxCount)) + " numbers, got " + JsonTypeName(j);
        return false;
    }
    for (size_t i = 0; i < j.size(); ++i) {
        if (!ReadFloat(j[i], out[i], err)) {
            err = "element " + std::to_string(i) + ": " + err;
            return false;
        }
    }
    return true;
}

// Integers are matched before other numbers, so 3 becomes an int and 3.0 a float. The difference
// matters later, as ConvertVariant will not pass a float to an Int method.
static bool JsonToVariant(const Json& j, Variant& out, std::string& err) {
    if (j.is_null()) out = std::monostate{};
    else if (j.is_boolean()) out = j.get<bool>();
    else if (j.is_number_integer()) {
        int v = 0;
        if (!ReadInteger(j, v, err)) return false;
        out = v;
    } else if (j.is_number()) {
        float v = 0;
        if (!ReadFloat(j, v, err)) return false;
        out = v;
    } else if (j.is_string()) out = j.get<std::string>();
    else { err = "argument must be a bool, number or string"; return false; }
    return true;
}

bool ReadBoundCalls(std::vector<BoundCall>& out, const Json& j, FieldContext& ctx, std::string& err) {
    if (!j.is_array()) { err = "expected a list of listeners, got " + JsonTypeName(j); return false; }
    out.clear();
    // Sized once up front because the deferred callbacks below keep pointers to the elements. The
    // vector must not be resized or destroyed until they have run.
    out.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        const Json& e = j[i];
        std::string where = "listener " + std::to_string(i) + ": ";
        if (!e.is_object() || !e.contains("target") || !e["target"].is_string() || !e.contains("method") ||
            !e["method"].is_string()) {
            err = where + "needs \"target\" and \"method\" strings";
            return false;
        }
        std::string typeName = e.contains("type") && e["type"].is_string() ? e["type"].get<std::string>() : "";
        std::string method = e["method"].get<std::string>();
        const TypeInfo* type = nullptr;
        if (!typeName.empty()) {
            // A named type is checked now, so a misspelt class or method fails while the list is
            // read; without a type, the method is looked up only once the target object is known.
            type = ctx.types().Find(typeName);
            if (!type) { err = where + "unknown component type " + typeName; return false; }
            if (!type->FindMethod(method)) {
                err = where + "type " + typeName + " has no method " + method;
                return false;
            }
        }
        Variant arg;
        std::string argErr;
        // An object as arg is left out here; its path goes through the second deferred reference
        // below, and arg stays empty until then.
        if (e.contains("arg") && !e["arg"].is_object() && !JsonToVariant(e["arg"], arg, argErr)) {
            err = where + "arg: " + argErr;
            return false;
        }
        bool dynamic = e.contains("dynamic") && e["dynamic"].is_boolean() && e["dynamic"].get<bool>();
        bool objectArg = e.contains("arg") && e["arg"].is_object() && e["arg"].contains("object");
        std::string objectPath = objectArg && e["arg"]["object"].is_string() ? e["arg"]["object"].get<std::string>() : "";
        BoundCall* call = &out[i];
        call->dynamic = dynamic;
        call->arg = arg;
        // The first component in the object's order that has the method wins; a given type also
        // accepts its subclasses. The strings are captured by value because the callback may run
        // after this loop's locals are gone.
        ctx.DeferReference(e["target"].get<std::string>(), [call, type, method, where](GameObject* go, std::string& er) {
            for (const auto& c : go->components()) {
                if (type && !c->typeInfo()) continue;
                if (type && !c->typeInfo()->IsA(type)) continue;
                const TypeInfo* t = c->typeInfo();
                if (!t) continue;
                const MethodInfo* m = t->FindMethod(method);
                if (!m) continue;
                Variant converted;
                // A fixed argument is converted once, at binding, so 3 for a Float method is
                // stored as 3.0f and a mismatch is reported here. A dynamic listener converts the
                // event's argument in Call instead.
                if (!call->dynamic && !ConvertVariant(call->arg, m->arg, converted)) {
                    er = where + "method " + method + " takes " + ArgKindName(m->arg) + ", the argument does not fit";
                    return false;
                }
                if (!call->dynamic) call->arg = converted;
                call->target = c.get();
                call->method = m;
                return true;
            }
            er = where + "no component on '" + go->name() + "' has a method " + method;
            return false;
        });
        if (objectArg && !objectPath.empty()) {
            ctx.DeferReference(objectPath, [call](GameObject* go, std::string&) {
                call->arg = Handle<GameObject>(go);
                return true;
            });
        }
    }
    return true;
}

// Points each listener of a copy at the mapped component and game object argument. The method
// pointer stays, as it belongs to the class table and not to an instance. Dead handles are skipped
// and never reach Map.
void RemapBoundCalls(std::vector<BoundCall>& calls, const Remapper& r) {
    for (auto& c : calls) {
        if (Component* t = c.target.get()) c.target = static_cast<Component*>(r.Map(t));
        if (auto* o = std::get_if<Handle<GameObject>>(&c.arg))
            if (GameObject* g = o->get()) c.arg = Handle<GameObject>(static_cast<GameObject*>(r.Map(g)));
    }
}

// Does nothing once the target is gone or if none was bound. A dynamic listener called without an
// event argument falls through and uses its stored one.
void BoundCall::Call(const Variant* eventArg) const {
    Component* c = target.get();
    if (!c || !method) return;
    if (dynamic && eventArg) {
        Variant converted;
        if (!ConvertVariant(*eventArg, method->arg, converted)) {
            Debug::LogError("listener " + method->name + " cannot take the event's argument");
            return;
        }
        World::Scope scope(c->world());
        method->invoke(c, converted);
        return;
    }
    World::Scope scope(c->world());
    method->invoke(c, arg);
}

}  // namespace kw
