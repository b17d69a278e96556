// The mover of an online character: once per physics step it takes the wished move, crouch and jump, checks
// the ground under the capsule, turns the body, jumps, falls and crouches, and feeds the animator, whose
// root motion then sets the capsule's horizontal velocity. Only the copy a peer controls runs it.
#pragma once

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class CapsuleCollider;
class Rigidbody;

class MyThirdPersonCharacter : public NetworkBehaviour, public IThrowingMover {
    KW_COMPONENT(MyThirdPersonCharacter, NetworkBehaviour)
public:
    float m_MovingTurnSpeed = 360.0f;     // degrees per second at full forward amount
    float m_StationaryTurnSpeed = 180.0f;  // degrees per second standing still
    float m_JumpPower = 12.0f;             // metres per second added to the vertical speed
    float m_GravityMultiplier = 2.0f;
    float m_RunCycleLegOffset = 0.2f;
    float m_MoveSpeedMultiplier = 1.0f;    // factor on the root-motion displacement
    float m_AnimSpeedMultiplier = 1.0f;    // synchronised, dirty bit 1
    float m_GroundCheckDistance = 0.1f;
    LayerMask groundCheckLayer{-1};
    LayerMask IgnorePuppetLayer{-1};
    // On every peer but its owner's, this character's ragdoll stands on its animated pose (false: it is
    // simulated everywhere). A held puppet (the elder's bat grab) is simulated meanwhile.
    bool remoteRagdollFollows = true;

    Handle<Rigidbody> m_Rigidbody;
    Handle<Animator> m_Animator;
    Handle<CapsuleCollider> m_Capsule;
    float m_OrigGroundCheckDistance = 0.1f;
    float m_CapsuleHeight = 0.0f;
    Vector3 m_CapsuleCenter;
    float m_TurnAmount = 0.0f;
    float m_ForwardAmount = 0.0f;
    Vector3 m_GroundNormal = Vector3::up();
    bool m_Crouching = false;
    // Written by the item manager while the player aims or throws and while a toddler is slowed.
    bool isPlayerThrowing = false;

    bool m_IsGrounded() const { return isGrounded_; }
    void SetAnimSpeedMultiplier(float value) { SetSyncVar(m_AnimSpeedMultiplier, value, 1u); }
    void SetPlayerThrowing(bool throwing) override { isPlayerThrowing = throwing; }

    void Awake() override;
    void OnAnimatorMove() override;
    void OnStartClient() override;
    void OnStartLocalPlayer() override;

    void Move(Vector3 move, bool crouch, bool jump);

private:
    // A peer simulates the standing ragdoll of its own character only (the host's copies of the others
    // follow too): another player's stands on the pose its owner sends, and falls by itself once knocked down.
    // A level monster's is simulated by the server alone.
    void FollowRemoteRagdoll();
    void CheckGroundStatus();
    void ApplyExtraTurnRotation();
    void HandleGroundedMovement(bool crouch, bool jump);
    void HandleAirborneMovement();
    void ScaleCapsuleForCrouching(bool crouch);
    void PreventStandingInLowHeadroom();
    void UpdateAnimator(Vector3 move);
    // The upward sphere cast of the stand-up and headroom tests: true when something is in the way.
    bool HeadroomBlocked() const;

    bool isGrounded_ = false;
    // One log line per run of bad values, not one per physics step.
    bool refusedMove_ = false;
    bool refusedSpeed_ = false;
    bool refusedRootMotion_ = false;
};

}  // namespace kw
