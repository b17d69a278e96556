/*
 * Finds the orbit controller on a player's camera and, during an attack, switches it off and puts
 * the camera at a fixed pose.
 */
#include "characters/ToddlerCamera.h"

#include "online/ItemManagerScript.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/render/Camera.h"

namespace kw {

OrbitCameraController* OrbitCameraOf(ItemManagerScript* player) {
    Camera* cam = player ? player->cam.get() : nullptr;
    return cam ? cam->gameObject()->GetComponent<OrbitCameraController>() : nullptr;
}

void HoldToddlersCamera(ItemManagerScript* toddler, ItemManagerScript* vorla, const std::string& who) {
    if (!toddler) return;
    // Turned before the pose is read: KickingCameraPosition is found below the toddler, so its
    // world position and rotation turn along.
    if (vorla) toddler->transform()->SetRotation(vorla->transform()->rotation());
    if (OrbitCameraController* orbit = OrbitCameraOf(toddler)) {
        orbit->SetEnabled(false);
        orbit->rotateAlways = false;
    }
    Transform* pose = toddler->transform()->Find("KickingCameraPosition");
    Camera* cam = toddler->cam.get();
    if (pose && cam) cam->transform()->SetPositionAndRotation(pose->position(), pose->rotation());
    else if (!pose) Debug::LogWarning(who + ": " + toddler->gameObject()->name() + " has no KickingCameraPosition");
}

}  // namespace kw
