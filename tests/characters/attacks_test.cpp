// The attacks between the roles in the match test level: the toddler's punch on a knocked-down elder (its
// availability, the 3 s punch, the 10 s cooldown and the knock-out it asks for on every peer), the elder's
// kick (reach, the launch on every peer, the kicked toddler's camera), the bat grab and swing, the sprint on
// energy, and the server refusing the requests these attacks do not allow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "characters/CharacterControls.h"
#include "characters/ConsciousScript.h"
#include "characters/FallAnimationController.h"
#include "characters/Grab.h"
#include "characters/ToddlerPunchScript.h"
#include "characters/VorlaKickingScript.h"
#include "characters/AttackChecks.h"
#include "characters/VorlaSprintScript.h"
#include "game/IInteractables.h"
#include "items/DoorScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "platform/anim/Animator.h"
#include "platform/anim/AnimatorController.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/TextManager.h"
#include "tests/harness/TestWorld.h"
#include "services/KeyBindings.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

int Frames(float seconds) { return static_cast<int>(std::lround(seconds / 0.02f)); }

// The animations the attacks play, with their events at fixed moments.
const char* kController = R"({
  "parameters": [
    {"name": "Forward", "type": "float"}, {"name": "KickToddler", "type": "trigger"},
    {"name": "GrabWithBat", "type": "bool"}, {"name": "ResetBatSwing", "type": "bool"},
    {"name": "AnimationSpeed", "type": "float", "default": 1}, {"name": "Sprint", "type": "float"},
    {"name": "SprintMultiplyer", "type": "float", "default": 1}, {"name": "PunchBool", "type": "bool"}
  ],
  "layers": [{"name": "Base Layer", "defaultState": "Grounded Directional", "states": [
    {"name": "Grounded Directional", "length": 1.0, "loop": true},
    {"name": "KickingAnimation", "length": 1.0, "events": [{"time": 0.3, "function": "AddKickingForceToToddler"}],
     "transitions": [{"to": "Grounded Directional", "exitTime": 0.95, "duration": 0.05}]}
  ], "anyState": [{"to": "KickingAnimation", "conditions": [{"parameter": "KickToddler", "mode": "If"}]}]}]
})";

struct Match {
    OnlineMatch m;
    int elderPeer = 0;
    std::vector<int> toddlerPeers;
    std::string elder;
    std::vector<std::string> toddlers;  // by peer order

    explicit Match(std::vector<std::string> sides) : m(sides) {
        m.level = "MatchTestLevel";
        for (int i = 0; i < static_cast<int>(sides.size()); ++i) {
            if (sides[static_cast<size_t>(i)] == "1") elderPeer = i;
            else toddlerPeers.push_back(i);
        }
    }
    bool Release() {
        if (!m.Run(static_cast<size_t>(m.peers()))) return false;
        bool ok = m.mp.StepUntil(
            [&] {
                for (int i = 0; i < m.peers(); ++i)
                    if (!m.On(i, [] { return LevelManager::instance() && LevelManager::instance()->released(); }))
                        return false;
                return true;
            },
            800);
        if (!ok) return false;
        elder = Local(elderPeer)->gameObject()->name();
        for (int i : toddlerPeers) toddlers.push_back(Local(i)->gameObject()->name());
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                std::string err;
                auto controller = World::Current()->Static<AnimatorControllerLibrary>().Add(*World::Current(), "Attacks",
                                                                                             kController, err);
                EXPECT_TRUE(controller) << err;
                for (const auto& e : GameManager::playersList()) {
                    GameObject* go = e.value->gameObject();
                    Animator* a = go->GetComponent<Animator>();
                    if (!a) a = go->AddComponent<Animator>();
                    a->SetRuntimeAnimatorController(controller);
                    if (auto* kick = go->GetComponent<VorlaKickingScript>()) kick->animator = a;
                    if (auto* sprint = go->GetComponent<VorlaSprintScript>()) sprint->animator = a;
                    if (auto* punch = go->GetComponent<ToddlerPunchScript>()) punch->animator = a;
                }
            });
        m.mp.Step(2);
        return true;
    }
    ItemManagerScript* Local(int i) {
        return m.On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    ItemManagerScript* Copy(int i, const std::string& id) {
        return m.On(i, [&] { return GameManager::FindPlayerByID(id); });
    }
    template <class T>
    T* Part(int i, const std::string& id) {
        return Copy(i, id)->GetComponent<T>();
    }
    PuppetBalanceBehaviour* Balance(int i, const std::string& id) {
        return m.On(i, [&] { return Copy(i, id)->Puppet(); });
    }
    // Puts player `id` at `p` facing `yaw` degrees on every peer (as if its moves had reached them all), its
    // ragdoll along.
    void Place(const std::string& id, Vector3 p, float yaw = 0) {
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                ItemManagerScript* player = GameManager::FindPlayerByID(id);
                player->transform()->SetPositionAndRotation(p, Quaternion::Euler(0, yaw, 0));
                // Held where it is put without its capsule: nothing walks these characters here, and the
                // ragdoll and the capsule would push each other about.
                if (Rigidbody* body = player->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
                player->GetComponent<CapsuleCollider>()->SetEnabled(false);
                player->PM->Teleport(p, Quaternion::Euler(0, yaw, 0), true);
                Physics::SyncTransforms();
            });
    }
    // The toddlers not in the case go far away.
    void Park(const std::string& id, float x) { Place(id, {x, 0, 40}); }
    // The elder lies knocked down on every peer and stays down until a knock-out's revert lets her up.
    void KnockDownElder() {
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                PuppetBalanceBehaviour* b = Copy(i, elder)->Puppet();
                b->canGetUp = false;
                b->SetState(PuppetBalanceBehaviour::State::Unpinned);
            });
        m.mp.Step(Frames(1.0f));
    }
    Vector3 ElderHead(int i) {
        return m.On(i, [&] { return Copy(i, elder)->HeadRagdoll()->transform()->position(); });
    }
    void Tap(int i, KeyCode key) {
        m.world(i).System<InputSystem>().PressKey(key);
        m.mp.Step(1);
        m.world(i).System<InputSystem>().ReleaseKey(key);
        m.mp.Step(1);
    }
    bool Refused(int i, const std::string& what, size_t from) {
        const auto& lines = m.log(i).lines();
        for (size_t k = from; k < lines.size(); ++k)
            if (lines[k].level != LogLevel::Info && lines[k].text.find(what) != std::string::npos) return true;
        return false;
    }
    size_t Lines(int i) { return m.log(i).lines().size(); }
};

