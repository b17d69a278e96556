// Aimed weapons in a three-peer match of the match test level: a hosting toddler, the elder's client and a
// toddler's client. The elder's client sprays and tases the client toddler, the client toddler shoots the
// crossbow, throws a grenade and a knife and breaks a molotov; every peer must see the same falls, drops, removals, bolts and blasts, and
// the server must refuse what a client claims of a weapon it does not hold, has emptied or cannot reach with.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "items/BoltStickScript.h"
#include "items/Crossbow.h"
#include "items/Grenade.h"
#include "items/KnifeScript.h"
#include "items/BreakableObject.h"
#include "items/Molotov.h"
#include "items/ThrowableObject.h"
#include "items/ShootableObject.h"
#include "items/Taser.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/PlayerTaskController.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneLoader.h"
#include "characters/FallAnimationController.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// These numbers also index the per-peer arrays below, and they follow the order of the three
// entries given to OnlineMatch.
constexpr int kHost = 0, kElder = 1, kToddler = 2;

// Shared set-up and helpers of the weapon tests. The three player names are empty until Release
// has run, and they serve as the player ids on every peer.
struct WeaponMatch {
    OnlineMatch m{{"0", "1", "0"}};
    std::string host, elder, toddler;

    // Returns early when the match does not run, before any player is looked up. Otherwise the
    // names are filled in first and the result of the release is handed back at the end.
    bool Release() {
        m.level = "MatchTestLevel";
        if (!m.Run(3)) return false;
        bool ok = m.StepUntilReleased();
        host = Local(kHost)->gameObject()->name();
        elder = Local(kElder)->gameObject()->name();
        toddler = Local(kToddler)->gameObject()->name();
        // Out of the way of every shot below.
        Place(host, Vector3(-14, 0, 14), 0);
        return ok;
    }
    ItemManagerScript* Local(int i) {
        return m.On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    ItemManagerScript* Copy(int i, const std::string& id) {
        return m.On(i, [&] { return GameManager::FindPlayerByID(id); });
    }
    InputSystem& Keys(int i) { return m.world(i).System<InputSystem>(); }

    // The registry key of the level's item carrying `type`.
    std::string Item(const std::string& type) {
        return m.On(kHost, [&] {
            for (const auto& e : GameManager::itemsList())
                if (Component* c = e.value.get())
                    if (Component* item = c->gameObject()->GetComponent(type); item && item->typeName() == type) return e.key;
            return std::string();
        });
    }
    // Gives null both when the item has left peer i's registry and when it carries no T. The
    // pointer belongs to that peer's world and dangles once the weapon is destroyed, so tests that
    // outlive their weapon keep a Handle instead.
    template <class T>
    T* Weapon(int i, const std::string& key) {
        return m.On(i, [&]() -> T* {
            Component* c = GameManager::Lookup(GameManager::itemsList(), key);
            return c ? c->GetComponent<T>() : nullptr;
        });
    }
    // Player `id` stands at `p` turned `yaw` degrees on every peer, its capsule kept there.
    void Place(const std::string& id, Vector3 p, float yaw) {
        // The copies are set one by one, not synchronised from the owner, and their bodies stay
        // kinematic, so a placed player is still there when a later shot is aimed.
        for (int i = 0; i < 3; ++i)
            m.On(i, [&] {
                ItemManagerScript* player = GameManager::FindPlayerByID(id);
                Quaternion q = Quaternion::Euler(0, yaw, 0);
                if (Rigidbody* body = player->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
                player->transform()->SetPosition(p);
                player->transform()->SetRotation(q);
                player->PM->Teleport(p, q, true);
            });
        m.mp.Step(10);
    }
    // Peer `i`'s player takes the item the way its interaction does and holds it on every peer.
    bool Take(int i, const std::string& key) {
        ItemManagerScript* player = Local(i);
        m.On(i, [&] { player->SendCommand("CmdPickUpObject", key, player->gameObject()->name()); });
        // Held means that the item has a parent on all three peers and that the taker's own
        // machine has it as equipped. Waiting for the other peers matters because the server
        // checks who holds a weapon before it accepts a shot.
        bool held = m.mp.StepUntil(
            [&] {
                for (int k = 0; k < 3; ++k)
                    if (!m.On(k, [&] {
                            Component* c = GameManager::Lookup(GameManager::itemsList(), key);
                            return c && c->transform()->parent();
                        }))
                        return false;
                return player->equippedItem.get() != nullptr;
            },
            100);
        m.mp.Step(20);  // the hand pose is confirmed
        return held;
    }
    // Peer i's camera, held still at `from` looking at `at`.
    void AimCamera(int i, Vector3 from, Vector3 at) {
        // The orbit controller is switched off so that it cannot turn the camera away again, and
        // the position is set before LookAt because the direction depends on it.
        m.On(i, [&] {
            Camera* c = Local(i)->cam.get();
            if (auto* orbit = c->GetComponent<OrbitCameraController>()) orbit->SetEnabled(false);
            c->transform()->SetPosition(from);
            c->transform()->LookAt(at);
        });
    }
    Vector3 Hips(int i, const std::string& id) {
        return m.On(i, [&] { return Copy(i, id)->HipRagdoll()->transform()->position(); });
    }
    // One peer that still lists the item is enough for false, so true means the removal has
    // reached everybody.
    bool Gone(const std::string& key) {
        for (int i = 0; i < 3; ++i)
            if (m.On(i, [&] { return GameManager::Contains(GameManager::itemsList(), key); })) return false;
        return true;
    }
    // Needs the item without a parent and the holder's copy with empty hands on all three peers.
    // An item already out of the registry counts as let go, so a destroyed weapon passes as well.
    bool DroppedEverywhere(const std::string& key, const std::string& holder) {
        for (int i = 0; i < 3; ++i)
            if (m.On(i, [&] {
                    Component* c = GameManager::Lookup(GameManager::itemsList(), key);
                    return (c && c->transform()->parent()) || Copy(i, holder)->equippedItem.get();
                }))
                return false;
        return true;
    }
};

// Counts the falls that start for one player on every peer: a fall starts when it becomes active or when
// its clock goes back to zero.
struct FallCounter {
    WeaponMatch& w;
    std::string id;
    int starts[3] = {0, 0, 0};
    // The state at the previous sample. A new counter starts with false, so a fall already under
    // way when counting begins is counted as a start.
    bool active[3] = {false, false, false};
    float time[3] = {0, 0, 0};

    void Sample() {
        for (int i = 0; i < 3; ++i)
            w.m.On(i, [&] {
                auto* fall = dynamic_cast<FallAnimationController*>(w.Copy(i, id)->fallAnimController.get());
                PuppetFallBehaviour* b = fall ? fall->FallBehaviour() : nullptr;
                if (!b) return;
                // With a clock of 0.30 at one sample and 0.02 at the next, the fall began anew and
                // counts, although it was active both times. Two restarts between samples would
                // count as one, which is why Step samples after every single frame.
                if (b->isActive() && (!active[i] || b->activeTime() < time[i])) ++starts[i];
                active[i] = b->isActive();
                time[i] = b->activeTime();
            });
    }
    // The callback runs before the frame is stepped, so it sees the state that the previous frame
    // left.
    void Step(int frames, const std::function<void(int)>& each = {}) {
        for (int f = 0; f < frames; ++f) {
            if (each) each(f);
            w.m.mp.Step(1);
            Sample();
        }
    }
};

// The elder and the client toddler face each other `gap` metres apart; the elder's camera looks over her
// shoulder at him.
void FaceOff(WeaponMatch& w, float gap) {
    // A gap of 2.2 puts the toddler at z = 6.2, turned by 180 degrees to look back at her. The
    // camera comes last because it aims at his hips, which must already be in place.
    w.Place(w.elder, Vector3(10, 0, 4), 0);
    w.Place(w.toddler, Vector3(10, 0, 4 + gap), 180);
    w.AimCamera(kElder, Vector3(10, 1.7f, 1.5f), w.Hips(kElder, w.toddler));
}

// Holds the spray on the toddler until it runs dry. The time it stays in her hand must match its
// ammunition in seconds, and the whole stream may start only one fall on each peer.
TEST(Weapons, TheSprayCountsSecondsMacesAFacingToddlerOnceEverywhereAndIsDroppedAndDestroyedWhenEmpty) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string spray = w.Item("ShootableObject");
    ASSERT_FALSE(spray.empty());
    FaceOff(w, 2.2f);
    ASSERT_TRUE(w.Take(kElder, spray));
    ShootableObject* own = w.Weapon<ShootableObject>(kElder, spray);
    ASSERT_NE(own, nullptr);
    // The nozzle points at the toddler.
    Vector3 target = w.Hips(kElder, w.toddler);
    w.m.On(kElder, [&] {
        own->transform()->SetRotation(Quaternion::LookRotation(target - own->transform()->position()));
    });
    // The ammunition is copied and a Handle taken while the spray still exists. It is destroyed
    // during the loop below, after which the raw pointer must not be used.
    const float full = own->maxAmmo;
    Handle<ShootableObject> held = own;
    FallCounter falls{w, w.toddler};
    w.Keys(kElder).PressKey(KeyCode::Mouse1);
    falls.Step(2);
    w.Keys(kElder).PressKey(KeyCode::Mouse0);
    int sprayed = 0;
    // Counts the frames in which the spray is still in her hand. Times the frame length this gives
    // the spraying time: 250 frames of 0.02 s would be 5 s. The 400 frames are the upper limit and
    // must also cover the drop and the removal.
    falls.Step(400, [&](int) {
        if (w.m.On(kElder, [&] { return held && held->transform()->parent() != nullptr; })) ++sprayed;
    });
    w.Keys(kElder).ReleaseAllKeys();
    // Seconds of spraying at the fixed step, within two frames.
    float step = w.m.On(kElder, [] { return Time::deltaTime(); });
    EXPECT_NEAR(sprayed * step, full, 3 * step);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(falls.starts[i], 1) << "peer " << i;
    EXPECT_TRUE(w.Gone(spray));
    // The server refuses to remove a weapon that still has ammunition, so no refusal here shows
    // that it, too, counted the spray as empty.
    EXPECT_FALSE(w.m.log(kHost).Contains("refused CmdDestroyObject"));
    EXPECT_EQ(w.Local(kElder)->equippedItem.get(), nullptr);
}

// Three charges are fired at a toddler who goes down at the first. Each release must cost one
// charge, yet only one fall may start, and the taser leaves her hand only some time after the
// third.
TEST(Weapons, TheTaserSpendsOneChargePerReleaseTasesOnceAndDropsAfterItsLastCharge) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string taser = w.Item("Taser");
    ASSERT_FALSE(taser.empty());
    FaceOff(w, 4.0f);
    ASSERT_TRUE(w.Take(kElder, taser));
    // A Handle, because the taser is destroyed before the test ends.
    Handle<Taser> own = w.Weapon<Taser>(kElder, taser);
    ASSERT_NE(own.get(), nullptr);
    ASSERT_EQ(own->ammo, 3.0f);
    FallCounter falls{w, w.toddler};
    w.Keys(kElder).PressKey(KeyCode::Mouse1);
    falls.Step(2);
    for (int shot = 1; shot <= 3; ++shot) {
        w.Keys(kElder).PressKey(KeyCode::Mouse0);
        falls.Step(2);
        // The charge goes out on the release of the button, so the ammunition is read after it: 2,
        // 1 and then 0. Even at 0 the taser is still in her hand at this point.
        w.Keys(kElder).ReleaseKey(KeyCode::Mouse0);
        falls.Step(2);
        EXPECT_EQ(own->ammo, 3.0f - shot) << "after shot " << shot;
        EXPECT_TRUE(w.m.On(kElder, [&] { return own->transform()->parent() != nullptr; })) << "after shot " << shot;
        falls.Step(30);
    }
    // Leaves time for the drop and the removal that follow the last charge.
    falls.Step(120);
    w.Keys(kElder).ReleaseAllKeys();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(falls.starts[i], 1) << "peer " << i;
    // The later charges found the toddler down: the server let them fall through.
    EXPECT_TRUE(w.m.log(kHost).Contains("refused CmdSyncAnimationEffect"));
    EXPECT_TRUE(w.DroppedEverywhere(taser, w.elder) || w.Gone(taser));
    EXPECT_TRUE(w.Gone(taser));
    EXPECT_FALSE(w.m.log(kHost).Contains("refused CmdDestroyObject"));
}

