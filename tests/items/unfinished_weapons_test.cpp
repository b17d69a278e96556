// The harpoon gun and the back stab in the match test level. Both act on the using player's machine only:
// the harpoon's bolt flies to the grass the shot aimed at and pins the first struck player of the other
// side there for a moment, once; the stab is offered to a toddler with a knife high on the elder's back
// with the camera behind her, and costs energy, nothing else.
#include <gtest/gtest.h>

#include <string>

#include "items/HarpoonBolt.h"
#include "items/HarpoonGun.h"
#include "items/StabbingScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// Host: a toddler far away; client 1: the elder; client 2: the toddler in the cases.
constexpr int kElderPeer = 1;
constexpr int kToddlerPeer = 2;

// elder and toddler stay empty until Ready has succeeded. They hold game object names, and those
// names double as the player ids that Stand and Pinned look up on each peer.
struct Arena {
    OnlineMatch m{{"0", "1", "0"}};
    std::string elder, toddler;

    // Picks the level before the match runs, and reads the names only once the players exist. On a
    // failed start it returns before touching a player, which is why the tests assert on it first.
    // The host's toddler then goes to (-14, 0, 14), about 28 m from the elder of the harpoon cases
    // and 20 m from the one of the stab cases.
    bool Ready() {
        m.level = "MatchTestLevel";
        if (!m.Run(3) || !m.StepUntilReleased()) return false;
        elder = Own(kElderPeer)->gameObject()->name();
        toddler = Own(kToddlerPeer)->gameObject()->name();
        Stand(Own(0)->gameObject()->name(), {-14, 0, 14}, 0);
        return true;
    }
    ItemManagerScript* Own(int i) { return m.LocalPlayer(i); }
    ItemManagerScript* On(int i, const std::string& id) { return m.Player(i, id); }
    // Moves each peer's copy itself, so no peer depends on the network to learn the new place,
    // then lets ten frames pass so that callers read settled positions.
    void Stand(const std::string& id, Vector3 at, float yaw) {
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                ItemManagerScript* p = GameManager::FindPlayerByID(id);
                // The body stays kinematic afterwards, so gravity cannot pull a player down from a
                // height such as the 2.6 m of the stab cases.
                if (Rigidbody* body = p->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
                p->transform()->SetPositionAndRotation(at, Quaternion::Euler(0, yaw, 0));
                p->PM->Teleport(at, Quaternion::Euler(0, yaw, 0), true);
                Physics::SyncTransforms();
            });
        m.mp.Step(10);
    }
    // Sets the position before LookAt, because the direction is worked out from where the camera
    // stands. The orbit controller stays off afterwards; left on, it could move the camera away
    // from this view.
    void Look(int i, Vector3 from, Vector3 at) {
        m.On(i, [&] {
            Camera* c = Own(i)->cam.get();
            if (auto* orbit = c->GetComponent<OrbitCameraController>()) orbit->SetEnabled(false);
            c->transform()->SetPosition(from);
            c->transform()->LookAt(at);
        });
    }
    // The level's item named `name` goes into the hands of peer i's player on every peer.
    Component* Take(int i, const std::string& name) {
        // The key is looked up on the host and then used by peer i, so both must register the item
        // under the same key. It is empty when no holdable item carries that component.
        std::string key = m.On(0, [&] {
            for (const auto& e : GameManager::itemsList())
                if (e.value.get() && e.value->GetComponent<HoldableObject>() &&
                    e.value->gameObject()->GetComponent(name.c_str()))
                    return e.key;
            return std::string();
        });
        ItemManagerScript* p = Own(i);
        m.On(i, [&] { p->SendCommand("CmdPickUpObject", key, p->gameObject()->name()); });
        // The result of the wait is not checked here. A pick-up that does not come within 100
        // frames shows as a null return, which the callers assert on.
        m.mp.StepUntil([&] { return p->equippedItem.get() != nullptr; }, 100);
        m.mp.Step(20);
        return p->equippedItem.get();
    }
    // Press and release get a frame each, so code that reacts to either edge of the button has a
    // frame in which to see it.
    void Click(int i, int button) {
        m.world(i).System<InputSystem>().PressMouseButton(button);
        m.mp.Step(1);
        m.world(i).System<InputSystem>().ReleaseMouseButton(button);
        m.mp.Step(1);
    }
    // Reads the toddler's copy on peer i, so the answer may differ between peers. Both signs are
    // needed: a toddler that merely fell may still get up, and one still in the Puppet state is
    // standing.
    bool Pinned(int i) {
        PuppetBalanceBehaviour* b = On(i, toddler)->Puppet();
        return !b->canGetUp && b->state() != PuppetBalanceBehaviour::State::Puppet;
    }
};

