// The lobby from the menu to the level and back, on the in-process hub: hosting, the lobby list and
// joining, the redraw debounce, the ready test, the start sequence, members leaving, the end of a match
// and the reset for the next one, and the menu's scene switching.
#include <gtest/gtest.h>

#include "frontend/SceneManagerScript.h"
#include "frontend/StartMenuScript.h"
#include "online/ItemManagerScript.h"
#include "online/ChatManager.h"
#include "online/Player_Network.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "platform/input/Input.h"
#include "platform/net/NetSystem.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/MultiPeer.h"

namespace kw {
namespace {

// Every peer on the online menu; the lobby is driven through the lobby controller's buttons.
struct Lobby {
    explicit Lobby(int peers) : mp(Options(peers)) {
        for (int i = 0; i < peers; ++i) {
            World::Scope scope(&mp.peer(i).world());
            mp.peer(i).scenes().LoadSceneNow("MainMenu");
        }
        mp.Step(2);
    }
    static test::MultiPeerOptions Options(int peers) {
        test::MultiPeerOptions o;
        o.clients = peers - 1;
        return o;
    }
    template <class F>
    auto On(int i, F&& fn) {
        World::Scope scope(&mp.peer(i).world());
        return fn();
    }
    LobbyManager* lobby(int i) { return On(i, [] { return LobbyManager::instance(); }); }
    SteamNetworkManager* steam(int i) { return On(i, [] { return SteamNetworkManager::Instance(); }); }
    OnlineService& online(int i) { return mp.online(i); }
    OnlineId lobbyId(int i) { return steam(i)->steamLobbyId; }
    GameObject* Canvas(int i, const std::string& path) { return On(i, [&] { return lobby(i)->CanvasChild(path); }); }
    Log& log(int i) { return mp.peer(i).log(); }
    size_t Registered(int i) { return On(i, [] { return GameManager::playersList().size(); }); }
    int Scene(int i) { return On(i, [] { return SceneManager::GetActiveScene().buildIndex; }); }

    // The host opens a public two-player lobby through the menu buttons.
    void Host(int size = 0) {
        On(0, [&] {
            lobby(0)->HostLobby(0);
            lobby(0)->SelectPlayerAmount(size);
        });
        ASSERT_TRUE(mp.StepUntil([&] { return steam(0)->lobbyConnectionState == SessionConnectionState::CONNECTED; }, 50));
    }
    // Peer i opens the lobby list and presses the entry of the host's lobby.
    void Join(int i) {
        On(i, [&] { lobby(i)->EnableJoinableLobbiesUI(); });
        OnlineId wanted = lobbyId(0);
        GameObject* entry = nullptr;
        ASSERT_TRUE(mp.StepUntil([&] { return (entry = Entry(i, wanted)) != nullptr; }, 50));
        On(i, [&] { lobby(i)->JoinLobby(Handle<GameObject>(entry)); });
        ASSERT_TRUE(mp.StepUntil([&] { return steam(i)->lobbyConnectionState == SessionConnectionState::CONNECTED; }, 50));
    }
    GameObject* Entry(int i, OnlineId lobbyToFind) {
        GameObject* content = Canvas(i, "FindLobbyHolder/ListOfAllLobbies/Viewport/Content");
        if (!content) return nullptr;
        for (Transform* e : content->transform()->children())
            if (e->Find(lobbyToFind.ToString()) && !e->gameObject()->destroyPending()) return e->gameObject();
        return nullptr;
    }
    // Every member picks its side; the host picks the match test level; everyone readies up.
    void PickAndReady(const std::vector<int>& sides) {
        for (size_t i = 0; i < sides.size(); ++i) On(static_cast<int>(i), [&] { lobby(static_cast<int>(i))->ChooseCharacter(sides[i]); });
        On(0, [&] { lobby(0)->ChooseLevel("2"); });
        for (size_t i = 0; i < sides.size(); ++i) On(static_cast<int>(i), [&] { lobby(static_cast<int>(i))->ReadyUp(); });
    }
    bool AllInLevel(int peers, size_t players, int frames = 600) {
        return mp.StepUntil(
            [&] {
                for (int i = 0; i < peers; ++i)
                    if (Registered(i) != players) return false;
                return true;
            },
            frames);
    }

