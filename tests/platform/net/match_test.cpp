// A host and two clients over loopback connections: spawning, commands and remote calls, ownership,
// synchronised fields, destroying, readiness and round-trip time.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/net/NetFixture.h"

using namespace kw;
using namespace kw::nettest;

namespace {
std::vector<TestPlayer*> PlayersOn(Peer& p) {
    std::vector<TestPlayer*> out;
    for (NetIdentity* id : p.net().objects())
        if (auto* t = id->GetComponent<TestPlayer>()) out.push_back(t);
    return out;
}
}  // namespace

TEST(NetMatch, EveryPeerSpawnsAPlayerEachWithFlagsReadyBeforeStart) {
    Match m(2);
    m.StartAll();
    ASSERT_EQ(m.spawnRequests.size(), 2u);
    for (Peer* p : {&m.host(), &m.client(0), &m.client(1)}) {
        SCOPED_TRACE(p->world().name());
        std::vector<TestPlayer*> players = PlayersOn(*p);
        ASSERT_EQ(players.size(), 3u);
        int local = 0;
        for (TestPlayer* t : players) {
            EXPECT_TRUE(t->startSawNetId);
            EXPECT_TRUE(t->startSawClient);
            EXPECT_EQ(t->startSawLocalPlayer, t->isLocalPlayer());
            if (t->isLocalPlayer()) {
                ++local;
                EXPECT_TRUE(t->hasAuthority());
                EXPECT_EQ(t->events.back(), "local");
                EXPECT_EQ(p->net().localPlayer(), t->netIdentity());
            }
            EXPECT_EQ(t->isServer(), p == &m.host());
            EXPECT_EQ(t->transform()->position(), (Vector3{1, 2, 3}));
            EXPECT_EQ(t->gameObject()->name(), "Player(Clone)");
        }
        EXPECT_EQ(local, 1);
    }
    // Network ids agree on every peer.
    for (NetIdentity* id : m.host().net().objects()) {
        EXPECT_NE(m.client(0).net().FindObject(id->netId()), nullptr);
        EXPECT_NE(m.client(1).net().FindObject(id->netId()), nullptr);
    }
    // The host's own player started on the server, as client and as local player, in that order.
    TestPlayer* hostOwn = m.HostPlayerOf(m.host().net().server().localConnection());
    ASSERT_NE(hostOwn, nullptr);
    EXPECT_EQ(hostOwn->events, (std::vector<std::string>{"server", "client", "local"}));
    EXPECT_EQ(m.host().net().drops().total + m.client(0).net().drops().total + m.client(1).net().drops().total, 0u);
}

TEST(NetMatch, CommandRunsOnServerAndItsRemoteCallReachesEveryPeer) {
    Match m(2);
    m.StartAll();
    auto* mine = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
    uint32_t netId = mine->netId();
    {
        World::Scope s(&m.client(0).world());
        mine->Say("Ann", "hi");
        mine->SendCommand("CmdMix", -7, 0.5f, true, Vector3{1, 2, 3});
    }
    m.Step(3);
    TestPlayer* onHost = m.On<TestPlayer>(m.host(), netId);
    ASSERT_NE(onHost, nullptr);
    EXPECT_EQ(onHost->heard, (std::vector<std::string>{"Ann:hi", "mix -7 0.5 1 (1.00, 2.00, 3.00)"}));
    EXPECT_EQ(m.On<TestPlayer>(m.client(0), netId)->heard, (std::vector<std::string>{"Ann:hi"}));
    EXPECT_EQ(m.On<TestPlayer>(m.client(1), netId)->heard, (std::vector<std::string>{"Ann:hi"}));

    // On the wire: the command frame with the packed id, packed network id and the two strings.
    NetWriter body;
    body.WritePacked(CommandId("TestPlayer", "CmdSay"));
    body.WritePacked(netId);
    body.WriteString("Ann");
    body.WriteString("hi");
    std::vector<uint8_t> frame;
    AppendFrame(frame, NetMsg::Command, body.data(), body.size());
    bool seen = false;
    for (const auto& p : m.client(0).toServer->sent) {
        auto it = std::search(p.bytes.begin(), p.bytes.end(), frame.begin(), frame.end());
        if (it != p.bytes.end() && p.channel == 0) seen = true;
    }
    EXPECT_TRUE(seen);
}

