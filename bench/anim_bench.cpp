// Animation benchmarks. anim/update_characters: one frame of characters that each drive ten animator
// parameters by name (damped floats, bools, triggers, an int) and play a six-state controller with
// transitions, events and root motion. anim/set_parameters_by_name and anim/set_parameters_by_id: the
// same ten parameter sets on one animator, by name and by ids hashed once beforehand; reported per set.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/anim/Animator.h"
#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);

// Feeds the animator every frame the way a character mover does and receives its events.
class BenchCharacter : public Behaviour {
    KW_COMPONENT(BenchCharacter, Behaviour)
public:
    Animator* animator = nullptr;
    // Counts frames and decides every parameter below. UpdateCharacters gives each character a
    // different start value.
    int phase = 0;
    int steps = 0;
    int hits = 0;
    // UpdateCharacters adds the Animator after this component, so the lookup has to come later
    // than the adding. Update uses the pointer unchecked and relies on an Animator on the same
    // object.
    void Start() override { animator = GetComponent<Animator>(); }
    void Update() override {
        const float dt = Time::deltaTime();
        ++phase;
        // Walks for 90 frames, then stands for 90: phase 89 gives 0 (walking), 90 gives 1
        // (standing), 180 gives 2 (walking again).
        const bool moving = (phase / 90) % 2 == 0;
        animator->SetFloat("Forward", moving ? 1.0f : 0.0f, 0.1f, dt);
        animator->SetFloat("Turn", moving ? 0.3f : 0.0f, 0.1f, dt);
        animator->SetFloat("Sprint", moving ? 1.0f : 0.0f, 0.1f, dt);
        animator->SetFloat("AnimSpeed", 1.0f);
        // Off the ground for the last 40 frames of each 240, phase 200 to 239 of the cycle, which
        // is what opens the transition to Airborne.
        animator->SetBool("OnGround", phase % 240 < 200);
        animator->SetBool("Crouch", phase % 300 > 270);
        animator->SetBool("Holding", moving);
        // Cycles through 0, 1, 2. The transition to Sprinting asks for 2 as well as a high Sprint,
        // so its conditions can be met on one frame in three.
        animator->SetInteger("Variant", phase % 3);
        if (phase % 120 == 0) animator->SetTrigger("Kick");
        // The Wave transition also needs Holding to be false. At phase 500, 500 / 90 is 5, an odd
        // number, so the character stands and the transition is open; at 1500 the quotient is 16
        // and Holding is true.
        if (phase % 500 == 0) animator->SetTrigger("Wave");
    }
    void Step() { ++steps; }
    void Hit(int v) { hits += v; }
};
void BenchCharacter::Reflect(TypeBuilder<BenchCharacter>& t) {
    // The controller's events name their handlers as text, so these strings must match the
    // "function" entries in kController.
    t.Method("Step", &BenchCharacter::Step);
    t.Method("Hit", &BenchCharacter::Hit);
}

