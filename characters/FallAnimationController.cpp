/*
 * Turns an effect name into settings on the ragdoll, its fall behaviour and the audio source, then
 * activates the fall; a later reset puts fixed values back. Both directions first look up the fall
 * behaviour, the ragdoll and the balance behaviour, and only warn when one is missing. No record
 * is kept of which effect ran, so the reset has to write back everything that any effect may have
 * changed. The character's tag then decides which role's extra settings are restored.
 */
#include "characters/FallAnimationController.h"

#include <cmath>

#include "characters/LimbDetection.h"
#include "characters/VorlaSprintScript.h"
#include "game/IHoldable.h"
#include "online/AudioController.h"
#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

// ResetFallAnimation is registered by name so that a binding in the template can call it when the
// fall ends. The fall behaviour is not registered as a field, because it is looked up at run time.
void FallAnimationController::Reflect(TypeBuilder<FallAnimationController>& t) {
    t.Field("IMS", &FallAnimationController::IMS);
    t.Field("audioSource", &FallAnimationController::audioSource);
    t.Field("effectAudioClips", &FallAnimationController::effectAudioClips);
    t.Field("muscleWeightDefaultValue", &FallAnimationController::muscleWeightDefaultValue);
    t.Field("tasedMuscleSpring", &FallAnimationController::tasedMuscleSpring);
    t.Field("macedMuscleSpring", &FallAnimationController::macedMuscleSpring);
    t.Field("fireMuscleSpring", &FallAnimationController::fireMuscleSpring);
    t.Method("ResetFallAnimation", &FallAnimationController::ResetFallAnimation);
}

void FallAnimationController::Start() { TakeParts(); }

// Fills only the handles that are still empty, so parts assigned beforehand are kept and repeated
// calls are harmless.
void FallAnimationController::TakeParts() {
    if (!IMS.get()) IMS = GetComponent<ItemManagerScript>();
    if (!audioSource.get()) audioSource = GetComponent<AudioSource>();
}

// Calls TakeParts itself, so it also works before Start has run. A failed lookup is not
// remembered: each later call searches again and warns again until the child exists.
PuppetFallBehaviour* FallAnimationController::FallBehaviour() {
    if (PuppetFallBehaviour* fall = fallBehaviour.get()) return fall;
    TakeParts();
    RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr;
    Transform* child = pm ? pm->transform()->Find("Behaviours/Fall") : nullptr;
    if (child) fallBehaviour = child->gameObject()->GetComponent<PuppetFallBehaviour>();
    if (!fallBehaviour.get())
        Debug::LogWarning("FallAnimationController on " + gameObject()->name() +
                          ": the puppet has no fall behaviour under \"Behaviours/Fall\"");
    return fallBehaviour.get();
}

// The first clip whose name matches exactly wins, and empty list entries are skipped. Callers must
// expect null.
AudioClip* FallAnimationController::EffectClip(const std::string& clipName) const {
    for (AudioClip* clip : effectAudioClips)
        if (clip && clip->name == clipName) return clip;
    Debug::LogWarning("FallAnimationController on " + gameObject()->name() + ": no effect clip '" + clipName + "'");
    return nullptr;
}

// Gives null without a warning when the canvas child is absent, as each caller treats that case
// differently: starting the mace effect warns, the reset just moves on.
GameObject* FallAnimationController::MaceScreen() const {
    Transform* screen = transform()->Find("Canvas/GreenMaceScreen");
    return screen ? screen->gameObject() : nullptr;
}

// An unknown effect name is not refused: it passes all three branches, keeps the state name
// already set ("Falling" after a reset) and still activates the fall with the muscle weight at 1.
void FallAnimationController::SetFallAnimation(const std::string& fallAnimation, float effectDuration) {
    // NaN or infinity rejects the whole fall before anything is changed; zero and negative
    // durations pass.
    if (!std::isfinite(effectDuration)) {
        Debug::LogWarning("FallAnimationController on " + gameObject()->name() + ": refused the fall '" + fallAnimation +
                          "' with a non-finite duration");
        return;
    }
    PuppetFallBehaviour* fall = FallBehaviour();
    RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr;
    PuppetBalanceBehaviour* balance = IMS.get() ? IMS->Puppet() : nullptr;
    // All three parts are checked before the first write, so a character never ends up with half
    // of an effect's settings.
    if (!fall || !pm || !balance) {
        Debug::LogWarning("FallAnimationController on " + gameObject()->name() + ": no ragdoll to fall with");
        return;
    }
    AudioSource* own = audioSource.get();
    if (fallAnimation == "IsTased") {
        fall->stateName = "Tased";
        pm->pinPower = 8;
        pm->muscleSpring = tasedMuscleSpring;
        // The taser takes hold at once: no transition, and both blend speeds at 30, where the
        // reset leaves 3 and 1. The other effects do not set these values, so without the reset a
        // later mace fall would inherit them.
        fall->transitionDuration = 0;
        fall->blendSpeed = 30;
        fall->blendMappingSpeed = 30;
        if (own) {
            own->clip = EffectClip("TaserSoundEffect");
            own->loop = true;
            own->volume = 0.2f;
            // A missing clip leaves the source silent, but the fall goes ahead.
            if (own->clip) own->Play();
        }
    } else if (fallAnimation == "IsMaced") {
        fall->stateName = "Maced";
        pm->muscleSpring = macedMuscleSpring;
        if (GameObject* screen = MaceScreen())
            screen->SetActive(true);
        else
            Debug::LogWarning("FallAnimationController on " + gameObject()->name() + ": no \"Canvas/GreenMaceScreen\"");
    } else if (fallAnimation == "OnFire") {
        fall->stateName = "OnFire";
        pm->pinPower = 8;
        pm->muscleSpring = fireMuscleSpring;
        balance->unpinnedMuscleWeight = 1;
        if (own) {
            own->clip = EffectClip("FireSoundEffect");
            own->volume = 0.7f;
            if (own->clip) own->Play();
        }
        // A second fire sound, played as a one-shot through the AudioController's source, so it
        // does not replace the clip assigned above.
        if (AudioController* feedback = GetComponent<AudioController>()) {
            AudioSource* source = feedback->audioSource.get();
            if (source && feedback->fireSoundClip) source->PlayOneShot(feedback->fireSoundClip);
        }
        fall->maxEndVelocity = 2;
    }
    balance->unpinnedMuscleWeight = 1;
    // Activation comes last, so the fall starts with its state name, spring and weights already in
    // place.
    fall->Activate();
}