    test::MultiPeer mp;
};

TEST(Lobby, HostListJoinAndTheLobbyData) {
    Lobby l(3);
    l.Host();
    // What the owner writes on entering.
    OnlineService& host = l.online(0);
    OnlineId id = l.lobbyId(0);
    EXPECT_EQ(host.GetLobbyData(id, "MAX_USERS"), "2");
    EXPECT_EQ(host.GetLobbyData(id, "game"), "Kettlewisp");
    EXPECT_EQ(host.GetLobbyData(id, "LobbyName"), host.GetPersonaName());
    EXPECT_EQ(host.GetLobbyData(id, "StartGame"), "0");
    EXPECT_EQ(host.GetLobbyData(id, "SelectedLevel"), "0");
    EXPECT_TRUE(l.Canvas(0, "HostGameHolder")->activeSelf());

    // A second lobby made from another menu is listed too; the joiner presses the host's entry.
    l.online(2).CreateLobby(LobbyType::Public, 4);
    l.mp.Step(3);
    l.Join(1);
    EXPECT_EQ(l.lobbyId(1), id);
    EXPECT_EQ(l.steam(1)->MAX_USERS(), 2);
    EXPECT_TRUE(l.Canvas(1, "JoinedLobbyHolder")->activeSelf());
    EXPECT_FALSE(l.Canvas(1, "FindLobbyHolder")->activeSelf());
    EXPECT_EQ(l.online(1).GetLobbyMemberData(id, l.mp.id(1), "Character"), "0");
    EXPECT_EQ(l.online(1).GetLobbyMemberData(id, l.mp.id(1), "Ready"), "0");
    GameObject* content = l.Canvas(1, "FindLobbyHolder/ListOfAllLobbies/Viewport/Content");
    int entries = 0;
    for (Transform* e : content->transform()->children()) entries += e->gameObject()->destroyPending() ? 0 : 1;
    EXPECT_EQ(entries, 2);

    // Entering the same lobby again writes nothing twice.
    l.online(1).SetLobbyMemberData(id, "Character", "1");
    l.On(1, [&] { l.steam(1)->OnLobbyEntered(LobbyEntered{id}); });
    EXPECT_EQ(l.online(1).GetLobbyMemberData(id, l.mp.id(1), "Character"), "1");

    // The redraw shows both members and the count against the limit.
    l.mp.Step(15);
    Transform* players = l.Canvas(0, "HostGameHolder")->transform()->Find("PlayersInLobby");
    EXPECT_EQ(players->GetComponent<Text>()->text, "Players 2/2");
    EXPECT_EQ(players->GetChild(1)->GetComponent<Text>()->text, l.online(1).GetPersonaName());
}

TEST(Lobby, AListEntryJoinsItsOwnLobbyEvenWhenTheListHasChangedSince) {
    Lobby l(3);
    l.Host();
    l.On(1, [&] { l.lobby(1)->EnableJoinableLobbiesUI(); });
    OnlineId first = l.lobbyId(0);
    GameObject* entry = nullptr;
    ASSERT_TRUE(l.mp.StepUntil([&] { return (entry = l.Entry(1, first)) != nullptr; }, 50));
    // Another lobby of the game appears before the press; a fresh search puts it first in the service's list.
    l.On(2, [&] {
        l.lobby(2)->HostLobby(0);
        l.lobby(2)->SelectPlayerAmount(0);
    });
    l.mp.Step(5);
    l.On(0, [&] { l.online(0).LeaveLobby(first); });
    l.On(0, [&] { l.lobby(0)->HostLobby(0); l.lobby(0)->SelectPlayerAmount(0); });
    l.mp.Step(5);
    // The old entry names a lobby that has gone meanwhile: pressing it enters nothing, the menu stays usable.
    l.On(1, [&] { l.lobby(1)->JoinLobby(Handle<GameObject>(entry)); });
    l.mp.Step(5);
    EXPECT_NE(l.steam(1)->lobbyConnectionState, SessionConnectionState::CONNECTED);
    EXPECT_TRUE(l.log(1).Contains("Could not enter lobby " + first.ToString()));
    // The failed entry took the menu back to its start; the list is opened again.
    l.mp.Step(10);
    EXPECT_TRUE(l.Canvas(1, "LobbyMenuHolder")->activeSelf());
    l.On(1, [&] { l.lobby(1)->EnableJoinableLobbiesUI(); });
    // The current entries join the lobbies they show.
    OnlineId wanted = l.lobbyId(0);
    ASSERT_TRUE(l.mp.StepUntil([&] { return (entry = l.Entry(1, wanted)) != nullptr; }, 50));
    l.On(1, [&] { l.lobby(1)->JoinLobby(Handle<GameObject>(entry)); });
    ASSERT_TRUE(l.mp.StepUntil([&] { return l.steam(1)->lobbyConnectionState == SessionConnectionState::CONNECTED; }, 50));
    EXPECT_EQ(l.lobbyId(1), wanted);
}

TEST(Lobby, SeveralDataChangesWithinTheDebounceRefreshOnce) {
    Lobby l(2);
    l.Host();
    l.Join(1);
    l.mp.Step(20);
    int before = l.log(1).Count("Lobby updated:");
    l.On(0, [&] {
        l.lobby(0)->ChooseCharacter(1);
        l.lobby(0)->ChooseLevel("2");
        l.lobby(0)->ReadyUp();
    });
    l.mp.Step(5);  // 0.1 s: still waiting
    EXPECT_EQ(l.log(1).Count("Lobby updated:"), before);
    l.mp.Step(10);
    EXPECT_EQ(l.log(1).Count("Lobby updated:"), before + 1);
    l.mp.Step(20);
    EXPECT_EQ(l.log(1).Count("Lobby updated:"), before + 1);
    EXPECT_EQ(l.lobby(1)->selectedLevel, 2);
    EXPECT_EQ(l.lobby(1)->amountOfVorlies, 1);
    EXPECT_EQ(l.lobby(1)->readyPlayers, 1);
}

TEST(Lobby, TheReadyTestStartsTheServerOnlyWhenItsConditionsHold) {
    struct Case {
        const char* what;
        std::vector<int> sides;
        std::vector<bool> ready;
        int size;  // 0: two players, 1: eight
        bool level;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"one of each, both ready", {1, 0}, {true, true}, 0, true, true},
        {"two toddlers", {0, 0}, {true, true}, 0, true, false},
        {"two elders", {1, 1}, {true, true}, 0, true, false},
        {"one not ready", {1, 0}, {true, false}, 0, true, false},
        {"no level chosen", {1, 0}, {true, true}, 0, false, false},
        {"three, unbalanced sides", {1, 0, 0}, {true, true, true}, 1, true, true},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.sides.size());
        Lobby l(n);
        l.Host(c.size);
        for (int i = 1; i < n; ++i) l.Join(i);
        for (int i = 0; i < n; ++i) l.On(i, [&] { l.lobby(i)->ChooseCharacter(c.sides[static_cast<size_t>(i)]); });
        if (c.level) l.On(0, [&] { l.lobby(0)->ChooseLevel("2"); });
        for (int i = 0; i < n; ++i)
            if (c.ready[static_cast<size_t>(i)]) l.On(i, [&] { l.lobby(i)->ReadyUp(); });
        l.mp.Step(40);
        bool started = l.online(0).GetLobbyData(l.lobbyId(0), "StartGame") == "1";
        EXPECT_EQ(started, c.starts) << c.what;
        if (c.sides == std::vector<int>{0, 0}) {
            Text* vorla = l.Canvas(0, "HostGameHolder/CharacterSelect/Vorla")->GetComponentInChildren<Text>();
            EXPECT_EQ(vorla->color, Color::red()) << c.what;
        }
    }
}

