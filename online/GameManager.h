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
// The item classes the typed tables keep. They sit in a folder above this one, so the tables hold
// components and the typed calls are templates whose default argument is the class, compiled where the
// caller sees it whole.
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
        RegistryTable<Component> consumablesList;  // Consumable
        RegistryTable<Component> doorList;         // DoorScript
        RegistryTable<Component> windowList;       // Window
        RegistryTable<GameObject> optionalItemsList;
        RegistryTable<GameObject> taskObjects;
        RegistryTable<Component> hauntedDollList;  // HauntedDollScript
        std::vector<Handle<GameObject>> doorObjectList;
        int32_t totalNumberOfToddlers = 0;
        int32_t totalNumberOfVorlies = 0;
    };
    static State& state();

    static RegistryTable<ItemManagerScript>& playersList() { return state().playersList; }
    static RegistryTable<Component>& itemsList() { return state().itemsList; }
    static RegistryTable<Component>& consumablesList() { return state().consumablesList; }
    static RegistryTable<Component>& doorList() { return state().doorList; }
    static RegistryTable<Component>& windowList() { return state().windowList; }
    static RegistryTable<GameObject>& optionalItemsList() { return state().optionalItemsList; }
    static RegistryTable<GameObject>& taskObjects() { return state().taskObjects; }
    static RegistryTable<Component>& hauntedDollList() { return state().hauntedDollList; }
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
    template <class T = Consumable>
    static void RegisterConsumable(const std::string& netID, T* consumable) {
        EnterConsumable(netID, consumable);
    }
    static void UnRegisterConsumable(const std::string& consumableID);
    template <class T = Consumable>
    static T* GetConsumable(const std::string& consumableID) {
        return dynamic_cast<T*>(StrictComponent(state().consumablesList, consumableID, "consumablesList"));
    }

    // Items, by the object of the item's transform.
    static void RegisterItem(const std::string& netID, IHoldable* item);
    static void UnRegisterItem(const std::string& itemID);
    static IHoldable* GetItem(const std::string& itemID);
    static IHoldable* GetGenericThrowable(const std::string& itemID);
    template <class T = BreakableObject>
    static T* GetBreakable(const std::string& itemID) {
        GameObject* item = ItemObject(itemID);
        return item ? item->GetComponent<T>() : nullptr;
    }

    // Doors.
    template <class T = DoorScript>
    static void RegisterDoor(const std::string& netID, T* door) {
        EnterDoor(netID, door);
    }
    static void UnRegisterDoor(const std::string& doorID);
    template <class T = DoorScript>
    static T* GetDoor(const std::string& doorID) {
        return dynamic_cast<T*>(StrictComponent(state().doorList, doorID, "doorList"));
    }

    // Windows (nothing registers them).
    template <class T = Window>
    static void RegisterWindow(const std::string& netID, T* window) {
        EnterWindow(netID, window);
    }
    static void UnRegisterWindow(const std::string& windowID);
    template <class T = Window>
    static T* GetWindow(const std::string& windowID) {
        return dynamic_cast<T*>(StrictComponent(state().windowList, windowID, "windowList"));
    }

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
    template <class T = HauntedDollScript>
    static void RegisterDoll(const std::string& netID, T* doll) {
        EnterDoll(netID, doll);
    }
    static void UnRegisterDoll(const std::string& dollID);
    template <class T = HauntedDollScript>
    static T* GetDoll(const std::string& dollID) {
        return dynamic_cast<T*>(StrictComponent(state().hauntedDollList, dollID, "hauntedDollList"));
    }

    // Empties every table and zeroes the role counts; objects and their names stay as they are.
    static void ResetGameManager();

private:
    // The untyped halves of the typed calls above.
    static void EnterConsumable(const std::string& netID, Component* consumable);
    static void EnterDoor(const std::string& netID, Component* door);
    static void EnterWindow(const std::string& netID, Component* window);
    static void EnterDoll(const std::string& netID, Component* doll);
    // The object of the registered item's transform (strict), or null.
    static GameObject* ItemObject(const std::string& itemID);
    // A strict look-up: an absent key is logged and gives null.
    static Component* StrictComponent(const RegistryTable<Component>& table, const std::string& key, const char* tableName);
};

}  // namespace kw
