// A game process that hosts the hub service, and a second World that reaches it over UDP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/steam/OnlineService.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

TEST(HubService, HostingGameAndAClientOverUdpShareALobbyAndPackets) {
    test::TestWorld host;
    OnlineService& hs = host->System<OnlineService>();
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
    hs.RunCallbacks();
    ASSERT_TRUE(lobby.IsValid());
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
    stop = true;
    t.join();
    ASSERT_TRUE(ok);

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
    ASSERT_TRUE(stepBoth([&] { return gs.IsInLobby(lobby) && hs.GetNumLobbyMembers(lobby) == 2; }));
    EXPECT_EQ(gs.GetLobbyData(lobby, "game"), "Kettlewisp");
    EXPECT_EQ(gs.GetLobbyOwner(lobby), OnlineId(11));
    EXPECT_EQ(gs.GetUserName(OnlineId(11)), "hoster");

    const char hello[] = "hello";
    ASSERT_TRUE(gs.SendPacket(OnlineId(11), hello, 5, SendKind::Reliable, 0));
    uint32_t size = 0;
    ASSERT_TRUE(stepBoth([&] { return hs.IsPacketAvailable(&size, 0); }));
    EXPECT_EQ(requests, std::vector<OnlineId>{OnlineId(12)});
    char buf[8];
    OnlineId from;
    ASSERT_TRUE(hs.ReadPacket(buf, sizeof buf, &size, &from, 0));
    EXPECT_EQ(std::string(buf, size), "hello");
    EXPECT_EQ(from, OnlineId(12));

    // The guest quits: the host sees it leave.
    std::vector<uint32_t> changes;
    hs.chatUpdate.AddListener([&](const LobbyChatUpdate& u) { changes.push_back(u.change); });
    stop = false;
    std::thread serve([&] {
        while (!stop) {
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
