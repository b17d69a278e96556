// What the rule scripts of levels 1, 2 and 5 share over the level manager base: the level's music, the
// delay before the match-start fade and the time the end panel stays, the start (music, mission panel,
// clock, fade image, the delayed fade) and the delayed call that hides the end panel.
#pragma once

#include "online/LevelManager.h"

namespace kw {

struct AudioClip;

class LevelScript : public LevelManager {
    KW_COMPONENT(LevelScript, LevelManager)
public:
    AudioClip* audioClip = nullptr;
    float fadeDelay = 4.0f;
    float endScreenSeconds = 4.0f;

    void AfterStart() override;

protected:
    // Run only as the delayed call by that name.
    void DisableEndScreen();
};

}  // namespace kw
