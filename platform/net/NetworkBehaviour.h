// Networked objects. NetIdentity marks an object the layer spawns and names by a network id (with a scene
// id for objects placed in a scene, an asset id for objects made from templates). NetworkBehaviour is the
// base of every networked component: flags (server, client, local player, authority), start hooks,
// synchronised fields with dirty masks, and the sending and receiving wrappers of commands and remote calls.
//
//     void Relay::Reflect(TypeBuilder<Relay>& t) {
//         NetTypeBuilder<Relay> n(t);
//         n.Command("CmdSendText", &Relay::CmdSendText);   // id = hash of "Relay:Cmd:CmdSendText"
//         n.Rpc("RpcSendText", &Relay::RpcSendText);
//         n.SyncVar("isStanding", &Relay::isStanding);     // bit 1 (after the bases' fields)
//     }
//     void Relay::SendText(const std::string& a, const std::string& b) { SendCommand("CmdSendText", a, b); }
//     void Relay::CmdSendText(const std::string& a, const std::string& b) { SendRpc("RpcSendText", a, b); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetConnection.h"
#include "platform/net/NetWire.h"

namespace kw {

class NetworkBehaviour;
class NetSystem;

enum class NetCallKind : uint8_t { Command, Rpc };

// Strings of received arguments, kept from call to call: a method that takes `const std::string&` is given
// one of these, refilled in place, instead of a string made and freed per argument. The layer keeps one
// store per nesting level (a call that runs at once may run another while its own strings are in use).
class NetArgStore {
public:
    // Makes room for the strings of one call; they are the slots from the one returned, in order.
    std::string* Begin(size_t strings) {
        if (strings_.size() < strings) strings_.resize(strings);
        return strings_.data();
    }
    static const std::string& Fill(std::string& slot, std::string_view text) {
        // A slot usually held a text of the same length before: then only the bytes change, copied inline.
        if (slot.size() != text.size()) slot.resize(text.size());
        CopyBytes(reinterpret_cast<uint8_t*>(slot.data()), reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return slot;
    }

private:
    std::vector<std::string> strings_;
};

// How a received argument is read and then held while its method runs: by value, except strings, which are
// read as views of the message's bytes and then given as views, as strings of the store (taken by const
// reference, in the call's own slot) or as strings of their own (taken by value).
template <class P>
struct NetParam {
    using Wire = NetArg<P>;
    static constexpr size_t strings = 0;
    static Wire Read(NetReader& r) { return NetCodec<Wire>::Read(r); }
    static Wire& Hold(Wire& v, std::string*) { return v; }
};
template <>
struct NetParam<const std::string&> {
    using Wire = std::string_view;
    static constexpr size_t strings = 1;
    static std::string_view Read(NetReader& r) { return r.ReadStringView(); }
    static const std::string& Hold(std::string_view v, std::string* slot) { return NetArgStore::Fill(*slot, v); }
};
template <>
struct NetParam<std::string> {
    using Wire = std::string_view;
    static constexpr size_t strings = 0;
    static std::string_view Read(NetReader& r) { return r.ReadStringView(); }
    static std::string Hold(std::string_view v, std::string*) { return std::string(v); }
};
template <>
struct NetParam<std::string_view> {
    using Wire = std::string_view;
    static constexpr size_t strings = 0;
    static std::string_view Read(NetReader& r) { return r.ReadStringView(); }
    static std::string_view Hold(std::string_view v, std::string*) { return v; }
};
// The store slot of each parameter: the count of store strings among the parameters before it.
template <class... A>
struct NetParamSlots {
    static constexpr size_t count = (NetParam<A>::strings + ... + size_t{0});
    static constexpr size_t Of(size_t i) {
        constexpr size_t n[] = {NetParam<A>::strings..., 0};
        size_t k = 0;
        for (size_t j = 0; j < i; ++j) k += n[j];
        return k;
    }
};

struct NetCallInfo {
    NetCallKind kind = NetCallKind::Command;
    std::string name;
    uint32_t id = 0;
    NetPackedBytes packedId;  // the id as it goes on the wire
    int channel = 0;
    std::string signature;            // argument codes, e.g. "ssf"
    const char* signatureText = nullptr;  // the registration's static copy of them
    const TypeInfo* owner = nullptr;  // the class that registered it
    // Reads the arguments and runs the method; false when the arguments do not decode or bytes follow them.
    bool invoke(NetworkBehaviour* target, NetReader& args, NetArgStore& strings) const {
        return trampoline(*this, target, args, strings);
    }
    // The registering class's decoder for this signature, and the method it runs (a member pointer kept as
    // bytes: one plain function per signature instead of a type-erased callable per call).
    bool (*trampoline)(const NetCallInfo&, NetworkBehaviour*, NetReader&, NetArgStore&) = nullptr;
    alignas(std::max_align_t) unsigned char method[2 * sizeof(void*)] = {};
};

struct NetSyncField {
    std::string name;
    uint32_t bit = 0;
    std::function<void(const NetworkBehaviour*, NetWriter&)> write;
    // `update` is false for the full state: the value is assigned without the change hook.
    std::function<void(NetworkBehaviour*, NetReader&, bool update)> read;
};

// What one class adds: its commands, remote calls and synchronised fields (attached to its TypeInfo).
struct NetClassInfo {
    std::vector<std::shared_ptr<NetCallInfo>> calls;
    std::unordered_map<std::string, const NetCallInfo*> commands;
    std::unordered_map<std::string, const NetCallInfo*> rpcs;
    std::vector<NetSyncField> syncFields;
    uint32_t firstBitIndex = 0;  // the bases' fields take the lower bits
};

// Every id of the type table, kept on NetworkBehaviour's TypeInfo; registration reports collisions.
// Open addressing keyed by the id itself, looked up once per received command or remote call.
class NetIdIndex {
public:
    const NetCallInfo* Find(uint32_t id) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (!s.call) return nullptr;
            if (s.id == id) return s.call;
        }
    }
    // False, with `existing` set to the call that has the id, when the id is taken.
    bool Insert(uint32_t id, const NetCallInfo* call, const NetCallInfo*& existing);

private:
    struct Slot {
        uint32_t id = 0;
        const NetCallInfo* call = nullptr;
    };
    // The ids are text hashes whose low bits follow the last characters; a multiply spreads them.
    size_t Home(uint32_t id) const { return static_cast<size_t>((id * 2654435769u) >> shift_); }
    std::vector<Slot> slots_;  // a power of two, at most half full
    size_t count_ = 0;
    int shift_ = 32;
};

