/*
 * Applies the power-up to an elder and carries out her two-handed grab on a toddler. Hold stiffens
 * both ragdolls, anchors the elder and lets her hands seize hips and head; from there either Tear
 * kills the toddler or LetGo restores it, and both use FreeElder to undo the elder's side. The two
 * players are remembered by name in vorlaToResetID and toddlerToResetID, and clearing these marks
 * the end of the hold. Meanwhile VorlaCantMove repeats itself to keep her in place. What must
 * exist once in the match, such as the torn-off head, is created under isServer.
 */
#include "characters/SteroidGrabScript.h"

#include "characters/Grab.h"
#include "characters/HealthScript.h"
#include "characters/LimbDetection.h"
#include "characters/MyThirdPersonCharacter.h"
#include "characters/VorlaKickingScript.h"
#include "characters/VorlaSprintScript.h"
#include "game/IHoldable.h"
#include "items/BigThrowableObject.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

namespace {

void PauseWatchdog(ItemManagerScript* player, float seconds) {
    if (LimbDetection* watchdog = player ? player->GetComponent<LimbDetection>() : nullptr) watchdog->limbCheckCD = seconds;
}

void Tune(RagdollPuppet* pm, int32_t iterations, float pinPower, float spring) {
    if (!pm) return;
    pm->SetSolverIterationCount(iterations);
    pm->pinPower = pinPower;
    pm->muscleSpring = spring;
}

// The Grab component sits below the forearm's muscle and may be on an inactive object, hence the
// search with true. A missing puppet, muscle or component gives null, which SetHandKinematic
// accepts.
Grab* HandOf(RagdollPuppet* pm, const char* forearm) {
    RagdollMuscle* m = pm ? pm->GetMuscle(forearm) : nullptr;
    return m ? m->gameObject()->GetComponentInChildren<Grab>(true) : nullptr;
}

void SetHandKinematic(Grab* hand, bool kinematic) {
    if (Rigidbody* body = hand ? hand->gameObject()->GetComponent<Rigidbody>() : nullptr) body->SetIsKinematic(kinematic);
}

Collider* BoneCollider(RagdollMuscle* m) { return m ? m->gameObject()->GetComponent<Collider>() : nullptr; }

// A null player or one without a task controller counts as not dead, so callers that need a real
// player test the pointer themselves.
bool Dead(ItemManagerScript* p) {
    PlayerTaskController* ptc = p ? p->PTC() : nullptr;
    return ptc && ptc->isDead;
}

// The elder drops what she holds through the relay from her own peer, so every peer and the server's
// record of her hands follow.
void DropHeld(ItemManagerScript* vorla) {
    Component* held = vorla && vorla->isLocalPlayer() ? vorla->equippedItem.get() : nullptr;
    if (held) vorla->DropEquippedItem(held->gameObject()->name(), vorla->gameObject()->name(), std::string());
}

}  // namespace

void SteroidGrabScript::Reflect(TypeBuilder<SteroidGrabScript>& t) {
    t.Field("steroidAnimController", &SteroidGrabScript::steroidAnimController);
    t.Field("vorlasRightHandTr", &SteroidGrabScript::vorlasRightHandTr);
    t.Field("roidsHealth", &SteroidGrabScript::roidsHealth);
    t.Field("roidsEnergyRegen", &SteroidGrabScript::roidsEnergyRegen);
    t.Field("roidsMoveSpeedMultiplier", &SteroidGrabScript::roidsMoveSpeedMultiplier);
    t.Field("roidsCollisionResistance", &SteroidGrabScript::roidsCollisionResistance);
    t.Field("holdSolverIterations", &SteroidGrabScript::holdSolverIterations);
    t.Field("holdPinPower", &SteroidGrabScript::holdPinPower);
    t.Field("holdMuscleSpring", &SteroidGrabScript::holdMuscleSpring);
    t.Field("defaultSolverIterations", &SteroidGrabScript::defaultSolverIterations);
    t.Field("defaultPinPower", &SteroidGrabScript::defaultPinPower);
    t.Field("defaultMuscleSpring", &SteroidGrabScript::defaultMuscleSpring);
    t.Field("deadSolverIterations", &SteroidGrabScript::deadSolverIterations);
    t.Field("deadMuscleSpring", &SteroidGrabScript::deadMuscleSpring);
    t.Field("watchdogPause", &SteroidGrabScript::watchdogPause);
    t.Field("holdSprintPause", &SteroidGrabScript::holdSprintPause);
    t.Field("lockPeriod", &SteroidGrabScript::lockPeriod);
    t.Field("headDropTime", &SteroidGrabScript::headDropTime);
    t.Field("boneSnapVolume", &SteroidGrabScript::boneSnapVolume);
    t.Field("headLocalPosition", &SteroidGrabScript::headLocalPosition);
    t.Field("headLocalEuler", &SteroidGrabScript::headLocalEuler);
    t.Field("headLocalScale", &SteroidGrabScript::headLocalScale);
    // These are called by their registered names: RipInHalf by the animation event, VorlaCantMove
    // and DropToddlersLimb through Invoke. Renaming one means changing the strings too.
    t.Method("ActivateRoids", &SteroidGrabScript::ActivateRoids);
    t.Method("RipInHalf", &SteroidGrabScript::RipInHalf);
    t.Method("VorlaCantMove", &SteroidGrabScript::VorlaCantMove);
    t.Method("DropToddlersLimb", &SteroidGrabScript::DropToddlersLimb);
    ReflectShared(t);
}