// Leaves out inactive bolts and those about to be destroyed. The callers compare with an earlier
// count, so bolts that were there before a shot do not disturb the result.
int Bolts(OnlineMatch& m, int i) {
    return m.On(i, [] {
        int n = 0;
        for (GameObject* go : World::Current()->objects())
            if (go && go->GetComponent<BoltStickScript>() && !go->destroyPending() && go->activeInHierarchy()) ++n;
        return n;
    });
}

// The toddler shoots along +z at a height of 1.2 m into the north wall. The bolt has to appear and
// stick on each peer, and a further shot needs a reload.
TEST(Weapons, ACrossbowBoltFliesOnEveryPeerAndSticksInTheWallOneBoltPerReload) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string crossbow = w.Item("Crossbow");
    ASSERT_FALSE(crossbow.empty());
    // The elder goes to the opposite corner, so the bolt's line to the wall is free.
    w.Place(w.elder, Vector3(-14, 0, -14), 0);
    w.Place(w.toddler, Vector3(10, 0, 12), 0);
    ASSERT_TRUE(w.Take(kToddler, crossbow));
    w.AimCamera(kToddler, Vector3(10, 1.2f, 11), Vector3(10, 1.2f, 20));
    int before[3];
    for (int i = 0; i < 3; ++i) before[i] = Bolts(w.m, i);
    w.Keys(kToddler).PressKey(KeyCode::Mouse1);
    w.m.mp.Step(2);
    w.Keys(kToddler).PressKey(KeyCode::Mouse0);
    w.m.mp.Step(2);
    w.Keys(kToddler).ReleaseKey(KeyCode::Mouse0);
    w.m.mp.Step(90);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bolts(w.m, i), before[i] + 1);
        w.m.On(i, [&] {
            // After 90 frames the bolt must have come to rest: a kinematic body on layer 4 near z
            // = 19.8, just short of the wall's face at 20.
            for (GameObject* go : World::Current()->objects()) {
                if (!go || !go->GetComponent<BoltStickScript>() || !go->activeInHierarchy()) continue;
                EXPECT_TRUE(go->GetComponent<Rigidbody>()->isKinematic());
                EXPECT_EQ(go->layer(), 4);
                EXPECT_NEAR(go->transform()->position().z, 19.8f, 0.5f);
            }
        });
    }
    // Unloaded: a second release fires nothing and asks for the reload key.
    w.Keys(kToddler).PressKey(KeyCode::Mouse0);
    w.m.mp.Step(2);
    w.Keys(kToddler).ReleaseKey(KeyCode::Mouse0);
    w.m.mp.Step(30);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bolts(w.m, i), before[i] + 1) << "peer " << i;
    // Taken from the shooter's own level manager, because the prompt belongs to the player who has
    // to reload.
    Text* prompt = w.m.On(kToddler, [] {
        return LevelManager::instance()->transform()->Find("Canvas/ReloadPrompt")->gameObject()->GetComponent<Text>();
    });
    EXPECT_TRUE(prompt->gameObject()->activeSelf());
    EXPECT_EQ(prompt->text, "Press R to reload");
    // The reload hides it; the next release shoots again.
    w.Keys(kToddler).ReleaseKey(KeyCode::Mouse1);
    w.Keys(kToddler).PressKey(KeyCode::R);
    w.m.mp.Step(2);
    w.Keys(kToddler).ReleaseKey(KeyCode::R);
    // These frames must cover the whole reload. The prompt is checked before the next shot, so a
    // reload that does not finish fails here and not only in the bolt count.
    w.m.mp.Step(60);
    EXPECT_FALSE(prompt->gameObject()->activeSelf());
    w.Keys(kToddler).PressKey(KeyCode::Mouse1);
    w.m.mp.Step(2);
    w.Keys(kToddler).PressKey(KeyCode::Mouse0);
    w.m.mp.Step(2);
    w.Keys(kToddler).ReleaseKey(KeyCode::Mouse0);
    w.m.mp.Step(60);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bolts(w.m, i), before[i] + 2) << "peer " << i;
    w.Keys(kToddler).ReleaseAllKeys();
}