// Received strings are refilled in place from call to call: lengths that grow and shrink between calls
// (across each way a short text is copied), each form a method takes them in, and a command that runs at once
// inside another while the outer one still holds its strings.
TEST(NetMatch, ReceivedStringsKeepTheirValueInEveryFormLengthAndNesting) {
    Match m(1);
    m.StartAll();
    TestPlayer* mine = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
    const uint32_t netId = mine->netId();
    const std::vector<std::string> texts = {"", "a", "abc", "abcd", "abcdefg", "abcdefgh", std::string(16, 'x'),
                                            std::string(40, 'y'), "ab", std::string(17, 'z'), ""};
    std::vector<std::string> expected;
    {
        World::Scope s(&m.client(0).world());
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string& a = texts[i];
            const std::string& b = texts[texts.size() - 1 - i];
            const std::string& c = texts[(i + 3) % texts.size()];
            mine->SendCommand("CmdForms", a, b, c);
            expected.push_back(a + "|" + b + "|" + c);
        }
        mine->SendCommand("CmdNest", std::string("outer"), 2);
    }
    m.Step(3);
    expected.insert(expected.end(), {"nest outer++", "nest outer+", "nest outer"});
    EXPECT_EQ(m.On<TestPlayer>(m.host(), netId)->heard, expected);
}

