#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/PlayerTaskController.h"
#include "online/Player_Network.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void PlayerTaskController::Reflect(TypeBuilder<PlayerTaskController>&) {}

void RegisterOnlineTypes(TypeRegistry& r) {
    r.Register<GameManager>();
    r.Register<Player_Network>();
    r.Register<PlayerTaskController>();
    r.Register<LevelManager>();
    r.Register<ChatManager>();
    r.Register<NetworkController>();
    r.Register<LobbyManager>();
}

}  // namespace kw
