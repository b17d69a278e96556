// libFuzzer target for the networking layer's message reader. Each input is cut into packets and handed to
// a host's connection from a client and to a client's connection from the host, with a player and an item
// spawned, so frames, packed values, strings, spawns, commands, remote calls and field updates are all
// reached. Any read past a buffer or crash is a finding; drops are the expected outcome.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"
#include "platform/net/NetSystem.h"

namespace {
using namespace kw;

class FuzzPlayer : public NetworkBehaviour {
    KW_COMPONENT(FuzzPlayer, NetworkBehaviour)
    int hp = 0;
    float speed = 0;
    std::string label;
    void CmdSay(const std::string& a, int b) { SendRpc("RpcSay", a, b); }
    void RpcSay(const std::string&, int) {}
    void CmdMove(Vector3, Quaternion, bool) {}
};

GameObject* Template(World& w) {
    World::Scope s(&w);
    GameObject* t = w.NewDetachedObject("Player");
    t->AddComponent<NetIdentity>();
    t->AddComponent<FuzzPlayer>();
    w.AdoptTemplate(t);
    return t;
}
}  // namespace

void FuzzPlayer::Reflect(TypeBuilder<FuzzPlayer>& t) {
    NetTypeBuilder<FuzzPlayer> n(t);
    n.Command("CmdSay", &FuzzPlayer::CmdSay);
    n.Command("CmdMove", &FuzzPlayer::CmdMove);
    n.Rpc("RpcSay", &FuzzPlayer::RpcSay);
    n.SyncVar("hp", &FuzzPlayer::hp);
    n.SyncVar("speed", &FuzzPlayer::speed);
    n.SyncVar("label", &FuzzPlayer::label);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TypeRegistry types;
    types.Register<NetIdentity>();
    types.Register<FuzzPlayer>();
    WorldConfig hc;
    hc.types = &types;
    hc.name = "host";
    World host(hc);
    WorldConfig cc = hc;
    cc.name = "client";
    World client(cc);
    host.log().enabled = false;
    client.log().enabled = false;

    auto pair = MakeLoopbackPair({}, 1);
    pair.a->dropLimit = pair.b->dropLimit = 1u << 30;
    pair.a->record = pair.b->record = false;
    GameObject* ht = Template(host);
    GameObject* ct = Template(client);
    NetSystem& hn = host.System<NetSystem>();
    NetSystem& cn = client.System<NetSystem>();
    {
        World::Scope s(&host);
        hn.server().Start();
        hn.RegisterTemplate(ht);
        hn.server().AddExternalConnection(pair.b);
    }
    {
        World::Scope s(&client);
        cn.RegisterTemplate(ct);
        cn.StartClient()->ConnectWith(pair.a);
        cn.Ready();
    }
    for (int i = 0; i < 2; ++i) {
        host.Step(0.02f);
        client.Step(0.02f);
    }
    {
        World::Scope s(&host);
        hn.server().AddPlayerForConnection(pair.b.get(), host.Instantiate(ht, Vector3{}, Quaternion{}), 0);
        hn.server().Spawn(host.Instantiate(ht, Vector3{}, Quaternion{}));
    }
    host.Step(0.02f);
    client.Step(0.02f);

    // Input: [flags][length][bytes] records; bit 0 of flags picks the receiving side, bit 1 the channel.
    size_t i = 0;
    while (i + 2 <= size) {
        uint8_t flags = data[i];
        size_t n = data[i + 1];
        if (n == 255 && i + 4 <= size) {  // long packet: two more length bytes
            n = static_cast<size_t>(data[i + 2]) | (static_cast<size_t>(data[i + 3]) << 8);
            i += 2;
        }
        i += 2;
        if (n > size - i) n = size - i;
        std::unique_ptr<uint8_t[]> packet(new uint8_t[n ? n : 1]);
        for (size_t k = 0; k < n; ++k) packet[k] = data[i + k];
        i += n;
        int channel = (flags >> 1) & 1;
        if (flags & 1) {
            World::Scope s(&client);
            pair.a->TransportReceive(packet.get(), n, channel);
        } else {
            World::Scope s(&host);
            pair.b->TransportReceive(packet.get(), n, channel);
        }
    }
    host.Step(0.02f);
    client.Step(0.02f);
    return 0;
}
