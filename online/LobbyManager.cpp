/*
 * Runs the lobby menu and takes a group from lobby to match and back. Button handlers write
 * choices into Steam lobby or member data; the UpdateChosen, UpdatePlayers and UpdateReady methods
 * read them back, redraw the screen and set the counts and level the start checks use. A start
 * goes from CheckForReadyPlayers to StartServer; OnServerSetup then writes "StartGame", on which
 * CheckToStartGame schedules InvokeStartGame, and OnSceneLoaded opens the link once the level is
 * in. hasGameStarted ties that link to the match's own load, and ResetMainMenuOnce clears it on
 * the way back.
 */
#include "online/LobbyManager.h"

#include <algorithm>
#include <charconv>

#include "online/ItemManagerScript.h"
#include "online/ChatManager.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/MenuHooks.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "online/SteamStartup.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/net/NetSystem.h"
#include "platform/steam/OnlineService.h"
#include "online/EscapeMenu.h"

namespace kw {

namespace {
struct LobbyState {
    Handle<LobbyManager> instance;
};
OnlineService& Steam() { return World::Current()->System<OnlineService>(); }
SteamNetworkManager* Endpoint() { return SteamNetworkManager::Instance(); }
// Read anew at each call, so it follows a change of lobby. Without a network manager it gives a
// default id.
OnlineId Lobby() {
    SteamNetworkManager* s = Endpoint();
    return s ? s->steamLobbyId : OnlineId();
}
bool Ready() { return SteamStartup::Initialized(); }
void Show(GameObject* go, bool on) {
    if (go) go->SetActive(on);
}
// The whole text must be one number in range: "3" passes, while "", "3a" and "99999999999" fail.
// For "3a" the output already holds 3 when false is returned, so callers must not use it after a
// failure.
bool ParseInt(const std::string& text, int32_t& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end;
}
}  // namespace

// Invoke and CancelInvoke take method names as strings, so a method renamed here must be renamed
// in those calls as well.
void LobbyManager::Reflect(TypeBuilder<LobbyManager>& t) {
    t.Field("vorlaIcon", &LobbyManager::vorlaIcon);
    t.Field("grandsonIcon", &LobbyManager::grandsonIcon);
    t.Field("lobbyType", &LobbyManager::lobbyType);
    t.Field("onlineLevels", &LobbyManager::onlineLevels);
    t.Method("HostLobby", &LobbyManager::HostLobby);
    t.Method("SelectPlayerAmount", &LobbyManager::SelectPlayerAmount);
    t.Method("EnableJoinableLobbiesUI", &LobbyManager::EnableJoinableLobbiesUI);
    t.Method("SearchForLobbies", &LobbyManager::SearchForLobbies);
    t.Method("JoinLobby", &LobbyManager::JoinLobby);
    t.Method("InviteFriends", &LobbyManager::InviteFriends);
    t.Method("ChooseCharacter", &LobbyManager::ChooseCharacter);
    t.Method("ChooseLevel", &LobbyManager::ChooseLevel);
    t.Method("ReadyUp", &LobbyManager::ReadyUp);
    t.Method("LeaveLobby", &LobbyManager::LeaveLobby);
    t.Method("ViewSkinsButton", &LobbyManager::ViewSkinsButton);
    t.Method("SelectNewHeadSkin", &LobbyManager::SelectNewHeadSkin);
    t.Method("LoadSinglePlayerLevel", &LobbyManager::LoadSinglePlayerLevel);
    t.Method("ExitToMainMenu", &LobbyManager::ExitToMainMenu);
    t.Method("ExitGame", &LobbyManager::ExitGame);
    t.Method("CheckForReadyPlayers", &LobbyManager::CheckForReadyPlayers);
    t.Method("InvokeStartGame", &LobbyManager::InvokeStartGame);
    t.Method("ShowEndScreen", &LobbyManager::ShowEndScreen);
    t.Method("ResetMainMenu", &LobbyManager::ResetMainMenu);
    t.Method("ResetMainMenuOnce", &LobbyManager::ResetMainMenuOnce);
    t.Method("OnServerSetup", &LobbyManager::OnServerSetup);
    t.Method("OnGameEnded", &LobbyManager::OnGameEnded);
    t.Method("GetNameInLobbyMemberData", &LobbyManager::GetNameInLobbyMemberData);
    t.Method("DelayGetNameInLobbyMemberData", &LobbyManager::DelayGetNameInLobbyMemberData);
    t.Method("CheckIfEveryoneHasJoined", &LobbyManager::CheckIfEveryoneHasJoined);
    t.Method("CheckLevelLoaded", &LobbyManager::CheckLevelLoaded);
}

LobbyManager* LobbyManager::instance() { return World::Current()->Static<LobbyState>().instance.get(); }

void LobbyManager::Awake() {
    LobbyState& s = world()->Static<LobbyState>();
    // A second lobby manager stops here and is not kept across scenes. The first one outlives the
    // level load, which lets its flags and pending calls carry a match start from the menu into
    // the level.
    if (!ClaimInstance(s.instance, this)) return;
    DontDestroyOnLoad(gameObject());
}

void LobbyManager::Start() {
    world()->System<SceneSystem>().sceneLoaded.AddListener(
        [this](Scene scene, LoadSceneMode mode) { OnSceneLoaded(scene, mode); }, this);
}

void LobbyManager::OnDestroy() {
    ReleaseInstance(world()->Static<LobbyState>().instance, this);
}

void LobbyManager::OnApplicationQuit() {
    if (Ready()) Steam().Shutdown();
}

GameObject* LobbyManager::CanvasChild(const std::string& path) const {
    // The first child is taken when it is named "Canvas", otherwise the canvas is looked up by
    // name. An empty path returns the canvas itself, which is how callers switch the whole menu on
    // or off.
    Transform* canvas = transform()->childCount() > 0 ? transform()->GetChild(0) : nullptr;
    if (!canvas || canvas->gameObject()->name() != "Canvas") canvas = transform()->Find("Canvas");
    if (!canvas) return nullptr;
    if (path.empty()) return canvas->gameObject();
    Transform* t = canvas->Find(path);
    return t ? t->gameObject() : nullptr;
}

Transform* LobbyManager::LobbyScreen() const {
    SteamNetworkManager* s = Endpoint();
    // Host and joined members have separate screens holding the same child names, so the update
    // methods can use one set of paths for both.
    GameObject* screen = CanvasChild(s && s->IsHost() ? "HostGameHolder" : "JoinedLobbyHolder");
    return screen ? screen->transform() : nullptr;
}

Text* LobbyManager::TextIn(Transform* t) const {
    if (!t) return nullptr;
    if (Text* text = t->GetComponent<Text>()) return text;
    return t->gameObject()->GetComponentInChildren<Text>(true);
}

bool LobbyManager::IsOnlineLevel(int32_t level) const {
    return std::find(onlineLevels.begin(), onlineLevels.end(), level) != onlineLevels.end();
}

std::string LobbyManager::PlayersSteamAlias() const { return Ready() ? Steam().GetPersonaName() : std::string(); }

void LobbyManager::HostLobby(int type) {
    // The choice is just stored; no lobby exists until SelectPlayerAmount passes it to
    // CreateLobby.
    lobbyType = type == 0 ? 2 : 1;
    EnableGameModeSelectButtons(true);
}

void LobbyManager::SelectPlayerAmount(int playerAmount) {
    // Set before CreateLobby so the new lobby is made with the limit in place. The value 2 also
    // selects the level list in UpdateChosenLevelText and the one-side warning in
    // UpdateChosenCharactersText.
    SteamNetworkManager::MAX_USERS() = playerAmount == 0 ? 2 : 8;
    DisableAllUI();
    if (SteamNetworkManager* s = Endpoint()) {
        s->LeaveLobby();
        s->CreateLobby(lobbyType);
    }
}

void LobbyManager::EnableJoinableLobbiesUI() {
    DisableAllUI();
    // The holder is shown first so that a list answered within the same pump is drawn.
    Show(CanvasChild("FindLobbyHolder"), true);
    if (SteamNetworkManager* s = Endpoint()) s->FindLobbies();
}

void LobbyManager::SearchForLobbies() {
    if (SteamNetworkManager* s = Endpoint()) s->FindLobbies();
}

void LobbyManager::JoinLobby(Handle<GameObject> button) {
    SteamNetworkManager* s = Endpoint();
    GameObject* pressed = button.get();
    if (!s || !pressed) return;
    // Each entry carries its lobby's id as the name of its child "LobbyID": that lobby is joined, whatever
    // its position in a list that may have been redrawn since.
    Transform* entry = pressed->transform();
    // The press may come from a widget deep inside an entry, so the loop climbs until the parent
    // is Content itself. If Content is missing it climbs to the root, and the test after it
    // refuses the press.
    GameObject* content = CanvasChild("FindLobbyHolder/ListOfAllLobbies/Viewport/Content");
    while (entry && entry->parent() && (!content || entry->parent() != content->transform())) entry = entry->parent();
    if (!entry || !content || entry->parent() != content->transform()) {
        Debug::LogWarning("The pressed button is not an entry of the lobby list");
        return;
    }
    Transform* idChild = entry->childCount() > 0 ? nullptr : nullptr;
    // The child is recognised by a name that parses as a valid id, whatever its position. If
    // several do, the last one counts.
    for (Transform* c : entry->children()) {
        OnlineId parsed;
        if (OnlineId::Parse(c->gameObject()->name(), parsed) && parsed.IsValid()) idChild = c;
    }
    OnlineId lobby;
    if (!idChild || !OnlineId::Parse(idChild->gameObject()->name(), lobby)) {
        Debug::LogWarning("The lobby list entry carries no lobby id");
        return;
    }
    s->JoinLobby(lobby);
}

void LobbyManager::InviteFriends() {
    if (Ready()) Steam().ActivateOverlay("Friends");
}

void LobbyManager::ChooseCharacter(int character) {
    // Nothing changes locally. UpdateChosenCharactersText reads the value back, "0" counting as
    // Grandson and "1" as Vorla; MembersWithoutSide treats anything else as no choice.
    if (Ready()) Steam().SetLobbyMemberData(Lobby(), "Character", std::to_string(character));
}

void LobbyManager::ChooseLevel(const std::string& level) {
    SteamNetworkManager* s = Endpoint();
    if (!s || !s->IsHost()) {
        Debug::LogError("Client is not allowed to set level");
        return;
    }
    // selectedLevel is not set here. The host, like the other members, takes it from the lobby
    // data in UpdateChosenLevelText, so all follow the same value.
    int32_t index = 0;
    if (!ParseInt(level, index) || !IsOnlineLevel(index)) {
        Debug::LogError("Level \"" + level.substr(0, 32) + "\" is not an online level");
        return;
    }
    Steam().SetLobbyData(Lobby(), "SelectedLevel", level);
}

void LobbyManager::ReadyUp() {
    if (!Ready()) return;
    OnlineService& steam = Steam();
    // The stored value is the state, with no local copy. It switches between "0" and "1"; anything
    // else, such as an empty value, is left alone.
    std::string ready = steam.GetLobbyMemberData(Lobby(), steam.GetUserId(), "Ready");
    if (ready == "0") steam.SetLobbyMemberData(Lobby(), "Ready", "1");
    else if (ready == "1") steam.SetLobbyMemberData(Lobby(), "Ready", "0");
}

void LobbyManager::LeaveLobby() { ResetMainMenu(); }

void LobbyManager::ViewSkinsButton(int i) {
    if (StartMenuHooks* menu = StartMenuHooks::Current()) menu->CameraLerpToPostition(i);
}

void LobbyManager::SelectNewHeadSkin(int next) {
    if (StartMenuHooks* menu = StartMenuHooks::Current()) menu->HeadSkin(next != 0);
}

void LobbyManager::LoadSinglePlayerLevel(int index) {
    if (SceneSwitchHooks* scenes = SceneSwitchHooks::Current()) scenes->LoadSinglePlayerLevel(index);
}

void LobbyManager::ExitToMainMenu() {
    // Where scene hooks exist, leaving is handed to them entirely. The steps below are for a scene
    // that has none.
    if (SceneSwitchHooks* scenes = SceneSwitchHooks::Current()) {
        scenes->LeaveGame();
        return;
    }
    ResetMainMenuOnce();
    if (NetworkController* nc = NetworkController::instance()) nc->ResetNetworkController();
    SceneManager::LoadScene(0);
}

void LobbyManager::ExitGame() {
    if (Ready()) Steam().Shutdown();
    Application::Quit();
}

void LobbyManager::SwitchToLobbyUI() {
    // A reset still pending from the last match's teardown (its players going with the level) would
    // leave the lobby just entered.
    CancelInvoke("ResetMainMenuOnce");
    DisableAllUI();
    SteamNetworkManager* s = Endpoint();
    Show(CanvasChild(s && s->IsHost() ? "HostGameHolder" : "JoinedLobbyHolder"), true);
}

void LobbyManager::UpdatePlayersInLobbyUI() {
    Transform* screen = LobbyScreen();
    Transform* players = screen ? screen->Find("PlayersInLobby") : nullptr;
    if (!players || !Ready()) return;
    // All slots are emptied first, because the loop below fills just as many as there are members
    // and a departed member's name would otherwise remain.
    for (Transform* slot : players->children())
        if (Text* t = slot->GetComponent<Text>()) t->text.clear();
    OnlineService& steam = Steam();
    int count = steam.GetNumLobbyMembers(Lobby());
    for (int i = 0; i < count && i < players->childCount(); ++i) {
        OnlineId member = steam.GetLobbyMemberByIndex(Lobby(), i);
        // The own name is asked for directly, other names by member id. Either way it goes through
        // Sanitise with a byte limit before it is drawn, since players choose these names freely.
        std::string name = member == steam.GetUserId() ? steam.GetPersonaName() : steam.GetUserName(member);
        if (Text* t = players->GetChild(i)->GetComponent<Text>())
            t->text = ChatManager::Sanitise(name, OnlineLimits::MaxNameBytes);
    }
}

void LobbyManager::UpdateChosenCharactersText() {
    // Recounted from zero on each call. When the screen is missing both stay at zero, and
    // CheckForReadyPlayers then does not start a match.
    amountOfGrandsons = 0;
    amountOfVorlies = 0;
    Transform* screen = LobbyScreen();
    if (!screen || !Ready()) return;
    OnlineService& steam = Steam();
    OnlineId lobby = Lobby();
    int count = steam.GetNumLobbyMembers(lobby);
    Transform* players = screen->Find("PlayersInLobby");
    if (players)
        if (Text* t = players->GetComponent<Text>())
            t->text = "Players " + std::to_string(count) + "/" + std::to_string(SteamNetworkManager::MAX_USERS());
    // Each slot's first child holds its icon. All are hidden here and the loop below shows those
    // of occupied slots again, so a slot that became free loses its icon.
    if (players)
        for (Transform* slot : players->children())
            if (slot->childCount() > 0) slot->GetChild(0)->gameObject()->SetActive(false);
    NetworkController* nc = NetworkController::instance();
    // Runs over all members, not just those with a slot: with 8 members and 4 slots the last four
    // get no icon but still count for their side.
    for (int i = 0; i < count; ++i) {
        OnlineId member = steam.GetLobbyMemberByIndex(lobby, i);
        Transform* slot = players && i < players->childCount() ? players->GetChild(i) : nullptr;
        Transform* iconHolder = slot && slot->childCount() > 0 ? slot->GetChild(0) : nullptr;
        if (iconHolder) iconHolder->gameObject()->SetActive(true);
        Image* icon = iconHolder ? iconHolder->gameObject()->GetComponentInChildren<Image>(true) : nullptr;
        std::string character = steam.GetLobbyMemberData(lobby, member, "Character");
        bool self = member == steam.GetUserId();
        if (character == "0") {
            if (icon) icon->sprite = grandsonIcon;
            ++amountOfGrandsons;
            // Here the member's own choice leaves the lobby data and goes to the network
            // controller. Choices of other members affect just the icons and counts.
            if (self && nc) nc->playerTemplateIndex = 0;
        } else if (character == "1") {
            if (icon) icon->sprite = vorlaIcon;
            ++amountOfVorlies;
            if (self && nc) nc->playerTemplateIndex = 1;
        }
    }
    Text* grandson = TextIn(screen->Find("CharacterSelect/Grandson"));
    Text* vorla = TextIn(screen->Find("CharacterSelect/Vorla"));
    if (grandson) grandson->text = "Grandson " + std::to_string(amountOfGrandsons);
    if (vorla) vorla->text = "Vorla " + std::to_string(amountOfVorlies);
    // With two places, two members on one side leave the other side empty, and
    // CheckForReadyPlayers needs at least one on each.
    if (SteamNetworkManager::MAX_USERS() == 2 && (amountOfGrandsons == 2 || amountOfVorlies == 2)) {
        if (vorla) vorla->color = Color::red();
    } else {
        if (vorla) vorla->color = Color::white();
        if (grandson) grandson->color = Color::white();
    }
}

void LobbyManager::UpdateChosenLevelText() {
    if (!Ready()) return;
    std::string text = Steam().GetLobbyData(Lobby(), "SelectedLevel");
    // An empty value leaves both the stored level and the display as they were, as does each
    // refusal below.
    if (text.empty()) return;
    int32_t level = 0;
    if (!ParseInt(text, level)) {
        Debug::LogWarning("Lobby level \"" + text.substr(0, 32) + "\" is not a number; keeping level " +
                          std::to_string(selectedLevel));
        return;
    }
    // "0" is the lobby's first value (no choice yet); any other value must be one of the online levels.
    if (level != 0 && !IsOnlineLevel(level)) {
        Debug::LogWarning("Lobby level " + std::to_string(level) + " is not an online level; keeping level " +
                          std::to_string(selectedLevel));
        return;
    }
    // Stored before the screen is looked up, so the choice counts for the match start even if
    // there is nothing to draw it on.
    selectedLevel = level;
    Transform* screen = LobbyScreen();
    if (!screen) return;
    // Lobbies of two and larger ones have separate level lists under the same screen; the one not
    // in use is hidden.
    bool small = SteamNetworkManager::MAX_USERS() == 2;
    Transform* shown = screen->Find(small ? "LevelSelectText" : ">2LevelSelectText");
    Transform* hidden = screen->Find(small ? ">2LevelSelectText" : "LevelSelectText");
    if (hidden) hidden->gameObject()->SetActive(false);
    if (!shown) return;
    shown->gameObject()->SetActive(true);
    // Both lists hold "NoLevel" and then the levels in order, so a level's entry is at its own number.
    for (int i = 0; i < shown->childCount(); ++i)
        if (Transform* marker = shown->GetChild(i)->Find("Index")) marker->gameObject()->SetActive(i == selectedLevel);
}

void LobbyManager::UpdateReadyPlayersUI() {
    if (!Ready()) return;
    OnlineService& steam = Steam();
    OnlineId lobby = Lobby();
    int count = steam.GetNumLobbyMembers(lobby);
    // Counts the members whose value is exactly "1". The result is kept for CheckForReadyPlayers
    // and CheckToStartGame, which do not count again.
    readyPlayers = 0;
    for (int i = 0; i < count; ++i)
        if (steam.GetLobbyMemberData(lobby, steam.GetLobbyMemberByIndex(lobby, i), "Ready") == "1") ++readyPlayers;
    if (Transform* screen = LobbyScreen())
        if (Text* t = TextIn(screen->Find("ReadyUpButton")))
            t->text = "Ready " + std::to_string(readyPlayers) + "/" + std::to_string(count);
    Invoke("CheckForReadyPlayers", 0.5f);
}

void LobbyManager::CheckForReadyPlayers() {
    // UpdateReadyPlayersUI does not cancel earlier checks, so several may be waiting. Once the
    // server runs, the remaining ones end here.
    if (world()->System<NetSystem>().serverActive()) return;
    SteamNetworkManager* s = Endpoint();
    if (!s || !Ready()) return;
    int members = s->LobbyMemberCount();
    // Compares the stored ready count with the present number of members, so someone who joined
    // since the count blocks the start. Three ready of three with sides split 2 and 1 pass; three
    // of four, or three on one side, do not.
    if (readyPlayers < 2 || readyPlayers != members || amountOfGrandsons < 1 || amountOfVorlies < 1 || !s->IsHost())
        return;
    // A member without a side would get no player and hold everyone else at the join freeze.
    if (std::vector<std::string> sideless = MembersWithoutSide(); !sideless.empty()) {
        std::string names;
        for (const std::string& n : sideless) names += (names.empty() ? "" : ", ") + n;
        Debug::LogWarning("Everyone is ready but " + names + " chose no side; the match does not start");
        return;
    }
    if (!IsOnlineLevel(selectedLevel)) {
        Debug::LogWarning("Everyone is ready but no online level is chosen");
        return;
    }
    s->StartServer();
}

// Reads the member data again instead of using the side counts, because the warning needs names.
// The caller must have tested Ready() first.
std::vector<std::string> LobbyManager::MembersWithoutSide() const {
    std::vector<std::string> out;
    OnlineService& steam = Steam();
    OnlineId lobby = Lobby();
    int count = steam.GetNumLobbyMembers(lobby);
    for (int i = 0; i < count; ++i) {
        OnlineId member = steam.GetLobbyMemberByIndex(lobby, i);
        std::string character = steam.GetLobbyMemberData(lobby, member, "Character");
        if (character != "0" && character != "1")
            out.push_back(ChatManager::Sanitise(steam.GetUserName(member), OnlineLimits::MaxNameBytes));
    }
    return out;
}

void LobbyManager::CheckToStartGame() {
    SteamNetworkManager* s = Endpoint();
    if (!s || !Ready()) return;
    Debug::Log("Lobby updated: " + std::to_string(readyPlayers) + " of " + std::to_string(s->LobbyMemberCount()) +
               " ready");
    // The ready count may be older than the member count. Three counted as ready with two members
    // left still goes on, while two ready of three waits.
    if (Steam().GetLobbyData(Lobby(), "StartGame") != "1" || readyPlayers < s->LobbyMemberCount()) return;
    StartMenuHooks* menu = StartMenuHooks::Current();
    // This method can run again on later lobby updates; wasThrown keeps the throw from being
    // repeated.
    if (menu && !menu->wasThrown()) menu->ThrowAtVorla();
    if (s->IsHost()) {
        // The host hides the whole canvas. A client must keep the canvas itself on and hide its
        // children one by one, or "ConnectingText" could not be seen.
        Show(CanvasChild(""), false);
    } else {
        if (GameObject* canvas = CanvasChild(""))
            for (Transform* c : canvas->transform()->children()) c->gameObject()->SetActive(false);
        Show(CanvasChild("ConnectingText"), true);
    }
    if (ChatManager* chat = ChatManager::instance()) chat->MoveToInGamePosition();
    // A repeated lobby update restarts the two-second wait instead of queuing a second start.
    CancelInvoke("InvokeStartGame");
    Invoke("InvokeStartGame", 2.0f);
}

void LobbyManager::InvokeStartGame() {
    if (hasGameStarted) return;
    // Tested again because a client gets here without passing the host's level test in
    // CheckForReadyPlayers, and its own selectedLevel may still be 0 or an older choice.
    if (!IsOnlineLevel(selectedLevel)) {
        Debug::LogError("Level " + std::to_string(selectedLevel) + " is not an online level; the match does not start");
        ResetMainMenu();
        return;
    }
    if (SceneSwitchHooks* scenes = SceneSwitchHooks::Current()) scenes->LoadLevelAtIndex(selectedLevel);
    else SceneManager::LoadScene(selectedLevel);
    // Set after the load is requested but before it is applied, so OnSceneLoaded finds it true. It
    // also makes a second call return at the top.
    hasGameStarted = true;
    // The load is applied at the start of the next frame; the check runs after it.
    CancelInvoke("CheckLevelLoaded");
    Invoke("CheckLevelLoaded", 0.0f);
}

void LobbyManager::CheckLevelLoaded() {
    // Without hasGameStarted the match has been reset already. While a load is pending the active
    // scene is still the old one, and comparing it would report a failure too early.
    if (!hasGameStarted || world()->System<SceneSystem>().hasPendingLoad()) return;
    if (SceneManager::GetActiveScene().buildIndex == selectedLevel) return;
    // The scene system has logged why; the others see this member leave the lobby.
    Debug::LogError("Level " + std::to_string(selectedLevel) + " could not be loaded; leaving the match");
    // At once: a host must not take in the others' links from the menu.
    ResetMainMenuOnce();
}

void LobbyManager::OnSceneLoaded(Scene, LoadSceneMode) {
    SteamNetworkManager* s = Endpoint();
    if (!s || !Ready()) return;
    OnlineService& steam = Steam();
    if (!s->IsMemberInSteamLobby(steam.GetUserId())) return;
    // Only the level load that this member's match start asked for brings the link up.
    if (!hasGameStarted) return;
    // The lobby data is read again after the load: if the others have left meanwhile, a lone
    // member opens no link.
    if (steam.GetLobbyData(Lobby(), "StartGame") == "1" && s->LobbyMemberCount() > 1) {
        if (s->IsHost()) s->StartHost();
        else s->StartClient();
        if (NetworkController* nc = NetworkController::instance()) nc->CheckIfWeDestroyedVorla();
    }
}

void LobbyManager::OnServerSetup() {
    SteamNetworkManager* s = Endpoint();
    if (!s || !Ready() || !s->IsHost()) return;
    OnlineService& steam = Steam();
    // Nobody may join once the match is being set up.
    steam.SetLobbyJoinable(Lobby(), false);
    // This is the value CheckToStartGame waits for. It is written after the lobby is closed, so
    // that nobody joins once members begin to act on it.
    steam.SetLobbyData(Lobby(), "StartGame", "1");
}

void LobbyManager::ShowWaitingText(bool show) {
    // This text has a canvas of its own beside the menu's, so DisableAllUI does not reach it and
    // it stays until it is hidden by a call here.
    if (Transform* t = transform()->Find("CanvasConnectingText/WaitingForPlayers")) t->gameObject()->SetActive(show);
}

void LobbyManager::OnPlayerLoadedIn() {
    DisableAllUI();
    ShowWaitingText(true);
}

void LobbyManager::CheckIfEveryoneHasJoined() {
    SteamNetworkManager* s = Endpoint();
    size_t registered = GameManager::playersList().size();
    if (s && Ready() && s->IsMemberInSteamLobby(Steam().GetUserId())) {
        // With three match members and two registered players the match waits. If the third
        // leaves, RecheckEveryoneLoaded runs this again, two equals two, and the players are
        // released.
        if (static_cast<int>(registered) != s->MatchMemberCount()) {
            waitingForEveryone_ = true;
            ShowWaitingText(true);
            return;
        }
        EveryoneHasLoadedIn();
        return;
    }
    // Outside a lobby there is no member count to compare with, so two registered players are
    // enough.
    if (registered < 2) return;
    EveryoneHasLoadedIn();
}

void LobbyManager::RecheckEveryoneLoaded() {
    // Acts on the server alone, and just while a test has found someone missing, so a member
    // leaving after the release starts nothing.
    if (!waitingForEveryone_ || !world()->System<NetSystem>().serverActive()) return;
    // The member's player goes at the end of the frame; the test counts the players after that.
    CancelInvoke("CheckIfEveryoneHasJoined");
    Invoke("CheckIfEveryoneHasJoined", 0.0f);
}

void LobbyManager::EveryoneHasLoadedIn() {
    // Cleared first, so later departures no longer cause a recheck. Should this still run twice,
    // CmdEnablePlayers handles a match that is already released.
    waitingForEveryone_ = false;
    ShowWaitingText(false);
    if (LevelManager* level = LevelManager::instance()) level->CmdEnablePlayers();
    else Debug::LogWarning("LobbyManager: no level manager to release the players");
}

void LobbyManager::OnGameEnded() {
    DisableAllUI();
    // The level's end message is drawn under LevelCanvas, which ShowEndScreen switches off, so
    // these four seconds are the time it can be read.
    Invoke("ShowEndScreen", 4.0f);
}

void LobbyManager::ShowEndScreen() {
    if (NetworkController* nc = NetworkController::instance())
        if (Transform* canvas = nc->transform()->Find("LevelCanvas")) canvas->gameObject()->SetActive(false);
    // The host's canvas was switched off as a whole in CheckToStartGame, so it must come back on
    // before "EndScreen" can show.
    Show(CanvasChild(""), true);
    Show(CanvasChild("LobbyMenuHolder"), false);
    Show(CanvasChild("EndScreen"), true);
    Cursor::SetLockState(CursorLockMode::None);
    Cursor::SetVisible(true);
}

void LobbyManager::ResetMainMenu() {
    // Several requests within 0.1 seconds become one reset. Because the reset is pending under
    // this name, SwitchToLobbyUI can still cancel it when a new lobby is entered.
    CancelInvoke("ResetMainMenuOnce");
    Invoke("ResetMainMenuOnce", 0.1f);
}

void LobbyManager::ResetMainMenuOnce() {
    if (SteamNetworkManager* s = Endpoint()) {
        s->LeaveLobby();
        s->Disconnect();
    }
    // Must be false before the menu scene is loaded below, as OnSceneLoaded would otherwise take
    // that load for the match's level.
    hasGameStarted = false;
    waitingForEveryone_ = false;
    CancelInvoke("CheckLevelLoaded");
    // The list shown before the match names lobbies that have closed since; the next search draws it anew.
    ClearLobbyList();
    // Comes before the Show calls, since it switches off every child of the canvas,
    // "LobbyMenuHolder" included.
    DisableAllUI();
    Show(CanvasChild(""), true);
    Show(CanvasChild("LobbyMenuHolder"), true);
    ShowWaitingText(false);
    if (ChatManager* chat = ChatManager::instance())
        if (GameObject* holder = chat->ChatHolder()) {
            // CheckToStartGame moved the chat to its in-game place; this puts it back at the lobby
            // position before it is hidden.
            if (Transform* parent = holder->transform()->parent())
                if (Transform* pos = parent->Find("InLobbyPosition")) holder->transform()->SetPosition(pos->position());
            holder->SetActive(false);
        }
    EscapeMenu::isEscapeEnabled() = false;
    if (StartMenuHooks* menu = StartMenuHooks::Current(); menu && !menu->areSkinsEnable())
        Show(CanvasChild("LobbyMenuHolder/SkinsButton"), false);
    // The lobby menu lives in the menu scene: a reset that finds this peer in a level (its match has
    // gone from under it) takes it back there.
    if (SceneManager::GetActiveScene().buildIndex > 0 && !world()->System<SceneSystem>().hasPendingLoad()) {
        if (NetworkController* nc = NetworkController::instance()) nc->ResetNetworkController();
        SceneManager::LoadScene(0);
    }
}

void LobbyManager::ClearLobbyList() {
    if (GameObject* content = CanvasChild("FindLobbyHolder/ListOfAllLobbies/Viewport/Content"))
        for (Transform* entry : content->transform()->children()) Destroy(entry->gameObject());
}

void LobbyManager::SetNameInLobbyMemberData(const std::string& playerID) {
    // The key is the player's id and the value this member's Steam name. GetNameInLobbyMemberData
    // finds it again by using the player object's name as the key, so the two must be equal.
    if (Ready()) Steam().SetLobbyMemberData(Lobby(), playerID, PlayersSteamAlias());
    CancelInvoke("GetNameInLobbyMemberData");
    // The read waits a second after the write, and a further call within that second starts the
    // wait again.
    Invoke("GetNameInLobbyMemberData", 1.0f);
}

void LobbyManager::DelayGetNameInLobbyMemberData() {
    CancelInvoke("GetNameInLobbyMemberData");
    Invoke("GetNameInLobbyMemberData", 1.0f);
}

void LobbyManager::GetNameInLobbyMemberData() {
    if (!Ready()) return;
    NetworkController* nc = NetworkController::instance();
    Transform* levelCanvas = nc ? nc->transform()->Find("LevelCanvas") : nullptr;
    if (!levelCanvas) return;
    OnlineService& steam = Steam();
    OnlineId lobby = Lobby();
    int count = steam.GetNumLobbyMembers(lobby);
    for (int i = 0; i < count; ++i) {
        OnlineId member = steam.GetLobbyMemberByIndex(lobby, i);
        // Nothing links a member to a player directly, so every member is asked for every Vorla
        // player's name as a key. A member who did not write that key gives an empty value and is
        // passed over.
        for (const auto& entry : GameManager::playersList()) {
            ItemManagerScript* player = entry.value.get();
            if (!player || !player->CompareTag("Vorla")) continue;
            const std::string& name = player->gameObject()->name();
            std::string value = steam.GetLobbyMemberData(lobby, member, name);
            if (value.empty()) continue;
            for (Transform* bar : levelCanvas->children()) {
                // A health bar belongs to a player when their object names are equal; its title is
                // looked up under the bar's first child.
                if (bar->gameObject()->name() != name || bar->childCount() == 0) continue;
                if (Transform* title = bar->GetChild(0)->Find("HealthTitleText"))
                    if (Text* t = title->GetComponent<Text>()) t->text = ChatManager::Sanitise(value, OnlineLimits::MaxNameBytes);
            }
        }
    }
}

void LobbyManager::DisableAllUI() {
    if (GameObject* canvas = CanvasChild(""))
        for (Transform* c : canvas->transform()->children()) c->gameObject()->SetActive(false);
    // Also puts the inside of the hidden "LobbyMenuHolder" back to its normal buttons, so showing
    // the holder later does not bring up the game mode choice.
    EnableGameModeSelectButtons(false);
}

void LobbyManager::EnableGameModeSelectButtons(bool value) {
    GameObject* holder = CanvasChild("LobbyMenuHolder");
    if (!holder) return;
    for (Transform* c : holder->transform()->children()) {
        bool modes = c->gameObject()->name() == "GameModeButtonsHolder";
        // With true just "GameModeButtonsHolder" is on; with false everything in the holder but
        // that is on.
        c->gameObject()->SetActive(value ? modes : !modes);
    }
    if (!value) Show(CanvasChild("LobbyMenuHolder/ExitGameButton"), true);
    // The loop hides the background along with the other buttons when the game modes are shown, so
    // it is switched on again for both cases.
    Show(CanvasChild("LobbyMenuHolder/BackgroundImage"), true);
}

}  // namespace kw
