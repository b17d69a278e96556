/*
 * Runs two countdowns on each peer and acts when they end. Level events enter through
 * LevelSpecificFunction, which picks the action by an index per role; toddler actions go to the
 * server as commands and from there to the peers as Rpcs. FixedUpdate counts down: the police
 * timer fires OnPoliceArrivedEvent on the peer but spawns officers on the server alone, and the
 * bleed-out timer leads to VorlaWon. A release asked for before the arrival is remembered and
 * repeated by SpawnPolice. policeTimerStarted_ and bleedStarted_ make each countdown start once.
 */
#include "levels/Level3Script.h"

#include <cmath>

#include "characters/GrabToddlerScript.h"
#include "characters/VorlaKickingScript.h"
#include "levels/LevelContent.h"
#include "levels/LevelFlow.h"
#include "levels/PoliceAI.h"
#include "levels/ServerLevelEvents.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "online/TaskManagers.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/input/KeyCode.h"
#include "platform/net/NetSystem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {
// Children of the level's Canvas. CanvasEntry finds them by the same strings, so renaming one in
// the scene has to be matched here and at the calls that show or hide it.
const char* kCanvasEntries[] = {"PoliceEta", "Timer", "BleedOutTimer", "BleedOutText", "PressCToCrouchText"};

// A countdown as the displays show it: the nearest whole second, halves to even, without decimals.
std::string WholeSeconds(float seconds) { return std::to_string(Mathf::RoundToInt(seconds)); }
}  // namespace

// Commands, Rpcs and delayed calls are made by string, such as Invoke("DisableCrouchText"), so
// each name here has to match the one used at the call; the compiler does not check it.
void Level3Script::Reflect(TypeBuilder<Level3Script>& t) {
    t.Field("audioClip", &Level3Script::audioClip);
    t.Field("policeTemplate", &Level3Script::policeTemplate);
    t.Field("policeTimerText", &Level3Script::policeTimerText);
    t.Field("policeTimer", &Level3Script::policeTimer);
    t.Field("bleedOutTimer", &Level3Script::bleedOutTimer);
    t.Field("bleedOutTimerText", &Level3Script::bleedOutTimerText);
    t.Field("OnPoliceArrivedEvent", &Level3Script::OnPoliceArrivedEvent);
    t.Field("fadeDelay", &Level3Script::fadeDelay);
    t.Field("endScreenSeconds", &Level3Script::endScreenSeconds);
    t.Field("crouchHintSeconds", &Level3Script::crouchHintSeconds);
    t.Field("bleedOutPenalty", &Level3Script::bleedOutPenalty);
    t.Method("DisableCrouchText", &Level3Script::DisableCrouchText);
    t.Method("DisableEndScreen", &Level3Script::DisableEndScreen);
    t.Method("StartBleedOutTimer", &Level3Script::StartBleedOutTimer);
    t.Method("EnableGrabScript", &Level3Script::EnableGrabScript);
    NetTypeBuilder<Level3Script> n(t);
    n.Command("CmdStartPoliceTimer", &Level3Script::CmdStartPoliceTimer);
    n.Command("CmdSpawnPolice", &Level3Script::CmdSpawnPolice);
    n.Command("CmdEnablePolice", &Level3Script::CmdEnablePolice);
    n.Rpc("RpcStartPoliceTimer", &Level3Script::RpcStartPoliceTimer);
    n.Rpc("RpcEnablePolice", &Level3Script::RpcEnablePolice);
    n.Rpc("RpcStartInsanity", &Level3Script::RpcStartInsanity);
}

void Level3Script::Start() {
    // The paths are built from the object's own name, so a renamed level object is checked under
    // its new name. Missing references are only logged here; the code that uses them tests for
    // null.
    const std::string self = gameObject()->name();
    std::vector<std::string> parts = {self + "/PoliceSpawnPoints"};
    for (const char* entry : kCanvasEntries) parts.push_back(self + "/Canvas/" + entry);
    LevelContent::CheckNamedObjects(*this, parts);
    if (!policeTemplate) Debug::LogError("Level3Script: " + self + " has no police officer template");
    if (!policeTimerText || !bleedOutTimerText) Debug::LogError("Level3Script: " + self + " lacks a countdown text");
    LevelManager::Start();
}

GameObject* Level3Script::CanvasEntry(const char* name) const {
    Transform* entry = transform()->Find(std::string("Canvas/") + name);
    return entry ? entry->gameObject() : nullptr;
}

void Level3Script::ShowCanvasEntry(const char* name, bool on) {
    if (GameObject* entry = CanvasEntry(name)) entry->SetActive(on);
}

void Level3Script::AfterStart() {
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance())
        tasks->TaskCompletedEvent.AddListener([this] { OnTaskCompleted(); }, this);
    LevelFlow::Begin(*this, audioClip, fadeDelay);
}

void Level3Script::OnTaskCompleted() {
    VorlaTaskManager* tasks = VorlaTaskManager::instance();
    // This makes the swap for the local elder only. RpcStartInsanity with value 1 makes the same
    // swap for the elders in the player list, on each peer that receives it.
    if (tasks && tasks->CurrentTaskIndex == 2) EnableGrabScript();
}

