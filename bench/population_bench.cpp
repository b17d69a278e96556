// Level benchmarks. levels/fire_spread/100 is one house catching fire: 100 flammable boards on the fire
// layer's neighbours, one fire lit at the first, the fixed step run until the registry holds 100 fires
// (spread timers of 0.05 to 0.1 s). Beside it, levels/fire_spread/100_placed makes the same 100 fires at
// once and runs the same number of steps: the floor of making, registering and stepping the fires, so the
// difference is the spreading itself. levels/populate/house loads a single-player house whose spawner fills
// 12 groups (chests with their contents, big chests, keys, health, torches, rocks, the elder's items,
// kitchen and tableware through the sub-spawners, dolls) and runs its first frame; levels/populate/house_placed
// loads the same house with the same 140 objects placed by the scene file: the floor of making them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "items/Fire.h"
#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/scene/SceneLoader.h"
#include "platform/scene/SceneManager.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);
}

using namespace kw;

namespace {

constexpr float kDt = 0.02f;
constexpr int kBoards = 100;

struct Scene {
    std::unique_ptr<TypeRegistry> types;
    std::unique_ptr<World> world;
};

Scene MakeWorld() {
    Scene s;
    s.types = std::make_unique<TypeRegistry>();
    RegisterAllTypes(*s.types);
    WorldConfig cfg;
    cfg.types = s.types.get();
    cfg.name = "bench";
    cfg.fixedDeltaTime = kDt;
    cfg.assetRoot = KW_DEFAULT_ASSET_DIR;
    s.world = std::make_unique<World>(cfg);
    return s;
}

// A 10 by 10 grid of boards 1.5 m apart, on the layer the fire template spreads to.
Scene House() {
    Scene s = MakeWorld();
    World& w = *s.world;
    World::Scope scope(&w);
    w.CreateGameObject("FireManager")->AddComponent<FireManager>();
    for (int i = 0; i < kBoards; ++i) {
        GameObject* board = w.CreateGameObject("Board" + std::to_string(i));
        board->SetLayer(17);
        board->transform()->SetPosition(Vector3(static_cast<float>(i % 10) * 1.5f, 0.5f, static_cast<float>(i / 10) * 1.5f));
        board->AddComponent<BoxCollider>()->SetSize({0.6f, 1.0f, 0.2f});
    }
    auto* fire = Resources::Load("Items/Fire")->GetComponent<FireConsequence>();
    fire->minFireSpreadTimer = 0.05f;
    fire->maxFireSpreadTimer = 0.1f;
    w.Step(kDt);
    return s;
}

void Light(World& w, int board) {
    GameObject* b = w.Find("Board" + std::to_string(board));
    w.Instantiate(Resources::Load("Items/Fire"), b->transform()->position(), Quaternion::identity(), b->transform());
}

// Steps from the first fire to the 100th.
int SpreadToTheEnd(World& w) {
    int steps = 0;
    while (FireManager::currentAmountOfFires() < kBoards && steps < 100000) {
        w.Step(kDt);
        ++steps;
    }
    return steps;
}

void FireSpread(benchmark::State& state) {
    int steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = House();
        World::Scope scope(s.world.get());
        Light(*s.world, 0);
        state.ResumeTiming();
        steps = SpreadToTheEnd(*s.world);
        state.PauseTiming();
        s.world.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = steps;
}

void FirePlaced(benchmark::State& state) {
    // As many steps as the spreading run of the same seed takes.
    int steps = 0;
    {
        Scene s = House();
        World::Scope scope(s.world.get());
        Light(*s.world, 0);
        steps = SpreadToTheEnd(*s.world);
    }
    state.counters["steps"] = steps;
    for (auto _ : state) {
        state.PauseTiming();
        Scene s = House();
        World::Scope scope(s.world.get());
        // No spreading: nothing flammable is left once every board burns.
        state.ResumeTiming();
        for (int i = 0; i < kBoards; ++i) Light(*s.world, i);
        for (int k = 0; k < steps; ++k) s.world->Step(kDt);
        state.PauseTiming();
        s.world.reset();
        state.ResumeTiming();
    }
}

std::string Location(const std::string& name, float x, float z) {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", 0.3, " + std::to_string(z) +
           R"(], "children": [{"name": "Marker"}]})";
}
std::string Group(const std::string& name, int n, float z) {
    std::string s = R"({"name": ")" + name + R"(", "children": [)";
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + Location(name + std::to_string(i), static_cast<float>(i) * 1.2f, z);
    return s + "]}";
}
std::string T(const std::string& path) { return R"({"template": ")" + path + R"("})"; }

// The spawner's house: 140 objects.
std::string SpawnedHouse() {
    std::string sm = R"({"name": "SpawnManager", "components": [{"type": "SpawnManager", "fields": {)";
    sm += R"("chestSP": )" + T("Spawns/Chest") + R"(, "knifeObjectsMP": [)" + T("Items/Knife") + R"(], "knifeObjectsSP": [)" +
          T("Items/Knife") + R"(], "toolObjectsMP": [)" + T("Items/FryingPan") + R"(], "toolObjectsSP": [)" + T("Items/FryingPan") + "],";
    sm += R"("bigChestSP": )" + T("Spawns/BigChest") + R"(, "molotovAmount": 5, "grenadeAmount": 5, "molotovSP": )" +
          T("Items/Molotov") + R"(, "grenadeSP": )" + T("Items/Grenade") + ",";
    sm += R"("keySpawnAmount": 10, "keySP": )" + T("Spawns/DoorKey") + R"(, "healthSpawnAmount": 5, "healthObjectSP": )" +
          T("Items/HealthPickup") + R"(, "tikiSpawnAmount": 5, "tikiSP": )" + T("Spawns/TikiTorch") +
          R"(, "rockSpawnAmount": 10, "rockSP": )" + T("Spawns/Rock") + R"(, "vorlasItemsSpawnAmount": 10, "vorlasItemsSP": [)" +
          T("Items/Bottle") + ", " + T("Items/Plate") + R"(], "vorlasItemsMP": [)" + T("Items/Bottle") + ", " + T("Items/Plate") + "]";
    sm += R"(}}], "children": [)";
    sm += Group("ChestSpawnLocations", 20, 0) + ", " + Group("BigChestSpawnLocations", 10, 2) + ", " +
          Group("KeySpawnLocations", 20, 4) + ", " + Group("HealthSpawnLocations", 10, 6) + ", " +
          Group("TikiSpawnLocations", 10, 8) + ", " + Group("RocksSpawnLocations", 20, 10) + ", " +
          Group("VorlasItemsSpawnLocations", 20, 12) + ", ";
    sm += R"({"name": "Kitchen", "components": [{"type": "KitchenSpawner", "fields": {"cupboardDoorSP": )" + T("Doors/Cupboard") +
          R"(, "kitchenObjectsMP": [)" + T("Items/Plate") + ", " + T("Items/FryingPan") + R"(], "kitchenObjectsSP": [)" +
          T("Items/Plate") + ", " + T("Items/FryingPan") + R"(]}}], "children": [)" + Group("CupboardDoorSpawnLocations", 8, 14) +
          ", " + Group("KitchenSpawnPoints", 4, 16) + "]}, ";
    sm += R"({"name": "Breakables", "components": [{"type": "BreakablesSpawner", "fields": {"glassCupSpawnAmount": 10, "glassCupSP": )" +
          T("Spawns/GlassCup") + R"(, "vaseSpawnAmount": 10, "vaseSP": )" + T("Spawns/Vase") + R"(}}], "children": [)" +
          Group("GlassCupSpawnLocations", 12, 18) + ", " + Group("VaseSpawnLocations", 12, 20) + "]}, ";
    sm += R"({"name": "Halloween", "components": [{"type": "HalloweenSpawner", "fields": {"hauntedDolls": [)" + T("Items/HauntedDoll") +
          ", " + T("Items/HauntedDoll") + R"(]}}], "children": [)" + Group("HauntedDollsSpawnLocations", 2, 22) + "]}]}";
    return R"({"name": "House", "objects": [{"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "fields": {"size": [80, 1, 80]}}]}, )" +
           sm + "]}";
}

