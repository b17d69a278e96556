// Doors, breakable doors and windows in a match of three peers on the match test level: a hosting toddler,
// the elder's client and a toddler's client. Door uses go out as the item manager's door command from the
// using player's own client, as its interaction sends them; each peer's door must end in the same state.
#include <gtest/gtest.h>

#include <string>

#include "items/BreakableDoor.h"
#include "items/DoorScript.h"
#include "items/Window.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

constexpr int kHost = 0;
constexpr int kElder = 1;
constexpr int kToddler = 2;

class DoorMatch : public ::testing::Test {
protected:
    OnlineMatch m{{"0", "1", "0"}};

    void SetUp() override {
        m.level = "MatchTestLevel";
        ASSERT_TRUE(m.Run(3));
        ASSERT_TRUE(m.StepUntilReleased());
        locked = DoorAt(Vector3(0, 0, 14));
        breakable = DoorAt(Vector3(8, 0, 14));
        cupboard = DoorAt(Vector3(-8, 0, -14));
        ASSERT_FALSE(locked.empty());
        ASSERT_FALSE(breakable.empty());
        ASSERT_FALSE(cupboard.empty());
        // Every door's cool-down since the level started has passed.
        m.mp.Step(120);
    }

    std::string DoorAt(Vector3 p) {
        return m.On(kHost, [&] {
            for (const auto& e : GameManager::doorList())
                if (e.value && (e.value->transform()->position() - p).magnitude() < 0.1f) return e.key;
            return std::string();
        });
    }
    DoorScript* Door(int i, const std::string& id) {
        return m.On(i, [&] { return dynamic_cast<DoorScript*>(GameManager::Lookup(GameManager::doorList(), id)); });
    }
    ItemManagerScript* Local(int i) {
        return m.On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    std::string Name(int i) { return Local(i)->gameObject()->name(); }
    // The player stands at `p` on every peer's copy.
    void MoveTo(int owner, Vector3 p) {
        std::string id = Name(owner);
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                ItemManagerScript* player = GameManager::FindPlayerByID(id);
                player->transform()->SetPosition(p);
                if (Rigidbody* body = player->GetComponent<Rigidbody>()) body->SetVelocity(Vector3());
            });
    }
    // The door command as the peer's interaction sends it: only while its own copy's cool-down has passed.
    void Use(int i, const std::string& door) {
        m.On(i, [&] {
            ItemManagerScript* player = GameManager::FindLocalPlayer();
            if (Door(i, door)->DoorCD() > player->doorUseCooldown)
                player->SendCommand("CmdDoor", door, player->keyAmount, player->gameObject()->name());
        });
    }
    // The interact key held on the door for that many frames: the interaction tries it every frame.
    void Hold(int i, const std::string& door, int frames) {
        for (int k = 0; k < frames; ++k) {
            Use(i, door);
            m.mp.Step(1);
        }
    }
    // The toddler's key pick-up as its interaction makes it.
    void TakeKey(int i) {
        m.On(i, [&] {
            ItemManagerScript* player = GameManager::FindLocalPlayer();
            for (const auto& e : GameManager::taskObjects())
                if (e.value && e.value->CompareTag("Key")) {
                    player->SetKeyAmount(player->keyAmount + 1);
                    player->SendCommand("CmdDestroyKey", e.key);
                    return;
                }
            ADD_FAILURE() << "no key on peer " << i;
        });
    }
    std::string State(int i, const std::string& id) {
        DoorScript* d = Door(i, id);
        if (!d) return "missing";
        return m.On(i, [&] {
            std::string s = std::string(d->IsOpen() ? "open" : "shut") + (d->isLocked ? " locked" : "") + " locks " +
                            std::to_string(d->amountOfLocks);
            if (GameObject* holder = d->lockHolder.get()) s += holder->activeSelf() ? " shown" : " hidden";
            return s;
        });
    }
    int Sounds(int i, const std::string& clip) {
        return m.On(i, [&] { return m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, clip); });
    }
    int Keys(int i, const std::string& player) {
        return m.On(i, [&] { return GameManager::FindPlayerByID(player)->keyAmount; });
    }
    void ExpectOnEveryPeer(const std::string& id, const std::string& state) {
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(State(i, id), state) << "peer " << i;
    }

    std::string locked, breakable, cupboard;
};

