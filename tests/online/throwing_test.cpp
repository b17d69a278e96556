// Held and thrown items in a running match of the match test level: pick-up, swap and drop seen alike on
// every peer, the charge of a throw against the holder's energy, the first contact's knock-out and
// fragile break, what the interaction refuses, and two players reaching for one item in one step.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/ConsciousScript.h"
#include "items/BigThrowableObject.h"
#include "items/BreakableObject.h"
#include "items/ThrowableObject.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/TaskItem.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// A match released for everyone; peer i's "Character" member data is characters[i].
struct Match {
    explicit Match(std::vector<std::string> characters) : m(std::move(characters)) {}
    OnlineMatch m;

    bool Start() {
        m.level = "MatchTestLevel";
        if (!m.Run(static_cast<size_t>(m.peers()))) return false;
        bool released = m.StepUntilReleased();
        m.mp.Step(60);  // the items settle on the floor
        return released;
    }
    ItemManagerScript* Local(int i) {
        return m.On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    std::string Name(int i) { return Local(i)->gameObject()->name(); }
    // The registered item of class T lying nearest to `at` on the host (ids are alike on every peer).
    template <class T>
    std::string ItemNear(Vector3 at) {
        return m.On(0, [&] {
            std::string best;
            float bestDistance = 1e9f;
            for (const auto& e : GameManager::itemsList()) {
                Component* c = e.value.get();
                if (!c || c->typeInfo() != c->world()->types().template Find<T>()) continue;
                float d = (c->transform()->position() - at).magnitude();
                if (d < bestDistance) {
                    bestDistance = d;
                    best = e.key;
                }
            }
            return best;
        });
    }
    template <class T = ThrowableObject>
    T* Item(int i, const std::string& key) {
        return m.On(i, [&] { return dynamic_cast<T*>(GameManager::Lookup(GameManager::itemsList(), key)); });
    }
    // Points peer i's camera at `at` from close by, above it and on the side away from the players' start
    // points, as a player walking up to it and turning the view would.
    void Aim(int i, Vector3 at) {
        m.On(i, [&] {
            Camera* cam = GameManager::FindLocalPlayer()->cam.get();
            if (auto* orbit = cam->GetComponent<OrbitCameraController>()) orbit->SetEnabled(false);
            cam->transform()->SetPosition(at + Vector3(0.0f, 0.6f, -0.5f));
            cam->transform()->LookAt(at);
        });
    }
    void Press(int i, KeyCode key) { m.world(i).System<InputSystem>().PressKey(key); }
    void Release(int i, KeyCode key) { m.world(i).System<InputSystem>().ReleaseKey(key); }
    void Tap(int i, KeyCode key, int settle = 10) {
        Press(i, key);
        m.mp.Step(1);
        Release(i, key);
        m.mp.Step(settle);
    }
    // Who holds what, as peer i sees it: every item's holder and every player's hands.
    std::string Hands(int i) {
        return m.On(i, [] {
            std::string s;
            for (const auto& e : GameManager::itemsList())
                if (auto* item = dynamic_cast<IHoldable*>(e.value.get()))
                    s += e.key + " in '" + item->PlayerHoldingThisObject() + "'\n";
            for (const auto& e : GameManager::playersList())
                if (ItemManagerScript* p = e.value.get())
                    s += e.key + " holds '" + (p->equippedItem ? p->equippedItem->gameObject()->name() : "") + "'\n";
            return s;
        });
    }
    bool SameHandsEverywhere() {
        for (int i = 1; i < m.peers(); ++i)
            if (Hands(i) != Hands(0)) return false;
        return true;
    }
    std::string HolderOn(int i, const std::string& key) {
        return m.On(i, [&] { return GameManager::GetItem(key)->PlayerHoldingThisObject(); });
    }
    std::string EquippedOn(int i, const std::string& player) {
        return m.On(i, [&] {
            ItemManagerScript* p = GameManager::FindPlayerByID(player);
            return p && p->equippedItem ? p->equippedItem->gameObject()->name() : std::string();
        });
    }
};

const Vector3 kPan1(-4, 0.1f, 0.6f);
const Vector3 kBottle1(-2, 0.1f, 0.6f);
// Farther from the players' start points, where no ragdoll lies in the way.
const Vector3 kGrenade1(-3.5f, 0.1f, -0.5f);

TEST(Throwing, PickUpSwapAndDropLookTheSameOnEveryPeer) {
    Match match({"1", "0", "0"});  // the elder hosts, two toddler clients
    ASSERT_TRUE(match.Start());
    const std::string toddler = match.Name(1);
    const std::string pan = match.ItemNear<ThrowableObject>(kPan1);
    const std::string bottle = match.ItemNear<ThrowableObject>(kBottle1);
    ASSERT_FALSE(pan.empty());
    ASSERT_NE(pan, bottle);

    match.Aim(1, match.m.On(1, [&] { return GameManager::GetItem(pan)->Tr()->position(); }));
    match.Tap(1, KeyCode::E);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(match.HolderOn(i, pan), toddler) << "peer " << i;
        EXPECT_EQ(match.EquippedOn(i, toddler), pan) << "peer " << i;
    }
    // Held, its highlight is gone for good and it no longer collides with its holder.
    EXPECT_FALSE(match.m.On(1, [&] { return GameManager::GetItem(pan)->Tr()->Find("LightBeam")->gameObject()->activeSelf(); }));
    EXPECT_TRUE(match.SameHandsEverywhere()) << match.Hands(0) << "---\n" << match.Hands(1);

