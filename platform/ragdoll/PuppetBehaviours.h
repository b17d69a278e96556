// Behaviours of a ragdoll puppet, on the children of its "Behaviours" object: the balance behaviour
// ("Puppet": standing pinned, knocked down, getting up) and the fall behaviour ("Fall": a limp fall that
// ends once the body comes to rest).
#pragma once

#include "platform/core/Core.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

class PuppetBehaviour : public Behaviour {
    KW_COMPONENT(PuppetBehaviour, Behaviour)
    // The puppet this behaviour serves (set by the puppet when it wakes).
    Handle<RagdollPuppet> puppet;
    // Called by the puppet every fixed step before it drives its muscles.
    virtual void OnPuppetStep(float) {}
    virtual void OnMuscleCollision(RagdollMuscle*, const Collision&, bool) {}
};

class PuppetBalanceBehaviour : public PuppetBehaviour {
    KW_COMPONENT(PuppetBalanceBehaviour, PuppetBehaviour)
    enum class State { Puppet = 0, Unpinned = 1, GetUp = 2 };

    // May get up once the delay has passed.
    bool canGetUp = true;
    // Seconds down before getting up (+infinity: never).
    float getUpDelay = 1.0f;
    // The body must be slower than this (m/s, hips) to get up.
    float getUpMaxSpeed = 0.5f;
    // Muscle weight multiplier while unpinned (0 limp).
    float unpinnedMuscleWeight = 0.5f;
    // Seconds to blend the pins back in while getting up.
    float getUpBlendTime = 0.5f;
    // Contacts of a muscle with an impulse (N s) at or below the threshold are ignored; above it, an
    // impulse that exceeds the resistance (less the boost immunity) unpins; softer ones loosen that
    // muscle's pin for a moment.
    float collisionThreshold = 0.0f;
    float collisionResistance = 150.0f;
    // Contacts with these layers count.
    LayerMask collisionLayers{-1};
    // Pin weight a loosened muscle regains per second.
    float pinRegainSpeed = 1.0f;
    // Boosts fall back towards 0 at this rate (per second, exponential).
    float boostFalloff = 1.0f;

    Event<> onLoseBalance;
    Event<> onGetUpProne;
    Event<> onGetUpSupine;
    // Every change of state, with the new state as int.
    Event<int> onStateChanged;

    State state() const { return state_; }
    void SetState(State s);
    void SetState(int s) { SetState(static_cast<State>(s)); }
    // Raises the resistance to losing balance and the impulse multiplier; both decay over time.
    void Boost(float immunity, float impulseMultiplier);
    float boostImmunity() const { return boostImmunity_; }
    float boostImpulseMultiplier() const { return boostImpulse_; }
    float unpinnedTime() const { return unpinnedTime_; }

    void OnPuppetStep(float dt) override;
    void OnMuscleCollision(RagdollMuscle* m, const Collision& c, bool enter) override;

private:
    void GetUp();
    State state_ = State::Puppet;
    float unpinnedTime_ = 0;
    float getUpBlend_ = 1;
    float boostImmunity_ = 0;
    float boostImpulse_ = 0;
};

class PuppetFallBehaviour : public PuppetBehaviour {
    KW_COMPONENT(PuppetFallBehaviour, PuppetBehaviour)
    // The animator state the fall plays, and how it blends between falling and writhing on the ground.
    std::string stateName = "Falling";
    float transitionDuration = 0.7f;
    float blendSpeed = 3.0f;
    float blendMappingSpeed = 1.0f;
    // Below this height of the hips above the ground the fall blends into writhing.
    float writheHeight = 2.5f;
    // Vertical hips speed (m/s) mapped to full writhing.
    float writheVerticalSpeed = 1.0f;
    // The fall lasts at least this long and ends once the hips are slower than maxEndVelocity.
    float minTime = 1.0f;
    float maxEndVelocity = 0.4f;
    // Muscle weight multiplier while falling.
    float fallMuscleWeight = 0.3f;

    Event<> onEnd;

    // Starts a fall: the puppet goes limp and unpinned until the body rests.
    void Activate();
    bool isActive() const { return active_; }
    // 0 falling, 1 writhing (the mix the animator plays).
    float blend() const { return blend_; }
    float activeTime() const { return time_; }

    void OnPuppetStep(float dt) override;

private:
    bool active_ = false;
    float time_ = 0;
    float blend_ = 0;
};

}  // namespace kw
