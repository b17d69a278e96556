/*
 * Turns a world-space move into turning, jumping, capsule size and animator parameters, once per
 * Move call. CheckGroundStatus settles isGrounded_ and the ground normal first, and the later
 * steps branch on them. On the ground the horizontal speed comes from the animation, which
 * OnAnimatorMove converts to body velocity; in the air the body keeps its momentum and only forces
 * are added. m_GroundCheckDistance carries state between calls: a jump sets it to zero and the
 * airborne step brings it back.
 */
#include "characters/MyThirdPersonCharacter.h"

#include <cmath>
#include <string>

#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

namespace {
// The ground ray starts this far above the body's position, inside the capsule.
constexpr float kGroundRayLift = 0.1f;
// "Forward" follows the animator with this damp time; a move shorter than kMoveDeadZone stops it at once.
constexpr float kForwardDampTime = 0.1f;
constexpr float kMoveDeadZone = 0.05f;
// The slowed toddler's cap on the forward animation.
constexpr float kSlowedForwardCap = 0.5f;
// While rising, the ground counts only when almost touching it.
constexpr float kRisingGroundCheckDistance = 0.01f;
// Airborne steering: the "Vertical" axis pushes forward; a monster body always does, harder.
constexpr float kAirSteerAxis = 0.1f;
constexpr float kAirSteerForce = 5.0f;
constexpr float kMonsterAirForce = 10.0f;

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

void MyThirdPersonCharacter::Reflect(TypeBuilder<MyThirdPersonCharacter>& t) {
    t.Field("m_MovingTurnSpeed", &MyThirdPersonCharacter::m_MovingTurnSpeed);
    t.Field("m_StationaryTurnSpeed", &MyThirdPersonCharacter::m_StationaryTurnSpeed);
    t.Field("m_JumpPower", &MyThirdPersonCharacter::m_JumpPower);
    t.Field("m_GravityMultiplier", &MyThirdPersonCharacter::m_GravityMultiplier);
    t.Field("m_RunCycleLegOffset", &MyThirdPersonCharacter::m_RunCycleLegOffset);
    t.Field("m_MoveSpeedMultiplier", &MyThirdPersonCharacter::m_MoveSpeedMultiplier);
    t.Field("m_AnimSpeedMultiplier", &MyThirdPersonCharacter::m_AnimSpeedMultiplier);
    t.Field("m_GroundCheckDistance", &MyThirdPersonCharacter::m_GroundCheckDistance);
    t.Field("groundCheckLayer", &MyThirdPersonCharacter::groundCheckLayer);
    t.Field("IgnorePuppetLayer", &MyThirdPersonCharacter::IgnorePuppetLayer);
    t.Field("remoteRagdollFollows", &MyThirdPersonCharacter::remoteRagdollFollows);
    NetTypeBuilder<MyThirdPersonCharacter> n(t);
    // Among the fields registered here only this one is also a sync var, which is why
    // UpdateAnimator checks it before use.
    n.SyncVar("m_AnimSpeedMultiplier", &MyThirdPersonCharacter::m_AnimSpeedMultiplier);
}

void MyThirdPersonCharacter::Awake() {
    m_Animator = GetComponent<Animator>();
    m_Rigidbody = GetComponent<Rigidbody>();
    m_Capsule = GetComponent<CapsuleCollider>();
    if (CapsuleCollider* capsule = m_Capsule.get()) {
        m_CapsuleHeight = capsule->height();
        m_CapsuleCenter = capsule->center();
    } else {
        Debug::LogWarning("MyThirdPersonCharacter: " + gameObject()->name() + " has no capsule collider");
    }
    // The capsule never tips over; only the mover turns it.
    if (Rigidbody* body = m_Rigidbody.get()) body->SetConstraints(RigidbodyConstraints::FreezeRotation);
    else Debug::LogWarning("MyThirdPersonCharacter: " + gameObject()->name() + " has no rigid body");
    // Jumping and rising overwrite m_GroundCheckDistance, so the configured reach is kept here for
    // the fall. A later change to the field itself lasts only until the next airborne step.
    m_OrigGroundCheckDistance = m_GroundCheckDistance;
}

void MyThirdPersonCharacter::OnStartClient() { FollowRemoteRagdoll(); }

// Works the flag out again for the owner, whose isLocalPlayer() turns following off.
void MyThirdPersonCharacter::OnStartLocalPlayer() { FollowRemoteRagdoll(); }

void MyThirdPersonCharacter::FollowRemoteRagdoll() {
    // A player's body is run by its owner; a body without a player controller (a level monster) by the
    // server.
    ItemManagerScript* ims = GetComponent<ItemManagerScript>();
    RagdollPuppet* pm = ims ? ims->PM.get() : GetComponentInChildren<RagdollPuppet>(true);
    // With remoteRagdollFollows on, a player's ragdoll follows on every peer but its owner's, and
    // a body without ItemManagerScript on every peer but the server.
    if (pm) pm->followsWhileStanding = remoteRagdollFollows && (ims ? !isLocalPlayer() : !isServer());
}

// The order matters: the ground check supplies the normal for the projection, and the movement
// step may clear isGrounded_ for a jump before the capsule and animator read it. Not-finite input
// has to be caught first, since a NaN passes the length test below and would reach the rotation.
void MyThirdPersonCharacter::Move(Vector3 move, bool crouch, bool jump) {
    // A move that is not finite (a driver's bad value) counts as standing still.
    if (!Finite(move)) {
        if (!refusedMove_)
            Debug::LogWarning("MyThirdPersonCharacter: " + gameObject()->name() + " was given a move that is not finite; standing still");
        // Latched so that a run of bad moves logs once; the next finite move arms the warning
        // again.
        refusedMove_ = true;
        move = Vector3::zero();
    } else {
        refusedMove_ = false;
    }
    // The steps below use the body and capsule unchecked. The animator may be missing, and they
    // test for it.
    if (!m_Rigidbody.get() || !m_Capsule.get()) return;

    // Only longer moves are shortened, so a half-pushed stick still gives half speed: (3, 0, 4)
    // becomes (0.6, 0, 0.8), while (0, 0, 0.5) stays.
    if (move.magnitude() > 1.0f) move = move.normalized();
    move = transform()->InverseTransformDirection(move);
    CheckGroundStatus();
    move = Vector3::ProjectOnPlane(move, m_GroundNormal);
    // The angle in radians from straight ahead: 0 for a move forward, about 1.57 for one to the
    // right, and 0 for no move, so a standing character does not turn.
    m_TurnAmount = std::atan2(move.x, move.z);
    m_ForwardAmount = 2.0f * move.z;

    if (!isPlayerThrowing) ApplyExtraTurnRotation();

    if (isGrounded_) HandleGroundedMovement(crouch, jump);
    else HandleAirborneMovement();

    ScaleCapsuleForCrouching(crouch);
    PreventStandingInLowHeadroom();
    UpdateAnimator(move);
}

void MyThirdPersonCharacter::CheckGroundStatus() {
    RaycastHit hit;
    Animator* animator = m_Animator.get();
    if (Physics::Raycast(transform()->position() + Vector3::up() * kGroundRayLift, Vector3::down(), hit,
                         m_GroundCheckDistance, groundCheckLayer)) {
        m_GroundNormal = hit.normal;
        isGrounded_ = true;
        if (animator) animator->applyRootMotion = true;
    } else {
        isGrounded_ = false;
        m_GroundNormal = Vector3::up();
        if (animator) animator->applyRootMotion = false;
    }
}

void MyThirdPersonCharacter::ApplyExtraTurnRotation() {
    float turnSpeed = Mathf::Lerp(m_StationaryTurnSpeed, m_MovingTurnSpeed, m_ForwardAmount);
    transform()->Rotate(Vector3(0.0f, m_TurnAmount * turnSpeed * Time::deltaTime(), 0.0f));
}

// Jumps only from the "Grounded Directional" state, so a held jump key has no effect during other
// animations. The jump power is added to the vertical speed and the horizontal speed is kept.
void MyThirdPersonCharacter::HandleGroundedMovement(bool crouch, bool jump) {
    Animator* animator = m_Animator.get();
    if (!jump || crouch || !animator || !animator->GetCurrentAnimatorStateInfo(0).IsName("Grounded Directional")) return;
    Rigidbody* body = m_Rigidbody.get();
    Vector3 v = body->velocity();
    body->SetVelocity(Vector3(v.x, v.y + m_JumpPower, v.z));
    isGrounded_ = false;
    animator->applyRootMotion = false;
    // With no reach, the next ground check does not find the floor just left, which would end the
    // jump at once.
    m_GroundCheckDistance = 0.0f;
}

void MyThirdPersonCharacter::HandleAirborneMovement() {
    Rigidbody* body = m_Rigidbody.get();
    Vector3 gravity = Physics::gravity();
    // Adds only the part beyond normal gravity: with gravity -10 and a multiplier of 2 this is -20
    // + 10 = -10, and a multiplier of 1 adds nothing.
    body->AddForce(gravity * m_GravityMultiplier - gravity);
    // Takes effect at the next Move. While rising, the 0.01 ray ends 0.09 above the body's
    // position, so the full reach returns only once the body falls.
    m_GroundCheckDistance = body->velocity().y < 0.0f ? m_OrigGroundCheckDistance : kRisingGroundCheckDistance;
    // The input layer's axis, not the configured forward key, steers in the air.
    if (Input::GetAxis("Vertical") >= kAirSteerAxis) body->AddForce(transform()->forward() * kAirSteerForce);
    if (CompareTag("Untagged")) body->AddForce(transform()->forward() * kMonsterAirForce);
}

void MyThirdPersonCharacter::ScaleCapsuleForCrouching(bool crouch) {
    CapsuleCollider* capsule = m_Capsule.get();
    if (isGrounded_ && crouch) {
        // Halving works on the current size, so it must happen once per crouch; repeated on each
        // Move, 1.8 would become 0.9, then 0.45.
        if (m_Crouching) return;
        capsule->SetHeight(capsule->height() / 2.0f);
        capsule->SetCenter(capsule->center() / 2.0f);
        m_Crouching = true;
        return;
    }
    // Reached when standing up or airborne. Under a low ceiling the capsule keeps its present size
    // and the character counts as crouching until a later Move finds room.
    if (HeadroomBlocked()) {
        m_Crouching = true;
        return;
    }
    // Restores the sizes stored in Awake instead of doubling, so repeating it on every standing
    // Move changes nothing.
    capsule->SetHeight(m_CapsuleHeight);
    capsule->SetCenter(m_CapsuleCenter);
    m_Crouching = false;
}

void MyThirdPersonCharacter::PreventStandingInLowHeadroom() {
    if (m_Crouching) return;
    if (!HeadroomBlocked()) return;
    m_Crouching = true;
    if (Animator* animator = m_Animator.get()) animator->SetBool("Crouch", true);
}

// Sweeps a sphere of half the capsule's radius upwards, its bottom starting at the body's
// position. With radius 0.4 and height 1.8 its centre goes from 0.2 to 1.0 and its top reaches
// 1.2. The length uses the standing height from Awake, so crouching does not shorten it.
bool MyThirdPersonCharacter::HeadroomBlocked() const {
    const float radius = m_Capsule->radius();
    const float half = radius / 2.0f;
    Ray up(m_Rigidbody->position() + Vector3::up() * half, Vector3::up());
    return Physics::SphereCast(up, half, (m_CapsuleHeight - half) / 2.0f, IgnorePuppetLayer,
                               QueryTriggerInteraction::Ignore);
}

void MyThirdPersonCharacter::UpdateAnimator(Vector3 move) {
    Animator* animator = m_Animator.get();
    if (!animator) return;
    const float dt = Time::deltaTime();
    // "Crouch" still holds the value from before this call, as it is written further down. The
    // clamp turns a forward amount of 2 into 0.5 and a backward one into 0.
    if (isPlayerThrowing && CompareTag("Toddler") && !animator->GetBool("Crouch")) {
        animator->SetFloat("Forward", Mathf::Clamp(m_ForwardAmount, 0.0f, kSlowedForwardCap), kForwardDampTime, dt);
    } else if (move.magnitude() > kMoveDeadZone) {
        animator->SetFloat("Forward", m_ForwardAmount, kForwardDampTime, dt);
    } else {
        animator->SetFloat("Forward", 0.0f);
    }
    animator->SetBool("Crouch", m_Crouching);
    animator->SetBool("OnGround", isGrounded_);
    if (!isGrounded_) animator->SetFloat("Jump", m_Rigidbody->velocity().y);

    float runCycle = Mathf::Repeat(animator->GetCurrentAnimatorStateInfo(0).normalizedTime + m_RunCycleLegOffset, 1.0f);
    // The sign tells which half of the run cycle is playing: 3.4 loops plus an offset of 0.2
    // repeats to 0.6, giving minus the forward amount. It is written only on the ground, so the
    // value from before take-off holds through the jump.
    float jumpLeg = (runCycle < 0.5f ? 1.0f : -1.0f) * m_ForwardAmount;
    if (isGrounded_) animator->SetFloat("JumpLeg", jumpLeg);

    // Standing and airborne animations play at 1; the multiplier applies only to movement on the
    // ground.
    float speed = 1.0f;
    if (isGrounded_ && move.magnitude() > 0.0f) {
        // The multiplier arrives from the server: a value that is not finite would stop the animator.
        if (std::isfinite(m_AnimSpeedMultiplier)) {
            speed = m_AnimSpeedMultiplier;
            refusedSpeed_ = false;
        } else if (!refusedSpeed_) {
            Debug::LogWarning("MyThirdPersonCharacter: " + gameObject()->name() +
                              " has an animation speed multiplier that is not finite; playing at 1");
            refusedSpeed_ = true;
        }
    }
    animator->speed = speed;
}

void MyThirdPersonCharacter::OnAnimatorMove() {
    Animator* animator = m_Animator.get();
    Rigidbody* body = m_Rigidbody.get();
    const float dt = Time::deltaTime();
    // Written as a negated comparison so that a NaN frame time is refused along with zero, which
    // would divide by zero below.
    if (!isGrounded_ || !(dt > 0.0f) || !animator || !body) return;
    Vector3 v = animator->deltaPosition() * m_MoveSpeedMultiplier / dt;
    // The vertical part needs no check because the body's own vertical speed replaces it, which
    // keeps gravity working. On refusal the body keeps its previous velocity.
    if (!std::isfinite(v.x) || !std::isfinite(v.z)) {
        if (!refusedRootMotion_)
            Debug::LogWarning("MyThirdPersonCharacter: " + gameObject()->name() +
                              " refused a root motion that is not finite (move speed multiplier " +
                              FloatToText(m_MoveSpeedMultiplier) + ")");
        refusedRootMotion_ = true;
        return;
    }
    refusedRootMotion_ = false;
    v.y = body->velocity().y;
    body->SetVelocity(v);
}

}  // namespace kw