const NetClassInfo* OwnNetClassInfo(const TypeInfo* t);
// Finds a command or remote call by name, the class first, then its bases.
const NetCallInfo* FindNetCall(const TypeInfo* t, NetCallKind kind, const std::string& name);
const NetIdIndex* FindNetIdIndex(const TypeInfo* t);

class NetIdentity : public Behaviour {
    KW_COMPONENT(NetIdentity, Behaviour)

    // Identifies the template the object was made from; 0 takes the hash of the template's name when the
    // template is registered for spawning.
    uint32_t assetId = 0;

    uint32_t netId() const { return netId_; }
    uint32_t sceneId() const { return sceneId_; }
    bool isServer() const { return isServer_; }
    bool isClient() const { return isClient_; }
    bool isLocalPlayer() const { return isLocalPlayer_; }
    bool hasAuthority() const { return hasAuthority_; }
    int16_t playerControllerId() const { return playerControllerId_; }
    // The owning client's connection, on the server (null for objects the server owns).
    NetConnection* connectionToClient() const { return owner_.lock().get(); }
    // Whether `conn` is that connection (without taking a reference to it).
    bool IsOwnedBy(const NetConnection* conn) const { return conn && ownerConn_ == conn && !owner_.expired(); }
    // The connection to the server, on a client.
    NetConnection* connectionToServer() const;
    std::vector<NetworkBehaviour*> behaviours() const { return networkBehaviours(); }
    // The same list without a copy, kept until a component is added to the object or removed from it.
    // Code that runs callbacks over it copies it, since a callback may add or remove components.
    const std::vector<NetworkBehaviour*>& networkBehaviours() const;
    // The behaviour that runs a received call: the first of the registering class or a subclass, or null.
    NetworkBehaviour* ReceiverOf(const NetCallInfo& call);

