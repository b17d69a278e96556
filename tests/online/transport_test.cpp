// The peer-to-peer transport's edge cases and the refusals of bad input: sends to oneself, channel to
// send kind, connection ids over the run, a stray handshake answer, non-members, packets from someone
// other than the host, and every malformed, repeated or foreign spawn request.
#include <gtest/gtest.h>

#include "online/ConnectionExtensions.h"
#include "online/SteamNetworkClient.h"
#include "online/SteamNetworkConnection.h"
#include "platform/steam/OnlineService.h"
#include "online/MatchFlow.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// Looks up the manager inside peer i's own world through On, because Instance depends on which
// world is current. Returns null when the peer has no client or when its connection is of another
// type, so callers test the result before use; the outsider test relies on that null.
SteamNetworkConnection* ClientConnection(OnlineMatch& m, int i) {
    return m.On(i, [] {
        NetClient* c = SteamNetworkManager::Instance()->myClient();
        return c ? dynamic_cast<SteamNetworkConnection*>(c->connection()) : nullptr;
    });
}

// Builds a frame that is complete and well formed but carries type 999, which nothing handles. A
// connection that reads it adds its size to bytesReceived and counts it under drops.unknownType,
// so a test can tell arrival from refusal without touching the game's state.
std::vector<uint8_t> UnknownFrame() {
    std::vector<uint8_t> packet;
    const uint8_t body[2] = {7, 7};
    AppendFrame(packet, 999, body, sizeof body);
    return packet;
}

TEST(SteamTransport, ASendToOneselfArrivesInTheSameConnectionAndNeverReachesTheService) {
    OnlineMatch m({"1", "0"});
    ASSERT_TRUE(m.Run(2));
    // Baseline taken after the match is up, since joining has already put packets on the hub.
    size_t recorded = m.mp.hub().recorded().size();
    m.On(0, [&] {
        // An extra connection addressed to the host's own id. It is registered with the server for
        // the length of this block only and removed before the world steps again.
        auto self = std::make_shared<SteamNetworkConnection>(&m.world(0), m.mp.id(0));
        ConnectionExtensions::ForceInitialize(self.get());
        ASSERT_TRUE(m.world(0).System<NetSystem>().server().AddExternalConnection(self));
        std::vector<uint8_t> packet = UnknownFrame();
        // Starts at -1 so that the 0 expected below proves the send wrote a result.
        int error = -1;
        EXPECT_TRUE(self->TransportSend(packet.data(), packet.size(), 0, error));
        EXPECT_EQ(error, 0);
        // No step lies between the send and this check, so the bytes must have been delivered
        // inside TransportSend itself.
        EXPECT_EQ(self->bytesReceived, packet.size());
        EXPECT_EQ(self->drops.unknownType, 1u);
        m.world(0).System<NetSystem>().server().RemoveExternalConnection(self.get());
    });
    // One step gives a packet that was merely queued the chance to show up in the hub's record.
    m.mp.Step();
    EXPECT_EQ(m.mp.hub().recorded().size(), recorded);
}

TEST(SteamTransport, TheChannelsDeliveryKindChoosesTheSendKind) {
    OnlineMatch m({"1", "0"});
    ASSERT_TRUE(m.Run(2));
    SteamNetworkConnection* conn = ClientConnection(m, 1);
    ASSERT_NE(conn, nullptr);
    struct Case {
        int channel;
        bool sent;
        SendKind kind;
    };
    // Channels 2 and -1 sit just outside the two valid ones, one on each side. Their kind is a
    // filler: the loop moves on before comparing it.
    for (Case c : {Case{0, true, SendKind::Reliable}, Case{1, true, SendKind::Unreliable}, Case{2, false, SendKind::Reliable},
                   Case{-1, false, SendKind::Reliable}}) {
        // Counted afresh for each case, because joining the match and the earlier cases have
        // already sent packets from peer 1.
        size_t before = m.mp.SentBy(1).size();
        std::vector<uint8_t> packet = UnknownFrame();
        int error = 0;
        bool ok = m.On(1, [&] { return conn->TransportSend(packet.data(), packet.size(), c.channel, error); });
        EXPECT_EQ(ok, c.sent) << "channel " << c.channel;
        std::vector<PacketRecord> sent = m.mp.SentBy(1);
        if (!c.sent) {
            EXPECT_EQ(error, SteamNetworkConnection::kWrongHost);
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        // Exactly one more packet means back() is the one just sent and the checks below look at
        // the right record. It must stay fatal for that reason.
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().channel, c.channel);
        EXPECT_EQ(sent.back().kind, c.kind);
        EXPECT_EQ(sent.back().to, m.mp.id(0));
        EXPECT_EQ(sent.back().bytes, packet);
    }
}

