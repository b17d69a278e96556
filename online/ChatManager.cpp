/*
 * Runs the chat box in the lobby and in a match: reads the keys, sends typed lines, shows received
 * ones and fades the box when it is idle. Update sends a line through the local player's task
 * controller when there is one and through the Steam manager otherwise; ReceiveText puts incoming
 * lines on screen. Opening the chat takes the controls from the player and closing it gives them
 * back. Delayed calls to DisableChat and FadeTextBox drive the closing, so the methods cancel a
 * pending call before they schedule a new one.
 */
#include "online/ChatManager.h"

#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/LobbyManager.h"
#include "online/MatchFlow.h"
#include "online/MenuHooks.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "online/Player_Network.h"
#include "online/SteamNetworkManager.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "online/EscapeMenu.h"

namespace kw {

namespace {
// Held per World through Static, so each world has its own chat instance.
struct ChatState {
    Handle<ChatManager> instance;
};
// Accepts a null parent and passes the null on, which lets the lookups below be chained without a
// check at each level.
GameObject* Child(GameObject* parent, const std::string& path) {
    if (!parent) return nullptr;
    Transform* t = parent->transform()->Find(path);
    return t ? t->gameObject() : nullptr;
}
}  // namespace

// The strings for DisableChat and FadeTextBox match those passed to Invoke and CancelInvoke below,
// so a rename has to change both.
void ChatManager::Reflect(TypeBuilder<ChatManager>& t) {
    t.Field("inputField", &ChatManager::inputField);
    t.Field("maxChatFadeTimer", &ChatManager::maxChatFadeTimer);
    t.Field("maxChatCD", &ChatManager::maxChatCD);
    t.Field("maxMessageLength", &ChatManager::maxMessageLength);
    t.Method("MoveToLobbyPosition", &ChatManager::MoveToLobbyPosition);
    t.Method("MoveToInGamePosition", &ChatManager::MoveToInGamePosition);
    t.Method("EnableChat", &ChatManager::EnableChat);
    t.Method("DisableChat", &ChatManager::DisableChat);
    t.Method("InputFieldOnLoseFocus", &ChatManager::InputFieldOnLoseFocus);
    t.Method("FadeTextBox", &ChatManager::FadeTextBox);
}

ChatManager* ChatManager::instance() { return World::Current()->Static<ChatState>().instance.get(); }

void ChatManager::Awake() {
    ChatState& s = world()->Static<ChatState>();
    if (!ClaimInstance(s.instance, this)) return;
}

void ChatManager::OnDestroy() {
    CancelInvoke();
    ReleaseInstance(world()->Static<ChatState>().instance, this);
}

// Makes text fit for the chat box in at most `limit` bytes, not characters. The limit applies to
// the output, which can be longer than the input: "<b>" is 3 bytes but comes out as 7, because
// each bracket becomes a 3-byte quote.
std::string ChatManager::Sanitise(const std::string& text, size_t limit) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte of a UTF-8 sequence tells its length: 0xC3 >> 5 is 6, so two bytes; 0xE2
        // >> 4 is 14, so three. Other bytes from 0x80 up count as one and turn into "?", as does a
        // sequence that runs past the end of the text.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > text.size()) len = 1;
        std::string piece;
        if (len == 1 && c >= 0x80) piece = "?";  // a stray byte of a broken sequence
        else if (c == '<') piece = "\xE2\x80\xB9";  // single angle quotes take the place of markup brackets
        else if (c == '>') piece = "\xE2\x80\xBA";
        else if (c < 0x20 || c == 0x7F) piece = " ";
        else piece = text.substr(i, len);
        // Stops before a piece that would not fit whole, so the cut does not split a character.
        // With a limit of 4, "ab" followed by a 3-byte character gives "ab".
        if (out.size() + piece.size() > limit) break;
        out += piece;
        i += len;
    }
    return out;
}