TEST(Lobby, TheStartSequenceLoadsTheLevelTwoSecondsAfterTheRedrawAndReleasesEveryone) {
    Lobby l(2);
    l.Host();
    l.Join(1);
    l.PickAndReady({1, 0});
    ASSERT_TRUE(l.mp.StepUntil([&] { return l.online(1).GetLobbyData(l.lobbyId(0), "StartGame") == "1"; }, 100));
    // The server start closes the lobby at once.
    EXPECT_FALSE(l.online(0).GetLobbyMemberLimit(l.lobbyId(0)) == 0);
    ASSERT_TRUE(l.mp.StepUntil([&] { return l.lobby(0)->IsInvoking("InvokeStartGame") && l.lobby(1)->IsInvoking("InvokeStartGame"); }, 30));
    EXPECT_TRUE(l.On(1, [] { return StartMenuScript::instance()->wasThrown; }));
    EXPECT_TRUE(l.Canvas(1, "ConnectingText")->activeSelf());
    EXPECT_FALSE(l.Canvas(0, "")->activeSelf());
    EXPECT_EQ(l.Scene(1), 0);
    l.mp.Step(95);  // 1.9 s
    EXPECT_EQ(l.Scene(1), 0);
    l.mp.Step(10);
    EXPECT_EQ(l.Scene(1), 2);
    EXPECT_TRUE(l.lobby(1)->hasGameStarted);
    ASSERT_TRUE(l.AllInLevel(2, 2));
    // Each member waits for the others until the release.
    for (int i = 0; i < 2; ++i) {
        Transform* waiting = l.lobby(i)->transform()->Find("CanvasConnectingText/WaitingForPlayers");
        EXPECT_TRUE(waiting->gameObject()->activeSelf()) << "peer " << i;
    }
    // The everyone-loaded test on the host: both members' players are registered, so it releases.
    l.On(0, [&] { l.lobby(0)->CheckIfEveryoneHasJoined(); });
    EXPECT_FALSE(l.lobby(0)->transform()->Find("CanvasConnectingText/WaitingForPlayers")->gameObject()->activeSelf());

    // Typing in the chat box switches the local player's controls off, and closing it back on (the
    // release has come: the movement lock no longer holds them).
    l.On(1, [&] {
        NetworkController::hasEveryoneSpawned() = true;
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        ASSERT_NE(local, nullptr);
        auto* net = local->GetComponent<Player_Network>();
        ASSERT_FALSE(net->componentsToDisable.empty());
        ChatManager::instance()->EnableChat();
        for (const Handle<Behaviour>& b : net->componentsToDisable)
            if (b && b.get() != static_cast<Behaviour*>(local) && b.get() != static_cast<Component*>(local->cam.get())) {
                EXPECT_FALSE(b->enabled()) << b->gameObject()->name();
            }
        EXPECT_TRUE(local->enabled());
        EXPECT_EQ(Cursor::lockState(), CursorLockMode::None);
        ChatManager::instance()->DisableChat();
        for (const Handle<Behaviour>& b : net->componentsToDisable)
            if (b) {
                EXPECT_TRUE(b->enabled()) << b->gameObject()->name() << " " << b->typeInfo()->name;
            }
        EXPECT_EQ(Cursor::lockState(), CursorLockMode::Locked);
    });
}