TEST(SteamTransport, ConnectionIdsKeepCountingAcrossMatches) {
    OnlineMatch m({"1", "0", "0"});
    ASSERT_TRUE(m.Run(3));
    // Lists the id of the host's own client first, then those of the remote members in the order
    // they joined the list. The host's own entry in connectedClients fails the cast and is
    // skipped, otherwise its id would appear twice.
    auto ids = [&] {
        std::vector<int> out;
        m.On(0, [&] {
            SteamNetworkManager* s = SteamNetworkManager::Instance();
            out.push_back(s->myClient()->connection()->connectionId);
            for (const auto& c : s->serverController.connectedClients)
                if (auto* peer = dynamic_cast<SteamNetworkConnection*>(c.get())) out.push_back(peer->connectionId);
        });
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2}));
    // A second start of the host's own player in the same match does nothing.
    m.StartHost();
    // Lets a second spawn, had one been requested, run its course before the counts are compared.
    m.mp.Step(3);
    EXPECT_EQ(m.controller(0)->numberOfPlayers, 3);
    EXPECT_EQ(m.Registered(0), 3u);

    // Tears the first match down on all peers, then repeats the whole start in order: menu, lobby,
    // server, level, host, and the clients last. The empty registries checked in between show that
    // the new ids don't come from leftover objects.
    m.LeaveAll();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Registered(i), 0u);
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    m.StartHost();
    for (int i = 1; i < 3; ++i) m.StartClient(i);
    ASSERT_TRUE(m.StepUntilAll(3));
    // The counter outlives the match: the first one used 0, 1 and 2, so the second continues with
    // 3, 4 and 5 instead of starting at 0.
    EXPECT_EQ(ids(), (std::vector<int>{3, 4, 5}));
    // Despite its name, the value read here is the last id handed out, 5, and not the 6 that would
    // follow.
    EXPECT_EQ(m.On(0, [] { return ConnectionExtensions::nextConnectionId(); }), 5);
}

TEST(SteamTransport, AStrayFirstPacketNeitherFailsNorHoldsTheHandshake) {
    OnlineMatch m({"1", "0", "0"});
    m.LoadMenu();
    m.MakeLobby();
    m.LoadLevel();
    // The host's server is not up, so it refuses the link request; another member's packet comes first
    // and its session is accepted by hand.
    m.StartClient(1);
    m.mp.Step(2);
    EXPECT_TRUE(m.log(0).Contains("refused: no server running"));
    // Must come before the send, so that peer 2's packet gets through to peer 1's handshake code.
    m.mp.online(1).AcceptSession(m.mp.id(2));
    const char stray[] = "x";
    // A single byte from a member who is not the host: it is neither the host's answer nor a
    // complete frame.
    m.mp.online(2).SendPacket(m.mp.id(1), stray, 1, SendKind::Reliable, 0);
    m.mp.Step(5);
    // The two checks belong together: the packet was noticed, yet it was not taken for the host's
    // answer.
    EXPECT_TRUE(m.log(1).Contains("while waiting for the host"));
    EXPECT_FALSE(m.log(1).Contains("P2P connection established"));
    // Once the host serves, the repeated request links the client.
    m.StartServer();
    m.StartHost();
    // StartClient was called just once, so reaching two registered players depends on the client
    // repeating its request by itself. Two is the full count here, as peer 2 never starts.
    ASSERT_TRUE(m.mp.StepUntil([&] { return m.Registered(1) == 2u; }, 200));
    EXPECT_FALSE(m.log(1).Contains("Connection failed"));
    EXPECT_NE(ClientConnection(m, 1), nullptr);
    EXPECT_EQ(m.Registered(0), 2u);
}

