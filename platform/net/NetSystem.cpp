/*
 * Runs both ends of the networking layer for a World: it admits connections, keeps networked
 * objects in a table sorted by network id, and turns received frames into calls, spawns, field
 * updates and destroys. Bytes enter when PollConnections runs at the start of a frame, pass
 * through ReceiveFrames into the command path or Dispatch, and end in a built-in handler or one
 * the game registered. Spawns, remote calls and the changed fields gathered at the end of the
 * frame queue on the connections and leave with FlushAll. Server and client share the one table,
 * so the isServer_ and isClient_ flags of an identity tell which role holds it. An object is
 * entered in the table before its start callbacks run, because those may look it up or send on it.
 */
#include "platform/net/NetSystem.h"

#include <algorithm>

#include "platform/core/TypeBuilder.h"

namespace kw {

namespace {
std::string Num(uint64_t v) { return std::to_string(v); }
// Bounds the Owner messages kept for objects that have not been spawned yet. With 64 waiting, the
// next one is dropped and counted instead of stored.
constexpr size_t kMaxPendingOwners = 64;
// A handle to an object of `w` resolved in place (the same test as Handle::get, on the hot path inline).
template <class T>
T* Resolved(const World& w, const Handle<T>& h) {
    return static_cast<T*>(w.Resolve(h.slot(), h.generation()));
}
}  // namespace

// The result depends on the World that is current at the call; there is no process-wide instance.
NetSystem& Net::System() { return World::Current()->System<NetSystem>(); }

NetSystem::NetSystem() : server_(*this) {}

NetSystem::~NetSystem() {
    // Connections may outlive the World (their transports hold them); they must not call back into it.
    for (auto& c : server_.connections_) c->system_ = nullptr;
    // The server's end of the host pair is kept outside connections_, so the loop above does not
    // reach it.
    if (server_.local_) server_.local_->system_ = nullptr;
    if (client_ && client_->conn_) client_->conn_->system_ = nullptr;
}

// A second Start while active changes nothing, so the first topology stays in force until
// Shutdown.
void NetServer::Start(const NetTopology& topology) {
    if (active_) return;
    topology_ = topology;
    active_ = true;
    sys_.RoutesChanged();
}

void NetServer::Shutdown() {
    if (!active_) return;
    // The host's client goes first, while the objects still carry isServer_. ShutdownClient
    // destroys objects without that flag, so clearing the flags earlier would make it destroy the
    // server's own objects.
    if (sys_.client_ && sys_.client_->isLocal()) sys_.ShutdownClient();
    for (auto& c : connections_) {
        c->Disconnect();
        c->system_ = nullptr;
    }
    connections_.clear();
    local_.reset();
    active_ = false;
    // Clearing startedServer_ lets StartOnServer run its callbacks again when a later Spawn
    // reaches the object. The network id stays on the identity, which is why Spawn checks the
    // table as well as the number.
    for (const auto& e : sys_.objects_.entries()) {
        NetIdentity* id = e.identity.get();
        if (!id) continue;
        id->isServer_ = false;
        id->startedServer_ = false;
    }
    // Without a client the objects are plain local objects again.
    if (!sys_.client_) sys_.objects_.Clear();
    sys_.RoutesChanged();
}

// Takes a share in the connection. Null, an inactive server, a full server and a connection
// already in the list all give false; only the middle two are logged. The connection still has to
// become ready before objects are shown to it.
bool NetServer::AddExternalConnection(std::shared_ptr<NetConnection> conn) {
    if (!conn) return false;
    World& w = *sys_.world();
    if (!active_) {
        w.log().Error("AddExternalConnection: the server is not active");
        return false;
    }
    // The host's own pair takes none of these places. With the default limit of 8, the ninth
    // remote connection is refused.
    if (static_cast<int>(connections_.size()) >= topology_.maxConnections) {
        w.log().Error("AddExternalConnection: the server is full (" + Num(connections_.size()) + " connections)");
        return false;
    }
    for (auto& c : connections_)
        if (c == conn) return false;
    conn->system_ = &sys_;
    conn->serverSide_ = true;
    conn->isConnected = true;
    // A channel number is checked against the size of pending_, so there must be a writer for each
    // channel before anything is sent. A list that already has the right length keeps what it has
    // queued.
    if (conn->pending_.size() != conn->topology.channels.size()) conn->pending_.assign(conn->topology.channels.size(), {});
    connections_.push_back(std::move(conn));
    return true;
}

void NetServer::RemoveExternalConnection(NetConnection* conn) {
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](auto& c) { return c.get() == conn; });
    if (it == connections_.end()) return;
    // The extra share keeps the connection alive after the erase, which may drop the last other
    // owner. It leaves the list before Disconnect, so anything that runs from there no longer
    // finds it among the server's connections.
    std::shared_ptr<NetConnection> keep = *it;
    connections_.erase(it);
    keep->Disconnect();
    keep->system_ = nullptr;
}

// The host pair is looked at first and has id 0, so it wins over a remote connection with the same
// id. Among remote connections the first match is returned.
NetConnection* NetServer::FindConnection(int connectionId) const {
    if (local_ && local_->connectionId == connectionId) return local_.get();
    for (auto& c : connections_)
        if (c->connectionId == connectionId) return c.get();
    return nullptr;
}

// Registering a type again replaces its handler. The shared pointer lets Dispatch hold on to a
// handler that replaces or removes itself while running. Types the layer handles itself on the
// server, such as Ready and Ping, do not get as far as this table.
void NetServer::RegisterHandler(uint16_t type, NetHandler handler) {
    handlers_[type] = std::make_shared<const NetHandler>(std::move(handler));
}
void NetServer::UnregisterHandler(uint16_t type) { handlers_.erase(type); }

void NetServer::SetClientReady(NetConnection* conn) {
    if (!conn || conn->isReady || !active_) return;
    // The flag is set before the loop, which walks a snapshot of the objects. An object spawned by
    // a callback on the way is not in that snapshot, but Spawn shows it because the connection
    // already counts as ready.
    conn->isReady = true;
    // The host's client shares this system, so it needs no start and finish messages around the
    // spawns; spawnFinished_ is set directly at the end.
    bool remote = !conn->isLocal();
    if (remote) conn->Send(NetMsg::SpawnStarted, nullptr, 0, 0);
    for (NetIdentity* id : sys_.objects())
        if (id->isServer_) sys_.ShowTo(id, conn);
    if (remote) conn->Send(NetMsg::SpawnFinished, nullptr, 0, 0);
    else sys_.spawnFinished_ = true;
}

// From here on spawns, field updates, remote calls and destroys skip this connection. When it
// reports ready again, SetClientReady shows it the server's objects once more, and objects it
// still has take the spawn as a refresh of their state.
void NetServer::SetClientNotReady(NetConnection* conn) {
    if (!conn || !conn->isReady) return;
    conn->isReady = false;
    if (!conn->isLocal()) conn->Send(NetMsg::NotReady, nullptr, 0, 0);
}

