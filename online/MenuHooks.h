// The online menu controller (StartMenuScript) and the scene switcher (SceneManagerScript) sit in
// frontend/, above the lobby and match code that drives them. Each fills in its calls here while it holds
// its one instance and clears them when it goes, so the code below reaches it without naming it; Current()
// is null exactly when the class's own instance() would be.
#pragma once

#include <functional>

#include "platform/core/Core.h"

namespace kw {

// The per-World calls of one class above, with the object that filled them in.
template <class Self>
struct OwnedHooks {
    Handle<Behaviour> owner;

    // The calls while their owner is there, or null.
    static Self* Current() {
        Self& h = World::Current()->Static<Self>();
        return h.owner ? &h : nullptr;
    }
    // Empties the calls if `by` filled them.
    static void Clear(Behaviour* by) {
        Self& h = World::Current()->Static<Self>();
        if (h.owner.get() == by) h = Self{};
    }
};

struct StartMenuHooks : OwnedHooks<StartMenuHooks> {
    std::function<void(int)> CameraLerpToPostition;
    std::function<void(bool)> HeadSkin;
    std::function<bool()> wasThrown;
    std::function<void()> ThrowAtVorla;
    std::function<bool()> areSkinsEnable;
    // Puts the menu camera back on its first pose and shows that pose's skin choice.
    std::function<void()> LerpToFirstPose;
    // The menu character's mesh holder: the elder's (StartVorla) or the toddler's (StartToddler).
    std::function<Transform*(bool vorla)> MeshHolder;
};

struct SceneSwitchHooks : OwnedHooks<SceneSwitchHooks> {
    std::function<void(int)> LoadSinglePlayerLevel;
    std::function<void()> LeaveGame;
    std::function<void(int)> LoadLevelAtIndex;
};

}  // namespace kw
