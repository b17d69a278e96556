// Bytes from a peer are untrusted: malformed messages are dropped and counted without reading past their
// end, the wrappers refuse with their log texts, and colliding ids are reported at registration.
#include <gtest/gtest.h>

#include "platform/core/TypeBuilder.h"
#include "platform/scene/SceneManager.h"
#include "tests/platform/net/NetFixture.h"

using namespace kw;
using namespace kw::nettest;
using Bytes = std::vector<uint8_t>;

namespace {
// Wraps one body in a frame header, so a case can go wrong in its body alone. Packets are put
// together from this, Cat and PackedBytes and handed over by Receive; packets with a broken header
// are written out byte by byte instead. AppendFrame's result is not looked at: it adds nothing for
// a body above kMaxFrameBody, so bodies passed here must stay within that.
Bytes Frame(uint16_t type, const Bytes& body) {
    Bytes p;
    AppendFrame(p, type, body.data(), body.size());
    return p;
}
// The first argument is taken by value and extended, so a shared piece such as ann stays as it was
// and Cat(ann, ann) gives two separate copies in a row.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Ids take as many bytes as their value needs: 240 or less is a single byte, while 4000 becomes
// 249, 6, 176, since 4000 - 2288 = 6 * 256 + 176.
Bytes PackedBytes(uint32_t v) {
    NetWriter w;
    w.WritePacked(v);
    return w.bytes();
}
// Hands bytes to a connection from an exact-size heap buffer (the sanitizer build catches over-reads).
void Receive(NetConnection& c, const Bytes& b, int channel = 0) {
    // An empty packet still gets a one-byte buffer, but the length handed on stays 0.
    std::unique_ptr<uint8_t[]> heap(new uint8_t[b.size() ? b.size() : 1]);
    std::copy(b.begin(), b.end(), heap.get());
    c.TransportReceive(heap.get(), b.size(), channel);
}
}  // namespace

