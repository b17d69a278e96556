// The rule script of the first online level, the parents' visit: the toddlers must kill the elder before
// their parents come at noon (the clock only shows it; noon starts nothing), and the toddlers' optional
// tasks are announced one after the other.
#pragma once

#include "online/LevelManager.h"

namespace kw {

struct AudioClip;

class Level1Script : public LevelManager {
    KW_COMPONENT(Level1Script, LevelManager)
public:
    AudioClip* audioClip = nullptr;
    // Seconds from the start to the fade, and how long the end panel stays.
    float fadeDelay = 4.0f;
    float endScreenSeconds = 4.0f;

    void Start() override;
    std::string SetPlayersStartTaskText() override;
    void LoadToddlerTaskText() override;
    void LoadVorlaTaskText() override;
    void AfterStart() override;
    void CheckTaskProgress(const std::string& playerTag) override;
    void CheckToddlerOptionalTaskProgress() override;
    void VorlaWon() override;
    void ToddlerWon() override;

private:
    void DisableEndScreen();
};

}  // namespace kw
