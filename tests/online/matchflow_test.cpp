// Matches played from the menu to the release and back, on the in-process hub, as players meet them:
// members who leave or vanish mid-match, several matches in a row in the same processes, and the ways a
// match used to stall (a level that never releases, a late player, a member without a player, a level
// that does not load, a host that dies). Each must end with everyone released or back in the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "frontend/StartMenuScript.h"
#include "online/ItemManagerScript.h"
#include "online/ChatManager.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "platform/net/NetSystem.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/MultiPeer.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

// The match test level, offered by these peers' lobbies beside the real levels.
const std::string kMatchLevel = "7";

// Peers on the online menu who play through its buttons: the host opens an eight-player lobby, the
// others press the first entry of their lobby list, as a player does.
struct MenuMatch {
    explicit MenuMatch(int peers, std::vector<std::string> assetRoots = {}) : mp(Options(peers, std::move(assetRoots))) {
        for (int i = 0; i < peers; ++i) {
            World::Scope scope(&mp.peer(i).world());
            mp.peer(i).scenes().LoadSceneNow("MainMenu");
            EXPECT_EQ(test::OfferTestLevel(), kMatchLevel);
        }
        mp.Step(2);
    }
    static test::MultiPeerOptions Options(int peers, std::vector<std::string> assetRoots) {
        test::MultiPeerOptions o;
        o.clients = peers - 1;
        o.assetRoots = std::move(assetRoots);
        return o;
    }
    template <class F>
    auto On(int i, F&& fn) {
        World::Scope scope(&mp.peer(i).world());
        return fn();
    }
    LobbyManager* lobby(int i) { return On(i, [] { return LobbyManager::instance(); }); }
    SteamNetworkManager* steam(int i) { return On(i, [] { return SteamNetworkManager::Instance(); }); }
    Log& log(int i) { return mp.peer(i).log(); }
    int Scene(int i) { return On(i, [] { return SceneManager::GetActiveScene().buildIndex; }); }
    size_t Registered(int i) { return On(i, [] { return GameManager::playersList().size(); }); }
    bool InLobby(int i) { return mp.online(i).IsInLobby(steam(i)->steamLobbyId); }
    bool Connected(int i) { return steam(i)->lobbyConnectionState == SessionConnectionState::CONNECTED; }
    // Back in the menu with no match left: no players, no server, the lobby menu shown.
    bool InMenu(int i) {
        return On(i, [&] {
            GameObject* menu = lobby(i)->CanvasChild("LobbyMenuHolder");
            return Scene(i) == 0 && Registered(i) == 0 && !mp.peer(i).world().System<NetSystem>().serverActive() && menu &&
                   menu->activeInHierarchy();
        });
    }
    // The release has reached peer i and its own player moves.
    bool Released(int i) {
        return On(i, [] {
            LevelManager* level = LevelManager::instance();
            ItemManagerScript* local = GameManager::FindLocalPlayer();
            return level && level->released() && local && !local->frozen();
        });
    }
    bool NoticeShown(int i) {
        return On(i, [] {
            GameObject* notice = NetworkController::instance()->playerDisconnectedHolder.get();
            return notice && notice->activeSelf();
        });
    }
    // Chat lines shown on peer i, newest first.
    std::vector<std::string> ChatLines(int i) {
        return On(i, [] {
            std::vector<std::string> out;
            GameObject* holder = ChatManager::instance()->TextHolder();
            if (!holder) return out;
            for (Transform* line : holder->transform()->children())
                if (Text* text = line->gameObject()->GetComponent<Text>()) out.push_back(text->text);
            return out;
        });
    }
    std::string TopChatLine(int i) {
        std::vector<std::string> lines = ChatLines(i);
        return lines.empty() ? std::string() : lines.front();
    }
    bool Shows(int i, const std::string& line) {
        std::vector<std::string> lines = ChatLines(i);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    void Host() {
        On(0, [&] {
            lobby(0)->HostLobby(0);
            lobby(0)->SelectPlayerAmount(1);
        });
        ASSERT_TRUE(mp.StepUntil([&] { return Connected(0); }, 50));
    }
    // Presses the first live entry of peer i's lobby list as soon as one shows.
    void JoinFirstListed(int i) {
        On(i, [&] { lobby(i)->EnableJoinableLobbiesUI(); });
        GameObject* entry = nullptr;
        ASSERT_TRUE(mp.StepUntil([&] { return (entry = FirstEntry(i)) != nullptr; }, 50)) << "peer " << i;
        On(i, [&] { lobby(i)->JoinLobby(Handle<GameObject>(entry)); });
        ASSERT_TRUE(mp.StepUntil([&] { return Connected(i) || log(i).Contains("Could not enter lobby"); }, 50));
        ASSERT_TRUE(Connected(i)) << "peer " << i << " did not enter the lobby";
        EXPECT_EQ(steam(i)->steamLobbyId, steam(0)->steamLobbyId) << "peer " << i;
    }
    GameObject* FirstEntry(int i) {
        GameObject* content = On(i, [&] { return lobby(i)->CanvasChild("FindLobbyHolder/ListOfAllLobbies/Viewport/Content"); });
        if (!content) return nullptr;
        for (Transform* e : content->transform()->children())
            if (!e->gameObject()->destroyPending()) return e->gameObject();
        return nullptr;
    }
    void PickAndReady(const std::vector<int>& peers, const std::vector<int>& sides, const std::string& level = kMatchLevel) {
        for (size_t k = 0; k < peers.size(); ++k) On(peers[k], [&] { lobby(peers[k])->ChooseCharacter(sides[k]); });
        On(0, [&] { lobby(0)->ChooseLevel(level); });
        for (int i : peers) On(i, [&] { lobby(i)->ReadyUp(); });
    }
    // Hosts, lets `peers` (the host first) join and ready up, and plays until all are released.
    void PlayToRelease(const std::vector<int>& peers, const std::vector<int>& sides) {
        Host();
        for (size_t k = 1; k < peers.size(); ++k) JoinFirstListed(peers[k]);
        PickAndReady(peers, sides);
        ASSERT_TRUE(AllReleased(peers));
        for (int i : peers) EXPECT_EQ(Registered(i), peers.size()) << "peer " << i;
    }
    bool AllReleased(const std::vector<int>& peers, int frames = 900) {
        return mp.StepUntil(
            [&] {
                for (int i : peers)
                    if (!Released(i)) return false;
                return true;
            },
            frames);
    }
    bool AllInMenu(const std::vector<int>& peers, int frames = 300) {
        bool back = mp.StepUntil(
            [&] {
                for (int i : peers)
                    if (!InMenu(i)) return false;
                return true;
            },
            frames);
        // The menu's own reset follows the players going with the level by 0.1 s; a player's next press
        // comes after it.
        mp.Step(10);
        return back;
    }
    // The host ends the match from its menu; the others follow it back.
    void EndMatch(const std::vector<int>& peers) {
        On(0, [&] { lobby(0)->ExitToMainMenu(); });
        ASSERT_TRUE(AllInMenu(peers));
    }
    // The process of peer i vanishes from the hub: no goodbye, its lobbies see it disconnect.
    void Vanish(int i) { mp.hub().Sever(mp.id(i)); }
    // Peer i signs in to the hub again, as a restarted game would.
    void SignInAgain(int i) {
        OnlineService& online = mp.online(i);
        online.Shutdown();
        online.UseLocalHub(mp.hub(), OnlineIdentity{mp.id(i), "client" + std::to_string(i)});
        ASSERT_TRUE(online.Init());
    }

    test::MultiPeer mp;
};

TEST(MatchFlow, AMemberWhoLeavesOrVanishesMidMatchIsRemovedOnEveryPeer) {
    struct Case {
        const char* what;
        bool vanish;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"leaves with a goodbye", false, " Left the game."},
        {"vanishes from the hub", true, " lost the connection."},
    };
    for (const Case& c : cases) {
        MenuMatch m(3);
        m.PlayToRelease({0, 1, 2}, {1, 0, 0});
        std::string name = m.mp.online(2).GetPersonaName();
        if (c.vanish) m.Vanish(2);
        else m.mp.online(2).Shutdown();
        ASSERT_TRUE(m.mp.StepUntil([&] { return m.Registered(0) == 2 && m.Registered(1) == 2; }, 100)) << c.what;
        m.mp.Step(80);
        // The host holds no connection for the member any more; both who stayed play on and say who went.
        m.On(0, [&] {
            SteamServerController& server = m.steam(0)->serverController;
            EXPECT_EQ(server.connectedClients.size(), 2u) << c.what;
            EXPECT_EQ(server.GetClient(m.mp.id(2)), nullptr) << c.what;
            EXPECT_EQ(m.mp.peer(0).world().System<NetSystem>().server().connections().size(), 1u) << c.what;
        });
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m.Scene(i), std::stoi(kMatchLevel)) << c.what << " peer " << i;
            EXPECT_TRUE(m.Released(i)) << c.what << " peer " << i;
            EXPECT_EQ(m.TopChatLine(i), name + c.line) << c.what << " peer " << i;
        }
        // The vanished peer notices its own link going and returns to its menu.
        if (c.vanish) {
            EXPECT_TRUE(m.log(2).Contains("Lost the connection to the online service; leaving the match"));
            EXPECT_TRUE(m.InMenu(2));
            EXPECT_TRUE(m.NoticeShown(2));
        }
    }
}

