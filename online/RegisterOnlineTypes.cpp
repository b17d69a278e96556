#include "online/GameManager.h"
#include "online/LatencyScript.h"
#include "online/NetworkStartPosition.h"
#include "online/SteamNetworkManager.h"
#include "online/SteamStartup.h"
#include "online/MatchFlow.h"
#include "online/PlayerTaskController.h"
#include "online/Player_Network.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void NetworkStartPosition::Reflect(TypeBuilder<NetworkStartPosition>&) {}

void RegisterOnlineTypes(TypeRegistry& r) {
    r.Register<GameManager>();
    r.Register<Player_Network>();
    r.Register<PlayerTaskController>();
    r.Register<LevelManager>();
    r.Register<ChatManager>();
    r.Register<NetworkController>();
    r.Register<LobbyManager>();
    r.Register<NetworkStartPosition>();
    r.Register<SteamStartup>();
    r.Register<SteamNetworkManager>();
    r.Register<LatencyScript>();
}

}  // namespace kw
