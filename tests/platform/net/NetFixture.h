// A host and its clients as separate Worlds in one process, joined by loopback connections and stepped in
// turn (host first). Test components and the templates every peer registers live here too.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/NetSystem.h"
#include "tests/harness/TestWorld.h"

namespace kw::nettest {

// A player with a command and its remote call, a chain of remote calls for the re-entry guard, and
// what it saw when its hooks and Start ran.
class TestPlayer : public NetworkBehaviour {
    KW_COMPONENT(TestPlayer, NetworkBehaviour)

    std::vector<std::string> heard;
    std::vector<std::string> events;
    bool startSawNetId = false, startSawClient = false, startSawLocalPlayer = false;
    int hp = 100;

    void Start() override {
        startSawNetId = netId() != 0;
        startSawClient = isClient();
        startSawLocalPlayer = isLocalPlayer();
    }
    void OnStartServer() override { events.push_back("server"); }
    void OnStartClient() override { events.push_back("client"); }
    void OnStartLocalPlayer() override { events.push_back("local"); }
    void OnStartAuthority() override { events.push_back("authority"); }

    void Say(const std::string& who, const std::string& text) { SendCommand("CmdSay", who, text); }
    void CmdSay(const std::string& who, const std::string& text) { SendRpc("RpcSay", who, text); }
    void RpcSay(const std::string& who, const std::string& text) { heard.push_back(who + ":" + text); }
    void CmdMix(int i, float f, bool b, Vector3 v) {
        heard.push_back("mix " + std::to_string(i) + " " + FloatToText(f) + " " + (b ? "1" : "0") + " " + v.ToString());
    }
    // Strings in each form a method may take them.
    void CmdForms(const std::string& ref, std::string copy, std::string_view view) {
        heard.push_back(ref + "|" + copy + "|" + std::string(view));
    }
    // On the server each level sends the next one, which runs at once inside it.
    void CmdNest(const std::string& name, int depth) {
        if (depth > 0) SendCommand("CmdNest", name + "+", depth - 1);
        heard.push_back("nest " + name);
    }
    void RpcChain(int n) {
        events.push_back("enter " + std::to_string(n));
        if (n > 0 && isServer()) SendRpc("RpcChain", n - 1);
        events.push_back("exit " + std::to_string(n));
    }
};

// Synchronised fields through a chain: the base has one field, the middle class none, the leaf two (one
// with a change hook).
class SyncBase : public NetworkBehaviour {
    KW_COMPONENT(SyncBase, NetworkBehaviour)
    int a = 0;
};
class SyncMid : public SyncBase {
    KW_COMPONENT(SyncMid, SyncBase)
};
class SyncLeaf : public SyncMid {
    KW_COMPONENT(SyncLeaf, SyncMid)
    float b = 0;
    bool c = false;
    std::vector<bool> hookCalls;
    void OnC(bool v) {
        hookCalls.push_back(v);
        c = v;
    }
};
// A networked component without synchronised fields.
class Plain : public NetworkBehaviour {
    KW_COMPONENT(Plain, NetworkBehaviour)
};

inline std::unique_ptr<TypeRegistry> Registry() { return test::MakeRegistry<TestPlayer, SyncBase, SyncMid, SyncLeaf, Plain>(); }

// A template kept by the World: NetIdentity plus the given components.
template <class... C>
GameObject* MakeTemplate(World& w, const std::string& name) {
    World::Scope scope(&w);
    GameObject* t = w.NewDetachedObject(name);
    t->AddComponent<NetIdentity>();
    (t->AddComponent<C>(), ...);
    w.AdoptTemplate(t);
    return t;
}

inline bool HasLine(const Log& log, const std::string& text) {
    for (const auto& l : log.lines())
        if (l.text == text) return true;
    return false;
}

struct Peer {
    std::unique_ptr<test::TestWorld> tw;
    GameObject* playerTemplate = nullptr;
    GameObject* itemTemplate = nullptr;
    std::shared_ptr<LoopbackConnection> toServer;  // clients: their end
    std::shared_ptr<LoopbackConnection> atServer;  // clients: the host's end of their link
    World& world() { return tw->world(); }
    NetSystem& net() { return world().System<NetSystem>(); }
};

class Match {
public:
    explicit Match(int clients) {
        host_ = MakePeer("host");
        World::Scope s(&host_->world());
        NetSystem& net = host_->net();
        net.server().Start();
        net.RegisterTemplate(host_->playerTemplate);
        net.RegisterTemplate(host_->itemTemplate);
        net.server().RegisterHandler(NetMsg::SpawnRequest, [this](NetMessage& m) {
            std::string text = m.ReadString();
            spawnRequests.push_back(text);
            SpawnPlayerFor(m.connection);
        });
        net.StartLocalClient();
        for (int i = 0; i < clients; ++i) AddClient();
    }
    ~Match() {
        // Worlds go in the reverse order of their creation, so each restores the current-World pointer.
        while (!clients_.empty()) clients_.pop_back();
        host_.reset();
    }

