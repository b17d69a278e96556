// Peer-to-peer packets on the in-process hub: sessions held until acceptance, packets to oneself,
// ordering of reliable packets under loss and reordering of unreliable ones, lost reliable packets sent
// again late but in order, determinism under a seed,
// bounds at the sender, and the bytes recorded per peer.
#include <gtest/gtest.h>

#include <string>

#include "platform/steam/OnlineService.h"
#include "tests/harness/MultiPeer.h"

namespace kw {
namespace {

using test::MultiPeer;
using test::MultiPeerOptions;

struct Received {
    OnlineId from;
    std::string bytes;
};

std::vector<Received> Drain(OnlineService& s, int channel) {
    std::vector<Received> out;
    uint32_t size = 0;
    while (s.IsPacketAvailable(&size, channel)) {
        std::string buf(size, '\0');
        uint32_t got = 0;
        OnlineId from;
        EXPECT_TRUE(s.ReadPacket(buf.data(), size, &got, &from, channel));
        EXPECT_EQ(got, size);
        out.push_back({from, buf});
    }
    return out;
}

bool Send(OnlineService& s, OnlineId to, const std::string& text, SendKind kind, int channel) {
    return s.SendPacket(to, text.data(), static_cast<uint32_t>(text.size()), kind, channel);
}

TEST(Packets, HeldUntilAcceptedThenDeliveredInOrder) {
    MultiPeerOptions o;
    o.clients = 1;
    MultiPeer net(o);
    OnlineService& host = net.online(0);
    OnlineService& client = net.online(1);
    std::vector<OnlineId> requests;
    host.sessionRequest.AddListener([&](const SessionRequest& r) { requests.push_back(r.remote); });

    EXPECT_TRUE(Send(client, net.id(0), "", SendKind::Reliable, 0));  // an empty link request
    EXPECT_TRUE(Send(client, net.id(0), "a", SendKind::Reliable, 0));
    EXPECT_TRUE(Send(client, net.id(0), "u", SendKind::Unreliable, 1));
    net.Step(3);
    EXPECT_EQ(requests, std::vector<OnlineId>{net.id(1)});  // one request for the session
    uint32_t size = 0;
    EXPECT_FALSE(host.IsPacketAvailable(&size, 0));
    SessionState st;
    ASSERT_TRUE(host.GetSessionState(net.id(1), &st));
    EXPECT_FALSE(st.active);
    EXPECT_TRUE(st.connecting);
    EXPECT_EQ(st.heldPackets, 3u);
    EXPECT_FALSE(host.GetSessionState(OnlineId(4242), &st));  // no session at all

    EXPECT_TRUE(host.AcceptSession(net.id(1)));
    Send(client, net.id(0), "b", SendKind::Reliable, 0);
    net.Step();
    auto ch0 = Drain(host, 0);
    ASSERT_EQ(ch0.size(), 3u);
    EXPECT_EQ(ch0[0].bytes, "");
    EXPECT_EQ(ch0[1].bytes, "a");
    EXPECT_EQ(ch0[2].bytes, "b");
    EXPECT_EQ(ch0[0].from, net.id(1));
    auto ch1 = Drain(host, 1);
    ASSERT_EQ(ch1.size(), 1u);
    EXPECT_EQ(ch1[0].bytes, "u");
    ASSERT_TRUE(host.GetSessionState(net.id(1), &st));
    EXPECT_TRUE(st.active);

    // The host answers; the client opened the session by sending, so no request is raised there.
    int clientRequests = 0;
    client.sessionRequest.AddListener([&](const SessionRequest&) { ++clientRequests; });
    Send(host, net.id(1), "", SendKind::Reliable, 0);
    net.Step();
    EXPECT_EQ(Drain(client, 0).size(), 1u);
    EXPECT_EQ(clientRequests, 0);

    // Closing the session makes the next packet wait for a fresh acceptance.
    EXPECT_TRUE(host.CloseSession(net.id(1)));
    Send(client, net.id(0), "c", SendKind::Reliable, 0);
    net.Step();
    EXPECT_FALSE(host.IsPacketAvailable(&size, 0));
    EXPECT_EQ(requests.size(), 2u);
}

TEST(Packets, ToOneselfGoStraightIntoTheOwnReceiveQueue) {
    MultiPeer net;
    OnlineService& host = net.online(0);
    EXPECT_TRUE(Send(host, net.id(0), "self", SendKind::Reliable, 1));
    uint32_t size = 0;
    ASSERT_TRUE(host.IsPacketAvailable(&size, 1));  // without a frame in between
    EXPECT_EQ(size, 4u);
    // A smaller buffer takes what fits and removes the packet.
    char buf[2];
    uint32_t got = 0;
    OnlineId from;
    ASSERT_TRUE(host.ReadPacket(buf, sizeof buf, &got, &from, 1));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "se");
    EXPECT_EQ(from, net.id(0));
    EXPECT_FALSE(host.IsPacketAvailable(&size, 1));
    EXPECT_TRUE(net.SentBy(0).empty());  // nothing went through the hub
}

TEST(Packets, SenderRefusesWhatBreaksTheBounds) {
    MultiPeer net;
    OnlineService& host = net.online(0);
    std::string big(OnlineLimits::MaxUnreliablePacket + 1, 'x');
    struct Case {
        OnlineId to;
        size_t size;
        SendKind kind;
        int channel;
    };
    for (const Case& c : std::vector<Case>{{net.id(1), big.size(), SendKind::Unreliable, 1},
                                           {net.id(1), 1, SendKind::Reliable, OnlineLimits::Channels},
                                           {net.id(1), 1, SendKind::Reliable, -1},
                                           {net.id(1), 1, static_cast<SendKind>(1), 0},
                                           {OnlineId(), 1, SendKind::Reliable, 0}}) {
        EXPECT_FALSE(host.SendPacket(c.to, big.data(), static_cast<uint32_t>(c.size), c.kind, c.channel));
    }
    EXPECT_EQ(host.stats().refusedSends, 5u);
    EXPECT_TRUE(host.SendPacket(net.id(1), big.data(), static_cast<uint32_t>(big.size()), SendKind::Reliable, 0));
    EXPECT_TRUE(net.host().log().Contains("refused to send"));
    net.Step();
    EXPECT_EQ(net.SentBy(0).size(), 1u);
}

// Sends 200 numbered packets of each kind on two channels and reports what arrived.
struct Arrivals {
    std::vector<std::string> reliable0, reliable2, unreliable;
    uint64_t lost = 0;
};

Arrivals Exchange(uint64_t seed) {
    MultiPeerOptions o;
    o.clients = 1;
    o.seed = seed;
    o.conditions.latency = 0.04;
    o.conditions.lossRate = 0.2;
    o.conditions.reorderRate = 0.3;
    o.conditions.reorderDelay = 0.1;
    MultiPeer net(o);
    net.online(1).AcceptSession(net.id(0));
    Arrivals run;
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        Send(net.online(0), net.id(1), "r" + n, SendKind::Reliable, 0);
        Send(net.online(0), net.id(1), "s" + n, SendKind::Reliable, 2);
        Send(net.online(0), net.id(1), "u" + n, SendKind::Unreliable, 1);
        net.Step();
        for (auto& p : Drain(net.online(1), 0)) run.reliable0.push_back(p.bytes);
        for (auto& p : Drain(net.online(1), 2)) run.reliable2.push_back(p.bytes);
        for (auto& p : Drain(net.online(1), 1)) run.unreliable.push_back(p.bytes);
    }
    net.Step(20);
    for (auto& p : Drain(net.online(1), 0)) run.reliable0.push_back(p.bytes);
    for (auto& p : Drain(net.online(1), 2)) run.reliable2.push_back(p.bytes);
    for (auto& p : Drain(net.online(1), 1)) run.unreliable.push_back(p.bytes);
    run.lost = net.hub().unreliableLost();
    return run;
}

