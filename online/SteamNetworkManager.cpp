/*
 * Links a lobby of the online service to a networked match. Lobby events, registered in Start,
 * record the lobby and its host, refresh the lobby UI and react to departures. StartClient runs a
 * packet handshake with the lobby owner, and its success creates the client connection; from then
 * on Update moves incoming packets into the connections. The hosting side is left to
 * serverController. lobbyConnectionState follows the lobby, while IsConnectedToServer tells
 * whether the network link is up.
 */
#include "online/SteamNetworkManager.h"

#include <charconv>
#include <vector>

#include "online/ItemManagerScript.h"
#include "online/ChatManager.h"
#include "online/GameManager.h"
#include "online/LobbyManager.h"
#include "online/MatchFlow.h"
#include "online/MenuHooks.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkClient.h"
#include "online/SteamNetworkConnection.h"
#include "online/SteamStartup.h"
#include "platform/core/TypeBuilder.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneManager.h"
#include "platform/steam/OnlineService.h"

namespace kw {

namespace {
OnlineService& Steam() { return World::Current()->System<OnlineService>(); }
NetSystem& Layer() { return World::Current()->System<NetSystem>(); }
// Measured in unscaled time by the handshake, so a changed time scale neither speeds up nor stops
// the repeats.
constexpr float kHandshakeRetrySeconds = 1.0f;
}  // namespace

void SteamNetworkManager::Reflect(TypeBuilder<SteamNetworkManager>& t) {
    t.Method("StartServer", &SteamNetworkManager::StartServer);
    t.Method("StartHost", &SteamNetworkManager::StartHost);
    t.Method("StartClient", &SteamNetworkManager::StartClient);
    t.Method("Disconnect", &SteamNetworkManager::Disconnect);
    t.Method("LeaveLobby", &SteamNetworkManager::LeaveLobby);
    t.Method("CreateLobby", &SteamNetworkManager::CreateLobby);
    t.Method("FindLobbies", &SteamNetworkManager::FindLobbies);
    t.Method("JoinPublicLobby", &SteamNetworkManager::JoinPublicLobby);
    t.Method("HostGame", &SteamNetworkManager::HostGame);
    t.Method("SendChatMessage", &SteamNetworkManager::SendChatMessage);
    t.Method("CheckChatMessages", &SteamNetworkManager::CheckChatMessages);
    // This name and the next are also written as strings in the Invoke and CancelInvoke calls
    // below, so a rename has to change both places.
    t.Method("InvokeOnLobbyDataUpdated", &SteamNetworkManager::InvokeOnLobbyDataUpdated);
    t.Method("InvokePlayerLeftText", &SteamNetworkManager::InvokePlayerLeftText);
}

SteamNetworkManager* SteamNetworkManager::Instance() { return World::Current()->Static<State>().Instance.get(); }

int32_t& SteamNetworkManager::MAX_USERS() { return World::Current()->Static<State>().MAX_USERS; }

// The topology is built on the first call and then kept, so maxConnections holds the value
// MAX_USERS had at that moment.
const NetTopology& SteamNetworkManager::hostTopology() {
    State& s = World::Current()->Static<State>();
    if (!s.topologyBuilt) {
        s.topologyBuilt = true;
        // The position in this list is the channel id: 0 is reliable and sequenced, 1 is
        // unreliable. The handshake sends and listens on channel 0, so the order matters.
        s.hostTopology.channels = {NetQos::ReliableSequenced, NetQos::Unreliable};
        s.hostTopology.maxConnections = s.MAX_USERS;
    }
    return s.hostTopology;
}

int SteamNetworkManager::GetChannelCount() { return hostTopology().channelCount(); }

NetClient* SteamNetworkManager::myClient() const {
    NetClient* current = world()->System<NetSystem>().client();
    // The stored pointer is compared with the layer's current client and not followed. Once the
    // layer has dropped or replaced that client, callers get null instead of a stale pointer.
    return myClient_ && myClient_ == current ? current : nullptr;
}

void SteamNetworkManager::Awake() {
    State& s = world()->Static<State>();
    // Only the object that wins the instance slot is kept across scene loads.
    if (!ClaimInstance(s.Instance, this)) return;
    DontDestroyOnLoad(gameObject());
}

void SteamNetworkManager::Start() {
    // The listeners must be in place before JoinFromCommandLine, because the result of a join
    // comes back through lobbyEntered.
    if (SteamStartup::Initialized()) RegisterCallbacks();
    serverController.Init();
    JoinFromCommandLine();
}

void SteamNetworkManager::RegisterCallbacks() {
    // A second registration would handle every lobby event twice.
    if (callbacksRegistered_) return;
    callbacksRegistered_ = true;
    OnlineService& steam = Steam();
    steam.lobbyEntered.AddListener([this](const LobbyEntered& e) { OnLobbyEntered(e); }, this);
    steam.joinRequested.AddListener([this](const LobbyJoinRequested& e) { OnGameLobbyJoinRequested(e); }, this);
    steam.chatUpdate.AddListener([this](const LobbyChatUpdate& e) { OnLobbyChatUpdate(e); }, this);
    steam.dataUpdate.AddListener([this](const LobbyDataUpdate& e) { OnLobbyDataUpdated(e); }, this);
}

void SteamNetworkManager::JoinFromCommandLine() {
    std::optional<OnlineId> lobby = FindConnectLobbyArgument(world()->app().commandLine);
    if (!lobby) return;
    Debug::Log("Joining lobby " + lobby->ToString() + " named by +connect_lobby");
    JoinLobby(*lobby);
}

void SteamNetworkManager::OnDestroy() {
    ReleaseInstance(world()->Static<State>().Instance, this);
}

void SteamNetworkManager::Update() {
    // The service notices a lost hub at the start of the frame; a hub that went with the host's process
    // (or this peer's own link going) ends whatever this peer was in.
    bool up = world()->System<OnlineService>().ready();
    // Reacts to the change from up to down, not to the state itself: with up, down, down on three
    // frames, OnServiceLost runs on the second one only.
    if (serviceUp_ && !up) OnServiceLost();
    serviceUp_ = up;
    ReceivePackets();
    // Pending removals run after the packet loop has ended, so they do not take a connection away
    // while it is receiving.
    serverController.RunPendingRemovals();
}

void SteamNetworkManager::OnServiceLost() {
    // Either sign is enough: a loaded scene other than the first, or a player already in the
    // registry.
    bool inLevel = SceneManager::GetActiveScene().buildIndex > 0 || !GameManager::playersList().empty();
    // Outside a level only a lobby that was really entered is worth reporting; a peer idling in
    // the menu is left alone.
    if (!inLevel && lobbyConnectionState != SessionConnectionState::CONNECTED) return;
    Debug::LogError("Lost the connection to the online service; leaving the " + std::string(inLevel ? "match" : "lobby"));
    lobbyConnectionState = SessionConnectionState::FAILED;
    NetworkController* nc = NetworkController::instance();
    if (nc) nc->EnablePlayerLeftUI();
    if (!inLevel) return;
    // The scene hooks lead out of the match. Without them the lobby manager resets the menu
    // directly.
    if (SceneSwitchHooks* scenes = SceneSwitchHooks::Current()) scenes->LeaveGame();
    else if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenuOnce();
}

void SteamNetworkManager::DiscardQueuedPackets() {
    OnlineService& steam = world()->System<OnlineService>();
    // Goes through all channels of the service, not just the two in the topology.
    for (int channel = 0; channel < OnlineLimits::Channels; ++channel) {
        uint32_t size = 0;
        // The read has no buffer because the bytes are unwanted. A failed read must end the loop,
        // or a packet that stays queued would be reported again forever.
        while (steam.IsPacketAvailable(&size, channel))
            if (!steam.ReadPacket(nullptr, 0, nullptr, nullptr, channel)) break;
    }
}

void SteamNetworkManager::ReceivePackets() {
    // During the handshake no client is connected yet, so this loop stays out of the way and
    // RequestP2PConnectionWithHost can read the host's answer from channel 0 itself.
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
                // A sender that already has a connection takes the short way; the checks below are
                // for strangers.
                if (NetConnection* conn = serverController.GetClient(sender)) {
                    conn->TransportReceive(buffer.data(), got, channel);
                    continue;
                }
                SessionState session;
                // A sender without a connection gets one only if its session is active and it is a
                // member of the lobby. The old session is closed before the new connection is
                // made.
                if (!steam.GetSessionState(sender, &session) || !session.active) continue;
                if (!IsMemberInSteamLobby(sender)) {
                    Debug::LogWarning("Dropped a packet from " + sender.ToString() + ", who is not in the lobby");
                    continue;
                }
                Debug::Log("P2P connection is still established. Resetting.");
                steam.CloseSession(sender);
                serverController.CreateP2PConnectionWithPeer(sender);
                // The packet that led to the new connection is delivered through it. If there is
                // still no connection for the sender, the packet is dropped.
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
    // Only the lobby owner closes the lobby to newcomers, and does so before the game starts.
    if (IsHost()) Steam().SetLobbyJoinable(steamLobbyId, false);
    serverController.StartGame();
}

void SteamNetworkManager::StartClient() {
    if (SteamStartup::Initialized()) {
        // CONNECTED here speaks of the lobby. The link to the host does not exist until the
        // handshake has finished and ConnectToServerForSteam has run.
        lobbyConnectionState = SessionConnectionState::CONNECTED;
        StartCoroutine(RequestP2PConnectionWithHost());
    } else {
        if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
        lobbyConnectionState = SessionConnectionState::FAILED;
    }
}

// Asks the lobby owner for a session with an empty packet and waits, frame by frame, for any
// packet from it on channel 0. That packet only ends the wait: its bytes are not passed on to the
// networking layer.
Routine SteamNetworkManager::RequestP2PConnectionWithHost() {
    OnlineService& steam = Steam();
    OnlineId host = steam.GetLobbyOwner(steamLobbyId);
    // Must come before the request. A packet left over from an earlier session with the same host
    // would otherwise pass for its answer.
    DiscardQueuedPackets();
    Debug::Log("Sending packet to request P2P connection");
    steam.SendPacket(host, nullptr, 0, SendKind::Reliable, 0);
    Debug::Log("Waiting for P2P acceptance message");
    float sinceRequest = 0.0f;
    for (;;) {
        uint32_t size = 0;
        // Queued packets are worked off without yielding, since a stranger's packet leads straight
        // to the next one. Only an empty queue reaches the checks and the wait for the next frame.
        if (steam.IsPacketAvailable(&size, 0)) {
            std::vector<uint8_t> buffer(size);
            uint32_t got = 0;
            OnlineId sender;
            if (!steam.ReadPacket(buffer.data(), size, &got, &sender, 0)) break;
            if (sender == host) break;
            // Only the host answers the request; anyone else's bytes neither fail nor end the wait.
            Debug::LogWarning("Dropped a packet from " + sender.ToString() + " while waiting for the host");
            continue;
        }
        // The link goes with the lobby: a peer sent back to the menu stops waiting.
        if (!steam.ready() || !steam.IsInLobby(steamLobbyId)) {
            Debug::LogWarning("Stopped waiting for the host: no longer in the lobby");
            co_return;
        }
        // A host that refused the request (its server was not up yet) closed the session; asking again
        // raises a fresh request there.
        sinceRequest += Time::unscaledDeltaTime();
        // With frames of 0.25 s, the sum reaches 1.0 on the fourth pass that finds no packet; the
        // request then goes out again and the count restarts at 0.
        if (sinceRequest >= kHandshakeRetrySeconds) {
            sinceRequest = 0.0f;
            Debug::Log("No answer from the host yet; asking again");
            steam.SendPacket(host, nullptr, 0, SendKind::Reliable, 0);
        }
        co_await NextFrame();
    }
    SessionState session;
    // Leaving the loop is not yet success, because a failed read ends it too. The service must
    // also still know a session with the host.
    if (steam.GetSessionState(host, &session)) {
        Debug::Log("P2P connection established");
        ConnectToServerForSteam(host);
        co_return;
    }
    Debug::LogError("Connection failed");
}

// Builds the client in an order that Connect depends on. Connect runs onConnect before it returns,
// and OnConnect calls myClient(), so the callback, the message handler, the layer's current client
// and the stored pointer must all be set by then.
void SteamNetworkManager::ConnectToServerForSteam(OnlineId hostSteamId) {
    Debug::Log("Connecting to server " + hostSteamId.ToString());
    auto connection = std::make_shared<SteamNetworkConnection>(world(), hostSteamId);
    auto owned = std::make_unique<SteamNetworkClient>(connection);
    // Taken before the move below, which gives the client to the layer and empties owned.
    SteamNetworkClient* client = owned.get();
    client->onConnect = [this](NetConnection* c) { OnConnect(c); };
    client->RegisterHandler(SteamServerController::kRemovedFromMatch, [this](NetMessage& m) { OnRemovedFromMatch(m); });
    Layer().StartClient(std::move(owned));
    SetMyClient(client);
    client->Connect();
    // The callback has done its one job; cleared, it cannot run OnConnect a second time.
    client->onConnect = nullptr;
}

void SteamNetworkManager::OnConnect(NetConnection* conn) {
    // Templates are registered before the layer is told that this peer is ready, so that spawns
    // that follow can find them.
    RegisterSpawnableTemplates();
    if (!conn) return;
    Layer().Ready(conn);
    if (NetClient* client = myClient()) client->SendString(1001, Steam().GetUserId().ToString());
}

void SteamNetworkManager::OnRemovedFromMatch(NetMessage& message) {
    std::string reason = message.ReadString();
    // After a failed read the string may be incomplete, so it is replaced as a whole.
    if (message.reader.failed()) reason = "no reason given";
    // The reason is text from another peer, which is why it goes through Sanitise, with a limit of
    // 256, before it is logged.
    Debug::LogError("The host took this player out of the match: " + ChatManager::Sanitise(reason, 256));
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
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

// Takes down the lobby, the client and the server role in turn. Objects are destroyed while the
// layer still has its client, and myClient_ is cleared only after its last use through myClient().
// The queues are emptied at the end so that the next session does not start with packets from this
// one.
void SteamNetworkManager::Disconnect() {
    lobbyConnectionState = SessionConnectionState::DISCONNECTED;
    NetSystem& net = Layer();
    net.DestroyAllClientObjects();
    if (SteamStartup::Initialized()) Steam().LeaveLobby(steamLobbyId);
    if (NetClient* client = myClient()) client->Disconnect();
    myClient_ = nullptr;
    serverController.Disconnect();
    net.ShutdownClient();
    DiscardQueuedPackets();
}

// Accepts text only if all of it is a number from 1 to MaxMembers. For "8x" parsing stops at the
// x, so ptr is not end and the fallback is returned. "0", "-3", empty text, a leading space and a
// number too large for 32 bits end the same way. The fallback itself is not checked.
int32_t SteamNetworkManager::ParseMaxUsers(const std::string& text, int32_t fallback) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > OnlineLimits::MaxMembers) {
        // The text comes from lobby data, so at most 32 characters of it reach the log.
        Debug::LogWarning("Lobby member limit \"" + text.substr(0, 32) + "\" is not a number of members; using " +
                          std::to_string(fallback));
        return fallback;
    }
    return value;
}

