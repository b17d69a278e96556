/*
 * Runs the oven, the cookie offering and the demon's verdict. Level events arrive as strings in
 * LevelSpecificFunction and go out again as Rpcs, so each peer keeps its own oven countdown and
 * its own offeringAmount. Placing the trays has to come before judging, since the judgement reads
 * the amount that the placing stored. FixedUpdate advances the oven while isBaking is set, and the
 * server alone spawns the fire and the candy bowl. The endings set the texts for both roles and
 * then call EndGame.
 */
#include "levels/Level4Script.h"

#include <cmath>
#include <functional>

#include "levels/DemonAI.h"
#include "levels/LevelContent.h"
#include "levels/LevelFlow.h"
#include "levels/ServerLevelEvents.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/prefs/PlayerPrefs.h"

namespace kw {

namespace {
// Each elder holding a tray, with the trays in her left hand; the tray flag is cleared first.
void ForEachHeldTray(const std::function<void(CookingTrayTask&)>& fn) {
    // Every listed elder is handled, not only the local one, so each peer changes its own copies
    // of the trays. The flag is cleared even if no hand is found; fn is then not called for that
    // elder.
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        Animator* animator = player ? player->animator.get() : nullptr;
        if (!player || !player->CompareTag("Vorla") || !animator || !animator->GetBool("IsHoldingTray")) continue;
        animator->SetBool("IsHoldingTray", false);
        Transform* hand = FindLeftHand(e.key);
        if (!hand) continue;
        // The trays are gathered before fn runs, because placing one takes it out of the hand and
        // would change the list of children during the walk.
        std::vector<CookingTrayTask*> trays;
        for (Transform* child : hand->children())
            if (auto* tray = child->gameObject()->GetComponent<CookingTrayTask>()) trays.push_back(tray);
        for (CookingTrayTask* tray : trays) fn(*tray);
    }
}

// The countdown's value rounded to hundredths, halves to even.
float RoundToHundredths(float seconds) {
    // Rounding at each step keeps small binary remainders from building up: 59.98 less 0.02 gives
    // 59.96. A step below 0.005 s would round back to the old value, and the countdown would stand
    // still.
    return static_cast<float>(std::nearbyint(static_cast<double>(seconds) * 100.0) / 100.0);
}
}  // namespace

void Level4Script::Reflect(TypeBuilder<Level4Script>& t) {
    t.Field("backgroundMusic", &Level4Script::backgroundMusic);
    t.Field("ovenTimer", &Level4Script::ovenTimer);
    t.Field("ovenTimeRemaning", &Level4Script::ovenTimeRemaning);
    t.Field("maxFontSize", &Level4Script::maxFontSize);
    t.Field("fireConsequence", &Level4Script::fireConsequence);
    t.Field("candyBowl", &Level4Script::candyBowl);
    t.Field("leftDoor", &Level4Script::leftDoor);
    t.Field("rightDoor", &Level4Script::rightDoor);
    t.Field("demon", &Level4Script::demon);
    t.Field("verticalGate", &Level4Script::verticalGate);
    t.Field("fadeDelay", &Level4Script::fadeDelay);
    t.Field("endScreenSeconds", &Level4Script::endScreenSeconds);
    t.Field("yellowBelow", &Level4Script::yellowBelow);
    t.Field("redBelow", &Level4Script::redBelow);
    t.Field("fireBelow", &Level4Script::fireBelow);
    t.Field("yellowFontSize", &Level4Script::yellowFontSize);
    t.Field("redFontSize", &Level4Script::redFontSize);
    t.Field("minFontSize", &Level4Script::minFontSize);
    t.Field("judgementDelay", &Level4Script::judgementDelay);
    t.Field("sparingOffering", &Level4Script::sparingOffering);
    t.Field("fireConsequencePosition", &Level4Script::fireConsequencePosition);
    t.Field("candyBowlPosition", &Level4Script::candyBowlPosition);
    t.Field("pedestalPosition", &Level4Script::pedestalPosition);
    t.Field("pedestalEuler", &Level4Script::pedestalEuler);
    t.Field("startHour", &Level4Script::startHour);
    t.Method("HouseBurnedDown", &Level4Script::HouseBurnedDown);
    t.Method("StartFireConsequence", &Level4Script::StartFireConsequence);
    t.Method("SpawnCandyBowl", &Level4Script::SpawnCandyBowl);
    t.Method("DisableEndScreen", &Level4Script::DisableEndScreen);
    NetTypeBuilder<Level4Script> n(t);
    n.Rpc("RpcDropCookingTrays", &Level4Script::RpcDropCookingTrays);
    n.Rpc("RpcPlaceCookingTraysOnPedestal", &Level4Script::RpcPlaceCookingTraysOnPedestal);
    n.Rpc("RpcJudgeOffering", &Level4Script::RpcJudgeOffering);
    n.Rpc("RpcUpdateVorlasTaskUI", &Level4Script::RpcUpdateVorlasTaskUI);
    n.Rpc("RpcEnableOvenTimer", &Level4Script::RpcEnableOvenTimer);
    n.Rpc("RpcDisableOvenTimer", &Level4Script::RpcDisableOvenTimer);
    n.Rpc("RpcOpenDoors", &Level4Script::RpcOpenDoors);
    n.Rpc("RpcVorlaWonByDemon", &Level4Script::RpcVorlaWonByDemon);
    n.Rpc("RpcVorlaLostByDemon", &Level4Script::RpcVorlaLostByDemon);
}

