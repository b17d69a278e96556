// The toddler's camera while one of the elder's attacks has it: the camera leaves the orbit and looks from
// the toddler's "KickingCameraPosition" in the elder's direction, until the attack gives it back.
#pragma once

#include <string>

namespace kw {

class ItemManagerScript;
class OrbitCameraController;

OrbitCameraController* OrbitCameraOf(ItemManagerScript* player);
// On this peer: the toddler takes the elder's rotation (when she is known) and its camera is held at the pose;
// a toddler without the pose is logged under `who`.
void HoldToddlersCamera(ItemManagerScript* toddler, ItemManagerScript* vorla, const std::string& who);

}  // namespace kw
