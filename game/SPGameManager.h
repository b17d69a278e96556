// The registry of a single-player scene: characters under "Player 0" to "Player 3", items under "Item "
// and a running number. The head-skin listener reads the items and finds characters by tag.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class SPGameManager : public Behaviour {
    KW_COMPONENT(SPGameManager, Behaviour)
public:
    template <class T>
    using Table = std::vector<std::pair<std::string, Handle<T>>>;
    struct State {
        Table<GameObject> playersList;
        Table<GameObject> itemsList;
    };
    static State& state();
    static Table<GameObject>& playersList() { return state().playersList; }
    static Table<GameObject>& itemsList() { return state().itemsList; }
    static bool HasItem(const std::string& itemID);
    // Strict: an absent id is logged and gives nothing.
    static GameObject* GetItem(const std::string& itemID);
    // The first registered character with the tag, never the one named "Player 2".
    static GameObject* FindPlayerWithTag(const std::string& playerTag);
};

// The controller on every single-player character; the skin listener only tests for it.
class SPIMS : public Behaviour {
    KW_COMPONENT(SPIMS, Behaviour)
};

// The single-player throwing knife; its object's mesh renderer tells a throwing star by its material.
class SPKnifeScript : public Behaviour {
    KW_COMPONENT(SPKnifeScript, Behaviour)
};

// The single-player pause menu; the prompt texts look for its "LanguageToggle".
class SPEscapeMenu : public Behaviour {
    KW_COMPONENT(SPEscapeMenu, Behaviour)
};

}  // namespace kw