void Level4Script::Start() {
    LevelContent::CheckNamedObjects(*this, {});
    const std::string self = gameObject()->name();
    if (!ovenTimer) Debug::LogError("Level4Script: " + self + " has no oven countdown text");
    if (!demon) Debug::LogError("Level4Script: " + self + " has no demon");
    if (!verticalGate) Debug::LogError("Level4Script: " + self + " has no gate for the offering");
    if (!fireConsequence) Debug::LogError("Level4Script: " + self + " has no oven fire template");
    if (!leftDoor || !rightDoor) Debug::LogError("Level4Script: " + self + " lacks a door leaf to open");
    LevelManager::Start();
}

void Level4Script::SetLevelVariables() {
    // 0, also used when no language is stored, picks the Chinese words for the halves of the day;
    // 1 and 2 pick AM and PM. Any other value leaves AmPmString as it was.
    int language = PlayerPrefs::GetInt("language", 0);
    if (hourHand < 12) {
        if (language == 0) AmPmString = "上午";
        else if (language == 1 || language == 2) AmPmString = "AM";
    } else {
        if (language == 0) AmPmString = "下午";
        else if (language == 1 || language == 2) AmPmString = "PM";
    }
    hourHand = startHour;
    targetTime = 12;
    if (GameObject* canvas = levelCanvas.get())
        if (canvas->transform()->childCount() > 0) canvas->transform()->GetChild(0)->gameObject()->SetActive(true);
}

void Level4Script::AfterStart() { LevelFlow::Begin(*this, backgroundMusic, fadeDelay); }

std::string Level4Script::SetPlayersStartTaskText() {
    bool first = taskIndex == 0;
    ++taskIndex;
    return first ? LevelFlow::GhostSentence() : std::string();
}

void Level4Script::FindServerToCallLevelSpecificFunction(const std::string& event) {
    ServerLevelEvents::Send(*this, event);
}

void Level4Script::LevelSpecificFunction(const std::string& event) {
    if (ServerLevelEvents::Refused(*this, event)) return;
    Debug::Log("Level4Script: level event '" + event + "'");
    if (event == "VorlaWonByDemon") {
        SendRpc("RpcVorlaWonByDemon");
    } else if (event == "VorlaLostByDemon") {
        SendRpc("RpcVorlaLostByDemon");
    } else if (event == "JudgeOffering") {
        SendRpc("RpcJudgeOffering");
    } else if (event == "PlaceOnPedestal") {
        SendRpc("RpcPlaceCookingTraysOnPedestal");
    } else if (event == "DropCookingTray") {
        SendRpc("RpcDropCookingTrays");
    } else if (event == "FireStarted") {
        SendRpc("RpcUpdateVorlasTaskUI");
    } else if (event == "OpenDoors") {
        SendRpc("RpcOpenDoors");
    } else if (event == "FireWasExtinguished") {
        // The next task is started here and not in the Rpc, so the event advances it once instead
        // of once per peer.
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->StartNextTask();
        SendRpc("RpcDisableOvenTimer");
    } else if (event == "PlaceInOven") {
        SendRpc("RpcEnableOvenTimer");
    } else if (event == "TurnOvenOff") {
        SendRpc("RpcDisableOvenTimer");
    }
}