// Gives the object a network id, runs its server callbacks and shows it to the ready connections.
// An object that is already spawned returns true and nothing is sent again.
bool NetServer::Spawn(GameObject* go) {
    World& w = *sys_.world();
    if (!go) {
        w.log().Error("Spawn: the object is null");
        return false;
    }
    NetIdentity* id = go->GetComponent<NetIdentity>();
    if (!id) {
        w.log().Error("Spawn: object '" + go->name() + "' has no NetIdentity");
        return false;
    }
    if (!active_) {
        w.log().Error("Spawn: the server is not active (object '" + go->name() + "')");
        return false;
    }
    // The number alone proves nothing: after Shutdown clears the table an object still carries its
    // old id. It is then treated as new and given another one.
    if (id->netId_ != 0 && sys_.FindObject(id->netId_) == id) return true;  // already spawned
    // A spawn message names the object by scene id or asset id. With neither, a client could not
    // tell what to create.
    if (id->assetId == 0 && id->sceneId_ == 0) {
        w.log().Error("Spawn: object '" + go->name() + "' has no asset id; register its template for spawning");
        return false;
    }
    id->netId_ = sys_.AssignNetId();
    sys_.objects_.Set(id->netId_, id);
    id->isServer_ = true;
    sys_.RoutesChanged();
    if (id->sceneId_ != 0 && !go->activeSelf()) go->SetActive(true);  // a placed object held until now
    // The server callbacks run before the object is shown, so field values they set are part of
    // the first state that WriteSpawn sends.
    sys_.StartOnServer(id);
    // The list is copied with shared ownership because showing the object may run callbacks that
    // add or remove connections. The host's own client comes last, so messages its callbacks send
    // on channel 0 queue behind the spawn for remote peers.
    std::vector<std::shared_ptr<NetConnection>> targets = connections_;
    if (local_) targets.push_back(local_);
    for (auto& c : targets)
        if (c->isReady) sys_.ShowTo(id, c.get());
    return true;
}

namespace {
// Finds the shared pointer for a raw connection, since an identity keeps its owner as a weak
// pointer and needs shared ownership to start from. Null means the connection is not a remote one
// of this server.
std::shared_ptr<NetConnection> SharedOf(const NetServer& s, NetConnection* conn) {
    if (!conn) return nullptr;
    if (s.localConnection() == conn) return nullptr;  // filled in by the caller
    for (auto& c : s.connections())
        if (c.get() == conn) return c;
    return nullptr;
}
}  // namespace

// Makes a connection the owner of an object. A new object gets its owner first and Spawn then
// announces both; for one already spawned, authority moves from the old owner to the new one.
bool NetServer::SpawnWithClientAuthority(GameObject* go, NetConnection* owner) {
    World& w = *sys_.world();
    NetIdentity* id = go ? go->GetComponent<NetIdentity>() : nullptr;
    // A null owner ends up refused either way: it matches local_ only when there is no host pair,
    // and then local_ is null too.
    std::shared_ptr<NetConnection> shared = owner == local_.get() ? local_ : SharedOf(*this, owner);
    if (!id || !shared) {
        w.log().Error("SpawnWithClientAuthority: no object or no such connection");
        return false;
    }
    bool wasSpawned = id->netId_ != 0 && sys_.FindObject(id->netId_) == id;
    // The old owner has to be read before SetOwner replaces it, or nobody could be told that
    // authority was lost.
    std::shared_ptr<NetConnection> previous = id->owner_.lock();
    id->SetOwner(shared);
    sys_.RoutesChanged();
    if (!wasSpawned) return Spawn(go);
    if (previous == shared) return true;
    // Already spawned: the previous owner loses authority, the new one gains it.
    NetWriter lost;
    lost.WritePacked(id->netId_);
    lost.WriteBool(false);
    if (previous && !previous->isLocal() && previous->isReady) previous->Send(NetMsg::Authority, lost, 0);
    // Here hasAuthority_ is the authority of this process itself, which StartOnServer gives to
    // objects that have no owner or belong to the host's client. It ends here without a message,
    // as no remote peer held it.
    if (id->hasAuthority_)
        for (NetworkBehaviour* b : id->behaviours()) b->OnStopAuthority();
    id->hasAuthority_ = false;
    sys_.RoutesChanged();
    // The host's client gains authority directly on the shared object. A remote owner gets a
    // message if it is ready; otherwise ShowTo tells it about its ownership when it becomes ready.
    if (owner->isLocal()) {
        id->hasAuthority_ = true;
        sys_.RoutesChanged();
        for (NetworkBehaviour* b : id->behaviours()) b->OnStartAuthority();
    } else if (owner->isReady) {
        NetWriter m;
        m.WritePacked(id->netId_);
        m.WriteBool(true);
        owner->Send(NetMsg::Authority, m, 0);
    }
    return true;
}

void NetServer::SpawnObjects() {
    if (!active_) {
        sys_.world()->log().Error("SpawnObjects: the server is not active");
        return;
    }
    auto& placed = sys_.world()->Static<detail::NetSceneObjects>();
    // Works on a copy because spawning activates objects and runs callbacks that may change the
    // held list.
    std::vector<Handle<NetIdentity>> held = placed.held;
    for (auto& h : held) {
        NetIdentity* id = h.get();
        if (!id || id->netId_ != 0) continue;
        Spawn(id->gameObject());
    }
    // Dead entries and those that now have a network id leave the list. An object whose spawn
    // failed keeps id 0 and is tried again on the next call.
    std::erase_if(placed.held, [](const Handle<NetIdentity>& h) { return !h || h->netId() != 0; });
}

// Gives a connection a player object under a controller id and spawns it. Owner and controller id
// must be set before Spawn, because ShowTo reads them to decide whether to send an Owner message.
bool NetServer::AddPlayerForConnection(NetConnection* conn, GameObject* go, int16_t playerControllerId) {
    World& w = *sys_.world();
    NetIdentity* id = go ? go->GetComponent<NetIdentity>() : nullptr;
    std::shared_ptr<NetConnection> shared = conn && conn == local_.get() ? local_ : SharedOf(*this, conn);
    if (!id || !shared) {
        w.log().Error("AddPlayerForConnection: the player object has no NetIdentity or the connection is unknown");
        return false;
    }
    // A controller id from 0 up may be used once per connection. If a connection has object A with
    // id 0, object B with id 0 is refused, B with id 1 is accepted, and A itself may be passed
    // again. Negative ids are not compared.
    for (NetIdentity* other : sys_.objects()) {
        if (other != id && other->connectionToClient() == conn && other->playerControllerId_ == playerControllerId &&
            other->playerControllerId_ >= 0) {
            w.log().Error("AddPlayerForConnection: connection " + Num(conn->connectionId) +
                          " already has a player with controller id " + Num(playerControllerId));
            return false;
        }
    }
    id->SetOwner(shared);
    id->playerControllerId_ = playerControllerId;
    sys_.RoutesChanged();
    return Spawn(go);
}

// An object without a NetIdentity is unknown to the peers, so it is destroyed in its World and
// nothing is sent.
void NetServer::Destroy(GameObject* go) {
    if (!go) return;  // already gone
    NetIdentity* id = go->GetComponent<NetIdentity>();
    if (!id) {
        go->world()->Destroy(go);
        return;
    }
    sys_.ServerDestroy(id);
}

// Covers whatever the connection owns, including objects spawned with client authority and not
// just players. The snapshot from objects() allows ServerDestroy to remove table entries during
// the walk.
void NetServer::DestroyPlayersForConnection(NetConnection* conn) {
    if (!conn) return;
    for (NetIdentity* id : sys_.objects())
        if (id->connectionToClient() == conn) sys_.ServerDestroy(id);
}

// Reaches connections that are not ready as well. The copied list stays valid if a send runs
// handlers that change the server's connections.
void NetServer::SendToAll(uint16_t type, const NetWriter& body, int channel) {
    std::vector<std::shared_ptr<NetConnection>> targets = connections_;
    if (local_) targets.push_back(local_);
    for (auto& c : targets) c->Send(type, body, channel);
}