void FallAnimationController::ResetFallAnimation() {
    PuppetFallBehaviour* fall = FallBehaviour();
    RagdollPuppet* pm = IMS.get() ? IMS->PM.get() : nullptr;
    PuppetBalanceBehaviour* balance = IMS.get() ? IMS->Puppet() : nullptr;
    if (!fall || !pm || !balance) {
        Debug::LogWarning("FallAnimationController on " + gameObject()->name() + ": no ragdoll to reset");
        return;
    }
    // Back to the ordinary fall state, so that a later fall without an effect does not replay the
    // last one.
    fall->stateName = "Falling";
    if (LimbDetection* watchdog = GetComponent<LimbDetection>()) watchdog->limbCheckCD = 3;
    // The pin power is restored only inside these two role helpers. An object with neither tag
    // gets the shared values below but keeps the effect's pin power, for example 8 after a tasing.
    if (CompareTag("Toddler"))
        ResetToddlersSettings();
    else if (CompareTag("Vorla"))
        ResetVorlasSettings();
    fall->transitionDuration = 0.7f;
    fall->writheHeight = 2.5f;
    fall->writheVerticalSpeed = 1;
    fall->blendSpeed = 3;
    fall->blendMappingSpeed = 1;
    fall->minTime = 1;
    fall->maxEndVelocity = 0.4f;
    balance->unpinnedMuscleWeight = muscleWeightDefaultValue;
    // Written after the role helpers and the same for both roles, whatever spring the effect had
    // set.
    pm->muscleSpring = 100;
    if (CompareTag("Toddler"))
        if (GameObject* screen = MaceScreen(); screen && screen->activeSelf()) screen->SetActive(false);
    // The taser turns looping on and the fire effect never touches it, so it must be cleared here
    // or the next fire sound would loop too. The volume returns from 0.2 or 0.7 to 1.
    if (AudioSource* own = audioSource.get()) {
        own->loop = false;
        own->Stop();
        own->clip = nullptr;
        own->volume = 1;
    }
    // The fall threw the held item about in the hand: it takes the role's hand pose again.
    if (IHoldable* held = IMS->EquippedItem()) held->SetPositionAndRotation(gameObject()->tag());
    // For a toddler this is the only call here that gives movement back, and it is made only on
    // the peer that owns the character.
    if (IMS->isLocalPlayer()) IMS->CanCharacterMove(true);
}

// Uses IMS and its ragdoll unchecked: call it only after both are known to exist, as
// ResetFallAnimation makes sure.
void FallAnimationController::ResetToddlersSettings() {
    RagdollPuppet* pm = IMS->PM.get();
    pm->pinPower = 1;
    pm->SetInternalCollisions(false);
    // Besides the ragdoll's own internal collision setting, each muscle's joint stops its two
    // connected bodies from colliding. Muscles that are gone or have no joint are skipped.
    for (const auto& h : pm->muscles)
        if (RagdollMuscle* m = h.get())
            if (Joint* joint = m->joint()) joint->SetEnableCollision(false);
    if (Animator* animator = IMS->animator.get()) animator->SetBool("Reload", false);
}

// Has the same precondition as the toddler's version: IMS and its ragdoll must exist. The
// detector, sprint script and animator are optional.
void FallAnimationController::ResetVorlasSettings() {
    Transform* detector = transform()->Find("FireDetector");
    if (auto* capsule = detector ? detector->gameObject()->GetComponent<CapsuleCollider>() : nullptr) {
        // Off and on again, so that its trigger contacts start afresh.
        capsule->SetEnabled(false);
        capsule->SetEnabled(true);
    } else {
        Debug::LogWarning("FallAnimationController on " + gameObject()->name() + ": no capsule on \"FireDetector\"");
    }
    // Unlike the call at the end of ResetFallAnimation, this one does not ask whether the
    // character is the local player.
    IMS->CanCharacterMove(true);
    if (PuppetBalanceBehaviour* balance = IMS->Puppet()) balance->collisionThreshold = 40;
    RagdollPuppet* pm = IMS->PM.get();
    pm->pinPower = 1;
    pm->pinDistanceFalloff = 10;
    if (VorlaSprintScript* sprint = GetComponent<VorlaSprintScript>()) {
        sprint->SetEnabled(true);
        sprint->ResetSprint();
    }
    if (Animator* animator = IMS->animator.get()) animator->SetBool("GrabWithBat", false);
}

}  // namespace kw
