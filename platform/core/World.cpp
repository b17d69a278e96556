/*
 * Owns the objects of one World and steps them through time. Objects are built detached, linked to
 * a parent and then committed, which wakes and enables their components; destroying disables them,
 * calls OnDestroy and frees the tree. Step is the frame: it advances clock_, then runs starts,
 * fixed steps, updates, delayed calls, routines and deferred destroys in a fixed order, with
 * system hooks in between. Callbacks may change the World meanwhile, so removed objects and
 * components leave null holes that Step closes at set points. A Scope marks the current World that
 * static calls such as Time read.
 */
#include "platform/core/World.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kw {

namespace {
// One pointer per thread, so Worlds stepped side by side on different threads each see their own.
thread_local World* g_current = nullptr;

// Entry i is the callback bit for lists_[i]. The order must match the values of UpdateList, which
// RunList uses as an index.
constexpr uint32_t kListBits[3] = {kCbUpdate, kCbLateUpdate, kCbFixedUpdate};

}  // namespace

template Object* ResolveSlot<World>(const World* world, uint32_t slot, uint32_t generation);

// Null when there is no World, no registry or no entry for the type. World treats a component with
// a null type as one that wants all callbacks.
const TypeInfo* LookupType(World* world, std::type_index t) {
    return world && world->config().types ? world->types().Find(t) : nullptr;
}

// Builds a component in raw memory and pairs it with the deleter that fits: pool memory gets a
// deleter that knows its pool, and memory from operator new gets one without.
ComponentPtr NewComponent(World* world, std::type_index t, size_t size, size_t align, Component* (*construct)(void*)) {
    if (!world) {
        // Plain operator new, matching the delete expression the deleter uses without a pool.
        void* p = align > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? ::operator new(size, std::align_val_t(align))
                                                           : ::operator new(size);
        return ComponentPtr(construct(p), ComponentDeleter{});
    }
    ComponentPool& pool = world->ComponentPoolFor(t, size, align);
    return ComponentPtr(construct(pool.Allocate()), ComponentDeleter{&pool});
}

// Prefers building in place from the pool. A type with just a factory is built by that, and a type
// with neither gives null.
ComponentPtr NewComponent(World* world, const TypeInfo* type) {
    if (!type) return nullptr;
    if (!type->construct) return type->factory ? ComponentPtr(type->factory().release()) : nullptr;
    return NewComponent(world, type->type, type->size, type->align, type->construct);
}

// One pool per component type, made on first use; size and align count just for that first call.
// The pools are held by pointer, so their addresses, which the deleters keep, survive growth of
// the map.
ComponentPool& World::ComponentPoolFor(std::type_index t, size_t size, size_t align) {
    auto it = pools_.find(t);
    if (it == pools_.end()) it = pools_.emplace(t, std::make_unique<ComponentPool>(size, align)).first;
    return *it->second;
}

World* World::Current() { return g_current; }
World* World::CurrentFor(const char* call) {
    if (!g_current) Debug::LogError(std::string(call) + ": no current World (called outside a frame or a World scope)");
    return g_current;
}
// Scopes nest: each one remembers the World before it, so a World entered from another World's
// callback gives way again when the scope ends.
World::Scope::Scope(World* w) : prev_(g_current) { g_current = w; }
World::Scope::~Scope() { g_current = prev_; }

// Routine code has no World at hand, so these three read the clock of the current one, or 0 when
// there is none.
uint64_t RoutineFrameCount() { return g_current ? g_current->clock().frameCount : 0; }
double RoutineScaledTime() { return g_current ? g_current->clock().time : 0; }
double RoutineUnscaledTime() { return g_current ? g_current->clock().unscaledTime : 0; }

World::World(WorldConfig config) : config_(std::move(config)), random_(config_.seed) {
    slots_.push_back({});  // slot 0 is the null handle
    clock_.fixedDeltaTime = config_.fixedDeltaTime;
    log_.prefix = "";
    activeScene_ = CreateScene("Untitled", -1);
    if (!config_.types) log_.Error("World created without a type registry");
}

World::~World() {
    // Callbacks and destructors below may use static calls, which need a current World.
    Scope scope(this);
    // Live objects go through their disable and destroy callbacks, so facilities can let go of them.
    std::vector<Handle<GameObject>> roots;
    // Roots are kept as handles because a destroy callback may take other roots with it; those
    // then read as null and are skipped.
    for (GameObject* go : objects_)
        if (go && !go->transform()->parent()) roots.emplace_back(go);
    for (auto& h : roots)
        if (GameObject* go = h.get()) DestroyNow(go);
    // Templates were never committed, so they are freed without disable or destroy callbacks.
    for (GameObject* t : detached_) FreeTree(t);
    detached_.clear();
    for (auto& e : routines_)
        if (e->handle) e->handle.destroy();
    routines_.clear();
    statics_.clear();
    // The order list holds raw pointers into systems_. It is emptied first, so that an object
    // freed while the systems are destroyed does not call one that is already gone.
    systemOrder_ = std::make_shared<const std::vector<WorldSystem*>>();
    systems_.clear();
}

// Gives an object a slot, reusing a free one if possible. The object takes over the slot's current
// generation, which sets handles to it apart from handles to earlier owners of the slot.
void World::Register(Object* o) {
    uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.push_back({});
    }
    slots_[slot].object = o;
    o->world_ = this;
    o->slot_ = slot;
    o->generation_ = slots_[slot].generation;
}

void World::Unregister(Object* o) {
    // Slot 0 marks an object that was never registered or is already gone. Destroy, DestroyNow and
    // ScheduleCall test for the same value.
    if (o->slot_ == 0) return;
    Slot& s = slots_[o->slot_];
    s.object = nullptr;
    // Makes old handles stale: one taken at generation 3 no longer matches once the slot is at 4,
    // even after another object moves in.
    ++s.generation;
    freeSlots_.push_back(o->slot_);
    o->slot_ = 0;
}

// Makes an object with a slot and a transform that is not yet in objects_. Until Commit it is not
// found by searches and gets no callbacks.
GameObject* World::NewDetachedObject(const std::string& name) {
    auto* go = new GameObject();
    Register(go);
    go->name_ = name;
    ComponentPtr t = NewComponent(this, typeid(Transform), sizeof(Transform), alignof(Transform),
                                  [](void* p) -> Component* { return new (p) Transform(); });
    go->transform_ = static_cast<Transform*>(t.get());
    go->Attach(std::move(t), LookupType(this, typeid(Transform)));
    return go;
}