// A toddler standing a metre from the head of the knocked-down elder, on the far side of her body.
Vector3 BesideHead(Match& match, int peer) {
    Vector3 head = match.ElderHead(peer);
    Vector3 hips = match.m.On(peer, [&] { return match.Copy(peer, match.elder)->HipRagdoll()->transform()->position(); });
    Vector3 away = head - hips;
    away.y = 0;
    away = away.sqrMagnitude() > 0 ? Vector3::Normalize(away) : Vector3(0, 0, 1);
    return {head.x + away.x, 0, head.z + away.z};
}

TEST(ToddlerPunch, ShowsOnlyWhileADownedElderHeadIsNearAndInSight) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    const int peer = match.toddlerPeers[1];  // the toddler on client 2
    const std::string me = match.toddlers[1];
    match.Park(match.toddlers[0], -30);
    match.Place(match.elder, {0, 0, 0});
    ToddlerPunchScript* punch = match.Part<ToddlerPunchScript>(peer, me);
    GameObject* prompt = punch->interactText.get();
    ASSERT_NE(prompt, nullptr);

    // Standing, she cannot be punched however close the toddler is.
    match.Place(me, {0, 0, -1.6f});
    m.mp.Step(5);
    EXPECT_FALSE(punch->CanPunch());
    EXPECT_FALSE(prompt->activeSelf());

    match.KnockDownElder();
    struct Case {
        std::string what;
        std::function<void()> setUp;
        bool shown;
    };
    GameObject* wall = nullptr;
    const std::vector<Case> cases = {
        {"beside her head", [&] { match.Place(me, BesideHead(match, peer)); }, true},
        {"a wall between", [&] {
             Vector3 head = match.ElderHead(peer);
             Vector3 at = BesideHead(match, peer);
             m.On(peer, [&] {
                 wall = World::Current()->CreateGameObject("Wall");
                 wall->transform()->SetPosition((head + at) * 0.5f + Vector3(0, 0.5f, 0));
                 wall->AddComponent<BoxCollider>()->SetSize({3, 3, 0.2f});
                 wall->transform()->SetRotation(Quaternion::LookRotation(at - head));
                 Physics::SyncTransforms();
             });
             match.Place(me, at);
         },
         false},
        {"the wall gone", [&] {
             m.On(peer, [&] { World::Current()->Destroy(wall); });
             m.mp.Step(1);
         },
         true},
        {"beyond the punching range", [&] {
             Vector3 head = match.ElderHead(peer);
             Vector3 at = BesideHead(match, peer);
             Vector3 away = Vector3::Normalize(at - head) * (punch->punchingRange + 0.5f);
             match.Place(me, {head.x + away.x, 0, head.z + away.z});
         },
         false},
        {"knocked down itself", [&] {
             match.Place(me, BesideHead(match, peer));
             m.On(peer, [&] { match.Local(peer)->Puppet()->SetState(PuppetBalanceBehaviour::State::Unpinned); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        m.mp.Step(3);
        EXPECT_EQ(punch->CanPunch(), c.shown);
        EXPECT_EQ(prompt->activeSelf(), c.shown);
        // The remote copies of the toddler never take this peer's keys for theirs.
        for (int i = 0; i < m.peers(); ++i) {
            if (i == peer) continue;
            EXPECT_FALSE(match.Part<ToddlerPunchScript>(i, me)->CanPunch()) << "peer " << i;
        }
    }
}

// Both ways round: the host's own elder and a client's elder are knocked out alike on every peer.
TEST(ToddlerPunch, PunchesForThreeSecondsKnocksOutForFourAndCoolsDownForTen) {
    for (const std::vector<std::string>& sides : {std::vector<std::string>{"0", "1", "0"}, {"1", "0", "0"}}) {
        SCOPED_TRACE(sides[0] == "1" ? "the host's elder" : "a client's elder");
        Match match(sides);
        ASSERT_TRUE(match.Release());
        OnlineMatch& m = match.m;
        const int peer = match.toddlerPeers.back();
        const std::string me = match.toddlers.back();
        match.Park(match.toddlers.front(), -30);
        match.Place(match.elder, {0, 0, 0});
        match.KnockDownElder();
        match.Place(me, BesideHead(match, peer));
        m.mp.Step(2);
        ToddlerPunchScript* punch = match.Part<ToddlerPunchScript>(peer, me);
        ASSERT_TRUE(punch->CanPunch());

        match.Tap(peer, KeyCode::E);
        m.mp.Step(4);
        EXPECT_TRUE(punch->isPunching);
        EXPECT_FALSE(match.Local(peer)->enabled());
        EXPECT_TRUE(m.On(peer, [&] { return punch->animator->GetBool("PunchBool"); }));
        for (int i = 0; i < m.peers(); ++i) {
            SCOPED_TRACE(i);
            ConsciousScript* cs = match.Part<ConsciousScript>(i, match.elder);
            EXPECT_EQ(cs->KnockOutDuration, 4.0f);
            EXPECT_EQ(cs->Balance()->getUpDelay, 4.0f);
            EXPECT_EQ(cs->Balance()->unpinnedMuscleWeight, 0.0f);
            // The punching toddler is hard to knock over on every peer.
            EXPECT_EQ(match.Balance(i, me)->collisionResistance, punch->punchCollisionResistance);
        }

        // Past the 3 s of the punch.
        m.mp.Step(Frames(3.0f));
        EXPECT_FALSE(punch->isPunching);
        EXPECT_TRUE(match.Local(peer)->enabled());
        // The knock-out reverts 4 s after it began, on every peer.
        m.mp.Step(Frames(1.0f));
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(match.Part<ConsciousScript>(i, match.elder)->Balance()->getUpDelay, 1.0f);
        // Two seconds after the animation the resistance is what it was before.
        EXPECT_EQ(match.Balance(0, me)->collisionResistance, punch->punchCollisionResistance);
        m.mp.Step(Frames(1.1f));
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(match.Balance(i, me)->collisionResistance, 150.0f);

        // E during the cooldown does nothing: no knock-out is asked for.
        m.On(0, [&] { match.Part<ConsciousScript>(0, match.elder)->Balance()->getUpDelay = 1.0f; });
        match.Place(me, BesideHead(match, peer));
        size_t hostLines = match.Lines(0);
        match.Tap(peer, KeyCode::E);
        m.mp.Step(4);
        EXPECT_FALSE(punch->isPunching);
        EXPECT_EQ(match.Part<ConsciousScript>(0, match.elder)->Balance()->getUpDelay, 1.0f);
        EXPECT_FALSE(match.Refused(0, "ToddlerPunchScript", hostLines));

        // The cooldown runs down to 0.1 s only after the animation: ready about 12.9 s after the punch.
        float sincePunch = 3.0f + 4 * 0.02f + 1.0f + 1.1f + 6 * 0.02f;
        m.mp.Step(Frames(12.7f - sincePunch));
        EXPECT_FALSE(punch->CanPunch());
        m.mp.Step(Frames(0.4f));
        EXPECT_TRUE(punch->CanPunch());
        match.Tap(peer, KeyCode::E);
        m.mp.Step(4);
        EXPECT_TRUE(punch->isPunching);
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(match.Part<ConsciousScript>(i, match.elder)->Balance()->getUpDelay, 4.0f);
    }
}

TEST(ToddlerPunch, TheServerRefusesKnockOutsThePunchDoesNotAllow) {
    Match match({"0", "1", "0"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    const int peer = match.toddlerPeers[1];
    const std::string me = match.toddlers[1];
    match.Park(match.toddlers[0], -30);
    match.Place(match.elder, {0, 0, 0});
    auto send = [&](auto&&... args) {
        m.On(peer, [&] { match.Part<ToddlerPunchScript>(peer, me)->SendCommand(args...); });
        m.mp.Step(4);
    };
    auto knockOut = [&](int i) { return match.Part<ConsciousScript>(i, match.elder)->KnockOutDuration; };
    struct Case {
        std::string what;
        std::function<void()> forge;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a standing elder", [&] { match.Place(me, {0, 0, -1.6f}); send("CmdSyncKnockOutTimer", 4.0f); },
         "no elder lies knocked down"},
        {"an elder out of reach", [&] {
             match.KnockDownElder();
             match.Place(me, {8, 0, 8});
             send("CmdSyncKnockOutTimer", 4.0f);
         },
         "out of reach"},
        {"a knock-out of 1000 s", [&] { match.Place(me, BesideHead(match, peer)); send("CmdSyncKnockOutTimer", 1000.0f); },
         "its own length"},
        {"a knock-out of NaN", [&] { send("CmdSyncKnockOutTimer", std::nanf("")); }, "its own length"},
        {"the raised resistance without a punch", [&] { send("CmdSetRagDollResistance", true); }, "no punch"},
        {"the resistance lowered without a punch", [&] { send("CmdSetRagDollResistance", false); }, "not raised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t lines = match.Lines(0);
        c.forge();
        EXPECT_TRUE(match.Refused(0, c.refusal, lines));
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(knockOut(i), 0.0f) << "peer " << i;
        EXPECT_EQ(match.Balance(0, me)->collisionResistance, 150.0f);
    }
    // An honest request passes; a second one after the punch's own seconds waits for the cooldown.
    send("CmdSyncKnockOutTimer", 4.0f);
    for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(knockOut(i), 4.0f) << "peer " << i;
    m.mp.Step(Frames(4.0f));
    m.On(0, [&] { match.Part<ConsciousScript>(0, match.elder)->KnockOutDuration = 0; });
    size_t lines = match.Lines(0);
    send("CmdSyncKnockOutTimer", 4.0f);
    EXPECT_TRUE(match.Refused(0, "cooling down", lines));
    EXPECT_EQ(knockOut(0), 0.0f);
}

// The elder on client 1 kicks; the toddlers are the host's and client 2's.
struct KickMatch : Match {
    KickMatch() : Match({"0", "1", "0"}) {}
    // Released, with the host's toddler parked far off and the elder at the origin facing +z.
    bool Ready() {
        if (!Release()) return false;
        Park(toddlers[0], -30);
        Place(elder, {0, 0, 0});
        return true;
    }
    VorlaKickingScript* Kick(int i) { return Part<VorlaKickingScript>(i, elder); }
    // The toddler placed so that its hips are `distance` from her feet, `side` metres to her right.
    void PlaceToddlerAt(const std::string& id, float distance) {
        Place(id, {0, 0, distance});
        m.mp.Step(1);
        Vector3 rel = m.On(elderPeer, [&] {
            ItemManagerScript* p = Copy(elderPeer, id);
            return p->HipRagdoll()->transform()->position() - p->transform()->position();
        });
        float ahead = std::sqrt(std::max(0.0f, distance * distance - rel.y * rel.y - rel.x * rel.x)) - rel.z;
        Place(id, {0, 0, ahead});
    }
};

TEST(VorlaKick, ReachesAVisibleToddlerAheadWithinFourMetres) {
    KickMatch match;
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[1];
    VorlaKickingScript* kick = match.Kick(match.elderPeer);
    ItemManagerScript* ims = match.Local(match.elderPeer);
    struct Case {
        std::string what;
        float distance, side, energy;
        bool canKick, notice;
    };
    const std::vector<Case> cases = {
        {"3.9 m straight ahead", 3.9f, 0, 100, true, false},
        {"4.1 m straight ahead", 4.1f, 0, 100, false, false},
        {"3 m away but 0.9 m ahead", 3.0f, 2.7f, 100, false, false},
        {"energy below the cost", 2.5f, 0, kick->kickingEnergyCost - 1, false, true},
        {"energy equal to the cost", 2.5f, 0, kick->kickingEnergyCost, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.side > 0)
            match.Place(target, {c.side, 0, 0.9f});  // 0.9 m ahead, about 3 m from her
        else
            match.PlaceToddlerAt(target, c.distance);
        ims->energyRegen = 0;
        ims->energy = c.energy;
        m.mp.Step(3);
        EXPECT_EQ(kick->CanKick(), c.canKick);
        EXPECT_EQ(kick->canKickPopUpText->gameObject()->activeSelf(), c.canKick);
        EXPECT_EQ(kick->notEnoughEnergyText->gameObject()->activeSelf(), c.notice);
    }
    EXPECT_EQ(kick->canKickPopUpText->text, m.On(match.elderPeer, [] { return TextManager::KickingText(); }));
    // With energy equal to the cost, the kick leaves none.
    match.Tap(match.elderPeer, KeyCode::E);
    EXPECT_EQ(ims->energy, 0.0f);
    EXPECT_FALSE(kick->CanKick());
    EXPECT_FALSE(kick->canKickPopUpText->gameObject()->activeSelf());

    // A wall between them hides the toddler.
    m.mp.Step(Frames(8.0f));
    ims->energy = 100;
    match.Place(match.elder, {0, 0, 0});
    match.PlaceToddlerAt(target, 3.0f);
    m.On(match.elderPeer, [] {
        GameObject* wall = World::Current()->CreateGameObject("Wall");
        wall->transform()->SetPosition({0, 1, 1.5f});
        wall->AddComponent<BoxCollider>()->SetSize({3, 3, 0.2f});
        Physics::SyncTransforms();
    });
    m.mp.Step(3);
    EXPECT_FALSE(kick->CanKick());
}

TEST(VorlaKick, LaunchesTheToddlerOnEveryPeerAndHoldsItsCameraForTheKick) {
    KickMatch match;
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const int toddlerPeer = match.toddlerPeers[1];
    const std::string target = match.toddlers[1];
    match.PlaceToddlerAt(target, 2.5f);
    m.mp.Step(3);
    ASSERT_TRUE(match.Kick(match.elderPeer)->CanKick());
    ItemManagerScript* toddlerOwn = match.Local(toddlerPeer);
    OrbitCameraController* orbit = toddlerOwn->cam->gameObject()->GetComponent<OrbitCameraController>();

    match.Tap(match.elderPeer, KeyCode::E);
    m.mp.Step(3);
    // The toddler's camera is taken on its own peer and its movement locked; the elder is held kinematic.
    EXPECT_FALSE(orbit->enabled());
    EXPECT_FALSE(toddlerOwn->userControler->enabled());
    Transform* pose = toddlerOwn->transform()->Find("KickingCameraPosition");
    EXPECT_LT(Vector3::Distance(toddlerOwn->cam->transform()->position(), pose->position()), 1e-3f);
    for (int i = 0; i < m.peers(); ++i)
        EXPECT_EQ(m.On(i, [&] { return match.Copy(i, match.elder)->PM->mode(); }), RagdollPuppet::Mode::Kinematic) << i;
    EXPECT_FALSE(match.Local(match.elderPeer)->userControler->enabled());

    // The animation's impact launches the toddler up and away on every peer.
    m.mp.Step(Frames(0.5f));
    const float kickedAt = 0.6f;
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(match.Balance(i, target)->state(), PuppetBalanceBehaviour::State::Unpinned);
        Vector3 hips = m.On(i, [&] { return match.Copy(i, target)->HipRagdoll()->transform()->position(); });
        EXPECT_GT(hips.y, 2.0f);
        EXPECT_GT(hips.z, 2.6f);
    }
    // 0.85 s: the camera follows again; 1 s: she moves again; 2 s: her ragdoll and the toddler's moves.
    EXPECT_FALSE(orbit->enabled());
    m.mp.Step(Frames(0.9f - kickedAt));
    EXPECT_TRUE(orbit->enabled());
    EXPECT_TRUE(orbit->rotateAlways);
    EXPECT_FALSE(match.Local(match.elderPeer)->userControler->enabled());
    m.mp.Step(Frames(0.2f));
    EXPECT_TRUE(match.Local(match.elderPeer)->userControler->enabled());
    EXPECT_FALSE(toddlerOwn->userControler->enabled());
    m.mp.Step(Frames(1.0f));
    EXPECT_TRUE(toddlerOwn->userControler->enabled());
    for (int i = 0; i < m.peers(); ++i) {
        EXPECT_EQ(m.On(i, [&] { return match.Copy(i, match.elder)->PM->mode(); }), RagdollPuppet::Mode::Active) << i;
        EXPECT_EQ(match.Kick(i)->toddlerToResetID, "") << i;
    }
    EXPECT_GT(match.Kick(match.elderPeer)->kickingCD, 4.0f);
}

TEST(VorlaKick, TheBatGrabHangsTheToddlerFromHerHandUntilTheSwingOrTheDrop) {
    KickMatch match;
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[1];
    match.PlaceToddlerAt(target, 2.0f);
    // The held toddler's limbs knock against her arm, where the bat animation would hold it clear.
    for (int i = 0; i < m.peers(); ++i) match.Balance(i, match.elder)->collisionResistance = 1e6f;
    m.mp.Step(2);
    // The grab and the swing as every peer receives them from the server.
    for (const bool swing : {true, false}) {
        SCOPED_TRACE(swing ? "swung" : "dropped");
        for (int i = 0; i < m.peers(); ++i) m.On(i, [&] { match.Kick(i)->RpcGrabToddlerWithBat(match.elder, target); });
        m.mp.Step(5);
        for (int i = 0; i < m.peers(); ++i) {
            SCOPED_TRACE(i);
            VorlaKickingScript* kick = match.Kick(i);
            EXPECT_TRUE(kick->IsHoldingToddler());
            EXPECT_EQ(match.Balance(i, target)->state(), PuppetBalanceBehaviour::State::Unpinned);
            EXPECT_FALSE(match.Balance(i, target)->canGetUp);
            EXPECT_FALSE(match.Part<VorlaSprintScript>(i, match.elder)->enabled());
            EXPECT_EQ(match.Copy(i, match.elder)->PM->muscleSpring, kick->grabMuscleSpring);
        }
        if (swing) {
            std::vector<float> heldAt;
            for (int i = 0; i < m.peers(); ++i)
                heldAt.push_back(m.On(i, [&] { return match.Copy(i, target)->HipRagdoll()->transform()->position().x; }));
            for (int i = 0; i < m.peers(); ++i)
                m.On(i, [&] { match.Kick(i)->RpcAddSwingForce({1, 0, 0}, target, match.elder); });
            m.mp.Step(10);
            for (int i = 0; i < m.peers(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_FALSE(match.Kick(i)->IsHoldingToddler());
                EXPECT_TRUE(match.Balance(i, target)->canGetUp);
                EXPECT_TRUE(match.Part<VorlaSprintScript>(i, match.elder)->enabled());
                Vector3 hips = m.On(i, [&] { return match.Copy(i, target)->HipRagdoll()->transform()->position(); });
                EXPECT_GT(hips.x - heldAt[static_cast<size_t>(i)], 0.5f);
            }
        }
        // Without a swing the toddler drops after the grab's time; the spring returns either way.
        m.mp.Step(Frames(match.Kick(0)->batGrabDurationBeforeDropping));
        for (int i = 0; i < m.peers(); ++i) {
            EXPECT_FALSE(match.Kick(i)->IsHoldingToddler()) << i;
            EXPECT_EQ(match.Copy(i, match.elder)->PM->muscleSpring, match.Kick(i)->defaultMuscleSpring) << i;
        }
        if (!swing) {
            // The drop leaves her sprint off until her next fall ends.
            for (int i = 0; i < m.peers(); ++i) {
                EXPECT_FALSE(match.Part<VorlaSprintScript>(i, match.elder)->enabled()) << i;
                m.On(i, [&] { match.Part<FallAnimationController>(i, match.elder)->ResetFallAnimation(); });
                EXPECT_TRUE(match.Part<VorlaSprintScript>(i, match.elder)->enabled()) << i;
            }
        }
        m.mp.Step(Frames(4.0f));
        match.PlaceToddlerAt(target, 2.0f);
    }
}

// The bat attack as she plays it: the shipped animation's events grab the toddler, hold it before her and
// swing it where her camera looks; an animation whose grab never comes still ends.
TEST(VorlaKick, WithTheBatTheKickKeyGrabsTheToddlerThroughTheAnimationAndSwingsItWhereSheLooks) {
    KickMatch match;
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[1];
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            Animator* a = match.Copy(i, match.elder)->GetComponent<Animator>();
            a->SetRuntimeAnimatorController(AnimatorControllers::Load("VorlaCharacter"));
            match.Balance(i, match.elder)->collisionResistance = 1e6f;
        });
    ItemManagerScript* own = match.Local(match.elderPeer);
    VorlaKickingScript* kick = match.Kick(match.elderPeer);
    std::string bat = m.On(match.elderPeer, [] {
        for (const auto& e : GameManager::itemsList())
            if (Component* c = e.value.get(); c && c->gameObject()->GetComponent("BaseBallBat")) return e.key;
        return std::string();
    });
    ASSERT_FALSE(bat.empty());
    m.On(match.elderPeer, [&] { own->SendCommand("CmdPickUpObject", bat, own->gameObject()->name()); });
    ASSERT_TRUE(m.mp.StepUntil([&] { return kick->IsHoldingBat(); }, 200));
    m.mp.Step(20);
    match.Place(match.elder, {0, 0, 0});
    match.PlaceToddlerAt(target, 2.0f);
    // Her camera looks ahead and to her right.
    m.On(match.elderPeer, [&] {
        Camera* c = own->cam.get();
        if (auto* orbit = c->GetComponent<OrbitCameraController>()) orbit->SetEnabled(false);
        c->transform()->SetPosition({0, 1.7f, -1.0f});
        c->transform()->LookAt({6, 1.7f, 2.0f});
    });
    m.mp.Step(3);
    ASSERT_TRUE(kick->CanKick());
    EXPECT_EQ(kick->canKickPopUpText->text, m.On(match.elderPeer, [] { return TextManager::GrabbingText(); }));

    auto everywhere = [&](const std::function<bool(int)>& holds) {
        for (int i = 0; i < m.peers(); ++i)
            if (!m.On(i, [&] { return holds(i); })) return false;
        return true;
    };
    match.Tap(match.elderPeer, KeyCode::E);
    ASSERT_TRUE(m.mp.StepUntil([&] { return everywhere([&](int i) { return match.Kick(i)->IsHoldingToddler(); }); },
                               Frames(1.0f)));
    // While the toddler hangs from her hand the prompt is gone, her sprint is off, and it hangs on every peer.
    EXPECT_FALSE(kick->CanKick());
    EXPECT_FALSE(kick->canKickPopUpText->gameObject()->activeSelf());
    std::vector<Vector3> heldAt;
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(match.Part<VorlaSprintScript>(i, match.elder)->enabled());
        EXPECT_FALSE(match.Balance(i, target)->canGetUp);
        heldAt.push_back(m.On(i, [&] { return match.Copy(i, target)->HipRagdoll()->transform()->position(); }));
    }
    ASSERT_TRUE(m.mp.StepUntil([&] { return everywhere([&](int i) { return !match.Kick(i)->IsHoldingToddler(); }); },
                               Frames(1.5f)));
    m.mp.Step(10);
    for (int i = 0; i < m.peers(); ++i) {
        SCOPED_TRACE(i);
        Vector3 moved = m.On(i, [&] { return match.Copy(i, target)->HipRagdoll()->transform()->position(); }) -
                        heldAt[static_cast<size_t>(i)];
        EXPECT_GT(moved.x, 0.5f);
        EXPECT_GT(moved.x, std::fabs(moved.z) * 0.5f);
        EXPECT_TRUE(match.Part<VorlaSprintScript>(i, match.elder)->enabled());
        EXPECT_GT(match.Kick(i)->kickingCD, 6.0f);
        EXPECT_EQ(m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "BatSwing"), 1);
    }
    // The grab's time ends the animation on every peer.
    m.mp.Step(Frames(kick->batGrabDurationBeforeDropping));
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            Animator* a = match.Kick(i)->animator.get();
            EXPECT_FALSE(a->GetBool("GrabWithBat")) << i;
            EXPECT_TRUE(InAnimatorState(a, "Grounded Directional")) << i;
        });

    // The bat animation alone: its grab is refused (no attack was started), and it still ends.
    m.mp.Step(Frames(kick->kickingCoolDown));
    size_t lines = match.Lines(0);
    for (int i = 0; i < m.peers(); ++i) m.On(i, [&] { match.Kick(i)->RpcSyncTriggerCall("GrabWithBat"); });
    m.mp.Step(Frames(1.0f));
    EXPECT_TRUE(match.Refused(0, "no attack", lines));
    m.mp.Step(Frames(kick->batGrabDurationBeforeDropping + 0.5f));
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            EXPECT_FALSE(match.Kick(i)->IsHoldingToddler()) << i;
            EXPECT_TRUE(InAnimatorState(match.Kick(i)->animator.get(), "Grounded Directional")) << i;
        });
}

