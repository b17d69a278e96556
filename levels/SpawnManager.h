// Fills a level at its start from named groups of spawn locations: a group is a direct child of the
// spawner, its children are the locations and each location's first child is a marker hidden when the
// group is read. A group is filled at every location or at a fixed number of distinct random locations.
// Online the fill runs on the server, which spawns every object on all peers; a scene without the network
// manager makes the single-player templates locally. Every online peer then matches the spawned plain
// doors to their locations, copies each location's scale onto its door and locks the doors whose
// locations are scaled below 0.5 along x. Sub-spawners below the spawner fill the kitchen, the breakable
// tableware and the Halloween dolls.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

using Locations = std::vector<Handle<GameObject>>;
using Templates = std::vector<Handle<GameObject>>;

class ISpawner {
public:
    virtual ~ISpawner() = default;
    virtual void SpawnObjects() = 0;
};

// What the spawners share: reading a group, making one object for the mode, the fills.
class SpawnerBase : public Behaviour {
    KW_COMPONENT(SpawnerBase, Behaviour)
public:
    // A single-player scene: no network manager.
    static bool IsSinglePlayer();
    // The online fill runs on the server of a running level.
    static bool RunsOnline();

    // The locations of the direct child `childName` (markers hidden); empty when the holder is absent.
    Locations GetNewList(const std::string& childName);
    // The template for the mode at the location's position and rotation; online it is spawned on all peers.
    GameObject* SpawnCorrectGameobject(GameObject* mp, GameObject* sp, GameObject* location);
    // An online-only template at the location, spawned when the network manager is there.
    GameObject* SpawnOnlineTemplate(GameObject* tmpl, GameObject* location);
    void SpawnAtEveryLocation(const Locations& points, GameObject* mp, GameObject* sp);
    // `amount` distinct random locations, drawn and removed from `points`.
    void SpawnAtRandomLocations(Locations& points, int32_t amount, GameObject* mp, GameObject* sp, const char* group);
    // Index of a location drawn from the remaining ones, removed from the list; -1 when none is left.
    GameObject* DrawLocation(Locations& points);
    // The online templates are spawnable on every peer.
    void RegisterTemplates(const std::vector<GameObject*>& templates);
    // The online templates this spawner can create.
    virtual std::vector<GameObject*> OnlineTemplates() const { return {}; }

    // Objects this spawner has made (every peer's log lists them the same way on the server).
    int32_t spawnedCount = 0;
};

class SpawnManager : public SpawnerBase {
    KW_COMPONENT(SpawnManager, SpawnerBase)
public:
    Handle<GameObject> breakableCabinet, breakableChair, breakableOfficeChair, breakableLamp, breakableSingleCouch,
        breakableTV, breakableSpeaker;
    Locations bigThrowableItemsSpawnPoints;
    int32_t vorlasItemsSpawnAmount = 0;
    Templates vorlasItemsMP, vorlasItemsSP;
    Locations vorlasItemsSpawnPoints;
    Handle<GameObject> fireExtinguisherMP, fireExtinguisherSP;
    Locations fireExtinguisherSpawnPoints;
    int32_t buffedItemsSpawnAmount = 0;
    Templates buffedItemsMP, buffedItemsSP;
    Locations buffedItemsSpawnPoints;
    bool useVictorianDoor = false;
    Handle<GameObject> victorianDoor, door;
    Locations doorSpawnPoints;
    std::vector<Handle<Transform>> doorScaleList;
    Handle<GameObject> coffin;
    Locations coffinSpawnPoints;
    Handle<GameObject> locker;
    Locations lockerSpawnPoints;
    int32_t keySpawnAmount = 0;
    Handle<GameObject> keyMP, keySP;
    Locations keySpawnPoints;
    int32_t healthSpawnAmount = 0;
    Handle<GameObject> healthObjectMP, healthObjectSP;
    Locations healthSpawnPoints;
    int32_t tikiSpawnAmount = 0;
    Handle<GameObject> tikiMP, tikiSP;
    Locations tikiSpawnPoints;
    Handle<GameObject> chestMP, chestSP;
    Locations chestSpawnPoints;
    Templates knifeObjectsMP, knifeObjectsSP, toolObjectsMP, toolObjectsSP;
    int32_t smallChestIndex = 0;
    Handle<GameObject> bigChestMP, bigChestSP;
    Locations bigChestSpawnPoints;
    int32_t molotovAmount = 0;
    Handle<GameObject> molotovMP, molotovSP;
    int32_t grenadeAmount = 0;
    Handle<GameObject> grenadeMP, grenadeSP;
    int32_t bigChestItemIndex = 0;
    Handle<GameObject> closet;
    Locations closetSpawnPoints;
    Handle<GameObject> toddlersCloset;
    Handle<GameObject> secretBookcase;
    int32_t rockSpawnAmount = 0;
    Handle<GameObject> rockMP, rockSP;
    Locations rockSpawnPoints;

    // Seconds between the door-scale polls and before the sync.
    float doorScaleDelay = 1.0f;

