// The chat box of the lobby and the match. In the lobby a line travels as the sender's lobby member data
// "ChatMessage"; in a match through the local player's relay. It owns the box's widgets, the Return and
// Escape keys, the shown lines (six at most, newest first), the fade-out, and switches the local player's
// controls off while the box is open. A message equal to the system marker shows only its name field.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/ui/Widgets.h"

namespace kw {

class PlayerTaskController;
class ItemManagerScript;

class ChatManager : public Behaviour {
    KW_COMPONENT(ChatManager, Behaviour)
public:
    static constexpr const char* SystemLineMarker = "1072972-01987";
    static ChatManager* instance();

    float chatFadeTimer = 0.0f;
    float maxChatFadeTimer = 3.0f;
    float chatCD = 0.0f;
    float maxChatCD = 0.2f;
    // Longest line shown or sent, in bytes; a longer one is cut there (logged).
    int maxMessageLength = 256;
    // The input field of "ChatBar" under the holder; found on first use when the scene does not set it.
    Handle<InputField> inputField;

    void Awake() override;
    void OnDestroy() override;
    void Update() override;

    GameObject* ChatHolder();
    GameObject* ChatLogs();
    GameObject* TextHolder();
    GameObject* LineTemplate();
    InputField* GetInputField();
    PlayerTaskController* LocalPlayer();
    // The input field accepts input (it has the focus).
    bool IsTyping();

    void MoveToLobbyPosition();
    void MoveToInGamePosition();
    void EnableChat();
    void DisableChat();
    void ReceiveText(const std::string& steamName, const std::string& message);
    void InputFieldOnLoseFocus();
    // Sends a system line (only `name` is shown) through the local player's relay; only the host sends them.
    void SendSystemLine(PlayerTaskController* ptc, const std::string& name);
    void FadeTextBox();
    void ResetAlphaToChatUI();

    // Text shown for a name or a message: markup brackets and control characters are neutralised and
    // the text is cut at `limit` bytes (on a character boundary).
    static std::string Sanitise(const std::string& text, size_t limit);

private:
    Routine FadeRoutine();
    void SetControls(bool on);
    void SendInMatch(PlayerTaskController* ptc, const std::string& name, const std::string& text);
    Handle<GameObject> chatHolder_;
    Handle<GameObject> chatLogs_;
    Handle<GameObject> textHolder_;
    Handle<GameObject> lineTemplate_;
    Handle<PlayerTaskController> localPlayer_;
    RoutineId fade_{};
};

}  // namespace kw
