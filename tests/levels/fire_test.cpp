// The house fire: fires spreading through the match test level's flammable room on the server's timers
// while every peer counts them, the first-fire and last-fire events once per peer, counts that follow the
// server's destroys, the elder's burn dealt once by the server, the burn-down at the threshold, and the
// extinguisher's spray putting fires out in a single-player scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "characters/FireDetector.h"
#include "characters/HealthScript.h"
#include "game/IHouseFireLevel.h"
#include "items/Fire.h"
#include "items/Items.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/net/NetSystem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

struct FireMatch {
    OnlineMatch m;
    std::vector<std::vector<std::string>> events;  // per peer, the fire events heard
    explicit FireMatch(std::vector<std::string> sides) : m(std::move(sides)) { m.level = "MatchTestLevel"; }

    bool Start() {
        if (!m.Run(static_cast<size_t>(m.peers()))) return false;
        events.resize(static_cast<size_t>(m.peers()));
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] { FireManager::FireEvent().AddListener([this, i](std::string e) { events[static_cast<size_t>(i)].push_back(e); }); });
        return m.mp.StepUntil([&] {
            for (int i = 0; i < m.peers(); ++i)
                if (!m.On(i, [] { return LevelManager::instance() && LevelManager::instance()->released(); })) return false;
            return true;
        }, 800);
    }
    int Fires(int i) {
        return m.On(i, [] { return FireManager::currentAmountOfFires(); });
    }
    // The server lights a fire at `at`, below `parent` when given.
    void Light(Vector3 at, const std::string& parent = "") {
        m.On(0, [&] {
            GameObject* p = parent.empty() ? nullptr : World::Current()->Find(parent);
            GameObject* fire = World::Current()->Instantiate(Resources::Load("Items/Fire"), at, Quaternion::identity(),
                                                             p ? p->transform() : nullptr);
            World::Current()->System<NetSystem>().server().Spawn(fire);
        });
    }
    std::vector<FireConsequence*> Burning(int i) {
        return m.On(i, [] {
            std::vector<FireConsequence*> out;
            for (const auto& [key, h] : FireManager::fireList())
                if (h) out.push_back(h.get());
            return out;
        });
    }
};

TEST(HouseFire, SpreadsThroughTheRoomOnTheServerAndEveryPeerCountsAndPutsOutEveryFire) {
    FireMatch f({"1", "0"});
    ASSERT_TRUE(f.Start());
    f.Light({-15, 0.6f, 16}, "FlammableRoom/Curtain1");
    // Six curtains, one spread every 2 to 4 s while a fire has something within its reach.
    bool all = f.m.mp.StepUntil([&] { return f.Fires(0) == 6 && f.Fires(1) == 6; }, 2500);
    ASSERT_TRUE(all) << f.Fires(0) << " " << f.Fires(1);
    f.m.mp.Step(300);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(f.Fires(i), 6) << "no seventh fire: every curtain burns, peer " << i;
        EXPECT_EQ(f.m.log(i).Count("the first fire started"), 1) << "peer " << i;
        EXPECT_EQ(f.events[static_cast<size_t>(i)], std::vector<std::string>{"FireStarted"}) << "peer " << i;
    }
    // Only the server makes fires: the client's fires are the server's spawns.
    EXPECT_EQ(f.m.log(1).Count("has no fire to spread"), 0);

    // Every peer's spray hits every fire twice in one contact: each fire goes once, and the last one out
    // raises the event once on each peer.
    for (int i = 0; i < 2; ++i)
        f.m.On(i, [&] {
            for (FireConsequence* fire : f.Burning(i)) {
                fire->DestroyFire();
                fire->DestroyFire();
            }
        });
    f.m.mp.Step(10);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(f.Fires(i), 0) << "peer " << i;
        EXPECT_EQ(f.events[static_cast<size_t>(i)], (std::vector<std::string>{"FireStarted", "FireExtinguished"})) << "peer " << i;
        EXPECT_EQ(f.m.log(i).Count("the last fire is out"), 1) << "peer " << i;
        EXPECT_TRUE(f.Burning(i).empty()) << "peer " << i;
    }

    // A fire the server puts out where the client's spray did not reach goes from the client's count too.
    f.Light({-5, 0.5f, -15});
    ASSERT_TRUE(f.m.mp.StepUntil([&] { return f.Fires(1) == 1; }, 100));
    f.m.On(0, [&] { f.Burning(0).front()->DestroyFire(); });
    f.m.mp.Step(10);
    EXPECT_EQ(f.Fires(0), 0);
    EXPECT_EQ(f.Fires(1), 0);
}

