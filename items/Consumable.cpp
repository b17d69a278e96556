/*
 * Registers a health pickup under its network id and plays its pick-up sound. Start finds the
 * sound source that PlayAudioClip later cuts loose from the pickup.
 */
#include "items/Consumable.h"

#include "online/GameManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void Consumable::Reflect(TypeBuilder<Consumable>& t) {
    t.Field("health", &Consumable::health);
    t.Field("audioClip", &Consumable::audioClip);
    t.Field("audioSource", &Consumable::audioSource);
    t.Field("audioLifetime", &Consumable::audioLifetime);
    t.Method("PlayAudioClip", &Consumable::PlayAudioClip);
}

void Consumable::Start() {
    // Without such a child, audioSource keeps whatever value it already had.
    if (Transform* child = transform()->Find("AudioSource")) audioSource = child->gameObject()->GetComponent<AudioSource>();
    if (TakeRegistryName("Consumable ")) GameManager::RegisterConsumable(std::to_string(netId()), this);
}

void Consumable::OnDestroy() {
    if (!registeredAs_.empty()) GameManager::UnRegisterConsumable(registeredAs_);
}

void Consumable::PlayAudioClip() {
    AudioSource* source = audioSource.get();
    if (!source) {
        Debug::LogWarning("Consumable: " + gameObject()->name() + " has no AudioSource child for its pick-up sound");
        return;
    }
    // Detached so that the sound outlives the pickup; a second use finds it detached already.
    source->transform()->SetParent(nullptr, true);
    if (audioClip) source->PlayOneShot(audioClip);
    // Runs even without a clip, so the detached object is not left behind. At the default of 2
    // seconds, a longer clip is cut short.
    Destroy(source->gameObject(), audioLifetime);
}

}  // namespace kw
