#include "levels/Level3Script.h"

#include "characters/GrabToddlerScript.h"
#include "characters/VorlaKickingScript.h"
#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void Level3Script::Reflect(TypeBuilder<Level3Script>& t) {
    t.Field("fadeDelay", &Level3Script::fadeDelay);
    NetTypeBuilder<Level3Script> n(t);
    n.Rpc("RpcStartInsanity", &Level3Script::RpcStartInsanity);
}

void Level3Script::AfterStart() {
    if (Image* fade = fadeScreen.get()) fade->gameObject()->SetActive(true);
    Invoke("BeginFading", fadeDelay);
}

void Level3Script::LevelSpecificFunction(const std::string& name) {
    if (name != "Vorla") return;
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    PlayerTaskController* ptc = local ? local->PTC() : nullptr;
    if (!ptc) return;
    ptc->StartInsanity(vorlaEvents++);
}

void Level3Script::CallRpcStartInsanity(int32_t value) { SendRpc("RpcStartInsanity", value); }

void Level3Script::RpcStartInsanity(int32_t value) {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->CompareTag("Vorla")) continue;
        GrabToddlerScript* grab = player->GetComponent<GrabToddlerScript>();
        if (!grab) continue;
        grab->BeginInsanity();
        if (value == 1) {
            grab->isEnabled = true;
            if (auto* kick = player->GetComponent<VorlaKickingScript>()) kick->SetEnabled(false);
        }
    }
}

}  // namespace kw
