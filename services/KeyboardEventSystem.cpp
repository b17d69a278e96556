/*
 * Rebinds keys from a menu and shows the stored names. SetNewKeyBinding selects a button and
 * starts listening; Update then takes the next key press, saves it under the name of the button's
 * parent object and stops listening. RefreshLabels walks the groups below this object and uses
 * each row's name as the preference key, so row names must match the store keys in KeyBindings.
 */
#include "services/KeyboardEventSystem.h"

#include "platform/input/Input.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ui/UI.h"
#include "services/KeyBindings.h"

namespace kw {

void KeyboardEventSystem::Reflect(TypeBuilder<KeyboardEventSystem>& t) {
    t.Method("SetNewKeyBinding", &KeyboardEventSystem::SetNewKeyBindingFromObject);
    t.Method("ResetKeyBindings", &KeyboardEventSystem::ResetKeyBindings);
}

void KeyboardEventSystem::Awake() {
    std::span<const KeyCode> all = AllKeyCodes();
    allKeyCodes.assign(all.begin(), all.end());
    RefreshLabels();
}

void KeyboardEventSystem::RefreshLabels() {
    for (Transform* group : transform()->children()) {
        for (Transform* row : group->children()) {
            const std::string& key = row->gameObject()->name();
            // A row with no stored value keeps the label it already has.
            if (!PlayerPrefs::HasKey(key) || row->childCount() == 0) continue;
            if (Text* label = row->GetChild(0)->gameObject()->GetComponentInChildren<Text>(true))
                label->text = PlayerPrefs::GetString(key);
        }
    }
}

void KeyboardEventSystem::Update() {
    if (!isListening || !Input::anyKeyDown()) return;
    // Ascending order: of several keys pressed in one frame the lowest code is stored; the later ones
    // find no selected row.
    for (KeyCode code : allKeyCodes) {
        if (!Input::GetKeyDown(code)) continue;
        SaveNewKeyBinding(code);
        SetIsListening(false);
    }
}

// Disabling drops a pending rebind, so a key pressed after enabling again is not captured.
void KeyboardEventSystem::OnDisable() { SetIsListening(false); }

void KeyboardEventSystem::SetNewKeyBinding(Button* button) {
    selectedButton = button;
    isListening = true;
}

void KeyboardEventSystem::SetNewKeyBindingFromObject(GameObject* buttonObject) {
    Button* button = buttonObject ? buttonObject->GetComponent<Button>() : nullptr;
    if (!button) {
        Debug::LogError("SetNewKeyBinding needs the row's button object");
        return;
    }
    SetNewKeyBinding(button);
}

void KeyboardEventSystem::SetIsListening(bool value) {
    isListening = value;
    // The selection goes with the flag, so a later save cannot reach an old row.
    if (!value) selectedButton = nullptr;
}

void KeyboardEventSystem::SaveNewKeyBinding(KeyCode keyCode) {
    Button* button = selectedButton.get();
    if (!button) return;
    Transform* row = button->transform()->parent();
    if (!row) return;
    std::string name(KeyCodeName(keyCode));
    PlayerPrefs::SetString(row->gameObject()->name(), name);
    if (Text* label = button->gameObject()->GetComponentInChildren<Text>(true)) label->text = name;
    PlayerPrefs::Save();
}

void KeyboardEventSystem::ResetKeyBindings() {
    // Writing the defaults out, rather than deleting the keys, lets RefreshLabels show them, since
    // it skips keys with no stored value.
    for (const KeyBindings::Binding& b : KeyBindings::ResetOrder())
        PlayerPrefs::SetString(b.key, std::string(KeyCodeName(b.defaultKey)));
    PlayerPrefs::Save();
    RefreshLabels();
}

}  // namespace kw
