// Base of everything the World stores (game objects and components) and the generational handle that
// game code keeps instead of pointers.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace kw {

class World;
class GameObject;
class Component;
class Transform;

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    World* world() const { return world_; }
    uint32_t slot() const { return slot_; }
    uint32_t generation() const { return generation_; }
    // Unique per World for the lifetime of the object (slot and generation packed).
    uint64_t GetInstanceID() const { return (static_cast<uint64_t>(generation_) << 32) | slot_; }
    // True from Destroy() until the object is gone at the end of the frame.
    bool destroyPending() const { return destroyPending_; }

private:
    friend class World;
    World* world_ = nullptr;
    // Slot index starts at one so that zero can represent a null handle.
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
    bool destroyPending_ = false;
};

// Resolves a slot and generation to a live object of the World, or null. Defined beside World: inline
// wherever World.h is seen, a call into the core elsewhere.
template <class W>
Object* ResolveSlot(const W* world, uint32_t slot, uint32_t generation);

// A weak reference that reads as null once its object is destroyed (also across scene loads).
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* p) {  // NOLINT: implicit by design, like the engine's object references
        if (p) {
            const Object* o = p;
            world_ = o->world();
            slot_ = o->slot();
            gen_ = o->generation();
        }
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>>>
    Handle(const Handle<U>& o) : Handle(static_cast<T*>(o.get())) {}

    T* get() const {
        if (slot_ == 0) return nullptr;
        Object* o = ResolveSlot(world_, slot_, gen_);
        if (!o) return nullptr;
        // The generation matched, so the slot still holds the object this handle was made from.
        return static_cast<T*>(o);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    operator T*() const { return get(); }  // NOLINT
    friend bool operator==(const Handle& a, const Handle& b) {
        return a.slot_ == b.slot_ && a.gen_ == b.gen_ && a.world_ == b.world_;
    }
    friend bool operator==(const Handle& a, std::nullptr_t) { return a.get() == nullptr; }
    // Exact-match comparison with pointers, so it wins over comparing through the conversion.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, const T*>>>
    friend bool operator==(const Handle& a, U* b) {
        return a.get() == b;
    }
    // True when this handle was ever set, even if the object is gone.
    bool wasSet() const { return slot_ != 0; }
    void reset() { *this = Handle(); }
    uint32_t slot() const { return slot_; }
    uint32_t generation() const { return gen_; }

private:
    World* world_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t gen_ = 0;
};

}  // namespace kw
