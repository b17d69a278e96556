/*
 * Turns the timed spray of the base class into single charges. Releasing the throw key while
 * aiming spends one charge in Shoot, where HitTest picks at most one toddler before the particle
 * is requested. The server therefore sees the hit ahead of the shot, and its counters serverSpent_
 * and serverHits_ are compared with that order in mind. An empty taser goes through
 * DetectMouseInput's last-shot branches, which drop it and schedule its destruction.
 */
#include "items/Taser.h"

#include <algorithm>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "services/KeyBindings.h"

namespace kw {

void Taser::Reflect(TypeBuilder<Taser>& t) {
    t.Field("lastShotDropDelay", &Taser::lastShotDropDelay);
    t.Field("lastShotDestroyDelay", &Taser::lastShotDestroyDelay);
    t.Field("particleTime", &Taser::particleTime);
    t.Field("hitRadius", &Taser::hitRadius);
    t.Field("hitRange", &Taser::hitRange);
    t.Method("DropObject", &Taser::InvokeDropObject);
}

void Taser::DetectMouseInput(ItemManagerScript* holder) {
    if (!holder || !transform()->parent()) return;
    SetIMS(holder);
    // Reached when the empty taser is still in hand at the next poll. Pending calls are cancelled
    // and the destruction is scheduled anew, so its delay counts from this drop.
    if (delayLastShot) {
        DropObject();
        CancelInvoke();
        Invoke("InvokeDestroy", lastShotDestroyDelay);
        return;
    }
    effectCD -= Time::deltaTime();
    // Stands before the stance check, so an empty taser is given up even in mid-air.
    if (ammo <= 0) {
        delayLastShot = true;
        CancelInvoke();
        Invoke("DropObject", lastShotDropDelay);
        Invoke("InvokeDestroy", lastShotDestroyDelay);
        return;
    }
    if (!CheckIfShootingRequirementsAreMet()) return;
    if (Input::GetKey(KeyBindings::AimWeaponKey())) {
        UpdateAmmoUI();
        SetShooting(true);
        // Fires on the key's release, so holding it down spends nothing and each press gives one
        // shot.
        if (Input::GetKeyUp(KeyBindings::ThrowKey()) && ammo > 0) Shoot();
        holder->ApplyTurnRotation(turnOffset);
    } else if (Input::GetKeyUp(KeyBindings::AimWeaponKey())) {
        ResetObject();
    }
}

void Taser::ResetObject() {
    DisableParticle();
    SetShooting(false);
}

// Unlike the base version, this makes no exception for an empty weapon, which the caller has dealt
// with already.
bool Taser::CheckIfShootingRequirementsAreMet() {
    ItemManagerScript* holder = IMS();
    bool grounded = holder && (holder->BaseLayerIs("Grounded Directional") || holder->BaseLayerIs("Crouching"));
    if (holder && holder->isStanding && grounded) return true;
    ResetObject();
    return false;
}

void Taser::Shoot() {
    ammo -= 1.0f;
    // Sent before the particle request below; AllowsEffect on the server counts on hits leading
    // shots by no more than one.
    HitTest();
    CheckIfAudioIsPlaying();
    if (ItemManagerScript* holder = IMS()) holder->IsParticleActive(true, gameObject()->name());
    EnableParticle();
    Invoke("DisableParticle", particleTime);
}

void Taser::LookAtHit(Vector3 point) {
    if (GameObject* p = particle.get()) p->transform()->LookAt(point);
}

// Sweeps a sphere from the middle of the holder's view. Elders are passed over, and other
// obstacles merely turn the particle towards the point struck. A toddler must also be the first
// thing on a straight line from the taser itself.
void Taser::HitTest() {
    ItemManagerScript* holder = IMS();
    Camera* c = holder ? holder->cam.get() : nullptr;
    if (!c) return;
    Ray ray = c->ViewportPointToRay(Vector3(0.5f, 0.5f, 0.0f));
    for (const RaycastHit& hit : Physics::SphereCastAll(ray, hitRadius, hitRange, Physics::kAllLayers)) {
        Collider* collider = hit.collider.get();
        if (!collider) continue;
        std::string tag = RoleTag(collider);
        if (tag == "Vorla") continue;
        if (tag != "Toddler") {
            if (tag != holder->tag() && collider->gameObject()->name() != gameObject()->name()) LookAtHit(hit.point);
            continue;
        }
        // A wall in the sweep's way still lets the shot through when the taser itself sees the toddler.
        Vector3 from = transform()->position();
        Vector3 towards = hit.point - from;
        // A hit point at the taser's own position gives no direction to test, so it is skipped.
        if (!(towards.sqrMagnitude() > 1e-12f)) continue;
        Collider* first = FirstHitTowards(from, from + towards.normalized() * hitRange, true);
        if (!first || RoleTag(first) != "Toddler") continue;
        LookAtHit(hit.point);
        // The effect goes to the player the taser's own line met, who may differ from the one the
        // sweep touched.
        if (ItemManagerScript* player = PlayerOf(first)) {
            effectCD = effectDuration;
            holder->PlayAnimationEffect("IsTased", effectDuration, player->gameObject()->name());
        }
        // Ends the search, so one charge affects no more than one toddler.
        return;
    }
}

void Taser::CheckIfAudioIsPlaying() {
    AudioSource* source = audioSource.get();
    GameObject* p = particle.get();
    // The sound needs a visible particle, and one still playing is not restarted.
    if (!source || !p || !p->activeSelf() || source->isPlaying()) return;
    source->clip = audioClip;
    source->Play();
}

void Taser::DropObject() {
    DisableParticle();
    // Without a recorded holder only the particle is dealt with, and the base class's drop is not
    // run.
    if (PlayerHoldingThisObject().empty()) return;
    ItemManagerScript* holder = GameManager::FindPlayerByID(PlayerHoldingThisObject());
    if (!holder) return;
    holder->DropEquippedItem(gameObject()->name(), holder->gameObject()->name(), "");
    if (transform()->parent()->gameObject()->CompareTag("Vorla"))
        if (Animator* a = holder->animator.get()) a->SetBool("IsShooting", false);
    HoldableObject::DropObject();
}

void Taser::InvokeDestroy() {
    if (IMS()) ShootableObject::InvokeDestroy();
}

// Counts charges, not seconds. The larger number is taken because a hit can arrive before its
// shot: 0 shots and 1 hit make 1 charge spent. The base class's AllowsDestroy uses this result.
float Taser::ServerSpent() const { return static_cast<float>(std::max(static_cast<int>(serverSpent_), serverHits_)); }

bool Taser::AllowsParticle(bool value, const std::string& senderID, std::string& why) {
    if (!HeldBy(senderID) && !(!value && senderID == lastHolder_)) {
        why = senderID + " does not hold '" + gameObject()->name() + "'";
        return false;
    }
    // Every shot switches the particle on once: the server counts charges by it.
    // A shot switches it on by the relay and once more by its own enabling, both in one frame.
    if (value && Time::time() != lastShotTime_) {
        lastShotTime_ = Time::time();
        // With a maxAmmo of 5, five shots are counted and the sixth is refused. Switching off
        // never reaches this test and costs nothing.
        if (serverSpent_ >= maxAmmo) {
            why = "'" + gameObject()->name() + "' has no charge left";
            return false;
        }
        serverSpent_ += 1.0f;
    }
    return true;
}

bool Taser::AllowsEffect(const std::string& effectName, float duration, ItemManagerScript* shooter,
                         ItemManagerScript* target, std::string& why) {
    if (!AllowsHit(effectName, "IsTased", duration, hitRange, shooter, target, why)) return false;
    // A hit goes out just before its own shot's particle: hits may lead the shots by one.
    if (serverHits_ >= maxAmmo || serverHits_ > static_cast<int>(serverSpent_)) {
        why = "'" + gameObject()->name() + "' has no charge left";
        return false;
    }
    ++serverHits_;
    lastEffect_[target->gameObject()->name()] = Time::time();
    return true;
}

}  // namespace kw
