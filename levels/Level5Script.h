// The rule script of the fifth online level: the elder's first task is her steroid medication, which gives
// every elder the steroid power-up.
#pragma once

#include "online/LevelManager.h"

namespace kw {

struct AudioClip;

class Level5Script : public LevelManager {
    KW_COMPONENT(Level5Script, LevelManager)
public:
    AudioClip* audioClip = nullptr;
    float fadeDelay = 4.0f;
    float endScreenSeconds = 4.0f;

    void Start() override;
    void LoadToddlerTaskText() override;
    void LoadVorlaTaskText() override;
    void AfterStart() override;
    void VorlaWon() override;
    void ToddlerWon() override;
    // Bound in the scene to the end of the elder's medication task.
    void VorlaHasTakenSteroids();

private:
    void DisableEndScreen();
};

}  // namespace kw
