// The scene switching of the online arrangement: back to the online menu after a match, into an online
// level by build index, and over to a single-player level (the online controllers do not come along).
// It keeps its object across scene loads, so a switch asked for from a scene that is going away (the
// single-player hand-over's delayed load above all) still completes.
#pragma once

#include <cstdint>

#include "platform/core/Core.h"
#include "platform/audio/Audio.h"
#include "platform/scene/SceneManager.h"

namespace kw {

class NetworkController;

class SceneManagerScript : public Behaviour {
    KW_COMPONENT(SceneManagerScript, Behaviour)
public:
    static SceneManagerScript* instance();

    int32_t levelIndex = 0;
    Handle<NetworkController> networkController;
    // Shown instead of the hand-over when the button's build index names no single-player level.
    Handle<GameObject> singlePlayerUnavailableNote;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void LeaveGame();
    void LoadLevelAtIndex(int levelIndex);
    void LoadSinglePlayerLevel(int levelIndex);
    void LoadMainMenu();
    void ExitGame();
    void InvokeLoadSinglePlayerLevel();

private:
    void OnSceneLoaded(Scene scene, LoadSceneMode mode);
    bool IsSinglePlayerLevel(int index) const;
    // The lobby and match code below this folder reach the switcher through these calls.
    void FillSceneSwitchHooks();
};

class CreditScript : public Behaviour {
    KW_COMPONENT(CreditScript, Behaviour)
public:
    void HyperLink(const std::string& url);
};

// On each prop the menu throws at the elder: its first hit on her sprays blood, plays an impact sound and
// sticks a knife into the limb it hit.
class StartMenuAudioController : public Behaviour {
    KW_COMPONENT(StartMenuAudioController, Behaviour)
public:
    std::vector<AudioClip*> impactClips;
    bool hasPlayedAudio = false;
    Handle<AudioSource> source;
    void Start() override;
    void OnCollisionEnter(const Collision& collision) override;
};

}  // namespace kw
