// The per-player controller of an online player object. Only the members that the shared services read
// are here so far: the local-player flag, the hand that holds items, the animator and the camera.
#pragma once

#include "platform/anim/Animator.h"
#include "platform/core/Core.h"
#include "platform/render/Camera.h"

namespace kw {

class ItemManagerScript : public Behaviour {
    KW_COMPONENT(ItemManagerScript, Behaviour)
public:
    // Whether this copy is the local player's; the networking layer sets it when the object starts.
    bool isLocalPlayer = false;
    Handle<Transform> throwingHand;
    Handle<Animator> animator;
    Handle<Camera> cam;
};

}  // namespace kw