// Every packet goes straight into the host's end of the client's connection, without the
// transport. Because all cases share that connection, each compares the counters with a copy taken
// just before it. Twelve bad packets in a row must leave the connection open, so the test relies
// on dropLimit being above twelve.
TEST(NetUntrusted, MalformedMessagesFromAClientAreDroppedAndCounted) {
    Match m(1);
    m.StartAll();
    uint32_t own = m.client(0).net().localPlayer()->netId();
    uint32_t say = CommandId("TestPlayer", "CmdSay");
    // A string on the wire is a two-byte count, low byte first, followed by its bytes.
    Bytes ann{3, 0, 'A', 'n', 'n'};
    // The count reads as 0x8000 = 32768, one more than the longest string allowed. The resize
    // below supplies all of those bytes, so the refusal comes from the limit and not from a short
    // body.
    Bytes big{0x00, 0x80};
    big.resize(2 + 32768, 'x');
    struct Case {
        const char* name;
        Bytes packet;
        // A pointer to the counter the case should raise, applied with .* to the copy from before
        // and to the live counters.
        uint64_t NetDropCounts::*reason;
    };
    // A command's body is the packed call id, the packed network id, then the arguments, here two
    // strings. Each command case breaks one part and keeps the others valid, so the counter shows
    // which check refused it. Where bytes are missing, the lead promises more than follows: a
    // packed 251 needs four bytes and gets two, and a frame length of 9 has three bytes behind its
    // header.
    const Case cases[] = {
        {"length past the packet", {9, 0, 5, 0, 1, 2, 3}, &NetDropCounts::badFrame},
        {"header cut short", {1, 0, 5}, &NetDropCounts::badFrame},
        {"unknown type", Frame(999, {1, 2, 3}), &NetDropCounts::unknownType},
        {"string past the body", Frame(NetMsg::SpawnRequest, {10, 0, 'a', 'b', 'c'}), &NetDropCounts::malformed},
        {"string count of 32768", Frame(NetMsg::SpawnRequest, big), &NetDropCounts::malformed},
        {"truncated packed id", Frame(NetMsg::Command, {251, 1, 2}), &NetDropCounts::malformed},
        {"unknown network id", Frame(NetMsg::Command, Cat(Cat(PackedBytes(say), PackedBytes(4000)), Cat(ann, ann))),
         &NetDropCounts::unknownObject},
        {"unknown command id", Frame(NetMsg::Command, Cat(Cat(PackedBytes(12345), PackedBytes(own)), Cat(ann, ann))),
         &NetDropCounts::unknownCall},
        {"an argument missing", Frame(NetMsg::Command, Cat(Cat(PackedBytes(say), PackedBytes(own)), ann)),
         &NetDropCounts::malformed},
        {"a string cut short", Frame(NetMsg::Command, Cat(Cat(PackedBytes(say), PackedBytes(own)), Cat(ann, {5, 0, 'x'}))),
         &NetDropCounts::malformed},
        {"a byte after the last argument",
         Frame(NetMsg::Command, Cat(Cat(PackedBytes(say), PackedBytes(own)), Cat(Cat(ann, ann), {0}))),
         &NetDropCounts::malformed},
        {"a remote call sent to the server", Frame(NetMsg::Rpc, Cat(PackedBytes(RpcId("TestPlayer", "RpcSay")), PackedBytes(own))),
         &NetDropCounts::unknownType},
    };
    // The host's end of the link: what is received here counts as sent by client 0.
    NetConnection& atServer = *m.client(0).atServer;
    size_t requestsBefore = m.spawnRequests.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetDropCounts before = atServer.drops;
        // The peers each have their own World in this one process, so the host's is made current
        // while its handlers run.
        World::Scope s(&m.host().world());
        Receive(atServer, c.packet);
        // Total and reason both rise by exactly one, so a packet is not counted twice or under a
        // second reason in the total.
        EXPECT_EQ(atServer.drops.total, before.total + 1);
        EXPECT_EQ(atServer.drops.*(c.reason), before.*(c.reason) + 1);
        EXPECT_TRUE(atServer.isConnected);
    }
    // The two are the SpawnRequest cases with a bad string.
    EXPECT_EQ(m.spawnRequests.size(), requestsBefore + 2);  // the handler ran but its reads failed
    // In the case with a byte left over both strings can be read in full, so an empty list also
    // shows that the body is checked to its end before the command runs.
    EXPECT_TRUE(m.On<TestPlayer>(m.host(), own)->heard.empty());
    // The layer's total covers the whole run, so this also fails if starting the match dropped
    // anything.
    EXPECT_EQ(m.host().net().drops().total, std::size(cases));

    // A good message after a bad one in the same packet still runs.
    Bytes good = Frame(NetMsg::Command, Cat(Cat(PackedBytes(say), PackedBytes(own)), Cat(ann, {2, 0, 'o', 'k'})));
    {
        World::Scope s(&m.host().world());
        // The unknown frame is stepped over by its own length, which is how the reader finds the
        // start of the good one.
        Receive(atServer, Cat(Frame(999, {}), good));
    }
    EXPECT_EQ(m.On<TestPlayer>(m.host(), own)->heard, (std::vector<std::string>{"Ann:ok"}));
}