// Elder, toddler and grass bank stand in one line along -z: she is at -10 and turned by 180
// degrees to face him, he is at -13, and the bank is near -19.25. One shot at the bank therefore
// has to pass him.
TEST(HarpoonGun, TheBoltPinsTheStruckToddlerOnTheShootersMachineOnceAndFor2Seconds) {
    Arena a;
    ASSERT_TRUE(a.Ready());
    OnlineMatch& m = a.m;
    a.Stand(a.elder, {0, 0, -10}, 180);
    a.Stand(a.toddler, {0, 0, -13}, 0);
    auto* gun = dynamic_cast<HarpoonGun*>(a.Take(kElderPeer, "HarpoonGun"));
    ASSERT_NE(gun, nullptr);
    ASSERT_EQ(gun->ammo, 1.0f);
    HarpoonBolt* bolt = gun->harpoonBolt.get();
    ASSERT_NE(bolt, nullptr);
    // The hips are read on the elder's machine, where the shot is worked out. The aim point keeps
    // their x and y but lies at z = -19.5, just behind the bank's face. From the camera at z = -9
    // the line reaches the toddler's z after 4 of 10.5 m, still between camera height and hip
    // height.
    Vector3 hips = m.On(kElderPeer, [&] { return a.On(kElderPeer, a.toddler)->HipRagdoll()->transform()->position(); });
    a.Look(kElderPeer, {0, 1.2f, -9.0f}, {hips.x, hips.y, -19.5f});

    // Button 1 goes down two frames before the click and comes up after it, so button 0 is clicked
    // while button 1 is held.
    m.world(kElderPeer).System<InputSystem>().PressMouseButton(1);
    m.mp.Step(2);
    a.Click(kElderPeer, 0);
    m.world(kElderPeer).System<InputSystem>().ReleaseMouseButton(1);
    EXPECT_EQ(gun->ammo, 0.0f);
    EXPECT_EQ(bolt->transform()->parent(), nullptr) << "fired";
    EXPECT_EQ(bolt->struckPlayer, a.toddler);
    EXPECT_EQ(bolt->playerToHit, "Toddler");
    EXPECT_NEAR(bolt->hitPoint.z, -19.25f, 0.05f) << "the grass bank";
    // The struck player is already recorded at the shot, but the pin comes only when the bolt gets
    // there, hence the wait for grabbed.
    ASSERT_TRUE(m.mp.StepUntil([&] { return bolt->grabbed; }, 100));
    m.mp.Step(2);
    EXPECT_TRUE(a.Pinned(kElderPeer));
    EXPECT_FALSE(a.Pinned(kToddlerPeer)) << "no other machine knows of the harpoon";
    // The shot dropped the gun from her hands on every peer.
    for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(a.On(i, a.elder)->equippedItem.get(), nullptr) << i;

    // With the 2 frames stepped above, 112 frames must outlast the two seconds of the pin. That
    // needs frames of about 0.018 s or longer, so a shorter frame would call for more steps here.
    m.mp.Step(110);
    EXPECT_TRUE(a.On(kElderPeer, a.toddler)->Puppet()->canGetUp) << "let go after 2 s";
    // The bolt pins once: the toddler walking into it again stays free.
    m.On(kElderPeer, [&] { bolt->OnTriggerEnter(a.On(kElderPeer, a.toddler)->GetComponent<CapsuleCollider>()); });
    m.mp.Step(2);
    EXPECT_TRUE(a.On(kElderPeer, a.toddler)->Puppet()->canGetUp);
}

// The camera looks straight up, so the shot finds no grass. The bolt still leaves the gun but must
// not fly, which separates being detached from being launched.
TEST(HarpoonGun, AShotAtNoGrassLeavesTheBoltWhereItWasAndAnEmptyGunGoes) {
    Arena a;
    ASSERT_TRUE(a.Ready());
    OnlineMatch& m = a.m;
    a.Stand(a.elder, {0, 0, -10}, 0);
    auto* gun = dynamic_cast<HarpoonGun*>(a.Take(kElderPeer, "HarpoonGun"));
    ASSERT_NE(gun, nullptr);
    HarpoonBolt* bolt = gun->harpoonBolt.get();
    a.Look(kElderPeer, {0, 1.2f, -9.0f}, {0, 50, -9.0f});
    m.world(kElderPeer).System<InputSystem>().PressMouseButton(1);
    m.mp.Step(2);
    a.Click(kElderPeer, 0);
    m.world(kElderPeer).System<InputSystem>().ReleaseMouseButton(1);
    // Taken right after the click as the reference for the check 50 frames later, by which time a
    // flying bolt would have moved.
    Vector3 detached = bolt->transform()->position();
    m.mp.Step(50);
    EXPECT_EQ(bolt->transform()->parent(), nullptr);
    EXPECT_LT(Vector3::Distance(bolt->transform()->position(), detached), 1e-4f);
    EXPECT_FALSE(bolt->grabbed);

    // Picked up again with no bolt left, it is dropped after 0.2 s and destroyed after 1 s.
    std::string key = gun->gameObject()->name();
    ItemManagerScript* elder = a.Own(kElderPeer);
    m.On(kElderPeer, [&] { elder->SendCommand("CmdPickUpObject", key, elder->gameObject()->name()); });
    // The pick-up has to be seen first. Without this wait the next one, for empty hands, would be
    // met at once and prove nothing.
    ASSERT_TRUE(m.mp.StepUntil([&] { return elder->equippedItem.get() != nullptr; }, 100));
    EXPECT_TRUE(m.mp.StepUntil([&] { return elder->equippedItem.get() == nullptr; }, 20)) << "dropped within 0.2 s";
    EXPECT_TRUE(m.mp.StepUntil(
        [&] { return !m.On(kElderPeer, [&] { return GameManager::Contains(GameManager::itemsList(), key); }); }, 60));
}

