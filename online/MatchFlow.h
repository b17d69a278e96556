// The online match classes that the shared services ask about: the level manager's start fade, the
// chat box's typing state, the network manager's everyone-spawned flag and the lobby's menu reset.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class LevelManager : public Behaviour {
    KW_COMPONENT(LevelManager, Behaviour)
public:
    static LevelManager* instance();
    void Awake() override;
    float fadeTimer = 3.0f;  // remaining match-start fade in seconds
    bool EnableFog = false;  // players' camera fog is switched on as they register
};

class ChatManager : public Behaviour {
    KW_COMPONENT(ChatManager, Behaviour)
public:
    static ChatManager* instance();
    void Awake() override;
    // True while the chat input field has the focus.
    bool IsTyping() const { return isTyping; }
    bool isTyping = false;
};

class NetworkController : public Behaviour {
    KW_COMPONENT(NetworkController, Behaviour)
public:
    struct State {
        Handle<NetworkController> instance;
        bool hasEveryoneSpawned = false;
    };
    static NetworkController* instance();
    static bool& hasEveryoneSpawned();
    void Awake() override;
};

class LobbyManager : public Behaviour {
    KW_COMPONENT(LobbyManager, Behaviour)
public:
    static LobbyManager* instance();
    void Awake() override;
    // Debounced: several calls within 0.1 s reset once, 0.1 s after the last.
    void ResetMainMenu();
    void ResetMainMenuOnce();
};

}  // namespace kw