// The parent is linked before Commit, because Commit takes the scene and the active state from it.
GameObject* World::CreateGameObject(const std::string& name, Transform* parent) {
    GameObject* go = NewDetachedObject(name);
    if (parent) {
        go->transform_->parent_ = parent;
        parent->children_.push_back(go->transform_);
        go->transform_->MarkChanged();
    }
    Commit(go, parent ? parent->gameObject()->sceneHandle() : activeScene_);
    return go;
}

// Brings a finished tree into the World. The walk visits parents before children and siblings in
// order, which objects_ then keeps.
void World::Commit(GameObject* root, int sceneHandle) {
    if (!root->transform_->parent_) root->scene_ = sceneHandle;
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->inWorld_ = true;
        g->isTemplate_ = false;
        g->objIndex_ = objects_.size();
        objects_.push_back(g);
        // Relies on the parent having been visited already, or on its being in the World before
        // this call.
        if (g->transform_->parent_) g->scene_ = g->transform_->parent_->gameObject()->scene_;
        auto& ch = g->transform_->children_;
        // Pushed in reverse, so that the first child is the first to come off the stack.
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back((*it)->gameObject());
    }
    // Activation waits until the whole tree is in objects_, so an Awake can already find the other
    // objects of the tree.
    RefreshActive(root);
}

// Frees a tree that was not committed, after cutting it off its parent. No OnDisable or OnDestroy
// runs.
void World::Discard(GameObject* root) {
    if (!root) return;
    if (Transform* p = root->transform_->parent_) {
        auto& sib = p->children_;
        sib.erase(std::find(sib.begin(), sib.end(), root->transform_));
        root->transform_->parent_ = nullptr;
    }
    FreeTree(root);
}

namespace {
class MapRemapper : public Remapper {
public:
    std::unordered_map<Object*, Object*> map;
    Object* Map(Object* o) const override {
        auto it = map.find(o);
        // Objects outside the copied tree map to themselves, so references to them are shared
        // between original and copy.
        return it == map.end() ? o : it->second;
    }
};
}  // namespace

// Copies a tree in two passes. The first creates the objects and components, copies their fields
// and records each original with its copy; the second remaps the handles. It needs two because a
// field may point at an object that is copied later. The result is detached, so Awake waits until
// it is committed.
GameObject* World::CloneDetached(GameObject* original) {
    MapRemapper mapper;
    std::vector<std::pair<Component*, const Component*>> copies;
    std::function<GameObject*(GameObject*)> copyTree = [&](GameObject* src) -> GameObject* {
        GameObject* dst = NewDetachedObject(src->name_);
        dst->tag_ = src->tag_;
        dst->layer_ = src->layer_;
        dst->activeSelf_ = src->activeSelf_;
        dst->transform_->localPosition_ = src->transform_->localPosition_;
        dst->transform_->localRotation_ = src->transform_->localRotation_;
        dst->transform_->localScale_ = src->transform_->localScale_;
        mapper.map[src] = dst;
        mapper.map[src->transform_] = dst->transform_;
        for (const auto& c : src->components_) {
            // NewDetachedObject has already made the transform, and its local values were copied
            // above.
            if (c.get() == src->transform_) continue;
            const TypeInfo* type = c->type_;
            if (!type || !type->factory) {
                log_.Warning("Instantiate: component without registered type on '" + src->name_ + "' not copied");
                continue;
            }
            ComponentPtr nc = NewComponent(this, type);
            Component* raw = nc.get();
            raw->enabled_ = c->enabled_;
            // A TypeInfo lists just the fields registered for its own class, so inherited ones are
            // reached by walking the bases.
            for (const TypeInfo* t = type; t; t = t->base)
                for (const auto& f : t->fields) f.copy(raw, c.get());
            dst->Attach(std::move(nc), type);
            mapper.map[c.get()] = raw;
            copies.emplace_back(raw, c.get());
        }
        for (Transform* child : src->transform_->children_) {
            GameObject* cc = copyTree(child->gameObject());
            cc->transform_->parent_ = dst->transform_;
            dst->transform_->children_.push_back(cc->transform_);
        }
        return dst;
    };
    GameObject* root = copyTree(original);
    for (auto& [c, src] : copies) {
        // A handle to a door inside the tree now leads to the copied door, while one to a lamp
        // outside it still leads to that lamp.
        for (const TypeInfo* t = c->type_; t; t = t->base)
            for (const auto& f : t->fields)
                if (f.remap) f.remap(c, mapper);
    }
    return root;
}

// Copies a tree and places it by its parent. Without a parent it takes the original's world
// position and rotation. With one it keeps either the local values or, with worldPositionStays,
// the place in the world. The local scale is copied as it is in all cases, so a scaled parent
// changes the size of the copy.
GameObject* World::Instantiate(GameObject* original, Transform* parent, bool worldPositionStays) {
    if (!original) {
        log_.Error("The Object you want to instantiate is null.");
        return nullptr;
    }
    Vector3 wp = original->transform_->position();
    Quaternion wr = original->transform_->rotation();
    GameObject* copy = CloneDetached(original);
    copy->name_ = original->name_ + "(Clone)";
    Transform* t = copy->transform_;
    if (worldPositionStays || !parent) {
        t->localPosition_ = wp;
        t->localRotation_ = wr;
    }
    if (parent) {
        if (worldPositionStays) {
            // For a parent at (10, 0, 0) without rotation or scale, an original at (12, 0, 0)
            // gives a local position of (2, 0, 0).
            t->localPosition_ = parent->InverseTransformPoint(wp);
            t->localRotation_ = Quaternion::Inverse(parent->rotation()) * wr;
        }
        t->parent_ = parent;
        parent->children_.push_back(t);
    }
    t->MarkChanged();
    Commit(copy, parent ? parent->gameObject()->sceneHandle() : activeScene_);
    return copy;
}

GameObject* World::Instantiate(GameObject* original, Vector3 position, Quaternion rotation, Transform* parent) {
    if (!original) {
        log_.Error("The Object you want to instantiate is null.");
        return nullptr;
    }
    GameObject* copy = CloneDetached(original);
    copy->name_ = original->name_ + "(Clone)";
    Transform* t = copy->transform_;
    if (parent) {
        t->parent_ = parent;
        parent->children_.push_back(t);
        t->MarkChanged();
    }
    // A position or rotation holding NaN or infinity is replaced by the default value.
    t->SetPosition(position.IsFinite() ? position : Vector3{});
    t->SetRotation(rotation.IsFinite() ? rotation : Quaternion{});
    Commit(copy, parent ? parent->gameObject()->sceneHandle() : activeScene_);
    return copy;
}

