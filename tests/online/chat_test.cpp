// The chat box in the lobby and in a match: the keys and their cooldown, lobby lines through member
// data, the six shown lines, system lines, and the local player's controls while the box is open.
#include <gtest/gtest.h>

#include "online/ItemManagerScript.h"
#include "online/ChatManager.h"
#include "online/GameManager.h"
#include "online/LobbyManager.h"
#include "online/Player_Network.h"
#include "online/SteamNetworkManager.h"
#include "platform/input/Input.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/MultiPeer.h"

namespace kw {
namespace {

struct ChatLobby {
    test::MultiPeer mp;
    template <class F>
    auto On(int i, F&& fn) {
        World::Scope scope(&mp.peer(i).world());
        return fn();
    }
    ChatLobby() : mp(Options()) {
        for (int i = 0; i < 2; ++i) {
            World::Scope scope(&mp.peer(i).world());
            mp.peer(i).scenes().LoadSceneNow("MainMenu");
        }
        mp.Step(2);
        On(0, [&] {
            LobbyManager::instance()->HostLobby(0);
            LobbyManager::instance()->SelectPlayerAmount(0);
        });
        mp.StepUntil([&] { return steam(0)->lobbyConnectionState == SessionConnectionState::CONNECTED; }, 50);
        OnlineId id = steam(0)->steamLobbyId;
        On(1, [&] { steam(1)->JoinLobby(id); });
        mp.StepUntil([&] { return steam(1)->lobbyConnectionState == SessionConnectionState::CONNECTED; }, 50);
        mp.Step(15);
    }
    static test::MultiPeerOptions Options() {
        test::MultiPeerOptions o;
        o.clients = 1;
        return o;
    }
    SteamNetworkManager* steam(int i) { return On(i, [] { return SteamNetworkManager::Instance(); }); }
    ChatManager* chat(int i) { return On(i, [] { return ChatManager::instance(); }); }
    std::vector<std::string> Lines(int i) {
        std::vector<std::string> out;
        for (Transform* t : On(i, [&] { return chat(i)->TextHolder(); })->transform()->children())
            if (!t->gameObject()->destroyPending()) out.push_back(t->GetComponent<Text>()->text);
        return out;
    }
    void Tap(int i, KeyCode key) {
        auto& input = mp.peer(i)->System<InputSystem>();
        input.PressKey(key);
        mp.Step();
        input.ReleaseKey(key);
        mp.Step();
    }
};

TEST(Chat, ALobbyLineReachesEveryMemberAndTheKeysWaitForTheCooldown) {
    ChatLobby c;
    // Entering the lobby opened the box.
    EXPECT_TRUE(c.On(1, [&] { return c.chat(1)->IsTyping(); }));
    c.On(1, [&] { c.chat(1)->GetInputField()->SetText("hello"); });
    c.Tap(1, KeyCode::Return);
    EXPECT_EQ(c.chat(1)->GetInputField()->text(), "");
    EXPECT_GT(c.chat(1)->chatCD, 0.0f);
    // Within the cooldown neither Return nor Escape does anything.
    c.On(1, [&] { c.chat(1)->GetInputField()->SetText("again"); });
    c.Tap(1, KeyCode::Return);
    EXPECT_EQ(c.chat(1)->GetInputField()->text(), "again");
    c.mp.Step(20);
    std::string name = c.mp.online(1).GetPersonaName();
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> lines = c.Lines(i);
        ASSERT_FALSE(lines.empty()) << "peer " << i;
        EXPECT_EQ(lines.front(), name + ": hello") << "peer " << i;
    }
    // The author cleared its line once shown.
    EXPECT_EQ(c.mp.online(0).GetLobbyMemberData(c.steam(0)->steamLobbyId, c.mp.id(1), "ChatMessage"), "");
    // An empty line is not sent.
    c.On(1, [&] { c.chat(1)->GetInputField()->SetText(""); });
    c.Tap(1, KeyCode::Return);
    EXPECT_EQ(c.chat(1)->chatCD <= 0.0f, true);
}

TEST(Chat, SixLinesAtMostNewestFirstAndSystemLinesShowTheirNameOnly) {
    ChatLobby c;
    c.On(0, [&] {
        for (int i = 0; i < 8; ++i) c.chat(0)->ReceiveText("p", "line " + std::to_string(i));
        c.chat(0)->ReceiveText("Ann Left the game.", ChatManager::SystemLineMarker);
    });
    c.mp.Step();
    std::vector<std::string> lines = c.Lines(0);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Ann Left the game.");
    EXPECT_EQ(lines[1], "p: line 7");
    EXPECT_EQ(lines[5], "p: line 3");
    // Markup in names and messages is shown as plain text.
    c.On(0, [&] { c.chat(0)->ReceiveText("<b>x</b>", "<size=400>big"); });
    c.mp.Step();
    EXPECT_EQ(c.Lines(0).front().find('<'), std::string::npos);
}

TEST(Chat, TheBoxFadesAfterTheLastLineUnlessItHasTheFocus) {
    ChatLobby c;
    c.On(0, [&] { c.chat(0)->ReceiveText("p", "x"); });
    // The box has the focus since entering the lobby: no fade.
    c.mp.Step(400);
    EXPECT_TRUE(c.chat(0)->ChatLogs()->activeSelf());
    c.Tap(0, KeyCode::Escape);
    c.mp.Step(10);
    EXPECT_FALSE(c.chat(0)->IsTyping());
    // 3 s after closing the fade starts and lasts the fade time.
    c.mp.Step(150 + 150 + 10);
    EXPECT_FALSE(c.chat(0)->ChatLogs()->activeSelf());
}

TEST(Chat, Sanitise) {
    EXPECT_EQ(ChatManager::Sanitise("a<b>c", 100), "a\xE2\x80\xB9" "b\xE2\x80\xBA" "c");
    EXPECT_EQ(ChatManager::Sanitise("line\nbreak", 100), "line break");
    EXPECT_EQ(ChatManager::Sanitise("abcdef", 3), "abc");
    // A cut never splits a character.
    EXPECT_EQ(ChatManager::Sanitise("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9");
    EXPECT_EQ(ChatManager::Sanitise("\xFF" "a", 10), "?a");
}

}  // namespace
}  // namespace kw