namespace {

// Grounded Directional is the hub that every other state returns to. Crouching, Airborne and
// Sprinting return on a condition, while KickingAnimation and Wave are entered from any state and
// return at their exit time. Sprinting starts above 0.9 and ends below 0.5, so a damped Sprint
// value near one limit does not flip the state back and forth. The parameter names must match
// those used in BenchCharacter::Update and kNames.
const char* kController = R"({
  "parameters": [
    {"name": "Forward", "type": "float"}, {"name": "Turn", "type": "float"}, {"name": "Sprint", "type": "float"},
    {"name": "AnimSpeed", "type": "float", "default": 1}, {"name": "OnGround", "type": "bool", "default": true},
    {"name": "Crouch", "type": "bool"}, {"name": "Holding", "type": "bool"}, {"name": "Variant", "type": "int"},
    {"name": "Kick", "type": "trigger"}, {"name": "Wave", "type": "trigger"}
  ],
  "layers": [{
    "name": "Base Layer",
    "states": [
      {"name": "Grounded Directional", "length": 1.0, "loop": true, "speedParameter": "AnimSpeed",
       "motion": {"velocity": [0, 0, 1.5], "angularVelocity": [0, 30, 0], "scaleParameter": "Forward"},
       "events": [{"time": 0.25, "function": "Step"}, {"time": 0.75, "function": "Step"}],
       "transitions": [
         {"to": "Crouching", "conditions": [{"parameter": "Crouch", "mode": "If"}], "duration": 0.1},
         {"to": "Airborne", "conditions": [{"parameter": "OnGround", "mode": "IfNot"}], "duration": 0.1},
         {"to": "Sprinting", "conditions": [{"parameter": "Sprint", "mode": "Greater", "threshold": 0.9},
                                            {"parameter": "Variant", "mode": "Equals", "threshold": 2}], "duration": 0.2}
       ]},
      {"name": "Sprinting", "length": 0.8, "loop": true, "motion": {"velocity": [0, 0, 4]},
       "events": [{"time": 0.5, "function": "Step"}],
       "transitions": [{"to": "Grounded Directional", "conditions": [{"parameter": "Sprint", "mode": "Less", "threshold": 0.5}], "duration": 0.2}]},
      {"name": "Crouching", "length": 1.2, "loop": true,
       "transitions": [{"to": "Grounded Directional", "conditions": [{"parameter": "Crouch", "mode": "IfNot"}], "duration": 0.1}]},
      {"name": "Airborne", "length": 1.0, "loop": true,
       "transitions": [{"to": "Grounded Directional", "conditions": [{"parameter": "OnGround", "mode": "If"}], "duration": 0.05}]},
      {"name": "KickingAnimation", "length": 1.0,
       "events": [{"time": 0.5, "function": "Hit", "int": 1}],
       "transitions": [{"to": "Grounded Directional", "exitTime": 0.9, "duration": 0.2}]},
      {"name": "Wave", "length": 2.0,
       "transitions": [{"to": "Grounded Directional", "exitTime": 1.0, "duration": 0.3}]}
    ],
    "anyState": [
      {"to": "KickingAnimation", "conditions": [{"parameter": "Kick", "mode": "If"}], "duration": 0.1},
      {"to": "Wave", "conditions": [{"parameter": "Wave", "mode": "If"}, {"parameter": "Holding", "mode": "IfNot"}], "duration": 0.1}
    ]
  }]
})";

void UpdateCharacters(benchmark::State& state) {
    // Declared before the world because the world's config holds a raw pointer to it: locals are
    // destroyed in reverse order, so the registry outlives the world.
    auto types = std::make_unique<TypeRegistry>();
    RegisterAllTypes(*types);
    types->Register<BenchCharacter>();
    WorldConfig cfg;
    cfg.types = types.get();
    auto world = std::make_unique<World>(cfg);
    World::Scope scope(world.get());
    std::string err;
    auto controller = world->Static<AnimatorControllerLibrary>().Add(*world, "BenchCharacter", kController, err);
    if (!controller) {
        state.SkipWithError(err.c_str());
        return;
    }
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        GameObject* go = world->CreateGameObject("Character " + std::to_string(i));
        go->transform()->SetPosition({static_cast<float>(i), 0, 0});
        // Spreads the characters over the cycle: with 100 of them the start values run from 0 to
        // 693, so on the same frame some walk while others stand.
        go->AddComponent<BenchCharacter>()->phase = i * 7;
        Animator* a = go->AddComponent<Animator>();
        a->SetRuntimeAnimatorController(controller);
        a->applyRootMotion = true;
    }
    for (int i = 0; i < 120; ++i) world->Step(1.0f / 60.0f);  // past start-up, into varied states
    for (auto _ : state) world->Step(1.0f / 60.0f);
    // Counts one item per character per frame, so the reported rate is in character updates rather
    // than whole world steps.
    state.SetItemsProcessed(state.iterations() * n);
}

