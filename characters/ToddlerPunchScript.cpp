/*
 * Lets a toddler punch an elder who lies knocked down. On the toddler's own peer Update picks the
 * nearest living elder, decides whether a punch is possible, shows the prompt and starts the punch
 * when E is released. The punch then goes to the server as commands, which are checked against the
 * server's own view of the players and passed on to the peers as Rpcs. The server remembers the
 * accepted punch in punched_ and punchedAt_; the later commands and the damage depend on that
 * record, so the knock-out command must come first.
 */
#include "characters/ToddlerPunchScript.h"

#include <cmath>
#include <limits>

#include "characters/AttackChecks.h"
#include "characters/ConsciousScript.h"
#include "characters/HealthScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"

namespace kw {

namespace {

Transform* HeadOf(ItemManagerScript* elder) {
    RagdollMuscle* head = elder ? elder->HeadRagdoll() : nullptr;
    return head ? head->transform() : nullptr;
}

// Unpinned is the balance state of a body that has been knocked down. A missing elder or balance
// counts as standing.
bool Down(ItemManagerScript* elder) {
    PuppetBalanceBehaviour* balance = elder ? elder->Puppet() : nullptr;
    return balance && balance->state() == PuppetBalanceBehaviour::State::Unpinned;
}

// Death is recorded in two places and either one is enough. A missing component doesn't make the
// elder dead; the pointer itself must not be null.
bool Living(ItemManagerScript* elder) {
    HealthScript* health = elder->GetComponent<HealthScript>();
    PlayerTaskController* ptc = elder->PTC();
    return !(health && health->isDead) && !(ptc && ptc->isDead);
}

}  // namespace

void ToddlerPunchScript::Reflect(TypeBuilder<ToddlerPunchScript>& t) {
    t.Field("interactText", &ToddlerPunchScript::interactText);
    t.Field("punchingRange", &ToddlerPunchScript::punchingRange);
    t.Field("punchingDuration", &ToddlerPunchScript::punchingDuration);
    t.Field("toddlerPunchingAudioClip", &ToddlerPunchScript::toddlerPunchingAudioClip);
    t.Field("punchingCoolDown", &ToddlerPunchScript::punchingCoolDown);
    t.Field("coolDownReady", &ToddlerPunchScript::coolDownReady);
    t.Field("knockOutTime", &ToddlerPunchScript::knockOutTime);
    t.Field("punchDamage", &ToddlerPunchScript::punchDamage);
    t.Field("lineOfSightLength", &ToddlerPunchScript::lineOfSightLength);
    t.Field("turnSpeed", &ToddlerPunchScript::turnSpeed);
    t.Field("punchCollisionResistance", &ToddlerPunchScript::punchCollisionResistance);
    t.Field("punchBoost", &ToddlerPunchScript::punchBoost);
    t.Field("kinematicModeDelay", &ToddlerPunchScript::kinematicModeDelay);
    t.Field("serverReachSlack", &ToddlerPunchScript::serverReachSlack);
    t.Field("serverTimeSlack", &ToddlerPunchScript::serverTimeSlack);
    t.Method("DealDamage", &ToddlerPunchScript::DealDamage);
    t.Method("PlayToddlersPunchingAudioClip", &ToddlerPunchScript::PlayToddlersPunchingAudioClip);
    t.Method("IncreaseVorlasKnockOutTimer", &ToddlerPunchScript::IncreaseVorlasKnockOutTimer);
    t.Method("DisableToddlersGrabScript", &ToddlerPunchScript::DisableToddlersGrabScript);
    t.Method("EnableText", &ToddlerPunchScript::EnableText);
    t.Method("DisableText", &ToddlerPunchScript::DisableText);
    // Invoke finds ResetAnimator and DelayKinematicMode by these names, just as SendCommand and
    // SendRpc find the entries below, so the strings must match at both ends.
    t.Method("ResetAnimator", &ToddlerPunchScript::ResetAnimator);
    t.Method("DelayKinematicMode", &ToddlerPunchScript::DelayKinematicMode);
    NetTypeBuilder<ToddlerPunchScript> n(t);
    n.Command("CmdSyncKnockOutTimer", &ToddlerPunchScript::CmdSyncKnockOutTimer);
    n.Command("CmdSetRagDollResistance", &ToddlerPunchScript::CmdSetRagDollResistance);
    n.Command("CmdSetToddlersGrabScript", &ToddlerPunchScript::CmdSetToddlersGrabScript);
    n.Rpc("RpcSyncKnockOutTimer", &ToddlerPunchScript::RpcSyncKnockOutTimer);
    n.Rpc("RpcSetRagDollResistance", &ToddlerPunchScript::RpcSetRagDollResistance);
    n.Rpc("RpcSetToddlersGrabScript", &ToddlerPunchScript::RpcSetToddlersGrabScript);
}

void ToddlerPunchScript::Start() {
    if (!SettingsUsable(this, {{"punchingRange", punchingRange}, {"punchingDuration", punchingDuration},
                               {"punchingCoolDown", punchingCoolDown}, {"knockOutTime", knockOutTime},
                               {"punchDamage", punchDamage}, {"kinematicModeDelay", kinematicModeDelay},
                               {"serverReachSlack", serverReachSlack}, {"serverTimeSlack", serverTimeSlack}})) {
        // Left disabled before any reference is fetched, so no punch is timed or measured with
        // settings that failed the check.
        SetEnabled(false);
        return;
    }
    animator = GetComponent<Animator>();
    audioSource = GetComponent<AudioSource>();
    IMS = GetComponent<ItemManagerScript>();
    if (ItemManagerScript* ims = IMS.get()) {
        cam = ims->cam;
        // Read before a punch can raise it. This is the value that RpcSetRagDollResistance puts
        // back afterwards.
        if (PuppetBalanceBehaviour* balance = ims->Puppet()) restCollisionResistance_ = balance->collisionResistance;
    }
}

void ToddlerPunchScript::SetCanPunch(bool value) { canPunch = value; }

void ToddlerPunchScript::EnableText() {
    if (GameObject* text = interactText.get(); text && !text->activeSelf()) text->SetActive(true);
}

void ToddlerPunchScript::DisableText() {
    if (GameObject* text = interactText.get(); text && text->activeSelf()) text->SetActive(false);
}

bool ToddlerPunchScript::CheckIfVorlaIsUnconscious() const {
    PuppetBalanceBehaviour* balance = vorlasPuppet.get();
    return balance && balance->state() == PuppetBalanceBehaviour::State::Unpinned;
}

// Keeps the elder, her head and her puppet in step: the three change together, and a null elder
// clears them. With the same elder as before it returns early and saves the lookups, which matters
// because FindVorla runs every frame on the toddler's own peer.
void ToddlerPunchScript::Target(ItemManagerScript* elder) {
    if (elder == vorla.get()) return;
    vorla = elder;
    vorlasHead = HeadOf(elder);
    vorlasPuppet = elder ? elder->Puppet() : nullptr;
}

ItemManagerScript* ToddlerPunchScript::FindVorla() {
    // During a punch the punched elder stays the target; otherwise the nearest head is looked at.
    if (isPunching && vorla) return vorla.get();
    Vector3 me = transform()->position();
    ItemManagerScript* best = nullptr;
    // Starting from infinity lets the first living elder with a head win. With heads at 4 m and
    // then 2.5 m, the second replaces the first; at equal distance the earlier one stays.
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        Transform* head = p && p->CompareTag("Vorla") && Living(p) ? HeadOf(p) : nullptr;
        if (!head) continue;
        float d = Vector3::Distance(me, head->position());
        if (d < bestDistance) {
            best = p;
            bestDistance = d;
        }
    }
    Target(best);
    return best;
}

