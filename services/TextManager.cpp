/*
 * Keeps one language-filter flag per World and builds the attack prompts from it. Awake loads the
 * saved flag and makes the options toggle match; SetLanguageFilter flips the flag and saves it.
 * The prompt functions read the flag and the key binding on each call, so a change shows the next
 * time a prompt is built.
 */
#include "services/TextManager.h"

#include "platform/prefs/PlayerPrefs.h"
#include "platform/ui/UI.h"
#include "services/KeyBindings.h"
#include "game/SPGameManager.h"

namespace kw {

void TextManager::Reflect(TypeBuilder<TextManager>& t) { t.Method("SetLanguageFilter", &TextManager::SetLanguageFilter); }

std::string TextManager::KickingText() {
    return "Press " + std::string(KeyCodeName(KeyBindings::KickGrandsonKey())) +
           (LanguageFilter() ? " to launch that little kid" : " to launch that little shit");
}

std::string TextManager::GrabbingText() {
    return "Press " + std::string(KeyCodeName(KeyBindings::KickGrandsonKey())) +
           (LanguageFilter() ? " to grab that little kid" : " to grab that little shit");
}

namespace {
// Depth-first search that does not test the root itself. A match deep under the first child wins
// over a second child of that name.
Transform* FindBelow(Transform* root, const std::string& name) {
    for (Transform* child : root->children()) {
        if (child->gameObject()->name() == name) return child;
        if (Transform* t = FindBelow(child, name)) return t;
    }
    return nullptr;
}
// The online options menu sits in online/, above this folder, so it is looked up by its class name.
Component* FindEscapeMenu() {
    for (GameObject* go : World::Current()->objects()) {
        if (!go || go->destroyPending()) continue;
        if (Component* menu = go->GetComponent("EscapeMenu")) return menu;
    }
    return nullptr;
}
}  // namespace

void TextManager::Awake() {
    // Without a saved value the flag stays as it is.
    if (PlayerPrefs::HasKey("LanguageFilter")) LanguageFilter() = PlayerPrefs::GetInt("LanguageFilter") != 0;
    Component* menu = FindEscapeMenu();
    if (!menu) menu = FindObjectOfType<SPEscapeMenu>(true);
    if (!menu || menu->transform()->childCount() == 0) return;
    // Only the menu's first child is searched, hence the childCount check above.
    Transform* t = FindBelow(menu->transform()->GetChild(0), "LanguageToggle");
    Toggle* toggle = t ? t->gameObject()->GetComponent<Toggle>() : nullptr;
    // Set without notifying: the toggle's listener is SetLanguageFilter, which would flip the flag.
    if (toggle) toggle->SetIsOnWithoutNotify(LanguageFilter());
}

void TextManager::SetLanguageFilter() {
    // Flips the flag instead of reading the toggle, so it must run exactly once per change or the
    // two drift apart.
    LanguageFilter() = !LanguageFilter();
    PlayerPrefs::SetInt("LanguageFilter", LanguageFilter() ? 1 : 0);
    PlayerPrefs::Save();
}

}  // namespace kw