TEST(Packets, ReliableStayOrderedPerChannelWhileUnreliableAreLostAndReorderedDeterministically) {
    Arrivals a = Exchange(7);
    ASSERT_EQ(a.reliable0.size(), 200u);
    ASSERT_EQ(a.reliable2.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(a.reliable0[static_cast<size_t>(i)], "r" + std::to_string(i));
        EXPECT_EQ(a.reliable2[static_cast<size_t>(i)], "s" + std::to_string(i));
    }
    EXPECT_EQ(a.unreliable.size() + a.lost, 200u);
    EXPECT_GT(a.lost, 15u);
    EXPECT_LT(a.lost, 70u);
    bool outOfOrder = false;
    for (size_t i = 1; i < a.unreliable.size(); ++i)
        if (std::stoi(a.unreliable[i].substr(1)) < std::stoi(a.unreliable[i - 1].substr(1))) outOfOrder = true;
    EXPECT_TRUE(outOfOrder);

    Arrivals again = Exchange(7);
    EXPECT_EQ(again.unreliable, a.unreliable);
    Arrivals other = Exchange(8);
    EXPECT_NE(other.unreliable, a.unreliable);
}

// A lost reliable packet is sent again a round trip later: under loss every packet still arrives once and
// in order, some of them (and those queued behind them) late by whole retransmission intervals.
TEST(Packets, LostReliablePacketsArriveLateInOrderAndNeverGoMissing) {
    struct Case {
        double loss;
        uint64_t minDelayed, maxDelayed;
    };
    const double latency = 0.2;  // 10 frames; a retransmission waits a round trip, 20 frames
    for (const Case c : {Case{0.0, 0, 0}, Case{0.1, 8, 35}, Case{0.5, 70, 130}}) {
        MultiPeerOptions o;
        o.clients = 1;
        o.conditions.latency = latency;
        o.conditions.lossRate = c.loss;
        MultiPeer net(o);
        net.online(1).AcceptSession(net.id(0));
        std::vector<int> arrivedFrame;
        std::vector<std::string> order;
        for (int frame = 0; frame < 1200 && order.size() < 200; ++frame) {
            if (frame < 200) Send(net.online(0), net.id(1), std::to_string(frame), SendKind::Reliable, 3);
            net.Step();
            for (auto& p : Drain(net.online(1), 3)) {
                order.push_back(p.bytes);
                arrivedFrame.push_back(frame);
            }
        }
        ASSERT_EQ(order.size(), 200u) << "loss " << c.loss;
        int late = 0, latest = 0;
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(order[static_cast<size_t>(i)], std::to_string(i)) << "loss " << c.loss;
            int delay = arrivedFrame[static_cast<size_t>(i)] - i;
            EXPECT_GE(delay, 10) << "loss " << c.loss;
            if (delay >= 30) ++late;
            latest = std::max(latest, delay);
        }
        uint64_t delayed = net.hub().reliableDelayed();
        EXPECT_GE(delayed, c.minDelayed) << "loss " << c.loss;
        EXPECT_LE(delayed, c.maxDelayed) << "loss " << c.loss;
        if (c.loss == 0) {
            EXPECT_EQ(latest, 10);
        } else {
            // Each delayed packet holds back the ones sent after it within its retransmission wait.
            EXPECT_GE(static_cast<uint64_t>(late), delayed);
            EXPECT_GE(latest, 30);
        }
        EXPECT_EQ(net.hub().unreliableLost(), 0u);
    }
}

