/*
 * Answers lookups by key or tag in the two tables of a solo scene, one for characters and one for
 * items. Each lookup walks its table in order, so the first match wins. The tables are state of
 * the current world, so a world must exist before any lookup.
 */
#include "game/SPGameManager.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void SPGameManager::Reflect(TypeBuilder<SPGameManager>&) {}
void SPIMS::Reflect(TypeBuilder<SPIMS>&) {}
void SPKnifeScript::Reflect(TypeBuilder<SPKnifeScript>&) {}
void SPEscapeMenu::Reflect(TypeBuilder<SPEscapeMenu>&) {}

SPGameManager::State& SPGameManager::state() { return World::Current()->Static<State>(); }

bool SPGameManager::HasItem(const std::string& itemID) {
    for (const auto& e : state().itemsList)
        if (e.first == itemID) return true;
    return false;
}

GameObject* SPGameManager::GetItem(const std::string& itemID) {
    // A registered key whose handle is empty also gives null, but without the log line below.
    for (const auto& [k, v] : state().itemsList)
        if (k == itemID) return v.get();
    Debug::LogError("SPGameManager: no item registered under " + itemID);
    return nullptr;
}

GameObject* SPGameManager::FindPlayerWithTag(const std::string& playerTag) {
    for (const auto& [k, v] : state().playersList) {
        GameObject* go = v.get();
        // An entry whose object is gone is passed over, so it does not end the search.
        if (!go || k == "Player 2") continue;
        if (go->CompareTag(playerTag)) return go;
    }
    return nullptr;
}

void RegisterSoloTypes(TypeRegistry& r) {
    r.Register<SPGameManager>();
    r.Register<SPIMS>();
    r.Register<SPKnifeScript>();
    r.Register<SPEscapeMenu>();
}

}  // namespace kw