TEST(SteamTransport, TheHostAcceptsLinksOnlyFromMembersOfItsLobby) {
    // Peer 2 is on the hub but not in the lobby; it sends the link request to the host anyway, then
    // bytes that look like the layer's.
    OnlineMatch m({"1", "0", "0"}, 2);
    ASSERT_TRUE(m.Run(2));
    // The link request is an empty packet: no data and length 0.
    m.mp.online(2).SendPacket(m.mp.id(0), nullptr, 0, SendKind::Reliable, 0);
    std::vector<uint8_t> packet = UnknownFrame();
    m.mp.online(2).SendPacket(m.mp.id(0), packet.data(), static_cast<uint32_t>(packet.size()), SendKind::Reliable, 0);
    m.mp.Step(20);
    // Two requests, one from peer 1 while joining and one from peer 2; only the first is accepted.
    // The outsider's two packets together raise a single request.
    EXPECT_EQ(m.log(0).Count("P2P session request received"), 2);
    EXPECT_EQ(m.log(0).Count("P2P connection accepted"), 1);
    // The two entries are the host's own client and peer 1.
    EXPECT_EQ(m.On(0, [] { return SteamNetworkManager::Instance()->serverController.connectedClients.size(); }), 2u);
    EXPECT_FALSE(m.log(2).Contains("P2P connection established"));
    EXPECT_EQ(ClientConnection(m, 2), nullptr);
    // No answer went to the outsider.
    for (const PacketRecord& r : m.mp.SentBy(0)) EXPECT_NE(r.to, m.mp.id(2));
    // The outsider's frame has an unknown type and would have been counted as a drop had the layer
    // read it. Zero shows it was stopped earlier.
    EXPECT_EQ(m.world(0).System<NetSystem>().drops().total, 0u);
    EXPECT_EQ(m.Registered(1), 2u);
}

TEST(SteamTransport, AClientDropsPacketsThatDoNotComeFromTheHost) {
    OnlineMatch m({"1", "0", "0"});
    ASSERT_TRUE(m.Run(3));
    SteamNetworkConnection* conn = ClientConnection(m, 1);
    ASSERT_NE(conn, nullptr);
    // Opens the session by hand so the packet passes the service. What turns it away is then the
    // client's own check of the sender.
    m.mp.online(1).AcceptSession(m.mp.id(2));
    uint64_t before = conn->bytesReceived;
    std::vector<uint8_t> packet = UnknownFrame();
    m.mp.online(2).SendPacket(m.mp.id(1), packet.data(), static_cast<uint32_t>(packet.size()), SendKind::Reliable, 0);
    m.mp.Step(3);
    EXPECT_TRUE(m.log(1).Contains("who is not the host"));
    // Neither the byte count nor the drop count moves, so the packet is discarded before any frame
    // in it is read, and the link to the host stays up.
    EXPECT_EQ(conn->bytesReceived, before);
    EXPECT_EQ(conn->drops.total, 0u);
    EXPECT_TRUE(conn->isConnected);
}

