// The rule script of the fourth online level, the Halloween night: the elder bakes cookies and offers them
// to a demon. The oven counts down once the tray is in; left 30 s past zero it catches fire, and the house
// fire may spread. The elder carries the trays, onto the pedestal or out of the game; the judgement of the
// offering sets the demon on the elders (fewer than four cookies) or on the toddlers. The match ends when
// the demon has no prey left, when the house burns down, or when the toddlers win in the usual ways; the
// end of the elder's task list ends nothing here.
#pragma once

#include <string>

#include "game/IFireLevel.h"
#include "online/LevelManager.h"

namespace kw {

struct AudioClip;
class DemonAI;

class Level4Script : public LevelManager, public IFireLevel {
    KW_COMPONENT(Level4Script, LevelManager)
public:
    AudioClip* backgroundMusic = nullptr;
    // The oven countdown; its parent object is the oven panel.
    Handle<Text> ovenTimer;
    bool isBaking = false;
    // Seconds left; runs below zero.
    float ovenTimeRemaning = 60.0f;
    bool hasPulseStarted = false;
    float maxFontSize = 75.0f;
    bool increaseScale = false;
    Handle<GameObject> fireConsequence;
    Handle<GameObject> candyBowl;
    bool hasFireStarted = false;
    Handle<Transform> leftDoor;
    Handle<Transform> rightDoor;
    Handle<DemonAI> demon;
    // A gate with an animator (bool "Open") and an audio source.
    Handle<GameObject> verticalGate;
    int32_t offeringAmount = 0;

    // Settings: the fade delay and end panel (seconds); the colour bands of the countdown and its fire
    // (seconds past zero, as negative values); the pulse's font sizes; the judgement's delay and the least
    // offering that spares the elders; where the oven fire, the candy bowl and a placed tray go.
    float fadeDelay = 4.0f;
    float endScreenSeconds = 4.0f;
    float yellowBelow = -10.0f;
    float redBelow = -20.0f;
    float fireBelow = -30.0f;
    float yellowFontSize = 75.0f;
    float redFontSize = 100.0f;
    int32_t minFontSize = 50;
    float judgementDelay = 3.0f;
    int32_t sparingOffering = 4;
    Vector3 fireConsequencePosition{9.559999f, 2.12f, -8.0f};
    Vector3 candyBowlPosition{-13.46383f, 1.822482f, 32.07332f};
    Vector3 pedestalPosition{-57.497f, 4.584f, -147.6f};
    Vector3 pedestalEuler{-180.0f, -30.0f, -180.0f};
    // The clock of this level starts at this hour.
    float startHour = 10.0f;

    void Start() override;
    void FixedUpdate() override;

    void FindServerToCallLevelSpecificFunction(const std::string& event) override;
    void LevelSpecificFunction(const std::string& event) override;
    std::string SetPlayersStartTaskText() override;
    void SetLevelVariables() override;
    void AfterStart() override;
    void ToddlerWon() override;

    void HouseBurnedDown() override;
    void StartFireConsequence();
    void SpawnCandyBowl();
    void DisableEndScreen();

    void RpcDropCookingTrays();
    void RpcPlaceCookingTraysOnPedestal();
    void RpcJudgeOffering();
    void RpcUpdateVorlasTaskUI();
    void RpcEnableOvenTimer();
    void RpcDisableOvenTimer();
    void RpcOpenDoors();
    void RpcVorlaWonByDemon();
    void RpcVorlaLostByDemon();

    static constexpr const char* kOvenFireSentence =
        "THE OVEN IS ON FIRE! Quick, grab the fire extinguisher from the kitchen!";

private:
    void ShowOvenPanel(bool on);
    void EndGame();
};

}  // namespace kw
