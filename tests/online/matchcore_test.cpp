// A host and two clients in the match test level: the fade, the everyone-loaded handshake and the one
// release, the relay's level event, task collection and chat reaching the server and every peer, head
// skins reaching a late joiner, and commands with bad arguments refused while the match goes on.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/CharacterControls.h"
#include "characters/GrabToddlerScript.h"
#include "characters/VorlaKickingScript.h"
#include "characters/SteroidGrabScript.h"
#include "characters/FallAnimationController.h"
#include "characters/HealthScript.h"
#include "characters/LimbDetection.h"
#include "characters/FallAnimationController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "online/ItemManagerScript.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/LevelManager.h"
#include "online/MatchFlow.h"
#include "online/PlayerTaskController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/steam/OnlineService.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

ItemManagerScript* Local(OnlineMatch& m, int i) {
    return m.On(i, [] { return GameManager::FindLocalPlayer(); });
}
LevelManager* Level(OnlineMatch& m, int i) {
    return m.On(i, [] { return LevelManager::instance(); });
}
// The newest chat line shown on peer i ("" when none).
std::string TopChatLine(OnlineMatch& m, int i) {
    return m.On(i, [] {
        ChatManager* chat = ChatManager::instance();
        GameObject* holder = chat ? chat->TextHolder() : nullptr;
        if (!holder || holder->transform()->childCount() == 0) return std::string();
        Text* text = holder->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
        return text ? text->text : std::string();
    });
}

// Host toddler, client 1 the elder, client 2 a toddler, in the match test level.
struct Match {
    OnlineMatch m{{"0", "1", "0"}};
    Match() { m.level = "MatchTestLevel"; }
    bool Release() {
        if (!m.Run(3)) {
            for (int i = 0; i < 3; ++i)
                for (const LogLine& l : m.log(i).lines())
                    if (l.level != LogLevel::Info) ADD_FAILURE() << "peer " << i << ": " << l.text;
            return false;
        }
        bool ok = m.mp.StepUntil(
            [&] {
                for (int i = 0; i < 3; ++i)
                    if (!Level(m, i) || !Level(m, i)->released()) return false;
                return true;
            },
            800);
        if (!ok)
            for (int i = 0; i < 3; ++i) {
                ADD_FAILURE() << "peer " << i << " fade " << (Level(m, i) ? Level(m, i)->fadeTimer : -99.0f);
                for (const LogLine& l : m.log(i).lines())
                    if (l.level != LogLevel::Info || l.text.find("Level") != std::string::npos || l.text.find("Lobby") != std::string::npos) ADD_FAILURE() << "peer " << i << ": " << l.text;
            }
        return ok;
    }
};

