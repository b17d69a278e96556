// Character benchmarks. characters/move_players/16 is one fixed step of 16 walking characters, each a
// capsule with the mover, its key input (the forward key held), an animator playing the toddler's
// controller with root motion, and a pinned ragdoll; it is quoted beside physics/step_bodies/500 (the
// physics bench's 500 loose bodies and 8 ragdolls).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "characters/MyThirdPersonCharacter.h"
#include "characters/MyThirdPersonUserControl.h"
#include "platform/anim/Animator.h"
#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/scene/SceneLoader.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);
}

using namespace kw;

namespace {

constexpr int kCharacters = 16;
constexpr int kWarmupSteps = 50;
constexpr int kMeasuredSteps = 300;
constexpr float kDt = 0.02f;
// As the player templates set them: the capsule's layer, the toddler's ragdoll layer, the masks without
// the ragdoll layers.
constexpr int kCapsuleLayer = 8;
constexpr int kRagdollLayer = 20;
constexpr int kMask = ~((1 << 2) | (1 << 10) | (1 << 18) | (1 << 20) | (1 << 21));

struct Scene {
    std::unique_ptr<TypeRegistry> types;
    std::unique_ptr<World> world;
};

Scene Build() {
    Scene s;
    s.types = std::make_unique<TypeRegistry>();
    RegisterAllTypes(*s.types);
    WorldConfig cfg;
    cfg.types = s.types.get();
    cfg.name = "bench";
    cfg.fixedDeltaTime = kDt;
    cfg.assetRoot = KW_DEFAULT_ASSET_DIR;  // the build settings keep capsules and ragdolls apart
    s.world = std::make_unique<World>(cfg);
    World& w = *s.world;
    World::Scope scope(&w);
    w.CreateGameObject("Floor")->AddComponent<BoxCollider>()->SetSize({200, 1, 200});
    w.Find("Floor")->transform()->SetPosition({0, -0.5f, 0});
    GameObject* ragdoll = Resources::Load("Characters/RagdollCharacter");
    for (int i = 0; i < kCharacters; ++i) {
        GameObject* c = w.Instantiate(ragdoll, Vector3(static_cast<float>(i % 4) * 3.0f, 0, static_cast<float>(i / 4) * 3.0f),
                                      Quaternion::identity());
        c->SetTag("Toddler");
        c->SetLayer(kCapsuleLayer);
        for (Transform* t : c->transform()->Find("RagdollRoot")->gameObject()->GetComponentsInChildren<Transform>(true))
            t->gameObject()->SetLayer(kRagdollLayer);
        auto* body = c->AddComponent<Rigidbody>();
        body->SetMass(40);
        auto* capsule = c->AddComponent<CapsuleCollider>();
        capsule->SetRadius(0.25f);
        capsule->SetHeight(1.1f);
        capsule->SetCenter({0, 0.55f, 0});
        auto* animator = c->AddComponent<Animator>();
        animator->SetRuntimeAnimatorController(AnimatorControllers::Load("ToddlerCharacter"));
        auto* mover = c->AddComponent<MyThirdPersonCharacter>();
        mover->m_JumpPower = 5;
        mover->m_GroundCheckDistance = mover->m_OrigGroundCheckDistance = 0.3f;
        mover->groundCheckLayer = mover->IgnorePuppetLayer = kMask;
        c->AddComponent<MyThirdPersonUserControl>();
    }
    w.System<InputSystem>().PressKey(KeyCode::W);
    for (int i = 0; i < kWarmupSteps; ++i) w.Step(kDt);
    return s;
}

void MovePlayers(benchmark::State& state) {
    Scene s = Build();
    for (auto _ : state) s.world->Step(kDt);
    World::Scope scope(s.world.get());
    double walked = 0;
    for (MyThirdPersonCharacter* m : s.world->FindObjectsOfType<MyThirdPersonCharacter>())
        walked += m->transform()->position().z;
    state.counters["mean_z"] = walked / kCharacters;  // how far they walked: the motion is the same every run
}

}  // namespace

BENCHMARK(MovePlayers)->Name("characters/move_players/16")->Iterations(kMeasuredSteps)->Unit(benchmark::kMicrosecond);