TEST(HouseFire, TheElderBurnsOnceASecondByTheServerWhileSheStandsInAFire) {
    FireMatch f({"0", "1"});  // the elder plays on the client
    ASSERT_TRUE(f.Start());
    std::string elder = f.m.On(1, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
    auto detector = [&](int i) {
        return f.m.On(i, [&] { return GameManager::FindPlayerByID(elder)->GetComponentInChildren<FireDetector>(true); });
    };
    EXPECT_TRUE(detector(0)->enabled());
    EXPECT_FALSE(detector(1)->enabled()) << "the client deals no burn";
    Vector3 at = f.m.On(0, [&] { return GameManager::FindPlayerByID(elder)->transform()->position(); });
    f.Light(at + Vector3{0, 0.8f, 0});
    f.m.mp.Step(160);  // 3.2 s in the fire
    int burns = f.m.log(0).Count("burns for 5");
    EXPECT_GE(burns, 3);
    EXPECT_LE(burns, 4);
    EXPECT_EQ(f.m.log(1).Count("burns for 5"), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(f.m.On(i, [&] { return GameManager::FindPlayerByID(elder)->GetComponent<HealthScript>()->health; }),
                        100.0f - 5.0f * static_cast<float>(burns))
            << "peer " << i;
}

TEST(HouseFire, ASinglePlayerHouseBurnsDownOnceAtTheThresholdHoweverManyWerePutOut) {
    test::TestWorld w;
    w.Create("FireManager")->AddComponent<FireManager>();
    w.Step();
    std::vector<Handle<GameObject>> fires;
    auto light = [&](int n) {
        for (int k = 0; k < n; ++k)
            fires.emplace_back(w->Instantiate(Resources::Load("Items/Fire"), Vector3{static_cast<float>(fires.size()) * 3, 0, 0},
                                              Quaternion::identity()));
        w.Step();
    };
    light(60);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 60);
    EXPECT_TRUE(FireManager::GetFire("Fire 1") && FireManager::GetFire("Fire 60"));
    // Put out stays counted.
    for (int k = 0; k < 10; ++k) fires[static_cast<size_t>(k)]->GetComponent<FireConsequence>()->DestroyFire();
    w.Step();
    EXPECT_EQ(FireManager::currentAmountOfFires(), 60);
    EXPECT_FALSE(fires[0]);
    EXPECT_EQ(PlayerPrefs::GetInt("VenDollSkin"), 0);
    light(40);
    EXPECT_EQ(w.log().Count("the house burned down at 100 fires"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("VenDollSkin"), 1);
    light(5);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 105);
    EXPECT_EQ(w.log().Count("the house burned down"), 1) << "once per scene";
    EXPECT_EQ(w.log().Count("the last fire is out"), 0) << "single-player raises no extinguished event";
    // A new scene's fire manager starts from no fires; the flag that a fire has burnt stays.
    w.scenes().LoadSceneNow("MatchTestLevel");
    w.Step(2);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 0);
    EXPECT_TRUE(FireManager::fireList().empty());
    EXPECT_TRUE(FireManager::hasFireStarted());
    EXPECT_EQ(FireManager::GetFire("Fire 1"), nullptr);
    EXPECT_TRUE(w.log().Contains("Object is null"));
}