// Sends commands directly, past the checks that a weapon makes on its own machine, so that only
// the server can stop them. Every refusal must be logged with its reason and must leave no fall,
// no bolt and no removed weapon behind.
TEST(Weapons, ShotsHitsAndRemovalsAClientCouldNotHaveMadeAreRefused) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string taser = w.Item("Taser"), spray = w.Item("ShootableObject"), crossbow = w.Item("Crossbow");
    FaceOff(w, 4.0f);
    // The sender is a peer index and send runs on that peer. The refusal is a part of the host's
    // log line, so rewording a server message means changing it here as well.
    struct Case {
        const char* what;
        int sender;
        std::function<void(WeaponMatch&, ItemManagerScript*)> send;
        const char* refusal;
    };
    // The inner lambda copies name and duration, because it is stored in the case table and runs
    // long after this call has returned.
    auto effect = [](const char* name, float duration) {
        return [name, duration](WeaponMatch& w, ItemManagerScript* p) { p->PlayAnimationEffect(name, duration, w.toddler); };
    };
    // These cases need empty hands and must therefore run before anybody takes a weapon.
    const std::vector<Case> unarmed = {
        {"a tasing with empty hands", kElder, effect("IsTased", 4.0f), "it holds no weapon"},
        {"the spray's removal by a player who never held it", kElder,
         [&](WeaponMatch&, ItemManagerScript* p) { p->DestroyObject(spray); }, "never held"},
        {"the spray's particle by a player who does not hold it", kElder,
         [&](WeaponMatch&, ItemManagerScript* p) { p->IsParticleActive(true, spray); }, "does not hold"},
        {"a bolt from a crossbow nobody holds", kToddler,
         [&](WeaponMatch& w, ItemManagerScript* p) {
             // A velocity of 20 is the one also used for the first of the two quick bolts at the
             // end, so the missing crossbow is the reason for the refusal, not the speed.
             p->PTC()->SendCommand("CmdShootCrossbowBolt", w.toddler, crossbow, Vector3(0, 0, 20));
         },
         "does not hold"},
    };
    // Here the elder holds the taser and the toddler the crossbow, so the refusal has to come from
    // the claimed effect, duration, ammunition or speed.
    const std::vector<Case> armed = {
        {"macing with the taser", kElder, effect("IsMaced", 4.0f), "does not cause IsMaced"},
        {"a tasing of its own length", kElder, effect("IsTased", 25.0f), "duration"},
        {"a tasing of NaN seconds", kElder, effect("IsTased", std::nanf("")), "duration"},
        {"the loaded taser's removal", kElder, [&](WeaponMatch&, ItemManagerScript* p) { p->DestroyObject(taser); },
         "still has ammunition"},
        {"a bolt faster than the crossbow shoots", kToddler,
         [&](WeaponMatch& w, ItemManagerScript* p) {
             p->PTC()->SendCommand("CmdShootCrossbowBolt", w.toddler, crossbow, Vector3(0, 0, 150));
         },
         "faster than"},
        {"a bolt of NaN velocity", kToddler,
         [&](WeaponMatch& w, ItemManagerScript* p) {
             // NaN makes every ordered comparison false, so a plain test for too high a speed
             // would let it through. It has its own refusal, told apart from the bolt that is
             // merely too fast.
             p->PTC()->SendCommand("CmdShootCrossbowBolt", w.toddler, crossbow, Vector3(std::nanf(""), 0, 0));
         },
         "not a finite speed"},
    };
    auto run = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            FallCounter falls{w, w.toddler};
            int bolts = Bolts(w.m, kHost);
            // Only lines logged after this point count. Two of the cases look for the same word,
            // duration, and the second could otherwise pass on the refusal of the first.
            size_t from = w.m.log(kHost).lines().size();
            ItemManagerScript* sender = w.Local(c.sender);
            w.m.On(c.sender, [&] { c.send(w, sender); });
            // Six frames let the command reach the host and give any wrongly accepted effect time
            // to show on the other peers before the counts are checked.
            falls.Step(6);
            bool logged = false;
            for (size_t k = from; k < w.m.log(kHost).lines().size(); ++k)
                logged |= w.m.log(kHost).lines()[k].text.find(c.refusal) != std::string::npos;
            EXPECT_TRUE(logged) << "no refusal naming '" << c.refusal << "'";
            for (int i = 0; i < 3; ++i) EXPECT_EQ(falls.starts[i], 0) << "peer " << i;
            EXPECT_EQ(Bolts(w.m, kHost), bolts);
            EXPECT_FALSE(w.Gone(spray) || w.Gone(taser));
        }
    };
    run(unarmed);
    // Only now are the weapons taken. The taser must stay loaded up to here, or the removal case
    // would no longer meet the refusal for remaining ammunition.
    ASSERT_TRUE(w.Take(kElder, taser));
    ASSERT_TRUE(w.Take(kToddler, crossbow));
    run(armed);
    // Behind the ledge the toddler is out of the taser's line.
    w.Place(w.elder, Vector3(-10, 0, -10), 0);
    // Turned to each other and 8 m apart, with the same effect and duration as an ordinary tasing,
    // so the refusal comes from where they stand.
    w.Place(w.toddler, Vector3(-10, 0, -2), 180);
    run({{"a tasing through the ledge", kElder, effect("IsTased", 4.0f), "out of"}});
    // Two bolts within one reload: the second is refused.
    ItemManagerScript* shooter = w.Local(kToddler);
    // Both commands leave without a frame between them, so no reload can pass before the server
    // handles the second one.
    w.m.On(kToddler, [&] {
        shooter->PTC()->SendCommand("CmdShootCrossbowBolt", w.toddler, crossbow, Vector3(0, 0, 20));
        shooter->PTC()->SendCommand("CmdShootCrossbowBolt", w.toddler, crossbow, Vector3(0, 0, 20));
    });
    w.m.mp.Step(6);
    EXPECT_TRUE(w.m.log(kHost).Contains("was not reloaded since its last bolt"));
}