void SteamNetworkManager::CreateLobby(int type) {
    if (!SteamStartup::Initialized()) {
        lobbyConnectionState = SessionConnectionState::FAILED;
        return;
    }
    lobbyConnectionState = SessionConnectionState::CONNECTING;
    // A type other than FriendsOnly, even an unknown number, creates a public lobby.
    LobbyType kind = type == static_cast<int>(LobbyType::FriendsOnly) ? LobbyType::FriendsOnly : LobbyType::Public;
    Steam().CreateLobby(kind, MAX_USERS());
}

void SteamNetworkManager::FindLobbies() {
    if (!SteamStartup::Initialized()) {
        lobbyConnectionState = SessionConnectionState::FAILED;
        return;
    }
    lobbyConnectionState = SessionConnectionState::CONNECTING;
    OnlineService& steam = Steam();
    // Key and value must match what the owner writes in OnLobbyEntered, or the search does not
    // find the game's own lobbies.
    steam.AddLobbyListStringFilter("game", "Kettlewisp");
    steam.RequestLobbyList([this](const LobbyMatchList& list, bool ioFailure) { OnLobbyMatchList(list, ioFailure); }, this);
}

void SteamNetworkManager::JoinPublicLobby(int lobbyIndex) {
    if (!SteamStartup::Initialized()) {
        lobbyConnectionState = SessionConnectionState::FAILED;
        return;
    }
    lobbyConnectionState = SessionConnectionState::CONNECTING;
    // The index counts positions in the service's list, as OnLobbyMatchList does. It need not
    // equal an entry's place on screen, because invalid ids get no entry.
    OnlineId lobby = Steam().GetLobbyByIndex(lobbyIndex);
    if (!lobby.IsValid()) {
        Debug::LogWarning("No listed lobby at position " + std::to_string(lobbyIndex));
        return;
    }
    Steam().JoinLobby(lobby);
}

