// The sound feedback of an online character: footsteps picked by the tag of the ground under it, a
// damage sound at most once per 2 s, and the shooting animation's hand-over to the held weapon.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;

class AudioController : public Behaviour {
    KW_COMPONENT(AudioController, Behaviour)
public:
    Handle<AudioSource> audioSource;
    std::vector<AudioClip*> woodSteps;
    std::vector<AudioClip*> grassSteps;
    std::vector<AudioClip*> concreteSteps;
    std::vector<AudioClip*> carpetSteps;
    std::vector<AudioClip*> metalSteps;
    std::vector<AudioClip*> damageClips;
    AudioClip* fireSoundClip = nullptr;
    Handle<Transform> tr;
    LayerMask hitLayer;
    std::string cTag;
    Handle<ItemManagerScript> IMS;
    bool isAudioOnCD = false;

    void Start() override;
    // Animation events.
    void Step();
    void CreepyStep();
    void AnimationShootingEvent();
    AudioClip* GetAudio();
    void PlayTakeDamageAudioClip();
    void AudioCD();
};

}  // namespace kw