    // A swap: the pan drops, the bottle comes to the hand, on every peer.
    match.Aim(1, match.m.On(1, [&] { return GameManager::GetItem(bottle)->Tr()->position(); }));
    match.Tap(1, KeyCode::E);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(match.HolderOn(i, pan), "") << "peer " << i;
        EXPECT_EQ(match.HolderOn(i, bottle), toddler) << "peer " << i;
        EXPECT_EQ(match.EquippedOn(i, toddler), bottle) << "peer " << i;
        EXPECT_FALSE(match.m.On(i, [&] { return GameManager::GetItem(pan)->Tr()->GetComponent<Rigidbody>()->isKinematic(); }));
    }
    EXPECT_TRUE(match.SameHandsEverywhere());
    // The swap's pick-up travelled once: nobody refused a second copy of it.
    EXPECT_FALSE(match.m.log(0).Contains("refused CmdPickUpObject"));

    // A plain drop: free everywhere, the highlight stays hidden.
    match.m.On(1, [&] { match.Local(1)->DropEquippedItem(bottle, toddler, ""); });
    match.m.mp.Step(10);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(match.HolderOn(i, bottle), "") << "peer " << i;
        EXPECT_EQ(match.EquippedOn(i, toddler), "") << "peer " << i;
    }
    EXPECT_FALSE(match.m.On(1, [&] { return GameManager::GetItem(pan)->Tr()->Find("LightBeam")->gameObject()->activeSelf(); }));
    EXPECT_TRUE(match.SameHandsEverywhere());

    // Leaving the match forgets who held what: the next match's items and players reuse the names.
    const std::string grenade = match.ItemNear<ThrowableObject>(kGrenade1);
    match.Aim(1, match.m.On(1, [&] { return GameManager::GetItem(grenade)->Tr()->position(); }));
    match.Tap(1, KeyCode::E);
    ASSERT_EQ(match.HolderOn(0, grenade), toddler);
    EXPECT_FALSE(match.m.On(0, [] { return ItemManagerScript::hands().holders.empty(); }));
    match.m.LeaveAll();
    EXPECT_TRUE(match.m.On(0, [] { return ItemManagerScript::hands().holders.empty(); }));
}