// Readiness is tested as each connection is reached, so one that an earlier send made unready is
// skipped.
void NetServer::SendToReady(uint16_t type, const NetWriter& body, int channel) {
    std::vector<std::shared_ptr<NetConnection>> targets = connections_;
    if (local_) targets.push_back(local_);
    for (auto& c : targets)
        if (c->isReady) c->Send(type, body, channel);
}

// Adopts a connection and treats it as connected at once. The system pointer and the channel
// writers are set before onConnect, so that callback can already send. Nothing happens on a client
// that StartClient has not attached to a system.
void NetClient::ConnectWith(std::shared_ptr<NetConnection> conn) {
    if (!conn || !sys_) return;
    conn_ = std::move(conn);
    sys_->RoutesChanged();
    conn_->system_ = sys_;
    conn_->serverSide_ = false;
    conn_->isConnected = true;
    if (conn_->pending_.size() != conn_->topology.channels.size())
        conn_->pending_.assign(conn_->topology.channels.size(), {});
    // Zero makes the first SendPings send a ping right away. Clearing disconnectReported_ allows
    // one onDisconnect report for this new connection.
    nextPing_ = 0;
    rttMs_ = 0;
    disconnectReported_ = false;
    if (onConnect) onConnect(conn_.get());
}

// After conn_ is reset PollConnections has nothing to look at, so a client that closes its own
// connection gets no onDisconnect report from there.
void NetClient::Disconnect() {
    if (!conn_) return;
    conn_->Disconnect();
    conn_->system_ = nullptr;
    conn_.reset();
    if (sys_) sys_->RoutesChanged();
}

// Handlers belong to this client object and go when ShutdownClient releases it; a client started
// later has its own table.
void NetClient::RegisterHandler(uint16_t type, NetHandler handler) {
    handlers_[type] = std::make_shared<const NetHandler>(std::move(handler));
}
void NetClient::UnregisterHandler(uint16_t type) { handlers_.erase(type); }

bool NetClient::Send(uint16_t type, const NetWriter& body, int channel) {
    return conn_ && conn_->Send(type, body, channel);
}

bool NetClient::SendString(uint16_t type, const std::string& text, int channel) {
    return conn_ && conn_->SendString(type, text, channel);
}

// Takes ownership of the given client, or makes a plain one for null, after shutting down the
// previous one. The returned pointer is good until ShutdownClient or the next StartClient. The
// client has no connection until ConnectWith.
NetClient* NetSystem::StartClient(std::unique_ptr<NetClient> client) {
    if (client_) ShutdownClient();
    client_ = client ? std::move(client) : std::make_unique<NetClient>();
    client_->sys_ = this;
    spawnFinished_ = false;
    return client_.get();
}

// Builds the host pair: two connections in one process, both with id 0 and the server's channels.
// The server owns one end and the client the other, while their local_ pointers to each other own
// nothing, so the ends are taken down together in ShutdownClient.
NetClient* NetSystem::StartLocalClient() {
    if (!server_.active()) {
        world()->log().Error("StartLocalClient: the server is not active");
        return nullptr;
    }
    NetClient* c = StartClient();
    auto serverEnd = std::make_shared<NetConnection>();
    auto clientEnd = std::make_shared<NetConnection>();
    serverEnd->Initialize("localClient", 0, 0, server_.topology());
    clientEnd->Initialize("localServer", 0, 0, server_.topology());
    serverEnd->local_ = clientEnd.get();
    clientEnd->local_ = serverEnd.get();
    serverEnd->system_ = this;
    serverEnd->serverSide_ = true;
    serverEnd->isConnected = true;
    // The server's end must be in place before ConnectWith, whose onConnect callback may already
    // call Ready and need the server to answer.
    server_.local_ = serverEnd;
    c->ConnectWith(clientEnd);
    return c;
}

void NetSystem::ShutdownClient() {
    if (!client_) return;
    // Asked before Disconnect, which resets the client's connection and with it the knowledge of
    // what kind it was.
    bool local = client_->isLocal();
    client_->Disconnect();
    for (NetIdentity* id : objects()) {
        id->isClient_ = false;
        id->startedClient_ = false;
        id->isLocalPlayer_ = false;
        // On a host the server's objects stay and lose just their client flags. The others leave
        // the table before they are destroyed, so OnIdentityDestroyed finds nothing more to do for
        // them.
        if (!id->isServer_) {
            objects_.Erase(id->netId_);
            world()->Destroy(id->gameObject());
        }
    }
    localPlayer_.reset();
    pendingOwners_.clear();
    if (local) server_.local_.reset();
    client_.reset();
    spawnFinished_ = false;
    RoutesChanged();
}

// Tells the server that this client wants its objects. A null argument stands for the client's
// current connection, and a connection that is already ready returns true without a second
// message.
bool NetSystem::Ready(NetConnection* conn) {
    // The server's end of the host's own pair stands for the host's client.
    if (conn && conn == server_.local_.get() && client_) conn = client_->connection();
    if (!conn && client_) conn = client_->connection();
    if (!conn) {
        world()->log().Error("Ready() called with no connection to the server");
        return false;
    }
    if (conn->isReady) return true;
    // The flag goes first because on the host pair the server may handle the message before Send
    // returns, and spawn callbacks running then should already find ready() true.
    conn->isReady = true;
    conn->Send(NetMsg::Ready, nullptr, 0, 0);
    return true;
}

bool NetSystem::ready() const { return client_ && client_->connection() && client_->connection()->isReady; }

bool NetSystem::RegisterTemplate(GameObject* tmpl) {
    if (!tmpl) {
        world()->log().Error("RegisterTemplate: the template is null");
        return false;
    }
    NetIdentity* id = tmpl->GetComponent<NetIdentity>();
    if (!id) {
        world()->log().Error("RegisterTemplate: template '" + tmpl->name() + "' has no NetIdentity");
        return false;
    }
    // The asset id is what a spawn message carries, so both ends must arrive at the same number.
    // Left at 0 it is derived from the template's name, which then has to be the same on server
    // and client.
    if (id->assetId == 0) id->assetId = NetHash(tmpl->name());
    auto it = templates_.find(id->assetId);
    // Registering the same template again is fine, and so is taking the place of one that has been
    // destroyed. A second live template with the same id is refused, as a spawn could not tell
    // them apart.
    if (it != templates_.end() && it->second.get() != tmpl && it->second) {
        world()->log().Error("RegisterTemplate: templates '" + it->second->name() + "' and '" + tmpl->name() +
                             "' have the same asset id " + Num(id->assetId));
        return false;
    }
    templates_[id->assetId] = tmpl;
    return true;
}

GameObject* NetSystem::FindTemplate(uint32_t assetId) const {
    auto it = templates_.find(assetId);
    return it == templates_.end() ? nullptr : it->second.get();
}

// Index of the first entry whose id is not below netId, relying on the sorted order. With ids 2, 5
// and 9, asking for 5 gives 1, for 6 gives 2, and for 10 gives 3, the size of the table.
size_t NetObjectTable::LowerBound(uint32_t netId) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), netId,
                               [](const Entry& e, uint32_t id) { return e.netId < id; });
    return static_cast<size_t>(it - entries_.begin());
}

// Null means either that the id is not in the table or that its identity has died while the entry
// remained.
NetIdentity* NetObjectTable::Search(uint32_t netId) const {
    size_t i = LowerBound(netId);
    return i < entries_.size() && entries_[i].netId == netId ? entries_[i].identity.get() : nullptr;
}

