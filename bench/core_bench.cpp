// Core runtime benchmarks. core/frame_contiguous_loop is the floor of core/frame_components: the same
// virtual Update calls over the same components laid out side by side, with no frame around them.
// core/frame_bare_loop makes the same calls over components that each have their own heap allocation; it
// is not a floor (its cost depends on where the allocator put them). core/local_pose_reads is the floor of
// core/world_pose_reads: reading the local pose of the same transforms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/scene/SceneManager.h"

namespace kw {
// Times frames, pose reads, delayed calls and scene loading on a World, plus two plain loops over
// components that need no world. Registry and MakeWorld prepare the types and the world; a
// benchmark then fills the world before its timing loop and repeats one kind of work inside it.
// The registry must be built before the world and outlive it, because the world's config holds its
// address, so the benchmarks declare the registry first and the World::Scope last. BenchTicker
// supplies a call that costs almost nothing by itself, and BenchData supplies fields for the scene
// loader to fill.
void RegisterAllTypes(TypeRegistry& registry);

class BenchTicker : public Behaviour {
    KW_COMPONENT(BenchTicker, Behaviour)
    int ticks = 0;
    // Update and Tick do not read it; it gives the loader a float to set from the scene text,
    // which writes 2.5.
    float speed = 1.0f;
    void Update() override { ++ticks; }
    void Tick() { ++ticks; }
};
// These strings are the keys used elsewhere: SceneText writes "speed" and DelayedCalls invokes
// "Tick", so a rename here has to be made there too.
void BenchTicker::Reflect(TypeBuilder<BenchTicker>& t) {
    t.Field("ticks", &BenchTicker::ticks);
    t.Field("speed", &BenchTicker::speed);
    t.Method("Tick", &BenchTicker::Tick);
}

// Holds a string, a vector and an object reference, so that loading a scene has to convert three
// kinds of value besides the ticker's numbers.
class BenchData : public Behaviour {
    KW_COMPONENT(BenchData, Behaviour)
    std::string label;
    Vector3 offset;
    // The scene text gives this as an object name, "Obj0", so a load also has to turn a name into
    // a handle.
    Handle<GameObject> target;
};
void BenchData::Reflect(TypeBuilder<BenchData>& t) {
    t.Field("label", &BenchData::label);
    t.Field("offset", &BenchData::offset);
    t.Field("target", &BenchData::target);
}
}  // namespace kw

using namespace kw;

