// The sounds of the haunted doll models. Each model's script follows its own animator: a routine runs for the
// life of the object, one pass per frame unless a step waits longer, and each step plays its clip once the
// model's animation reaches the state the step listens for. The scripts only listen; each peer runs its own.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/Routine.h"

namespace kw {

class Animator;
class AudioClip;
class AudioSource;

// What every doll model's sound script shares: the clips, the audio source of the object, and the state
// tests on animation layer 0.
class HauntedDollSound : public Behaviour {
    KW_COMPONENT(HauntedDollSound, Behaviour)
public:
    std::vector<AudioClip*> sounds;
    Handle<AudioSource> _audioSource;
    Handle<Animator> animator;

    void Awake() override;
    // Starts mecanimSound, or logs and stays quiet when the source, the animator or a clip is missing.
    void Start() override;

protected:
    virtual int ClipsNeeded() const { return 0; }
    virtual Routine mecanimSound();

    bool State(int shortNameHash) const;
    bool State(std::string_view name) const;
    bool NextState(int shortNameHash) const;
    bool Idle() const;
    void SetClip(int n);
    void Play(int n);
    void PlayAgain();
    void Stop();
    void SetVolume(float v);
    float ClipLength(int n) const;

private:
    bool Ready();
};

class HauntedBabyDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedBabyDoll, HauntedDollSound)
public:
    int32_t iterations = 0;
    int32_t headCount = 0;

    void Awake() override;
    Routine nextIteration();

protected:
    int ClipsNeeded() const override { return 2; }
    Routine mecanimSound() override;
};

class HauntedDemonicDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedDemonicDoll, HauntedDollSound)
public:
    int32_t _iterations = 0;
    int neckTurn = 0;
    int neckBack = 0;
    int evilLaugh = 0;
    int lookLeft = 0;
    int neckBack2 = 0;
    int seek = 0;
    int demonicMov = 0;

    HauntedDemonicDoll();
    Routine nextIteration();
    Routine msc(int stateHash);

protected:
    int ClipsNeeded() const override { return 5; }
    Routine mecanimSound() override;
};

class HauntedHalloweenDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedHalloweenDoll, HauntedDollSound)
public:
    int32_t _iterations = 0;
    int sideLaugh = 0;
    int sideLaugh2 = 0;
    int c1 = 0;
    int c2 = 0;
    int c3 = 0;
    int c4 = 0;

    HauntedHalloweenDoll();
    Routine nextIteration();
    Routine msc();

protected:
    int ClipsNeeded() const override { return 3; }
    Routine mecanimSound() override;

private:
    Routine Laugh(float pause);
};

class HauntedJackInTheBoxDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedJackInTheBoxDoll, HauntedDollSound)
public:
    int32_t _iterations = 0;

    Routine nextIteration();
    Routine msc(int boxHandle);

protected:
    int ClipsNeeded() const override { return 5; }
    Routine mecanimSound() override;
};

class HauntedLaughingDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedLaughingDoll, HauntedDollSound)
public:
    int32_t _iterations = 0;

    Routine nextIteration();
    Routine swinging(int stateHash);

protected:
    int ClipsNeeded() const override { return 4; }
    Routine mecanimSound() override;
};

class HauntedMonkeyDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedMonkeyDoll, HauntedDollSound)
public:
    // Set once a breath clip played, cleared when the model leaves the breath.
    bool breathPlayed = false;

protected:
    int ClipsNeeded() const override { return 3; }
    Routine mecanimSound() override;
};

class HauntedVentriloquistDoll : public HauntedDollSound {
    KW_COMPONENT(HauntedVentriloquistDoll, HauntedDollSound)
public:
    int32_t iterations = 0;

    Routine nextIteration();

protected:
    int ClipsNeeded() const override { return 4; }
    Routine mecanimSound() override;
};

}  // namespace kw
