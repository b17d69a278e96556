/*
 * Turns the press, drag and release of one pointer into a direction that Horizontal and Vertical
 * read. A press claims the stick for its pointer id and runs the drag code at once; moves of other
 * pointers are ignored until a release or disabling clears the claim.
 */
#include "platform/ui/Joystick.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void VariableJoystick::Reflect(TypeBuilder<VariableJoystick>& t) {
    t.Field("handleRange", &VariableJoystick::handleRange);
    t.Field("deadZone", &VariableJoystick::deadZone);
    t.Field("joystickType", &VariableJoystick::joystickType);
    t.Field("axisOptions", &VariableJoystick::axisOptions);
    t.Field("background", &VariableJoystick::background);
    t.Field("handle", &VariableJoystick::handle);
}

float VariableJoystick::Horizontal() const { return axisOptions == AxisOptions::Vertical ? 0.0f : input_.x; }
float VariableJoystick::Vertical() const { return axisOptions == AxisOptions::Horizontal ? 0.0f : input_.y; }

void VariableJoystick::OnPointerDown(PointerEventData& e) {
    if (held_ && e.pointerId != pointerId_) return;  // one finger steers
    held_ = true;
    pointerId_ = e.pointerId;
    // A non-fixed stick takes the press position as its centre, so the press itself reads 0; a
    // fixed one reads its offset at once.
    useFloatingCentre_ = joystickType != JoystickType::Fixed;
    floatingCentre_ = e.position;
    OnDrag(e);
}

void VariableJoystick::OnDrag(PointerEventData& e) {
    if (!held_ || e.pointerId != pointerId_) return;
    GameObject* bgObj = background ? background->gameObject() : gameObject();
    const RectTransform* bg = bgObj->GetComponent<RectTransform>();
    Rect r;
    if (!bg || !ui::ScreenRect(bgObj, r)) return;
    Vector2 centre = useFloatingCentre_ ? floatingCentre_ : r.center();
    Vector2 radius{r.width * 0.5f, r.height * 0.5f};
    // A background without size would divide by zero below; the last input is kept instead.
    if (radius.x <= 0 || radius.y <= 0) return;
    Vector2 in{(e.position.x - centre.x) / radius.x, (e.position.y - centre.y) / radius.y};
    if (axisOptions == AxisOptions::Horizontal) in.y = 0;
    if (axisOptions == AxisOptions::Vertical) in.x = 0;
    // With a radius of 100, a pointer 150 pixels right of the centre gives 1.5: a dynamic centre
    // moves 50 pixels right and the input becomes 1.
    float m = in.magnitude();
    if (!std::isfinite(m)) return;
    if (m <= deadZone) in = {};
    else if (m > 1.0f) {
        // A dynamic joystick follows a finger that leaves its ring.
        if (joystickType == JoystickType::Dynamic)
            floatingCentre_ += Vector2{(in.x / m) * (m - 1.0f) * radius.x, (in.y / m) * (m - 1.0f) * radius.y};
        in = in / m;
    }
    input_ = in;
    if (RectTransform* h = handle.get())
        h->SetAnchoredPosition({in.x * radius.x * handleRange, in.y * radius.y * handleRange});
}

void VariableJoystick::OnPointerUp(PointerEventData& e) {
    if (e.pointerId != pointerId_) return;
    Release();
}

// Without this, a stick disabled while held would keep reading its last direction.
void VariableJoystick::OnDisable() { Release(); }

void VariableJoystick::Release() {
    held_ = false;
    input_ = {};
    useFloatingCentre_ = false;
    if (RectTransform* h = handle.get()) h->SetAnchoredPosition({0, 0});
}

}  // namespace kw
