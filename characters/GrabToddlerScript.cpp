/*
 * Runs an elder's seizure of a toddler in steps: Hold, then either Tear or LetGo, and beside that
 * a one-time ramp into insanity. Hold stills both ragdolls and joins the toddler's left hand to
 * the elder's right; Tear takes off the part that grabAmount selects, undoes the hold and raises
 * that count, while LetGo undoes the hold and leaves the count alone. Both find the pair through
 * vorlaToResetID and toddlerToResetID, which must be set before they run. Delayed calls by name
 * give sprinting back and empty the hand after a tear. BeginInsanity starts the coroutine that
 * fades music, lights and sky, and schedules the new music for one second after the ramp.
 */
#include "characters/GrabToddlerScript.h"

#include "characters/AttackChecks.h"
#include "characters/Grab.h"
#include "characters/LimbDetection.h"
#include "characters/VorlaSprintScript.h"
#include "game/IBleedOutLevel.h"
#include "game/IHoldable.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/TaskManagers.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/Random.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"

namespace kw {

namespace {

// Overwrites the current count rather than adding to it. A null player or one without the
// component is passed over.
void PauseWatchdog(ItemManagerScript* player, float seconds) {
    if (LimbDetection* watchdog = player ? player->GetComponent<LimbDetection>() : nullptr) watchdog->limbCheckCD = seconds;
}

void PlayDamageSound(ItemManagerScript* player) {
    if (AudioController* audio = player ? player->GetComponent<AudioController>() : nullptr) audio->PlayTakeDamageAudioClip();
}

// Muscles are held by handle, so each is resolved before use and an empty one is skipped.
void ClearVelocities(RagdollPuppet* pm) {
    if (!pm) return;
    for (const Handle<RagdollMuscle>& h : pm->muscles)
        if (RagdollMuscle* m = h.get()) m->ClearVelocities();
}

// The path runs from root with slashes between levels. A part that isn't there is skipped without
// a log line, unlike in Wounds.
void SetShown(Transform* root, const char* path, bool shown) {
    if (Transform* part = root ? root->Find(path) : nullptr) part->gameObject()->SetActive(shown);
}

// The transforms named `name` below the toddler's model, in hierarchy order.
void FindAllNamed(Transform* t, const std::string& name, std::vector<Transform*>& out) {
    // Each child is tested before its own children, so the first entry in out is the first match
    // from the top. A match does not end the descent, so equal names nested below it are found
    // too; t itself is not tested.
    for (Transform* child : t->children()) {
        if (child->gameObject()->name() == name) out.push_back(child);
        FindAllNamed(child, name, out);
    }
}

// Looks only below the skin mesh, so an object of the same name elsewhere on the player, such as a
// ragdoll bone, is not returned. The result may be empty, and callers must test for that before
// they take front(). The target must not be null.
std::vector<Transform*> Wounds(ItemManagerScript* target, const std::string& cut) {
    std::vector<Transform*> found;
    if (Transform* model = target->transform()->Find("NewToddlerSkinMesh")) FindAllNamed(model, cut, found);
    if (found.empty()) Debug::LogWarning("GrabToddlerScript: " + target->gameObject()->name() + " has no " + cut);
    return found;
}

// The visible wound is the first child of the cut. The cut object itself stays as it is, so the
// parts hanging below it are not switched along with the wound.
void ShowWound(Transform* cut, bool shown) {
    if (cut->childCount() > 0) cut->GetChild(0)->gameObject()->SetActive(shown);
}

}  // namespace

// The method strings must stay equal to those passed to Invoke and CancelInvoke further down, so
// renaming a delayed method means changing both places.
void GrabToddlerScript::Reflect(TypeBuilder<GrabToddlerScript>& t) {
    t.Field("toddlersArmTemplate", &GrabToddlerScript::toddlersArmTemplate);
    t.Field("toddlersShoulderTemplate", &GrabToddlerScript::toddlersShoulderTemplate);
    t.Field("vorlasHandTr", &GrabToddlerScript::vorlasHandTr);
    t.Field("neckCrackingAudioClips", &GrabToddlerScript::neckCrackingAudioClips);
    t.Field("creepyBackgroundMusic", &GrabToddlerScript::creepyBackgroundMusic);
    t.Field("chompingAudio", &GrabToddlerScript::chompingAudio);
    t.Field("ambientDarknessColor", &GrabToddlerScript::ambientDarknessColor);
    t.Field("insanityEyeMat", &GrabToddlerScript::insanityEyeMat);
    t.Field("secondsUntilInsane", &GrabToddlerScript::secondsUntilInsane);
    t.Field("holdSprintPause", &GrabToddlerScript::holdSprintPause);
    t.Field("watchdogPause", &GrabToddlerScript::watchdogPause);
    t.Field("resetSprintTime", &GrabToddlerScript::resetSprintTime);
    t.Field("limbDropTime", &GrabToddlerScript::limbDropTime);
    t.Field("headDropTime", &GrabToddlerScript::headDropTime);
    t.Field("burningFallTime", &GrabToddlerScript::burningFallTime);
    t.Field("holdSolverIterations", &GrabToddlerScript::holdSolverIterations);
    t.Field("defaultSolverIterations", &GrabToddlerScript::defaultSolverIterations);
    t.Field("defaultMuscleSpring", &GrabToddlerScript::defaultMuscleSpring);
    t.Field("pieceLocalPosition", &GrabToddlerScript::pieceLocalPosition);
    t.Field("pieceLocalEuler", &GrabToddlerScript::pieceLocalEuler);
    t.Field("headLocalScale", &GrabToddlerScript::headLocalScale);
    t.Field("insaneSprintStart", &GrabToddlerScript::insaneSprintStart);
    t.Field("insaneSprintRise", &GrabToddlerScript::insaneSprintRise);
    t.Field("fullyInsaneSprint", &GrabToddlerScript::fullyInsaneSprint);
    t.Field("skyFadeRate", &GrabToddlerScript::skyFadeRate);
    t.Field("defaultMusicVolume", &GrabToddlerScript::defaultMusicVolume);
    t.Field("headTwitchLayer", &GrabToddlerScript::headTwitchLayer);
    t.Method("ReleaseToddler", &GrabToddlerScript::ReleaseToddler);
    t.Method("NeckCrack", &GrabToddlerScript::NeckCrack);
    t.Method("PlayChompingAudio", &GrabToddlerScript::PlayChompingAudio);
    t.Method("BeginInsanity", &GrabToddlerScript::BeginInsanity);
    t.Method("OnUnpinned", &GrabToddlerScript::OnUnpinned);
    t.Method("HalloweenLevelTest", &GrabToddlerScript::HalloweenLevelTest);
    t.Method("ResetSprintingScript", &GrabToddlerScript::ResetSprintingScript);
    t.Method("DropToddlersLimb", &GrabToddlerScript::DropToddlersLimb);
    t.Method("SwitchToCreepyMusic", &GrabToddlerScript::SwitchToCreepyMusic);
    ReflectShared(t);
}

void GrabToddlerScript::Start() {
    ElderGrab::Start();
    if (!enabled()) return;
    // Written as a negated comparison so that NaN is caught as well as zero and negative values.
    // TurningInsane divides by this number every frame.
    if (!(secondsUntilInsane > 0)) {
        Debug::LogWarning("GrabToddlerScript on " + gameObject()->name() + ": secondsUntilInsane must be above 0; 1 s is used");
        secondsUntilInsane = 1.0f;
    }
    // A source that was assigned beforehand is kept; the component on this object is only the
    // fallback.
    if (!audioSource.get()) audioSource = GetComponent<AudioSource>();
}

// Goes from the player to the ragdoll, its right forearm and the Grab below it. A gap at any step
// gives null, so callers need to test only the result.
Grab* GrabToddlerScript::RightHand(ItemManagerScript* vorla) const {
    RagdollPuppet* pm = vorla ? vorla->PM.get() : nullptr;
    RagdollMuscle* forearm = pm ? pm->GetMuscle("forearm_R") : nullptr;
    return forearm ? forearm->gameObject()->GetComponentInChildren<Grab>(true) : nullptr;
}

// Both players must be non-null. The result is false only when one of them has no ragdoll. A
// missing grab or left hand still returns true, because colliders, solver counts and sprint are
// already changed by then and Tear or LetGo has to put them back.
bool GrabToddlerScript::Hold(ItemManagerScript* vorla, ItemManagerScript* target) {
    if (Animator* a = IMS.get() ? IMS->animator.get() : nullptr) {
        a->speed = 1;
        if (HasAnimatorParameter(a, "AnimationSpeed")) a->SetFloat("AnimationSpeed", 1.0f);
    }
    VorlaSprintScript* sprint = GetComponent<VorlaSprintScript>();
    if (sprint) {
        sprint->sprintCD = holdSprintPause;
        sprint->ResetSprint();
    }
    PlayDamageSound(target);
    PauseWatchdog(target, watchdogPause);
    PauseWatchdog(vorla, watchdogPause);
    RagdollPuppet* own = vorla->PM.get();
    RagdollPuppet* other = target->PM.get();
    if (!own || !other) return false;
    // More solver iterations keep the joints from stretching while one ragdoll hangs on the other.
    // Tear and LetGo return both bodies to defaultSolverIterations.
    own->SetSolverIterationCount(holdSolverIterations);
    Grab* hand = RightHand(vorla);
    // The teleport below puts the toddler right at this arm. With the forearm's colliders on,
    // physics would push the overlapping bodies apart against the joint.
    if (RagdollMuscle* forearm = own->GetMuscle("forearm_R")) forearm->SetCollidersEnabled(false);
    ClearVelocities(own);
    other->SetSolverIterationCount(holdSolverIterations);
    // The hand is found by its place and not by name: first child of the upper arm, then first
    // child of that. If the bones were reordered, the joint would lock onto another part. Each
    // child count is tested before GetChild, and a short chain leaves this null.
    Transform* seized = nullptr;
    if (RagdollMuscle* arm = other->GetMuscle("upper_arm_L")) {
        arm->SetCollidersEnabled(false);
        Transform* forearm = arm->transform()->childCount() > 0 ? arm->transform()->GetChild(0) : nullptr;
        seized = forearm && forearm->childCount() > 0 ? forearm->GetChild(0) : nullptr;
        for (Transform* part : {forearm, seized})
            if (Collider* c = part ? part->gameObject()->GetComponent<Collider>() : nullptr) c->SetEnabled(false);
    }
    // The toddler is brought to rest and moved to the hand before ForceGrab, so the joint starts
    // without old speed or a wide gap to close. With no vorlasHandTr the move is skipped and the
    // grab is made from where the toddler stands.
    ClearVelocities(other);
    if (Transform* at = vorlasHandTr.get()) other->Teleport(at->position(), Quaternion::identity(), false);
    // Stays off until ResetSprintingScript turns it on again, after a delay following a tear or at
    // once from LetGo.
    if (sprint) sprint->SetEnabled(false);
    if (!hand || !seized) {
        Debug::LogWarning("GrabToddlerScript: " + (hand ? target->gameObject()->name() + " has no left hand to seize"
                                                        : vorla->gameObject()->name() + " has no right-hand grab"));
        return true;
    }
    hand->ForceGrab(seized);
    return true;
}

// Despite its name this leads to the base class's tearing step and not to LetGo.
void GrabToddlerScript::ReleaseToddler() { TearingEvent(); }

// grabAmount picks the part: 0 the arm, 1 the shoulder, 2 the head. From 3 on nothing is torn, but
// the hold is still undone and the count still rises. Either player may be missing, and each side
// is handled by itself, so a lost toddler does not keep the elder's ragdoll in its hold settings.
void GrabToddlerScript::Tear() {
    ItemManagerScript* target = Named(toddlerToResetID, "the tear");
    ItemManagerScript* vorla = Named(vorlaToResetID, "the tear");
    PlayDamageSound(target);
    Grab* hand = RightHand(vorla);
    if (RagdollPuppet* own = vorla ? vorla->PM.get() : nullptr) {
        if (RagdollMuscle* forearm = own->GetMuscle("forearm_R")) {
            forearm->SetCollidersEnabled(false);
            if (forearm->transform()->childCount() > 0)
                if (Collider* c = forearm->transform()->GetChild(0)->gameObject()->GetComponent<Collider>()) c->SetEnabled(true);
        }
        ClearVelocities(own);
        own->SetSolverIterationCount(defaultSolverIterations);
    }
    // Covers all the toddler's muscles and not just the seized arm. Clearing their velocities
    // keeps the body from being flung away by speed built up while it hung on the joint.
    if (RagdollPuppet* other = target ? target->PM.get() : nullptr) {
        for (const Handle<RagdollMuscle>& h : other->muscles)
            if (RagdollMuscle* m = h.get()) {
                m->SetCollidersEnabled(true);
                m->ClearVelocities();
            }
        other->SetSolverIterationCount(defaultSolverIterations);
    }
    // Taken once, because grabAmount is raised before the log line and the later checks must still
    // see this tear's own number.
    const int tear = static_cast<int>(grabAmount);
    if (target && (tear == 0 || tear == 1)) TearLimb(target, tear == 0);
    else if (target && tear == 2) TearHead(target);
    // A call still pending from an earlier tear would otherwise switch sprinting on too early for
    // this one.
    CancelInvoke("ResetSprintingScript");
    Invoke("ResetSprintingScript", resetSprintTime);
    if (hand) hand->ReleaseGrab();
    // TearHead has already cleared this flag. It is cleared again after ReleaseGrab because
    // letting go ends the knock-down, and a headless toddler must not stand up.
    if (target && tear == 2)
        if (PuppetBalanceBehaviour* balance = target->Puppet()) balance->canGetUp = false;
    // The host's copy completes the task once for every peer.
    if (isServer())
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->OnMainTaskCompleted();
    // Only the peer that owns the elder resets the spring; the other copies leave theirs alone.
    if (isLocalPlayer())
        if (RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr) pm->muscleSpring = defaultMuscleSpring;
    if (AudioSource* source = audioSource.get(); source && boneSnappingClip) source->PlayOneShot(boneSnappingClip, 1.0f);
    grabAmount += 1;
    Debug::Log("GrabToddlerScript: " + vorlaToResetID + " tore " +
               (tear == 0 ? "the arm" : tear == 1 ? "the shoulder" : tear == 2 ? "the head" : "nothing") + " of " +
               toddlerToResetID);
}

// The hiding of skin parts and showing of wounds happens on each peer that runs the tear, while
// the server alone creates the piece and spawns it over the network, so there is one shared piece
// and not one per peer. The arm flag chooses between the arm and the shoulder; target must not be
// null.
void GrabToddlerScript::TearLimb(ItemManagerScript* target, bool arm) {
    // The piece she holds goes through the drop relay from her own peer, so the server's record of her
    // hands follows and the next piece can be handed to her.
    if (ItemManagerScript* ims = IMS.get(); ims && isLocalPlayer())
        if (Component* held = ims->equippedItem.get())
            ims->DropEquippedItem(held->gameObject()->name(), gameObject()->name(), std::string());
    if (arm) {
        // Only the first match is opened here, and the list may be empty when the model lacks the
        // cut.
        std::vector<Transform*> cuts = Wounds(target, "upper_arm_L");
        if (!cuts.empty()) ShowWound(cuts.front(), true);
        SetShown(target->transform(), "NewToddlerSkinMesh/LeftArm", false);
        SetShown(target->transform(), "NewToddlerSkinMesh/LeftHand", false);
    } else {
        // The wound left by the arm tear sits on the part that now comes off, so it is closed
        // before the shoulder's is opened. All matches are closed, which includes the one opened
        // earlier.
        for (Transform* cut : Wounds(target, "upper_arm_L")) ShowWound(cut, false);
        for (Transform* cut : Wounds(target, "shoulder_L")) ShowWound(cut, true);
        SetShown(target->transform(), "NewToddlerSkinMesh/Shoulder", false);
    }
    if (isServer()) {
        GameObject* tmpl = arm ? toddlersArmTemplate.get() : toddlersShoulderTemplate.get();
        Transform* hand = vorlasHandTr.get();
        if (tmpl && hand) {
            GameObject* piece = world()->Instantiate(tmpl, hand->position(), hand->rotation());
            // A kinematic body follows its parent; otherwise gravity would pull the piece out of
            // her hand.
            if (Rigidbody* body = piece->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
            piece->transform()->SetParent(hand);
            world()->System<NetSystem>().server().Spawn(piece);
            // These values are relative to the hand, so they must be set after SetParent. Set
            // earlier, they would place the piece near the world's origin.
            piece->transform()->SetLocalPosition(pieceLocalPosition);
            piece->transform()->SetLocalEulerAngles(pieceLocalEuler);
        } else {
            Debug::LogWarning("GrabToddlerScript on " + gameObject()->name() + ": no torn-piece template or hand to hold it");
        }
        if (arm)
            if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->OnMainTaskCompleted();
    }
    // The burning fall goes out from the toddler's own peer, the one that may send its relay.
    if (target->isLocalPlayer()) target->PlayAnimationEffect("OnFire", burningFallTime, target->gameObject()->name());
    // A level whose object has no IBleedOutLevel simply runs no timer; the tear itself goes on.
    LevelManager* level = LevelManager::instance();
    if (IBleedOutLevel* bleed = level ? level->GetComponent<IBleedOutLevel>() : nullptr) bleed->StartBleedOutTimer();
    Invoke("DropToddlersLimb", limbDropTime);
}

// Unlike the limbs, the head is neither limited to the server nor spawned over the network, so
// each peer running this makes its own copy. Without a chest1 cut there is no wound and no head in
// the hand, but the toddler still dies, since the death lies outside that block.
void GrabToddlerScript::TearHead(ItemManagerScript* target) {
    SetShown(target->transform(), "NewToddlerSkinMesh/Head", false);
    SetShown(target->transform(), "NewToddlerSkinMesh/Eyes", false);
    std::vector<Transform*> cuts = Wounds(target, "chest1");
    if (!cuts.empty()) {
        ShowWound(cuts.front(), true);
        Transform* hand = vorlasHandTr.get();
        if (GameObject* tmpl = toddlersHeadTemplate.get(); tmpl && hand) {
            GameObject* head = world()->Instantiate(tmpl, hand->position(), hand->rotation());
            head->transform()->SetParent(hand);
            // Scale, position and angles are all relative to the hand and therefore follow
            // SetParent.
            head->transform()->SetLocalScale(Vector3(headLocalScale, headLocalScale, headLocalScale));
            head->transform()->SetLocalPosition(pieceLocalPosition);
            head->transform()->SetLocalEulerAngles(pieceLocalEuler);
            if (Rigidbody* body = head->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
        }
    }
    if (RagdollPuppet* pm = target->PM.get()) pm->SetState(RagdollPuppet::State::Dead);
    if (PuppetBalanceBehaviour* balance = target->Puppet()) balance->canGetUp = false;
    Invoke("DropToddlersLimb", headDropTime);
}

// Ends a hold with nothing torn. grabAmount stays as it was, so the next grab goes for the same
// part: let go at 1, and the shoulder is still next.
void GrabToddlerScript::LetGo() {
    ItemManagerScript* vorla = Named(vorlaToResetID, "the let-go");
    if (Grab* hand = RightHand(vorla)) hand->ReleaseGrab();
    if (RagdollPuppet* own = vorla ? vorla->PM.get() : nullptr) {
        if (RagdollMuscle* forearm = own->GetMuscle("forearm_R")) forearm->SetCollidersEnabled(true);
        own->SetSolverIterationCount(defaultSolverIterations);
    }
    if (ItemManagerScript* target = GameManager::FindPlayerByID(toddlerToResetID))
        if (RagdollPuppet* other = target->PM.get()) {
            for (const Handle<RagdollMuscle>& h : other->muscles)
                if (RagdollMuscle* m = h.get()) m->SetCollidersEnabled(true);
            other->SetSolverIterationCount(defaultSolverIterations);
        }
    // Called directly and not through Invoke, so she can sprint again at once.
    ResetSprintingScript();
    if (isLocalPlayer())
        if (ItemManagerScript* ims = IMS.get()) {
            // Muscle strength and the right to move are given back on the elder's own peer only.
            if (RagdollPuppet* pm = ims->PM.get()) pm->muscleSpring = defaultMuscleSpring;
            ims->CanCharacterMove(true);
        }
}

// The elder is looked up when the call fires, not when it was scheduled, so vorlaToResetID must
// still name the same player after the delay.
void GrabToddlerScript::ResetSprintingScript() {
    ItemManagerScript* vorla = GameManager::FindPlayerByID(vorlaToResetID);
    if (VorlaSprintScript* sprint = vorla ? vorla->GetComponent<VorlaSprintScript>() : nullptr) sprint->SetEnabled(true);
}

// Empties the hand after a tear. An arm or shoulder piece is turned into a picked-up item, and any
// other body under the hand, such as the head, is dropped. The bodies are collected before the
// loop, so unparenting one does not upset the walk.
void GrabToddlerScript::DropToddlersLimb() {
    Transform* hand = vorlasHandTr.get();
    if (!hand) return;
    for (Rigidbody* body : hand->gameObject()->GetComponentsInChildren<Rigidbody>(true)) {
        Transform* piece = body->transform();
        // The search can return a body on the hand itself, which must not be cut off from her arm.
        if (piece == hand) continue;
        // Limb pieces are told apart by a child of that name. They skip the release below and so
        // stay kinematic and attached while the pick-up is under way.
        if (piece->Find("LeftArm") || piece->Find("Shoulder")) {
            // Only the server's copy holds the spawned piece here; its pick-up goes to every peer.
            ItemManagerScript* ims = IMS.get();
            if (ims && isServer() && piece->gameObject()->GetComponent<IHoldable>())
                ims->CmdPickUpObject(piece->gameObject()->name(), gameObject()->name());
            continue;
        }
        // From here physics moves the piece; left kinematic, it would hang in the air once
        // unparented.
        body->SetIsKinematic(false);
        piece->SetParent(nullptr);
    }
    // The third tear starts with grabAmount at 2 and raises it to 3. The delayed call then reads 3
    // and turns the component off, since no part is left to take.
    if (grabAmount >= 3) SetEnabled(false);
}

// The index is signed, so the test for negatives must come before the cast to size_t, which would
// turn -1 into a huge number. A bad index or an empty slot plays nothing.
void GrabToddlerScript::NeckCrack(int32_t index) {
    AudioSource* source = audioSource.get();
    if (!source || index < 0 || index >= static_cast<int32_t>(neckCrackingAudioClips.size())) return;
    if (AudioClip* clip = neckCrackingAudioClips[static_cast<size_t>(index)]) source->PlayOneShot(clip, 0.35f);
}

void GrabToddlerScript::PlayChompingAudio() {
    AudioSource* source = audioSource.get();
    // An empty list has to leave here, as there would be no valid index to draw. The upper bound
    // is exclusive: three clips give 0, 1 or 2.
    if (!source || chompingAudio.empty()) return;
    int pick = Random::Range(0, static_cast<int>(chompingAudio.size()));
    if (AudioClip* clip = chompingAudio[static_cast<size_t>(pick)]) source->PlayOneShot(clip, 1.0f);
}

// Uses this object's own name as the player id, so it works without a grab on record. It only
// opens the joint, and only if something is held; colliders and solver counts remain the business
// of Tear and LetGo.
void GrabToddlerScript::OnUnpinned() {
    ItemManagerScript* player = GameManager::FindPlayerByID(gameObject()->name());
    if (!player) {
        Debug::LogError("GrabToddlerScript: " + gameObject()->name() + " is no registered player");
        return;
    }
    if (Grab* hand = RightHand(player); hand && hand->grabbedObject.get()) hand->ReleaseGrab();
}

// A value of 100 is far past the 1 at which TurningInsane stops. If the ramp is running, it ends
// at its next check, before it could write its own sprint speed over this one.
void GrabToddlerScript::HalloweenLevelTest() {
    if (Animator* a = IMS.get() ? IMS->animator.get() : nullptr; HasAnimatorParameter(a, "Insanity")) a->SetFloat("Insanity", 100.0f);
    if (VorlaSprintScript* sprint = GetComponent<VorlaSprintScript>()) sprint->sprintSpeed = fullyInsaneSprint;
}

void GrabToddlerScript::BeginInsanity() {
    // The id is not cleared when the ramp ends, so this blocks a second start during the ramp and
    // after it.
    if (InsanityRoutine != 0) return;
    CancelInvoke("SwitchToCreepyMusic");
    // The extra second lets the fade finish first. With 20 seconds the old music is silent at 20
    // and the new starts at 21; without the gap the fade could still turn the new track down.
    Invoke("SwitchToCreepyMusic", secondsUntilInsane + 1.0f);
    // Layers count from 0, so layer 3 needs a controller with at least four.
    if (Animator* a = IMS.get() ? IMS->animator.get() : nullptr; a && a->runtimeAnimatorController() &&
                                                                  a->layerCount() > headTwitchLayer)
        a->Play("Head Twitch", headTwitchLayer);
    InsanityRoutine = StartCoroutine(TurningInsane());
    if (Transform* eyes = transform()->Find("VorlaSkinnedMeshRenderer/Eyes"))
        if (auto* mesh = eyes->gameObject()->GetComponent<SkinnedMeshRenderer>(); mesh && insanityEyeMat) mesh->SetMaterial(insanityEyeMat);
    Debug::Log("GrabToddlerScript: " + gameObject()->name() + " turns insane over " + FloatToText(secondsUntilInsane) + " s");
}

// Stores the starting levels once, then each frame scales them by g, which falls from 1 to 0 while
// f rises from 0 to 1. With a 20 second ramp, after 5 seconds f is 0.25 and g is 0.75: a light of
// intensity 2 stands at 1.5 and the default sprint speed at 2.525. Scaling the stored values keeps
// the fade linear, where scaling the current ones would compound.
Routine GrabToddlerScript::TurningInsane() {
    float lerpInsanity = 0;
    float musicVolumeLerp = secondsUntilInsane;
    NetworkController* controller = NetworkController::instance();
    // Kept as a handle because the coroutine sleeps between frames and the object may be gone when
    // it wakes; the lights are held the same way.
    Handle<AudioSource> music = controller ? controller->GetComponent<AudioSource>() : nullptr;
    const float originalMusicVolume = music.get() ? music->volume : 0.0f;
    Handle<Light> dirLight;
    float originalIntensity = 0;
    realTimeLights.clear();
    realTimeLightsOriginalIntensity.clear();
    // Lights are chosen by exact object name, and others keep their brightness. If several are
    // called Directional Light, only the last one found is faded. Point lights share one name, so
    // a running number makes the keys that tie both maps together: Point Light0, Point Light1.
    for (Light* light : FindObjectsOfType<Light>()) {
        const std::string& name = light->gameObject()->name();
        if (name == "Directional Light") {
            dirLight = light;
            originalIntensity = light->intensity;
        } else if (name == "Point Light") {
            std::string key = "Point Light" + std::to_string(realTimeLights.size());
            realTimeLights[key] = light;
            realTimeLightsOriginalIntensity[key] = light->intensity;
        }
    }
    for (;;) {
        Animator* a = IMS.get() ? IMS->animator.get() : nullptr;
        const bool blended = HasAnimatorParameter(a, "Insanity");
        // The ramp ends on the animator's value and not on the clock, so another method can end it
        // by writing 1 or more.
        if (blended && a->GetFloat("Insanity") >= 1.0f) break;
        const float dt = Time::deltaTime();
        lerpInsanity += dt;
        const float f = lerpInsanity / secondsUntilInsane;
        // Passed on without a cap, so the value does reach 1 and the next pass ends the loop. The
        // sprint speed caps f because a last long frame can carry it beyond 1.
        if (blended) a->SetFloat("Insanity", f);
        if (VorlaSprintScript* sprint = GetComponent<VorlaSprintScript>()) sprint->sprintSpeed = insaneSprintStart + insaneSprintRise * std::min(f, 1.0f);
        musicVolumeLerp -= dt;
        const float g = std::max(0.0f, musicVolumeLerp / secondsUntilInsane);
        if (AudioSource* source = music.get()) source->volume = g * originalMusicVolume;
        if (Light* light = dirLight.get()) light->intensity = g * originalIntensity;
        for (auto& [key, light] : realTimeLights)
            if (Light* l = light.get()) l->intensity = g * realTimeLightsOriginalIntensity[key];
        // Blends from the current colour, not the starting one, so the sky nears the dark colour
        // quickly at first and then ever more slowly. At the default rate of 2.5 about 8 percent
        // of the difference is left when the ramp ends.
        RenderSettings::SetAmbientSkyColor(
            Color::Lerp(RenderSettings::ambientSkyColor(), ambientDarknessColor, dt * skyFadeRate / secondsUntilInsane));
        // Without the blend value the ramp ends on its own clock.
        if (!blended && f >= 1.0f) break;
        co_await NextFrame();
    }
    co_await NextFrame();
    Debug::Log("GrabToddlerScript: " + gameObject()->name() + " is insane");
}

// Reuses the source that the ramp faded to silence, so the volume has to be set again: the
// player's saved one if there is one, otherwise defaultMusicVolume. With no creepy clip the old
// music still stops.
void GrabToddlerScript::SwitchToCreepyMusic() {
    NetworkController* controller = NetworkController::instance();
    AudioSource* music = controller ? controller->GetComponent<AudioSource>() : nullptr;
    if (!music) return;
    music->Stop();
    music->clip = creepyBackgroundMusic;
    if (creepyBackgroundMusic) music->Play();
    music->volume = PlayerPrefs::HasKey("BackgroundMusicVolume") ? PlayerPrefs::GetFloat("BackgroundMusicVolume") : defaultMusicVolume;
}

}  // namespace kw
