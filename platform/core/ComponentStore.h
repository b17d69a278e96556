// Per-class slabs for component objects. The components of one class sit side by side in the order they
// were made, so the frame lists, which call them in that order, walk memory forwards instead of hopping
// across the heap between objects, transforms and strings.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace kw {

class Component;

class ComponentPool {
public:
    ComponentPool(size_t size, size_t align);
    ~ComponentPool();
    ComponentPool(const ComponentPool&) = delete;
    ComponentPool& operator=(const ComponentPool&) = delete;

    // Storage for one object of the pool's class; freed places are handed out again first.
    void* Allocate();
    void Free(void* p);

private:
    struct Chunk {
        std::byte* data;
        size_t count;
    };
    size_t stride_;
    size_t align_;
    std::vector<Chunk> chunks_;
    size_t usedInLast_ = 0;
    std::vector<void*> free_;
};

// Destroys a component and gives its storage back to the pool it came from (or to the heap without one).
struct ComponentDeleter {
    ComponentPool* pool = nullptr;
    void operator()(Component* c) const;
};
using ComponentPtr = std::unique_ptr<Component, ComponentDeleter>;

}  // namespace kw