void Level4Script::FixedUpdate() {
    // The remaining time is kept while the oven is off, so switching it on again goes on from
    // there and does not start anew.
    if (!isBaking) return;
    Text* text = ovenTimer.get();
    float r = RoundToHundredths(ovenTimeRemaning - Time::fixedDeltaTime());
    ovenTimeRemaning = r;
    if (text) text->text = FloatToText(r);
    // The tests run from high to low and need yellowBelow above redBelow above fireBelow. White
    // takes every reading above 0, so the other colours belong to the time after it: with limits
    // of, say, -10 and -20, a reading of -5 is green and -15 yellow.
    if (r > 0.0f) {
        if (text) text->color = Color::white();
    } else if (r > yellowBelow) {
        if (text) text->color = Color::green();
    } else if (r > redBelow) {
        if (text) text->color = Color::yellow();
        // The pulse starts only in the yellow band, which sets its ceiling once; the red band then
        // replaces that ceiling.
        if (!hasPulseStarted) {
            maxFontSize = yellowFontSize;
            hasPulseStarted = true;
            increaseScale = true;
        }
    } else if (r > fireBelow) {
        if (text) text->color = Color::red();
        maxFontSize = redFontSize;
    } else if (!hasFireStarted) {
        // The flag makes this peer ask for the fire once. On later steps in this range no branch
        // is taken, and the text keeps its last colour while the pulse goes on.
        hasFireStarted = true;
        Debug::Log("Level4Script: the oven has caught fire");
        StartFireConsequence();
    }
    if (!hasPulseStarted || !text) return;
    // The size changes by one per physics step, and s is the size before the change. The limits
    // are tested against s, so the size passes each by one: with limits of 20 and 40 it climbs to
    // 41, turns, falls to 19 and turns again.
    int s = text->fontSize;
    if (increaseScale) {
        text->fontSize = s + 1;
        if (maxFontSize <= static_cast<float>(s)) increaseScale = false;
    } else {
        text->fontSize = s - 1;
        if (s <= minFontSize) increaseScale = true;
    }
}

void Level4Script::ShowOvenPanel(bool on) {
    if (Text* text = ovenTimer.get())
        if (Transform* panel = text->transform()->parent()) panel->gameObject()->SetActive(on);
}

void Level4Script::RpcEnableOvenTimer() {
    ShowOvenPanel(true);
    isBaking = true;
    Debug::Log("Level4Script: the oven counts down from " + FloatToText(ovenTimeRemaning));
}

void Level4Script::RpcDisableOvenTimer() {
    ShowOvenPanel(false);
    isBaking = false;
    Debug::Log("Level4Script: the oven is off at " + FloatToText(ovenTimeRemaning));
}

void Level4Script::StartFireConsequence() {
    // Each peer reaches this from its own countdown, but only the server creates the fire and
    // spawns it over the network; otherwise each peer would add one of its own.
    if (!isServer()) return;
    GameObject* fire = fireConsequence.get();
    if (!fire) return;
    GameObject* made = world()->Instantiate(fire, fireConsequencePosition, Quaternion::identity());
    if (made) world()->System<NetSystem>().server().Spawn(made);
}

void Level4Script::SpawnCandyBowl() {
    if (!isServer()) return;
    GameObject* bowl = candyBowl.get();
    if (!bowl) return;
    GameObject* made = world()->Instantiate(bowl, candyBowlPosition, Quaternion::identity());
    if (made) world()->System<NetSystem>().server().Spawn(made);
}