void SteamNetworkManager::JoinLobby(OnlineId lobbyId) {
    if (!SteamStartup::Initialized()) {
        lobbyConnectionState = SessionConnectionState::FAILED;
        return;
    }
    lobbyConnectionState = SessionConnectionState::CONNECTING;
    Steam().JoinLobby(lobbyId);
}

void SteamNetworkManager::HostGame() {
    // Only sets the state; the lobby itself is requested by CreateLobby.
    lobbyConnectionState =
        SteamStartup::Initialized() ? SessionConnectionState::CONNECTING : SessionConnectionState::FAILED;
}

// Runs for the creator of a lobby as well as for those who join. The owner publishes the
// lobby-wide values, a member reads the limit from them, and both publish their own member data.
// The UI is switched last, when the lobby id and the data are in place.
void SteamNetworkManager::OnLobbyEntered(const LobbyEntered& e) {
    if (!SteamStartup::Initialized()) {
        lobbyConnectionState = SessionConnectionState::FAILED;
        return;
    }
    // A repeated event for a peer already in a lobby must not go further, since it would set the
    // owner's StartGame and SelectedLevel back to "0".
    if (lobbyConnectionState == SessionConnectionState::CONNECTED) return;
    OnlineService& steam = Steam();
    // A lobby that refused the join or went away meanwhile is not entered: the menu stays as it was.
    if (e.response != EnterResponse::Success || !steam.IsInLobby(e.lobby)) {
        Debug::LogWarning("Could not enter lobby " + e.lobby.ToString() + " (response " +
                          std::to_string(static_cast<uint32_t>(e.response)) + ")");
        lobbyConnectionState = SessionConnectionState::FAILED;
        if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
        return;
    }
    if (ChatManager* chat = ChatManager::instance()) chat->MoveToLobbyPosition();
    lobbyConnectionState = SessionConnectionState::CONNECTED;
    steamLobbyId = e.lobby;
    // Kept from the moment of entry. The service can pass ownership on when the owner leaves, so
    // OnLobbyChatUpdate needs this copy to recognise the host's departure.
    lobbyHostId = steam.GetLobbyOwner(e.lobby);
    if (steam.GetLobbyOwner(steamLobbyId) == steam.GetUserId()) {
        steam.SetLobbyJoinable(steamLobbyId, true);
        steam.SetLobbyData(steamLobbyId, "MAX_USERS", std::to_string(MAX_USERS()));
        steam.SetLobbyData(steamLobbyId, "game", "Kettlewisp");
        steam.SetLobbyData(steamLobbyId, "LobbyName", steam.GetPersonaName());
        // While this is "0", InvokeOnLobbyDataUpdated also looks for chat messages.
        steam.SetLobbyData(steamLobbyId, "StartGame", "0");
        steam.SetLobbyMemberData(steamLobbyId, "Character", "0");
        steam.SetLobbyMemberData(steamLobbyId, "Ready", "0");
        steam.SetLobbyData(steamLobbyId, "SelectedLevel", "0");
    } else {
        steam.SetLobbyMemberData(steamLobbyId, "Character", "0");
        steam.SetLobbyMemberData(steamLobbyId, "Ready", "0");
        // If the owner's text cannot be used, the member limit known to the service takes its
        // place.
        MAX_USERS() = ParseMaxUsers(steam.GetLobbyData(steamLobbyId, "MAX_USERS"), steam.GetLobbyMemberLimit(steamLobbyId));
    }
    steam.SetLobbyMemberData(steamLobbyId, "ToddlerHeadSkin", std::to_string(PlayerPrefs::GetInt("ToddlerHeadSkin", 0)));
    steam.SetLobbyMemberData(steamLobbyId, "VorlaHeadSkin", std::to_string(PlayerPrefs::GetInt("VorlaHeadSkin", 0)));
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->SwitchToLobbyUI();
    if (StartMenuHooks* menu = StartMenuHooks::Current()) menu->LerpToFirstPose();
}

