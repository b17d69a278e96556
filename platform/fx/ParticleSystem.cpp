/*
 * Emits, moves and collides particles one frame at a time. Enabling a system adds it to the
 * world's FxSystem, whose frame step calls Simulate on each live entry. Simulate emits, ages,
 * traces and compacts the particle list, and queues contacts in the pending list that the two
 * classes share. Once the systems have stepped, that queue is delivered to both objects of a
 * contact. The playing flag can outlast the emitting flag, so particles already in flight finish
 * their lives.
 */
#include "platform/fx/ParticleSystem.h"

#include "platform/physics/Physics.h"

#include <algorithm>
#include <cmath>

namespace kw {

void ParticleSystem::Reflect(TypeBuilder<ParticleSystem>& t) {
    t.Field("duration", &ParticleSystem::duration);
    t.Field("loop", &ParticleSystem::loop);
    t.Field("playOnAwake", &ParticleSystem::playOnAwake);
    t.Field("startLifetime", &ParticleSystem::startLifetime);
    t.Field("startSpeed", &ParticleSystem::startSpeed);
    t.Field("startSize", &ParticleSystem::startSize);
    t.Field("startColor", &ParticleSystem::startColor);
    t.Field("maxParticles", &ParticleSystem::maxParticles);
    t.Field("gravityModifier", &ParticleSystem::gravityModifier);
    t.Field("useUnscaledTime", &ParticleSystem::useUnscaledTime);
    t.Field("rateOverTime", &ParticleSystem::rateOverTime);
    t.Field("shape", &ParticleSystem::shape);
    t.Field("shapeAngle", &ParticleSystem::shapeAngle);
    t.Field("shapeRadius", &ParticleSystem::shapeRadius);
    t.Field("collisionEnabled", &ParticleSystem::collisionEnabled);
    t.Field("collidesWith", &ParticleSystem::collidesWith);
    t.Field("sendCollisionMessages", &ParticleSystem::sendCollisionMessages);
    t.Field("lifetimeLoss", &ParticleSystem::lifetimeLoss);
    t.Field("bounce", &ParticleSystem::bounce);
    t.Field("collidesWithTriggers", &ParticleSystem::collidesWithTriggers);
    // Calls by name go through wrappers that use the default arguments, so they reach children
    // too, and Stop lets live particles finish.
    t.Method("Play", &ParticleSystem::PlayByName);
    t.Method("Stop", &ParticleSystem::StopByName);
    t.Method("Clear", &ParticleSystem::ClearByName);
    t.Method("Emit", &ParticleSystem::Emit);
}

namespace {
// With children, fn reaches self only as part of the returned list; there is no separate call for
// it.
template <class Fn>
void ForSelfAndChildren(ParticleSystem* self, bool withChildren, Fn fn) {
    if (!withChildren) {
        fn(self);
        return;
    }
    for (ParticleSystem* p : self->gameObject()->GetComponentsInChildren<ParticleSystem>(true)) fn(p);
}
}  // namespace

void ParticleSystem::OnEnable() {
    world()->System<FxSystem>().Add(this);
    // Starts this system alone, since each child follows its own playOnAwake when it is enabled.
    if (playOnAwake) Play(false);
}

// A deactivated system stops and drops its particles; activated again it starts afresh.
void ParticleSystem::OnDisable() {
    if (FxSystem* fx = world()->FindSystem<FxSystem>()) fx->Remove(this);
    particles_.clear();
    events_.clear();
    playing_ = emitting_ = paused_ = false;
}

void ParticleSystem::Play(bool withChildren) {
    ForSelfAndChildren(this, withChildren, [](ParticleSystem* p) {
        // Resuming returns before the resets below, so emission time and the fractional particle
        // carry on where they stood.
        if (p->paused_) {
            p->paused_ = false;
            return;
        }
        // Repeated calls don't restart the duration. A system that stopped emitting but still has
        // particles passes this test and begins a new cycle alongside them.
        if (p->playing_ && p->emitting_) return;
        p->playing_ = true;
        p->emitting_ = true;
        p->time_ = 0;
        p->emitAccumulator_ = 0;
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
    ForSelfAndChildren(this, withChildren, [behavior](ParticleSystem* p) {
        p->emitting_ = false;
        // Left paused, Simulate would return early and the remaining particles would hang frozen
        // instead of dying out.
        p->paused_ = false;
        if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) {
            p->particles_.clear();
            p->playing_ = false;
        } else if (p->particles_.empty()) {
            p->playing_ = false;
        }
        p->time_ = 0;
    });
}

void ParticleSystem::Pause(bool withChildren) {
    ForSelfAndChildren(this, withChildren, [](ParticleSystem* p) {
        // A stopped system must not become paused, or the next Play would merely lift the pause
        // and start nothing.
        if (p->playing_) p->paused_ = true;
    });
}

void ParticleSystem::Clear(bool withChildren) {
    ForSelfAndChildren(this, withChildren, [](ParticleSystem* p) { p->particles_.clear(); });
}

void ParticleSystem::Emit(int count) {
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) EmitOne();
    // Sets playing without emitting, so a stopped system moves this burst, adds no more and stops
    // when the last particle dies.
    if (!particles_.empty()) playing_ = true;
}

void ParticleSystem::EmitOne() {
    // At the limit the new particle is dropped and no older one makes room; a negative limit
    // counts as zero.
    if (static_cast<int>(particles_.size()) >= std::max(0, maxParticles)) return;
    RandomSource& rng = world()->random();
    const Transform* t = transform();
    Vector3 localDir = Vector3::forward();
    Vector3 localPos{};
    if (shape == ParticleShape::Sphere) {
        localDir = rng.onUnitSphere();
        localPos = localDir * (shapeRadius * rng.value());
    } else {
        // A direction inside the cone: uniform angle about the axis, spread up to the half-angle.
        float spread = Mathf::Clamp(std::isfinite(shapeAngle) ? shapeAngle : 0.0f, 0.0f, 90.0f) * rng.value();
        float around = rng.Range(0.0f, 360.0f);
        // The tilt must come first: spinning forward about itself changes nothing. With a spread
        // of 12.5 degrees, the spin then picks the side towards which the direction leans.
        localDir = Quaternion::AngleAxis(around, Vector3::forward()) * (Quaternion::AngleAxis(spread, Vector3::right()) * Vector3::forward());
        Vector2 disc = rng.insideUnitCircle() * shapeRadius;
        localPos = {disc.x, disc.y, 0};
    }
    Particle p;
    // Placed in world space once, at birth, so moving the transform later doesn't drag existing
    // particles along.
    p.position = t->position() + t->rotation() * localPos;
    float speed = std::isfinite(startSpeed) ? startSpeed : 0.0f;
    p.velocity = t->rotation() * localDir * speed;
    p.startSize = std::isfinite(startSize) ? startSize : 1.0f;
    p.startColor = Color32(startColor);
    // A lifetime of zero means the next ageing pass drops the particle before it moves; an
    // infinite setting ends up here too.
    p.startLifetime = std::isfinite(startLifetime) && startLifetime > 0 ? startLifetime : 0.0f;
    p.remainingLifetime = p.startLifetime;
    particles_.push_back(p);
}

int ParticleSystem::GetParticles(std::vector<Particle>& out) const {
    out = particles_;
    return static_cast<int>(particles_.size());
}

void ParticleSystem::SetParticles(const std::vector<Particle>& in, int size) {
    // A negative size takes the whole input. With 8 particles given, size 5 and maxParticles 3,
    // the two limits leave 3.
    size_t n = size < 0 ? in.size() : std::min(in.size(), static_cast<size_t>(size));
    n = std::min(n, static_cast<size_t>(std::max(0, maxParticles)));
    particles_.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
    if (!particles_.empty()) playing_ = true;
}

int ParticleSystem::GetCollisionEvents(GameObject* other, std::vector<ParticleCollisionEvent>& out) const {
    out.clear();
    for (const auto& e : events_)
        if (!other || e.other.get() == other) out.push_back(e);
    return static_cast<int>(out.size());
}

void ParticleSystem::Simulate(float dt) {
    // Cleared before the early return, so a paused or stopped step reports no contacts instead of
    // repeating old ones.
    events_.clear();
    // Written as a negated comparison so that a NaN step is rejected along with zero and negative
    // ones.
    if (!playing_ || paused_ || !(dt > 0.0f) || !std::isfinite(dt)) return;

    if (emitting_) {
        time_ += dt;
        float rate = std::isfinite(rateOverTime) && rateOverTime > 0 ? rateOverTime : 0.0f;
        float dur = std::isfinite(duration) && duration > 0 ? duration : 0.0f;
        // Emission stops at the end of a non-looping duration; only the time inside it emits.
        double emitDt = dt;
        // With duration 5, a step of 0.05 that brings the time to 5.02 emits for 0.03 only. The
        // floor at zero covers a duration lowered below the time already run.
        if (!loop && time_ >= dur) emitDt = std::max(0.0, dt - (time_ - dur));
        emitAccumulator_ += rate * emitDt;
        // A hair under a whole particle counts as one, so steady rates emit on exact frames.
        int n = static_cast<int>(emitAccumulator_ + 1e-6);
        // The fraction carries over: 2.5 emits 2 and keeps 0.5. The floor absorbs the slightly
        // negative remainder that the rounding allowance can leave.
        emitAccumulator_ = std::max(0.0, emitAccumulator_ - n);
        for (int i = 0; i < n; ++i) EmitOne();
        if (time_ >= dur) {
            // The remainder keeps the overshoot for the next cycle. A zero duration is excluded
            // because fmod by zero gives NaN; such a loop simply keeps emitting.
            if (loop && dur > 0) time_ = std::fmod(time_, dur);
            else if (!loop) emitting_ = false;
        }
    }

    FxSystem& fx = world()->System<FxSystem>();
    // Without a trigger tracer the ordinary one is used; if the chosen tracer is empty, particles
    // move untraced.
    const ParticleTracer& tracer = collidesWithTriggers && fx.triggerTracer ? fx.triggerTracer : fx.tracer;
    const bool trace = collisionEnabled && tracer;
    const Vector3 gravity = Vector3(0, -9.81f, 0) * (std::isfinite(gravityModifier) ? gravityModifier : 0.0f);
    // Survivors are packed to the front in their order. keep never passes i, so no unread particle
    // is overwritten.
    size_t keep = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.remainingLifetime -= dt;
        if (p.remainingLifetime <= 0.0f) continue;
        // Gravity acts before the move: with a modifier of 1 and a step of 0.1, a resting particle
        // gains 0.981 downwards and falls 0.0981 at once.
        p.velocity += gravity * dt;
        Vector3 step = p.velocity * dt;
        float dist = step.magnitude();
        bool alive = true;
        ParticleTraceHit hit;
        // A zero step has no direction to trace, and a hit without an object counts as free
        // movement.
        if (trace && dist > 0.0f && tracer(Ray(p.position, step), dist, collidesWith.value, hit) && hit.object) {
            ParticleCollisionEvent e;
            e.intersection = hit.point;
            e.normal = hit.normal;
            e.velocity = p.velocity;
            e.other = hit.object;
            e.colliderComponent = hit.collider;
            events_.push_back(e);
            bool known = false;
            // Twenty particles striking one object record twenty events but queue a single message
            // for the pair.
            for (const auto& q : fx.pending_)
                if (q.system == this && q.other == e.other) known = true;
            if (sendCollisionMessages && !known) fx.pending_.push_back({Handle<ParticleSystem>(this), e.other});
            float loss = std::isfinite(lifetimeLoss) ? lifetimeLoss : 1.0f;
            if (loss >= 1.0f) {
                alive = false;
            } else {
                // With a start lifetime of 5 and a loss of 0.2, each hit costs 1. Infinite
                // lifetimes are skipped, as zero times infinity would give NaN.
                if (std::isfinite(p.startLifetime)) p.remainingLifetime -= loss * p.startLifetime;
                alive = p.remainingLifetime > 0.0f;
            }
            if (alive) {
                Vector3 n = hit.normal.normalized();
                // Mirrors the velocity about the surface, then scales it: (3, -4, 0) on an upward
                // normal with bounce 0.5 becomes (1.5, 2, 0).
                p.velocity = (p.velocity - n * (2.0f * Vector3::Dot(p.velocity, n))) * bounce;
                // Lifted slightly off the surface so the next trace doesn't start on it; the rest
                // of this step's travel is dropped.
                p.position = hit.point + n * 1e-3f;
            }
        } else {
            p.position += step;
        }
        if (alive) particles_[keep++] = p;
    }
    particles_.resize(keep);
    if (!emitting_ && particles_.empty()) playing_ = false;
}

