/*
 * Drives particle systems and tweens through a stepped test world and compares the outcome with
 * values worked out by hand. The counts rest on a step of 0.02 s, so RunFor(0.5f) is 25 steps, and
 * another step length would shift the expected frames. Particle tests emit or play, step, then
 * read the live particles back. Collisions go through a tracer function that the test installs on
 * FxSystem, and a probe component records the messages sent to its object. Tween tests start a
 * tween, step the world and read the target's transform.
 */
#include <gtest/gtest.h>

#include "platform/fx/ParticleSystem.h"
#include "platform/fx/Tween.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

// Hears particle collisions and reads the events the way a splat or extinguisher script does.
class CollisionProbe : public Behaviour {
    KW_COMPONENT(CollisionProbe, Behaviour)
    std::vector<std::string> heard;
    std::vector<ParticleCollisionEvent> events;
    Handle<ParticleSystem> system;  // set on the particle system's side
    void OnParticleCollision(GameObject* other) override {
        heard.push_back(other->name());
        // Only the probe whose handle is set reads events. The floor's probe leaves it empty, so
        // it records names alone.
        if (ParticleSystem* ps = system.get()) ps->GetCollisionEvents(other, events);
    }
};
void CollisionProbe::Reflect(TypeBuilder<CollisionProbe>&) {}

class FxTest : public ::testing::Test {
protected:
    test::TestWorld w{test::MakeRegistry<CollisionProbe>()};

    // The object is inactive while the component is added, so playOnAwake is already set when
    // activation wakes the system. Added to an active object, the system would wake under its
    // default setting before the caller's value arrived.
    ParticleSystem* MakeSystem(const std::string& name, bool playOnAwake) {
        GameObject* go = w.Create(name);
        go->SetActive(false);
        auto* ps = w.Add<ParticleSystem>(go);
        ps->playOnAwake = playOnAwake;
        go->SetActive(true);
        return ps;
    }
};

TEST_F(FxTest, PlayStopEmitClearAndLoop) {
    ParticleSystem* ps = MakeSystem("Sparks", false);
    ps->startLifetime = 0.55f;  // 27.5 frames
    ps->rateOverTime = 12.5f;   // one particle every fourth frame
    ps->duration = 1;
    ps->loop = false;
    EXPECT_TRUE(ps->isStopped());

    ps->Emit(5);
    EXPECT_EQ(ps->particleCount(), 5);
    EXPECT_TRUE(ps->isPlaying());
    // Emit puts particles out without starting timed emission, so the system plays while it has
    // live particles but does not emit.
    EXPECT_FALSE(ps->isEmitting());
    ps->Clear();
    EXPECT_EQ(ps->particleCount(), 0);

    ps->Play();
    EXPECT_TRUE(ps->isEmitting());
    w.RunFor(0.5f);
    EXPECT_EQ(ps->particleCount(), 6);  // frames 4, 8, ..., 24
    // 26 more steps make 51, or 1.02 s, just past the 1 s duration. A particle born at step 48
    // lives until about step 76, so the system still plays here and is empty at step 81.
    w.RunFor(0.52f);
    EXPECT_FALSE(ps->isEmitting());  // a one-shot duration has ended
    EXPECT_TRUE(ps->isPlaying());    // its last particles still live
    w.RunFor(0.6f);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());

    ps->loop = true;
    ps->Play();
    w.RunFor(3.0f);
    EXPECT_TRUE(ps->isEmitting());
    // Births fall on multiples of four, and of steps 124 to 150 those are 124, 128, ..., 148,
    // which makes seven.
    EXPECT_EQ(ps->particleCount(), 7);  // those of the last 27 frames
    ps->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());

    ps->maxParticles = 3;
    ps->Emit(10);
    EXPECT_EQ(ps->particleCount(), 3);
    ps->Emit(-4);
    EXPECT_EQ(ps->particleCount(), 3);
}