TEST_F(DoorMatch, ADoorUsedWithinItsCoolDownDoesNothingAndEveryPeerFollowsTheServersClock) {
    MoveTo(kToddler, Vector3(-8, 0, -12));
    m.mp.Step(5);
    Use(kToddler, cupboard);
    m.mp.Step(10);
    ExpectOnEveryPeer(cupboard, "open locks 1 hidden");
    EXPECT_EQ(Sounds(kElder, "Cupboard_Open_01"), 1);

    // Within the cool-down: the client's own copy holds back, and a command sent anyway goes no further
    // than the server.
    Use(kToddler, cupboard);
    m.On(kToddler, [&] {
        Local(kToddler)->SendCommand("CmdDoor", cupboard, int32_t(0), Name(kToddler));
    });
    m.mp.Step(10);
    ExpectOnEveryPeer(cupboard, "open locks 1 hidden");
    EXPECT_TRUE(m.log(kHost).Contains("ignored CmdDoor"));

    // Past the server's cool-down the use goes to every peer even when a client's own copy saw the last
    // use later and counts less than two seconds.
    m.mp.Step(110);
    m.On(kElder, [&] { Door(kElder, cupboard)->doorCD = 0.5f; });
    Use(kToddler, cupboard);
    m.mp.Step(10);
    ExpectOnEveryPeer(cupboard, "shut locks 1 hidden");
    m.mp.Step(30);
    EXPECT_EQ(Sounds(kElder, "Cupboard_Close_01"), 1);
}

TEST_F(DoorMatch, ALockedDoorTriedWithoutAKeySoundsItsLockOnceAndStaysShut) {
    ExpectOnEveryPeer(locked, "shut locked locks 1 shown");
    MoveTo(kToddler, Vector3(0, 0, 12));
    m.mp.Step(5);
    Hold(kToddler, locked, 50);
    m.mp.Step(10);
    ExpectOnEveryPeer(locked, "shut locked locks 1 shown");
    for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(Sounds(i, "Door_Locked_01"), 1) << "peer " << i;
    EXPECT_EQ(Sounds(kHost, "Door_Open_01"), 0);
}

TEST_F(DoorMatch, AKeyUnlocksTheDoorOnEveryPeerAndIsSpentOnce) {
    std::string toddler = Name(kToddler);
    TakeKey(kToddler);
    m.mp.Step(10);
    EXPECT_EQ(Keys(kToddler, toddler), 1);
    EXPECT_EQ(Keys(kHost, toddler), 1);
    MoveTo(kToddler, Vector3(0, 0, 12));
    m.mp.Step(5);
    // The unlock happens once however long the key is held.
    Hold(kToddler, locked, 30);
    m.mp.Step(10);
    ExpectOnEveryPeer(locked, "open locks 0 hidden");
    for (int i = 0; i < m.peers(); ++i) {
        EXPECT_EQ(Sounds(i, "Door_Unlock_01"), 1) << "peer " << i;
        // Every copy of the toddler ends at no keys, the elder's copy (which never counted the key) included.
        EXPECT_EQ(Keys(i, toddler), 0) << "peer " << i;
    }
    // A spent key cannot be claimed again.
    m.mp.Step(110);
    m.On(kToddler, [&] { Local(kToddler)->SendCommand("CmdDoor", locked, int32_t(1), toddler); });
    m.mp.Step(10);
    EXPECT_TRUE(m.log(kHost).Contains("claims 1 keys and holds 0"));
    // The unlocked door now opens and closes for the elder with no key at all.
    MoveTo(kElder, Vector3(1, 0, 12));
    m.mp.Step(5);
    Use(kElder, locked);
    m.mp.Step(10);
    ExpectOnEveryPeer(locked, "shut locks 0 hidden");
}