// Queues an object for RunDeferredDestroys. Without a positive finite delay, due stays -1, meaning
// the next time that method runs. A delay counts in scaled time: at time 5 a delay of 2 is due at
// 7, and a time scale of 0 holds it back.
void World::Destroy(Object* obj, float delay) {
    if (!obj || obj->slot() == 0) return;
    if (dynamic_cast<Transform*>(obj)) {
        log_.Error("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        return;
    }
    double due = -1.0;
    if (delay > 0.0f && std::isfinite(delay)) due = clock_.time + delay;
    else obj->destroyPending_ = true;
    pendingDestroys_.push_back({Handle<Object>(obj), due});
}

void World::DestroyImmediate(Object* obj) {
    if (!obj || obj->slot() == 0) return;
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
        // An object in the World goes through its callbacks, while a detached one is just freed.
        if (go->inWorld_) DestroyNow(go);
        else Discard(go);
    } else if (auto* c = dynamic_cast<Component*>(obj)) {
        DestroyComponentNow(c);
    }
}

void World::DontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    Transform* root = obj->transform_->root();
    if (root != obj->transform_) log_.Warning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
    // Called for a child it gives a warning but still moves the whole tree, starting at the root.
    // With kPersistentScene as their scene, the objects are passed over when another scene is
    // unloaded.
    std::vector<GameObject*> stack{root->gameObject()};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->scene_ = kPersistentScene;
        for (Transform* c : g->transform_->children_) stack.push_back(c->gameObject());
    }
}

void World::RunDeferredDestroys() {
    // Destroy callbacks may destroy more; those go in the same frame.
    for (int round = 0; round < 16 && !pendingDestroys_.empty(); ++round) {
        // At most 16 rounds run in a frame, so callbacks that keep destroying new objects cannot
        // hold it up forever. What is left waits for the next frame.
        std::vector<PendingDestroy> now;
        std::vector<PendingDestroy> later;
        for (auto& p : pendingDestroys_) {
            if (p.due < 0 || p.due <= clock_.time) now.push_back(p);
            else later.push_back(p);
        }
        // The queue is replaced before any callback runs, so destroys requested by callbacks land
        // in it and are seen in the next round.
        pendingDestroys_ = std::move(later);
        if (now.empty()) break;
        for (auto& p : now) {
            Object* o = p.target.get();
            // The target may have gone with its parent or by an earlier entry for the same object.
            if (!o) continue;
            if (auto* go = dynamic_cast<GameObject*>(o)) DestroyNow(go);
            else if (auto* c = dynamic_cast<Component*>(o)) DestroyComponentNow(c);
        }
    }
}

// Destroys a tree at once: it marks all of it, disables it, calls OnDestroy from the root down,
// cuts it off its parent and frees it.
void World::DestroyNow(GameObject* go) {
    if (!go || go->slot() == 0) return;
    Scope scope(this);
    std::vector<GameObject*> tree;
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        // Marked before the first callback, so no callback can activate a part of the tree again.
        g->destroyPending_ = true;
        tree.push_back(g);
        auto& ch = g->transform_->children_;
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back((*it)->gameObject());
    }
    if (go->activeInHierarchy_) Deactivate(go);
    for (GameObject* g : tree) {
        for (size_t i = 0; i < g->components_.size(); ++i) {
            Component* c = g->components_[i].get();
            // A component that was never awake gets no OnDestroy. The flag is cleared before the
            // call, so that a nested destroy does not call it twice.
            if (c->awoken_) {
                c->awoken_ = false;
                c->OnDestroy();
            }
        }
    }
    if (Transform* p = go->transform_->parent_) {
        auto& sib = p->children_;
        auto it = std::find(sib.begin(), sib.end(), go->transform_);
        if (it != sib.end()) sib.erase(it);
        go->transform_->parent_ = nullptr;
    }
    FreeTree(go);
}

// Frees a tree without callbacks on its components, children first. The loop runs over a copy of
// the child list, so changes to the list do not disturb it.
void World::FreeTree(GameObject* go) {
    for (Transform* c : std::vector<Transform*>(go->transform_->children_)) FreeTree(c->gameObject());
    // The systems are told while the object still has its components and its slot.
    for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnObjectFreed(go);
    if (go->objIndex_ < objects_.size() && objects_[go->objIndex_] == go) {
        // Leaves a hole instead of erasing, since code further up may be walking objects_ by
        // index. Step closes the holes at the end of the frame.
        objects_[go->objIndex_] = nullptr;
        objectsDirty_ = true;
    }
    for (auto& c : go->components_) {
        // All components lose their list entries and slots before the first one is deleted, so
        // handles between them read as null during the destructors.
        RemoveFromLists(c.get());
        Unregister(c.get());
    }
    Unregister(go);
    // Components go in reverse order so that none outlives the transform it may read.
    while (!go->components_.empty()) go->components_.pop_back();
    delete go;
}

// Removes one component in the order OnDisable, OnDestroy, then clean-up. A transform is refused,
// because its object cannot do without it.
void World::DestroyComponentNow(Component* c) {
    if (!c || c->slot() == 0) return;
    if (dynamic_cast<Transform*>(c)) return;
    Scope scope(this);
    c->destroyPending_ = true;
    if (c->live_) DisableComponent(c);
    if (c->awoken_) {
        c->awoken_ = false;
        c->OnDestroy();
    }
    // Must come before Unregister: routines are matched through a handle to the owner, which reads
    // as null once the slot is given up.
    StopRoutines(c);
    RemoveFromLists(c);
    GameObject* go = c->go_;
    Unregister(c);
    auto& comps = go->components_;
    for (auto it = comps.begin(); it != comps.end(); ++it) {
        if (it->get() == c) {
            // This deletes the component, so c must not be used afterwards.
            comps.erase(it);
            ++go->componentsVersion_;
            break;
        }
    }
}

// Gives the component its slot in any case. Awake and OnEnable follow at once just for an active
// object in the World; otherwise Activate calls them later.
void World::OnComponentAttached(Component* c) {
    Register(c);
    GameObject* go = c->go_;
    if (!go->inWorld_ || !go->activeInHierarchy_) return;
    Scope scope(this);
    c->awoken_ = true;
    c->Awake();
    // Awake may have switched the component or its object on or off, so the state is read again.
    // live_ guards against a second OnEnable.
    if (c->enabled_ && go->activeInHierarchy_ && c->slot() != 0 && !c->live_) EnableComponent(c);
}

