// The object registry on one peer: keys and names, table order after removals, duplicate keys, strict
// look-ups, the finders, the door list, the role counts, unregistering players and the reset.
#include <gtest/gtest.h>

#include "items/BreakableObject.h"
#include "items/Consumable.h"
#include "items/DoorScript.h"
#include "game/IHoldable.h"
#include "online/ItemManagerScript.h"
#include "items/HauntedDollScript.h"
#include "items/Window.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "platform/fx/VolumetricFog.h"
#include "platform/physics/Collider.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneLoader.h"
#include "online/PlayerTaskController.h"
#include "tests/harness/TestWorld.h"

namespace kw {

// A holdable whose transform is its own object's.
class TestHoldable : public Behaviour, public IHoldable {
    KW_COMPONENT(TestHoldable, Behaviour)
public:
    Transform* Tr() override { return transform(); }
};
// Nothing is registered for reflection, as the class adds no fields of its own; the type itself
// reaches the test world through MakeRegistry<TestHoldable>() in the fixture below.
void TestHoldable::Reflect(TypeBuilder<TestHoldable>&) {}

namespace {

// GoogleTest builds a new fixture object for every TEST_F, so each test begins with a world of its
// own in w. The helpers create objects in that world but leave registration to the test, because
// the key and the moment of registering are what the tests are about.
class Registry : public ::testing::Test {
protected:
    test::TestWorld w{test::MakeRegistry<TestHoldable>()};

