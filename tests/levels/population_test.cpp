// The level's population: the match test level filled by the server and spawned on every peer, and the
// spawner's groups in a single-player scene built for each case (absent holders, amounts beyond the
// locations, chest contents and budgets, kinds in turn, top and bottom doors, what single-player skips).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "items/DoorScript.h"
#include "items/HoldableObject.h"
#include "levels/SpawnManager.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// Checks spawning from two sides. The match tests run a server and a client on one seeded level,
// turn each peer's networked objects into sorted text lines with Population, and compare the lists
// and count kinds with Kind. The single-player tests build a scene as JSON with Scene and Group,
// and Filled loads it, steps it and reads the spawner's own log lines back as an ordered list of
// names. Log wording is therefore part of what these tests depend on: a changed "SpawnManager:
// spawned X at" line breaks them even if spawning still works.
std::string Rounded(Vector3 p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f)", p.x, p.y, p.z);
    return buf;
}

// Every object the peer's spawner could have made, by template name and position, sorted.
std::vector<std::string> Population(OnlineMatch& m, int i) {
    // Runs inside peer i's world, so World::Current() and the systems found through it belong to
    // that peer.
    return m.On(i, [] {
        std::vector<std::string> out;
        SpawnManager* spawner = World::Current()->FindObjectOfType<SpawnManager>();
        // An empty list on both peers would compare equal, so callers must also check counts, as
        // the match test does with its expected map.
        if (!spawner) return out;
        std::vector<GameObject*> all = spawner->PopulationTemplates();
        std::set<GameObject*> kinds(all.begin(), all.end());
        NetSystem& net = World::Current()->System<NetSystem>();
        for (NetIdentity* id : net.objects()) {
            // The asset id leads from a networked copy back to its template; objects with no
            // template, or one the spawner does not use, are left out.
            GameObject* tmpl = net.FindTemplate(id->assetId);
            if (!tmpl || !kinds.count(tmpl)) continue;
            // What physics moves settles where each peer's own simulation put it: a loose item by the metre it
            // lies in, a chest's content (pushed out of its chest) by its kind alone.
            Rigidbody* body = id->GetComponent<Rigidbody>();
            // The kinematic flag is read from the template, not from the copy, so it does not
            // depend on the copy's present state. A copy with a body is taken to have a template
            // with one.
            bool settles = body && !tmpl->GetComponent<Rigidbody>()->isKinematic();
            Vector3 p = id->transform()->position();
            std::string at = " " + Rounded(p);
            // Height is dropped and x and z go to the nearest whole metre: (2.6, 0.3, -1.4)
            // becomes " near (3, -1)".
            if (settles) at = " near (" + std::to_string(static_cast<int>(std::lround(p.x))) + ", " + std::to_string(static_cast<int>(std::lround(p.z))) + ")";
            bool inChest = tmpl->name() == "Knife" || tmpl->name() == "FryingPan" || tmpl->name() == "BaseBallBat";
            out.push_back(tmpl->name() + (inChest ? "" : at));
        }
        // Peers may list their objects in different orders; sorting lets the vectors be compared
        // directly.
        std::sort(out.begin(), out.end());
        return out;
    });
}

// Counts both forms Population writes: the bare name, as for "Knife", and the name followed by a
// space and a place. The space keeps a name from also counting a longer one that starts with it.
int Kind(const std::vector<std::string>& population, const std::string& name) {
    return static_cast<int>(std::count_if(population.begin(), population.end(), [&](const std::string& s) {
        return s == name || s.rfind(name + " ", 0) == 0;
    }));
}

