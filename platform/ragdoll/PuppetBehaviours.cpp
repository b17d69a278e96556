/*
 * Decides how strongly a puppet is held to its animation while it stands, lies, falls or gets up.
 * In each fixed step the behaviours write behaviourPinWeight and behaviourMuscleWeight on the
 * puppet, which then drives its muscles with them. Contacts arrive between those steps and either
 * knock the puppet down or raise pinLoss_ on the muscle that was hit, which the balance step
 * lowers again. A fall unpins the balance behaviour and holds back getting up until it ends.
 */
#include "platform/ragdoll/PuppetBehaviours.h"

#include <cmath>

#include "platform/core/TypeBuilder.h"
#include "platform/ragdoll/RagdollBody.h"

namespace kw {

namespace {
// Prefers the muscle named "hips" and otherwise takes the first live entry of the list, so the
// result is null only for a null puppet or one without live muscles.
RagdollMuscle* RootMuscle(RagdollPuppet* p) {
    if (!p) return nullptr;
    if (RagdollMuscle* hips = p->GetMuscle("hips")) return hips;
    for (const auto& h : p->muscles)
        if (RagdollMuscle* m = h.get()) return m;
    return nullptr;
}

// Without a root body the speed reads as 0, which passes the speed test for getting up.
float RootSpeed(RagdollPuppet* p) {
    RagdollMuscle* m = RootMuscle(p);
    Rigidbody* rb = m ? m->rigidbody() : nullptr;
    return rb ? RagdollBody::Velocity(rb).magnitude() : 0.0f;
}

bool FallActive(RagdollPuppet* p) {
    for (const auto& h : p->behaviours())
        if (auto* f = dynamic_cast<PuppetFallBehaviour*>(h.get()); f && f->isActive()) return true;
    return false;
}
}  // namespace

void PuppetBehaviour::Reflect(TypeBuilder<PuppetBehaviour>& t) { t.Field("puppet", &PuppetBehaviour::puppet); }

void PuppetBalanceBehaviour::Reflect(TypeBuilder<PuppetBalanceBehaviour>& t) {
    t.Field("canGetUp", &PuppetBalanceBehaviour::canGetUp);
    t.Field("getUpDelay", &PuppetBalanceBehaviour::getUpDelay);
    t.Field("getUpMaxSpeed", &PuppetBalanceBehaviour::getUpMaxSpeed);
    t.Field("unpinnedMuscleWeight", &PuppetBalanceBehaviour::unpinnedMuscleWeight);
    t.Field("getUpBlendTime", &PuppetBalanceBehaviour::getUpBlendTime);
    t.Field("collisionThreshold", &PuppetBalanceBehaviour::collisionThreshold);
    t.Field("collisionResistance", &PuppetBalanceBehaviour::collisionResistance);
    t.Field("collisionLayers", &PuppetBalanceBehaviour::collisionLayers);
    t.Field("pinRegainSpeed", &PuppetBalanceBehaviour::pinRegainSpeed);
    t.Field("boostFalloff", &PuppetBalanceBehaviour::boostFalloff);
    t.Field("onLoseBalance", &PuppetBalanceBehaviour::onLoseBalance);
    t.Field("onGetUpProne", &PuppetBalanceBehaviour::onGetUpProne);
    t.Field("onGetUpSupine", &PuppetBalanceBehaviour::onGetUpSupine);
    // SetState is overloaded, so the cast picks the int version for reflection.
    t.Method("SetState", static_cast<void (PuppetBalanceBehaviour::*)(int)>(&PuppetBalanceBehaviour::SetState));
}

void PuppetBalanceBehaviour::SetState(State s) {
    if (static_cast<int>(s) < 0 || static_cast<int>(s) > 2) {
        world()->log().Error("PuppetBalanceBehaviour '" + name() + "': no state " + std::to_string(static_cast<int>(s)));
        return;
    }
    if (s == state_) return;
    State old = state_;
    state_ = s;
    // state_ is already stored here because UpdateFollowing reads it through Standing. A puppet
    // leaving the Puppet state thus has simulated bodies before the listeners below run.
    if (RagdollPuppet* p = puppet.get()) p->UpdateFollowing();
    switch (s) {
        case State::Unpinned:
            unpinnedTime_ = 0;
            getUpBlend_ = 0;
            onStateChanged.Invoke(static_cast<int>(s));
            if (old == State::Puppet || old == State::GetUp) onLoseBalance.Invoke();
            return;
        case State::GetUp:
            getUpBlend_ = 0;
            break;
        case State::Puppet:
            getUpBlend_ = 1;
            break;
    }
    onStateChanged.Invoke(static_cast<int>(s));
}

void PuppetBalanceBehaviour::Boost(float immunity, float impulseMultiplier) {
    if (!std::isfinite(immunity) || immunity < 0 || !std::isfinite(impulseMultiplier) || impulseMultiplier < 0) {
        world()->log().Error("PuppetBalanceBehaviour '" + name() + "': boost must be a finite value of 0 or more");
        return;
    }
    // Boosts do not add up: a weaker one leaves a stronger one in place, so 50 on top of 80 stays
    // 80.
    boostImmunity_ = Mathf::Max(boostImmunity_, immunity);
    boostImpulse_ = Mathf::Max(boostImpulse_, impulseMultiplier);
}

void PuppetBalanceBehaviour::GetUp() {
    RagdollPuppet* p = puppet.get();
    RagdollMuscle* hips = RootMuscle(p);
    Transform* root = p ? p->targetRoot.get() : nullptr;
    bool prone = false;
    if (hips && root) {
        Transform* bone = hips->transform();
        // forwardLocal_ and upLocal_ hold the character's front and up in the bone's frame at
        // binding, so turning them by the present rotation tells where belly and head point now.
        Vector3 belly = bone->rotation() * hips->forwardLocal_;
        Vector3 head = bone->rotation() * hips->upLocal_;
        prone = belly.y < 0;
        // Stand the character up where the body lies, facing along the body (head side when prone).
        Vector3 facing = prone ? head : -head;
        facing.y = 0;
        Vector3 at = bone->position();
        at.y = root->position().y;
        // A body that stands nearly upright leaves no horizontal direction to face, so the root
        // keeps its rotation.
        Quaternion rot = facing.sqrMagnitude() > 1e-6f ? Quaternion::LookRotation(facing.normalized()) : root->rotation();
        root->SetPositionAndRotation(at, rot);
    }
    // The root is moved before the state changes, so listeners find the character already where
    // the body lies. Without hips or a root nothing is moved and the supine event is raised.
    SetState(State::GetUp);
    if (prone) onGetUpProne.Invoke();
    else onGetUpSupine.Invoke();
}

void PuppetBalanceBehaviour::OnPuppetStep(float dt) {
    RagdollPuppet* p = puppet.get();
    if (!p) return;
    // The clamp keeps a long step from pushing a boost below 0. With a falloff of 1 and a step of
    // 0.02, a boost of 100 drops to 98.
    float decay = Mathf::Clamp01(boostFalloff * dt);
    boostImmunity_ -= boostImmunity_ * decay;
    boostImpulse_ -= boostImpulse_ * decay;
    // A dead puppet does not stand.
    if (p->state() == RagdollPuppet::State::Dead && state_ != State::Unpinned) SetState(State::Unpinned);
    switch (state_) {
        case State::Puppet:
            p->behaviourPinWeight = 1.0f;
            p->behaviourMuscleWeight = 1.0f;
            break;
        case State::Unpinned:
            // The time down keeps running during a fall, so getUpDelay may already be over when
            // the fall ends. An infinite delay is never reached.
            unpinnedTime_ += dt;
            p->behaviourPinWeight = 0.0f;
            p->behaviourMuscleWeight = unpinnedMuscleWeight;
            if (canGetUp && p->isAlive() && unpinnedTime_ >= getUpDelay && !FallActive(p) &&
                RootSpeed(p) < getUpMaxSpeed)
                GetUp();
            break;
        case State::GetUp:
            // With a blend time of 0.5 and a step of 0.02 the blend grows by 0.04 per step, about
            // 25 steps in all. A time of 0 finishes at once and avoids the division.
            getUpBlend_ = getUpBlendTime > 0 ? Mathf::Clamp01(getUpBlend_ + dt / getUpBlendTime) : 1.0f;
            p->behaviourPinWeight = getUpBlend_;
            p->behaviourMuscleWeight = Mathf::Lerp(unpinnedMuscleWeight, 1.0f, getUpBlend_);
            if (getUpBlend_ >= 1.0f) SetState(State::Puppet);
            break;
    }
    // Muscles loosened by contacts regain their pins.
    if (!p->pinsLoosened_) return;
    bool loosened = false;
    for (const auto& h : p->muscles)
        if (RagdollMuscle* m = h.get(); m && m->pinLoss_ > 0) {
            m->pinLoss_ = Mathf::Max(0.0f, m->pinLoss_ - pinRegainSpeed * dt);
            loosened |= m->pinLoss_ > 0;
        }
    p->pinsLoosened_ = loosened;
}

void PuppetBalanceBehaviour::OnMuscleCollision(RagdollMuscle* m, const Collision& c, bool) {
    RagdollPuppet* p = puppet.get();
    Collider* other = RagdollBody::CollisionCollider(c);
    if (!p || !other) return;
    GameObject* og = RagdollBody::ColliderObject(other);
    if (!collisionLayers.Contains(og->layer())) return;
    // A contact with a body part of this puppet never counts; one from another puppet counts with that
    // puppet's impulse boost.
    float mlp = 1.0f;
    if (RagdollMuscle* om = og->GetComponentInParent<RagdollMuscle>(true)) {
        RagdollPuppet* op = om->puppet.get();
        if (op == p) return;
        if (op)
            if (auto* ob = op->GetBehaviour<PuppetBalanceBehaviour>("Puppet")) mlp += ob->boostImpulseMultiplier();
    }
    float impulse = RagdollBody::CollisionImpulse(c) * mlp;
    // Written as a negated comparison so that a NaN impulse is dropped as well.
    if (!(impulse > collisionThreshold)) return;
    float impact = impulse - boostImmunity_;
    if (impact <= 0) return;
    // Only a standing puppet loses its balance here; while down or getting up, even a hard hit
    // just loosens the muscle.
    if (state_ == State::Puppet && impact > collisionResistance) {
        SetState(State::Unpinned);
        return;
    }
    if (collisionResistance > 0) {
        // The larger loss wins, so repeated contacts do not add up: an impact of 60 against a
        // resistance of 150 gives 0.4, and a later 30 leaves it there.
        m->pinLoss_ = Mathf::Clamp01(Mathf::Max(m->pinLoss_, impact / collisionResistance));
        if (m->pinLoss_ > 0) p->pinsLoosened_ = true;
    }
}

void PuppetFallBehaviour::Reflect(TypeBuilder<PuppetFallBehaviour>& t) {
    t.Field("stateName", &PuppetFallBehaviour::stateName);
    t.Field("transitionDuration", &PuppetFallBehaviour::transitionDuration);
    t.Field("blendSpeed", &PuppetFallBehaviour::blendSpeed);
    t.Field("blendMappingSpeed", &PuppetFallBehaviour::blendMappingSpeed);
    t.Field("writheHeight", &PuppetFallBehaviour::writheHeight);
    t.Field("writheVerticalSpeed", &PuppetFallBehaviour::writheVerticalSpeed);
    t.Field("minTime", &PuppetFallBehaviour::minTime);
    t.Field("maxEndVelocity", &PuppetFallBehaviour::maxEndVelocity);
    t.Field("fallMuscleWeight", &PuppetFallBehaviour::fallMuscleWeight);
    t.Field("onEnd", &PuppetFallBehaviour::onEnd);
    t.Method("Activate", &PuppetFallBehaviour::Activate);
}

void PuppetFallBehaviour::Activate() {
    RagdollPuppet* p = puppet.get();
    if (!p) {
        world()->log().Error("PuppetFallBehaviour '" + name() + "': no puppet to fall with");
        return;
    }
    // The flag is set before UpdateFollowing, which reads it through Standing to release the
    // bodies. Calling this during a fall restarts its time and blend.
    active_ = true;
    time_ = 0;
    blend_ = 0;
    p->UpdateFollowing();
    if (auto* balance = p->GetBehaviour<PuppetBalanceBehaviour>("Puppet"))
        balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
}

void PuppetFallBehaviour::OnPuppetStep(float dt) {
    RagdollPuppet* p = puppet.get();
    if (!active_ || !p) return;
    time_ += dt;
    // The weights are assigned, not multiplied, so among several behaviours the one stepped last
    // decides.
    p->behaviourPinWeight = 0.0f;
    p->behaviourMuscleWeight = fallMuscleWeight;
    RagdollMuscle* hips = RootMuscle(p);
    Rigidbody* rb = hips ? hips->rigidbody() : nullptr;
    Vector3 v = rb ? RagdollBody::Velocity(rb) : Vector3{};
    if (hips) {
        // Near the ground and not dropping fast: writhe; high up or dropping: fall.
        float h = RagdollBody::GroundDistance(hips->transform()->position(), writheHeight, LayerMask(-1), p->transform());
        // No ground within writheHeight gives infinity and thus 0. Hips at 0.5 of 2.5 give 0.8;
        // with a vertical speed of 0.5 against 1 the other factor is 0.5, so the blend heads for
        // 0.4.
        float byHeight = std::isfinite(h) && writheHeight > 0 ? 1.0f - Mathf::Clamp01(h / writheHeight) : 0.0f;
        float bySpeed = writheVerticalSpeed > 0 ? 1.0f - Mathf::Clamp01(std::fabs(v.y) / writheVerticalSpeed) : 1.0f;
        float mapped = byHeight * bySpeed;
        blend_ = Mathf::MoveTowards(blend_, mapped, Mathf::Max(blendSpeed, blendMappingSpeed) * dt);
    }
    if (time_ >= minTime && v.magnitude() < maxEndVelocity) {
        // Cleared before the event so that a listener may start a new fall. Without a hips body
        // the velocity is zero and minTime alone ends the fall.
        active_ = false;
        onEnd.Invoke();
    }
}

}  // namespace kw