TEST(MultiPeerHarness, StepsInLockstepAndRecordsBytesPerPeer) {
    MultiPeerOptions o;
    o.clients = 3;
    MultiPeer net(o);
    ASSERT_EQ(net.peerCount(), 4);
    for (int i = 1; i < 4; ++i) {
        net.online(0).AcceptSession(net.id(i));
        std::string payload(static_cast<size_t>(i * 10), static_cast<char>('a' + i));
        Send(net.online(i), net.id(0), payload, SendKind::Reliable, 0);
    }
    net.Step();
    EXPECT_EQ(Drain(net.online(0), 0).size(), 3u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(net.peer(i)->clock().frameCount, 1u);
    EXPECT_EQ(net.BytesSentBy(0), 0u);
    for (int i = 1; i < 4; ++i) {
        auto sent = net.SentBy(i);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].to, net.id(0));
        EXPECT_EQ(sent[0].channel, 0);
        EXPECT_EQ(sent[0].kind, SendKind::Reliable);
        EXPECT_EQ(net.BytesSentBy(i), static_cast<size_t>(i * 10));
        EXPECT_EQ(sent[0].bytes[0], static_cast<uint8_t>('a' + i));
    }
    // Static-looking calls from the test body reach the chosen peer.
    net.With(2, [&] { EXPECT_EQ(&Online::Service(), &net.online(2)); });
}

// In a round the hub keeps what each link sends until the round ends, then passes it on link by link in
// the order the links were made: the host hears its clients in their order, whichever sent first, and only
// in the frame after the round.
TEST(MultiPeerHarness, SideBySideRoundsPassPacketsOnInThePeersOrder) {
    MultiPeerOptions o;
    o.clients = 3;
    o.threads = 4;
    MultiPeer net(o);
    EXPECT_EQ(net.threads(), 4);
    for (int i = 1; i < 4; ++i) net.online(0).AcceptSession(net.id(i));
    net.hub().BeginRound();
    for (int i : {3, 1, 2}) Send(net.online(i), net.id(0), std::string(1, static_cast<char>('0' + i)), SendKind::Reliable, 0);
    EXPECT_TRUE(net.SentBy(3).empty());
    net.hub().EndRound();
    net.Step();
    auto got = Drain(net.online(0), 0);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].bytes, std::string(1, static_cast<char>('1' + i)));

    // Sent during a side-by-side frame, a packet arrives in the next one.
    Send(net.online(0), net.id(1), "x", SendKind::Reliable, 0);
    net.Step();
    auto first = Drain(net.online(1), 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes, "x");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(net.peer(i)->clock().frameCount, 2u);

    // A link closed in a round still sends what it sent before it closed.
    net.hub().BeginRound();
    Send(net.online(2), net.id(0), "last", SendKind::Reliable, 0);
    net.online(2).Shutdown();
    net.hub().EndRound();
    net.Step();
    auto last = Drain(net.online(0), 0);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0].bytes, "last");
}

}  // namespace
}  // namespace kw