TEST_F(DoorMatch, ACupboardReleasesItsStoredItemsAtItsFirstUseAndSkipsADestroyedOne) {
    // Two free items put into the cupboard's storage on every peer.
    std::string plate, bottle;
    m.On(kHost, [&] {
        for (const auto& e : GameManager::itemsList()) {
            if (!e.value) continue;
            if (e.value->gameObject()->GetComponent<Collider>() && e.value->typeName() == "ThrowableObject") {
                if (plate.empty()) plate = e.key;
                else if (bottle.empty()) bottle = e.key;
            }
        }
    });
    ASSERT_FALSE(bottle.empty());
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            for (const std::string& id : {plate, bottle}) {
                Component* item = GameManager::Lookup(GameManager::itemsList(), id);
                item->transform()->SetPosition(Vector3(-7.7f, 0.45f, -14.3f));
                if (Rigidbody* body = item->GetComponent<Rigidbody>()) body->SetVelocity(Vector3());
            }
        });
    m.mp.Step(3);
    for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(Door(i, cupboard)->containedItemsList.size(), 2u) << "peer " << i;

    m.On(kHost, [&] { m.world(kHost).System<NetSystem>().server().Destroy(GameManager::Lookup(GameManager::itemsList(), bottle)->gameObject()); });
    m.mp.Step(5);
    MoveTo(kToddler, Vector3(-8, 0, -12));
    m.mp.Step(5);
    Use(kToddler, cupboard);
    m.mp.Step(10);
    ExpectOnEveryPeer(cupboard, "open locks 1 hidden");
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            SCOPED_TRACE("peer " + std::to_string(i));
            DoorScript* d = Door(i, cupboard);
            EXPECT_TRUE(d->containedItemsList.empty());
            for (BoxCollider* box : d->gameObject()->GetComponents<BoxCollider>())
                if (box->isTrigger()) {
                    EXPECT_FALSE(box->enabled());
                }
            Component* item = GameManager::Lookup(GameManager::itemsList(), plate);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->GetComponent<Collider>()->enabled());
            EXPECT_FALSE(item->GetComponent<Rigidbody>()->isKinematic());
            EXPECT_FALSE(m.log(i).Contains("ERROR"));
        });
}

// The host's copy of the toddler client's ragdoll enters the breakable door's trigger.
struct Flight {
    const char* what;
    bool knockedDown;
    float hipSpeed;
    bool breaks;
};

TEST_F(DoorMatch, AFlyingRagdollSmashesTheBreakableDoorOnceOnEveryPeer) {
    std::string toddler = Name(kToddler);
    auto enter = [&](int i, const Flight& f) {
        m.On(i, [&] {
            ItemManagerScript* player = GameManager::FindPlayerByID(toddler);
            player->Puppet()->SetState(f.knockedDown ? PuppetBalanceBehaviour::State::Unpinned : PuppetBalanceBehaviour::State::Puppet);
            RagdollMuscle* hips = player->HipRagdoll();
            hips->rigidbody()->SetVelocity(Vector3(0, 0, f.hipSpeed));
            Collider* bone = hips->gameObject()->GetComponent<Collider>();
            ASSERT_NE(bone, nullptr);
            ASSERT_EQ(GameManager::GetPlayerFromPMCollider(bone), player) << f.what;
            EXPECT_EQ(player->Puppet()->state() == PuppetBalanceBehaviour::State::Unpinned, f.knockedDown);
            // The host's copy of a standing toddler stands kinematically on its pose, as fast as the pose.
            if (f.knockedDown) {
                EXPECT_FLOAT_EQ(hips->rigidbody()->velocity().magnitude(), f.hipSpeed);
            }
            Door(i, breakable)->GetComponent<BreakableDoor>()->OnTriggerEnter(bone);
        });
    };
    auto smashed = [&](int i) { return m.On(i, [&] { return Door(i, breakable)->GetComponent<BreakableDoor>()->IsSmashed(); }); };

    const Flight misses[] = {
        {"knocked down at exactly the threshold", true, 8.0f, false},
        {"standing and fast", false, 30.0f, false},
    };
    for (const Flight& f : misses) {
        enter(kHost, f);
        m.mp.Step(5);
        for (int i = 0; i < m.peers(); ++i) EXPECT_FALSE(smashed(i)) << f.what << ", peer " << i;
    }
    // A client's own sighting goes no further than its relay.
    enter(kToddler, {"seen by a client", true, 12.0f, true});
    m.mp.Step(5);
    for (int i = 0; i < m.peers(); ++i) EXPECT_FALSE(smashed(i)) << "a client's sighting, peer " << i;

    enter(kHost, {"seen by the host", true, 12.0f, true});
    m.mp.Step(5);
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            SCOPED_TRACE("peer " + std::to_string(i));
            BreakableDoor* door = Door(i, breakable)->GetComponent<BreakableDoor>();
            EXPECT_TRUE(door->IsSmashed());
            EXPECT_FALSE(door->originalDoor->activeSelf());
            GameObject* pieces = door->ObjectPiecesHolder.get();
            ASSERT_NE(pieces, nullptr);
            EXPECT_TRUE(pieces->activeSelf());
            EXPECT_EQ(pieces->transform()->parent(), nullptr);
            for (Transform* piece : pieces->transform()->children()) EXPECT_FALSE(piece->GetComponent<Rigidbody>()->isKinematic());
            EXPECT_EQ(m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "Door_Break_01"), 1);
        });
    // A second break of the same door (another sighting, a monster's kick) sends nothing and plays nothing.
    m.On(kHost, [&] { Local(kHost)->PTC()->BreakDoor(breakable, Vector3(0, 0, 1)); });
    m.On(kHost, [&] { Door(kHost, breakable)->GetComponent<BreakableDoor>()->BreakDoor(Vector3(1, 0, 0)); });
    m.mp.Step(5);
    EXPECT_TRUE(m.log(kHost).Contains("is smashed already"));
    for (int i = 0; i < m.peers(); ++i)
        EXPECT_EQ(m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "Door_Break_01"), 1) << "peer " << i;
}