TEST(MatchCore, EveryPeerFadesInAndIsReleasedOnceEveryPlayerIsUp) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(m.Run(3));
    // Before the release every local player is frozen: key input and mover off, the ragdoll kinematic.
    for (int i = 0; i < 3; ++i) {
        ItemManagerScript* p = Local(m, i);
        ASSERT_NE(p, nullptr) << "peer " << i;
        EXPECT_TRUE(p->frozen());
        EXPECT_FALSE(p->GetComponent<MyThirdPersonCharacter>()->enabled());
        EXPECT_TRUE(p->PM->muscles.front()->rigidbody()->isKinematic());
        ASSERT_NE(Level(m, i), nullptr);
        EXPECT_FALSE(Level(m, i)->released());
        EXPECT_GT(Level(m, i)->fadeTimer, 0.0f);
    }
    ASSERT_TRUE(m.mp.StepUntil(
        [&] {
            for (int i = 0; i < 3; ++i)
                if (!Level(m, i)->released()) return false;
            return true;
        },
        800));
    m.mp.Step(2);
    for (int i = 0; i < 3; ++i) {
        LevelManager* level = Level(m, i);
        EXPECT_LE(level->fadeTimer, 0.0f);
        ASSERT_NE(level->fadeScreen.get(), nullptr);
        EXPECT_FALSE(level->fadeScreen->gameObject()->activeSelf()) << "peer " << i;
        EXPECT_TRUE(m.On(i, [] { return NetworkController::hasEveryoneSpawned(); }));
        ItemManagerScript* p = Local(m, i);
        EXPECT_FALSE(p->frozen());
        EXPECT_TRUE(p->GetComponent<MyThirdPersonCharacter>()->enabled()) << "peer " << i;
        EXPECT_TRUE(p->GetComponent<MyThirdPersonUserControl>()->enabled());
        EXPECT_FALSE(p->PM->muscles.front()->rigidbody()->isKinematic());
        // Every player's canvas is shown; the chat box is back with its log hidden.
        m.On(i, [&] {
            for (const auto& e : GameManager::playersList())
                EXPECT_TRUE(e.value->transform()->Find("Canvas")->gameObject()->activeSelf());
            EXPECT_TRUE(ChatManager::instance()->ChatHolder()->activeSelf());
            EXPECT_FALSE(ChatManager::instance()->ChatLogs()->activeSelf());
            EXPECT_FALSE(LobbyManager::instance()->transform()->Find("CanvasConnectingText/WaitingForPlayers")->gameObject()->activeSelf());
        });
        // Each peer saw the release once.
        EXPECT_EQ(m.log(i).Count("a repeated release changes nothing"), 0) << "peer " << i;
    }
    // The server released once; the clients' checks that came after it found the match released.
    m.mp.Step(60);
    EXPECT_EQ(m.log(0).Count("players are released already"), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.log(i).Count("a repeated release changes nothing"), 0) << "peer " << i;

    // A second release changes nothing: a player locked after the release stays locked.
    ItemManagerScript* elder = Local(m, 1);
    m.On(1, [&] { elder->CanCharacterMove(false); });
    EXPECT_FALSE(elder->GetComponent<MyThirdPersonCharacter>()->enabled());
    m.On(0, [&] { Level(m, 0)->CmdEnablePlayers(); });
    m.On(1, [&] { Level(m, 1)->RpcEnablePlayers(); });
    m.mp.Step(3);
    EXPECT_FALSE(elder->GetComponent<MyThirdPersonCharacter>()->enabled());
    EXPECT_EQ(m.log(1).Count("a repeated release changes nothing"), 1);
}

TEST(MatchCore, AClientElderAsksForHerTasksOnceAndTheServerStartsThemForEveryone) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(m.Run(3));
    m.mp.Step(150);
    // The sequencer's own start and the elder client's request (only hers): each sends the pill interlude,
    // which reaches every peer.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.log(i).Count("VorlaTaskManager: the pill interlude started"), 2) << "peer " << i;
}

TEST(MatchCore, TheServersLevelEventReachesEveryPeerAndAClientsIsRefused) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    auto elderGrab = [&](int i) {
        return m.On(i, [] {
            for (const auto& e : GameManager::playersList())
                if (e.value->CompareTag("Vorla")) return e.value->GetComponent<GrabToddlerScript>();
            return static_cast<GrabToddlerScript*>(nullptr);
        });
    };
    PlayerTaskController* elder = Local(m, 1)->PTC();
    // The level's events are raised by the server's own hooks: the elder's client sending one is refused.
    m.On(1, [&] { elder->CallLevelSpecificFunction("Vorla"); });
    m.mp.Step(4);
    EXPECT_EQ(m.log(0).Count("refused level event 'Vorla' from a client"), 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(elderGrab(i)->InsanityBegun()) << "peer " << i;
    auto serverEvent = [&] { m.On(0, [] { LevelManager::instance()->FindServerToCallLevelSpecificFunction("Vorla"); }); };
    // First elder event: insanity with 0 everywhere; second: 1, which also arms the grab.
    serverEvent();
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(elderGrab(i), nullptr);
        EXPECT_TRUE(elderGrab(i)->InsanityBegun()) << "peer " << i;
        EXPECT_FALSE(elderGrab(i)->isEnabled);
    }
    serverEvent();
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(elderGrab(i)->isEnabled) << "peer " << i;
        EXPECT_FALSE(elderGrab(i)->GetComponent<VorlaKickingScript>()->enabled());
    }
    // A third event would be insanity 2, which the server ignores.
    m.On(0, [&] { elderGrab(0)->isEnabled = false; });
    serverEvent();
    m.mp.Step(4);
    EXPECT_FALSE(elderGrab(0)->isEnabled);
}