TEST(Lobby, TheLobbyClosesWhenTheServerStarts) {
    Lobby l(3);
    l.Host();
    l.Join(1);
    l.PickAndReady({1, 0});
    ASSERT_TRUE(l.mp.StepUntil([&] { return l.online(0).GetLobbyData(l.lobbyId(0), "StartGame") == "1"; }, 100));
    l.online(2).JoinLobby(l.lobbyId(0));
    l.mp.Step(5);
    EXPECT_FALSE(l.online(2).IsInLobby(l.lobbyId(0)));
}

TEST(Lobby, MembersLeavingFollowTheKindOfChange) {
    struct Case {
        const char* what;
        uint32_t change;
        bool refresh;
    };
    const std::vector<Case> cases = {
        {"left", MemberChange::Left, true},
        {"entered", MemberChange::Entered, false},
        {"disconnected", MemberChange::Disconnected, true},
        {"left and kicked", MemberChange::Left | MemberChange::Kicked, true},
        {"kicked", MemberChange::Kicked, true},
    };
    for (const Case& c : cases) {
        Lobby l(3);
        l.Host(1);
        l.Join(1);
        l.Join(2);
        l.mp.Step(20);
        l.On(0, [&] {
            l.steam(0)->OnLobbyChatUpdate(LobbyChatUpdate{l.lobbyId(0), l.mp.id(2), l.mp.id(2), c.change});
        });
        EXPECT_EQ(l.steam(0)->IsInvoking("InvokeOnLobbyDataUpdated"), c.refresh) << c.what;
    }
}

