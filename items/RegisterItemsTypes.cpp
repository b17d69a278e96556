#include "items/BreakableObject.h"
#include "items/Consumable.h"
#include "items/DoorScript.h"
#include "items/HauntedDollScript.h"
#include "items/Items.h"
#include "items/Window.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void ShootableObject::Reflect(TypeBuilder<ShootableObject>& t) {
    t.Method("CheckIfAudioIsPlaying", &ShootableObject::CheckIfAudioIsPlaying);
    t.Field("particle", &ShootableObject::particle);
}
void FireExtinguisher::Reflect(TypeBuilder<FireExtinguisher>& t) { t.Field("isEmitting", &FireExtinguisher::isEmitting); }
void KnifeScript::Reflect(TypeBuilder<KnifeScript>&) {}
void Consumable::Reflect(TypeBuilder<Consumable>&) {}
void DoorScript::Reflect(TypeBuilder<DoorScript>&) {}
void Window::Reflect(TypeBuilder<Window>&) {}
void BreakableObject::Reflect(TypeBuilder<BreakableObject>&) {}
void HauntedDollScript::Reflect(TypeBuilder<HauntedDollScript>&) {}

void RegisterItemsTypes(TypeRegistry& r) {
    r.Register<ShootableObject>();
    r.Register<FireExtinguisher>();
    r.Register<KnifeScript>();
    r.Register<Consumable>();
    r.Register<DoorScript>();
    r.Register<Window>();
    r.Register<BreakableObject>();
    r.Register<HauntedDollScript>();
}

}  // namespace kw
