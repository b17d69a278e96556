// Networking layer benchmarks. net/encode_decode_commands: a client's player sends commands of four
// arguments (two names, a float, a third name, as a damage report carries them); each batch of 64 leaves as
// packets over a loopback connection and the host reads, checks and runs them. Reported per command, with
// the bytes each command takes on the wire. The command is found once; _by_name names it on every send. net/wire_only_commands is the same encoding and decoding
// through the wire codecs without the layer (no look-ups, no ownership check, no call).
// net/memcpy_floor_commands is the floor: the same bytes written with memcpy into one reused packet and
// read back as views, with the bounds checks a reader needs and nothing else.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"
#include "platform/net/NetSystem.h"

namespace kw {
// Sends the same command through the whole networking layer, through the wire codecs alone, and
// through plain memcpy, so that the costs can be set side by side. Link builds a host world and a
// client world joined by a loopback pair and brings one player up on both; SendCommands then sends
// from the client's copy and counts arrivals on the host's copy. The timed part steps neither
// world: it flushes the client's end and polls the host's end itself, batch by batch. The other
// two benchmarks use no world, but group their frames by the same kBatch and carry the same
// argument values.
void RegisterAllTypes(TypeRegistry& registry);

// The receiving copy counts the calls that ran, which is how SendCommands detects lost commands.
class BenchRelay : public NetworkBehaviour {
    KW_COMPONENT(BenchRelay, NetworkBehaviour)
    uint64_t received = 0;
    float total = 0;
    // Uses all four arguments so that none is decoded for nothing. With the values sent here it
    // adds 12.5 + 8 + 7 + 8 = 35.5 per call; the sum is just a sink, and the count is what gets
    // checked.
    void CmdDealDamage(const std::string& player, float damage, const std::string& item, const std::string& by) {
        ++received;
        total += damage + static_cast<float>(player.size() + item.size() + by.size());
    }
};
// The command's name is repeated as a string in SendCommands and in both CommandId calls, so the
// spellings have to agree.
void BenchRelay::Reflect(TypeBuilder<BenchRelay>& t) {
    NetTypeBuilder<BenchRelay>(t).Command("CmdDealDamage", &BenchRelay::CmdDealDamage);
}
}  // namespace kw

namespace {
using namespace kw;

// Frames per packet group in all three variants. A count of 1000000 makes exactly 15625 full
// batches; other counts end in a shorter one.
constexpr int kBatch = 64;

// Member order matters: types comes first so that it is destroyed last, after both worlds that
// were configured with its address.
struct Link {
    std::unique_ptr<TypeRegistry> types = std::make_unique<TypeRegistry>();
    std::unique_ptr<World> host, client;
    LoopbackPair pair;
    BenchRelay* sender = nullptr;
    BenchRelay* receiver = nullptr;

    // Connects in stages: the server starts and both sides register their template, the client
    // connects and reports ready, and then the host adds the player. The two Steps calls let
    // messages cross between stages.
    Link() {
        RegisterAllTypes(*types);
        types->Register<BenchRelay>();
        WorldConfig c;
        c.types = types.get();
        c.name = "host";
        host = std::make_unique<World>(c);
        // The config is reused with just the name changed, so both worlds share one type registry.
        c.name = "client";
        client = std::make_unique<World>(c);
        pair = MakeLoopbackPair({}, 1);
        pair.a->record = pair.b->record = false;
        GameObject* ht = Template(*host);
        GameObject* ct = Template(*client);
        NetSystem& hn = host->System<NetSystem>();
        NetSystem& cn = client->System<NetSystem>();
        {
            World::Scope s(host.get());
            hn.server().Start();
            hn.RegisterTemplate(ht);
            // The host takes end b and the client end a, so commands travel from a to b.
            hn.server().AddExternalConnection(pair.b);
        }
        {
            World::Scope s(client.get());
            cn.RegisterTemplate(ct);
            cn.StartClient()->ConnectWith(pair.a);
            cn.Ready();
        }
        // In each round the host steps before the client, so what the client sends in one round
        // can be handled by the host in the next; hence two rounds.
        Steps(2);
        GameObject* player;
        {
            World::Scope s(host.get());
            player = host->Instantiate(ht, Vector3{}, Quaternion{});
            hn.server().AddPlayerForConnection(pair.b.get(), player, 0);
        }
        // The new player has to appear on the client within these rounds, because cn.localPlayer()
        // is dereferenced just below.
        Steps(2);
        receiver = player->GetComponent<BenchRelay>();
        sender = cn.localPlayer()->GetComponent<BenchRelay>();
    }
    // Destroys the worlds while the pair still exists. Left to member order, the pair would be
    // released first, as it is declared after them.
    ~Link() {
        client.reset();
        host.reset();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            host->Step(0.02f);
            client->Step(0.02f);
        }
    }
    // Runs once per world, so both have a template of their own with the same components added in
    // the same order.
    static GameObject* Template(World& w) {
        World::Scope s(&w);
        GameObject* t = w.NewDetachedObject("Player");
        t->AddComponent<NetIdentity>();
        t->AddComponent<BenchRelay>();
        w.AdoptTemplate(t);
        return t;
    }
};

