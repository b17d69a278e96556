// A character's physical ragdoll driven towards its animated pose. The puppet sits on the puppet root
// object; each physical bone below it carries a RagdollMuscle (rigid body, collider, joint to its parent
// bone) that names its animated target bone. Every fixed step, before the physics step, pinning pulls each
// muscle's body towards its target's position and the muscle spring turns it towards the target's pose
// relative to its parent muscle. Behaviours under the child "Behaviours" ("Puppet", "Fall") decide the
// weights: standing pinned, knocked down, getting up, falling.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class Rigidbody;
class Collider;
class Joint;
struct Collision;
class RagdollPuppet;
class PuppetBehaviour;

class RagdollMuscle : public Component {
    KW_COMPONENT(RagdollMuscle, Component)
    // The animated bone this muscle follows. The muscle's name is its bone object's name ("hips").
    Handle<Transform> target;
    // Per-muscle multipliers of the puppet's pin and muscle weights.
    float pinWeight = 1.0f;
    float muscleWeight = 1.0f;
    // The part link: the puppet this bone belongs to (set by the puppet when it wakes).
    Handle<RagdollPuppet> puppet;

    // The muscle a ragdoll collider belongs to (on its object or above it), or null.
    static RagdollMuscle* FromCollider(Collider* c);

    // The physical bone is this component's transform.
    Rigidbody* rigidbody() const;
    Joint* joint() const;
    // The muscle whose bone is the nearest parent of this bone, or null for the root muscle.
    RagdollMuscle* parentMuscle() const { return parent_.get(); }
    std::vector<Collider*> colliders() const;

    void ClearVelocities();
    // The bone back on its target's pose, velocities cleared.
    void Reset();
    void SetCollidersEnabled(bool on);
    // Moves the animated target onto the bone.
    void FixTargetToBone();
    // Moves the bone onto the animated target (as a teleport).
    void FixBoneToTarget();
    // Where the bone should be, from the target's pose (the offset found when the puppet woke).
    Vector3 TargetPosition() const;
    Quaternion TargetRotation() const;
    // Share of the pin a recent contact took away (0 when fully pinned).
    float pinLoss() const { return pinLoss_; }

    void OnCollisionEnter(const Collision& c) override;
    // The solver's impulse of a first touch often arrives in the step after the enter.
    void OnCollisionStay(const Collision& c) override;

private:
    friend class RagdollPuppet;
    friend class PuppetBalanceBehaviour;
    void Bind(RagdollPuppet* owner, RagdollMuscle* parent);
    Handle<RagdollMuscle> parent_;
    mutable Handle<Component> body_;  // the bone's rigid body, found once
    // Bone pose in the target's frame, captured at bind time.
    Vector3 offsetPos_{};
    Quaternion offsetRot_{};
    bool bound_ = false;
    // Share of the pin taken away by a recent contact (regained over time by the balance behaviour).
    float pinLoss_ = 0;
    // The character's forward and up in the bone's frame, when the puppet woke (standing).
    Vector3 forwardLocal_{0, 0, 1};
    Vector3 upLocal_{0, 1, 0};
};

class RagdollPuppet : public Behaviour {
    KW_COMPONENT(RagdollPuppet, Behaviour)
    enum class Mode { Active = 0, Kinematic = 1, Disabled = 2 };
    enum class State { Alive = 0, Dead = 1, Frozen = 2 };

    // The root of the animated character (the targets live below it).
    Handle<Transform> targetRoot;
    // Muscles in order; filled from the bones below this object when left empty in the file.
    std::vector<Handle<RagdollMuscle>> muscles;

    // Master pin weight (0..1), raised to pinPower, weakened with distance by pinDistanceFalloff.
    float pinWeight = 1.0f;
    float pinPower = 4.0f;
    float pinDistanceFalloff = 5.0f;
    // Master muscle weight and the spring (1/s^2) and damper (1/s) turning bones towards the target pose.
    float muscleWeight = 1.0f;
    float muscleSpring = 100.0f;
    float muscleDamper = 0.0f;
    // Muscle weight while dead.
    float limpMuscleWeight = 0.01f;
    int solverIterationCount = 6;
    // Muscles of this puppet collide with each other.
    bool internalCollisions = false;
    // A copy of a character simulated elsewhere: while it stands (alive, active, balanced, not falling) its
    // bodies are kinematic on their targets, so the animated pose carries it; once it loses its balance it is
    // simulated from where it stands, with the velocity the pose gave it.
    bool followsWhileStanding = false;
    // A followed body faster than this (m/s) when its copy starts to be simulated was carried by a jump of
    // the pose, not by a motion: it starts at rest.
    float followJumpSpeed = 25.0f;
    // While the character holds another body (a grab), its copies are simulated too, so that the held body
    // hangs from a simulated arm and swings off it alike on every peer. Counted.
    void BeginHold();
    void EndHold();

    Mode mode() const { return mode_; }
    void SetMode(Mode m);
    void SetMode(int m) { SetMode(static_cast<Mode>(m)); }
    State state() const { return state_; }
    void SetState(State s);
    void Kill() { SetState(State::Dead); }
    void Resurrect() { SetState(State::Alive); }
    bool isAlive() const { return state_ == State::Alive; }
    // The bodies follow the animated pose this step (followsWhileStanding, standing).
    bool isFollowing() const { return following_; }
    // Follows or stops following at once: a copy knocked down takes the velocity its hit gives it in the
    // same step. The behaviours call it when they change state.
    void UpdateFollowing();

    void SetSolverIterationCount(int n);
    void SetInternalCollisions(bool on);

    // Moves the puppet (and, with moveTarget, the animated character) to a pose; the body keeps its shape
    // and loses its velocities.
    void Teleport(Vector3 position, Quaternion rotation, bool moveTarget);
    // Every bone onto its target, and every target onto its bone.
    void FixMusclePositions();
    void FixTargetTransforms();

    RagdollMuscle* GetMuscle(const std::string& name) const;  // the last of that name, in muscle order
    const std::vector<Handle<PuppetBehaviour>>& behaviours() const { return behaviours_; }
    PuppetBehaviour* GetBehaviour(const std::string& objectName) const;
    template <class T>
    T* GetBehaviour(const std::string& objectName) const {
        return dynamic_cast<T*>(GetBehaviour(objectName));
    }

    // Set by the behaviours every step: how much of the pin and muscle weights apply.
    float behaviourPinWeight = 1.0f;
    float behaviourMuscleWeight = 1.0f;

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;

    // A muscle's body hit something (raised by the muscle's contact callbacks).
    void OnMuscleCollision(RagdollMuscle* muscle, const Collision& c, bool enter);

private:
    friend class PuppetBalanceBehaviour;
    // What Standing needs to know of each behaviour, found when the behaviours are gathered.
    enum class BehaviourKind : uint8_t { Other, Balance, Fall };
    void Gather();
    void ApplyMode();
    void ApplyInternalCollisions();
    void Drive(float dt);
    bool Standing() const;
    void Follow(bool on);
    void MoveOntoTargets();
    Mode mode_ = Mode::Active;
    State state_ = State::Alive;
    bool awake_ = false;
    bool following_ = false;
    int holds_ = 0;
    std::vector<Handle<PuppetBehaviour>> behaviours_;
    std::vector<BehaviourKind> behaviourKinds_;  // beside behaviours_
    // Some muscle may have a pin loosened by a contact (the balance behaviour regains them while set).
    bool pinsLoosened_ = false;
};

}  // namespace kw