void Populate(benchmark::State& state, bool spawned) {
    Scene s = MakeWorld();
    World& w = *s.world;
    World::Scope scope(&w);
    nlohmann::json house = nlohmann::json::parse(SpawnedHouse());
    nlohmann::json placed;
    size_t made = 0;
    if (!spawned) {
        // The same objects the spawner made, written into the scene file at their places.
        w.System<SceneSystem>().LoadSceneFromJson("House", house);
        w.Step(kDt);
        placed = {{"name", "House"}, {"objects", nlohmann::json::array()}};
        placed["objects"].push_back(house["objects"][0]);
        const std::string tag = "SpawnManager: spawned ";
        for (const LogLine& l : w.log().lines()) {
            if (l.text.rfind(tag, 0) != 0) continue;
            std::string name = l.text.substr(tag.size(), l.text.find(" at ") - tag.size());
            for (const char* folder : {"Items/", "Spawns/", "Doors/"})
                if (Resources::Load(std::string(folder) + name)) {
                    placed["objects"].push_back({{"template", std::string(folder) + name}, {"name", name + std::to_string(made)},
                                                 {"position", {static_cast<double>(made % 20), 0.3, static_cast<double>(made / 20) * 2.0}}});
                    ++made;
                    break;
                }
        }
    }
    bool loaded = true;
    for (auto _ : state) {
        w.log().Clear();
        loaded = w.System<SceneSystem>().LoadSceneFromJson("House", spawned ? house : placed) && loaded;
        w.Step(kDt);
    }
    // Both runs end with the same house: the objects alive after the last load.
    state.counters["objects"] = static_cast<double>(w.objects().size());
    if (!loaded) state.SkipWithError("the house did not load");
}

void PopulateHouse(benchmark::State& state) { Populate(state, true); }
void PopulatePlaced(benchmark::State& state) { Populate(state, false); }

}  // namespace

BENCHMARK(FireSpread)->Name("levels/fire_spread/100")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(FirePlaced)->Name("levels/fire_spread/100_placed")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(PopulateHouse)->Name("levels/populate/house")->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(PopulatePlaced)->Name("levels/populate/house_placed")->Iterations(30)->Unit(benchmark::kMillisecond);
