// What the elder's two toddler grabs share: on her own peer the prompt and reach test for the nearest
// toddler in front of her, the start of a grab (her lock, the toddler's camera lock, her kinematic window
// and the grab animation), and on every peer the camera lock, the toddler's release and the hold that the
// grab animation's seizing event sends. The subclass does the hold itself and what the animation's tearing
// event does with it.
//
// A peer tears only a hold it has seen: an animation event that comes before this peer's hold waits for it
// and runs right after, and a second event of one hold does nothing, so every peer tears each hold once. A
// hold that sees no tearing event within `maxHoldTime` is let go, so a cut animation locks nobody for good.
//
// The server passes on only what the elder's own grab allows: her own name, a living toddler in reach, one
// grab per cooldown, and one animation, kinematic window and hold per grab.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class ItemManagerScript;
class Text;
struct AudioClip;

class ElderGrab : public NetworkBehaviour {
    KW_COMPONENT(ElderGrab, NetworkBehaviour)
public:
    bool isEnabled = false;
    Handle<GameObject> toddlersHeadTemplate;
    Handle<Transform> vorlasHead;
    AudioClip* boneSnappingClip = nullptr;
    Handle<ItemManagerScript> IMS;
    Handle<Text> grabText;
    float grabHeight = 1.0f;
    float maxGrabDistance = 2.0f;
    float grabAngle = 1.0f;
    float grabbingCD = 0.0f;
    Handle<ItemManagerScript> toddler;
    Handle<Transform> toddlerHips;
    std::string vorlaToResetID;
    std::string toddlerToResetID;

    // Seconds between grab starts; the visibility ray's length.
    float grabCoolDown = 15.0f;
    float visibilityRayLength = 6.0f;
    // The start's timings (seconds) and her muscle spring during the grab.
    float movementLockTime = 1.0f;
    float kinematicTime = 2.0f;
    float cameraReleaseTime = 2.0f;
    float quickResetTime = 0.85f;
    float grabMuscleSpring = 1000.0f;
    // Longest hold without a tearing event before the hold is let go (seconds).
    float maxHoldTime = 8.0f;
    // What the server allows for positions that differ a little between peers (metres), how long after an
    // accepted start its animation, window and hold may come, and how much closer together two starts a
    // cooldown apart may arrive (seconds).
    float serverReachSlack = 1.0f;
    float serverGrabWindow = 4.0f;
    float serverTimeSlack = 0.5f;

    bool CanGrab() const { return canGrab; }
    void SetCanGrab(bool value);
    bool Holding() const { return holding_; }

    void Start() override;
    void Update() override;

    // Animation event of the grab animation at the moment of seizing.
    void GrabToddler();

    // Delayed calls.
    void ResetVorlasMovement();
    void DisableKinematicMode();
    void ResetToddlersCameraControl();
    void QuickReset();

    void CmdGrabToddler(Vector3 dir, const std::string& vorlaThatIsGrabbing, const std::string& toddlerToGrab);
    void CmdRotateToddlerToVorla(const std::string& vorlaID, const std::string& toddlerID);
    void CmdResetToddlersCameraControl(const std::string& vorlaID, const std::string& toddlerID);
    void CmdSyncTriggerCall(const std::string& playerID);
    void CmdSyncRagdollMode(bool isKinematic, const std::string& playerID);
    void RpcGrabToddler(Vector3 dir, const std::string& vorlaThatIsGrabbing, const std::string& toddlerToGrab);
    void RpcRotateToddlerToVorla(const std::string& vorlaID, const std::string& toddlerID);
    void RpcResetToddlersCameraControl(const std::string& vorlaID, const std::string& toddlerID);
    void RpcSyncTriggerCall(const std::string& playerID);
    void RpcSyncRagdollMode(bool isKinematic, const std::string& playerID);

protected:
    template <class T>
    static void ReflectShared(TypeBuilder<T>& t);

    // The subclass's hold on this peer; returns false when the hold could not be made.
    virtual bool Hold(ItemManagerScript* vorla, ItemManagerScript* target) = 0;
    // The subclass's tear of the held toddler on this peer.
    virtual void Tear() = 0;
    // Lets go of a hold that saw no tear.
    virtual void LetGo() = 0;
    // Whether the nearest toddler may be grabbed at all (the frame stops there when not).
    virtual bool Grabbable(ItemManagerScript*) const { return true; }
    // The animation event of the tearing moment, on every peer.
    void TearingEvent();
    void EndHold();
    ItemManagerScript* Named(const std::string& playerID, const char* step) const;

private:
    bool canGrab = false;
    bool Standing() const;
    bool Reach(ItemManagerScript* target, float slack) const;
    bool Visible(ItemManagerScript* target) const;
    void StartGrab(ItemManagerScript* target);
    void CheckHold();

    // The toddler whose camera the grab started on this peer holds; its release names it even after a rip.
    std::string cameraToddler_;
    // This peer's view of the current grab.
    bool grabPending_ = false;
    bool holding_ = false;
    bool tearPending_ = false;
    double heldSince_ = 0;
    // The server's record of the grab it last accepted from this elder.
    struct ServerGrab {
        std::string toddler;
        double start = -1.0e9;
        bool triggered = false;
        bool kinematic = false;
        bool held = false;
    };
    ServerGrab grab_;
    bool Refuse(const char* command, const std::string& why) const;
    bool OwnName(const char* command, const std::string& playerID) const;
    bool GrabOn(const char* command, const std::string& toddlerID) const;
};

template <class T>
void ElderGrab::ReflectShared(TypeBuilder<T>& t) {
    t.Method("GrabToddler", &T::GrabToddler);
    t.Method("ResetVorlasMovement", &T::ResetVorlasMovement);
    t.Method("DisableKinematicMode", &T::DisableKinematicMode);
    t.Method("ResetToddlersCameraControl", &T::ResetToddlersCameraControl);
    t.Method("QuickReset", &T::QuickReset);
    NetTypeBuilder<T> n(t);
    n.Command("CmdGrabToddler", &T::CmdGrabToddler);
    n.Command("CmdRotateToddlerToVorla", &T::CmdRotateToddlerToVorla);
    n.Command("CmdResetToddlersCameraControl", &T::CmdResetToddlersCameraControl);
    n.Command("CmdSyncTriggerCall", &T::CmdSyncTriggerCall);
    n.Command("CmdSyncRagdollMode", &T::CmdSyncRagdollMode);
    n.Rpc("RpcGrabToddler", &T::RpcGrabToddler);
    n.Rpc("RpcRotateToddlerToVorla", &T::RpcRotateToddlerToVorla);
    n.Rpc("RpcResetToddlersCameraControl", &T::RpcResetToddlersCameraControl);
    n.Rpc("RpcSyncTriggerCall", &T::RpcSyncTriggerCall);
    n.Rpc("RpcSyncRagdollMode", &T::RpcSyncRagdollMode);
}

}  // namespace kw
