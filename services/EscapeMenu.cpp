/*
 * Registers the component with no reflected fields or methods.
 */
#include "services/EscapeMenu.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void EscapeMenu::Reflect(TypeBuilder<EscapeMenu>&) {}

}  // namespace kw