TEST(MatchCore, ATaskCollectedByAClientReachesTheServerAndEveryPeer) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    std::string toy = FindTaskObject(m, 2, "Toddler");
    ASSERT_FALSE(toy.empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FindTaskObject(m, i, "Toddler").empty(), false);
    PlayerTaskController* toddler = Local(m, 2)->PTC();
    m.On(2, [&] { toddler->HandleTaskObject(toy); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), toy); })) << "peer " << i;
    // The server handed the collection to the toddlers' current task.
    PickUpItemsTask* task = m.On(0, [] {
        return ToddlerTaskManager::instance()->TaskList().front()->TaskObject()->GetComponent<PickUpItemsTask>();
    });
    EXPECT_EQ(task->currentCollectedTaskObjects, 1);

    // A task item's own function, asked for by a client, runs on every peer; the base one ends the item.
    std::string other = FindTaskObject(m, 2, "Toddler");
    ASSERT_FALSE(other.empty());
    ASSERT_NE(other, toy);
    m.On(2, [&] { toddler->CallTaskItemSpecificFunction(other, "DropCookies"); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), other); })) << "peer " << i;
}

TEST(MatchCore, AChatLineFromAClientReachesEveryPeerUnderItsSendersName) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    PlayerTaskController* sender = Local(m, 2)->PTC();
    std::string name = m.mp.online(2).GetPersonaName();
    ASSERT_FALSE(name.empty());
    m.On(2, [&] { sender->SendText(name, "hello"); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TopChatLine(m, i), name + ": hello") << "peer " << i;
    // A line naming someone else goes out under the sender's own name.
    m.On(2, [&] { sender->SendText("The Host", "give me your keys"); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TopChatLine(m, i), name + ": give me your keys") << "peer " << i;
    // A system line, the host's own, shows its name field alone; a client's is refused.
    m.On(0, [&] { Local(m, 0)->PTC()->SendText("Quill Left the game.", "1072972-01987"); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TopChatLine(m, i), "Quill Left the game.") << "peer " << i;
    m.On(2, [&] { sender->SendText("Anyone Left the game.", "1072972-01987"); });
    m.mp.Step(4);
    EXPECT_TRUE(m.log(0).Contains("only the server sends system lines"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TopChatLine(m, i), "Quill Left the game.") << "peer " << i;
    // The box keeps six lines.
    for (int n = 0; n < 8; ++n) m.On(2, [&] { sender->SendText(name, "line " + std::to_string(n)); });
    m.mp.Step(4);
    size_t lines = m.On(1, [] { return static_cast<size_t>(ChatManager::instance()->TextHolder()->transform()->childCount()); });
    EXPECT_EQ(lines, 6u);
}

TEST(MatchCore, CommandsWithBadArgumentsAreRefusedWithALogLineAndTheMatchGoesOn) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    PlayerTaskController* toddler = Local(m, 2)->PTC();
    std::string elderItem = FindTaskObject(m, 0, "Vorla");
    std::string toddlerItem = FindTaskObject(m, 0, "Toddler");
    ASSERT_FALSE(elderItem.empty());
    std::string otherPlayer = Local(m, 1)->gameObject()->name();
    std::string longText(300, 'x');
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* logged;
    };
    std::vector<Case> cases = {
        {"an item that does not exist", [&] { toddler->SendCommand("CmdOnItemCollected", std::string("Task object 9999"), std::string("Toddler")); },
         "no task object 'Task object 9999'"},
        {"the elder's item, claiming her role",
         [&] { toddler->SendCommand("CmdOnItemCollected", elderItem, std::string("Vorla")); }, "is not a task of the Toddler role"},
        {"another player's head skin",
         [&] { toddler->SendCommand("CmdStorePlayersHeadSkinIndex", otherPlayer, int32_t(3)); }, "for another player"},
        {"a chat line over the limit", [&] { toddler->SendCommand("CmdSendText", std::string("me"), longText); }, "over the limit"},
        {"a level event over the limit", [&] { toddler->SendCommand("CmdCallLevelSpecificFunction", longText); }, "over the limit"},
        {"a server-only insanity", [&] { toddler->SendCommand("CmdStartInsanity", int32_t(1)); }, "only the server sends it"},
        {"a server-only task completion", [&] { toddler->SendCommand("CmdOnTaskCompleted", std::string("Toddler")); },
         "only the server sends it"},
        {"a task item that does not exist",
         [&] { toddler->SendCommand("CmdCallTaskItemSpecificFunction", std::string("Task object 9999"), std::string("DropCookies")); },
         "Item does not exist"},
        {"an elder's request for tasks from a toddler", [&] { toddler->SendCommand("CmdEnableTaskObjects"); },
         "only an elder asks for her tasks"},
    };
    for (const Case& c : cases) {
        int before = m.log(0).Count(c.logged);
        m.On(2, c.send);
        m.mp.Step(3);
        EXPECT_EQ(m.log(0).Count(c.logged), before + 1) << c.what;
    }
    // Nothing was changed by them: both items are still there, insanity never started.
    EXPECT_TRUE(m.On(0, [&] { return GameManager::Contains(GameManager::taskObjects(), elderItem); }));
    EXPECT_TRUE(m.On(0, [&] { return GameManager::Contains(GameManager::taskObjects(), toddlerItem); }));
    EXPECT_FALSE(Local(m, 1)->GetComponent<GrabToddlerScript>()->InsanityBegun());
    // The match goes on for everyone: a good chat line still arrives everywhere, the links are up.
    std::string name = m.mp.online(1).GetPersonaName();
    m.On(1, [&] { Local(m, 1)->PTC()->SendText(name, "still here"); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(TopChatLine(m, i), name + ": still here") << "peer " << i;
    EXPECT_EQ(m.Registered(0), 3u);
}

TEST(MatchCore, HeadSkinsReachEveryPeerAndALateJoiner) {
    OnlineMatch m({"0", "1", "0"});
    m.level = "MatchTestLevel";
    // Peer 0 wears toddler skin 4, the elder skin 4, the late toddler an index past the set (so the first).
    m.On(0, [] { PlayerPrefs::SetInt("ToddlerHeadSkin", 4); });
    m.On(1, [] { PlayerPrefs::SetInt("VorlaHeadSkin", 4); });
    m.On(2, [] { PlayerPrefs::SetInt("ToddlerHeadSkin", 99); });
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    m.StartHost();
    m.StartClient(1);
    ASSERT_TRUE(m.mp.StepUntil([&] { return m.Registered(0) == 2 && m.Registered(1) == 2; }, 400));
    m.mp.Step(150);
    m.StartClient(2);
    ASSERT_TRUE(m.StepUntilAll(3));
    m.mp.Step(150);
    std::map<std::string, int> chosen;
    for (int i = 0; i < 3; ++i) chosen[Local(m, i)->gameObject()->name()] = i == 0 ? 4 : i == 1 ? 4 : 0;
    for (int i = 0; i < 3; ++i) {
        m.On(i, [&] {
            for (const auto& e : GameManager::playersList()) {
                bool vorla = e.value->CompareTag("Vorla");
                std::string setName = vorla ? "VorlaHeadSkins(Clone)" : "ToddlerHeadSkins(Clone)";
                std::vector<Transform*> sets;
                for (Transform* t : e.value->gameObject()->GetComponentsInChildren<Transform>(true))
                    if (t->gameObject()->name() == setName) sets.push_back(t);
                ASSERT_EQ(sets.size(), 1u) << "peer " << i << " " << e.key;
                Transform* set = sets.front();
                EXPECT_EQ(set->parent()->gameObject()->name(), "head");
                float s = vorla ? 10.0001f : 2.127195f;
                EXPECT_NEAR(set->localScale().x, s, 1e-4f);
                int want = chosen[e.key];
                for (int c = 0; c < set->childCount(); ++c)
                    EXPECT_EQ(set->GetChild(c)->gameObject()->activeSelf(), c == want) << "peer " << i << " " << e.key;
            }
        });
    }
    EXPECT_EQ(m.On(0, [] { return PlayerTaskController::headSkins().playersList.size(); }), 3u);
    // Any controller switched off on the server empties the table.
    m.On(0, [&] { Local(m, 0)->PTC()->SetEnabled(false); });
    EXPECT_TRUE(m.On(0, [] { return PlayerTaskController::headSkins().playersList.empty(); }));
}


TEST(MatchCore, AHostWhoseFadeEndsBeforeEveryoneIsHereWaitsAndTheLastMembersCheckReleases) {
    OnlineMatch m({"0", "1", "0"});
    m.level = "MatchTestLevel";
    m.LoadMenu();
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    m.StartHost();
    m.StartClient(1);
    // The host's fade ends (7 s) with two of the three members' players up.
    ASSERT_TRUE(m.mp.StepUntil([&] { return Level(m, 0) && Level(m, 0)->fadeTimer <= 0; }, 600));
    m.mp.Step(60);
    EXPECT_FALSE(Level(m, 0)->released());
    EXPECT_TRUE(m.On(0, [] {
        return LobbyManager::instance()->transform()->Find("CanvasConnectingText/WaitingForPlayers")->gameObject()->activeSelf();
    }));
    EXPECT_TRUE(Local(m, 0)->frozen());
    m.StartClient(2);
    ASSERT_TRUE(m.mp.StepUntil([&] { return Level(m, 2) && Level(m, 2)->released(); }, 800));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Level(m, i)->released()) << "peer " << i;
        EXPECT_FALSE(Local(m, i)->frozen()) << "peer " << i;
    }
    // The last member's own fade had ended: its check was the one that passed.
    EXPECT_LE(Level(m, 2)->fadeTimer, 0.0f);
}

TEST(MatchCore, AStatusEffectFallUnpinsThePlayerEverywhereAndLocksItOnlyOnItsOwnPeer) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    // The server's copy of the elder tases the toddler of client 2 (a client's own tasing needs a taser).
    std::string toddler = Local(m, 2)->gameObject()->name();
    std::string elder = Local(m, 1)->gameObject()->name();
    m.On(0, [&] { GameManager::FindPlayerByID(elder)->PlayAnimationEffect("IsTased", 3.0f, toddler); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) {
        ItemManagerScript* copy = m.On(i, [&] { return GameManager::FindPlayerByID(toddler); });
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Puppet()->state(), PuppetBalanceBehaviour::State::Unpinned) << "peer " << i;
        auto* fall = dynamic_cast<FallAnimationController*>(copy->fallAnimController.get());
        ASSERT_NE(fall, nullptr);
        EXPECT_EQ(m.On(i, [&] { return fall->FallBehaviour()->stateName; }), "Tased") << "peer " << i;
    }
    EXPECT_FALSE(Local(m, 2)->GetComponent<MyThirdPersonCharacter>()->enabled());
    EXPECT_TRUE(Local(m, 0)->GetComponent<MyThirdPersonCharacter>()->enabled());
    EXPECT_TRUE(Local(m, 1)->GetComponent<MyThirdPersonCharacter>()->enabled());
    // A fall for a player nobody knows is refused by the server; no other peer hears of it.
    m.On(1, [&] { Local(m, 1)->PlayAnimationEffect("OnFire", 3.0f, "Player 999"); });
    m.mp.Step(4);
    EXPECT_TRUE(m.log(0).Contains("unknown player 'Player 999'"));
    for (int i = 1; i < 3; ++i) EXPECT_FALSE(m.log(i).Contains("Player 999")) << "peer " << i;
}

