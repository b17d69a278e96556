// The spectator camera on every online player object. It stays disabled until the player's death enables
// it on the dead player's own client (PlayerTaskController::OnPlayerKilled); then the right and left keys
// move the orbit camera from one living player to the next, in the registry's order.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/input/KeyCode.h"

namespace kw {

class OrbitCameraController;

class SpectateScript : public Behaviour {
    KW_COMPONENT(SpectateScript, Behaviour)
public:
    // The position, among the living players, of the one watched.
    int32_t characterIndex = 0;
    Handle<OrbitCameraController> cameraController;
    // Where the camera looks on a watched player, by role.
    Vector3 toddlerOffset{0.3f, 0.73f, 0.0f};
    Vector3 vorlaOffset{0.7f, 1.5f, 0.0f};

    void Start() override;
    void Update() override;
    // The hint text for a key: Press "D" to spectate the next player.
    static std::string KeyHint(KeyCode key, const std::string& what);
};

}  // namespace kw