// The level's breakable door stands behind the toddler: her kick throws its ragdoll through the door. Her
// kick key is her interaction key too, and she looks at the door: a door ready for use opens at the same
// press on every peer, one just used stays shut and the flying toddler smashes it.
TEST(VorlaKick, HerKickKeyKicksTheToddlerThroughTheBreakableDoorAndUsesTheDoorSheLooksAt) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "door ready" : "door just used");
        KickMatch match;
        ASSERT_TRUE(match.Ready());
        OnlineMatch& m = match.m;
        const std::string target = match.toddlers[1];
        auto door = [&](int i) {
            return m.On(i, [&]() -> DoorScript* {
                for (const auto& e : GameManager::doorList())
                    if (e.value && e.value->gameObject()->GetComponent("BreakableDoor")) return e.value->GetComponent<DoorScript>();
                return nullptr;
            });
        };
        auto breakable = [&](int i) { return m.On(i, [&] { return door(i)->GetComponent<IBreakableDoor>(); }); };
        ASSERT_NE(door(0), nullptr);
        Vector3 at = m.On(0, [&] { return door(0)->transform()->position(); });
        match.Place(match.elder, at + Vector3(0.5f, 0, -3.2f));
        match.Place(target, at + Vector3(0.5f, 0, -1.0f));
        m.mp.Step(3);
        ASSERT_TRUE(match.Kick(match.elderPeer)->CanKick());
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] { door(i)->doorCD = ready ? door(i)->useCooldown + 1.0f : 0.0f; });
        match.Tap(match.elderPeer, KeyCode::E);
        m.mp.Step(3);
        for (int i = 0; i < m.peers(); ++i) {
            EXPECT_EQ(m.On(i, [&] { return door(i)->IsOpen(); }), ready) << i;
            EXPECT_FALSE(breakable(i)->IsSmashed()) << i;
        }
        m.mp.Step(Frames(1.2f));
        for (int i = 0; i < m.peers(); ++i) {
            EXPECT_EQ(match.Balance(i, target)->state(), PuppetBalanceBehaviour::State::Unpinned) << i;
            if (!ready) {
                EXPECT_TRUE(breakable(i)->IsSmashed()) << i;
            }
        }
        if (!ready) {
            EXPECT_TRUE(m.log(0).Contains("hit by the flying " + target));
        }
    }
}