// The holder under the lobby's canvas comes first and the manager's own child is the fallback. The
// result is cached, and the other lookups start from it.
GameObject* ChatManager::ChatHolder() {
    if (chatHolder_) return chatHolder_.get();
    if (LobbyManager* lobby = LobbyManager::instance())
        if (Transform* t = lobby->transform()->Find("ChatCanvas/ChatHolder")) chatHolder_ = t->gameObject();
    if (!chatHolder_)
        if (Transform* t = transform()->Find("ChatHolder")) chatHolder_ = t->gameObject();
    return chatHolder_.get();
}

GameObject* ChatManager::ChatLogs() {
    if (!chatLogs_) chatLogs_ = Child(ChatHolder(), "ChatLogs");
    return chatLogs_.get();
}

GameObject* ChatManager::TextHolder() {
    if (!textHolder_) textHolder_ = Child(ChatLogs(), "TextHolder");
    return textHolder_.get();
}

GameObject* ChatManager::LineTemplate() {
    if (!lineTemplate_) lineTemplate_ = Child(ChatLogs(), "TextMiniPrefab");
    return lineTemplate_.get();
}

InputField* ChatManager::GetInputField() {
    if (!inputField)
        if (GameObject* bar = Child(ChatHolder(), "ChatBar")) inputField = bar->GetComponent<InputField>();
    return inputField.get();
}

// Null until the local player is in the list, as in the lobby. Update uses that to choose the
// route of a line, and a failed search is repeated on the next call.
PlayerTaskController* ChatManager::LocalPlayer() {
    if (localPlayer_) return localPlayer_.get();
    for (const auto& entry : GameManager::playersList()) {
        ItemManagerScript* p = entry.value.get();
        if (p && p->isLocalPlayer()) {
            localPlayer_ = p->PTC();
            break;
        }
    }
    return localPlayer_.get();
}

bool ChatManager::IsTyping() {
    InputField* field = GetInputField();
    return field && field->isFocused();
}

void ChatManager::Update() {
    // During the cooldown after a sent line no chat key is read, Escape included.
    if (chatCD > 0.0f) {
        chatCD -= Time::deltaTime();
        return;
    }
    if (EscapeMenu::isEscapeEnabled()) return;
    if (!StartMenuHooks::Current()) {
        // Outside the start menu, chat waits until everyone has spawned and the level's fade is
        // over. An empty player list skips the spawn check.
        if (!GameManager::playersList().empty() && !NetworkController::hasEveryoneSpawned()) return;
        if (LevelManager* level = LevelManager::instance(); level && level->fadeTimer > 0.0f) return;
    }
    InputField* field = GetInputField();
    if (Input::GetKeyUp(KeyCode::Return)) {
        // The same key opens the chat and sends: the first release of Return focuses the field,
        // and one made while typing sends the line.
        if (!IsTyping()) {
            EnableChat();
        } else if (PlayerTaskController* ptc = LocalPlayer()) {
            LobbyManager* lobby = LobbyManager::instance();
            SendInMatch(ptc, lobby ? lobby->PlayersSteamAlias() : std::string(), field ? field->text() : std::string());
            if (field) field->SetText("");
            chatCD = maxChatCD;
        } else if (field && !field->text().empty()) {
            std::string text = field->text();
            if (text.size() > static_cast<size_t>(maxMessageLength)) {
                Debug::LogWarning("Chat line cut to " + std::to_string(maxMessageLength) + " bytes");
                text = Sanitise(text, static_cast<size_t>(maxMessageLength));
            }
            if (SteamNetworkManager* steam = SteamNetworkManager::Instance()) steam->SendChatMessage(text);
            field->SetText("");
            chatCD = maxChatCD;
        }
    }
    if (IsTyping() && Input::GetKeyUp(KeyCode::Escape)) {
        // Losing focus schedules the same call, so the earlier one is cancelled and a single close
        // remains pending.
        CancelInvoke("DisableChat");
        Invoke("DisableChat", 0.1f);
        if (field) field->SetText("");
    }
}