// The same checks in the other direction: bytes go into the client's end of the connection with
// the client's World current. Spawns need more care here, since one refused halfway must not leave
// an object behind.
TEST(NetUntrusted, MalformedMessagesFromTheServerAreDroppedAndCounted) {
    Match m(1);
    m.StartAll();
    uint32_t own = m.client(0).net().localPlayer()->netId();
    uint32_t rpc = RpcId("TestPlayer", "RpcSay");
    Bytes ann{3, 0, 'A', 'n', 'n'};
    struct Case {
        const char* name;
        Bytes packet;
        uint64_t NetDropCounts::*reason;
    };
    // The start of a spawn body: a network id not yet in use and the asset id of a known prefab.
    // After it come 28 bytes beginning with the position, then a packed state length and the state
    // itself, so the cases below can cut the body at each of these places.
    Bytes spawnHead = Cat(PackedBytes(77), PackedBytes(NetHash("Player")));
    // For the spawn states, {40, 1} promises 40 bytes and holds one, while {1, 250} has the
    // promised byte, but 250 opens a packed value that needs three more. Commands and remote calls
    // hash different texts, so a command id sent as a remote call finds no match. A field update
    // with an id and no mask counts as cut short.
    const Case cases[] = {
        {"remote call for an unknown network id", Frame(NetMsg::Rpc, Cat(Cat(PackedBytes(rpc), PackedBytes(999)), Cat(ann, ann))),
         &NetDropCounts::unknownObject},
        {"unknown remote call id", Frame(NetMsg::Rpc, Cat(Cat(PackedBytes(7), PackedBytes(own)), Cat(ann, ann))),
         &NetDropCounts::unknownCall},
        {"a command id sent as a remote call",
         Frame(NetMsg::Rpc, Cat(Cat(PackedBytes(CommandId("TestPlayer", "CmdSay")), PackedBytes(own)), Cat(ann, ann))),
         &NetDropCounts::unknownCall},
        {"remote call arguments cut short", Frame(NetMsg::Rpc, Cat(Cat(PackedBytes(rpc), PackedBytes(own)), {3, 0, 'A'})),
         &NetDropCounts::malformed},
        {"spawn of an unknown asset id",
         Frame(NetMsg::Spawn, Cat(Cat(PackedBytes(78), PackedBytes(5)), Bytes(12 + 16 + 1, 0))), &NetDropCounts::unknownObject},
        {"spawn cut inside its position", Frame(NetMsg::Spawn, Cat(spawnHead, {0, 0, 0})), &NetDropCounts::malformed},
        {"spawn whose state length runs past the body", Frame(NetMsg::Spawn, Cat(Cat(spawnHead, Bytes(28, 0)), {40, 1})),
         &NetDropCounts::malformed},
        {"spawn whose state is cut short", Frame(NetMsg::Spawn, Cat(Cat(spawnHead, Bytes(28, 0)), {1, 250})),
         &NetDropCounts::malformed},
        {"spawn of an unknown scene id", Frame(NetMsg::SpawnScene, Cat(Cat(PackedBytes(79), PackedBytes(3)), Bytes(29, 0))),
         &NetDropCounts::unknownObject},
        {"field update for an unknown network id", Frame(NetMsg::SyncUpdate, Cat(PackedBytes(999), {0})),
         &NetDropCounts::unknownObject},
        {"field update cut short", Frame(NetMsg::SyncUpdate, PackedBytes(own)), &NetDropCounts::malformed},
        {"authority for an unknown object", Frame(NetMsg::Authority, Cat(PackedBytes(999), {1})),
         &NetDropCounts::unknownObject},
        {"a command sent to a client", Frame(NetMsg::Command, Cat(PackedBytes(CommandId("TestPlayer", "CmdSay")), PackedBytes(own))),
         &NetDropCounts::unknownType},
    };
    NetConnection& toServer = *m.client(0).toServer;
    // Taken before the cases, to compare with afterwards.
    size_t objects = m.client(0).net().objects().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetDropCounts before = toServer.drops;
        World::Scope s(&m.client(0).world());
        Receive(toServer, c.packet);
        EXPECT_EQ(toServer.drops.total, before.total + 1);
        EXPECT_EQ(toServer.drops.*(c.reason), before.*(c.reason) + 1);
    }
    // A deferred destroy takes effect at the end of a frame, so the objects are counted only after
    // stepping.
    m.Step(2);
    // Nothing half-made remains and the World runs on.
    EXPECT_EQ(m.client(0).net().objects().size(), objects);
    EXPECT_TRUE(m.On<TestPlayer>(m.client(0), own)->heard.empty());
    // Each networked object here carries one TestPlayer, so the same number means no copy from a
    // refused spawn is left in the World outside the layer's own list.
    EXPECT_EQ(m.client(0).world().FindObjectsOfType<TestPlayer>().size(), objects);
}

// Starts with three players: the host's and one for each client. Closing client 1 must take its
// player away on the host and on the remaining client, which leaves two.
TEST(NetUntrusted, APeerThatKeepsSendingGarbageIsClosedAndItsObjectsGo) {
    Match m(2);
    m.StartAll();
    NetConnection& bad = *m.client(1).atServer;
    {
        World::Scope s(&m.host().world());
        // Each three-byte packet is a header cut short and costs one drop. The five sent beyond
        // the limit must not be counted.
        for (uint32_t i = 0; i < bad.dropLimit + 5; ++i) Receive(bad, {1, 0, 5});
    }
    EXPECT_FALSE(bad.isConnected);
    EXPECT_TRUE(m.host().world().log().Contains("Connection 2 closed: too many bad messages in a row"));
    EXPECT_EQ(bad.drops.total, bad.dropLimit);  // nothing is read once it is closed
    // Gives the server time to remove the connection and its player, and client 0 time to hear of
    // it.
    m.Step(3);
    // The one left is client 0's; the host's local connection is not part of this list.
    EXPECT_EQ(m.host().net().server().connections().size(), 1u);
    EXPECT_EQ(m.host().net().objects().size(), 2u);
    EXPECT_EQ(m.client(0).net().objects().size(), 2u);
    // An oversized packet is dropped without being looked at.
    NetConnection& good = *m.client(0).atServer;
    World::Scope s(&m.host().world());
    // Read as frames, 70000 zero bytes would be 17500 empty messages of type 0, so a single
    // oversized drop and an open connection show that the size is checked first.
    Receive(good, Bytes(70000, 0));
    EXPECT_EQ(good.drops.oversized, 1u);
    EXPECT_TRUE(good.isConnected);
}