TEST(MatchCore, TheDeadToddlerCounterShowsOnTheElderOnly) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    std::string toddler = Local(m, 2)->gameObject()->name();
    // The elder's first task stands in for the counter's task on every peer.
    for (int i = 0; i < 3; ++i)
        m.On(i, [] { VorlaTaskManager::instance()->TaskList().front()->TaskObject()->SetName("TaskSleepyByTime"); });
    auto progress = [&](int i) {
        return m.On(i, [] {
            return NetworkController::instance()->transform()->Find("LevelCanvas/LevelUI/TaskProgress/Text")->gameObject()->GetComponent<Text>()->text;
        });
    };
    std::string toddlersOwn = progress(0);
    m.On(0, [&] { GameManager::FindPlayerByID(toddler)->PTC()->isDead = true; });
    m.On(1, [&] { Local(m, 1)->PTC()->UpdateAmountOfToddlersLeftUI(); });
    m.mp.Step(4);
    EXPECT_EQ(progress(1), "1/2");
    // The toddlers keep the count of their own task.
    EXPECT_EQ(progress(0), toddlersOwn);
    EXPECT_EQ(progress(2), toddlersOwn);
}

TEST(MatchCore, SteroidsPowerUpEveryElderAndCompleteTheToddlersFirstTask) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    m.On(1, [&] { Local(m, 1)->PTC()->ActivateRoidsOnVorlies(); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i) {
        ItemManagerScript* elder = m.On(i, [&] { return GameManager::FindPlayerByID(Local(m, 1)->gameObject()->name()); });
        EXPECT_TRUE(elder->GetComponent<SteroidGrabScript>()->RoidsActive()) << "peer " << i;
    }
    EXPECT_FLOAT_EQ(Local(m, 1)->energyRegen, 11.0f);
    EXPECT_EQ(m.On(0, [] { return ToddlerTaskManager::instance()->CurrentTaskIndex; }), 1);
    // From a toddler the command is refused.
    m.On(2, [&] { Local(m, 2)->PTC()->ActivateRoidsOnVorlies(); });
    m.mp.Step(3);
    EXPECT_TRUE(m.log(0).Contains("only an elder takes the steroids"));
}


