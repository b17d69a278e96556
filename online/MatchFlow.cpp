#include "online/MatchFlow.h"

#include "items/ItemManagerScript.h"
#include "online/GameManager.h"
#include "platform/core/TypeBuilder.h"
#include "online/SteamNetworkManager.h"
#include "online/SteamStartup.h"
#include "platform/steam/OnlineService.h"
#include "services/EscapeMenu.h"

namespace kw {

namespace {
template <class T>
struct Instance {
    Handle<T> value;
};
template <class T>
T* Get() {
    return World::Current()->Static<Instance<T>>().value.get();
}
template <class T>
void Set(T* c) {
    World::Current()->Static<Instance<T>>().value = c;
}
}  // namespace

void ChatManager::Reflect(TypeBuilder<ChatManager>& t) { t.Field("inputField", &ChatManager::inputField); }
ChatManager* ChatManager::instance() { return Get<ChatManager>(); }
void ChatManager::Awake() { Set(this); }

GameObject* ChatManager::ChatHolder() {
    if (!chatHolder) {
        LobbyManager* lobby = LobbyManager::instance();
        Transform* t = lobby ? lobby->transform()->Find("ChatCanvas/ChatHolder") : nullptr;
        if (t) chatHolder = t->gameObject();
    }
    return chatHolder.get();
}

GameObject* ChatManager::ChatLogs() {
    if (!chatLogs) {
        GameObject* holder = ChatHolder();
        Transform* t = holder ? holder->transform()->Find("ChatLogs") : nullptr;
        if (t) chatLogs = t->gameObject();
    }
    return chatLogs.get();
}

GameObject* ChatManager::TextHolder() {
    if (!textHolder) {
        GameObject* logs = ChatLogs();
        Transform* t = logs ? logs->transform()->Find("TextHolder") : nullptr;
        if (t) textHolder = t->gameObject();
    }
    return textHolder.get();
}

void ChatManager::ReceiveText(const std::string& steamName, const std::string& message) {
    GameObject* logs = ChatLogs();
    GameObject* holder = TextHolder();
    if (!logs || !holder) {
        Debug::LogWarning("ChatManager: no chat logs to show a line in");
        return;
    }
    logs->SetActive(true);
    if (!lineTemplate)
        if (Transform* t = logs->transform()->Find("TextMiniPrefab")) lineTemplate = t->gameObject();
    Transform* lines = holder->transform();
    for (int i = lines->childCount() - 1; i >= 5; --i) Destroy(lines->GetChild(i)->gameObject());
    GameObject* line = lineTemplate ? Instantiate(lineTemplate.get(), lines) : GameObject::Create("Line");
    if (!lineTemplate) line->transform()->SetParent(lines, false);
    line->SetActive(true);
    Text* text = line->GetComponent<Text>();
    if (!text) text = line->AddComponent<Text>();
    text->text = message == "1072972-01987" ? steamName : steamName + ": " + message;
    line->transform()->SetAsFirstSibling();
}

void LobbyManager::Reflect(TypeBuilder<LobbyManager>& t) {
    t.Method("ResetMainMenu", &LobbyManager::ResetMainMenu);
    t.Method("ResetMainMenuOnce", &LobbyManager::ResetMainMenuOnce);
    t.Method("OnServerSetup", &LobbyManager::OnServerSetup);
    t.Method("GetNameInLobbyMemberData", &LobbyManager::GetNameInLobbyMemberData);
}
LobbyManager* LobbyManager::instance() { return Get<LobbyManager>(); }
void LobbyManager::Awake() {
    // One lobby controller for the rest of the run once the menu has been entered.
    if (LobbyManager* other = Get<LobbyManager>(); other && other != this) {
        Destroy(gameObject());
        return;
    }
    Set(this);
    DontDestroyOnLoad(gameObject());
}

void LobbyManager::ResetMainMenu() {
    CancelInvoke("ResetMainMenuOnce");
    Invoke("ResetMainMenuOnce", 0.1f);
}

void LobbyManager::ResetMainMenuOnce() {
    EscapeMenu::isEscapeEnabled() = false;
}

void LobbyManager::DisableAllUI() {
    if (Transform* canvas = transform()->Find("Canvas"))
        for (Transform* child : canvas->children()) child->gameObject()->SetActive(false);
}

void LobbyManager::ShowWaitingText(bool show) {
    if (Transform* t = transform()->Find("CanvasConnectingText/WaitingForPlayers")) t->gameObject()->SetActive(show);
}

void LobbyManager::OnPlayerLoadedIn() {
    DisableAllUI();
    ShowWaitingText(true);
}

void LobbyManager::CheckIfEveryoneHasJoined() {
    size_t registered = GameManager::playersList().size();
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    OnlineService* online = world()->FindSystem<OnlineService>();
    bool inLobby = steam && online && SteamStartup::Initialized() && steam->steamLobbyId.IsValid() &&
                   online->IsInLobby(steam->steamLobbyId);
    if (inLobby) {
        if (registered != static_cast<size_t>(online->GetNumLobbyMembers(steam->steamLobbyId))) {
            ShowWaitingText(true);
            return;
        }
        EveryoneHasLoadedIn();
        return;
    }
    if (registered < 2) return;
    EveryoneHasLoadedIn();
}

void LobbyManager::EveryoneHasLoadedIn() {
    ShowWaitingText(false);
    if (LevelManager* level = LevelManager::instance()) level->CmdEnablePlayers();
    else Debug::LogWarning("LobbyManager: no level manager to release the players");
}

void LobbyManager::SetNameInLobbyMemberData(const std::string& playerID) {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    if (steam && SteamStartup::Initialized()) {
        OnlineService& online = world()->System<OnlineService>();
        online.SetLobbyMemberData(steam->steamLobbyId, playerID, online.GetPersonaName());
    }
    CancelInvoke("GetNameInLobbyMemberData");
    Invoke("GetNameInLobbyMemberData", 1.0f);
}

void LobbyManager::DelayGetNameInLobbyMemberData() {
    CancelInvoke("GetNameInLobbyMemberData");
    Invoke("GetNameInLobbyMemberData", 1.0f);
}

void LobbyManager::GetNameInLobbyMemberData() {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    NetworkController* network = NetworkController::instance();
    if (!steam || !network || !SteamStartup::Initialized()) return;
    Transform* canvas = network->transform()->Find("LevelCanvas");
    if (!canvas) return;
    OnlineService& online = world()->System<OnlineService>();
    int members = online.GetNumLobbyMembers(steam->steamLobbyId);
    for (int i = 0; i < members; ++i) {
        OnlineId member = online.GetLobbyMemberByIndex(steam->steamLobbyId, i);
        for (const auto& e : GameManager::playersList()) {
            ItemManagerScript* player = e.value.get();
            if (!player || !player->CompareTag("Vorla")) continue;
            std::string name = online.GetLobbyMemberData(steam->steamLobbyId, member, e.key);
            if (name.empty()) continue;
            for (Transform* bar : canvas->children()) {
                if (bar->gameObject()->name() != e.key || bar->childCount() == 0) continue;
                if (Transform* title = bar->GetChild(0)->Find("HealthTitleText"))
                    if (Text* text = title->gameObject()->GetComponent<Text>()) text->text = name;
            }
        }
    }
}

void LobbyManager::OnServerSetup() {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    if (!steam || !SteamStartup::Initialized()) return;
    world()->System<OnlineService>().SetLobbyData(steam->steamLobbyId, "StartGame", "1");
}

}  // namespace kw
