/*
 * Plays each doll model's clips in step with its animation. Start launches the virtual
 * mecanimSound routine if Ready finds the parts it needs, and each model overrides that routine
 * with its own sequence. Most sequences are step counters: a pass looks at the current step, tests
 * the animator state, the silence of the source or both, plays a clip and moves on through
 * nextIteration. A test that fails leaves the counter alone, so the same step is tried again on a
 * later pass. One audio source serves all clips of a doll, so steps wait for it to fall idle or
 * stop it themselves.
 */
#include "items/HauntedDollSounds.h"

#include <string>

#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/Random.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void HauntedDollSound::Reflect(TypeBuilder<HauntedDollSound>& t) { t.Field("sounds", &HauntedDollSound::sounds); }

// Fills the handles that Ready tests in Start and that the helpers below read.
void HauntedDollSound::Awake() {
    _audioSource = GetComponent<AudioSource>();
    animator = GetComponent<Animator>();
}

void HauntedDollSound::Start() {
    if (Ready()) StartCoroutine(mecanimSound());
}

bool HauntedDollSound::Ready() {
    const std::string who = std::string(typeName()) + ": " + gameObject()->name();
    if (!_audioSource) {
        Debug::LogError(who + " has no audio source; it stays quiet");
        return false;
    }
    // The state tests read layer 0, so an animator without layers is refused along with a missing
    // one.
    if (!animator || animator->layerCount() < 1) {
        Debug::LogError(who + " has no animator controller; it stays quiet");
        return false;
    }
    // Counts filled slots, not slots: a model that needs 5 clips and has 5 slots with one empty
    // counts 4 and stays quiet.
    int have = 0;
    for (AudioClip* clip : sounds) have += clip ? 1 : 0;
    if (have < ClipsNeeded() || static_cast<int>(sounds.size()) < ClipsNeeded()) {
        Debug::LogError(who + " needs " + std::to_string(ClipsNeeded()) + " sounds and has " + std::to_string(have) +
                        "; it stays quiet");
        return false;
    }
    return true;
}

// Ends at once, so a doll whose class does not override it makes no sound.
Routine HauntedDollSound::mecanimSound() { co_return; }

bool HauntedDollSound::State(int shortNameHash) const {
    const Animator* a = animator.get();
    return a && a->GetCurrentAnimatorStateInfo(0).shortNameHash == shortNameHash;
}

bool HauntedDollSound::State(std::string_view name) const {
    const Animator* a = animator.get();
    return a && a->GetCurrentAnimatorStateInfo(0).IsName(name);
}

// True only while layer 0 is blending into the given state, so a step using it can start its sound
// before State would report that state as current.
bool HauntedDollSound::NextState(int shortNameHash) const {
    const Animator* a = animator.get();
    return a && a->IsInTransition(0) && a->GetNextAnimatorStateInfo(0).shortNameHash == shortNameHash;
}

// A missing source counts as busy, so steps that wait for silence hold instead of advancing.
bool HauntedDollSound::Idle() const {
    const AudioSource* source = _audioSource.get();
    return source && !source->isPlaying();
}

void HauntedDollSound::SetClip(int n) {
    AudioSource* source = _audioSource.get();
    // An index outside the list leaves the loaded clip as it is.
    if (source && n >= 0 && n < static_cast<int>(sounds.size())) source->clip = sounds[static_cast<size_t>(n)];
}

void HauntedDollSound::Play(int n) {
    SetClip(n);
    PlayAgain();
}

// Starts whichever clip is loaded. Sequences use it after SetClip to put a pause between loading
// and playing, or to start the same clip over.
void HauntedDollSound::PlayAgain() {
    if (AudioSource* source = _audioSource.get()) source->Play();
}

void HauntedDollSound::Stop() {
    if (AudioSource* source = _audioSource.get()) source->Stop();
}

void HauntedDollSound::SetVolume(float v) {
    if (AudioSource* source = _audioSource.get()) source->volume = v;
}

// Gives 0 for a missing clip, so a step that waits for the clip's length goes on without a null
// access.
float HauntedDollSound::ClipLength(int n) const {
    if (n < 0 || n >= static_cast<int>(sounds.size()) || !sounds[static_cast<size_t>(n)]) return 0;
    return sounds[static_cast<size_t>(n)]->length;
}

void HauntedBabyDoll::Reflect(TypeBuilder<HauntedBabyDoll>&) {}