// Makes a component live and queues its first Start, which runs in the next RunStarts.
// startQueued_ keeps one that is switched off and on again from being queued twice.
void World::EnableComponent(Component* c) {
    c->live_ = true;
    AddToLists(c);
    if (!c->started_ && !c->startQueued_) {
        c->startQueued_ = true;
        startQueue_.emplace_back(c);
    }
    // Comes last, so that an OnEnable that disables the component again finds its lists and flags
    // complete.
    c->OnEnable();
}

void World::DisableComponent(Component* c) {
    if (!c->live_) return;
    c->live_ = false;
    RemoveFromLists(c);
    c->OnDisable();
}

void World::SetComponentEnabled(Component* c, bool value) {
    c->enabled_ = value;
    GameObject* go = c->go_;
    // On an inactive object just the flag changes; Activate looks at it when the object becomes
    // active.
    if (!go || !go->inWorld_ || !go->activeInHierarchy_) return;
    Scope scope(this);
    // A component that is not awake yet is left to Activate, so that OnEnable does not come before
    // Awake.
    if (value && !c->live_ && c->awoken_) EnableComponent(c);
    else if (!value && c->live_) DisableComponent(c);
}

void World::SetObjectActive(GameObject* go, bool value) {
    go->activeSelf_ = value;
    Scope scope(this);
    RefreshActive(go);
}

// Compares what the active state should be with what it is and passes on just a change. An object
// is active when it is in the World, switched on, not about to be destroyed, and below an active
// parent or none.
void World::RefreshActive(GameObject* go) {
    Transform* p = go->transform_->parent_;
    bool should = go->inWorld_ && go->activeSelf_ && !go->destroyPending_ &&
                  (!p || p->gameObject()->activeInHierarchy_);
    if (should == go->activeInHierarchy_) return;
    if (should) Activate(go);
    else Deactivate(go);
}

// Wakes and enables the components in order, each getting Awake and OnEnable before the next one
// starts, and then does the same for the children.
void World::Activate(GameObject* go) {
    go->activeInHierarchy_ = true;
    for (size_t i = 0; i < go->components_.size(); ++i) {
        Component* c = go->components_[i].get();
        if (!go->activeInHierarchy_) return;  // a callback deactivated the object again
        if (!c->awoken_) {
            c->awoken_ = true;
            c->Awake();
        }
        // Awake may have removed or moved components, so the one at i must still be c before it is
        // enabled.
        if (i < go->components_.size() && go->components_[i].get() == c && c->enabled_ && !c->live_ &&
            go->activeInHierarchy_ && c->slot() != 0)
            EnableComponent(c);
    }
    for (size_t i = 0; i < go->transform_->children_.size(); ++i) {
        GameObject* child = go->transform_->children_[i]->gameObject();
        if (child->activeSelf_ && !child->activeInHierarchy_ && go->activeInHierarchy_) Activate(child);
    }
}

// Disables the components and stops the routines here, then in the active children. Their
// activeSelf_ stays as it was, so they come back together with the parent.
void World::Deactivate(GameObject* go) {
    go->activeInHierarchy_ = false;
    for (size_t i = 0; i < go->components_.size(); ++i) {
        Component* c = go->components_[i].get();
        if (c->live_) DisableComponent(c);
    }
    // Routines end for good here. Activating the object again does not bring them back.
    StopRoutinesOfObject(go);
    for (size_t i = 0; i < go->transform_->children_.size(); ++i) {
        GameObject* child = go->transform_->children_[i]->gameObject();
        if (child->activeInHierarchy_) Deactivate(child);
    }
}

void World::OnParentChanged(GameObject* go, bool) {
    if (!go->inWorld_) return;
    Scope scope(this);
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < g->components_.size(); ++i)
            if (g->components_[i]->awoken_) g->components_[i]->OnTransformParentChanged();
        for (Transform* c : g->transform_->children_) stack.push_back(c->gameObject());
    }
    // The new parent may be inactive where the old one was active, or the other way round.
    RefreshActive(go);
}

void World::AddToLists(Component* c) {
    // A component without a registered type has no known overrides, so it goes into all three
    // lists.
    uint32_t mask = c->type_ ? c->type_->callbacks : kCbAll;
    for (int i = 0; i < 3; ++i) {
        // An index of -1 means the component is not in that list, so adding it again does nothing.
        if ((mask & kListBits[i]) && c->listIndex_[i] < 0) {
            c->listIndex_[i] = static_cast<int>(lists_[i].size());
            lists_[i].push_back(c);
        }
    }
}

void World::RemoveFromLists(Component* c) {
    for (int i = 0; i < 3; ++i) {
        if (c->listIndex_[i] >= 0) {
            // The entry becomes null and the others stay in place, so a RunCallbacks loop that is
            // under way neither skips a component nor calls one twice.
            lists_[i][static_cast<size_t>(c->listIndex_[i])] = nullptr;
            c->listIndex_[i] = -1;
            listsDirty_ = true;
        }
    }
}

// Closes the holes and keeps the order: A, null, B becomes A, B, and the index of B goes from 2 to
// 1. It must not run while RunCallbacks walks a list, since components would shift under its
// index.
void World::CompactLists() {
    if (!listsDirty_) return;
    for (int i = 0; i < 3; ++i) {
        auto& l = lists_[i];
        size_t w = 0;
        for (size_t r = 0; r < l.size(); ++r) {
            if (!l[r]) continue;
            l[r]->listIndex_[i] = static_cast<int>(w);
            l[w++] = l[r];
        }
        l.resize(w);
    }
    listsDirty_ = false;
}

// Compares names from the last part upwards through the parents. For "Hall/Door" the object must
// be named Door and its parent Hall. An absolute path must also end at a root.
static bool MatchesPath(GameObject* go, const std::vector<std::string>& parts, bool absolute) {
    Transform* t = go->transform();
    for (size_t i = parts.size(); i-- > 0;) {
        if (!t || t->gameObject()->name() != parts[i]) return false;
        t = t->parent();
    }
    return !absolute || t == nullptr;
}

