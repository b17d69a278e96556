// The status-effect falls of an online character (tased, maced, on fire): the fall behaviour of the
// character's ragdoll plays the effect's state with the effect's pin power, muscle spring and sounds, and
// when the fall behaviour ends the template's binding resets the ragdoll to the character's own settings.
#pragma once

#include <string>
#include <vector>

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;
class AudioSource;
struct AudioClip;
class PuppetFallBehaviour;

class FallAnimationController : public Behaviour, public IFallAnimation {
    KW_COMPONENT(FallAnimationController, Behaviour)
public:
    Handle<ItemManagerScript> IMS;
    Handle<AudioSource> audioSource;
    Handle<PuppetFallBehaviour> fallBehaviour;
    // The effects pick their clips from this list by name.
    std::vector<AudioClip*> effectAudioClips;
    // The balance behaviour's unpinned muscle weight once a fall is over.
    float muscleWeightDefaultValue = 0.5f;
    float tasedMuscleSpring = 100.0f;
    float macedMuscleSpring = 100.0f;
    float fireMuscleSpring = 100.0f;

    void Start() override;
    // The duration is checked but not used: the fall lasts as long as the fall behaviour keeps it.
    void SetFallAnimation(const std::string& fallAnimation, float effectDuration) override;
    void ResetFallAnimation();
    void ResetToddlersSettings();
    void ResetVorlasSettings();

    // The child "Fall" of the puppet's "Behaviours", found on first use.
    PuppetFallBehaviour* FallBehaviour();

private:
    void TakeParts();
    AudioClip* EffectClip(const std::string& clipName) const;
    GameObject* MaceScreen() const;
};

}  // namespace kw
