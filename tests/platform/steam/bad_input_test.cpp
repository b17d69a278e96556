// Untrusted bytes: every truncation of well-formed hub messages, counts past the bounds and random bytes
// reach the client and the hub; each is dropped and counted, state stays as it was and both keep serving.
// The hub service is fed garbage datagrams over UDP as well, and a flood of forged handshakes that must
// not keep real clients out.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/core/Random.h"
#include "platform/steam/HubProtocol.h"
#include "platform/steam/HubService.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

using hub::Msg;
using hub::Writer;
using Bytes = std::vector<uint8_t>;

// A link whose incoming messages the test writes.
class FakeLink : public HubLink {
public:
    std::vector<Bytes>* inbox;
    explicit FakeLink(std::vector<Bytes>* in) : inbox(in) {}
    bool Handshake(const OnlineIdentity& wanted, OnlineIdentity& assigned, std::string&) override {
        assigned = wanted;
        return true;
    }
    void Send(hub::Delivery, Bytes, double) override {}
    void Poll(double, std::vector<Bytes>& out) override {
        for (auto& m : *inbox) out.push_back(std::move(m));
        inbox->clear();
    }
    bool lost() const override { return false; }
    void Close() override {}
};

constexpr OnlineId kSelf{500};
constexpr OnlineId kOther{501};
constexpr OnlineId kLobby{900};

Bytes Entered() {
    Writer w(Msg::Entered);
    w.Id(kLobby);
    w.U8(1);
    w.U8(2);    // public
    w.U16(8);   // limit
    w.U8(1);    // joinable
    w.Id(kOther);  // owner
    w.U16(1);
    w.Key("game");
    w.Value("Kettlewisp");
    w.U16(2);
    w.Id(kOther);
    w.Name("other");
    w.U16(0);
    w.Id(kSelf);
    w.Name("self");
    w.U16(1);
    w.Key("Ready");
    w.Value("0");
    return w.Take();
}

std::vector<Bytes> WellFormedHubMessages() {
    std::vector<Bytes> out;
    out.push_back(Entered());
    {
        Writer w(Msg::MemberJoined);
        w.Id(kLobby);
        w.Id(OnlineId(502));
        w.Name("third");
        out.push_back(w.Take());
    }
    {
        Writer w(Msg::LobbyData);
        w.Id(kLobby);
        w.Id(kOther);
        w.Key("StartGame");
        w.Value("1");
        out.push_back(w.Take());
    }
    {
        Writer w(Msg::MemberData);
        w.Id(kLobby);
        w.Id(kOther);
        w.Key("Character");
        w.Value("1");
        out.push_back(w.Take());
    }
    {
        Writer w(Msg::MemberLeft);
        w.Id(kLobby);
        w.Id(kOther);
        w.U32(MemberChange::Left);
        w.Id(kSelf);
        out.push_back(w.Take());
    }
    {
        Writer w(Msg::Packet);
        w.Id(kOther);
        w.U8(0);
        w.U8(2);
        const char p[] = "hello";
        w.Blob(p, 5);
        out.push_back(w.Take());
    }
    {
        Writer w(Msg::JoinRequest);
        w.Id(kLobby);
        w.Id(kOther);
        out.push_back(w.Take());
    }
    return out;
}

struct Client {
    test::TestWorld w;
    std::vector<Bytes> inbox;
    OnlineService& s;
    Client() : s(w->System<OnlineService>()) {
        s.UseLink(std::make_unique<FakeLink>(&inbox), {kSelf, "self"});
        EXPECT_TRUE(s.Init());
    }
    void Feed(Bytes m) {
        inbox.push_back(std::move(m));
        w.Step();
        s.RunCallbacks();
    }
};