void SteamNetworkManager::OnGameLobbyJoinRequested(const LobbyJoinRequested& e) { JoinLobby(e.lobby); }

void SteamNetworkManager::OnLobbyDataUpdated(const LobbyDataUpdate&) {
    // Merges bursts into one refresh by restarting the delay. Updates at 0, 0.1 and 0.15 s cause a
    // single refresh at 0.35 s.
    CancelInvoke("InvokeOnLobbyDataUpdated");
    Invoke("InvokeOnLobbyDataUpdated", 0.2f);
}

void SteamNetworkManager::InvokeOnLobbyDataUpdated() {
    // Once a player is in the registry the match is on, and the lobby UI and start check no longer
    // apply.
    if (!GameManager::playersList().empty()) return;
    if (SteamStartup::Initialized() && Steam().GetLobbyData(steamLobbyId, "StartGame") == "0") CheckChatMessages();
    LobbyManager* lobby = LobbyManager::instance();
    if (!lobby) return;
    lobby->UpdatePlayersInLobbyUI();
    lobby->UpdateChosenCharactersText();
    lobby->UpdateChosenLevelText();
    lobby->UpdateReadyPlayersUI();
    lobby->CheckToStartGame();
}

void SteamNetworkManager::SendChatMessage(const std::string& message) {
    if (!SteamStartup::Initialized()) return;
    // Lobby chat has no message of its own: the text is stored as this member's data, and the
    // peers pick it up in CheckChatMessages after a data update.
    Steam().SetLobbyMemberData(steamLobbyId, "ChatMessage", message);
}

