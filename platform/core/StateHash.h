// A 64-bit hash of a World's simulated state, for determinism checks and golden tests. It covers, in
// creation order, every live object's name, tag, layer, active flags, scene, world position, rotation and
// scale, each component's class and enabled flag, plus the clock, the random source, the scenes and the
// number of pending delayed calls and routines. Facilities add the state of their own component classes
// through a hook registered beside the class (rigid-body velocities, network ids and synchronised fields);
// state kept outside components (the game's registries in World statics) is added by the caller.
//
// Float values enter as their exact bits: a hash compares runs on one machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

class World;

// FNV-1a over the bytes of the values added, in the order they are added.
class StateHasher {
public:
    void Bytes(const void* data, size_t size);
    void U64(uint64_t v) { Bytes(&v, sizeof v); }
    void I64(int64_t v) { Bytes(&v, sizeof v); }
    void Bool(bool v) { U64(v ? 1 : 0); }
    void Float(float v) { Bytes(&v, sizeof v); }
    void Double(double v) { Bytes(&v, sizeof v); }
    // Length first, so that "ab"+"c" and "a"+"bc" differ.
    void Text(std::string_view s);
    void Vec(Vector3 v);
    void Quat(Quaternion q);
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

// The state one class adds for a component of it (found on the class itself, not inherited: each class of
// a component's chain adds its own part).
struct StateHashHook {
    std::function<void(const Component&, StateHasher&)> hash;
};

template <class T>
void HashStateWith(TypeBuilder<T>& type, void (*fn)(const T&, StateHasher&)) {
    auto hook = std::make_shared<StateHashHook>();
    hook->hash = [fn](const Component& c, StateHasher& h) { fn(static_cast<const T&>(c), h); };
    type.info()->extensions[typeid(StateHashHook)] = std::move(hook);
}

// Adds the World's state to `h`.
void HashWorldState(const World& world, StateHasher& h);
// The World's state hash; `extra` adds state the World cannot see (called after the World's part).
uint64_t StateHash(const World& world, const std::function<void(StateHasher&)>& extra = {});

}  // namespace kw
