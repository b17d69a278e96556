// A host and two clients on the in-process hub: the link handshake, message 1001, spawning at the start
// markers of each role, the registry on every peer, remote copies and leaving.
#include <gtest/gtest.h>

#include "characters/CharacterControls.h"
#include "online/ConnectionExtensions.h"
#include "online/LatencyScript.h"
#include "online/Player_Network.h"
#include "online/SteamNetworkConnection.h"
#include <algorithm>

#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ui/Widgets.h"
#include "platform/render/Camera.h"
#include "platform/steam/OnlineService.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

bool Near(Vector3 a, Vector3 b) { return Vector3::Distance(a, b) < 1e-3f; }

TEST(OnlineMatch, HostAndTwoClientsSpawnAtTheirMarkersAndEveryPeerRegistersEveryPlayer) {
    // The host plays the elder, both clients toddlers.
    OnlineMatch m({"1", "0", "0"});
    ASSERT_TRUE(m.Run(3));

    // The handshake: each client asked the owner with an empty reliable packet on channel 0 and got one back.
    for (int c = 1; c <= 2; ++c) {
        std::vector<PacketRecord> sent = m.mp.SentBy(c);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().to, m.mp.id(0));
        EXPECT_EQ(sent.front().channel, 0);
        EXPECT_EQ(sent.front().kind, SendKind::Reliable);
        EXPECT_TRUE(sent.front().bytes.empty());
        EXPECT_TRUE(m.log(c).Contains("P2P connection established"));
    }
    int answers = 0;
    for (const PacketRecord& r : m.mp.SentBy(0))
        if (r.bytes.empty() && r.channel == 0 && r.kind == SendKind::Reliable) ++answers;
    EXPECT_EQ(answers, 2);
    // The empty link packets give the layer nothing to complain about on either side.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.world(i).System<NetSystem>().drops().total, 0u) << "peer " << i;
    EXPECT_TRUE(m.log(0).Contains("Character index: 0"));

    // Message 1001 carries the client's own id in decimal, framed as a layer message.
    for (int c = 1; c <= 2; ++c) {
        std::string id = m.mp.id(c).ToString();
        std::vector<uint8_t> frame = {static_cast<uint8_t>(id.size() + 2), 0, 0xE9, 0x03, static_cast<uint8_t>(id.size()), 0};
        frame.insert(frame.end(), id.begin(), id.end());
        bool found = false;
        for (const PacketRecord& r : m.mp.SentBy(c))
            if (r.channel == 0 && std::search(r.bytes.begin(), r.bytes.end(), frame.begin(), frame.end()) != r.bytes.end())
                found = true;
        EXPECT_TRUE(found) << "client " << c;
    }

    // Every peer registers every player under "Player " + its network id, named after the key.
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> seen;
        m.On(i, [&] {
            for (const auto& e : GameManager::playersList()) {
                ASSERT_NE(e.value.get(), nullptr);
                EXPECT_EQ(e.key, "Player " + std::to_string(e.value->netId()));
                EXPECT_EQ(e.value->gameObject()->name(), e.key);
                EXPECT_EQ(GameManager::GetPlayer(e.key), e.value.get());
                EXPECT_EQ(GameManager::FindPlayerByID(e.key), e.value.get());
                seen.push_back(e.key);
            }
            EXPECT_EQ(GameManager::totalNumberOfVorlies(), 1);
            EXPECT_EQ(GameManager::totalNumberOfToddlers(), 2);
            ItemManagerScript* local = GameManager::FindLocalPlayer();
            ASSERT_NE(local, nullptr);
            EXPECT_EQ(local->CompareTag("Vorla"), i == 0);
        });
        std::sort(seen.begin(), seen.end());
        if (i == 0) keys = seen;
        else EXPECT_EQ(seen, keys) << "peer " << i;
    }

    // Each character stands at its own marker of its role, on every peer.
    for (int i = 0; i < 3; ++i) {
        m.On(i, [&] {
            std::vector<Vector3> toddlers;
            for (const auto& e : GameManager::playersList()) {
                Vector3 p = e.value->transform()->position();
                if (e.value->CompareTag("Vorla")) EXPECT_TRUE(Near(p, Vector3(4, 0, -3)));
                else toddlers.push_back(p);
            }
            ASSERT_EQ(toddlers.size(), 2u);
            EXPECT_FALSE(Near(toddlers[0], toddlers[1]));
            for (Vector3 p : toddlers) EXPECT_TRUE(Near(p, Vector3(-4, 0, 2)) || Near(p, Vector3(-2, 0, 2)));
        });
    }
    // On the host the markers are used up and everyone has spawned.
    m.On(0, [&] {
        EXPECT_FALSE(GameObject::Find("ToddlerStart1"));
        EXPECT_FALSE(GameObject::Find("VorlaStart1"));
        EXPECT_EQ(NetworkController::instance()->numberOfPlayers, 3);
        EXPECT_TRUE(NetworkController::hasEveryoneSpawned());
    });
}

