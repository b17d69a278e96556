// A camera that follows a target and orbits around it: mouse look turns it (always, or while the rotate
// input is held), the scroll wheel zooms between minDistance and maxDistance. Input and the cursor are
// reached through the World's OrbitCameraInput, which the input glue fills.
#pragma once

#include <functional>

#include "platform/core/Core.h"

namespace kw {

struct OrbitCameraInput {
    std::function<Vector2()> look;                // pointer motion this frame (x right, y up)
    std::function<float()> scroll;                // scroll wheel this frame
    std::function<bool()> rotateHeld;             // the rotate button is down
    std::function<void(bool locked)> lockCursor;  // lock and hide, or free, the cursor
};

class OrbitCameraController : public Behaviour {
    KW_COMPONENT(OrbitCameraController, Behaviour)
    Handle<Transform> target;
    // Orbit angles are taken in this transform's frame (world frame when empty).
    Handle<Transform> rotationSpace;
    // Added to the target's position (world axes) to give the point looked at.
    Vector3 offset{0, 1.5f, 0};
    // Distance behind the point looked at (may be set negative by game code to look from in front).
    float distance = 10.0f;
    float minDistance = 1.0f;
    float maxDistance = 10.0f;
    float zoomStep = 1.0f;
    bool scrollZoom = true;
    float lookSensitivity = 3.5f;
    float pitchMin = -20.0f;
    float pitchMax = 80.0f;
    bool rotateAlways = true;
    bool lockCursor = false;

    // Orbit angles in degrees (yaw x, pitch y).
    float x = 0;
    float y = 0;

    void Rotate(float dx, float dy);
    void SetAngles(float yaw, float pitch);
    // Places the camera from the current angles and distance now.
    void UpdateTransform();

    void Awake() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    bool cursorLocked_ = false;
};

}  // namespace kw
