/*
 * Fills a level with objects at the locations grouped under the spawner's named children. Awake
 * registers the online templates, then Start picks a single-player fill, a server fill or, on a
 * client, only the hiding of the markers. A fill runs the sub-spawners first and then the
 * manager's own groups, each read by GetNewList and filled through SpawnCorrectGameobject or
 * SpawnOnlineTemplate. The flag filled_ lets a level fill once. Doors get a second step on every
 * peer of an online match: once a player is listed, SyncDoorScale fits them to their locations.
 */
#include "levels/SpawnManager.h"

#include <algorithm>
#include <cstdio>

#include "items/DoorScript.h"
#include "items/Fire.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"

namespace kw {

namespace {
// Formats a position for the log with two decimals: (1, 2.5, -3) becomes "(1.00, 2.50, -3.00)".
std::string Where(Vector3 p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", p.x, p.y, p.z);
    return buf;
}
// An index past the end gives null, so a single-player list shorter than its online twin leads to
// a skipped spawn, not to a read outside the list.
GameObject* At(const Templates& list, size_t i) { return i < list.size() ? list[i].get() : nullptr; }
}  // namespace

void SpawnerBase::Reflect(TypeBuilder<SpawnerBase>&) {}

bool SpawnerBase::IsSinglePlayer() { return IsSinglePlayerScene(); }

bool SpawnerBase::RunsOnline() {
    LevelManager* level = LevelManager::instance();
    // The level manager's flag is set when the server spawns it; the networking layer knows before.
    World* w = World::Current();
    // Without a level manager the answer is false even on a running server; StartFill recognises
    // that case and tries again.
    return level && (level->isServer() || (w && w->System<NetSystem>().serverActive()));
}

// Takes the first direct child of that name and returns its children as locations, hiding each
// one's marker on the way. A level without the group gives an empty list and no warning, so
// callers can ask for groups a level does not have.
Locations SpawnerBase::GetNewList(const std::string& childName) {
    Locations list;
    Transform* holder = nullptr;
    for (int i = 0; i < transform()->childCount() && !holder; ++i)
        if (Transform* c = transform()->GetChild(i); c->gameObject()->name() == childName) holder = c;
    if (!holder) return list;
    for (int i = 0; i < holder->childCount(); ++i) {
        Transform* location = holder->GetChild(i);
        // The first child of a location is its marker. Only that is switched off; the location
        // stays active, and one without a marker is still used.
        if (location->childCount() > 0) location->GetChild(0)->gameObject()->SetActive(false);
        else Debug::LogWarning("SpawnManager: location '" + location->gameObject()->name() + "' of '" + childName + "' has no marker");
        list.emplace_back(location->gameObject());
    }
    return list;
}

// Uses sp in a single-player scene and mp otherwise; the other one is not looked at. Null means
// that nothing was spawned, and callers such as SpawnChests rely on that to leave out the
// contents.
GameObject* SpawnerBase::SpawnCorrectGameobject(GameObject* mp, GameObject* sp, GameObject* location) {
    if (!location) return nullptr;
    if (IsSinglePlayer()) {
        if (!sp) {
            Debug::LogWarning("SpawnManager: no single-player template for '" + location->name() + "'");
            return nullptr;
        }
        ++spawnedCount;
        Debug::Log("SpawnManager: spawned " + sp->name() + " at " + Where(location->transform()->position()));
        return world()->Instantiate(sp, location->transform()->position(), location->transform()->rotation());
    }
    return SpawnOnlineTemplate(mp, location);
}

GameObject* SpawnerBase::SpawnOnlineTemplate(GameObject* tmpl, GameObject* location) {
    if (!location) return nullptr;
    if (!tmpl) {
        Debug::LogWarning("SpawnManager: no template for '" + location->name() + "'");
        return nullptr;
    }
    GameObject* made = world()->Instantiate(tmpl, location->transform()->position(), location->transform()->rotation());
    if (!made) return nullptr;
    ++spawnedCount;
    // Lockers, coffins and the secret bookcase come through here in single player too, with the
    // same template, so the network step has to be left out there.
    if (!IsSinglePlayer())
        if (NetworkController* nc = NetworkController::instance()) nc->SpawnObjectForSpawnManager(made);
    Debug::Log("SpawnManager: spawned " + tmpl->name() + " at " + Where(made->transform()->position()));
    return made;
}

// Leaves the list as it is, unlike the random draw, which takes out each location it uses.
void SpawnerBase::SpawnAtEveryLocation(const Locations& points, GameObject* mp, GameObject* sp) {
    for (const Handle<GameObject>& h : points) SpawnCorrectGameobject(mp, sp, h.get());
}

// Removes the drawn location from the list, so two draws from one list cannot give the same place.
// The upper bound of Random::Range is exclusive: three locations give index 0, 1 or 2.
GameObject* SpawnerBase::DrawLocation(Locations& points) {
    if (points.empty()) return nullptr;
    size_t i = static_cast<size_t>(Random::Range(0, static_cast<int>(points.size())));
    GameObject* location = points[i].get();
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
    return location;
}

// Places up to amount copies, one per location, and leaves the unused locations in the list. With
// 3 locations and an amount of 5 it warns, spawns 3 and ends with an empty list. An empty group
// spawns nothing and says nothing.
void SpawnerBase::SpawnAtRandomLocations(Locations& points, int32_t amount, GameObject* mp, GameObject* sp, const char* group) {
    // The size is cast to a signed number so that a negative amount compares as negative, not as a
    // huge unsigned value.
    if (amount > static_cast<int32_t>(points.size()) && !points.empty())
        Debug::LogWarning(std::string("SpawnManager: '") + group + "' has " + std::to_string(points.size()) +
                          " locations for " + std::to_string(amount));
    for (int32_t n = 0; n < amount && !points.empty(); ++n) SpawnCorrectGameobject(mp, sp, DrawLocation(points));
}

void SpawnerBase::RegisterTemplates(const std::vector<GameObject*>& templates) {
    NetSystem& net = world()->System<NetSystem>();
    // Empty template fields are skipped, so a level need not set every kind.
    for (GameObject* t : templates)
        if (t) net.RegisterTemplate(t);
}

void SpawnManager::Reflect(TypeBuilder<SpawnManager>& t) {
    t.Field("breakableCabinet", &SpawnManager::breakableCabinet);
    t.Field("breakableChair", &SpawnManager::breakableChair);
    t.Field("breakableOfficeChair", &SpawnManager::breakableOfficeChair);
    t.Field("breakableLamp", &SpawnManager::breakableLamp);
    t.Field("breakableSingleCouch", &SpawnManager::breakableSingleCouch);
    t.Field("breakableTV", &SpawnManager::breakableTV);
    t.Field("breakableSpeaker", &SpawnManager::breakableSpeaker);
    t.Field("vorlasItemsSpawnAmount", &SpawnManager::vorlasItemsSpawnAmount);
    t.Field("vorlasItemsMP", &SpawnManager::vorlasItemsMP);
    t.Field("vorlasItemsSP", &SpawnManager::vorlasItemsSP);
    t.Field("fireExtinguisherMP", &SpawnManager::fireExtinguisherMP);
    t.Field("fireExtinguisherSP", &SpawnManager::fireExtinguisherSP);
    t.Field("buffedItemsSpawnAmount", &SpawnManager::buffedItemsSpawnAmount);
    t.Field("buffedItemsMP", &SpawnManager::buffedItemsMP);
    t.Field("buffedItemsSP", &SpawnManager::buffedItemsSP);
    t.Field("useVictorianDoor", &SpawnManager::useVictorianDoor);
    t.Field("victorianDoor", &SpawnManager::victorianDoor);
    t.Field("door", &SpawnManager::door);
    t.Field("coffin", &SpawnManager::coffin);
    t.Field("locker", &SpawnManager::locker);
    t.Field("keySpawnAmount", &SpawnManager::keySpawnAmount);
    t.Field("keyMP", &SpawnManager::keyMP);
    t.Field("keySP", &SpawnManager::keySP);
    t.Field("healthSpawnAmount", &SpawnManager::healthSpawnAmount);
    t.Field("healthObjectMP", &SpawnManager::healthObjectMP);
    t.Field("healthObjectSP", &SpawnManager::healthObjectSP);
    t.Field("tikiSpawnAmount", &SpawnManager::tikiSpawnAmount);
    t.Field("tikiMP", &SpawnManager::tikiMP);
    t.Field("tikiSP", &SpawnManager::tikiSP);
    t.Field("chestMP", &SpawnManager::chestMP);
    t.Field("chestSP", &SpawnManager::chestSP);
    t.Field("knifeObjectsMP", &SpawnManager::knifeObjectsMP);
    t.Field("knifeObjectsSP", &SpawnManager::knifeObjectsSP);
    t.Field("toolObjectsMP", &SpawnManager::toolObjectsMP);
    t.Field("toolObjectsSP", &SpawnManager::toolObjectsSP);
    t.Field("bigChestMP", &SpawnManager::bigChestMP);
    t.Field("bigChestSP", &SpawnManager::bigChestSP);
    t.Field("molotovAmount", &SpawnManager::molotovAmount);
    t.Field("molotovMP", &SpawnManager::molotovMP);
    t.Field("molotovSP", &SpawnManager::molotovSP);
    t.Field("grenadeAmount", &SpawnManager::grenadeAmount);
    t.Field("grenadeMP", &SpawnManager::grenadeMP);
    t.Field("grenadeSP", &SpawnManager::grenadeSP);
    t.Field("closet", &SpawnManager::closet);
    t.Field("toddlersCloset", &SpawnManager::toddlersCloset);
    t.Field("secretBookcase", &SpawnManager::secretBookcase);
    t.Field("rockSpawnAmount", &SpawnManager::rockSpawnAmount);
    t.Field("rockMP", &SpawnManager::rockMP);
    t.Field("rockSP", &SpawnManager::rockSP);
    t.Field("doorScaleDelay", &SpawnManager::doorScaleDelay);
    // The delayed calls below find these methods by name, so the strings must match the ones given
    // to Invoke and CancelInvoke.
    t.Method("ForceSpawnForTesting", &SpawnManager::ForceSpawnForTesting);
    t.Method("DelayMPSpawns", &SpawnManager::DelayMPSpawns);
    t.Method("StartFill", &SpawnManager::StartFill);
    t.Method("SyncDoorScale", &SpawnManager::SyncDoorScale);
}

// Collects what an online fill can spawn: the MP templates and the ones both modes share, such as
// locker and coffin. The SP templates are left out because they are not sent over the network. A
// new online template has to be added here too, or Awake will not register it. Unset fields stay
// in the result as null.
std::vector<GameObject*> SpawnManager::OnlineTemplates() const {
    std::vector<GameObject*> out = {breakableCabinet.get(), breakableChair.get(), breakableOfficeChair.get(),
                                    breakableLamp.get(), breakableSingleCouch.get(), breakableTV.get(),
                                    breakableSpeaker.get(), fireExtinguisherMP.get(), victorianDoor.get(), door.get(),
                                    coffin.get(), locker.get(), keyMP.get(), healthObjectMP.get(), tikiMP.get(),
                                    chestMP.get(), bigChestMP.get(), molotovMP.get(), grenadeMP.get(), closet.get(),
                                    toddlersCloset.get(), secretBookcase.get(), rockMP.get()};
    for (const Templates* list : {&vorlasItemsMP, &buffedItemsMP, &knifeObjectsMP, &toolObjectsMP})
        for (const Handle<GameObject>& h : *list) out.push_back(h.get());
    return out;
}

// Adds the templates of the sub-spawners, inactive ones included. The search also returns this
// spawner, whose templates are already in the list, so it is skipped.
std::vector<GameObject*> SpawnManager::PopulationTemplates() const {
    std::vector<GameObject*> out = OnlineTemplates();
    for (SpawnerBase* sub : GetComponentsInChildren<SpawnerBase>(true))
        if (sub != this)
            for (GameObject* t : sub->OnlineTemplates()) out.push_back(t);
    return out;
}

// Registers only the manager's own templates; each sub-spawner registers its own in its Awake.
// There is no server test, so clients register them as well.
void SpawnManager::Awake() { RegisterTemplates(OnlineTemplates()); }

void SpawnManager::Start() {
    StartFill();
    // Called on every peer and whatever StartFill decided, because clients also have to put the
    // doors in their places.
    DelayMPSpawns();
}

// Single player fills at once, and so does a server whose level manager is there. A server still
// without one queues this method again until it appears. What remains is a client, which only
// hides the markers.
void SpawnManager::StartFill() {
    if (IsSinglePlayer()) {
        FillSinglePlayer();
    } else if (RunsOnline()) {
        FillOnline();
    } else if (!LevelManager::instance() && world()->System<NetSystem>().serverActive()) {
        // The level manager is a networked scene object: the server wakes it when it spawns the scene.
        Invoke("StartFill", 0.0f);
    } else {
        HideMarkers();
    }
}

void SpawnManager::HideMarkers() {
    // A client reads no group, but its markers go as they do on the server: the locations of every group
    // of this spawner and of the sub-spawners below it.
    std::vector<Transform*> holders;
    // A plain child is a group itself, while a child with a spawner holds its groups one level
    // further down. The kitchen's "KitchenSpawnPoints", for example, is a child of the kitchen
    // spawner, not of this object.
    for (int g = 0; g < transform()->childCount(); ++g) {
        Transform* child = transform()->GetChild(g);
        if (!child->gameObject()->GetComponent<SpawnerBase>()) holders.push_back(child);
        else
            for (int k = 0; k < child->childCount(); ++k) holders.push_back(child->GetChild(k));
    }
    // Follows the marker rule of GetNewList, the first child of each location, so a change to one
    // belongs in the other.
    for (Transform* holder : holders)
        for (int i = 0; i < holder->childCount(); ++i)
            if (Transform* location = holder->GetChild(i); location->childCount() > 0)
                location->GetChild(0)->gameObject()->SetActive(false);
}

void SpawnManager::ForceSpawnForTesting() {
    // Once Start has filled the level this adds nothing, because FillOnline stops at filled_.
    if (RunsOnline()) FillOnline();
    DelayMPSpawns();
}

void SpawnManager::FillSinglePlayer() {
    // A level fills once, however often it is asked.
    if (filled_) return;
    // Set before the first spawn, so a second request made while the level is filling is turned
    // away as well.
    filled_ = true;
    for (int i = 0; i < transform()->childCount(); ++i) {
        GameObject* child = transform()->GetChild(i)->gameObject();
        // Single player switches every child on before looking for a spawner on it; the online
        // fill leaves the children's active state alone.
        child->SetActive(true);
        if (ISpawner* s = child->GetComponent<ISpawner>()) s->SpawnObjects();
    }
    // Fewer groups than online: the big throwables, buffed items, both closets and the fire
    // extinguishers are not spawned in single player. SpawnDoors is called but returns at once
    // there.
    SpawnChests();
    SpawnBigChest();
    SpawnSecretBookcase();
    SpawnLockers();
    SpawnDoors();
    SpawnCoffins();
    SpawnVorlasItems();
    SpawnKeys();
    SpawnHealthObjects();
    SpawnTikiTorch();
    SpawnRocks();
    Debug::Log("SpawnManager: the level holds " + std::to_string(spawnedCount) + " spawned objects");
}

// Both callers test RunsOnline() first, so this runs on the server only.
void SpawnManager::FillOnline() {
    if (filled_) return;
    filled_ = true;
    int32_t fromSubSpawners = 0;
    for (int i = 0; i < transform()->childCount(); ++i) {
        GameObject* child = transform()->GetChild(i)->gameObject();
        if (ISpawner* s = child->GetComponent<ISpawner>()) {
            s->SpawnObjects();
            // Sub-spawners count in their own spawnedCount, so their totals are added for the log:
            // 40 objects here and 25 below give 65. A child that is an ISpawner but not a
            // SpawnerBase still spawns, uncounted.
            if (auto* base = dynamic_cast<SpawnerBase*>(s)) fromSubSpawners += base->spawnedCount;
        }
    }
    SpawnBigThrowableCabinet();
    SpawnBigThrowableChair();
    SpawnBigThrowableOfficeChair();
    SpawnBigThrowableLamp();
    SpawnBigThrowableSingleCouch();
    SpawnBigThrowableTV();
    SpawnBigThrowableSpeaker();
    SpawnBuffedItems();
    SpawnChests();
    SpawnBigChest();
    SpawnToddlersCloset();
    SpawnSecretBookcase();
    SpawnCloset();
    SpawnLockers();
    SpawnDoors();
    SpawnCoffins();
    SpawnVorlasItems();
    SpawnKeys();
    SpawnHealthObjects();
    SpawnTikiTorch();
    SpawnFireExtinguisher();
    SpawnRocks();
    Debug::Log("SpawnManager: the level holds " + std::to_string(spawnedCount + fromSubSpawners) + " spawned objects");
}

void SpawnManager::SpawnBigThrowable(const char* group, GameObject* tmpl) {
    // One list serves all the big throwables in turn, so after a fill it holds only the locations
    // of the group read last.
    bigThrowableItemsSpawnPoints = GetNewList(group);
    for (const Handle<GameObject>& h : bigThrowableItemsSpawnPoints) SpawnOnlineTemplate(tmpl, h.get());
}

void SpawnManager::SpawnBigThrowableCabinet() { SpawnBigThrowable("CabinetSpawnLocations", breakableCabinet.get()); }
void SpawnManager::SpawnBigThrowableChair() { SpawnBigThrowable("ChairSpawnLocations", breakableChair.get()); }
void SpawnManager::SpawnBigThrowableOfficeChair() {
    SpawnBigThrowable("OfficeChairSpawnLocations", breakableOfficeChair.get());
}
void SpawnManager::SpawnBigThrowableLamp() { SpawnBigThrowable("LampSpawnLocations", breakableLamp.get()); }
void SpawnManager::SpawnBigThrowableSingleCouch() {
    SpawnBigThrowable("SingleCouchSpawnLocations", breakableSingleCouch.get());
}
void SpawnManager::SpawnBigThrowableTV() { SpawnBigThrowable("TVSpawnLocations", breakableTV.get()); }
void SpawnManager::SpawnBigThrowableSpeaker() { SpawnBigThrowable("SpeakerSpawnLocations", breakableSpeaker.get()); }

// Deals the kinds out in list order and starts over at the end, each at a random free location.
// The online list sets the number of kinds in single player too, and sp is read at the same index.
void SpawnManager::SpawnKindsInTurn(Locations& points, int32_t amount, const Templates& mp, const Templates& sp,
                                    const char* group) {
    // Besides the warning, this return keeps mp.size() - 1 below from wrapping round on an empty
    // list.
    if (mp.empty()) {
        if (amount > 0 && !points.empty()) Debug::LogWarning(std::string("SpawnManager: '") + group + "' has no kinds");
        return;
    }
    if (amount > static_cast<int32_t>(points.size()) && !points.empty())
        Debug::LogWarning(std::string("SpawnManager: '") + group + "' has " + std::to_string(points.size()) +
                          " locations for " + std::to_string(amount));
    // With 3 kinds and an amount of 5, a runs 0, 1, 2, 3, 1 and the kinds come out as 0, 1, 2, 0,
    // 1: the step that finds a past the end takes kind 0 and sets a to 1, ready for the next.
    size_t a = 0;
    for (int32_t n = 0; n < amount && !points.empty(); ++n) {
        size_t kind = a;
        if (a > mp.size() - 1) {
            kind = 0;
            a = 1;
        } else {
            a += 1;
        }
        // A kind without a template still uses up its turn and its location, so fewer objects than
        // amount can appear.
        SpawnCorrectGameobject(At(mp, kind), At(sp, kind), DrawLocation(points));
    }
}

void SpawnManager::SpawnBuffedItems() {
    // The locations are added to the list rather than replacing it, and the draws then take them
    // out again, so the unused ones remain.
    for (const Handle<GameObject>& h : GetNewList("BuffedItemsSpawnLocations")) buffedItemsSpawnPoints.push_back(h);
    SpawnKindsInTurn(buffedItemsSpawnPoints, buffedItemsSpawnAmount, buffedItemsMP, buffedItemsSP, "BuffedItemsSpawnLocations");
}

void SpawnManager::SpawnVorlasItems() {
    for (const Handle<GameObject>& h : GetNewList("VorlasItemsSpawnLocations")) vorlasItemsSpawnPoints.push_back(h);
    SpawnKindsInTurn(vorlasItemsSpawnPoints, vorlasItemsSpawnAmount, vorlasItemsMP, vorlasItemsSP, "VorlasItemsSpawnLocations");
}

void SpawnManager::SpawnChests() {
    chestSpawnPoints = GetNewList("ChestSpawnLocations");
    for (const Handle<GameObject>& h : chestSpawnPoints) {
        // No chest, no contents: an item is not left lying at a bare location, and the knife and
        // tool turn does not move on.
        if (!SpawnCorrectGameobject(chestMP.get(), chestSP.get(), h.get())) continue;
        SpawnChestItem(h.get());
    }
}

void SpawnManager::SpawnBigChest() {
    bigChestSpawnPoints = GetNewList("BigChestSpawnLocations");
    for (const Handle<GameObject>& h : bigChestSpawnPoints) {
        // As with the small chests, a big chest that was not made neither receives an item nor
        // uses up a molotov or grenade.
        if (!SpawnCorrectGameobject(bigChestMP.get(), bigChestSP.get(), h.get())) continue;
        SpawnBigChestItem(h.get());
    }
}

// Knife, tool, knife, ...: shared by the spawn manager and the kitchen's single cupboards, each with its
// own counter.
static GameObject* SpawnSmallChestItem(SpawnerBase& spawner, SpawnManager* source, int32_t& counter, GameObject* location) {
    // A kitchen spawner with no spawn manager above it passes a null source, and its cupboards
    // then stay empty.
    if (!source || !location) return nullptr;
    // The counter is 0 for a knife and 1 for a tool, and it reaches 2 after a tool, which brings
    // it back to 0 here.
    if (counter > 1) counter = 0;
    GameObject* made = nullptr;
    GameObject* tmpl = nullptr;
    bool single = SpawnerBase::IsSinglePlayer();
    // A kind with an empty list is not replaced by the other. Without knives the results run
    // nothing, tool, nothing, tool.
    if (counter == 0 && !source->knifeObjectsMP.empty()) {
        size_t i = static_cast<size_t>(Random::Range(0, static_cast<int>(source->knifeObjectsMP.size())));
        // The index is drawn from the length of the online list in both modes. In single player a
        // shorter list can therefore give null, and the chest gets no item.
        tmpl = single ? At(source->knifeObjectsSP, i) : At(source->knifeObjectsMP, i);
        if (tmpl) made = spawner.world()->Instantiate(tmpl, location->transform()->position(), Quaternion::identity());
    } else if (counter == 1 && !source->toolObjectsMP.empty()) {
        size_t i = static_cast<size_t>(Random::Range(0, static_cast<int>(source->toolObjectsMP.size())));
        tmpl = single ? At(source->toolObjectsSP, i) : At(source->toolObjectsMP, i);
        if (tmpl) {
            made = spawner.world()->Instantiate(tmpl, location->transform()->position(), location->transform()->rotation());
            // The first two tools get a fixed rotation in place of the one taken from the
            // location. It depends on their position in the list, so reordering the tool lists
            // changes which tools are turned.
            if (i == 0) made->transform()->SetLocalEulerAngles(Vector3(0, 90, 0));
            else if (i == 1) made->transform()->SetLocalEulerAngles(Vector3(0, -90, -90));
        }
    }
    // Moves on before the result is tested, so a turn that made nothing is used up too.
    counter += 1;
    if (!made) {
        Debug::LogError("Chest item is null");
        return nullptr;
    }
    ++spawner.spawnedCount;
    // The item is made first and then given to the network controller; a single-player item stays
    // local.
    if (!single)
        if (NetworkController* nc = NetworkController::instance()) nc->SpawnObjectForSpawnManager(made);
    Debug::Log("SpawnManager: spawned " + tmpl->name() + " at " + Where(made->transform()->position()));
    return made;
}

GameObject* SpawnManager::SpawnChestItem(GameObject* location) {
    // The manager is both the spawner that counts the item and the source of the knife and tool
    // lists.
    return SpawnSmallChestItem(*this, this, smallChestIndex, location);
}

GameObject* SpawnManager::SpawnBigChestItem(GameObject* location) {
    if (!location) return nullptr;
    if (bigChestItemIndex > 1) bigChestItemIndex = 0;
    bool molotov = bigChestItemIndex == 0;
    // A reference, so the subtraction below lowers the spawner's own field and the amount holds
    // for all the big chests together.
    int32_t& budget = molotov ? molotovAmount : grenadeAmount;
    GameObject* made = nullptr;
    // A kind that has run out is not replaced by the other. With 1 molotov, 2 grenades and 5
    // chests, the chests hold molotov, grenade, nothing, grenade, nothing.
    if (budget >= 1) {
        made = SpawnCorrectGameobject(molotov ? molotovMP.get() : grenadeMP.get(), molotov ? molotovSP.get() : grenadeSP.get(),
                                      location);
        // Only an item that was really made is charged, so a missing template leaves the amount as
        // it was.
        if (made) budget -= 1;
    }
    bigChestItemIndex += 1;
    if (!made) Debug::LogError("Chest item is null");
    return made;
}

// Uses the first location of the group and ignores the others, since a level gets at most one of
// these objects. A missing or empty group is passed over without a warning.
void SpawnManager::SpawnFirstChildOnly(const char* group, GameObject* tmpl) {
    GameObject* holder = nullptr;
    for (int i = 0; i < transform()->childCount() && !holder; ++i)
        if (Transform* c = transform()->GetChild(i); c->gameObject()->name() == group) holder = c->gameObject();
    if (!holder || holder->transform()->childCount() == 0) return;
    SpawnOnlineTemplate(tmpl, holder->transform()->GetChild(0)->gameObject());
}

void SpawnManager::SpawnToddlersCloset() { SpawnFirstChildOnly("ToddlersDoor", toddlersCloset.get()); }
void SpawnManager::SpawnSecretBookcase() { SpawnFirstChildOnly("SecretDoorBookCaseSpawnLocations", secretBookcase.get()); }

void SpawnManager::SpawnCloset() {
    closetSpawnPoints = GetNewList("ClosetSpawnLocations");
    for (const Handle<GameObject>& h : closetSpawnPoints) SpawnOnlineTemplate(closet.get(), h.get());
}

void SpawnManager::SpawnLockers() {
    lockerSpawnPoints = GetNewList("LockerSpawnLocations");
    // There is one locker template for both modes, so this goes straight to SpawnOnlineTemplate,
    // which leaves out the network step in single player.
    for (const Handle<GameObject>& h : lockerSpawnPoints) SpawnOnlineTemplate(locker.get(), h.get());
}

void SpawnManager::SpawnDoors() {
    if (IsSinglePlayer()) return;
    doorSpawnPoints = GetNewList("DoorSpawnLocations");
    // One choice for the whole level: all its doors are Victorian or none are. The position given
    // here is provisional, as SyncDoorScale later fits every door to its location.
    GameObject* tmpl = useVictorianDoor ? victorianDoor.get() : door.get();
    for (const Handle<GameObject>& h : doorSpawnPoints) SpawnOnlineTemplate(tmpl, h.get());
}

void SpawnManager::SpawnCoffins() {
    coffinSpawnPoints = GetNewList("CoffinSpawnLocations");
    for (const Handle<GameObject>& h : coffinSpawnPoints) SpawnOnlineTemplate(coffin.get(), h.get());
}

void SpawnManager::SpawnKeys() {
    keySpawnPoints = GetNewList("KeySpawnLocations");
    // Afterwards keySpawnPoints holds the locations that got no key.
    SpawnAtRandomLocations(keySpawnPoints, keySpawnAmount, keyMP.get(), keySP.get(), "KeySpawnLocations");
}

void SpawnManager::SpawnHealthObjects() {
    healthSpawnPoints = GetNewList("HealthSpawnLocations");
    SpawnAtRandomLocations(healthSpawnPoints, healthSpawnAmount, healthObjectMP.get(), healthObjectSP.get(),
                           "HealthSpawnLocations");
}

void SpawnManager::SpawnTikiTorch() {
    tikiSpawnPoints = GetNewList("TikiSpawnLocations");
    SpawnAtRandomLocations(tikiSpawnPoints, tikiSpawnAmount, tikiMP.get(), tikiSP.get(), "TikiSpawnLocations");
}

// Puts one extinguisher at each location; there is no amount to set.
void SpawnManager::SpawnFireExtinguisher() {
    fireExtinguisherSpawnPoints = GetNewList("FireExtinguisherSpawnLocations");
    SpawnAtEveryLocation(fireExtinguisherSpawnPoints, fireExtinguisherMP.get(), fireExtinguisherSP.get());
}

void SpawnManager::SpawnRocks() {
    // With no rocks wanted the group is not read at all, so neither the list nor its markers are
    // touched.
    if (rockSpawnAmount <= 0) return;
    rockSpawnPoints = GetNewList("RocksSpawnLocations");
    SpawnAtRandomLocations(rockSpawnPoints, rockSpawnAmount, rockMP.get(), rockSP.get(), "RocksSpawnLocations");
}

// Polls until a player is listed, then waits once more before the doors are fitted. With a delay
// of 1 second and the first player listed at 2.5 seconds, it looks at 0, 1, 2 and 3, and the doors
// are fitted at 4.
void SpawnManager::DelayMPSpawns() {
    // Drops a look that is still pending, so calls from Start and ForceSpawnForTesting do not keep
    // two polls running side by side.
    CancelInvoke("DelayMPSpawns");
    if (doorsSynced_) return;
    if (GameManager::playersList().empty()) Invoke("DelayMPSpawns", doorScaleDelay);
    else Invoke("SyncDoorScale", doorScaleDelay);
}

void SpawnManager::SyncDoorScale() {
    if (IsSinglePlayer() || doorsSynced_) return;
    // Once per peer: a second sync would take the doors away from where the first one put them.
    doorsSynced_ = true;
    // The locations are read from the children again because doorSpawnPoints is filled only on the
    // server, while this runs on clients too.
    for (int i = 0; i < transform()->childCount(); ++i)
        if (Transform* holder = transform()->GetChild(i); holder->gameObject()->name() == "DoorSpawnLocations")
            for (int k = 0; k < holder->childCount(); ++k) doorScaleList.emplace_back(holder->GetChild(k));
    const auto& doors = GameManager::doorObjectList();
    if (doors.size() > doorScaleList.size())
        Debug::LogWarning("SpawnManager: " + std::to_string(doors.size()) + " doors for " +
                          std::to_string(doorScaleList.size()) + " door locations");
    int32_t locked = 0;
    // Door number i goes to location number i, so the order of doorObjectList() decides which door
    // stands where. The shorter list ends the loop; surplus doors stay where they are.
    for (size_t i = 0; i < doors.size() && i < doorScaleList.size(); ++i) {
        GameObject* d = doors[i].get();
        Transform* location = doorScaleList[i].get();
        // A missing door or location leaves its pair out without shifting the ones after it.
        if (!d || !location) continue;
        // The location's width doubles as the lock mark: an x scale of 0.4 locks the door, while
        // 0.5 or 1 leaves it unlocked.
        if (location->localScale().x < 0.5f)
            if (DoorScript* script = d->GetComponent<DoorScript>()) {
                script->LockDoor();
                ++locked;
            }
        // As a child with scale 1 and offset 0 the door takes on the location's size and place.
        // Detaching it last, with true, keeps those world values. Setting the scale without the
        // parent would give the door size 1 whatever the location's scale.
        d->transform()->SetParent(location, true);
        d->transform()->SetLocalScale(Vector3(1, 1, 1));
        d->transform()->SetLocalPosition(Vector3::zero());
        d->transform()->SetRotation(location->rotation());
        d->transform()->SetParent(nullptr, true);
    }
    Debug::Log("SpawnManager: " + std::to_string(std::min(doors.size(), doorScaleList.size())) + " doors take their places, " +
               std::to_string(locked) + " locked");
}

SpawnManager* KitchenSpawner::FindSpawnManager() {
    // Looked up once, inactive parents included, and kept. With none found the result is null, and
    // the search is repeated at the next call.
    if (!spawnManager) spawnManager = GetComponentInParent<SpawnManager>(true);
    return spawnManager.get();
}

void KitchenSpawner::Reflect(TypeBuilder<KitchenSpawner>& t) {
    t.Field("cupboardDoorMP", &KitchenSpawner::cupboardDoorMP);
    t.Field("cupboardDoorSP", &KitchenSpawner::cupboardDoorSP);
    t.Field("singleCupboardMP", &KitchenSpawner::singleCupboardMP);
    t.Field("singleCupboardSP", &KitchenSpawner::singleCupboardSP);
    t.Field("doubleCupboardMP", &KitchenSpawner::doubleCupboardMP);
    t.Field("doubleCupboardSP", &KitchenSpawner::doubleCupboardSP);
    t.Field("topFreezerDoorMP", &KitchenSpawner::topFreezerDoorMP);
    t.Field("topFreezerDoorSP", &KitchenSpawner::topFreezerDoorSP);
    t.Field("bottomFreezerDoorMP", &KitchenSpawner::bottomFreezerDoorMP);
    t.Field("bottomFreezerDoorSP", &KitchenSpawner::bottomFreezerDoorSP);
    t.Field("topOvenDoorMP", &KitchenSpawner::topOvenDoorMP);
    t.Field("topOvenDoorSP", &KitchenSpawner::topOvenDoorSP);
    t.Field("bottomOvenDoorMP", &KitchenSpawner::bottomOvenDoorMP);
    t.Field("bottomOvenDoorSP", &KitchenSpawner::bottomOvenDoorSP);
    t.Field("kitchenObjectsMP", &KitchenSpawner::kitchenObjectsMP);
    t.Field("kitchenObjectsSP", &KitchenSpawner::kitchenObjectsSP);
}

// Lists only the online halves of the pairs. Unset templates stay in as null, which
// RegisterTemplates skips.
std::vector<GameObject*> KitchenSpawner::OnlineTemplates() const {
    std::vector<GameObject*> out = {cupboardDoorMP.get(), singleCupboardMP.get(), doubleCupboardMP.get(),
                                    topFreezerDoorMP.get(), bottomFreezerDoorMP.get(), topOvenDoorMP.get(),
                                    bottomOvenDoorMP.get()};
    for (const Handle<GameObject>& h : kitchenObjectsMP) out.push_back(h.get());
    return out;
}

void KitchenSpawner::Awake() { RegisterTemplates(OnlineTemplates()); }

void KitchenSpawner::SpawnObjects() {
    // Tests the mode itself as well as the manager's fill, so a call on a client spawns nothing.
    if (!IsSinglePlayer() && !RunsOnline()) return;
    SpawnCupboardDoors();
    SpawnFreezerDoors();
    SpawnKitchenObjects();
    SpawnOvenDoors();
    SpawnSingleCupboards();
    SpawnDoubleCupboards();
}

void KitchenSpawner::SpawnCupboardDoors() {
    cupboardDoorSpawnPoints = GetNewList("CupboardDoorSpawnLocations");
    SpawnAtEveryLocation(cupboardDoorSpawnPoints, cupboardDoorMP.get(), cupboardDoorSP.get());
}

// Shared by freezer and oven doors. Each location's own name picks the template, and one group can
// hold any number of both kinds.
void KitchenSpawner::SpawnTopOrBottom(const char* group, GameObject* topMP, GameObject* topSP, GameObject* bottomMP,
                                      GameObject* bottomSP) {
    Locations points = GetNewList(group);
    for (const Handle<GameObject>& h : points) {
        GameObject* location = h.get();
        if (!location) continue;
        // Only the exact name "Top" counts; a location with any other name gets the bottom door.
        bool top = location->name() == "Top";
        SpawnCorrectGameobject(top ? topMP : bottomMP, top ? topSP : bottomSP, location);
    }
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address. Any group other than the freezer's is stored as the oven's.
    if (std::string(group) == "FreezerDoorSpawnLocations") freezerDoorSpawnPoints = points;
    else OvenDoorSpawnPoints = points;
}

void KitchenSpawner::SpawnFreezerDoors() {
    SpawnTopOrBottom("FreezerDoorSpawnLocations", topFreezerDoorMP.get(), topFreezerDoorSP.get(), bottomFreezerDoorMP.get(),
                     bottomFreezerDoorSP.get());
}

void KitchenSpawner::SpawnOvenDoors() {
    SpawnTopOrBottom("OvenDoorSpawnLocations", topOvenDoorMP.get(), topOvenDoorSP.get(), bottomOvenDoorMP.get(),
                     bottomOvenDoorSP.get());
}

void KitchenSpawner::SpawnKitchenObjects() {
    kitchenSpawnPoints = GetNewList("KitchenSpawnPoints");
    if (kitchenObjectsMP.size() > kitchenSpawnPoints.size() && !kitchenSpawnPoints.empty())
        Debug::LogWarning("SpawnManager: 'KitchenSpawnPoints' has " + std::to_string(kitchenSpawnPoints.size()) +
                          " locations for " + std::to_string(kitchenObjectsMP.size()));
    // Each object in the list is placed once, in list order, at a random free location. With 12
    // objects and 9 locations, the last three are left out, so the order of the list decides what
    // is missing.
    for (size_t k = 0; k < kitchenObjectsMP.size() && !kitchenSpawnPoints.empty(); ++k)
        SpawnCorrectGameobject(At(kitchenObjectsMP, k), At(kitchenObjectsSP, k), DrawLocation(kitchenSpawnPoints));
}

GameObject* KitchenSpawner::SpawnChestItem(GameObject* location) {
    // The knives and tools come from the manager's lists, but the counter is the kitchen's own, so
    // the cupboards alternate independently of the chests.
    return SpawnSmallChestItem(*this, FindSpawnManager(), smallChestIndex, location);
}

void KitchenSpawner::SpawnSingleCupboards() {
    singleCupboardDoorSpawnPoints = GetNewList("SingleCupboardsSpawnLocations");
    // Only a cupboard that was really made gets an item inside.
    for (const Handle<GameObject>& h : singleCupboardDoorSpawnPoints)
        if (SpawnCorrectGameobject(singleCupboardMP.get(), singleCupboardSP.get(), h.get())) SpawnChestItem(h.get());
}

void KitchenSpawner::SpawnDoubleCupboards() {
    doubleCupboardDoorSpawnPoints = GetNewList("DoubleCupboardsSpawnLocations");
    // Double cupboards are placed without contents, unlike the single ones.
    SpawnAtEveryLocation(doubleCupboardDoorSpawnPoints, doubleCupboardMP.get(), doubleCupboardSP.get());
}

void BreakablesSpawner::Reflect(TypeBuilder<BreakablesSpawner>& t) {
    t.Field("beerBottleSpawnAmount", &BreakablesSpawner::beerBottleSpawnAmount);
    t.Field("beerBottleMP", &BreakablesSpawner::beerBottleMP);
    t.Field("beerBottleSP", &BreakablesSpawner::beerBottleSP);
    t.Field("glassCupSpawnAmount", &BreakablesSpawner::glassCupSpawnAmount);
    t.Field("glassCupMP", &BreakablesSpawner::glassCupMP);
    t.Field("glassCupSP", &BreakablesSpawner::glassCupSP);
    t.Field("vaseSpawnAmount", &BreakablesSpawner::vaseSpawnAmount);
    t.Field("vaseMP", &BreakablesSpawner::vaseMP);
    t.Field("vaseSP", &BreakablesSpawner::vaseSP);
    t.Field("plateSpawnAmount", &BreakablesSpawner::plateSpawnAmount);
    t.Field("plateMP", &BreakablesSpawner::plateMP);
    t.Field("plateSP", &BreakablesSpawner::plateSP);
}

// Every template here has a single-player twin, which is left out because it is not registered
// with the network.
std::vector<GameObject*> BreakablesSpawner::OnlineTemplates() const {
    return {beerBottleMP.get(), glassCupMP.get(), vaseMP.get(), plateMP.get()};
}

void BreakablesSpawner::Awake() { RegisterTemplates(OnlineTemplates()); }

void BreakablesSpawner::SpawnObjects() {
    // The same test as in the other sub-spawners: a client goes no further and leaves the
    // breakables to the server.
    if (!IsSinglePlayer() && !RunsOnline()) return;
    SpawnBeerBottles();
    SpawnGlassCups();
    SpawnVases();
    SpawnPlates();
}

void BreakablesSpawner::SpawnBeerBottles() {
    beerBottleSpawnPoints = GetNewList("BeerBottlesSpawnLocations");
    // Each breakable kind has its own group and amount, so a shortage of locations for one does
    // not affect the others.
    SpawnAtRandomLocations(beerBottleSpawnPoints, beerBottleSpawnAmount, beerBottleMP.get(), beerBottleSP.get(),
                           "BeerBottlesSpawnLocations");
}
void BreakablesSpawner::SpawnGlassCups() {
    glassCupSpawnPoints = GetNewList("GlassCupSpawnLocations");
    SpawnAtRandomLocations(glassCupSpawnPoints, glassCupSpawnAmount, glassCupMP.get(), glassCupSP.get(), "GlassCupSpawnLocations");
}
void BreakablesSpawner::SpawnVases() {
    vaseSpawnPoints = GetNewList("VaseSpawnLocations");
    SpawnAtRandomLocations(vaseSpawnPoints, vaseSpawnAmount, vaseMP.get(), vaseSP.get(), "VaseSpawnLocations");
}
void BreakablesSpawner::SpawnPlates() {
    plateSpawnPoints = GetNewList("PlateSpawnLocations");
    SpawnAtRandomLocations(plateSpawnPoints, plateSpawnAmount, plateMP.get(), plateSP.get(), "PlateSpawnLocations");
}

void HalloweenSpawner::Reflect(TypeBuilder<HalloweenSpawner>& t) { t.Field("hauntedDolls", &HalloweenSpawner::hauntedDolls); }

// The dolls have one list for both modes, so these templates also serve in single player.
std::vector<GameObject*> HalloweenSpawner::OnlineTemplates() const {
    std::vector<GameObject*> dolls;
    for (const Handle<GameObject>& h : hauntedDolls) dolls.push_back(h.get());
    return dolls;
}

void HalloweenSpawner::Awake() { RegisterTemplates(OnlineTemplates()); }

void HalloweenSpawner::SpawnObjects() {
    if (!IsSinglePlayer() && !RunsOnline()) return;
    SpawnHauntedDolls();
}

// Pairs doll k with location k, with no random draw. With 4 dolls and 6 locations it warns and
// leaves the last two empty; surplus dolls are left out without a warning.
void HalloweenSpawner::SpawnHauntedDolls() {
    hauntedDollsSpawnPoints = GetNewList("HauntedDollsSpawnLocations");
    if (hauntedDolls.size() < hauntedDollsSpawnPoints.size())
        Debug::LogWarning("SpawnManager: " + std::to_string(hauntedDolls.size()) + " dolls for " +
                          std::to_string(hauntedDollsSpawnPoints.size()) + " doll locations");
    for (size_t k = 0; k < hauntedDollsSpawnPoints.size() && k < hauntedDolls.size(); ++k)
        SpawnCorrectGameobject(hauntedDolls[k].get(), hauntedDolls[k].get(), hauntedDollsSpawnPoints[k].get());
}

}  // namespace kw
