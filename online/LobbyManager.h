// The controller of the online menu's lobby screens and of the way a match starts and ends. One for the
// whole run, on an object kept across scene loads (it goes only when the menu hands over to a
// single-player level). Button presses become lobby and member data; the lobby screen is redrawn from
// that data; the host starts the server once everyone is ready; every member loads the level; the
// waiting text holds until everyone has loaded; the end screen follows the end of the match; the reset
// takes everything back to the menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/scene/SceneManager.h"
#include "platform/ui/Widgets.h"

namespace kw {

class LobbyManager : public Behaviour {
    KW_COMPONENT(LobbyManager, Behaviour)
public:
    static LobbyManager* instance();

    int32_t readyPlayers = 0;
    int32_t amountOfVorlies = 0;
    int32_t amountOfGrandsons = 0;
    int32_t selectedLevel = 0;
    Sprite vorlaIcon;
    Sprite grandsonIcon;
    int32_t lobbyType = 2;  // 2 public, 1 friends only
    bool hasGameStarted = false;
    // Build indices of the levels a lobby may choose (scene data); any other "SelectedLevel" is refused.
    std::vector<int32_t> onlineLevels;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    // Buttons.
    void HostLobby(int lobbyType);
    void SelectPlayerAmount(int playerAmount);
    void EnableJoinableLobbiesUI();
    void SearchForLobbies();
    void JoinLobby(Handle<GameObject> button);
    void InviteFriends();
    void ChooseCharacter(int character);
    void ChooseLevel(const std::string& level);
    void ReadyUp();
    void LeaveLobby();
    void ViewSkinsButton(int i);
    void SelectNewHeadSkin(int next);
    void LoadSinglePlayerLevel(int index);
    void ExitToMainMenu();
    void ExitGame();

    // Called by the lobby endpoint, the transport and the match.
    void SwitchToLobbyUI();
    void UpdatePlayersInLobbyUI();
    void UpdateChosenCharactersText();
    void UpdateChosenLevelText();
    void UpdateReadyPlayersUI();
    void CheckForReadyPlayers();
    void CheckToStartGame();
    void InvokeStartGame();
    void OnServerSetup();
    void OnPlayerLoadedIn();
    void CheckIfEveryoneHasJoined();
    // After a member went or was taken out: the everyone-loaded test that was waiting runs again.
    void RecheckEveryoneLoaded();
    void EveryoneHasLoadedIn();
    // Delayed after the level load was asked for: a level that did not come up ends this peer's match.
    void CheckLevelLoaded();
    void OnGameEnded();
    void ShowEndScreen();
    // Debounced: several calls within 0.1 s reset once, 0.1 s after the last.
    void ResetMainMenu();
    void ResetMainMenuOnce();
    void SetNameInLobbyMemberData(const std::string& playerID);
    void DelayGetNameInLobbyMemberData();
    void GetNameInLobbyMemberData();
    void DisableAllUI();
    void ShowWaitingText(bool show);
    void EnableGameModeSelectButtons(bool value);
    // This peer's persona name.
    std::string PlayersSteamAlias() const;

    // Objects of the lobby canvas by path under "Canvas" (null when the scene lacks them).
    GameObject* CanvasChild(const std::string& path) const;
    // "HostGameHolder" for the owner, "JoinedLobbyHolder" for the others.
    Transform* LobbyScreen() const;
    bool IsOnlineLevel(int32_t level) const;

private:
    void OnSceneLoaded(Scene scene, LoadSceneMode mode);
    Text* TextIn(Transform* t) const;
    // Members whose "Character" names no side; the ready test refuses to start with any of them.
    std::vector<std::string> MembersWithoutSide() const;
    void ClearLobbyList();
    bool waitingForEveryone_ = false;  // an everyone-loaded test on this peer found someone missing
};

}  // namespace kw
