#include "online/MatchFlow.h"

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

void LevelManager::Reflect(TypeBuilder<LevelManager>& t) {
    t.Field("fadeTimer", &LevelManager::fadeTimer);
    t.Field("EnableFog", &LevelManager::EnableFog);
}
LevelManager* LevelManager::instance() { return Get<LevelManager>(); }
void LevelManager::Awake() { Set(this); }

void ChatManager::Reflect(TypeBuilder<ChatManager>& t) { t.Field("inputField", &ChatManager::inputField); }
ChatManager* ChatManager::instance() { return Get<ChatManager>(); }
void ChatManager::Awake() { Set(this); }

void LobbyManager::Reflect(TypeBuilder<LobbyManager>& t) {
    t.Method("ResetMainMenu", &LobbyManager::ResetMainMenu);
    t.Method("ResetMainMenuOnce", &LobbyManager::ResetMainMenuOnce);
    t.Method("OnServerSetup", &LobbyManager::OnServerSetup);
}
LobbyManager* LobbyManager::instance() { return Get<LobbyManager>(); }
void LobbyManager::Awake() { Set(this); }

void LobbyManager::ResetMainMenu() {
    CancelInvoke("ResetMainMenuOnce");
    Invoke("ResetMainMenuOnce", 0.1f);
}

void LobbyManager::ResetMainMenuOnce() {
    EscapeMenu::isEscapeEnabled() = false;
}

void LobbyManager::OnServerSetup() {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    if (!steam || !SteamStartup::Initialized()) return;
    world()->System<OnlineService>().SetLobbyData(steam->steamLobbyId, "StartGame", "1");
}

}  // namespace kw
