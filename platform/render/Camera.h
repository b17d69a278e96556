// Cameras as data with their projections: perspective with a vertical field of view, looking along the
// object's forward axis, drawn into a viewport rectangle of the screen (0..1 on both axes). Screen
// points are pixels from the bottom-left corner; their z is the distance in front of the camera.
#pragma once

#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

class Camera : public Behaviour {
    KW_COMPONENT(Camera, Behaviour)

    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Rect rect{0, 0, 1, 1};  // viewport rectangle as shares of the screen
    float depth = 0.0f;
    bool useOcclusionCulling = true;
    int cullingMask = -1;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0.0f};

    // The first enabled camera on an active object tagged "MainCamera", or null.
    static Camera* main();
    // Every enabled camera on an active object, in the order they were enabled.
    static std::vector<Camera*> allCameras();

    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // Rays start on the near plane.
    Ray ViewportPointToRay(Vector3 viewport) const;
    Ray ScreenPointToRay(Vector3 screen) const;

    void OnEnable() override;
    void OnDisable() override;
};

// Enabled cameras of a World, kept in enable order so the main-camera look-up never scans the scene.
struct CameraRegistry {
    std::vector<Handle<Camera>> enabled;
};

// Rectangles in files: [x, y, width, height].
template <>
struct FieldCodec<Rect> {
    static bool Read(Rect& v, const Json& j, FieldContext&, std::string& err) {
        float f[4];
        if (!ReadFloats(j, f, 4, 4, err)) return false;
        v = {f[0], f[1], f[2], f[3]};
        return true;
    }
};

}  // namespace kw