    Peer& host() { return *host_; }
    Peer& client(int i) { return *clients_[static_cast<size_t>(i)]; }
    int clientCount() const { return static_cast<int>(clients_.size()); }

    Peer& AddClient() {
        auto p = MakePeer("client" + std::to_string(clients_.size() + 1));
        auto pair = MakeLoopbackPair({}, static_cast<int>(clients_.size()) + 1);
        p->toServer = pair.a;
        p->atServer = pair.b;
        {
            World::Scope s(&host_->world());
            host_->net().server().AddExternalConnection(pair.b);
        }
        World::Scope s(&p->world());
        NetSystem& net = p->net();
        net.RegisterTemplate(p->playerTemplate);
        net.RegisterTemplate(p->itemTemplate);
        net.StartClient()->ConnectWith(pair.a);
        clients_.push_back(std::move(p));
        return *clients_.back();
    }

    // The host readies its own client and spawns its player; each client readies and asks for a player.
    void StartAll() {
        {
            World::Scope s(&host_->world());
            host_->net().Ready(host_->net().server().localConnection());  // as the game readies the host
            SpawnPlayerFor(host_->net().server().localConnection());
        }
        for (auto& c : clients_) {
            World::Scope s(&c->world());
            c->net().Ready();
            c->net().client()->SendString(NetMsg::SpawnRequest, "7656119800000000" + std::to_string(clients_.size()));
        }
        Step(4);
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            host_->tw->Step();
            for (auto& c : clients_) c->tw->Step();
        }
    }

    GameObject* SpawnPlayerFor(NetConnection* conn) {
        World& w = host_->world();
        World::Scope s(&w);
        GameObject* go = w.Instantiate(host_->playerTemplate, Vector3{1, 2, 3}, Quaternion{});
        host_->net().server().AddPlayerForConnection(conn, go, 0);
        return go;
    }

    // Gives a client's connection authority over an object of the host, spawning it first when it is not.
    GameObject* GiveAuthority(GameObject* go, Peer& owner) {
        World::Scope s(&host_->world());
        if (!go) go = host_->world().Instantiate(host_->playerTemplate, Vector3{}, Quaternion{});
        host_->net().server().SpawnWithClientAuthority(go, owner.atServer.get());
        return go;
    }

    // The player object of a connection on the host.
    TestPlayer* HostPlayerOf(NetConnection* conn) {
        for (NetIdentity* id : host_->net().objects())
            if (id->connectionToClient() == conn && id->GetComponent<TestPlayer>()) return id->GetComponent<TestPlayer>();
        return nullptr;
    }
    // A peer's copy of the object with a network id.
    template <class T>
    T* On(Peer& p, uint32_t netId) {
        NetIdentity* id = p.net().FindObject(netId);
        return id ? id->GetComponent<T>() : nullptr;
    }

    std::vector<std::string> spawnRequests;

private:
    std::unique_ptr<Peer> MakePeer(const std::string& name) {
        auto p = std::make_unique<Peer>();
        test::TestWorldOptions o;
        o.name = name;
        p->tw = std::make_unique<test::TestWorld>(Registry(), o);
        p->playerTemplate = MakeTemplate<TestPlayer>(p->world(), "Player");
        p->itemTemplate = MakeTemplate<SyncLeaf, Plain>(p->world(), "Item");
        return p;
    }
    std::unique_ptr<Peer> host_;
    std::vector<std::unique_ptr<Peer>> clients_;
};

}  // namespace kw::nettest