// `byName`: each send names the command; otherwise the command is found once, as a sender keeps it.
void SendCommands(benchmark::State& state, bool byName) {
    Link link;
    const std::string player = "Player 2", item = "Item 17", by = "Player 3";
    const int64_t count = state.range(0);
    // Both baselines are read after Link has finished, which keeps the traffic of connecting and
    // spawning out of the results.
    uint64_t bytesBefore = link.pair.a->bytesSent;
    uint64_t receivedBefore = link.receiver->received;
    // Looked up before the timing starts. The null check has to come before the loop, which
    // dereferences the pointer in the variant that does not send by name.
    const NetCallInfo* call = link.sender->FindCall(NetCallKind::Command, "CmdDealDamage");
    if (!call) {
        state.SkipWithError("no command CmdDealDamage");
        return;
    }
    for (auto _ : state) {
        World::Scope s(link.client.get());
        for (int64_t i = 0; i < count; ++i) {
            if (byName) link.sender->SendCommand("CmdDealDamage", player, 12.5f, item, by);
            else link.sender->SendCommand(*call, player, 12.5f, item, by);
            // Sends off a full batch, or the rest at the end: a count of 100 would flush after 64
            // commands and again after the last 36.
            if ((i + 1) % kBatch == 0 || i + 1 == count) {
                link.pair.a->Flush();
                // Polling runs the command on the host, so the host's world is made current for
                // it. This scope ends with the block, before the next send.
                World::Scope hs(link.host.get());
                link.pair.b->Poll();
            }
        }
    }
    uint64_t commands = link.receiver->received - receivedBefore;
    // Compares the calls that ran with the calls sent over all iterations, so a dropped command
    // fails the run instead of making it look faster.
    if (commands != static_cast<uint64_t>(count) * state.iterations()) state.SkipWithError("commands were lost");
    state.SetItemsProcessed(static_cast<int64_t>(commands));
    state.counters["bytes_per_command"] =
        static_cast<double>(link.pair.a->bytesSent - bytesBefore) / static_cast<double>(commands);
    benchmark::DoNotOptimize(link.receiver->total);
}
void EncodeDecodeCommands(benchmark::State& state) { SendCommands(state, false); }
BENCHMARK(EncodeDecodeCommands)->Name("net/encode_decode_commands")->Arg(1000000)->Unit(benchmark::kMillisecond);
void EncodeDecodeCommandsByName(benchmark::State& state) { SendCommands(state, true); }
BENCHMARK(EncodeDecodeCommandsByName)
    ->Name("net/encode_decode_commands_by_name")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Writes each command into one reused writer, frames it into the packet, and decodes the packet at