TEST(Lobby, TheHostLeavingIsToldByIdAndSendsEveryoneBackToTheMenu) {
    Lobby l(3);
    l.Host(1);
    l.Join(1);
    l.Join(2);
    l.mp.Step(20);
    // A member whose persona name is the lobby's name is not the host.
    l.On(1, [&] { l.steam(1)->OnLobbyChatUpdate(LobbyChatUpdate{l.lobbyId(0), l.mp.id(2), l.mp.id(2), MemberChange::Left}); });
    EXPECT_FALSE(l.log(1).Contains("The host has left the lobby"));
    l.On(0, [&] { l.online(0).Shutdown(); });
    ASSERT_TRUE(l.mp.StepUntil([&] { return l.log(1).Contains("The host has left the lobby"); }, 50));
    l.mp.Step(10);
    EXPECT_FALSE(l.online(1).IsInLobby(l.lobbyId(1)));
    EXPECT_TRUE(l.Canvas(1, "LobbyMenuHolder")->activeSelf());
}

TEST(Lobby, ALeaverDuringAMatchIsAnnouncedOnceAndLosesItsCharacterOnTheHost) {
    Lobby l(3);
    l.Host(1);
    l.Join(1);
    l.Join(2);
    l.PickAndReady({1, 0, 0});
    ASSERT_TRUE(l.AllInLevel(3, 3));
    int level = l.Scene(0);
    std::string leaver = l.online(2).GetPersonaName();
    l.On(2, [&] { l.online(2).Shutdown(); });
    ASSERT_TRUE(l.mp.StepUntil([&] { return l.Registered(0) == 2; }, 100));
    EXPECT_TRUE(l.steam(1)->IsInvoking("InvokePlayerLeftText"));
    EXPECT_EQ(l.steam(1)->playerLeftString, leaver);
    // Losing the leaver's character does not send the others back to the menu: after the announcement
    // the two who stayed are still in the level, in the lobby, with their own two characters.
    l.mp.Step(120);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l.Scene(i), level) << "peer " << i;
        EXPECT_EQ(l.Registered(i), 2u) << "peer " << i;
        EXPECT_TRUE(l.online(i).IsInLobby(l.lobbyId(i))) << "peer " << i;
        EXPECT_FALSE(l.Canvas(i, "LobbyMenuHolder")->activeInHierarchy()) << "peer " << i;
        l.On(i, [&] {
            ChatManager* chat = ChatManager::instance();
            ASSERT_NE(chat->TextHolder()->transform()->childCount(), 0) << "peer " << i;
            Text* top = chat->TextHolder()->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
            EXPECT_EQ(top->text, leaver + " Left the game.") << "peer " << i;
        });
    }
}