TEST(MatchCore, JoiningUnpinsAndReshapesRemoteToddlersAndTheStandingFlagFollowsTheServer) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(m.Run(3));
    m.mp.Step(150);
    std::string toddler = Local(m, 2)->gameObject()->name();
    // Every peer but the toddler's own gives its copy the remote capsule.
    for (int i = 0; i < 3; ++i) {
        float height = m.On(i, [&] { return GameManager::FindPlayerByID(toddler)->GetComponent<CapsuleCollider>()->height(); });
        if (i == 2) EXPECT_NEAR(height, 1.1f, 1e-5f);
        else EXPECT_NEAR(height, 1.186961f, 1e-5f) << "peer " << i;
    }
    // The standing flag: written on the server's copy, it reaches every peer.
    std::string elder = Local(m, 1)->gameObject()->name();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m.On(i, [&] { return GameManager::FindPlayerByID(elder)->isStanding; }));
    m.On(0, [&] { GameManager::FindPlayerByID(elder)->CheckIfStanding(false); });
    m.mp.Step(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m.On(i, [&] { return GameManager::FindPlayerByID(elder)->isStanding; })) << "peer " << i;
    // A client's own write changes only its copy, until the server's next update.
    m.On(1, [&] { Local(m, 1)->SetIsStanding(true); });
    m.mp.Step(3);
    EXPECT_TRUE(Local(m, 1)->isStanding);
    EXPECT_FALSE(m.On(0, [&] { return GameManager::FindPlayerByID(elder)->isStanding; }));
    m.On(0, [&] { GameManager::FindPlayerByID(elder)->CheckIfStanding(true); });
    m.On(0, [&] { GameManager::FindPlayerByID(elder)->CheckIfStanding(false); });
    m.mp.Step(3);
    EXPECT_FALSE(Local(m, 1)->isStanding);
}