// the end of the batch. The reads must follow the order of the writes, since the reader is told
// nothing but which type comes next.
void WireOnlyCommands(benchmark::State& state) {
    const std::string player = "Player 2", item = "Item 17", by = "Player 3";
    const uint32_t id = CommandId("BenchRelay", "CmdDealDamage");
    const int64_t count = state.range(0);
    std::vector<uint8_t> packet;
    NetWriter w;
    float total = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < count; ++i) {
            w.Clear();
            w.WritePacked(id);
            // Takes the place of the network id, which the layer would write for the object.
            w.WritePacked(3);
            w.WriteString(player);
            w.WriteFloat(12.5f);
            w.WriteString(item);
            w.WriteString(by);
            AppendFrame(packet, NetMsg::Command, w.data(), w.size());
            if ((i + 1) % kBatch == 0 || i + 1 == count) {
                FrameReader f(packet.data(), packet.size());
                uint16_t type;
                const uint8_t* body;
                size_t n;
                while (f.Next(type, body, n)) {
                    NetReader r(body, n);
                    r.ReadPacked();
                    r.ReadPacked();
                    // Decodes into owned strings, so unlike the memcpy floor this includes making
                    // the copies.
                    std::string a = r.ReadString();
                    float d = r.ReadFloat();
                    std::string b = r.ReadString();
                    std::string c = r.ReadString();
                    total += d + static_cast<float>(a.size() + b.size() + c.size());
                }
                // Clearing a vector keeps its capacity, so later batches reuse the memory of the
                // first.
                packet.clear();
            }
        }
    }
    state.SetItemsProcessed(count * state.iterations());
    benchmark::DoNotOptimize(total);
}
BENCHMARK(WireOnlyCommands)->Name("net/wire_only_commands")->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same frames byte for byte: header, packed id (five bytes), packed network id (one byte), then the
// arguments; little-endian fields stored and loaded with memcpy, strings read back as views.
void MemcpyFloorCommands(benchmark::State& state) {
    const std::string player = "Player 2", item = "Item 17", by = "Player 3";
    const uint32_t id = CommandId("BenchRelay", "CmdDealDamage");
    const int64_t count = state.range(0);
    // A frame here takes 43 bytes: 4 of header, 6 of ids, 10 + 4 + 9 + 10 of arguments. A batch
    // needs 2752 of the 4096 bytes. put does no bounds check, so longer arguments need a larger
    // buffer.
    std::vector<uint8_t> packet(kBatch * 64);
    size_t used = 0;
    float total = 0;
    auto put = [&](const void* p, size_t n) {
        std::memcpy(packet.data() + used, p, n);
        used += n;
    };
    auto putString = [&](const std::string& s) {
        const auto n = static_cast<uint16_t>(s.size());
        put(&n, 2);
        put(s.data(), n);
    };
    for (auto _ : state) {
        for (int64_t i = 0; i < count; ++i) {
            // The header's place is skipped now and filled in after the arguments, when the body
            // length (39 bytes here) is known.
            const size_t frame = used;
            used += kFrameHeaderSize;
            const uint8_t packedId = 251;
            put(&packedId, 1);
            put(&id, 4);
            const uint8_t netId = 3;
            put(&netId, 1);
            putString(player);
            const float damage = 12.5f;
            put(&damage, 4);
            putString(item);
            putString(by);
            const auto body = static_cast<uint16_t>(used - frame - kFrameHeaderSize);
            const uint16_t type = NetMsg::Command;
            std::memcpy(packet.data() + frame, &body, 2);
            std::memcpy(packet.data() + frame + 2, &type, 2);
            if ((i + 1) % kBatch == 0 || i + 1 == count) {
                const uint8_t* p = packet.data();
                const uint8_t* end = p + used;
                // Leaves p where it was and returns false when fewer than n bytes remain.
                auto take = [&](void* out, size_t n) {
                    if (static_cast<size_t>(end - p) < n) return false;
                    std::memcpy(out, p, n);
                    p += n;
                    return true;
                };
                // The view points into the packet buffer, so it holds until the next batch
                // overwrites it.
                auto view = [&](std::string_view& out) {
                    uint16_t n = 0;
                    if (!take(&n, 2) || static_cast<size_t>(end - p) < n) return false;
                    out = {reinterpret_cast<const char*>(p), n};
                    p += n;
                    return true;
                };
                while (p < end) {
                    uint16_t len = 0, t = 0;
                    uint8_t lead = 0, net = 0;
                    uint32_t call = 0;
                    float d = 0;
                    std::string_view a, b, c;
                    if (!take(&len, 2) || !take(&t, 2) || !take(&lead, 1) || !take(&call, 4) || !take(&net, 1) ||
                        !view(a) || !take(&d, 4) || !view(b) || !view(c))
                        break;
                    // Comparing the id makes its load count; a match adds nothing to the sum.
                    total += d + static_cast<float>(a.size() + b.size() + c.size() + (call == id ? 0 : 1));
                }
                // Rewinds to the start of the buffer, which keeps its size, so nothing is
                // allocated inside the loop.
                used = 0;
            }
        }
    }
    state.SetItemsProcessed(count * state.iterations());
    benchmark::DoNotOptimize(total);
}
BENCHMARK(MemcpyFloorCommands)->Name("net/memcpy_floor_commands")->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