// Follows a real throw from the key press to the blast. The elder and the thrower stand 2.5 m
// apart, so the blast catches both, while the host's toddler must stay on his feet on all three
// peers.
TEST(Weapons, AThrownGrenadeArmsAtItsFirstContactAndFlingsEveryPlayerInItsRadiusOnEveryPeer) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string grenade = w.Item("Grenade");
    ASSERT_FALSE(grenade.empty());
    w.Place(w.toddler, Vector3(10, 0, 4), 0);
    w.Place(w.elder, Vector3(10, 0, 6.5f), 180);
    ASSERT_TRUE(w.Take(kToddler, grenade));
    w.AimCamera(kToddler, Vector3(10, 1.5f, 2.5f), w.Hips(kToddler, w.elder));
    // Radius and damage are read before the throw, because the grenade no longer exists when they
    // are needed.
    float radius = w.Weapon<Grenade>(kHost, grenade)->radius;
    float blastDamage = w.Weapon<Grenade>(kHost, grenade)->damage;
    // Who was knocked down on which peer; the hosting toddler stands far outside the radius.
    std::map<std::string, int> downOn[3];
    // Counts the frames in which a player's puppet is out of its standing state, not separate
    // falls. A player who never went down has no entry, and the map then yields 0.
    auto sample = [&] {
        for (int i = 0; i < 3; ++i)
            for (const std::string& id : {w.host, w.elder, w.toddler})
                if (w.m.On(i, [&] { return w.Copy(i, id)->Puppet()->state() != PuppetBalanceBehaviour::State::Puppet; }))
                    ++downOn[i][id];
    };
    w.Keys(kToddler).PressKey(KeyCode::Mouse0);
    w.m.mp.Step(30);
    // The release after 30 held frames makes the throw.
    w.Keys(kToddler).ReleaseKey(KeyCode::Mouse0);
    bool gone = false;
    for (int f = 0; f < 400 && !gone; ++f) {
        w.m.mp.Step(1);
        // Sampled before the check for removal, so the frame in which the grenade disappears is
        // still included.
        sample();
        gone = w.Gone(grenade);
    }
    EXPECT_TRUE(gone);
    // Only the elder is hurt, once, however many of her colliders were in the blast.
    int blasts = 0;
    // Builds the text the way the server logs it, with FloatToText for the number, since a
    // differently formatted number would match nothing and leave the count at 0.
    for (const auto& line : w.m.log(kHost).lines())
        if (line.text.find(w.elder + " takes " + FloatToText(blastDamage) + " damage") != std::string::npos) ++blasts;
    EXPECT_EQ(blasts, 1);
    // The thrower is flung by his own grenade, as the checks below show, but takes no damage from
    // it.
    EXPECT_FALSE(w.m.log(kHost).Contains(w.toddler + " takes"));
    Vector3 far = w.m.On(kHost, [&] { return w.Copy(kHost, w.host)->transform()->position(); });
    // Guards the set-up of the test: the host's toddler is about 25.6 m from (10, 0, 5), the spot
    // between the other two. If the radius grew close to that, his staying up would no longer mean
    // anything.
    ASSERT_GT((far - Vector3(10, 0, 5)).magnitude(), radius + 2);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(downOn[i][w.elder], 0);
        EXPECT_GT(downOn[i][w.toddler], 0);
        EXPECT_EQ(downOn[i][w.host], 0);
    }
}