namespace {

std::unique_ptr<TypeRegistry> Registry() {
    auto r = std::make_unique<TypeRegistry>();
    RegisterAllTypes(*r);
    r->Register<BenchTicker>();
    r->Register<BenchData>();
    return r;
}

std::unique_ptr<World> MakeWorld(const TypeRegistry& types) {
    WorldConfig cfg;
    cfg.types = &types;
    cfg.name = "bench";
    return std::make_unique<World>(cfg);
}

void FrameComponents(benchmark::State& state) {
    auto types = Registry();
    auto world = MakeWorld(*types);
    World::Scope scope(world.get());
    for (int64_t i = 0; i < state.range(0); ++i) world->CreateGameObject("o")->AddComponent<BenchTicker>();
    world->Step(0.02f);  // starts
    // The step before this one is untimed, so the components' first frame stays out of the figure.
    for (auto _ : state) world->Step(0.02f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FrameComponents)->Name("core/frame_components")->Arg(1000)->Arg(10000)->Arg(100000);

void FrameContiguousLoop(benchmark::State& state) {
    auto n = static_cast<size_t>(state.range(0));
    std::unique_ptr<BenchTicker[]> comps(new BenchTicker[n]);
    std::vector<Component*> list;
    // The calls go through Component pointers to keep them virtual. The array never grows, so the
    // addresses stay valid.
    for (size_t i = 0; i < n; ++i) list.push_back(&comps[i]);
    for (auto _ : state) {
        for (Component* c : list) c->Update();
        // Makes the compiler treat the tick counts as observed, so it cannot drop or merge the
        // writes of successive rounds.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FrameContiguousLoop)->Name("core/frame_contiguous_loop")->Arg(1000)->Arg(10000)->Arg(100000);

void FrameBareLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<Component>> owned;
    std::vector<Component*> list;
    for (int64_t i = 0; i < state.range(0); ++i) {
        owned.push_back(std::make_unique<BenchTicker>());
        // When the owning vector grows it moves the unique_ptrs, not the components, so this raw
        // pointer stays good.
        list.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (Component* c : list) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FrameBareLoop)->Name("core/frame_bare_loop")->Arg(1000)->Arg(10000)->Arg(100000);

// Chains of six transforms, each level offset, turned and scaled, so that a world read composes six poses.
std::vector<Transform*> PoseChains(World& world, int64_t count) {
    std::vector<Transform*> out;
    Transform* parent = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        // Transform i sits at depth i % 6: number 5 has five ancestors and number 6 starts a new
        // chain. With a count of 10000 the last chain has four transforms.
        if (i % 6 == 0) parent = nullptr;
        Transform* t = world.CreateGameObject("p", parent)->transform();
        // Varies the poses without a random generator. For i = 20, f is 3, giving position (0.3,
        // 1, -0.6), Euler angles (9, 21, 11) and an x scale of 1.03.
        auto f = static_cast<float>(i % 17);
        t->SetLocalPosition({f * 0.1f, 1.0f, -f * 0.2f});
        t->SetLocalRotation(Quaternion::Euler({f * 3.0f, f * 7.0f, 11.0f}));
        t->SetLocalScale({1.0f + f * 0.01f, 1.0f, 0.9f});
        out.push_back(t);
        parent = t;
    }
    return out;
}

// Reads every transform's world pose, or (for the floor) its local pose.
void PoseReads(benchmark::State& state, bool worldPose) {
    auto types = Registry();
    auto world = MakeWorld(*types);
    World::Scope scope(world.get());
    std::vector<Transform*> ts = PoseChains(*world, state.range(0));
    // Nothing moves a transform or steps the world in this loop, so it measures reads of a
    // hierarchy at rest.
    for (auto _ : state) {
        for (Transform* t : ts) {
            Vector3 p = worldPose ? t->position() : t->localPosition();
            Quaternion q = worldPose ? t->rotation() : t->localRotation();
            benchmark::DoNotOptimize(p);
            benchmark::DoNotOptimize(q);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(PoseReads, world, true)->Name("core/world_pose_reads")->Arg(10000);
BENCHMARK_CAPTURE(PoseReads, local, false)->Name("core/local_pose_reads")->Arg(10000);

void DelayedCalls(benchmark::State& state) {
    auto types = Registry();
    auto world = MakeWorld(*types);
    World::Scope scope(world.get());
    std::vector<BenchTicker*> targets;
    for (int i = 0; i < 100; ++i) targets.push_back(world->CreateGameObject("t")->AddComponent<BenchTicker>());
    world->Step(0.02f);
    for (auto _ : state) {
        // Both the target and the delay follow from i, so target 49 gets 49 ms each time. The
        // delays run from 0 to 49 ms, and 100000 calls put 1000 on each target.
        for (int64_t i = 0; i < state.range(0); ++i)
            targets[static_cast<size_t>(i % 100)]->Invoke("Tick", 0.001f * static_cast<float>(i % 50));
        world->Step(0.02f);
        // The two steps advance 0.07 s together, past the longest delay of 0.049 s, so no call
        // should carry over into the next iteration; the check below reports an error if one does.
        world->Step(0.05f);
        if (world->pendingCallCount() != 0) state.SkipWithError("calls left pending");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DelayedCalls)->Name("core/delayed_calls")->Arg(100000)->Unit(benchmark::kMillisecond);

std::string SceneText(int objects) {
    std::string s = "{\"objects\": [";
    for (int i = 0; i < objects; ++i) {
        if (i) s += ",";
        // Lays the objects out in rows of 100: object 4999 stands at (99, 0, 49). Each one targets
        // the first object, and Obj0 targets itself.
        s += "{\"name\": \"Obj" + std::to_string(i) + "\", \"position\": [" + std::to_string(i % 100) +
             ", 0, " + std::to_string(i / 100) + "], \"components\": [{\"type\": \"BenchTicker\", \"fields\": "
             "{\"speed\": 2.5}}, {\"type\": \"BenchData\", \"fields\": {\"label\": \"item\", \"offset\": [1, 2, 3], "
             "\"target\": \"Obj0\"}}]}";
    }
    return s + "]}";
}

void LoadObjects(benchmark::State& state) {
    auto types = Registry();
    auto world = MakeWorld(*types);
    World::Scope scope(world.get());
    std::string text = SceneText(static_cast<int>(state.range(0)));
    auto& scenes = world->System<SceneSystem>();
    for (auto _ : state) {
        // Parsing is inside the loop, so the time covers reading the JSON text as well as building
        // the objects.
        auto doc = nlohmann::json::parse(text);
        if (!scenes.LoadSceneFromJson("Bench", doc)) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LoadObjects)->Name("scene/load_objects")->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
