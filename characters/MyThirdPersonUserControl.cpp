/*
 * Turns input into one call of the mover's Move per physics step. Update runs per frame and
 * latches a jump press in m_Jump; FixedUpdate builds the move vector, hands it over together with
 * that latch and then clears it. DemonJump sets the same latch from outside, with ResetJump as its
 * timeout.
 */
#include "characters/MyThirdPersonUserControl.h"

#include "characters/MyThirdPersonCharacter.h"
#include "platform/core/Log.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {
constexpr float kDemonJumpWindow = 1.0f;
}  // namespace

void MyThirdPersonUserControl::Reflect(TypeBuilder<MyThirdPersonUserControl>& t) {
    t.Field("m_Cam", &MyThirdPersonUserControl::m_Cam);
    t.Field("autoWalk", &MyThirdPersonUserControl::autoWalk);
    t.Method("DemonJump", &MyThirdPersonUserControl::DemonJump);
    t.Method("ResetJump", &MyThirdPersonUserControl::ResetJump);
}

void MyThirdPersonUserControl::Start() {
    m_Character = GetComponent<MyThirdPersonCharacter>();
    if (!m_Character.get()) Debug::LogWarning("MyThirdPersonUserControl: " + gameObject()->name() + " has no mover");
}

void MyThirdPersonUserControl::Update() {
    // The elder and the monsters never jump from the keyboard; a request waits for the next physics step.
    if (CompareTag("Vorla") || CompareTag("Untagged") || m_Jump) return;
    m_Jump = Input::GetKeyDown(KeyBindings::JumpKey());
}

void MyThirdPersonUserControl::FixedUpdate() {
    // Matters for an "Untagged" body; with another tag the keys overwrite v below.
    if (autoWalk) v = 1.0f;
    Vector3 move;
    bool crouch = false;
    if (CompareTag("Untagged")) {
        move = transform()->forward() * v;
    } else {
        v = Input::GetKey(KeyBindings::ForwardKey()) ? 1.0f : Input::GetKey(KeyBindings::BackwardsKey()) ? -1.0f : 0.0f;
        h = Input::GetKey(KeyBindings::RightKey()) ? 1.0f : Input::GetKey(KeyBindings::LeftKey()) ? -1.0f : 0.0f;
        crouch = CompareTag("Toddler") && Input::GetKey(KeyBindings::CrouchKey());
        if (Transform* cam = m_Cam.get()) {
            Vector3 forward = cam->forward();
            // Flattened and renormalised so that a tilted camera doesn't shorten the step: a
            // forward of (0, -0.8, 0.6) becomes (0, 0, 1).
            m_CamForward = Vector3(forward.x, 0.0f, forward.z).normalized();
            move = m_CamForward * v + cam->right() * h;
        } else {
            move = Vector3::forward() * v + Vector3::right() * h;
        }
    }
    m_Move = move;
    if (MyThirdPersonCharacter* character = m_Character.get()) character->Move(move, crouch, m_Jump);
    m_Jump = false;
}

void MyThirdPersonUserControl::DemonJump() {
    m_Jump = true;
    // Drops the timeout of an earlier request: with requests at 0 and 0.8 seconds, the first
    // timeout would otherwise end the second request after 0.2 seconds.
    CancelInvoke("ResetJump");
    Invoke("ResetJump", kDemonJumpWindow);
}

void MyThirdPersonUserControl::ResetJump() { m_Jump = false; }

}  // namespace kw
