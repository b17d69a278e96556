// The host side of the online transport: starts the networking layer's server with the host's own
// client, accepts the peer sessions of lobby members and gives each a connection, spawns the host's and
// each member's player, and tears the server down. Owned by the online endpoint component, one per run.
#pragma once

#include <memory>
#include <string>
#include <utility>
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
    // Members the host took out of this match while they stayed in the lobby (their player could not be
    // made): the everyone-loaded test no longer waits for them.
    std::vector<OnlineId> removedMembers;
    // The message that tells a client it was taken out of the match; its text is the reason.
    static constexpr uint16_t kRemovedFromMatch = 1002;

    NetClient* myClient() const;
    OnlineId SteamLobbyID() const;

    void Init();
    void StartNetworkServer();
    Routine WaitForServer();
    void StartGame();
    void SpawnPlayer(NetConnection* connection);
    void OnSpawnRequested(NetMessage& message);
    // Spawns the member's chosen character on its connection, or takes the member out of the match.
    void SpawnMember(OnlineId steamId, NetConnection* connection);
    NetConnection* GetClient(OnlineId steamId) const;
    void OnP2PSessionRequested(const SessionRequest& request);
    void CreateP2PConnectionWithPeer(OnlineId steamId);
    bool IsHostingServer() const;
    void AddConnection(std::shared_ptr<NetConnection> connection);
    void RemoveConnection(OnlineId steamId);
    // Tells the member why, drops its connection and character, and puts a system line in every chat.
    void RemoveFromMatch(OnlineId steamId, const std::string& reason);
    bool WasRemovedFromMatch(OnlineId steamId) const;
    // Removals decided while reading a member's messages, run once the receive pump is done.
    void RunPendingRemovals();
    void DestroyPlayer(NetConnection* connection);
    void Disconnect();

private:
    World* world() const;
    // The server keeps its local connection to itself; the list holds a non-owning entry for it, which
    // is live only while the server still has that connection.
    bool Live(const std::shared_ptr<NetConnection>& entry) const;
    bool HasPlayer(NetConnection* connection) const;
    SteamNetworkManager* owner_;
    NetConnection* localEntry_ = nullptr;
    bool registered_ = false;
    std::vector<std::pair<OnlineId, std::string>> pendingRemovals_;
    // Members who asked for their character before the host's level was up (its start markers with it).
    std::vector<OnlineId> pendingSpawns_;
};

}  // namespace kw