// Whether a ray straight through the doorway, at the middle of the closed leaf, meets the door's own box.
bool DoorwayBlocked(DoorScript* door) {
    Vector3 middle = door->transform()->position() + Vector3(0.5f, 1.0f, 0.0f);
    for (const RaycastHit& hit : Physics::RaycastAll(middle - Vector3(0, 0, 2), Vector3(0, 0, 1), 4.0f, Physics::kAllLayers,
                                                     QueryTriggerInteraction::Ignore))
        if (hit.collider && hit.collider->gameObject() == door->gameObject()) return true;
    return false;
}

TEST_F(DoorMatch, AnOpenDoorSwingsOutOfItsDoorwayOnEveryPeerAndASmashedOneLeavesItFree) {
    auto blocked = [&](int i) { return m.On(i, [&] { return DoorwayBlocked(Door(i, breakable)); }); };
    for (int i = 0; i < m.peers(); ++i) EXPECT_TRUE(blocked(i)) << "shut, peer " << i;

    MoveTo(kToddler, Vector3(8, 0, 12));
    m.mp.Step(5);
    Use(kToddler, breakable);
    m.mp.Step(60);
    for (int i = 0; i < m.peers(); ++i) {
        EXPECT_FALSE(blocked(i)) << "open, peer " << i;
        m.On(i, [&] {
            float yaw = Door(i, breakable)->transform()->localEulerAngles().y;
            EXPECT_NEAR(Mathf::DeltaAngle(0.0f, yaw), 90.0f, 0.01f) << "peer " << i;
        });
    }
    // Closed again, the leaf swings back into the doorway.
    m.mp.Step(120);
    Use(kToddler, breakable);
    m.mp.Step(60);
    for (int i = 0; i < m.peers(); ++i) EXPECT_TRUE(blocked(i)) << "shut again, peer " << i;

    // Smashed while shut, the hidden leaf's box no longer stands in the gap; its trigger stays.
    m.On(kHost, [&] { Local(kHost)->PTC()->BreakDoor(breakable, Vector3(0, 0, 1)); });
    m.mp.Step(5);
    for (int i = 0; i < m.peers(); ++i) {
        EXPECT_FALSE(blocked(i)) << "smashed, peer " << i;
        m.On(i, [&] {
            int triggers = 0;
            for (Collider* c : Door(i, breakable)->gameObject()->GetComponents<Collider>())
                triggers += c->isTrigger() && c->enabled();
            EXPECT_EQ(triggers, 1) << "peer " << i;
        });
    }
}

