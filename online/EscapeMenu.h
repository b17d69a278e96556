// The options menu of the online levels: Escape opens and closes it; its controls store the audio and
// mouse settings at once; while it is open the local player's item use and chat keys are ignored.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;
class Slider;
class Toggle;

class EscapeMenu : public Behaviour {
    KW_COMPONENT(EscapeMenu, Behaviour)
public:
    struct State {
        Handle<EscapeMenu> instance;
        bool isEscapeEnabled = false;
    };
    static EscapeMenu* instance() { return World::Current()->Static<State>().instance.get(); }
    static bool& isEscapeEnabled() { return World::Current()->Static<State>().isEscapeEnabled; }

    Handle<GameObject> escapeMenuHolder;
    Handle<ItemManagerScript> localPlayer;
    Handle<Slider> masterAudioSlider;
    Handle<Slider> musicAudioSlider;

    void Awake() override;
    void Start() override;
    void Update() override;

    void SetMouseX(Toggle* toggle);
    void SetMouseY(Toggle* toggle);
    void MouseSensitivitySlider(Slider* slider);
    void SetMouseSensitivityToDefault(Slider* slider);
    void SetMasterVolumeLevel();
    void SetBackgroundMusicVolumeLevel();
    void EnableEscapeMenu();
    void DisableEscapeMenu();

    // Values the menu applies when the store lacks them.
    static constexpr float kDefaultMasterVolume = 0.5f;
    static constexpr float kDefaultMusicVolume = 0.15f;

private:
    // Scene controls pass their own object; these find the widget on it.
    void SetMouseXFromObject(GameObject* go);
    void SetMouseYFromObject(GameObject* go);
    void MouseSensitivitySliderFromObject(GameObject* go);
    void SetMouseSensitivityToDefaultFromObject(GameObject* go);
    Transform* Controls() const;  // the menu's first child, under which its controls sit
};

}  // namespace kw