bool ToddlerPunchScript::CheckIftheToddlerIsUnpinned() {
    // Fetched on first use and tried again while it is missing, so the puppet needn't exist when
    // Start runs.
    if (!puppet)
        if (ItemManagerScript* ims = IMS.get()) puppet = ims->Puppet();
    PuppetBalanceBehaviour* own = puppet.get();
    return own && own->state() == PuppetBalanceBehaviour::State::Unpinned;
}

void ToddlerPunchScript::Update() {
    // Only the toddler's own peer reads its keys: a remote copy would punch with this peer's E key.
    if (!isLocalPlayer()) return;
    Think();
    // The prompt follows the frame's outcome once, rather than every step that sets it.
    if (canPunch) EnableText();
    else DisableText();
}

// Runs the conditions from the broadest to the narrowest and leaves the result in canPunch: an
// elder must exist, the toddler must be on its feet, no punch may be playing, and the cool-down
// must be over. Only then is the costlier reach test made. canPunch is set to true halfway because
// that test builds on it.
void ToddlerPunchScript::Think() {
    if (!FindVorla()) {
        SetCanPunch(false);
        return;
    }
    if (CheckIftheToddlerIsUnpinned()) {
        SetCanPunch(false);
        return;
    }
    SetCanPunch(true);
    if (isPunching) {
        RotateTowardsVorlasHead();
        SetCanPunch(false);
        return;
    }
    // The timer stands still during a punch, since that case returned above, so the wait starts
    // when the animation ends. With a duration of 2 s, a cool-down of 5 s and coolDownReady at 0,
    // about 7 s pass between two punches. The frame that brings the timer to its end still
    // refuses.
    if (punchingCoolDownTimer > coolDownReady) {
        punchingCoolDownTimer -= Time::deltaTime();
        SetCanPunch(false);
        return;
    }
    IsVorlaIsWithinPunchingDistance();
    if (canPunch && Input::GetKeyUp(KeyCode::E)) Punch();
}