TEST(MatchFlow, ThreeMatchesInARowOnTheSamePeersWithALeaverAndAVanishedMember) {
    MenuMatch m(3);
    const std::vector<int> all = {0, 1, 2};
    const std::vector<int> sides = {1, 0, 0};

    // First match: peer 2 leaves it through its escape menu.
    m.PlayToRelease(all, sides);
    m.On(2, [&] { m.lobby(2)->ExitToMainMenu(); });
    ASSERT_TRUE(m.AllInMenu({2}));
    ASSERT_TRUE(m.mp.StepUntil([&] { return m.Registered(0) == 2 && m.Registered(1) == 2; }, 100));
    m.EndMatch(all);

    // Second match, the leaver back in it: peer 1 vanishes.
    m.PlayToRelease(all, sides);
    m.Vanish(1);
    ASSERT_TRUE(m.mp.StepUntil([&] { return m.Registered(0) == 2 && m.Registered(2) == 2 && m.InMenu(1); }, 200));
    EXPECT_TRUE(m.Released(0));
    EXPECT_TRUE(m.Released(2));
    m.EndMatch({0, 2});

    // Third match, everyone again.
    m.SignInAgain(1);
    m.PlayToRelease(all, sides);
    for (int i : all) EXPECT_FALSE(m.log(i).Contains("Could not enter lobby")) << "peer " << i;
    m.EndMatch(all);
}