// Holds a world with a single animator and no BenchCharacter to drive it. A null animator after
// construction means the controller was refused, with the reason in error. types stands before
// world so that it is destroyed after it.
struct OneAnimator {
    std::unique_ptr<TypeRegistry> types = std::make_unique<TypeRegistry>();
    std::unique_ptr<World> world;
    Animator* animator = nullptr;
    std::string error;
    OneAnimator() {
        RegisterAllTypes(*types);
        types->Register<BenchCharacter>();
        WorldConfig cfg;
        cfg.types = types.get();
        world = std::make_unique<World>(cfg);
        // This scope ends with the constructor, so SetParameters opens its own before it touches
        // the animator.
        World::Scope scope(world.get());
        auto controller = world->Static<AnimatorControllerLibrary>().Add(*world, "BenchCharacter", kController, error);
        if (!controller) return;
        animator = world->CreateGameObject("Character")->AddComponent<Animator>();
        animator->SetRuntimeAnimatorController(controller);
    }
};

// Nine keys make ten calls, because the trigger is both set and reset. It must equal the number of
// calls in the loop of SetParameters, or the per-set figure is wrong.
constexpr int kSetsPerRound = 10;

// The ten sets of a character's frame, by names or by ids (in the order Forward, Turn, Sprint, AnimSpeed,
// OnGround, Crouch, Holding, Variant, Kick).
template <class Key>
void SetParameters(benchmark::State& state, const Key (&k)[9]) {
    OneAnimator one;
    if (!one.animator) {
        state.SkipWithError(one.error.c_str());
        return;
    }
    World::Scope scope(one.world.get());
    Animator& a = *one.animator;
    int phase = 0;
    // The world is never stepped here, so the time covers the parameter calls and not state
    // updates or transitions.
    for (auto _ : state) {
        ++phase;
        a.SetFloat(k[0], 1.0f, 0.1f, 0.016f);
        a.SetFloat(k[1], 0.3f, 0.1f, 0.016f);
        a.SetFloat(k[2], 1.0f, 0.1f, 0.016f);
        a.SetFloat(k[3], 1.0f);
        a.SetBool(k[4], phase % 2 == 0);
        a.SetBool(k[5], phase % 3 == 0);
        a.SetBool(k[6], true);
        a.SetInteger(k[7], phase % 3);
        a.SetTrigger(k[8]);
        // Clears the trigger again, so each round sets it from the same cleared state.
        a.ResetTrigger(k[8]);
    }
    // Reads a value back and keeps it, so the compiler cannot treat the result of the sets as
    // unused.
    benchmark::DoNotOptimize(a.GetFloat(k[0]));
    state.SetItemsProcessed(state.iterations() * kSetsPerRound);
}

// SetParameters addresses these by index, so the order decides which name gets the float, bool,
// int and trigger calls.
constexpr std::string_view kNames[9] = {"Forward", "Turn",    "Sprint",  "AnimSpeed", "OnGround",
                                        "Crouch",  "Holding", "Variant", "Kick"};

void SetParametersByName(benchmark::State& state) { SetParameters(state, kNames); }
BENCHMARK(SetParametersByName)->Name("anim/set_parameters_by_name");

void SetParametersById(benchmark::State& state) {
    int ids[9];
    // Hashing happens before the timed loop, so this run leaves out the cost of turning names into
    // ids, and the difference from the by-name run shows it.
    for (int i = 0; i < 9; ++i) ids[i] = Animator::StringToHash(kNames[i]);
    SetParameters(state, ids);
}
BENCHMARK(SetParametersById)->Name("anim/set_parameters_by_id");

}  // namespace
}  // namespace kw

// The argument reaches UpdateCharacters as state.range(0), the number of characters.
BENCHMARK(kw::UpdateCharacters)->Name("anim/update_characters")->Arg(100);
