/*
 * Gives networked components their identity, field synchronisation and calls, driven by tables
 * attached to each class's TypeInfo. Sending a call starts in BeginCall, which checks the peer's
 * role, the call's class and its signature; CommandConnection then chooses between running a
 * command here and sending it, and FinishCommand or FinishRpc dispatches the written bytes.
 * Behaviours take ids and role flags from the NetIdentity on their object and cache it along with
 * the NetSystem. State is written and read base class first, so both peers need the same fields in
 * the same order.
 */
#include "platform/net/NetworkBehaviour.h"

#include <algorithm>
#include <bit>

#include "platform/core/StateHash.h"
#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"
#include "platform/net/NetSystem.h"
#include "platform/scene/SceneManager.h"

namespace kw {

// Looks at this class alone, without its bases, and gives null for a class that has no table;
// callers walk the chain themselves.
const NetClassInfo* OwnNetClassInfo(const TypeInfo* t) {
    if (!t) return nullptr;
    auto it = t->extensions.find(typeid(NetClassInfo));
    return it == t->extensions.end() ? nullptr : static_cast<const NetClassInfo*>(it->second.get());
}

// The search runs from the derived class to its bases, so a call declared in a derived class hides
// one of the same kind and name below it.
const NetCallInfo* FindNetCall(const TypeInfo* t, NetCallKind kind, const std::string& name) {
    for (; t; t = t->base) {
        const NetClassInfo* info = OwnNetClassInfo(t);
        if (!info) continue;
        const auto& table = kind == NetCallKind::Command ? info->commands : info->rpcs;
        auto it = table.find(name);
        if (it != table.end()) return it->second;
    }
    return nullptr;
}

// An open-addressed table with linear probing. An id already present is refused and its holder
// returned through existing, so two names that hash alike are noticed instead of one replacing the
// other.
bool NetIdIndex::Insert(uint32_t id, const NetCallInfo* call, const NetCallInfo*& existing) {
    if (const NetCallInfo* c = Find(id)) {
        existing = c;
        return false;
    }
    // Keeps the table at most half full, so a probe always meets an empty slot and stops. With 16
    // slots the ninth insert sees 2 * 9 > 16 and doubles the table to 32.
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(16, old.size() * 2), Slot{});
        // This is 32 minus the base-2 logarithm of the slot count: 16 slots give 28, 32 give 27.
        // It relies on the count being a power of two, as does the mask used in probing.
        shift_ = 32 - std::countr_zero(slots_.size());
        // The nested inserts count every entry again. They cannot trigger another growth, since
        // the old entries fill at most a quarter of the new table.
        count_ = 0;
        for (const Slot& s : old)
            if (s.call) Insert(s.id, s.call, existing);
    }
    size_t i = Home(id);
    while (slots_[i].call) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {id, call};
    ++count_;
    return true;
}

const NetIdIndex* FindNetIdIndex(const TypeInfo* t) { return detail::MutableNetIdIndex(t); }

namespace detail {

// Returns the index of the nearest class in the chain that has one. NetworkBehaviour::Reflect
// installs it on the base, so derived behaviours share a single table and unrelated classes get
// null.
NetIdIndex* MutableNetIdIndex(const TypeInfo* t) {
    for (; t; t = t->base) {
        auto it = t->extensions.find(typeid(NetIdIndex));
        if (it != t->extensions.end()) return static_cast<NetIdIndex*>(it->second.get());
    }
    return nullptr;
}

// Creates the table on first use, unlike the lookup of the same name outside detail, which never
// changes the type.
NetClassInfo& OwnNetClassInfo(TypeInfo* t) {
    auto& slot = t->extensions[typeid(NetClassInfo)];
    if (!slot) slot = std::make_shared<NetClassInfo>();
    return *static_cast<NetClassInfo*>(slot.get());
}

// Counts the fields of t itself as well as those of its bases: a class with 2 fields over a base
// with 3 gives 5, and a null t gives 0.
uint32_t BitCountBelow(const TypeInfo* t) {
    uint32_t n = 0;
    for (; t; t = t->base)
        if (const NetClassInfo* info = kw::OwnNetClassInfo(t)) n += static_cast<uint32_t>(info->syncFields.size());
    return n;
}

}  // namespace detail

void NetIdentity::Reflect(TypeBuilder<NetIdentity>& t) {
    t.Field("assetId", &NetIdentity::assetId);
    HashStateWith(t, +[](const NetIdentity& id, StateHasher& h) {
        h.U64(id.netId_);
        h.U64(id.sceneId_);
        h.U64(id.assetId);
        h.Bool(id.isServer_);
        h.Bool(id.isClient_);
        h.Bool(id.isLocalPlayer_);
        h.Bool(id.hasAuthority_);
        h.I64(id.playerControllerId_);
    });
}

