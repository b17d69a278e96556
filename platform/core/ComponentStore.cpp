#include "platform/core/ComponentStore.h"

#include <algorithm>
#include <new>

#include "platform/core/Component.h"

#if defined(__SANITIZE_ADDRESS__)
#define KW_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KW_POOL_ASAN 1
#endif
#endif
#ifdef KW_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A freed place stays poisoned until it is handed out again, so a use after destruction still trips.
#define KW_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KW_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KW_POOL_POISON(p, n) ((void)(p), (void)(n))
#define KW_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kw {

namespace {
constexpr size_t kFirstChunk = 16;
constexpr size_t kLargestChunk = 8192;
}  // namespace

ComponentPool::ComponentPool(size_t size, size_t align)
    : stride_((std::max(size, size_t{1}) + align - 1) / align * align), align_(align) {}

ComponentPool::~ComponentPool() {
    for (const Chunk& c : chunks_) {
        KW_POOL_UNPOISON(c.data, c.count * stride_);
        // The unsized form: clang offers the sized one only with -fsized-deallocation.
        ::operator delete(c.data, std::align_val_t(align_));
    }
}

void* ComponentPool::Allocate() {
    void* p;
    if (!free_.empty()) {
        p = free_.back();
        free_.pop_back();
    } else {
        if (chunks_.empty() || usedInLast_ == chunks_.back().count) {
            size_t count = chunks_.empty() ? kFirstChunk : std::min(chunks_.back().count * 2, kLargestChunk);
            auto* data = static_cast<std::byte*>(::operator new(count * stride_, std::align_val_t(align_)));
            KW_POOL_POISON(data, count * stride_);
            chunks_.push_back({data, count});
            usedInLast_ = 0;
        }
        p = chunks_.back().data + usedInLast_++ * stride_;
    }
    KW_POOL_UNPOISON(p, stride_);
    return p;
}

void ComponentPool::Free(void* p) {
    KW_POOL_POISON(p, stride_);
    free_.push_back(p);
}

void ComponentDeleter::operator()(Component* c) const {
    if (!pool) {
        delete c;
        return;
    }
    // The pool handed out the start of the whole object, which a base pointer need not be.
    void* start = dynamic_cast<void*>(c);
    c->~Component();
    pool->Free(start);
}

}  // namespace kw
