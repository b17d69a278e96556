// The networking layer of one World: a server, a client (the host runs both, joined by an in-process local
// pair), the spawned objects by network id, the templates that can be spawned, and readiness. Received
// bytes are handled at the start of the frame (after a pending scene load, before Start); queued messages
// and changed synchronised fields leave at the end of the frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/World.h"
#include "platform/net/NetConnection.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

struct NetMessage {
    uint16_t type = 0;
    NetConnection* connection = nullptr;
    int channel = 0;
    NetReader reader;
    // A custom string message's text.
    std::string ReadString() { return reader.ReadString(); }
};
using NetHandler = std::function<void(NetMessage&)>;

class NetServer {
public:
    explicit NetServer(NetSystem& sys) : sys_(sys) {}
    bool active() const { return active_; }
    // Starts without a listening socket: connections come from transports (AddExternalConnection).
    void Start(const NetTopology& topology = {});
    // Stops: every connection is dropped, the spawned objects stay as plain local objects.
    void Shutdown();
    const NetTopology& topology() const { return topology_; }

    // The server end of the host's local client, or null.
    NetConnection* localConnection() const { return local_.get(); }
    const std::vector<std::shared_ptr<NetConnection>>& connections() const { return connections_; }
    bool AddExternalConnection(std::shared_ptr<NetConnection> conn);
    void RemoveExternalConnection(NetConnection* conn);
    NetConnection* FindConnection(int connectionId) const;

    void RegisterHandler(uint16_t type, NetHandler handler);
    void UnregisterHandler(uint16_t type);

    // Readiness: a ready connection receives every spawned object with its full state, then all spawns,
    // destroys, remote calls and field updates.
    void SetClientReady(NetConnection* conn);
    void SetClientNotReady(NetConnection* conn);

    // Spawns an object made from a registered template (or placed in the scene) on every peer.
    bool Spawn(GameObject* go);
    bool SpawnWithClientAuthority(GameObject* go, NetConnection* owner);
    // Spawns every object placed in the loaded scenes that is not spawned yet.
    void SpawnObjects();
    // Makes `go` the player object of `conn` under a controller id and spawns it with that authority.
    bool AddPlayerForConnection(NetConnection* conn, GameObject* go, int16_t playerControllerId);
    // Destroys an object on every peer (an object already gone is no error).
    void Destroy(GameObject* go);
    // Destroys every object `conn` owns, on every peer.
    void DestroyPlayersForConnection(NetConnection* conn);

    void SendToAll(uint16_t type, const NetWriter& body, int channel = 0);
    void SendToReady(uint16_t type, const NetWriter& body, int channel = 0);

    // Raised when a remote connection goes away (closed by the layer or by its transport).
    std::function<void(NetConnection*)> onDisconnect;

private:
    friend class NetSystem;
    NetSystem& sys_;
    bool active_ = false;
    NetTopology topology_;
    std::shared_ptr<NetConnection> local_;
    std::vector<std::shared_ptr<NetConnection>> connections_;
    std::unordered_map<uint16_t, std::shared_ptr<const NetHandler>> handlers_;
};

// A client of the layer. Transports may derive from it (their own disconnect).
class NetClient {
public:
    NetClient() = default;
    virtual ~NetClient() = default;
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    NetConnection* connection() const { return conn_.get(); }
    std::shared_ptr<NetConnection> sharedConnection() const { return conn_; }
    bool isConnected() const { return conn_ && conn_->isConnected; }
    bool isLocal() const { return conn_ && conn_->isLocal(); }
    NetSystem* system() const { return sys_; }

    // Takes the transport's connection to the server; it counts as connected at once and onConnect runs.
    void ConnectWith(std::shared_ptr<NetConnection> conn);
    // Drops the connection (no message tells the server).
    virtual void Disconnect();

    void RegisterHandler(uint16_t type, NetHandler handler);
    void UnregisterHandler(uint16_t type);
    bool Send(uint16_t type, const NetWriter& body, int channel = 0);
    bool SendString(uint16_t type, const std::string& text, int channel = 0);

    // Round-trip time to the server in whole milliseconds (0 before the first answer and on the host).
    int GetRTT() const { return rttMs_; }
    // Seconds of unscaled time between two round-trip probes.
    float pingInterval = 1.0f;

    std::function<void(NetConnection*)> onConnect;
    std::function<void(NetConnection*)> onDisconnect;

protected:
    std::shared_ptr<NetConnection> conn_;

private:
    friend class NetSystem;
    NetSystem* sys_ = nullptr;
    std::unordered_map<uint16_t, std::shared_ptr<const NetHandler>> handlers_;
    int rttMs_ = 0;
    double nextPing_ = 0;
    bool disconnectReported_ = false;
};