void HauntedBabyDoll::Awake() {
    HauntedDollSound::Awake();
    // Needs the source handle, so the base Awake has to run first.
    SetVolume(0.3f);
}

// Counts up without wrapping; mecanimSound sets the counter back after the third head clip.
Routine HauntedBabyDoll::nextIteration() {
    iterations++;
    co_await NextFrame();
}

Routine HauntedBabyDoll::mecanimSound() {
    const int bug = Animator::StringToHash("Bug");
    const int headBug = Animator::StringToHash("HeadBug");
    for (;;) {
        if (iterations == 0) {
            if (State(bug) && Idle()) {
                Play(0);
                co_await nextIteration();
            }
        } else if (iterations == 1) {
            // This wait is part of each attempt: if the source is still busy after 0.6 seconds,
            // the next attempt waits another 0.6.
            co_await WaitForSeconds(0.6f);
            if (Idle()) {
                Play(1);
                co_await nextIteration();
            }
        } else if (iterations == 2) {
            if (State(headBug) && Idle()) {
                // The counter stays at step 2 here while headCount goes from 0 to 3, so clip 0
                // plays three times, each time after the source has fallen idle.
                Play(0);
                co_await WaitForSeconds(0.5f);
                headCount++;
            }
        }
        if (headCount == 3) {
            iterations = 0;
            headCount = 0;
        }
        co_await NextFrame();
    }
}

void HauntedDemonicDoll::Reflect(TypeBuilder<HauntedDemonicDoll>&) {}

// Hashes the state names once, so the routine compares integers. The strings must match the state
// names in the animator controller exactly.
HauntedDemonicDoll::HauntedDemonicDoll()
    : neckTurn(Animator::StringToHash("Look right")),
      neckBack(Animator::StringToHash("Return")),
      evilLaugh(Animator::StringToHash("Subtle Laugh")),
      lookLeft(Animator::StringToHash("Look left")),
      neckBack2(Animator::StringToHash("Return from look left")),
      seek(Animator::StringToHash("Seek")),
      demonicMov(Animator::StringToHash("Creepy Movement")) {}

Routine HauntedDemonicDoll::nextIteration() {
    // Seven steps, 0 to 6: after 6 the sequence returns to 0, where it waits for the animation
    // again.
    _iterations = _iterations >= 6 ? 0 : _iterations + 1;
    co_await NextFrame();
}

// Only the first step waits for its state; the rest follow on timings that match the model's clips.
Routine HauntedDemonicDoll::msc(int stateHash) {
    switch (_iterations) {
        case 0:
            // Returns without advancing, so mecanimSound asks again on the next frame. This is the
            // sole use of stateHash; the other steps ignore it.
            if (!State(stateHash) || !Idle()) co_return;
            SetVolume(0.4f);
            Play(0);
            // Holding the routine for the clip's length keeps the next step's timing from starting
            // while this clip still plays.
            co_await WaitForSeconds(ClipLength(0));
            Stop();
            break;
        case 1:
            co_await WaitForSeconds(1.55f);
            Play(1);
            co_await WaitForSeconds(ClipLength(1));
            break;
        case 2:
            co_await WaitForSeconds(0.6f);
            Play(2);
            co_await WaitForSeconds(ClipLength(2));
            Stop();
            break;
        case 3:
            SetVolume(0.4f);
            Play(0);
            co_await WaitForSeconds(ClipLength(0));
            Stop();
            break;
        case 4:
            co_await WaitForSeconds(1.55f);
            Play(1);
            co_await WaitForSeconds(ClipLength(1));
            Stop();
            break;
        case 5:
            SetVolume(0.4f);
            Play(3);
            co_await WaitForSeconds(ClipLength(3));
            Stop();
            break;
        default:
            // Step 6 lands here, and nextIteration then wraps the counter to 0.
            co_await WaitForSeconds(1.0f);
            Play(4);
            co_await WaitForSeconds(ClipLength(4));
            Stop();
            break;
    }
    co_await nextIteration();
}

Routine HauntedDemonicDoll::mecanimSound() {
    // The order follows the steps in msc: the entry at an index is the state passed for that step.
    // The range test below keeps the public counter from reading outside the array.
    const int steps[] = {neckTurn, neckBack, evilLaugh, lookLeft, neckBack2, seek, demonicMov};
    for (;;) {
        co_await msc(steps[_iterations >= 0 && _iterations <= 6 ? _iterations : 0]);
        co_await NextFrame();
    }
}

void HauntedHalloweenDoll::Reflect(TypeBuilder<HauntedHalloweenDoll>&) {}

