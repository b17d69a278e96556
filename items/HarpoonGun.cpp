/*
 * Turns the holder's mouse input into one aimed shot and then lets the gun go. DetectMouseInput
 * stores the holder with SetIMS, and the later steps read it back through IMS(). Holding the right
 * button aims, and releasing the left one while aiming runs Shoot, which spends ammo, sends the
 * bolt off through FireBolt and ends in DropObject. An empty gun instead schedules its own drop
 * and destruction.
 */
#include "items/HarpoonGun.h"

#include "items/HarpoonBolt.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"

namespace kw {

void HarpoonGun::Reflect(TypeBuilder<HarpoonGun>& t) {
    t.Field("harpoonBolt", &HarpoonGun::harpoonBolt);
    t.Field("emptyDropDelay", &HarpoonGun::emptyDropDelay);
    t.Field("emptyDestroyDelay", &HarpoonGun::emptyDestroyDelay);
    // The name leads to the non-virtual wrapper, which calls the virtual DropObject, so the
    // delayed call by this name runs the same drop as a direct one.
    t.Method("DropObject", &HarpoonGun::InvokeDropObject);
}

bool HarpoonGun::CanPlayerPickUpThisObject(const std::string&) { return true; }

void HarpoonGun::DetectMouseInput(ItemManagerScript* holder) {
    if (!holder || !transform()->parent()) return;
    SetIMS(holder);
    effectCD -= Time::deltaTime();
    // Tested before the stance check, so an empty gun is let go even when the holder could not
    // shoot.
    if (ammo <= 0) {
        // Scheduled once: cancelling and scheduling again every held frame would never let it go.
        if (emptied_) return;
        emptied_ = true;
        ResetObject();
        // Clears pending calls first, so that with the default delays the drop comes at 0.2
        // seconds and the destruction at 1.0.
        CancelInvoke();
        Invoke("DropObject", emptyDropDelay);
        Invoke("InvokeDestroy", emptyDestroyDelay);
        return;
    }
    if (!CheckIfShootingRequirementsAreMet()) return;
    if (Input::GetMouseButton(1)) {
        SetShooting(true);
        if (Input::GetMouseButtonUp(0) && effectCD <= 0 && ammo > 0) Shoot();
        holder->ApplyTurnRotation(turnOffset);
    } else if (Input::GetMouseButtonUp(1)) {
        ResetObject();
    }
}

void HarpoonGun::ResetObject() { SetShooting(false); }

// A failed check also ends the aim, so a holder who stops standing or leaves the grounded layer
// state does not stay in the shooting pose.
bool HarpoonGun::CheckIfShootingRequirementsAreMet() {
    ItemManagerScript* holder = IMS();
    if (holder && holder->isStanding && holder->BaseLayerIs("Grounded Directional")) return true;
    ResetObject();
    return false;
}

void HarpoonGun::Shoot() {
    ammo -= 1;
    if (AudioSource* source = GetComponent<AudioSource>(); source && audioClip) source->PlayOneShot(audioClip);
    // Comes before the drop because FireBolt needs the holder from IMS() and the gun's position as
    // the barrel.
    FireBolt();
    DropObject();
}

void HarpoonGun::FireBolt() {
    HarpoonBolt* bolt = harpoonBolt.get();
    ItemManagerScript* holder = IMS();
    if (!bolt || !holder) return;
    bolt->shooterTag = holder->tag();
    bolt->transform()->SetParent(nullptr);
    for (BoxCollider* box : bolt->gameObject()->GetComponents<BoxCollider>()) box->SetEnabled(true);
    Camera* camera = holder->cam.get();
    if (!camera) return;
    const std::string other = holder->CompareTag("Vorla") ? "Toddler" : "Vorla";
    std::vector<RaycastHit> hits = Physics::RaycastAll(camera->ViewportPointToRay({0.5f, 0.5f, 0.0f}));
    // The struck player is optional: this pass only tells the bolt whom to pin. The Grass pass
    // below decides whether it flies, and its LookAt replaces the aim set here.
    for (const RaycastHit& hit : hits) {
        Collider* c = hit.collider.get();
        if (RoleTag(c) != other) continue;
        bolt->transform()->LookAt(hit.point);
        bolt->playerToHit = other;
        // The player whose body the ray struck, so that the flight pins that one.
        if (ItemManagerScript* struck = PlayerOf(c)) bolt->struckPlayer = struck->gameObject()->name();
        break;
    }
    for (const RaycastHit& hit : hits) {
        if (!hit.collider.get() || !hit.collider->CompareTag("Grass")) continue;
        // ShootBolt starts the flight, so both ends of the path are set before it.
        bolt->barrelPosition = transform()->position();
        bolt->hitPoint = hit.point;
        bolt->ShootBolt();
        bolt->transform()->LookAt(hit.point);
        Debug::Log("HarpoonGun: " + holder->gameObject()->name() + " fired the harpoon");
        return;
    }
    Debug::Log("HarpoonGun: " + holder->gameObject()->name() + " fired at no surface; the bolt hangs where it was");
}

void HarpoonGun::DropObject() {
    SetShooting(false);
    ReleaseFromHolder();
    HoldableObject::DropObject();
}

void HarpoonGun::InvokeDestroy() {
    if (IMS()) ShootableObject::InvokeDestroy();
}

bool HarpoonGun::AllowsDestroy(const std::string& senderID, std::string& why) {
    // The server never sees the shot: the player it last saw holding the gun may have it destroyed.
    if (senderID.empty() || senderID != lastHolder_) {
        why = senderID + " never held '" + gameObject()->name() + "'";
        return false;
    }
    return true;
}

}  // namespace kw