TEST(SteamTransport, BadSpawnRequestsAreRefusedAndTheHostKeepsServingEveryoneElse) {
    OnlineMatch m({"1", "0", "0"});
    ASSERT_TRUE(m.Run(3));
    struct Case {
        std::string name;
        std::string text;
        const char* log;
    };
    // Peer 2 sends all of these. The number past 64 bits is 2 to the 64th, one more than the
    // largest unsigned value, 18446744073709551615. The repeated case is the sender's own valid
    // id, refused only because it already has a player, hence its different log text.
    std::vector<Case> cases = {
        {"another peer's id", m.mp.id(1).ToString(), "Failed to spawn player"},
        {"the host's id", m.mp.id(0).ToString(), "Failed to spawn player"},
        {"not a number", "twelve", "Failed to spawn player"},
        {"empty", "", "Failed to spawn player"},
        {"signed", "-10002", "Failed to spawn player"},
        {"past 64 bits", "18446744073709551616", "Failed to spawn player"},
        {"repeated", m.mp.id(2).ToString(), "already has a player"},
    };
    for (const Case& c : cases) {
        // Six cases share one log text, so each is judged by the increase of one and not by the
        // total.
        int before = m.log(0).Count(c.log);
        m.On(2, [&] { SteamNetworkManager::Instance()->myClient()->SendString(1001, c.text); });
        m.mp.Step(3);
        EXPECT_EQ(m.log(0).Count(c.log), before + 1) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Registered(i), 3u) << c.name << " on peer " << i;
    }
    // A body cut short: the text's count runs past the message.
    int before = m.log(0).Count("Failed to spawn player");
    m.On(2, [&] {
        // The first two bytes, read low byte first, announce ten characters, but only two follow.
        // It goes out through the raw Send because SendString would write a count that fits the
        // text.
        const uint8_t body[] = {10, 0, '1', '2'};
        SteamNetworkManager::Instance()->myClient()->connection()->Send(1001, body, sizeof body, 0);
    });
    m.mp.Step(3);
    EXPECT_EQ(m.log(0).Count("Failed to spawn player"), before + 1);
    EXPECT_EQ(m.controller(0)->numberOfPlayers, 3);
    // Every link is still up and the layer still carries traffic both ways.
    for (int c = 1; c <= 2; ++c) {
        SteamNetworkConnection* conn = ClientConnection(m, c);
        ASSERT_NE(conn, nullptr);
        EXPECT_TRUE(conn->isConnected);
        // Taken again for each client, since both receive the message in both rounds. The check
        // asks for more bytes and not an exact number, as other traffic may arrive in the same
        // steps.
        uint64_t received = conn->bytesReceived;
        m.On(0, [&] {
            NetWriter w;
            w.WriteString("still here");
            m.world(0).System<NetSystem>().server().SendToReady(999, w);
        });
        m.mp.Step(3);
        EXPECT_GT(conn->bytesReceived, received) << "client " << c;
    }
}

TEST(SteamTransport, AnUnknownCharacterIsRefusedInsteadOfReusingThePreviousTemplate) {
    OnlineMatch m({"1", "0", "7"});
    // Waits for two players only; the third peer's character is refused and would never complete a
    // wait for three.
    ASSERT_TRUE(m.Run(2));
    m.mp.Step(10);
    EXPECT_TRUE(m.log(0).Contains("Character index: 7"));
    EXPECT_TRUE(m.log(0).Contains("has no valid Character"));
    EXPECT_EQ(m.Registered(0), 2u);
    // A refused character is not counted as a player, unlike the member in the marker test below,
    // who is.
    EXPECT_EQ(m.controller(0)->numberOfPlayers, 2);
    m.On(0, [] { EXPECT_EQ(GameManager::totalNumberOfToddlers(), 1); });
}

