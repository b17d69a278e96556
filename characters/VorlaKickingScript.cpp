/*
 * Lets the local elder attack the nearest toddler ahead of her, by a kick or, with a bat in hand,
 * by a grab and a later swing. Update tests reach, sight and energy on her own peer, and the key
 * press runs StartAttack, which sends the opening commands. The launch, grab and swing are
 * requested afterwards by methods called by name. On the server, the Cmd methods check requests
 * against the attack_ record or her held object and pass them on to the Rpc methods, which change
 * ragdolls, cameras and animation. CmdRotateToddlerToVorla creates the record, so it has to arrive
 * before the other commands of an attack.
 */
#include "characters/VorlaKickingScript.h"

#include <cmath>

#include "characters/AttackChecks.h"
#include "characters/Grab.h"
#include "characters/ToddlerCamera.h"
#include "characters/LimbDetection.h"
#include "characters/VorlaSprintScript.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"
#include "services/TextManager.h"

namespace kw {

namespace {

// One NaN or infinite component is enough to reject the vector. A direction sent by a peer ends up
// in a rigidbody velocity, and a NaN would slip past the zero-length tests because it compares
// unequal to 0.
bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The value replaces whatever is left of limbCheckCD instead of adding to it, so a later, shorter
// pause cuts an earlier one. A null player or one without the component is skipped.
void PauseWatchdog(ItemManagerScript* player, float seconds) {
    if (LimbDetection* watchdog = player ? player->GetComponent<LimbDetection>() : nullptr) watchdog->limbCheckCD = seconds;
}

void PlayDamageSound(ItemManagerScript* player) {
    if (AudioController* audio = player ? player->GetComponent<AudioController>() : nullptr) audio->PlayTakeDamageAudioClip();
}

// A launch sets the velocity of the hips alone, so the other muscles would keep their old motion
// unless it is cleared first. Handles that no longer resolve are passed over.
void ClearMuscleVelocities(RagdollPuppet* pm) {
    if (!pm) return;
    for (const Handle<RagdollMuscle>& h : pm->muscles)
        if (RagdollMuscle* m = h.get()) m->ClearVelocities();
}


// The toddler's camera follows it again, on the toddler's own peer (remote copies keep theirs off).
void GiveCameraBack(ItemManagerScript* player) {
    if (!player || !player->isLocalPlayer()) return;
    if (OrbitCameraController* orbit = OrbitCameraOf(player)) {
        orbit->SetEnabled(true);
        orbit->rotateAlways = true;
    }
}

bool IsToddler(ItemManagerScript* p) { return p && p->CompareTag("Toddler"); }

// A player without a task controller counts as alive; a null player does not.
bool Alive(ItemManagerScript* p) {
    PlayerTaskController* ptc = p ? p->PTC() : nullptr;
    return p && !(ptc && ptc->isDead);
}

}  // namespace

// The strings that Invoke, CancelInvoke, SendCommand and SendRpc are given below match the names
// registered here, so renaming a method means changing it in both places.
void VorlaKickingScript::Reflect(TypeBuilder<VorlaKickingScript>& t) {
    t.Field("batSwingAudioClip", &VorlaKickingScript::batSwingAudioClip);
    t.Field("kickingLayerMask", &VorlaKickingScript::kickingLayerMask);
    t.Field("battingLayerMask", &VorlaKickingScript::battingLayerMask);
    t.Field("canKickPopUpText", &VorlaKickingScript::canKickPopUpText);
    t.Field("notEnoughEnergyText", &VorlaKickingScript::notEnoughEnergyText);
    t.Field("kickingEnergyCost", &VorlaKickingScript::kickingEnergyCost);
    t.Field("vorlasHandTr", &VorlaKickingScript::vorlasHandTr);
    t.Field("batGrabDurationBeforeDropping", &VorlaKickingScript::batGrabDurationBeforeDropping);
    t.Field("kickingPower", &VorlaKickingScript::kickingPower);
    t.Field("battingPower", &VorlaKickingScript::battingPower);
    t.Field("kickingRange", &VorlaKickingScript::kickingRange);
    t.Field("minAheadDistance", &VorlaKickingScript::minAheadDistance);
    t.Field("visibilityRayLength", &VorlaKickingScript::visibilityRayLength);
    t.Field("visibilityRayHeight", &VorlaKickingScript::visibilityRayHeight);
    t.Field("kickingLift", &VorlaKickingScript::kickingLift);
    t.Field("kickingCoolDown", &VorlaKickingScript::kickingCoolDown);
    t.Field("movementLockTime", &VorlaKickingScript::movementLockTime);
    t.Field("kinematicTime", &VorlaKickingScript::kinematicTime);
    t.Field("quickResetTime", &VorlaKickingScript::quickResetTime);
    t.Field("cameraReleaseTime", &VorlaKickingScript::cameraReleaseTime);
    t.Field("resetBatSwingTime", &VorlaKickingScript::resetBatSwingTime);
    t.Field("launchWatchdogPause", &VorlaKickingScript::launchWatchdogPause);
    t.Field("grabWatchdogPause", &VorlaKickingScript::grabWatchdogPause);
    t.Field("grabSolverIterations", &VorlaKickingScript::grabSolverIterations);
    t.Field("defaultSolverIterations", &VorlaKickingScript::defaultSolverIterations);
    t.Field("grabMuscleSpring", &VorlaKickingScript::grabMuscleSpring);
    t.Field("defaultMuscleSpring", &VorlaKickingScript::defaultMuscleSpring);
    t.Field("batAimDistance", &VorlaKickingScript::batAimDistance);
    t.Field("serverReachSlack", &VorlaKickingScript::serverReachSlack);
    t.Field("serverAttackWindow", &VorlaKickingScript::serverAttackWindow);
    t.Field("serverTimeSlack", &VorlaKickingScript::serverTimeSlack);
    t.Method("AddKickingForceToToddler", &VorlaKickingScript::AddKickingForceToToddler);
    t.Method("GrabToddlerWithBat", &VorlaKickingScript::GrabToddlerWithBat);
    t.Method("AddBatSwingForceToToddler", &VorlaKickingScript::AddBatSwingForceToToddler);
    t.Method("ResetVorlasMovement", &VorlaKickingScript::ResetVorlasMovement);
    t.Method("DisableKinematicMode", &VorlaKickingScript::DisableKinematicMode);
    t.Method("ResetToddlersCameraControl", &VorlaKickingScript::ResetToddlersCameraControl);
    t.Method("QuickReset", &VorlaKickingScript::QuickReset);
    t.Method("ResetSwing", &VorlaKickingScript::ResetSwing);
    t.Method("ResetResetBatSwingBool", &VorlaKickingScript::ResetResetBatSwingBool);
    // Commands and Rpcs come in pairs with the same stem: the command decides, the Rpc carries out
    // what was accepted.
    NetTypeBuilder<VorlaKickingScript> n(t);
    n.Command("CmdGrabToddlerWithBat", &VorlaKickingScript::CmdGrabToddlerWithBat);
    n.Command("CmdAddSwingForce", &VorlaKickingScript::CmdAddSwingForce);
    n.Command("CmdAddKickingForce", &VorlaKickingScript::CmdAddKickingForce);
    n.Command("CmdRotateToddlerToVorla", &VorlaKickingScript::CmdRotateToddlerToVorla);
    n.Command("CmdResetToddlersCameraControl", &VorlaKickingScript::CmdResetToddlersCameraControl);
    n.Command("CmdSyncTriggerCall", &VorlaKickingScript::CmdSyncTriggerCall);
    n.Command("CmdSyncRagdollMode", &VorlaKickingScript::CmdSyncRagdollMode);
    n.Rpc("RpcGrabToddlerWithBat", &VorlaKickingScript::RpcGrabToddlerWithBat);
    n.Rpc("RpcAddSwingForce", &VorlaKickingScript::RpcAddSwingForce);
    n.Rpc("RpcAddKickingForce", &VorlaKickingScript::RpcAddKickingForce);
    n.Rpc("RpcRotateToddlerToVorla", &VorlaKickingScript::RpcRotateToddlerToVorla);
    n.Rpc("RpcResetToddlersCameraControl", &VorlaKickingScript::RpcResetToddlersCameraControl);
    n.Rpc("RpcSyncTriggerCall", &VorlaKickingScript::RpcSyncTriggerCall);
    n.Rpc("RpcSyncRagdollMode", &VorlaKickingScript::RpcSyncRagdollMode);
}

void VorlaKickingScript::Start() {
    // With unusable settings the component switches itself off before IMS and animator are looked
    // up. The helpers below read a missing IMS as not standing and holding no bat.
    if (!SettingsUsable(this, {{"kickingPower", kickingPower}, {"battingPower", battingPower},
                               {"kickingLift", kickingLift}, {"kickingCoolDown", kickingCoolDown},
                               {"batGrabDurationBeforeDropping", batGrabDurationBeforeDropping},
                               {"movementLockTime", movementLockTime}, {"kinematicTime", kinematicTime},
                               {"quickResetTime", quickResetTime}, {"cameraReleaseTime", cameraReleaseTime},
                               {"kickingEnergyCost", kickingEnergyCost}, {"kickingRange", kickingRange}})) {
        SetEnabled(false);
        return;
    }
    IMS = GetComponent<ItemManagerScript>();
    animator = GetComponent<Animator>();
}

PuppetBalanceBehaviour* VorlaKickingScript::Balance() const {
    ItemManagerScript* ims = IMS.get();
    return ims ? ims->Puppet() : nullptr;
}

// True while the hand chosen in RpcGrabToddlerWithBat holds an object. What the object belongs to
// is not looked at here; CmdAddSwingForce tests that separately.
bool VorlaKickingScript::IsHoldingToddler() const {
    Grab* hand = grabbingHand.get();
    return hand && hand->grabbedObject.get();
}

bool VorlaKickingScript::IsHoldingBat() const {
    // Held items hang under the hand transform; the bat is known by its type name (it lives with the items).
    ItemManagerScript* ims = IMS.get();
    Transform* hand = ims ? ims->throwingHand.get() : nullptr;
    if (!hand) return false;
    // Direct children of the hand are examined, not deeper levels.
    for (Transform* item : hand->children())
        if (item->gameObject()->GetComponent("BaseBallBat")) return true;
    return false;
}

// A held toddler overrides a request for true, so no second attack can begin during a bat hold.
// The text is chosen again whenever true is passed, which lets the prompt follow a bat being
// picked up or put down.
void VorlaKickingScript::SetCanKick(bool value) {
    if (IsHoldingToddler()) value = false;
    canKick = value;
    Text* prompt = canKickPopUpText.get();
    if (!prompt) return;
    if (value) prompt->text = IsHoldingBat() ? TextManager::GrabbingText() : TextManager::KickingText();
    // Update calls this on many frames, so the object is switched only when its state differs.
    if (prompt->gameObject()->activeSelf() != value) prompt->gameObject()->SetActive(value);
}

void VorlaKickingScript::ShowNotEnoughEnergy(bool shown) {
    Text* notice = notEnoughEnergyText.get();
    if (notice && notice->gameObject()->activeSelf() != shown) notice->gameObject()->SetActive(shown);
}

// Update no longer runs on a disabled component, so the prompt would otherwise stay on screen.
void VorlaKickingScript::OnDisable() { SetCanKick(false); }

// The standing flag, the ragdoll's balance state and the animator state must agree. A missing IMS
// or balance behaviour counts as not standing.
bool VorlaKickingScript::Standing() const {
    ItemManagerScript* ims = IMS.get();
    PuppetBalanceBehaviour* balance = Balance();
    return ims && ims->isStanding && balance && balance->state() == PuppetBalanceBehaviour::State::Puppet &&
           InAnimatorState(animator.get(), "Grounded Directional");
}

// Distance is measured to the toddler's hips, but the ahead test uses its player object. The slack
// loosens both: with a range of 2, a minimum ahead of 0.5 and a slack of 1, hips 2.8 away pass,
// and so does a player object 0.3 behind her, since -0.3 is not below -0.5. Update passes no
// slack; the server does, because positions differ between peers.
bool VorlaKickingScript::InReach(ItemManagerScript* target, float slack) const {
    RagdollMuscle* hips = target ? target->HipRagdoll() : nullptr;
    if (!hips) return false;
    Vector3 me = transform()->position();
    if (Vector3::Distance(me, hips->transform()->position()) > kickingRange + slack) return false;
    // Unnormalised: the toddler must be that far ahead along her facing.
    return Vector3::Dot(transform()->forward(), target->transform()->position() - me) >= minAheadDistance - slack;
}

// Casts a ray from a point visibilityRayHeight above her origin towards the hips and accepts the
// toddler if the first thing hit belongs to it. The target must not be null; InReach, which Update
// calls first, has ruled that out.
bool VorlaKickingScript::Visible(ItemManagerScript* target) const {
    RagdollMuscle* hips = target->HipRagdoll();
    RagdollPuppet* pm = target->PM.get();
    if (!hips || !pm) return false;
    Vector3 from = transform()->position() + Vector3(0, visibilityRayHeight, 0);
    // Coinciding points give the ray no direction, so they are answered as visible before the
    // cast.
    if ((hips->transform()->position() - from).sqrMagnitude() == 0) return true;
    RaycastHit hit;
    // Trigger colliders on the mask count as hits, so one standing in front of the toddler blocks
    // the view. Hitting nothing within visibilityRayLength means not visible.
    if (!Physics::Raycast(from, hips->transform()->position() - from, hit, visibilityRayLength, kickingLayerMask.value,
                          QueryTriggerInteraction::Collide))
        return false;
    Collider* c = hit.collider.get();
    // The toddler's own tree: its ragdoll, and the player object when the ragdoll hangs below it.
    return c && c->transform()->root() == pm->transform()->root();
}

void VorlaKickingScript::Update() {
    if (!isLocalPlayer()) return;
    // StartAttack hides the prompt before it sets this cooldown, because the tests below do not
    // run until it has elapsed. The rest may end slightly below zero: 0.01 left minus a frame of
    // 0.016 gives -0.006, and the next frame goes on.
    if (kickingCD > 0) {
        kickingCD -= Time::deltaTime();
        return;
    }
    if (!Standing()) {
        if (canKick) SetCanKick(false);
        return;
    }
    ItemManagerScript* nearest = GameManager::FindClosestPlayerByTag(transform()->position(), "Toddler");
    if (!nearest) return;
    // The toddler and its hips are renewed together, so the cached hips are not left over from a
    // previous toddler.
    if (nearest != toddler.get()) {
        toddler = nearest;
        RagdollMuscle* hips = nearest->HipRagdoll();
        toddlerHips = hips ? hips->transform() : nullptr;
    }
    if (!InReach(nearest, 0.0f) || !Visible(nearest)) {
        SetCanKick(false);
        ShowNotEnoughEnergy(false);
        return;
    }
    ItemManagerScript* ims = IMS.get();
    // While the kick plays, neither the prompt nor the energy notice shows. Otherwise energy equal
    // to the cost is enough: with a cost of 20 and 20 left the kick is offered and leaves 0.
    if (InAnimatorState(animator.get(), "KickingAnimation")) {
        SetCanKick(false);
        ShowNotEnoughEnergy(false);
    } else if (ims->energy >= kickingEnergyCost) {
        SetCanKick(true);
        ShowNotEnoughEnergy(false);
    } else {
        SetCanKick(false);
        ShowNotEnoughEnergy(true);
    }
    // canKick is read back instead of relying on the branch above, since SetCanKick turns true
    // into false while she holds a toddler.
    if (canKick && Input::GetKeyDown(KeyBindings::KickGrandsonKey())) StartAttack(nearest);
}

// Runs on her own peer. Cooldown, movement lock and energy cost are applied at once, without
// waiting for the server's answer. The two names stored here are what the later kick and grab
// requests send.
void VorlaKickingScript::StartAttack(ItemManagerScript* target) {
    ItemManagerScript* ims = IMS.get();
    const std::string& me = gameObject()->name();
    vorlaToResetID = me;
    toddlerToResetID = target->gameObject()->name();
    SetCanKick(false);
    kickingCD = kickingCoolDown;
    ims->CanCharacterMove(false);
    // An unlock still pending from an earlier attack would free her in the middle of this one.
    CancelInvoke("ResetVorlasMovement");
    Invoke("ResetVorlasMovement", movementLockTime);
    // This goes first: the server refuses the kinematic and animation commands below unless it
    // finds a recent attack on record.
    SendCommand("CmdRotateToddlerToVorla", toddlerToResetID, me);
    SendCommand("CmdSyncRagdollMode", true);
    Vector3 look = target->transform()->position() - transform()->position();
    // Dropping the height difference makes her turn about the vertical axis without tilting. A
    // toddler exactly above or below leaves a zero vector, which has no facing, so she keeps her
    // rotation.
    look.y = 0;
    if (look.sqrMagnitude() > 0) transform()->SetRotation(Quaternion::LookRotation(look));
    // The bat decides the whole course of the attack: GrabWithBat leads to a hold and a swing,
    // KickToddler to a direct launch.
    SendCommand("CmdSyncTriggerCall", std::string(IsHoldingBat() ? "GrabWithBat" : "KickToddler"));
    // Ends the kinematic window that CmdSyncRagdollMode(true) asked for above.
    Invoke("DisableKinematicMode", kinematicTime);
    ims->energy -= kickingEnergyCost;
    ims->UpdateEnergyBar();
    Invoke("ResetToddlersCameraControl", cameraReleaseTime);
}

// The method may run on several peers' copies of her, so the local check keeps it to one request.
// The stored name must still be set: RpcResetToddlersCameraControl clears it, so a
// cameraReleaseTime that ran out before this call would make the server refuse the kick.
void VorlaKickingScript::AddKickingForceToToddler() {
    if (isLocalPlayer()) SendCommand("CmdAddKickingForce", transform()->forward(), toddlerToResetID);
}

void VorlaKickingScript::GrabToddlerWithBat() {
    if (isLocalPlayer()) SendCommand("CmdGrabToddlerWithBat", vorlaToResetID, toddlerToResetID);
}

// The sound and the cooldown apply on whichever copy runs this; the command goes out from her own
// peer, and only while she holds a toddler. The target is worked out from the held collider, not
// from the stored name.
void VorlaKickingScript::AddBatSwingForceToToddler() {
    if (AudioSource* source = GetComponent<AudioSource>(); source && batSwingAudioClip)
        source->PlayOneShot(batSwingAudioClip);
    kickingCD = kickingCoolDown;
    if (!isLocalPlayer() || !IsHoldingToddler()) return;
    Collider* held = grabbingHand->grabbedObject->GetComponent<Collider>();
    ItemManagerScript* target = GameManager::GetPlayerFromPMCollider(held);
    if (!target) return;
    // Her facing is the fallback. If a ray through the middle of the view hits something within
    // batAimDistance, the line from the camera to that point is used. Its length does not matter,
    // as RpcAddSwingForce normalises it: a camera at (0, 2, 0) and a hit at (0, 2, 10) give (0, 0,
    // 10), which at a battingPower of 15 becomes a velocity of (0, 0, 15).
    Vector3 dir = transform()->forward();
    if (Camera* camera = IMS->cam.get()) {
        RaycastHit hit;
        if (Physics::Raycast(camera->ViewportPointToRay({0.5f, 0.5f, 0.0f}), hit, batAimDistance, battingLayerMask.value)) {
            Vector3 aim = hit.point - camera->transform()->position();
            if (aim.sqrMagnitude() > 0) dir = aim;
        }
    }
    SendCommand("CmdAddSwingForce", dir, target->gameObject()->name(), gameObject()->name());
}

void VorlaKickingScript::ResetVorlasMovement() {
    if (ItemManagerScript* ims = IMS.get()) ims->CanCharacterMove(true);
}

void VorlaKickingScript::DisableKinematicMode() { SendCommand("CmdSyncRagdollMode", false); }

void VorlaKickingScript::ResetToddlersCameraControl() { SendCommand("CmdResetToddlersCameraControl"); }

// Scheduled by RpcRotateToddlerToVorla on the toddler's peer. It returns the camera alone;
// movement and the clearing of the stored name wait for RpcResetToddlersCameraControl.
void VorlaKickingScript::QuickReset() { GiveCameraBack(GameManager::FindPlayerByID(toddlerToResetID)); }

// Ends the bat attack on the peer where it was scheduled, whether the toddler was swung away or is
// still in her hand. A swing does not cancel it, so the muscle spring and the animator flags are
// restored here in both cases.
void VorlaKickingScript::ResetSwing() {
    if (RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr) pm->muscleSpring = defaultMuscleSpring;
    if (IsHoldingToddler()) grabbingHand->ReleaseGrab();
    // holding_ pairs one EndHold with the BeginHold of the grab. If no grab came, there is nothing
    // to end.
    if (holding_) {
        if (RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr) pm->EndHold();
        holding_ = false;
    }
    // Raising ResetBatSwing while GrabWithBat drops takes the animator out of the bat state; the
    // call scheduled below lowers it again after resetBatSwingTime.
    if (Animator* a = animator.get(); HasAnimatorParameter(a, "ResetBatSwing")) {
        a->SetBool("ResetBatSwing", true);
        a->SetBool("GrabWithBat", false);
    }
    kickingCD = kickingCoolDown;
    // A lowering left over from an earlier reset would cut this one short.
    CancelInvoke("ResetResetBatSwingBool");
    Invoke("ResetResetBatSwingBool", resetBatSwingTime);
}

void VorlaKickingScript::ResetResetBatSwingBool() {
    if (Animator* a = animator.get(); HasAnimatorParameter(a, "ResetBatSwing")) a->SetBool("ResetBatSwing", false);
}

// Returns false so that a check can log and fail in one statement; the commands, which return
// nothing, cast the result away.
bool VorlaKickingScript::Refuse(const char* command, const std::string& why) const {
    Debug::LogWarning(std::string("VorlaKickingScript: refused ") + command + " from " + gameObject()->name() + ": " + why);
    return false;
}

// The named toddler must be the one on record and the attack no older than serverAttackWindow.
// With a window of 6 and a start at 100, a command at 105 passes and one at 107 is refused.
bool VorlaKickingScript::AttackOn(const char* command, const std::string& toddlerID) const {
    if (attack_.toddler.empty() || attack_.toddler != toddlerID || Time::time() - attack_.start > serverAttackWindow)
        return Refuse(command, "no attack on '" + toddlerID + "' was started");
    return true;
}

// Opens an attack on the server. The cooldown counts from the last accepted attack, shortened by
// serverTimeSlack for timing differences: with a cooldown of 5 and a slack of 0.5, a request after
// 4.4 seconds is refused and one after 4.6 passes. Refused requests leave the old record
// untouched.
void VorlaKickingScript::CmdRotateToddlerToVorla(const std::string& toddlerID, const std::string& vorlaID) {
    if (vorlaID != gameObject()->name()) return (void)Refuse("CmdRotateToddlerToVorla", "it named another elder");
    if (Time::time() - attack_.start < kickingCoolDown - serverTimeSlack)
        return (void)Refuse("CmdRotateToddlerToVorla", "the last attack was less than the cooldown ago");
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    if (!IsToddler(target) || !Alive(target))
        return (void)Refuse("CmdRotateToddlerToVorla", "'" + toddlerID + "' is no living toddler");
    if (!InReach(target, serverReachSlack)) return (void)Refuse("CmdRotateToddlerToVorla", "the toddler is out of reach");
    // Replacing the whole record also resets its progress flags, which is what permits one
    // animation and one launch or grab per attack.
    attack_ = ServerAttack{toddlerID, Time::time()};
    SendRpc("RpcRotateToddlerToVorla", toddlerID, vorlaID);
}

// The window can be opened once per attack and only while the attack is recent. Closing it has no
// time limit, so a late request still releases the ragdoll.
void VorlaKickingScript::CmdSyncRagdollMode(bool isKinematic) {
    if (isKinematic) {
        if (attack_.kinematic || Time::time() - attack_.start > serverAttackWindow)
            return (void)Refuse("CmdSyncRagdollMode", "no attack was started");
        attack_.kinematic = true;
    } else {
        // Only the attack's own kinematic window ends this way: the join freeze uses the same mode.
        if (!attack_.kinematic) return (void)Refuse("CmdSyncRagdollMode", "the ragdoll is not held by an attack");
        attack_.kinematic = false;
    }
    SendRpc("RpcSyncRagdollMode", isKinematic);
}

// The string is used as an animator parameter name on the peers, so just the two attack animations
// are let through.
void VorlaKickingScript::CmdSyncTriggerCall(const std::string& triggerName) {
    if (triggerName != "KickToddler" && triggerName != "GrabWithBat")
        return (void)Refuse("CmdSyncTriggerCall", "no attack plays that animation");
    // Passing the record's own toddler makes the name comparison trivial; what remains is that an
    // attack exists and is recent.
    if (!AttackOn("CmdSyncTriggerCall", attack_.toddler)) return;
    if (attack_.triggered) return (void)Refuse("CmdSyncTriggerCall", "the attack's animation was started already");
    if (triggerName == "GrabWithBat" && !IsHoldingBat())
        return (void)Refuse("CmdSyncTriggerCall", "she holds no bat");
    attack_.triggered = true;
    SendRpc("RpcSyncTriggerCall", triggerName);
}

void VorlaKickingScript::CmdAddKickingForce(Vector3 dir, const std::string& toddlerID) {
    // A zero vector cannot be normalised into a launch direction. Any other finite length is
    // accepted, because the Rpc uses the direction alone.
    if (!Finite(dir) || dir.sqrMagnitude() == 0) return (void)Refuse("CmdAddKickingForce", "the direction is no direction");
    if (!AttackOn("CmdAddKickingForce", toddlerID)) return;
    // Launch and grab exclude each other, so one attack cannot both kick the toddler and take it
    // on the bat, nor do either twice.
    if (attack_.launched || attack_.grabbed) return (void)Refuse("CmdAddKickingForce", "the toddler was launched already");
    attack_.launched = true;
    SendRpc("RpcAddKickingForce", dir, toddlerID);
}

void VorlaKickingScript::CmdGrabToddlerWithBat(const std::string& vorlaID, const std::string& toddlerID) {
    if (vorlaID != gameObject()->name()) return (void)Refuse("CmdGrabToddlerWithBat", "it named another elder");
    if (!AttackOn("CmdGrabToddlerWithBat", toddlerID)) return;
    if (attack_.launched || attack_.grabbed) return (void)Refuse("CmdGrabToddlerWithBat", "the toddler was taken already");
    // Checked again on the server's copy of her hand, since the bat may have gone after the
    // animation began.
    if (!IsHoldingBat()) return (void)Refuse("CmdGrabToddlerWithBat", "she holds no bat");
    attack_.grabbed = true;
    SendRpc("RpcGrabToddlerWithBat", vorlaID, toddlerID);
}

// The proof asked for here is the hold itself, not a recent attack, so a swing is accepted for as
// long as she has the toddler. This relies on RpcGrabToddlerWithBat having set grabbingHand on the
// server's copy too.
void VorlaKickingScript::CmdAddSwingForce(Vector3 dir, const std::string& toddlerID, const std::string& vorlaID) {
    if (vorlaID != gameObject()->name()) return (void)Refuse("CmdAddSwingForce", "it named another elder");
    if (!Finite(dir) || dir.sqrMagnitude() == 0) return (void)Refuse("CmdAddSwingForce", "the direction is no direction");
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    GameObject* held = IsHoldingToddler() ? grabbingHand->grabbedObject.get() : nullptr;
    RagdollPuppet* pm = target ? target->PM.get() : nullptr;
    // The held object is a part of the ragdoll, not the player object, so it is matched by looking
    // for the target's ragdoll above it.
    if (!held || !pm || !held->transform()->IsChildOf(pm->transform()))
        return (void)Refuse("CmdAddSwingForce", "she does not hold '" + toddlerID + "'");
    SendRpc("RpcAddSwingForce", dir, toddlerID, vorlaID);
}

// The name is read from the server's own copy of this component. The reset clears it, so a
// repeated request is refused until another attack sets it.
void VorlaKickingScript::CmdResetToddlersCameraControl() {
    if (toddlerToResetID.empty()) return (void)Refuse("CmdResetToddlersCameraControl", "no toddler's camera is held");
    SendRpc("RpcResetToddlersCameraControl");
}

// The name is stored before the lookup, so the later reset has it even where the toddler is not
// found yet.
void VorlaKickingScript::RpcRotateToddlerToVorla(const std::string& toddlerID, const std::string& vorlaID) {
    toddlerToResetID = toddlerID;
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    ItemManagerScript* vorla = GameManager::FindPlayerByID(vorlaID);
    if (!target) return;
    // Movement is locked on the toddler's own peer. The earlier QuickReset is cancelled so that
    // the camera's return counts from the newest attack.
    if (target->isLocalPlayer()) {
        target->CanCharacterMove(false);
        CancelInvoke("QuickReset");
        Invoke("QuickReset", quickResetTime);
    }
    HoldToddlersCamera(target, vorla, "VorlaKickingScript");
}

void VorlaKickingScript::RpcResetToddlersCameraControl() {
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerToResetID);
    if (target && target->isLocalPlayer()) {
        target->CanCharacterMove(true);
        GiveCameraBack(target);
    }
    // Cleared even when the toddler has left, so the name does not outlive the attack.
    toddlerToResetID.clear();
}

