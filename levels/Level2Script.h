// The rule script of the second online level, the power cut: the toddlers strike in the dark while the
// elder works to get the power back on.
#pragma once

#include "online/LevelManager.h"

namespace kw {

struct AudioClip;

class Level2Script : public LevelManager {
    KW_COMPONENT(Level2Script, LevelManager)
public:
    AudioClip* audioClip = nullptr;
    float fadeDelay = 4.0f;
    float endScreenSeconds = 4.0f;

    void Start() override;
    std::string SetPlayersStartTaskText() override;
    void AfterStart() override;
    void VorlaWon() override;
    void ToddlerWon() override;

private:
    void DisableEndScreen();
};

}  // namespace kw
