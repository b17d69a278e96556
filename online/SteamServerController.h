// The host side of the online transport: starts the networking layer's server with the host's own
// client, accepts the peer sessions of lobby members and gives each a connection, spawns the host's and
// each member's player, and tears the server down. Owned by the online endpoint component, one per run.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Core.h"
#include "platform/net/NetSystem.h"
#include "platform/steam/OnlineTypes.h"

namespace kw {

class SteamNetworkManager;

class SteamServerController {
public:
    explicit SteamServerController(SteamNetworkManager* owner) : owner_(owner) {}

    // First the server's own local connection, then one transport connection per accepted peer.
    std::vector<std::shared_ptr<NetConnection>> connectedClients;
    // The host's own player has been spawned in this match.
    bool isSpawned = false;

    NetClient* myClient() const;
    OnlineId SteamLobbyID() const;

    void Init();
    void StartNetworkServer();
    Routine WaitForServer();
    void StartGame();
    void SpawnPlayer(NetConnection* connection);
    void OnSpawnRequested(NetMessage& message);
    NetConnection* GetClient(OnlineId steamId) const;
    void OnP2PSessionRequested(const SessionRequest& request);
    void CreateP2PConnectionWithPeer(OnlineId steamId);
    bool IsHostingServer() const;
    void AddConnection(std::shared_ptr<NetConnection> connection);
    void RemoveConnection(OnlineId steamId);
    void DestroyPlayer(NetConnection* connection);
    void Disconnect();

private:
    World* world() const;
    // The server keeps its local connection to itself; the list holds a non-owning entry for it, which
    // is live only while the server still has that connection.
    bool Live(const std::shared_ptr<NetConnection>& entry) const;
    SteamNetworkManager* owner_;
    NetConnection* localEntry_ = nullptr;
    bool registered_ = false;
};

}  // namespace kw
