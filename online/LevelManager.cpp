/*
 * Drives one match on each peer: the opening fade, the release of the frozen players, the clock
 * and the end message. The fade ends by asking, through the local player, whether everyone has
 * spawned; the release arrives through CmdEnablePlayers and RpcEnablePlayers, which sets
 * released_. The win, release, task and time commands just send an rpc, and the rpc does the work
 * on the peer that receives it. Start must find the widgets first, because the text and fade code
 * silently skips an empty handle. Many virtuals do nothing here and take effect in a level's own
 * class.
 */
#include "online/LevelManager.h"

#include <charconv>
#include <cmath>

#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

namespace {
struct LevelManagerInstance {
    Handle<LevelManager> value;
};

const char* kDefaultClassText = "LevelManager Default class";

// The hour as its shortest decimal form ("11", "11.5").
std::string ShortestFloat(float v) {
    char buf[32];
    // Without a format argument to_chars writes the fewest digits that read back as the same
    // float, which 32 bytes hold with room to spare. It adds no terminating zero, so the string is
    // built from the end pointer.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

template <class T>
Handle<T> FindUnder(Transform* root, const std::string& path) {
    // A null root or an unknown path gives an empty handle, so Start can pass on a missing LevelUI
    // without testing it each time.
    Transform* t = root ? root->Find(path) : nullptr;
    return t ? Handle<T>(t->gameObject()->GetComponent<T>()) : Handle<T>();
}
}  // namespace

void LevelManager::Reflect(TypeBuilder<LevelManager>& t) {
    t.Field("EnableFog", &LevelManager::EnableFog);
    t.Field("optionalTask", &LevelManager::optionalTask);
    t.Field("fadeTimer", &LevelManager::fadeTimer);
    t.Field("clockMinutesPerSecond", &LevelManager::clockMinutesPerSecond);
    t.Field("fadeDuration", &LevelManager::fadeDuration);
    t.Method("BeginFading", &LevelManager::BeginFading);
    t.Method("EnablePlayersUI", &LevelManager::EnablePlayersUI);
    t.Method("VorlaWon", &LevelManager::VorlaWon);
    t.Method("ToddlerWon", &LevelManager::ToddlerWon);
    t.Method("LevelSpecificFunction", &LevelManager::LevelSpecificFunction);
    t.Method("FindServerToCallLevelSpecificFunction", &LevelManager::FindServerToCallLevelSpecificFunction);
    NetTypeBuilder<LevelManager> n(t);
    // SendCommand and SendRpc name their target by these strings, so a name changed here must
    // change at the call too. A pointer to a virtual member calls the override, so a level's own
    // RpcVorlaWon runs when the rpc arrives.
    n.Command("CmdEnablePlayers", &LevelManager::CmdEnablePlayers);
    n.Command("CmdVorlaWon", &LevelManager::CmdVorlaWon);
    n.Command("CmdToddlerWon", &LevelManager::CmdToddlerWon);
    n.Command("CmdOnVorlaCompletedTask", &LevelManager::CmdOnVorlaCompletedTask);
    n.Command("CmdOnTaskComplete", &LevelManager::CmdOnTaskComplete);
    n.Command("CmdSetClientServerTime", &LevelManager::CmdSetClientServerTime);
    n.Rpc("RpcEnablePlayers", &LevelManager::RpcEnablePlayers);
    n.Rpc("RpcVorlaWon", &LevelManager::RpcVorlaWon);
    n.Rpc("RpcToddlerWon", &LevelManager::RpcToddlerWon);
    n.Rpc("RpcOnVorlaCompletedTask", &LevelManager::RpcOnVorlaCompletedTask);
    n.Rpc("RpcOnTaskComplete", &LevelManager::RpcOnTaskComplete);
    n.Rpc("RpcGetServerTime", &LevelManager::RpcGetServerTime);
}

LevelManager* LevelManager::instance() {
    World* w = World::Current();
    // Null outside a world and before a manager has claimed the slot in Awake, so callers have to
    // test the result.
    return w ? w->Static<LevelManagerInstance>().value.get() : nullptr;
}

void LevelManager::Awake() {
    if (!ClaimInstance(world()->Static<LevelManagerInstance>().value, this))
        Debug::LogWarning("LevelManager: a second level manager destroys its object");
}

void LevelManager::OnDestroy() {
    ReleaseInstance(world()->Static<LevelManagerInstance>().value, this);
}

void LevelManager::Start() {
    if (Transform* resets = transform()->Find("ResetPositions"))
        for (Transform* child : resets->children()) resetRagdollPositions.emplace_back(child);
    // The level widgets hang under the network controller, not under this object. Without a
    // controller every handle below stays empty and the level runs on without its display.
    NetworkController* network = NetworkController::instance();
    Transform* canvas = network ? network->transform()->Find("LevelCanvas") : nullptr;
    levelCanvas = canvas ? canvas->gameObject() : nullptr;
    Transform* levelUI = canvas ? canvas->Find("LevelUI") : nullptr;
    missionText = FindUnder<Text>(levelUI, "TaskInfo/MissionText");
    timerText = FindUnder<Text>(levelUI, "TimerHolder/Timer");
    endScreenText = FindUnder<Text>(levelUI, "EndScreen/EndText");
    fadeScreen = FindUnder<Image>(levelUI, "FadeInScreen");
    // Runs after the widget lookups, and AfterStart runs last, so an override of either can
    // already use the handles, and AfterStart also finds the clock set.
    SetLevelVariables();
    AfterStart();
    // No level has a spawn manager yet, so a test switch has nothing to run.
    if (network && network->isTesting) Debug::Log("LevelManager: test spawn requested, no spawn manager in this level");
}

void LevelManager::Update() {
    SetTimerText();
    // The release reaches the local players registered when it arrives; one that registers later (its
    // spawn applied a frame after the release) is released here instead of staying frozen.
    if (released_) ReleaseLocalPlayers(true);
}

// Called in two ways: RpcEnablePlayers passes false and releases each registered local player,
// frozen or not; Update passes true on every frame after that, and the frozen test then skips
// players who have already been let go.
void LevelManager::ReleaseLocalPlayers(bool lateOnly) {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->isLocalPlayer() || (lateOnly && !player->frozen())) continue;
        if (lateOnly) Debug::Log("LevelManager: released " + e.key + ", which registered after the release");
        if (PlayerTaskController* ptc = player->PTC()) ptc->StoreVorlaPlayerIDAndSteamAliasForHPBars();
        player->OnEveryoneLoadedIn();
    }
}

