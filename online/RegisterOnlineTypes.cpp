#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/Player_Network.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void Player_Network::Reflect(TypeBuilder<Player_Network>& t) {
    t.Field("componentsToDisable", &Player_Network::componentsToDisable);
}

void RegisterOnlineTypes(TypeRegistry& r) {
    r.Register<GameManager>();
    r.Register<Player_Network>();
    r.Register<LevelManager>();
    r.Register<ChatManager>();
    r.Register<NetworkController>();
    r.Register<LobbyManager>();
}

}  // namespace kw