TEST(OnlineMatch, RemoteCopiesKeepOnlyTheirSharedComponents) {
    OnlineMatch m({"1", "0", "0"});
    ASSERT_TRUE(m.Run(3));
    for (int i = 0; i < 3; ++i) {
        m.On(i, [&] {
            for (const auto& e : GameManager::playersList()) {
                ItemManagerScript* p = e.value.get();
                bool local = p->isLocalPlayer();
                // The local copy's camera hangs free of its player once the player has started.
                ASSERT_NE(p->cam.get(), nullptr);
                Transform* camObject = p->cam->transform();
                EXPECT_EQ(camObject->parent() == nullptr, local) << "peer " << i;
                EXPECT_EQ(camObject->gameObject()->GetComponent<Camera>()->enabled(), local) << "peer " << i;
                EXPECT_EQ(camObject->gameObject()->GetComponent<AudioListener>()->enabled(), local);
                EXPECT_EQ(camObject->gameObject()->GetComponent<OrbitCameraController>()->enabled(), local);
                // Key input and mover: off on remote copies, and on the local copy frozen until the release.
                EXPECT_FALSE(p->GetComponent<MyThirdPersonUserControl>()->enabled());
                EXPECT_FALSE(p->GetComponent<MyThirdPersonCharacter>()->enabled());
                // The item manager runs only on the local copy; the shared parts stay on everywhere.
                EXPECT_EQ(p->enabled(), local);
                EXPECT_TRUE(p->GetComponent<Player_Network>()->enabled());
            }
        });
    }
}

TEST(OnlineMatch, LeavingResetsTheManagerAndTheRegistry) {
    OnlineMatch m({"1", "0", "0"});
    ASSERT_TRUE(m.Run(3));
    // The leaver's peer tears its link down and resets the manager; the host drops the leaver's connection.
    m.On(2, [&] {
        SteamNetworkManager::Instance()->Disconnect();
        NetworkController::instance()->ResetNetworkController();
    });
    m.On(0, [&] { SteamNetworkManager::Instance()->serverController.RemoveConnection(m.mp.id(2)); });
    m.mp.Step(5);

    m.On(2, [&] {
        EXPECT_TRUE(GameManager::playersList().empty());
        EXPECT_EQ(GameManager::totalNumberOfToddlers(), 0);
        EXPECT_EQ(GameManager::totalNumberOfVorlies(), 0);
        EXPECT_EQ(GameManager::FindLocalPlayer(), nullptr);
        EXPECT_FALSE(NetworkController::hasEveryoneSpawned());
        EXPECT_EQ(NetworkController::instance()->numberOfPlayers, 0);
        EXPECT_EQ(SteamNetworkManager::Instance()->lobbyConnectionState, SessionConnectionState::DISCONNECTED);
        EXPECT_FALSE(m.mp.online(2).IsInLobby(m.lobby));
    });
    // The others lose the leaver's player; the role counts keep what came up this match.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.Registered(i), 2u) << "peer " << i;
        m.On(i, [&] { EXPECT_EQ(GameManager::totalNumberOfToddlers(), 2); });
    }
}

