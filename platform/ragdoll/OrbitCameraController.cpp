/*
 * Orbits the camera around a target in two stages: input changes a yaw, a pitch and a distance,
 * and UpdateTransform turns these into a pose. LateUpdate handles the cursor first, then look,
 * then zoom, and places the camera last so that a frame's input shows in that frame. Rotate and
 * SetAngles change only the stored angles, so the pose follows at the next UpdateTransform.
 */
#include "platform/ragdoll/OrbitCameraController.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void OrbitCameraController::Reflect(TypeBuilder<OrbitCameraController>& t) {
    t.Field("target", &OrbitCameraController::target);
    t.Field("rotationSpace", &OrbitCameraController::rotationSpace);
    t.Field("offset", &OrbitCameraController::offset);
    t.Field("distance", &OrbitCameraController::distance);
    t.Field("minDistance", &OrbitCameraController::minDistance);
    t.Field("maxDistance", &OrbitCameraController::maxDistance);
    t.Field("zoomStep", &OrbitCameraController::zoomStep);
    t.Field("scrollZoom", &OrbitCameraController::scrollZoom);
    t.Field("lookSensitivity", &OrbitCameraController::lookSensitivity);
    t.Field("pitchMin", &OrbitCameraController::pitchMin);
    t.Field("pitchMax", &OrbitCameraController::pitchMax);
    t.Field("rotateAlways", &OrbitCameraController::rotateAlways);
    t.Field("lockCursor", &OrbitCameraController::lockCursor);
}

void OrbitCameraController::Awake() {
    Vector3 e = transform()->eulerAngles();
    x = e.y;
    // Angles above 180 become negative pitches so that they can be compared with pitchMin and
    // pitchMax: 350 becomes -10.
    y = e.x > 180.0f ? e.x - 360.0f : e.x;
}

void OrbitCameraController::OnDisable() {
    if (!cursorLocked_) return;
    cursorLocked_ = false;
    if (auto* in = world()->FindStatic<OrbitCameraInput>(); in && in->lockCursor) in->lockCursor(false);
}

void OrbitCameraController::Rotate(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        world()->log().Error("OrbitCameraController '" + name() + "': rotation by a non-finite amount refused");
        return;
    }
    x += dx * lookSensitivity;
    // Pointer motion up lowers the pitch: with sensitivity 3.5, dy = 2 takes off 7 degrees before
    // the clamp.
    y = Mathf::Clamp(y - dy * lookSensitivity, pitchMin, pitchMax);
}

void OrbitCameraController::SetAngles(float yaw, float pitch) {
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) {
        world()->log().Error("OrbitCameraController '" + name() + "': non-finite angles refused");
        return;
    }
    x = yaw;
    y = Mathf::Clamp(pitch, pitchMin, pitchMax);
}

void OrbitCameraController::LateUpdate() {
    auto* in = world()->FindStatic<OrbitCameraInput>();
    // The callback runs only on a change, and cursorLocked_ remembers the lock so that OnDisable
    // frees the cursor only if this camera took it.
    if (in && in->lockCursor && lockCursor != cursorLocked_) {
        cursorLocked_ = lockCursor;
        in->lockCursor(lockCursor);
    }
    if (in) {
        bool rotating = rotateAlways || (in->rotateHeld && in->rotateHeld());
        if (rotating && in->look) {
            Vector2 d = in->look();
            if (std::isfinite(d.x) && std::isfinite(d.y)) Rotate(d.x, d.y);
        }
        if (scrollZoom && in->scroll) {
            float s = in->scroll();
            // A zero scroll skips the clamp, so a negative distance set by game code lasts until
            // the wheel turns.
            if (std::isfinite(s) && s != 0.0f)
                distance = Mathf::Clamp(distance - s * zoomStep, minDistance, maxDistance);
        }
    }
    UpdateTransform();
}

void OrbitCameraController::UpdateTransform() {
    Transform* t = target.get();
    if (!t) return;
    if (!std::isfinite(distance)) {
        world()->log().Error("OrbitCameraController '" + name() + "': distance is not finite; using maxDistance");
        distance = maxDistance;
    }
    Quaternion space = rotationSpace.get() ? rotationSpace->rotation() : Quaternion::identity();
    Quaternion rot = (space * Quaternion::Euler(y, x, 0)).normalized();
    Vector3 look = t->position() + offset;
    transform()->SetPositionAndRotation(look - rot * Vector3(0, 0, distance), rot);
}

}  // namespace kw