void SteroidGrabScript::ActivateRoids() {
    ItemManagerScript* ims = IMS.get() ? IMS.get() : GetComponent<ItemManagerScript>();
    if (!ims) return;
    // The tag and the light beam are changed on the elder's own peer, so the big props don't light
    // up or become interactable on the other players' screens through this call.
    if (isLocalPlayer()) {
        for (const auto& e : GameManager::itemsList()) {
            Component* item = e.value.get();
            if (!item || !item->GetComponent<BigThrowableObject>()) continue;
            item->gameObject()->SetTag("Interactable");
            if (Transform* beam = item->transform()->Find("LightBeam")) beam->gameObject()->SetActive(true);
        }
        if (PlayerTaskController* ptc = ims->PTC()) ptc->UpdateAmountOfToddlersLeftUI();
    }
    if (HealthScript* health = GetComponent<HealthScript>()) health->OnSteroid();
    // Only the server's own code heals without a pickup; its copy sends the heal for every peer.
    if (isServer())
        if (PlayerTaskController* ptc = ims->PTC()) ptc->HealVorla(gameObject()->name(), roidsHealth, std::string());
    ims->energyRegen = roidsEnergyRegen;
    if (MyThirdPersonCharacter* mover = GetComponent<MyThirdPersonCharacter>()) mover->m_MoveSpeedMultiplier = roidsMoveSpeedMultiplier;
    // Swapped only when a steroid controller is assigned; otherwise the elder keeps her present
    // one.
    if (Animator* a = ims->animator.get(); a && steroidAnimController) a->SetRuntimeAnimatorController(steroidAnimController);
    // RoidsActive reports this flag. The kick script is switched off with it, because the same key
    // now starts the grab.
    isEnabled = true;
    if (VorlaKickingScript* kick = GetComponent<VorlaKickingScript>()) kick->SetEnabled(false);
    if (PuppetBalanceBehaviour* balance = ims->Puppet()) balance->collisionResistance = roidsCollisionResistance;
    Debug::Log("SteroidGrabScript: " + gameObject()->name() + " took the steroids");
}

// Tear leaves its victim's puppet in the Dead state, so a ripped toddler can't be seized a second
// time.
bool SteroidGrabScript::Grabbable(ItemManagerScript* target) const {
    RagdollPuppet* pm = target ? target->PM.get() : nullptr;
    return pm && pm->state() == RagdollPuppet::State::Alive;
}

