// The networked base of every online level's rule script: one per level scene, reached through
// `LevelManager::instance()`. It links the shared level interface, runs the match-start fade, the
// everyone-loaded handshake that releases the frozen players, the level clock, the role dispatch of task
// progress and the win messages, and offers the virtual operations the level scripts override.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/ui/Widgets.h"

namespace kw {

class LevelManager : public NetworkBehaviour {
    KW_COMPONENT(LevelManager, NetworkBehaviour)
public:
    bool EnableFog = false;  // players' camera fog is switched on as they register
    std::vector<Handle<Transform>> resetRagdollPositions;
    Handle<GameObject> levelCanvas;
    Handle<Text> missionText;
    Handle<Text> optionalTask;
    Handle<Text> timerText;
    Handle<Text> endScreenText;
    Handle<Image> fadeScreen;
    float fadeTimer = 3.0f;  // remaining match-start fade in seconds
    int32_t toddlerOptionalIndex = 0;
    float hourHand = 0.0f;
    float minuteHand = 0.0f;
    std::string AmPmString;
    int32_t taskIndex = 0;
    float targetTime = 0.0f;

    // The clock's pace: clock minutes per second of play, and the fade's length.
    float clockMinutesPerSecond = 0.25f;
    float fadeDuration = 3.0f;

    static LevelManager* instance();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Virtual operations, in slot order.
    virtual void FindServerToCallLevelSpecificFunction(const std::string& name);
    virtual void LevelSpecificFunction(const std::string& name);
    virtual std::string SetPlayersStartTaskText();
    virtual void EnablePlayersUI();
    virtual void LoadToddlerTaskText();
    virtual void LoadVorlaTaskText();
    virtual void SetLevelVariables();
    virtual void AfterStart();
    virtual void CheckTaskProgress(const std::string& playerTag);
    virtual void CheckOptionalTaskProgress(const std::string& playerTag);
    virtual void CheckToddlerTaskProgress();
    virtual void CheckToddlerOptionalTaskProgress();
    virtual void CheckVorlaTaskProgress();
    virtual void CheckVorlaOptionalTaskProgress();
    virtual void RpcVorlaWon();
    virtual void VorlaWon();
    virtual void ToddlerWon();
    virtual void RpcToddlerWon();
    virtual void UpdateBothPlayersTaskText();
    virtual void OnVorlaTaskComplete();
    virtual void CmdOnVorlaCompletedTask(int32_t index);
    virtual void RpcOnVorlaCompletedTask(int32_t index);
    virtual void SetNewToddlerTask(int32_t index);
    virtual void CmdOnTaskComplete();
    virtual void RpcOnTaskComplete();
    virtual void CmdSetClientServerTime();
    virtual void RpcGetServerTime(float hour, float minute, const std::string& suffix);

    void BeginFading();
    Routine FadeToGameScreen();
    void SetTimerText();
    void SetLocalPlayersEndScreenText(const std::string& toddler, const std::string& vorla);
    void LoadMissionText(const std::string& playerTag);
    void CmdEnablePlayers();
    void CmdVorlaWon();
    void CmdToddlerWon();
    void RpcEnablePlayers();

    // True on this peer once the release has run.
    bool released() const { return released_; }

private:
    void ReleaseLocalPlayers(bool lateOnly);
    bool released_ = false;
    float shownMinute_ = -1.0f;
    float shownHour_ = -1.0f;
    std::string shownSuffix_;
    std::string shownText_;
};

}  // namespace kw