// Keeps the entries sorted. With ids 2, 5 and 9, setting 12 appends without a search, 6 goes in at
// index 2, and 5 replaces the identity in place. The version rises in each case, which makes the
// stored command routes of the connections stale.
void NetObjectTable::Set(uint32_t netId, NetIdentity* id) {
    ++version_;
    if (entries_.empty() || entries_.back().netId < netId) {
        entries_.push_back({netId, id});
        return;
    }
    size_t i = LowerBound(netId);
    if (i < entries_.size() && entries_[i].netId == netId) entries_[i].identity = id;
    else entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), Entry{netId, id});
}

// An unknown id leaves the version alone. A removal moves later entries down by one, so an index
// kept across it must be looked up again, as SendUpdates does.
void NetObjectTable::Erase(uint32_t netId) {
    size_t i = LowerBound(netId);
    if (i == entries_.size() || entries_[i].netId != netId) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    ++gone_;
    ++version_;
}

// Returns a snapshot without dead entries, so a caller may spawn or erase while walking it, where
// iterating the table itself would break.
std::vector<NetIdentity*> NetSystem::objects() const {
    std::vector<NetIdentity*> out;
    out.reserve(objects_.entries().size());
    for (const auto& e : objects_.entries())
        if (NetIdentity* id = e.identity.get()) out.push_back(id);
    return out;
}

void NetSystem::DestroyAllClientObjects() {
    for (NetIdentity* id : objects()) {
        // On a host, objects the server holds are shared with the client and must outlive this.
        if (id->isServer_) continue;
        objects_.Erase(id->netId_);
        world()->Destroy(id->gameObject());
    }
    localPlayer_.reset();
}

// The member pointer picks the counter: passing &NetDropCounts::refused raises total and refused
// by one. These are the system's sums, separate from the counts on each connection.
void NetSystem::CountDrop(uint64_t NetDropCounts::*reason) {
    ++drops_.total;
    ++(drops_.*reason);
}

// Polling comes first, so a connection found closed in this frame is not sent a ping.
void NetSystem::OnFrameBegin() {
    PollConnections();
    SendPings();
}

// Updates are queued before the flush; the other way round, changed fields would wait for a later
// flush.
void NetSystem::OnFrameEnd() {
    SendUpdates();
    FlushAll();
}

void NetSystem::PollConnections() {
    if (server_.active()) {
        // Handlers run by Poll may add or remove connections, so the loop uses a copy. One that an
        // earlier handler removed has its system_ cleared and is skipped.
        std::vector<std::shared_ptr<NetConnection>> conns = server_.connections_;
        for (auto& c : conns)
            if (c->isConnected && c->system_ == this) c->Poll();
        for (auto& c : conns)
            if (!c->isConnected) ServerDisconnected(c.get());
    }
    if (client_ && client_->conn_ && !client_->isLocal()) {
        // Holds the connection through its own Poll. Afterwards client_ and conn_ are tested
        // again, since a handler may have shut the client down or connected it elsewhere.
        std::shared_ptr<NetConnection> c = client_->conn_;
        if (c->isConnected) c->Poll();
        if (!c->isConnected && client_ && client_->conn_ == c && !client_->disconnectReported_) {
            // Set before the callback, which may destroy the client; a connection that stays
            // closed is thus reported once and not on each frame.
            client_->disconnectReported_ = true;
            if (client_->onDisconnect) client_->onDisconnect(c.get());
        }
    }
}

// Handles a lost peer while it is still registered, and removes it afterwards. An onDisconnect
// callback replaces the default clean-up, so it has to call DestroyPlayersForConnection itself if
// the peer's objects are to go.
void NetSystem::ServerDisconnected(NetConnection* conn) {
    auto& list = server_.connections_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == conn; });
    if (it == list.end()) return;
    std::shared_ptr<NetConnection> keep = *it;
    if (server_.onDisconnect) server_.onDisconnect(conn);
    else server_.DestroyPlayersForConnection(conn);
    server_.RemoveExternalConnection(conn);
}

// Measures the round trip with a stamp in milliseconds that the server sends back unchanged: at
// 12.5 seconds of unscaled time the stamp is 12500. The host pair is left out.
void NetSystem::SendPings() {
    if (!client_ || !client_->isConnected() || client_->isLocal()) return;
    double now = world()->clock().unscaledTime;
    if (now < client_->nextPing_) return;
    client_->nextPing_ = now + client_->pingInterval;
    NetWriter w;
    w.WriteU32(static_cast<uint32_t>(now * 1000.0));
    client_->conn_->Send(NetMsg::Ping, w, 0);
}

void NetSystem::SendUpdates() {
    if (!server_.active()) return;
    NetWriter w;
    // By id, the next one found again after each: serialising or sending may spawn or destroy objects.
    const auto& objects = objects_.entries();
    for (size_t i = 0; i < objects.size();) {
        // The id is the place in the walk, not the index. With ids 2, 5 and 9, the search after 5
        // is for 6 and finds 9, even if 5 was erased meanwhile, or 7 if that was added.
        const uint32_t netId = objects[i].netId;
        if (NetIdentity* id = objects[i].identity.get(); id && id->isServer_) SendUpdate(id, netId, w);
        // Adding one to the highest id would wrap to 0 and start the walk over.
        if (netId == UINT32_MAX) break;
        i = objects_.LowerBound(netId + 1);
    }
}

void NetSystem::SendUpdate(NetIdentity* id, uint32_t netId, NetWriter& w) {
    bool dirty = false;
    for (NetworkBehaviour* b : id->networkBehaviours()) dirty |= b->syncVarDirtyBits() != 0;
    if (!dirty) return;
    std::vector<NetworkBehaviour*> bs = id->behaviours();
    w.Clear();
    w.WritePacked(netId);
    // Each behaviour writes its part, changed or not, because ReadState gives the bytes to the
    // behaviours in order with nothing to mark where one ends.
    for (NetworkBehaviour* b : bs) b->OnSerialize(w, false);
    for (auto& c : server_.connections_)
        if (c->isReady) c->Send(NetMsg::SyncUpdate, w, 0);
    // The bits are cleared even if no connection was ready. A client that becomes ready later gets
    // the complete state with its spawn message, and the host's client reads the shared object.
    for (NetworkBehaviour* b : bs) b->ClearAllDirtyBits();
}

void NetSystem::FlushAll() {
    for (auto& c : server_.connections_) c->Flush();
    if (client_ && client_->conn_) client_->conn_->Flush();
}

// Handles one frame in the right World. A command for a server that is not active is ignored
// without being counted as a drop.
void NetSystem::HandleFrame(NetConnection* conn, uint16_t type, const uint8_t* body, size_t size, int channel) {
    // Frames are handled inside their World's frame or scope; the scope is made only when it is not.
    if (World::Current() == world()) {
        if (type == NetMsg::Command && conn->serverSide_) {
            // Commands, most of what a client sends, are read without the record of a message.
            if (server_.active()) ReceiveCommand(conn, body, size);
            return;
        }
        Dispatch(conn, type, body, size, channel);
        return;
    }
    World::Scope scope(world());
    Dispatch(conn, type, body, size, channel);
}

// The World scope is entered once for the whole packet instead of once per frame.
void NetSystem::ReceiveFrames(NetConnection* conn, FrameReader& frames, int channel) {
    if (World::Current() == world()) {
        ReceiveFramesInScope(conn, frames, channel);
        return;
    }
    World::Scope scope(world());
    ReceiveFramesInScope(conn, frames, channel);
}

