/*
 * Turns the holder's key input into a shot request, and an accepted request into a flying bolt.
 * DetectMouseInput leads to Shoot, which creates no bolt: it works out a velocity and sends
 * CmdShootCrossbowBolt through the holder's relay. AllowsBolt judges such a request and LooseArrow
 * builds the bolt from it. On the holder's side isloaded permits one shot per Reload, while
 * AllowsBolt relies on its own clock, lastBolt_.
 */
#include "items/Crossbow.h"

#include <cmath>

#include "items/BoltStickScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/PlayerTaskController.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"

namespace kw {

void Crossbow::Reflect(TypeBuilder<Crossbow>& t) {
    t.Field("reloadClip", &Crossbow::reloadClip);
    t.Field("bolt", &Crossbow::bolt);
    t.Field("fireTransform", &Crossbow::fireTransform);
    t.Field("boltSpeed", &Crossbow::boltSpeed);
    t.Field("resetReloadDelay", &Crossbow::resetReloadDelay);
    t.Field("reloadAudioDelay", &Crossbow::reloadAudioDelay);
    t.Field("minBoltInterval", &Crossbow::minBoltInterval);
    t.Field("boltSpeedSlack", &Crossbow::boltSpeedSlack);
    t.Method("ResetReloadBool", &Crossbow::ResetReloadBool);
    t.Method("PlayReloadAudioClip", &Crossbow::PlayReloadAudioClip);
}

void Crossbow::AfterStart() {
    ammo = maxAmmo;
    // The crossbow is the toddlers': the elder sees no highlight on it.
    DisableItemBeamForCertainCharacters("Vorla");
}

bool Crossbow::CanPlayerPickUpThisObject(const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    // An id that matches no player is accepted; a player who is found and tagged "Vorla" is
    // refused.
    return !player || !player->CompareTag("Vorla");
}

void Crossbow::DetectMouseInput(ItemManagerScript* holder) {
    if (!holder || !transform()->parent()) return;
    // Must come before the rest: the requirement check, Reload and Shoot all take the holder from
    // IMS().
    SetIMS(holder);
    effectCD -= Time::deltaTime();
    if (CheckIfShootingRequirementsAreMet()) {
        if (Input::GetKey(KeyBindings::AimWeaponKey())) {
            SetShooting(true);
            // The shot goes off when the throw key is released while the aim key is still held.
            if (Input::GetKeyUp(KeyBindings::ThrowKey())) {
                if (isloaded) {
                    isloaded = false;
                    Shoot();
                } else {
                    // Clearing the flag is what lets ShowReloadPrompt appear. Before the first
                    // reload the flag is already false, so the first shot brings up the prompt at
                    // once. After a reload it is true: the next shot shows nothing, and the prompt
                    // returns when the player tries to fire the empty bow.
                    haveWeReloadedYet = false;
                }
                ShowReloadPrompt();
            }
            holder->ApplyTurnRotation(0.0f);
        } else if (Input::GetKeyUp(KeyBindings::AimWeaponKey())) {
            ResetObject();
        }
    }
    // Stands outside the requirement check, so the holder can reload without aiming.
    if (!isloaded && Input::GetKeyUp(KeyBindings::ReloadKey())) Reload();
}

void Crossbow::ResetObject() { SetShooting(false); }

// More than a query: a failed check also lowers the weapon through ResetObject, so a holder who
// stops standing or starts reloading leaves the aiming pose without releasing the key.
bool Crossbow::CheckIfShootingRequirementsAreMet() {
    ItemManagerScript* holder = IMS();
    Animator* a = holder ? holder->animator.get() : nullptr;
    bool grounded = holder && (holder->BaseLayerIs("Grounded Directional") || holder->BaseLayerIs("Crouching"));
    // Both tests are needed, because ResetReloadBool clears the flag after a short delay while the
    // reload animation may still be playing.
    bool reloading = a && (a->GetBool("Reload") || a->GetCurrentAnimatorStateInfo(0).IsName("CrossbowReloadAnim"));
    if (holder && holder->isStanding && (grounded || ammo <= 0) && !reloading) return true;
    ResetObject();
    return false;
}

// Finds the prompt by position, as the first child of "Canvas"; reordering the canvas changes
// which object is shown and hidden.
GameObject* Crossbow::ReloadPrompt() {
    LevelManager* level = LevelManager::instance();
    Transform* canvas = level ? level->transform()->Find("Canvas") : nullptr;
    if (!canvas || canvas->childCount() == 0) return nullptr;
    return canvas->GetChild(0)->gameObject();
}

void Crossbow::ShowReloadPrompt() {
    if (haveWeReloadedYet) return;
    GameObject* prompt = ReloadPrompt();
    if (!prompt) return;
    prompt->SetActive(true);
    if (Text* text = prompt->GetComponent<Text>())
        text->text = "Press " + std::string(KeyCodeName(KeyBindings::ReloadKey())) + " to reload";
}

// Hides the prompt whichever value is passed.
void Crossbow::SetHaveWeReloadedYet(bool value) {
    haveWeReloadedYet = value;
    if (GameObject* prompt = ReloadPrompt()) prompt->SetActive(false);
}

void Crossbow::Reload() {
    ItemManagerScript* holder = IMS();
    if (Animator* a = holder ? holder->animator.get() : nullptr) {
        a->SetBool("Reload", true);
        a->SetBool("IsShooting", false);
    }
    // The bow counts as loaded at once; the reloading test in CheckIfShootingRequirementsAreMet is
    // what holds back the next shot during the animation.
    isloaded = true;
    SetHaveWeReloadedYet(true);
    // Cancelling first restarts both timers on a repeated reload instead of stacking a second
    // call. By default the flag drops after 0.2 seconds and the sound follows at 0.7.
    CancelInvoke("ResetReloadBool");
    Invoke("ResetReloadBool", resetReloadDelay);
    CancelInvoke("PlayReloadAudioClip");
    Invoke("PlayReloadAudioClip", reloadAudioDelay);
}

void Crossbow::ResetReloadBool() {
    ItemManagerScript* holder = IMS();
    if (Animator* a = holder ? holder->animator.get() : nullptr) a->SetBool("Reload", false);
}

void Crossbow::PlayReloadAudioClip() {
    if (!IMS()) return;
    ResetReloadBool();
    if (AudioSource* source = audioSource.get(); source && reloadClip) source->PlayOneShot(reloadClip);
}

void Crossbow::Shoot() {
    ItemManagerScript* holder = IMS();
    Camera* c = holder ? holder->cam.get() : nullptr;
    Transform* muzzle = fireTransform ? fireTransform.get() : transform();
    if (!c) return;
    // Viewport (0.5, 0.5) is the centre of the holder's view.
    Ray ray = c->ViewportPointToRay(Vector3(0.5f, 0.5f, 0.0f));
    std::vector<RaycastHit> hits = Physics::RaycastAll(ray, INFINITY, Physics::kAllLayers);
    Vector3 direction;
    if (hits.empty()) {
        direction = c->transform()->forward();
    } else {
        const std::string own = holder->tag();
        const std::string opponent = own == "Toddler" ? "Vorla" : "Toddler";
        // An opponent on the ray ends the search, even if a nearer hit was already chosen.
        // Otherwise the hit closest to the muzzle wins, whatever order the hits arrive in.
        float best = 10000000.0f;
        for (const RaycastHit& hit : hits) {
            Collider* collider = hit.collider.get();
            if (!collider) continue;
            std::string tag = RoleTag(collider);
            if (tag == opponent) {
                // Measured from the muzzle rather than the camera, so the bolt heads for the aimed
                // point although the two sit apart.
                direction = hit.point - muzzle->position();
                break;
            }
            if (collider->gameObject() == gameObject() || tag == own) continue;
            float distance = (hit.point - muzzle->position()).magnitude();
            Transform* hitTransform = hit.transform ? hit.transform.get() : collider->transform();
            if (distance < best && hitTransform->gameObject()->tag() != gameObject()->tag() &&
                collider->gameObject()->name() != gameObject()->name()) {
                direction = hit.point - muzzle->position();
                best = distance;
            }
        }
    }
    // Normalising first makes the speed independent of the target's distance: (3, 0, 4) has length
    // 5 and becomes (24, 0, 32) at the default speed of 40. A near-zero direction cannot be
    // normalised and gives no velocity.
    Vector3 velocity = direction.sqrMagnitude() > 1e-12f ? direction.normalized() * boltSpeed : Vector3();
    if (PlayerTaskController* relay = holder->PTC())
        relay->SendCommand("CmdShootCrossbowBolt", holder->gameObject()->name(), gameObject()->name(), velocity);
}

void Crossbow::DropObject() {
    ReleaseFromHolder();
    HoldableObject::DropObject();
}

// Tests the holder, then the speed, then the interval, and fills why on a refusal. The time is
// recorded for accepted bolts alone, so refused requests do not extend the wait.
bool Crossbow::AllowsBolt(const std::string& playerID, Vector3 velocity, std::string& why) {
    if (!HeldBy(playerID)) {
        why = playerID + " does not hold '" + gameObject()->name() + "'";
        return false;
    }
    // With the defaults the limit is 40 * 1.01 = 40.4. The finite test is needed because a NaN
    // magnitude would pass the comparison.
    if (!velocity.IsFinite() || velocity.magnitude() > boltSpeed * (1.0f + boltSpeedSlack)) {
        why = "the bolt is faster than '" + gameObject()->name() + "' shoots";
        return false;
    }
    // The initial -1 means no bolt yet, so the first one skips this test. After a bolt at 10.0
    // seconds, one at 10.1 is refused and one at 10.3 passes.
    if (lastBolt_ >= 0 && Time::time() - lastBolt_ < minBoltInterval) {
        why = "'" + gameObject()->name() + "' was not reloaded since its last bolt";
        return false;
    }
    lastBolt_ = Time::time();
    return true;
}

void Crossbow::LooseArrow(const std::string& playerID, Vector3 velocity) {
    GameObject* original = bolt.get();
    if (!original || !velocity.IsFinite()) return;
    Transform* muzzle = fireTransform ? fireTransform.get() : transform();
    // A near-zero velocity has no direction to look along, so the bolt takes the muzzle's
    // rotation.
    Quaternion facing = velocity.sqrMagnitude() > 1e-12f ? Quaternion::LookRotation(velocity) : muzzle->rotation();
    GameObject* shot = Instantiate(original, muzzle->position(), facing);
    if (!shot) return;
    // The copy would stay inactive if the template is kept inactive.
    shot->SetActive(true);
    Collider* boltCollider = shot->GetComponent<Collider>();
    // The bolt starts at the muzzle, close to the shooter, so it must ignore the ragdoll's bones,
    // the shooter's own collider and the crossbow before OnShot gets the velocity. If the id
    // matches no player, the bolt is still shot.
    if (ItemManagerScript* shooter = GameManager::FindPlayerByID(playerID); shooter && boltCollider) {
        if (RagdollPuppet* pm = shooter->PM.get())
            for (const Handle<RagdollMuscle>& h : pm->muscles)
                if (RagdollMuscle* muscle = h.get())
                    if (Collider* bone = muscle->gameObject()->GetComponent<Collider>())
                        Physics::IgnoreCollision(boltCollider, bone, true);
        if (Collider* own = shooter->GetComponent<Collider>()) Physics::IgnoreCollision(boltCollider, own, true);
    }
    if (boltCollider)
        if (Collider* mine = GetComponent<Collider>()) Physics::IgnoreCollision(boltCollider, mine, true);
    if (BoltStickScript* stick = shot->GetComponent<BoltStickScript>()) stick->OnShot(velocity, playerID);
    if (AudioSource* source = audioSource.get(); source && audioClip) source->PlayOneShot(audioClip);
}

}  // namespace kw
