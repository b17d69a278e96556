// The online match classes that other parts ask about so far: the level manager's start fade and fog
// switch, the chat box's typing state and the lobby's menu reset and server-start hook.
#pragma once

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

class ChatManager : public Behaviour {
    KW_COMPONENT(ChatManager, Behaviour)
public:
    static ChatManager* instance();
    void Awake() override;
    // The input field of "ChatBar" under the chat holder.
    Handle<InputField> inputField;
    // True while the input field accepts input (it has the focus).
    bool IsTyping() const { return inputField && inputField->isFocused(); }
};

class LobbyManager : public Behaviour {
    KW_COMPONENT(LobbyManager, Behaviour)
public:
    static LobbyManager* instance();
    void Awake() override;
    // Debounced: several calls within 0.1 s reset once, 0.1 s after the last.
    void ResetMainMenu();
    void ResetMainMenuOnce();
    // The host's server is up: the lobby learns that the game has started.
    void OnServerSetup();
};

}  // namespace kw