void NetSystem::ReceiveFramesInScope(NetConnection* conn, FrameReader& frames, int channel) {
    uint16_t type;
    const uint8_t* body;
    size_t size;
    while (frames.Next(type, body, size)) {
        ++conn->messagesReceived;
        // A rise in this total tells that the message was already dropped with a reason of its
        // own. The general malformed drop is added only when it has not risen, so one bad message
        // is not counted twice.
        const uint64_t before = conn->drops.total;
        // Commands, most of what a client sends, are read without the record of a message.
        if (type == NetMsg::Command && conn->serverSide_) {
            if (server_.active()) {
                NetReader r(body, size);
                OnCommandMessage(conn, r);
                if (r.failed() && conn->drops.total == before) DropMalformed(conn, NetMsg::Command, size);
            }
        } else {
            Dispatch(conn, type, body, size, channel);
        }
        // A message without a drop ends the run of bad ones: after 63 drops in a row and one good
        // message, counting towards dropLimit starts from 0 again.
        if (conn->drops.total == before) conn->dropsInRow_ = 0;
        // A handler may close the connection or take it from this World.
        if (!conn->isConnected || conn->system_ != this) return;
    }
}

// False passes the message on to the game's handlers. Types meant for a client, such as Spawn, get
// the same answer, so on the server they are dropped as unknown unless the game registered them.
bool NetSystem::HandleServerMessage(NetMessage& m) {
    switch (m.type) {
        case NetMsg::Ready: OnReadyMessage(m); return true;
        case NetMsg::Ping: OnPingMessage(m); return true;
        default: return false;
    }
}

// True means the type was recognised, even if the body turns out malformed; Dispatch checks the
// reader afterwards.
bool NetSystem::HandleClientMessage(NetMessage& m) {
    switch (m.type) {
        case NetMsg::Rpc: OnRpcMessage(m); return true;
        case NetMsg::Spawn: OnSpawnMessage(m, false); return true;
        case NetMsg::SpawnScene: OnSpawnMessage(m, true); return true;
        case NetMsg::SpawnStarted: spawnFinished_ = false; return true;
        case NetMsg::SpawnFinished: spawnFinished_ = true; return true;
        case NetMsg::Destroy: OnDestroyMessage(m); return true;
        case NetMsg::Owner: OnOwnerMessage(m); return true;
        case NetMsg::Authority: OnAuthorityMessage(m); return true;
        case NetMsg::SyncUpdate: OnSyncUpdateMessage(m); return true;
        // Clearing the flag lets a later Ready send its message again instead of returning early.
        case NetMsg::NotReady: m.connection->isReady = false; return true;
        case NetMsg::Pong: OnPongMessage(m); return true;
        default: return false;
    }
}

// Routes one message by the side its connection stands on. Built-in types are tried first, so a
// game handler cannot replace them. A client-side connection with no client has no handlers at
// all, and its messages are dropped as unknown.
void NetSystem::Dispatch(NetConnection* conn, uint16_t type, const uint8_t* body, size_t size, int channel) {
    if (conn->serverSide_ && !server_.active()) return;
    if (type == NetMsg::Command && conn->serverSide_) {
        ReceiveCommand(conn, body, size);
        return;
    }
    NetMessage m;
    m.type = type;
    m.connection = conn;
    m.channel = channel;
    m.reader = NetReader(body, size);
    uint64_t before = conn->drops.total;
    // The layer's own messages go straight to their handlers; the game's through its table.
    bool handled = false;
    const std::unordered_map<uint16_t, std::shared_ptr<const NetHandler>>* custom = nullptr;
    if (conn->serverSide_) {
        handled = HandleServerMessage(m);
        custom = &server_.handlers_;
    } else if (client_) {
        handled = HandleClientMessage(m);
        custom = &client_->handlers_;
    }
    if (!handled && custom) {
        if (auto it = custom->find(type); it != custom->end()) {
            std::shared_ptr<const NetHandler> handler = it->second;  // the handler may register or remove handlers
            (*handler)(m);
            handled = true;
        }
    }
    if (!handled) {
        conn->Drop(&NetDropCounts::unknownType, "unknown message type " + Num(type));
        return;
    }
    // Handlers just return when a read fails and leave the counting to this line. Bytes left
    // unread are not treated as an error here.
    if (m.reader.failed() && conn->drops.total == before) DropMalformed(conn, type, size);
}

void NetSystem::ReceiveCommand(NetConnection* conn, const uint8_t* body, size_t size) {
    NetReader r(body, size);
    uint64_t before = conn->drops.total;
    OnCommandMessage(conn, r);
    if (r.failed() && conn->drops.total == before) DropMalformed(conn, NetMsg::Command, size);
}

void NetSystem::DropMalformed(NetConnection* conn, uint16_t type, size_t size) {
    conn->Drop(&NetDropCounts::malformed, "message of type " + Num(type) + " is malformed (" + Num(size) +
                                              " bytes; a value runs past its end)");
}

// Passes a message between the ends of the host pair without a transport. Messages sent while one
// is being handled wait their turn: if handling A sends B and C, A finishes first, then B and C
// run in that order, so handlers do not nest.
void NetSystem::DeliverLocal(NetConnection* to, uint16_t type, const uint8_t* body, size_t size, int channel) {
    if (deliveringLocal_) {
        // The body is copied because it points into the sender's memory, which may be reused
        // before the queue is worked off.
        localQueue_.push_back({to, type, std::vector<uint8_t>(body, body + size), channel});
        return;
    }
    deliveringLocal_ = true;
    to->HandleFrame(type, body, size, channel);
    while (!localQueue_.empty()) {
        // Moved out and popped before it is handled, since the handler may append to the same
        // queue.
        LocalMessage m = std::move(localQueue_.front());
        localQueue_.pop_front();
        // The pair may have been taken down by an earlier message.
        bool alive = (server_.local_ && m.to == server_.local_.get()) ||
                     (client_ && client_->conn_ && m.to == client_->conn_.get());
        if (alive) m.to->HandleFrame(m.type, m.body.data(), m.body.size(), m.channel);
    }
    deliveringLocal_ = false;
}

// Nested uses get different writers by their position in the list. They are held by pointer, so a
// reference handed out earlier stays valid when the list grows.
NetWriter& NetSystem::AcquireWriter() {
    if (writersInUse_ == writers_.size()) writers_.push_back(std::make_unique<NetWriter>());
    NetWriter& w = *writers_[writersInUse_++];
    w.Clear();
    return w;
}

const NetIdIndex* NetSystem::idIndex() {
    // A failed lookup is not remembered and is tried again on the next call. Callers treat a null
    // index as an unknown call.
    if (!index_) index_ = FindNetIdIndex(world()->types().Find<NetworkBehaviour>());
    return index_;
}

// Depth counts from 1: depth 1 is the first store, and 0 would index before the list. Stores are
// held by pointer, so growing the list does not move those in use.
NetArgStore& NetSystem::NestedStrings(size_t depth) {
    while (nestedStrings_.size() < depth) nestedStrings_.push_back(std::make_unique<NetArgStore>());
    return *nestedStrings_[depth - 1];
}

bool NetSystem::RefuseInactive(const NetCallInfo& call) {
    if (call.kind == NetCallKind::Command) world()->log().Error("Command " + call.name + " called on client.");
    else world()->log().Error("RPC " + call.name + " called on server.");
    return false;
}

