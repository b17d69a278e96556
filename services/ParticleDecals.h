// Splat decals fed by particle collisions: a ring of the latest `maxDecals` splats drawn as the particles
// of one particle system, the oldest overwritten first.
#pragma once

#include <vector>

#include "platform/core/Core.h"
#include "platform/fx/ParticleSystem.h"
#include "services/Gradient.h"

namespace kw {

struct ParticleDecalData {
    Vector3 position{};
    float size = 0.0f;
    Vector3 rotation{};  // Euler degrees
    Color color{0, 0, 0, 0};
};

class ParticleDecalPool : public Behaviour {
    KW_COMPONENT(ParticleDecalPool, Behaviour)
public:
    int maxDecals = 100;
    float decalSizeMin = 0.5f;
    float decalSizeMax = 1.5f;
    Handle<ParticleSystem> decalParticleSystem;
    int particleDecalDataIndex = 0;
    std::vector<ParticleDecalData> particleData;
    std::vector<Particle> particles;

    void Start() override;
    void ParticleHit(const ParticleCollisionEvent& particleCollisionEvent, const Gradient& colorGradient);

private:
    void SetParticleData(const ParticleCollisionEvent& e, const Gradient& colorGradient);
    void DisplayParticles();
};

class SplatOnCollision : public Behaviour {
    KW_COMPONENT(SplatOnCollision, Behaviour)
public:
    Handle<ParticleSystem> particleLauncher;
    Gradient particleColorGradient;
    Handle<ParticleDecalPool> dropletDecalPool;
    std::vector<ParticleCollisionEvent> collisionEvents;

    void OnParticleCollision(GameObject* other) override;
};

}  // namespace kw
