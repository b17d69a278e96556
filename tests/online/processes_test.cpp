// The same link handshake between two processes: the host's process runs the hub service itself and a
// second process reaches it over UDP on loopback, joins the lobby, links to the host and gets its
// character spawned.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

struct Rendezvous {
    uint16_t port = 0;
    uint64_t lobby = 0;
};

// Steps a World in real time until the condition holds or the time runs out.
bool StepUntil(test::TestWorld& w, const std::function<bool()>& cond, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        w.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// The joining process: 0 when its character came up as a toddler at a toddler marker with the host's
// player beside it, 1 on a failed check, 3 when time ran out.
int RunClient(int readFd) {
    Rendezvous r;
    if (read(readFd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return 1;
    test::TestWorldOptions o;
    o.name = "joiner";
    test::TestWorld w(test::MakeRegistry<>(), o);
    OnlineService& online = w->System<OnlineService>();
    OnlineConfig cfg;
    cfg.hubHost = "127.0.0.1";
    cfg.hubPort = r.port;
    cfg.identity = {OnlineId(20002), "joiner"};
    online.Configure(cfg);
    if (!online.Init()) return 1;
    if (!w.scenes().LoadSceneNow("MainMenu")) return 1;
    OnlineId lobby(r.lobby);
    online.JoinLobby(lobby);
    if (!StepUntil(w, [&] { return online.IsInLobby(lobby) && online.GetLobbyOwner(lobby) == OnlineId(20001); }, 30)) return 3;
    online.SetLobbyMemberData(lobby, "Character", "0");
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    steam->steamLobbyId = lobby;
    steam->lobbyConnectionState = SessionConnectionState::CONNECTED;
    NetworkController::instance()->playerTemplateIndex = 0;
    if (!StepUntil(w, [&] { return online.GetLobbyData(lobby, "StartGame") == "1"; }, 30)) return 3;
    if (!w.scenes().LoadSceneNow("OnlineTestLevel")) return 1;
    steam->StartClient();
    if (!StepUntil(w, [&] { return GameManager::playersList().size() == 2; }, 30)) return 3;
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (!local || !local->CompareTag("Toddler")) return 1;
    Vector3 p = local->transform()->position();
    if (Vector3::Distance(p, Vector3(-4, 0, 2)) > 1e-3f && Vector3::Distance(p, Vector3(-2, 0, 2)) > 1e-3f) return 1;
    for (const auto& e : GameManager::playersList())
        if (e.value->gameObject()->name() != "Player " + std::to_string(e.value->netId())) return 1;
    if (!w.log().Contains("P2P connection established")) return 1;
    StepUntil(w, [] { return false; }, 0.2);
    return 0;
}

TEST(OnlineProcesses, AClientProcessLinksToAHostingProcessThroughTheHubService) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[1]);
        _exit(RunClient(fds[0]));
    }
    close(fds[0]);

    test::TestWorldOptions o;
    o.name = "hoster";
    test::TestWorld host(test::MakeRegistry<>(), o);
    host->app().commandLine = {"game", "--online-host-hub", "0", "--online-id", "20001", "--online-name", "hoster"};
    OnlineService& online = host->System<OnlineService>();
    ASSERT_TRUE(online.Init());
    ASSERT_TRUE(host.scenes().LoadSceneNow("MainMenu"));
    OnlineId lobby;
    online.lobbyEntered.AddListener([&](const LobbyEntered& e) { lobby = e.lobby; });
    online.CreateLobby(LobbyType::Public, 2);
    ASSERT_TRUE(StepUntil(host, [&] { return lobby.IsValid(); }, 5));
    online.SetLobbyMemberData(lobby, "Character", "1");
    Rendezvous r{online.hostedHubPort(), lobby.value};
    ASSERT_EQ(write(fds[1], &r, sizeof r), static_cast<ssize_t>(sizeof r));
    close(fds[1]);

    int status = -1;
    auto childDone = [&] { return waitpid(child, &status, WNOHANG) == child; };
    bool joined = StepUntil(host, [&] { return online.GetNumLobbyMembers(lobby) == 2 || childDone(); }, 40);
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    steam->steamLobbyId = lobby;
    steam->lobbyConnectionState = SessionConnectionState::CONNECTED;
    NetworkController::instance()->playerTemplateIndex = 1;
    if (joined && status == -1) {
        steam->StartServer();
        ASSERT_TRUE(host.scenes().LoadSceneNow("OnlineTestLevel"));
        steam->StartHost();
    }
    bool done = status != -1 || StepUntil(host, childDone, 90);
    if (!done) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(done) << "the joining process did not finish";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The joiner has left the lobby by now: its connection and character went with it.
    EXPECT_TRUE(StepUntil(host, [] { return GameManager::playersList().size() == 1u; }, 10));
    // The host plays on: the lost character does not send it back to the menu.
    StepUntil(host, [] { return false; }, 0.5);
    EXPECT_EQ(GameManager::playersList().size(), 1u);
    EXPECT_TRUE(online.IsInLobby(lobby));
    EXPECT_EQ(GameManager::totalNumberOfToddlers(), 1);
    EXPECT_TRUE(host.log().Contains("P2P connection accepted"));
}

}  // namespace
}  // namespace kw
