// A World is one running peer: objects, scenes, clock, scheduler, routines, random source, log, and the
// facilities (physics, audio, networking, ...) attached to it as systems. Several Worlds can live in one
// process; the current-World pointer makes static-looking calls resolve to the right one.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Application.h"
#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflection.h"
#include "platform/core/Routine.h"
#include "platform/core/Time.h"

namespace kw {

// A facility attached to a World. Hooks run at fixed points of the frame (see docs/platform.md).
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    World* world() const { return world_; }
    // Lower runs first within a hook.
    virtual int order() const { return 0; }
    virtual void OnFrameBegin() {}                  // 1: before the pending scene load
    virtual void OnFixedStepPhysics(float) {}       // 3: after FixedUpdate
    virtual void OnFixedStepAfterPhysics(float) {}  // 3: contact callbacks, path agents
    virtual void OnFrameInput() {}                  // 4: input snapshot
    virtual void OnFrameUI() {}                     // 4: UI pointer events
    virtual void OnFrameAnimate(float) {}           // 5: after routines, before LateUpdate
    virtual void OnFrameEnd() {}                    // 6: after deferred destroys
    // An object is about to be freed (its components' OnDestroy already ran).
    virtual void OnObjectFreed(GameObject*) {}

private:
    friend class World;
    World* world_ = nullptr;
    uint64_t sequence_ = 0;  // creation order, the tie-break among equal orders
};

struct WorldConfig {
    const TypeRegistry* types = nullptr;
    std::string assetRoot;  // folder holding build.json, scenes/, templates/, resources/
    uint64_t seed = 1;
    std::string name = "world";
    std::string storePath;  // key-value store file; empty keeps it in memory only
    float fixedDeltaTime = 0.02f;
};

struct SceneInfo {
    int handle = 0;
    std::string name;
    int buildIndex = -1;
    bool loaded = false;
};

class World {
public:
    explicit World(WorldConfig config);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World* Current();
    // The current World for a static-looking call (Time::deltaTime(), Random::value(), ...). Outside a
    // frame or a Scope there is none and no World log to write to: the error line, naming `call`, goes to
    // stderr, and the caller returns a neutral value.
    static World* CurrentFor(const char* call);
    // Makes a World current for a scope (the frame does this itself; tests use it around direct calls).
    class Scope {
    public:
        explicit Scope(World* w);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        World* prev_;
    };

    // Runs one frame of `frameDeltaTime` unscaled seconds.
    void Step(float frameDeltaTime);
    // Calls OnApplicationQuit on every live component (once).
    void Shutdown();

    const WorldConfig& config() const { return config_; }
    const std::string& name() const { return config_.name; }
    const TypeRegistry& types() const { return *config_.types; }
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    Log& log() { return log_; }
    RandomSource& random() { return random_; }
    const RandomSource& random() const { return random_; }
    AppState& app() { return app_; }

