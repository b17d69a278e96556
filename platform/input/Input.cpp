/*
 * Collects injected input in a queue and turns it into one fixed picture of keys, pointer, touches
 * and axes per frame. The injection calls append to pending_, and OnFrameInput clears the
 * per-frame values, replays the queue in order and then updates the key axes from the resulting
 * held keys. The first finger down also acts as the mouse, moving the pointer and holding Mouse0.
 * The functions in Input and Cursor forward to the InputSystem of the current World and give
 * neutral answers when there is none.
 */
#include "platform/input/Input.h"

#include <cmath>

#include "platform/core/Log.h"

namespace kw {

// Bad codes must be stopped here, because ApplyPress indexes the bitsets unchecked. The range is
// tested first; a code in range but without a name is refused as well.
void InputSystem::PressKey(KeyCode key) {
    if (!Valid(key) || KeyCodeName(key).empty()) {
        Debug::LogError("Input: refused to press key code " + std::to_string(static_cast<int>(key)));
        return;
    }
    pending_.push_back({EventKind::Press, static_cast<int>(key), {}});
}

void InputSystem::ReleaseKey(KeyCode key) {
    if (!Valid(key) || KeyCodeName(key).empty()) {
        Debug::LogError("Input: refused to release key code " + std::to_string(static_cast<int>(key)));
        return;
    }
    pending_.push_back({EventKind::Release, static_cast<int>(key), {}});
}

// Covers mouse buttons too, since they are key codes. A press still waiting in pending_ is not
// seen: PressKey followed by this call in the same frame leaves the key held.
void InputSystem::ReleaseAllKeys() {
    for (int k = 0; k < kKeyCodeLimit; ++k)
        if (held_[static_cast<size_t>(k)]) pending_.push_back({EventKind::Release, k, {}});
}

void InputSystem::SetMousePosition(Vector2 position) { pending_.push_back({EventKind::MouseTo, 0, position}); }
void InputSystem::MoveMouse(Vector2 delta) { pending_.push_back({EventKind::MouseBy, 0, delta}); }
void InputSystem::Scroll(Vector2 delta) { pending_.push_back({EventKind::Scroll, 0, delta}); }
// Finger ids are not checked at the call, because the matching begin may still be ahead in the
// queue. ApplyTouches checks and logs at the snapshot.
void InputSystem::BeginTouch(int fingerId, Vector2 position) { pending_.push_back({EventKind::TouchBegin, fingerId, position}); }
void InputSystem::MoveTouch(int fingerId, Vector2 position) { pending_.push_back({EventKind::TouchMove, fingerId, position}); }
void InputSystem::EndTouch(int fingerId) { pending_.push_back({EventKind::TouchEnd, fingerId, {}}); }
void InputSystem::CancelTouch(int fingerId) { pending_.push_back({EventKind::TouchCancel, fingerId, {}}); }

// A press of a key already held is ignored, so repeated presses do not report down again.
void InputSystem::ApplyPress(int key) {
    auto i = static_cast<size_t>(key);
    if (held_[i]) return;
    held_[i] = true;
    down_[i] = true;
}

// down_ is left alone, so a key tapped within one frame reads down and up while GetKey is false.
void InputSystem::ApplyRelease(int key) {
    auto i = static_cast<size_t>(key);
    if (!held_[i]) return;
    held_[i] = false;
    up_[i] = true;
}

// Ended touches stay in the list until the next snapshot and must be skipped, so that a finger can
// end and begin again within one frame. The pointer is stale once touches_ grows.
Touch* InputSystem::FindTouch(int fingerId) {
    for (Touch& t : touches_)
        if (t.fingerId == fingerId && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) return &t;
    return nullptr;
}

// For touch events e.key is the finger id. A begin for a live finger, or a move or end for an
// unknown one, logs and changes nothing.
void InputSystem::ApplyTouches(const Event& e) {
    const int mouse0 = static_cast<int>(KeyCode::Mouse0);
    Touch* t = FindTouch(e.key);
    switch (e.kind) {
        case EventKind::TouchBegin: {
            if (t) {
                Debug::LogError("Input: touch " + std::to_string(e.key) + " began twice");
                return;
            }
            // deltaTime stays 0 in this first frame, because the loop that sets it has already
            // run.
            Touch n;
            n.fingerId = e.key;
            n.position = e.value;
            n.phase = TouchPhase::Began;
            touches_.push_back(n);
            // A finger already down does not take over when the mouse finger lifts; the next one
            // to begin does. The pointer jumps to the touch without adding to mouseDelta_, so a
            // tap does not read as a mouse move.
            if (mouseFinger_ < 0) {
                mouseFinger_ = e.key;
                mousePosition_ = e.value;
                ApplyPress(mouse0);
            }
            break;
        }
        case EventKind::TouchMove:
            if (!t) {
                Debug::LogError("Input: touch " + std::to_string(e.key) + " moved without beginning");
                return;
            }
            // Several moves in one frame add up: from x 10 to 13 and then 18 gives 3 + 5 = 8.
            t->deltaPosition += e.value - t->position;
            t->position = e.value;
            // A touch that begins and moves in one frame stays Began, or its start would go
            // unseen.
            if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
            if (e.key == mouseFinger_) {
                mouseDelta_ += e.value - mousePosition_;
                mousePosition_ = e.value;
            }
            break;
        case EventKind::TouchEnd:
        case EventKind::TouchCancel:
            if (!t) {
                Debug::LogError("Input: touch " + std::to_string(e.key) + " ended without beginning");
                return;
            }
            // The touch stays listed for the rest of this frame, so its last phase can be read.
            t->phase = e.kind == EventKind::TouchEnd ? TouchPhase::Ended : TouchPhase::Canceled;
            if (e.key == mouseFinger_) {
                mouseFinger_ = -1;
                ApplyRelease(mouse0);
            }
            break;
        default:
            break;
    }
}

// The order matters: the per-frame state is reset first, since events add to it, and the axes come
// last, since they read the held keys. held_ is carried over from frame to frame.
void InputSystem::OnFrameInput() {
    const float dt = world()->clock().unscaledDeltaTime;
    down_.reset();
    up_.reset();
    mouseDelta_ = {};
    scrollDelta_ = {};
    // Touches that ended last frame are gone; the others rest until an event moves them.
    std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (Touch& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
        t.deltaTime = dt;
    }
    for (const Event& e : pending_) {
        switch (e.kind) {
            case EventKind::Press: ApplyPress(e.key); break;
            case EventKind::Release: ApplyRelease(e.key); break;
            case EventKind::MouseTo:
                // The delta sums the steps, so moves from 100 to 110 to 105 give 10 - 5 = 5.
                mouseDelta_ += e.value - mousePosition_;
                mousePosition_ = e.value;
                break;
            case EventKind::MouseBy:
                mouseDelta_ += e.value;
                mousePosition_ += e.value;
                break;
            case EventKind::Scroll: scrollDelta_ += e.value; break;
            default: ApplyTouches(e); break;
        }
    }
    pending_.clear();
    UpdateKeyAxes(dt);
}

// Opposite keys cancel to 0, and two keys for the same direction still count as 1.
float InputSystem::KeyAxisRaw(KeyCode pos, KeyCode altPos, KeyCode neg, KeyCode altNeg) const {
    float v = 0;
    if (GetKey(pos) || GetKey(altPos)) v += 1.0f;
    if (GetKey(neg) || GetKey(altNeg)) v -= 1.0f;
    return v;
}

namespace {
// At 3 units per second and a dt of 0.1, a held key gives 0.3, 0.6, 0.9 and then 1. Turning from
// 0.6 towards -1 restarts at 0 and yields -0.3 in the same call.
float SmoothAxis(float current, float target, float dt) {
    if (target != 0.0f) {
        // Reversing direction snaps through zero instead of gliding back.
        if (current != 0.0f && (current > 0.0f) != (target > 0.0f)) current = 0.0f;
        return Mathf::MoveTowards(current, target, InputSystem::kAxisSensitivity * dt);
    }
    return Mathf::MoveTowards(current, 0.0f, InputSystem::kAxisGravity * dt);
}
}  // namespace

// The smoothed values build on those of the last frame, so a second call in one frame would move
// them twice.
void InputSystem::UpdateKeyAxes(float dt) {
    horizontalRaw_ = KeyAxisRaw(KeyCode::RightArrow, KeyCode::D, KeyCode::LeftArrow, KeyCode::A);
    verticalRaw_ = KeyAxisRaw(KeyCode::UpArrow, KeyCode::W, KeyCode::DownArrow, KeyCode::S);
    horizontal_ = SmoothAxis(horizontal_, horizontalRaw_, dt);
    vertical_ = SmoothAxis(vertical_, verticalRaw_, dt);
}

// Just the key axes are smoothed; other names, unknown ones included, go to the raw lookup.
float InputSystem::GetAxis(const std::string& name) const {
    if (name == "Horizontal") return horizontal_;
    if (name == "Vertical") return vertical_;
    return GetAxisRaw(name);
}

float InputSystem::GetAxisRaw(const std::string& name) const {
    if (name == "Horizontal") return horizontalRaw_;
    if (name == "Vertical") return verticalRaw_;
    // A move of 20 pixels reads as 2.0.
    if (name == "Mouse X") return mouseDelta_.x * kMouseAxisScale;
    if (name == "Mouse Y") return mouseDelta_.y * kMouseAxisScale;
    if (name == "Mouse ScrollWheel") return scrollDelta_.y * kMouseAxisScale;
    Debug::LogError("Input: axis '" + name + "' is not set up");
    return 0.0f;
}

// Returns a copy, which stays valid when the next snapshot changes touches_.
Touch InputSystem::GetTouch(int index) const {
    if (index < 0 || index >= touchCount()) {
        Debug::LogError("Input: touch index " + std::to_string(index) + " out of range (" +
                        std::to_string(touchCount()) + " touches)");
        return {};
    }
    return touches_[static_cast<size_t>(index)];
}

namespace {
InputSystem* Sys(const char* call) {
    World* w = World::CurrentFor(call);
    return w ? &w->System<InputSystem>() : nullptr;
}
// MouseKey adds the number to Mouse0, so an unchecked one could land on an unrelated key code.
bool MouseButtonValid(int button) {
    if (button >= 0 && button <= 6) return true;
    Debug::LogError("Input: mouse button " + std::to_string(button) + " does not exist");
    return false;
}
}  // namespace

namespace Input {
bool GetKey(KeyCode key) { auto* s = Sys("Input.GetKey"); return s && s->GetKey(key); }
bool GetKeyDown(KeyCode key) { auto* s = Sys("Input.GetKeyDown"); return s && s->GetKeyDown(key); }
bool GetKeyUp(KeyCode key) { auto* s = Sys("Input.GetKeyUp"); return s && s->GetKeyUp(key); }
// The check runs first, so a bad button logs and reads false without touching the key state.
bool GetMouseButton(int b) { return MouseButtonValid(b) && GetKey(InputSystem::MouseKey(b)); }
bool GetMouseButtonDown(int b) { return MouseButtonValid(b) && GetKeyDown(InputSystem::MouseKey(b)); }
bool GetMouseButtonUp(int b) { return MouseButtonValid(b) && GetKeyUp(InputSystem::MouseKey(b)); }
bool anyKey() { auto* s = Sys("Input.anyKey"); return s && s->anyKey(); }
bool anyKeyDown() { auto* s = Sys("Input.anyKeyDown"); return s && s->anyKeyDown(); }
Vector3 mousePosition() { auto* s = Sys("Input.mousePosition"); return s ? s->mousePosition() : Vector3{}; }
Vector2 mouseScrollDelta() { auto* s = Sys("Input.mouseScrollDelta"); return s ? s->mouseScrollDelta() : Vector2{}; }
float GetAxis(const std::string& name) { auto* s = Sys("Input.GetAxis"); return s ? s->GetAxis(name) : 0.0f; }
float GetAxisRaw(const std::string& name) { auto* s = Sys("Input.GetAxisRaw"); return s ? s->GetAxisRaw(name) : 0.0f; }
int touchCount() { auto* s = Sys("Input.touchCount"); return s ? s->touchCount() : 0; }
Touch GetTouch(int index) { auto* s = Sys("Input.GetTouch"); return s ? s->GetTouch(index) : Touch{}; }
}  // namespace Input

namespace Cursor {
CursorLockMode lockState() { auto* s = Sys("Cursor.lockState"); return s ? s->lockState : CursorLockMode::None; }
// Takes effect at once, unlike input events, which wait for the snapshot.
void SetLockState(CursorLockMode mode) { if (auto* s = Sys("Cursor.SetLockState")) s->lockState = mode; }
// Without a World the cursor counts as visible, which is also the InputSystem default.
bool visible() { auto* s = Sys("Cursor.visible"); return !s || s->cursorVisible; }
void SetVisible(bool value) { if (auto* s = Sys("Cursor.SetVisible")) s->cursorVisible = value; }
}  // namespace Cursor

}  // namespace kw

namespace kw {
// The input facility has no component classes; the module hook keeps it linked into every program.
void RegisterInputTypes(TypeRegistry&) {}
}  // namespace kw