NetConnection* NetIdentity::connectionToServer() const {
    NetSystem* sys = world() ? world()->FindSystem<NetSystem>() : nullptr;
    // Null unless a client exists and this object is known to be on it.
    return sys && sys->client() && isClient_ ? sys->client()->connection() : nullptr;
}

const std::vector<NetworkBehaviour*>& NetIdentity::networkBehaviours() const {
    const GameObject* go = gameObject();
    // The list is rebuilt when the object's component version has moved on. The separate flag
    // covers the first call, when the stored version might happen to match. The returned reference
    // shows new contents after a later rebuild, so do not hold it while components change.
    if (!behavioursKnown_ || behavioursVersion_ != go->componentsVersion()) {
        behaviours_ = go->GetComponents<NetworkBehaviour>();
        behavioursVersion_ = go->componentsVersion();
        behavioursKnown_ = true;
    }
    return behaviours_;
}

void NetIdentity::Awake() {
    // Objects made by the layer, or already carrying a network id, must not be numbered or
    // deactivated as scene objects.
    if (spawnedByLayer_ || netId_ != 0) return;
    // An object placed in a scene: numbered in creation order (the same on every peer that loads the
    // scene) and held inactive until the server spawns it.
    World* w = world();
    auto* scenes = w->FindSystem<SceneSystem>();
    int handle = gameObject()->sceneHandle();
    // Only an object waking while its own scene is loading goes on; one created at another time
    // gets no scene id and stays active.
    if (!scenes || scenes->loadingScene() == 0 || scenes->loadingScene() != handle) return;
    auto& placed = w->Static<detail::NetSceneObjects>();
    // Each scene handle has its own counter, so the numbering does not depend on what other scenes
    // hold.
    sceneId_ = ++placed.lastSceneId[handle];
    placed.held.emplace_back(this);
    gameObject()->SetActive(false);
}

void NetIdentity::OnDestroy() {
    if (NetSystem* sys = world()->FindSystem<NetSystem>()) sys->OnIdentityDestroyed(this);
}

void NetworkBehaviour::Reflect(TypeBuilder<NetworkBehaviour>& t) {
    // The table of every command and remote-call id of this registry lives on the networked base.
    t.info()->extensions[typeid(NetIdIndex)] = std::make_shared<NetIdIndex>();
    // Every synchronised field of the component's class chain, as the full state would carry it.
    HashStateWith(t, +[](const NetworkBehaviour& b, StateHasher& h) {
        // Classes are visited derived first, the reverse of OnSerialize, so the hashed order is
        // not the wire order.
        for (const TypeInfo* c = b.typeInfo(); c; c = c->base) {
            const NetClassInfo* info = OwnNetClassInfo(c);
            if (!info) continue;
            for (const NetSyncField& f : info->syncFields) {
                NetWriter w;
                f.write(&b, w);
                h.Bytes(w.data(), w.size());
            }
        }
    });
}

NetIdentity* NetworkBehaviour::netIdentity() const {
    if (NetIdentity* id = identity_.get()) return id;
    // A lookup that finds nothing leaves the cache null and is repeated next time, so an identity
    // added later is still picked up.
    NetIdentity* id = gameObject() ? GetComponent<NetIdentity>() : nullptr;
    identity_ = id;
    return id;
}
// This and the getters below forward to the identity and have a fallback when there is none: 0
// here, false for the flags, -1 for the controller id and null for the connections.
uint32_t NetworkBehaviour::netId() const {
    NetIdentity* id = netIdentity();
    return id ? id->netId() : 0;
}
bool NetworkBehaviour::isServer() const {
    NetIdentity* id = netIdentity();
    return id && id->isServer();
}
bool NetworkBehaviour::isClient() const {
    NetIdentity* id = netIdentity();
    return id && id->isClient();
}
bool NetworkBehaviour::isLocalPlayer() const {
    NetIdentity* id = netIdentity();
    return id && id->isLocalPlayer();
}
bool NetworkBehaviour::hasAuthority() const {
    NetIdentity* id = netIdentity();
    return id && id->hasAuthority();
}
int16_t NetworkBehaviour::playerControllerId() const {
    NetIdentity* id = netIdentity();
    return id ? id->playerControllerId() : -1;
}
NetConnection* NetworkBehaviour::connectionToClient() const {
    NetIdentity* id = netIdentity();
    return id ? id->connectionToClient() : nullptr;
}
NetConnection* NetworkBehaviour::connectionToServer() const {
    NetIdentity* id = netIdentity();
    return id ? id->connectionToServer() : nullptr;
}