TEST(BackStab, IsOfferedOnlyHighOnTheEldersBackWithTheCameraBehindHer) {
    Arena a;
    ASSERT_TRUE(a.Ready());
    OnlineMatch& m = a.m;
    // Yaw 0 makes her face +z, so in the cases below a negative z is behind her and a positive z
    // in front.
    a.Stand(a.elder, {0, 0, 0}, 0);
    ASSERT_NE(a.Take(kToddlerPeer, "KnifeScript"), nullptr);
    ItemManagerScript* own = a.Own(kToddlerPeer);
    StabbingScript* stab = own->GetComponent<StabbingScript>();
    Text* prompt = stab->stabbingText.get();
    ASSERT_NE(prompt, nullptr);
    // Held where the cases put it: nothing walks the toddler here.
    m.On(kToddlerPeer, [&] { own->CanCharacterMove(false); });
    // Read once for all cases, since the elder is not moved again; every camera below looks at
    // this point.
    Vector3 chest = m.On(kToddlerPeer, [&] {
        return a.On(kToddlerPeer, a.elder)->PM->GetMuscle("chest")->transform()->position();
    });
    struct Case {
        std::string what;
        Vector3 at, camera;
        float energy;
        bool shown;
        std::string text;
    };
    // Each refused case differs from the accepted second one in what it tests: the first stands on
    // the floor, the third mirrors toddler and camera to her front, and the fourth keeps the place
    // but has only 5 energy.
    const std::vector<Case> cases = {
        {"on the floor behind her", {0, 0, -1.0f}, {0, 1.0f, -2.5f}, 100, false, ""},
        {"high on her back, camera behind", {0, 2.6f, -0.6f}, {0, 2.8f, -2.2f}, 100, true, "Press \"E\" to Stab"},
        {"high, camera in front of her", {0, 2.6f, 0.6f}, {0, 2.0f, 2.4f}, 100, false, ""},
        {"high and behind, short of energy", {0, 2.6f, -0.6f}, {0, 2.8f, -2.2f}, 5, true, "Need more energy to stab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.Stand(a.toddler, c.at, 0);
        // Without regeneration the energy changes by the stab alone, so it can be compared exactly
        // below.
        own->energyRegen = 0;
        own->energy = c.energy;
        a.Look(kToddlerPeer, c.camera, chest);
        m.mp.Step(3);
        EXPECT_EQ(prompt->gameObject()->activeSelf(), c.shown);
        if (c.shown) {
            EXPECT_EQ(prompt->text, c.text);
        }
        // The key is pressed in every case, also where no prompt is shown, to prove that a stab
        // that is not offered costs nothing.
        m.world(kToddlerPeer).System<InputSystem>().PressKey(KeyCode::E);
        m.mp.Step(1);
        m.world(kToddlerPeer).System<InputSystem>().ReleaseKey(KeyCode::E);
        m.mp.Step(1);
        // A visible prompt is not enough: in the last case it is shown, but 5 energy does not
        // cover the cost, so neither energy nor cool-down may change.
        const bool stabbed = c.shown && c.energy >= stab->energyCost;
        EXPECT_EQ(own->energy, stabbed ? c.energy - stab->energyCost : c.energy);
        EXPECT_EQ(stab->stabbingCD > 0, stabbed);
        // The cases share one toddler. A cool-down left by the second case could otherwise hold
        // back the later ones and hide the reason they are meant to test.
        stab->stabbingCD = 0;
        stab->canStab = false;
    }
    EXPECT_TRUE(m.log(kToddlerPeer).Contains("stabbed the elder in the back"));
    EXPECT_FALSE(m.log(kElderPeer).Contains("stabbed the elder in the back"));
}

}  // namespace
}  // namespace kw
