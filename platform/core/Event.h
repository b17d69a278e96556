// Multicast events. Runtime subscribers can name an owner, and die with it. Scene-bound listeners (set in
// scene files as target, component type, method name and argument) run first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Reflection.h"

namespace kw {

struct BoundCall {
    Handle<Component> target;
    const MethodInfo* method = nullptr;
    Variant arg;           // the fixed argument from the scene file
    bool dynamic = false;  // pass the event's own argument instead
    void Call(const Variant* eventArg) const;
};

template <class T>
Variant ToVariant(const T& v) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                  std::is_same_v<T, std::string>) {
        return Variant(v);
    } else if constexpr (std::is_convertible_v<T, GameObject*>) {
        return Variant(Handle<GameObject>(static_cast<GameObject*>(v)));
    } else {
        return Variant();
    }
}

template <class... A>
class Event {
public:
    using Fn = std::function<void(A...)>;

    Event() = default;
    // A copy (Instantiate copies fields) takes the scene-bound listeners only; run-time subscriptions
    // belong to the original.
    Event(const Event& o) : bound(o.bound) {}
    Event& operator=(const Event& o) {
        if (this != &o) {
            bound = o.bound;
            subs_.clear();
        }
        return *this;
    }

    // Returns an id for RemoveListener. With an owner, the subscription ends when the owner is destroyed.
    uint64_t AddListener(Fn fn, Object* owner = nullptr) {
        Sub s;
        s.id = ++nextId_;
        s.fn = std::move(fn);
        if (owner) {
            s.owner = Handle<Object>(owner);
            s.hasOwner = true;
        }
        uint64_t id = s.id;
        subs_.push_back(std::move(s));
        return id;
    }
    void RemoveListener(uint64_t id) {
        for (auto& s : subs_)
            if (s.id == id) s.removed = true;
    }
    void RemoveAllListeners() {
        for (auto& s : subs_) s.removed = true;
    }
    int listenerCount() const {
        int n = 0;
        for (const auto& s : subs_)
            if (!s.removed && (!s.hasOwner || s.owner)) ++n;
        return n;
    }

    void Invoke(A... args) {
        if (!bound.empty()) {
            if constexpr (sizeof...(A) == 1) {
                Variant v = ToVariant(args...);
                for (const auto& b : bound) b.Call(&v);
            } else {
                for (const auto& b : bound) b.Call(nullptr);
            }
        }
        // Index loop: listeners may subscribe or unsubscribe while the event runs.
        size_t n = subs_.size();
        for (size_t i = 0; i < n && i < subs_.size(); ++i) {
            if (subs_[i].removed) continue;
            if (subs_[i].hasOwner && !subs_[i].owner) {
                subs_[i].removed = true;
                continue;
            }
            Fn fn = subs_[i].fn;
            fn(args...);
        }
        std::erase_if(subs_, [](const Sub& s) { return s.removed; });
    }

    std::vector<BoundCall> bound;

private:
    struct Sub {
        uint64_t id = 0;
        Fn fn;
        Handle<Object> owner;
        bool hasOwner = false;
        bool removed = false;
    };
    std::vector<Sub> subs_;
    uint64_t nextId_ = 0;
};

using SceneEvent = Event<>;

}  // namespace kw