void ToddlerPunchScript::IsVorlaIsWithinPunchingDistance() {
    if (!cam) {
        if (ItemManagerScript* ims = IMS.get()) cam = ims->cam;
        return;
    }
    Transform* head = vorlasHead.get();
    // The conditions stop at the first failure, so no ray is cast while she stands. The ray test
    // writes canPunch on its own; the call after this line replaces that with the combined result.
    bool available = head && CheckIfVorlaIsUnconscious() && IsVorlaNotBehindSomething() &&
                     Vector3::Distance(transform()->position(), head->position()) < punchingRange;
    SetCanPunch(available);
}

// Casts towards the elder's head through all layers, triggers included. The first hit that isn't
// part of the toddler decides: her head means a clear view, anything else blocks it.
bool ToddlerPunchScript::IsVorlaNotBehindSomething() {
    Transform* head = vorlasHead.get();
    if (!head) return false;
    Vector3 from = transform()->position();
    // With both points in the same place the ray would have no direction.
    if ((head->position() - from).sqrMagnitude() == 0) return canPunch;
    Transform* own = transform()->root();
    // The toddler's own body never blocks its view.
    for (const RaycastHit& hit : Physics::RaycastAll(from, head->position() - from, lineOfSightLength, -1,
                                                     QueryTriggerInteraction::Collide)) {
        Collider* c = hit.collider.get();
        if (!c || c->transform()->root() == own) continue;
        // Her head: the bone of that name in the addressed elder's ragdoll.
        RagdollMuscle* muscle = RagdollMuscle::FromCollider(c);
        // The name alone would also match another character's head, so the bone must belong to the
        // targeted elder's puppet.
        bool herHead = c->gameObject()->name() == "head" && muscle && vorla && muscle->puppet.get() == vorla->PM.get();
        SetCanPunch(herHead);
        return herHead;
    }
    // Nothing foreign was hit, so the value that Think set earlier in this frame stands and the
    // view counts as free.
    return canPunch;
}

void ToddlerPunchScript::RotateTowardsVorlasHead() {
    Transform* head = vorlasHead.get();
    if (!head) return;
    Vector3 look = head->position() - transform()->position();
    if (look.sqrMagnitude() == 0) return;
    Quaternion towards = Quaternion::LookRotation(look, Vector3::up());
    transform()->SetRotation(Quaternion::Slerp(towards, transform()->rotation(), Time::deltaTime() * turnSpeed));
    // Keeps the turn about the vertical axis alone; the head lies lower than a standing toddler,
    // which would otherwise tip forward.
    transform()->SetLocalEulerAngles({0, transform()->localEulerAngles().y, 0});
}