NetworkBehaviour* NetIdentity::ReceiverOf(const NetCallInfo& call) {
    // The last receiver is kept by its place among the object's components; the component found there
    // must still be the same one of the same class (components are only appended, so the first match stays
    // first until a component before it goes).
    const auto& comps = gameObject()->components();
    // The call is compared by its address, not its id, and the index is checked because components
    // may have been removed since.
    if (receiverCall_ == &call && receiverIndex_ < comps.size()) {
        Component* c = comps[receiverIndex_].get();
        // The component comes from the live list, so the remembered pointer is compared but not
        // followed. The class is compared too, as a new component may occupy the address of an old
        // one.
        if (c == receiver_ && c->typeInfo() == receiverType_) return static_cast<NetworkBehaviour*>(c);
    }
    return FindReceiver(call);
}

// A call names an object but no component, so the first one in component order that is of the
// owner class or a subclass receives it. When none fits, the remembered receiver stays as it was.
NetworkBehaviour* NetIdentity::FindReceiver(const NetCallInfo& call) {
    // The owner class is a networked class, so a component of it (or of a subclass) is a NetworkBehaviour.
    const auto& comps = gameObject()->components();
    for (size_t i = 0; i < comps.size(); ++i) {
        Component* c = comps[i].get();
        if (c->typeInfo() && c->typeInfo()->IsA(call.owner)) {
            receiverCall_ = &call;
            receiverIndex_ = i;
            receiver_ = c;
            receiverType_ = c->typeInfo();
            return static_cast<NetworkBehaviour*>(c);
        }
    }
    return nullptr;
}

// A command starts with its call id and network id, followed by the arguments. The sender must own
// the object, and each refusal is recorded with its reason, except a read past the end, which the
// caller counts.
void NetSystem::OnCommandMessage(NetConnection* conn, NetReader& r) {
    uint32_t callId = r.ReadPacked();
    uint32_t netId = r.ReadPacked();
    if (r.failed()) return;
    // A client usually sends the same command on the same object again: its object and receiver are
    // taken from the connection's last one while they are alive and the table is unchanged; the checks
    // of the sender's right to it are made every time.
    NetConnection::LastCommand& route = conn->lastCommand_;
    // Testing route.call matters for a fresh record, whose zero ids and zero version could
    // otherwise match a message.
    if (route.callId == callId && route.netId == netId && route.tableVersion == objects_.version() && route.call) {
        const World& w = *world();
        NetIdentity* id = Resolved(w, route.identity);
        NetworkBehaviour* target = id ? Resolved(w, route.target) : nullptr;
        // When any of these checks fails, the code goes on to the full lookup below, which finds
        // the exact reason for the refusal.
        if (target && id->isServer_ && id->IsOwnedBy(conn)) {
            const NetCallInfo* call = route.call;
            if (InvokeCommand(*call, target, r, conn) || r.failed()) return;
            return RefuseCommand(conn, CommandRefusal::Arguments, callId, netId, call, r);
        }
    }
    NetIdentity* id = FindObject(netId);
    if (!id || !id->isServer_) return RefuseCommand(conn, CommandRefusal::UnknownObject, callId, netId, nullptr, r);
    const NetIdIndex* index = idIndex();
    const NetCallInfo* call = index ? index->Find(callId) : nullptr;
    NetworkBehaviour* target = call && call->kind == NetCallKind::Command ? id->ReceiverOf(*call) : nullptr;
    if (!target) return RefuseCommand(conn, CommandRefusal::UnknownCall, callId, netId, nullptr, r);
    if (!id->IsOwnedBy(conn)) return RefuseCommand(conn, CommandRefusal::NotOwner, callId, netId, call, r);
    // The route is stored before the command runs. The command may spawn or destroy objects, and a
    // version read after it would vouch for pointers found before the change.
    route.callId = callId;
    route.netId = netId;
    route.tableVersion = objects_.version();
    route.call = call;
    route.identity = id;
    route.target = target;
    if (InvokeCommand(*call, target, r, conn) || r.failed()) return;
    RefuseCommand(conn, CommandRefusal::Arguments, callId, netId, call, r);
}

void NetSystem::RefuseCommand(NetConnection* conn, CommandRefusal why, uint32_t callId, uint32_t netId,
                              const NetCallInfo* call, const NetReader& r) {
    switch (why) {
        case CommandRefusal::UnknownObject:
            conn->Drop(&NetDropCounts::unknownObject, "command for unknown network id " + Num(netId));
            return;
        case CommandRefusal::UnknownCall:
            conn->Drop(&NetDropCounts::unknownCall, "no command with id " + Num(callId) + " on object " + Num(netId));
            return;
        case CommandRefusal::NotOwner:
            conn->Drop(&NetDropCounts::refused, "command " + call->name + " for object " + Num(netId) +
                                                    " refused: connection " + Num(conn->connectionId) +
                                                    " does not own it");
            return;
        case CommandRefusal::Arguments:
            // The arguments could be read but the call was not made. Bytes left over mean the
            // sender wrote more than the command takes: 6 bytes for a command that reads 4 are
            // reported as 2 after its arguments. With none left, the call itself refused.
            if (r.remaining() != 0)
                conn->Drop(&NetDropCounts::malformed, "command " + call->name + " refused: " + Num(r.remaining()) +
                                                          " bytes after its arguments");
            else
                conn->Drop(&NetDropCounts::refused, "command " + call->name + " refused");
            return;
    }
}

// The client's side of a remote call. Ownership is not checked, since the message comes from the
// server. An id that belongs to a command is reported as unknown, because the kind has to match as
// well.
void NetSystem::OnRpcMessage(NetMessage& m) {
    uint32_t callId = m.reader.ReadPacked();
    uint32_t netId = m.reader.ReadPacked();
    if (m.reader.failed()) return;
    NetIdentity* id = FindObject(netId);
    if (!id) {
        m.connection->Drop(&NetDropCounts::unknownObject, "remote call for unknown network id " + Num(netId));
        return;
    }
    const NetIdIndex* index = idIndex();
    const NetCallInfo* call = index ? index->Find(callId) : nullptr;
    NetworkBehaviour* target = call && call->kind == NetCallKind::Rpc ? id->ReceiverOf(*call) : nullptr;
    if (!target) {
        m.connection->Drop(&NetDropCounts::unknownCall,
                           "no remote call with id " + Num(callId) + " on object " + Num(netId));
        return;
    }
    // If the arguments ran past the end, Dispatch counts the message as malformed, so here only
    // other refusals are recorded.
    if (!InvokeCall(*call, target, m.reader) && !m.reader.failed())
        m.connection->Drop(&NetDropCounts::refused, "remote call " + call->name + " refused");
}

// The body goes out as it is, so it must already start with the call id and network id that
// OnRpcMessage reads.
void NetSystem::SendRpc(NetIdentity* id, const NetCallInfo& call, const NetWriter& body) {
    (void)id;
    // Remote peers first: a call the host's own copy sends on while handling this one must not overtake
    // it on the wire. By index: a send that hands a full packet to its transport may run handlers that
    // change the list.
    for (size_t i = 0; i < server_.connections_.size(); ++i)
        if (NetConnection* c = server_.connections_[i].get(); c->isReady) c->Send(NetMsg::Rpc, body, call.channel);
    // The local share keeps the host's end alive if handling the call shuts the client down.
    if (std::shared_ptr<NetConnection> local = server_.local_; local && local->isReady)
        local->Send(NetMsg::Rpc, body, call.channel);
}

void NetSystem::OnReadyMessage(NetMessage& m) { server_.SetClientReady(m.connection); }

