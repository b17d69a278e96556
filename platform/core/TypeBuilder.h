// Registration helpers for component classes: include this in the .cpp that defines a class's Reflect.
//
//     void Door::Reflect(TypeBuilder<Door>& t) {
//         t.Field("speed", &Door::speed);
//         t.Field("hinge", &Door::hinge);        // Handle<Transform>: a path in the scene file
//         t.Method("Open", &Door::Open);         // callable by name (delayed calls, UI, events)
//     }
//
// Field types are read from scene files through FieldCodec<T>; other facilities specialise it for their
// own value types (clips, materials, ...).
#pragma once

#include <new>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Reflection.h"

namespace kw {

using Json = nlohmann::json;

// What a field reader may ask of the loader: deferred object references and template assets.
class FieldContext {
public:
    virtual ~FieldContext() = default;
    // Resolves `path` once the whole scene or template exists, then calls `apply` (which may fail).
    virtual void DeferReference(const std::string& path,
                                std::function<bool(GameObject* target, std::string& err)> apply) = 0;
    // An object template by resource path ("SkinPrefabs/ToddlerHeadSkins"), or null with `err` set.
    virtual GameObject* LoadTemplate(const std::string& path, std::string& err) = 0;
    virtual World* world() = 0;
    virtual const TypeRegistry& types() = 0;
};

// The second parameter is there for enable_if, so that one specialisation can cover a whole family
// such as the integers and enums.
template <class T, class Enable = void>
struct FieldCodec;  // specialise: static bool Read(T&, const Json&, FieldContext&, std::string& err)

// Optional: static void Remap(T&, const Remapper&) for values holding handles.
template <class T, class = void>
struct HasRemap : std::false_type {};
// Chosen when FieldCodec<T> has a Remap that takes a T& and a Remapper. Otherwise the primary
// template above answers false, and neither Field nor the list codec compiles a call to it.
template <class T>
struct HasRemap<T, std::void_t<decltype(FieldCodec<T>::Remap(std::declval<T&>(), std::declval<const Remapper&>()))>>
    : std::true_type {};

std::string JsonTypeName(const Json& j);

// Numbers from files are range-checked before they reach a field: an integer that does not fit, a fraction
// given for an integer, or a number beyond a float's range is an error naming the value, never a wrapped
// or infinite value.
std::string JsonNumberText(const Json& j);
// The lower bound is signed and the upper one unsigned, so one function can serve integer types
// from int64_t's minimum up to uint64_t's maximum.
bool ReadInteger(const Json& j, int64_t min, uint64_t max, int64_t& out, std::string& err);
bool ReadFloat(const Json& j, float& out, std::string& err);
bool ReadDouble(const Json& j, double& out, std::string& err);

// Reads an integer or enum by passing the limits of its type to the 64-bit reader. For uint8_t the
// range is 0 to 255, so 256 is an error and out keeps its old value. An enum is checked against
// its underlying type's range, not against its named values. The trait is picked before ::type is
// taken, because underlying_type does not apply to plain integers.
template <class T>
bool ReadInteger(const Json& j, T& out, std::string& err) {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
    using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::common_type<T>>;
    using I = typename U::type;
    int64_t v = 0;
    if (!ReadInteger(j, static_cast<int64_t>(std::numeric_limits<I>::min()),
                     static_cast<uint64_t>(std::numeric_limits<I>::max()), v, err))
        return false;
    out = static_cast<T>(static_cast<I>(v));
    return true;
}

template <>
struct FieldCodec<bool> {
    static bool Read(bool& v, const Json& j, FieldContext&, std::string& err) {
        // Integers are accepted too: 0 is false and other integers are true. A number written as
        // 1.0 is a float to the JSON library and ends in the error.
        if (j.is_boolean()) v = j.get<bool>();
        else if (j.is_number_integer()) v = j.get<int64_t>() != 0;
        else { err = "expected a bool, got " + JsonTypeName(j); return false; }
        return true;
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
    static bool Read(T& v, const Json& j, FieldContext&, std::string& err) { return ReadInteger(j, v, err); }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool Read(T& v, const Json& j, FieldContext&, std::string& err) {
        if constexpr (std::is_same_v<T, float>) {
            return ReadFloat(j, v, err);
        } else {
            // ReadDouble needs a double to write to, and going through a local leaves v untouched
            // when the read fails.
            double d = 0;
            if (!ReadDouble(j, d, err)) return false;
            v = static_cast<T>(d);
            return true;
        }
    }
};

template <>
struct FieldCodec<std::string> {
    static bool Read(std::string& v, const Json& j, FieldContext&, std::string& err) {
        if (!j.is_string()) { err = "expected a string, got " + JsonTypeName(j); return false; }
        v = j.get<std::string>();
        return true;
    }
};

bool ReadFloats(const Json& j, float* out, size_t minCount, size_t maxCount, std::string& err);

template <>
struct FieldCodec<Vector2> {
    static bool Read(Vector2& v, const Json& j, FieldContext&, std::string& err) {
        // The numbers go into a local array first, so a failed read leaves v as it was. The
        // Vector3, Quaternion and Color readers below do the same.
        float f[2];
        if (!ReadFloats(j, f, 2, 2, err)) return false;
        v = {f[0], f[1]};
        return true;
    }
};

template <>
struct FieldCodec<Vector3> {
    static bool Read(Vector3& v, const Json& j, FieldContext&, std::string& err) {
        float f[3];
        if (!ReadFloats(j, f, 3, 3, err)) return false;
        v = {f[0], f[1], f[2]};
        return true;
    }
};

// Rotations are written as Euler degrees [x, y, z].
template <>
struct FieldCodec<Quaternion> {
    static bool Read(Quaternion& v, const Json& j, FieldContext&, std::string& err) {
        float f[3];
        if (!ReadFloats(j, f, 3, 3, err)) return false;
        v = Quaternion::Euler(f[0], f[1], f[2]);
        return true;
    }
};

// Colours are [r, g, b] or [r, g, b, a] in 0..1.
template <>
struct FieldCodec<Color> {
    static bool Read(Color& v, const Json& j, FieldContext&, std::string& err) {
        // Alpha is preset to 1 because a list of three numbers gives none: [1, 0, 0] becomes (1,
        // 0, 0, 1).
        float f[4] = {0, 0, 0, 1};
        if (!ReadFloats(j, f, 3, 4, err)) return false;
        v = {f[0], f[1], f[2], f[3]};
        return true;
    }
};

template <>
struct FieldCodec<LayerMask> {
    static bool Read(LayerMask& v, const Json& j, FieldContext&, std::string& err) {
        // A mask is a bit pattern: written signed (-1 for every layer) or unsigned.
        int64_t bits = 0;
        // The range joins both ways of writing a mask, from -2147483648 up to 4294967295.
        if (!ReadInteger(j, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), bits, err)) {
            err = "layer mask: " + err;
            return false;
        }
        // Narrowing through uint32_t keeps the low 32 bits, so -1 and 4294967295 both give a mask
        // with every bit set.
        v = LayerMask(static_cast<int32_t>(static_cast<uint32_t>(bits)));
        return true;
    }
};

// An object reference: a path string within the scene or template, {"template": "Path"} for an object
// template, {"path": "Path", "type": "Component"} for one component among several of an object, or null.
template <class T>
struct FieldCodec<Handle<T>> {
    // Reads one of the written forms. Paths are handed to the loader for later, so true here means
    // just that the form is right; a missing component is reported afterwards through the
    // callback's own error string. Templates are loaded at once.
    static bool Read(Handle<T>& v, const Json& j, FieldContext& ctx, std::string& err) {
        if (j.is_null()) { v = nullptr; return true; }
        if (j.is_object() && j.contains("path")) {
            if (!j["path"].is_string() || (j.contains("type") && !j["type"].is_string())) {
                err = "a component reference needs a \"path\" string and a \"type\" string";
                return false;
            }
            std::string typeName = j.value("type", std::string());
            // The callback runs after this method has returned and keeps the address of the field,
            // so the field must not move until the references are resolved.
            Handle<T>* target = &v;
            ctx.DeferReference(j["path"].get<std::string>(), [target, typeName](GameObject* go, std::string& e) {
                // An absent or empty type falls back to choosing by T, as a plain path string
                // does.
                if (typeName.empty()) return Assign(*target, go, e);
                if constexpr (std::is_base_of_v<Component, T>) {
                    // The component is found by name and then checked against T, so one of an
                    // unrelated class gives an error instead of a pointer of the wrong type.
                    T* c = dynamic_cast<T*>(go->GetComponent(typeName));
                    if (!c) { e = "object '" + go->name() + "' has no component " + typeName + " of the referenced type"; return false; }
                    *target = c;
                    return true;
                } else {
                    e = "only a component reference can name a component type";
                    return false;
                }
            });
            return true;
        }
        if (j.is_object() && j.contains("template")) {
            if (!j["template"].is_string()) { err = "template reference must be a string"; return false; }
            // Assign takes what T needs from the template, so a component handle ends up on the
            // template's component and not on its object.
            GameObject* t = ctx.LoadTemplate(j["template"].get<std::string>(), err);
            if (!t) return false;
            return Assign(v, t, err);
        }
        if (!j.is_string()) { err = "expected an object path, got " + JsonTypeName(j); return false; }
        Handle<T>* target = &v;
        ctx.DeferReference(j.get<std::string>(), [target](GameObject* go, std::string& e) { return Assign(*target, go, e); });
        return true;
    }
    // Stores what T asks for: the object itself, its transform, or a component found on it. The
    // transform and component branches read go, so it must not be null there. When the component
    // is missing, v keeps its value.
    static bool Assign(Handle<T>& v, GameObject* go, std::string& err) {
        if constexpr (std::is_same_v<T, GameObject>) {
            v = go;
            return true;
        } else if constexpr (std::is_same_v<T, Transform>) {
            v = go->transform();
            return true;
        } else {
            T* c = go->GetComponent<T>();
            if (!c) { err = "object '" + go->name() + "' has no component of the referenced type"; return false; }
            v = c;
            return true;
        }
    }
    // Points a copied handle at the copy of its target. For World::CloneDetached, Map returns the
    // same pointer for an object outside the copied tree, so such a handle is unchanged. An empty
    // handle is skipped. The cast relies on Map giving back an object of the same class.
    static void Remap(Handle<T>& v, const Remapper& r) {
        if (T* p = v.get()) v = static_cast<T*>(r.Map(p));
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static bool Read(std::vector<T>& v, const Json& j, FieldContext& ctx, std::string& err) {
        if (!j.is_array()) { err = "expected a list, got " + JsonTypeName(j); return false; }
        v.clear();
        // The list gets its full size before the first element is read. A deferred reference keeps
        // the address of its element, and growing the list afterwards would leave that address
        // dangling.
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            if (!FieldCodec<T>::Read(v[i], j[i], ctx, err)) {
                // Each level puts its index in front, so a bad value in a list of lists reads like
                // "[2]: [0]: expected a string".
                err.insert(0, "[" + std::to_string(i) + "]: ");
                return false;
            }
        }
        return true;
    }
    // Exists for every list so that HasRemap holds for it, but it does nothing when the element
    // type has no handles to remap.
    static void Remap(std::vector<T>& v, const Remapper& r) {
        if constexpr (HasRemap<T>::value)
            for (auto& e : v) FieldCodec<T>::Remap(e, r);
    }
};

// Scene-bound listeners: [{"target": "Path", "type": "Component", "method": "Name", "arg": value,
// "dynamic": false}]. The method is resolved when the file loads.
bool ReadBoundCalls(std::vector<BoundCall>& out, const Json& j, FieldContext& ctx, std::string& err);
void RemapBoundCalls(std::vector<BoundCall>& calls, const Remapper& r);

// Reading and remapping touch just the bound list of the event.
template <class... A>
struct FieldCodec<Event<A...>> {
    static bool Read(Event<A...>& v, const Json& j, FieldContext& ctx, std::string& err) {
        return ReadBoundCalls(v.bound, j, ctx, err);
    }
    static void Remap(Event<A...>& v, const Remapper& r) { RemapBoundCalls(v.bound, r); }
};

// Argument kinds of methods callable by name.
template <class A>
struct ArgTraits;
template <>
struct ArgTraits<void> {
    static constexpr ArgKind kind = ArgKind::None;
};
template <>
struct ArgTraits<bool> {
    static constexpr ArgKind kind = ArgKind::Bool;
    // std::get throws when the variant holds another type. A caller must therefore convert the
    // argument to kind first, as World::ScheduleCall does with ConvertVariant. The int, float and
    // string versions rely on the same rule.
    static bool Get(const Variant& v) { return std::get<bool>(v); }
};
template <>
struct ArgTraits<int> {
    static constexpr ArgKind kind = ArgKind::Int;
    static int Get(const Variant& v) { return std::get<int>(v); }
};
template <>
struct ArgTraits<float> {
    static constexpr ArgKind kind = ArgKind::Float;
    static float Get(const Variant& v) { return std::get<float>(v); }
};
template <>
struct ArgTraits<std::string> {
    static constexpr ArgKind kind = ArgKind::String;
    // Returns a reference into the variant, so a method taking const std::string& gets no copy and
    // the variant has to outlive the call.
    static const std::string& Get(const Variant& v) { return std::get<std::string>(v); }
};
template <>
struct ArgTraits<GameObject*> {
    static constexpr ArgKind kind = ArgKind::Object;
    // A component handle is accepted as well and stands for its object. A dead handle or any other
    // kind of value gives null, which the called method then receives.
    static GameObject* Get(const Variant& v) {
        if (auto* g = std::get_if<Handle<GameObject>>(&v)) return g->get();
        if (auto* c = std::get_if<Handle<Component>>(&v)) return c->get() ? c->get()->gameObject() : nullptr;
        return nullptr;
    }
};
template <>
struct ArgTraits<Handle<GameObject>> {
    static constexpr ArgKind kind = ArgKind::Object;
    static Handle<GameObject> Get(const Variant& v) { return ArgTraits<GameObject*>::Get(v); }
};
// Covers pointers to component classes. GameObject* has a full specialisation above, which the
// compiler prefers to this one.
template <class C>
struct ArgTraits<C*> {
    static_assert(std::is_base_of_v<Component, C>, "method argument must be a value, an object or a component");
    static constexpr ArgKind kind = ArgKind::Component;
    // A scene file names the object ({"object": path}); the argument is its component of the method's type.
    static C* Get(const Variant& v) {
        // A component of another class becomes null through the cast instead of being passed on as
        // a C.
        if (auto* c = std::get_if<Handle<Component>>(&v)) return dynamic_cast<C*>(c->get());
        if (auto* g = std::get_if<Handle<GameObject>>(&v)) return g->get() ? g->get()->template GetComponent<C>() : nullptr;
        return nullptr;
    }
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo* info) : info_(info) {}
    TypeInfo* info() { return info_; }

