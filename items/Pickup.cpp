/*
 * Gives pickups their shared behaviour: empty network state, a delayed local hiding of the
 * highlight, and a registry name built from the network id.
 */
#include "items/Pickup.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void Pickup::Reflect(TypeBuilder<Pickup>& t) {
    t.Field("highlightDelay", &Pickup::highlightDelay);
    t.Method("HideLightBeamFromToddler", &Pickup::HideLightBeamFromToddler);
}

// Nothing is written here and nothing is read below; the two must stay matched, or the reader
// would lose its place in the stream.
bool Pickup::OnSerialize(NetWriter&, bool) { return false; }
void Pickup::OnDeserialize(NetReader&, bool) {}

void Pickup::OnStartClient() { Invoke("HideLightBeamFromToddler", highlightDelay); }

void Pickup::HideLightBeamFromToddler() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    // The check runs once: if no local player is known by then, the highlight stays.
    if (!local || !local->CompareTag("Toddler")) return;
    if (Transform* beam = transform()->Find("LightBeam")) beam->gameObject()->SetActive(false);
}

bool Pickup::TakeRegistryName(const std::string& prefix) {
    if (netId() == 0) {
        Debug::LogWarning(typeName() + ": " + gameObject()->name() + " has no network id and is not registered");
        return false;
    }
    // Prefix "Buff" with id 42 gives "Buff42". On failure registeredAs_ keeps its former value.
    registeredAs_ = prefix + std::to_string(netId());
    return true;
}

}  // namespace kw