TEST(VorlaKick, TheServerRefusesAttacksHerOwnKickDoesNotAllow) {
    KickMatch match;
    ASSERT_TRUE(match.Ready());
    OnlineMatch& m = match.m;
    const std::string target = match.toddlers[1];
    const std::string other = match.toddlers[0];
    match.PlaceToddlerAt(target, 2.5f);
    m.mp.Step(2);
    auto send = [&](auto&&... args) {
        m.On(match.elderPeer, [&] { match.Kick(match.elderPeer)->SendCommand(args...); });
        m.mp.Step(4);
    };
    auto launched = [&] {
        for (int i = 0; i < m.peers(); ++i)
            if (match.Balance(i, target)->state() == PuppetBalanceBehaviour::State::Unpinned) return true;
        return false;
    };
    struct Case {
        std::string what;
        std::function<void()> forge;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a launch without an attack", [&] { send("CmdAddKickingForce", Vector3(0, 0, 1), target); }, "no attack"},
        {"an attack on a toddler out of reach", [&] { send("CmdRotateToddlerToVorla", other, match.elder); }, "out of reach"},
        {"an attack in another elder's name", [&] { send("CmdRotateToddlerToVorla", target, other); }, "another elder"},
        {"an attack on no player", [&] { send("CmdRotateToddlerToVorla", std::string("Player 999"), match.elder); },
         "no living toddler"},
        {"an animation no attack plays", [&] { send("CmdSyncTriggerCall", std::string("Dance")); }, "no attack plays"},
        {"a kinematic ragdoll without an attack", [&] { send("CmdSyncRagdollMode", true); }, "no attack"},
        {"the ragdoll released without an attack", [&] { send("CmdSyncRagdollMode", false); }, "not held"},
        {"a swing of a toddler she does not hold", [&] { send("CmdAddSwingForce", Vector3(0, 0, 1), target, match.elder); },
         "does not hold"},
        {"a bat grab without an attack", [&] { send("CmdGrabToddlerWithBat", match.elder, target); }, "no attack"},
        {"a camera release without a kick", [&] { send("CmdResetToddlersCameraControl"); }, "no toddler's camera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t lines = match.Lines(0);
        c.forge();
        EXPECT_TRUE(match.Refused(0, c.refusal, lines));
        EXPECT_FALSE(launched());
    }
    // An honest attack, then what it does not allow: a second launch, a bat grab without a bat, a second
    // attack before the cooldown.
    send("CmdRotateToddlerToVorla", target, match.elder);
    send("CmdAddKickingForce", Vector3(0, 0, 1), target);
    EXPECT_TRUE(launched());
    for (const auto& [what, forge, refusal] : std::vector<std::tuple<std::string, std::function<void()>, std::string>>{
             {"a second launch", [&] { send("CmdAddKickingForce", Vector3(0, 0, 1), target); }, "launched already"},
             {"a launch of NaN", [&] { send("CmdAddKickingForce", Vector3(std::nanf(""), 0, 0), target); }, "no direction"},
             {"a bat grab without the bat", [&] { send("CmdGrabToddlerWithBat", match.elder, target); }, "taken already"},
             {"a second attack at once", [&] { send("CmdRotateToddlerToVorla", target, match.elder); }, "cooldown"}}) {
        SCOPED_TRACE(what);
        size_t lines = match.Lines(0);
        forge();
        EXPECT_TRUE(match.Refused(0, refusal, lines));
    }
}

TEST(VorlaSprint, DrainsEnergyWhileSheWalksAndRefillsItAfter) {
    Match match({"0", "1"});
    ASSERT_TRUE(match.Release());
    OnlineMatch& m = match.m;
    const int peer = match.elderPeer;
    ItemManagerScript* ims = match.Local(peer);
    VorlaSprintScript* sprint = match.Part<VorlaSprintScript>(peer, match.elder);
    auto* mover = ims->GetComponent<MyThirdPersonCharacter>();
    Animator* animator = sprint->animator.get();
    InputSystem& input = m.world(peer).System<InputSystem>();
    ims->energyRegen = 0;
    // The pause after creation runs out first.
    m.mp.Step(Frames(sprint->sprintCD + 0.1f));
    ASSERT_LE(sprint->sprintCD, 0.0f);

    struct Case {
        std::string what;
        float energy, forward;
        bool sprints;
    };
    const std::vector<Case> cases = {
        {"walking with energy", 50, 1, true},
        {"standing still", 50, 0, false},
        {"energy 1.01", 1.01f, 1, true},
        {"energy 1.0", 1.0f, 1, false},
    };
    input.PressKey(KeyCode::LeftShift);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mover turns the forward key into its forward amount, which the sprint reads; the pause keeps her
        // from sprinting while it builds up.
        if (c.forward > 0) input.PressKey(KeyBindings::ForwardKey());
        else input.ReleaseKey(KeyBindings::ForwardKey());
        sprint->sprintCD = 10;
        m.mp.Step(30);
        EXPECT_EQ(mover->m_ForwardAmount > sprint->minForwardAmount, c.forward > 0);
        sprint->sprintCD = 0;
        ims->energy = c.energy;
        m.mp.Step(1);
        EXPECT_EQ(ims->energy < c.energy, c.sprints);
        EXPECT_EQ(m.On(peer, [&] { return animator->GetFloat("SprintMultiplyer"); }), c.sprints ? sprint->sprintSpeed : 1.0f);
        if (!c.sprints && c.forward > 0) {
            // Exhausted: a 5 s pause.
            EXPECT_NEAR(sprint->sprintCD, sprint->exhaustedPause, 1e-6f);
        }
    }
    // A second of sprinting spends twice the cost and brings "Sprint" up to 1.
    sprint->sprintCD = 0;
    ims->energy = 50;
    input.PressKey(KeyBindings::ForwardKey());
    m.mp.Step(Frames(1.0f));
    EXPECT_NEAR(ims->energy, 50 - 2 * sprint->sprintEnergyCost, 0.5f);
    EXPECT_GT(m.On(peer, [&] { return animator->GetFloat("Sprint"); }), 0.9f);
    // Knocked down she does not sprint; let go of the key and the energy comes back.
    m.On(peer, [&] { ims->Puppet()->SetState(PuppetBalanceBehaviour::State::Unpinned); });
    float before = ims->energy;
    m.mp.Step(5);
    EXPECT_EQ(ims->energy, before);
    input.ReleaseKey(KeyCode::LeftShift);
    ims->energyRegen = 4;
    m.mp.Step(Frames(1.0f));
    EXPECT_NEAR(ims->energy, before + 4, 0.2f);
    EXPECT_LT(m.On(peer, [&] { return animator->GetFloat("Sprint"); }), 0.1f);
}

// A template value that is no finite number leaves the attack off with a log line, before anything uses it.
TEST(AttackSettings, ANonFiniteTimingOrStrengthLeavesTheAttackOff) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    GameObject* go = w.world().CreateGameObject("Player 1");
    auto* kick = go->AddComponent<VorlaKickingScript>();
    auto* sprint = go->AddComponent<VorlaSprintScript>();
    auto* punch = go->AddComponent<ToddlerPunchScript>();
    kick->kickingPower = std::nanf("");
    sprint->sprintEnergyCost = std::numeric_limits<float>::infinity();
    punch->punchingDuration = -3;
    w.Step(2);
    EXPECT_FALSE(kick->enabled());
    EXPECT_FALSE(sprint->enabled());
    EXPECT_FALSE(punch->enabled());
    for (const char* setting : {"kickingPower", "sprintEnergyCost", "punchingDuration"})
        EXPECT_TRUE(w.world().log().Contains(std::string("the setting ") + setting)) << setting;
}

}  // namespace
}  // namespace kw