// Finds the first active object in the order of objects_. A name without a slash matches at any
// depth.
GameObject* World::Find(const std::string& nameOrPath) const {
    if (nameOrPath.find('/') == std::string::npos) {
        for (GameObject* go : objects_)
            if (go && go->activeInHierarchy_ && go->name_ == nameOrPath) return go;
        return nullptr;
    }
    bool absolute = !nameOrPath.empty() && nameOrPath[0] == '/';
    std::vector<std::string> parts;
    size_t start = absolute ? 1 : 0;
    // The <= lets a trailing slash give an empty last part. "/" gives one empty part, so
    // parts.back() below always has something to read.
    while (start <= nameOrPath.size()) {
        size_t slash = nameOrPath.find('/', start);
        if (slash == std::string::npos) slash = nameOrPath.size();
        parts.push_back(nameOrPath.substr(start, slash - start));
        start = slash + 1;
    }
    for (GameObject* go : objects_)
        if (go && go->activeInHierarchy_ && go->name_ == parts.back() && MatchesPath(go, parts, absolute)) return go;
    return nullptr;
}

GameObject* World::FindWithTag(const std::string& tag) const {
    for (GameObject* go : objects_)
        if (go && go->activeInHierarchy_ && go->tag_ == tag) return go;
    return nullptr;
}

// Like the other searches it passes over inactive objects and the holes of this frame.
std::vector<GameObject*> World::FindGameObjectsWithTag(const std::string& tag) const {
    std::vector<GameObject*> out;
    for (GameObject* go : objects_)
        if (go && go->activeInHierarchy_ && go->tag_ == tag) out.push_back(go);
    return out;
}

// Inactive roots are included here, so unloading a scene reaches them as well.
std::vector<GameObject*> World::RootObjects(int sceneHandle) const {
    std::vector<GameObject*> out;
    for (GameObject* go : objects_)
        if (go && !go->transform_->parent_ && go->scene_ == sceneHandle) out.push_back(go);
    return out;
}

int World::CreateScene(const std::string& name, int buildIndex) {
    SceneInfo s;
    s.handle = nextSceneHandle_++;
    s.name = name;
    s.buildIndex = buildIndex;
    s.loaded = true;
    scenes_.push_back(s);
    return s.handle;
}

SceneInfo* World::GetScene(int handle) {
    for (auto& s : scenes_)
        if (s.handle == handle) return &s;
    return nullptr;
}

void World::UnloadSceneObjects(int sceneHandle) {
    Scope scope(this);
    for (GameObject* root : RootObjects(sceneHandle)) DestroyNow(root);
    std::erase_if(scenes_, [&](const SceneInfo& s) { return s.handle == sceneHandle; });
}

// Looks a method up by name through two caches: the last answer, then a list per type. Names that
// were not found are kept too, so a method registered after a failed lookup would stay unknown to
// this World.
const MethodInfo* World::ResolveMethod(const TypeInfo* type, const std::string& name) {
    if (!type) return nullptr;
    if (type == lastResolvedType_ && name == lastResolved_.name) return lastResolved_.method;
    std::vector<ResolvedMethod>& known = resolvedMethods_[type];
    const MethodInfo* m = nullptr;
    auto it = std::find_if(known.begin(), known.end(), [&](const ResolvedMethod& r) { return r.name == name; });
    if (it != known.end()) {
        m = it->method;
    } else {
        m = type->FindMethod(name);
        known.push_back({name, m});
    }
    lastResolvedType_ = type;
    lastResolved_ = {name, m};
    return m;
}

// Queues a call by name. Calls with the same due time on the same clock share a bucket, which
// keeps them in the order they were made. The heap holds one entry per bucket instead of one per
// call. A method name or argument that does not fit is logged here and nothing is queued.
void World::ScheduleCall(Component* target, const std::string& method, float delay, const Variant& arg,
                         bool unscaled) {
    if (!target || target->slot() == 0) return;
    const MethodInfo* m = ResolveMethod(target->type_, method);
    if (!m) {
        log_.Error("Trying to Invoke method: " + target->typeName() + "." + method + " couldn't be called.");
        return;
    }
    // A method without an argument keeps the empty variant: no conversion, no copy.
    Variant converted;
    if (m->arg != ArgKind::None && !ConvertVariant(arg, m->arg, converted)) {
        log_.Error("Invoke " + target->typeName() + "." + method + ": argument does not fit " + ArgKindName(m->arg));
        return;
    }
    // Never -0: the delay added is +0 or more, and -0 + +0 is +0.
    double due = (unscaled ? clock_.unscaledTime : clock_.time) + (std::isfinite(delay) && delay > 0.0f ? delay : 0.0f);
    CallQueue& queue = callQueues_[unscaled ? 1 : 0];
    // Two calls made at time 5 with a delay of 1 are both due at 6: the first opens the bucket and
    // the second joins it.
    auto [it, fresh] = queue.open.try_emplace(due, 0);
    if (fresh) {
        uint32_t b;
        if (!freeBuckets_.empty()) {
            b = freeBuckets_.back();
            freeBuckets_.pop_back();
        } else {
            b = static_cast<uint32_t>(callBuckets_.size());
            callBuckets_.emplace_back();
        }
        callBuckets_[b].due = due;
        it->second = b;
        queue.heap.emplace_back(due, b);
        // std::greater turns the standard heap round, so the earliest due time is at the front.
        std::push_heap(queue.heap.begin(), queue.heap.end(), std::greater<>{});
    }
    DelayedCall& d = callBuckets_[it->second].calls.emplace_back();
    // RunDueCalls compares this with the current frame to hold the call back until a later one.
    d.frameScheduled = clock_.frameCount;
    d.target = target;
    d.method = m;
    if (converted.index() != 0) d.arg = std::move(converted);
}

// Marks the calls and leaves them in place, since RunDueCalls may be in the middle of the bucket.
// Entries before head have already been taken.
void World::CancelCalls(Component* target, const std::string& method) {
    for (CallBucket& b : callBuckets_)
        for (size_t i = b.head; i < b.calls.size(); ++i) {
            DelayedCall& d = b.calls[i];
            if (!d.cancelled && d.target == target && d.method->name == method) d.cancelled = true;
        }
}

void World::CancelCalls(Component* target) {
    for (CallBucket& b : callBuckets_)
        for (size_t i = b.head; i < b.calls.size(); ++i)
            if (b.calls[i].target == target) b.calls[i].cancelled = true;
}

bool World::IsCallPending(const Component* target, const std::string& method) const {
    if (!target) return false;
    for (const CallBucket& b : callBuckets_)
        for (size_t i = b.head; i < b.calls.size(); ++i) {
            const DelayedCall& d = b.calls[i];
            // Compared through the handle, so calls to a destroyed component are not counted for a
            // new one.
            if (!d.cancelled && d.target.get() == target && d.method->name == method) return true;
        }
    return false;
}