TEST(Population, TheServerFillsTheMatchLevelOnceAndEveryPeerHoldsTheSameObjects) {
    OnlineMatch m({"1", "0"}, -1, 7);
    m.level = "MatchTestLevel";
    ASSERT_TRUE(m.Run(2));
    // At 50 steps a second this is 4 s, well past the wait.
    m.mp.Step(200);  // the door-scale wait finds the players and syncs 1 s later
    std::vector<std::string> host = Population(m, 0);
    EXPECT_EQ(Population(m, 1), host);
    // Three chests with two knives leave one chest for a tool. The tool is drawn at random, so it
    // is missing here and checked as a sum below.
    const std::map<std::string, int> expected = {{"Chair", 1},     {"Lamp", 1},     {"Chest", 3},
                                                 {"Knife", 2},     {"MyDoor", 2},   {"TikiTorch", 1},
                                                 {"FireExtinguisher", 1},           {"Rock", 2},
                                                 {"Plate", 1},     {"GlassCup", 1}, {"HauntedDoll", 2}};
    for (const auto& [name, n] : expected) EXPECT_EQ(Kind(host, name), n) << name;
    // The tool of the second chest is a pan or a bat.
    EXPECT_EQ(Kind(host, "FryingPan") + Kind(host, "BaseBallBat"), 1);
    // Only the server filled; the client's spawner made nothing of its own.
    EXPECT_GT(m.log(0).Count("SpawnManager: spawned "), 0);
    // With the equal populations above, this shows that the client's objects came from the server.
    EXPECT_EQ(m.log(1).Count("SpawnManager: spawned "), 0);
    // Each peer's doors take their locations: the one scaled 0.4 along x is locked.
    for (int i = 0; i < 2; ++i)
        m.On(i, [&] {
            std::vector<std::string> doors;
            // Empty handles and objects without a DoorScript are skipped. The scale is cut to
            // three characters, so 0.400000 reads "0.4" and 1.000000 reads "1.0".
            for (const Handle<GameObject>& h : GameManager::doorObjectList())
                if (auto* d = h ? h->GetComponent<DoorScript>() : nullptr)
                    doors.push_back(Rounded(h->transform()->position()) + (d->isLocked ? " locked" : " open") + " scale " +
                                    std::to_string(h->transform()->localScale().x).substr(0, 3));
            // The order is that of text, not of numbers: "-15.0" comes before "-9.0" because '1'
            // sorts before '9'. The expected list follows this.
            std::sort(doors.begin(), doors.end());
            EXPECT_EQ(doors, (std::vector<std::string>{"(18.0, 0.0, -15.0) open scale 1.0",
                                                       "(18.0, 0.0, -9.0) locked scale 0.4"}))
                << "peer " << i;
            EXPECT_EQ(m.log(i).Count("doors take their places"), 1) << "peer " << i;
        });
    // Markers are hidden on every peer.
    for (int i = 0; i < 2; ++i)
        m.On(i, [&] {
            GameObject* location = World::Current()->Find("SpawnManager/RocksSpawnLocations/RocksSpawn1");
            ASSERT_NE(location, nullptr);
            // The marker is expected to be the location's first child; the location itself is not
            // checked.
            EXPECT_FALSE(location->transform()->GetChild(0)->gameObject()->activeSelf());
        });
    // Asking again spawns nothing twice.
    size_t before = host.size();
    // Only the server is asked; the steps after it give a wrongly repeated spawn time to reach the
    // client before both sizes are compared.
    m.On(0, [] { World::Current()->FindObjectOfType<SpawnManager>()->ForceSpawnForTesting(); });
    m.mp.Step(4);
    EXPECT_EQ(Population(m, 0).size(), before);
    EXPECT_EQ(Population(m, 1).size(), before);
}

TEST(Population, OneSeedGivesTheSameDistinctRandomLocationsEveryRun) {
    // Plays a whole match on the given seed and returns the server's rock and torch lines in log
    // order. The match ends with the call, so the two runs share no match object.
    auto drawn = [](uint64_t seed) {
        OnlineMatch m({"1", "0"}, -1, seed);
        m.level = "MatchTestLevel";
        // EXPECT, not ASSERT, because ASSERT returns without a value and this lambda returns a
        // vector.
        EXPECT_TRUE(m.Run(2));
        std::vector<std::string> out;
        for (const LogLine& l : m.log(0).lines())
            if (l.text.find("spawned Rock at") != std::string::npos || l.text.find("spawned TikiTorch at") != std::string::npos)
                out.push_back(l.text);
        return out;
    };
    std::vector<std::string> first = drawn(11);
    EXPECT_EQ(drawn(11), first);
    // Two rocks at two different locations of the three, one torch.
    EXPECT_EQ(first.size(), 3u);
    // A set drops equal lines, so three left of three means that no two rocks were logged at the
    // same place.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 3u);
}