// The spawned objects by network id, in id order, in one sorted array. The server gives ids out in rising
// order, so an object usually sits at its id's place less the ones that are gone; a look-up tries that
// place first and searches otherwise.
class NetObjectTable {
public:
    struct Entry {
        uint32_t netId;
        Handle<NetIdentity> identity;
    };
    NetIdentity* Find(uint32_t netId) const {
        // Id 0 guesses past the end and is searched for in vain.
        const size_t guess = size_t{netId} - 1 - gone_;
        if (guess < entries_.size() && entries_[guess].netId == netId) return entries_[guess].identity.get();
        return Search(netId);
    }
    void Set(uint32_t netId, NetIdentity* id);
    void Erase(uint32_t netId);
    void Clear() {
        entries_.clear();
        gone_ = 0;
        ++version_;
    }
    // Changes with every Set, Erase, Clear and Touch: what was found in the table holds while it is the same.
    uint64_t version() const { return version_; }
    const uint64_t* versionSource() const { return &version_; }
    void Touch() { ++version_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // The place of the first entry whose id is not below `netId`.
    size_t LowerBound(uint32_t netId) const;

private:
    NetIdentity* Search(uint32_t netId) const;
    std::vector<Entry> entries_;
    size_t gone_ = 0;  // entries erased so far, for the first guess
    uint64_t version_ = 1;
};

class NetSystem : public WorldSystem {
public:
    NetSystem();
    ~NetSystem() override;
    int order() const override { return -50; }
    void OnFrameBegin() override;
    void OnFrameEnd() override;

    NetServer& server() { return server_; }
    bool serverActive() const { return server_.active(); }
    // A client exists and its connection is up (the host's local client counts).
    bool clientActive() const { return client_ && client_->isConnected(); }
    NetClient* client() const { return client_.get(); }

    // Makes this World's client (a plain one when `client` is null); it connects through ConnectWith.
    NetClient* StartClient(std::unique_ptr<NetClient> client = nullptr);
    // The host's own client, joined to the active server in process.
    NetClient* StartLocalClient();
    // Drops the client; spawned objects of the client side are destroyed (unless the server owns them).
    void ShutdownClient();

    // Templates that can be spawned, by asset id (0 in the template takes the hash of its name).
    bool RegisterTemplate(GameObject* tmpl);
    GameObject* FindTemplate(uint32_t assetId) const;

    // Client readiness: marks the connection ready and tells the server, which then sends the world.
    bool Ready(NetConnection* conn = nullptr);
    bool ready() const;
    bool spawnFinished() const { return spawnFinished_; }

    NetIdentity* FindObject(uint32_t netId) const { return objects_.Find(netId); }
    // Spawned objects in network id order.
    std::vector<NetIdentity*> objects() const;
    NetIdentity* localPlayer() const { return localPlayer_.get(); }
    // Destroys every object spawned by the client side (the host keeps what its server owns).
    void DestroyAllClientObjects();

    // The version of the routes commands were found to take: it changes with every change of the spawned
    // objects, their flags and owners, the server's state and the client's connection.
    const uint64_t* routeVersionSource() const { return objects_.versionSource(); }
    void RoutesChanged() { objects_.Touch(); }

    // Sum of the drops of every connection this World has had.
    const NetDropCounts& drops() const { return drops_; }

    // The connection whose command is running now; null while the server runs a command of its own (a
    // command the host sends from any object runs at once, whoever owns that object).
    NetConnection* commandSender() const { return commandSender_; }

    // Receiving wrappers: refuse with the log text when the side that should run the call is not active.
    bool InvokeCall(const NetCallInfo& call, NetworkBehaviour* target, NetReader& args) {
        if (call.kind == NetCallKind::Command ? !serverActive() : !clientActive()) return RefuseInactive(call);
        NetArgStore& strings = callDepth_ == 0 ? strings_ : NestedStrings(callDepth_);
        ++callDepth_;
        bool ran = call.invoke(target, args, strings);
        --callDepth_;
        return ran;
    }
    // Runs a command with `sender` as the command sender for its duration (null: the server's own).
    bool InvokeCommand(const NetCallInfo& call, NetworkBehaviour* target, NetReader& args, NetConnection* sender) {
        NetConnection* outer = commandSender_;
        commandSender_ = sender;
        bool ran = InvokeCall(call, target, args);
        commandSender_ = outer;
        return ran;
    }

