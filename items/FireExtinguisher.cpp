/*
 * Turns the holder's aim and throw keys into a spray of particles. DetectMouseInput, called with
 * the holder, aims while the aim key is down, and Shoot switches the spray on and points it at
 * what the camera looks at. The isEmitting flag links the two halves: EnableParticle and
 * DisableParticle change it and tell the holder, and Update emits particles for as long as it is
 * set.
 */
#include <cmath>

#include "items/Items.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "services/KeyBindings.h"

namespace kw {

void FireExtinguisher::Reflect(TypeBuilder<FireExtinguisher>& t) {
    t.Field("fireExtinguisherLayerMask", &FireExtinguisher::fireExtinguisherLayerMask);
    t.Field("emitAmount", &FireExtinguisher::emitAmount);
    t.Field("isEmitting", &FireExtinguisher::isEmitting);
    t.Field("aimTurnRate", &FireExtinguisher::aimTurnRate);
    t.Field("aimRayLength", &FireExtinguisher::aimRayLength);
}

ParticleSystem* FireExtinguisher::Spray() const { return spray.get(); }

void FireExtinguisher::AfterStart() {
    ammo = maxAmmo;
    if (Transform* child = transform()->Find("Fire_Extinguisher_Particle_Effect")) {
        particle = child->gameObject();
        spray = child->gameObject()->GetComponent<ParticleSystem>();
    }
    DisableParticle();
    DisableItemBeamForCertainCharacters("Toddler");
}

// An ID that matches no player is allowed; only a player known to be a toddler is refused.
bool FireExtinguisher::CanPlayerPickUpThisObject(const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    return !player || !player->CompareTag("Toddler");
}

// The cooldown runs down before the requirements are checked, so it also passes on frames when
// shooting is not possible. An extinguisher without a parent is not being held and ignores input.
void FireExtinguisher::DetectMouseInput(ItemManagerScript* holder) {
    if (!holder || !transform()->parent()) return;
    SetIMS(holder);
    effectCD -= Time::deltaTime();
    if (!CheckIfShootingRequirementsAreMet()) return;
    if (Input::GetKey(KeyBindings::AimWeaponKey())) {
        AimFireExtinguisher();
        holder->ApplyTurnRotation(aimTurnRate);
    } else if (Input::GetKeyUp(KeyBindings::AimWeaponKey())) {
        ResetObject();
    }
}

void FireExtinguisher::AimFireExtinguisher() {
    SetShooting(true);
    if (Input::GetKey(KeyBindings::ThrowKey())) Shoot();
}

// The spray starts before the camera and the ray are checked, so it runs even when the aim hits
// nothing.
void FireExtinguisher::Shoot() {
    EnableParticle();
    ItemManagerScript* holder = IMS();
    Camera* c = holder ? holder->cam.get() : nullptr;
    ParticleSystem* s = spray.get();
    if (!c || !s) return;
    RaycastHit hit;
    // Aiming at nothing keeps the spray's last direction.
    if (!Physics::Raycast(c->ViewportPointToRay(Vector3(0.5f, 0.5f, 0)), hit, aimRayLength, fireExtinguisherLayerMask)) return;
    // The ray starts at the camera but the spray sits elsewhere, so the direction is taken from
    // the spray to the hit point to make both meet there. A zero or non-finite direction has no
    // usable rotation and is skipped.
    Vector3 towards = hit.point - s->transform()->position();
    if (towards.magnitude() > 1e-6f && std::isfinite(towards.magnitude()))
        s->transform()->SetRotation(Quaternion::LookRotation(towards.normalized()));
}

// Shoot calls this on every frame the key is held; the flag check makes the sound start and the
// holder hear of it once per change.
void FireExtinguisher::EnableParticle() {
    if (isEmitting || !transform()->parent()) return;
    if (AudioSource* a = audioSource.get()) {
        a->clip = audioClip;
        a->loop = true;
        a->Play();
    }
    isEmitting = true;
    if (ItemManagerScript* holder = IMS()) holder->SetFireExtinguisherParticleState(true, gameObject()->name());
}

void FireExtinguisher::DisableParticle() {
    if (!isEmitting || !transform()->parent()) return;
    if (AudioSource* a = audioSource.get()) a->Stop();
    isEmitting = false;
    if (ItemManagerScript* holder = IMS()) holder->SetFireExtinguisherParticleState(false, gameObject()->name());
}

void FireExtinguisher::Update() {
    ShootableObject::Update();
    if (!isEmitting) return;
    ParticleSystem* s = spray.get();
    if (!s) return;
    if (!s->gameObject()->activeSelf()) s->gameObject()->SetActive(true);
    // The amount is per update, not per second: 2 at 60 updates a second makes 120 particles.
    s->Emit(emitAmount);
}

}  // namespace kw