TEST(SteamTransport, AMarkerShortageLeavesTheMemberWithoutAPlayer) {
    // Three toddlers, two toddler markers.
    OnlineMatch m({"0", "0", "0"});
    ASSERT_TRUE(m.Run(2));
    // Run returns once two players are up; the further steps let the third member's request reach
    // the host and fail there.
    m.mp.Step(10);
    EXPECT_EQ(m.log(0).Count("Spawn position is null"), 1);
    EXPECT_EQ(m.Registered(0), 2u);
    // The member was counted although nothing came up for it.
    EXPECT_EQ(m.controller(0)->numberOfPlayers, 3);
    m.On(0, [] { EXPECT_TRUE(NetworkController::hasEveryoneSpawned()); });
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(SteamTransport, AMemberWhoseConnectionWentButWhoseSessionLastsIsGivenAFreshOne) {
    test::OnlineMatch m({"1", "0"});
    ASSERT_TRUE(m.Run(2));
    // The host forgets the member's connection while the service still holds the session.
    int oldId = -1;
    // A fatal assertion inside this lambda leaves only the lambda, not the test; oldId would then
    // still be -1.
    m.On(0, [&] {
        SteamServerController& sc = SteamNetworkManager::Instance()->serverController;
        ASSERT_EQ(sc.connectedClients.size(), 2u);
        // This copy of the shared pointer keeps the connection alive after pop_back, so the server
        // is still given a valid pointer to remove. With two entries, index 1 is also the one
        // pop_back takes away.
        std::shared_ptr<NetConnection> conn = sc.connectedClients[1];
        oldId = conn->connectionId;
        sc.connectedClients.pop_back();
        m.world(0).System<NetSystem>().server().RemoveExternalConnection(conn.get());
    });
    std::vector<uint8_t> packet;
    const uint8_t body[1] = {0};
    AppendFrame(packet, 999, body, 1);
    // The session is still open, so this arrives as ordinary data from a sender the host no longer
    // has a connection for. That is what makes the host build a new one.
    m.mp.online(1).SendPacket(m.mp.id(0), packet.data(), static_cast<uint32_t>(packet.size()), SendKind::Reliable, 0);
    m.mp.Step(3);
    EXPECT_TRUE(m.log(0).Contains("P2P connection is still established. Resetting."));
    m.On(0, [&] {
        NetConnection* fresh = SteamNetworkManager::Instance()->serverController.GetClient(m.mp.id(1));
        ASSERT_NE(fresh, nullptr);
        EXPECT_GT(fresh->connectionId, oldId);
        // The packet that triggered the reset is itself handed to the fresh connection; its size
        // is all that connection has received.
        EXPECT_EQ(fresh->bytesReceived, packet.size());
    });
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// A peer whose online service never came up (no hub to reach).
class Offline : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can count on
    // the menu scene being loaded.
    void SetUp() override { ASSERT_TRUE(w.scenes().LoadSceneNow("MainMenu")); }
    test::TestWorld w;
};

// Channels 0 and 1 both work in a running match, so here the missing service alone causes the
// refusal. It gives the same error code as an unknown channel does.
TEST_F(Offline, EveryTransportSendFailsAsAWrongHost) {
    SteamNetworkConnection conn(&w.world(), OnlineId(42));
    ConnectionExtensions::ForceInitialize(&conn);
    const uint8_t bytes[3] = {1, 2, 3};
    for (int channel : {0, 1}) {
        int error = 0;
        EXPECT_FALSE(conn.TransportSend(bytes, sizeof bytes, channel, error));
        EXPECT_EQ(error, SteamNetworkConnection::kWrongHost);
    }
}

TEST_F(Offline, AClientCannotStartAndTheHostNeedsALobby) {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    ASSERT_NE(steam, nullptr);
    steam->StartClient();
    EXPECT_EQ(steam->lobbyConnectionState, SessionConnectionState::FAILED);
    // Only the scheduling is checked: no step follows, so the reset is still pending.
    EXPECT_TRUE(LobbyManager::instance()->IsInvoking("ResetMainMenuOnce"));
    // Without a lobby StartServer logs and returns, leaving neither the server active nor this
    // peer marked as host.
    steam->StartServer();
    EXPECT_TRUE(w.log().Contains("Not connected to lobby"));
    EXPECT_FALSE(w->System<NetSystem>().serverActive());
    EXPECT_FALSE(steam->IsHost());
    EXPECT_FALSE(steam->IsMemberInSteamLobby(OnlineId(42)));
}

}  // namespace
}  // namespace kw
