/*
 * Turns animation events and hits into sounds on one shared audio source. A footstep goes from
 * Step through GetAudio, which reads the ground's tag and picks a random clip from the matching
 * list, while CreepyStep puts conditions in front of the same path. Damage sounds skip the ground
 * check and are held back by a flag that a delayed AudioCD clears.
 */
#include "online/AudioController.h"

#include <algorithm>
#include <cctype>

#include "online/ItemManagerScript.h"
#include "game/IShootable.h"
#include "platform/anim/Animator.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace kw {

void AudioController::Reflect(TypeBuilder<AudioController>& t) {
    t.Field("audioSource", &AudioController::audioSource);
    t.Field("woodSteps", &AudioController::woodSteps);
    t.Field("grassSteps", &AudioController::grassSteps);
    t.Field("concreteSteps", &AudioController::concreteSteps);
    t.Field("carpetSteps", &AudioController::carpetSteps);
    t.Field("metalSteps", &AudioController::metalSteps);
    t.Field("damageClips", &AudioController::damageClips);
    t.Field("fireSoundClip", &AudioController::fireSoundClip);
    t.Field("hitLayer", &AudioController::hitLayer);
    t.Method("Step", &AudioController::Step);
    t.Method("CreepyStep", &AudioController::CreepyStep);
    t.Method("AnimationShootingEvent", &AudioController::AnimationShootingEvent);
    t.Method("PlayTakeDamageAudioClip", &AudioController::PlayTakeDamageAudioClip);
    t.Method("AudioCD", &AudioController::AudioCD);
}

void AudioController::Start() {
    tr = transform();
    IMS = GetComponent<ItemManagerScript>();
}

// An empty list gives null, which callers treat as silence. The upper bound has to be exclusive,
// since the result is used directly as an index.
static AudioClip* PickClip(const std::vector<AudioClip*>& clips) {
    if (clips.empty()) return nullptr;
    return clips[static_cast<size_t>(Random::Range(0, static_cast<int>(clips.size())))];
}

AudioClip* AudioController::GetAudio() {
    AudioSource* source = audioSource.get();
    if (!source) return nullptr;
    // Concrete and metal lower the volume of the shared source to 0.5, so it is put back to full
    // before each pick; otherwise a wood step after a metal one would stay quiet.
    source->volume = 1.0f;
    Transform* t = tr ? tr.get() : transform();
    RaycastHit hit;
    // The ray starts half a unit above the character's origin so that it does not begin inside the
    // ground. On a miss cTag keeps its last value, and the previous surface goes on sounding.
    if (Physics::Raycast(t->position() + Vector3(0, 0.5f, 0), Vector3::down(), hit, Mathf::Infinity, hitLayer.value) && hit.collider) {
        cTag = hit.collider->tag();
        // A tag such as "Wood" has to match the lower-case names below. The unsigned char
        // parameter matters because tolower is undefined for negative values.
        std::transform(cTag.begin(), cTag.end(), cTag.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    if (cTag == "wood") return PickClip(woodSteps);
    if (cTag == "grass") return PickClip(grassSteps);
    if (cTag == "carpet") return PickClip(carpetSteps);
    if (cTag == "concrete") {
        source->volume = 0.5f;
        return PickClip(concreteSteps);
    }
    if (cTag == "metal") {
        source->volume = 0.5f;
        return PickClip(metalSteps);
    }
    return nullptr;
}

void AudioController::Step() {
    AudioClip* clip = GetAudio();
    if (clip && audioSource) audioSource->PlayOneShot(clip);
}

void AudioController::CreepyStep() {
    ItemManagerScript* ims = IMS.get();
    auto* animator = ims ? dynamic_cast<Animator*>(ims->animator.get()) : nullptr;
    // Needs an Insanity of at least 1 and, below, some movement input, so the animation makes no
    // steps while the player stands still.
    if (!animator || animator->GetFloat("Insanity") < 1.0f) return;
    if (Input::GetAxis("Vertical") == 0.0f && Input::GetAxis("Horizontal") == 0.0f) return;
    Step();
}

void AudioController::AnimationShootingEvent() {
    ItemManagerScript* ims = IMS.get();
    Transform* hand = ims ? ims->throwingHand.get() : nullptr;
    if (!hand || hand->childCount() == 0) return;
    // The search covers the whole hand, inactive objects included, but the call goes to the hand's
    // first child. With nothing shootable in the hand, the shooting flag is cleared so the
    // animation can end.
    if (hand->gameObject()->GetComponentInChildren<IShootable>(true)) {
        if (auto* held = hand->GetChild(0)->gameObject()->GetComponent<IShootable>()) held->CheckIfAudioIsPlaying();
    } else if (auto* animator = dynamic_cast<Animator*>(ims->animator.get())) {
        animator->SetBool("IsShooting", false);
    }
}

void AudioController::PlayTakeDamageAudioClip() {
    if (isAudioOnCD) return;
    // The flag is set before the clip is picked, so the cooldown runs even without a clip. Hits at
    // 0, 1.5 and 2.5 s sound at 0 and 2.5.
    isAudioOnCD = true;
    if (AudioClip* clip = PickClip(damageClips); clip && audioSource) audioSource->PlayOneShot(clip, 1.0f);
    CancelInvoke();
    Invoke("AudioCD", 2.0f);
}

void AudioController::AudioCD() { isAudioOnCD = false; }

}  // namespace kw
