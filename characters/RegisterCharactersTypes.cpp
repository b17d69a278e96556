#include "characters/CharacterControls.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void MyThirdPersonUserControl::Reflect(TypeBuilder<MyThirdPersonUserControl>&) {}
void MyThirdPersonCharacter::Reflect(TypeBuilder<MyThirdPersonCharacter>&) {}

void RegisterCharactersTypes(TypeRegistry& r) {
    r.Register<MyThirdPersonUserControl>();
    r.Register<MyThirdPersonCharacter>();
}

}  // namespace kw