// Commands written in place into the packet: a frame that overflows moves whole to the next packet, and
// the packets together hold exactly the frames in sending order.
TEST(NetMatch, CommandsPastOnePacketSplitBetweenFramesInOrder) {
    Match m(1);
    m.StartAll();
    TestPlayer* mine = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
    const uint32_t netId = mine->netId();
    auto& sent = m.client(0).toServer->sent;
    sent.clear();
    std::vector<uint8_t> expected;
    std::vector<std::string> said;
    {
        World::Scope s(&m.client(0).world());
        for (int i = 0; i < 100; ++i) {
            const std::string text(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
            mine->Say("P" + std::to_string(i), text);
            said.push_back("P" + std::to_string(i) + ":" + text);
            NetWriter body;
            body.WritePacked(CommandId("TestPlayer", "CmdSay"));
            body.WritePacked(netId);
            body.WriteString("P" + std::to_string(i));
            body.WriteString(text);
            AppendFrame(expected, NetMsg::Command, body.data(), body.size());
        }
    }
    m.Step(3);
    std::vector<uint8_t> wire;
    size_t packets = 0;
    for (const auto& p : sent) {
        if (p.channel != 0) continue;
        ++packets;
        EXPECT_LE(p.bytes.size(), NetTopology{}.maxPacketSize);
        // Each packet starts at a frame: it frames cleanly on its own.
        FrameReader f(p.bytes.data(), p.bytes.size());
        uint16_t type;
        const uint8_t* body;
        size_t n;
        while (f.Next(type, body, n)) EXPECT_EQ(type, NetMsg::Command);
        EXPECT_EQ(f.error(), FrameReader::Error::None);
        wire.insert(wire.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_GT(packets, 2u);
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(m.On<TestPlayer>(m.host(), netId)->heard, said);
}

TEST(NetMatch, HostCommandsRunAtOnceAndHostRemoteCallsAreSynchronousWithoutReentry) {
    Match m(1);
    m.StartAll();
    auto* hostOwn = m.HostPlayerOf(m.host().net().server().localConnection());
    {
        World::Scope s(&m.host().world());
        hostOwn->Say("Host", "now");
        // Ran inside the call: the command body and its remote call on the host's own copy.
        EXPECT_EQ(hostOwn->heard, (std::vector<std::string>{"Host:now"}));
        hostOwn->events.clear();
        hostOwn->SendRpc("RpcChain", 2);
        // A remote call sent while one is being handled runs after it, not inside it.
        EXPECT_EQ(hostOwn->events, (std::vector<std::string>{"enter 2", "exit 2", "enter 1", "exit 1", "enter 0", "exit 0"}));
    }
    m.Step(3);
    auto* remote = m.On<TestPlayer>(m.client(0), hostOwn->netId());
    EXPECT_EQ(remote->heard, (std::vector<std::string>{"Host:now"}));
    // Only the server sends the chain on; the client ran each call it was sent.
    std::vector<std::string> chain(remote->events.end() - 6, remote->events.end());
    EXPECT_EQ(chain, (std::vector<std::string>{"enter 2", "exit 2", "enter 1", "exit 1", "enter 0", "exit 0"}));
}

TEST(NetMatch, CommandOnAnObjectTheSenderDoesNotOwnIsRefused) {
    Match m(2);
    m.StartAll();
    auto* first = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
    uint32_t victim = first->netId();
    // The client-side wrapper will not send for an object without authority.
    auto* copy = m.On<TestPlayer>(m.client(1), victim);
    {
        World::Scope s(&m.client(1).world());
        copy->Say("Mallory", "x");
    }
    EXPECT_TRUE(HasLine(m.client(1).world().log(), "Trying to send command for object without authority."));
    // A forged command on the wire is refused by the server.
    NetWriter body;
    body.WritePacked(CommandId("TestPlayer", "CmdSay"));
    body.WritePacked(victim);
    body.WriteString("Mallory");
    body.WriteString("x");
    m.client(1).net().client()->Send(NetMsg::Command, body);
    m.Step(3);
    EXPECT_TRUE(m.On<TestPlayer>(m.host(), victim)->heard.empty());
    EXPECT_TRUE(m.On<TestPlayer>(m.client(0), victim)->heard.empty());
    EXPECT_EQ(m.client(1).atServer->drops.refused, 1u);
    EXPECT_TRUE(m.host().world().log().Contains("command CmdSay for object " + std::to_string(victim) +
                                                " refused: connection 2 does not own it"));
    // The owner still gets through.
    {
        World::Scope s(&m.client(0).world());
        first->Say("Ann", "ok");
    }
    m.Step(3);
    EXPECT_EQ(m.On<TestPlayer>(m.client(1), victim)->heard, (std::vector<std::string>{"Ann:ok"}));
}

// The server keeps the receiver of the last command on each object: a receiving component that goes is
// not called through what was kept, and one added in its place takes the next command.
TEST(NetMatch, CommandsFollowTheReceivingComponentWhenItIsReplaced) {
    Match m(1);
    m.StartAll();
    auto* mine = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
    uint32_t netId = mine->netId();
    auto send = [&](int i) {
        {
            World::Scope s(&m.client(0).world());
            mine->SendCommand("CmdMix", i, 0.5f, true, Vector3{});
        }
        m.Step(3);
    };
    send(1);
    TestPlayer* onHost = m.On<TestPlayer>(m.host(), netId);
    ASSERT_NE(onHost, nullptr);
    ASSERT_EQ(onHost->heard.size(), 1u);
    GameObject* go = onHost->gameObject();
    {
        World::Scope s(&m.host().world());
        m.host().world().DestroyImmediate(onHost);
    }
    send(2);
    EXPECT_EQ(m.client(0).atServer->drops.unknownCall, 1u);
    TestPlayer* fresh = nullptr;
    {
        World::Scope s(&m.host().world());
        fresh = go->AddComponent<TestPlayer>();
    }
    send(3);
    EXPECT_EQ(fresh->heard, (std::vector<std::string>{"mix 3 0.5 1 (0.00, 0.00, 0.00)"}));
    EXPECT_EQ(m.client(0).atServer->drops.total, 1u);
}

TEST(NetMatch, DestroyReachesEveryPeerAndToleratesAnObjectAlreadyGone) {
    Match m(2);
    m.StartAll();
    uint32_t victim = m.client(0).net().localPlayer()->netId();
    // Client 2 already lost its copy.
    {
        World::Scope s(&m.client(1).world());
        Destroy(m.client(1).net().FindObject(victim)->gameObject());
    }
    m.Step(1);
    EXPECT_EQ(m.client(1).net().FindObject(victim), nullptr);
    {
        World::Scope s(&m.host().world());
        m.host().net().server().Destroy(m.host().net().FindObject(victim)->gameObject());
        m.host().net().server().Destroy(nullptr);  // nothing to destroy is no error
    }
    m.Step(3);
    for (Peer* p : {&m.host(), &m.client(0), &m.client(1)}) {
        EXPECT_EQ(p->net().FindObject(victim), nullptr) << p->world().name();
        EXPECT_EQ(PlayersOn(*p).size(), 2u) << p->world().name();
    }
    EXPECT_EQ(m.client(0).net().localPlayer(), nullptr);
    EXPECT_TRUE(m.client(1).world().log().Contains("Destroy of network object " + std::to_string(victim) +
                                                   ": it is already gone"));
    EXPECT_EQ(m.client(1).net().drops().total, 0u);
}

// Objects by network id while others come and go: each peer finds every live one and none that is gone, and
// lists them in id order.
TEST(NetMatch, ObjectsAreFoundByIdInOrderWhileOthersGo) {
    Match m(1);
    m.StartAll();
    std::vector<uint32_t> ids;
    {
        World::Scope s(&m.host().world());
        for (int i = 0; i < 6; ++i) {
            GameObject* go = m.host().world().Instantiate(m.host().itemTemplate, Vector3{}, Quaternion{});
            m.host().net().server().Spawn(go);
            ids.push_back(go->GetComponent<NetIdentity>()->netId());
        }
    }
    m.Step(2);
    const std::vector<uint32_t> gone = {ids[1], ids[4], ids[0]};
    for (uint32_t id : gone) {
        World::Scope s(&m.host().world());
        m.host().net().server().Destroy(m.host().net().FindObject(id)->gameObject());
    }
    m.Step(3);
    for (Peer* p : {&m.host(), &m.client(0)}) {
        for (uint32_t id : ids) {
            const bool isGone = std::find(gone.begin(), gone.end(), id) != gone.end();
            NetIdentity* found = p->net().FindObject(id);
            EXPECT_EQ(found == nullptr, isGone) << p->world().name() << " id " << id;
            if (found) {
                EXPECT_EQ(found->netId(), id);
            }
        }
        EXPECT_EQ(p->net().FindObject(0), nullptr);
        EXPECT_EQ(p->net().FindObject(ids.back() + 100), nullptr);
        std::vector<uint32_t> listed;
        for (NetIdentity* id : p->net().objects()) listed.push_back(id->netId());
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << p->world().name();
        EXPECT_EQ(listed.size(), 2u + ids.size() - gone.size()) << p->world().name();  // with the two players
    }
}

TEST(NetMatch, PerConnectionDestroyTakesOnlyThatConnectionsObjects) {
    Match m(2);
    m.StartAll();
    NetConnection* second = m.client(1).atServer.get();
    {
        World::Scope s(&m.host().world());
        // An item owned by the second client, besides its player.
        GameObject* item = m.host().world().Instantiate(m.host().itemTemplate, Vector3{}, Quaternion{});
        m.host().net().server().SpawnWithClientAuthority(item, second);
    }
    m.Step(3);
    EXPECT_EQ(m.client(1).net().objects().size(), 4u);
    NetIdentity* item = nullptr;
    for (NetIdentity* id : m.client(1).net().objects())
        if (id->GetComponent<SyncLeaf>()) item = id;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->hasAuthority());
    EXPECT_FALSE(item->isLocalPlayer());
    {
        World::Scope s(&m.host().world());
        m.host().net().server().DestroyPlayersForConnection(second);
    }
    m.Step(3);
    for (Peer* p : {&m.host(), &m.client(0), &m.client(1)}) EXPECT_EQ(p->net().objects().size(), 2u);
    EXPECT_EQ(m.client(1).net().localPlayer(), nullptr);
    EXPECT_NE(m.client(0).net().localPlayer(), nullptr);
}

TEST(NetMatch, LateReadyConnectionGetsEveryObjectWithItsCurrentState) {
    Match m(1);
    m.StartAll();
    NetIdentity* item;
    {
        World::Scope s(&m.host().world());
        GameObject* go = m.host().world().Instantiate(m.host().itemTemplate, Vector3{4, 5, 6}, Quaternion{});
        auto* leaf = go->GetComponent<SyncLeaf>();
        leaf->a = 11;
        leaf->b = 2.5f;
        leaf->c = true;
        m.host().net().server().Spawn(go);
        item = go->GetComponent<NetIdentity>();
    }
    m.Step(2);
    Peer& late = m.AddClient();
    m.Step(2);
    EXPECT_TRUE(late.net().objects().empty());  // not ready yet: nothing is sent
    {
        World::Scope s(&late.world());
        late.net().Ready();
    }
    m.Step(3);
    EXPECT_TRUE(late.net().spawnFinished());
    auto* copy = m.On<SyncLeaf>(late, item->netId());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->a, 11);
    EXPECT_EQ(copy->b, 2.5f);
    EXPECT_TRUE(copy->c);
    EXPECT_TRUE(copy->hookCalls.empty());  // the full state assigns without hooks
    EXPECT_EQ(copy->transform()->position(), (Vector3{4, 5, 6}));
    EXPECT_EQ(late.net().objects().size(), 3u);
}

TEST(NetMatch, ChangedFieldsTravelWithTheirDirtyMask) {
    Match m(1);
    m.StartAll();
    SyncLeaf* leaf;
    {
        World::Scope s(&m.host().world());
        GameObject* go = m.host().world().Instantiate(m.host().itemTemplate, Vector3{}, Quaternion{});
        m.host().net().server().Spawn(go);
        leaf = go->GetComponent<SyncLeaf>();
    }
    m.Step(3);
    auto* copy = m.On<SyncLeaf>(m.client(0), leaf->netId());
    ASSERT_NE(copy, nullptr);
    m.client(0).atServer->sent.clear();
    leaf->SetSyncVar(leaf->c, true, leaf->SyncVarBit("c"));
    leaf->SetSyncVar(leaf->b, 0.5f, leaf->SyncVarBit("b"));
    m.Step(2);
    EXPECT_TRUE(copy->c);
    EXPECT_EQ(copy->b, 0.5f);
    EXPECT_EQ(copy->hookCalls, (std::vector<bool>{true}));
    // Update: network id; the leaf's base level (mask 6, its field not set), the leaf level (mask 6, b, c);
    // the plain component's empty mask.
    NetWriter body;
    body.WritePacked(leaf->netId());
    body.WriteBytes(std::vector<uint8_t>{6, 6, 0x00, 0x00, 0x00, 0x3F, 1, 0}.data(), 8);
    std::vector<uint8_t> frame;
    AppendFrame(frame, NetMsg::SyncUpdate, body.data(), body.size());
    ASSERT_FALSE(m.client(0).atServer->sent.empty());
    const auto& wire = m.client(0).atServer->sent.front().bytes;
    EXPECT_NE(std::search(wire.begin(), wire.end(), frame.begin(), frame.end()), wire.end());
    EXPECT_EQ(leaf->syncVarDirtyBits(), 0u);
    // Setting the same value again marks nothing.
    leaf->SetSyncVar(leaf->b, 0.5f, leaf->SyncVarBit("b"));
    EXPECT_EQ(leaf->syncVarDirtyBits(), 0u);
}

TEST(NetMatch, RoundTripTimeIsMeasured) {
    Match m(1);
    m.StartAll();
    m.Step(60);
    int rtt = m.client(0).net().client()->GetRTT();
    // Host first, then the client, one frame of 20 ms each way at most.
    EXPECT_GT(rtt, 0);
    EXPECT_LE(rtt, 60);
    EXPECT_EQ(m.host().net().client()->GetRTT(), 0);
}

TEST(NetMatch, AuthorityOverAnObjectMovesBetweenClients) {
    Match m(2);
    m.StartAll();
    GameObject* go = m.GiveAuthority(nullptr, m.client(0));
    m.Step(3);
    uint32_t netId = go->GetComponent<NetIdentity>()->netId();
    TestPlayer* first = m.On<TestPlayer>(m.client(0), netId);
    TestPlayer* second = m.On<TestPlayer>(m.client(1), netId);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->hasAuthority());
    EXPECT_FALSE(first->isLocalPlayer());
    EXPECT_FALSE(second->hasAuthority());
    EXPECT_FALSE(go->GetComponent<NetIdentity>()->hasAuthority());  // the host does not own it
    m.GiveAuthority(go, m.client(1));
    m.Step(3);
    EXPECT_FALSE(first->hasAuthority());
    EXPECT_TRUE(second->hasAuthority());
    {
        World::Scope s(&m.client(1).world());
        second->Say("Bo", "mine");
    }
    m.Step(3);
    EXPECT_EQ(go->GetComponent<TestPlayer>()->heard, (std::vector<std::string>{"Bo:mine"}));
    EXPECT_EQ(m.client(0).atServer->drops.total + m.client(1).atServer->drops.total, 0u);
}

