#include "items/ItemManagerScript.h"

#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void ItemManagerScript::Reflect(TypeBuilder<ItemManagerScript>& t) {
    t.Field("throwingHand", &ItemManagerScript::throwingHand);
    t.Field("animator", &ItemManagerScript::animator);
    t.Field("cam", &ItemManagerScript::cam);
}

PlayerTaskController* ItemManagerScript::PTC() {
    if (!_PTC) _PTC = GetComponent<PlayerTaskController>();
    return _PTC.get();
}

}  // namespace kw
