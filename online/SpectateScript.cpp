/*
 * Moves an orbit camera among the living players, one step per released key. Start finds the
 * camera through the ItemManagerScript on the same object and fills in the on-screen hints. Update
 * steps characterIndex, fits it to a fresh list of the living and then aims the camera at that
 * player.
 */
#include "online/SpectateScript.h"

#include <vector>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"

namespace kw {

void SpectateScript::Reflect(TypeBuilder<SpectateScript>& t) {
    t.Field("toddlerOffset", &SpectateScript::toddlerOffset);
    t.Field("vorlaOffset", &SpectateScript::vorlaOffset);
}

std::string SpectateScript::KeyHint(KeyCode key, const std::string& what) {
    return "Press \"" + std::string(KeyCodeName(key)) + "\" to spectate the " + what + " player";
}

void SpectateScript::Start() {
    ItemManagerScript* ims = GetComponent<ItemManagerScript>();
    // An empty cameraController is allowed: Update then still steps the index but returns before
    // it aims.
    if (Camera* cam = ims ? ims->cam.get() : nullptr) cameraController = cam->GetComponent<OrbitCameraController>();
    if (!cameraController) Debug::LogWarning("SpectateScript: " + gameObject()->name() + " has no orbit camera");
    Transform* canvas = transform()->Find("SpectateCanvas");
    auto set = [&](const char* child, const std::string& text) {
        Transform* t = canvas ? canvas->Find(child) : nullptr;
        if (Text* label = t ? t->gameObject()->GetComponent<Text>() : nullptr) label->text = text;
        else Debug::LogWarning(std::string("SpectateScript: no SpectateCanvas/") + child + " on " + gameObject()->name());
    };
    // The keys bound at the moment of death.
    set("NextPlayerText", KeyHint(KeyBindings::RightKey(), "next"));
    set("PreviousPlayerText", KeyHint(KeyBindings::LeftKey(), "previous"));
    set("ScrollToZoomText", "Use the scroll wheel to zoom");
}

void SpectateScript::Update() {
    if (Input::GetKeyUp(KeyBindings::RightKey())) ++characterIndex;
    else if (Input::GetKeyUp(KeyBindings::LeftKey())) --characterIndex;
    else return;
    // The list is rebuilt at each step, so characterIndex is a position among those alive now and
    // can point to somebody else after a death.
    std::vector<ItemManagerScript*> living;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        PlayerTaskController* ptc = player ? player->PTC() : nullptr;
        if (ptc && !ptc->isDead) living.push_back(player);
    }
    int32_t count = static_cast<int32_t>(living.size());
    // With three living, a right step from 2 gives 3 and wraps to 0, and a left step from 0 gives
    // -1 and wraps to 2. An index left too high by deaths also returns to 0.
    if (characterIndex < 0) characterIndex = count - 1;
    else if (characterIndex >= count) characterIndex = 0;
    // A left step with nobody alive leaves -1 above, which must not be used as an index.
    if (living.empty()) {
        characterIndex = 0;
        return;
    }
    ItemManagerScript* watched = living[static_cast<size_t>(characterIndex)];
    OrbitCameraController* camera = cameraController.get();
    if (!camera) return;
    // A player with neither tag keeps the offset of the one watched before.
    if (watched->CompareTag("Toddler")) camera->offset = toddlerOffset;
    else if (watched->CompareTag("Vorla")) camera->offset = vorlaOffset;
    camera->rotationSpace = watched->transform();
    RagdollMuscle* hips = watched->HipRagdoll();
    camera->target = hips ? hips->transform() : watched->transform();
    Debug::Log("SpectateScript: " + gameObject()->name() + " watches " + watched->gameObject()->name());
}

}  // namespace kw
