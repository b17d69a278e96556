#include "items/BreakableObject.h"
#include "items/BuffItem.h"
#include "items/Consumable.h"
#include "items/DoorScript.h"
#include "items/HauntedDollScript.h"
#include "items/Items.h"
#include "items/Pickup.h"
#include "items/Window.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void ShootableObject::Reflect(TypeBuilder<ShootableObject>& t) {
    t.Method("CheckIfAudioIsPlaying", &ShootableObject::CheckIfAudioIsPlaying);
    t.Field("particle", &ShootableObject::particle);
}
void FireExtinguisher::Reflect(TypeBuilder<FireExtinguisher>& t) { t.Field("isEmitting", &FireExtinguisher::isEmitting); }
void KnifeScript::Reflect(TypeBuilder<KnifeScript>&) {}
void DoorScript::Reflect(TypeBuilder<DoorScript>&) {}
void Window::Reflect(TypeBuilder<Window>&) {}
void BreakableObject::Reflect(TypeBuilder<BreakableObject>&) {}
void HauntedDollScript::Reflect(TypeBuilder<HauntedDollScript>&) {}

void RegisterItemsTypes(TypeRegistry& r) {
    r.Register<ShootableObject>();
    r.Register<FireExtinguisher>();
    r.Register<KnifeScript>();
    r.Register<Pickup>();
    r.Register<Consumable>();
    r.Register<BuffItem>();
    r.Register<SteelToes>();
    r.Register<DoorScript>();
    r.Register<Window>();
    r.Register<BreakableObject>();
    r.Register<HauntedDollScript>();
}

}  // namespace kw