TEST(Lobby, TheEndScreenFollowsTheEndAndTheMenuResetsForASecondMatch) {
    Lobby l(2);
    l.Host();
    l.Join(1);
    l.PickAndReady({1, 0});
    ASSERT_TRUE(l.AllInLevel(2, 2));
    for (int i = 0; i < 2; ++i) l.On(i, [&] { l.lobby(i)->OnGameEnded(); });
    l.mp.Step(195);
    EXPECT_FALSE(l.Canvas(1, "EndScreen")->activeSelf());
    l.mp.Step(10);
    EXPECT_TRUE(l.Canvas(1, "EndScreen")->activeSelf());
    EXPECT_FALSE(l.Canvas(1, "LobbyMenuHolder")->activeSelf());
    for (int i = 1; i >= 0; --i) l.On(i, [&] { l.lobby(i)->ExitToMainMenu(); });
    l.mp.Step(20);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l.Scene(i), 0);
        EXPECT_EQ(l.Registered(i), 0u);
        EXPECT_FALSE(l.lobby(i)->hasGameStarted);
        EXPECT_TRUE(l.Canvas(i, "LobbyMenuHolder")->activeSelf());
        EXPECT_FALSE(l.mp.peer(i).world().System<NetSystem>().serverActive());
    }
    // The second match runs the same way.
    l.Host();
    l.Join(1);
    l.PickAndReady({0, 1});
    ASSERT_TRUE(l.AllInLevel(2, 2));
}

TEST(Lobby, BadLobbyAndMemberDataIsRefusedWithALogLine) {
    EXPECT_EQ(SteamNetworkManager::ParseMaxUsers("8", 2), 8);
    for (const char* bad : {"", "x", "-1", "0", "9999", "8 ", "99999999999999999999"})
        EXPECT_EQ(SteamNetworkManager::ParseMaxUsers(bad, 4), 4) << bad;

    Lobby l(2);
    l.Host();
    l.Join(1);
    OnlineId id = l.lobbyId(0);
    // Levels outside the online levels are refused on the host; a forged value is ignored by the reader.
    l.On(0, [&] { l.lobby(0)->ChooseLevel("7"); });
    EXPECT_TRUE(l.log(0).Contains("is not an online level"));
    EXPECT_EQ(l.online(0).GetLobbyData(id, "SelectedLevel"), "0");
    l.online(0).SetLobbyData(id, "SelectedLevel", std::string(5000, '9'));
    l.mp.Step(15);
    EXPECT_EQ(l.lobby(1)->selectedLevel, 0);
    l.online(0).SetLobbyData(id, "SelectedLevel", "6");
    l.mp.Step(15);
    EXPECT_EQ(l.lobby(1)->selectedLevel, 0);
    // Member data of any text: names and chat are shown escaped and cut.
    l.online(1).SetLobbyMemberData(id, "Character", std::string(8000, 'z'));
    l.online(1).SetLobbyMemberData(id, "ChatMessage", "<color=red>" + std::string(3000, 'a'));
    l.mp.Step(15);
    EXPECT_EQ(l.lobby(0)->amountOfGrandsons + l.lobby(0)->amountOfVorlies, 1);
    GameObject* lines = l.On(0, [] { return ChatManager::instance()->TextHolder(); });
    ASSERT_GT(lines->transform()->childCount(), 0);
    const std::string& shown = lines->transform()->GetChild(0)->GetComponent<Text>()->text;
    EXPECT_EQ(shown.find('<'), std::string::npos);
    EXPECT_LE(shown.size(), 256u + 2u + 2u * 256u);
    EXPECT_TRUE(l.log(0).Contains("Chat line cut"));
}