// A line within the limit goes out unchanged, since ReceiveText sanitises what it shows. A longer
// one is cut here, so that no more than the limit is sent.
void ChatManager::SendInMatch(PlayerTaskController* ptc, const std::string& name, const std::string& text) {
    if (!ptc) return;
    std::string line = text;
    if (line.size() > static_cast<size_t>(maxMessageLength)) {
        Debug::LogWarning("Chat line cut to " + std::to_string(maxMessageLength) + " bytes");
        line = Sanitise(line, static_cast<size_t>(maxMessageLength));
    }
    ptc->SendText(name, line);
}

// The whole announcement travels in the name argument; the marker as message tells ReceiveText to
// show it without a colon or text.
void ChatManager::SendSystemLine(PlayerTaskController* ptc, const std::string& name) {
    // The host announces for everyone; the server refuses a client's system line.
    if (ptc && ptc->isServer()) ptc->SendText(name, SystemLineMarker);
}

void ChatManager::InputFieldOnLoseFocus() {
    CancelInvoke("DisableChat");
    Invoke("DisableChat", 0.1f);
    if (InputField* field = GetInputField()) field->SetText("");
}

void ChatManager::MoveToLobbyPosition() {
    GameObject* holder = ChatHolder();
    if (holder) {
        if (Transform* parent = holder->transform()->parent())
            if (Transform* pos = parent->Find("InLobbyPosition")) holder->transform()->SetPosition(pos->position());
        // The holder has to be active before EnableChat below gives focus to the input field
        // inside it.
        holder->SetActive(true);
    }
    if (GameObject* bg = Child(ChatLogs(), "BlackBackGround"))
        if (Image* image = bg->GetComponent<Image>()) image->SetEnabled(true);
    EnableChat();
}

void ChatManager::MoveToInGamePosition() {
    GameObject* holder = ChatHolder();
    if (holder) {
        if (Transform* parent = holder->transform()->parent())
            if (Transform* pos = parent->Find("InGamePosition")) holder->transform()->SetPosition(pos->position());
        holder->SetActive(false);
    }
    if (GameObject* bg = Child(ChatLogs(), "BlackBackGround"))
        if (Image* image = bg->GetComponent<Image>()) image->SetEnabled(false);
    DisableChat();
}

void ChatManager::EnableChat() {
    if (GameObject* logs = ChatLogs()) logs->SetActive(true);
    SetControls(false);
    if (InputField* field = GetInputField()) field->ActivateInputField();
    CancelInvoke("FadeTextBox");
    // A running fade would keep dimming the box and hide it at its end, so it is stopped before
    // the alpha is restored.
    StopAllCoroutines();
    ResetAlphaToChatUI();
}

void ChatManager::DisableChat() {
    CancelInvoke("FadeTextBox");
    // Leaves the box readable for 3 s after closing before the fade begins.
    Invoke("FadeTextBox", 3.0f);
    if (InputField* field = GetInputField(); field && field->isFocused()) field->DeactivateInputField();
    SetControls(true);
}

// Takes the player's controls away for typing (false) or returns them (true). Without a local
// player nothing changes, the cursor included; a spectating player gets just the cursor change.
void ChatManager::SetControls(bool on) {
    PlayerTaskController* ptc = LocalPlayer();
    if (!ptc) return;
    GameObject* player = ptc->gameObject();
    Component* spectate = player->GetComponent("SpectateScript");
    bool spectating = spectate && spectate->enabled();
    auto* im = player->GetComponent<ItemManagerScript>();
    if (!spectating) {
        auto* net = player->GetComponent<Player_Network>();
        if (!on) {
            if (net)
                for (const Handle<Behaviour>& b : net->componentsToDisable)
                    if (b) b->SetEnabled(false);
            // Has to follow the loop above: the item manager and its camera are switched on again
            // in case the list of components to disable contains them.
            if (im) {
                im->SetEnabled(true);
                if (Component* cam = im->cam.get()) cam->SetEnabled(true);
            }
            if (NetworkController::hasEveryoneSpawned())
                if (Transform* canvas = player->transform()->Find("Canvas")) canvas->gameObject()->SetActive(true);
            player->SendMessage("CanCharacterMove", false);
        } else {
            if (im)
                if (Component* cam = im->cam.get())
                    if (auto* orbit = cam->GetComponent<OrbitCameraController>()) orbit->lockCursor = true;
            if (net)
                for (const Handle<Behaviour>& b : net->componentsToDisable)
                    if (b) b->SetEnabled(true);
            player->SendMessage("CanCharacterMove", true);
        }
    }
    Cursor::SetLockState(on ? CursorLockMode::Locked : CursorLockMode::None);
    Cursor::SetVisible(!on);
}