// Drives the throw on the host alone and varies speed and target. A knife that sticks becomes
// kinematic; one that bounces off stays a moving body, and neither may end up past the face it
// hit.
TEST(Weapons, AThrownKnifeSticksInAWallAboveItsSpeedAndBouncesOffSlowerOrFromAnItem) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string knife = w.Item("KnifeScript");
    ASSERT_FALSE(knife.empty());
    struct Case {
        const char* what;
        Vector3 from;
        float speed;
        bool sticks;
        float stopsBeforeZ;  // the knife never passes the face it hit
    };
    // The north wall's face is at z = 20; the television stands at (5, 0.25, -1.5).
    const Case cases[] = {
        {"fast into the wall", Vector3(0, 1.5f, 18.5f), 12.0f, true, 20.1f},
        {"slow into the wall", Vector3(0, 1.5f, 18.5f), 4.0f, false, 20.1f},
        {"fast into the television", Vector3(5, 0.3f, -3.0f), 12.0f, false, -1.15f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 dir(0, 0, 1);
        w.m.On(kHost, [&] {
            auto* item = w.Weapon<ThrowableObject>(kHost, knife);
            Rigidbody* body = item->GetComponent<Rigidbody>();
            // The same knife serves all cases, and the first one leaves it kinematic in the wall,
            // so it must be freed before it can fly again.
            body->SetIsKinematic(false);
            item->gameObject()->SetLayer(4);
            item->transform()->SetPosition(c.from);
            item->ThrowItem(dir, 10.0f, 10.0f, 20.0f);
            // Set after ThrowItem so that it replaces the speed of the throw and the knife flies
            // at exactly the speed of the case.
            body->SetVelocity(dir * c.speed);
        });
        // The wall is 1.5 m away: 12 m/s covers that in about 0.13 s and 4 m/s in about 0.38 s, so
        // both knives arrive well within these frames.
        w.m.mp.Step(40);
        w.m.On(kHost, [&] {
            auto* item = w.Weapon<ThrowableObject>(kHost, knife);
            EXPECT_EQ(item->GetComponent<Rigidbody>()->isKinematic(), c.sticks);
            EXPECT_LT(item->transform()->position().z, c.stopsBeforeZ);
            if (c.sticks) {
                EXPECT_EQ(item->gameObject()->layer(), 4);
                EXPECT_NEAR(item->transform()->position().z, 20.0f, 0.4f);
            }
        });
    }
}