void Level4Script::RpcUpdateVorlasTaskUI() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    // Only the local elder's task text is changed. No task is started here; that comes with
    // FireWasExtinguished.
    if (!local || !local->CompareTag("Vorla")) return;
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->UpdateTaskUI([] { return kOvenFireSentence; });
}

void Level4Script::RpcOpenDoors() {
    // Open is the pose without local rotation, so a closed leaf has to stand turned against its
    // parent in the scene for this to move it.
    if (Transform* door = rightDoor.get()) door->SetLocalEulerAngles(Vector3());
    if (Transform* door = leftDoor.get()) door->SetLocalEulerAngles(Vector3());
}

void Level4Script::RpcPlaceCookingTraysOnPedestal() {
    ForEachHeldTray([&](CookingTrayTask& tray) {
        Transform* t = tray.transform();
        // The tray is detached first: without a parent, the local angles set below are world
        // angles, and the hand no longer carries it along.
        t->SetParent(nullptr, true);
        t->SetPosition(pedestalPosition);
        t->SetLocalEulerAngles(pedestalEuler);
        // Stored for RpcJudgeOffering. With several trays the last one decides, and with none the
        // earlier amount stays.
        offeringAmount = tray.CurrentAmountOfCookies();
        tray.PlaceOnPedestal();
        Debug::Log("Level4Script: " + tray.gameObject()->name() + " is offered with " +
                   std::to_string(offeringAmount) + " cookies");
    });
}

void Level4Script::RpcDropCookingTrays() {
    ForEachHeldTray([&](CookingTrayTask& tray) {
        Debug::Log("Level4Script: " + tray.gameObject()->name() + " is dropped");
        // offeringAmount is left as it was, so the cookies on a dropped tray do not enter the
        // judgement.
        Destroy(tray.gameObject());
    });
}

void Level4Script::RpcJudgeOffering() {
    // The comparison is strict: with a sparingOffering of 10, for example, 9 cookies set the demon
    // on the elder and 10 on the toddlers. Each peer judges from its own offeringAmount.
    const char* prey = offeringAmount < sparingOffering ? "Vorla" : "Toddler";
    Debug::Log("Level4Script: an offering of " + std::to_string(offeringAmount) + " cookies: the demon hunts " + prey);
    // Only the demon waits for judgementDelay; the gate below is told to open at once, even when
    // no demon is set.
    if (DemonAI* d = demon.get()) d->SetDemonTargetWithDelay(prey, judgementDelay);
    if (GameObject* gate = verticalGate.get()) {
        if (auto* animator = gate->GetComponent<Animator>()) animator->SetBool("Open", true);
        if (auto* source = gate->GetComponent<AudioSource>()) source->Play();
    }
}

void Level4Script::RpcVorlaWonByDemon() {
    Debug::Log("Level4Script: the demon spares the elder");
    // The two demon endings give both roles the same words, while HouseBurnedDown and ToddlerWon
    // word them for each role, toddlers first.
    SetLocalPlayersEndScreenText("Vorla wins!", "Vorla wins!");
    EndGame();
}

void Level4Script::RpcVorlaLostByDemon() {
    Debug::Log("Level4Script: the demon takes the elder");
    SetLocalPlayersEndScreenText("Toddler wins!", "Toddler wins!");
    EndGame();
}

void Level4Script::HouseBurnedDown() {
    Debug::Log("Level4Script: the house has burned down");
    SetLocalPlayersEndScreenText("Yay! You burned the house down! Toddler wins",
                                 "Oh no! Your house burned down! Toddler wins");
    EndGame();
}

void Level4Script::ToddlerWon() {
    Debug::Log("Level4Script: ending ToddlerWon");
    SetLocalPlayersEndScreenText("Yay! Your grandmother is dead!", "You died...");
    EndGame();
}

void Level4Script::EndGame() { LevelFlow::EndGame(*this, true, endScreenSeconds); }

void Level4Script::DisableEndScreen() { LevelFlow::HideEndScreen(*this); }

}  // namespace kw