void SteamNetworkManager::CheckChatMessages() {
    if (!SteamStartup::Initialized()) return;
    OnlineService& steam = Steam();
    if (!IsMemberInSteamLobby(steam.GetUserId())) return;
    ChatManager* chat = ChatManager::instance();
    int count = steam.GetNumLobbyMembers(steamLobbyId);
    for (int i = 0; i < count; ++i) {
        OnlineId member = steam.GetLobbyMemberByIndex(steamLobbyId, i);
        std::string text = steam.GetLobbyMemberData(steamLobbyId, member, "ChatMessage");
        if (!text.empty() && chat) chat->ReceiveText(steam.GetUserName(member), text);
        // Each peer clears only its own text once it has been read here. Left in place, it would
        // go to the chat again on the next pass. An empty text or a single space is not rewritten.
        if (member == steam.GetUserId() && !text.empty() && text != " ")
            steam.SetLobbyMemberData(steamLobbyId, "ChatMessage", "");
    }
}

void SteamNetworkManager::OnLobbyMatchList(const LobbyMatchList& list, bool) {
    LobbyManager* lobby = LobbyManager::instance();
    if (!lobby) return;
    GameObject* content = lobby->CanvasChild("FindLobbyHolder/ListOfAllLobbies/Viewport/Content");
    // Old entries go first, even if the new list is empty or the panel has been closed since the
    // request.
    if (content)
        for (Transform* child : content->transform()->children()) Destroy(child->gameObject());
    GameObject* holder = lobby->CanvasChild("FindLobbyHolder");
    // The answer arrives later than the request, so the player may have left the search panel by
    // now.
    if (!holder || !holder->activeSelf()) return;
    if (list.count == 0) {
        Debug::LogWarning("0 lobbies found");
        return;
    }
    GameObject* entryTemplate = lobby->CanvasChild("FindLobbyHolder/JoinableGame");
    if (!content || !entryTemplate) {
        Debug::LogError("The lobby list has no container or entry template");
        return;
    }
    OnlineService& steam = Steam();
    for (uint32_t i = 0; i < list.count; ++i) {
        OnlineId id = steam.GetLobbyByIndex(static_cast<int>(i));
        if (!id.IsValid()) continue;
        GameObject* entry = world()->Instantiate(entryTemplate, content->transform());
        if (!entry) continue;
        // The copy is switched on explicitly, so the template itself can stay hidden.
        entry->SetActive(true);
        // The entry carries its lobby id as the name of this child object.
        if (Transform* idChild = entry->transform()->Find("LobbyID")) idChild->gameObject()->SetName(id.ToString());
        // The lobby name was written by another player, so it is sanitised and cut to the length
        // of a name before it is shown.
        if (Transform* name = entry->transform()->Find("GameName"))
            if (Text* text = name->GetComponent<Text>())
                text->text = ChatManager::Sanitise(steam.GetLobbyData(id, "LobbyName"), OnlineLimits::MaxNameBytes);
    }
}

