#include "online/GameManager.h"

#include "game/IHoldable.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "online/MatchFlow.h"
#include "platform/core/TypeBuilder.h"
#include "platform/fx/VolumetricFog.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void GameManager::Reflect(TypeBuilder<GameManager>&) {}

GameManager::State& GameManager::state() { return World::Current()->Static<State>(); }

namespace {

// Switches on the camera fog of a player who registers in a level that asks for fog.
void EnableLevelFogOnPlayer(ItemManagerScript* player) {
    LevelManager* level = LevelManager::instance();
    if (!level || !level->EnableFog) return;
    Component* cam = player->cam.get();
    if (!cam) return;
    // The fog itself and its position companion are both fog components of the camera's object.
    for (VolumetricFog* fog : cam->gameObject()->GetComponents<VolumetricFog>()) fog->SetEnabled(true);
}

// A player who goes away leaves a dead ragdoll that cannot get up, its bones untagged on layer 4.
void LayPlayerRagdollDead(ItemManagerScript* player) {
    RagdollPuppet* pm = player->PM.get();
    if (!pm) return;
    for (const Handle<RagdollMuscle>& h : pm->muscles) {
        if (RagdollMuscle* muscle = h.get()) {
            muscle->gameObject()->SetTag("Untagged");
            muscle->gameObject()->SetLayer(4);
        }
    }
    if (PuppetBalanceBehaviour* balance = player->Puppet()) balance->canGetUp = false;
    pm->SetState(RagdollPuppet::State::Dead);
}

Transform* PlayerPuppetTransform(ItemManagerScript* player) {
    RagdollPuppet* pm = player->PM.get();
    return pm ? pm->transform() : nullptr;
}

// A strict look-up: an absent key fails the handler that asked, which ends there.
template <class T>
T* Strict(const RegistryTable<T>& table, const std::string& key, const char* tableName) {
    if (!table.ContainsKey(key)) {
        Debug::LogError("GameManager: the key '" + key + "' was not present in " + tableName);
        return nullptr;
    }
    return table.Find(key);
}

// Adds the entry and names the object after its key; a key already present is refused and the object
// keeps its old name.
template <class T>
bool Enter(RegistryTable<T>& table, const std::string& key, T* value, GameObject* named, const char* tableName) {
    if (!value || !named) {
        Debug::LogError("GameManager: nothing to register under '" + key + "' in " + tableName);
        return false;
    }
    if (!table.Add(key, value)) {
        Debug::LogError("GameManager: an entry with the key '" + key + "' has already been added to " +
                        std::string(tableName));
        return false;
    }
    named->SetName(key);
    return true;
}

}  // namespace

// Players.

void GameManager::RegisterPlayer(const std::string& netID, ItemManagerScript* player) {
    State& s = state();
    std::string key = "Player " + netID;
    if (!Enter(s.playersList, key, player, player ? player->gameObject() : nullptr, "playersList")) return;
    if (player->CompareTag("Toddler")) ++s.totalNumberOfToddlers;
    else if (player->CompareTag("Vorla")) ++s.totalNumberOfVorlies;
    // The fog step needs the player's camera, which the item manager finds when it starts; until then
    // there is nothing to switch on.
    EnableLevelFogOnPlayer(player);
}

void GameManager::UnRegisterPlayer(const std::string& playerID) {
    State& s = state();
    if (!s.playersList.ContainsKey(playerID)) return;
    // The entry goes even when the player's object or ragdoll is already gone, so a key never outlives
    // its player; the ragdoll is laid dead only when there is one.
    ItemManagerScript* player = s.playersList.Find(playerID);
    if (!player) player = FindPlayerByID(playerID);
    if (player) LayPlayerRagdollDead(player);
    s.playersList.Remove(playerID);
}

ItemManagerScript* GameManager::GetPlayer(const std::string& playerID) {
    return Strict(state().playersList, playerID, "playersList");
}

ItemManagerScript* GameManager::FindPlayerByID(const std::string& playerID) {
    for (const auto& e : state().playersList)
        if (ItemManagerScript* p = e.value.get(); p && p->gameObject()->name() == playerID) return p;
    return nullptr;
}

ItemManagerScript* GameManager::FindLocalPlayer() {
    for (const auto& e : state().playersList)
        if (ItemManagerScript* p = e.value.get(); p && p->isLocalPlayer()) return p;
    return nullptr;
}

