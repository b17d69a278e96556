// The online match classes that other parts ask about so far: the chat box's typing state, its holder and
// its shown lines, and the lobby's menu reset, server-start hook and the everyone-loaded steps. The level
// manager has its own header.
#pragma once

#include <string>

#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "platform/core/Core.h"
#include "platform/ui/Widgets.h"

namespace kw {

class ChatManager : public Behaviour {
    KW_COMPONENT(ChatManager, Behaviour)
public:
    static ChatManager* instance();
    void Awake() override;
    // The input field of "ChatBar" under the chat holder.
    Handle<InputField> inputField;
    // True while the input field accepts input (it has the focus).
    bool IsTyping() const { return inputField && inputField->isFocused(); }

    // "ChatHolder" under "ChatCanvas" of the lobby controller's object, and "ChatLogs" under it; found on
    // first use and kept.
    GameObject* ChatHolder();
    GameObject* ChatLogs();
    GameObject* TextHolder();
    // Shows one line on top of the box, keeping five older ones. A system line shows the name alone.
    void ReceiveText(const std::string& steamName, const std::string& message);

private:
    Handle<GameObject> chatHolder;
    Handle<GameObject> chatLogs;
    Handle<GameObject> textHolder;
    Handle<GameObject> lineTemplate;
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

    // A player object started on this peer: the lobby interface goes, the waiting text shows.
    void OnPlayerLoadedIn();
    // On the server, at the end of each peer's fade: releases everyone once every member's player is here.
    void CheckIfEveryoneHasJoined();
    void EveryoneHasLoadedIn();
    // Switches off every child of the lobby canvas.
    void DisableAllUI();
    // "WaitingForPlayers" under "CanvasConnectingText".
    void ShowWaitingText(bool show);
    // Elder health-bar titles from the lobby member data, one second after the release.
    void SetNameInLobbyMemberData(const std::string& playerID);
    void DelayGetNameInLobbyMemberData();
    void GetNameInLobbyMemberData();
};

}  // namespace kw
