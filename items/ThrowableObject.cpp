/*
 * Turns a held throw key into a charge, the charge into damage and knock-out time, and the first
 * contact after a throw into its consequences. DetectMouseInput raises the holder's throwPower
 * through UpdatePowerBar, and Release spends energy and hands over to the item manager. ThrowItem
 * scales the item by the charge and sets isThrown, Launch gives it speed, and OnContact clears
 * isThrown as it resolves the hit, so later contacts only restart the layer timer. launched_, set
 * by Launch and cleared when the item is held again, keeps SyncVelocity from disturbing a flight
 * already under way.
 */
#include "items/ThrowableObject.h"

#include <cmath>

#include "game/ICharacterParts.h"
#include "game/IInteractables.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"

namespace kw {

void ThrowableObject::Reflect(TypeBuilder<ThrowableObject>& t) {
    t.Field("maxDamage", &ThrowableObject::maxDamage);
    t.Field("energyCost", &ThrowableObject::energyCost);
    t.Field("maxKnockOutTimer", &ThrowableObject::maxKnockOutTimer);
    t.Field("bloodParticleEffect", &ThrowableObject::bloodParticleEffect);
    t.Field("OnThrownEvent", &ThrowableObject::OnThrownEvent);
    t.Field("freeLayer", &ThrowableObject::freeLayer);
    t.Field("heldLayer", &ThrowableObject::heldLayer);
    t.Field("audioSilenceTime", &ThrowableObject::audioSilenceTime);
    t.Field("resetLayerDelay", &ThrowableObject::resetLayerDelay);
    t.Field("fragileDivisor", &ThrowableObject::fragileDivisor);
    t.Field("bloodSpeed", &ThrowableObject::bloodSpeed);
    t.Field("bloodParticles", &ThrowableObject::bloodParticles);
    t.Field("limbCheckPause", &ThrowableObject::limbCheckPause);
    // Invoke and CancelInvoke name these two methods by string, so the names here and in those
    // calls must stay equal.
    t.Method("EnableAudio", &ThrowableObject::EnableAudio);
    t.Method("ResetLayer", &ThrowableObject::ResetLayer);
    NetTypeBuilder<ThrowableObject> n(t);
    n.Rpc("RpcSetVelocity", &ThrowableObject::RpcSetVelocity);
    // Registered in the order of the dirty bits noted in the header, knockOutTimer first and
    // isThrown second; the setters look their bit up by these names.
    n.SyncVar("knockOutTimer", &ThrowableObject::knockOutTimer);
    n.SyncVar("isThrown", &ThrowableObject::isThrown);
}

float ThrowableObject::ThrowFraction(float throwPower, float maxThrowPower) {
    // Written as a negated comparison so that a NaN maximum is refused along with zero and
    // negative ones. A charge of 5 out of 20 gives 0.25, and 25 out of 20 is clamped to 1.
    if (!(maxThrowPower > 0) || !std::isfinite(throwPower) || !std::isfinite(maxThrowPower)) return 0.0f;
    return Mathf::Clamp01(throwPower / maxThrowPower);
}

// Writes to the two synchronised fields go through these setters, because a plain assignment would
// not pass the dirty bit to SetSyncVar.
void ThrowableObject::SetKnockOutTimer(float value) { SetSyncVar(knockOutTimer, value, SyncVarBit("knockOutTimer")); }
void ThrowableObject::SetIsThrown(bool value) { SetSyncVar(isThrown, value, SyncVarBit("isThrown")); }

void ThrowableObject::SetPlayersThrowPower(float value) {
    playersThrowPower = value;
    SetKnockOutTimer(maxKnockOutTimer * value);
}

void ThrowableObject::SetPower(float value) {
    power = value;
    damage = maxDamage * value;
}

void ThrowableObject::RegisterObject() {
    std::string key = "Item " + std::to_string(netId());
    // An entry already under this key is left in place, so a second object with the same id does
    // not replace the first. The lookup key carries the "Item " prefix while RegisterItem is given
    // the bare number.
    if (!GameManager::Contains(GameManager::itemsList(), key)) GameManager::RegisterItem(std::to_string(netId()), this);
}

void ThrowableObject::UnRegisterObject() {
    // Only its own entry: a copy that failed to register must not remove another item's.
    if (GameManager::Lookup(GameManager::itemsList(), gameObject()->name()) == this)
        GameManager::UnRegisterItem(gameObject()->name());
}

void ThrowableObject::SilenceAndSendVelocity() {
    if (kw::AudioSource* source = audioSource.get()) source->volume = 0.0f;
    // Dropping the pending call first makes a repeated silence run its full time from now, instead
    // of being ended early by the older timer.
    CancelInvoke("EnableAudio");
    Invoke("EnableAudio", audioSilenceTime);
    // Only the server sends its velocity; the other peers take it over in RpcSetVelocity.
    if (isServer())
        if (Rigidbody* body = rb.get()) SendRpc("RpcSetVelocity", body->velocity());
}

void ThrowableObject::AfterStart() {
    SilenceAndSendVelocity();
    // Ordinary throwables are the toddlers': the elder sees no highlight on them.
    DisableItemBeamForCertainCharacters("Vorla");
    gameObject()->SetLayer(freeLayer);
}

void ThrowableObject::EnableAudio() {
    if (kw::AudioSource* source = audioSource.get()) source->volume = 1.0f;
}

void ThrowableObject::RpcSetVelocity(Vector3 velocity) {
    if (!velocity.IsFinite()) return;
    // A kinematic body, such as one not yet released by ThrowItem, is left alone.
    if (Rigidbody* body = rb.get(); body && !body->isKinematic()) body->SetVelocity(velocity);
}

void ThrowableObject::SetPositionAndRotation(const std::string& playerTag) {
    // Re-arms SyncVelocity for the next throw; left true, it would make this copy ignore the
    // velocity sent for that throw.
    launched_ = false;
    gameObject()->SetLayer(heldLayer);
    HoldableObject::SetPositionAndRotation(playerTag);
    // Remembered here because OnContact needs the thrower after the item has left the hand, both
    // to restore collisions with that player and to name the source of the damage.
    lastKnownPlayerID = PlayerHoldingThisObject();
}

// Abandons a charge without throwing: with holder->throwing false, the later key release finds
// nothing to do in Release. The bool's name is a parameter so that items with another wind-up
// animation can share this.
void ThrowableObject::ResetCharge(const char* throwingBool) {
    ItemManagerScript* holder = IMS();
    if (!holder) return;
    holder->throwing = false;
    holder->throwPower = 0.0f;
    if (Animator* a = holder->animator.get()) {
        a->speed = 1.0f;
        a->SetBool(throwingBool, false);
        a->SetFloat("AnimationSpeed", 5.0f);
    }
}

void ThrowableObject::ResetObject() { ResetCharge("IsThrowing"); }

void ThrowableObject::ThrowingAnimation(bool value, const char* throwingBool) {
    ItemManagerScript* holder = IMS();
    Animator* a = holder ? holder->animator.get() : nullptr;
    if (!a) return;
    if (value) {
        a->SetBool(throwingBool, true);
        // Zero freezes the wind-up pose for as long as the key is held; the release branch sets 5
        // to let the motion play on.
        a->SetFloat("AnimationSpeed", 0.0f);
    } else {
        a->speed = 1.0f;
        a->SetBool(throwingBool, false);
        a->SetFloat("AnimationSpeed", 5.0f);
    }
}

void ThrowableObject::SetThrowingAnimation(bool value) { ThrowingAnimation(value, "IsThrowing"); }

void ThrowableObject::DetectMouseInput(ItemManagerScript* holder) {
    if (!holder) return;
    // Stored before anything else because ResetCharge and ThrowingAnimation reach the holder
    // through IMS().
    SetIMS(holder);
    // After a cancel, cancelThrow blocks charging until the throw key is let go, even if the
    // cancel key is released earlier. Otherwise the still-held throw key would start a new charge
    // on the next frame.
    if (!cancelThrow && Input::GetKey(KeyBindings::ThrowKey())) {
        if (MeetsThrowingRequirements(holder)) {
            UpdatePowerBar(holder);
            holder->ApplyTurnRotation(0.0f);
            // The flag makes the wind-up start once per charge, although this branch runs on each
            // frame the key is held.
            if (!holder->throwing) {
                holder->throwing = true;
                SetThrowingAnimation(true);
            }
        }
    } else if (Input::GetKeyUp(KeyBindings::ThrowKey())) {
        Release(holder);
        cancelThrow = false;
    }
}

// Decides whether charging may go on this frame, and drops the charge gathered so far if not.
// Pressing cancel, being knocked down, or a base animation other than the two named states each
// refuse it; only the cancel key also latches cancelThrow, so after the other refusals charging
// resumes from zero while the key stays down.
bool ThrowableObject::MeetsThrowingRequirements(ItemManagerScript* holder) {
    bool pass = true;
    if (Input::GetKey(KeyBindings::CancelThrowKey())) {
        cancelThrow = true;
        pass = false;
    } else if (PuppetBalanceBehaviour* balance = holder->Puppet();
               balance && balance->state() == PuppetBalanceBehaviour::State::Unpinned) {
        pass = false;
    } else {
        pass = holder->BaseLayerIs("Grounded Directional") || holder->BaseLayerIs("Crouching");
    }
    // A virtual call, so a derived item clears its own wind-up state.
    if (!pass) ResetObject();
    return pass;
}

void ThrowableObject::UpdatePowerBar(ItemManagerScript* holder) {
    if (holder->throwPower < holder->maxThrowPower) holder->throwPower += Time::deltaTime() * holder->throwPowerMultiplier;
    holder->throwPower = Mathf::Clamp(holder->throwPower, 0.0f, holder->maxThrowPower);
    // The charge never exceeds the share of energy left.
    if (holder->maxEnergy > 0 && holder->maxThrowPower > 0) {
        // Both sides are compared as percentages. With 30 of 100 energy, e is 30; a charge of 10
        // out of 20 is 50 percent, so it is cut back to 20 * 30 / 100 = 6.
        float e = holder->energy / holder->maxEnergy * 100.0f;
        if (e < holder->throwPower / holder->maxThrowPower * 100.0f) holder->throwPower = holder->maxThrowPower * e / 100.0f;
    }
    if (GameObject* bar = holder->powerBarHolder.get()) bar->SetActive(true);
    if (Image* fill = holder->greenPowerBar.get())
        fill->transform()->SetLocalScale(Vector3(ThrowFraction(holder->throwPower, holder->maxThrowPower), 1, 1));
}

void ThrowableObject::Release(ItemManagerScript* holder) {
    // A key released after a refused or cancelled charge throws nothing.
    if (!holder->throwing) return;
    SetThrowingAnimation(false);
    holder->throwing = false;
    // The fraction is turned into percent because energyCost is per percent: at the default 0.2 a
    // full throw costs 20 energy and a half throw 10.
    holder->energy -= energyCost * (ThrowFraction(holder->throwPower, holder->maxThrowPower) * 100.0f);
    holder->UpdateEnergyBar();
    holder->ThrowItem();
}

// Puts the item into its thrown state but gives it no speed; that is Launch's part. The second
// argument is ignored, since power is derived from the charge. With the default maxima, a charge
// of 10 out of 20 gives power 0.5, damage 5 and a knock-out of 1.5 seconds.
void ThrowableObject::ThrowItem(Vector3 throwDir, float, float throwPower, float maxThrowPower) {
    float f = ThrowFraction(throwPower, maxThrowPower);
    playersThrowPower = f;
    SetKnockOutTimer(f * maxKnockOutTimer);
    power = f;
    damage = f * maxDamage;
    SetIsThrown(true);
    transform()->SetParent(nullptr, true);
    // The body must be dynamic before Launch, as a kinematic one does not move by its velocity.
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(false);
    // A near-zero direction has no defined look rotation, so the item then keeps the one it had.
    if (throwDir.IsFinite() && throwDir.sqrMagnitude() > 1e-12f) transform()->SetRotation(Quaternion::LookRotation(throwDir));
}

void ThrowableObject::Launch(Vector3 v) {
    Rigidbody* body = rb.get();
    if (!body || !v.IsFinite()) return;
    body->SetVelocity(v);
    // Set only once a velocity was really applied, so a launch refused for a missing body or a
    // non-finite vector leaves SyncVelocity free to try again.
    launched_ = true;
}

// Not "only while the velocity is zero": a copy let go from a moving hand already has the hand's speed,
// and would drop instead of flying.
void ThrowableObject::SyncVelocity(Vector3 v) {
    if (!launched_) Launch(v);
}

void ThrowableObject::OnCollisionEnter(const Collision& collision) { OnContact(collision.collider); }

void ThrowableObject::OnContact(Collider* hit) {
    if (!audioSource || !hit) return;
    GameObject* hitObject = hit->gameObject();
    ItemManagerScript* hitPlayer = PlayerOfRoot(hitObject->transform());
    std::string hitTag = hitObject->tag();
    // The ragdoll's bones carry no role tag of their own: a part of a player counts with the player's.
    if (hitPlayer && hitTag != "Vorla" && hitTag != "Toddler") hitTag = hitPlayer->tag();
    std::string hitPlayerID = hitPlayer ? hitPlayer->gameObject()->name() : std::string();
    if (isThrown) {
        // Cleared before the consequences, so that a further contact, even one caused by them, is
        // not taken for the throw's first.
        SetIsThrown(false);
        if (Behaviour* sync = NetTr()) sync->SetEnabled(true);
        OnThrownEvent.Invoke();
        // With the defaults the limit is 10 / 1.5, about 6.67, so a fragile item breaks only when
        // thrown at more than two thirds of full power.
        if (damage > maxDamage / fragileDivisor)
            if (IBreakable* fragile = GetComponent<IBreakable>()) {
                // Detached first so that the effect is not lost with the item when it breaks.
                if (Transform* particle = transform()->Find("CollisionParticle")) particle->SetParent(nullptr, true);
                fragile->ForceBreakObject(hitObject);
            }
        if (hitTag == "Vorla" || hitTag == "Toddler") {
            OnCollisionEvent.Invoke(hit);
            if (ParticleSystem* blood = bloodParticleEffect.get()) {
                Vector3 v = rb ? rb->velocity() : Vector3();
                blood->transform()->SetLocalEulerAngles(v);
                if (v.magnitude() > bloodSpeed) blood->Emit(bloodParticles);
            }
        }
        // The thrower can be hit by the item again from here on. This needs lastKnownPlayerID and
        // so must come before it is cleared below.
        SetIgnoreCollisionStateWithPlayer(lastKnownPlayerID, false);
        // Scenery and unlisted players end here; the layer timer is then started by a later
        // contact, which finds isThrown false.
        if (!hitPlayer || !GameManager::Contains(GameManager::playersList(), hitPlayerID)) return;
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        // Either pointer may be null, and both may be the same player.
        for (ItemManagerScript* p : {local, hitPlayer})
            if (ILimbFunctions* watchdog = p ? p->GetComponent<ILimbFunctions>() : nullptr)
                watchdog->PauseLimbCheck(limbCheckPause);
        if (hitTag == "Vorla") {
            // The contact is handled on each peer that sees it, so dealing damage on the server
            // alone keeps one hit from counting several times.
            if (isServer())
                if (PlayerTaskController* relay = hitPlayer->PTC())
                    relay->SendCommand("CmdDealDamageToVorla", hitPlayerID, damage, gameObject()->name(), lastKnownPlayerID);
            if (local != hitPlayer) {
                if (AudioController* audio = hitPlayer->GetComponent<AudioController>()) audio->PlayTakeDamageAudioClip();
                if (hitObject->name() == "head")
                    if (IConscious* conscious = hitPlayer->GetComponent<IConscious>()) conscious->OnConcussed(knockOutTimer);
            }
            lastKnownPlayerID.clear();
        }
        power = 0.0f;
    }
    // Restarting the timer on each contact that gets here keeps a bouncing item off the free layer
    // until it has been quiet for resetLayerDelay.
    CancelInvoke("ResetLayer");
    Invoke("ResetLayer", resetLayerDelay);
}

void ThrowableObject::ResetLayer() {
    // An item picked up before the timer fires has a parent and must keep its held layer.
    if (!transform()->parent()) gameObject()->SetLayer(freeLayer);
}

}  // namespace kw