TEST(Throwing, TwoPlayersReachingForOneItemInOneStepLeaveItInOneHand) {
    Match match({"1", "0", "0"});  // the elder hosts; both toddlers are clients, so both commands cross the link
    ASSERT_TRUE(match.Start());
    const std::string pan = match.ItemNear<ThrowableObject>(kGrenade1);
    Vector3 at = match.m.On(0, [&] { return GameManager::GetItem(pan)->Tr()->position(); });
    match.Aim(1, at);
    match.Aim(2, at);
    size_t hostLines = match.m.log(0).lines().size();
    match.Press(1, KeyCode::E);
    match.Press(2, KeyCode::E);
    match.m.mp.Step(1);
    match.Release(1, KeyCode::E);
    match.Release(2, KeyCode::E);
    // Both took it on their own screens.
    EXPECT_EQ(match.EquippedOn(1, match.Name(1)), pan);
    EXPECT_EQ(match.EquippedOn(2, match.Name(2)), pan);
    match.m.mp.Step(20);

    // The server reads one command first; that player has it on every peer, the other lets go of it.
    const std::string winner = match.HolderOn(0, pan);
    ASSERT_TRUE(winner == match.Name(1) || winner == match.Name(2)) << winner;
    const std::string loser = winner == match.Name(1) ? match.Name(2) : match.Name(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(match.HolderOn(i, pan), winner) << "peer " << i;
        EXPECT_EQ(match.EquippedOn(i, winner), pan) << "peer " << i;
        EXPECT_EQ(match.EquippedOn(i, loser), "") << "peer " << i;
        // One pan, in one hand.
        int inHands = match.m.On(i, [&] {
            int n = 0;
            for (const auto& e : GameManager::playersList())
                if (Transform* hand = e.value ? e.value->throwingHand.get() : nullptr)
                    for (Transform* child : hand->children()) n += child->gameObject()->name() == pan;
            return n;
        });
        EXPECT_EQ(inHands, 1) << "peer " << i;
    }
    EXPECT_TRUE(match.SameHandsEverywhere());
    bool refused = false;
    for (size_t k = hostLines; k < match.m.log(0).lines().size(); ++k)
        refused |= match.m.log(0).lines()[k].text.find("refused CmdPickUpObject from " + loser) != std::string::npos;
    EXPECT_TRUE(refused);
}

