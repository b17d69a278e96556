/*
 * Registers the online component types, from the match managers to the task items and skins, with
 * the TypeRegistry the caller passes in. It keeps no state of its own. The one Reflect body
 * defined here belongs to a type with nothing to publish.
 */
#include "online/AudioController.h"
#include "online/EscapeMenu.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LatencyScript.h"
#include "online/NetworkStartPosition.h"
#include "online/PickUpItemsTask.h"
#include "online/SkinEventListener.h"
#include "online/SkinScript.h"
#include "online/SpectateScript.h"
#include "online/SteamNetworkManager.h"
#include "online/SteamStartup.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/MatchFlow.h"
#include "online/PlayerTaskController.h"
#include "online/Player_Network.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

// Empty because no field or method of this type is published by name, unlike SkinScript, whose
// Reflect lists both.
void NetworkStartPosition::Reflect(TypeBuilder<NetworkStartPosition>&) {}

// Each type has one line here. A new online component needs its own line, and its header among the
// includes, before this function registers it.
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
    r.Register<ItemManagerScript>();
    r.Register<EscapeMenu>();
    r.Register<SkinScript>();
    r.Register<SkinEventListener>();
    r.Register<AudioController>();
    r.Register<TaskSequencer>();
    r.Register<VorlaTaskManager>();
    r.Register<ToddlerTaskManager>();
    r.Register<TaskItem>();
    r.Register<PlantTaskItem>();
    r.Register<LeverTask>();
    r.Register<UnlockDoorTask>();
    r.Register<CandleTask>();
    r.Register<CoffinTaskObject>();
    r.Register<LanternTask>();
    r.Register<CookingTrayTask>();
    r.Register<PickUpItemsTask>();
    r.Register<SpectateScript>();
    r.Register<PickUpToddlerTask>();
}

}  // namespace kw
