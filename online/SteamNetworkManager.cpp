#include "online/SteamNetworkManager.h"

#include <vector>

#include "online/MatchFlow.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkClient.h"
#include "online/SteamNetworkConnection.h"
#include "online/SteamStartup.h"
#include "platform/core/TypeBuilder.h"
#include "platform/steam/OnlineService.h"

namespace kw {

namespace {
OnlineService& Steam() { return World::Current()->System<OnlineService>(); }
NetSystem& Layer() { return World::Current()->System<NetSystem>(); }
}  // namespace

void SteamNetworkManager::Reflect(TypeBuilder<SteamNetworkManager>& t) {
    t.Method("StartServer", &SteamNetworkManager::StartServer);
    t.Method("StartHost", &SteamNetworkManager::StartHost);
    t.Method("StartClient", &SteamNetworkManager::StartClient);
    t.Method("Disconnect", &SteamNetworkManager::Disconnect);
    t.Method("LeaveLobby", &SteamNetworkManager::LeaveLobby);
}

SteamNetworkManager* SteamNetworkManager::Instance() { return World::Current()->Static<State>().Instance.get(); }

int32_t& SteamNetworkManager::MAX_USERS() { return World::Current()->Static<State>().MAX_USERS; }

const NetTopology& SteamNetworkManager::hostTopology() {
    State& s = World::Current()->Static<State>();
    if (!s.topologyBuilt) {
        s.topologyBuilt = true;
        s.hostTopology.channels = {NetQos::ReliableSequenced, NetQos::Unreliable};
        s.hostTopology.maxConnections = s.MAX_USERS;
    }
    return s.hostTopology;
}

int SteamNetworkManager::GetChannelCount() { return hostTopology().channelCount(); }

NetClient* SteamNetworkManager::myClient() const {
    NetClient* current = world()->System<NetSystem>().client();
    return myClient_ && myClient_ == current ? current : nullptr;
}

void SteamNetworkManager::Awake() {
    State& s = world()->Static<State>();
    if (s.Instance && s.Instance.get() != this) {
        Destroy(gameObject());
        return;
    }
    s.Instance = this;
    DontDestroyOnLoad(gameObject());
}

void SteamNetworkManager::Start() { serverController.Init(); }

void SteamNetworkManager::OnDestroy() {
    State& s = world()->Static<State>();
    if (s.Instance.get() == this) s.Instance = nullptr;
}

void SteamNetworkManager::Update() { ReceivePackets(); }

void SteamNetworkManager::ReceivePackets() {
    if (!SteamStartup::Initialized() || !IsConnectedToServer()) return;
    OnlineService& steam = Steam();
    bool hosting = serverController.IsHostingServer();
    std::vector<uint8_t> buffer;
    for (int channel = 0; channel < GetChannelCount(); ++channel) {
        uint32_t size = 0;
        while (steam.IsPacketAvailable(&size, channel)) {
            buffer.assign(size, 0);
            uint32_t got = 0;
            OnlineId sender;
            if (!steam.ReadPacket(buffer.data(), size, &got, &sender, channel)) break;
            if (hosting) {
                if (NetConnection* conn = serverController.GetClient(sender)) {
                    conn->TransportReceive(buffer.data(), got, channel);
                    continue;
                }
                SessionState session;
                if (!steam.GetSessionState(sender, &session) || !session.active) continue;
                if (!IsMemberInSteamLobby(sender)) {
                    Debug::LogWarning("Dropped a packet from " + sender.ToString() + ", who is not in the lobby");
                    continue;
                }
                Debug::Log("P2P connection is still established. Resetting.");
                steam.CloseSession(sender);
                serverController.CreateP2PConnectionWithPeer(sender);
                if (NetConnection* conn = serverController.GetClient(sender))
                    conn->TransportReceive(buffer.data(), got, channel);
                continue;
            }
            // A client's one connection leads to the host; bytes from anyone else are not the server's.
            NetClient* client = myClient();
            auto* conn = client ? dynamic_cast<SteamNetworkConnection*>(client->connection()) : nullptr;
            if (!conn) continue;
            if (sender != conn->steamId) {
                Debug::LogWarning("Dropped a packet from " + sender.ToString() + ", who is not the host");
                continue;
            }
            conn->TransportReceive(buffer.data(), got, channel);
        }
    }
}

void SteamNetworkManager::StartServer() { serverController.StartNetworkServer(); }

void SteamNetworkManager::StartHost() {
    if (IsHost()) Steam().SetLobbyJoinable(steamLobbyId, false);
    serverController.StartGame();
}

void SteamNetworkManager::StartClient() {
    if (SteamStartup::Initialized()) {
        lobbyConnectionState = SessionConnectionState::CONNECTED;
        StartCoroutine(RequestP2PConnectionWithHost());
    } else {
        if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
        lobbyConnectionState = SessionConnectionState::FAILED;
    }
}

Routine SteamNetworkManager::RequestP2PConnectionWithHost() {
    OnlineService& steam = Steam();
    OnlineId host = steam.GetLobbyOwner(steamLobbyId);
    Debug::Log("Sending packet to request P2P connection");
    steam.SendPacket(host, nullptr, 0, SendKind::Reliable, 0);
    Debug::Log("Waiting for P2P acceptance message");
    uint32_t size = 0;
    while (!steam.IsPacketAvailable(&size, 0)) co_await NextFrame();
    std::vector<uint8_t> buffer(size);
    uint32_t got = 0;
    OnlineId sender;
    bool read = steam.ReadPacket(buffer.data(), size, &got, &sender, 0);
    SessionState session;
    if (read && sender == host) {
        Debug::Log("P2P connection established");
        if (steam.GetSessionState(host, &session)) {
            ConnectToServerForSteam(host);
            co_return;
        }
    }
    Debug::LogError("Connection failed");
}

void SteamNetworkManager::ConnectToServerForSteam(OnlineId hostSteamId) {
    Debug::Log("Connecting to server " + hostSteamId.ToString());
    auto connection = std::make_shared<SteamNetworkConnection>(world(), hostSteamId);
    auto owned = std::make_unique<SteamNetworkClient>(connection);
    SteamNetworkClient* client = owned.get();
    client->onConnect = [this](NetConnection* c) { OnConnect(c); };
    Layer().StartClient(std::move(owned));
    SetMyClient(client);
    client->Connect();
    client->onConnect = nullptr;
}

void SteamNetworkManager::OnConnect(NetConnection* conn) {
    RegisterSpawnableTemplates();
    if (!conn) return;
    Layer().Ready(conn);
    if (NetClient* client = myClient()) client->SendString(1001, Steam().GetUserId().ToString());
}

bool SteamNetworkManager::IsConnectedToServer() const {
    NetClient* client = myClient();
    return client && client->connection() && client->connection()->isConnected;
}

void SteamNetworkManager::RegisterSpawnableTemplates() {
    NetworkController* nc = NetworkController::instance();
    if (!nc) return;
    for (const Handle<GameObject>& t : nc->spawnPrefabs)
        if (GameObject* go = t.get()) Layer().RegisterTemplate(go);
}

void SteamNetworkManager::Disconnect() {
    lobbyConnectionState = SessionConnectionState::DISCONNECTED;
    NetSystem& net = Layer();
    net.DestroyAllClientObjects();
    if (SteamStartup::Initialized()) Steam().LeaveLobby(steamLobbyId);
    if (NetClient* client = myClient()) client->Disconnect();
    myClient_ = nullptr;
    serverController.Disconnect();
    net.ShutdownClient();
}

void SteamNetworkManager::LeaveLobby() {
    if (SteamStartup::Initialized()) Steam().LeaveLobby(steamLobbyId);
}

bool SteamNetworkManager::IsHost() const {
    if (!SteamStartup::Initialized()) return false;
    return Steam().GetLobbyOwner(steamLobbyId) == Steam().GetUserId();
}

bool SteamNetworkManager::IsMemberInSteamLobby(OnlineId steamId) const {
    if (!SteamStartup::Initialized()) return false;
    OnlineService& steam = Steam();
    int count = steam.GetNumLobbyMembers(steamLobbyId);
    for (int i = 0; i < count; ++i)
        if (steam.GetLobbyMemberByIndex(steamLobbyId, i) == steamId) return true;
    return false;
}

int SteamNetworkManager::LobbyMemberCount() const {
    if (!SteamStartup::Initialized()) return 0;
    return Steam().GetNumLobbyMembers(steamLobbyId);
}

}  // namespace kw