// Starts the punch on the toddler's own peer. The resistance is raised locally at once instead of
// waiting for the Rpc. The knock-out command must leave before the resistance command in
// PlayPunchingAnimation, because the server accepts the latter only shortly after a punch it has
// recorded.
void ToddlerPunchScript::Punch() {
    ItemManagerScript* ims = IMS.get();
    Transform* head = vorlasHead.get();
    if (!ims || !head) return;
    if (PuppetBalanceBehaviour* own = ims->Puppet()) {
        own->collisionResistance = punchCollisionResistance;
        own->Boost(punchBoost, punchBoost);
    }
    if (RagdollPuppet* pm = ims->PM.get())
        pm->Teleport({head->position().x, transform()->position().y, head->position().z}, Quaternion::identity(), true);
    punchingCoolDownTimer = punchingCoolDown;
    SendCommand("CmdSyncKnockOutTimer", knockOutTime);
    PlayPunchingAnimation();
}

// Needs the item manager, which Punch has already tested. It is switched off for the length of the
// animation, after any throw has been reset, and ResetAnimator switches it on again.
void ToddlerPunchScript::PlayPunchingAnimation() {
    isPunching = true;
    if (Animator* a = animator.get(); HasAnimatorParameter(a, "PunchBool")) a->SetBool("PunchBool", true);
    ItemManagerScript* ims = IMS.get();
    ims->ResetThrowing();
    ims->SetEnabled(false);
    Invoke("ResetAnimator", punchingDuration);
    SendCommand("CmdSetRagDollResistance", true);
}

void ToddlerPunchScript::ResetAnimator() {
    isPunching = false;
    if (Animator* a = animator.get(); HasAnimatorParameter(a, "PunchBool")) a->SetBool("PunchBool", false);
    if (ItemManagerScript* ims = IMS.get()) ims->SetEnabled(true);
    // The raised resistance outlasts the animation by this delay; DelayKinematicMode then asks the
    // server to lower it.
    Invoke("DelayKinematicMode", kinematicModeDelay);
}

void ToddlerPunchScript::DelayKinematicMode() { SendCommand("CmdSetRagDollResistance", false); }

void ToddlerPunchScript::DealDamage() {
    // The damage is dealt where the server runs; the other peers learn the new health from it.
    if (!isServer()) return;
    // The elder the server accepted comes first. A toddler's copy on the server doesn't run the
    // target search in Update unless it is the local player, so vorla is just the fallback.
    ItemManagerScript* elder = punched_ ? punched_.get() : vorla.get();
    if (HealthScript* health = elder ? elder->GetComponent<HealthScript>() : nullptr)
        health->TakeDamage(punchDamage, elder->gameObject()->name());
}

void ToddlerPunchScript::PlayToddlersPunchingAudioClip() {
    if (AudioSource* source = audioSource.get(); source && toddlerPunchingAudioClip) source->PlayOneShot(toddlerPunchingAudioClip);
}

void ToddlerPunchScript::IncreaseVorlasKnockOutTimer() { SendCommand("CmdSyncKnockOutTimer", knockOutTime); }

void ToddlerPunchScript::DisableToddlersGrabScript() { SendCommand("CmdSetToddlersGrabScript", false); }

// The server's own search, independent of the target the client chose. It measures to the elder's
// body rather than her head, and distance stays infinite when null is returned.
ItemManagerScript* ToddlerPunchScript::NearestDownedElder(float& distance) const {
    Vector3 me = transform()->position();
    ItemManagerScript* best = nullptr;
    distance = std::numeric_limits<float>::infinity();
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p || !p->CompareTag("Vorla") || !Living(p) || !Down(p)) continue;
        float d = Vector3::Distance(me, p->transform()->position());
        if (d < distance) {
            best = p;
            distance = d;
        }
    }
    return best;
}