TEST(Throwing, AThrowsPowerFollowsTheChargeCappedByTheEnergyLeft) {
    struct Case {
        const char* what;
        float energyShare;
        int chargeFrames;
        bool cancel;
        float expectedShare;  // of maxThrowPower; negative: nothing is thrown
    };
    // The toddler template charges a full throw in a second; frames of 0.02 s.
    const Case cases[] = {
        {"a short charge", 1.0f, 25, false, 0.5f},
        {"a full charge", 1.0f, 120, false, 1.0f},
        {"40 % energy left", 0.4f, 120, false, 0.4f},
        {"the cancel key held", 1.0f, 40, true, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Match match({"1", "0"});
        ASSERT_TRUE(match.Start());
        const std::string toddler = match.Name(1);
        const std::string pan = match.ItemNear<ThrowableObject>(kPan1);
        match.Aim(1, match.m.On(1, [&] { return GameManager::GetItem(pan)->Tr()->position(); }));
        match.Tap(1, KeyCode::E, 30);
        ASSERT_EQ(match.HolderOn(0, pan), toddler);
        ItemManagerScript* local = match.Local(1);
        float maxThrow = local->maxThrowPower;
        match.m.On(1, [&] {
            local->energyRegen = 0;
            local->energy = local->maxEnergy * c.energyShare;
        });
        float energyBefore = local->energy;
        match.Press(1, KeyCode::Mouse0);
        if (c.cancel) match.Press(1, KeyCode::Mouse1);
        match.m.mp.Step(c.chargeFrames);
        if (!c.cancel) {
            EXPECT_NEAR(local->throwPower, c.expectedShare * maxThrow, local->throwPowerMultiplier * 0.02f);
            // The bar shows the charge.
            EXPECT_NEAR(local->greenPowerBar->transform()->localScale().x, local->throwPower / maxThrow, 1e-5f);
        }
        float charged = local->throwPower;
        match.Release(1, KeyCode::Mouse0);
        if (c.cancel) match.Release(1, KeyCode::Mouse1);
        match.m.mp.Step(1);
        // It leaves the hand at the charge's speed on the thrower's client.
        if (!c.cancel) {
            float speed = match.m.On(1, [&] { return match.Item(1, pan)->GetComponent<Rigidbody>()->velocity().magnitude(); });
            EXPECT_NEAR(speed, charged / local->throwSpeedDivisor, 0.5f);
            // The host's copy, let go from the hand of its copy of the toddler, flies as fast.
            match.m.mp.Step(1);
            speed = match.m.On(0, [&] { return match.Item(0, pan)->GetComponent<Rigidbody>()->velocity().magnitude(); });
            EXPECT_NEAR(speed, charged / local->throwSpeedDivisor, 1.0f);
        }
        match.m.mp.Step(28);
        if (c.expectedShare < 0) {
            EXPECT_EQ(match.EquippedOn(0, toddler), pan);
            EXPECT_EQ(match.HolderOn(1, pan), toddler);
            EXPECT_FLOAT_EQ(local->energy, energyBefore);
            continue;
        }
        float f = charged / maxThrow;
        EXPECT_NEAR(local->energy, energyBefore - match.Item(1, pan)->energyCost * f * 100, 1e-3f);
        for (int i = 0; i < 2; ++i) {
            ThrowableObject* item = match.Item(i, pan);
            EXPECT_EQ(match.HolderOn(i, pan), "") << "peer " << i;
            EXPECT_EQ(match.EquippedOn(i, toddler), "") << "peer " << i;
            EXPECT_FLOAT_EQ(item->playersThrowPower, f) << "peer " << i;
            EXPECT_FLOAT_EQ(item->damage, f * item->maxDamage) << "peer " << i;
            EXPECT_FLOAT_EQ(item->knockOutTimer, f * item->maxKnockOutTimer) << "peer " << i;
        }
    }
}

// The first contact of a throw on an elder's collider, run on every peer's copy of the item as each peer's
// physics would report it.
void FirstContactOnElder(Match& match, const std::string& item, const std::string& elder, const char* bone) {
    for (int i = 0; i < match.m.peers(); ++i)
        match.m.On(i, [&] {
            RagdollMuscle* muscle = GameManager::FindPlayerByID(elder)->PM->GetMuscle(bone);
            match.Item(i, item)->OnContact(muscle->gameObject()->GetComponent<Collider>());
        });
    match.m.mp.Step(10);
}

// A throw at that share of the thrower's full charge, its item taken as its interaction would.
void ThrowFromHand(Match& match, int thrower, const std::string& item, float share) {
    match.m.On(thrower, [&] {
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        local->equippedItem = match.Item(thrower, item);
        GameManager::GetItem(item)->PickUpObject(local->tag(), local->gameObject()->name());
        local->SendCommand("CmdPickUpObject", item, local->gameObject()->name());
    });
    match.m.mp.Step(150);  // long enough for a full charge
    match.m.On(thrower, [&] {
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        local->throwPower = share * local->maxThrowPower;
        local->ThrowItem();
    });
    match.m.mp.Step(2);
}

TEST(Throwing, AHeadHitKnocksTheElderOutUnlessSheIsTheHostsOwnPlayer) {
    struct Case {
        const char* what;
        std::vector<std::string> characters;
        int thrower, elder;
        const char* bone;
        bool knockedOut;
    };
    const Case cases[] = {
        {"an elder client hit on the head", {"0", "1"}, 0, 1, "head", true},
        {"an elder client hit on the chest", {"0", "1"}, 0, 1, "chest", false},
        {"the host's own elder hit on the head", {"1", "0"}, 1, 0, "head", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Match match(c.characters);
        ASSERT_TRUE(match.Start());
        const std::string elder = match.Name(c.elder);
        const std::string pan = match.ItemNear<ThrowableObject>(kPan1);
        ThrowFromHand(match, c.thrower, pan, 1.0f);
        float timer = match.Item(0, pan)->knockOutTimer;
        ASSERT_FLOAT_EQ(timer, match.Item(0, pan)->maxKnockOutTimer);
        // The elder's hurt sounds played on a peer so far.
        auto hurt = [&](int i) {
            int n = 0;
            for (const AudioRecord& r : match.m.world(i).System<AudioSystem>().records) n += r.clip.rfind("Vorla_Damage", 0) == 0;
            return n;
        };
        int hurtOnElder = hurt(c.elder);
        int hurtOnThrower = hurt(c.thrower);
        FirstContactOnElder(match, pan, elder, c.bone);
        for (int i = 0; i < 2; ++i) {
            float knockOut = match.m.On(i, [&] {
                return GameManager::FindPlayerByID(elder)->GetComponent<ConsciousScript>()->KnockOutDuration;
            });
            EXPECT_FLOAT_EQ(knockOut, c.knockedOut ? timer : 0.0f) << "peer " << i;
            // Resolved once: the thrower is forgotten and the flight is over.
            EXPECT_EQ(match.Item(i, pan)->lastKnownPlayerID, "") << "peer " << i;
            EXPECT_FALSE(match.Item(i, pan)->isThrown) << "peer " << i;
        }
        // The hurt sound plays where she is not the local player.
        EXPECT_GT(hurt(c.thrower), hurtOnThrower);
        EXPECT_EQ(hurt(c.elder), hurtOnElder);
    }
}

TEST(Throwing, AFragileItemBreaksOnceAndOnlyAboveTwoThirdsOfFullPower) {
    struct Case {
        float share;  // of a full charge
        bool breaks;
    };
    for (const Case& c : {Case{1.0f, true}, Case{0.7f, true}, Case{0.6f, false}}) {
        SCOPED_TRACE(c.share);
        Match match({"1", "0"});
        ASSERT_TRUE(match.Start());
        const std::string bottle = match.ItemNear<ThrowableObject>(kBottle1);
        int breaks[2] = {0, 0};
        for (int i = 0; i < 2; ++i)
            match.m.On(i, [&] {
                match.Item(i, bottle)->GetComponent<BreakableObject>()->breakEvent.AddListener([&breaks, i] { ++breaks[i]; });
            });
        ThrowFromHand(match, 1, bottle, c.share);
        // The first contact and a second one (the pieces bouncing) on every peer's copy.
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 2; ++i)
                match.m.On(i, [&] {
                    GameObject* floor = GameObject::Find("Floor");
                    match.Item(i, bottle)->OnContact(floor->GetComponent<Collider>());
                });
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(breaks[i], c.breaks ? 1 : 0) << "peer " << i;
            EXPECT_EQ(match.m.On(i, [&] { return match.Item(i, bottle)->GetComponent<BreakableObject>()->IsBroken(); }), c.breaks);
        }
    }
}

