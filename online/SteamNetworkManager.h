// The online endpoint kept for the whole run. The lobby side creates, lists, joins and leaves lobbies,
// writes the lobby and member data every member starts with, turns the service's lobby callbacks into
// (debounced) refreshes of the lobby screen, carries the lobby chat in member data and reacts to members
// leaving. The peer-to-peer side holds the transport's channel layout, the server start on the host, the
// client's link handshake with the lobby owner, the per-frame receive pump that pushes arrived packets
// into the networking layer, and the teardown of the link.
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

    // Lobby side.
    // Persona name of the member whose leaving is about to be announced, and how it went.
    std::string playerLeftString;
    bool playerLeftLost = false;
    // The lobby's owner when this peer entered it: the match's host. Its leaving ends the match.
    OnlineId lobbyHostId;

    void CreateLobby(int lobbyType);
    void FindLobbies();
    void JoinPublicLobby(int lobbyIndex);
    void JoinLobby(OnlineId lobbyId);
    void HostGame();
    void LeaveLobby();
    bool IsHost() const;
    bool IsMemberInSteamLobby(OnlineId steamId) const;
    int LobbyMemberCount() const;
    // The lobby's members this match still waits for: those the host took out of it do not count.
    int MatchMemberCount() const;
    void SendChatMessage(const std::string& message);
    void CheckChatMessages();

    // Service callbacks (public for the tests that raise them by hand).
    void OnLobbyEntered(const LobbyEntered& e);
    void OnGameLobbyJoinRequested(const LobbyJoinRequested& e);
    void OnLobbyDataUpdated(const LobbyDataUpdate& e);
    void OnLobbyChatUpdate(const LobbyChatUpdate& e);
    void OnLobbyMatchList(const LobbyMatchList& list, bool ioFailure);
    // Delayed calls by name.
    void InvokeOnLobbyDataUpdated();
    void InvokePlayerLeftText();

    // The member limit of a lobby's "MAX_USERS" text: a decimal within the service's member bounds, else
    // the lobby's own limit as the service reports it.
    static int32_t ParseMaxUsers(const std::string& text, int32_t fallback);

private:
    void RegisterCallbacks();
    void JoinFromCommandLine();
    Routine RequestP2PConnectionWithHost();
    void OnConnect(NetConnection* conn);
    void ReceivePackets();
    // Packets left from an earlier link would be read as the next handshake's answer.
    void DiscardQueuedPackets();
    void OnServiceLost();
    void OnRemovedFromMatch(NetMessage& message);

    NetClient* myClient_ = nullptr;  // checked against the layer's client on every read
    bool callbacksRegistered_ = false;
    bool serviceUp_ = false;  // the online service was connected at the last frame
};

}  // namespace kw
