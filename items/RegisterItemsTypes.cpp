#include "items/ItemManagerScript.h"
#include "items/Items.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void ItemManagerScript::Reflect(TypeBuilder<ItemManagerScript>& t) {
    t.Field("throwingHand", &ItemManagerScript::throwingHand);
    t.Field("animator", &ItemManagerScript::animator);
    t.Field("cam", &ItemManagerScript::cam);
}
void ShootableObject::Reflect(TypeBuilder<ShootableObject>& t) {
    t.Method("CheckIfAudioIsPlaying", &ShootableObject::CheckIfAudioIsPlaying);
}
void KnifeScript::Reflect(TypeBuilder<KnifeScript>&) {}

void RegisterItemsTypes(TypeRegistry& r) {
    r.Register<ItemManagerScript>();
    r.Register<ShootableObject>();
    r.Register<KnifeScript>();
}

}  // namespace kw