TEST(OnlineMatch, ResetBetweenMatchesPutsTheLevelCanvasBack) {
    OnlineMatch m({"1", "0"});
    ASSERT_TRUE(m.Run(2));
    m.On(1, [&] {
        NetworkController* nc = NetworkController::instance();
        Transform* canvas = nc->transform()->Find("LevelCanvas");
        // During the match an elder's health bar takes her name and the level shows its texts.
        canvas->GetChild(2)->gameObject()->SetName("Player 1");
        canvas->gameObject()->SetActive(false);
        canvas->Find("LevelUI/EndScreen")->gameObject()->SetActive(true);
        canvas->Find("EscapeMenu/EscapeMenuHolder")->gameObject()->SetActive(true);
        canvas->Find("LevelUI/TaskProgress/Text")->gameObject()->GetComponent<Text>()->text = "3/5";
        Cursor::SetLockState(CursorLockMode::Locked);
        Cursor::SetVisible(false);

        nc->ResetNetworkController();
        EXPECT_TRUE(canvas->gameObject()->activeSelf());
        for (Transform* child : canvas->children()) {
            const std::string& n = child->gameObject()->name();
            if (n != "LevelUI" && n != "EscapeMenu") {
                EXPECT_EQ(n, "HealthBar");
                EXPECT_FALSE(child->gameObject()->activeSelf());
            }
        }
        Transform* levelUI = canvas->Find("LevelUI");
        EXPECT_TRUE(levelUI->gameObject()->activeSelf());
        for (Transform* child : levelUI->children())
            EXPECT_EQ(child->gameObject()->activeSelf(), child->gameObject()->name() == "TaskProgress");
        EXPECT_EQ(canvas->Find("LevelUI/TaskProgress/Text")->gameObject()->GetComponent<Text>()->text, "");
        EXPECT_TRUE(canvas->Find("EscapeMenu")->gameObject()->activeSelf());
        EXPECT_FALSE(canvas->Find("EscapeMenu/EscapeMenuHolder")->gameObject()->activeSelf());
        EXPECT_TRUE(GameManager::playersList().empty());
        EXPECT_EQ(Cursor::lockState(), CursorLockMode::None);
        EXPECT_TRUE(Cursor::visible());
    });
    // The players' cameras go with the match.
    m.mp.Step();
    m.On(1, [&] { EXPECT_TRUE(FindObjectsOfType<OrbitCameraController>(true).empty()); });
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(OnlineMatch, EveryoneHasSpawnedWhenTheSecondOfTwoMembersComesUp) {
    test::OnlineMatch m({"1", "0"});
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    m.StartHost();
    m.mp.Step(3);
    EXPECT_EQ(m.Registered(0), 1u);
    EXPECT_FALSE(m.On(0, [] { return NetworkController::hasEveryoneSpawned(); }));
    m.StartClient(1);
    ASSERT_TRUE(m.StepUntilAll(2));
    EXPECT_TRUE(m.On(0, [] { return NetworkController::hasEveryoneSpawned(); }));
    // The flag reaches the clients only with the release at match start.
    EXPECT_FALSE(m.On(1, [] { return NetworkController::hasEveryoneSpawned(); }));
}

TEST(OnlineMatch, OnlyAClientsOwnPlayerShowsTheLatency) {
    test::OnlineMatch m({"1", "0"});
    ASSERT_TRUE(m.Run(2));
    m.mp.Step(150);
    m.On(0, [&] {
        for (const auto& e : GameManager::playersList()) {
            auto* latency = e.value->GetComponent<LatencyScript>();
            EXPECT_FALSE(latency->enabled());
            EXPECT_FALSE(latency->pingText->transform()->parent()->gameObject()->activeSelf());
        }
    });
    m.On(1, [&] {
        for (const auto& e : GameManager::playersList()) {
            auto* latency = e.value->GetComponent<LatencyScript>();
            EXPECT_EQ(latency->enabled(), e.value->isLocalPlayer());
            if (!e.value->isLocalPlayer()) continue;
            const std::string& shown = latency->pingText->text;
            ASSERT_FALSE(shown.empty());
            int ms = std::stoi(shown);
            EXPECT_EQ(ms, SteamNetworkManager::Instance()->myClient()->GetRTT());
        }
    });
}

// A lobby made before any menu scene is there (a menu that failed to load) leaves the match unstarted: the
// harness reports it through what follows instead of crashing.
TEST(OnlineMatch, ALobbyWithoutTheMenuSceneLeavesTheMatchUnstarted) {
    OnlineMatch m({"1", "0"});
    m.MakeLobby();
    EXPECT_EQ(m.steam(0), nullptr);
    EXPECT_EQ(m.Registered(0), 0u);
}

}  // namespace
}  // namespace kw
