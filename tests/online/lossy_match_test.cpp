// A whole online match on a bad network: the host (the elder) and one client (a toddler) in one process,
// through the in-process hub with 200 ms latency and 10% loss (lost reliable traffic arrives late, in
// order). From the lobby menu into the match test level, the release, the toddler's task played to the
// end, the end screen, and both back to the menu.
#include <gtest/gtest.h>

#include <cstdio>

#include "online/ItemManagerScript.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/PlayerTaskController.h"
#include "online/SteamNetworkManager.h"
#include "platform/net/NetSystem.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/MultiPeer.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

struct LossyMatch {
    explicit LossyMatch(uint64_t seed) : mp(Options(seed)) {
        for (int i = 0; i < 2; ++i)
            mp.With(i, [&] {
                mp.peer(i).scenes().LoadSceneNow("MainMenu");
                matchLevel = test::OfferTestLevel();
            });
    }
    static test::MultiPeerOptions Options(uint64_t seed) {
        test::MultiPeerOptions o;
        o.clients = 1;
        o.seed = seed;
        o.conditions.latency = 0.2;
        o.conditions.lossRate = 0.1;
        return o;
    }
    template <class F>
    auto On(int i, F&& fn) {
        return mp.On(i, std::forward<F>(fn));
    }
    std::string matchLevel;
    LobbyManager* lobby(int i) { return On(i, [] { return LobbyManager::instance(); }); }
    SteamNetworkManager* steam(int i) { return On(i, [] { return SteamNetworkManager::Instance(); }); }
    LevelManager* level(int i) { return On(i, [] { return LevelManager::instance(); }); }
    int Scene(int i) { return On(i, [] { return SceneManager::GetActiveScene().buildIndex; }); }
    size_t Registered(int i) { return On(i, [] { return GameManager::playersList().size(); }); }
    bool Shown(int i, const std::string& path) {
        GameObject* go = On(i, [&] { return lobby(i) ? lobby(i)->CanvasChild(path) : nullptr; });
        return go && go->activeInHierarchy();
    }
    bool InLobby(int i) { return steam(i) && steam(i)->lobbyConnectionState == SessionConnectionState::CONNECTED; }
    // The items of the toddlers' first task still in the client's registry.
    std::vector<std::string> Toys() {
        return On(1, [] {
            std::vector<std::string> out;
            for (const auto& e : GameManager::taskObjects()) {
                TaskItem* item = e.value ? e.value->GetComponent<TaskItem>() : nullptr;
                if (item && !item->IsVorlaTaskObject() && item->taskIndex == 0 && !e.value->CompareTag("Key"))
                    out.push_back(e.key);
            }
            return out;
        });
    }
    // Steps until `cond` holds, within `seconds` of simulated time; counts the frames.
    bool Until(const std::function<bool()>& cond, float seconds, const char* what) {
        int frames = static_cast<int>(seconds / 0.02f);
        for (int f = 0; f < frames; ++f) {
            if (cond()) return true;
            mp.Step();
            ++stepped;
        }
        if (cond()) return true;
        ADD_FAILURE() << "not within " << seconds << " s: " << what;
        for (int i = 0; i < 2; ++i)
            for (const LogLine& l : mp.peer(i).log().lines())
                if (l.level != LogLevel::Info) ADD_FAILURE() << "peer " << i << ": " << l.text;
        return false;
    }

    test::MultiPeer mp;
    int stepped = 0;
};

