/*
 * Adapts the throwable base class to two props, a heavy one for throwing and a bat. Picking the
 * heavy prop up puts it on the held layer and poses it in the holder's hands. ThrowItem then
 * stores the throw fraction and hands the body to physics, and the next contact reads that
 * fraction to decide whether toddlers nearby are knocked down. The thrown event meanwhile starts a
 * timer that returns the prop to the free layer.
 */
#include "items/BigThrowableObject.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "services/KeyBindings.h"

namespace kw {

void BigThrowableObject::Reflect(TypeBuilder<BigThrowableObject>& t) {
    t.Field("layerMask", &BigThrowableObject::layerMask);
    t.Field("explosionRadius", &BigThrowableObject::explosionRadius);
    t.Field("knockOutThreshold", &BigThrowableObject::knockOutThreshold);
    t.Field("delayLayerChange", &BigThrowableObject::delayLayerChange);
    t.Field("afterStartRetryDelay", &BigThrowableObject::afterStartRetryDelay);
    t.Method("DelayLayerChange", &BigThrowableObject::DelayLayerChange);
    // The string is the name that Invoke and CancelInvoke use in AfterStart, so the three must
    // stay equal.
    t.Method("AfterStart", &BigThrowableObject::RetryAfterStart);
}

void BigThrowableObject::Start() {
    ThrowableObject::Start();
    OnThrownEvent.AddListener([this] { OnThrown(); }, this);
}

void BigThrowableObject::AfterStart() {
    // Tries again every afterStartRetryDelay seconds until a local player exists. Cancelling first
    // keeps at most one retry pending.
    if (!GameManager::FindLocalPlayer()) {
        CancelInvoke("AfterStart");
        Invoke("AfterStart", afterStartRetryDelay);
        return;
    }
    // The prop stays kinematic until ThrowItem releases it.
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(true);
    // The prop is the elder's: toddlers see no highlight on it.
    DisableItemBeamForCertainCharacters("Toddler");
    SilenceAndSendVelocity();
}

bool BigThrowableObject::CanPlayerPickUpThisObject(const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    return player && player->CompareTag("Vorla");
}

void BigThrowableObject::PickUpObject(const std::string& playerTag, const std::string& playerName) {
    gameObject()->SetLayer(heldLayer);
    SetIgnoreCollisionStateWithPlayer(playerName, true);
    SetPositionAndRotation(playerTag);
    DisableLightBeam();
}

void BigThrowableObject::SetPositionAndRotation(const std::string& playerTag) {
    ResetLaunch();
    ApplyRolePose(playerTag);
    // BreakableObject reads this id after the throw to find the thrower, so it has to outlast the
    // holding.
    lastKnownPlayerID = PlayerHoldingThisObject();
    HoldStill();
}

void BigThrowableObject::SetThrowingAnimation(bool value) { ThrowingAnimation(value, "IsThrowingBigObject"); }

void BigThrowableObject::ResetObject() { ResetCharge("IsThrowingBigObject"); }

void BigThrowableObject::ThrowItem(Vector3, float, float throwPower, float maxThrowPower) {
    float f = ThrowFraction(throwPower, maxThrowPower);
    // The fraction is stored before the prop counts as thrown, because the contact handler reads
    // it as soon as isThrown is set.
    SetPlayersThrowPower(f);
    SetPower(f);
    SetIsThrown(true);
    transform()->SetParent(nullptr, true);
    // Released last, once the prop has left its holder, since a kinematic body does not react to
    // forces.
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(false);
}

void BigThrowableObject::OnContact(Collider* hit) {
    // Comes before the base handling, so the test sees isThrown as the throw left it.
    if (isThrown) KnockOutToddlersInRange();
    ThrowableObject::OnContact(hit);
}

void BigThrowableObject::KnockOutToddlersInRange() {
    // The fraction must exceed the threshold: with 0.5, a throw of 0.5 does nothing and one of 0.6
    // knocks down.
    if (!(playersThrowPower > knockOutThreshold)) return;
    for (Collider* c : Physics::OverlapSphere(transform()->position(), explosionRadius, layerMask.value)) {
        GameObject* go = c->gameObject();
        // The collider's own object must carry both the tag and a registered player's name, so a
        // collider on a child with another name is passed over.
        if (!go->CompareTag("Toddler") || !GameManager::Contains(GameManager::playersList(), go->name())) continue;
        ItemManagerScript* toddler = GameManager::FindPlayerByID(go->name());
        PuppetBalanceBehaviour* balance = toddler ? toddler->Puppet() : nullptr;
        if (!balance) continue;
        // The weight and the delay are set before the state changes, so the knock-down starts with
        // them.
        balance->unpinnedMuscleWeight = 0.0f;
        balance->getUpDelay = knockOutTimer;
        balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
        if (RagdollPuppet* pm = toddler->PM.get()) pm->SetInternalCollisions(true);
    }
}

void BigThrowableObject::OnThrown() {
    // Restarts the timer: with a delay of 3 s, throws at 0 s and 2 s change the layer once, at 5
    // s.
    CancelInvoke("DelayLayerChange");
    Invoke("DelayLayerChange", delayLayerChange);
}

void BigThrowableObject::DelayLayerChange() { gameObject()->SetLayer(freeLayer); }

void BaseBallBat::Reflect(TypeBuilder<BaseBallBat>&) {}

bool BaseBallBat::CanPlayerPickUpThisObject(const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    // An unknown player is accepted here, while the heavy prop refuses one.
    return !player || !player->CompareTag("Toddler");
}

void BaseBallBat::AfterStart() {
    SilenceAndSendVelocity();
    DisableItemBeamForCertainCharacters("Toddler");
    // A network id of 0 means the object is not spawned yet, so the server does not spawn it a
    // second time.
    if (isServer() && netId() == 0) world()->System<NetSystem>().server().Spawn(gameObject());
    gameObject()->SetLayer(freeLayer);
}

void BaseBallBat::ResetObject() { ThrowableObject::ResetObject(); }

void BaseBallBat::DetectMouseInput(ItemManagerScript* holder) {
    if (!holder) return;
    SetIMS(holder);
    if (Input::GetKey(KeyBindings::CancelThrowKey()))
        if (Animator* a = holder->animator.get()) a->SetBool("GrabWithBat", false);
}

}  // namespace kw
