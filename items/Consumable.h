// The health pickup of an online level: registered as "Consumable " plus its network id, highlighted for
// the elder only, carrying its heal amount, and playing its pick-up sound on its detached audio child so
// that the sound outlives the pickup. The elder's health script finds it with her look ray; the relay's
// heal route uses it up and the server destroys it on every peer.
#pragma once

#include "game/IRelayItems.h"
#include "items/Pickup.h"

namespace kw {

struct AudioClip;
class AudioSource;

class Consumable : public Pickup, public IConsumable {
    KW_COMPONENT(Consumable, Pickup)
public:
    // The heal amount.
    float health = 0.0f;
    AudioClip* audioClip = nullptr;
    Handle<AudioSource> audioSource;
    // Seconds the detached pick-up sound outlives the pickup.
    float audioLifetime = 2.0f;

    void Start() override;
    void OnDestroy() override;

    float HealAmount() const override { return health; }
    void PlayAudioClip() override;
};

}  // namespace kw
