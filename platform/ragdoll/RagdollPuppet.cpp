/*
 * Makes a chain of physics bodies follow an animated skeleton. Awake gathers the muscles and binds
 * each to its target, recording the offset between them; every fixed step then lets the behaviours
 * set their weights, decides whether the bodies merely follow, and drives them. Following or
 * kinematic bodies are moved onto their targets, while simulated ones get velocities that pull
 * them there. Mode, life state, holds and behaviour states all feed that decision, so whatever
 * changes one of them calls UpdateFollowing.
 */
#include "platform/ragdoll/RagdollPuppet.h"

#include <cmath>

#include "platform/core/TypeBuilder.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollBody.h"

namespace kw {

namespace {
// Rotation as a vector: axis times angle in radians (shortest way).
Vector3 RotationVector(Quaternion q) {
    // q and -q are the same rotation, and a positive w picks the shorter one. A turn of 270
    // degrees has w = -0.707; negated, it becomes 90 degrees the other way, a vector of length
    // 1.571.
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Almost no rotation has no usable axis, and dividing by s would blow up.
    if (s < 1e-6f) return {};
    float angle = 2.0f * std::atan2(s, q.w);
    return Vector3{q.x, q.y, q.z} * (angle / s);
}
}  // namespace

void RagdollMuscle::Reflect(TypeBuilder<RagdollMuscle>& t) {
    t.Field("target", &RagdollMuscle::target);
    t.Field("pinWeight", &RagdollMuscle::pinWeight);
    t.Field("muscleWeight", &RagdollMuscle::muscleWeight);
    t.Field("puppet", &RagdollMuscle::puppet);
    t.Method("ClearVelocities", &RagdollMuscle::ClearVelocities);
    t.Method("Reset", &RagdollMuscle::Reset);
    t.Method("FixTargetToBone", &RagdollMuscle::FixTargetToBone);
    t.Method("SetCollidersEnabled", &RagdollMuscle::SetCollidersEnabled);
}

// Looks upwards from the collider's object, so a collider on a child without a muscle still finds
// its bone.
RagdollMuscle* RagdollMuscle::FromCollider(Collider* c) {
    GameObject* go = c ? RagdollBody::ColliderObject(c) : nullptr;
    return go ? go->GetComponentInParent<RagdollMuscle>(true) : nullptr;
}

Rigidbody* RagdollMuscle::rigidbody() const {
    // The body is cached after the first success; an empty handle leads to a new lookup, so a body
    // added later is found.
    if (Component* c = body_.get()) return RagdollBody::AsBody(c);
    Rigidbody* rb = RagdollBody::Find(gameObject());
    if (rb) body_ = RagdollBody::AsComponent(rb);
    return rb;
}
Joint* RagdollMuscle::joint() const { return RagdollBody::FindJoint(gameObject()); }
std::vector<Collider*> RagdollMuscle::colliders() const { return RagdollBody::OwnColliders(gameObject()); }

void RagdollMuscle::Bind(RagdollPuppet* owner, RagdollMuscle* parent) {
    puppet = owner;
    parent_ = parent;
    if (Transform* t = target.get()) {
        // The bone's pose is stored in the target's frame, so target pose times offset gives the
        // wanted bone pose later. Bone and target must therefore be in matching poses when this
        // runs, or the mismatch is kept for good.
        Quaternion inv = Quaternion::Inverse(t->rotation());
        offsetPos_ = inv * (transform()->position() - t->position());
        offsetRot_ = inv * transform()->rotation();
        bound_ = true;
    } else {
        bound_ = false;
    }
    Transform* frame = owner->targetRoot.get() ? owner->targetRoot.get() : owner->transform();
    // Keeps the character's front and up in bone space, whatever way the bone's own axes point.
    // Getting up uses them to tell belly from back.
    Quaternion invBone = Quaternion::Inverse(transform()->rotation());
    forwardLocal_ = invBone * frame->forward();
    upLocal_ = invBone * frame->up();
    if (!bound_) {
        world()->log().Warning("Ragdoll muscle '" + name() + "' has no animated target; it is not driven");
    }
}

Vector3 RagdollMuscle::TargetPosition() const {
    Transform* t = target.get();
    // An unbound muscle reports its own position as the target, so the error is zero and nothing
    // pulls it.
    if (!t || !bound_) return transform()->position();
    return t->position() + t->rotation() * offsetPos_;
}

Quaternion RagdollMuscle::TargetRotation() const {
    Transform* t = target.get();
    if (!t || !bound_) return transform()->rotation();
    return (t->rotation() * offsetRot_).normalized();
}

void RagdollMuscle::ClearVelocities() {
    if (Rigidbody* rb = rigidbody()) {
        RagdollBody::SetVelocity(rb, {});
        RagdollBody::SetAngularVelocity(rb, {});
    }
}

void RagdollMuscle::Reset() {
    // Placement comes first, then the stop, so the body rests at its target. An unbound muscle
    // stays where it is and only stops.
    FixBoneToTarget();
    ClearVelocities();
}

void RagdollMuscle::SetCollidersEnabled(bool on) {
    for (Collider* c : colliders()) RagdollBody::SetColliderEnabled(c, on);
}

void RagdollMuscle::FixTargetToBone() {
    Transform* t = target.get();
    if (!t || !bound_) return;
    // Solves the binding equation for the target: bone = target * offset, so target = bone *
    // inverse(offset). The position needs this new rotation, hence the order.
    Quaternion rot = (transform()->rotation() * Quaternion::Inverse(offsetRot_)).normalized();
    t->SetPositionAndRotation(transform()->position() - rot * offsetPos_, rot);
}

void RagdollMuscle::FixBoneToTarget() {
    if (!target.get() || !bound_) return;
    Vector3 p = TargetPosition();
    Quaternion q = TargetRotation();
    if (Rigidbody* rb = rigidbody()) RagdollBody::Place(rb, p, q);
    else transform()->SetPositionAndRotation(p, q);
}

void RagdollMuscle::OnCollisionEnter(const Collision& c) {
    if (RagdollPuppet* p = puppet.get()) p->OnMuscleCollision(this, c, true);
}

void RagdollMuscle::OnCollisionStay(const Collision& c) {
    // Lasting contacts are passed on like new ones, with false to tell them apart, so a steady
    // press can loosen a pin as well.
    if (RagdollPuppet* p = puppet.get()) p->OnMuscleCollision(this, c, false);
}

void RagdollPuppet::Reflect(TypeBuilder<RagdollPuppet>& t) {
    t.Field("targetRoot", &RagdollPuppet::targetRoot);
    t.Field("muscles", &RagdollPuppet::muscles);
    t.Field("mode", &RagdollPuppet::mode_);
    t.Field("state", &RagdollPuppet::state_);
    t.Field("pinWeight", &RagdollPuppet::pinWeight);
    t.Field("pinPower", &RagdollPuppet::pinPower);
    t.Field("pinDistanceFalloff", &RagdollPuppet::pinDistanceFalloff);
    t.Field("muscleWeight", &RagdollPuppet::muscleWeight);
    t.Field("muscleSpring", &RagdollPuppet::muscleSpring);
    t.Field("muscleDamper", &RagdollPuppet::muscleDamper);
    t.Field("limpMuscleWeight", &RagdollPuppet::limpMuscleWeight);
    t.Field("solverIterationCount", &RagdollPuppet::solverIterationCount);
    t.Field("internalCollisions", &RagdollPuppet::internalCollisions);
    t.Field("followsWhileStanding", &RagdollPuppet::followsWhileStanding);
    t.Field("followJumpSpeed", &RagdollPuppet::followJumpSpeed);
    t.Method("Kill", &RagdollPuppet::Kill);
    t.Method("Resurrect", &RagdollPuppet::Resurrect);
    t.Method("FixMusclePositions", &RagdollPuppet::FixMusclePositions);
    t.Method("FixTargetTransforms", &RagdollPuppet::FixTargetTransforms);
}

void RagdollPuppet::Gather() {
    Transform* behavioursRoot = transform()->Find("Behaviours");
    // A list filled beforehand is kept as it is; the search runs only for an empty one.
    if (muscles.empty()) {
        // Depth first, parents before children, the behaviours subtree left out.
        std::vector<Transform*> stack{transform()};
        while (!stack.empty()) {
            Transform* t = stack.back();
            stack.pop_back();
            if (t == behavioursRoot) continue;
            if (auto* m = t->gameObject()->GetComponent<RagdollMuscle>()) muscles.push_back(m);
            const auto& ch = t->children();
            // The stack hands back the last entry first, so children are pushed in reverse to be
            // visited in their order.
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
        }
    }
    for (auto& h : muscles) {
        RagdollMuscle* m = h.get();
        if (!m) continue;
        RagdollMuscle* parent = nullptr;
        // Climbs to the nearest muscle above, past bones without one, and stops before the
        // puppet's own object. A null parent marks a root muscle, which Drive treats differently.
        for (Transform* p = m->transform()->parent(); p && p != transform() && !parent; p = p->parent())
            parent = p->gameObject()->GetComponent<RagdollMuscle>();
        m->Bind(this, parent);
    }
    behaviours_.clear();
    behaviourKinds_.clear();
    if (behavioursRoot) {
        for (PuppetBehaviour* b : behavioursRoot->gameObject()->GetComponentsInChildren<PuppetBehaviour>(true)) {
            b->puppet = this;
            behaviours_.push_back(b);
            // The kind is worked out once and kept at the same index as the behaviour, so Standing
            // can use a static cast. Both lists must be filled and cleared together.
            behaviourKinds_.push_back(dynamic_cast<PuppetBalanceBehaviour*>(b) ? BehaviourKind::Balance
                                      : dynamic_cast<PuppetFallBehaviour*>(b)  ? BehaviourKind::Fall
                                                                               : BehaviourKind::Other);
        }
    }
}

void RagdollPuppet::Awake() {
    Gather();
    // Until this is set, SetMode and SetState only store their values as far as the bodies'
    // kinematic state goes; Start applies them.
    awake_ = true;
}

void RagdollPuppet::Start() {
    SetSolverIterationCount(solverIterationCount);
    ApplyInternalCollisions();
    ApplyMode();
}

RagdollMuscle* RagdollPuppet::GetMuscle(const std::string& n) const {
    RagdollMuscle* found = nullptr;
    for (const auto& h : muscles)
        if (RagdollMuscle* m = h.get(); m && m->name() == n) found = m;
    return found;
}

PuppetBehaviour* RagdollPuppet::GetBehaviour(const std::string& objectName) const {
    for (const auto& h : behaviours_)
        if (PuppetBehaviour* b = h.get(); b && b->name() == objectName) return b;
    return nullptr;
}

void RagdollPuppet::SetMode(Mode m) {
    if (static_cast<int>(m) < 0 || static_cast<int>(m) > 2) {
        world()->log().Error("RagdollPuppet '" + name() + "': no mode " + std::to_string(static_cast<int>(m)));
        return;
    }
    Mode old = mode_;
    mode_ = m;
    if (awake_) ApplyMode();
    if (awake_) UpdateFollowing();
    // ApplyMode turns colliders off but not on, so they come back here. This enables all colliders
    // of the muscles, including ones switched off singly before.
    if (old == Mode::Disabled && m != Mode::Disabled)
        for (auto& h : muscles)
            if (RagdollMuscle* mu = h.get()) mu->SetCollidersEnabled(true);
}

void RagdollPuppet::ApplyMode() {
    // Bodies are simulated only in Active mode, when not frozen and not following. Callers must
    // update mode_, state_ or following_ before calling.
    bool kinematic = mode_ != Mode::Active || state_ == State::Frozen || following_;
    for (auto& h : muscles) {
        RagdollMuscle* m = h.get();
        if (!m) continue;
        if (Rigidbody* rb = m->rigidbody()) RagdollBody::SetKinematic(rb, kinematic);
        if (mode_ == Mode::Disabled) m->SetCollidersEnabled(false);
    }
}

void RagdollPuppet::SetState(State s) {
    if (static_cast<int>(s) < 0 || static_cast<int>(s) > 2) {
        world()->log().Error("RagdollPuppet '" + name() + "': no state " + std::to_string(static_cast<int>(s)));
        return;
    }
    if (s == state_) return;
    bool wasFrozen = state_ == State::Frozen;
    state_ = s;
    // Alive and Dead share the same body setup, so only entering or leaving Frozen needs
    // ApplyMode. Death releases a following puppet through UpdateFollowing.
    if (awake_ && (wasFrozen || s == State::Frozen)) ApplyMode();
    if (awake_) UpdateFollowing();
}

void RagdollPuppet::SetSolverIterationCount(int n) {
    if (n < 1) {
        world()->log().Error("RagdollPuppet '" + name() + "': solver iteration count must be at least 1");
        return;
    }
    solverIterationCount = n;
    for (auto& h : muscles)
        if (RagdollMuscle* m = h.get())
            if (Rigidbody* rb = m->rigidbody()) RagdollBody::SetSolverIterations(rb, n);
}

void RagdollPuppet::SetInternalCollisions(bool on) {
    internalCollisions = on;
    ApplyInternalCollisions();
}

void RagdollPuppet::ApplyInternalCollisions() {
    std::vector<std::vector<Collider*>> cols;
    for (auto& h : muscles)
        if (RagdollMuscle* m = h.get()) cols.push_back(m->colliders());
    // Each pair of different muscles is visited once; colliders within one muscle are left alone.
    // The flag is passed both ways, so a later call can also restore collisions.
    for (size_t i = 0; i < cols.size(); ++i)
        for (size_t j = i + 1; j < cols.size(); ++j)
            for (Collider* a : cols[i])
                for (Collider* b : cols[j]) RagdollBody::IgnoreCollision(a, b, !internalCollisions);
}

void RagdollPuppet::Teleport(Vector3 position, Quaternion rotation, bool moveTarget) {
    if (!position.IsFinite() || !rotation.IsFinite()) {
        world()->log().Error("RagdollPuppet '" + name() + "': teleport to a non-finite pose refused");
        return;
    }
    rotation = rotation.normalized();
    Transform* ref = targetRoot.get();
    RagdollMuscle* root = nullptr;
    for (auto& h : muscles)
        if ((root = h.get())) break;
    Vector3 refPos = ref ? ref->position() : (root ? root->transform()->position() : transform()->position());
    Quaternion refRot = ref ? ref->rotation() : (root ? root->transform()->rotation() : transform()->rotation());
    // The turn from the reference pose to the new one, applied to every bone around the reference
    // point. Without a turn, a reference at x = 1 moved to 10 takes a bone at 3 to 12.
    Quaternion delta = rotation * Quaternion::Inverse(refRot);
    // New poses first: placing a parent bone moves its children's transforms.
    std::vector<std::pair<Vector3, Quaternion>> poses;
    for (auto& h : muscles) {
        RagdollMuscle* m = h.get();
        // An empty entry keeps poses and muscles at matching indices.
        if (!m) { poses.push_back({}); continue; }
        Transform* t = m->transform();
        poses.push_back({position + delta * (t->position() - refPos), (delta * t->rotation()).normalized()});
    }
    if (moveTarget && ref) ref->SetPositionAndRotation(position, rotation);
    for (size_t i = 0; i < muscles.size(); ++i) {
        RagdollMuscle* m = muscles[i].get();
        if (!m) continue;
        if (Rigidbody* rb = m->rigidbody()) RagdollBody::Place(rb, poses[i].first, poses[i].second);
        else m->transform()->SetPositionAndRotation(poses[i].first, poses[i].second);
        // Speed from before the jump would otherwise carry on at the new place.
        m->ClearVelocities();
    }
}

void RagdollPuppet::FixMusclePositions() {
    for (auto& h : muscles)
        if (RagdollMuscle* m = h.get()) m->FixBoneToTarget();
}

// Where targets are nested, a parent must come before its child, since moving it shifts the
// child's target. The gathered list has parents first if both hierarchies match; a list filled by
// hand needs the same order.
void RagdollPuppet::FixTargetTransforms() {
    for (auto& h : muscles)
        if (RagdollMuscle* m = h.get()) m->FixTargetToBone();
}

void RagdollPuppet::OnMuscleCollision(RagdollMuscle* muscle, const Collision& c, bool enter) {
    for (auto& h : behaviours_)
        if (PuppetBehaviour* b = h.get(); b && b->enabled()) b->OnMuscleCollision(muscle, c, enter);
}

void RagdollPuppet::FixedUpdate() {
    float dt = Time::fixedDeltaTime();
    if (dt <= 0) return;
    // The weights start from 1 in each step, so a behaviour that is disabled stops having a say at
    // once. Behaviours must run before Drive, which reads the weights.
    behaviourPinWeight = 1.0f;
    behaviourMuscleWeight = 1.0f;
    for (auto& h : behaviours_)
        if (PuppetBehaviour* b = h.get(); b && b->isActiveAndEnabled()) b->OnPuppetStep(dt);
    // Repeated in every step to catch changes that make no call of their own, such as a behaviour
    // being switched off.
    UpdateFollowing();
    Drive(dt);
}

void RagdollPuppet::UpdateFollowing() { Follow(followsWhileStanding && Standing()); }

void RagdollPuppet::BeginHold() {
    // Holds are counted, so overlapping ones keep the bodies simulated until the last has ended;
    // surplus EndHold calls do not go below 0.
    ++holds_;
    if (awake_) UpdateFollowing();
}

void RagdollPuppet::EndHold() {
    if (holds_ > 0) --holds_;
    if (awake_) UpdateFollowing();
}

// Inactive behaviours have no vote, so a puppet with neither balance nor fall counts as standing.
// Getting up does not count, because its pins are still blending in on simulated bodies.
bool RagdollPuppet::Standing() const {
    if (mode_ != Mode::Active || state_ != State::Alive || holds_ > 0) return false;
    for (size_t i = 0; i < behaviours_.size(); ++i) {
        if (behaviourKinds_[i] == BehaviourKind::Other) continue;
        PuppetBehaviour* b = behaviours_[i].get();
        if (!b || !b->isActiveAndEnabled()) continue;
        if (behaviourKinds_[i] == BehaviourKind::Balance) {
            if (static_cast<PuppetBalanceBehaviour*>(b)->state() != PuppetBalanceBehaviour::State::Puppet) return false;
        } else if (static_cast<PuppetFallBehaviour*>(b)->isActive()) {
            return false;
        }
    }
    return true;
}

void RagdollPuppet::Follow(bool on) {
    if (on == following_) {
        // Game code may have made the bodies dynamic again behind the puppet's back.
        if (on)
            for (auto& h : muscles)
                if (RagdollMuscle* m = h.get())
                    if (Rigidbody* rb = m->rigidbody(); rb && !RagdollBody::IsKinematic(rb)) RagdollBody::SetKinematic(rb, true);
        return;
    }
    following_ = on;
    // following_ must change first, since ApplyMode derives the kinematic flag from it.
    ApplyMode();
    // A copy knocked down is simulated from this moment: what the game does to its bodies next (a push,
    // a collider turned off) meets them as simulated bodies, as on the peers that simulated it all along.
    if (on) return;
    RagdollBody::ApplyBodyChanges(world());
    // A body swept faster than a jump of the pose allows (its character was put somewhere else, and the
    // pose with it) carries no motion of its own: it starts its fall at rest instead of flying off.
    float limit = followJumpSpeed;
    for (auto& h : muscles)
        if (RagdollMuscle* m = h.get())
            if (Rigidbody* rb = m->rigidbody(); rb && limit > 0 && RagdollBody::Velocity(rb).sqrMagnitude() > limit * limit) {
                RagdollBody::SetVelocity(rb, {});
                RagdollBody::SetAngularVelocity(rb, {});
            }
}

void RagdollPuppet::MoveOntoTargets() {
    for (auto& h : muscles)
        if (RagdollMuscle* m = h.get(); m && m->target.get())
            if (Rigidbody* rb = m->rigidbody()) RagdollBody::MoveKinematic(rb, m->TargetPosition(), m->TargetRotation());
}

void RagdollPuppet::Drive(float dt) {
    if (mode_ == Mode::Disabled || state_ == State::Frozen) return;
    if (mode_ == Mode::Kinematic || following_) {
        MoveOntoTargets();
        return;
    }
    bool alive = state_ == State::Alive;
    // A dead puppet has no pins and takes its muscle strength from limpMuscleWeight alone,
    // whatever the behaviours set.
    float pin = alive ? Mathf::Clamp01(pinWeight * behaviourPinWeight) : 0.0f;
    float muscleW = alive ? muscleWeight * behaviourMuscleWeight : limpMuscleWeight;
    Vector3 g = RagdollBody::Gravity(world());
    for (auto& h : muscles) {
        RagdollMuscle* m = h.get();
        if (!m || !m->target.get() || !m->bound_) continue;
        Rigidbody* rb = m->rigidbody();
        if (!rb || RagdollBody::IsKinematic(rb)) continue;
        Transform* t = m->transform();
        Vector3 pos = t->position();
        Quaternion rot = t->rotation();
        Vector3 v = RagdollBody::Velocity(rb);
        Vector3 w = RagdollBody::AngularVelocity(rb);
        Vector3 tp = m->TargetPosition();
        Quaternion tr = m->TargetRotation();
        // One bad value is kept from reaching the solver; the muscle is left out of this step
        // only.
        if (!pos.IsFinite() || !tp.IsFinite() || !v.IsFinite() || !w.IsFinite()) continue;

        // Pinning: the share of the velocity that lands the body on its target after this step.
        float mp = Mathf::Clamp01(pin * m->pinWeight * (1.0f - m->pinLoss_));
        // For example, full weights with pinLoss_ 0.4 give 0.6, a pinPower of 2 makes it 0.36, and
        // a distance of 0.5 with falloff 2 halves that to 0.18. Far bodies are thus pulled less
        // stiffly.
        float wp = mp > 0 ? std::pow(mp, pinPower) : 0.0f;
        wp /= 1.0f + Vector3::Distance(tp, pos) * Mathf::Max(0.0f, pinDistanceFalloff);
        Vector3 nv = v;
        // The step itself will add g * dt, so that is taken off beforehand. A target 0.1 above
        // with a step of 0.02 needs 5 upwards, plus 0.196 against a gravity of 9.81; a share of
        // 0.5 gives a resting body 2.598.
        if (wp > 0) nv = v + (((tp - pos) / dt - g * dt) - v) * Mathf::Clamp01(wp);

        // Muscles: turn the bone towards the target pose relative to its parent bone (the root muscle
        // towards its world pose, as strongly as it is pinned).
        Quaternion desired = tr;
        Vector3 baseW{};
        // The factor dt * dt makes muscleSpring act as angular acceleration per radian, as err /
        // dt is multiplied by it below. A spring of 1000 at full weights and a step of 0.02 gives
        // 0.4.
        float strength = muscleSpring * muscleW * m->muscleWeight * dt * dt;
        if (RagdollMuscle* p = m->parentMuscle()) {
            // Carries the parent's present deviation over to the child, so only the angle between
            // the two is corrected. If the parent has tipped by 30 degrees, the child's goal tips
            // with it.
            desired = p->transform()->rotation() * Quaternion::Inverse(p->TargetRotation()) * tr;
            if (Rigidbody* prb = p->rigidbody()) baseW = RagdollBody::AngularVelocity(prb);
        } else {
            // The root has no joint angle to hold, so it turns towards the world pose only as far
            // as it is pinned; unpinned, it tumbles freely.
            strength = mp;
        }
        Vector3 nw = w;
        float k = Mathf::Clamp01(strength);
        if (k > 0) {
            Vector3 err = RotationVector(desired.normalized() * Quaternion::Inverse(rot));
            // An error of 0.1 radians and a step of 0.02 ask for 5 radians per second; with k =
            // 0.4, a body at rest beside a still parent gets 2.
            nw = w + ((baseW + err / dt) - w) * k;
        }
        // Damps the spin relative to the parent, so a tumble shared by both bones is not slowed.
        // The division cannot reverse the spin however large the damper: 50 with a step of 0.02
        // halves it. It also acts when the muscle has no strength.
        if (muscleDamper > 0) nw = baseW + (nw - baseW) * (1.0f / (1.0f + muscleDamper * dt));
        // Unchanged velocities are not written back, which leaves an undriven body entirely to the
        // simulation.
        if (nv != v) RagdollBody::SetVelocity(rb, nv);
        if (nw != w) RagdollBody::SetAngularVelocity(rb, nw);
    }
}

}  // namespace kw
