// The mystery-box dolls: the tier draw, a toddler's key spent on a spawned doll of the match test level
// with the roll and its carousel on the toddler's peer and the item made by the server for every peer,
// the pop-up without a key, and in a single-player scene the opening counter with its advert every third
// opening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/IInteractables.h"
#include "game/SPGameManager.h"
#include "items/HauntedDollScript.h"
#include "items/RandomItemGenerator.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "platform/android/AdSdk.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "services/AndroidAdLib.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// A weight acts as an inclusive upper bound on a running total. With 60, 30, 20 the bounds are 60,
// 90 and 110, so 60 still draws tier 0, 61 draws tier 1 and 91 draws tier 2.
TEST(Dolls, TheTierDrawFollowsTheWeights) {
    struct Case {
        std::vector<int32_t> weights;
        int32_t roll, tier;
    };
    // The last row covers weights that add up to less than the roll. 10, 10, 10 reaches only 30,
    // so roll 30 is tier 2 while 31 and 99 pass every bound and fall back to tier 0.
    const std::vector<Case> cases = {{{60, 30, 20}, 0, 0},  {{60, 30, 20}, 60, 0}, {{60, 30, 20}, 61, 1},
                                     {{60, 30, 20}, 90, 1}, {{60, 30, 20}, 91, 2}, {{60, 30, 20}, 99, 2},
                                     {{10, 10, 10}, 30, 2}, {{10, 10, 10}, 31, 0}, {{10, 10, 10}, 99, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(RandomItemGenerator::TierOf(c.roll, c.weights), c.tier) << "roll " << c.roll << " weights " << c.weights[0];
}

TEST(Dolls, AnEmptyTierGivesTheItemOfAnotherAndNoTierNothing) {
    test::TestWorld w;
    GameObject* knife = Resources::Load("Items/Knife");
    auto* loot = w.Create("Doll")->AddComponent<RandomItemGenerator>();
    loot->table = {0, 0, 100};  // every roll but 0 draws tier 2, which is empty
    loot->zerothTierItemsMP = {Handle<GameObject>(knife)};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(loot->GetRandomMPItem(), knife);
    // The message appears only when a draw lands on the empty tier, so this needs at least one of
    // the five rolls above to be other than 0.
    EXPECT_TRUE(w.log().Contains("tier 2 of 'Doll' is empty; tier 0 gives the item"));
    // Index 3 lies past the three tiers of the table, and the answer is null.
    EXPECT_EQ(loot->GetItemTierMP(3), nullptr);
    EXPECT_EQ(loot->GetRandomSPItem(), nullptr) << "no single-player list at all";
    EXPECT_TRUE(w.log().Contains("has no item in any tier"));
}

// Holds names instead of pointers because each peer has its own copy of the toddler and the doll.
// Start must succeed first, since the lookups use the names it fills in.
struct DollMatch {
    OnlineMatch m{{"1", "0"}};  // the host's elder, the toddler's client
    std::string toddler, doll;
    // Waits on the client until its level manager reports the release, for at most 800 steps. Both
    // names are read on the client and then serve as keys on either peer.
    bool Start() {
        m.level = "MatchTestLevel";
        if (!m.Run(2)) return false;
        if (!m.mp.StepUntil([&] { return m.On(1, [] { return LevelManager::instance() && LevelManager::instance()->released(); }); }, 800))
            return false;
        toddler = m.On(1, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
        doll = m.On(1, [] { return GameManager::hauntedDollList().empty() ? std::string() : GameManager::hauntedDollList().begin()->key; });
        return !doll.empty();
    }
    // The lookup runs inside On so that the manager's static lists are those of peer i. The
    // pointer returned belongs to that peer's world.
    HauntedDollScript* Doll(int i) {
        return m.On(i, [&] { return GameManager::GetDoll(doll); });
    }
    ItemManagerScript* Toddler(int i) {
        return m.On(i, [&] { return GameManager::FindPlayerByID(toddler); });
    }
    // Counts networked objects on one peer, so a spawn raises the number and a destroyed key
    // changes it too. Take a fresh count just before the action being measured.
    int Objects(int i) {
        return m.On(i, [] { return static_cast<int>(World::Current()->System<NetSystem>().objects().size()); });
    }
};

TEST(Dolls, AToddlersKeyBuysOneItemAfterTheRollAndWithoutAKeyTheDollOnlySpeaks) {
    DollMatch d;
    ASSERT_TRUE(d.Start());
    EXPECT_EQ(d.m.On(0, [] { return GameManager::hauntedDollList().size(); }), 2u) << "the level's two dolls";
    Text* popUp = d.m.On(1, [&] { return d.Doll(1)->DisplayText(); });
    ASSERT_NE(popUp, nullptr);
    int before = d.Objects(0);

    // No key: the pop-up for 3 s, nothing sent.
    d.m.On(1, [&] { d.Doll(1)->OnInteract(d.toddler); });
    EXPECT_TRUE(popUp->gameObject()->activeSelf());
    // A step is 0.02 s: 140 steps make 2.8 s, and the 20 after them reach 3.2 s, past the 3 s
    // limit.
    d.m.mp.Step(140);
    EXPECT_TRUE(popUp->gameObject()->activeSelf()) << "2.8 s";
    d.m.mp.Step(20);
    EXPECT_FALSE(popUp->gameObject()->activeSelf());
    EXPECT_EQ(d.Objects(0), before);

    // The toddler takes one of the level's keys the way its hands do.
    std::string key = d.m.On(1, [] {
        for (const auto& e : GameManager::taskObjects())
            if (e.value && e.value->CompareTag("Key")) return e.key;
        return std::string();
    });
    // The client raises its own count and the command makes the server raise its separate one.
    // Both are needed, because the doll is checked against the client's count first and the server
    // spends its own later.
    d.m.On(1, [&] {
        d.Toddler(1)->SetKeyAmount(1);
        d.Toddler(1)->SendCommand("CmdDestroyKey", key);
    });
    d.m.mp.Step(6);
    EXPECT_EQ(d.Toddler(0)->keyAmount, 1) << "the server's count";
    // Counted again because taking the key has changed the set of networked objects.
    before = d.Objects(0);

    HauntedDollScript* doll = d.Doll(1);
    Transform* holder = doll->randomItemHolder.get();
    // Saved before the roll, since the carousel moves the holder and must bring it back here.
    Vector3 start = holder->position();
    Vector3 lerpPos = d.m.On(1, [&] { return doll->transform()->Find("LerpToPos")->position(); });
    d.m.On(1, [&] { doll->OnInteract(d.toddler); });
    // No step has run yet, so the client spends its key within the call itself, ahead of the
    // server.
    EXPECT_EQ(d.Toddler(1)->keyAmount, 0);
    EXPECT_TRUE(doll->rollingItem);
    EXPECT_FALSE(doll->GetComponent<BoxCollider>()->enabled());
    // A second interaction during the roll spends nothing.
    d.Toddler(1)->SetKeyAmount(1);
    // The toddler holds a key again here, so a refusal can only come from the running roll and not
    // from empty hands.
    d.m.On(1, [&] { doll->OnInteract(d.toddler); });
    EXPECT_EQ(d.Toddler(1)->keyAmount, 1);
    d.Toddler(1)->SetKeyAmount(0);
    // The carousel shows one display at a time and moves through them.
    std::vector<int> shown;
    // 200 steps are 4 s, enough for the 3 s roll, and they keep a roll that never ends from
    // hanging the test.
    for (int f = 0; f < 200 && doll->rollingItem; ++f) {
        d.m.mp.Step();
        int active = 0;
        for (int k = 0; k < holder->childCount(); ++k) active += holder->GetChild(k)->gameObject()->activeSelf() ? 1 : 0;
        // The step just taken may have ended the roll, and the one-display rule holds only while
        // it runs.
        if (doll->rollingItem) {
            EXPECT_EQ(active, 1);
        }
        // Records an index only when it changes. 3 s at 0.25 s each is about 12 entries, so the
        // bound of 10 below leaves some slack.
        if (shown.empty() || shown.back() != doll->currentItemIndex) shown.push_back(doll->currentItemIndex);
    }
    EXPECT_FALSE(doll->rollingItem);
    EXPECT_GE(shown.size(), 10u) << "3 s of displays of 0.25 s";
    // Back at its start, then one last frame's drift.
    EXPECT_NEAR((holder->position() - start).magnitude(), 0.0f, 0.02f);
    EXPECT_FALSE(doll->GetComponent<BoxCollider>()->enabled());
    d.m.mp.Step(6);
    EXPECT_EQ(d.Objects(0), before + 1);
    EXPECT_EQ(d.Objects(1), before + 1);
    EXPECT_EQ(d.m.log(0).Count(d.doll + " gives "), 1);
    EXPECT_EQ(d.Toddler(0)->keyAmount, 0) << "the server spent its count";
    // With the 6 steps above this makes 31 steps, or 0.62 s, just past the 0.5 s wait.
    d.m.mp.Step(25);
    EXPECT_TRUE(doll->GetComponent<BoxCollider>()->enabled()) << "0.5 s after the item";
    // The item lies at the doll's spot with no rotation on both peers.
    for (int i = 0; i < 2; ++i)
        d.m.On(i, [&] {
            // The newest networked object is taken to be the item, which holds as long as nothing
            // else spawns after it.
            NetIdentity* last = World::Current()->System<NetSystem>().objects().back();
            EXPECT_LT((last->transform()->position() - lerpPos).magnitude(), 0.5f) << "peer " << i;
        });
    // Again without a key: only the pop-up.
    d.m.On(1, [&] { doll->OnInteract(d.toddler); });
    EXPECT_FALSE(doll->rollingItem);
    EXPECT_TRUE(popUp->gameObject()->activeSelf());
}

// A single-player character with keys.
class KeyCarrier : public Behaviour, public IKeyHolder {
    KW_COMPONENT(KeyCarrier, Behaviour)
public:
    int32_t keys = 0;
    int32_t KeyAmount() const override { return keys; }
    void SetKeyAmount(int32_t value) override { keys = value; }
};
void KeyCarrier::Reflect(TypeBuilder<KeyCarrier>&) {}

TEST(Dolls, EveryThirdOpeningInAScenePromptsOneAdvertAndTheCountStartsAgainWithEachDoll) {
    for (bool bridge : {true, false}) {
        SCOPED_TRACE(bridge ? "with the ad bridge" : "without an ad bridge");
        test::TestWorld w(test::MakeRegistry<KeyCarrier>());
        if (bridge) w.Create("AndroidCustomAPI")->AddComponent<AndroidAdLib>();
        GameObject* player = w.Create("Player 0");
        auto* carrier = player->AddComponent<KeyCarrier>();
        // Three keys pay for the openings up to the advert and the fourth for the one after it.
        carrier->keys = 4;
        SPGameManager::playersList().push_back({"Player 0", Handle<GameObject>(player)});
        GameObject* doll = w->Instantiate(Resources::Load("Items/HauntedDoll"), Vector3{2, 0, 2}, Quaternion::identity());
        // Lets the doll start, which sets the stored count to 0, so the second pass doesn't
        // inherit a value from the first.
        w.Step(2);
        auto* script = doll->GetComponent<HauntedDollScript>();
        size_t before = w->objects().size();
        for (int opening = 1; opening <= 3; ++opening) {
            script->OnInteract("Player 0");
            ASSERT_TRUE(w.StepUntil([&] { return !script->rollingItem; }, 400));
            // Outlasts the 0.5 s during which the doll's collider stays off after an item.
            w.RunFor(0.6f);
            // The count runs 1, 2, 0: the third opening wraps it, with or without the bridge.
            EXPECT_EQ(PlayerPrefs::GetInt("Doll"), opening == 3 ? 0 : opening);
        }
        EXPECT_EQ(carrier->keys, 1);
        EXPECT_GE(w->objects().size(), before + 3) << "three items";
        AdSdkStandIn& sdk = AndroidAds::standIn(w.world());
        EXPECT_EQ(sdk.Count(AdRequest::Kind::Rewarded), bridge ? 1 : 0);
        if (bridge) {
            EXPECT_EQ(sdk.requests.front().placement, "激励//广告插入点001玩偶");
            EXPECT_EQ(AndroidAdLib::Instance()->levelid, "GetDoll");
        }
        // Two more openings, then a second doll starts: the count goes back to 0.
        script->OnInteract("Player 0");
        ASSERT_TRUE(w.StepUntil([&] { return !script->rollingItem; }, 400));
        // The count is 1 before the second doll appears, so the 0 below can only come from that
        // doll's start.
        EXPECT_EQ(PlayerPrefs::GetInt("Doll"), 1);
        w->Instantiate(Resources::Load("Items/HauntedDoll"), Vector3{-2, 0, 2}, Quaternion::identity());
        w.Step(2);
        EXPECT_EQ(PlayerPrefs::GetInt("Doll"), 0);
        // Drops the handle to this pass's player before the next pass builds a new world.
        SPGameManager::playersList().clear();
    }
}

}  // namespace
}  // namespace kw