// Tries each kind of call from the side that may not make or run it, first on a host reduced to a
// pure server and then on a client. Both the sending wrapper and the receiving InvokeCall must
// refuse, each with its own log text.
TEST(NetUntrusted, WrappersRefuseWithTheirLogTexts) {
    Match m(1);
    m.StartAll();
    // A server without a client: the host's local client goes away.
    TestPlayer* onHost = m.HostPlayerOf(m.host().net().server().localConnection());
    // The client's copy of the host's player, found by the shared network id. It is not the player
    // that client owns, which is fetched further down.
    TestPlayer* onClient = m.On<TestPlayer>(m.client(0), onHost->netId());
    {
        World::Scope s(&m.host().world());
        m.host().net().ShutdownClient();
        // The texts below depend on this state: server running, client gone. Without it the calls
        // could be accepted and the checks would mean nothing.
        ASSERT_TRUE(m.host().net().serverActive());
        ASSERT_FALSE(m.host().net().clientActive());
        onHost->Say("x", "y");
        EXPECT_TRUE(HasLine(m.host().world().log(), "Command function CmdSay called on server."));
        // Looks the call up and invokes it directly, as if it had arrived from the network. The
        // arguments are two well-formed strings, "a" and "b", so the side is the only ground for
        // refusal.
        const NetCallInfo* rpc = FindNetCall(onHost->typeInfo(), NetCallKind::Rpc, "RpcSay");
        Bytes args{1, 0, 'a', 1, 0, 'b'};
        NetReader r(args);
        EXPECT_FALSE(m.host().net().InvokeCall(*rpc, onHost, r));
        EXPECT_TRUE(HasLine(m.host().world().log(), "RPC RpcSay called on server."));
        EXPECT_TRUE(onHost->heard.empty());
    }
    {
        World::Scope s(&m.client(0).world());
        onClient->SendRpc("RpcSay", std::string("a"), std::string("b"));
        EXPECT_TRUE(HasLine(m.client(0).world().log(), "RPC Function RpcSay called on client."));
        const NetCallInfo* cmd = FindNetCall(onClient->typeInfo(), NetCallKind::Command, "CmdSay");
        Bytes args{1, 0, 'a', 1, 0, 'b'};
        NetReader r(args);
        EXPECT_FALSE(m.client(0).net().InvokeCall(*cmd, onClient, r));
        EXPECT_TRUE(HasLine(m.client(0).world().log(), "Command CmdSay called on client."));
        // Arguments that do not match the declaration are refused before anything is sent.
        auto* mine = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
        // The count of messages sent must stay the same across the call, which shows that the
        // mismatch is found before a frame is queued.
        size_t sent = m.client(0).toServer->messagesSent;
        mine->SendCommand("CmdSay", 5);
        EXPECT_TRUE(m.client(0).world().log().Contains("TestPlayer.CmdSay takes arguments 'ss', called with 'i'"));
        EXPECT_EQ(m.client(0).toServer->messagesSent, sent);
    }
}

namespace {
// "Aa" and "BB" hash alike, so their commands of the same name collide.
class Aa : public NetworkBehaviour {
    KW_COMPONENT(Aa, NetworkBehaviour)
    void CmdX() {}
};
class BB : public NetworkBehaviour {
    KW_COMPONENT(BB, NetworkBehaviour)
    void CmdX() {}
    void CmdY() {}
};
}  // namespace
// Registered before BB, so this CmdX takes the id first and BB's is reported as the one that
// collides.
void Aa::Reflect(TypeBuilder<Aa>& t) { NetTypeBuilder<Aa>(t).Command("CmdX", &Aa::CmdX); }
// CmdX collides with Aa's, and CmdY is registered twice in a row on purpose; each gives one error.
void BB::Reflect(TypeBuilder<BB>& t) { NetTypeBuilder<BB>(t).Command("CmdX", &BB::CmdX).Command("CmdY", &BB::CmdY).Command("CmdY", &BB::CmdY); }