bool World::IsAnyCallPending(const Component* target) const {
    if (!target) return false;
    for (const CallBucket& b : callBuckets_)
        for (size_t i = b.head; i < b.calls.size(); ++i)
            if (!b.calls[i].cancelled && b.calls[i].target.get() == target) return true;
    return false;
}

size_t World::pendingCallCount() const {
    size_t n = 0;
    for (const CallBucket& b : callBuckets_)
        for (size_t i = b.head; i < b.calls.size(); ++i)
            if (!b.calls[i].cancelled && b.calls[i].target) ++n;
    return n;
}

void World::RunDelayedCalls() {
    // At a time scale of 0 scaled calls wait, even those already due. Calls on the unscaled clock
    // still run.
    if (clock_.timeScale != 0.0f) RunDueCalls(callQueues_[0], clock_.time);
    RunDueCalls(callQueues_[1], clock_.unscaledTime);
}

// Runs the calls of one queue that are due at `now` (on that queue's clock), in time order and first in,
// first out among equal times. A called method may schedule more: indices, not references, survive that.
void World::RunDueCalls(CallQueue& queue, double now) {
    // Takes over the vector from the last run to reuse its memory.
    std::vector<uint32_t> held = std::move(heldBuckets_);  // buckets left with calls of this frame
    held.clear();
    const Variant none;
    while (!queue.heap.empty() && queue.heap.front().first <= now) {
        std::pop_heap(queue.heap.begin(), queue.heap.end(), std::greater<>{});
        uint32_t b = queue.heap.back().second;
        queue.heap.pop_back();
        for (;;) {
            // Fetched again on each pass, because the method just called may have added buckets
            // and moved them all.
            CallBucket& bucket = callBuckets_[b];
            if (bucket.head == bucket.calls.size()) break;
            DelayedCall& d = bucket.calls[bucket.head];
            Component* c = d.cancelled ? nullptr : d.target.get();
            // Without this stop, a method that schedules itself with no delay would run forever in
            // one frame. Calls are added in frame order, so the ones behind it are from this frame
            // too.
            if (c && d.frameScheduled >= clock_.frameCount) break;  // scheduled in this frame: next frame
            // Moved on before the call, so that a pending check made inside the method no longer
            // finds this entry.
            ++bucket.head;
            if (!c) continue;
            const MethodInfo* m = d.method;
            d.target.reset();
            // The call may schedule more into this bucket and move its calls: an argument is taken out first.
            if (d.arg.index() == 0) {
                m->invoke(c, none);
            } else {
                Variant arg = std::move(d.arg);
                m->invoke(c, arg);
            }
        }
        CallBucket& bucket = callBuckets_[b];
        if (bucket.head < bucket.calls.size()) {
            // The bucket stays in queue.open, so further calls for the same time still join it in
            // order.
            held.push_back(b);
            continue;
        }
        queue.open.erase(bucket.due);
        bucket.calls.clear();
        bucket.head = 0;
        freeBuckets_.push_back(b);
    }
    // Put back after the loop has ended. Their due time is not later than now, so the loop would
    // otherwise take them out again without end.
    for (uint32_t b : held) {
        queue.heap.emplace_back(callBuckets_[b].due, b);
        std::push_heap(queue.heap.begin(), queue.heap.end(), std::greater<>{});
    }
    heldBuckets_ = std::move(held);
}

// Takes over the routine and runs it at once up to its first wait. It returns 0 when there is no
// routine, no owner or an inactive object, and destroys the routine in those cases.
RoutineId World::StartRoutine(Component* owner, Routine routine) {
    Routine::Handle h = routine.release();
    if (!h || !owner) {
        if (h) h.destroy();
        return 0;
    }
    if (!owner->gameObject()->activeInHierarchy()) {
        log_.Error("Coroutine couldn't be started because the the game object '" + owner->name() + "' is inactive!");
        h.destroy();
        return 0;
    }
    auto e = std::make_unique<RoutineEntry>();
    e->id = nextRoutine_++;
    e->owner = owner;
    e->handle = h;
    // The entries are held by pointer, so raw stays valid when the routine starts others and
    // routines_ grows.
    RoutineEntry* raw = e.get();
    routines_.push_back(std::move(e));
    Scope scope(this);
    // A finished routine is just marked. RunRoutines may be walking the list right now, and it
    // removes marked entries at its end.
    if (AdvanceRoutine(raw, false)) raw->stopped = true;
    return raw->id;
}

// Sets a mark and destroys nothing, because a routine may stop itself and its frame must not go
// away while it runs.
void World::StopRoutine(RoutineId id) {
    for (auto& e : routines_)
        if (e->id == id) e->stopped = true;
}

void World::StopRoutines(Component* owner) {
    for (auto& e : routines_)
        if (e->owner.get() == owner) e->stopped = true;
}

void World::StopRoutinesOfObject(GameObject* go) {
    for (auto& e : routines_) {
        Component* c = e->owner.get();
        if (c && c->gameObject() == go) e->stopped = true;
    }
}

size_t World::routineCount() const {
    size_t n = 0;
    for (const auto& e : routines_)
        if (!e->stopped) ++n;
    return n;
}

// Tells whether a wait is over in the given phase. The fixed phase serves FixedStep waits, and the
// frame phase serves the rest.
bool World::RoutineReady(Routine::promise_type& p, bool fixedPhase) const {
    switch (p.wait) {
        case WaitKind::None: return true;
        case WaitKind::FixedStep: return fixedPhase;
        case WaitKind::NextFrame: return !fixedPhase && clock_.frameCount > p.frameSet;
        // A wait of 0 seconds still lasts until the next frame, because the frame count has to
        // move on as well.
        case WaitKind::Seconds: return !fixedPhase && clock_.frameCount > p.frameSet && clock_.time >= p.until;
        case WaitKind::SecondsRealtime:
            return !fixedPhase && clock_.frameCount > p.frameSet && clock_.unscaledTime >= p.until;
        // Until and While have no frame test, so they may end in the frame they began. Without a
        // condition, Until never ends and While ends at once.
        case WaitKind::Until: return !fixedPhase && p.cond && p.cond();
        case WaitKind::While: return !fixedPhase && !(p.cond && p.cond());
    }
    return false;
}

