// The toddler's punch. While an elder lies knocked down with her head near and in sight, the toddler's
// prompt shows; releasing E makes the toddler jump to her head, punch for a few seconds and ask the server
// for a knock-out of the elder, after which the punch cools down. The elder addressed is the one whose head
// the availability test looked at: the living elder whose head is nearest the toddler.
//
// The server passes a punch's knock-out on only for the sender's own toddler, after its cooldown, with the
// configured length, and for an elder who lies down within its reach; the toddler's raised resistance to
// being knocked over only during its own punch.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class AudioSource;
class Camera;
class ItemManagerScript;
class PuppetBalanceBehaviour;
struct AudioClip;

class ToddlerPunchScript : public NetworkBehaviour {
    KW_COMPONENT(ToddlerPunchScript, NetworkBehaviour)
public:
    Handle<GameObject> interactText;
    float punchingRange = 2.0f;
    float punchingDuration = 3.0f;
    float punchingCoolDownTimer = 0.0f;
    bool isPunching = false;
    Handle<Animator> animator;
    Handle<AudioSource> audioSource;
    AudioClip* toddlerPunchingAudioClip = nullptr;
    Handle<ItemManagerScript> IMS;
    Handle<Camera> cam;
    Handle<PuppetBalanceBehaviour> puppet;
    Handle<ItemManagerScript> vorla;
    Handle<Transform> vorlasHead;
    Handle<PuppetBalanceBehaviour> vorlasPuppet;

    // The cooldown a punch starts and the rest below which the punch is ready again (seconds).
    float punchingCoolDown = 10.0f;
    float coolDownReady = 0.1f;
    // The knock-out a punch asks for, and the damage of the punch's animation event.
    float knockOutTime = 4.0f;
    float punchDamage = 0.4f;
    // The line of sight to her head is tested this far; the toddler turns to her head at this rate.
    float lineOfSightLength = 5.0f;
    float turnSpeed = 5.0f;
    // The toddler's balance while it punches: hard to knock over, boosted.
    float punchCollisionResistance = 200.0f;
    float punchBoost = 1000.0f;
    // Seconds after the animation until the resistance returns to what it was.
    float kinematicModeDelay = 2.0f;
    // What the server allows for positions and times that differ between peers. Every peer lets a fallen
    // ragdoll fall on its own, so the server measures the reach to where she went down (her player
    // object), with room for her body's length.
    float serverReachSlack = 2.5f;
    float serverTimeSlack = 0.5f;

    bool CanPunch() const { return canPunch; }
    // The prompt shows what the frame's test left here.
    void SetCanPunch(bool value);
    void EnableText();
    void DisableText();
    bool CheckIfVorlaIsUnconscious() const;

    void Start() override;
    void Update() override;

    // Animation events and delayed calls.
    void DealDamage();
    void PlayToddlersPunchingAudioClip();
    void IncreaseVorlasKnockOutTimer();
    void DisableToddlersGrabScript();
    void ResetAnimator();
    void DelayKinematicMode();

    void CmdSyncKnockOutTimer(float value);
    void CmdSetRagDollResistance(bool isKinematic);
    void CmdSetToddlersGrabScript(bool value);
    void RpcSyncKnockOutTimer(float value);
    void RpcSetRagDollResistance(bool isKinematic);
    void RpcSetToddlersGrabScript(bool value);

private:
    bool canPunch = false;
    // One frame's availability test and key handling.
    void Think();
    // The elder the next punch addresses (null when no living elder is registered).
    ItemManagerScript* FindVorla();
    void Target(ItemManagerScript* elder);
    bool CheckIftheToddlerIsUnpinned();
    void IsVorlaIsWithinPunchingDistance();
    bool IsVorlaNotBehindSomething();
    void RotateTowardsVorlasHead();
    void Punch();
    void PlayPunchingAnimation();
    // The living elder lying down nearest this toddler (measured to where she went down), on this peer.
    ItemManagerScript* NearestDownedElder(float& distance) const;
    bool Refuse(const char* command, const std::string& why) const;
    // The server's record: the last punch it passed on, at what time, and whether the resistance is raised.
    Handle<ItemManagerScript> punched_;
    double punchedAt_ = -1.0e9;
    bool resistanceRaised_ = false;
    float restCollisionResistance_ = -1.0f;
};

}  // namespace kw
