// The level manager's start fade and fog switch. The chat box and the lobby controller have their own
// headers, included here for the callers that reach them through this one.
#pragma once

#include "online/ChatManager.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
#include "platform/core/Core.h"
#include "platform/ui/Widgets.h"

namespace kw {

class LevelManager : public Behaviour {
    KW_COMPONENT(LevelManager, Behaviour)
public:
    static LevelManager* instance();
    void Awake() override;
    float fadeTimer = 3.0f;  // remaining match-start fade in seconds
    bool EnableFog = false;  // players' camera fog is switched on as they register
};

}  // namespace kw