    // Registers a data member under its name in scene files by wrapping the member pointer in
    // read, copy and remap functions. The member may be declared in a base class C of T. The
    // functions cast the component to T without a check, so they may be given just components of
    // class T or derived from it.
    template <class C, class M>
    TypeBuilder& Field(const std::string& name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        FieldInfo f;
        f.name = name;
        f.read = [member](Component* c, const Json& j, FieldContext& ctx, std::string& err) {
            return FieldCodec<M>::Read(static_cast<T*>(c)->*member, j, ctx, err);
        };
        // A plain assignment: a copied handle still points at the original's target until remap
        // has run over the whole copy.
        f.copy = [member](Component* d, const Component* s) {
            static_cast<T*>(d)->*member = static_cast<const T*>(s)->*member;
        };
        // Fields without handles get no remap function, which is why World::CloneDetached tests
        // f.remap before calling it.
        if constexpr (HasRemap<M>::value) {
            f.remap = [member](Component* c, const Remapper& r) { FieldCodec<M>::Remap(static_cast<T*>(c)->*member, r); };
        }
        Replace(info_->fields, std::move(f));
        return *this;
    }

    // The return value of a method called by name is dropped, whatever R is.
    template <class C, class R>
    TypeBuilder& Method(const std::string& name, R (C::*fn)()) {
        return AddMethod(name, ArgKind::None, [fn](Component* c, const Variant&) { (static_cast<T*>(c)->*fn)(); });
    }
    template <class C, class R>
    TypeBuilder& Method(const std::string& name, R (C::*fn)() const) {
        return AddMethod(name, ArgKind::None, [fn](Component* c, const Variant&) { (static_cast<T*>(c)->*fn)(); });
    }
    // The argument kind comes from the parameter type with reference and const removed, so const
    // std::string& is looked up as std::string. A parameter type without an ArgTraits
    // specialisation does not compile.
    template <class C, class R, class A>
    TypeBuilder& Method(const std::string& name, R (C::*fn)(A)) {
        using Arg = std::remove_cv_t<std::remove_reference_t<A>>;
        return AddMethod(name, ArgTraits<Arg>::kind,
                         [fn](Component* c, const Variant& v) { (static_cast<T*>(c)->*fn)(ArgTraits<Arg>::Get(v)); });
    }

private:
    // Keeps the first method of a name and records the second as an error, unlike Field, where a
    // later registration wins. Methods with different parameters still clash, since they are found
    // by name alone.
    TypeBuilder& AddMethod(const std::string& name, ArgKind kind, std::function<void(Component*, const Variant&)> fn) {
        for (const auto& m : info_->methods) {
            if (m.name == name) {
                registryErrors_.push_back("type " + info_->name + " registers method " + name + " twice");
                return *this;
            }
        }
        info_->methods.push_back(MethodInfo{name, kind, std::move(fn)});
        return *this;
    }
    // A repeated name takes over the earlier entry in its old position, so the order of the fields
    // stays the same.
    static void Replace(std::vector<FieldInfo>& fields, FieldInfo f) {
        for (auto& e : fields)
            if (e.name == f.name) { e = std::move(f); return; }
        fields.push_back(std::move(f));
    }
    TypeInfo* info_;

public:
    // Public because TypeRegistry::Register collects the errors once Reflect has returned.
    std::vector<std::string> registryErrors_;
};