// Both the local player of this peer and the target get their limb check paused. The target is the
// one that is launched.
void VorlaKickingScript::RpcAddKickingForce(Vector3 dir, const std::string& toddlerID) {
    if (!Finite(dir)) return;
    PauseWatchdog(GameManager::FindLocalPlayer(), launchWatchdogPause);
    toddlerToResetID = toddlerID;
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    if (!target) return;
    PauseWatchdog(target, launchWatchdogPause);
    PlayDamageSound(target);
    // Unpinned before the velocity is set, so the body is loose when it is thrown.
    if (PuppetBalanceBehaviour* balance = target->Puppet()) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    RagdollMuscle* hips = target->HipRagdoll();
    // The velocity is set, not added, so earlier motion of the hips does not count. The lift comes
    // on top of the normalised push: a direction of (0, 0, 2) with a power of 10 and a lift of 3
    // gives (0, 3, 10).
    if (Rigidbody* body = hips ? hips->rigidbody() : nullptr)
        body->SetVelocity(Vector3::Normalize(dir) * kickingPower + Vector3(0, kickingLift, 0));
}

// Puts the toddler in her hand on this peer. The order matters: her ragdoll enters the hold,
// disturbing colliders and old velocities are removed, the toddler is moved to the hand, and then
// the grab is made.
void VorlaKickingScript::RpcGrabToddlerWithBat(const std::string& vorlaID, const std::string& toddlerID) {
    vorlaToResetID = vorlaID;
    toddlerToResetID = toddlerID;
    ItemManagerScript* vorla = IMS.get();
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    if (!vorla || !target) return;
    if (Animator* a = animator.get()) {
        a->speed = 1;
        if (HasAnimatorParameter(a, "AnimationSpeed")) a->SetFloat("AnimationSpeed", 1.0f);
    }
    VorlaSprintScript* sprint = GetComponent<VorlaSprintScript>();
    if (sprint) {
        sprint->sprintCD = sprint->exhaustedPause;
        sprint->ResetSprint();
    }
    PlayDamageSound(target);
    PauseWatchdog(target, grabWatchdogPause);
    PauseWatchdog(vorla, grabWatchdogPause);
    RagdollPuppet* own = vorla->PM.get();
    RagdollPuppet* other = target->PM.get();
    RagdollMuscle* hips = target->HipRagdoll();
    // Without both ragdolls and the hips there is nothing to join, so this returns before any hold
    // begins or a collider is switched off.
    if (!own || !other || !hips) return;
    // Her copy is simulated from here to the grab's end, before her hand is held still for it.
    if (!holding_) {
        // The flag keeps a second grab before ResetSwing from beginning the hold twice.
        own->BeginHold();
        holding_ = true;
    }
    own->SetSolverIterationCount(grabSolverIterations);
    // The grabbing hand is searched for below the left forearm, inactive objects included. The
    // forearm's colliders go off because they would push against the hips brought to the same
    // place.
    if (RagdollMuscle* forearm = own->GetMuscle("forearm_L")) {
        grabbingHand = forearm->gameObject()->GetComponentInChildren<Grab>(true);
        forearm->SetCollidersEnabled(false);
    }
    ClearMuscleVelocities(own);
    // A kinematic hand is not pulled away by the toddler's weight. RpcAddSwingForce makes it
    // dynamic again.
    if (Grab* hand = grabbingHand.get(); hand && hand->rb) hand->rb->SetIsKinematic(true);
    other->SetSolverIterationCount(grabSolverIterations);
    hips->SetCollidersEnabled(false);
    if (Collider* c = hips->gameObject()->GetComponent<Collider>()) c->SetEnabled(false);
    // Motion from before the grab would otherwise carry on after the teleport and tug at the hand.
    ClearMuscleVelocities(other);
    // Has to precede ForceGrab, so that the hips are at her hand when they are seized.
    if (Transform* hand = vorlasHandTr.get()) other->Teleport(hand->position(), Quaternion::identity(), false);
    if (sprint) sprint->SetEnabled(false);
    if (Grab* hand = grabbingHand.get()) hand->ForceGrab(hips->transform());
    own->muscleSpring = grabMuscleSpring;
    // Replaces the timer RpcSyncTriggerCall started, so the full hold counts from the grab. With a
    // duration of 5 and a grab 1 second after the trigger, the hold ends at 6 seconds, not at 5.
    CancelInvoke("ResetSwing");
    Invoke("ResetSwing", batGrabDurationBeforeDropping);
}

