// The rule script of the third online level: the police raid, the elder's insanity and her grab, and the
// bleed-out of a toddler who lost an arm. The toddlers' first level event starts the police countdown;
// when it runs out the server spawns the officers at the police spawn points and the gate can be opened;
// the toddlers' second event releases the officers. The elder's first two events start her insanity, the
// second also swapping her kick for the grab. The countdowns run on every peer from the physics steps.
#pragma once

#include <string>

#include "game/IBleedOutLevel.h"
#include "game/IInsanityLevel.h"
#include "online/LevelManager.h"

namespace kw {

struct AudioClip;

class Level3Script : public LevelManager, public IInsanityLevel, public IBleedOutLevel {
    KW_COMPONENT(Level3Script, LevelManager)
public:
    AudioClip* audioClip = nullptr;
    Handle<GameObject> policeTemplate;
    int32_t vorlaLevelSpecificIndex = 0;
    int32_t toddlerLevelSpecificIndex = 0;
    bool isPoliceComing = false;
    bool isBleeding = false;
    Handle<Text> policeTimerText;
    float policeTimer = 60.0f;
    float bleedOutTimer = 60.0f;
    Handle<Text> bleedOutTimerText;
    Event<> OnPoliceArrivedEvent;
    bool learnToCrouch = false;

    // Seconds before the fade, of the end panel and of the crouch hint; seconds each further tear takes
    // off the bleed-out.
    float fadeDelay = 4.0f;
    float endScreenSeconds = 4.0f;
    float crouchHintSeconds = 30.0f;
    float bleedOutPenalty = 30.0f;

    void Start() override;
    void FixedUpdate() override;

    void FindServerToCallLevelSpecificFunction(const std::string& playerTag) override;
    void LevelSpecificFunction(const std::string& playerTag) override;
    std::string SetPlayersStartTaskText() override;
    void EnablePlayersUI() override;
    void AfterStart() override;
    void VorlaWon() override;
    void ToddlerWon() override;

    void StartBleedOutTimer() override;
    void CallRpcStartInsanity(int32_t value) override;
    void EnableGrabScript();
    void OnTaskCompleted();
    void DisableCrouchText();
    void DisableEndScreen();
    // True once the police countdown has run out on this peer.
    bool PoliceArrived() const { return policeArrived_; }

    void CmdStartPoliceTimer();
    void CmdSpawnPolice();
    void CmdEnablePolice();
    void RpcStartPoliceTimer();
    void RpcEnablePolice();
    void RpcStartInsanity(int32_t value);

private:
    GameObject* CanvasEntry(const char* name) const;
    void ShowCanvasEntry(const char* name, bool on);
    void SpawnPolice();
    void EndGame();
    bool policeTimerStarted_ = false;
    bool policeArrived_ = false;
    bool bleedStarted_ = false;
    bool policeReleaseRequested_ = false;
};

}  // namespace kw