void Level3Script::EnableGrabScript() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (!local || !local->CompareTag("Vorla")) return;
    if (auto* kick = local->GetComponent<VorlaKickingScript>()) kick->SetEnabled(false);
    if (auto* grab = local->GetComponent<GrabToddlerScript>()) grab->isEnabled = true;
    Debug::Log("Level3Script: " + local->gameObject()->name() + " grabs in place of kicking");
}

void Level3Script::FindServerToCallLevelSpecificFunction(const std::string& playerTag) {
    ServerLevelEvents::Send(*this, playerTag);
}

void Level3Script::LevelSpecificFunction(const std::string& playerTag) {
    // A client's role event would let a toddler call the police or release them whenever it liked.
    if (ServerLevelEvents::Refused(*this, playerTag)) return;
    if (playerTag == "Toddler") {
        Debug::Log("Level3Script: toddler level event " + std::to_string(toddlerLevelSpecificIndex));
        // isPoliceComing is set at once, so this peer may begin counting before the Rpc arrives.
        // The index rises with each accepted event, even when nothing was sent; from the third on,
        // a toddler event is only logged and counted.
        if (toddlerLevelSpecificIndex == 0 && !isPoliceComing) {
            isPoliceComing = true;
            SendCommand("CmdStartPoliceTimer");
        } else if (toddlerLevelSpecificIndex == 1) {
            SendCommand("CmdEnablePolice");
        }
        ++toddlerLevelSpecificIndex;
    } else if (playerTag == "Vorla") {
        Debug::Log("Level3Script: elder level event " + std::to_string(vorlaLevelSpecificIndex));
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        if (PlayerTaskController* ptc = local ? local->PTC() : nullptr) ptc->StartInsanity(vorlaLevelSpecificIndex);
        ++vorlaLevelSpecificIndex;
    }
}

void Level3Script::CmdStartPoliceTimer() { SendRpc("RpcStartPoliceTimer"); }

void Level3Script::CmdSpawnPolice() { SpawnPolice(); }

void Level3Script::CmdEnablePolice() {
    // Officers that are not there yet are released as they arrive.
    if (!policeArrived_) policeReleaseRequested_ = true;
    SendRpc("RpcEnablePolice");
}

void Level3Script::RpcStartPoliceTimer() {
    // isPoliceComing cannot serve as this guard: it may already be true on the peer that sent the
    // command, and it is false again after the arrival. A second start would then find the timer
    // used up and set off another arrival and another spawn.
    if (policeTimerStarted_) {
        Debug::Log("Level3Script: the police are on their way already");
        return;
    }
    policeTimerStarted_ = true;
    isPoliceComing = true;
    if (Text* text = policeTimerText.get()) text->text = WholeSeconds(policeTimer);
    ShowCanvasEntry("PoliceEta", true);
    ShowCanvasEntry("Timer", true);
    Debug::Log("Level3Script: the police arrive in " + WholeSeconds(policeTimer) + " s");
}

void Level3Script::RpcEnablePolice() {
    std::vector<PoliceAI*> officers = world()->FindObjectsOfType<PoliceAI>();
    Debug::Log("Level3Script: the police are released (" + std::to_string(officers.size()) + " officers)");
    for (PoliceAI* officer : officers) officer->OnGateUnlocked();
}

void Level3Script::CallRpcStartInsanity(int32_t value) { SendRpc("RpcStartInsanity", value); }

void Level3Script::RpcStartInsanity(int32_t value) {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->CompareTag("Vorla")) continue;
        GrabToddlerScript* grab = player->GetComponent<GrabToddlerScript>();
        if (!grab) continue;
        grab->BeginInsanity();
        // With 0 the elder goes insane but keeps the kick; 1 also swaps it for the grab. Other
        // values behave like 0.
        if (value == 1) {
            grab->isEnabled = true;
            if (auto* kick = player->GetComponent<VorlaKickingScript>()) kick->SetEnabled(false);
        }
        Debug::Log("Level3Script: " + e.key + " goes insane" + (value == 1 ? " and grabs in place of kicking" : ""));
    }
}