TEST(MatchFlow, EveryLevelTheLobbyOffersIsPlayedUntilEveryoneIsReleased) {
    std::vector<int32_t> offered = MenuMatch(1).lobby(0)->onlineLevels;
    ASSERT_FALSE(offered.empty());
    for (int32_t level : offered) {
        MenuMatch m(2);
        m.Host();
        m.JoinFirstListed(1);
        m.PickAndReady({0, 1}, {1, 0}, std::to_string(level));
        EXPECT_TRUE(m.AllReleased({0, 1})) << "level " << level;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m.Scene(i), level) << "peer " << i;
            EXPECT_EQ(m.Registered(i), 2u) << "level " << level << " peer " << i;
        }
    }
}

TEST(MatchFlow, APlayerThatRegistersAfterTheReleaseIsReleasedToo) {
    // The release reaches client 1 in the frame its level manager is spawned there, before its own
    // player has started and registered.
    test::OnlineMatch m({"1", "0"});
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    m.StartHost();
    m.StartClient(1);
    ASSERT_TRUE(m.mp.StepUntil([&] { return m.On(1, [] { return LevelManager::instance() != nullptr; }); }, 200));
    ASSERT_EQ(m.On(1, [] { return GameManager::FindLocalPlayer(); }), nullptr);
    m.On(1, [] { LevelManager::instance()->RpcEnablePlayers(); });
    ASSERT_TRUE(m.StepUntilAll(2));
    m.mp.Step(2);
    m.On(1, [] {
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        ASSERT_NE(local, nullptr);
        EXPECT_FALSE(local->frozen());
    });
    EXPECT_TRUE(m.log(1).Contains("which registered after the release"));
}

TEST(MatchFlow, AMemberWithoutASideIsRefusedAtReadyTime) {
    // One elder and one toddler satisfy the side count; the third member's side is a number the game
    // has no template for (a forged button value).
    MenuMatch m(3);
    m.Host();
    m.JoinFirstListed(1);
    m.JoinFirstListed(2);
    m.PickAndReady({0, 1, 2}, {1, 0, 5});
    m.mp.Step(60);
    EXPECT_TRUE(m.log(0).Contains("Everyone is ready but client2 chose no side; the match does not start"));
    EXPECT_EQ(m.mp.online(0).GetLobbyData(m.steam(0)->steamLobbyId, "StartGame"), "0");
    // Once it picks a side the match starts and plays.
    m.On(2, [&] { m.lobby(2)->ChooseCharacter(0); });
    EXPECT_TRUE(m.AllReleased({0, 1, 2}));
}

TEST(MatchFlow, AMemberThatCannotBeSpawnedIsTakenOutAndTheOthersAreReleased) {
    MenuMatch m(3);
    m.Host();
    m.JoinFirstListed(1);
    m.JoinFirstListed(2);
    m.PickAndReady({0, 1, 2}, {1, 0, 0});
    OnlineId lobbyId = m.steam(0)->steamLobbyId;
    ASSERT_TRUE(m.mp.StepUntil([&] { return m.mp.online(2).GetLobbyData(lobbyId, "StartGame") == "1"; }, 100));
    // Past the ready test, the member's side turns into one nobody can be spawned as.
    m.mp.online(2).SetLobbyMemberData(lobbyId, "Character", "9");
    std::string name = m.mp.online(2).GetPersonaName();
    ASSERT_TRUE(m.AllReleased({0, 1}));
    EXPECT_TRUE(m.log(0).Contains("from the match: could not be spawned: no side chosen"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.Registered(i), 2u) << "peer " << i;
        EXPECT_TRUE(m.Shows(i, name + " could not be spawned: no side chosen.")) << "peer " << i;
    }
    // The member is told and goes back to its menu, out of the lobby.
    ASSERT_TRUE(m.AllInMenu({2}));
    EXPECT_TRUE(m.log(2).Contains("The host took this player out of the match: could not be spawned"));
    EXPECT_FALSE(m.InLobby(2));
}