void ChatManager::ResetAlphaToChatUI() {
    GameObject* logs = ChatLogs();
    if (!logs) return;
    if (Image* image = logs->GetComponent<Image>()) image->SetAlpha(0.84f);
    if (GameObject* bg = Child(logs, "BlackBackGround"))
        if (Image* image = bg->GetComponent<Image>()) image->SetAlpha(0.84f);
    if (GameObject* holder = TextHolder())
        for (Transform* line : holder->transform()->children())
            if (Text* t = line->GetComponent<Text>()) t->SetAlpha(1.0f);
}

void ChatManager::ReceiveText(const std::string& steamName, const std::string& message) {
    if (GameObject* logs = ChatLogs()) logs->SetActive(true);
    ResetAlphaToChatUI();
    GameObject* holder = TextHolder();
    GameObject* lineTemplate = LineTemplate();
    if (!holder || !lineTemplate) {
        Debug::LogWarning("The chat box has no line area");
        return;
    }
    std::vector<Transform*> lines = holder->transform()->children();
    // New lines are placed first, so those from index 5 on are the oldest. Of 6 lines one is
    // destroyed, and the new line brings the count back to 6. The loop walks a copied list, which
    // destroying the objects does not shorten.
    for (size_t i = 5; i < lines.size(); ++i) world()->DestroyImmediate(lines[i]->gameObject());
    size_t limit = static_cast<size_t>(maxMessageLength);
    if (message.size() > limit) Debug::LogWarning("Chat line cut to " + std::to_string(limit) + " bytes");
    // The name gets twice the message limit, since for a system line it holds the entire text.
    std::string name = Sanitise(steamName, 2 * limit);
    std::string text = message == SystemLineMarker ? name : name + ": " + Sanitise(message, limit);
    GameObject* line = world()->Instantiate(lineTemplate, holder->transform());
    line->SetActive(true);
    if (Text* t = line->GetComponent<Text>()) t->text = text;
    line->transform()->SetAsFirstSibling();
    CancelInvoke("FadeTextBox");
    Invoke("FadeTextBox", 5.0f);
}

void ChatManager::FadeTextBox() {
    // While the player types, the fade is put off by 5 s at a time.
    if (IsTyping()) {
        CancelInvoke("FadeTextBox");
        Invoke("FadeTextBox", 5.0f);
        return;
    }
    fade_ = StartCoroutine(FadeRoutine());
}

// Asks for the fade in every frame until maxChatFadeTimer has run down, then hides the logs. The
// objects are looked up anew each frame because lines can be added or destroyed between frames. A
// timer of zero or less hides the box at once.
Routine ChatManager::FadeRoutine() {
    chatFadeTimer = maxChatFadeTimer;
    while (chatFadeTimer > 0.0f) {
        chatFadeTimer -= Time::deltaTime();
        if (GameObject* logs = ChatLogs()) {
            if (Image* image = logs->GetComponent<Image>()) image->CrossFadeAlpha(0.0f, 3.0f, false);
            if (GameObject* bg = Child(logs, "BlackBackGround"))
                if (Image* image = bg->GetComponent<Image>()) image->CrossFadeAlpha(0.0f, 3.0f, false);
        }
        if (GameObject* holder = TextHolder())
            for (Transform* line : holder->transform()->children())
                if (Text* t = line->GetComponent<Text>()) t->CrossFadeAlpha(0.0f, 3.0f, false);
        co_await NextFrame();
    }
    if (GameObject* logs = ChatLogs()) logs->SetActive(false);
}

}  // namespace kw