// A single-player scene (no network manager) whose spawner holds the groups of one case.
std::string Scene(const std::string& fields, const std::string& children) {
    // Both arguments are pasted in unchecked: each must be a valid JSON list body without a comma
    // at its end, or empty.
    return R"({"name": "Fill", "objects": [{"name": "SpawnManager", "components": [{"type": "SpawnManager", "fields": {)" +
           fields + R"(}}], "children": [)" + children + "]}]}";
}
// Builds a holder whose location i lies at x = i with one marker child, so a test can find an item
// by its x. Locations beyond the given names are called by the holder's name and their index, such
// as KeySpawnLocations0.
std::string Group(const std::string& name, int locations, const std::vector<std::string>& names = {}) {
    std::string s = R"({"name": ")" + name + R"(", "children": [)";
    for (int i = 0; i < locations; ++i) {
        std::string n = i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : name + std::to_string(i);
        s += (i ? ", " : "") + std::string(R"({"name": ")") + n + R"(", "position": [)" + std::to_string(i) +
             R"(, 0, 0], "children": [{"name": "Marker"}]})";
    }
    return s + "]}";
}

// Loads and fills one scene in its constructor, and keeps the world alive so that the caller can
// look at the objects afterwards.
struct Filled {
    test::TestWorld w;
    std::vector<std::string> made;  // template names in creation order
    explicit Filled(const std::string& json) {
        // A constructor cannot use ASSERT, so a failed load is reported here and the test goes on.
        // The last log line is read only on failure.
        EXPECT_TRUE(w.LoadSceneJson("Fill", json)) << w.log().lines().back().text;
        w.Step(2);
        // From "SpawnManager: spawned Rock at ..." the text between this prefix and " at " is
        // kept, giving "Rock".
        const std::string spawned = "SpawnManager: spawned ";
        for (const LogLine& l : w.log().lines())
            if (l.text.rfind(spawned, 0) == 0) made.push_back(l.text.substr(spawned.size(), l.text.find(" at ") - spawned.size()));
    }
    // The item lying at x (the chests themselves hold no item component).
    GameObject* ItemAt(float x) {
        World::Scope scope(&w.world());
        // Parented items are passed over, so something held or attached is not taken for a loose
        // one. The first match wins, and null means none lies within a millimetre of x.
        for (GameObject* go : w->objects())
            if (go->GetComponent<HoldableObject>() && !go->transform()->parent() && std::abs(go->transform()->position().x - x) < 1e-3f)
                return go;
        return nullptr;
    }
};

TEST(Population, SinglePlayerGroups) {
    struct Case {
        std::string what, fields, children;
        std::vector<std::string> made;
        std::string logged;  // a line the fill must log ("" for none)
    };
    // This string and the tools string end in a comma, so the chest string must come last when
    // they are joined.
    const std::string knife = R"("knifeObjectsMP": [{"template": "Items/Knife"}], "knifeObjectsSP": [{"template": "Items/Knife"}],)";
    const std::string tools =
        R"("toolObjectsMP": [{"template": "Items/FryingPan"}, {"template": "Items/BaseBallBat"}], "toolObjectsSP": [{"template": "Items/FryingPan"}, {"template": "Items/BaseBallBat"}],)";
    const std::string chest = R"("chestSP": {"template": "Spawns/Chest"})";
    // The kinds alternate by chest. The fifth chest is the molotov's turn, but both molotovs are
    // used, so it stays empty and logs a line; the sixth still gets a grenade.
    const std::string bigChest =
        R"("bigChestSP": {"template": "Spawns/BigChest"}, "molotovAmount": 2, "grenadeAmount": 5, "molotovSP": {"template": "Items/Molotov"}, "grenadeSP": {"template": "Items/Grenade"})";
    // Ends at an open value: each case appends its own number.
    const std::string keys = R"("keySP": {"template": "Spawns/DoorKey"}, "keySpawnAmount": )";
    // The made lists are in spawn order, so a chest stands directly before its content. Four
    // elder's items from three templates wrap round, the fourth being a Knife again. "*tool"
    // stands for either tool.
    const std::vector<Case> cases = {
        {"an absent holder spawns nothing", keys + "2", "", {}, ""},
        {"a holder with no locations spawns nothing", keys + "2", Group("KeySpawnLocations", 0), {}, ""},
        {"an amount of 0 spawns nothing", keys + "0", Group("KeySpawnLocations", 3), {}, ""},
        {"an amount takes that many locations", keys + "2", Group("KeySpawnLocations", 3), {"DoorKey", "DoorKey"}, ""},
        {"an amount beyond the locations fills each location once", keys + "5", Group("KeySpawnLocations", 2),
         {"DoorKey", "DoorKey"}, "'KeySpawnLocations' has 2 locations for 5"},
        {"three chests hold knife, tool, knife", knife + tools + chest, Group("ChestSpawnLocations", 3),
         {"Chest", "Knife", "Chest", "*tool", "Chest", "Knife"}, ""},
        {"six big chests with budgets 2 and 5 hold molotov, grenade, molotov, grenade, nothing, grenade", bigChest,
         Group("BigChestSpawnLocations", 6),
         {"BigChest", "Molotov", "BigChest", "Grenade", "BigChest", "Molotov", "BigChest", "Grenade", "BigChest", "BigChest",
          "Grenade"},
         "Chest item is null"},
        {"the elder's items come in turn", R"("vorlasItemsSpawnAmount": 4, "vorlasItemsSP": [{"template": "Items/Knife"}, {"template": "Items/Bottle"}, {"template": "Items/Plate"}], "vorlasItemsMP": [{"template": "Items/Knife"}, {"template": "Items/Bottle"}, {"template": "Items/Plate"}])",
         Group("VorlasItemsSpawnLocations", 4), {"Knife", "Bottle", "Plate", "Knife"}, ""},
        {"no door, furniture or extinguisher in single-player",
         R"("door": {"template": "Doors/MyDoor"}, "breakableChair": {"template": "Spawns/Chair"}, "fireExtinguisherSP": {"template": "Items/FireExtinguisher"})",
         Group("DoorSpawnLocations", 1) + ", " + Group("ChairSpawnLocations", 1) + ", " + Group("FireExtinguisherSpawnLocations", 1),
         {}, ""},
        {"a location without a marker is still used", keys + "1", R"({"name": "KeySpawnLocations", "children": [{"name": "Bare"}]})",
         {"DoorKey"}, "location 'Bare' of 'KeySpawnLocations' has no marker"},
        {"a group without a template makes nothing", R"("keySpawnAmount": 1)", Group("KeySpawnLocations", 1), {},
         "no single-player template"},
        {"a kitchen's freezer gets its top door only at a location named exactly Top",
         "", R"({"name": "Kitchen", "active": false, "components": [{"type": "KitchenSpawner", "fields": {"topFreezerDoorSP": {"template": "Doors/Freezer"}, "bottomFreezerDoorSP": {"template": "Doors/Cupboard"}}}], "children": [)" +
                 Group("FreezerDoorSpawnLocations", 2, {"Top", "top"}) + "]}",
         {"Freezer", "Cupboard"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filled f(Scene(c.fields, c.children));
        std::vector<std::string> made = f.made;
        std::vector<std::string> expected = c.made;
        // Either tool replaces the placeholder with what was made; anything else leaves "*tool" in
        // place and the comparison fails. The double bound keeps lists of unequal length in range.
        for (size_t i = 0; i < expected.size() && i < made.size(); ++i)
            if (expected[i] == "*tool" && (made[i] == "FryingPan" || made[i] == "BaseBallBat")) expected[i] = made[i];
        EXPECT_EQ(made, expected);
        if (!c.logged.empty()) {
            EXPECT_TRUE(f.w.log().Contains(c.logged));
        }
        // Every direct child of the spawner is active after the single-player start.
        World::Scope scope(&f.w.world());
        // This also covers the kitchen case, whose child starts inactive in the scene.
        if (GameObject* spawner = f.w->Find("SpawnManager")) {
            for (int i = 0; i < spawner->transform()->childCount(); ++i)
                EXPECT_TRUE(spawner->transform()->GetChild(i)->gameObject()->activeSelf());
        }
    }
}

TEST(Population, ChestToolsTakeTheirTurnedAnglesAndKnivesNoRotation) {
    // One tool kind per run, so the draw cannot pick the other.
    struct Case {
        std::string tools;
        std::string made;
        Vector3 euler;
    };
    // The second list names the same template twice, so either entry gives a bottle.
    const std::vector<Case> cases = {
        {R"([{"template": "Items/FryingPan"}])", "FryingPan", {0, 90, 0}},
        {R"([{"template": "Items/Bottle"}, {"template": "Items/Bottle"}])", "Bottle", {0, 270, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        std::string fields = R"("chestSP": {"template": "Spawns/Chest"}, "knifeObjectsMP": [{"template": "Items/Knife"}], "knifeObjectsSP": [{"template": "Items/Knife"}], "toolObjectsMP": )" +
                             c.tools + R"(, "toolObjectsSP": )" + c.tools;
        // Both locations are turned 30 degrees about y. A knife at 0 and a pan at 90, not 120,
        // show that the location's turn is not added.
        std::string group = R"({"name": "ChestSpawnLocations", "children": [{"name": "A", "rotation": [0, 30, 0], "children": [{"name": "Marker"}]}, {"name": "B", "position": [1, 0, 0], "rotation": [0, 30, 0], "children": [{"name": "Marker"}]}]})";
        Filled f(Scene(fields, group));
        World::Scope scope(&f.w.world());
        // The first chest, at x = 0, holds the knife and the second, at x = 1, the tool.
        GameObject* knife = f.ItemAt(0);
        GameObject* tool = f.ItemAt(1);
        ASSERT_TRUE(knife && tool);
        Vector3 k = knife->transform()->eulerAngles();
        EXPECT_NEAR(k.y, 0, 0.01f);
        Vector3 e = tool->transform()->eulerAngles();
        // Brings equal turns to one form before comparing: -90 and 270 both give 270.
        auto wrap = [](float a) { return std::fmod(a + 360.0f, 360.0f); };
        EXPECT_NEAR(wrap(e.x), wrap(c.euler.x), 0.5f);
        EXPECT_NEAR(wrap(e.y), wrap(c.euler.y), 0.5f);
        EXPECT_NEAR(wrap(e.z), wrap(c.euler.z), 0.5f);
    }
}

}  // namespace
}  // namespace kw