TEST(MatchCore, TaskObjectAuthorityGoesToThePlayersOfTheRoleAndOnlyTheServerHandsItOut) {
    Match match;
    OnlineMatch& m = match.m;
    ASSERT_TRUE(match.Release());
    std::string vorlaItem = FindTaskObject(m, 1, "Vorla");
    std::string toddlerItem = FindTaskObject(m, 1, "Toddler");
    ASSERT_FALSE(vorlaItem.empty());
    ASSERT_FALSE(toddlerItem.empty());
    auto authorityOn = [&](int peer, const std::string& key) {
        return m.On(peer, [&] {
            GameObject* go = GameManager::taskObjects().Find(key);
            NetIdentity* id = go ? go->GetComponent<NetIdentity>() : nullptr;
            return id && id->hasAuthority();
        });
    };
    // A remote client (the toddler of client 2) may not ask for it.
    m.On(2, [&] { Local(m, 2)->SendCommand("CmdSetAuthorityForAllTaskObjects", std::string("Vorla")); });
    m.mp.Step(3);
    EXPECT_EQ(m.log(0).Count("refused CmdSetAuthorityForAllTaskObjects"), 1);
    EXPECT_FALSE(authorityOn(1, vorlaItem));
    // The server's own call gives the elder's client the elder's task objects, and only those.
    m.On(0, [&] { Local(m, 0)->CmdSetAuthorityForAllTaskObjects("Vorla"); });
    m.mp.Step(3);
    EXPECT_TRUE(authorityOn(1, vorlaItem));
    EXPECT_FALSE(authorityOn(1, toddlerItem));
    EXPECT_FALSE(authorityOn(2, vorlaItem));
}

// The server's checks of what clients send must leave an honest match alone: the server's own commands
// from objects a client owns (the unpin two seconds after each join) are no client's commands.
TEST(MatchCore, AnHonestMatchDrawsNoRefusal) {
    Match match;
    ASSERT_TRUE(match.Release());
    match.m.mp.Step(150);
    for (int i = 0; i < 3; ++i)
        for (const LogLine& l : match.m.log(i).lines())
            EXPECT_EQ(l.text.find("refused"), std::string::npos) << "peer " << i << ": " << l.text;
}

}  // namespace
}  // namespace kw