// A copy of the project's assets whose match level does not parse.
struct BrokenLevelAssets {
    BrokenLevelAssets() {
        namespace fs = std::filesystem;
        root = fs::temp_directory_path() / ("kw_broken_level_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::copy(fs::path(KW_TEST_SOURCE_DIR) / ".." / "assets", root, fs::copy_options::recursive);
        std::ofstream(root / "scenes" / "MatchTestLevel.json", std::ios::trunc) << "{\"name\": \"MatchTestLevel\", ";
    }
    ~BrokenLevelAssets() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST(MatchFlow, ALevelThatFailsToLoadTakesItsPeerBackAndEndsOrGoesOnForTheOthers) {
    BrokenLevelAssets broken;
    struct Case {
        const char* what;
        int brokenPeer;
    };
    for (const Case& c : {Case{"the joiner's level", 1}, Case{"the host's level", 0}}) {
        std::vector<std::string> roots(2);
        roots[static_cast<size_t>(c.brokenPeer)] = broken.root.string();
        MenuMatch m(2, roots);
        m.Host();
        m.JoinFirstListed(1);
        m.PickAndReady({0, 1}, {1, 0});
        int other = 1 - c.brokenPeer;
        ASSERT_TRUE(m.mp.StepUntil([&] { return m.log(c.brokenPeer).Contains("could not be loaded; leaving the match"); }, 300))
            << c.what;
        EXPECT_TRUE(m.AllInMenu({c.brokenPeer})) << c.what;
        EXPECT_FALSE(m.InLobby(c.brokenPeer)) << c.what;
        if (c.brokenPeer == 1) {
            // The host plays on alone: released, with the joiner announced as gone.
            EXPECT_TRUE(m.AllReleased({0})) << c.what;
            EXPECT_EQ(m.TopChatLine(0), m.mp.online(1).GetPersonaName() + " Left the game.");
        } else {
            // Without its host the match is over for the joiner too.
            EXPECT_TRUE(m.AllInMenu({other})) << c.what;
            EXPECT_TRUE(m.log(other).Contains("The host has left the lobby")) << c.what;
            EXPECT_TRUE(m.NoticeShown(other)) << c.what;
        }
    }
}

TEST(MatchFlow, AHostKilledMidMatchSendsTheJoinerBackToTheMenu) {
    struct Case {
        const char* what;
        bool hubGoesToo;  // the hub ran in the host's process
        const char* line;
    };
    const std::vector<Case> cases = {
        {"the hub stays up", false, "The host has left the lobby"},
        {"the hub went with the host", true, "Lost the connection to the online service; leaving the match"},
    };
    for (const Case& c : cases) {
        MenuMatch m(2);
        m.PlayToRelease({0, 1}, {1, 0});
        m.Vanish(0);
        if (c.hubGoesToo) m.Vanish(1);
        // Well within a second, not when the level's time runs out.
        EXPECT_TRUE(m.AllInMenu({1}, 50)) << c.what;
        EXPECT_TRUE(m.log(1).Contains(c.line)) << c.what;
        EXPECT_TRUE(m.NoticeShown(1)) << c.what;
    }
}

// A joiner that is up before the host asks for its character while the host's level, with its start
// markers, is not there yet: it waits and is spawned once the host has spawned its own player.
TEST(MatchFlow, AJoinerFasterThanTheHostIsSpawnedOnceTheHostIsUp) {
    test::OnlineMatch m{{"1", "0"}};
    m.level = "MatchTestLevel";
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.On(1, [&] { return m.mp.peer(1).scenes().LoadSceneNow(m.level); });
    m.StartClient(1);
    m.mp.Step(100);
    m.On(0, [&] { return m.mp.peer(0).scenes().LoadSceneNow(m.level); });
    m.mp.Step();
    m.StartHost();
    ASSERT_TRUE(m.StepUntilAll(2, 400));
    EXPECT_FALSE(m.log(0).Contains("could not be spawned"));
    EXPECT_FALSE(m.log(0).Contains("Spawn position is null"));
    EXPECT_TRUE(m.log(0).Contains("waits for the host's level"));
}

}  // namespace
}  // namespace kw