TEST(Throwing, TheInteractionRefusesWhatTheRoleMayNotUse) {
    Match match({"1", "0"});  // the elder hosts, a toddler client
    ASSERT_TRUE(match.Start());
    const std::string toddler = match.Name(1);
    const std::string elder = match.Name(0);
    const std::string prop = match.ItemNear<BigThrowableObject>(Vector3(5, 0.25f, -1.5f));
    const std::string bat = match.ItemNear<BaseBallBat>(Vector3(3, 0.1f, -1.5f));
    ASSERT_FALSE(prop.empty());
    ASSERT_FALSE(bat.empty());
    struct Case {
        const char* what;
        int peer;
        std::string item;
        std::string holder;  // after the key: the player holding it, "" for nobody
    };
    const Case cases[] = {
        {"a toddler and the heavy prop", 1, prop, ""},
        {"a toddler and the bat", 1, bat, ""},
        {"the elder and the bat", 0, bat, elder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t hostLines = match.m.log(0).lines().size();
        match.Aim(c.peer, match.m.On(c.peer, [&] { return GameManager::GetItem(c.item)->Tr()->position(); }));
        match.Tap(c.peer, KeyCode::E);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(match.HolderOn(i, c.item), c.holder) << "peer " << i;
        // A refusal on the client's side sends nothing the server would have to refuse.
        EXPECT_FALSE(match.m.log(0).Contains("refused CmdPickUpObject") && match.m.log(0).lines().size() > hostLines);
    }
    // The prompt hides for an item in another player's hand; it shows for a free one.
    match.Aim(1, match.m.On(1, [&] { return GameManager::GetItem(bat)->Tr()->position(); }));
    match.m.mp.Step(2);
    EXPECT_FALSE(match.Local(1)->interactText->activeSelf());
    const std::string grenade = match.ItemNear<ThrowableObject>(kGrenade1);
    match.Aim(1, match.m.On(1, [&] { return GameManager::GetItem(grenade)->Tr()->position(); }));
    match.m.mp.Step(2);
    EXPECT_TRUE(match.Local(1)->interactText->activeSelf());
}


// What a toddler's own client claims about its throw, beyond what its hands allow.
TEST(Throwing, TheServerRefusesAThrowStrongerThanTheChargeAndALaunchThatIsNotTheThrows) {
    Match match({"1", "0"});
    ASSERT_TRUE(match.Start());
    const std::string toddler = match.Name(1);
    const std::string pan = match.ItemNear<ThrowableObject>(kPan1);
    ItemManagerScript* local = match.Local(1);
    auto take = [&] {
        match.m.On(1, [&] {
            local->equippedItem = match.Item(1, pan);
            GameManager::GetItem(pan)->PickUpObject(local->tag(), toddler);
            local->SendCommand("CmdPickUpObject", pan, toddler);
        });
    };
    auto send = [&](auto&&... args) {
        match.m.On(1, [&] { local->SendCommand(args...); });
        match.m.mp.Step(6);
    };
    take();
    match.m.mp.Step(3);
    // A full charge a few frames after the pick-up could not have been charged.
    send("CmdThrowItem", pan, toddler, Vector3(0, 0, 1), local->maxThrowPower);
    EXPECT_TRUE(match.m.log(0).Contains("refused CmdThrowItem from " + toddler + ": a power of"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(match.HolderOn(i, pan), toddler) << "peer " << i;

    // An honest throw, then a launch ten times faster than it.
    match.m.mp.Step(60);
    const float power = local->maxThrowPower / 2;
    send("CmdThrowItem", pan, toddler, Vector3(0, 0, 2), power);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(match.HolderOn(i, pan), "") << "peer " << i;
    send("CmdSyncItemVelocity", pan, Vector3(0, 0, 10 * power / local->throwSpeedDivisor));
    EXPECT_TRUE(match.m.log(0).Contains("refused CmdSyncItemVelocity from " + toddler + ": a velocity that is not the throw's"));
    // The true launch goes through once; a second is refused.
    send("CmdSyncItemVelocity", pan, Vector3(0, 0, power / local->throwSpeedDivisor));
    EXPECT_FALSE(match.m.log(0).Contains("is no throw of its own to launch"));
    send("CmdSyncItemVelocity", pan, Vector3(0, 0, power / local->throwSpeedDivisor));
    EXPECT_TRUE(match.m.log(0).Contains("is no throw of its own to launch"));
}


// The velocity remote call launches a copy let go from a moving hand, and leaves alone the copy that the
// thrower's own client launched.
TEST(Throwing, TheLaunchReachesACopyLetGoFromAMovingHandButNotOneAlreadyLaunched) {
    Match match({"1", "0"});
    ASSERT_TRUE(match.Start());
    const std::string pan = match.ItemNear<ThrowableObject>(kPan1);
    match.m.On(0, [&] {
        ThrowableObject* item = match.Item(0, pan);
        Rigidbody* body = item->GetComponent<Rigidbody>();
        item->SetPositionAndRotation("Toddler");
        item->ThrowItem(Vector3(1, 0, 0), 450, 450, 450);
        body->SetVelocity(Vector3(0, 0.3f, 0.2f));  // the hand's own motion
        item->SyncVelocity(Vector3(15, 0, 0));
        EXPECT_NEAR((body->velocity() - Vector3(15, 0, 0)).magnitude(), 0.0f, 1e-4f);

        item->SetPositionAndRotation("Toddler");
        item->ThrowItem(Vector3(0, 0, 1), 450, 450, 450);
        item->Launch(Vector3(0, 0, 15));
        item->SyncVelocity(Vector3(0, 0, 9));
        EXPECT_NEAR((body->velocity() - Vector3(0, 0, 15)).magnitude(), 0.0f, 1e-4f);
    });
}


// A door key lying on every peer: the first toddler to take it counts it, every later claim is refused.
TEST(Throwing, AKeyIsTakenOnceWhoeverClaimsItAgain) {
    Match match({"1", "0", "0"});
    ASSERT_TRUE(match.Start());
    for (int i = 0; i < 3; ++i)
        match.m.On(i, [] {
            GameObject* key = GameObject::Create("DoorKey");
            key->SetTag("Key");
            key->AddComponent<MeshCollider>();
            key->AddComponent<TaskItem>();
        });
    match.m.mp.Step(2);
    const std::string key = "Task object 0";
    ASSERT_TRUE(match.m.On(0, [&] { return GameManager::Contains(GameManager::taskObjects(), key); }));
    // One toddler claims it twice in a step, the other in the same step.
    for (int claims : {2, 1})
        match.m.On(claims == 2 ? 1 : 2, [&] {
            for (int k = 0; k < claims; ++k) GameManager::FindLocalPlayer()->SendCommand("CmdDestroyKey", key);
        });
    match.m.mp.Step(10);
    auto keysOnServer = [&](int peer) {
        return match.m.On(0, [&] { return GameManager::FindPlayerByID(match.Name(peer))->keyAmount; });
    };
    EXPECT_EQ(keysOnServer(1) + keysOnServer(2), 1);
    int refusals = 0;
    for (const LogLine& l : match.m.log(0).lines()) refusals += l.text.find("was taken already") != std::string::npos;
    EXPECT_EQ(refusals, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(match.m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), key); })) << "peer " << i;
}

}  // namespace
}  // namespace kw