TEST_F(DoorMatch, AWindowShattersOnEveryPeerForAFreeItemButNotForOneInAHand) {
    auto window = [&](int i) {
        return m.On(i, [] {
            for (GameObject* go : World::Current()->objects())
                if (go && go->GetComponent<Window>()) return go->GetComponent<Window>();
            return static_cast<Window*>(nullptr);
        });
    };
    std::string item = m.On(kHost, [] {
        for (const auto& e : GameManager::itemsList())
            if (e.value && e.value->typeName() == "ThrowableObject") return e.key;
        return std::string();
    });
    // In a hand: the host's toddler holds the item against the pane.
    m.On(kHost, [&] {
        Component* c = GameManager::Lookup(GameManager::itemsList(), item);
        c->transform()->SetParent(Local(kHost)->transform(), true);
        window(kHost)->OnTriggerEnter(c->GetComponent<Collider>());
        c->transform()->SetParent(nullptr, true);
    });
    EXPECT_FALSE(window(kHost)->IsBroken());

    // Thrown: the free item flies into the pane on every peer's own physics.
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            Component* c = GameManager::Lookup(GameManager::itemsList(), item);
            c->transform()->SetPosition(Vector3(-8, 1, 14.6f));
            c->GetComponent<Rigidbody>()->SetVelocity(Vector3(0, 0, -6));
        });
    m.mp.Step(10);
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] {
            SCOPED_TRACE("peer " + std::to_string(i));
            Window* w = window(i);
            EXPECT_TRUE(w->IsBroken());
            EXPECT_FALSE(w->transform()->Find("NonBrokenWindow")->gameObject()->activeSelf());
            EXPECT_TRUE(w->ObjectPiecesHolder->activeSelf());
            for (BoxCollider* box : w->gameObject()->GetComponents<BoxCollider>()) EXPECT_FALSE(box->enabled());
            EXPECT_EQ(m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::Play, "Window_Break_01"), 1);
        });
    // The pieces are gone five seconds later; the pane's holder stays.
    m.mp.Step(260);
    for (int i = 0; i < m.peers(); ++i)
        m.On(i, [&] { EXPECT_EQ(window(i)->ObjectPiecesHolder->transform()->childCount(), 0) << "peer " << i; });
}

// One peer, a door template placed alone: the lock count, the elder without keys, the open test first.
struct LockCase {
    const char* what;
    const char* player;  // template of the user
    bool startOpen;
    std::vector<bool> uses;  // what each use returns
    std::vector<int> shownLocks;  // lock models shown after each use
};

TEST(DoorLocks, EachUseRemovesOneLockAndTheLastOneOpens) {
    const LockCase cases[] = {
        {"a toddler with keys on a two-lock freezer", "Players/ToddlerPlayer", false, {false, true}, {1, 0}},
        {"the elder without keys", "Players/VorlaPlayer", false, {false, true}, {1, 0}},
        {"locked while open: the open test comes first", "Players/ToddlerPlayer", true, {true}, {2}},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestWorld w;
        World::Scope scope(&w.world());
        GameObject* player = Instantiate(Resources::Load(c.player), Vector3(0, 0, 2), Quaternion());
        GameObject* go = Instantiate(Resources::Load("Doors/Freezer"));
        w.Step(2);
        auto* ims = player->GetComponent<ItemManagerScript>();
        if (!GameManager::FindPlayerByID(player->name())) GameManager::RegisterPlayer("7", ims);
        auto* door = go->GetComponent<DoorScript>();
        if (c.startOpen) door->animator->SetBool("Open", true);
        door->LockDoor();
        bool toddler = ims->CompareTag("Toddler");
        ims->SetKeyAmount(toddler ? 2 : 0);
        for (size_t k = 0; k < c.uses.size(); ++k) {
            door->doorCD = door->useCooldown + 1;
            EXPECT_EQ(door->CheckDoor(ims->keyAmount, ims->gameObject()->name()), c.uses[k]) << "use " << k;
            int shown = 0;
            for (Transform* lock : door->lockHolder->transform()->children()) shown += lock->gameObject()->activeSelf();
            if (door->lockHolder->activeSelf()) {
                EXPECT_EQ(shown, c.shownLocks[k]) << "use " << k;
            }
        }
        // The last use opened the door (or, when it was open, closed it).
        EXPECT_NE(door->IsOpen(), c.startOpen);
        if (!c.startOpen) {
            EXPECT_FALSE(door->isLocked);
            EXPECT_FALSE(door->lockHolder->activeSelf());
            EXPECT_EQ(ims->keyAmount, 0);
        }
    }
}

}  // namespace
}  // namespace kw
