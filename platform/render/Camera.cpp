/*
 * Converts points between world, viewport and screen space for a perspective camera, and keeps the
 * World's list of enabled cameras. Viewport space is the middle step: world-to-screen and
 * screen-to-world both pass through it, with pixelRect supplying the pixels. Results are worked
 * out from the transform, fields and screen size at each call, so nothing needs refreshing after a
 * change. OnEnable and OnDisable maintain the registry that main and allCameras read.
 */
#include "platform/render/Camera.h"

#include <algorithm>

#include "platform/core/TypeBuilder.h"

namespace kw {

void Camera::Reflect(TypeBuilder<Camera>& t) {
    t.Field("fieldOfView", &Camera::fieldOfView);
    t.Field("nearClipPlane", &Camera::nearClipPlane);
    t.Field("farClipPlane", &Camera::farClipPlane);
    t.Field("rect", &Camera::rect);
    t.Field("depth", &Camera::depth);
    t.Field("useOcclusionCulling", &Camera::useOcclusionCulling);
    t.Field("cullingMask", &Camera::cullingMask);
    t.Field("backgroundColor", &Camera::backgroundColor);
}

void Camera::OnEnable() {
    auto& reg = world()->Static<CameraRegistry>().enabled;
    // The search keeps a camera from being listed twice. Disabling and enabling again moves it to
    // the end, which can change what main picks.
    if (std::find(reg.begin(), reg.end(), Handle<Camera>(this)) == reg.end()) reg.emplace_back(this);
}

void Camera::OnDisable() {
    auto& reg = world()->Static<CameraRegistry>().enabled;
    std::erase(reg, Handle<Camera>(this));
}

Camera* Camera::main() {
    World* w = World::Current();
    if (!w) return nullptr;
    auto& reg = w->Static<CameraRegistry>().enabled;
    Camera* found = nullptr;
    bool dead = false;
    for (const auto& h : reg) {
        Camera* c = h.get();
        if (!c) { dead = true; continue; }
        if (!found && c->gameObject()->CompareTag("MainCamera") && !c->gameObject()->destroyPending()) found = c;
    }
    // Dead handles are only noted in the loop and erased here, since erasing inside it would
    // invalidate the iterators.
    if (dead) std::erase_if(reg, [](const Handle<Camera>& h) { return !h; });
    return found;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    World* w = World::Current();
    if (!w) return out;
    for (const auto& h : w->Static<CameraRegistry>().enabled)
        if (Camera* c = h.get()) out.push_back(c);
    return out;
}

Rect Camera::pixelRect() const {
    const AppState& app = world()->app();
    float sw = static_cast<float>(app.screenWidth), sh = static_cast<float>(app.screenHeight);
    Rect r = rect;
    // The viewport is clipped to the screen, as drawing would clip it.
    float x0 = Mathf::Clamp01(r.x), y0 = Mathf::Clamp01(r.y);
    // Clamping the far corner, not the size, cuts off what hangs outside: x -0.25 with width 0.5
    // leaves 0 to 0.25, or 480 of 1920 pixels.
    float x1 = Mathf::Clamp01(r.x + r.width), y1 = Mathf::Clamp01(r.y + r.height);
    return {x0 * sw, y0 * sh, (x1 - x0) * sw, (y1 - y0) * sh};
}

int Camera::pixelWidth() const { return static_cast<int>(pixelRect().width); }
int Camera::pixelHeight() const { return static_cast<int>(pixelRect().height); }

float Camera::aspect() const {
    Rect p = pixelRect();
    return p.height > 0 ? p.width / p.height : 1.0f;
}

namespace {
float TanHalf(float fov) {
    // The limits keep the tangent above zero, since callers divide by it, and short of the blow-up
    // at 180 degrees.
    float f = Mathf::Clamp(std::isfinite(fov) ? fov : 60.0f, 1e-3f, 179.0f);
    return std::tan(f * 0.5f * Mathf::Deg2Rad);
}
}  // namespace

Vector3 Camera::WorldToViewportPoint(Vector3 p) const {
    const Transform* t = transform();
    Vector3 q = Quaternion::Inverse(t->rotation()) * (p - t->position());
    float z = q.z;
    // A point level with the camera would divide by zero, so depth is nudged, keeping its sign.
    // The returned z stays the true one, negative behind the camera.
    float zs = std::fabs(z) < 1e-7f ? (z < 0 ? -1e-7f : 1e-7f) : z;
    float th = TanHalf(fieldOfView);
    float nx = q.x / (zs * th * aspect());
    float ny = q.y / (zs * th);
    // With a 90 degree view and a square viewport, a point 10 ahead and 5 right has nx 0.5, giving
    // viewport x 0.75.
    return {(nx + 1.0f) * 0.5f, (ny + 1.0f) * 0.5f, z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
    Rect p = pixelRect();
    return {p.x + v.x * p.width, p.y + v.y * p.height, v.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    Rect p = pixelRect();
    float w = p.width > 0 ? p.width : 1.0f, h = p.height > 0 ? p.height : 1.0f;
    return {(s.x - p.x) / w, (s.y - p.y) / h, s.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 p) const { return ViewportToScreenPoint(WorldToViewportPoint(p)); }

Vector3 Camera::ViewportToWorldPoint(Vector3 v) const {
    float th = TanHalf(fieldOfView);
    Vector3 local{(v.x * 2.0f - 1.0f) * th * aspect() * v.z, (v.y * 2.0f - 1.0f) * th * v.z, v.z};
    const Transform* t = transform();
    return t->position() + t->rotation() * local;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

Ray Camera::ViewportPointToRay(Vector3 v) const {
    float th = TanHalf(fieldOfView);
    Vector3 local{(v.x * 2.0f - 1.0f) * th * aspect(), (v.y * 2.0f - 1.0f) * th, 1.0f};
    const Transform* t = transform();
    Vector3 dir = t->rotation() * local;
    // The local direction has a forward part of exactly 1, so scaling it by nearClipPlane lands on
    // the near plane; a normalized one would fall short off-centre.
    return Ray(t->position() + dir * nearClipPlane, dir);
}

Ray Camera::ScreenPointToRay(Vector3 s) const { return ViewportPointToRay(ScreenToViewportPoint(s)); }

}  // namespace kw