    // Builds the least that counts as a player: a tagged object with a task controller and an item
    // manager. The tag goes on before the caller registers the object, since the role counts
    // follow the tag at that moment. The task controller is what PTC() leads to when a test marks
    // a player dead.
    ItemManagerScript* Player(const std::string& name, const std::string& tag, Vector3 at = {}) {
        GameObject* go = w.Create(name);
        go->SetTag(tag);
        go->transform()->SetPosition(at);
        w.Add<PlayerTaskController>(go);
        return w.Add<ItemManagerScript>(go);
    }
    // Gives the keys in the table's own iteration order, deliberately unsorted, so that the tests
    // can check where an entry lands as well as whether it is there.
    std::vector<std::string> Keys() {
        std::vector<std::string> out;
        for (const auto& e : GameManager::playersList()) out.push_back(e.key);
        return out;
    }
};

TEST_F(Registry, RegisteringNamesThePlayerAfterItsKeyAndCountsItsRole) {
    ItemManagerScript* toddler = Player("ToddlerPlayer(Clone)", "Toddler");
    ItemManagerScript* elder = Player("VorlaPlayer(Clone)", "Vorla");
    ItemManagerScript* other = Player("Monster", "Untagged");
    GameManager::RegisterPlayer("12", toddler);
    GameManager::RegisterPlayer("3", elder);
    GameManager::RegisterPlayer("40", other);
    EXPECT_EQ(toddler->gameObject()->name(), "Player 12");
    EXPECT_EQ(GameManager::GetPlayer("Player 12"), toddler);
    EXPECT_EQ(GameManager::FindPlayerByID("Player 12"), toddler);
    EXPECT_EQ(GameManager::totalNumberOfToddlers(), 1);
    EXPECT_EQ(GameManager::totalNumberOfVorlies(), 1);

    // A key already present keeps the earlier entry, the newcomer's name and the counts.
    ItemManagerScript* twin = Player("Twin", "Toddler");
    GameManager::RegisterPlayer("12", twin);
    EXPECT_TRUE(w.log().Contains("'Player 12' has already been added"));
    EXPECT_EQ(GameManager::GetPlayer("Player 12"), toddler);
    EXPECT_EQ(twin->gameObject()->name(), "Twin");
    EXPECT_EQ(GameManager::totalNumberOfToddlers(), 1);

    // Unregistering lowers no count; an absent key changes nothing.
    GameManager::UnRegisterPlayer("Player 12");
    GameManager::UnRegisterPlayer("Player 99");
    // The two remaining entries keep their order of registration, 3 before 40: removing the first
    // entry moves nothing.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"Player 3", "Player 40"}));
    EXPECT_EQ(GameManager::totalNumberOfToddlers(), 1);
}

TEST_F(Registry, AnEntryAddedAfterARemovalTakesTheMostRecentlyFreedPlace) {
    for (int i = 1; i <= 4; ++i) GameManager::RegisterPlayer(std::to_string(i), Player("p", "Toddler"));
    GameManager::UnRegisterPlayer("Player 2");
    GameManager::UnRegisterPlayer("Player 4");
    GameManager::RegisterPlayer("5", Player("p", "Toddler"));
    GameManager::RegisterPlayer("6", Player("p", "Toddler"));
    GameManager::RegisterPlayer("7", Player("p", "Toddler"));
    // Traced by place: 1 to 4 fill places one to four. Removing 2 and then 4 frees the second
    // place and then the fourth. 5 takes the fourth, freed last, 6 takes the second, and 7 finds
    // no free place and goes to the end, which reads 1, 6, 3, 5, 7.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"Player 1", "Player 6", "Player 3", "Player 5", "Player 7"}));
}

TEST_F(Registry, StrictLookupsLogTheMissingKeyAndGiveNothing) {
    struct Case {
        const char* name;
        std::function<bool()> absent;
    };
    // The look-ups are wrapped in lambdas so that they run one at a time in the loop below. The
    // log is not cleared between cases, so the names must differ: GetBreakable asks for Item 2
    // because a second miss on Item 1 could pass on the line GetItem had already written.
    std::vector<Case> cases = {
        {"Player 1", [] { return GameManager::GetPlayer("Player 1") == nullptr; }},
        {"Item 1", [] { return GameManager::GetItem("Item 1") == nullptr; }},
        {"Item 2", [] { return GameManager::GetBreakable("Item 2") == nullptr; }},
        {"Consumable 1", [] { return GameManager::GetConsumable("Consumable 1") == nullptr; }},
        {"Door 1", [] { return GameManager::GetDoor("Door 1") == nullptr; }},
        {"Window 1", [] { return GameManager::GetWindow("Window 1") == nullptr; }},
        {"OptionalItem 1", [] { return GameManager::GetOptionalItem("OptionalItem 1") == nullptr; }},
        {"Task object 1", [] { return GameManager::GetToddlerTaskObject("Task object 1") == nullptr; }},
        {"Doll 1", [] { return GameManager::GetDoll("Doll 1") == nullptr; }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.absent()) << c.name;
        EXPECT_TRUE(w.log().Contains(std::string("'") + c.name + "' was not present")) << c.name;
    }
    // The finders answer nothing quietly.
    w.log().Clear();
    EXPECT_EQ(GameManager::FindPlayerByID("Player 1"), nullptr);
    EXPECT_EQ(GameManager::FindLocalPlayer(), nullptr);
    EXPECT_EQ(GameManager::FindClosestPlayerByTag({}, "Vorla"), nullptr);
    // This holds only because the log was cleared after the strict look-ups, which had written a
    // line for every missing key.
    EXPECT_TRUE(w.log().lines().empty());
}

TEST_F(Registry, ClosestPlayerOfARoleIsTheLivingOneStrictlyWithin1000Units) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, bool>> elders;  // distance along x, dead
        int expected;                                // index into elders, -1 for nothing
    };
    std::vector<Case> cases = {
        {"exactly 1000 away", {{1000.0f, false}}, -1},
        {"999.9 away", {{999.9f, false}}, 0},
        {"the dead one is skipped however close", {{0.5f, true}, {20.0f, false}}, 1},
        {"a tie goes to the first registered", {{5.0f, false}, {-5.0f, false}}, 0},
        {"nearer wins", {{8.0f, false}, {3.0f, false}}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The objects of earlier cases stay in the world, but the finder works from the registry,
        // so emptying it is enough to keep one case's elders out of the next.
        GameManager::ResetGameManager();
        std::vector<ItemManagerScript*> elders;
        for (auto [x, dead] : c.elders) {
            ItemManagerScript* p = Player("e", "Vorla", Vector3(x, 0, 0));
            p->PTC()->isDead = dead;
            GameManager::RegisterPlayer(std::to_string(++n), p);
            elders.push_back(p);
        }
        // The toddler stands 0.1 from the origin, nearer than any elder in the cases (the closest
        // is at 0.5), so a search that ignored the tag would return it and fail.
        GameManager::RegisterPlayer(std::to_string(++n), Player("t", "Toddler", Vector3(0.1f, 0, 0)));
        ItemManagerScript* found = GameManager::FindClosestPlayerByTag(Vector3(0, 0, 0), "Vorla");
        EXPECT_EQ(found, c.expected < 0 ? nullptr : elders[static_cast<size_t>(c.expected)]) << c.name;
    }
}

TEST_F(Registry, OtherKindsRegisterUnderTheirPrefixesAndSpawnedDoorsAreListed) {
    GameObject* spawned = w.Create("MyDoor(Clone)");
    GameObject* placed = w.Create("MyDoor");
    DoorScript* a = w.Add<DoorScript>(spawned);
    DoorScript* b = w.Add<DoorScript>(placed);
    GameManager::RegisterDoor("8", a);
    GameManager::RegisterDoor("9", b);
    EXPECT_EQ(spawned->name(), "Door 8");
    EXPECT_EQ(placed->name(), "Door 9");
    // The two doors differ in the "(Clone)" ending of their names when they register. That ending
    // decides who enters this list, so it has to be read before registration renames the object to
    // "Door 8".
    ASSERT_EQ(GameManager::doorObjectList().size(), 1u);
    EXPECT_EQ(GameManager::doorObjectList()[0].get(), spawned);
    EXPECT_EQ(GameManager::GetDoor("Door 9"), b);

    GameObject* itemObject = w.Create("Bat(Clone)");
    auto* item = w.Add<TestHoldable>(itemObject);
    GameManager::RegisterItem("21", item);
    EXPECT_EQ(itemObject->name(), "Item 21");
    EXPECT_EQ(GameManager::GetItem("Item 21"), static_cast<IHoldable*>(item));
    // The entry exists under this key, but a TestHoldable is not a BreakableObject, so the typed
    // look-up gives null where GetItem succeeded.
    EXPECT_EQ(GameManager::GetBreakable("Item 21"), nullptr);
    EXPECT_EQ(GameManager::Lookup(GameManager::itemsList(), "Item 21"), item);

    GameObject* task = w.Create("Toy");
    GameManager::RegisterToddlerTaskObject("30", task);
    EXPECT_EQ(task->name(), "Task object 30");
    // Registered through the toddler function and found through the general one: both work on the
    // taskObjects table and share the "Task object" prefix.
    EXPECT_EQ(GameManager::GetTaskObject("Task object 30"), task);

    GameObject* dollObject = w.Create("Doll");
    auto* doll = w.Add<HauntedDollScript>(dollObject);
    GameManager::RegisterDoll("31", doll);
    GameManager::UnRegisterDoll("Doll 31");
    EXPECT_FALSE(GameManager::Contains(GameManager::hauntedDollList(), "Doll 31"));
    EXPECT_EQ(dollObject->name(), "Doll 31");
    EXPECT_TRUE(GameManager::Contains(GameManager::taskObjects(), "Task object 30"));
    EXPECT_TRUE(GameManager::Contains(GameManager::itemsList(), "Item 21"));
    EXPECT_EQ(GameManager::windowList().size(), 0u);
}

TEST_F(Registry, APlayerRegisteringInAFoggyLevelGetsItsCameraFog) {
    // Registers one player in a level with or without fog and tells whether both fog components on
    // its camera object came on. The registry is emptied first because each call uses key 1 again,
    // and a key already present would leave the newcomer unregistered.
    auto fogged = [&](bool levelFog, bool withCamera) {
        GameManager::ResetGameManager();
        GameObject* level = w.Create("Level");
        w.Add<LevelManager>(level)->EnableFog = levelFog;
        ItemManagerScript* p = Player("p", "Toddler");
        GameObject* camObject = w.Create("3rdPersonCamera2", p->gameObject());
        w.Add<Camera>(camObject);
        VolumetricFog* fog = w.Add<VolumetricFog>(camObject);
        VolumetricFog* companion = w.Add<VolumetricFog>(camObject);
        // Both components start switched off, so finding them enabled afterwards can only come
        // from the registration.
        fog->SetEnabled(false);
        companion->SetEnabled(false);
        if (withCamera) p->cam = camObject->GetComponent<Camera>();
        GameManager::RegisterPlayer("1", p);
        bool on = fog->enabled() && companion->enabled();
        // The level goes at once, so that the next call finds its own LevelManager and not the fog
        // setting of this one.
        w->DestroyImmediate(level);
        return on;
    };
    EXPECT_TRUE(fogged(true, true));
    EXPECT_FALSE(fogged(false, true));
    // Before the item manager has found its camera there is nothing to switch on.
    EXPECT_FALSE(fogged(true, false));
}

TEST_F(Registry, ResetEmptiesEveryTableAndZeroesTheCountsButKeepsNames) {
    ItemManagerScript* p = Player("p", "Vorla");
    GameManager::RegisterPlayer("1", p);
    GameObject* door = w.Create("MyDoor(Clone)");
    GameManager::RegisterDoor("2", w.Add<DoorScript>(door));
    GameManager::RegisterOptionalItem("3", w.Create("Buff"));
    GameManager::RegisterTaskObject("4", w.Create("Task"));
    GameManager::ResetGameManager();
    EXPECT_TRUE(GameManager::playersList().empty());
    EXPECT_TRUE(GameManager::doorList().empty());
    EXPECT_TRUE(GameManager::doorObjectList().empty());
    EXPECT_TRUE(GameManager::optionalItemsList().empty());
    EXPECT_TRUE(GameManager::taskObjects().empty());
    EXPECT_EQ(GameManager::totalNumberOfVorlies(), 0);
    EXPECT_EQ(GameManager::FindLocalPlayer(), nullptr);
    EXPECT_EQ(p->gameObject()->name(), "Player 1");
    // A fresh match starts its order over.
    GameManager::RegisterPlayer("9", Player("q", "Toddler"));
    // The same player registers under its old key again, which works because the reset dropped the
    // earlier entry. It now comes second, behind 9, although it was first before the reset.
    GameManager::RegisterPlayer("1", p);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"Player 9", "Player 1"}));
}

