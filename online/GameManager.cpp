#include "online/GameManager.h"

#include <algorithm>

#include "items/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void GameManager::Reflect(TypeBuilder<GameManager>&) {}

GameManager::State& GameManager::state() { return World::Current()->Static<State>(); }

void GameManager::RegisterPlayer(const std::string& netID, ItemManagerScript* player) {
    std::string key = "Player " + netID;
    if (!player) return;
    State& s = state();
    if (Contains(s.playersList, key)) {
        Debug::LogError("GameManager: player " + key + " is already registered");
        return;
    }
    s.playersList.emplace_back(key, player);
    player->gameObject()->SetName(key);
    if (player->CompareTag("Toddler")) ++s.totalNumberOfToddlers;
    else if (player->CompareTag("Vorla")) ++s.totalNumberOfVorlies;
}

void GameManager::RegisterItem(const std::string& netID, GameObject* item) {
    std::string key = "Item " + netID;
    if (!item) return;
    State& s = state();
    if (Contains(s.itemsList, key)) {
        Debug::LogError("GameManager: item " + key + " is already registered");
        return;
    }
    s.itemsList.emplace_back(key, item);
    item->SetName(key);
}

void GameManager::UnRegisterItem(const std::string& itemID) {
    auto& t = state().itemsList;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const auto& e) { return e.first == itemID; }), t.end());
}

ItemManagerScript* GameManager::FindPlayerByID(const std::string& playerID) {
    for (const auto& [k, v] : state().playersList)
        if (ItemManagerScript* p = v.get(); p && p->gameObject()->name() == playerID) return p;
    return nullptr;
}

ItemManagerScript* GameManager::FindLocalPlayer() {
    for (const auto& [k, v] : state().playersList)
        if (ItemManagerScript* p = v.get(); p && p->isLocalPlayer) return p;
    return nullptr;
}

void GameManager::ResetGameManager() {
    State& s = state();
    s = State();
}

}  // namespace kw
