/*
 * Turns collisions of an item into impact sounds. Each contact is remembered as the last hit
 * object, then filtered by the item's speed and a cooldown; what passes goes to PlayImpactSound,
 * which reads that object to choose a clip list. A delayed ResetAudioCoolDown opens the gate
 * again.
 */
#include "items/ItemAudioController.h"

#include "game/IInteractables.h"
#include "platform/audio/Audio.h"
#include "platform/core/Random.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"

namespace kw {

void ItemAudioController::Reflect(TypeBuilder<ItemAudioController>& t) {
    t.Field("headImpactClips", &ItemAudioController::headImpactClips);
    t.Field("fleshImpactClips", &ItemAudioController::fleshImpactClips);
    t.Field("defaultAudioClips", &ItemAudioController::defaultAudioClips);
    t.Field("minImpactSpeed", &ItemAudioController::minImpactSpeed);
    t.Field("coolDown", &ItemAudioController::coolDown);
    t.Method("ResetAudioCoolDown", &ItemAudioController::ResetAudioCoolDown);
}

void ItemAudioController::Start() {
    audioSource = GetComponent<AudioSource>();
    rb = GetComponent<Rigidbody>();
}

void ItemAudioController::OnCollisionEnter(const Collision& collision) {
    lastHitObject = collision.gameObject;
    Rigidbody* body = rb.get();
    // The speed is the item's own, not the relative one, so a resting item struck by something
    // stays silent unless the blow moves it faster than the limit. Exactly 1.0 m/s is still silent
    // with the default.
    if (!body || audioOnCoolDown || body->velocity().magnitude() <= minImpactSpeed) return;
    // The cooldown starts before the breakable is examined, so a contact that plays nothing here
    // also uses it up.
    audioOnCoolDown = true;
    Invoke("ResetAudioCoolDown", coolDown);
    // A breakable that is armed or broken makes its own sound.
    IBreakable* breakable = collision.gameObject ? collision.gameObject->GetComponent<IBreakable>() : nullptr;
    if (!breakable || (!breakable->IsBreakAble() && !breakable->IsBroken())) PlayImpactSound();
}

void ItemAudioController::PlayImpactSound() {
    GameObject* hit = lastHitObject.get();
    AudioSource* source = audioSource.get();
    if (!hit || !source) return;
    if (source->volume == 0.0f) source->volume = 0.5f;
    const std::vector<AudioClip*>* clips = &defaultAudioClips;
    // The name is tested before the tags, so a head that carries a role tag still gets the head
    // clips.
    if (hit->name() == "head") clips = &headImpactClips;
    else if (hit->CompareTag("Toddler") || hit->CompareTag("Vorla")) clips = &fleshImpactClips;
    // An empty list means silence; there is no fall back to the default clips.
    if (clips->empty()) return;
    AudioClip* clip = (*clips)[static_cast<size_t>(Random::Range(0, static_cast<int>(clips->size())))];
    if (clip) source->PlayOneShot(clip);
}

}  // namespace kw
