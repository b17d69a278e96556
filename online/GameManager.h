// The registry of an online match's networked objects. Each entry's key is a kind prefix and the
// object's network id in decimal ("Player 7"); registering renames the object to its key, so commands and
// RPCs can name it and every peer resolves the name here. The tables hold weak references only.
//
// All of the registry is per World (one peer): it lives in the World's statics from the first use on.
// A strict lookup (GetPlayer, GetItem, ...) logs the missing key and returns null; the caller ends its
// handler there. A finder (FindPlayerByID, ...) returns null quietly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/RegistryTable.h"
#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;
class IHoldable;
class Consumable;
class DoorScript;
class Window;
class BreakableObject;
class HauntedDollScript;

class GameManager : public Behaviour {
    KW_COMPONENT(GameManager, Behaviour)
public:
    struct State {
        RegistryTable<ItemManagerScript> playersList;
        RegistryTable<Component> itemsList;  // the component implementing IHoldable
        RegistryTable<Consumable> consumablesList;
        RegistryTable<DoorScript> doorList;
        RegistryTable<Window> windowList;
        RegistryTable<GameObject> optionalItemsList;
        RegistryTable<GameObject> taskObjects;
        RegistryTable<HauntedDollScript> hauntedDollList;
        std::vector<Handle<GameObject>> doorObjectList;
        int32_t totalNumberOfToddlers = 0;
        int32_t totalNumberOfVorlies = 0;
    };
    static State& state();

    static RegistryTable<ItemManagerScript>& playersList() { return state().playersList; }
    static RegistryTable<Component>& itemsList() { return state().itemsList; }
    static RegistryTable<Consumable>& consumablesList() { return state().consumablesList; }
    static RegistryTable<DoorScript>& doorList() { return state().doorList; }
    static RegistryTable<Window>& windowList() { return state().windowList; }
    static RegistryTable<GameObject>& optionalItemsList() { return state().optionalItemsList; }
    static RegistryTable<GameObject>& taskObjects() { return state().taskObjects; }
    static RegistryTable<HauntedDollScript>& hauntedDollList() { return state().hauntedDollList; }
    static std::vector<Handle<GameObject>>& doorObjectList() { return state().doorObjectList; }
    static int32_t& totalNumberOfToddlers() { return state().totalNumberOfToddlers; }
    static int32_t& totalNumberOfVorlies() { return state().totalNumberOfVorlies; }

    // Membership and quiet look-up, for callers that can meet an absent key.
    template <class T>
    static bool Contains(const RegistryTable<T>& table, const std::string& key) {
        return table.ContainsKey(key);
    }
    template <class T>
    static T* Lookup(const RegistryTable<T>& table, const std::string& key) {
        return table.Find(key);
    }

    // Players.
    static void RegisterPlayer(const std::string& netID, ItemManagerScript* player);
    static void UnRegisterPlayer(const std::string& playerID);
    static ItemManagerScript* GetPlayer(const std::string& playerID);
    static ItemManagerScript* FindPlayerByID(const std::string& playerID);
    static ItemManagerScript* FindLocalPlayer();
    static ItemManagerScript* FindClosestPlayerByTag(Vector3 position, const std::string& tag);
    // The player whose ragdoll puppet's own transform is the root of the collider's hierarchy.
    static ItemManagerScript* GetPlayerFromPMCollider(Component* coll);

    // Consumables.
    static void RegisterConsumable(const std::string& netID, Consumable* consumable);
    static void UnRegisterConsumable(const std::string& consumableID);
    static Consumable* GetConsumable(const std::string& consumableID);

    // Items, by the object of the item's transform.
    static void RegisterItem(const std::string& netID, IHoldable* item);
    static void UnRegisterItem(const std::string& itemID);
    static IHoldable* GetItem(const std::string& itemID);
    static IHoldable* GetGenericThrowable(const std::string& itemID);
    static BreakableObject* GetBreakable(const std::string& itemID);

    // Doors.
    static void RegisterDoor(const std::string& netID, DoorScript* door);
    static void UnRegisterDoor(const std::string& doorID);
    static DoorScript* GetDoor(const std::string& doorID);

    // Windows (nothing registers them).
    static void RegisterWindow(const std::string& netID, Window* window);
    static void UnRegisterWindow(const std::string& windowID);
    static Window* GetWindow(const std::string& windowID);

    // Optional (buff) items.
    static void RegisterOptionalItem(const std::string& netID, GameObject* item);
    static void UnRegisterOptionalItem(const std::string& itemID);
    static GameObject* GetOptionalItem(const std::string& itemID);

    // Task objects of both roles share one table and one prefix.
    static void RegisterTaskObject(const std::string& netID, GameObject* item);
    static void UnRegisterTaskObject(const std::string& itemID);
    static GameObject* GetTaskObject(const std::string& itemID);
    static void RegisterToddlerTaskObject(const std::string& netID, GameObject* item);
    static void UnRegisterToddlerTaskObject(const std::string& itemID);
    static GameObject* GetToddlerTaskObject(const std::string& itemID);

    // Dolls.
    static void RegisterDoll(const std::string& netID, HauntedDollScript* doll);
    static void UnRegisterDoll(const std::string& dollID);
    static HauntedDollScript* GetDoll(const std::string& dollID);

    // Empties every table and zeroes the role counts; objects and their names stay as they are.
    static void ResetGameManager();
};

}  // namespace kw