void LevelManager::FindServerToCallLevelSpecificFunction(const std::string&) {}
void LevelManager::LevelSpecificFunction(const std::string&) {}

std::string LevelManager::SetPlayersStartTaskText() {
    // A level class that does not override this gets the message both in the log and as its task
    // text.
    Debug::LogError("Task UI not set");
    return "Task UI not set";
}

void LevelManager::EnablePlayersUI() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player) continue;
        if (Transform* canvas = player->transform()->Find("Canvas")) canvas->gameObject()->SetActive(true);
    }
}

void LevelManager::LoadToddlerTaskText() {}
void LevelManager::LoadVorlaTaskText() {}

void LevelManager::SetLevelVariables() {
    // Any other language value leaves the suffix as it was, which is empty on a new manager. The
    // noon change in SetTimerText then finds no morning suffix to replace.
    int language = PlayerPrefs::GetInt("language", 0);
    if (language == 0) AmPmString = "上午";
    else if (language == 1 || language == 2) AmPmString = "AM";
    // The clock starts at 11:00. At the default 0.25 clock minutes per second an hour lasts 240
    // seconds, so noon comes after four minutes of running clock.
    hourHand = 11;
    targetTime = 12;
}

void LevelManager::AfterStart() {}

void LevelManager::CheckTaskProgress(const std::string& playerTag) {
    if (playerTag == "Toddler") CheckToddlerTaskProgress();
    else if (playerTag == "Vorla") CheckVorlaTaskProgress();
}

void LevelManager::CheckOptionalTaskProgress(const std::string& playerTag) {
    if (playerTag == "Toddler") CheckToddlerOptionalTaskProgress();
    else if (playerTag == "Vorla") CheckVorlaOptionalTaskProgress();
}

