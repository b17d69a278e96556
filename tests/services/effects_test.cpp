/*
 * Checks small visual components by building them in a TestWorld and reading back what they leave
 * behind: particles, material colours and offsets, an animator value, copied cameras. Components
 * that work by the frame are wired first and then stepped, while the decal pool is fed hits by
 * hand and the gradient needs no world at all. Where a result depends on time, the expected value
 * is computed from the same timer or clock, and the tolerances allow for the length of a step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/anim/AnimatorController.h"
#include "platform/audio/Audio.h"
#include "platform/render/Camera.h"
#include "services/DeveloperView.h"
#include "services/ParticleDecals.h"
#include "services/SmallEffects.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {
// The x position tells one splat from another; the normal points straight up, which fixes the
// pitch expected of the decals.
ParticleCollisionEvent Hit(float x) {
    ParticleCollisionEvent e;
    e.intersection = {x, 0, 0};
    e.normal = {0, 1, 0};
    return e;
}
}  // namespace

// Hits 0 to 99 fill slots 0 to 99. Hit 101 wraps round to slot 0 and leaves the index at 1, the
// slot the next hit will take, while slot 1 still holds its old splat.
TEST(ParticleDecalPool, KeepsTheLatestSplatsInARing) {
    test::TestWorld w;
    GameObject* go = w.Create("Decals");
    auto* ps = w.Add<ParticleSystem>(go);
    ps->playOnAwake = false;
    auto* pool = w.Add<ParticleDecalPool>(go);
    w.Step();
    Gradient red;
    // No alpha keys are given, and the particles are still expected to be fully opaque (alpha
    // 255).
    red.colorKeys = {{0, Color::red()}};
    for (int i = 0; i < 100; ++i) pool->ParticleHit(Hit(static_cast<float>(i)), red);
    EXPECT_EQ(ps->particleCount(), 100);
    EXPECT_EQ(ps->particles()[0].position.x, 0.0f);
    pool->ParticleHit(Hit(1000.0f), red);  // the 101st replaces the first
    EXPECT_EQ(ps->particles()[0].position.x, 1000.0f);
    EXPECT_EQ(ps->particles()[1].position.x, 1.0f);
    EXPECT_EQ(pool->particleDecalDataIndex, 1);
    for (const Particle& p : ps->particles()) {
        EXPECT_GE(p.startSize, pool->decalSizeMin);
        EXPECT_LE(p.startSize, pool->decalSizeMax);
        EXPECT_EQ(p.startColor, Color32(255, 0, 0, 255));
        EXPECT_NEAR(p.rotation3D.x, 270.0f, 1e-3f);  // looking along the up normal
        // A value equal to its own floor is a whole number, so the spin about the normal comes in
        // whole degrees below 360.
        EXPECT_EQ(p.rotation3D.z, std::floor(p.rotation3D.z));
        EXPECT_LT(p.rotation3D.z, 360.0f);
    }
}

TEST(ParticleDecalPool, UnwrittenRecordsAreInvisible) {
    test::TestWorld w;
    GameObject* go = w.Create("Decals");
    w.Add<ParticleSystem>(go)->playOnAwake = false;
    auto* pool = w.Add<ParticleDecalPool>(go);
    // Set before the first step, so the pool starts with four records. One hit then sends all four
    // to the particle system, and size 0 hides the three not yet written.
    pool->maxDecals = 4;
    w.Step();
    pool->ParticleHit(Hit(2), Gradient());
    auto* ps = go->GetComponent<ParticleSystem>();
    ASSERT_EQ(ps->particleCount(), 4);
    EXPECT_GT(ps->particles()[0].startSize, 0.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(ps->particles()[i].startSize, 0.0f);
}

// At 0.75 the colour is three quarters of the way from black to (1, 0.5, 0), so (0.75, 0.375, 0).
// Alpha has keys of its own: 0.75 lies halfway between 0.5 and 1, so it falls from 1 to 0.5. Times
// of -1 and 2 lie outside the keys and take the nearest end's values.
TEST(Gradient, BlendsBetweenKeysAndHoldsBeyond) {
    Gradient g;
    g.colorKeys = {{0.0f, Color(0, 0, 0)}, {1.0f, Color(1, 0.5f, 0)}};
    g.alphaKeys = {{0.5f, 1.0f}, {1.0f, 0.0f}};
    struct Case {
        float t;
        Color c;
    } cases[] = {{-1, {0, 0, 0, 1}}, {0.5f, {0.5f, 0.25f, 0, 1}}, {0.75f, {0.75f, 0.375f, 0, 0.5f}}, {2, {1, 0.5f, 0, 0}}};
    for (const Case& c : cases) {
        Color v = g.Evaluate(c.t);
        EXPECT_NEAR(v.r, c.c.r, 1e-5f) << c.t;
        EXPECT_NEAR(v.g, c.c.g, 1e-5f) << c.t;
        EXPECT_NEAR(v.a, c.c.a, 1e-5f) << c.t;
    }
}

// The timer runs between 0 and 0.1 at 0.02 a step, about five steps each way. It may turn up to a
// step away from the limit, hence the tolerance of 0.021.
TEST(PumpkinEmissionLerpScript, GlowsUpAndDownBetweenItsTurningPoints) {
    test::TestWorld w;
    auto* p = w.Add<PumpkinEmissionLerpScript>(w.Create("Pumpkin"));
    p->orangePumpkinMat = std::make_shared<Material>("Orange");
    p->greenPumpkinMat = std::make_shared<Material>("Green");
    p->orangeNoEmissionColor = Color32(255, 128, 0, 255);
    p->greenNoEmissionColor = Color32(0, 255, 0, 255);
    p->multiplyer = 1.0f;
    p->minEmission = 0.0f;
    p->maxEmission = 0.1f;
    // Both start at the far side of the range, so only sampled timer values can bring them to the
    // limits.
    float top = 0, bottom = 1;
    for (int i = 0; i < 40; ++i) {  // 0.8 s: several turns at 0.02 s a step
        w.Step();
        top = std::max(top, p->timer);
        bottom = std::min(bottom, p->timer);
    }
    EXPECT_NEAR(top, 0.1f, 0.021f);
    EXPECT_NEAR(bottom, 0.0f, 0.021f);
    // The standard linear-to-sRGB curve, straight below 0.0031308 and a power above it. A timer of
    // 0.1 gives about 0.349, so the orange green channel, 128 of 255, would be about 0.175.
    float gamma = p->timer <= 0.0031308f ? 12.92f * p->timer : 1.055f * std::pow(p->timer, 1 / 2.4f) - 0.055f;
    Color orange = p->orangePumpkinMat->GetColor("_EmissionColor");
    EXPECT_NEAR(orange.r, gamma, 1e-4f);
    EXPECT_NEAR(orange.g, (128 / 255.0f) * gamma, 1e-4f);
    EXPECT_NEAR(orange.a, gamma, 1e-4f);  // all four channels are scaled
    EXPECT_NEAR(p->greenPumpkinMat->GetColor("_EmissionColor").g, gamma, 1e-4f);
}

TEST(ScrollUV_Sparks, ScrollsWithTimeTogglesAndSwitchesOffWithoutARenderer) {
    test::TestWorld w;
    GameObject* go = w.Create("Sparks");
    auto* r = w.Add<MeshRenderer>(go);
    r->SetSharedMaterial(std::make_shared<Material>("Sparks"));
    auto* s = w.Add<ScrollUV_Sparks>(go);
    w.RunFor(1.0f);
    Vector2 o = r->material()->mainTextureOffset();
    // The offset grows by 0.25 a second on both axes. The tolerance covers a lag of two 0.02 s
    // steps, which is 0.01.
    EXPECT_NEAR(o.x, Time::time() * 0.25f, 0.011f);
    EXPECT_NEAR(o.y, o.x, 1e-6f);
    // The trigger stops the scrolling, so half a second later the offset must be exactly the one
    // read before.
    s->DoActivateTrigger();
    w.RunFor(0.5f);
    EXPECT_EQ(r->material()->mainTextureOffset(), o);

    auto* lone = w.Add<ScrollUV_Sparks>(w.Create("NoRenderer"));
    w.Step();
    EXPECT_FALSE(lone->enabled());
}

// With four clips the pick is 1, 2 or 3; neither 0 nor 4 may occur. Forty fixed seeds make the run
// repeatable, and the set at the end shows that each permitted number does come up.
TEST(AnimationRandomPlay, PicksFromOneToBelowTheClipCount) {
    std::set<int> seen;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        test::TestWorldOptions o;
        o.seed = seed;
        test::TestWorld w(test::MakeRegistry<>(), o);
        std::string err;
        auto controller = RuntimeAnimatorController::Parse(
            "RandomDance", "inline", nlohmann::json::parse(R"({"parameters": [{"name": "RC", "type": "int"}],
              "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [{"name": "Idle", "length": 1}]}]})"),
            nullptr, err);
        ASSERT_TRUE(controller) << err;
        GameObject* go = w.Create("Dancer");
        // The object stays inactive until the animator and the clip count are set, so the pick
        // cannot happen with either of them missing.
        go->SetActive(false);
        auto* animator = w.Add<Animator>(go);
        animator->SetRuntimeAnimatorController(controller);
        auto* r = w.Add<AnimationRandomPlay>(go);
        r->animator = animator;
        r->howmanyClip = 4;
        go->SetActive(true);
        w.Step();
        EXPECT_GE(r->playeNumber, 1);
        EXPECT_LE(r->playeNumber, 3);
        EXPECT_EQ(animator->GetInteger("RC"), r->playeNumber);
        seen.insert(r->playeNumber);
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

// Copies are turned by 60, 120, 180, 240 and 300 degrees. Each fills a strip 0.16 of the screen
// wide, the first starting at 0.16 and the last at 0.8, ending at 0.96.
TEST(DeveloperView, FansFiveCopiesOfTheMainCameraRoundThePivot) {
    test::TestWorld w;
    GameObject* cam = w.Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform()->SetLocalPosition({1, 2, 3});
    w.Add<Camera>(cam);
    w.Add<AudioListener>(cam);
    w.Add<AudioSource>(cam)->playOnAwake = false;
    GameObject* pivot = w.Create("Pivot");
    pivot->transform()->SetPosition({10, 0, 0});
    auto* view = w.Add<dev::test>(w.Create("DevView"));
    view->pivot = pivot;
    w.Step(2);
    ASSERT_EQ(pivot->transform()->childCount(), 5);
    for (int i = 0; i < 5; ++i) {
        GameObject* copy = pivot->transform()->GetChild(i)->gameObject();
        EXPECT_EQ(copy->transform()->localPosition(), Vector3(1, 2, 3));  // local values kept, not the world pose
        EXPECT_NEAR(copy->transform()->eulerAngles().y, 60.0f * static_cast<float>(i + 1), 1e-3f);
        auto* c = copy->GetComponent<Camera>();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->rect, Rect(0.16f * static_cast<float>(i + 1), 0, 0.16f, 1));
        EXPECT_EQ(copy->GetComponent<AudioListener>(), nullptr);
        EXPECT_NE(copy->GetComponent<AudioSource>(), nullptr);  // everything else is copied
    }
    // The listener is taken off the copies only; the main camera must keep its own.
    EXPECT_NE(cam->GetComponent<AudioListener>(), nullptr);
    pivot->transform()->SetPosition({20, 0, 0});
    EXPECT_EQ(pivot->transform()->GetChild(0)->position().x - 20.0f, pivot->transform()->GetChild(4)->position().x - 20.0f);
    w.Step(3);
    EXPECT_EQ(pivot->transform()->childCount(), 5);  // made once
}
