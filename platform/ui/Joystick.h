// The on-screen joystick: pressing and dragging inside it gives a direction with Horizontal and Vertical
// in [-1, 1], 0 at rest. The input is the pointer's offset from the background's centre divided by the
// background's half size, clamped to length 1; inside the dead zone it reads 0.
#pragma once

#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"

namespace kw {

class VariableJoystick : public Behaviour, public IPointerDownHandler, public IDragHandler, public IPointerUpHandler {
    KW_COMPONENT(VariableJoystick, Behaviour)
    enum class JoystickType { Fixed = 0, Floating = 1, Dynamic = 2 };
    enum class AxisOptions { Both = 0, Horizontal = 1, Vertical = 2 };

    float handleRange = 1.0f;
    float deadZone = 0.0f;
    JoystickType joystickType = JoystickType::Fixed;
    AxisOptions axisOptions = AxisOptions::Both;
    Handle<RectTransform> background;  // this object when unset
    Handle<RectTransform> handle;

    float Horizontal() const;
    float Vertical() const;
    Vector2 Direction() const { return {Horizontal(), Vertical()}; }
    bool isHeld() const { return held_; }

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnDisable() override;

private:
    void Release();
    Vector2 input_{};
    bool held_ = false;
    int pointerId_ = 0;
    Vector2 floatingCentre_{};
    bool useFloatingCentre_ = false;
};

}  // namespace kw