namespace {
// The classes of a behaviour's chain that have synchronised fields, most basic first.
void SyncLevels(const TypeInfo* t, std::vector<const NetClassInfo*>& out) {
    out.clear();
    for (; t; t = t->base)
        if (const NetClassInfo* info = OwnNetClassInfo(t); info && !info->syncFields.empty()) out.push_back(info);
    // The walk above goes from derived to base, so it is turned round for the wire order. Classes
    // without fields were left out and therefore have no mask in an update.
    std::reverse(out.begin(), out.end());
}
}  // namespace

// The full state holds every field and no masks. An update repeats the whole dirty mask before
// each class level, followed by that level's dirty fields: with bits 1 and 2 in the base, 4 in the
// derived class and a mask of 5, it writes 5, field 1, 5, field 4. The result says whether there
// was state to send; the dirty bits are not cleared here.
bool NetworkBehaviour::OnSerialize(NetWriter& w, bool initialState) {
    std::vector<const NetClassInfo*> levels;
    SyncLevels(typeInfo(), levels);
    if (levels.empty()) {
        // OnDeserialize reads one mask even for a class without fields, so this zero keeps the two
        // in step.
        if (!initialState) w.WritePacked(0);
        return false;
    }
    for (const NetClassInfo* level : levels) {
        if (!initialState) w.WritePacked(dirtyBits_);
        for (const NetSyncField& f : level->syncFields)
            if (initialState || (dirtyBits_ & f.bit)) f.write(this, w);
    }
    return initialState || dirtyBits_ != 0;
}

void NetworkBehaviour::OnDeserialize(NetReader& r, bool initialState) {
    std::vector<const NetClassInfo*> levels;
    SyncLevels(typeInfo(), levels);
    if (levels.empty()) {
        if (!initialState) r.ReadPacked();
        return;
    }
    for (const NetClassInfo* level : levels) {
        // The full state carries no mask, so all bits are set to select every field.
        uint32_t mask = initialState ? 0xFFFFFFFFu : r.ReadPacked();
        for (const NetSyncField& f : level->syncFields) {
            // Tested before each field, so after a short read the remaining fields keep their
            // values. Fields decoded earlier stay changed.
            if (r.failed()) return;
            if (mask & f.bit) f.read(this, r, !initialState);
        }
    }
}

// Searches from the derived class down to the base and returns 0 when no field has the name.
uint32_t NetworkBehaviour::SyncVarBit(const std::string& name) const {
    for (const TypeInfo* t = typeInfo(); t; t = t->base)
        if (const NetClassInfo* info = OwnNetClassInfo(t))
            for (const NetSyncField& f : info->syncFields)
                if (f.name == name) return f.bit;
    return 0;
}

NetSystem* NetworkBehaviour::netSystem() const {
    // Only a system that was found is cached; a null result is looked up again on the next call.
    if (!system_)
        if (World* w = world()) system_ = w->FindSystem<NetSystem>();
    return system_;
}

// Fills in sys even when it returns false. The errors are also logged when the world has no
// NetSystem at all.
bool NetworkBehaviour::CallerActive(NetCallKind kind, const std::string& name, NetSystem*& sys) const {
    sys = netSystem();
    if (kind == NetCallKind::Command) {
        if (!sys || !sys->clientActive()) {
            world()->log().Error("Command function " + name + " called on server.");
            return false;
        }
    } else if (!sys || !sys->serverActive()) {
        world()->log().Error("RPC Function " + name + " called on client.");
        return false;
    }
    return true;
}

bool NetworkBehaviour::CheckSignature(const NetCallInfo& c, std::string_view sig) const {
    // Equal pointers settle the common case without comparing text. Equal signatures may still sit
    // at different addresses, so the text has the final say.
    if (sig.data() == c.signatureText || c.signature == sig) return true;
    world()->log().Error(typeName() + "." + c.name + " takes arguments '" + c.signature + "', called with '" +
                         std::string(sig) + "'");
    return false;
}

const NetCallInfo* NetworkBehaviour::FindCall(NetCallKind kind, const std::string& name) const {
    const NetCallInfo* c = FindNetCall(typeInfo(), kind, name);
    if (!c)
        world()->log().Error(typeName() + " has no " + (kind == NetCallKind::Command ? "command " : "remote call ") +
                             name);
    return c;
}

