// Core runtime benchmarks. Compare core/frame_components against core/frame_bare_loop (same virtual calls).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/scene/SceneManager.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);

class BenchTicker : public Behaviour {
    KW_COMPONENT(BenchTicker, Behaviour)
    int ticks = 0;
    float speed = 1.0f;
    void Update() override { ++ticks; }
    void Tick() { ++ticks; }
};
void BenchTicker::Reflect(TypeBuilder<BenchTicker>& t) {
    t.Field("ticks", &BenchTicker::ticks);
    t.Field("speed", &BenchTicker::speed);
    t.Method("Tick", &BenchTicker::Tick);
}

class BenchData : public Behaviour {
    KW_COMPONENT(BenchData, Behaviour)
    std::string label;
    Vector3 offset;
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
    for (auto _ : state) world->Step(0.02f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FrameComponents)->Name("core/frame_components")->Arg(10000);

// The same virtual Update calls, without the frame around them.
void FrameBareLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<Component>> owned;
    std::vector<Component*> list;
    for (int64_t i = 0; i < state.range(0); ++i) {
        owned.push_back(std::make_unique<BenchTicker>());
        list.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (Component* c : list) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FrameBareLoop)->Name("core/frame_bare_loop")->Arg(10000);

void DelayedCalls(benchmark::State& state) {
    auto types = Registry();
    auto world = MakeWorld(*types);
    World::Scope scope(world.get());
    std::vector<BenchTicker*> targets;
    for (int i = 0; i < 100; ++i) targets.push_back(world->CreateGameObject("t")->AddComponent<BenchTicker>());
    world->Step(0.02f);
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i)
            targets[static_cast<size_t>(i % 100)]->Invoke("Tick", 0.001f * static_cast<float>(i % 50));
        world->Step(0.02f);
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
        auto doc = nlohmann::json::parse(text);
        if (!scenes.LoadSceneFromJson("Bench", doc)) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LoadObjects)->Name("scene/load_objects")->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
