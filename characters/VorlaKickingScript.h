// The elder's kick and bat attack. On her own peer, every frame, it looks for the nearest living toddler
// within reach in front of her and in sight and shows the prompt; the kick key then kicks the toddler into
// the air, or, while she holds the baseball bat, grabs the toddler with her left hand for a swing in the
// direction she looks. The kicked toddler's camera is taken over for the moment of the kick.
//
// Every effect on the toddler is a command whose server body sends the matching remote call, applied on
// every peer. The server passes on only what the elder's own attack allows: a toddler in reach, one
// attack per cooldown, one launch per attack, a swing of the toddler she holds.
#pragma once

#include <string>

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class AudioSource;
class Grab;
class ItemManagerScript;
class PuppetBalanceBehaviour;
class Text;
struct AudioClip;

class VorlaKickingScript : public NetworkBehaviour, public IKickingPower {
    KW_COMPONENT(VorlaKickingScript, NetworkBehaviour)
public:
    AudioClip* batSwingAudioClip = nullptr;
    LayerMask kickingLayerMask{-1};
    LayerMask battingLayerMask{-1};
    Handle<Text> canKickPopUpText;
    Handle<Text> notEnoughEnergyText;
    float kickingEnergyCost = 20.0f;
    Handle<Transform> vorlasHandTr;
    float batGrabDurationBeforeDropping = 3.0f;
    float kickingPower = 25.0f;
    void SetKickingPower(float power) override { kickingPower = power; }
    float KickingPower() const override { return kickingPower; }
    float battingPower = 30.0f;

    // Reach (metres): the toddler's hips at most kickingRange away, at least minAheadDistance ahead along
    // her facing, in sight along a ray of visibilityRayLength from visibilityRayHeight above her feet.
    float kickingRange = 4.0f;
    float minAheadDistance = 1.0f;
    float visibilityRayLength = 6.0f;
    float visibilityRayHeight = 1.0f;
    // The upward speed a kick adds (m/s) and the pause between attacks (seconds).
    float kickingLift = 50.0f;
    float kickingCoolDown = 7.0f;
    // The kick's timings (seconds): her movement lock, her kinematic ragdoll, the toddler's camera.
    float movementLockTime = 1.0f;
    float kinematicTime = 2.0f;
    float quickResetTime = 0.85f;
    float cameraReleaseTime = 2.0f;
    float resetBatSwingTime = 1.0f;
    // How long the ragdoll watchdogs pause for a launch and for a bat grab.
    float launchWatchdogPause = 3.0f;
    float grabWatchdogPause = 4.0f;
    // Ragdoll settings while a toddler hangs from her hand, and back.
    int32_t grabSolverIterations = 100;
    int32_t defaultSolverIterations = 12;
    float grabMuscleSpring = 500.0f;
    float defaultMuscleSpring = 100.0f;
    float batAimDistance = 1000.0f;
    // What the server allows for positions that differ a little between peers (metres), and how long
    // after an accepted attack its launch, grab and animation may come (seconds).
    float serverReachSlack = 1.0f;
    float serverAttackWindow = 3.0f;
    // Commands that leave one peer a cooldown apart may arrive this much closer together.
    float serverTimeSlack = 0.5f;

    Handle<ItemManagerScript> IMS;
    Handle<Animator> animator;
    Handle<ItemManagerScript> toddler;
    Handle<Transform> toddlerHips;
    float kickingCD = 0.0f;
    Handle<Grab> grabbingHand;
    std::string toddlerToResetID;
    std::string vorlaToResetID;

    bool CanKick() const { return canKick; }
    void SetCanKick(bool value);
    bool IsHoldingToddler() const;
    bool IsHoldingBat() const;

    void Start() override;
    void Update() override;
    void OnDisable() override;

    // Animation events.
    void AddKickingForceToToddler();
    void GrabToddlerWithBat();
    void AddBatSwingForceToToddler();

    // Delayed calls.
    void ResetVorlasMovement();
    void DisableKinematicMode();
    void ResetToddlersCameraControl();
    void QuickReset();
    void ResetSwing();
    void ResetResetBatSwingBool();

    void CmdGrabToddlerWithBat(const std::string& vorlaThatIsGrabbing, const std::string& toddlerToGrab);
    void CmdAddSwingForce(Vector3 dir, const std::string& recentlyKickedToddlersID, const std::string& vorlaID);
    void CmdAddKickingForce(Vector3 dir, const std::string& recentlyKickedToddlersID);
    void CmdRotateToddlerToVorla(const std::string& recentlyKickedToddlersID, const std::string& kickingVorlasID);
    void CmdResetToddlersCameraControl();
    void CmdSyncTriggerCall(const std::string& triggerName);
    void CmdSyncRagdollMode(bool isKinematic);
    void RpcGrabToddlerWithBat(const std::string& vorlaThatIsGrabbing, const std::string& toddlerToGrab);
    void RpcAddSwingForce(Vector3 dir, const std::string& recentlyKickedToddlersID, const std::string& vorlaID);
    void RpcAddKickingForce(Vector3 dir, const std::string& recentlyKickedToddlersID);
    void RpcRotateToddlerToVorla(const std::string& recentlyKickedToddlersID, const std::string& kickingVorlasID);
    void RpcResetToddlersCameraControl();
    void RpcSyncTriggerCall(const std::string& triggerName);
    void RpcSyncRagdollMode(bool isKinematic);

private:
    bool canKick = false;
    bool holding_ = false;  // her puppet counts the bat grab's hold until the grab ends
    PuppetBalanceBehaviour* Balance() const;
    bool Standing() const;
    bool InReach(ItemManagerScript* target, float slack) const;
    bool Visible(ItemManagerScript* target) const;
    void StartAttack(ItemManagerScript* target);
    void ShowNotEnoughEnergy(bool shown);
    // The server's record of the attack it last accepted from this elder.
    struct ServerAttack {
        std::string toddler;
        double start = -1.0e9;
        bool launched = false;
        bool grabbed = false;
        bool triggered = false;
        bool kinematic = false;
    };
    ServerAttack attack_;
    bool Refuse(const char* command, const std::string& why) const;
    // The attack's toddler within the window (logs the refusal otherwise).
    bool AttackOn(const char* command, const std::string& toddlerID) const;
};

}  // namespace kw
