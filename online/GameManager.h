// The registry of an online match's networked objects. Each entry's key is a kind prefix and the object's
// network id; registering renames the object to its key, so commands and RPCs can name it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;

class GameManager : public Behaviour {
    KW_COMPONENT(GameManager, Behaviour)
public:
    // A table keeps registration order; the players table holds at most eight entries.
    template <class T>
    using Table = std::vector<std::pair<std::string, Handle<T>>>;

    struct State {
        Table<ItemManagerScript> playersList;
        Table<GameObject> itemsList;  // the object of each item's transform
        int totalNumberOfToddlers = 0;
        int totalNumberOfVorlies = 0;
    };
    static State& state();
    static Table<ItemManagerScript>& playersList() { return state().playersList; }
    static Table<GameObject>& itemsList() { return state().itemsList; }

    template <class T>
    static T* Lookup(const Table<T>& table, const std::string& key) {
        for (const auto& [k, v] : table)
            if (k == key) return v.get();
        return nullptr;
    }
    template <class T>
    static bool Contains(const Table<T>& table, const std::string& key) {
        for (const auto& e : table)
            if (e.first == key) return true;
        return false;
    }

    static void RegisterPlayer(const std::string& netID, ItemManagerScript* player);
    static void RegisterItem(const std::string& netID, GameObject* item);
    static void UnRegisterItem(const std::string& itemID);
    static ItemManagerScript* FindPlayerByID(const std::string& playerID);
    static ItemManagerScript* FindLocalPlayer();
    static void ResetGameManager();
};

}  // namespace kw