TEST(BadInput, EveryTruncationOfAHubMessageIsDroppedAndCounted) {
    auto messages = WellFormedHubMessages();
    for (size_t k = 0; k < messages.size(); ++k) {
        const Bytes& full = messages[k];
        for (size_t cut = 0; cut < full.size(); ++cut) {
            Client c;
            if (k > 0) c.Feed(Entered());  // the later messages need the lobby
            int calls = 0;
            c.s.chatUpdate.AddListener([&](const LobbyChatUpdate&) { ++calls; });
            c.s.dataUpdate.AddListener([&](const LobbyDataUpdate&) { ++calls; });
            c.s.joinRequested.AddListener([&](const LobbyJoinRequested&) { ++calls; });
            c.s.sessionRequest.AddListener([&](const SessionRequest&) { ++calls; });
            uint64_t before = c.s.stats().malformed;
            c.Feed(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
            EXPECT_EQ(c.s.stats().malformed, before + 1) << "message " << k << " cut at " << cut;
            EXPECT_EQ(calls, 0);
            EXPECT_EQ(c.s.GetNumLobbyMembers(kLobby), k > 0 ? 2 : 0);
            // A byte too many is as bad as one too few.
            Bytes longer = full;
            longer.push_back(0);
            c.Feed(longer);
            EXPECT_EQ(c.s.stats().malformed, before + 2);
        }
        // And the whole message is taken.
        Client c;
        if (k > 0) c.Feed(Entered());
        c.Feed(full);
        EXPECT_EQ(c.s.stats().malformed, 0u) << "message " << k;
    }
}

TEST(BadInput, CountsPastTheBoundsAndStrayMessagesAreDropped) {
    Client c;
    c.Feed(Entered());
    ASSERT_EQ(c.s.GetNumLobbyMembers(kLobby), 2);
    struct Case {
        const char* what;
        Bytes bytes;
        bool malformed;  // else unexpected or a dropped packet
    };
    std::vector<Case> cases;
    {
        Writer w(Msg::LobbyData);  // a value count past the bound, with the bytes present
        w.Id(kLobby);
        w.Id(kOther);
        w.Key("k");
        std::string big(OnlineLimits::MaxValueBytes + 1, 'v');
        w.U16(static_cast<uint16_t>(big.size()));
        Bytes b = w.Take();
        b.insert(b.end(), big.begin(), big.end());
        cases.push_back({"value past bound", b, true});
    }
    {
        Writer w(Msg::Packet);  // an unreliable packet past its bound
        w.Id(kOther);
        w.U8(1);
        w.U8(0);
        Bytes payload(OnlineLimits::MaxUnreliablePacket + 1, 1);
        w.Blob(payload.data(), payload.size());
        cases.push_back({"oversized unreliable", w.Take(), false});
    }
    {
        Writer w(Msg::Packet);  // a channel past the bound
        w.Id(kOther);
        w.U8(OnlineLimits::Channels);
        w.U8(2);
        w.Blob("x", 1);
        cases.push_back({"channel", w.Take(), true});
    }
    {
        Writer w(Msg::Packet);  // a payload count past the message's end
        w.Id(kOther);
        w.U8(0);
        w.U8(2);
        w.U32(0xFFFFFFFFu);
        cases.push_back({"payload count", w.Take(), true});
    }
    {
        Writer w(Msg::LobbyData);  // a lobby this client is not in
        w.Id(OnlineId(1));
        w.Id(kOther);
        w.Key("k");
        w.Value("v");
        cases.push_back({"unknown lobby", w.Take(), false});
    }
    {
        Writer w(Msg::ListResult);  // a list nobody asked for
        w.U64(77);
        w.U16(0);
        cases.push_back({"stray list", w.Take(), false});
    }
    cases.push_back({"unknown type", Bytes{200, 1, 2}, true});
    cases.push_back({"welcome after sign-in", Writer(Msg::Welcome).Take(), true});
    cases.push_back({"empty", Bytes{}, true});
    for (auto& cs : cases) {
        OnlineStats before = c.s.stats();
        c.Feed(cs.bytes);
        OnlineStats after = c.s.stats();
        if (cs.malformed) {
            EXPECT_EQ(after.malformed, before.malformed + 1) << cs.what;
        } else {
            EXPECT_EQ(after.unexpected + after.droppedPackets, before.unexpected + before.droppedPackets + 1) << cs.what;
        }
    }
    uint32_t size = 0;
    EXPECT_FALSE(c.s.IsPacketAvailable(&size, 1));
    EXPECT_EQ(c.s.GetLobbyData(kLobby, "k"), "");
    EXPECT_TRUE(c.w.log().Contains("dropped a malformed"));

    // Random bytes: nothing crashes and the World keeps stepping.
    RandomSource rnd(3);
    for (int i = 0; i < 2000; ++i) {
        Bytes b(static_cast<size_t>(rnd.Range(0, 64)));
        for (auto& x : b) x = static_cast<uint8_t>(rnd.NextU32());
        if (!b.empty() && rnd.Range(0, 2) == 0) b[0] = static_cast<uint8_t>(rnd.Range(64, 74));
        c.inbox.push_back(std::move(b));
    }
    c.w.Step();
    c.s.RunCallbacks();
    c.w.Step();
    EXPECT_TRUE(c.s.ready());
}

// Hello, then truncated and random messages from one client; a second client is served throughout.
TEST(BadInput, HubDropsAndCountsBadClientMessages) {
    LocalHub hub;
    std::vector<Bytes> toBad;
    hub::SessionId bad = hub.OpenExternal([&](hub::Delivery, Bytes m) { toBad.push_back(std::move(m)); });
    Writer hello(Msg::Hello);
    hello.U16(hub::ProtocolVersion);
    hello.Id(OnlineId(1));
    hello.Name("bad");
    Bytes h = hello.Take();
    hub.ReceiveExternal(bad, h.data(), h.size());
    ASSERT_EQ(toBad.size(), 1u);
    EXPECT_EQ(hub::TypeOf(toBad[0]), static_cast<uint8_t>(Msg::Welcome));

    test::TestWorld good;
    OnlineService& s = good->System<OnlineService>();
    s.UseLocalHub(hub, {OnlineId(2), "good"});
    ASSERT_TRUE(s.Init());
    s.CreateLobby(LobbyType::Public, 4);
    good.Step();
    s.RunCallbacks();
    ASSERT_EQ(hub.core().lobbyCount(), 1u);

    std::vector<Bytes> valid;
    {
        Writer w(Msg::CreateLobby);
        w.U8(2);
        w.U16(4);
        valid.push_back(w.Take());
    }
    {
        Writer w(Msg::SetMemberData);
        w.Id(OnlineId(5));
        w.Key("k");
        w.Value("v");
        valid.push_back(w.Take());
    }
    {
        Writer w(Msg::RequestList);
        w.U64(1);
        w.U8(1);
        w.Key("game");
        w.Value("x");
        valid.push_back(w.Take());
    }
    {
        Writer w(Msg::SendPacket);
        w.Id(OnlineId(2));
        w.U8(0);
        w.U8(2);
        w.Blob("abc", 3);
        valid.push_back(w.Take());
    }
    uint64_t expected = 0;
    for (const Bytes& m : valid)
        for (size_t cut = 1; cut < m.size(); ++cut) {
            hub.ReceiveExternal(bad, m.data(), cut);
            ++expected;
        }
    EXPECT_EQ(hub.core().stats().malformed, expected);
    EXPECT_EQ(hub.core().lobbyCount(), 1u);
    EXPECT_EQ(hub.core().stats().relayed, 0u);

    // A client cannot pile up lobbies without end.
    for (int i = 0; i < 40; ++i) hub.ReceiveExternal(bad, valid[0].data(), valid[0].size());
    EXPECT_EQ(hub.core().lobbyCount(), 1 + OnlineLimits::MaxLobbiesPerUser);  // the good one and the bad one's

    // Random bytes (a one-byte goodbye among them may end the bad client's sign-in).
    RandomSource rnd(9);
    for (int i = 0; i < 3000; ++i) {
        Bytes b(static_cast<size_t>(rnd.Range(1, 48)));
        for (auto& x : b) x = static_cast<uint8_t>(rnd.NextU32());
        b[0] = static_cast<uint8_t>(rnd.Range(0, 12));
        hub.ReceiveExternal(bad, b.data(), b.size());
    }
    // The good client still creates lobbies and writes data.
    s.CreateLobby(LobbyType::Public, 4);
    good.Step();
    s.RunCallbacks();
    size_t badLobbies = hub.core().UserOf(bad).IsValid() ? OnlineLimits::MaxLobbiesPerUser : 0;
    EXPECT_EQ(hub.core().lobbyCount(), 2 + badLobbies);
    EXPECT_TRUE(hub.log().Contains("malformed"));
    hub.CloseExternal(bad);
}

TEST(BadInput, HubServiceSurvivesGarbageDatagrams) {
    HubServer server;
    std::string error;
    HubServer::Options opts;
    opts.bindAddress = "127.0.0.1";
    ASSERT_TRUE(server.Start(opts, error)) << error;
    ASSERT_NE(server.port(), 0);

    ENetHost* raw = enet_host_create(nullptr, 1, 3, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress addr;
    enet_address_set_host(&addr, "127.0.0.1");
    addr.port = server.port();
    ENetPeer* peer = enet_host_connect(raw, &addr, 3, 0);
    bool connected = false;
    for (int i = 0; i < 200 && !connected; ++i) {
        server.Poll(1);
        ENetEvent ev;
        if (enet_host_service(raw, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    }
    ASSERT_TRUE(connected);
    RandomSource rnd(5);
    for (int i = 0; i < 200; ++i) {
        Bytes b(static_cast<size_t>(rnd.Range(1, 40)));
        for (auto& x : b) x = static_cast<uint8_t>(rnd.NextU32());
        ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer, static_cast<enet_uint8>(i % 3), p);
    }
    enet_host_flush(raw);
    for (int i = 0; i < 50; ++i) {
        server.Poll(2);
        ENetEvent ev;
        while (enet_host_service(raw, &ev, 0) > 0)
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
    EXPECT_GT(server.hub().core().stats().malformed + server.hub().core().stats().refused, 0u);
    enet_peer_reset(peer);  // vanish without a word
    enet_host_destroy(raw);

    // A proper client is still served (the blocking handshake needs the server polled meanwhile).
    std::atomic<bool> stop{false};
    std::thread t([&] {
        for (int i = 0; i < 300 && !stop; ++i) server.Poll(5);
    });
    auto link = ConnectToHubService("127.0.0.1", server.port(), 2.0, error);
    ASSERT_NE(link, nullptr) << error;
    OnlineIdentity got;
    bool ok = link->Handshake({OnlineId(31), "late"}, got, error);
    stop = true;
    t.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(got.id, OnlineId(31));
}

// An ENet connection request as a client's first datagram carries it.
Bytes ConnectRequest(uint32_t connectId, RandomSource& rnd) {
    ENetProtocolHeader header;
    header.peerID = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(ENET_PROTOCOL_MAXIMUM_PEER_ID) | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    header.sentTime = ENET_HOST_TO_NET_16(static_cast<uint16_t>(rnd.NextU32()));
    ENetProtocolConnect c{};
    c.header.command = static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_CONNECT) | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    c.outgoingPeerID = ENET_HOST_TO_NET_16(static_cast<uint16_t>(rnd.Range(0, 4094)));
    c.incomingSessionID = 0xFF;
    c.outgoingSessionID = 0xFF;
    c.mtu = ENET_HOST_TO_NET_32(1392);
    c.windowSize = ENET_HOST_TO_NET_32(32768);
    c.channelCount = ENET_HOST_TO_NET_32(hub::DeliveryKinds);
    c.packetThrottleInterval = ENET_HOST_TO_NET_32(5000);
    c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
    c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
    c.connectID = connectId;
    Bytes b(sizeof header + sizeof c);
    std::memcpy(b.data(), &header, sizeof header);
    std::memcpy(b.data() + sizeof header, &c, sizeof c);
    return b;
}

// A flood of random datagrams and forged connection requests that never complete (plus real connections
// that never say hello) leaves the hub's slots full of half-open handshakes; real clients arriving right
// after must still be served within 2 s, and the half-open ones are gone within the handshake deadline.
TEST(BadInput, AFloodOfHalfOpenHandshakesNeverKeepsRealClientsOut) {
    using Clock = std::chrono::steady_clock;
    HubServer server;
    std::string error;
    HubServer::Options opts;
    opts.bindAddress = "127.0.0.1";
    ASSERT_TRUE(server.Start(opts, error)) << error;
    ENetAddress addr;
    enet_address_set_host(&addr, "127.0.0.1");
    addr.port = server.port();

    // The hub serves on a thread while the test floods and connects (the clients' calls block).
    struct Serving {
        explicit Serving(HubServer& s) : server(s) {}
        HubServer& server;
        std::atomic<bool> stop{false};
        std::thread thread;
        void Start() {
            stop = false;
            thread = std::thread([this] {
                while (!stop) server.Poll(1);
            });
        }
        void Pause() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
        ~Serving() { Pause(); }
    } serving(server);
    auto serve = [&] { serving.Start(); };
    auto pause = [&] { serving.Pause(); };

    std::vector<ENetSocket> senders;
    for (int i = 0; i < 8; ++i) {
        senders.push_back(enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM));
        ASSERT_NE(senders.back(), ENET_SOCKET_NULL);
    }
    // Real connections that complete the transport's handshake, keep answering, and never say hello.
    std::vector<ENetHost*> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(enet_host_create(nullptr, 1, hub::DeliveryKinds, 0, 0));
        ASSERT_NE(silent.back(), nullptr);
        enet_host_connect(silent.back(), &addr, hub::DeliveryKinds, 0);
    }
    std::vector<int> silentHungUp(silent.size(), 0);
    auto answerSilent = [&] {
        for (size_t i = 0; i < silent.size(); ++i) {
            ENetEvent ev;
            while (enet_host_service(silent[i], &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
                if (ev.type == ENET_EVENT_TYPE_DISCONNECT) silentHungUp[i] = 1;
            }
        }
    };

    serve();
    // The silent connections are up before the flood starts.
    std::vector<int> silentUp(silent.size(), 0);
    for (int tries = 0; tries < 500; ++tries) {
        int up = 0;
        for (size_t i = 0; i < silent.size(); ++i) {
            ENetEvent ev;
            while (enet_host_service(silent[i], &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_CONNECT) silentUp[i] = 1;
            up += silentUp[i];
        }
        if (up == static_cast<int>(silent.size())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int up : silentUp) ASSERT_EQ(up, 1);
    const int flood = 30000;
    RandomSource rnd(17);
    for (int i = 0; i < flood; ++i) {
        Bytes b;
        if (i % 2 == 0) {
            b = ConnectRequest(rnd.NextU32(), rnd);
        } else {
            b.resize(static_cast<size_t>(rnd.Range(1, 64)));
            for (auto& x : b) x = static_cast<uint8_t>(rnd.NextU32());
        }
        ENetBuffer buf;
        buf.data = b.data();
        buf.dataLength = b.size();
        enet_socket_send(senders[static_cast<size_t>(i) % senders.size()], &addr, &buf, 1);
        // Paced so that the hub's socket buffer takes most of it rather than the kernel dropping it.
        if (i % 100 == 0) {
            answerSilent();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    answerSilent();
    pause();
    size_t halfOpen = server.halfOpenConnections();
    EXPECT_GT(halfOpen, opts.maxClients / 2) << "the flood should have filled the slots";

    // Two real clients arrive right after the flood.
    serve();
    auto start = Clock::now();
    std::vector<std::unique_ptr<HubLink>> links;
    for (uint64_t id : {41, 42}) {
        auto link = ConnectToHubService("127.0.0.1", server.port(), 2.0, error);
        OnlineIdentity got;
        bool ok = link && link->Handshake({OnlineId(id), "real"}, got, error);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(got.id, ok ? OnlineId(id) : got.id);
        if (ok) links.push_back(std::move(link));
    }
    double served = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("flood of %d datagrams: %zu half-open connections after it; both clients served in %.3f s\n", flood,
                halfOpen, served);
    EXPECT_LE(served, 2.0);

    // Within the handshake deadline every half-open connection is gone, the silent ones told so, while
    // the real clients stay.
    for (int i = 0; i < 300; ++i) {
        answerSilent();
        std::vector<Bytes> in;
        for (auto& link : links) link->Poll(0, in);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pause();
    EXPECT_EQ(server.halfOpenConnections(), 0u);
    EXPECT_GT(server.abandonedHandshakes(), 0u);
    EXPECT_EQ(server.hub().core().userCount(), 2u);
    int hungUp = 0;
    for (int h : silentHungUp) hungUp += h;
    EXPECT_EQ(hungUp, static_cast<int>(silent.size()));
    for (ENetHost* h : silent) enet_host_destroy(h);
    for (ENetSocket s : senders) enet_socket_destroy(s);
    serve();
    links.clear();
    pause();
}

}  // namespace
}  // namespace kw
