// The network manager on one peer: templates by side, start markers by role tag, test mode, the
// player-left notice, and the latency colours.
#include <gtest/gtest.h>

#include "online/LatencyScript.h"
#include "online/NetworkController.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// Runs character selection and the player-left notice against a real NetworkController, and checks
// LatencyScript's colour thresholds without any scene. Each Spawning test gets a fresh fixture,
// and so its own TestWorld, whose SetUp loads the menu and then the level before fetching the
// controller. The tests then set the controller's public fields and call it directly. Repeated
// GetSelectedCharacter calls within one test build on each other, because a start marker that has
// served is gone.
class Spawning : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.scenes().LoadSceneNow("MainMenu"));
        ASSERT_TRUE(w.scenes().LoadSceneNow("OnlineTestLevel"));
        nc = NetworkController::instance();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use nc without
        // checking it again.
        ASSERT_NE(nc, nullptr);
    }
    test::TestWorld w;
    NetworkController* nc = nullptr;
};

TEST_F(Spawning, EachMarkerServesOnePlayerOfItsRole) {
    nc->playerTemplateIndex = 0;
    GameObject* toddler = nc->GetSelectedCharacter();
    ASSERT_NE(toddler, nullptr);
    EXPECT_EQ(toddler->tag(), "Toddler");
    EXPECT_EQ(toddler->transform()->position(), Vector3(-4, 0, 2));
    EXPECT_FALSE(GameObject::Find("ToddlerStart1"));
    EXPECT_TRUE(GameObject::Find("ToddlerStart2"));

    nc->playerTemplateIndex = 1;
    GameObject* elder = nc->GetSelectedCharacter();
    ASSERT_NE(elder, nullptr);
    EXPECT_EQ(elder->tag(), "Vorla");
    EXPECT_EQ(elder->transform()->position(), Vector3(4, 0, -3));
    EXPECT_NEAR(elder->transform()->eulerAngles().y, 180.0f, 1e-3f);

    // The index is still 1, and the elder's marker went to the previous call.
    EXPECT_EQ(nc->GetSelectedCharacter(), nullptr);
    EXPECT_EQ(w.log().Count("Spawn position is null"), 1);
    // The failed third call counts too: three calls, two characters.
    EXPECT_EQ(nc->numberOfPlayers, 3);
}

TEST_F(Spawning, TestModeAlternatesTheTemplateAfterTheFirstPlayer) {
    nc->isTesting = true;
    nc->playerTemplateIndex = 0;
    std::vector<std::string> tags;
    // The index is set only once, so the alternation comes from the calls themselves. A null
    // result adds no tag, which leaves the list short and fails the comparison.
    for (int i = 0; i < 3; ++i)
        if (GameObject* p = nc->GetSelectedCharacter()) tags.push_back(p->tag());
    EXPECT_EQ(tags, (std::vector<std::string>{"Toddler", "Vorla", "Toddler"}));
    EXPECT_EQ(w.log().Count("Is testing is trueTrue"), 3);
}

TEST_F(Spawning, TheTemplateIndexMustNameATemplate) {
    nc->playerTemplateIndex = 2;
    EXPECT_EQ(nc->GetSelectedCharacter(), nullptr);
    EXPECT_TRUE(w.log().Contains("Player template 2 is not set"));
}

TEST_F(Spawning, ThePlayerLeftNoticeShowsForFourSeconds) {
    GameObject* notice = nc->playerDisconnectedHolder.get();
    ASSERT_NE(notice, nullptr);
    nc->EnablePlayerLeftUI();
    EXPECT_TRUE(notice->activeSelf());
    w.RunFor(3.0f);
    // A second notice starts the four seconds again.
    nc->EnablePlayerLeftUI();
    // 6.5 s after the first notice but 3.5 s after the second, so a timer that was not restarted
    // would have hidden it by now.
    w.RunFor(3.5f);
    EXPECT_TRUE(notice->activeSelf());
    // 4.1 s after the second notice, just past its end.
    w.RunFor(0.6f);
    EXPECT_FALSE(notice->activeSelf());
}

TEST(Latency, ColoursByRoundTripTime) {
    struct Case {
        int ms;
        Color colour;
    };
    // Both limits are inclusive: 100 ms is still white and 200 ms still yellow.
    for (Case c : {Case{0, Color::white()}, Case{99, Color::white()}, Case{100, Color::white()}, Case{101, Color::yellow()},
                   Case{200, Color::yellow()}, Case{201, Color::red()}}) {
        Color got = LatencyScript::PingColour(c.ms);
        EXPECT_EQ(got.r, c.colour.r) << c.ms;
        EXPECT_EQ(got.g, c.colour.g) << c.ms;
        EXPECT_EQ(got.b, c.colour.b) << c.ms;
    }
}

}  // namespace
}  // namespace kw