TEST_F(Registry, AnUnregisteredPlayerLeavesADeadRagdollThatCannotGetUp) {
    GameObject* go = Instantiate(Resources::Load("Players/VorlaPlayer"), Vector3(1, 0, 1), Quaternion());
    auto* player = go->GetComponent<ItemManagerScript>();
    ASSERT_NE(player->PM.get(), nullptr);
    ASSERT_NE(player->Puppet(), nullptr);
    // The player object registers itself when it starts (unspawned, its network id reads 0).
    w.Step(2);
    ASSERT_EQ(GameManager::FindPlayerByID("Player 0"), player);
    // Any ragdoll collider names its player, whether the puppet hangs below the player object or, as in
    // play, free of the character as a root of its own.
    RagdollMuscle* forearm = player->PM->GetMuscle("forearm_L");
    ASSERT_NE(forearm, nullptr);
    EXPECT_EQ(GameManager::GetPlayerFromPMCollider(forearm->GetComponent<Collider>()), player);
    // Passing null as the parent makes the puppet a root object; true keeps its pose in the world.
    // The look-up from a forearm collider must then still reach the player without climbing to the
    // player object.
    player->PM->transform()->SetParent(nullptr, true);
    EXPECT_EQ(GameManager::GetPlayerFromPMCollider(forearm->GetComponent<Collider>()), player);
    EXPECT_EQ(GameManager::GetPlayerFromPMCollider(player->cam.get()), nullptr);

    GameManager::UnRegisterPlayer("Player 0");
    EXPECT_TRUE(GameManager::playersList().empty());
    EXPECT_EQ(player->PM->state(), RagdollPuppet::State::Dead);
    EXPECT_FALSE(player->Puppet()->canGetUp);
    // Without this check an empty muscle list would let the loop below pass without looking at
    // anything.
    ASSERT_FALSE(player->PM->muscles.empty());
    for (const auto& m : player->PM->muscles) {
        EXPECT_EQ(m->gameObject()->tag(), "Untagged");
        EXPECT_EQ(m->gameObject()->layer(), 4);
    }
    EXPECT_EQ(GameManager::totalNumberOfVorlies(), 1);
}

TEST_F(Registry, APlayerIsUnregisteredEvenWhenItsRagdollOrObjectIsGone) {
    // No ragdoll at all.
    ItemManagerScript* bare = Player("bare", "Toddler");
    GameManager::RegisterPlayer("1", bare);
    GameManager::UnRegisterPlayer("Player 1");
    EXPECT_FALSE(GameManager::Contains(GameManager::playersList(), "Player 1"));
    // The object is already destroyed when the entry is dropped.
    ItemManagerScript* gone = Player("gone", "Toddler");
    GameManager::RegisterPlayer("2", gone);
    // The table entry outlives the object it points to. Unregistering therefore has to work from
    // the key and cope with a handle whose object is gone, which also means no ragdoll to kill.
    w->DestroyImmediate(gone->gameObject());
    GameManager::UnRegisterPlayer("Player 2");
    EXPECT_TRUE(GameManager::playersList().empty());
}

}  // namespace
}  // namespace kw
