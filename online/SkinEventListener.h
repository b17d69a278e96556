// The one listener, kept across scene loads, that unlocks the four event skins and shows a short pop-up
// ("SkinPopUpCanvas" under its object) for each unlock.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class Image;
class Text;

class SkinEventListener : public Behaviour {
    KW_COMPONENT(SkinEventListener, Behaviour)
public:
    struct State {
        Handle<SkinEventListener> instance;
        Handle<GameObject> skinCanvas;
        Handle<Image> textBackGround;
        Handle<Text> skinUnlockText;
    };
    static State& state();
    static SkinEventListener* instance() { return state().instance.get(); }

    static void ListenForDeadVorla(const std::string& itemID, const std::string& playerThatDealtTheDamage);
    static void UnlockVenDollSkin();
    static void UnlockCreepyDollSkin();
    static void UnlockPumkinHeadSkin();
    static void OnSkinUnlocked(const std::string& text);
    static bool IsSinglePlayer();

    void Awake() override;
    void FadeSkinPopUp();

private:
    static void UnlockOnce(const char* key, const char* text);
    static bool IsThrowingStar(GameObject* knifeObject);
    void HideCanvas();
    Routine FadeRoutine();
};

}  // namespace kw
