// A game process that hosts the hub service, and a second World that reaches it over UDP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <enet/enet.h>

#include "platform/steam/HubProtocol.h"
#include "platform/steam/HubService.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// The test thread steps both Worlds, except while the guest's Init and Shutdown block on the hub.
// For those two spans a helper thread steps the host, and the test thread leaves the host alone
// until it has joined the helper, so a World is never used from two threads at once.
TEST(HubService, HostingGameAndAClientOverUdpShareALobbyAndPackets) {
    test::TestWorld host;
    OnlineService& hs = host->System<OnlineService>();
    // The host takes its settings from the command line and the guest from Configure, so both ways
    // are covered; either must be done before Init. The hub is asked for with port 0, so the port
    // really in use has to be read back through hostedHubPort().
    host->app().commandLine = {"game", "--online-host-hub", "0", "--online-id", "11", "--online-name", "hoster"};
    ASSERT_TRUE(hs.Init());
    ASSERT_NE(hs.hostedHubPort(), 0);
    OnlineId lobby;
    hs.lobbyEntered.AddListener([&](const LobbyEntered& e) { lobby = e.lobby; });
    std::vector<OnlineId> requests;
    hs.sessionRequest.AddListener([&](const SessionRequest& r) {
        requests.push_back(r.remote);
        hs.AcceptSession(r.remote);
    });
    hs.CreateLobby(LobbyType::Public, 2);
    host.Step();
    // The lobby id is known only once this pump has run the lobbyEntered listener.
    hs.RunCallbacks();
    ASSERT_TRUE(lobby.IsValid());
    // Written before the guest exists, so reading it on the guest later shows that a newcomer
    // receives data set before it joined.
    hs.SetLobbyData(lobby, "game", "Kettlewisp");

    test::TestWorld guest;
    OnlineService& gs = guest->System<OnlineService>();
    OnlineConfig cfg;
    cfg.hubHost = "127.0.0.1";
    cfg.hubPort = hs.hostedHubPort();
    cfg.identity = {OnlineId(12), "guest"};
    gs.Configure(cfg);
    // The guest's sign-in waits for the hub, so the hosting World runs on a thread meanwhile.
    std::atomic<bool> stop{false};
    std::thread t([&] {
        while (!stop) {
            host.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool ok = gs.Init();
    // The thread is stopped and joined before ok is asserted: a failed ASSERT returns from the
    // test, and destroying a std::thread that is still joinable ends the process.
    stop = true;
    t.join();
    ASSERT_TRUE(ok);

    // Tests the condition before each of up to 400 rounds and once more after the last, so a
    // change made by the final round still counts. With 2 ms of sleep per round it gives up after
    // 0.8 s at the earliest.
    auto stepBoth = [&](const std::function<bool()>& until) {
        for (int i = 0; i < 400; ++i) {
            if (until()) return true;
            host.Step();
            hs.RunCallbacks();
            guest.Step();
            gs.RunCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return until();
    };
    gs.JoinLobby(lobby);
    // Guest and host learn of the entry separately, so the wait covers both views before either is
    // checked.
    ASSERT_TRUE(stepBoth([&] { return gs.IsInLobby(lobby) && hs.GetNumLobbyMembers(lobby) == 2; }));
    EXPECT_EQ(gs.GetLobbyData(lobby, "game"), "Kettlewisp");
    EXPECT_EQ(gs.GetLobbyOwner(lobby), OnlineId(11));
    EXPECT_EQ(gs.GetUserName(OnlineId(11)), "hoster");

    const char hello[] = "hello";
    // The length 5 leaves out the terminating zero, which is why the text is rebuilt from buf and
    // size after reading.
    ASSERT_TRUE(gs.SendPacket(OnlineId(11), hello, 5, SendKind::Reliable, 0));
    uint32_t size = 0;
    ASSERT_TRUE(stepBoth([&] { return hs.IsPacketAvailable(&size, 0); }));
    // The pump inside stepBoth ran the listener that accepts the guest; exactly one request is
    // expected for the one packet sent.
    EXPECT_EQ(requests, std::vector<OnlineId>{OnlineId(12)});
    char buf[8];
    OnlineId from;
    ASSERT_TRUE(hs.ReadPacket(buf, sizeof buf, &size, &from, 0));
    EXPECT_EQ(std::string(buf, size), "hello");
    EXPECT_EQ(from, OnlineId(12));

    // The guest quits: the host sees it leave.
    std::vector<uint32_t> changes;
    // Added only now, so the guest's earlier entry is not recorded and changes[0] is its
    // departure.
    hs.chatUpdate.AddListener([&](const LobbyChatUpdate& u) { changes.push_back(u.change); });
    stop = false;
    std::thread serve([&] {
        while (!stop) {
            // Only Step runs on this thread, not RunCallbacks, so changes is filled later by
            // stepBoth on the test thread and needs no lock.
            host.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    gs.Shutdown();  // waits for the hub to hang up, so the host keeps serving meanwhile
    stop = true;
    serve.join();
    ASSERT_TRUE(stepBoth([&] { return !changes.empty(); }));
    EXPECT_EQ(changes[0], MemberChange::Left);
    EXPECT_EQ(hs.GetNumLobbyMembers(lobby), 1);
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// A client of the hub service that vanishes without a word while packets flow to it, and a hub that goes
// away under its clients.
TEST(HubService, VanishedClientIsDisconnectedAndAVanishedHubIsNoticed) {
    // This hub belongs to no World, so a thread of its own has to poll it; the hand-made client
    // and World b stay on the test thread.
    HubServer server;
    HubServer::Options opts;
    opts.bindAddress = "127.0.0.1";
    // Short timeouts let the hub give up on the silent client well within the 2000 frames, at
    // least 4 s of sleep, that the wait below allows.
    opts.timeoutMinimumMs = 200;
    opts.timeoutMaximumMs = 400;
    std::string error;
    ASSERT_TRUE(server.Start(opts, error)) << error;

    test::TestWorld b;
    OnlineService& sb = b->System<OnlineService>();
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        while (!stop) server.Poll(1);
    });
    // The first client speaks the protocol by hand so that it can vanish (no goodbye, no disconnect).
    ENetHost* raw = enet_host_create(nullptr, 1, hub::DeliveryKinds, 0, 0);
    ASSERT_NE(raw, nullptr);
    ENetAddress addr;
    enet_address_set_host(&addr, "127.0.0.1");
    addr.port = server.port();
    // This only starts the handshake. The connection is usable once enet_host_service returns the
    // CONNECT event, so the host has to be serviced in the loop below.
    ENetPeer* peer = enet_host_connect(raw, &addr, hub::DeliveryKinds, 0);
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        ENetEvent ev;
        if (enet_host_service(raw, &ev, 2) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
    }
    ASSERT_TRUE(up);
    auto sendRaw = [&](std::vector<uint8_t> m) {
        // ENet copies the bytes here because the no-allocate flag is absent, so m may die on
        // return. The flush sends at once instead of waiting for the next service call.
        enet_peer_send(peer, 0, enet_packet_create(m.data(), m.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(raw);
    };
    hub::Writer hello(hub::Msg::Hello);
    hello.U16(hub::ProtocolVersion);
    hello.Id(OnlineId(21));
    hello.Name("vanisher");
    // Hello and CreateLobby go reliably on the same channel, so the hub gets them in this order.
    sendRaw(hello.Take());
    hub::Writer create(hub::Msg::CreateLobby);
    create.U8(2);
    create.U16(4);
    sendRaw(create.Take());
    OnlineId lobby;
    for (int i = 0; i < 500 && !lobby.IsValid(); ++i) {
        ENetEvent ev;
        if (enet_host_service(raw, &ev, 2) <= 0 || ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        if (ev.packet->data[0] == static_cast<uint8_t>(hub::Msg::Entered)) {
            hub::Reader r(ev.packet->data, ev.packet->dataLength);
            // Skips the message type, the same byte tested as data[0], so that the lobby id is
            // next.
            r.U8();
            lobby = r.Id();
        }
        // A received packet belongs to the receiver, so messages of other types are destroyed here
        // too.
        enet_packet_destroy(ev.packet);
    }
    ASSERT_TRUE(lobby.IsValid());

    OnlineConfig cfg;
    cfg.hubHost = "127.0.0.1";
    cfg.hubPort = server.port();
    cfg.identity = {OnlineId(22), "stayer"};
    sb.Configure(cfg);
    ASSERT_TRUE(sb.Init());
    std::vector<LobbyChatUpdate> changes;
    // A joiner gets no chatUpdate for its own entry, so the first record will be about the other
    // client.
    sb.chatUpdate.AddListener([&](const LobbyChatUpdate& u) { changes.push_back(u); });
    sb.JoinLobby(lobby);
    auto stepB = [&](const std::function<bool()>& until, int frames) {
        for (int i = 0; i < frames && !until(); ++i) {
            b.Step();
            sb.RunCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return until();
    };
    ASSERT_TRUE(stepB([&] { return sb.GetNumLobbyMembers(lobby) == 2; }, 500));
    sb.AcceptSession(OnlineId(21));

    // Vanish: the socket closes with nothing sent; the stayer keeps streaming packets at it.
    enet_peer_reset(peer);
    // enet_peer_reset has already dropped the connection without telling the far side, so the hub
    // can learn of the loss only through its timeouts.
    enet_host_destroy(raw);
    uint8_t byte = 7;
    ASSERT_TRUE(stepB(
        [&] {
            // The condition itself sends, so one more byte goes to the vanished client each frame
            // until the change arrives.
            sb.SendPacket(OnlineId(21), &byte, 1, SendKind::Unreliable, 1);
            return !changes.empty();
        },
        2000));
    EXPECT_EQ(changes[0].userChanged, OnlineId(21));
    EXPECT_EQ(changes[0].change, MemberChange::Disconnected);
    EXPECT_EQ(sb.GetLobbyOwner(lobby), OnlineId(22));
    EXPECT_EQ(sb.GetNumLobbyMembers(lobby), 1);
    // The condition is never true, so this runs exactly five more frames after the disconnect.
    stepB([] { return false; }, 5);

    // The hub goes away: the client notices, stays up and refuses further sends.
    stop = true;
    // The polling thread has to end before Stop, or Poll and Stop could run on the server at the
    // same time.
    serve.join();
    server.Stop();
    ASSERT_TRUE(stepB([&] { return !sb.ready(); }, 2000));
    EXPECT_TRUE(b.log().Contains("connection to the hub was lost"));
    EXPECT_FALSE(sb.SendPacket(OnlineId(21), &byte, 1, SendKind::Reliable, 0));
    b.Step(3);
}

}  // namespace
}  // namespace kw