HauntedHalloweenDoll::HauntedHalloweenDoll()
    : sideLaugh(Animator::StringToHash("Left Turn - laugh 0")),
      sideLaugh2(Animator::StringToHash("Right Turn - laugh")),
      c1(Animator::StringToHash("CL")),
      c2(Animator::StringToHash("CL1")),
      c3(Animator::StringToHash("CL2")),
      c4(Animator::StringToHash("CL3")) {}

Routine HauntedHalloweenDoll::nextIteration() {
    // Three steps, 0 to 2: left turn, the c1 to c4 states, right turn.
    _iterations = _iterations >= 2 ? 0 : _iterations + 1;
    co_await NextFrame();
}

// The turn's laugh, then the giggle after a short pause; the next turn comes after the model's rest.
Routine HauntedHalloweenDoll::Laugh(float pause) {
    Play(2);
    co_await WaitForSeconds(ClipLength(2));
    SetClip(0);
    co_await WaitForSeconds(pause);
    PlayAgain();
    co_await WaitForSeconds(ClipLength(0));
    Stop();
    // The counter moves before the final rest, so during the 2.9 seconds it already names the next
    // step. That step's state is not tested until the rest is over.
    co_await nextIteration();
    co_await WaitForSeconds(2.9f);
}

Routine HauntedHalloweenDoll::msc() {
    if (_iterations == 0) {
        if (State(sideLaugh) && Idle()) co_await Laugh(0.3f);
    } else if (_iterations == 1) {
        // Clip 1 starts again whenever it runs out while one of the four states is current. The
        // first pass that finds none of them cuts the sound and moves on, even if the clip has not
        // played yet.
        if (State(c1) || State(c2) || State(c3) || State(c4)) {
            if (Idle()) Play(1);
        } else {
            Stop();
            co_await nextIteration();
        }
    } else if (State(sideLaugh2) && Idle()) {
        co_await Laugh(0.4f);
    }
}

Routine HauntedHalloweenDoll::mecanimSound() {
    for (;;) {
        co_await msc();
        co_await NextFrame();
    }
}

void HauntedJackInTheBoxDoll::Reflect(TypeBuilder<HauntedJackInTheBoxDoll>&) {}

Routine HauntedJackInTheBoxDoll::nextIteration() {
    // Has no upper limit; the last step of mecanimSound sets the counter back to 0 itself.
    _iterations++;
    co_await NextFrame();
}

// Repeats clip 0 for as long as the state lasts. A pass outside the state silences the source and
// advances, so if the routine begins in another state, this step ends at once.
Routine HauntedJackInTheBoxDoll::msc(int boxHandle) {
    if (State(boxHandle)) {
        if (Idle()) Play(0);
    } else {
        Stop();
        co_await nextIteration();
    }
}

Routine HauntedJackInTheBoxDoll::mecanimSound() {
    const int boxHandle = Animator::StringToHash("Box Handle");
    const int charSeek = Animator::StringToHash("Char - Seek");
    const int end = Animator::StringToHash("Char / Box - End");
    for (;;) {
        if (_iterations == 0) {
            co_await msc(boxHandle);
        } else if (_iterations == 1) {
            if (Idle()) {
                Play(1);
                co_await WaitForSeconds(0.2f);
                // Uses the same source as clip 1, so it takes over after 0.2 seconds without
                // waiting for silence.
                Play(2);
                co_await nextIteration();
            }
        } else if (_iterations == 2) {
            // The state is tested before the 1.2 second wait and not again after it, so the clip
            // plays even if the model has moved on by then.
            if (Idle() && State(charSeek)) {
                SetClip(3);
                co_await WaitForSeconds(1.2f);
                PlayAgain();
                co_await nextIteration();
            }
        } else if (_iterations == 3) {
            if (Idle() && State(end)) {
                Play(4);
                co_await WaitForSeconds(0.6f);
                Play(1);
                co_await WaitForSeconds(0.5f);
                // Set directly, after the closing clips at 0 and 0.6 seconds, so the next pass is
                // back at the box handle step.
                _iterations = 0;
            }
        }
        co_await NextFrame();
    }
}

void HauntedLaughingDoll::Reflect(TypeBuilder<HauntedLaughingDoll>&) {}

Routine HauntedLaughingDoll::nextIteration() {
    _iterations++;
    co_await NextFrame();
}