    void Awake() override;
    void OnDestroy() override;

private:
    friend class NetSystem;
    friend class NetServer;
    NetworkBehaviour* FindReceiver(const NetCallInfo& call);  // the search behind ReceiverOf
    void SetOwner(const std::shared_ptr<NetConnection>& conn) {
        owner_ = conn;
        ownerConn_ = conn.get();
    }
    uint32_t netId_ = 0;
    uint32_t sceneId_ = 0;
    bool isServer_ = false;
    bool isClient_ = false;
    bool isLocalPlayer_ = false;
    bool hasAuthority_ = false;
    bool startedServer_ = false;
    bool startedClient_ = false;
    bool spawnedByLayer_ = false;  // made by the client layer from a spawn message
    bool pendingOwner_ = false;
    int16_t playerControllerId_ = -1;
    std::weak_ptr<NetConnection> owner_;
    // The same connection, compared while `owner_` has not expired (a live object has a unique address).
    const NetConnection* ownerConn_ = nullptr;
    // The receiver of the last received call, checked against the components before it is used.
    const NetCallInfo* receiverCall_ = nullptr;
    size_t receiverIndex_ = 0;
    const Component* receiver_ = nullptr;
    const TypeInfo* receiverType_ = nullptr;
    mutable std::vector<NetworkBehaviour*> behaviours_;
    mutable uint64_t behavioursVersion_ = 0;
    mutable bool behavioursKnown_ = false;
};

class NetworkBehaviour : public Behaviour {
    KW_COMPONENT(NetworkBehaviour, Behaviour)

    NetIdentity* netIdentity() const;
    uint32_t netId() const;
    bool isServer() const;
    bool isClient() const;
    bool isLocalPlayer() const;
    bool hasAuthority() const;
    int16_t playerControllerId() const;
    NetConnection* connectionToClient() const;
    NetConnection* connectionToServer() const;

    // Start hooks, called by the layer before the object's first frame.
    virtual void OnStartServer() {}
    virtual void OnStartClient() {}
    virtual void OnStartLocalPlayer() {}
    virtual void OnStartAuthority() {}
    virtual void OnStopAuthority() {}
    virtual void OnNetworkDestroy() {}

    // State of the synchronised fields. The default writes, for each class of the chain that has fields
    // (bases first), the packed dirty mask and the values of the set bits in bit order; a full state holds
    // the values alone. A class without fields writes a mask of 0 in an update. Returns whether anything
    // changed.
    virtual bool OnSerialize(NetWriter& writer, bool initialState);
    virtual void OnDeserialize(NetReader& reader, bool initialState);

    uint32_t syncVarDirtyBits() const { return dirtyBits_; }
    void SetDirtyBit(uint32_t bits) { dirtyBits_ |= bits; }
    void ClearAllDirtyBits() { dirtyBits_ = 0; }
    // Sets a synchronised field and marks its bit when the value changes.
    template <class V>
    void SetSyncVar(V& field, const V& value, uint32_t bit) {
        if (field == value) return;
        field = value;
        SetDirtyBit(bit);
    }
    // The bit of a synchronised field by name (0 when there is none).
    uint32_t SyncVarBit(const std::string& name) const;

