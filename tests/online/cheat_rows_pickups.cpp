// The cheat table's view of the pickups: the level's health pickup and buff by their registry names, and
// what a forgery may not change about them, the elders' kicks and boots, or anyone's spectator camera.
#include "characters/GrabToddlerScript.h"
#include "characters/VorlaKickingScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/SpectateScript.h"
#include "tests/online/CheatTable.h"

namespace kw::cheat {
namespace {

void PickupNames(test::OnlineMatch& m, Names& n) {
    m.On(kHost, [&] {
        if (!GameManager::consumablesList().empty()) n.extra["healthPickup"] = GameManager::consumablesList().begin()->key;
        if (!GameManager::optionalItemsList().empty()) n.extra["buff"] = GameManager::optionalItemsList().begin()->key;
    });
}

std::string PickupState(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::consumablesList())
        s += "consumable " + e.key + (e.value && e.value->gameObject()->destroyPending() ? " going" : "") + "\n";
    for (const auto& e : GameManager::optionalItemsList())
        s += "buff " + e.key + (e.value && e.value->destroyPending() ? " going" : "") + "\n";
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p) continue;
        s += "player " + e.key;
        if (auto* kick = p->GetComponent<VorlaKickingScript>()) s += " kick " + std::to_string(kick->kickingPower);
        if (Transform* boot = p->transform()->Find("VorlaSkinnedMeshRenderer/BootLeft"))
            s += " boots " + std::to_string(boot->gameObject()->activeSelf());
        if (auto* spectate = p->GetComponent<SpectateScript>()) s += " spectates " + std::to_string(spectate->enabled());
        s += "\n";
    }
    return s;
}

const CheatNames names(&PickupNames);
const CheatSnapshot snapshot(&PickupState);

}  // namespace
}  // namespace kw::cheat