// Serves steps 0, 2 and 4, which differ only in the state they follow. Clip 0 repeats during the
// swing and is cut on the first pass that finds the model out of it.
Routine HauntedLaughingDoll::swinging(int stateHash) {
    if (State(stateHash)) {
        if (Idle()) Play(0);
    } else {
        Stop();
        co_await nextIteration();
    }
}

Routine HauntedLaughingDoll::mecanimSound() {
    const int swing = Animator::StringToHash("Swinging");
    const int swing0 = Animator::StringToHash("Swinging 0");
    const int swing1 = Animator::StringToHash("Swinging 1");
    for (;;) {
        switch (_iterations) {
            case 0: co_await swinging(swing); break;
            case 1:
                // Runs before each idle test, so a busy source costs another 1.5 seconds per
                // attempt. Step 3 does the same with 1.8.
                co_await WaitForSeconds(1.5f);
                if (Idle()) {
                    Play(1);
                    co_await WaitForSeconds(2.5f);
                    co_await nextIteration();
                }
                break;
            case 2: co_await swinging(swing0); break;
            case 3:
                co_await WaitForSeconds(1.8f);
                if (Idle()) {
                    Play(2);
                    co_await WaitForSeconds(4.0f);
                    co_await nextIteration();
                }
                break;
            case 4: co_await swinging(swing1); break;
            case 5:
                if (Idle()) {
                    Play(3);
                    co_await nextIteration();
                }
                break;
            case 6:
                if (Idle()) {
                    Play(1);
                    co_await WaitForSeconds(0.5f);
                    // Stopping first makes the clip start from its beginning: clip 1 is started at
                    // 0, 0.5 and 1.0 seconds before the sequence returns to step 0.
                    Stop();
                    PlayAgain();
                    co_await WaitForSeconds(0.5f);
                    Stop();
                    PlayAgain();
                    _iterations = 0;
                }
                break;
            default: break;
        }
        co_await NextFrame();
    }
}

void HauntedMonkeyDoll::Reflect(TypeBuilder<HauntedMonkeyDoll>&) {}

Routine HauntedMonkeyDoll::mecanimSound() {
    for (;;) {
        const bool breath = State(std::string_view("Breath"));
        // Outside the breath, clip 0 starts again each time the source falls idle. The flag is
        // cleared in this branch alone, so it stays set until a clip that began in the breath has
        // finished and the model is out of it.
        if (!breath && Idle()) {
            breathPlayed = false;
            Play(0);
        } else if (breath && Idle() && !breathPlayed) {
            // Chosen once per breath: the flag set below keeps the rest of a long breath silent
            // after this clip ends.
            Play(Random::Range(1, 3));
            breathPlayed = true;
        }
        co_await NextFrame();
    }
}

void HauntedVentriloquistDoll::Reflect(TypeBuilder<HauntedVentriloquistDoll>&) {}

Routine HauntedVentriloquistDoll::nextIteration() {
    // Goes from 3 to 4 after the last clip; the loop turns 4 into 0 before its next pass.
    iterations++;
    co_await NextFrame();
}

Routine HauntedVentriloquistDoll::mecanimSound() {
    const int creepiness1 = Animator::StringToHash("Creepiness#1 PART 1");
    const int creepiness2 = Animator::StringToHash("Creepiness2");
    const int standUp = Animator::StringToHash("STAND UP");
    const int creepiness3 = Animator::StringToHash("Creepiness#3");
    for (;;) {
        if (iterations == 0) {
            if (State(creepiness1) && Idle()) {
                co_await WaitForSeconds(0.4f);
                Play(0);
                co_await nextIteration();
            }
        } else if (iterations == 1) {
            // Repeats on each failed attempt, so the state and the source are looked at about
            // every 3.6 seconds, not every frame.
            co_await WaitForSeconds(3.6f);
            if (State(creepiness2) && Idle()) {
                Play(1);
                co_await nextIteration();
            }
        } else if (iterations == 2) {
            // This step and the next listen for a blend into their state. If the source is busy
            // for the whole blend, the step waits for the next time the model enters that state.
            if (NextState(standUp) && Idle()) {
                Play(2);
                co_await nextIteration();
            }
        } else if (iterations == 3) {
            if (NextState(creepiness3) && Idle()) {
                SetClip(3);
                co_await WaitForSeconds(0.5f);
                PlayAgain();
                co_await nextIteration();
            }
        }
        // Wraps in the same pass that finished step 3, so no pass starts with a step that has no
        // branch.
        if (iterations == 4) iterations = 0;
        co_await NextFrame();
    }
}

}  // namespace kw