ItemManagerScript* GameManager::FindClosestPlayerByTag(Vector3 position, const std::string& tag) {
    ItemManagerScript* best = nullptr;
    float bestDistance = 1000.0f;
    for (const auto& e : state().playersList) {
        ItemManagerScript* p = e.value.get();
        if (!p || !p->CompareTag(tag)) continue;
        if (PlayerTaskController* ptc = p->PTC(); ptc && ptc->isDead) continue;
        float d = Vector3::Distance(p->transform()->position(), position);
        if (d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

ItemManagerScript* GameManager::GetPlayerFromPMCollider(Component* coll) {
    if (!coll) return nullptr;
    // The puppet is the collider's own root once it hangs free of the character, or an ancestor below the
    // player object while it does not.
    for (Transform* t = coll->transform(); t; t = t->parent())
        for (const auto& e : state().playersList) {
            ItemManagerScript* p = e.value.get();
            if (p && PlayerPuppetTransform(p) == t) return p;
        }
    return nullptr;
}

// Consumables.

void GameManager::EnterConsumable(const std::string& netID, Component* consumable) {
    Enter(state().consumablesList, "Consumable " + netID, consumable, consumable ? consumable->gameObject() : nullptr,
          "consumablesList");
}
void GameManager::UnRegisterConsumable(const std::string& consumableID) { state().consumablesList.Remove(consumableID); }

// Items.

void GameManager::RegisterItem(const std::string& netID, IHoldable* item) {
    Component* c = dynamic_cast<Component*>(item);
    Transform* tr = item ? item->Tr() : nullptr;
    Enter(state().itemsList, "Item " + netID, c, tr ? tr->gameObject() : nullptr, "itemsList");
}
void GameManager::UnRegisterItem(const std::string& itemID) { state().itemsList.Remove(itemID); }

IHoldable* GameManager::GetItem(const std::string& itemID) {
    State& s = state();
    if (!Strict(s.itemsList, itemID, "itemsList")) return nullptr;
    auto* item = dynamic_cast<IHoldable*>(s.itemsList.Find(itemID));
    Transform* tr = item ? item->Tr() : nullptr;
    return tr ? tr->gameObject()->GetComponent<IHoldable>() : nullptr;
}
IHoldable* GameManager::GetGenericThrowable(const std::string& itemID) { return GetItem(itemID); }

GameObject* GameManager::ItemObject(const std::string& itemID) {
    State& s = state();
    if (!Strict(s.itemsList, itemID, "itemsList")) return nullptr;
    auto* item = dynamic_cast<IHoldable*>(s.itemsList.Find(itemID));
    Transform* tr = item ? item->Tr() : nullptr;
    return tr ? tr->gameObject() : nullptr;
}

// Doors.

void GameManager::EnterDoor(const std::string& netID, Component* door) {
    State& s = state();
    std::string key = "Door " + netID;
    // Doors spawned from the door template are remembered so the level spawner can scale them.
    bool spawnedDoor = door && door->gameObject()->name() == "MyDoor(Clone)";
    if (!Enter(s.doorList, key, door, door ? door->gameObject() : nullptr, "doorList")) return;
    if (spawnedDoor) s.doorObjectList.emplace_back(door->gameObject());
}
void GameManager::UnRegisterDoor(const std::string& doorID) { state().doorList.Remove(doorID); }

// Windows.

void GameManager::EnterWindow(const std::string& netID, Component* window) {
    Enter(state().windowList, "Window " + netID, window, window ? window->gameObject() : nullptr, "windowList");
}
void GameManager::UnRegisterWindow(const std::string& windowID) { state().windowList.Remove(windowID); }

// Optional items.

void GameManager::RegisterOptionalItem(const std::string& netID, GameObject* item) {
    Enter(state().optionalItemsList, "OptionalItem " + netID, item, item, "optionalItemsList");
}
void GameManager::UnRegisterOptionalItem(const std::string& itemID) { state().optionalItemsList.Remove(itemID); }
GameObject* GameManager::GetOptionalItem(const std::string& itemID) {
    return Strict(state().optionalItemsList, itemID, "optionalItemsList");
}

// Task objects.

void GameManager::RegisterTaskObject(const std::string& netID, GameObject* item) {
    Enter(state().taskObjects, "Task object " + netID, item, item, "taskObjects");
}
void GameManager::UnRegisterTaskObject(const std::string& itemID) { state().taskObjects.Remove(itemID); }
GameObject* GameManager::GetTaskObject(const std::string& itemID) { return Strict(state().taskObjects, itemID, "taskObjects"); }
void GameManager::RegisterToddlerTaskObject(const std::string& netID, GameObject* item) { RegisterTaskObject(netID, item); }
void GameManager::UnRegisterToddlerTaskObject(const std::string& itemID) { UnRegisterTaskObject(itemID); }
GameObject* GameManager::GetToddlerTaskObject(const std::string& itemID) { return GetTaskObject(itemID); }

// Dolls.

void GameManager::EnterDoll(const std::string& netID, Component* doll) {
    Enter(state().hauntedDollList, "Doll " + netID, doll, doll ? doll->gameObject() : nullptr, "hauntedDollList");
}
void GameManager::UnRegisterDoll(const std::string& dollID) { state().hauntedDollList.Remove(dollID); }

Component* GameManager::StrictComponent(const RegistryTable<Component>& table, const std::string& key,
                                        const char* tableName) {
    return Strict(table, key, tableName);
}

void GameManager::ResetGameManager() {
    State& s = state();
    s.totalNumberOfToddlers = 0;
    s.totalNumberOfVorlies = 0;
    s.taskObjects.Clear();
    s.optionalItemsList.Clear();
    s.playersList.Clear();
    s.itemsList.Clear();
    s.consumablesList.Clear();
    s.doorList.Clear();
    s.doorObjectList.clear();
    s.windowList.Clear();
    s.hauntedDollList.Clear();
    // The server's record of who holds what names this match's items and players.
    ItemManagerScript::hands() = ItemManagerScript::Hands();
}

}  // namespace kw