    void Awake() override;
    void Start() override;

    void ForceSpawnForTesting();
    // The fill of the scene's start, for the mode.
    void StartFill();
    std::vector<GameObject*> OnlineTemplates() const override;
    // What this spawner and the sub-spawners below it can create.
    std::vector<GameObject*> PopulationTemplates() const;

    GameObject* SpawnChestItem(GameObject* location);
    GameObject* SpawnBigChestItem(GameObject* location);

    void SpawnBigThrowableCabinet();
    void SpawnBigThrowableChair();
    void SpawnBigThrowableOfficeChair();
    void SpawnBigThrowableLamp();
    void SpawnBigThrowableSingleCouch();
    void SpawnBigThrowableTV();
    void SpawnBigThrowableSpeaker();
    void SpawnBuffedItems();
    void SpawnChests();
    void SpawnBigChest();
    void SpawnToddlersCloset();
    void SpawnSecretBookcase();
    void SpawnCloset();
    void SpawnLockers();
    void SpawnDoors();
    void SpawnCoffins();
    void SpawnVorlasItems();
    void SpawnKeys();
    void SpawnHealthObjects();
    void SpawnTikiTorch();
    void SpawnFireExtinguisher();
    void SpawnRocks();

    void DelayMPSpawns();
    void SyncDoorScale();

private:
    void FillOnline();
    void FillSinglePlayer();
    void HideMarkers();
    void SpawnBigThrowable(const char* group, GameObject* tmpl);
    // Kinds in turn over the placements.
    void SpawnKindsInTurn(Locations& points, int32_t amount, const Templates& mp, const Templates& sp, const char* group);
    void SpawnFirstChildOnly(const char* group, GameObject* tmpl);
    bool filled_ = false;
    bool doorsSynced_ = false;
};

class KitchenSpawner : public SpawnerBase, public ISpawner {
    KW_COMPONENT(KitchenSpawner, SpawnerBase)
public:
    Handle<SpawnManager> spawnManager;
    int32_t smallChestIndex = 0;
    Locations cupboardDoorSpawnPoints;
    Handle<GameObject> cupboardDoorMP, cupboardDoorSP;
    Locations singleCupboardDoorSpawnPoints;
    Handle<GameObject> singleCupboardMP, singleCupboardSP;
    Locations doubleCupboardDoorSpawnPoints;
    Handle<GameObject> doubleCupboardMP, doubleCupboardSP;
    Locations freezerDoorSpawnPoints;
    Handle<GameObject> topFreezerDoorMP, topFreezerDoorSP, bottomFreezerDoorMP, bottomFreezerDoorSP;
    Locations OvenDoorSpawnPoints;
    Handle<GameObject> topOvenDoorMP, topOvenDoorSP, bottomOvenDoorMP, bottomOvenDoorSP;
    Locations kitchenSpawnPoints;
    Templates kitchenObjectsMP, kitchenObjectsSP;

    SpawnManager* FindSpawnManager();
    void Awake() override;
    void SpawnObjects() override;
    void SpawnCupboardDoors();
    void SpawnFreezerDoors();
    void SpawnKitchenObjects();
    void SpawnOvenDoors();
    void SpawnSingleCupboards();
    void SpawnDoubleCupboards();
    GameObject* SpawnChestItem(GameObject* location);
    std::vector<GameObject*> OnlineTemplates() const override;

private:
    void SpawnTopOrBottom(const char* group, GameObject* topMP, GameObject* topSP, GameObject* bottomMP, GameObject* bottomSP);
};

class BreakablesSpawner : public SpawnerBase, public ISpawner {
    KW_COMPONENT(BreakablesSpawner, SpawnerBase)
public:
    int32_t beerBottleSpawnAmount = 0;
    Handle<GameObject> beerBottleMP, beerBottleSP;
    Locations beerBottleSpawnPoints;
    int32_t glassCupSpawnAmount = 0;
    Handle<GameObject> glassCupMP, glassCupSP;
    Locations glassCupSpawnPoints;
    int32_t vaseSpawnAmount = 0;
    Handle<GameObject> vaseMP, vaseSP;
    Locations vaseSpawnPoints;
    int32_t plateSpawnAmount = 0;
    Handle<GameObject> plateMP, plateSP;
    Locations plateSpawnPoints;

    void Awake() override;
    void SpawnObjects() override;
    void SpawnBeerBottles();
    void SpawnGlassCups();
    void SpawnVases();
    void SpawnPlates();
    std::vector<GameObject*> OnlineTemplates() const override;
};

class HalloweenSpawner : public SpawnerBase, public ISpawner {
    KW_COMPONENT(HalloweenSpawner, SpawnerBase)
public:
    Templates hauntedDolls;
    Locations hauntedDollsSpawnPoints;

    void Awake() override;
    void SpawnObjects() override;
    void SpawnHauntedDolls();
    std::vector<GameObject*> OnlineTemplates() const override;
};

}  // namespace kw
