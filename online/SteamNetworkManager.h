// The online endpoint kept for the whole run: the current lobby and the lobby connection state, and the
// peer-to-peer side: the transport's channel layout, the server start on the host, the client's link
// handshake with the lobby owner, the per-frame receive pump that pushes arrived packets into the
// networking layer, and the teardown of the link. The lobby operations and callbacks come with the lobby.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "online/SteamServerController.h"
#include "platform/core/Core.h"
#include "platform/net/NetSystem.h"
#include "platform/steam/OnlineTypes.h"

namespace kw {

enum class SessionConnectionState : int32_t {
    UNDEFINED = 0,
    CONNECTING = 1,
    CANCELLED = 2,
    CONNECTED = 3,
    FAILED = 4,
    DISCONNECTING = 5,
    DISCONNECTED = 6,
};

class SteamNetworkManager : public Behaviour {
    KW_COMPONENT(SteamNetworkManager, Behaviour)
public:
    struct State {
        Handle<SteamNetworkManager> Instance;
        int32_t MAX_USERS = 2;
        bool topologyBuilt = false;
        NetTopology hostTopology;
    };
    static SteamNetworkManager* Instance();
    // Member limit of the lobby to create or of the lobby joined.
    static int32_t& MAX_USERS();
    // Two channels, 0 reliable sequenced and 1 unreliable; built on first use and kept for the run.
    static const NetTopology& hostTopology();
    static int GetChannelCount();

    OnlineId steamLobbyId;
    SessionConnectionState lobbyConnectionState = SessionConnectionState::UNDEFINED;
    SteamServerController serverController{this};

    // The layer's client of this peer, or null: the host's local client or the link's client.
    NetClient* myClient() const;
    void SetMyClient(NetClient* client) { myClient_ = client; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void Update() override;

    void StartServer();
    void StartHost();
    void StartClient();
    void ConnectToServerForSteam(OnlineId hostSteamId);
    bool IsConnectedToServer() const;
    void RegisterSpawnableTemplates();
    void Disconnect();

    // Lobby side used by the transport.
    void LeaveLobby();
    bool IsHost() const;
    bool IsMemberInSteamLobby(OnlineId steamId) const;
    int LobbyMemberCount() const;

private:
    Routine RequestP2PConnectionWithHost();
    void OnConnect(NetConnection* conn);
    void ReceivePackets();

    NetClient* myClient_ = nullptr;  // checked against the layer's client on every read
};

}  // namespace kw