void SteamNetworkManager::OnLobbyChatUpdate(const LobbyChatUpdate& e) {
    // A member who vanished (its link to the hub lost) or was put out has gone as surely as a leaver.
    constexpr uint32_t kGone = MemberChange::Left | MemberChange::Disconnected | MemberChange::Kicked | MemberChange::Banned;
    // The change is a set of bits. Left or Kicked alone goes on, Left together with Entered does
    // not, and events of other lobbies are ignored.
    if (!(e.change & kGone) || (e.change & MemberChange::Entered) || e.lobby != steamLobbyId) return;
    if (!SteamStartup::Initialized()) return;
    OnlineService& steam = Steam();
    // The match's host is the member who owned the lobby when this peer entered it.
    if (e.userChanged == lobbyHostId && lobbyHostId != steam.GetUserId()) {
        Debug::Log("The host has left the lobby");
        if (NetworkController* nc = NetworkController::instance()) nc->EnablePlayerLeftUI();
        if (SceneSwitchHooks* scenes = SceneSwitchHooks::Current()) scenes->LeaveGame();
        return;
    }
    // The host drops the leaver's connection and character whenever its server runs (also before its own
    // player exists), so the match goes on without them and nobody waits for them to load.
    bool removed = serverController.WasRemovedFromMatch(e.userChanged);
    // The removed flag was read before RemoveConnection, so it describes the leaver as it was
    // before this event.
    if (serverController.IsHostingServer()) {
        serverController.RemoveConnection(e.userChanged);
        if (LobbyManager* lobby = LobbyManager::instance()) lobby->RecheckEveryoneLoaded();
    }
    // With a local player the match is running here, so the departure becomes a chat line instead
    // of a lobby refresh.
    if (GameManager::FindLocalPlayer()) {
        // A member the host took out of the match has had its system line already.
        if (removed) return;
        playerLeftString = ChatManager::Sanitise(steam.GetUserName(e.userChanged), OnlineLimits::MaxNameBytes);
        // Left alone gives "Left the game."; a departure without that bit, such as Disconnected or
        // Kicked, gives "lost the connection."
        playerLeftLost = !(e.change & MemberChange::Left);
        // Without a name this cancels every pending call of this object, including a lobby refresh
        // that a running match no longer needs.
        CancelInvoke();
        Invoke("InvokePlayerLeftText", 1.0f);
        return;
    }
    // Here the peer neither owns the lobby nor has a player yet. With nobody spawned, another
    // member's departure falls through to the refresh at the end. Once players have spawned, the
    // peer closes its session with the leaver and leaves the game. A missing NetworkController
    // counts as nobody spawned.
    if (!IsHost()) {
        NetworkController* nc = NetworkController::instance();
        int spawned = nc ? nc->numberOfPlayers : 0;
        if (spawned == 0 && e.userChanged != lobbyHostId) {
            Debug::LogError("Dont leave");
        } else if (spawned == 0 && GameManager::playersList().empty()) {
            if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
            return;
        } else {
            if (serverController.IsHostingServer()) serverController.RemoveConnection(e.userChanged);
            if (e.userChanged != steam.GetUserId() && nc) nc->EnablePlayerLeftUI();
            steam.CloseSession(e.userChanged);
            if (SceneSwitchHooks* scenes = SceneSwitchHooks::Current()) scenes->LeaveGame();
            return;
        }
    }
    // Uses the same delayed call as data updates, so a departure and the updates around it lead to
    // one refresh.
    CancelInvoke("InvokeOnLobbyDataUpdated");
    Invoke("InvokeOnLobbyDataUpdated", 0.2f);
}

void SteamNetworkManager::InvokePlayerLeftText() {
    // Looked up again, because the local player may have gone during the one-second delay.
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (!local) return;
    if (ChatManager* chat = ChatManager::instance())
        chat->SendSystemLine(local->PTC(), playerLeftString + (playerLeftLost ? " lost the connection." : " Left the game."));
}

void SteamNetworkManager::LeaveLobby() {
    // Leaves the lobby only; the client, the server and the connection state are untouched, unlike
    // in Disconnect.
    if (SteamStartup::Initialized()) Steam().LeaveLobby(steamLobbyId);
}

bool SteamNetworkManager::IsHost() const {
    if (!SteamStartup::Initialized()) return false;
    // Asks for the present owner, which may differ from lobbyHostId after the owner has left.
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

int SteamNetworkManager::MatchMemberCount() const {
    // Members taken out of the match may still sit in the lobby and must not be counted. With four
    // in the lobby and two removed, one of whom has since left, only the one still present is
    // subtracted, which gives 3.
    int count = LobbyMemberCount();
    for (OnlineId member : serverController.removedMembers)
        if (IsMemberInSteamLobby(member)) --count;
    return count;
}

}  // namespace kw