// Returns the stamp unchanged on the channel it came in on, so the two clocks need not agree.
void NetSystem::OnPingMessage(NetMessage& m) {
    uint32_t stamp = m.reader.ReadU32();
    if (m.reader.failed()) return;
    NetWriter w;
    w.WriteU32(stamp);
    m.connection->Send(NetMsg::Pong, w, m.channel);
}

void NetSystem::OnPongMessage(NetMessage& m) {
    uint32_t stamp = m.reader.ReadU32();
    if (m.reader.failed() || !client_) return;
    auto now = static_cast<uint32_t>(world()->clock().unscaledTime * 1000.0);
    // An answer from the future is not ours: keep the last reading.
    if (stamp > now) return;
    // Both times come from this client's clock: a stamp of 12500 answered at 12580 gives 80. The
    // cap of 2^30 keeps an arbitrary stamp from giving a difference that does not fit an int.
    client_->rttMs_ = static_cast<int>(std::min<uint32_t>(now - stamp, 1u << 30));
}

// Runs OnStartServer once per object until Shutdown clears the flag. The flag is set before the
// callbacks, so a nested call does not repeat them.
void NetSystem::StartOnServer(NetIdentity* id) {
    if (id->startedServer_) return;
    id->startedServer_ = true;
    // This process has authority over objects that no live connection owns and over those of the
    // host's own client. A remote owner leaves it false.
    id->hasAuthority_ = id->owner_.expired() || id->owner_.lock() == server_.local_;
    RoutesChanged();
    for (NetworkBehaviour* b : id->behaviours()) b->OnStartServer();
}

// Writes the fields in the order OnSpawnMessage reads them: id, key, position, rotation, then the
// state with its length. The message type tells whether the key is a scene id or an asset id.
void NetSystem::WriteSpawn(NetIdentity* id, NetWriter& w, uint16_t& type) const {
    type = id->sceneId_ ? NetMsg::SpawnScene : NetMsg::Spawn;
    w.WritePacked(id->netId_);
    w.WritePacked(id->sceneId_ ? id->sceneId_ : id->assetId);
    Transform* t = id->transform();
    w.WriteVector3(t->position());
    w.WriteQuaternion(t->rotation());
    // The state needs its own writer because its length goes in front. With that length the
    // receiver can confine the behaviours to their own bytes.
    NetWriter state;
    for (NetworkBehaviour* b : id->behaviours()) b->OnSerialize(state, true);
    w.WritePacked(static_cast<uint32_t>(state.size()));
    w.WriteBytes(state.data(), state.size());
}

// Makes a spawned object known to one connection. For the host's client that means setting flags
// on the shared object; for a remote peer it means messages on channel 0, whose order matters.
void NetSystem::ShowTo(NetIdentity* id, NetConnection* conn) {
    bool owned = id->connectionToClient() == conn;
    if (conn->isLocal()) {
        // The host's own client shares the server's object.
        id->isClient_ = true;
        if (owned) {
            id->hasAuthority_ = true;
            if (id->playerControllerId_ >= 0) id->isLocalPlayer_ = true;
        }
        RoutesChanged();
        StartOnClient(id);
        return;
    }
    // A player's Owner message goes ahead of the spawn, so the client knows the object is its
    // player when it creates it and before any callback runs.
    if (owned && id->playerControllerId_ >= 0) {
        NetWriter o;
        o.WritePacked(id->netId_);
        o.WriteInt(id->playerControllerId_);
        conn->Send(NetMsg::Owner, o, 0);
    }
    NetWriter w;
    uint16_t type;
    WriteSpawn(id, w, type);
    conn->Send(type, w, 0);
    // Authority goes after the spawn, because a client drops an Authority message for an object it
    // does not have yet.
    if (owned && id->playerControllerId_ < 0) {
        NetWriter a;
        a.WritePacked(id->netId_);
        a.WriteBool(true);
        conn->Send(NetMsg::Authority, a, 0);
    }
}

// Runs the client callbacks once: OnStartClient, then OnStartAuthority, then OnStartLocalPlayer.
// The flags they depend on must be set before this call.
void NetSystem::StartOnClient(NetIdentity* id) {
    if (id->startedClient_) return;
    id->startedClient_ = true;
    std::vector<NetworkBehaviour*> bs = id->behaviours();
    for (NetworkBehaviour* b : bs) b->OnStartClient();
    if (id->hasAuthority_ && !id->isServer_)
        for (NetworkBehaviour* b : bs) b->OnStartAuthority();
    if (id->isLocalPlayer_) MakeLocalPlayer(id);
}

void NetSystem::MakeLocalPlayer(NetIdentity* id) {
    // Set before the callbacks, so they can already find the local player. With several players
    // the latest one is kept.
    localPlayer_ = id;
    for (NetworkBehaviour* b : id->behaviours()) b->OnStartLocalPlayer();
}

// Reads in the order the sender wrote, so both ends need the same behaviours in the same order. It
// stops at the first failure, and behaviours read before that keep their new values.
bool NetSystem::ReadState(NetIdentity* id, NetReader& r, bool initial) {
    for (NetworkBehaviour* b : id->behaviours()) {
        b->OnDeserialize(r, initial);
        if (r.failed()) return false;
    }
    return true;
}

