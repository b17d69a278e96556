/*
 * Feeds a World's state into one running 64-bit hash: clock, random words, scenes and pending
 * counts, then the objects with their components and hooks. The order of the calls is part of the
 * result, so adding, dropping or reordering a field changes the hash, and stored reference values
 * no longer match.
 */
#include "platform/core/StateHash.h"

#include "platform/core/World.h"

namespace kw {

void StateHasher::Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        // The xor comes before the multiply, which is what makes this FNV-1a; swapped, the same
        // bytes give other hashes.
        h_ ^= p[i];
        h_ *= 0x100000001b3ull;
    }
}

void StateHasher::Text(std::string_view s) {
    U64(s.size());
    Bytes(s.data(), s.size());
}

void StateHasher::Vec(Vector3 v) {
    Float(v.x);
    Float(v.y);
    Float(v.z);
}

void StateHasher::Quat(Quaternion q) {
    Float(q.x);
    Float(q.y);
    Float(q.z);
    Float(q.w);
}

namespace {

void HashClock(const Clock& c, StateHasher& h) {
    h.U64(c.frameCount);
    h.Double(c.time);
    h.Double(c.unscaledTime);
    h.Double(c.fixedTime);
    h.Float(c.deltaTime);
    h.Float(c.unscaledDeltaTime);
    h.Float(c.fixedDeltaTime);
    h.Float(c.timeScale);
}

void HashComponent(const Component& c, StateHasher& h) {
    h.Text(c.typeName());
    h.Bool(c.enabled());
    // Walks from the component's class up through its bases, and each class with its own hook adds
    // its part. The cast relies on the entry being stored under StateHashHook's type id.
    for (const TypeInfo* t = c.typeInfo(); t; t = t->base) {
        auto it = t->extensions.find(typeid(StateHashHook));
        if (it == t->extensions.end()) continue;
        static_cast<const StateHashHook*>(it->second.get())->hash(c, h);
    }
}

void HashObject(const GameObject& go, StateHasher& h) {
    h.Text(go.name());
    h.Text(go.tag());
    h.I64(go.layer());
    h.Bool(go.activeSelf());
    h.Bool(go.activeInHierarchy());
    h.Bool(go.destroyPending());
    h.I64(go.sceneHandle());
    const Transform* t = go.transform();
    Transform* parent = t->parent();
    // The parent enters by name only; a root adds an empty text, which still hashes its length of
    // 0.
    h.Text(parent ? parent->gameObject()->name() : std::string_view());
    h.Vec(t->position());
    h.Quat(t->rotation());
    h.Vec(t->localScale());
    // The count includes empty slots, which the loop below skips.
    h.U64(go.components().size());
    for (const auto& c : go.components())
        if (c) HashComponent(*c, h);
}

}  // namespace

void HashWorldState(const World& world, StateHasher& h) {
    HashClock(world.clock(), h);
    const uint64_t* random = world.random().state();
    for (int i = 0; i < 4; ++i) h.U64(random[i]);
    h.I64(world.activeScene());
    for (const SceneInfo& s : world.scenes()) {
        h.I64(s.handle);
        h.Text(s.name);
        h.I64(s.buildIndex);
        h.Bool(s.loaded);
    }
    h.U64(world.pendingCallCount());
    h.U64(world.routineCount());
    for (const GameObject* go : world.objects())
        if (go) HashObject(*go, h);
}

uint64_t StateHash(const World& world, const std::function<void(StateHasher&)>& extra) {
    StateHasher h;
    HashWorldState(world, h);
    if (extra) extra(h);
    return h.value();
}

}  // namespace kw