// The bottle breaks on each peer separately. Both players 1.5 m from it must catch fire on all
// three peers, the distant host on none, and the flames must be gone when their time is up.
TEST(Weapons, ABrokenMolotovSetsEveryPlayerWithinItsReachOnFireOnEveryPeerAndBurnsOut) {
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string molotovBottle;
    w.m.On(kHost, [&] {
        for (const auto& e : GameManager::itemsList())
            if (Component* c = e.value.get(); c && c->GetComponentInChildren<Molotov>()) molotovBottle = e.key;
    });
    ASSERT_FALSE(molotovBottle.empty());
    // Read first, because both players are placed relative to the bottle.
    Vector3 at = w.m.On(kHost, [&] { return w.Weapon<BreakableObject>(kHost, molotovBottle)->transform()->position(); });
    w.Place(w.elder, at + Vector3(0, 0, 1.5f), 0);
    w.Place(w.toddler, at + Vector3(1.5f, 0, 0), 90);
    FallCounter elderFalls{w, w.elder}, toddlerFalls{w, w.toddler}, hostFalls{w, w.host};
    // Taken while the bottle is whole, since it sets how long the test waits for the flames to go
    // out.
    float duration = w.m.On(kHost, [&] {
        return w.Weapon<BreakableObject>(kHost, molotovBottle)->GetComponentInChildren<Molotov>()->effectDuration;
    });
    // Every peer breaks its own bottle, on the floor.
    for (int i = 0; i < 3; ++i)
        w.m.On(i, [&] {
            // Looked up inside the loop because each peer has its own world and its own floor
            // object.
            GameObject* floor = nullptr;
            for (GameObject* go : World::Current()->objects())
                if (go && go->name() == "Floor") floor = go;
            w.Weapon<BreakableObject>(i, molotovBottle)->ForceBreakObject(floor);
        });
    // The frame is stepped once and all three counters sample it. FallCounter's own Step would
    // advance the match once per counter, and the others would miss those frames.
    for (int f = 0; f < 20; ++f) {
        w.m.mp.Step(1);
        elderFalls.Sample();
        toddlerFalls.Sample();
        hostFalls.Sample();
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(elderFalls.starts[i], 1);
        EXPECT_GE(toddlerFalls.starts[i], 1);
        EXPECT_EQ(hostFalls.starts[i], 0);
        auto* fall = dynamic_cast<FallAnimationController*>(w.Copy(i, w.toddler)->fallAnimController.get());
        ASSERT_NE(fall, nullptr);
        // The state name tells a fall caused by fire from any other fall, which the count of
        // starts cannot do.
        EXPECT_EQ(w.m.On(i, [&] { return fall->FallBehaviour()->stateName; }), "OnFire");
    }
    auto burning = [&](int i) {
        return w.m.On(i, [&] {
            int n = 0;
            for (GameObject* go : World::Current()->objects())
                if (go && !go->destroyPending() && go->GetComponent<Molotov>()) ++n;
            return n;
        });
    };
    float step = w.m.On(kHost, [] { return Time::deltaTime(); });
    // Turns the duration into whole frames plus a margin: 5 s at 0.02 s would be 250 + 5. The 20
    // frames already sampled come on top.
    w.m.mp.Step(static_cast<int>(duration / step) + 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(burning(i), 0) << "peer " << i;
}

// On the host's physics: a bolt stuck in the north wall, then a second one shot along the same line into its
// tail. The second one sticks in nothing afterwards: it drops as a plain body.
TEST(Weapons, ABoltThatHitsAnotherBoltKeepsFlyingAsAPlainBody) {
    // Both bolts are made and shot on the host only, so this is about its physics and not about
    // what the other peers see.
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    auto shoot = [&](Vector3 from) {
        return w.m.On(kHost, [&] {
            GameObject* go = World::Current()->Instantiate(Resources::Load("Items/CrossbowBolt"), from, Quaternion::identity());
            auto* bolt = go->GetComponent<BoltStickScript>();
            bolt->OnShot(Vector3(0, 0, 10), w.host);
            return Handle<BoltStickScript>(bolt);
        });
    };
    // From z = 18.5 at 10 m/s the bolt needs roughly 0.13 s to the wall, so 40 frames are enough
    // for it to stick.
    Handle<BoltStickScript> first = shoot(Vector3(12, 1.2f, 18.5f));
    w.m.mp.Step(40);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->GetComponent<Rigidbody>()->isKinematic());
    Vector3 stuck = first->transform()->position();
    EXPECT_NEAR(stuck.z, 19.8f, 0.3f);
    // Starts 0.6 m in front of the stuck bolt and flies along the same line, so it meets that bolt
    // before the wall.
    Handle<BoltStickScript> second = shoot(stuck - Vector3(0, 0, 0.6f));
    w.m.mp.Step(100);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->GetComponent<Rigidbody>()->isKinematic());
    EXPECT_FALSE(second->isShot);
    // Having dropped more than half a metre shows that it really fell and is not hanging behind
    // the first bolt. The first must not have moved by more than a millimetre.
    EXPECT_LT(second->transform()->position().y, stuck.y - 0.5f);
    EXPECT_TRUE(first->GetComponent<Rigidbody>()->isKinematic());
    EXPECT_LT((first->transform()->position() - stuck).magnitude(), 1e-3f);
}