void NetSystem::OnSpawnMessage(NetMessage& m, bool scene) {
    NetReader& r = m.reader;
    uint32_t netId = r.ReadPacked();
    uint32_t key = r.ReadPacked();
    Vector3 pos = r.ReadVector3();
    Quaternion rot = r.ReadQuaternion();
    uint32_t n = r.ReadPacked();
    NetReader state = r.ReadSpan(n);
    if (r.failed()) return;
    // Zero marks an identity that has not been spawned, so it cannot serve as an id from the wire.
    if (netId == 0) {
        m.connection->Drop(&NetDropCounts::malformed, "spawn with network id 0");
        return;
    }
    // A repeated spawn, as after a client was unready for a while, refreshes the state and leaves
    // position and ownership alone.
    if (NetIdentity* existing = FindObject(netId)) {
        if (existing->isServer_) return;  // the host's own object
        if (!ReadState(existing, state, true))
            m.connection->Drop(&NetDropCounts::malformed, "state of object " + Num(netId) + " is malformed");
        return;
    }
    // An Owner message that came ahead of this spawn is taken from the waiting list. Without one
    // the object is no player and its controller id stays -1.
    bool owner = false;
    int16_t controllerId = -1;
    // Owner messages are few (one per player); the list is bounded against a flooding peer.
    for (size_t i = 0; i < pendingOwners_.size(); ++i) {
        if (pendingOwners_[i].netId != netId) continue;
        owner = true;
        controllerId = pendingOwners_[i].playerControllerId;
        pendingOwners_.erase(pendingOwners_.begin() + static_cast<long>(i));
        break;
    }
    World& w = *world();
    if (scene) {
        auto& placed = w.Static<detail::NetSceneObjects>();
        NetIdentity* id = nullptr;
        for (auto& h : placed.held)
            if (h && h->sceneId_ == key && h->netId_ == 0) id = h.get();
        if (!id) {
            m.connection->Drop(&NetDropCounts::unknownObject, "spawn for unknown scene id " + Num(key));
            return;
        }
        // The id is set before the state is read, so behaviours can use it while reading. On
        // failure it goes back to 0, which leaves the object in the held list for another spawn.
        id->netId_ = netId;
        if (!ReadState(id, state, true)) {
            id->netId_ = 0;
            RoutesChanged();
            m.connection->Drop(&NetDropCounts::malformed, "state of scene object " + Num(key) + " is malformed");
            return;
        }
        id->isClient_ = true;
        id->isLocalPlayer_ = owner;
        id->hasAuthority_ = owner;
        id->playerControllerId_ = controllerId;
        // A position or rotation from the wire that is not finite is ignored, and the object stays
        // where the scene placed it.
        id->transform()->SetPositionAndRotation(pos.IsFinite() ? pos : id->transform()->position(),
                                                rot.IsFinite() ? rot : id->transform()->rotation());
        // Entered in the table and taken off the held list before activation, so callbacks run by
        // SetActive can already find it by its id.
        objects_.Set(netId, id);
        std::erase_if(placed.held, [&](const Handle<NetIdentity>& h) { return !h || h.get() == id; });
        id->gameObject()->SetActive(true);
        StartOnClient(id);
        return;
    }
    GameObject* tmpl = FindTemplate(key);
    if (!tmpl) {
        m.connection->Drop(&NetDropCounts::unknownObject, "spawn for unknown asset id " + Num(key));
        return;
    }
    // The copy stays outside the live World until Commit, so a spawn with bad state can be
    // discarded before the object comes live.
    GameObject* go = w.CloneDetached(tmpl);
    go->SetName(tmpl->name() + "(Clone)");
    NetIdentity* id = go->GetComponent<NetIdentity>();
    if (!id) {
        w.Discard(go);
        m.connection->Drop(&NetDropCounts::unknownObject, "template of asset id " + Num(key) + " has no NetIdentity");
        return;
    }
    // Everything the object's callbacks may read is set before it comes live.
    id->netId_ = netId;
    id->spawnedByLayer_ = true;
    id->isClient_ = true;
    id->isLocalPlayer_ = owner;
    id->hasAuthority_ = owner;
    id->playerControllerId_ = controllerId;
    if (!ReadState(id, state, true)) {
        w.Discard(go);
        m.connection->Drop(&NetDropCounts::malformed, "state of object " + Num(netId) + " is malformed");
        return;
    }
    // A template has no place in the scene to fall back on, so values that are not finite become
    // the default position and rotation.
    go->transform()->SetPositionAndRotation(pos.IsFinite() ? pos : Vector3{}, rot.IsFinite() ? rot : Quaternion{});
    objects_.Set(netId, id);
    w.Commit(go, w.activeScene());
    if (id != FindObject(netId)) return;  // destroyed by its own creation callbacks
    StartOnClient(id);
}

void NetSystem::OnDestroyMessage(NetMessage& m) {
    uint32_t netId = m.reader.ReadPacked();
    if (m.reader.failed()) return;
    NetIdentity* id = FindObject(netId);
    // This is logged and not counted as a drop, since the client may have destroyed its copy while
    // the message was on its way.
    if (!id) {
        world()->log().Info("Destroy of network object " + Num(netId) + ": it is already gone");
        return;
    }
    if (id->isServer_) return;  // the host destroys its objects itself
    for (NetworkBehaviour* b : id->behaviours()) b->OnNetworkDestroy();
    // Leaving the table before the World destroys the object means OnIdentityDestroyed has no
    // entry left to handle.
    objects_.Erase(netId);
    if (localPlayer_.get() == id) localPlayer_.reset();
    world()->Destroy(id->gameObject());
}

void NetSystem::OnOwnerMessage(NetMessage& m) {
    uint32_t netId = m.reader.ReadPacked();
    int16_t controllerId = static_cast<int16_t>(m.reader.ReadInt());
    if (m.reader.failed()) return;
    NetIdentity* id = FindObject(netId);
    if (!id) {
        // An unknown object is the normal case, because ShowTo sends this message ahead of the
        // spawn; the entry waits for OnSpawnMessage.
        if (pendingOwners_.size() >= kMaxPendingOwners) {
            m.connection->Drop(&NetDropCounts::unknownObject, "too many owner messages for unknown objects");
            return;
        }
        pendingOwners_.push_back({netId, controllerId});
        return;
    }
    if (id->isLocalPlayer_) return;
    id->isLocalPlayer_ = true;
    id->playerControllerId_ = controllerId;
    // Remembers whether authority is new, so OnStartAuthority does not run twice for an object
    // that already had it.
    bool gained = !id->hasAuthority_;
    id->hasAuthority_ = true;
    RoutesChanged();
    // If the client callbacks have not run yet, StartOnClient will make these calls from the flags
    // just set.
    if (!id->startedClient_) return;
    if (gained)
        for (NetworkBehaviour* b : id->behaviours()) b->OnStartAuthority();
    MakeLocalPlayer(id);
}

void NetSystem::OnAuthorityMessage(NetMessage& m) {
    uint32_t netId = m.reader.ReadPacked();
    bool authority = m.reader.ReadBool();
    if (m.reader.failed()) return;
    NetIdentity* id = FindObject(netId);
    if (!id) {
        m.connection->Drop(&NetDropCounts::unknownObject, "authority for unknown network id " + Num(netId));
        return;
    }
    // A message that changes nothing must not run the callbacks again. When it does change, the
    // flag is updated first, so they see the new value.
    if (id->hasAuthority_ == authority) return;
    id->hasAuthority_ = authority;
    RoutesChanged();
    for (NetworkBehaviour* b : id->behaviours()) {
        if (authority) b->OnStartAuthority();
        else b->OnStopAuthority();
    }
}

void NetSystem::OnSyncUpdateMessage(NetMessage& m) {
    uint32_t netId = m.reader.ReadPacked();
    if (m.reader.failed()) return;
    NetIdentity* id = FindObject(netId);
    if (!id) {
        m.connection->Drop(&NetDropCounts::unknownObject, "field update for unknown network id " + Num(netId));
        return;
    }
    // On a host the server's object is the source of these values and must not be overwritten by
    // them.
    if (id->isServer_) return;
    ReadState(id, m.reader, false);
}

// Tells ready peers, runs OnNetworkDestroy, then takes the object out of the table and the World.
// An object the server has not spawned is simply destroyed. The entry goes before the World
// destroys the object, or OnIdentityDestroyed would send Destroy a second time.
void NetSystem::ServerDestroy(NetIdentity* id) {
    if (!id) return;
    uint32_t netId = id->netId_;
    if (netId != 0 && FindObject(netId) == id && id->isServer_) {
        NetWriter w;
        w.WritePacked(netId);
        for (auto& c : server_.connections_)
            if (c->isReady) c->Send(NetMsg::Destroy, w, 0);
        for (NetworkBehaviour* b : id->behaviours()) b->OnNetworkDestroy();
        objects_.Erase(netId);
        if (localPlayer_.get() == id) localPlayer_.reset();
    }
    world()->Destroy(id->gameObject());
}

void NetSystem::OnIdentityDestroyed(NetIdentity* id) {
    RoutesChanged();
    uint32_t netId = id->netId_;
    // An id that is 0 or no longer leads to this identity means the layer already dealt with the
    // removal, so there is nobody left to tell.
    if (netId == 0 || FindObject(netId) != id) return;
    // Destroyed without the layer (a plain destroy or a scene unload): on the server the peers follow.
    if (id->isServer_ && server_.active()) {
        NetWriter w;
        w.WritePacked(netId);
        for (auto& c : server_.connections_)
            if (c->isReady) c->Send(NetMsg::Destroy, w, 0);
    }
    objects_.Erase(netId);
    if (localPlayer_.get() == id) localPlayer_.reset();
}

}  // namespace kw
