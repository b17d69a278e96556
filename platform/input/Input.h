// Keyboard, mouse, touch and axis input of a World. Nothing reads a device here: tests and the desktop
// front end inject events, which are queued and applied at the frame's input snapshot (before Update),
// so every query answers the same thing for the whole frame.
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/World.h"
#include "platform/input/KeyCode.h"

namespace kw {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;  // movement since the previous snapshot
    float deltaTime = 0;    // seconds since the previous snapshot
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

enum class CursorLockMode { None = 0, Locked = 1, Confined = 2 };

class InputSystem : public WorldSystem {
public:
    // Smoothing of the key axes "Horizontal" and "Vertical" (units per second towards the key value, back
    // to rest, and a jump to 0 when the direction reverses).
    static constexpr float kAxisSensitivity = 3.0f;
    static constexpr float kAxisGravity = 3.0f;
    // "Mouse X" and "Mouse Y" read the pointer movement in pixels times this factor.
    static constexpr float kMouseAxisScale = 0.1f;

    // Injection, applied at the next snapshot in the order given. A press and a release queued for the same
    // frame report both down and up in that frame.
    void PressKey(KeyCode key);
    void ReleaseKey(KeyCode key);
    void PressMouseButton(int button) { PressKey(MouseKey(button)); }
    void ReleaseMouseButton(int button) { ReleaseKey(MouseKey(button)); }
    // Releases every key held at the last snapshot.
    void ReleaseAllKeys();
    // Moves the pointer to a screen position (pixels, origin bottom left); the move counts as mouse delta.
    void SetMousePosition(Vector2 position);
    void MoveMouse(Vector2 delta);
    void Scroll(Vector2 delta);
    void BeginTouch(int fingerId, Vector2 position);
    void MoveTouch(int fingerId, Vector2 position);
    void EndTouch(int fingerId);
    void CancelTouch(int fingerId);

    // State of the current frame.
    bool GetKey(KeyCode key) const { return Valid(key) && held_[Index(key)]; }
    bool GetKeyDown(KeyCode key) const { return Valid(key) && down_[Index(key)]; }
    bool GetKeyUp(KeyCode key) const { return Valid(key) && up_[Index(key)]; }
    bool anyKey() const { return held_.any(); }
    bool anyKeyDown() const { return down_.any(); }
    Vector3 mousePosition() const { return {mousePosition_.x, mousePosition_.y, 0.0f}; }
    Vector2 mouseDelta() const { return mouseDelta_; }
    Vector2 mouseScrollDelta() const { return scrollDelta_; }
    // Known axes: "Horizontal", "Vertical", "Mouse X", "Mouse Y", "Mouse ScrollWheel". An unknown name logs
    // and reads 0.
    float GetAxis(const std::string& name) const;
    float GetAxisRaw(const std::string& name) const;
    int touchCount() const { return static_cast<int>(touches_.size()); }
    // An index out of range logs and gives a default touch.
    Touch GetTouch(int index) const;
    const std::vector<Touch>& touches() const { return touches_; }

    CursorLockMode lockState = CursorLockMode::None;
    bool cursorVisible = true;

    // The snapshot runs before other facilities' input hooks.
    int order() const override { return -100; }
    void OnFrameInput() override;

    static KeyCode MouseKey(int button) { return static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button); }

private:
    enum class EventKind { Press, Release, MouseTo, MouseBy, Scroll, TouchBegin, TouchMove, TouchEnd, TouchCancel };
    struct Event {
        EventKind kind;
        int key = 0;  // key code or finger id
        Vector2 value;
    };
    static bool Valid(KeyCode k) { return static_cast<int>(k) >= 0 && static_cast<int>(k) < kKeyCodeLimit; }
    static size_t Index(KeyCode k) { return static_cast<size_t>(k); }
    void ApplyPress(int key);
    void ApplyRelease(int key);
    void ApplyTouches(const Event& e);
    Touch* FindTouch(int fingerId);
    void UpdateKeyAxes(float dt);
    float KeyAxisRaw(KeyCode pos, KeyCode altPos, KeyCode neg, KeyCode altNeg) const;

    std::vector<Event> pending_;
    std::bitset<kKeyCodeLimit> held_, down_, up_;
    Vector2 mousePosition_;
    Vector2 mouseDelta_;
    Vector2 scrollDelta_;
    float horizontal_ = 0, vertical_ = 0;          // smoothed
    float horizontalRaw_ = 0, verticalRaw_ = 0;
    std::vector<Touch> touches_;
    int mouseFinger_ = -1;  // the touch acting as mouse button 0, or -1
};

// Engine-style queries through the current World.
namespace Input {
bool GetKey(KeyCode key);
bool GetKeyDown(KeyCode key);
bool GetKeyUp(KeyCode key);
bool GetMouseButton(int button);
bool GetMouseButtonDown(int button);
bool GetMouseButtonUp(int button);
bool anyKey();
bool anyKeyDown();
Vector3 mousePosition();
Vector2 mouseScrollDelta();
float GetAxis(const std::string& name);
float GetAxisRaw(const std::string& name);
int touchCount();
Touch GetTouch(int index);
}  // namespace Input

namespace Cursor {
CursorLockMode lockState();
void SetLockState(CursorLockMode mode);
bool visible();
void SetVisible(bool value);
}  // namespace Cursor

}  // namespace kw