    // Internal entry points of connections, identities and wrappers.
    void HandleFrame(NetConnection* conn, uint16_t type, const uint8_t* body, size_t size, int channel);
    // Handles the frames of a received packet in turn, until the walk ends or the connection closes.
    void ReceiveFrames(NetConnection* conn, FrameReader& frames, int channel);
    void DeliverLocal(NetConnection* to, uint16_t type, const uint8_t* body, size_t size, int channel);
    void OnIdentityDestroyed(NetIdentity* id);
    void CountDrop(uint64_t NetDropCounts::*reason);
    void SendRpc(NetIdentity* id, const NetCallInfo& call, const NetWriter& body);
    // Writers for outgoing calls, reused from call to call; one per nesting level (a call the host runs at
    // once may send another).
    NetWriter& AcquireWriter();
    void ReleaseWriter() { --writersInUse_; }

private:
    friend class NetServer;
    friend class NetClient;
    const NetIdIndex* idIndex();
    // The layer's own message types; false for any other type.
    bool HandleServerMessage(NetMessage& m);
    bool HandleClientMessage(NetMessage& m);
    void Dispatch(NetConnection* conn, uint16_t type, const uint8_t* body, size_t size, int channel);
    void ReceiveFramesInScope(NetConnection* conn, FrameReader& frames, int channel);
    void PollConnections();
    void SendUpdates();
    void SendUpdate(NetIdentity* id, uint32_t netId, NetWriter& w);
    void FlushAll();
    void SendPings();

    // Server side.
    uint32_t AssignNetId() { return nextNetId_++; }
    void StartOnServer(NetIdentity* id);
    void ShowTo(NetIdentity* id, NetConnection* conn);
    void WriteSpawn(NetIdentity* id, NetWriter& w, uint16_t& type) const;
    void ReceiveCommand(NetConnection* conn, const uint8_t* body, size_t size);
    void OnCommandMessage(NetConnection* conn, NetReader& r);
    enum class CommandRefusal { UnknownObject, UnknownCall, NotOwner, Arguments };
    // Drops a received command with the log line of its reason.
    void RefuseCommand(NetConnection* conn, CommandRefusal why, uint32_t callId, uint32_t netId,
                       const NetCallInfo* call, const NetReader& r);
    bool RefuseInactive(const NetCallInfo& call);  // logs; false
    void DropMalformed(NetConnection* conn, uint16_t type, size_t size);
    void OnReadyMessage(NetMessage& m);
    void OnPingMessage(NetMessage& m);
    void ServerDisconnected(NetConnection* conn);
    void ServerDestroy(NetIdentity* id);

    // Client side.
    void StartOnClient(NetIdentity* id);
    void MakeLocalPlayer(NetIdentity* id);
    void OnSpawnMessage(NetMessage& m, bool scene);
    void OnDestroyMessage(NetMessage& m);
    void OnOwnerMessage(NetMessage& m);
    void OnAuthorityMessage(NetMessage& m);
    void OnRpcMessage(NetMessage& m);
    void OnSyncUpdateMessage(NetMessage& m);
    void OnPongMessage(NetMessage& m);
    bool ReadState(NetIdentity* id, NetReader& r, bool initial);

    NetServer server_;
    std::unique_ptr<NetClient> client_;
    uint32_t nextNetId_ = 1;
    NetObjectTable objects_;
    std::unordered_map<uint32_t, Handle<GameObject>> templates_;
    struct PendingOwner {
        uint32_t netId;
        int16_t playerControllerId;
    };
    std::vector<PendingOwner> pendingOwners_;  // owner messages that came before their spawn
    Handle<NetIdentity> localPlayer_;
    bool spawnFinished_ = false;
    NetConnection* commandSender_ = nullptr;
    NetDropCounts drops_;
    const NetIdIndex* index_ = nullptr;

    // Messages between the host's server and its own client are handled at once; one sent while another
    // is being handled waits until that one is done.
    struct LocalMessage {
        NetConnection* to;
        uint16_t type;
        std::vector<uint8_t> body;
        int channel;
    };
    std::deque<LocalMessage> localQueue_;
    bool deliveringLocal_ = false;
    std::vector<std::unique_ptr<NetWriter>> writers_;
    size_t writersInUse_ = 0;
    // Strings of received arguments, one store per nesting level of running calls: the outermost call's
    // here, the nested ones' in `nestedStrings_`.
    NetArgStore& NestedStrings(size_t depth);
    NetArgStore strings_;
    std::vector<std::unique_ptr<NetArgStore>> nestedStrings_;
    size_t callDepth_ = 0;
};

// The current World's networking layer.
namespace Net {
NetSystem& System();
}

}  // namespace kw