const NetCallInfo* NetworkBehaviour::BeginCall(NetCallKind kind, const std::string& name, std::string_view sig,
                                               NetSystem*& sys) {
    // The role is checked before the name, so a call from the wrong side reports that even if the
    // name is unknown. Each null result has already been logged.
    if (!CallerActive(kind, name, sys)) return nullptr;
    const NetCallInfo* c = FindCall(kind, name);
    return c && CheckSignature(*c, sig) ? c : nullptr;
}

bool NetworkBehaviour::BeginCall(const NetCallInfo& c, NetCallKind kind, std::string_view sig, NetSystem*& sys) {
    sys = netSystem();
    const bool active = sys && (kind == NetCallKind::Command ? sys->clientActive() : sys->serverActive());
    // CallerActive repeats the test in order to log the error, so the strings it needs are built
    // only on the failing path.
    if (!active && !CallerActive(kind, c.name, sys)) return false;
    // A call found on another class, or of the other kind, is not this object's to send.
    if (c.kind != kind || (&c != checkedCall_ && !typeInfo()->IsA(c.owner))) {
        world()->log().Error(typeName() + " has no " + (kind == NetCallKind::Command ? "command " : "remote call ") +
                             c.name);
        return false;
    }
    // Remembering the call spares the IsA check when the same one is sent again. It is stored
    // before the signature check because it vouches only for the class; kind and signature are
    // checked every time.
    checkedCall_ = &c;
    return sig.data() == c.signatureText || CheckSignature(c, sig);
}

NetWriter& NetworkBehaviour::AcquireWriter(NetSystem& sys) { return sys.AcquireWriter(); }
void NetworkBehaviour::ReleaseWriter(NetSystem& sys) { sys.ReleaseWriter(); }

// There are three outcomes: a connection to send on, null with runHere set for a host, or null
// alone after a logged refusal. runHere is never reset here, so the caller must pass it in as
// false.
NetConnection* NetworkBehaviour::CommandConnection(const NetCallInfo& c, NetSystem& sys, bool& runHere,
                                                   uint32_t& netId) {
    World* wd = world();
    NetIdentity* id = netIdentity();
    // Comes before the authority test, so code on the server can run a command on an object it
    // does not own.
    if (id && id->isServer()) {
        runHere = true;
        netId = id->netId();
        return nullptr;
    }
    if (!id || id->netId() == 0) {
        wd->log().Warning("Command " + c.name + " sent from an object that is not spawned.");
        return nullptr;
    }
    if (!id->isLocalPlayer() && !id->hasAuthority()) {
        wd->log().Warning("Trying to send command for object without authority.");
        return nullptr;
    }
    netId = id->netId();
    NetConnection* conn = sys.client() ? sys.client()->connection() : nullptr;
    if (!conn) wd->log().Error("Send command attempted with no client running.");
    return conn;
}

NetConnection* NetworkBehaviour::CommandRoute(const NetCallInfo& c, std::string_view signature, NetSystem*& sys,
                                              bool& runHere, uint32_t& netId) {
    if (!BeginCall(c, NetCallKind::Command, signature, sys)) return nullptr;
    // BeginCall succeeds only with an active NetSystem, so sys is not null here.
    NetConnection* conn = CommandConnection(c, *sys, runHere, netId);
    if (conn && !conn->isLocal()) {
        route_.call = &c;
        route_.conn = conn;
        route_.netId = netId;
        // Keeps the address of the layer's version beside the value it has now, so that comparing
        // the two later shows whether the remembered route is out of date.
        route_.layerVersion = sys->routeVersionSource();
        route_.version = *route_.layerVersion;
    }
    return conn;
}

// A null conn means run it here, so this must not be called after CommandConnection refused the
// command. header is the number of bytes before the arguments; they are sent to a server but
// skipped locally.
void NetworkBehaviour::FinishCommand(const NetCallInfo& c, const NetWriter& w, size_t header, NetSystem& sys,
                                     NetConnection* conn) {
    if (conn) {
        conn->Send(NetMsg::Command, w, c.channel);
        return;
    }
    // The host runs its own commands at once; they come from no client, whoever owns the object.
    NetReader args(w.data() + header, w.size() - header);
    // args only views the bytes of w, so w must stay unchanged until the command returns.
    sys.InvokeCommand(c, this, args, nullptr);
}

void NetworkBehaviour::FinishRpc(const NetCallInfo& c, const NetWriter& w, NetSystem& sys) {
    NetIdentity* id = netIdentity();
    // BeginCall checks that a server is active; this checks that the object itself is on it.
    // Otherwise the call is dropped with a warning.
    if (!id || !id->isServer()) {
        world()->log().Warning("RPC " + c.name + " sent from an object that is not spawned on the server.");
        return;
    }
    sys.SendRpc(id, c, w);
}

}  // namespace kw