TEST_F(FxTest, PlayOnAwakeAndChildrenFollowTheParent) {
    ParticleSystem* parent = MakeSystem("Fire", true);
    EXPECT_TRUE(parent->isEmitting());
    GameObject* childGo = w.Create("Smoke", parent->gameObject());
    childGo->SetActive(false);
    auto* child = w.Add<ParticleSystem>(childGo);
    child->playOnAwake = false;
    childGo->SetActive(true);
    parent->Stop();
    parent->Play();
    // The child has playOnAwake off, so it can only be emitting because Play reached it through
    // the parent.
    EXPECT_TRUE(child->isEmitting());
    parent->Stop();
    EXPECT_FALSE(child->isEmitting());

    // Reactivating the object starts a play-on-awake system afresh.
    parent->Emit(4);
    parent->gameObject()->SetActive(false);
    EXPECT_EQ(parent->particleCount(), 0);
    parent->gameObject()->SetActive(true);
    EXPECT_TRUE(parent->isEmitting());
    // Waking on activation starts just the system that asked for it; unlike Play, it does not pass
    // down to the child.
    EXPECT_FALSE(child->isEmitting());
}

TEST_F(FxTest, SimulationIsDeterministicPerSeed) {
    // Each run owns a separate world, so the seed is the only thing that differs between runs.
    auto run = [](uint64_t seed) {
        test::TestWorldOptions o;
        o.seed = seed;
        test::TestWorld tw(test::MakeRegistry<>(), o);
        auto* ps = tw.Add<ParticleSystem>(tw.Create("P"));
        ps->shapeAngle = 30;
        ps->gravityModifier = 1;
        tw.RunFor(1.0f);
        std::vector<Particle> out;
        ps->GetParticles(out);
        return out;
    };
    auto a = run(7), b = run(7), c = run(8);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].position, b[i].position);
    bool differs = false;
    for (size_t i = 0; i < std::min(a.size(), c.size()); ++i) differs |= a[i].position != c[i].position;
    EXPECT_TRUE(differs);
}

TEST_F(FxTest, CollisionModuleRaisesOneEventPerParticleOnBothSides) {
    GameObject* floor = w.Create("Floor");
    auto* floorProbe = w.Add<CollisionProbe>(floor);
    // A fake tracer: the plane y = 0 belongs to the floor.
    int maskSeen = 0;
    w->System<FxSystem>().tracer = [&](const Ray& r, float maxDist, int mask, ParticleTraceHit& hit) {
        maskSeen = mask;
        // Rays going up or level cannot reach the plane, and refusing them also keeps the next
        // line from dividing by zero.
        if (r.direction.y >= 0 || r.origin.y < 0) return false;
        float t = r.origin.y / -r.direction.y;
        // A floor beyond maxDist is no hit yet. Here a particle covers 0.2 m per step, so from y =
        // 0.4 it still misses.
        if (t > maxDist) return false;
        hit = {r.GetPoint(t), Vector3::up(), t, floor, nullptr};
        return true;
    };
    ParticleSystem* ps = MakeSystem("Spray", false);
    ps->transform()->SetPosition({1, 2, 3});
    ps->transform()->SetRotation(Quaternion::Euler(90, 0, 0));  // pointing down
    ps->shapeAngle = 0;
    ps->startSpeed = 10;
    ps->collisionEnabled = true;
    ps->collidesWith = LayerMask(1 << 19);
    auto* selfProbe = w.Add<CollisionProbe>(ps->gameObject());
    selfProbe->system = ps;

    ps->Emit(3);
    // Nine steps cover 1.8 m of the 2 m drop; the tenth reaches y = 0.
    w.Step(9);  // 0.18 s at 10 m/s: still above the floor
    EXPECT_TRUE(selfProbe->heard.empty());
    EXPECT_EQ(maskSeen, 1 << 19);
    w.Step();
    // One message per side per step, with every particle's event behind it.
    EXPECT_EQ(selfProbe->heard, std::vector<std::string>{"Floor"});
    EXPECT_EQ(floorProbe->heard, std::vector<std::string>{"Spray"});
    ASSERT_EQ(selfProbe->events.size(), 3u);
    for (const auto& e : selfProbe->events) {
        EXPECT_EQ(e.intersection, Vector3(1, 0, 3));
        EXPECT_EQ(e.normal, Vector3::up());
        EXPECT_EQ(e.other.get(), floor);
    }
    EXPECT_EQ(ps->particleCount(), 0);  // a whole lifetime lost per hit ends each particle
    // Events belong to the step that raised them: a step without hits leaves none and sends no
    // message.
    w.Step();
    EXPECT_EQ(ps->collisionEventCount(), 0);
    EXPECT_EQ(selfProbe->heard.size(), 1u);

    // Losing only part of the lifetime bounces the particle back up.
    ps->lifetimeLoss = 0.1f;
    ps->Emit(1);
    w.Step(10);
    ASSERT_EQ(ps->particleCount(), 1);
    EXPECT_GT(ps->particles()[0].velocity.y, 0.0f);
    EXPECT_GE(ps->particles()[0].position.y, 0.0f);

    // Without a tracer, nothing collides.
    w->System<FxSystem>().tracer = nullptr;
    ps->Clear();
    ps->Emit(1);
    w.Step(20);
    EXPECT_LT(ps->particles()[0].position.y, 0.0f);
}