// A client keeps where its last command found once went, and the server the object and receiver of the
// last command on each connection: neither outlives a change of authority or of the client's connection.
TEST(NetMatch, KeptCommandRoutesEndWithAuthorityAndConnection) {
    Match m(2);
    m.StartAll();
    GameObject* go = m.GiveAuthority(nullptr, m.client(0));
    m.Step(3);
    const uint32_t netId = go->GetComponent<NetIdentity>()->netId();
    TestPlayer* onFirst = m.On<TestPlayer>(m.client(0), netId);
    ASSERT_NE(onFirst, nullptr);
    const NetCallInfo* say = onFirst->FindCall(NetCallKind::Command, "CmdSay");
    ASSERT_NE(say, nullptr);
    // Each peer's registry has its own calls: a sender finds its own (the same one every time).
    auto send = [&](TestPlayer* from, const std::string& text) {
        World::Scope s(from->world());
        from->SendCommand(*from->FindCall(NetCallKind::Command, "CmdSay"), std::string("Ann"), text);
    };
    send(onFirst, "1");
    send(onFirst, "2");
    m.Step(3);
    TestPlayer* onHost = go->GetComponent<TestPlayer>();
    EXPECT_EQ(onHost->heard, (std::vector<std::string>{"Ann:1", "Ann:2"}));

    m.GiveAuthority(go, m.client(1));
    m.Step(3);
    ASSERT_FALSE(onFirst->hasAuthority());
    const uint64_t sent = m.client(0).toServer->messagesSent;
    send(onFirst, "3");
    EXPECT_TRUE(HasLine(m.client(0).world().log(), "Trying to send command for object without authority."));
    EXPECT_EQ(m.client(0).toServer->messagesSent, sent);
    // The same call on the same object forged on the wire: the server checks the sender again.
    NetWriter body;
    body.WritePacked(say->id);
    body.WritePacked(netId);
    body.WriteString("Ann");
    body.WriteString("4");
    m.client(0).net().client()->Send(NetMsg::Command, body);
    m.Step(3);
    EXPECT_EQ(m.client(0).atServer->drops.refused, 1u);
    send(m.On<TestPlayer>(m.client(1), netId), "5");
    m.Step(3);
    EXPECT_EQ(onHost->heard, (std::vector<std::string>{"Ann:1", "Ann:2", "Ann:5"}));

    // The client's own player, its route kept, then its connection dropped.
    TestPlayer* mine = m.client(0).net().localPlayer()->GetComponent<TestPlayer>();
    send(mine, "6");
    m.Step(3);
    TestPlayer* mineOnHost = m.On<TestPlayer>(m.host(), mine->netId());
    EXPECT_EQ(mineOnHost->heard, (std::vector<std::string>{"Ann:6"}));
    {
        World::Scope s(&m.client(0).world());
        m.client(0).net().client()->Disconnect();
    }
    const uint64_t before = m.client(0).toServer->messagesSent;
    send(mine, "7");
    EXPECT_TRUE(HasLine(m.client(0).world().log(), "Command function CmdSay called on server."));
    EXPECT_EQ(m.client(0).toServer->messagesSent, before);
}
