// The mover and its key input in the match test level, host elder and client toddler: a fixed key sequence
// ends at the same place on every run and on both peers' copies, a crouch under the low beam holds until
// there is headroom, jumps and the fall off the ledge end grounded, a monster body walks by its driver, and
// moves that are not finite leave the character standing with a log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "characters/MyThirdPersonCharacter.h"
#include "characters/MyThirdPersonUserControl.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int Frames(float seconds) { return static_cast<int>(std::lround(seconds / 0.02f)); }

// Host elder (peer 0) and client toddler (peer 1), released and standing.
struct MoverMatch {
    OnlineMatch m{{"1", "0"}};
    std::string elder, toddler;

    MoverMatch() { m.level = "MatchTestLevel"; }
    bool Release() {
        if (!m.Run(2) || !m.StepUntilReleased()) return false;
        elder = m.On(0, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
        toddler = m.On(1, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
        // Lets the bodies settle on the floor.
        m.mp.Step(Frames(0.5f));
        return true;
    }
    ItemManagerScript* Player(int peer, const std::string& name) {
        return m.On(peer, [&] { return GameManager::FindPlayerByID(name); });
    }
    MyThirdPersonCharacter* Mover(int peer, const std::string& name) {
        ItemManagerScript* p = Player(peer, name);
        return p ? p->GetComponent<MyThirdPersonCharacter>() : nullptr;
    }
    Vector3 Position(int peer, const std::string& name) {
        ItemManagerScript* p = Player(peer, name);
        return p ? m.On(peer, [&] { return p->transform()->position(); }) : Vector3(kNaN, kNaN, kNaN);
    }
    InputSystem& Keys(int peer) { return m.world(peer).System<InputSystem>(); }
    void Place(int peer, const std::string& name, Vector3 at) {
        m.On(peer, [&] {
            ItemManagerScript* p = GameManager::FindPlayerByID(name);
            p->transform()->SetPosition(at);
            p->rb->SetVelocity(Vector3::zero());
        });
    }
};

// A key held from one frame to another, on one peer.
struct KeySpan {
    int from, to;  // frames
    KeyCode key;
};

// Plays `keys` on the client's toddler and `elderKeys` on the host's elder, then lets them settle.
void PlayKeys(MoverMatch& mm, const std::vector<KeySpan>& keys, const std::vector<KeySpan>& elderKeys, int frames) {
    for (int f = 0; f <= frames; ++f) {
        for (auto [peer, list] : {std::pair{1, &keys}, std::pair{0, &elderKeys}})
            for (const KeySpan& k : *list) {
                if (f == k.from) mm.Keys(peer).PressKey(k.key);
                if (f == k.to) mm.Keys(peer).ReleaseKey(k.key);
            }
        mm.m.mp.Step();
    }
    mm.m.mp.Step(Frames(1.0f));
}

struct Arrival {
    Vector3 toddler[2], elder[2];  // as host (0) and client (1) see them
};

Arrival WalkTheSequence() {
    MoverMatch mm;
    EXPECT_TRUE(mm.Release());
    PlayKeys(mm,
             {{0, 40, KeyCode::W}, {40, 65, KeyCode::D}, {40, 85, KeyCode::W}, {95, 110, KeyCode::S},
              {110, 130, KeyCode::A}, {118, 130, KeyCode::W}},
             {{0, 50, KeyCode::W}, {50, 80, KeyCode::A}}, 130);
    Arrival a;
    for (int i = 0; i < 2; ++i) {
        a.toddler[i] = mm.Position(i, mm.toddler);
        a.elder[i] = mm.Position(i, mm.elder);
    }
    for (int i = 0; i < 2; ++i)
        for (const LogLine& l : mm.m.log(i).lines())
            if (l.level == LogLevel::Error) ADD_FAILURE() << "peer " << i << ": " << l.text;
    return a;
}

TEST(Mover, AKeySequenceEndsAtTheSamePlaceOnEveryRunAndOnEveryPeersCopy) {
    Arrival first = WalkTheSequence();
    Arrival second = WalkTheSequence();
    for (int i = 0; i < 2; ++i) {
        // Bit for bit from run to run.
        EXPECT_EQ(first.toddler[i].x, second.toddler[i].x) << "peer " << i;
        EXPECT_EQ(first.toddler[i].z, second.toddler[i].z) << "peer " << i;
        EXPECT_EQ(first.elder[i].x, second.elder[i].x) << "peer " << i;
        EXPECT_EQ(first.elder[i].z, second.elder[i].z) << "peer " << i;
    }
    // The other peer's copy stands where the owner left it.
    EXPECT_LT(Vector3::Distance(first.toddler[0], first.toddler[1]), 0.005f);
    EXPECT_LT(Vector3::Distance(first.elder[0], first.elder[1]), 0.005f);
    // They really walked: the toddler from (-4, 0, 2), the elder from (4, 0, -3) facing -z.
    EXPECT_GT(Vector3::Distance(first.toddler[1], Vector3(-4, 0, 2)), 1.5f);
    EXPECT_GT(Vector3::Distance(first.elder[0], Vector3(4, 0, -3)), 1.5f);
    EXPECT_NEAR(first.toddler[1].y, 0.0f, 0.05f);
}

TEST(Mover, WalkingSpeedsComeFromTheRootMotionAndTheSynchronisedMultiplier) {
    MoverMatch mm;
    ASSERT_TRUE(mm.Release());
    // The server doubles the toddler's playback speed; the client's copy takes it from the field update.
    mm.m.On(0, [&] { mm.Mover(0, mm.toddler)->SetAnimSpeedMultiplier(1.5f); });
    mm.m.mp.Step(3);
    EXPECT_EQ(mm.Mover(1, mm.toddler)->m_AnimSpeedMultiplier, 1.5f);

    mm.Keys(0).PressKey(KeyCode::W);
    mm.Keys(1).PressKey(KeyCode::W);
    mm.m.mp.Step(Frames(0.5f));
    Vector3 e0 = mm.Position(0, mm.elder), t0 = mm.Position(1, mm.toddler);
    mm.m.mp.Step(Frames(1.0f));
    float elderSpeed = Vector3::Distance(mm.Position(0, mm.elder), e0);
    float toddlerSpeed = Vector3::Distance(mm.Position(1, mm.toddler), t0);
    // A walk of 1.2 to 1.6 m/s; the toddler's clip is a little slower, played 1.5 times as fast.
    EXPECT_GT(elderSpeed, 1.2f);
    EXPECT_LT(elderSpeed, 1.6f);
    EXPECT_NEAR(toddlerSpeed, 1.5f * 1.23f, 0.15f);
    MyThirdPersonCharacter* elder = mm.Mover(0, mm.elder);
    EXPECT_TRUE(elder->m_IsGrounded());
    EXPECT_FLOAT_EQ(elder->m_ForwardAmount, 2.0f);
    EXPECT_EQ(mm.m.On(0, [&] { return mm.Player(0, mm.elder)->GetComponent<Animator>()->speed; }), 1.0f);
}

// The toddler's capsule and crouch state on its own peer.
struct CrouchState {
    bool crouching;
    float height;
    bool animatorCrouch;
};

CrouchState Crouch(MoverMatch& mm) {
    MyThirdPersonCharacter* c = mm.Mover(1, mm.toddler);
    return {c->m_Crouching, c->m_Capsule->height(), c->m_Animator->GetBool("Crouch")};
}

TEST(Mover, ACrouchUnderTheLowBeamHoldsUntilThereIsHeadroom) {
    MoverMatch mm;
    ASSERT_TRUE(mm.Release());
    const float standing = mm.Mover(1, mm.toddler)->m_Capsule->height();

    // Standing, the toddler walks into the beam (x -6..-2, underside 0.65 m, z 7.5..8.5) and stops there.
    mm.Place(1, mm.toddler, {-4, 0, 6});
    mm.Keys(1).PressKey(KeyCode::W);
    mm.m.mp.Step(Frames(2.5f));
    EXPECT_LT(mm.Position(1, mm.toddler).z, 7.5f);
    EXPECT_FALSE(Crouch(mm).crouching);

    // Crouched, it goes under; letting go of the key under the beam keeps it crouched.
    mm.Keys(1).PressKey(KeyCode::C);
    ASSERT_TRUE(mm.m.mp.StepUntil([&] { return mm.Position(1, mm.toddler).z > 7.9f; }, Frames(4.0f)));
    CrouchState under = Crouch(mm);
    EXPECT_TRUE(under.crouching);
    EXPECT_FLOAT_EQ(under.height, standing / 2);
    mm.Keys(1).ReleaseKey(KeyCode::C);
    mm.Keys(1).ReleaseKey(KeyCode::W);
    mm.m.mp.Step(Frames(0.5f));
    CrouchState held = Crouch(mm);
    EXPECT_TRUE(held.crouching);
    EXPECT_FLOAT_EQ(held.height, standing / 2);
    EXPECT_TRUE(held.animatorCrouch);

    // Walking on, it stands up once the beam is behind it.
    mm.Keys(1).PressKey(KeyCode::W);
    ASSERT_TRUE(mm.m.mp.StepUntil([&] { return !Crouch(mm).crouching; }, Frames(4.0f)));
    EXPECT_GT(mm.Position(1, mm.toddler).z, 8.5f);
    EXPECT_FLOAT_EQ(Crouch(mm).height, standing);
}

TEST(Mover, JumpsAndTheFallOffTheLedgeEndGrounded) {
    MoverMatch mm;
    ASSERT_TRUE(mm.Release());
    MyThirdPersonCharacter* c = mm.Mover(1, mm.toddler);
    auto press = [&](KeyCode k) {
        mm.Keys(1).PressKey(k);
        mm.m.mp.Step();
        mm.Keys(1).ReleaseKey(k);
    };

    // A jump from the floor: airborne at once, with the jump power as vertical speed, then down again.
    press(KeyCode::Space);
    mm.m.mp.Step();
    EXPECT_FALSE(c->m_IsGrounded());
    float rising = mm.m.On(1, [&] { return c->m_Rigidbody->velocity().y; });
    EXPECT_GT(rising, 0.8f * c->m_JumpPower);
    float top = 0;
    ASSERT_TRUE(mm.m.mp.StepUntil(
        [&] {
            top = std::max(top, mm.Position(1, mm.toddler).y);
            return c->m_IsGrounded();
        },
        Frames(2.0f)));
    EXPECT_GT(top, 0.4f);
    EXPECT_FLOAT_EQ(c->m_GroundCheckDistance, 0.3f);

    // Crouched, the jump key does nothing, and the request is not kept for later.
    mm.m.mp.Step(Frames(0.3f));
    mm.Keys(1).PressKey(KeyCode::C);
    mm.m.mp.Step(2);
    press(KeyCode::Space);
    mm.m.mp.Step();
    mm.Keys(1).ReleaseKey(KeyCode::C);
    mm.m.mp.Step(Frames(0.5f));
    EXPECT_TRUE(c->m_IsGrounded());
    EXPECT_LT(mm.Position(1, mm.toddler).y, 0.05f);

    // Down the ramp from the ledge it stays on the ground.
    mm.Place(1, mm.toddler, {-10, 1.5f, -5});
    mm.m.mp.Step(Frames(0.3f));
    mm.Keys(1).PressKey(KeyCode::W);
    int airborne = 0;
    for (int f = 0; f < Frames(5.5f); ++f) {
        mm.m.mp.Step();
        if (!c->m_IsGrounded()) ++airborne;
    }
    mm.Keys(1).ReleaseKey(KeyCode::W);
    EXPECT_GT(mm.Position(1, mm.toddler).z, 1.0f);
    EXPECT_LT(mm.Position(1, mm.toddler).y, 0.05f);
    EXPECT_LT(airborne, 3);

    // Off the ledge's side it falls 1.5 m and lands.
    mm.Place(1, mm.toddler, {-11, 1.5f, -6});
    mm.m.mp.Step(Frames(0.3f));
    ASSERT_TRUE(c->m_IsGrounded());
    mm.Keys(1).PressKey(KeyCode::D);
    ASSERT_TRUE(mm.m.mp.StepUntil([&] { return !c->m_IsGrounded(); }, Frames(4.0f)));
    mm.Keys(1).ReleaseKey(KeyCode::D);
    ASSERT_TRUE(mm.m.mp.StepUntil([&] { return c->m_IsGrounded(); }, Frames(2.0f)));
    EXPECT_LT(mm.Position(1, mm.toddler).y, 0.05f);
    EXPECT_GT(mm.Position(1, mm.toddler).x, -8.0f);
}

TEST(Mover, AMonsterBodyWalksByItsDriverAndJumpsOnceWhenAsked) {
    MoverMatch mm;
    ASSERT_TRUE(mm.Release());
    MyThirdPersonCharacter* c = mm.Mover(0, mm.elder);
    MyThirdPersonUserControl* input = mm.m.On(0, [&] { return mm.Player(0, mm.elder)->GetComponent<MyThirdPersonUserControl>(); });
    mm.m.On(0, [&] { mm.Player(0, mm.elder)->gameObject()->SetTag("Untagged"); });
    Vector3 start = mm.Position(0, mm.elder);
    input->autoWalk = true;
    mm.Keys(0).PressKey(KeyCode::Space);  // never read on a monster
    mm.m.mp.Step(Frames(1.0f));
    EXPECT_TRUE(c->m_IsGrounded());
    input->autoWalk = false;
    mm.m.mp.Step(Frames(1.0f));
    // It keeps the last v: about two seconds along its forward direction (-z).
    Vector3 walked = mm.Position(0, mm.elder) - start;
    EXPECT_LT(walked.z, -2.0f);
    EXPECT_NEAR(walked.x, 0.0f, 0.05f);
    EXPECT_FLOAT_EQ(input->v, 1.0f);

    int jumps = 0;
    bool wasGrounded = true;
    mm.m.On(0, [&] { input->DemonJump(); });
    for (int f = 0; f < Frames(2.0f); ++f) {
        mm.m.mp.Step();
        if (wasGrounded && !c->m_IsGrounded()) ++jumps;
        wasGrounded = c->m_IsGrounded();
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_TRUE(c->m_IsGrounded());
}

struct BadMove {
    const char* label;
    std::function<void(MoverMatch&, MyThirdPersonCharacter*, MyThirdPersonUserControl*)> spoil;
    bool walks;  // the character still walks under the forward key
    const char* logged;
};

TEST(Mover, ValuesThatAreNotFiniteLeaveTheCharacterStandingWithALogLine) {
    const BadMove cases[] = {
        {"a move vector of NaN", [](MoverMatch&, MyThirdPersonCharacter* c, MyThirdPersonUserControl* in) {
             in->SetEnabled(false);
             c->Move({kNaN, 0, 1}, false, false);
         }, false, "a move that is not finite"},
        {"a monster driver's infinite v", [](MoverMatch& mm, MyThirdPersonCharacter*, MyThirdPersonUserControl* in) {
             mm.Player(1, mm.toddler)->gameObject()->SetTag("Untagged");
             in->v = kInf;
         }, false, "a move that is not finite"},
        {"a move speed multiplier of NaN", [](MoverMatch&, MyThirdPersonCharacter* c, MyThirdPersonUserControl*) {
             c->m_MoveSpeedMultiplier = kNaN;
         }, false, "refused a root motion that is not finite"},
        {"an infinite animation speed multiplier", [](MoverMatch&, MyThirdPersonCharacter* c, MyThirdPersonUserControl*) {
             c->m_AnimSpeedMultiplier = kInf;
         }, true, "animation speed multiplier that is not finite"},
    };
    for (const BadMove& bad : cases) {
        SCOPED_TRACE(bad.label);
        MoverMatch mm;
        ASSERT_TRUE(mm.Release());
        MyThirdPersonCharacter* c = mm.Mover(1, mm.toddler);
        MyThirdPersonUserControl* in = mm.m.On(1, [&] { return mm.Player(1, mm.toddler)->GetComponent<MyThirdPersonUserControl>(); });
        Vector3 start = mm.Position(1, mm.toddler);
        size_t logged = mm.m.log(1).lines().size();
        mm.m.On(1, [&] { bad.spoil(mm, c, in); });
        mm.Keys(1).PressKey(KeyCode::W);
        mm.m.mp.Step(Frames(1.0f));
        Vector3 end = mm.Position(1, mm.toddler);
        ASSERT_TRUE(std::isfinite(end.x) && std::isfinite(end.y) && std::isfinite(end.z));
        if (bad.walks) EXPECT_GT(Vector3::Distance(start, end), 0.8f);
        else EXPECT_LT(Vector3::Distance(start, end), 0.05f);
        int lines = 0;
        for (size_t i = logged; i < mm.m.log(1).lines().size(); ++i)
            if (mm.m.log(1).lines()[i].text.find(bad.logged) != std::string::npos) ++lines;
        // Once for the whole run of bad values, not once a step.
        EXPECT_EQ(lines, 1);
    }
}

}  // namespace
}  // namespace kw
