/*
 * Turns particle collisions into decals. SplatOnCollision collects the events of a collision and
 * passes each to the pool, which writes one slot of its ring and then hands the whole ring to its
 * particle system. Start sizes the ring, and hits that arrive while it is empty are dropped.
 */
#include "services/ParticleDecals.h"

namespace kw {

void ParticleDecalPool::Reflect(TypeBuilder<ParticleDecalPool>& t) {
    t.Field("maxDecals", &ParticleDecalPool::maxDecals);
    t.Field("decalSizeMin", &ParticleDecalPool::decalSizeMin);
    t.Field("decalSizeMax", &ParticleDecalPool::decalSizeMax);
}

void ParticleDecalPool::Start() {
    decalParticleSystem = GetComponent<ParticleSystem>();
    if (maxDecals < 0) {
        Debug::LogError("ParticleDecalPool on " + gameObject()->name() + ": maxDecals is negative; no decals");
        maxDecals = 0;
    }
    // Both vectors get the same length because DisplayParticles indexes them with one counter.
    // Slots not yet hit keep size 0 and a transparent colour.
    particleData.assign(static_cast<size_t>(maxDecals), ParticleDecalData());
    particles.assign(static_cast<size_t>(maxDecals), Particle());
}

void ParticleDecalPool::ParticleHit(const ParticleCollisionEvent& particleCollisionEvent, const Gradient& colorGradient) {
    if (particleData.empty()) return;
    SetParticleData(particleCollisionEvent, colorGradient);
    DisplayParticles();
}

void ParticleDecalPool::SetParticleData(const ParticleCollisionEvent& e, const Gradient& colorGradient) {
    // The index wraps before the write, so between hits it may equal the size. With maxDecals 3
    // the fourth hit finds index 3, returns to slot 0 and replaces the oldest splat.
    if (particleDecalDataIndex >= static_cast<int>(particleData.size())) particleDecalDataIndex = 0;
    ParticleDecalData& d = particleData[static_cast<size_t>(particleDecalDataIndex)];
    d.position = e.intersection;
    Vector3 euler = Quaternion::LookRotation(e.normal).eulerAngles();
    // The rotation faces along the surface normal; a random roll about that axis keeps the splats
    // from looking alike.
    euler.z = static_cast<float>(Random::Range(0, 360));
    d.rotation = euler;
    d.size = Random::Range(decalSizeMin, decalSizeMax);
    d.color = colorGradient.Evaluate(Random::Range(0.0f, 1.0f));
    ++particleDecalDataIndex;
}

void ParticleDecalPool::DisplayParticles() {
    for (size_t i = 0; i < particleData.size(); ++i) {
        particles[i].position = particleData[i].position;
        particles[i].rotation3D = particleData[i].rotation;
        particles[i].startSize = particleData[i].size;
        particles[i].startColor = Color32(particleData[i].color);
    }
    if (ParticleSystem* ps = decalParticleSystem.get()) ps->SetParticles(particles, static_cast<int>(particles.size()));
}

void SplatOnCollision::Reflect(TypeBuilder<SplatOnCollision>& t) {
    t.Field("particleLauncher", &SplatOnCollision::particleLauncher);
    t.Field("particleColorGradient", &SplatOnCollision::particleColorGradient);
    t.Field("dropletDecalPool", &SplatOnCollision::dropletDecalPool);
}

void SplatOnCollision::OnParticleCollision(GameObject* other) {
    ParticleSystem* launcher = particleLauncher.get();
    ParticleDecalPool* pool = dropletDecalPool.get();
    if (!launcher || !pool) return;
    int n = launcher->GetCollisionEvents(other, collisionEvents);
    // Bounded by the vector as well as by the returned count, so the index stays inside
    // collisionEvents.
    for (int i = 0; i < n && i < static_cast<int>(collisionEvents.size()); ++i) pool->ParticleHit(collisionEvents[i], particleColorGradient);
}

}  // namespace kw