// Builds the TypeInfo of a component class and of its bases. Bases come first through T::Super,
// down to the class whose Super is void. The callback bits and construction functions are worked
// out from T at compile time, and T::Reflect then adds fields and methods.
template <class T>
TypeInfo* TypeRegistry::Register() {
    // A type found here is not built again, so several classes can share one base entry and
    // Register may be called again for the same type.
    if (auto it = byType_.find(typeid(T)); it != byType_.end()) return it->second;
    const TypeInfo* base = nullptr;
    if constexpr (!std::is_void_v<typename T::Super>) base = Register<typename T::Super>();
    auto info = std::make_unique<TypeInfo>();
    info->name = T::kTypeName;
    info->base = base;
    info->type = typeid(T);
    // A class that is abstract or has no default constructor is registered without factory and
    // construct. It can still serve as a base, but World::CloneDetached skips components without a
    // factory.
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        info->factory = [] { return std::unique_ptr<Component>(new T()); };
        // Builds the component in memory given by the caller, which lets World place it in a pool.
        // size and align describe the memory needed.
        info->construct = [](void* p) -> Component* { return new (p) T(); };
        info->size = sizeof(T);
        info->align = alignof(T);
    }
    // Only the callbacks a class (or a base) overrides are called by the World.
    uint32_t cb = 0;
    // The type of &T::Update names the class that declares the member. It is void (Component::*)()
    // as long as nobody overrides it, and void (Door::*)() once Door does. The comparison
    // therefore finds overrides, inherited ones included, without creating an object.
    if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) cb |= kCbUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) cb |= kCbLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) cb |= kCbFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::OnAnimatorMove), void (Component::*)()>) cb |= kCbAnimatorMove;
    using TriggerCb = void (Component::*)(Collider*);
    using CollisionCb = void (Component::*)(const Collision&);
    // The six contact callbacks share one bit, so overriding a single one of them sets it for the
    // class.
    if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), TriggerCb> ||
                  !std::is_same_v<decltype(&T::OnTriggerStay), TriggerCb> ||
                  !std::is_same_v<decltype(&T::OnTriggerExit), TriggerCb> ||
                  !std::is_same_v<decltype(&T::OnCollisionEnter), CollisionCb> ||
                  !std::is_same_v<decltype(&T::OnCollisionStay), CollisionCb> ||
                  !std::is_same_v<decltype(&T::OnCollisionExit), CollisionCb>)
        cb |= kCbContacts;
    info->callbacks = cb;
    TypeInfo* raw = Add(std::move(info));
    // When Add gives no entry there is nothing to reflect into, and a derived class being
    // registered gets a null base.
    if (!raw) return nullptr;
    TypeBuilder<T> builder(raw);
    T::Reflect(builder);
    for (auto& e : builder.registryErrors_) AddError(e);
    return raw;
}

}  // namespace kw