    // Sending wrappers. A command goes from the owning client to the server (on the server it runs at
    // once); a remote call goes from the server to every ready client, the host's own client included.
    template <class... A>
    void SendCommand(const std::string& name, const A&... args) {
        NetSystem* sys = nullptr;
        if (const NetCallInfo* c = BeginCall(NetCallKind::Command, name, NetSignature<A...>(), sys))
            WriteCommand(*c, *sys, args...);
    }
    template <class... A>
    void SendRpc(const std::string& name, const A&... args) {
        NetSystem* sys = nullptr;
        if (const NetCallInfo* c = BeginCall(NetCallKind::Rpc, name, NetSignature<A...>(), sys))
            WriteRpc(*c, *sys, args...);
    }
    // A command or remote call of this class or a base, found once by name to be sent without a look-up
    // (it stays valid as long as the type registry); null with a log line when there is none.
    const NetCallInfo* FindCall(NetCallKind kind, const std::string& name) const;
    // The same wrappers with a call found by FindCall (checked to belong to this class and to take these
    // arguments, as by name).
    template <class... A>
    void SendCommand(const NetCallInfo& call, const A&... args) {
        // The route kept from the last send of this call, while nothing it was found from has changed.
        if (&call == route_.call && NetSignature<A...>().data() == call.signatureText &&
            *route_.layerVersion == route_.version && route_.conn->isConnected) {
            const size_t idSize = call.packedId.size;
            const uint32_t netId = route_.netId;
            if (uint8_t* p = route_.conn->AppendMessage(NetMsg::Command, CallSize(call, netId, args...), call.channel))
                PutCall(p, call, idSize, netId, args...);
            return;
        }
        NetSystem* sys = nullptr;
        bool runHere = false;
        uint32_t netId = 0;
        NetConnection* conn = CommandRoute(call, NetSignature<A...>(), sys, runHere, netId);
        if (conn || runHere) WriteCommandTo(call, *sys, conn, netId, args...);
    }
    template <class... A>
    void SendRpc(const NetCallInfo& call, const A&... args) {
        NetSystem* sys = nullptr;
        if (BeginCall(call, NetCallKind::Rpc, NetSignature<A...>(), sys)) WriteRpc(call, *sys, args...);
    }

private:
    NetSystem* netSystem() const;
    bool CallerActive(NetCallKind kind, const std::string& name, NetSystem*& sys) const;
    const NetCallInfo* BeginCall(NetCallKind kind, const std::string& name, std::string_view signature,
                                 NetSystem*& sys);
    bool BeginCall(const NetCallInfo& call, NetCallKind kind, std::string_view signature, NetSystem*& sys);
    bool CheckSignature(const NetCallInfo& call, std::string_view signature) const;
    // The bytes of a call's message: its id, the object's network id, the arguments.
    template <class... A>
    static size_t CallSize(const NetCallInfo& c, uint32_t netId, const A&... args) {
        return c.packedId.size + PackedSize(netId) + (NetCodec<NetArg<A>>::Size(args) + ... + size_t{0});
    }
    // Stores them at p (CallSize bytes); `idSize` is the call's packedId.size, read before any store.
    template <class... A>
    static void PutCall(uint8_t* p, const NetCallInfo& c, size_t idSize, uint32_t netId, const A&... args) {
        CopyBytes(p, c.packedId.bytes, idSize);
        p = PutPacked(p + idSize, netId);
        ((p = NetCodec<NetArg<A>>::Put(p, args)), ...);
    }
    // Appends the call's message to the writer; returns where the arguments start.
    template <class... A>
    static size_t WriteCall(NetWriter& w, const NetCallInfo& c, uint32_t netId, const A&... args) {
        const size_t idSize = c.packedId.size;
        const size_t start = w.size() + idSize + PackedSize(netId);
        PutCall(w.Grow(CallSize(c, netId, args...)), c, idSize, netId, args...);
        return start;
    }
    template <class... A>
    void WriteCommand(const NetCallInfo& c, NetSystem& sys, const A&... args) {
        bool runHere = false;
        uint32_t netId = 0;
        NetConnection* conn = CommandConnection(c, sys, runHere, netId);
        if (conn || runHere) WriteCommandTo(c, sys, conn, netId, args...);
    }
    // `conn` is null when the host runs the command at once.
    template <class... A>
    void WriteCommandTo(const NetCallInfo& c, NetSystem& sys, NetConnection* conn, uint32_t netId, const A&... args) {
        // A command to a remote server is written straight into the connection's packet.
        if (conn && !conn->isLocal()) {
            const size_t idSize = c.packedId.size;
            if (uint8_t* p = conn->AppendMessage(NetMsg::Command, CallSize(c, netId, args...), c.channel))
                PutCall(p, c, idSize, netId, args...);
            return;
        }
        NetWriter& w = AcquireWriter(sys);
        size_t header = WriteCall(w, c, netId, args...);
        FinishCommand(c, w, header, sys, conn);
        ReleaseWriter(sys);
    }
    template <class... A>
    void WriteRpc(const NetCallInfo& c, NetSystem& sys, const A&... args) {
        NetWriter& w = AcquireWriter(sys);
        WriteCall(w, c, netId(), args...);
        FinishRpc(c, w, sys);
        ReleaseWriter(sys);
    }
    static NetWriter& AcquireWriter(NetSystem& sys);
    static void ReleaseWriter(NetSystem& sys);
    // Where a command goes: the connection to the server, or null with `runHere` set on the host (it runs
    // its own commands at once), or null when it cannot be sent (logged).
    // `netId` is the sending object's network id.
    NetConnection* CommandConnection(const NetCallInfo& c, NetSystem& sys, bool& runHere, uint32_t& netId);
    // BeginCall and CommandConnection in one for a call found once; a command of a client's own object to
    // its remote server keeps its route for the next send.
    NetConnection* CommandRoute(const NetCallInfo& c, std::string_view signature, NetSystem*& sys, bool& runHere,
                                uint32_t& netId);
    void FinishCommand(const NetCallInfo& c, const NetWriter& w, size_t header, NetSystem& sys, NetConnection* conn);
    void FinishRpc(const NetCallInfo& c, const NetWriter& w, NetSystem& sys);
    uint32_t dirtyBits_ = 0;
    mutable Handle<NetIdentity> identity_;  // found on first use
    mutable NetSystem* system_ = nullptr;    // the World's, found on first use (systems live as long as it)
    // The last call found once that was checked to belong to this class (a component's class never changes).
    const NetCallInfo* checkedCall_ = nullptr;
    // Where the last command found once went when it went to a remote server: its connection and the
    // object's network id, good while the layer's route version is the one they were found at (the layer
    // changes it with every change of its objects, their flags and owners, and its client's connection).
    struct KeptRoute {
        const NetCallInfo* call = nullptr;
        NetConnection* conn = nullptr;
        uint32_t netId = 0;
        uint64_t version = 0;
        const uint64_t* layerVersion = nullptr;  // the layer's (it lives as long as the World)
    };
    KeptRoute route_;
};