void LevelManager::CheckToddlerTaskProgress() {}
void LevelManager::CheckToddlerOptionalTaskProgress() {}
void LevelManager::CheckVorlaTaskProgress() {}
void LevelManager::CheckVorlaOptionalTaskProgress() {}

void LevelManager::RpcVorlaWon() {
    Debug::Log(kDefaultClassText);
    // The message is written before its parent, the end screen, is switched on, so the screen does
    // not appear with older text.
    SetLocalPlayersEndScreenText(kDefaultClassText, kDefaultClassText);
    if (Text* end = endScreenText.get())
        if (Transform* screen = end->transform()->parent()) screen->gameObject()->SetActive(true);
}

void LevelManager::VorlaWon() {}
void LevelManager::ToddlerWon() {}

// The qualified name bypasses virtual dispatch: a level that overrides RpcVorlaWon but not this
// method still gets the base message here.
void LevelManager::RpcToddlerWon() { LevelManager::RpcVorlaWon(); }

void LevelManager::UpdateBothPlayersTaskText() {
    // A client cannot send an rpc itself, so it asks the server by command. Both branches end in
    // RpcOnTaskComplete on the peers.
    if (isServer()) SendRpc("RpcOnTaskComplete");
    else SendCommand("CmdOnTaskComplete");
}

void LevelManager::OnVorlaTaskComplete() {}
void LevelManager::CmdOnVorlaCompletedTask(int32_t) {}
void LevelManager::RpcOnVorlaCompletedTask(int32_t) {}
void LevelManager::SetNewToddlerTask(int32_t) {}

void LevelManager::CmdOnTaskComplete() { SendRpc("RpcOnTaskComplete"); }

void LevelManager::RpcOnTaskComplete() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->isLocalPlayer()) continue;
        const std::string& tag = player->gameObject()->tag();
        // Each peer checks progress just for its own local player. The tag test also means that an
        // override of CheckTaskProgress is called from here with no tag but these two.
        if (tag == "Toddler" || tag == "Vorla") CheckTaskProgress(tag);
    }
}

// Sends the server's own hands and suffix. Between such messages each peer advances its clock by
// itself in SetTimerText, and this overwrites whatever drift has built up.
void LevelManager::CmdSetClientServerTime() { SendRpc("RpcGetServerTime", hourHand, minuteHand, AmPmString); }

void LevelManager::RpcGetServerTime(float hour, float minute, const std::string& suffix) {
    if (GameObject* canvas = levelCanvas.get())
        if (canvas->transform()->childCount() > 0) canvas->transform()->GetChild(0)->gameObject()->SetActive(true);
    // A NaN minute would never pass the 60 test in SetTimerText, and turning NaN or infinity into
    // an int there is undefined. The old time is kept, though the canvas child above has been
    // shown by then.
    if (!std::isfinite(hour) || !std::isfinite(minute)) {
        Debug::LogWarning("LevelManager: refused a clock time that is not a number");
        return;
    }
    hourHand = hour;
    minuteHand = minute;
    AmPmString = suffix;
}

void LevelManager::BeginFading() { StartCoroutine(FadeToGameScreen()); }

Routine LevelManager::FadeToGameScreen() {
    // fadeTimer is not set back afterwards, so a second BeginFading skips the loop and goes
    // straight to the closing steps.
    while (fadeTimer > 0) {
        fadeTimer -= Time::deltaTime();
        if (Image* fade = fadeScreen.get()) fade->CrossFadeAlpha(0, fadeDuration, false);
        co_await NextFrame();
    }
    if (Image* fade = fadeScreen.get()) fade->gameObject()->SetActive(false);
    EnablePlayersUI();
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (player && player->isLocalPlayer()) player->CallCmdCheckIfEveryoneSpawned();
    }
    if (ChatManager* chat = ChatManager::instance()) {
        if (GameObject* holder = chat->ChatHolder()) holder->SetActive(true);
        if (GameObject* logs = chat->ChatLogs()) logs->SetActive(false);
    }
    co_await NextFrame();
}

