// The elder's grab-and-dismember of level 3. Once the level's rule script switches it on, the kick key
// seizes the nearest toddler in front of her by the left hand, and each grab tears off the next piece:
// the left arm, then the left shoulder, then the head. Every tear completes one of her main tasks (the
// first also the toddlers' current one), the arm and shoulder start or shorten the toddler's bleed-out,
// and the head kills it.
//
// The same component carries her insanity: started once by the level script, a ramp fades the level music,
// the scene's lights and the ambient sky while the animator's insane blend and her sprint speed rise, and
// then the creepy music takes over.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "characters/ElderGrab.h"
#include "platform/render/Material.h"

namespace kw {

class AudioSource;
class Grab;
class Light;

class GrabToddlerScript : public ElderGrab {
    KW_COMPONENT(GrabToddlerScript, ElderGrab)
public:
    Handle<GameObject> toddlersArmTemplate;
    Handle<GameObject> toddlersShoulderTemplate;
    Handle<Transform> vorlasHandTr;
    std::vector<AudioClip*> neckCrackingAudioClips;
    AudioClip* creepyBackgroundMusic = nullptr;
    std::vector<AudioClip*> chompingAudio;
    Color ambientDarknessColor{0.02f, 0.02f, 0.04f, 1.0f};
    MaterialRef insanityEyeMat;
    float grabAmount = 0;
    float secondsUntilInsane = 20.0f;
    Handle<AudioSource> audioSource;
    RoutineId InsanityRoutine = 0;

    // The hold's and the tear's settings (seconds): the sprint pause of a hold, the watchdogs' pause, when
    // the sprint comes back after a tear, and when a torn limb or the head leaves her hand.
    float holdSprintPause = 5.0f;
    float watchdogPause = 4.0f;
    float resetSprintTime = 1.5f;
    float limbDropTime = 3.0f;
    float headDropTime = 6.0f;
    float burningFallTime = 3.0f;
    int32_t holdSolverIterations = 100;
    int32_t defaultSolverIterations = 12;
    float defaultMuscleSpring = 100.0f;
    // How a torn piece sits in her hand.
    Vector3 pieceLocalPosition{-0.76f, 0.39f, 0.31f};
    Vector3 pieceLocalEuler{-21.716f, 36.279f, 75.554f};
    float headLocalScale = 1.238011f;
    // The sprint speed along the insanity ramp (start and rise), and the one of the full insane look.
    float insaneSprintStart = 2.35f;
    float insaneSprintRise = 0.7f;
    float fullyInsaneSprint = 4.5f;
    // How fast the ambient sky approaches the dark colour, per ramp length.
    float skyFadeRate = 2.5f;
    float defaultMusicVolume = 0.5f;
    // The animator layer that plays the head twitch.
    int32_t headTwitchLayer = 3;

    bool InsanityBegun() const { return InsanityRoutine != 0; }

    void Start() override;

    // Animation events.
    void ReleaseToddler();
    void NeckCrack(int32_t index);
    void PlayChompingAudio();

    void BeginInsanity();
    void OnUnpinned();
    void HalloweenLevelTest();

    // Delayed calls.
    void ResetSprintingScript();
    void DropToddlersLimb();
    void SwitchToCreepyMusic();

protected:
    bool Hold(ItemManagerScript* vorla, ItemManagerScript* target) override;
    void Tear() override;
    void LetGo() override;

private:
    Grab* RightHand(ItemManagerScript* vorla) const;
    void TearLimb(ItemManagerScript* target, bool arm);
    void TearHead(ItemManagerScript* target);
    Routine TurningInsane();
    std::map<std::string, Handle<Light>> realTimeLights;
    std::map<std::string, float> realTimeLightsOriginalIntensity;
};

}  // namespace kw