// Prepares both bodies before the hands close: the watchdogs are paused, collisions between the
// two are ignored, velocities are cleared and the elder's hands emptied. The stiff ragdoll
// settings come next and ForceGrab last, so the grab starts from two resting bodies. FreeElder,
// Tear and LetGo undo the parts of this that they need, so a change made here usually needs its
// counterpart there.
bool SteroidGrabScript::Hold(ItemManagerScript* vorla, ItemManagerScript* target) {
    PauseWatchdog(target, watchdogPause);
    PauseWatchdog(vorla, watchdogPause);
    vorla->CanCharacterMove(false);
    RagdollPuppet* own = vorla->PM.get();
    RagdollPuppet* other = target->PM.get();
    if (!own || !other) return false;
    // Pairs each bone of the elder with each bone of the toddler, since the held body overlaps
    // hers and contacts would push the two apart. With 15 bones on each side this makes 225 pairs.
    for (const Handle<RagdollMuscle>& a : own->muscles)
        for (const Handle<RagdollMuscle>& b : other->muscles) {
            Collider* ca = BoneCollider(a.get());
            Collider* cb = BoneCollider(b.get());
            if (ca && cb) Physics::IgnoreCollision(ca, cb, true);
        }
    Transform* hips = nullptr;
    Transform* head = nullptr;
    // One pass finds the two bones to seize and quiets the toddler's body. Its colliders stay off
    // for the whole hold; Tear and LetGo switch them on again.
    for (const Handle<RagdollMuscle>& h : other->muscles) {
        RagdollMuscle* m = h.get();
        if (!m) continue;
        if (m->gameObject()->name() == "hips") hips = m->transform();
        if (m->gameObject()->name() == "head") head = m->transform();
        if (Joint* joint = m->joint()) joint->SetEnableCollision(false);
        if (Collider* c = BoneCollider(m)) c->SetEnabled(false);
        // Target and bone are brought together and leftover motion removed before the spring is
        // raised; a gap between them would otherwise be closed with the full force of the stiff
        // settings.
        m->FixTargetToBone();
        m->ClearVelocities();
    }
    DropHeld(vorla);
    Grab* right = nullptr;
    Grab* left = nullptr;
    for (const Handle<RagdollMuscle>& h : own->muscles) {
        RagdollMuscle* m = h.get();
        if (!m) continue;
        const std::string& name = m->gameObject()->name();
        // Kinematic shins anchor the elder to the spot while she carries the weight; FreeElder
        // makes them dynamic again.
        if (name == "shin")
            if (Rigidbody* body = m->rigidbody()) body->SetIsKinematic(true);
        if (name == "hand") {
            // The children are copied first, so an item that leaves the hand as it is dropped
            // can't disturb the loop.
            std::vector<Transform*> children = m->transform()->children();
            for (Transform* child : children)
                if (IHoldable* item = child->gameObject()->GetComponent<IHoldable>()) item->DropObject();
        }
        if (name == "forearm_R") right = HandOf(own, "forearm_R");
        if (name == "forearm_L") left = HandOf(own, "forearm_L");
        m->FixTargetToBone();
        m->ClearVelocities();
    }
    SetHandKinematic(right, true);
    SetHandKinematic(left, true);
    // The rip is triggered by an event inside the animation, so a leftover playback speed would
    // shift its moment. The parameter is looked up before it is set because the animator
    // controller can be swapped and may lack it.
    if (Animator* a = vorla->animator.get()) {
        a->speed = 1;
        if (a->runtimeAnimatorController() && a->runtimeAnimatorController()->FindParameter("AnimationSpeed") >= 0)
            a->SetFloat("AnimationSpeed", 1.0f);
    }
    VorlaSprintScript* sprint = vorla->GetComponent<VorlaSprintScript>();
    if (sprint) {
        // The sprint is ended and put on cool-down first, then its script is disabled further
        // down. Tear and LetGo enable the script again.
        sprint->sprintCD = holdSprintPause;
        sprint->ResetSprint();
    }
    if (AudioController* audio = target->GetComponent<AudioController>()) audio->PlayTakeDamageAudioClip();
    other->SetInternalCollisions(false);
    // Far stiffer than normal: with the default settings the hold uses 100 iterations instead of
    // 12, pin power 1000 instead of 1 and spring 5000 instead of 100, so that two joined ragdolls
    // keep to their poses.
    Tune(own, holdSolverIterations, holdPinPower, holdMuscleSpring);
    Tune(other, holdSolverIterations, holdPinPower, holdMuscleSpring);
    vorla->CanCharacterMove(false);
    if (sprint) sprint->SetEnabled(false);
    // A hand seizes only when both it and its bone were found. If one pair is incomplete the other
    // still grabs, a warning is logged and the hold goes on.
    if (right && hips) right->ForceGrab(hips);
    if (left && head) left->ForceGrab(head);
    if (!right || !left || !hips || !head)
        Debug::LogWarning("SteroidGrabScript: a hand or the hips or head is missing; that hand seizes nothing");
    CancelInvoke("VorlaCantMove");
    Invoke("VorlaCantMove", lockPeriod);
    return true;
}