void Level3Script::FixedUpdate() {
    const float dt = Time::fixedDeltaTime();
    // Pressing the key stores PressCToCrouch, which keeps EnablePlayersUI from showing the hint
    // again. A hint that merely times out stores nothing, so it comes back the next time.
    if (learnToCrouch && Input::GetKeyDown(KeyBindings::CrouchKey())) {
        learnToCrouch = false;
        ShowCanvasEntry("PressCToCrouchText", false);
        PlayerPrefs::SetInt("PressCToCrouch", 1);
        PlayerPrefs::Save();
    }
    if (isBleeding) {
        // The display is held at 0 because a further tear can push the timer below it: 20 s left
        // less a penalty of 30 gives -10, shown as 0. Such an end is noticed here on the next
        // step, and clearing isBleeding keeps VorlaWon from being called again on the step after.
        bleedOutTimer -= dt;
        if (Text* text = bleedOutTimerText.get()) text->text = WholeSeconds(std::max(bleedOutTimer, 0.0f));
        if (bleedOutTimer <= 0.0f) {
            bleedOutTimer = 0.0f;
            isBleeding = false;
            Debug::Log("Level3Script: the toddler has bled out");
            ItemManagerScript* local = GameManager::FindLocalPlayer();
            if (local && local->CompareTag("Toddler")) {
                if (PuppetBalanceBehaviour* balance = local->Puppet()) balance->canGetUp = false;
                if (RagdollPuppet* pm = local->PM.get()) pm->SetState(RagdollPuppet::State::Dead);
            }
            VorlaWon();
        }
    }
    if (isPoliceComing) {
        policeTimer -= dt;
        // The text is written before the event fires, so a GateTask::EnableItem that runs during
        // the event already reads "0". policeTimer stays at or below 0 afterwards, which the
        // gate's other tests rely on.
        if (Text* text = policeTimerText.get()) text->text = WholeSeconds(std::max(policeTimer, 0.0f));
        if (policeTimer <= 0.0f) {
            policeArrived_ = true;
            isPoliceComing = false;
            OnPoliceArrivedEvent.Invoke();
            if (Text* text = policeTimerText.get()) text->text = "0";
            Debug::Log("Level3Script: the police have arrived");
            if (isServer()) SpawnPolice();
        }
    }
}

void Level3Script::SpawnPolice() {
    GameObject* officer = policeTemplate.get();
    Transform* points = transform()->Find("PoliceSpawnPoints");
    if (!officer || !points) {
        Debug::LogError("Level3Script: no police to spawn (template or \"PoliceSpawnPoints\" missing)");
        return;
    }
    NetServer& server = world()->System<NetSystem>().server();
    int spawned = 0;
    // One officer is made per child of PoliceSpawnPoints, with the child's position and rotation.
    // With no children none is made, and a remembered release is still sent.
    for (Transform* point : points->children()) {
        GameObject* made = world()->Instantiate(officer, point->position(), point->rotation());
        if (made && server.Spawn(made)) ++spawned;
    }
    Debug::Log("Level3Script: spawned " + std::to_string(spawned) + " police officers");
    // The early release went out before these officers existed and could not reach them, so it is
    // repeated now. Clearing the flag makes this happen once.
    if (policeReleaseRequested_) {
        policeReleaseRequested_ = false;
        SendRpc("RpcEnablePolice");
    }
}

void Level3Script::StartBleedOutTimer() {
    // The first tear starts the countdown at its full length; each later one takes bleedOutPenalty
    // off. With the defaults of 60 and 30, a tear at 50 s left leaves 20. The end is left to
    // FixedUpdate. bleedStarted_ stays set after a bleed-out, so a later call cannot restart the
    // countdown.
    if (!bleedStarted_) {
        bleedStarted_ = true;
        isBleeding = true;
        ShowCanvasEntry("BleedOutTimer", true);
        ShowCanvasEntry("BleedOutText", true);
        Debug::Log("Level3Script: a toddler bleeds; " + WholeSeconds(bleedOutTimer) + " s left");
        return;
    }
    bleedOutTimer -= bleedOutPenalty;
    Debug::Log("Level3Script: a further tear; " + WholeSeconds(std::max(bleedOutTimer, 0.0f)) + " s left");
}

void Level3Script::EnablePlayersUI() {
    LevelManager::EnablePlayersUI();
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (!local || !local->CompareTag("Toddler") || PlayerPrefs::HasKey("PressCToCrouch")) return;
    learnToCrouch = true;
    if (GameObject* hint = CanvasEntry("PressCToCrouchText")) {
        if (auto* text = hint->GetComponent<Text>())
            text->text = "Press " + std::string(KeyCodeName(KeyBindings::CrouchKey())) + " to crouch into small places";
        hint->SetActive(true);
    }
    Invoke("DisableCrouchText", crouchHintSeconds);
}

void Level3Script::DisableCrouchText() {
    ShowCanvasEntry("PressCToCrouchText", false);
    learnToCrouch = false;
}

std::string Level3Script::SetPlayersStartTaskText() {
    bool first = taskIndex == 0;
    ++taskIndex;
    return first ? LevelFlow::GhostSentence() : std::string();
}

void Level3Script::VorlaWon() {
    Debug::Log("Level3Script: ending VorlaWon");
    // The first text is worded for the toddlers, the second for the elder; ToddlerWon keeps the
    // same order.
    SetLocalPlayersEndScreenText("Vorla killed you...", "Yay! You killed your grandson!");
    EndGame();
}

void Level3Script::ToddlerWon() {
    Debug::Log("Level3Script: ending ToddlerWon");
    SetLocalPlayersEndScreenText("Yay! Your grandmother is dead!", "You died...");
    EndGame();
}

void Level3Script::EndGame() { LevelFlow::EndGame(*this, true, endScreenSeconds); }

void Level3Script::DisableEndScreen() { LevelFlow::HideEndScreen(*this); }

}  // namespace kw
