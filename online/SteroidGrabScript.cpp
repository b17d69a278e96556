/*
 * Copies roidsEnergyRegen over the energyRegen of the ItemManagerScript on the same object;
 * without one, only the roidsActive flag changes.
 */
#include "online/SteroidGrabScript.h"

#include "online/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void SteroidGrabScript::Reflect(TypeBuilder<SteroidGrabScript>& t) {
    t.Field("roidsEnergyRegen", &SteroidGrabScript::roidsEnergyRegen);
}
void SteroidGrabScript::ActivateRoids() {
    roidsActive = true;
    if (ItemManagerScript* ims = GetComponent<ItemManagerScript>()) ims->energyRegen = roidsEnergyRegen;
}

}  // namespace kw