namespace {
ParticleTracer PhysicsTracer(QueryTriggerInteraction triggers) {
    return [triggers](const Ray& ray, float maxDistance, int layerMask, ParticleTraceHit& out) {
        RaycastHit hit;
        if (!Physics::Raycast(ray, hit, maxDistance, layerMask, triggers)) return false;
        out.point = hit.point;
        out.normal = hit.normal;
        out.distance = hit.distance;
        // The collider may be null here; the object is then null too, and Simulate ignores the
        // hit.
        Collider* c = hit.collider.get();
        out.collider = c;
        out.object = c ? c->gameObject() : nullptr;
        return true;
    };
}
}  // namespace

FxSystem::FxSystem()
    : tracer(PhysicsTracer(QueryTriggerInteraction::Ignore)), triggerTracer(PhysicsTracer(QueryTriggerInteraction::Collide)) {}

void FxSystem::Add(ParticleSystem* ps) {
    Handle<ParticleSystem> h(ps);
    // A second entry would simulate the system twice per frame.
    if (std::find(systems_.begin(), systems_.end(), h) == systems_.end()) systems_.push_back(h);
}

void FxSystem::Remove(ParticleSystem* ps) { std::erase(systems_, Handle<ParticleSystem>(ps)); }

void FxSystem::OnFrameAnimate(float dt) {
    const Clock& clock = world()->clock();
    bool dead = false;
    for (size_t i = 0; i < systems_.size(); ++i) {
        ParticleSystem* ps = systems_[i].get();
        // Dead handles are only noted here and erased after the loop, which keeps the indices
        // valid.
        if (!ps) { dead = true; continue; }
        ps->Simulate(ps->useUnscaledTime ? clock.unscaledDeltaTime : dt);
    }
    if (dead) std::erase_if(systems_, [](const Handle<ParticleSystem>& h) { return !h; });
    if (pending_.empty()) return;
    // Gathered during the step, dispatched after it: both sides hear of the contact.
    std::vector<Pending> now;
    // Contacts queued while callbacks run land in the emptied list and wait for the next dispatch,
    // leaving the loop's own list untouched.
    now.swap(pending_);
    for (const Pending& p : now) {
        ParticleSystem* ps = p.system.get();
        GameObject* other = p.other.get();
        if (!ps || !other) continue;
        GameObject* self = ps->gameObject();
        Handle<GameObject> hs(self);
        // A callback may destroy or deactivate either object or change its components, so handles,
        // size and active state are checked again before each call.
        for (size_t i = 0; hs && p.other && i < self->components().size(); ++i) {
            if (!self->activeInHierarchy()) break;
            self->components()[i]->OnParticleCollision(other);
        }
        // This side still hears of the contact if the first loop deactivated self, but not if it
        // destroyed self.
        for (size_t i = 0; hs && p.other && i < other->components().size(); ++i) {
            if (!other->activeInHierarchy()) break;
            other->components()[i]->OnParticleCollision(self);
        }
    }
}

}  // namespace kw