// Logs the reason. The commands cast the result to void, which lets them refuse and return in one
// statement.
bool ToddlerPunchScript::Refuse(const char* command, const std::string& why) const {
    Debug::LogWarning(std::string("ToddlerPunchScript: refused ") + command + " from " + gameObject()->name() + ": " + why);
    return false;
}

void ToddlerPunchScript::CmdSyncKnockOutTimer(float value) {
    if (!CompareTag("Toddler")) return (void)Refuse("CmdSyncKnockOutTimer", "only a toddler punches");
    // An exact comparison works because the sender passes its own copy of the same setting;
    // written this way, it also turns away NaN.
    if (!(value == knockOutTime)) return (void)Refuse("CmdSyncKnockOutTimer", "a punch knocks out for its own length only");
    double since = Time::time() - punchedAt_;
    // The animation's own request repeats the punch's knock-out on the same elder while it plays.
    bool sameRepeat = since <= punchingDuration + serverTimeSlack && punched_ && Down(punched_.get());
    ItemManagerScript* elder = sameRepeat ? punched_.get() : nullptr;
    if (!elder) {
        // The repeat is tested first, as it would otherwise fail here. The slack allows for uneven
        // network delay: with a cool-down of 5 s and a slack of 0.5 s, a new punch is accepted
        // from 4.5 s on.
        if (since < punchingCoolDown - serverTimeSlack)
            return (void)Refuse("CmdSyncKnockOutTimer", "the punch is cooling down");
        float distance = 0;
        elder = NearestDownedElder(distance);
        if (!elder) return (void)Refuse("CmdSyncKnockOutTimer", "no elder lies knocked down");
        if (distance > punchingRange + serverReachSlack)
            return (void)Refuse("CmdSyncKnockOutTimer", "the knocked-down elder is out of reach (" +
                                                          std::to_string(static_cast<int>(std::lround(distance))) + " m)");
        // Recorded for a new punch only. A repeat leaves the time alone, so it can't stretch the
        // window in which repeats and the raised resistance are accepted.
        punched_ = elder;
        punchedAt_ = Time::time();
    }
    SendRpc("RpcSyncKnockOutTimer", value);
}

void ToddlerPunchScript::RpcSyncKnockOutTimer(float value) {
    // The server decides on the elder it checked; elsewhere the call only keeps a dead elder down.
    ItemManagerScript* elder = isServer() && punched_ ? punched_.get() : FindVorla();
    if (ConsciousScript* conscious = elder ? elder->GetComponent<ConsciousScript>() : nullptr) conscious->OnConcussed(value);
}

// Raising and lowering must alternate, which resistanceRaised_ tracks. Raising also needs a recent
// accepted punch, while lowering needs no time limit, so a late request still restores the normal
// value.
void ToddlerPunchScript::CmdSetRagDollResistance(bool isKinematic) {
    if (isKinematic) {
        if (resistanceRaised_ || Time::time() - punchedAt_ > punchingDuration + serverTimeSlack)
            return (void)Refuse("CmdSetRagDollResistance", "no punch of its own is starting");
        resistanceRaised_ = true;
    } else {
        if (!resistanceRaised_) return (void)Refuse("CmdSetRagDollResistance", "the resistance is not raised");
        resistanceRaised_ = false;
    }
    SendRpc("RpcSetRagDollResistance", isKinematic);
}

void ToddlerPunchScript::RpcSetRagDollResistance(bool isKinematic) {
    // The punching toddler itself: this component's own player.
    PuppetBalanceBehaviour* own = IMS.get() ? IMS->Puppet() : nullptr;
    if (!own) return;
    if (isKinematic) {
        own->collisionResistance = punchCollisionResistance;
        own->Boost(punchBoost, punchBoost);
    } else if (restCollisionResistance_ >= 0) {
        own->collisionResistance = restCollisionResistance_;
    }
}

void ToddlerPunchScript::CmdSetToddlersGrabScript(bool value) { SendRpc("RpcSetToddlersGrabScript", value); }

void ToddlerPunchScript::RpcSetToddlersGrabScript(bool) {}

}  // namespace kw
