// The rebinding panel of an options screen. Rows are named after the store keys of the bindings; a click
// on a row's button starts listening and the next key or mouse button pressed becomes that row's binding.
#pragma once

#include <vector>

#include "platform/core/Core.h"
#include "platform/input/KeyCode.h"

namespace kw {

class Button;

class KeyboardEventSystem : public Behaviour {
    KW_COMPONENT(KeyboardEventSystem, Behaviour)
public:
    bool isListening = false;
    Handle<Button> selectedButton;
    std::vector<KeyCode> allKeyCodes;

    void Awake() override;
    void Update() override;
    void OnDisable() override;

    void SetNewKeyBinding(Button* button);
    void ResetKeyBindings();
    bool IsListening() const { return isListening; }
    void SetIsListening(bool value);
    void SaveNewKeyBinding(KeyCode keyCode);

private:
    // Scene buttons pass their own object; the row button is the Button on it.
    void SetNewKeyBindingFromObject(GameObject* buttonObject);
    void RefreshLabels();
};

}  // namespace kw