// Lets go first and throws second; a toddler still attached would drag her hand along. The elder
// is this component's own player, so the name sent for her is not used.
void VorlaKickingScript::RpcAddSwingForce(Vector3 dir, const std::string& toddlerID, const std::string&) {
    if (!Finite(dir)) return;
    ItemManagerScript* vorla = IMS.get();
    PauseWatchdog(vorla, launchWatchdogPause);
    if (Grab* hand = grabbingHand.get()) {
        hand->ReleaseGrab();
        if (hand->rb) hand->rb->SetIsKinematic(false);
    }
    toddlerToResetID = toddlerID;
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    if (target) {
        PauseWatchdog(target, launchWatchdogPause);
        PlayDamageSound(target);
        if (PuppetBalanceBehaviour* balance = target->Puppet()) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
        // Clearing the ragdoll first leaves the hips' new velocity as its one source of motion.
        // There is no added lift as in the kick, so the launch speed equals battingPower.
        ClearMuscleVelocities(target->PM.get());
        RagdollMuscle* hips = target->HipRagdoll();
        if (Rigidbody* body = hips ? hips->rigidbody() : nullptr) body->SetVelocity(Vector3::Normalize(dir) * battingPower);
    }
    // Stands outside the target check, so her sprint and solver settings come back even if the
    // toddler has left.
    if (VorlaSprintScript* sprint = GetComponent<VorlaSprintScript>()) {
        sprint->SetEnabled(true);
        sprint->ResetSprint();
    }
    if (RagdollPuppet* pm = vorla ? vorla->PM.get() : nullptr) pm->SetSolverIterationCount(defaultSolverIterations);
    if (RagdollPuppet* pm = target ? target->PM.get() : nullptr) pm->SetSolverIterationCount(defaultSolverIterations);
}

void VorlaKickingScript::RpcSyncTriggerCall(const std::string& triggerName) {
    Animator* a = animator.get();
    if (!HasAnimatorParameter(a, triggerName)) {
        Debug::LogWarning("VorlaKickingScript: the animator of " + gameObject()->name() + " has no parameter " + triggerName);
        return;
    }
    // A trigger is used up by the animator's transition, so the kick needs no cleanup. GrabWithBat
    // is a bool and stays set until ResetSwing clears it.
    if (triggerName != "GrabWithBat") {
        a->SetTrigger(triggerName);
        return;
    }
    a->SetBool(triggerName, true);
    // The grab reschedules the bat's reset; should no grab come (the server refused it, the toddler left),
    // the bat animation still ends.
    CancelInvoke("ResetSwing");
    Invoke("ResetSwing", batGrabDurationBeforeDropping);
}

// Switches the elder's own ragdoll, not the toddler's: Kinematic while the attack's window is
// open, Active once it closes.
void VorlaKickingScript::RpcSyncRagdollMode(bool isKinematic) {
    RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr;
    if (pm) pm->SetMode(isKinematic ? RagdollPuppet::Mode::Kinematic : RagdollPuppet::Mode::Active);
}

}  // namespace kw
