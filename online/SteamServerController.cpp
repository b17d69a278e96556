/*
 * Runs a hosted match from the lobby to shutdown. StartNetworkServer puts the host's local
 * connection first in connectedClients, and accepted sessions of lobby members add theirs behind
 * it. StartGame opens spawning: requests that came earlier wait in pendingSpawns_ and are served
 * after the host's own player. A member that cannot be spawned is queued in pendingRemovals_, and
 * RunPendingRemovals later drops it and records it in removedMembers. Disconnect empties these
 * lists so that the next match starts without leftovers.
 */
#include "online/SteamServerController.h"

#include <algorithm>

#include "online/ItemManagerScript.h"
#include "online/ConnectionExtensions.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkConnection.h"
#include "online/SteamNetworkManager.h"
#include "online/SteamStartup.h"
#include "platform/steam/OnlineService.h"

namespace kw {

namespace {
// Both helpers ask World::Current() on each call, so no pointer to a system is kept from one world
// to the next.
OnlineService& Steam() { return World::Current()->System<OnlineService>(); }
NetSystem& Layer() { return World::Current()->System<NetSystem>(); }
}  // namespace

World* SteamServerController::world() const { return owner_->world(); }

NetClient* SteamServerController::myClient() const { return owner_->myClient(); }

OnlineId SteamServerController::SteamLobbyID() const { return owner_->steamLobbyId; }

// Compares addresses only and never dereferences the entry, so it can be asked after the server
// has dropped its local connection. Other entries share ownership of their connection, so being
// non-null is enough for them.
bool SteamServerController::Live(const std::shared_ptr<NetConnection>& entry) const {
    return entry && (entry.get() != localEntry_ || entry.get() == Layer().server().localConnection());
}

// May be called again: while the service is down it leaves registered_ false, so a later call can
// still subscribe. Once subscribed it does nothing, since a second listener would answer each
// session request twice.
void SteamServerController::Init() {
    if (!SteamStartup::Initialized() || registered_) return;
    registered_ = true;
    Steam().sessionRequest.AddListener([this](const SessionRequest& r) { OnP2PSessionRequested(r); }, owner_);
}

// Needs a connected lobby; otherwise it leaves the lobby and starts nothing. The spawn handler is
// registered before the server starts, so it is in place for the first message.
void SteamServerController::StartNetworkServer() {
    if (owner_->lobbyConnectionState != SessionConnectionState::CONNECTED) {
        Debug::LogError("Not connected to lobby");
        owner_->LeaveLobby();
        return;
    }
    NetSystem& net = Layer();
    net.server().RegisterHandler(1001, [this](NetMessage& m) { OnSpawnRequested(m); });
    net.server().Start(SteamNetworkManager::hostTopology());
    NetClient* local = net.StartLocalClient();
    owner_->SetMyClient(local);
    if (local && local->connection()) ConnectionExtensions::ForceInitialize(local->connection());
    if (NetConnection* serverLocal = net.server().localConnection()) {
        localEntry_ = serverLocal;
        // The aliasing constructor with an empty owner gives a non-null pointer that frees
        // nothing, because the server owns this connection. It has to be the first entry:
        // StartGame and GetClient take the front as the host.
        connectedClients.push_back(std::shared_ptr<NetConnection>(std::shared_ptr<NetConnection>(), serverLocal));
    }
    owner_->RegisterSpawnableTemplates();
    owner_->StartCoroutine(WaitForServer());
}

// Checks once a frame until the server reports itself active, and only then tells the lobby
// screen's manager, if there is one.
Routine SteamServerController::WaitForServer() {
    while (!IsHostingServer()) co_await NextFrame();
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->OnServerSetup();
}

void SteamServerController::StartGame() {
    if (isSpawned) return;
    isSpawned = true;
    NetConnection* first = !connectedClients.empty() && Live(connectedClients.front()) ? connectedClients.front().get() : nullptr;
    if (!first) {
        Debug::LogError("No server connection to spawn the host's player on");
        return;
    }
    if (NetClient* local = myClient(); local && local->connection()) Layer().Ready(local->connection());
    SpawnPlayer(first);
    std::vector<OnlineId> waiting;
    // Works on a swapped-out copy. isSpawned is already true here, so further requests go straight
    // to SpawnMember, and a member whose connection has gone meanwhile is skipped.
    waiting.swap(pendingSpawns_);
    for (OnlineId steamId : waiting)
        if (NetConnection* connection = GetClient(steamId)) SpawnMember(steamId, connection);
}

// The connection is made ready before its player is added. The 0 is the player slot HasPlayer
// looks for, and for a member the template must already be set in playerTemplateIndex, as
// SpawnMember does.
void SteamServerController::SpawnPlayer(NetConnection* connection) {
    Layer().server().SetClientReady(connection);
    if (NetworkController* nc = NetworkController::instance()) nc->OnServerAddPlayer(connection, 0);
}

// A request carries the sender's id as text. An unreadable id, or one belonging to another
// connection, is logged and dropped; a valid one that comes before the host has spawned is queued,
// not refused.
void SteamServerController::OnSpawnRequested(NetMessage& message) {
    std::string text = message.ReadString();
    OnlineId steamId;
    if (message.reader.failed() || !OnlineId::Parse(text, steamId)) {
        Debug::LogError("Failed to spawn player");
        return;
    }
    NetConnection* connection = GetClient(steamId);
    // A client may only ask for its own character.
    if (!connection || connection != message.connection) {
        Debug::LogError("Failed to spawn player");
        return;
    }
    // A joiner that loads faster than the host asks before the host's level (and its start markers) is
    // up; it is spawned once the host has spawned its own player.
    if (!isSpawned) {
        // Repeated requests from a waiting member are queued once, so it gets one spawn attempt
        // when the queue is served.
        if (std::find(pendingSpawns_.begin(), pendingSpawns_.end(), steamId) == pendingSpawns_.end())
            pendingSpawns_.push_back(steamId);
        Debug::Log("Spawn request of " + steamId.ToString() + " waits for the host's level");
        return;
    }
    SpawnMember(steamId, connection);
}

// The side comes from the lobby's member data, not from the request: "1" selects template 1, while
// "2" or an empty text queues the member for removal. With the service down the text is empty and
// takes that same path.
void SteamServerController::SpawnMember(OnlineId steamId, NetConnection* connection) {
    std::string character =
        SteamStartup::Initialized() ? Steam().GetLobbyMemberData(SteamLobbyID(), steamId, "Character") : std::string();
    Debug::Log("Character index: " + character);
    NetworkController* nc = NetworkController::instance();
    if (!nc) return;
    if (character == "0") nc->playerTemplateIndex = 0;
    else if (character == "1") nc->playerTemplateIndex = 1;
    else {
        // A side nobody chose would silently give the template of whoever spawned last; a member left
        // without a player would hold every other peer frozen, so it leaves the match.
        Debug::LogError("Failed to spawn player: member " + steamId.ToString() + " has no valid Character (\"" +
                        ChatManager::Sanitise(character, 32) + "\")");
        pendingRemovals_.emplace_back(steamId, "could not be spawned: no side chosen");
        return;
    }
    SpawnPlayer(connection);
    // No template or no free start marker: the reason is logged where the spawn gave up.
    if (!HasPlayer(connection)) pendingRemovals_.emplace_back(steamId, "could not be spawned");
}

void SteamServerController::RunPendingRemovals() {
    // Outside the message handlers: a removal frees the connection whose bytes are being read.
    std::vector<std::pair<OnlineId, std::string>> now;
    // Swapping first means a removal queued while this loop runs waits for the next call instead
    // of changing the list being walked.
    now.swap(pendingRemovals_);
    for (const auto& [steamId, reason] : now) RemoveFromMatch(steamId, reason);
}

// SpawnPlayer returns nothing, so success is read from the result: a networked object owned by
// this connection in player slot 0.
bool SteamServerController::HasPlayer(NetConnection* connection) const {
    for (NetIdentity* id : Layer().objects())
        if (id->connectionToClient() == connection && id->playerControllerId() == 0) return true;
    return false;
}

// The host's own id is answered by position, with the first entry, while the server is active.
// Other ids are matched against the steamId of live transport connections; null means no match,
// and callers must test for it.
NetConnection* SteamServerController::GetClient(OnlineId steamId) const {
    NetServer& server = Layer().server();
    if (SteamStartup::Initialized() && steamId == Steam().GetUserId() && server.active() && !connectedClients.empty() &&
        Live(connectedClients.front()))
        return connectedClients.front().get();
    for (const auto& c : connectedClients)
        if (auto* s = Live(c) ? dynamic_cast<SteamNetworkConnection*>(c.get()) : nullptr; s && s->steamId == steamId)
            return s;
    Debug::Log("Client not found");
    return nullptr;
}

void SteamServerController::OnP2PSessionRequested(const SessionRequest& request) {
    Debug::Log("P2P session request received");
    if (!IsHostingServer() || !owner_->IsMemberInSteamLobby(request.remote)) {
        // Closing drops what the sender has sent so far; its next packet raises a fresh request, so a
        // handshake of the next match is not held behind one refused while no server ran.
        Debug::Log("P2P session from " + request.remote.ToString() + " refused: " +
                   (IsHostingServer() ? "not a lobby member" : "no server running"));
        Steam().CloseSession(request.remote);
        return;
    }
    Debug::Log("P2P connection accepted");
    // Accepted before the connection is made, because creating it sends a packet back to the peer
    // at once.
    Steam().AcceptSession(request.remote);
    CreateP2PConnectionWithPeer(request.remote);
}

void SteamServerController::CreateP2PConnectionWithPeer(OnlineId steamId) {
    // One connection per member: a member asking again keeps the connection it has.
    for (const auto& c : connectedClients)
        if (auto* s = Live(c) ? dynamic_cast<SteamNetworkConnection*>(c.get()) : nullptr; s && s->steamId == steamId) {
            Debug::LogWarning("Peer " + steamId.ToString() + " already has a connection");
            // The empty reliable packet on channel 0 answers the peer's handshake. It is repeated
            // for a known member, so asking again gets a reply without a second connection.
            Steam().SendPacket(steamId, nullptr, 0, SendKind::Reliable, 0);
            return;
        }
    Steam().SendPacket(steamId, nullptr, 0, SendKind::Reliable, 0);
    auto connection = std::make_shared<SteamNetworkConnection>(world(), steamId);
    ConnectionExtensions::ForceInitialize(connection.get());
    Layer().server().AddExternalConnection(connection);
    AddConnection(connection);
}

bool SteamServerController::IsHostingServer() const { return Layer().serverActive(); }

void SteamServerController::AddConnection(std::shared_ptr<NetConnection> connection) {
    connectedClients.push_back(std::move(connection));
}

// Order matters: the disconnect callback sees the connection while its player still exists, then
// the session is closed and the player destroyed, and only then does the connection leave the
// lists. An unknown id changes nothing.
void SteamServerController::RemoveConnection(OnlineId steamId) {
    NetConnection* connection = GetClient(steamId);
    if (!connection) return;
    NetServer& server = Layer().server();
    if (server.onDisconnect) server.onDisconnect(connection);
    if (auto* s = dynamic_cast<SteamNetworkConnection*>(connection)) s->CloseP2PSession();
    DestroyPlayer(connection);
    // Holds a share of the connection across the erase; without it the list could drop the last
    // one while the lines below still use the pointer.
    std::shared_ptr<NetConnection> keep;
    auto it = std::find_if(connectedClients.begin(), connectedClients.end(),
                           [&](const auto& c) { return c.get() == connection; });
    if (it != connectedClients.end()) {
        keep = *it;
        connectedClients.erase(it);
    }
    connection->hostId = -1;
    connection->Disconnect();
    if (!connection->isLocal()) server.RemoveExternalConnection(connection);
}

// The reason must read on from a name, as in "could not be spawned", because the chat line is
// built as name, space, reason, full stop.
void SteamServerController::RemoveFromMatch(OnlineId steamId, const std::string& reason) {
    std::string name = ChatManager::Sanitise(Steam().GetUserName(steamId), OnlineLimits::MaxNameBytes);
    Debug::LogWarning("Removed " + name + " (" + steamId.ToString() + ") from the match: " + reason);
    if (NetConnection* connection = GetClient(steamId); connection && !connection->isLocal()) {
        connection->SendString(kRemovedFromMatch, reason);
        // Flushed here because RemoveConnection closes the session next, and a message still
        // buffered would not reach the member.
        connection->Flush();
    }
    RemoveConnection(steamId);
    if (!WasRemovedFromMatch(steamId)) removedMembers.push_back(steamId);
    if (ItemManagerScript* local = GameManager::FindLocalPlayer())
        if (ChatManager* chat = ChatManager::instance()) chat->SendSystemLine(local->PTC(), name + " " + reason + ".");
    // Comes after the member is in removedMembers, so the new everyone-loaded test no longer
    // counts it.
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->RecheckEveryoneLoaded();
}

bool SteamServerController::WasRemovedFromMatch(OnlineId steamId) const {
    return std::find(removedMembers.begin(), removedMembers.end(), steamId) != removedMembers.end();
}

// Matches by connectionId and destroys each networked object the connection owns, not just the
// player in slot 0.
void SteamServerController::DestroyPlayer(NetConnection* connection) {
    NetSystem& net = Layer();
    for (NetIdentity* id : net.objects()) {
        NetConnection* owner = id->connectionToClient();
        if (owner && owner->connectionId == connection->connectionId) net.server().Destroy(id->gameObject());
    }
}

void SteamServerController::Disconnect() {
    isSpawned = false;
    removedMembers.clear();
    pendingRemovals_.clear();
    pendingSpawns_.clear();
    NetSystem& net = Layer();
    // Has to run before Shutdown: Live compares the first entry with the server's local
    // connection, which must still be there for the host's entry to be marked not ready.
    for (const auto& c : connectedClients) {
        if (!Live(c)) continue;
        net.server().SetClientNotReady(c.get());
        if (auto* s = dynamic_cast<SteamNetworkConnection*>(c.get()); s && SteamStartup::Initialized())
            Steam().CloseSession(s->steamId);
    }
    connectedClients.clear();
    localEntry_ = nullptr;
    if (net.serverActive()) net.server().Shutdown();
}

}  // namespace kw
