// Run-time type table of component classes: type name, base, factory, fields readable from scene files and
// methods callable by name with zero or one argument. Built once by the application (see TypeRegistry) and
// read-only afterwards; the class-side registration helpers live in TypeBuilder.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/Object.h"

namespace kw {

class Component;
class GameObject;
class FieldContext;

// Argument of a method called by name.
using Variant = std::variant<std::monostate, bool, int, float, std::string, Handle<GameObject>, Handle<Component>>;
enum class ArgKind { None, Bool, Int, Float, String, Object, Component };
const char* ArgKindName(ArgKind k);
// Converts a variant to the kind a method takes; false when it cannot.
bool ConvertVariant(const Variant& in, ArgKind kind, Variant& out);

// Maps objects of a copied tree to their copies (Instantiate keeps references inside the copy internal).
class Remapper {
public:
    virtual ~Remapper() = default;
    virtual Object* Map(Object* original) const = 0;
};

struct FieldInfo {
    std::string name;
    std::function<bool(Component*, const nlohmann::json&, FieldContext&, std::string& err)> read;
    std::function<void(Component* dst, const Component* src)> copy;
    std::function<void(Component*, const Remapper&)> remap;
};

struct MethodInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component*, const Variant&)> invoke;
};

// Which engine callbacks a class overrides, so the World only calls those.
enum CallbackBits : uint32_t {
    kCbUpdate = 1u << 0,
    kCbLateUpdate = 1u << 1,
    kCbFixedUpdate = 1u << 2,
    kCbAnimatorMove = 1u << 3,  // overrides OnAnimatorMove (replaces the animator's root-motion application)
    kCbContacts = 1u << 4,      // overrides a trigger or collision callback
    kCbAll = 0xFFFFFFFFu,
};

struct TypeInfo {
    std::string name;
    const TypeInfo* base = nullptr;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> factory;
    // Builds the class in storage of `size` bytes aligned to `align` (set together with the factory).
    Component* (*construct)(void*) = nullptr;
    size_t size = 0;
    size_t align = 0;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    uint32_t callbacks = kCbAll;
    // Tables other facilities attach to a class (for example the networking layer's command ids).
    std::unordered_map<std::type_index, std::shared_ptr<void>> extensions;

    // Searches this class, then its bases (a subclass's entry overrides its base's).
    const FieldInfo* FindField(const std::string& n) const;
    const MethodInfo* FindMethod(const std::string& n) const;
    bool IsA(const TypeInfo* other) const;
    template <class E>
    const E* Extension() const {
        for (const TypeInfo* t = this; t; t = t->base) {
            auto it = t->extensions.find(typeid(E));
            if (it != t->extensions.end()) return static_cast<const E*>(it->second.get());
        }
        return nullptr;
    }
};

template <class T>
class TypeBuilder;

// The table of all component classes of an application. Registration checks that no two classes share a
// name and no class lists a method twice; problems are collected as readable messages.
class TypeRegistry {
public:
    TypeRegistry();
    // Registers T (and its bases first) through T::Reflect. Defined in TypeBuilder.h.
    template <class T>
    TypeInfo* Register();

    const TypeInfo* Find(const std::string& name) const;
    const TypeInfo* Find(std::type_index t) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(std::type_index(typeid(T)));
    }
    const std::vector<std::string>& errors() const { return errors_; }
    void AddError(const std::string& e) { errors_.push_back(e); }
    size_t size() const { return types_.size(); }
    // Every registered class in registration order (for assets that name methods without naming a class).
    const std::vector<std::unique_ptr<TypeInfo>>& all() const { return types_; }

    TypeInfo* Add(std::unique_ptr<TypeInfo> info);

private:
    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::unordered_map<std::string, TypeInfo*> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
    std::vector<std::string> errors_;
};

// Declares the reflection hooks of a component class; put it first in the class body.
#define KW_COMPONENT(Cls, Base)                          \
public:                                                  \
    using Super = Base;                                  \
    static constexpr const char* kTypeName = #Cls;       \
    static void Reflect(::kw::TypeBuilder<Cls>& type);   \
                                                         \
public:

}  // namespace kw