TEST(Lobby, ConnectLobbyOnTheCommandLineJoinsAtStart) {
    test::MultiPeerOptions o;
    o.clients = 1;
    test::MultiPeer mp(o);
    OnlineId lobby;
    mp.online(0).lobbyEntered.AddListener([&](const LobbyEntered& e) { lobby = e.lobby; });
    mp.online(0).CreateLobby(LobbyType::Public, 2);
    ASSERT_TRUE(mp.StepUntil([&] { return lobby.IsValid(); }, 20));
    mp.peer(1)->app().commandLine = {"game", "+connect_lobby", lobby.ToString()};
    mp.With(1, [&] { mp.peer(1).scenes().LoadSceneNow("MainMenu"); });
    ASSERT_TRUE(mp.StepUntil([&] { return mp.online(1).IsInLobby(lobby); }, 20));
    for (auto args : std::vector<std::vector<std::string>>{{"game", "+connect_lobby"}, {"game", "+connect_lobby", "abc"}})
        EXPECT_FALSE(FindConnectLobbyArgument(args).has_value());
}

// The lobby's level list marks the chosen level on the host's and the joiner's screen, in a lobby for two
// and in a bigger one, for every level the lobby offers (1 to 5).
TEST(Lobby, TheLevelListMarksTheChosenLevelInEveryLobbySize) {
    for (int size : {0, 1}) {
        SCOPED_TRACE(size == 0 ? "two players" : "eight players");
        Lobby l(2);
        l.Host(size);
        l.Join(1);
        const char* list = size == 0 ? "LevelSelectText" : ">2LevelSelectText";
        EXPECT_EQ(l.lobby(0)->onlineLevels, (std::vector<int32_t>{1, 2, 3, 4, 5}));
        for (int32_t level : l.lobby(0)->onlineLevels) {
            SCOPED_TRACE("level " + std::to_string(level));
            l.On(0, [&] { l.lobby(0)->ChooseLevel(std::to_string(level)); });
            l.mp.Step(15);
            for (int i = 0; i < 2; ++i) {
                GameObject* shown = l.Canvas(i, std::string(i == 0 ? "HostGameHolder/" : "JoinedLobbyHolder/") + list);
                ASSERT_NE(shown, nullptr);
                std::vector<std::string> marked;
                for (Transform* entry : shown->transform()->children())
                    if (Transform* index = entry->Find("Index"); index && index->gameObject()->activeSelf())
                        marked.push_back(entry->name());
                EXPECT_EQ(marked, std::vector<std::string>{"Level" + std::to_string(level)}) << "peer " << i;
            }
        }
    }
}

TEST(Lobby, TheSinglePlayerHandOverLeavesTheOnlineControllersBehind) {
    Lobby l(1);
    // The shipped build list holds no single-player level yet: build index 1 stands in for one here.
    l.On(0, [&] {
        std::erase(l.lobby(0)->onlineLevels, 1);
        l.lobby(0)->LoadSinglePlayerLevel(1);
    });
    l.mp.Step(1);
    EXPECT_FALSE(l.steam(0)->enabled());
    EXPECT_TRUE(l.On(0, [] { return StartMenuScript::instance()->wasThrown; }));
    l.mp.Step(98);
    EXPECT_EQ(l.Scene(0), 0);
    l.mp.Step(5);
    EXPECT_EQ(l.Scene(0), 1);
    EXPECT_EQ(l.lobby(0), nullptr);
    EXPECT_EQ(l.On(0, [&] { return l.mp.peer(0)->FindObjectOfType<NetworkController>(); }), nullptr);
    // The scene switch itself survived the menu scene it was called from.
    EXPECT_NE(l.On(0, [] { return SceneManagerScript::instance(); }), nullptr);
    EXPECT_NE(l.steam(0), nullptr);
    EXPECT_FALSE(l.steam(0)->enabled());
}

}  // namespace
}  // namespace kw
