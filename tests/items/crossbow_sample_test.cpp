// The first-person crossbow sample in its shipped scene: a click shoots an arrow that sticks into the wall
// it flies at, the bow then reloads on its own and refuses clicks until it is loaded, an arrow that slows
// down before it hits anything flies on as a plain body, and a strike of the character does not stop it.
#include <gtest/gtest.h>

#include <string>

#include "items/ArrowStuck.h"
#include "items/CharacterStats.h"
#include "items/CrossbowShoot.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

struct Sample {
    test::TestWorld tw;
    CrossbowShoot* bow = nullptr;

    bool Load() {
        if (!tw.scenes().LoadSceneNow("FirstPersonCrossbow")) return false;
        tw.Step(2);
        auto bows = FindObjectsOfType<CrossbowShoot>();
        bow = bows.empty() ? nullptr : bows.front();
        return bow != nullptr;
    }
    void Click() {
        tw->System<InputSystem>().PressMouseButton(0);
        tw.Step(1);
        tw->System<InputSystem>().ReleaseMouseButton(0);
        tw.Step(1);
    }
    std::vector<ArrowStuck*> Arrows() { return FindObjectsOfType<ArrowStuck>(true); }
};

TEST(CrossbowSample, ShootsReloadsAndTheArrowSticksInTheWall) {
    Sample s;
    ASSERT_TRUE(s.Load());
    EXPECT_EQ(CharacterStats::character()->gameObject()->name(), "CharacterPivot");
    Renderer* loaded = s.bow->arrowSpawn->gameObject()->GetComponent<Renderer>();
    s.tw->System<InputSystem>().PressMouseButton(1);
    s.tw.Step(30);
    EXPECT_LT(Vector3::Distance(s.bow->weaponHold->position(), s.bow->aimPos->position()), 1e-4f) << "aimed";

    s.Click();
    EXPECT_EQ(s.bow->arrowsShot(), 1);
    EXPECT_FALSE(s.bow->canShoot);
    EXPECT_FALSE(loaded->enabled());
    // A click during the shot and the reload does nothing until the bow is loaded again.
    for (int k = 0; k < 5; ++k) {
        s.tw.Step(10);
        s.Click();
    }
    EXPECT_EQ(s.bow->arrowsShot(), 1);
    ASSERT_TRUE(s.tw.StepUntil([&] { return s.bow->canShoot; }, 200));
    EXPECT_TRUE(loaded->enabled());
    EXPECT_TRUE(s.tw.log().Contains("CrossbowShoot: reloading"));

    std::vector<ArrowStuck*> arrows = s.Arrows();
    ASSERT_EQ(arrows.size(), 1u);
    ArrowStuck* arrow = arrows.front();
    EXPECT_FALSE(arrow->enabled());
    ASSERT_NE(arrow->transform()->parent(), nullptr);
    EXPECT_EQ(arrow->transform()->parent()->gameObject()->name(), "TargetWall");
    EXPECT_EQ(arrow->GetComponent<Rigidbody>()->constraints(), RigidbodyConstraints::FreezeAll);
    EXPECT_FALSE(arrow->GetComponent<BoxCollider>()->enabled());

    s.Click();
    EXPECT_EQ(s.bow->arrowsShot(), 2);
}

TEST(CrossbowSample, ASlowArrowFliesOnAndTheCharacterDoesNotStopIt) {
    Sample s;
    ASSERT_TRUE(s.Load());
    s.bow->power = 20;  // 0.4 m/s: below the look-ahead speed from the start
    s.Click();
    s.tw.Step(3);
    ArrowStuck* arrow = s.Arrows().front();
    EXPECT_FALSE(arrow->enabled());
    EXPECT_EQ(arrow->transform()->parent(), nullptr);
    EXPECT_TRUE(arrow->GetComponent<BoxCollider>()->enabled()) << "a plain body, not stuck";

    // A hard strike of the character, by tag or by layer, leaves the arrow flying.
    GameObject* character = CharacterStats::player()->gameObject();
    for (bool byTag : {true, false}) {
        SCOPED_TRACE(byTag ? "tag" : "layer");
        GameObject* shot = World::Current()->Instantiate(s.bow->projectile.get(), Vector3(0, 5, 5), Quaternion::identity());
        ArrowStuck* flying = shot->GetComponent<ArrowStuck>();
        GameObject* hit = s.tw.Create(byTag ? "TaggedBody" : "LayeredBody");
        if (byTag) hit->SetTag("Player");
        else hit->SetLayer(character->layer());
        Collision c;
        c.gameObject = hit;
        c.transform = hit->transform();
        c.relativeVelocity = Vector3(0, 0, 30);
        flying->OnCollisionEnter(c);
        EXPECT_TRUE(flying->enabled());
        EXPECT_EQ(shot->transform()->parent(), nullptr);
    }
}

}  // namespace
}  // namespace kw
