/*
 * Passes the UI's component types, from RectTransform and Canvas through the widgets to the
 * joystick, to the given TypeRegistry one after another; it keeps no state of its own.
 */
#include "platform/core/TypeBuilder.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Widgets.h"

namespace kw {

void RegisterUiTypes(TypeRegistry& r) {
    r.Register<RectTransform>();
    r.Register<Canvas>();
    r.Register<CanvasGroup>();
    r.Register<Graphic>();
    r.Register<Text>();
    r.Register<Image>();
    r.Register<Selectable>();
    r.Register<Button>();
    r.Register<Toggle>();
    r.Register<Slider>();
    r.Register<Dropdown>();
    r.Register<DropdownBlocker>();
    r.Register<InputField>();
    r.Register<EventTrigger>();
    r.Register<GuiBehaviour>();
    r.Register<VariableJoystick>();
}

}  // namespace kw