// Resumes the innermost waiting routine of an entry when its wait is over; true when the entry is done.
bool World::AdvanceRoutine(RoutineEntry* e, bool fixedPhase) {
    // Builds the chain from the outermost routine to its innermost child; the last one is the one
    // that waits.
    std::vector<Routine::Handle> chain{e->handle};
    while (chain.back().promise().child) chain.push_back(chain.back().promise().child);
    while (!chain.empty()) {
        Routine::Handle h = chain.back();
        auto& p = h.promise();
        // Tested again after each resume, since the routine may have stopped itself or lost its
        // object.
        if (e->stopped) return false;
        if (!RoutineReady(p, fixedPhase)) return false;
        p.wait = WaitKind::None;
        p.cond = nullptr;
        h.resume();
        if (h.done()) {
            chain.pop_back();
            if (chain.empty()) return true;
            // The parent resumes at once after its child ends.
            Routine::Handle parent = chain.back();
            // The finished child is destroyed here and its handle cleared, so that the next walk
            // down the chain ends at the parent.
            parent.promise().child.destroy();
            parent.promise().child = {};
            parent.promise().wait = WaitKind::None;
            continue;
        }
        if (p.child) {
            chain.push_back(p.child);  // a new child starts at once
            continue;
        }
        return false;
    }
    return true;
}

void World::RunRoutines(bool fixedPhase) {
    // Routines started during this pass have already run their first part, so they are left for
    // the next pass.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry* e = routines_[i].get();
        if (e->stopped) continue;
        Component* owner = e->owner.get();
        // A routine ends together with its owner or when the owner's object is inactive. A
        // disabled component on an active object keeps its routines.
        if (!owner || !owner->gameObject()->activeInHierarchy()) {
            e->stopped = true;
            continue;
        }
        if (AdvanceRoutine(e, fixedPhase)) e->stopped = true;
    }
    // Stopped routines are destroyed here, when none of this World's routines is being resumed any
    // more.
    size_t w = 0;
    for (size_t r = 0; r < routines_.size(); ++r) {
        if (routines_[r]->stopped) {
            if (routines_[r]->handle) routines_[r]->handle.destroy();
            continue;
        }
        routines_[w++] = std::move(routines_[r]);
    }
    routines_.resize(w);
}

// Sorts by order() and then by sequence_, so that the result does not depend on how systems_ is
// walked.
std::vector<WorldSystem*> World::SortedSystems() const {
    std::vector<WorldSystem*> out;
    for (auto& [t, s] : systems_) out.push_back(s.get());
    std::stable_sort(out.begin(), out.end(), [](WorldSystem* a, WorldSystem* b) {
        if (a->order() != b->order()) return a->order() < b->order();
        return a->sequence_ < b->sequence_;
    });
    return out;
}

void World::RunStarts() {
    // Walked by index because a Start may enable further components; they are appended and started
    // in the same pass.
    for (size_t i = 0; i < startQueue_.size(); ++i) {
        Component* c = startQueue_[i].get();
        if (!c) continue;
        // Cleared even when the component is not live, so that EnableComponent can queue it again
        // later.
        c->startQueued_ = false;
        if (c->started_) continue;
        if (!c->live_) continue;  // started later, when it is enabled again
        c->started_ = true;
        c->Start();
    }
    startQueue_.clear();
}

// The callback is a template argument, so that each component gets a plain virtual call in every build, not
// a call through a member pointer that is decoded each time unless the optimiser folds it.
template <void (Component::*Callback)()>
void World::RunCallbacks(const std::vector<Component*>& list) {
    // Components added by a callback join next frame; the list is indexed because it may grow meanwhile.
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        // Entries are null after a removal. A component enabled since the last RunStarts is
        // skipped until it has had its Start.
        if (c && c->started_) (c->*Callback)();
    }
}

void World::RunList(UpdateList which) {
    const std::vector<Component*>& list = lists_[static_cast<int>(which)];
    switch (which) {
        case UpdateList::Update: RunCallbacks<&Component::Update>(list); break;
        case UpdateList::LateUpdate: RunCallbacks<&Component::LateUpdate>(list); break;
        case UpdateList::FixedUpdate: RunCallbacks<&Component::FixedUpdate>(list); break;
    }
}

// Runs as many fixed steps as the frame's time covers and carries the rest over. With a step of
// 0.02 and nothing carried, a frame of 0.05 runs two steps and keeps 0.01. During a step, time and
// deltaTime show the fixed values; both are put back at the end.
void World::RunFixedSteps() {
    clock_.frameTime = clock_.time;
    fixedAccumulator_ += clock_.deltaTime;
    float frameDelta = clock_.deltaTime;
    // With a step of 0.02 and a maximum of 0.3333333 the quotient is about 16.7, so at most 17
    // steps run in a frame.
    int maxSteps = std::max(1, static_cast<int>(std::ceil(clock_.maximumDeltaTime / clock_.fixedDeltaTime)));
    int steps = 0;
    // The small margin lets a step run when rounding has left the sum just short of a full one.
    while (fixedAccumulator_ + 1e-7 >= clock_.fixedDeltaTime && clock_.fixedDeltaTime > 0.0f && steps < maxSteps) {
        fixedAccumulator_ -= clock_.fixedDeltaTime;
        ++steps;
        clock_.inFixedStep = true;
        clock_.fixedTime += clock_.fixedDeltaTime;
        clock_.time = clock_.fixedTime;
        clock_.deltaTime = clock_.fixedDeltaTime;
        RunList(UpdateList::FixedUpdate);
        // Physics hooks of all systems run before any after-physics hook, so the latter see a
        // finished physics step.
        for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFixedStepPhysics(clock_.fixedDeltaTime);
        for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFixedStepAfterPhysics(clock_.fixedDeltaTime);
        RunRoutines(true);
        clock_.inFixedStep = false;
    }
    // At the limit, time beyond one step is dropped, so a slow frame does not load its backlog
    // onto the next ones.
    if (steps >= maxSteps) fixedAccumulator_ = std::min(fixedAccumulator_, static_cast<double>(clock_.fixedDeltaTime));
    clock_.time = clock_.frameTime;
    clock_.deltaTime = frameDelta;
}