TEST_F(FxTest, LiveParticlesCanBeReadAndReplaced) {
    ParticleSystem* ps = MakeSystem("Decals", false);
    std::vector<Particle> in(2);
    in[0].position = {1, 0, 0};
    in[0].rotation3D = {0, 90, 45};
    in[0].startSize = 0.75f;
    in[0].startColor = Color32(Color(1, 0, 0, 1));
    in[1].startSize = 0;  // an unwritten decal stays, invisible
    ps->SetParticles(in, 2);
    w.Step(50);
    std::vector<Particle> out;
    ASSERT_EQ(ps->GetParticles(out), 2);
    EXPECT_EQ(out[0].position, Vector3(1, 0, 0));
    EXPECT_EQ(out[0].rotation3D, Vector3(0, 90, 45));
    EXPECT_EQ(out[0].startSize, 0.75f);
    EXPECT_EQ(out[0].startColor, Color32(255, 0, 0, 255));
    // Writing replaces the whole set and takes just the first count entries: one particle remains,
    // not three.
    ps->SetParticles(in, 1);
    EXPECT_EQ(ps->particleCount(), 1);
}

TEST(Ease, CurvesStartAtZeroEndAtOneAndHaveTheirShapes) {
    const Ease all[] = {Ease::Linear,  Ease::InQuad,   Ease::OutQuad,    Ease::InOutQuad, Ease::InCubic,
                        Ease::OutCubic, Ease::InOutCubic, Ease::InQuart, Ease::OutQuart, Ease::InOutQuart,
                        Ease::OutQuint, Ease::OutSine,  Ease::OutExpo,  Ease::OutCirc,   Ease::OutBack,
                        Ease::OutBounce, Ease::OutElastic};
    for (Ease e : all) {
        EXPECT_EQ(Evaluate(e, 0.0f), 0.0f) << static_cast<int>(e);
        EXPECT_EQ(Evaluate(e, 1.0f), 1.0f) << static_cast<int>(e);
        EXPECT_EQ(Evaluate(e, NAN), 0.0f) << static_cast<int>(e);
    }
    // The expected values follow from the usual formulas: OutQuad at 0.5 is 1 - 0.5^2 = 0.75 and
    // OutQuart is 1 - 0.5^4 = 0.9375. The OutBounce points 0.2, 0.5 and 0.9 fall on three
    // different arcs of the curve.
    struct Case {
        Ease e;
        float t, v;
    } cases[] = {
        {Ease::OutQuad, 0.5f, 0.75f},     {Ease::OutQuart, 0.5f, 0.9375f},   {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::OutBounce, 0.2f, 0.3025f}, {Ease::OutBounce, 0.9f, 0.988125f}, {Ease::InOutQuad, 0.25f, 0.125f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Evaluate(c.e, c.t), c.v, 1e-5f) << static_cast<int>(c.e) << " " << c.t;
    EXPECT_GT(Evaluate(Ease::OutBack, 0.7f), 1.0f);  // overshoots before settling
}

TEST_F(FxTest, TweensRunAtTimeScaleZeroAndEndOnExactValues) {
    // Tweens advance on unscaled time, so they keep running while the game clock stands still.
    w->clock().timeScale = 0;
    GameObject* text = w.Create("Text");
    text->transform()->SetLocalPosition({50, -266, 0});
    TweenHandle h = Tween::MoveLocalX(text, 0, 0.5f).SetEase(Ease::OutQuart);
    text->transform()->SetLocalPosition({80, -266, 0});  // moved after the call: the start stays 50
    ASSERT_TRUE(h.alive());
    w.Step(12);  // 0.24 s
    float lin = 0.24f / 0.5f;
    // Linear progress 0.48 eases to 1 - 0.52^4 = 0.927, leaving x near 3.66. Had the start been
    // re-read as 80, x would be near 5.85.
    EXPECT_NEAR(text->transform()->localPosition().x, 50 - 50 * Evaluate(Ease::OutQuart, lin), 1e-3f);
    EXPECT_EQ(text->transform()->localPosition().y, -266);  // one axis only
    w.Step(13);
    EXPECT_EQ(text->transform()->localPosition().x, 0.0f);
    EXPECT_FALSE(h.alive());

    GameObject* btn = w.Create("Next");
    btn->transform()->SetLocalScale({0.1f, 0.1f, 0.1f});
    int done = 0;
    Tween::Scale(btn, {1.35f, 1.5f, 1}, 0.18f).SetEase(Ease::OutBounce).SetOnComplete([&] { ++done; });
    // 0.18 s is nine steps: after three the tween is running, after 13 it is over and its callback
    // has run once.
    w.Step(3);
    EXPECT_TRUE(Tween::IsTweening(btn));
    w.Step(10);
    EXPECT_EQ(btn->transform()->localScale(), Vector3(1.35f, 1.5f, 1));
    EXPECT_EQ(btn->transform()->localScale().x, 1.35f);  // exactly, not within tolerance
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(Tween::IsTweening(btn));
}

TEST_F(FxTest, CancelStopsWithoutCompletingAndBadTweensAreRefused) {
    GameObject* img = w.Create("Image");
    img->transform()->SetLocalPosition({25, 40, 0});
    int done = 0;
    Tween::MoveLocalX(img, 0, 1.0f).SetOnComplete([&] { ++done; });
    w.Step(25);
    float mid = img->transform()->localPosition().x;
    // Without SetEase progress is linear: half of 1 s covers half of the 25 units.
    EXPECT_NEAR(mid, 12.5f, 1e-3f);
    Tween::Cancel(img);
    w.Step(50);
    EXPECT_EQ(img->transform()->localPosition().x, mid);
    EXPECT_EQ(done, 0);

    // A fresh tween after a cancel starts from where the cancelled one stopped.
    Tween::MoveLocalX(img, 0, 0.1f);
    w.Step(5);
    EXPECT_EQ(img->transform()->localPosition().x, 0.0f);

    // A refused call still returns a handle, one that is not alive, and writes one log line. The
    // exact count of 3 also shows that the earlier tweens logged none.
    EXPECT_FALSE(Tween::MoveLocalX(img, NAN, 1).alive());
    EXPECT_FALSE(Tween::Scale(img, {1, 1, 1}, INFINITY).alive());
    EXPECT_FALSE(Tween::MoveLocalY(nullptr, 1, 1).alive());
    EXPECT_EQ(w.log().Count("Tween:"), 3);

    // A destroyed target ends its tween quietly.
    Tween::MoveLocalZ(img, 5, 1.0f);
    w->Destroy(img);
    w.Step(60);
    EXPECT_EQ(w->System<TweenSystem>().count(), 0u);
}

}  // namespace