    // Objects.
    GameObject* CreateGameObject(const std::string& name, Transform* parent = nullptr);
    GameObject* Instantiate(GameObject* original, Transform* parent = nullptr, bool worldPositionStays = false);
    GameObject* Instantiate(GameObject* original, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
    // Deferred to the end of the frame (after `delay` seconds of scaled time).
    void Destroy(Object* obj, float delay = 0.0f);
    void DestroyImmediate(Object* obj);
    void DontDestroyOnLoad(GameObject* obj);

    GameObject* Find(const std::string& nameOrPath) const;
    GameObject* FindWithTag(const std::string& tag) const;
    std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // Every live object in creation order (templates excluded).
    const std::vector<GameObject*>& objects() const { return objects_; }
    std::vector<GameObject*> RootObjects(int sceneHandle) const;

    // Scenes (the scene manager of platform/scene drives loading).
    int CreateScene(const std::string& name, int buildIndex);
    SceneInfo* GetScene(int handle);
    const std::vector<SceneInfo>& scenes() const { return scenes_; }
    int activeScene() const { return activeScene_; }
    void SetActiveScene(int handle) { activeScene_ = handle; }
    static constexpr int kPersistentScene = -1;
    // Destroys every object of a scene now (disable and destroy callbacks) and forgets the scene.
    void UnloadSceneObjects(int sceneHandle);

    // Objects built outside the world (by a loader) become live: creation and enable callbacks run.
    void Commit(GameObject* root, int sceneHandle);
    // A fresh object that is not yet live (for loaders); free it with Discard if the load fails.
    GameObject* NewDetachedObject(const std::string& name);
    void Discard(GameObject* root);
    // Keeps a loaded template tree for the World's lifetime; its objects never run callbacks.
    void AdoptTemplate(GameObject* root);
    // Copies a tree without making it live (the copy's references into the tree point into the copy).
    GameObject* CloneDetached(GameObject* original);

    // Per-World state for what game code treats as static (singletons, registries).
    template <class T>
    T& Static();
    template <class T>
    T* FindStatic() const;
    // Facilities with frame hooks; created on first use.
    template <class T>
    T& System();
    template <class T>
    T* FindSystem() const;

    // Delayed calls by method name. Scaled calls are due on the scaled clock and wait while the time scale
    // is 0; unscaled ones are due on unscaled time and run regardless (after the scaled ones of a frame).
    void ScheduleCall(Component* target, const std::string& method, float delay, const Variant& arg,
                      bool unscaled = false);
    void CancelCalls(Component* target, const std::string& method);
    void CancelCalls(Component* target);
    bool IsCallPending(const Component* target, const std::string& method) const;
    bool IsAnyCallPending(const Component* target) const;
    size_t pendingCallCount() const;

    // Routines.
    RoutineId StartRoutine(Component* owner, Routine routine);
    void StopRoutine(RoutineId id);
    void StopRoutines(Component* owner);
    size_t routineCount() const;

    // Slots of handles.
    Object* Resolve(uint32_t slot, uint32_t generation) const {
        if (slot >= slots_.size()) return nullptr;
        const Slot& s = slots_[slot];
        return s.generation == generation ? s.object : nullptr;
    }

    // Frame phase, for facilities that need to know where they are called from.
    enum class Phase { Idle, SceneLoad, Start, Fixed, Input, Update, LateUpdate, End };
    Phase phase() const { return phase_; }

    // Internal hooks used by GameObject, Component and Transform.
    ComponentPool& ComponentPoolFor(std::type_index t, size_t size, size_t align);
    void OnComponentAttached(Component* c);
    void SetComponentEnabled(Component* c, bool value);
    void SetObjectActive(GameObject* go, bool value);
    void OnParentChanged(GameObject* go, bool wasActive);
    // Counts the layer changes of any object, so that what is worked out from layers can be kept until
    // the count moves.
    uint32_t layerChanges() const { return layerChanges_; }
    void OnLayerChanged() { ++layerChanges_; }

private:
    // The per-frame callback lists, in the order of `lists_`.
    enum class UpdateList { Update, LateUpdate, FixedUpdate };
    struct Slot {
        Object* object = nullptr;
        uint32_t generation = 1;
    };
    struct DelayedCall {
        uint64_t frameScheduled = 0;
        Handle<Component> target;
        const MethodInfo* method = nullptr;
        Variant arg;
        bool cancelled = false;
    };
    // The calls due at one time, first scheduled first; the ones before `head` have run. Calls scheduled
    // in a frame come after every call scheduled before it, so those held back until the next frame are
    // always a tail.
    struct CallBucket {
        double due = 0;
        size_t head = 0;
        std::vector<DelayedCall> calls;
    };
    // Due times hashed by their bits; a due time is never -0 (see ScheduleCall), so equal times hash alike.
    struct DueHash {
        size_t operator()(double due) const {
            uint64_t bits;
            std::memcpy(&bits, &due, sizeof bits);
            return static_cast<size_t>((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull >> 16);
        }
    };
    struct CallQueue {
        std::vector<std::pair<double, uint32_t>> heap;          // (due, bucket), earliest first
        std::unordered_map<double, uint32_t, DueHash> open;     // bucket by due, while it has calls
    };
    // Methods by name already resolved for a class.
    struct ResolvedMethod {
        std::string name;
        const MethodInfo* method;
    };
    struct RoutineEntry {
        RoutineId id;
        Handle<Component> owner;
        Routine::Handle handle;
        bool stopped = false;
    };
    struct StaticHolderBase {
        virtual ~StaticHolderBase() = default;
    };
    template <class T>
    struct StaticHolder : StaticHolderBase {
        T value;
    };

    void Register(Object* o);
    void Unregister(Object* o);
    void Activate(GameObject* go);    // became active in hierarchy
    void Deactivate(GameObject* go);  // stopped being active in hierarchy
    void RefreshActive(GameObject* go);
    void EnableComponent(Component* c);
    void DisableComponent(Component* c);
    void AddToLists(Component* c);
    void RemoveFromLists(Component* c);
    void FreeTree(GameObject* go);
    void DestroyNow(GameObject* go);
    void DestroyComponentNow(Component* c);
    void RunStarts();
    void RunFixedSteps();
    void RunList(UpdateList which);
    template <void (Component::*Callback)()>
    void RunCallbacks(const std::vector<Component*>& list);
    void CompactLists();
    void RunDelayedCalls();
    void RunDueCalls(CallQueue& queue, double now);
    const MethodInfo* ResolveMethod(const TypeInfo* type, const std::string& name);
    void RunRoutines(bool fixedPhase);
    bool AdvanceRoutine(RoutineEntry* e, bool fixedPhase);
    bool RoutineReady(Routine::promise_type& p, bool fixedPhase) const;
    void RunDeferredDestroys();
    void StopRoutinesOfObject(GameObject* go);
    std::vector<WorldSystem*> SortedSystems() const;

    // First, so that it goes last: every component lives in one of these slabs.
    std::unordered_map<std::type_index, std::unique_ptr<ComponentPool>> pools_;
    WorldConfig config_;
    Clock clock_;
    Log log_;
    RandomSource random_;
    AppState app_;
    Phase phase_ = Phase::Idle;
    bool shutDown_ = false;
    double fixedAccumulator_ = 0;

    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<GameObject*> objects_;  // live objects in creation order
    bool objectsDirty_ = false;
    std::vector<GameObject*> detached_;  // templates and loader staging trees, owned here

    std::vector<SceneInfo> scenes_;
    int activeScene_ = 0;
    int nextSceneHandle_ = 1;

    std::vector<Component*> lists_[3];  // by UpdateList
    bool listsDirty_ = false;
    std::vector<Handle<Component>> startQueue_;

    // Buckets are reused with their storage; a free one is empty.
    std::vector<CallBucket> callBuckets_;
    std::vector<uint32_t> freeBuckets_;
    CallQueue callQueues_[2];           // scaled calls, unscaled calls
    std::vector<uint32_t> heldBuckets_;  // kept for its capacity
    std::unordered_map<const TypeInfo*, std::vector<ResolvedMethod>> resolvedMethods_;
    // The last method resolved, which a run of calls of one kind finds without the look-up.
    const TypeInfo* lastResolvedType_ = nullptr;
    ResolvedMethod lastResolved_{{}, nullptr};

    std::vector<std::unique_ptr<RoutineEntry>> routines_;
    RoutineId nextRoutine_ = 1;

    struct PendingDestroy {
        Handle<Object> target;
        double due;
    };
    std::vector<PendingDestroy> pendingDestroys_;

    std::unordered_map<std::type_index, std::unique_ptr<StaticHolderBase>> statics_;
    std::unordered_map<std::type_index, std::unique_ptr<WorldSystem>> systems_;
    uint32_t layerChanges_ = 0;
    // Replaced, never changed in place: a hook keeps the list it started with while a facility first used
    // inside the hook is created (it joins from the next hook on).
    std::shared_ptr<const std::vector<WorldSystem*>> systemOrder_ = std::make_shared<const std::vector<WorldSystem*>>();
};

template <class W>
inline Object* ResolveSlot(const W* world, uint32_t slot, uint32_t generation) {
    return world ? world->Resolve(slot, generation) : nullptr;
}

template <class T>
T& World::Static() {
    auto it = statics_.find(typeid(T));
    if (it == statics_.end()) it = statics_.emplace(typeid(T), std::make_unique<StaticHolder<T>>()).first;
    return static_cast<StaticHolder<T>*>(it->second.get())->value;
}

template <class T>
T* World::FindStatic() const {
    auto it = statics_.find(typeid(T));
    return it == statics_.end() ? nullptr : &static_cast<StaticHolder<T>*>(it->second.get())->value;
}

template <class T>
T& World::System() {
    auto it = systems_.find(typeid(T));
    if (it == systems_.end()) {
        auto sys = std::make_unique<T>();
        sys->world_ = this;
        sys->sequence_ = systems_.size();
        T* raw = sys.get();
        systems_.emplace(typeid(T), std::move(sys));
        systemOrder_ = std::make_shared<const std::vector<WorldSystem*>>(SortedSystems());
        return *raw;
    }
    return *static_cast<T*>(it->second.get());
}

template <class T>
T* World::FindSystem() const {
    auto it = systems_.find(typeid(T));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
}

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
    for (GameObject* go : objects_) {
        if (!go || go->destroyPending()) continue;
        if (!includeInactive && !go->activeInHierarchy()) continue;
        if (T* c = go->GetComponent<T>()) {
            if (includeInactive || c->enabled()) return c;
        }
    }
    return nullptr;
}

template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    for (GameObject* go : objects_) {
        if (!go || go->destroyPending()) continue;
        if (!includeInactive && !go->activeInHierarchy()) continue;
        for (T* c : go->GetComponents<T>())
            if (includeInactive || c->enabled()) out.push_back(c);
    }
    return out;
}

// Engine-style static calls through the current World.
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    World* w = World::CurrentFor("FindObjectOfType");
    return w ? w->FindObjectOfType<T>(includeInactive) : nullptr;
}
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    World* w = World::CurrentFor("FindObjectsOfType");
    return w ? w->FindObjectsOfType<T>(includeInactive) : std::vector<T*>{};
}
void Destroy(Object* obj, float delay = 0.0f);
GameObject* Instantiate(GameObject* original, Transform* parent = nullptr);
GameObject* Instantiate(GameObject* original, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
void DontDestroyOnLoad(GameObject* obj);

// A component kind with one instance per World: the first to claim the slot keeps it; a later one destroys
// its own object and gets false, and its caller must stop there (its object is going).
template <class T>
[[nodiscard]] bool ClaimInstance(Handle<T>& slot, T* self) {
    if (slot && slot.get() != self) {
        Destroy(self->gameObject());
        return false;
    }
    slot = self;
    return true;
}
// Empties the slot if `self` holds it; the instance calls it when it is destroyed.
template <class T>
void ReleaseInstance(Handle<T>& slot, T* self) {
    if (slot.get() == self) slot = nullptr;
}

}  // namespace kw