namespace detail {
// Objects placed in a scene, held inactive from their creation until the server spawns them (or a spawn
// message for their scene id arrives); per World.
struct NetSceneObjects {
    std::vector<Handle<NetIdentity>> held;
    std::unordered_map<int, uint32_t> lastSceneId;  // per scene handle
};
NetIdIndex* MutableNetIdIndex(const TypeInfo* t);
NetClassInfo& OwnNetClassInfo(TypeInfo* t);
uint32_t BitCountBelow(const TypeInfo* t);
}  // namespace detail

// Registers commands, remote calls and synchronised fields of T beside its fields and methods.
template <class T>
class NetTypeBuilder {
public:
    explicit NetTypeBuilder(TypeBuilder<T>& type) : type_(type), info_(detail::OwnNetClassInfo(type.info())) {
        static_assert(std::is_base_of_v<NetworkBehaviour, T>, "only networked components have commands");
        info_.firstBitIndex = detail::BitCountBelow(type.info()->base);
    }

    template <class C, class... A>
    NetTypeBuilder& Command(const std::string& name, void (C::*fn)(A...), int channel = 0) {
        return Add(NetCallKind::Command, name, fn, channel);
    }
    template <class C, class... A>
    NetTypeBuilder& Rpc(const std::string& name, void (C::*fn)(A...), int channel = 0) {
        return Add(NetCallKind::Rpc, name, fn, channel);
    }