TEST(HouseFire, TheExtinguishersSprayPutsOutTheFireItIsAimedAt) {
    test::TestWorld w;
    w.Create("FireManager")->AddComponent<FireManager>();
    GameObject* hand = w.Create("Hand");
    GameObject* ext = w->Instantiate(Resources::Load("Items/FireExtinguisher"), Vector3{0, 1, 0}, Quaternion::identity());
    ext->transform()->SetParent(hand->transform(), true);
    GameObject* fire = w->Instantiate(Resources::Load("Items/Fire"), Vector3{0, 1.2f, 3}, Quaternion::identity());
    GameObject* aside = w->Instantiate(Resources::Load("Items/Fire"), Vector3{6, 1.2f, 3}, Quaternion::identity());
    w.RunFor(1.2f);  // the extinguisher's late start finds its spray
    auto* e = ext->GetComponent<FireExtinguisher>();
    ASSERT_NE(e->Spray(), nullptr);
    // In front of the nozzle, wherever the extinguisher came to rest.
    Transform* nozzle = e->Spray()->transform();
    fire->transform()->SetPosition(nozzle->position() + nozzle->forward() * 3);
    aside->transform()->SetPosition(nozzle->position() + nozzle->forward() * 3 + nozzle->right() * 4);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 2);
    EXPECT_FALSE(e->Spray()->gameObject()->activeSelf());
    e->SetEmitting(true);
    Handle<GameObject> hit(fire);
    ASSERT_TRUE(w.StepUntil([&] { return !hit; }, 100));
    EXPECT_TRUE(aside->GetComponent<FireConsequence>()) << "the fire beside the spray still burns";
    // A toddler cannot take it; anyone else can.
    EXPECT_TRUE(e->CanPlayerPickUpThisObject("Player 9"));
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// A level script that ends the match when the house has burnt down.
class BurningLevel : public LevelManager, public IHouseFireLevel {
    KW_COMPONENT(BurningLevel, LevelManager)
public:
    int burnedDown = 0;
    std::vector<std::string> keywords;
    void HouseBurnedDown() override { ++burnedDown; }
    void LevelSpecificFunction(const std::string& name) override { keywords.push_back(name); }
};
void BurningLevel::Reflect(TypeBuilder<BurningLevel>&) {}

TEST(HouseFire, AnOnlineHouseBurnsDownThroughItsLevelScriptOnceAndPutOutFiresLowerTheCount) {
    test::TestWorld w(test::MakeRegistry<BurningLevel>());
    w.Create("NetworkManager")->AddComponent<NetworkController>();
    auto* level = w.Create("LevelManager")->AddComponent<BurningLevel>();
    w.Create("FireManager")->AddComponent<FireManager>();
    w.Step();
    FireManager::fireAmountThreshhold() = 3;
    // Fires as every peer registers them, by their network ids.
    std::vector<FireConsequence*> fires;
    auto light = [&](int n) {
        for (int k = 0; k < n; ++k) {
            auto* fire = w.Create("Fire")->AddComponent<FireConsequence>();
            fire->SetEnabled(false);
            fires.push_back(fire);
            FireManager::RegisterFire(std::to_string(fires.size()), fire);
        }
    };
    light(2);
    EXPECT_EQ(level->keywords, std::vector<std::string>{"FireStarted"});
    // Online a fire put out leaves the count.
    fires[0]->DestroyFire();
    EXPECT_EQ(FireManager::currentAmountOfFires(), 1);
    light(1);
    EXPECT_EQ(level->burnedDown, 0);
    light(2);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 4);
    EXPECT_EQ(level->burnedDown, 1);
    // Down below the threshold and up to it again: still once.
    fires[1]->DestroyFire();
    fires[2]->DestroyFire();
    light(1);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 3);
    EXPECT_EQ(level->burnedDown, 1) << "once per scene";
    // A second fire under a key already burning is refused: the count follows the registry.
    auto* twin = w.Create("Fire")->AddComponent<FireConsequence>();
    twin->SetEnabled(false);
    FireManager::RegisterFire("4", twin);
    EXPECT_EQ(FireManager::currentAmountOfFires(), 3);
    EXPECT_EQ(FireManager::fireList().size(), 3u);
    FireManager::fireAmountThreshhold() = 100;
}

}  // namespace
}  // namespace kw