// Re-arms itself after every lockPeriod, so if something else lets the elder move during the hold,
// she is stopped again within one period. The chain ends when vorlaToResetID is empty or when
// FreeElder cancels the pending call.
void SteroidGrabScript::VorlaCantMove() {
    if (vorlaToResetID.empty()) return;
    if (ItemManagerScript* vorla = GameManager::FindPlayerByID(vorlaToResetID)) vorla->CanCharacterMove(false);
    CancelInvoke("VorlaCantMove");
    Invoke("VorlaCantMove", lockPeriod);
}

void SteroidGrabScript::RipInHalf() { TearingEvent(); }

// Ends the hold with the toddler's death. The order matters: the victim is made limp and marked
// Dead, the head is put into the elder's hand, her grip is released, and only then do the
// toddler's colliders return. The isDead flag is set before the survivors are counted, and the two
// names are cleared after the log line that uses them.
void SteroidGrabScript::Tear() {
    ItemManagerScript* target = Named(toddlerToResetID, "the rip");
    ItemManagerScript* vorla = Named(vorlaToResetID, "the rip");
    // With one of the two gone there is nothing to tear. Clearing the names also stops
    // VorlaCantMove from locking the elder again.
    if (!target || !vorla) {
        vorlaToResetID.clear();
        toddlerToResetID.clear();
        return;
    }
    if (Dead(target)) {
        // Another rip of this toddler got here first; only the elder is let go.
        FreeElder(vorla);
        return;
    }
    DropHeld(vorla);
    if (AudioSource* source = target->GetComponent<AudioSource>(); source && boneSnappingClip)
        source->PlayOneShot(boneSnappingClip, boneSnapVolume);
    if (VorlaSprintScript* sprint = vorla->GetComponent<VorlaSprintScript>()) sprint->SetEnabled(true);
    RagdollPuppet* own = vorla->PM.get();
    RagdollPuppet* other = target->PM.get();
    Tune(own, defaultSolverIterations, defaultPinPower, defaultMuscleSpring);
    PuppetBalanceBehaviour* balance = target->Puppet();
    if (other) {
        other->SetInternalCollisions(true);
        // One solver iteration and a weak spring leave the body limp, while the elder has just
        // returned to her normal settings.
        Tune(other, deadSolverIterations, defaultPinPower, deadMuscleSpring);
        other->SetState(RagdollPuppet::State::Dead);
    }
    if (balance) balance->canGetUp = false;
    // The skin's own head and eyes are hidden because a separate head object now appears in the
    // elder's hand.
    if (Transform* head = target->transform()->Find("NewToddlerSkinMesh/Head")) head->gameObject()->SetActive(false);
    if (Transform* eyes = target->transform()->Find("NewToddlerSkinMesh/Eyes")) eyes->gameObject()->SetActive(false);
    // The server creates the head and spawns it over the network; if each peer instantiated its
    // own, there would be several heads.
    if (isServer()) {
        Transform* hand = vorlasRightHandTr.get();
        if (GameObject* tmpl = toddlersHeadTemplate.get(); tmpl && hand) {
            GameObject* head = world()->Instantiate(tmpl, hand->position(), hand->rotation());
            // Parented first, since the scale, position and angles that follow are relative to the
            // hand. Being kinematic, the head stays there instead of falling, and it is spawned
            // once its pose is complete.
            head->transform()->SetParent(hand);
            head->transform()->SetLocalScale(Vector3(headLocalScale, headLocalScale, headLocalScale));
            head->transform()->SetLocalPosition(headLocalPosition);
            head->transform()->SetLocalEulerAngles(headLocalEuler);
            if (Rigidbody* body = head->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
            world()->System<NetSystem>().server().Spawn(head);
        }
    }
    FreeElder(vorla);
    if (balance) balance->canGetUp = false;
    // Hold switched these colliders off. They return after the elder's hands have let go, and with
    // velocities cleared, so the body drops rather than being flung.
    if (other)
        for (const Handle<RagdollMuscle>& h : other->muscles)
            if (RagdollMuscle* m = h.get()) {
                m->ClearVelocities();
                if (Collider* c = BoneCollider(m)) c->SetEnabled(true);
            }
    if (PlayerTaskController* ptc = target->PTC()) ptc->isDead = true;
    Invoke("DropToddlersLimb", headDropTime);
    // The victim already counts as dead here. With three toddlers, one killed earlier and one
    // ripped now, alive is 1 and the match goes on; at 0 the elder wins.
    int alive = 0;
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag("Toddler") && !Dead(p)) ++alive;
    Debug::Log("SteroidGrabScript: " + vorlaToResetID + " ripped " + toddlerToResetID + " in half; " +
               std::to_string(alive) + " toddlers left");
    vorlaToResetID.clear();
    toddlerToResetID.clear();
    if (alive > 0) {
        if (PlayerTaskController* ptc = target->PTC()) ptc->OnPlayerKilled();
        vorla->CanCharacterMove(true);
    } else {
        Debug::Log("SteroidGrabScript: no toddler is left; " + vorla->gameObject()->name() + " wins");
        if (LevelManager* level = LevelManager::instance()) level->VorlaWon();
    }
    if (isServer())
        if (PlayerTaskController* ptc = IMS.get() ? IMS->PTC() : nullptr) ptc->UpdateAmountOfToddlersLeftUI();
}