// A thrown knife that reaches a body fast enough sticks in the bone of the part it entered; one that entered
// far from that bone's origin snaps onto it; a slow one stays loose.
TEST(Weapons, AThrownKnifeSticksInTheBoneOfTheBodyPartItEnters) {
    // Reports the hit to the knife by hand, so the collider and the distance to the bone are
    // exactly those of the case and do not depend on a flight.
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    std::string knife = w.Item("KnifeScript");
    ASSERT_FALSE(knife.empty());
    w.Place(w.toddler, Vector3(10, 0, 4), 0);
    struct Case {
        const char* what;
        float speed;
        Vector3 offset;  // of the knife from the hips bone as it enters
        bool sticks, snaps;
        bool ofAPlayer = true;  // the collider reported is the hips', else the floor's (no player's)
    };
    // The first two cases differ only in distance, 0.3 m against 1.2 m, and only the far one snaps
    // to the bone. The last one sticks without a player, so it must not get a bone as its parent.
    const Case cases[] = {
        {"fast, near the bone", 12.0f, Vector3(0, 0, -0.3f), true, false},
        {"fast, far from the bone", 12.0f, Vector3(0, 0, -1.2f), true, true},
        {"slow", 3.0f, Vector3(0, 0, -0.3f), false, false},
        {"fast, into a collider of no player", 12.0f, Vector3(0, 0, -0.3f), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.m.On(kHost, [&] {
            auto* item = w.Weapon<ThrowableObject>(kHost, knife);
            Rigidbody* body = item->GetComponent<Rigidbody>();
            // Undoes what the previous case may have left: a bone as parent, a disabled collider
            // and a kinematic body.
            item->transform()->SetParent(nullptr, true);
            if (Collider* own = item->GetComponent<Collider>()) own->SetEnabled(true);
            body->SetIsKinematic(false);
            // Up in the air, where its flight for a frame touches nothing.
            item->transform()->SetPosition({-10, 8, 0});
            // The knife gets its speed here and flies for one frame before it is moved to the
            // body, so it still has that speed when the hit is reported.
            body->SetVelocity(Vector3(0, 0, c.speed));
        });
        w.m.mp.Step(1);
        w.m.On(kHost, [&] {
            auto* item = w.Weapon<ThrowableObject>(kHost, knife);
            KnifeScript* script = item->GetComponent<KnifeScript>();
            Rigidbody* body = item->GetComponent<Rigidbody>();
            RagdollMuscle* hips = w.Copy(kHost, w.toddler)->HipRagdoll();
            // The knife is expected on the transform that the hip muscle has as its target, not on
            // the muscle itself, although the collider reported belongs to the muscle.
            Transform* bone = hips->target.get();
            ASSERT_NE(bone, nullptr);
            item->transform()->SetPosition(bone->position() + c.offset);
            Vector3 before = item->transform()->position();
            Collider* hit = hips->gameObject()->GetComponent<Collider>();
            if (!c.ofAPlayer)
                for (GameObject* go : World::Current()->objects())
                    if (go && go->name() == "Floor") hit = go->GetComponent<Collider>();
            script->ItemScript_OnCollisionEvent(hit);
            EXPECT_EQ(body->isKinematic(), c.sticks);
            EXPECT_EQ(item->transform()->parent() == bone, c.sticks && c.ofAPlayer);
            if (!c.ofAPlayer) {
                EXPECT_EQ(item->transform()->parent(), nullptr);
                EXPECT_FALSE(item->GetComponent<Collider>()->enabled());
            }
            if (c.sticks && c.snaps) {
                EXPECT_LT(item->transform()->localPosition().magnitude(), 1e-4f);
            }
            // Without a snap the knife has to stay where it entered, even when it gets a new
            // parent; the tolerance is a millimetre.
            if (!c.snaps) {
                EXPECT_LT((item->transform()->position() - before).magnitude(), 1e-3f);
            }
        });
    }
}

// Molotovs of the server's own, broken on its floor (the level's molotov on every peer is above): the elder 4.3 m away burns and takes the
// damage ticks; the toddler 5.8 m away does not burn. The ticks come once a damage-tick interval, end when
// they run out, when the flames go out, or when the match ends.
TEST(Weapons, AMolotovBurnsWithinItsReachAndItsTicksEndWithTheTicksTheFlamesOrTheMatch) {
    // Uses fresh bottles on the host so that the number of ticks and the length of the flames can
    // be chosen per case. The ticks are counted from the damage lines in the host's log.
    WeaponMatch w;
    ASSERT_TRUE(w.Release());
    const Vector3 at(10, 0.1f, 0);
    w.Place(w.elder, at + Vector3(4.3f, 0, 0), 270);
    w.Place(w.toddler, at + Vector3(0, 0, 5.8f), 0);
    struct Case {
        const char* what;
        int ticks;
        float flames;
        float leaveAfter;  // the match ends this long after the break (0: it goes on)
        int expected;
    };
    // Ticks come at 0, 1, 2 s and so on. Flames of 2.5 s therefore allow three of the twenty, and
    // a match that ends after 1.5 s allows two. That case has to stay last, because it ends the
    // match the others need.
    const Case cases[] = {
        {"three ticks", 3, 5.0f, 0, 3},
        {"more ticks than the flames last", 20, 2.5f, 0, 3},
        {"the match ends while it burns", 20, 10.0f, 1.5f, 2},
    };
    const std::string tick = w.elder + " takes 5 damage";
    // Counts from a given log line onwards, so that the ticks of earlier bottles are left out.
    auto ticks = [&](size_t from) {
        int n = 0;
        const auto& lines = w.m.log(kHost).lines();
        for (size_t k = from; k < lines.size(); ++k)
            if (lines[k].text.find(tick) != std::string::npos) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.m.On(kHost, [&] {
            GameObject* made = World::Current()->Instantiate(Resources::Load("Items/Molotov"), at, Quaternion::identity());
            // Keeps the bottle where it was made, so that the search below finds it within 0.3 m
            // of that spot.
            made->GetComponent<Rigidbody>()->SetIsKinematic(true);
        });
        w.m.mp.Step(5);
        FallCounter elderFalls{w, w.elder}, toddlerFalls{w, w.toddler};
        // Marked before the break because the first tick comes with it.
        size_t from = w.m.log(kHost).lines().size();
        w.m.On(kHost, [&] {
                BreakableObject* bottle = nullptr;
                GameObject* floor = nullptr;
                for (GameObject* go : World::Current()->objects()) {
                    if (!go || go->destroyPending()) continue;
                    if (go->name() == "Floor") floor = go;
                    auto* b = go->GetComponent<BreakableObject>();
                    // Skips broken bottles and those lying elsewhere in the level, so that only
                    // the one just made is changed and broken.
                    if (b && !b->IsBroken() && (go->transform()->position() - at).magnitude() < 0.3f) bottle = b;
                }
                ASSERT_NE(bottle, nullptr);
                Molotov* molotov = bottle->GetComponentInChildren<Molotov>();
                // Both values have to be set before the break, which starts the fire and its first
                // tick.
                molotov->tickAmount = c.ticks;
                molotov->effectDuration = c.flames;
                bottle->ForceBreakObject(floor);
            });
        float step = w.m.On(kHost, [] { return Time::deltaTime(); });
        if (c.leaveAfter > 0) {
            elderFalls.Step(static_cast<int>(c.leaveAfter / step));
            // The clients leave first and the host last.
            for (int i = 2; i >= 0; --i) w.m.On(i, [&] { LobbyManager::instance()->ExitToMainMenu(); });
            // Five more seconds would bring further ticks if they went on, as 20 ticks and 10 s of
            // flames were set.
            w.m.mp.Step(static_cast<int>(5.0f / step));
            EXPECT_EQ(ticks(from), c.expected);
            EXPECT_FALSE(w.m.log(kHost).Contains("DamageTick"));
            break;
        }
        // Runs two seconds past the end of the flames, so that a tick arriving too late is still
        // caught.
        for (int f = 0; f < static_cast<int>((c.flames + 2.0f) / step); ++f) {
            w.m.mp.Step(1);
            elderFalls.Sample();
            toddlerFalls.Sample();
            // The first tick comes with the break, each next one a second later.
            float t = (f + 1) * step;
            // Checked in every frame, so ticks that come too early fail even if the total is
            // right. At t = 0.90 s one tick is allowed, at 0.96 s already two: the 0.05 s lets a
            // tick come slightly early.
            EXPECT_LE(ticks(from), std::min(c.expected, 1 + static_cast<int>(t + 0.05f))) << "at " << t << " s";
        }
        EXPECT_EQ(ticks(from), c.expected);
        // The server's fire reaches every peer's copy of the elder, none of the toddler's.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(elderFalls.starts[i], 1) << "peer " << i;
            EXPECT_EQ(toddlerFalls.starts[i], 0) << "peer " << i;
        }
        // Time for the players to recover. The next case makes new counters, and a fall still
        // running then would be counted as a start.
        w.m.mp.Step(static_cast<int>(4.0f / step));
    }
}

}  // namespace
}  // namespace kw
