// The impact sounds of an item: a head clip, a flesh clip or a default clip, chosen at random from the
// template's lists, at most one every half second and only above walking speed.
#pragma once

#include <vector>

#include "platform/core/Core.h"

namespace kw {

class AudioClip;
class AudioSource;
class Rigidbody;

class ItemAudioController : public Behaviour {
    KW_COMPONENT(ItemAudioController, Behaviour)
public:
    std::vector<AudioClip*> headImpactClips;
    std::vector<AudioClip*> fleshImpactClips;
    std::vector<AudioClip*> defaultAudioClips;
    Handle<AudioSource> audioSource;
    Handle<Rigidbody> rb;
    Handle<GameObject> lastHitObject;
    bool audioOnCoolDown = false;
    // Slowest impact that sounds (m/s) and the pause after a sound (s).
    float minImpactSpeed = 1.0f;
    float coolDown = 0.5f;

    void Start() override;
    void OnCollisionEnter(const Collision& collision) override;
    void ResetAudioCoolDown() { audioOnCoolDown = false; }
    void PlayImpactSound();
};

}  // namespace kw