// Undoes the elder's physical side of Hold: shins and hands become dynamic and the grabs open.
// Ragdoll settings, sprint and movement are left to the caller, because Tear and LetGo differ in
// them. Given null, it still cancels the repeating lock.
void SteroidGrabScript::FreeElder(ItemManagerScript* vorla) {
    RagdollPuppet* own = vorla ? vorla->PM.get() : nullptr;
    if (own) {
        for (const Handle<RagdollMuscle>& h : own->muscles) {
            RagdollMuscle* m = h.get();
            if (!m) continue;
            const std::string& name = m->gameObject()->name();
            if (name == "shin")
                if (Rigidbody* body = m->rigidbody()) body->SetIsKinematic(false);
            if (name == "forearm_R" || name == "forearm_L") {
                Grab* hand = HandOf(own, name.c_str());
                SetHandKinematic(hand, false);
                if (hand) hand->ReleaseGrab();
            }
            m->ClearVelocities();
        }
    }
    CancelInvoke("VorlaCantMove");
}

// Ends the hold without a kill: both ragdolls get their default settings and the toddler its
// colliders. The two players are handled separately, so if one has left the match the other is
// still restored. The names are cleared last because the lookups need them.
void SteroidGrabScript::LetGo() {
    ItemManagerScript* vorla = Named(vorlaToResetID, "the let-go");
    FreeElder(vorla);
    if (vorla) {
        Tune(vorla->PM.get(), defaultSolverIterations, defaultPinPower, defaultMuscleSpring);
        if (VorlaSprintScript* sprint = vorla->GetComponent<VorlaSprintScript>()) sprint->SetEnabled(true);
        vorla->CanCharacterMove(true);
    }
    if (ItemManagerScript* target = GameManager::FindPlayerByID(toddlerToResetID))
        if (RagdollPuppet* other = target->PM.get()) {
            for (const Handle<RagdollMuscle>& h : other->muscles)
                if (Collider* c = BoneCollider(h.get())) c->SetEnabled(true);
            Tune(other, defaultSolverIterations, defaultPinPower, defaultMuscleSpring);
        }
    vorlaToResetID.clear();
    toddlerToResetID.clear();
}

void SteroidGrabScript::DropToddlersLimb() {
    Transform* hand = vorlasRightHandTr.get();
    if (!hand) return;
    // The search includes the hand's own body, which must not be dropped, hence the comparison.
    // Any other holdable object below the hand is released, not just the head.
    for (Rigidbody* body : hand->gameObject()->GetComponentsInChildren<Rigidbody>(true))
        if (IHoldable* item = body->gameObject()->GetComponent<IHoldable>(); item && body->transform() != hand) item->DropObject();
}

}  // namespace kw
