// Particle systems, simulated headless and deterministically: emission over time and on request, a cone
// or sphere emitter, gravity, lifetimes, and a collision module that traces each moving particle as a
// ray against a layer mask. Particles live in world space. Simulation runs once per frame on scaled time
// (or unscaled when asked), after the frame's routines; collision callbacks follow the whole step.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

struct Particle {
    Vector3 position{};
    Vector3 velocity{};
    Vector3 rotation3D{};  // Euler degrees
    float startSize = 1.0f;
    Color32 startColor{255, 255, 255, 255};
    // A particle made by code lives until it is replaced, unless given a lifetime.
    float remainingLifetime = Mathf::Infinity;
    float startLifetime = Mathf::Infinity;
};

struct ParticleCollisionEvent {
    Vector3 intersection{};
    Vector3 normal{};
    Vector3 velocity{};  // of the particle when it hit
    Handle<GameObject> other;
    Handle<Component> colliderComponent;
};

// What a particle trace hits. The physics facility answers through FxSystem::tracer.
struct ParticleTraceHit {
    Vector3 point{};
    Vector3 normal{};
    float distance = 0;
    GameObject* object = nullptr;
    Component* collider = nullptr;
};
using ParticleTracer = std::function<bool(const Ray& ray, float maxDistance, int layerMask, ParticleTraceHit& hit)>;

enum class ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };
enum class ParticleShape { Cone = 0, Sphere = 1 };

class ParticleSystem : public Component {
    KW_COMPONENT(ParticleSystem, Component)

    // Main settings.
    float duration = 5.0f;
    bool loop = true;
    bool playOnAwake = true;
    float startLifetime = 5.0f;
    float startSpeed = 5.0f;
    float startSize = 1.0f;
    Color startColor = Color::white();
    int maxParticles = 1000;
    float gravityModifier = 0.0f;
    bool useUnscaledTime = false;
    // Emission and shape.
    float rateOverTime = 10.0f;
    ParticleShape shape = ParticleShape::Cone;
    float shapeAngle = 25.0f;  // cone half-angle, degrees
    float shapeRadius = 0.0f;  // emission from a sphere (or disc under a cone) of this radius
    // Collision module.
    bool collisionEnabled = false;
    LayerMask collidesWith = LayerMask(-1);
    bool sendCollisionMessages = true;
    float lifetimeLoss = 1.0f;  // share of the start lifetime lost per hit; 1 ends the particle
    float bounce = 0.5f;
    // Trigger colliders stop particles too (a spray that puts out what it reaches).
    bool collidesWithTriggers = false;

    void Play(bool withChildren = true);
    void Stop(bool withChildren = true,
              ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
    void Pause(bool withChildren = true);
    void Clear(bool withChildren = true);
    // Emits n particles now (also while stopped; the system then simulates them).
    void Emit(int count);

    bool isPlaying() const { return playing_ && !paused_; }
    bool isEmitting() const { return playing_ && emitting_ && !paused_; }
    bool isPaused() const { return paused_; }
    bool isStopped() const { return !playing_ && !paused_; }
    bool IsAlive() const { return isEmitting() || !particles_.empty(); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    float time() const { return static_cast<float>(time_); }

    // The live particles, read and replaced whole.
    int GetParticles(std::vector<Particle>& out) const;
    const std::vector<Particle>& particles() const { return particles_; }
    void SetParticles(const std::vector<Particle>& in, int size = -1);

    // The collision events of the last simulation step with `other` (all of them when null).
    int GetCollisionEvents(GameObject* other, std::vector<ParticleCollisionEvent>& out) const;
    int collisionEventCount() const { return static_cast<int>(events_.size()); }

    // Advances the simulation; the facility calls it once per frame.
    void Simulate(float dt);

    void OnEnable() override;
    void OnDisable() override;

private:
    // Zero-argument forms for calls by name (scene triggers, animation events).
    void PlayByName() { Play(); }
    void StopByName() { Stop(); }
    void ClearByName() { Clear(); }
    void EmitOne();
    std::vector<Particle> particles_;
    std::vector<ParticleCollisionEvent> events_;
    double time_ = 0;
    double emitAccumulator_ = 0;
    bool playing_ = false;
    bool emitting_ = false;
    bool paused_ = false;
};

// Simulates the enabled particle systems of a World and dispatches their collision messages.
class FxSystem : public WorldSystem {
public:
    FxSystem();
    // Traces particles for the collision module; physics ray casts by default (tests may replace it).
    // Null: collision modules hit nothing.
    ParticleTracer tracer;
    // The same for systems that collide with triggers.
    ParticleTracer triggerTracer;
    void OnFrameAnimate(float dt) override;
    void Add(ParticleSystem* ps);
    void Remove(ParticleSystem* ps);
    size_t systemCount() const { return systems_.size(); }

private:
    friend class ParticleSystem;
    struct Pending {
        Handle<ParticleSystem> system;
        Handle<GameObject> other;
    };
    std::vector<Handle<ParticleSystem>> systems_;
    std::vector<Pending> pending_;
};

}  // namespace kw
