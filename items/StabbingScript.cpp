/*
 * Offers a knife-holding player a stab and charges energy for it. Each frame Update lowers the
 * cooldown, checks the held item and asks Possible, which tests balance, height, sight and side in
 * turn. The result drives the prompt, and a release of E then sets canStab, restarts the cooldown
 * and takes the energy. Start has to find the ItemManagerScript on the same object, or Update does
 * nothing.
 */
#include "items/StabbingScript.h"

#include "items/KnifeScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"

namespace kw {

void StabbingScript::Reflect(TypeBuilder<StabbingScript>& t) {
    t.Field("groundLayer", &StabbingScript::groundLayer);
    t.Field("stabbingText", &StabbingScript::stabbingText);
    t.Field("stabbingDamage", &StabbingScript::stabbingDamage);
    t.Field("energyCost", &StabbingScript::energyCost);
    t.Field("maxStabbingCD", &StabbingScript::maxStabbingCD);
    t.Field("groundRayStartHeight", &StabbingScript::groundRayStartHeight);
    t.Field("groundRayRange", &StabbingScript::groundRayRange);
    t.Field("minHeightAboveGround", &StabbingScript::minHeightAboveGround);
    t.Field("stabReach", &StabbingScript::stabReach);
    t.Field("behindProduct", &StabbingScript::behindProduct);
    t.Field("stabbingLayers", &StabbingScript::stabbingLayers);
}

void StabbingScript::Start() { IMS = GetComponent<ItemManagerScript>(); }

// Relies on Update having checked IMS, which is used here without a test. A missing balance
// behaviour means no stab.
bool StabbingScript::Possible() {
    ItemManagerScript* ims = IMS.get();
    PuppetBalanceBehaviour* balance = ims->Puppet();
    if (!balance || balance->state() != PuppetBalanceBehaviour::State::Puppet) return false;
    RaycastHit ground;
    Vector3 from = transform()->position() + Vector3(0, groundRayStartHeight, 0);
    // The ray starts 0.1 m above the player's position, so with the default limit of 2 m the
    // player must be more than 1.9 m above the ground. Finding no ground also fails.
    if (!Physics::Raycast(from, Vector3::down(), ground, groundRayRange, groundLayer.value) ||
        ground.distance <= minHeightAboveGround)
        return false;
    Camera* cam = ims->cam.get();
    if (!cam) return false;
    RaycastHit hit;
    // Triggers are left out: the elder's fire detector wraps her body and would hide her bones.
    if (!Physics::Raycast(cam->ViewportPointToRay({0.5f, 0.5f, 0.0f}), hit, stabReach, stabbingLayers.value,
                          QueryTriggerInteraction::Ignore))
        return false;
    Collider* c = hit.collider.get();
    const std::string& part = c ? c->gameObject()->name() : std::string();
    // The elder in sight: the player the struck hips or chest belong to.
    ItemManagerScript* elder = c ? GameManager::GetPlayerFromPMCollider(c) : nullptr;
    if (!elder || !elder->CompareTag("Vorla") || (part != "hips" && part != "chest")) return false;
    // A newly sighted elder is only remembered; the offer can come from the next call on.
    if (vorlaInstance.get() != elder) {
        vorlaInstance = elder;
        return false;
    }
    Vector3 toCamera = cam->transform()->position() - elder->transform()->position();
    // Her forward direction has length 1, so the product is the camera's distance along it,
    // negative behind her. At the default -1.8, a camera 2 m behind passes and one 1.5 m behind
    // does not.
    return Vector3::Dot(elder->transform()->forward(), toCamera) < behindProduct;
}

void StabbingScript::Update() {
    if (!isLocalPlayer() || !IMS.get()) return;
    stabbingCD -= Time::deltaTime();
    Component* held = IMS->equippedItem.get();
    if (stabbingCD > 0 || !held || !held->GetComponent<KnifeScript>()) return;
    Text* prompt = stabbingText.get();
    const bool possible = Possible();
    if (!possible) {
        if (prompt) prompt->gameObject()->SetActive(false);
        return;
    }
    if (prompt) prompt->gameObject()->SetActive(true);
    // Energy equal to the cost is enough: 20 against a cost of 20 passes and leaves 0.
    if (IMS->energy < energyCost) {
        if (prompt) {
            prompt->text = "Need more energy to stab";
            prompt->color = Color(1, 0, 0, 1);
        }
        return;
    }
    if (prompt) {
        prompt->text = "Press \"E\" to Stab";
        prompt->color = Color(1, 1, 1, 1);
    }
    if (Input::GetKeyUp(KeyCode::E)) {
        canStab = true;
        stabbingCD = maxStabbingCD;
        IMS->energy -= energyCost;
        IMS->UpdateEnergyBar();
        Debug::Log("StabbingScript: " + gameObject()->name() + " stabbed the elder in the back");
    }
}

}  // namespace kw