TEST(NetUntrusted, RegistrationReportsCollidingIdsAndTwiceRegisteredCalls) {
    // 65 * 31 + 97 and 66 * 31 + 66 are both 2112. The rest of the hashed text, ":Cmd:CmdX", is
    // the same for both classes, so the full command ids are equal too.
    ASSERT_EQ(NetHash("Aa"), NetHash("BB"));
    auto r = test::MakeRegistry<Aa, BB>();
    std::vector<std::string> errors = r->errors();
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "network id collision: BB.CmdX and Aa.CmdX both hash to " + std::to_string(CommandId("Aa", "CmdX")));
    EXPECT_EQ(errors[1], "type BB registers command CmdY twice");
    // The product's own classes register cleanly.
    EXPECT_TRUE(Registry()->errors().empty());
}

// Both peers load the same scene before the match starts. Objects with a NetIdentity are held
// inactive and numbered from 1, Door then Lamp, so the server can name them to a client by scene
// id instead of by asset.
TEST(NetUntrusted, PlacedObjectsWaitForTheServerAndSpawnByTheirSceneIds) {
    const char* scene = R"({"objects": [
        {"name": "Door", "components": [{"type": "NetIdentity"}, {"type": "SyncLeaf", "fields": {}}]},
        {"name": "Lamp", "components": [{"type": "NetIdentity"}, {"type": "TestPlayer"}]},
        {"name": "Floor"}]})";
    Match m(1);
    for (Peer* p : {&m.host(), &m.client(0)}) {
        World::Scope s(&p->world());
        ASSERT_TRUE(p->tw->LoadSceneJson("Level", scene)) << p->world().log().lines().back().text;
    }
    for (Peer* p : {&m.host(), &m.client(0)}) {
        World::Scope s(&p->world());
        // Walks the object list, since Find does not return inactive objects, as the check further
        // down shows.
        GameObject* door = nullptr;
        for (GameObject* go : p->world().objects())
            if (go->name() == "Door") door = go;
        ASSERT_NE(door, nullptr);
        EXPECT_FALSE(door->activeSelf());  // held until spawned
        EXPECT_EQ(door->GetComponent<NetIdentity>()->sceneId(), 1u);
    }
    m.StartAll();
    // The host spawns the placed objects once a player is in; the ready client gets them by scene id.
    {
        World::Scope s(&m.host().world());
        GameObject* door = m.host().world().Find("Door");
        EXPECT_EQ(door, nullptr);  // still inactive
        m.host().net().server().SpawnObjects();
        door = m.host().world().Find("Door");
        ASSERT_NE(door, nullptr);
        door->GetComponent<SyncLeaf>()->a = 42;
        // Assigning the field marks nothing as changed; bit 1 is the one that belongs to a.
        door->GetComponent<SyncLeaf>()->SetDirtyBit(1);
    }
    m.Step(3);
    GameObject* hostLamp = m.host().world().Find("Lamp");
    GameObject* lamp = m.client(0).world().Find("Lamp");
    GameObject* door = m.client(0).world().Find("Door");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(door, nullptr);
    // The server's network id has reached the client's own placed Lamp, matched by scene id.
    EXPECT_EQ(lamp->GetComponent<NetIdentity>()->netId(), hostLamp->GetComponent<NetIdentity>()->netId());
    EXPECT_EQ(lamp->GetComponent<NetIdentity>()->sceneId(), 2u);
    EXPECT_TRUE(lamp->GetComponent<TestPlayer>()->startSawNetId);
    EXPECT_TRUE(lamp->GetComponent<TestPlayer>()->startSawClient);
    EXPECT_EQ(door->GetComponent<SyncLeaf>()->a, 42);
    EXPECT_EQ(m.client(0).net().drops().total, 0u);
}

// No bytes means no frame and no cut header, so nothing is counted as a drop.
TEST(NetUntrusted, AnEmptyPacketGivesTheLayerNothing) {
    Match m(1);
    m.StartAll();
    World::Scope s(&m.host().world());
    Receive(*m.client(0).atServer, {});
    EXPECT_EQ(m.client(0).atServer->drops.total, 0u);
}