    template <class C, class V>
    NetTypeBuilder& SyncVar(const std::string& name, V C::*field) {
        return AddSync<V>(name, [field](NetworkBehaviour* b) -> V& { return static_cast<T*>(b)->*field; }, nullptr);
    }
    // The hook runs on receivers of an update instead of the assignment (it is given the new value).
    template <class C, class V, class H>
    NetTypeBuilder& SyncVar(const std::string& name, V C::*field, void (C::*hook)(H)) {
        std::function<void(NetworkBehaviour*, const V&)> h = [hook](NetworkBehaviour* b, const V& v) {
            (static_cast<T*>(b)->*hook)(v);
        };
        return AddSync<V>(name, [field](NetworkBehaviour* b) -> V& { return static_cast<T*>(b)->*field; }, h);
    }

private:
    template <class C, class... A>
    NetTypeBuilder& Add(NetCallKind kind, const std::string& name, void (C::*fn)(A...), int channel) {
        auto call = std::make_shared<NetCallInfo>();
        call->kind = kind;
        call->name = name;
        call->id = kind == NetCallKind::Command ? CommandId(T::kTypeName, name) : RpcId(T::kTypeName, name);
        call->packedId = PackInteger(call->id);
        call->channel = channel;
        call->signature = std::string(NetSignature<A...>());
        call->signatureText = NetSignature<A...>().data();
        call->owner = type_.info();
        using Method = void (C::*)(A...);
        static_assert(sizeof(Method) <= sizeof(call->method), "member pointer larger than its slot");
        std::memcpy(call->method, &fn, sizeof(Method));
        call->trampoline = [](const NetCallInfo& c, NetworkBehaviour* b, NetReader& r, NetArgStore& store) -> bool {
            Method m;
            std::memcpy(&m, c.method, sizeof(Method));
            // Braced initialisation reads the arguments left to right.
            std::tuple<typename NetParam<A>::Wire...> wire{NetParam<A>::Read(r)...};
            // Bytes left after the last argument mean the call was not made by this declaration.
            if (r.failed() || r.remaining() != 0) return false;
            std::string* slots = store.Begin(NetParamSlots<A...>::count);
            [&]<size_t... I>(std::index_sequence<I...>) {
                (static_cast<T*>(b)->*m)(
                    NetParam<A>::Hold(std::get<I>(wire), slots + NetParamSlots<A...>::Of(I))...);
            }(std::index_sequence_for<A...>{});
            return true;
        };
        auto& table = kind == NetCallKind::Command ? info_.commands : info_.rpcs;
        if (table.count(name)) {
            type_.registryErrors_.push_back(std::string("type ") + T::kTypeName + " registers " +
                                            (kind == NetCallKind::Command ? "command " : "remote call ") + name +
                                            " twice");
            return *this;
        }
        if (NetIdIndex* index = detail::MutableNetIdIndex(type_.info())) {
            const NetCallInfo* other = nullptr;
            if (!index->Insert(call->id, call.get(), other)) {
                type_.registryErrors_.push_back(
                    "network id collision: " + std::string(T::kTypeName) + "." + name + " and " +
                    (other->owner ? other->owner->name : std::string("?")) + "." + other->name +
                    " both hash to " + std::to_string(call->id));
                return *this;
            }
        }
        table.emplace(name, call.get());
        info_.calls.push_back(std::move(call));
        return *this;
    }

    template <class V>
    NetTypeBuilder& AddSync(const std::string& name, std::function<V&(NetworkBehaviour*)> ref,
                            std::function<void(NetworkBehaviour*, const V&)> hook) {
        uint32_t index = info_.firstBitIndex + static_cast<uint32_t>(info_.syncFields.size());
        if (index >= 32) {
            type_.registryErrors_.push_back(std::string("type ") + T::kTypeName + ": more than 32 synchronised fields");
            return *this;
        }
        NetSyncField f;
        f.name = name;
        f.bit = 1u << index;
        f.write = [ref](const NetworkBehaviour* b, NetWriter& w) {
            NetCodec<V>::Write(w, ref(const_cast<NetworkBehaviour*>(b)));
        };
        f.read = [ref, hook](NetworkBehaviour* b, NetReader& r, bool update) {
            V v = NetCodec<V>::Read(r);
            if (r.failed()) return;
            if (update && hook) hook(b, v);
            else ref(b) = v;
        };
        info_.syncFields.push_back(std::move(f));
        return *this;
    }

    TypeBuilder<T>& type_;
    NetClassInfo& info_;
};

}  // namespace kw