// Runs one frame. A negative, infinite or NaN delta counts as 0, so the frame still runs but no
// time passes.
void World::Step(float frameDeltaTime) {
    Scope scope(this);
    if (!std::isfinite(frameDeltaTime) || frameDeltaTime < 0.0f) frameDeltaTime = 0.0f;
    clock_.frameCount++;
    clock_.unscaledDeltaTime = frameDeltaTime;
    clock_.unscaledTime += frameDeltaTime;
    // The limit applies before the scale, and to the scaled clock alone: at a scale of 1 a frame
    // of 2 seconds adds 2 to unscaledTime but at most maximumDeltaTime to time.
    clock_.deltaTime = std::min(frameDeltaTime, clock_.maximumDeltaTime) * clock_.timeScale;
    clock_.time += clock_.deltaTime;

    phase_ = Phase::SceneLoad;
    // The copied pointer keeps this list alive while it is walked, even if a hook causes
    // systemOrder_ to be replaced.
    for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFrameBegin();

    phase_ = Phase::Start;
    RunStarts();

    phase_ = Phase::Fixed;
    RunFixedSteps();
    // Safe for the indices here, because no callback list is being walked between the phases.
    CompactLists();

    phase_ = Phase::Input;
    for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFrameInput();
    for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFrameUI();

    phase_ = Phase::Update;
    // Components enabled by fixed steps or input get their Start before the first Update of this
    // frame.
    RunStarts();
    RunList(UpdateList::Update);
    RunDelayedCalls();
    RunRoutines(false);
    for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFrameAnimate(clock_.deltaTime);
    phase_ = Phase::LateUpdate;
    RunList(UpdateList::LateUpdate);

    phase_ = Phase::End;
    // Objects destroyed earlier in the frame have stayed until now, so the callbacks above could
    // still reach them.
    RunDeferredDestroys();
    for (auto hooks = systemOrder_; WorldSystem* s : *hooks) s->OnFrameEnd();
    CompactLists();
    if (objectsDirty_) {
        std::erase(objects_, nullptr);
        // Each object keeps its place in objects_ for FreeTree, so the places are renumbered once
        // the holes are gone.
        for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->objIndex_ = i;
        objectsDirty_ = false;
    }
    phase_ = Phase::Idle;
}

// Sends OnApplicationQuit to the live components, once even if called again. It destroys nothing;
// the destructor does that.
void World::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    Scope scope(this);
    std::vector<Handle<GameObject>> all(objects_.begin(), objects_.end());
    for (auto& h : all) {
        GameObject* go = h.get();
        if (!go) continue;
        for (size_t i = 0; i < go->components_.size(); ++i)
            if (go->components_[i]->live_) go->components_[i]->OnApplicationQuit();
    }
}

// Hands a detached tree to the World as a template, to be freed in the destructor. Just the root
// is listed, because FreeTree reaches the children.
void World::AdoptTemplate(GameObject* root) {
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        g->isTemplate_ = true;
        for (Transform* c : g->transform_->children_) stack.push_back(c->gameObject());
    }
    detached_.push_back(root);
}

// Goes to the World that owns the object, so it works without a current one. Instantiate below
// puts the copy into the current World instead.
void Destroy(Object* obj, float delay) {
    if (obj && obj->world()) obj->world()->Destroy(obj, delay);
}
GameObject* Instantiate(GameObject* original, Transform* parent) {
    World* w = World::CurrentFor("Instantiate");
    return w ? w->Instantiate(original, parent, false) : nullptr;
}
GameObject* Instantiate(GameObject* original, Vector3 position, Quaternion rotation, Transform* parent) {
    World* w = World::CurrentFor("Instantiate");
    return w ? w->Instantiate(original, position, rotation, parent) : nullptr;
}
void DontDestroyOnLoad(GameObject* obj) {
    if (obj && obj->world()) obj->world()->DontDestroyOnLoad(obj);
}

namespace {
// What the static calls read without a current World: a fresh clock and application state.
constexpr Clock kNoClock{};
// Without a current World the call is logged and a default clock is read, so the static getters
// still return a value.
const Clock& ClockFor(const char* call) {
    World* w = World::CurrentFor(call);
    return w ? w->clock() : kNoClock;
}
const AppState& AppFor(const char* call) {
    static const AppState kNoApp{};
    World* w = World::CurrentFor(call);
    return w ? w->app() : kNoApp;
}
}  // namespace

float Time::deltaTime() { return ClockFor("Time.deltaTime").deltaTime; }
float Time::unscaledDeltaTime() { return ClockFor("Time.unscaledDeltaTime").unscaledDeltaTime; }
float Time::fixedDeltaTime() { return ClockFor("Time.fixedDeltaTime").fixedDeltaTime; }
// The clock is kept in double and narrowed here, so the loss of precision does not build up from
// frame to frame.
float Time::time() { return static_cast<float>(ClockFor("Time.time").time); }
float Time::unscaledTime() { return static_cast<float>(ClockFor("Time.unscaledTime").unscaledTime); }
float Time::timeScale() { return ClockFor("Time.timeScale").timeScale; }
void Time::SetTimeScale(float s) {
    // 0 is allowed and pauses scaled time.
    if (!std::isfinite(s) || s < 0.0f) {
        Debug::LogError("Time scale must be finite and not negative");
        return;
    }
    if (World* w = World::CurrentFor("Time.SetTimeScale")) w->clock().timeScale = s;
}
void Time::SetFixedDeltaTime(float s) {
    // 0 is refused, unlike for the time scale, because RunFixedSteps divides by the step.
    if (!std::isfinite(s) || s <= 0.0f) {
        Debug::LogError("Fixed step must be finite and positive");
        return;
    }
    if (World* w = World::CurrentFor("Time.SetFixedDeltaTime")) w->clock().fixedDeltaTime = s;
}
uint64_t Time::frameCount() { return ClockFor("Time.frameCount").frameCount; }

// Sets a flag in the application state and stops nothing itself, so the current frame runs to its
// end.
void Application::Quit() {
    if (World* w = World::CurrentFor("Application.Quit")) w->app().quitRequested = true;
}
void Application::OpenURL(const std::string& url) {
    // The address is just recorded in the application state; nothing is opened here.
    if (World* w = World::CurrentFor("Application.OpenURL")) w->app().openedUrls.push_back(url);
}
int Application::targetFrameRate() { return AppFor("Application.targetFrameRate").targetFrameRate; }
void Application::SetTargetFrameRate(int fps) {
    if (World* w = World::CurrentFor("Application.SetTargetFrameRate")) w->app().targetFrameRate = fps;
}
NetworkReachability Application::internetReachability() {
    return AppFor("Application.internetReachability").reachability;
}
RuntimePlatform Application::platform() { return AppFor("Application.platform").platform; }
bool Application::isMobilePlatform() {
    return AppFor("Application.isMobilePlatform").platform == RuntimePlatform::Mobile;
}
const std::vector<std::string>& Application::GetCommandLineArgs() {
    return AppFor("Application.GetCommandLineArgs").commandLine;
}
int Screen::width() { return AppFor("Screen.width").screenWidth; }
int Screen::height() { return AppFor("Screen.height").screenHeight; }

}  // namespace kw
