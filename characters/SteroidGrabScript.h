// The elder's steroid power-up of level 5. Taken on every elder of every peer, it gives her 200 hit points,
// a faster energy regain, four times the root motion, the steroid animator and the heavy props, and turns
// the kick key into a two-handed grab: she seizes the nearest living toddler by the hips and the head and,
// at the tearing moment of the grab animation, rips it in half. The toddler dies, its head ends up in her
// right hand, and when no toddler is left alive she wins the match.
#pragma once

#include "characters/ElderGrab.h"
#include "game/IPowerUp.h"
#include "platform/anim/AnimatorController.h"

namespace kw {

class SteroidGrabScript : public ElderGrab, public IPowerUp {
    KW_COMPONENT(SteroidGrabScript, ElderGrab)
public:
    AnimatorControllerRef steroidAnimController;
    Handle<Transform> vorlasRightHandTr;

    // The power-up's settings: hit points, energy regain, root-motion factor, the balance's resistance.
    float roidsHealth = 200.0f;
    float roidsEnergyRegen = 11.0f;
    float roidsMoveSpeedMultiplier = 4.0f;
    float roidsCollisionResistance = 100.0f;
    // The hold's and the rip's ragdoll settings, the watchdogs' pause and the re-lock period (seconds).
    int32_t holdSolverIterations = 100;
    float holdPinPower = 1000.0f;
    float holdMuscleSpring = 5000.0f;
    int32_t defaultSolverIterations = 12;
    float defaultPinPower = 1.0f;
    float defaultMuscleSpring = 100.0f;
    int32_t deadSolverIterations = 1;
    float deadMuscleSpring = 10.0f;
    float watchdogPause = 5.0f;
    float holdSprintPause = 3.0f;
    float lockPeriod = 1.0f;
    float headDropTime = 2.0f;
    float boneSnapVolume = 2.0f;
    Vector3 headLocalPosition{-0.76f, 0.39f, 0.31f};
    Vector3 headLocalEuler{-21.716f, 36.279f, 75.554f};
    float headLocalScale = 1.238011f;

    void ActivateRoids() override;
    bool RoidsActive() const override { return isEnabled; }

    // Animation event at the tearing moment of the grab animation.
    void RipInHalf();

    // Delayed calls.
    void VorlaCantMove();
    void DropToddlersLimb();

protected:
    bool Hold(ItemManagerScript* vorla, ItemManagerScript* target) override;
    void Tear() override;
    void LetGo() override;
    bool Grabbable(ItemManagerScript* target) const override;

private:
    void FreeElder(ItemManagerScript* vorla);
};

}  // namespace kw