// One match from the lobby to the menu; the hub's seed chooses which messages are lost.
void PlayMatch(uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LossyMatch m(seed);
    // The host opens a two-player lobby; the client finds it in the list and joins.
    m.On(0, [&] {
        m.lobby(0)->HostLobby(0);
        m.lobby(0)->SelectPlayerAmount(0);
    });
    ASSERT_TRUE(m.Until([&] { return m.InLobby(0); }, 5, "the host is in its lobby"));
    OnlineId lobbyId = m.steam(0)->steamLobbyId;
    m.On(1, [&] { m.lobby(1)->EnableJoinableLobbiesUI(); });
    GameObject* entry = nullptr;
    ASSERT_TRUE(m.Until(
        [&] {
            GameObject* content = m.On(1, [&] { return m.lobby(1)->CanvasChild("FindLobbyHolder/ListOfAllLobbies/Viewport/Content"); });
            for (Transform* e : content ? content->transform()->children() : std::vector<Transform*>{})
                if (e->Find(lobbyId.ToString()) && !e->gameObject()->destroyPending()) entry = e->gameObject();
            return entry != nullptr;
        },
        5, "the lobby is listed"));
    m.On(1, [&] { m.lobby(1)->JoinLobby(Handle<GameObject>(entry)); });
    ASSERT_TRUE(m.Until([&] { return m.InLobby(1); }, 5, "the client is in the lobby"));

    // Sides, the match test level and ready: the start sequence takes both into the level.
    m.On(0, [&] { m.lobby(0)->ChooseCharacter(1); });
    m.On(1, [&] { m.lobby(1)->ChooseCharacter(0); });
    m.On(0, [&] { m.lobby(0)->ChooseLevel(m.matchLevel); });
    // Each member readies up once its side has reached the lobby.
    ASSERT_TRUE(m.Until([&] { return m.lobby(0)->amountOfVorlies == 1 && m.lobby(0)->amountOfGrandsons == 1; }, 5,
                        "both sides are seen by the host"));
    for (int i = 0; i < 2; ++i) m.On(i, [&] { m.lobby(i)->ReadyUp(); });
    ASSERT_TRUE(m.Until([&] { return m.Registered(0) == 2 && m.Registered(1) == 2; }, 20, "both players are in the level"));
    ASSERT_EQ(m.Scene(0), m.Scene(1));
    ASSERT_TRUE(m.Until([&] { return m.level(0)->released() && m.level(1)->released(); }, 20, "both are released"));

    // The toddler collects both toys; each collection is a command to the server and a destroy back.
    std::vector<std::string> toys = m.Toys();
    ASSERT_EQ(toys.size(), 2u);
    for (const std::string& toy : toys) {
        m.On(1, [&] { GameManager::FindLocalPlayer()->PTC()->HandleTaskObject(toy); });
        ASSERT_TRUE(m.Until(
            [&] {
                for (int i = 0; i < 2; ++i)
                    if (m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), toy); })) return false;
                return true;
            },
            5, "a collected toy is gone on both peers"));
    }
    PickUpItemsTask* task = m.On(0, [] {
        return ToddlerTaskManager::instance()->TaskList().front()->TaskObject()->GetComponent<PickUpItemsTask>();
    });
    EXPECT_EQ(task->currentCollectedTaskObjects, task->amountOfItemsToCollect);

    // The end: the end screen on both, then both leave to the menu.
    for (int i = 0; i < 2; ++i) m.On(i, [&] { m.lobby(i)->OnGameEnded(); });
    ASSERT_TRUE(m.Until([&] { return m.Shown(0, "EndScreen") && m.Shown(1, "EndScreen"); }, 6, "the end screen"));
    for (int i = 1; i >= 0; --i) m.On(i, [&] { m.lobby(i)->ExitToMainMenu(); });
    ASSERT_TRUE(m.Until(
        [&] {
            for (int i = 0; i < 2; ++i)
                if (m.Scene(i) != 0 || m.Registered(i) != 0 || !m.Shown(i, "LobbyMenuHolder")) return false;
            return true;
        },
        5, "both are back on the menu"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(m.lobby(i)->hasGameStarted) << "peer " << i;
        EXPECT_FALSE(m.mp.peer(i).world().System<NetSystem>().serverActive()) << "peer " << i;
        EXPECT_FALSE(m.mp.online(i).IsInLobby(lobbyId)) << "peer " << i;
    }

    // The network really was bad: about one in ten reliable messages came late.
    uint64_t delayed = m.mp.hub().reliableDelayed();
    EXPECT_GT(delayed, 0u);
    std::printf("seed %llu: the match took %.2f simulated seconds; %llu reliable messages delayed by loss, %zu "
                "packets between the peers\n",
                static_cast<unsigned long long>(seed), m.stepped * 0.02, static_cast<unsigned long long>(delayed),
                m.mp.hub().recorded().size());
}

TEST(LossyMatch, AWholeMatchUnder200msLatencyAnd10PercentLossRunsFromTheLobbyBackToTheMenu) {
    for (uint64_t seed : {1, 2, 3, 4, 5}) {
        PlayMatch(seed);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace kw
