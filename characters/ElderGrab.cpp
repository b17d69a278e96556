/*
 * Runs an elder's grab of a toddler across the network. On her own peer Update finds a target and
 * StartGrab sends the commands; the server checks each against its record grab_ and passes it on
 * as an Rpc that every peer plays out. CmdRotateToddlerToVorla must arrive first, since it opens
 * the record the later commands need. On each peer grabPending_, holding_ and tearPending_ match
 * the hold with its tear, whichever comes first, and CheckHold ends a hold that is never torn.
 */
#include "characters/ElderGrab.h"

#include <cmath>

#include "characters/AttackChecks.h"
#include "characters/ToddlerCamera.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"
#include "services/TextManager.h"

namespace kw {

namespace {

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gives the camera back to its orbit controller. A player without one is skipped, and repeating
// the call sets the same values again, so both QuickReset and the later release may use it.
void FollowAgain(ItemManagerScript* player) {
    if (OrbitCameraController* orbit = OrbitCameraOf(player)) {
        orbit->SetEnabled(true);
        orbit->rotateAlways = true;
    }
}

// Accepts null, so the result of a player lookup can be passed straight in. A toddler without a
// PlayerTaskController counts as living.
bool LivingToddler(ItemManagerScript* p) {
    PlayerTaskController* ptc = p ? p->PTC() : nullptr;
    return p && p->CompareTag("Toddler") && !(ptc && ptc->isDead);
}

}  // namespace

void ElderGrab::Reflect(TypeBuilder<ElderGrab>& t) {
    t.Field("isEnabled", &ElderGrab::isEnabled);
    t.Field("toddlersHeadTemplate", &ElderGrab::toddlersHeadTemplate);
    t.Field("vorlasHead", &ElderGrab::vorlasHead);
    t.Field("boneSnappingClip", &ElderGrab::boneSnappingClip);
    t.Field("grabText", &ElderGrab::grabText);
    t.Field("grabHeight", &ElderGrab::grabHeight);
    t.Field("maxGrabDistance", &ElderGrab::maxGrabDistance);
    t.Field("grabAngle", &ElderGrab::grabAngle);
    t.Field("grabCoolDown", &ElderGrab::grabCoolDown);
    t.Field("visibilityRayLength", &ElderGrab::visibilityRayLength);
    t.Field("movementLockTime", &ElderGrab::movementLockTime);
    t.Field("kinematicTime", &ElderGrab::kinematicTime);
    t.Field("cameraReleaseTime", &ElderGrab::cameraReleaseTime);
    t.Field("quickResetTime", &ElderGrab::quickResetTime);
    t.Field("grabMuscleSpring", &ElderGrab::grabMuscleSpring);
    t.Field("maxHoldTime", &ElderGrab::maxHoldTime);
    t.Field("serverReachSlack", &ElderGrab::serverReachSlack);
    t.Field("serverGrabWindow", &ElderGrab::serverGrabWindow);
    t.Field("serverTimeSlack", &ElderGrab::serverTimeSlack);
}

void ElderGrab::Start() {
    // These values drive timers and distance tests, where NaN would slip through: CheckHold, for
    // one, would drop a hold at once if maxHoldTime were NaN. Returning here leaves IMS unset.
    if (!SettingsUsable(this, {{"grabCoolDown", grabCoolDown}, {"maxGrabDistance", maxGrabDistance},
                               {"movementLockTime", movementLockTime}, {"kinematicTime", kinematicTime},
                               {"cameraReleaseTime", cameraReleaseTime}, {"quickResetTime", quickResetTime},
                               {"maxHoldTime", maxHoldTime}, {"visibilityRayLength", visibilityRayLength}})) {
        SetEnabled(false);
        return;
    }
    IMS = GetComponent<ItemManagerScript>();
    if (!grabText.get())
        if (Transform* prompt = transform()->Find("Canvas/GrabbingText")) grabText = prompt->gameObject()->GetComponent<Text>();
}

// canGrab is set before the prompt is looked at, so an elder without a prompt can still grab.
// Update calls this every frame: the text is refreshed each time it is shown, but SetActive runs
// only on a change.
void ElderGrab::SetCanGrab(bool value) {
    canGrab = value;
    Text* prompt = grabText.get();
    if (!prompt) return;
    if (value) prompt->text = TextManager::GrabbingText();
    if (prompt->gameObject()->activeSelf() != value) prompt->gameObject()->SetActive(value);
}

// Needs both the player's own standing flag and a balance behaviour in the Puppet state; a missing
// player script or puppet counts as not standing.
bool ElderGrab::Standing() const {
    ItemManagerScript* ims = IMS.get();
    PuppetBalanceBehaviour* balance = ims ? ims->Puppet() : nullptr;
    return ims && ims->isStanding && balance && balance->state() == PuppetBalanceBehaviour::State::Puppet;
}

// Slack loosens all three tests: her own peer asks with 0, the server with serverReachSlack, as
// positions can differ between peers. The height test is one-sided, so a toddler below her is
// limited by distance alone. A null target or one without a hip muscle is out of reach.
bool ElderGrab::Reach(ItemManagerScript* target, float slack) const {
    RagdollMuscle* hips = target ? target->HipRagdoll() : nullptr;
    if (!hips) return false;
    Vector3 root = transform()->position();
    Vector3 at = hips->transform()->position();
    if (at.y - root.y > grabHeight + slack) return false;
    if (Vector3::Distance(root, at) > maxGrabDistance + slack) return false;
    Vector3 from = vorlasHead.get() ? vorlasHead->position() : root;
    // The difference is not normalised, so the product is metres ahead of her along her forward
    // direction, not a cosine: 2 m away at 60 degrees gives 2 * 0.5 = 1, and grabAngle is compared
    // with that.
    return Vector3::Dot(transform()->forward(), target->transform()->position() - from) >= grabAngle - slack;
}

// Call only after Reach has returned true, because the target and its hip muscle are used
// unchecked. The first hit that is not her own decides, so the result rests on the hits coming
// nearest first. No such hit within visibilityRayLength means not visible.
bool ElderGrab::Visible(ItemManagerScript* target) const {
    RagdollMuscle* hips = target->HipRagdoll();
    Vector3 from = vorlasHead.get() ? vorlasHead->position() : transform()->position();
    Vector3 dir = hips->transform()->position() - from;
    // Head and hips at the same point give no direction to cast along.
    if (dir.sqrMagnitude() == 0) return false;
    for (const RaycastHit& hit : Physics::RaycastAll(from, Vector3::Normalize(dir), visibilityRayLength, -1,
                                                     QueryTriggerInteraction::Ignore)) {
        Collider* c = hit.collider.get();
        if (!c) continue;
        // Her own body, ragdoll and what she holds do not hide the toddler from her.
        if (c->transform()->IsChildOf(transform()) || GameManager::GetPlayerFromPMCollider(c) == IMS.get()) continue;
        // The toddler's capsule carries its tag; its ragdoll's bones name it through the puppet they belong to.
        return c->CompareTag("Toddler") || GameManager::GetPlayerFromPMCollider(c) == target;
    }
    return false;
}

void ElderGrab::Update() {
    // Runs before the local-player test because each peer keeps its own hold and must time it out
    // itself.
    CheckHold();
    if (!isLocalPlayer()) return;
    // The cooldown runs down only while the grab is enabled, but also while she is down.
    if (isEnabled) grabbingCD -= Time::deltaTime();
    if (!isEnabled || !Standing()) {
        if (canGrab) SetCanGrab(false);
        return;
    }
    ItemManagerScript* nearest = GameManager::FindClosestPlayerByTag(transform()->position(), "Toddler");
    if (!nearest || !Grabbable(nearest)) return;
    // The hips are looked up again only when the nearest toddler changes. QuickReset reads the
    // same cached handle.
    if (nearest != toddler.get()) {
        toddler = nearest;
        RagdollMuscle* hips = nearest->HipRagdoll();
        toddlerHips = hips ? hips->transform() : nullptr;
    }
    if (!toddlerHips.get()) return;
    SetCanGrab(Reach(nearest, 0.0f) && Visible(nearest));
    if (grabbingCD > 0) {
        if (canGrab) SetCanGrab(false);
        return;
    }
    if (canGrab && Input::GetKeyDown(KeyBindings::KickGrandsonKey())) StartGrab(nearest);
}

void ElderGrab::StartGrab(ItemManagerScript* target) {
    ItemManagerScript* ims = IMS.get();
    vorlaToResetID = gameObject()->name();
    toddlerToResetID = target->gameObject()->name();
    // A separate copy for the delayed camera release, since RpcGrabToddler can overwrite
    // toddlerToResetID before cameraReleaseTime has passed.
    cameraToddler_ = toddlerToResetID;
    grabbingCD = grabCoolDown;
    if (RagdollPuppet* pm = ims->PM.get()) pm->muscleSpring = grabMuscleSpring;
    ims->CanCharacterMove(false);
    // An unlock still pending from an earlier grab would free her movement in the middle of this
    // one.
    CancelInvoke("ResetVorlasMovement");
    Invoke("ResetVorlasMovement", movementLockTime);
    // Goes out before the other commands: the server refuses the ragdoll mode, the animation and
    // the hold unless this has opened a recent grab.
    SendCommand("CmdRotateToddlerToVorla", vorlaToResetID, toddlerToResetID);
    SendCommand("CmdSyncRagdollMode", true, vorlaToResetID);
    Vector3 look = target->transform()->position() - transform()->position();
    // Flattened so that she turns about the vertical axis only: a difference of (3, -1, 3) becomes
    // (3, 0, 3), a yaw of 45 degrees. A toddler straight above or below leaves a zero vector, and
    // she keeps her facing.
    look.y = 0;
    if (look.sqrMagnitude() > 0)
        transform()->SetLocalRotation(Quaternion::Euler(0, Quaternion::LookRotation(look).eulerAngles().y, 0));
    SendCommand("CmdSyncTriggerCall", vorlaToResetID);
    Invoke("DisableKinematicMode", kinematicTime);
    Invoke("ResetToddlersCameraControl", cameraReleaseTime);
}

// Sends the names StartGrab stored, so it has to follow it. The local-player test keeps other
// peers from sending the same hold.
void ElderGrab::GrabToddler() {
    if (isEnabled && isLocalPlayer()) SendCommand("CmdGrabToddler", transform()->forward(), vorlaToResetID, toddlerToResetID);
}

void ElderGrab::ResetVorlasMovement() {
    if (ItemManagerScript* ims = IMS.get()) ims->CanCharacterMove(true);
}

void ElderGrab::DisableKinematicMode() { SendCommand("CmdSyncRagdollMode", false, gameObject()->name()); }

void ElderGrab::ResetToddlersCameraControl() {
    SendCommand("CmdResetToddlersCameraControl", gameObject()->name(), cameraToddler_);
}

// Booked on the grabbed toddler's peer by RpcRotateToddlerToVorla. Update fills the cached handle
// only where the elder is the local player; where it is empty, every toddler in the list gets its
// camera back. Movement stays locked until RpcResetToddlersCameraControl.
void ElderGrab::QuickReset() {
    if (ItemManagerScript* cached = toddler.get()) {
        FollowAgain(cached);
        return;
    }
    for (const auto& e : GameManager::playersList())
        if (e.value.get() && e.value->CompareTag("Toddler")) FollowAgain(e.value.get());
}

ItemManagerScript* ElderGrab::Named(const std::string& playerID, const char* step) const {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    if (!player)
        Debug::LogWarning(typeName() + " on " + gameObject()->name() + ": " + step + " names no player ('" + playerID + "')");
    return player;
}

void ElderGrab::RpcGrabToddler(Vector3, const std::string& vorlaThatIsGrabbing, const std::string& toddlerToGrab) {
    vorlaToResetID = vorlaThatIsGrabbing;
    toddlerToResetID = toddlerToGrab;
    ItemManagerScript* vorla = Named(vorlaThatIsGrabbing, "the hold");
    ItemManagerScript* target = Named(toddlerToGrab, "the hold");
    // A second hold while one is running is ignored, so heldSince_ keeps the time of the first.
    if (!vorla || !target || holding_) return;
    if (!Hold(vorla, target)) return;
    holding_ = true;
    heldSince_ = Time::time();
    // The tear was noted before the hold arrived, so it is played now. holding_ must already be
    // true, or TearingEvent would merely note it again.
    if (tearPending_) {
        tearPending_ = false;
        TearingEvent();
    }
}

void ElderGrab::TearingEvent() {
    if (!holding_) {
        // The event came before this peer saw the hold: the hold's arrival tears.
        if (grabPending_) tearPending_ = true;
        return;
    }
    // Both flags are cleared before the tear, so a repeated event finds neither a hold nor a
    // pending grab and does nothing.
    holding_ = false;
    grabPending_ = false;
    Tear();
}

void ElderGrab::EndHold() {
    holding_ = false;
    grabPending_ = false;
    tearPending_ = false;
}

// With maxHoldTime 5, a hold begun at 10 s is dropped in the first update at or after 15 s.
// EndHold also clears grabPending_, so a tear event that comes later is ignored.
void ElderGrab::CheckHold() {
    if (!holding_ || Time::time() - heldSince_ < maxHoldTime) return;
    Debug::LogWarning(typeName() + " on " + gameObject()->name() + ": the hold of " + toddlerToResetID +
                      " saw no tear; she lets go");
    EndHold();
    LetGo();
}

void ElderGrab::RpcRotateToddlerToVorla(const std::string& vorlaID, const std::string& toddlerID) {
    // Opens the wait for a hold, letting an early tear be remembered, and discards a tear left
    // from the previous grab so that it cannot end this one.
    grabPending_ = true;
    tearPending_ = false;
    ItemManagerScript* target = Named(toddlerID, "the camera lock");
    ItemManagerScript* vorla = Named(vorlaID, "the camera lock");
    if (!target) return;
    if (target->isLocalPlayer()) {
        target->CanCharacterMove(false);
        Invoke("QuickReset", quickResetTime);
    }
    HoldToddlersCamera(target, vorla, typeName());
}

// Movement is unlocked on the toddler's own peer, where it was locked; the camera is handed back
// on every peer that finds the player.
void ElderGrab::RpcResetToddlersCameraControl(const std::string&, const std::string& toddlerID) {
    ItemManagerScript* target = Named(toddlerID, "the toddler's release");
    if (!target) return;
    if (target->isLocalPlayer()) target->CanCharacterMove(true);
    FollowAgain(target);
}

void ElderGrab::RpcSyncTriggerCall(const std::string& playerID) {
    ItemManagerScript* player = Named(playerID, "the grab animation");
    Animator* a = player ? player->animator.get() : nullptr;
    // A null animator fails this check too. The warning needs a player because Named has already
    // logged a missing one.
    if (!HasAnimatorParameter(a, "GrabToddler")) {
        if (player) Debug::LogWarning(typeName() + ": the animator of " + playerID + " has no parameter GrabToddler");
        return;
    }
    a->SetTrigger("GrabToddler");
}

void ElderGrab::RpcSyncRagdollMode(bool isKinematic, const std::string& playerID) {
    ItemManagerScript* player = Named(playerID, "the ragdoll mode");
    if (RagdollPuppet* pm = player ? player->PM.get() : nullptr)
        pm->SetMode(isKinematic ? RagdollPuppet::Mode::Kinematic : RagdollPuppet::Mode::Active);
}

// Returns false so that a check can end in "|| Refuse(...)"; commands that return nothing cast the
// result away.
bool ElderGrab::Refuse(const char* command, const std::string& why) const {
    Debug::LogWarning(typeName() + ": refused " + command + " from " + gameObject()->name() + ": " + why);
    return false;
}

bool ElderGrab::OwnName(const char* command, const std::string& playerID) const {
    return playerID == gameObject()->name() || Refuse(command, "it named another elder");
}

// The empty test stops an empty name from matching a record that was never filled.
// CmdSyncTriggerCall passes the recorded name itself, which leaves just the empty and age tests to
// decide.
bool ElderGrab::GrabOn(const char* command, const std::string& toddlerID) const {
    if (grab_.toddler.empty() || grab_.toddler != toddlerID || Time::time() - grab_.start > serverGrabWindow)
        return Refuse(command, "no grab of '" + toddlerID + "' was started");
    return true;
}

void ElderGrab::CmdRotateToddlerToVorla(const std::string& vorlaID, const std::string& toddlerID) {
    if (!OwnName("CmdRotateToddlerToVorla", vorlaID)) return;
    if (!isEnabled) return (void)Refuse("CmdRotateToddlerToVorla", "her grab is not on");
    // The slack allows for uneven command delays: with a cooldown of 5 and a slack of 0.5, the
    // next grab is accepted from 4.5 s on. A refusal leaves the current record untouched.
    if (Time::time() - grab_.start < grabCoolDown - serverTimeSlack)
        return (void)Refuse("CmdRotateToddlerToVorla", "the last grab was less than the cooldown ago");
    ItemManagerScript* target = GameManager::FindPlayerByID(toddlerID);
    if (!LivingToddler(target) || !Grabbable(target))
        return (void)Refuse("CmdRotateToddlerToVorla", "'" + toddlerID + "' is no living toddler");
    if (!Reach(target, serverReachSlack)) return (void)Refuse("CmdRotateToddlerToVorla", "the toddler is out of reach");
    // Replaces the whole record, so the kinematic, triggered and held marks of the previous grab
    // do not carry over.
    grab_ = ServerGrab{toddlerID, Time::time()};
    SendRpc("RpcRotateToddlerToVorla", vorlaID, toddlerID);
}

void ElderGrab::CmdSyncRagdollMode(bool isKinematic, const std::string& playerID) {
    if (!OwnName("CmdSyncRagdollMode", playerID)) return;
    if (isKinematic) {
        if (grab_.kinematic || Time::time() - grab_.start > serverGrabWindow)
            return (void)Refuse("CmdSyncRagdollMode", "no grab was started");
        grab_.kinematic = true;
    } else {
        // Switching off has no age limit, so kinematicTime may run past serverGrabWindow, but it
        // works only once for each switch-on.
        if (!grab_.kinematic) return (void)Refuse("CmdSyncRagdollMode", "the ragdoll is not held by a grab");
        grab_.kinematic = false;
    }
    SendRpc("RpcSyncRagdollMode", isKinematic, playerID);
}

void ElderGrab::CmdSyncTriggerCall(const std::string& playerID) {
    if (!OwnName("CmdSyncTriggerCall", playerID) || !GrabOn("CmdSyncTriggerCall", grab_.toddler)) return;
    if (grab_.triggered) return (void)Refuse("CmdSyncTriggerCall", "the grab's animation was started already");
    grab_.triggered = true;
    SendRpc("RpcSyncTriggerCall", playerID);
}

void ElderGrab::CmdGrabToddler(Vector3 dir, const std::string& vorlaID, const std::string& toddlerID) {
    if (!Finite(dir)) return (void)Refuse("CmdGrabToddler", "the direction is no direction");
    if (!OwnName("CmdGrabToddler", vorlaID) || !GrabOn("CmdGrabToddler", toddlerID)) return;
    if (grab_.held) return (void)Refuse("CmdGrabToddler", "the toddler is held already");
    // Asked again because the toddler may have died or left since the grab was started.
    if (!LivingToddler(GameManager::FindPlayerByID(toddlerID)))
        return (void)Refuse("CmdGrabToddler", "'" + toddlerID + "' is no living toddler");
    grab_.held = true;
    SendRpc("RpcGrabToddler", dir, vorlaID, toddlerID);
}

void ElderGrab::CmdResetToddlersCameraControl(const std::string& vorlaID, const std::string& toddlerID) {
    if (!OwnName("CmdResetToddlersCameraControl", vorlaID)) return;
    // Not bound to serverGrabWindow: a late release must still free the toddler's movement and
    // camera.
    if (grab_.toddler.empty() || grab_.toddler != toddlerID)
        return (void)Refuse("CmdResetToddlersCameraControl", "no grab holds the camera of '" + toddlerID + "'");
    SendRpc("RpcResetToddlersCameraControl", vorlaID, toddlerID);
}

}  // namespace kw