void LevelManager::SetTimerText() {
    // The clock stands still while fewer than two players are registered, but the text below is
    // still kept up to date.
    if (GameManager::playersList().size() > 1) minuteHand += clockMinutesPerSecond * Time::deltaTime();
    if (minuteHand >= 60) {
        // Set to zero rather than reduced by 60, so the fraction past the hour is lost and one
        // frame adds at most one hour.
        minuteHand = 0;
        hourHand += 1;
        // The exact comparison holds because the hour starts at 11 and grows by whole ones. Both
        // morning suffixes are tested because RpcGetServerTime may have brought the server's,
        // while the new one follows this peer's own language.
        if (hourHand == 12 && (AmPmString == "上午" || AmPmString == "AM")) {
            int language = PlayerPrefs::GetInt("language", 0);
            if (language == 0) AmPmString = "下午";
            else if (language == 1 || language == 2) AmPmString = "PM";
        }
        // The hour after 12 is 1 with the suffix kept: 11 AM, 12 PM, 1 PM.
        if (hourHand > 12) hourHand = 1;
    }
    Text* text = timerText.get();
    if (!text) return;
    // Rounds to the nearest whole minute, halves to the even neighbour (the default rounding mode).
    float minute = std::nearbyint(minuteHand);
    // The text changes once a clock minute: skip building it when nothing it shows has changed.
    if (minute == shownMinute_ && hourHand == shownHour_ && AmPmString == shownSuffix_ && text->text == shownText_) return;
    // The remembered minute and hour start at -1, so the first 11:00 counts as a change. Comparing
    // the widget's own text as well means that text changed by other code is written again.
    shownMinute_ = minute;
    shownHour_ = hourHand;
    shownSuffix_ = AmPmString;
    std::string out = ShortestFloat(hourHand);
    // Hour 11 and minute 4.5 give "11:04AM": 4.5 rounds to the even 4, and a minute below 10 gets
    // a leading zero.
    out += minute < 10 ? ":0" : ":";
    out += std::to_string(static_cast<int>(minute));
    out += AmPmString;
    shownText_ = out;
    text->text = std::move(out);
}

void LevelManager::SetLocalPlayersEndScreenText(const std::string& toddler, const std::string& vorla) {
    Text* end = endScreenText.get();
    if (!end) return;
    // Each peer receives both messages and picks by the tag of its local player, as there is one
    // end text to fill. With no local player, or another tag, the text stays as it was.
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->isLocalPlayer()) continue;
        if (player->CompareTag("Toddler")) end->text = toddler;
        else if (player->CompareTag("Vorla")) end->text = vorla;
    }
}

void LevelManager::LoadMissionText(const std::string& playerTag) {
    if (playerTag == "Toddler") LoadToddlerTaskText();
    else if (playerTag == "Vorla") LoadVorlaTaskText();
}

void LevelManager::CmdEnablePlayers() {
    // The server releases a match once; later everyone-loaded checks find it released already.
    if (released_) {
        Debug::Log("LevelManager: players are released already");
        return;
    }
    // released_ is set by the rpc, not here. A second command that gets in before the rpc has run
    // sends another one, which RpcEnablePlayers then ignores.
    SendRpc("RpcEnablePlayers");
}

void LevelManager::CmdVorlaWon() { SendRpc("RpcVorlaWon"); }
void LevelManager::CmdToddlerWon() { SendRpc("RpcToddlerWon"); }

void LevelManager::RpcEnablePlayers() {
    if (released_) {
        Debug::Log("LevelManager: a repeated release changes nothing");
        return;
    }
    // Set before the players are released; from here on Update looks for local players who
    // register late.
    released_ = true;
    NetworkController::hasEveryoneSpawned() = true;
    if (LobbyManager* lobby = LobbyManager::instance()) {
        // DisableAllUI covers the children of the lobby canvas. The waiting text sits under a
        // different canvas, so it has to be hidden by its own call.
        lobby->DisableAllUI();
        lobby->ShowWaitingText(false);
    }
    ReleaseLocalPlayers(false);
}

}  // namespace kw
