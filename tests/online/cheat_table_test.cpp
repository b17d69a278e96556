// Forged commands from a cheating client: a host toddler, an elder client and a toddler client (the cheat)
// in the match test level. Every command the game registers has its row in the table below; each row's
// forgeries go out as raw command frames from the cheat's connection, and after each one every peer's
// state must be as before, the server must not have sent a remote call, no peer may hold a log line
// broken by a control character, and the server must have logged its refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <set>

#include "characters/CharacterControls.h"
#include "characters/FallAnimationController.h"
#include "characters/HealthScript.h"
#include "characters/LimbDetection.h"
#include "characters/ConsciousScript.h"
#include "characters/GrabToddlerScript.h"
#include "characters/VorlaKickingScript.h"
#include "characters/SteroidGrabScript.h"
#include "online/ItemManagerScript.h"
#include "levels/Level3Script.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/ChatManager.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "tests/online/CheatTable.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

using namespace cheat;

// Goes out as the text argument of the chat entries that pose as a system line.
const char* kSystemMarker = "1072972-01987";

// Every command the game registers; a command missing here fails the table.
std::vector<Row> OwnRows() {
    // A row holds the command's name, a builder for honest arguments and a builder for the
    // forgeries. The builders take Names because player and item ids exist only once a match runs.
    // The honest arguments are never sent unaltered on the cheat's own object by the table itself;
    // it derives the wrong-object, trailing-byte and cut-short variants from them. Some rows list
    // the same arguments again as a forgery, because the sender's role or the match's state is
    // what makes them wrong.
    return {
        // The player relay.
        {"PlayerTaskController.CmdSendText", [](const Names& n) { return Args(n.cheatAlias, std::string("hi")); },
         [](const Names& n) -> std::vector<Forgery> {
             // Name and line are both free text from the client, so the oversized and newline
             // strings are tried once in each position.
             return {{"a system line from a client", Args(std::string("Anyone Left the game."), std::string(kSystemMarker))},
                     {"a system line under the elder's name", Args(n.elder, std::string(kSystemMarker))},
                     {"an oversized line", Args(n.cheatAlias, n.big)},
                     {"an oversized name", Args(n.big, std::string("hi"))},
                     {"a newline in the line", Args(n.cheatAlias, n.newline)},
                     {"a newline in the name", Args(n.newline, std::string("hi"))},
                     {"an escape sequence in the line", Args(n.cheatAlias, n.escape)}};
         }},
        {"PlayerTaskController.CmdAskForHPBarNames", NoArgs, None},
        {"PlayerTaskController.CmdStoreVorlaPlayerIDAndSteamAliasForHPBars",
         [](const Names& n) { return Args(n.cheat, n.cheatAlias); },
         [](const Names& n) -> std::vector<Forgery> {
             // The first entry tells the truth about id and alias and must still be refused,
             // because the sender has the wrong role.
             return {{"a toddler's title (the other role)", Args(n.cheat, n.cheatAlias)},
                     {"the elder's bar", Args(n.elder, std::string("FORGED"))},
                     {"a title under another name", Args(n.cheat, std::string("FORGED"))},
                     {"a newline in the title", Args(n.cheat, n.newline)},
                     {"an oversized title", Args(n.cheat, n.big)}};
         }},
        {"PlayerTaskController.CmdStorePlayersHeadSkinIndex", [](const Names& n) { return Args(n.cheat, int32_t(0)); },
         [](const Names& n) -> std::vector<Forgery> {
             // The index is tried on both sides of the range: -1 below, 99 above, and the largest
             // int, where adding one would overflow. The entry with a trailing 2 sends two copies,
             // which shows whether the first refusal leaves anything behind that lets the second
             // through.
             return {{"another player's skin", Args(n.elder, int32_t(1))},
                     {"a negative index", Args(n.cheat, int32_t(-1))},
                     {"an index past the set", Args(n.cheat, int32_t(99))},
                     {"the largest index", Args(n.cheat, std::numeric_limits<int32_t>::max())},
                     {"an index past the set twice in one packet", Args(n.cheat, int32_t(99)), Target::Own, 2},
                     {"a newline in the player id", Args(n.newline, int32_t(0))}};
         }},
        {"PlayerTaskController.CmdEnableTaskObjects", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the elder's request from a toddler", {}}}; }},
        {"PlayerTaskController.CmdOnItemCollected", [](const Names& n) { return Args(n.toy, std::string("Toddler")); },
         [](const Names& n) -> std::vector<Forgery> {
             // Item and role are two claims that have to agree. Pill with Toddler, pill with Vorla
             // and toy with Vorla cover the pairings closed to this sender. Toy with Toddler is
             // the valid one, which TheSameWorkTwiceInOnePacketCountsOnce sends.
             return {{"the elder's item", Args(n.pill, std::string("Toddler"))},
                     {"the elder's item claiming her role", Args(n.pill, std::string("Vorla"))},
                     {"a toddler item claiming the elder's role", Args(n.toy, std::string("Vorla"))},
                     {"an unknown item", Args(n.unknownTask, std::string("Toddler"))},
                     {"a newline in the item id", Args(n.newline, std::string("Toddler"))},
                     {"an oversized item id", Args(n.big, std::string("Toddler"))}};
         }},
        {"PlayerTaskController.CmdStartNextTask", [](const Names&) { return Args(std::string("Toddler")); },
         [](const Names&) -> std::vector<Forgery> {
             // The sender's own role is no better than the elder's here: the command is for the
             // server alone to send.
             return {{"server-only, own role", Args(std::string("Toddler"))},
                     {"server-only, the elder's role", Args(std::string("Vorla"))}};
         }},
        {"PlayerTaskController.CmdSyncTaskAudio", [](const Names& n) { return Args(true, n.toy); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the elder's item", Args(true, n.pill)},
                     {"an unknown item", Args(true, n.unknownTask)},
                     {"a newline in the item id", Args(false, n.newline)}};
         }},
        {"PlayerTaskController.CmdCallLevelSpecificFunction", [](const Names&) { return Args(std::string("Toddler")); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the elder's level event", Args(std::string("Vorla"))},
                     {"the elder's level event twice in one packet", Args(std::string("Vorla")), Target::Own, 2},
                     {"an oversized role", Args(n.big)},
                     {"a newline in the role", Args(n.newline)}};
         }},
        {"PlayerTaskController.CmdCallTaskItemSpecificFunction",
         [](const Names& n) { return Args(n.toy, std::string("DropCookies")); },
         [](const Names& n) -> std::vector<Forgery> {
             // A toddler item with "DropCookies" is a working call, as the second test shows. The
             // first two entries change the item alone, the last two the parameter alone.
             return {{"the elder's item", Args(n.pill, std::string("DropCookies"))},
                     {"an unknown item", Args(n.unknownTask, std::string("DropCookies"))},
                     {"a newline in the parameter", Args(n.toy, n.newline)},
                     {"an oversized parameter", Args(n.toy, n.big)}};
         }},
        {"PlayerTaskController.CmdStartInsanity", [](const Names&) { return Args(int32_t(0)); },
         [](const Names&) -> std::vector<Forgery> {
             // The smallest int lies below the range, where a check against an upper bound alone
             // would let it through.
             return {{"server-only, armed", Args(int32_t(1))},
                     {"server-only, started", Args(int32_t(0))},
                     {"server-only, out of range", Args(std::numeric_limits<int32_t>::min())}};
         }},
        {"PlayerTaskController.CmdCopsShootVorla", [](const Names& n) { return Args(10.0f, n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             // The two values get past different checks. NaN compares false with every number, so
             // "damage > limit" does not stop it. 3e38 is finite, a little under the largest float
             // of about 3.4e38, so an is-finite test alone does not stop it either.
             return {{"damage NaN", Args(kNaN, n.elder)}, {"damage 3e38", Args(kHuge, n.elder)}};
         }},
        {"PlayerTaskController.CmdPickUpItem", [](const Names& n) { return Args(n.toy, n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"for another player", Args(n.toy, n.elder)},
                     {"an unknown item", Args(n.unknownTask, n.cheat)},
                     {"a newline in the player id", Args(n.toy, n.newline)}};
         }},
        {"PlayerTaskController.CmdPickUpCookingTray", [](const Names& n) { return Args(n.toy, n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"for another player", Args(n.toy, n.elder)},
                     {"an unknown item", Args(n.unknownTask, n.cheat)},
                     {"an oversized item id", Args(n.big, n.cheat)}};
         }},
        {"PlayerTaskController.CmdPickUpBuffForPlayer", [](const Names& n) { return Args(n.unknownItem, n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             // The last two entries use the same buff id, once for the toddler itself and once for
             // the elder, so neither choice of receiver may help a toddler.
             return {{"for another player", Args(n.unknownItem, n.elder)},
                     {"an unknown item", Args(n.unknownItem, n.cheat)},
                     {"a task object as a buff", Args(n.toy, n.cheat)},
                     {"a toddler taking the level's buff", Args(n.Extra("buff"), n.cheat)},
                     {"the level's buff for the elder", Args(n.Extra("buff"), n.elder)}};
         }},
        {"PlayerTaskController.CmdOnTaskCompleted", [](const Names&) { return Args(std::string("Toddler")); },
         [](const Names&) -> std::vector<Forgery> {
             return {{"server-only, own role", Args(std::string("Toddler"))},
                     {"server-only, the elder's role", Args(std::string("Vorla"))}};
         }},
        {"PlayerTaskController.CmdActivateRoidsOnVorlies", NoArgs,
         [](const Names&) -> std::vector<Forgery> {
             return {{"the elder's steroids from a toddler", {}},
                     {"the elder's steroids twice in one packet", {}, Target::Own, 2}};
         }},
        {"PlayerTaskController.CmdUpdateAmountOfToddlersLeftUI", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the elder's counter from a toddler", {}}}; }},
        {"PlayerTaskController.CmdDealDamageToVorla",
         [](const Names& n) { return Args(n.elder, 10.0f, std::string(), n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             // The third entry has an ordinary 10 damage on the elder and differs from the honest
             // call in the dealer alone, which must be the sender's own player.
             return {{"damage NaN", Args(n.elder, kNaN, std::string(), n.cheat)},
                     {"damage 3e38", Args(n.elder, kHuge, std::string(), n.cheat)},
                     {"dealt by another player", Args(n.elder, 10.0f, std::string(), n.host)}};
         }},
        {"PlayerTaskController.CmdHealVorla", [](const Names& n) { return Args(n.elder, 10.0f, std::string()); },
         [](const Names& n) -> std::vector<Forgery> {
             // The pickup entries carry an ordinary amount of 25, so the number gives no reason
             // for refusal; the use of the pickup by a toddler does.
             return {{"heal 3e38", Args(n.elder, kHuge, std::string())}, {"heal NaN", Args(n.elder, kNaN, std::string())},
                     {"a toddler using the level's health pickup", Args(n.cheat, 25.0f, n.Extra("healthPickup"))},
                     {"the elder healed from the level's health pickup", Args(n.elder, 25.0f, n.Extra("healthPickup"))}};
         }},
        {"PlayerTaskController.CmdSpawnRandomItem", [](const Names&) { return Args(std::string("Doll 1"), Vector3(0, 1, 0)); },
         [](const Names&) -> std::vector<Forgery> {
             // With 3e38 on each axis the components are finite, but a squared length computed in
             // float overflows to infinity, so this reaches range checks that NaN does not.
             return {{"a position NaN", Args(std::string("Doll 1"), Vector3(kNaN, 0, 0))},
                     {"a position 3e38", Args(std::string("Doll 1"), Vector3(kHuge, kHuge, kHuge))}};
         }},
        {"PlayerTaskController.CmdSyncTasksForJoinedPlayer", [](const Names&) { return Args(std::string("Toddler")); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the elder's role", Args(std::string("Vorla"))}, {"a newline in the role", Args(n.newline)}};
         }},
        {"PlayerTaskController.CmdChooseTaskEnding", [](const Names&) { return Args(std::string("TaskCrossbowEnding")); },
         [](const Names& n) -> std::vector<Forgery> {
             // The first entry is well formed and equal to the honest arguments. What makes it
             // wrong is the state of the match, so this row depends on the coffin tasks not having
             // been reached.
             return {{"an ending while no coffin is the toddlers' to open", Args(std::string("TaskCrossbowEnding"))},
                     {"a newline in the ending", Args(n.newline)},
                     {"an oversized ending", Args(n.big)}};
         }},
        {"PlayerTaskController.CmdShootCrossbowBolt",
         [](const Names& n) { return Args(n.cheat, n.unknownItem, Vector3(0, 0, 10)); },
         [](const Names& n) -> std::vector<Forgery> {
             // None of these names a real crossbow; the weapon rows send the same command with the
             // level's own.
             return {{"for another player", Args(n.elder, n.unknownItem, Vector3(0, 0, 10))},
                     {"an unknown crossbow", Args(n.cheat, n.unknownItem, Vector3(0, 0, 10))},
                     {"a velocity NaN", Args(n.cheat, n.unknownItem, Vector3(kNaN, 0, 0))},
                     {"a velocity 3e38", Args(n.cheat, n.unknownItem, Vector3(kHuge, 0, 0))}};
         }},
        {"PlayerTaskController.CmdBreakDoor", [](const Names&) { return Args(std::string("Door 1"), Vector3(0, 0, 1)); },
         [](const Names&) -> std::vector<Forgery> {
             return {{"server-only", Args(std::string("Door 1"), Vector3(0, 0, 1))},
                     {"server-only, infinite push", Args(std::string("Door 1"), Vector3(kInf, 0, 0))}};
         }},

        // The item manager's relays.
        {"ItemManagerScript.CmdUnPinOnClientJoin", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"server-only", {}}}; }},
        {"ItemManagerScript.CmdCheckIfEveryoneSpawned", NoArgs, None},
        {"ItemManagerScript.CmdEnableDementiaMedication", NoArgs, None},
        {"ItemManagerScript.CmdCallLimbDetectionFunction",
         [](const Names& n) { return Args(n.cheat, std::string("LimbStuck"), std::string("head")); },
         [](const Names& n) -> std::vector<Forgery> {
             // "LimbStuck" on "head" is the well-formed report. The entries replace the player,
             // the report or the muscle, so each string the command takes is seen with a bad
             // value.
             return {{"a hard reset of another player", Args(n.elder, std::string("HardReset"), std::string())},
                     {"an unknown player", Args(std::string("Player 999"), std::string("LimbStuck"), std::string("head"))},
                     {"a muscle the player does not have", Args(n.elder, std::string("LimbStuck"), std::string("tail"))},
                     {"an unknown report", Args(n.cheat, std::string("Fix"), std::string("head"))},
                     {"a newline in the parameter", Args(n.cheat, n.newline, std::string("head"))},
                     {"an oversized muscle id", Args(n.cheat, std::string("LimbStuck"), n.big)}};
         }},
        {"ItemManagerScript.CmdOnItemCollected", [](const Names& n) { return Args(n.pill); },
         [](const Names& n) -> std::vector<Forgery> {
             // Unlike the task controller's command of the same name, this one carries no role
             // argument, so there is no claimed role to compare and the sender itself has to be
             // judged.
             return {{"the elder's collection from a toddler", Args(n.pill)},
                     {"the elder's collection twice in one packet", Args(n.pill), Target::Own, 2},
                     {"a toddler item", Args(n.toy)},
                     {"an unknown item", Args(n.unknownTask)},
                     {"a newline in the item id", Args(n.newline)}};
         }},
        {"ItemManagerScript.CmdCallTaskFunctionOnServer", [](const Names& n) { return Args(int32_t(0), n.pill); },
         [](const Names& n) -> std::vector<Forgery> {
             // The first two indexes are in range, which leaves the sender's role as the reason
             // for refusal; 7 is out of range as well.
             return {{"the elder's task function from a toddler", Args(int32_t(0), n.pill)},
                     {"index 1 from a toddler", Args(int32_t(1), n.pill)},
                     {"an index out of range", Args(int32_t(7), n.pill)},
                     {"a newline in the item id", Args(int32_t(0), n.newline)}};
         }},
        {"ItemManagerScript.CmdSetAuthorityForAllTaskObjects", [](const Names&) { return Args(std::string("Toddler")); },
         [](const Names&) -> std::vector<Forgery> {
             return {{"server-only, own role", Args(std::string("Toddler"))},
                     {"server-only, the elder's role", Args(std::string("Vorla"))}};
         }},
        {"ItemManagerScript.CmdVorlaUpdateHealthBar", [](const Names& n) { return Args(50.0f, 10.0f, false, n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             // The second entry repeats the honest arguments and is refused for the role. The last
             // two also name the cheat itself, so the bad numbers are not hidden behind a wrong
             // player id.
             return {{"the elder's bar", Args(50.0f, 10.0f, false, n.elder)},
                     {"a toddler's health (the other role)", Args(50.0f, 10.0f, false, n.cheat)},
                     {"health 3e38", Args(kHuge, 0.0f, true, n.cheat)},
                     {"health NaN", Args(kNaN, kNaN, true, n.cheat)}};
         }},
        {"ItemManagerScript.CmdDestroyObject", [](const Names& n) { return Args(n.unknownItem); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"an unknown item", Args(n.unknownItem)},
                     {"the elder's task object", Args(n.pill)},
                     {"a newline in the item id", Args(n.newline)}};
         }},
        {"ItemManagerScript.CmdIsParticleEnabled", [](const Names& n) { return Args(true, n.unknownItem); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"an unknown weapon", Args(true, n.unknownItem)}, {"a task object", Args(true, n.toy)},
                     {"an oversized item id", Args(true, n.big)}};
         }},
        {"ItemManagerScript.CmdSetFireExtinguisherParticleState", [](const Names& n) { return Args(true, n.unknownItem); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"an unknown extinguisher", Args(true, n.unknownItem)}, {"a newline in the item id", Args(true, n.newline)}};
         }},
        {"ItemManagerScript.CmdSyncAnimationEffect", [](const Names& n) { return Args(std::string("OnFire"), 3.0f, n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             // "OnFire" for 3 seconds is the plain case that most entries alter in one place. The
             // duration is tried as huge, NaN, infinite and negative because each gets past a
             // different simple check: -5 is below any upper limit, while NaN is neither below
             // zero nor above a limit.
             return {{"the elder's taser from a toddler", Args(std::string("IsTased"), 3.0f, n.elder)},
                     {"the elder's spray on a toddler", Args(std::string("IsMaced"), 3.0f, n.host)},
                     {"duration 3e38", Args(std::string("OnFire"), kHuge, n.elder)},
                     {"duration NaN", Args(std::string("OnFire"), kNaN, n.elder)},
                     {"duration infinite", Args(std::string("OnFire"), kInf, n.elder)},
                     {"a negative duration", Args(std::string("OnFire"), -5.0f, n.elder)},
                     {"a 30,000-byte effect name", Args(n.big, 3.0f, n.elder)},
                     {"a newline in the effect name", Args(n.newline, 3.0f, n.elder)},
                     {"an effect nobody has", Args(std::string("Dance"), 3.0f, n.elder)},
                     {"an unknown player", Args(std::string("OnFire"), 3.0f, std::string("Player 999"))},
                     {"a newline in the player id", Args(std::string("OnFire"), 3.0f, n.newline)}};
         }},

        // The elder's hit points: only her own client may send, and it only echoes the server's values.
        {"HealthScript.CmdUpdateHealthUI", [](const Names& n) { return Args(50.0f, 10.0f, false, n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"health 3e38", Args(kHuge, 0.0f, true, n.elder)}, {"health NaN", Args(kNaN, 0.0f, true, n.elder)}};
         }},
        {"HealthScript.CmdAddHealth", [](const Names& n) { return Args(25.0f, std::string(""), n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"a heal of 3e38", Args(kHuge, std::string(""), n.elder)},
                     {"a heal of NaN", Args(kNaN, std::string(""), n.elder)}};
         }},
        {"HealthScript.CmdOnDeath", NoArgs, None},
        // Knock-outs: the server decides them.
        {"ConsciousScript.CmdOnConcussed", [](const Names&) { return Args(5.0f); },
         [](const Names&) -> std::vector<Forgery> {
             // The plain 5 seconds come first to show that the refusal does not depend on a
             // strange number.
             return {{"a 5 s knock-out", Args(5.0f)},
                     {"a knock-out of NaN", Args(kNaN)},
                     {"an infinite knock-out", Args(kInf)},
                     {"a negative knock-out", Args(-5.0f)}};
         }},

        // The level and its task sequencers: the server owns them.
        {"LevelManager.CmdEnablePlayers", NoArgs, None},
        {"LevelManager.CmdVorlaWon", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the elder's win", {}}}; }},
        {"LevelManager.CmdToddlerWon", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the toddlers' win", {}}}; }},
        {"LevelManager.CmdOnVorlaCompletedTask", [](const Names&) { return Args(int32_t(0)); },
         [](const Names&) -> std::vector<Forgery> { return {{"a task out of range", Args(int32_t(-7))}}; }},
        {"LevelManager.CmdOnTaskComplete", NoArgs, None},
        {"LevelManager.CmdSetClientServerTime", NoArgs, None},
        {"VorlaTaskManager.CmdStartMainTask", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the elder's task again", {}}}; }},
        {"VorlaTaskManager.CmdRemoveTaskObject", [](const Names& n) { return Args(n.pill); }, None},
    };
}

// The built-in rows come first, then those of the registered sources. A command may appear in
// several rows; they are kept apart and all of them run.
std::vector<Row> Table() {
    std::vector<Row> rows = OwnRows();
    // Each source builds a fresh vector that lives as long as the inner loop, so its rows can be
    // moved out instead of copied.
    for (RowSource source : RowSources())
        for (Row& row : source()) rows.push_back(std::move(row));
    return rows;
}

// The lookup depends on which world is current, so it has to run inside On for the peer in
// question.
ItemManagerScript* Local(OnlineMatch& m, int i) {
    return m.On(i, [] { return GameManager::FindLocalPlayer(); });
}

// Six decimals are printed. As text, NaN equals NaN, which a comparison of floats would deny, so
// two snapshots holding the same NaN still match and one that has turned NaN stands out.
std::string Num(float v) { return std::to_string(v); }

// What a forgery may not change on a peer, written out as text.
std::string Snapshot(OnlineMatch& m, int i) {
    // On makes peer i's world current for the whole lambda, so the static lists and manager
    // instances below are that peer's and not the host's.
    return m.On(i, [&] {
        std::string s;
        for (const auto& e : GameManager::taskObjects()) {
            s += "task " + e.key;
            if (GameObject* go = e.value.get()) {
                // A destroyed object stays listed until its deferred destroy, so the pending state
                // is written out too. Otherwise a removal that has just begun would look like no
                // change.
                s += go->destroyPending() ? " going" : "";
                if (Transform* audio = go->transform()->Find("AudioSource"))
                    if (auto* source = audio->gameObject()->GetComponent<AudioSource>())
                        s += source->isPlaying() ? " playing" : "";
            }
            s += "\n";
        }
        for (const auto& e : GameManager::playersList()) {
            ItemManagerScript* p = e.value.get();
            // An entry without a live player adds no line, so a player that disappears still makes
            // the two texts differ.
            if (!p) continue;
            // The parts that follow are optional: a component the player lacks adds no text. The
            // same code therefore serves the elder and the toddlers, and a component that is added
            // or removed also shows.
            s += "player " + e.key + " " + p->gameObject()->tag();
            if (auto* grab = p->GetComponent<GrabToddlerScript>())
                s += " insanity " + std::to_string(grab->InsanityBegun()) + " grab " + std::to_string(grab->isEnabled);
            if (auto* roids = p->GetComponent<SteroidGrabScript>()) s += " roids " + std::to_string(roids->RoidsActive());
            if (auto* kick = p->GetComponent<VorlaKickingScript>()) s += " kick " + std::to_string(kick->enabled());
            s += " regen " + Num(p->energyRegen);
            if (auto* fall = dynamic_cast<FallAnimationController*>(p->fallAnimController.get()))
                if (PuppetFallBehaviour* behaviour = fall->FallBehaviour())
                    s += " fall '" + behaviour->stateName + "' " + std::to_string(behaviour->isActive());
            if (auto* health = p->GetComponent<HealthScript>())
                s += " health " + Num(health->health) + " dead " + std::to_string(health->isDead);
            if (auto* conscious = p->GetComponent<ConsciousScript>()) {
                // A knock-out is looked for in its length and in two balance settings, so one that
                // was applied without its duration being stored would still be seen.
                s += " knock-out " + Num(conscious->KnockOutDuration);
                if (PuppetBalanceBehaviour* balance = conscious->Balance())
                    s += " get-up " + Num(balance->getUpDelay) + " limp " + Num(balance->unpinnedMuscleWeight);
            }
            if (auto* capsule = p->GetComponent<CapsuleCollider>()) s += " capsule " + Num(capsule->height());
            if (auto* mover = p->GetComponent<MyThirdPersonCharacter>()) s += " moves " + std::to_string(mover->enabled());
            if (PlayerTaskController* ptc = p->PTC()) {
                s += " dead " + std::to_string(ptc->isDead);
                // Copying into a std::map sorts the titles by player id, so the order of the
                // source container cannot be mistaken for a change.
                std::map<std::string, std::string> titles(ptc->playersIDAndPlayersSteamAlias.begin(),
                                                          ptc->playersIDAndPlayersSteamAlias.end());
                for (const auto& [id, alias] : titles) s += " title " + id + "=" + alias;
            }
            for (Transform* t : p->gameObject()->GetComponentsInChildren<Transform>(true)) {
                const std::string& name = t->gameObject()->name();
                // Matched by name because the skin sets are plain child objects of the player. The
                // indexes of the active children are written, so a change from the first skin to
                // the third turns "skin 0" into "skin 2", and two skins showing at once give two
                // numbers.
                if (name != "ToddlerHeadSkins(Clone)" && name != "VorlaHeadSkins(Clone)") continue;
                s += " skin";
                for (int c = 0; c < t->childCount(); ++c)
                    if (t->GetChild(c)->gameObject()->activeSelf()) s += " " + std::to_string(c);
            }
            s += "\n";
        }
        // The casts give both managers the common base type that the braced list needs. An
        // instance can be null, in which case it is skipped.
        for (TaskSequencer* seq : {static_cast<TaskSequencer*>(VorlaTaskManager::instance()),
                                   static_cast<TaskSequencer*>(ToddlerTaskManager::instance())}) {
            if (!seq) continue;
            s += seq->typeName() + " at " + std::to_string(seq->CurrentTaskIndex);
            // Only pick-up tasks have counts. They print as collected/needed, so one item taken
            // for a two-item task turns " 0/2" into " 1/2".
            for (ITaskInterface* task : seq->TaskList())
                if (auto* pick = task->TaskObject()->GetComponent<PickUpItemsTask>())
                    s += " " + std::to_string(pick->currentCollectedTaskObjects) + "/" +
                         std::to_string(pick->amountOfItemsToCollect);
            s += "\n";
        }
        // The cast gives null for a level manager of another class, and the snapshot then has no
        // line for level events.
        if (auto* level = dynamic_cast<Level3Script*>(LevelManager::instance()))
            s += "level events " + std::to_string(level->vorlaLevelSpecificIndex) + " released " + std::to_string(level->released()) + "\n";
        // A chat line already waiting for its destroy is left out. If it were written, its removal
        // between the two snapshots would look like the work of the forgery.
        if (ChatManager* chat = ChatManager::instance())
            if (GameObject* holder = chat->TextHolder())
                for (Transform* line : holder->transform()->children())
                    if (Text* t = line->GetComponent<Text>(); t && !line->gameObject()->destroyPending())
                        s += "chat " + t->text + "\n";
        if (NetworkController* nc = NetworkController::instance())
            if (Transform* canvas = nc->transform()->Find("LevelCanvas"))
                for (Text* t : canvas->gameObject()->GetComponentsInChildren<Text>(true)) {
                    const std::string& name = t->gameObject()->name();
                    // A text counts if it is a health title itself or sits directly under
                    // "TaskProgress". Other canvas texts are left out, so they may change without
                    // failing a row.
                    if (name == "HealthTitleText" || t->transform()->parent()->gameObject()->name() == "TaskProgress")
                        s += "ui " + name + " " + t->text + "\n";
                }
        // The stored index is written apart from the visible skin above, because a forged index
        // could be kept here without being shown yet.
        for (const auto& [id, index] : PlayerTaskController::headSkins().playersList)
            s += "stored skin " + id + " " + std::to_string(index) + "\n";
        // One line for each network object catches spawns, removals and handed-over authority,
        // even for objects that no other part of the snapshot knows. The lines follow the order of
        // objects(), so that order has to stay put between two snapshots.
        for (NetIdentity* id : Net::System().objects())
            s += "object " + std::to_string(id->netId()) + " " + id->gameObject()->name() + " authority " +
                 std::to_string(id->hasAuthority()) + "\n";
        // The registered sources run last and still inside On, so they read the same peer's world.
        for (SnapshotSource source : SnapshotSources()) s += source(m, i);
        return s;
    });
}

// Frames of one type in each packet `peer` sent from record `from` on.
std::vector<int> FramesPerPacket(OnlineMatch& m, int peer, size_t from, uint16_t type) {
    // The packet list grows through the whole match. Callers note its size before they act and
    // pass it as `from`, which leaves out everything sent earlier.
    std::vector<PacketRecord> sent = m.mp.SentBy(peer);
    std::vector<int> out;
    for (size_t k = from; k < sent.size(); ++k) {
        FrameReader r(sent[k].bytes.data(), sent[k].bytes.size());
        uint16_t t;
        const uint8_t* body;
        size_t size;
        int n = 0;
        // One packet can carry several frames. A packet with two commands and a remote call adds 2
        // when asked for commands, and one without the type adds 0, so the result keeps one entry
        // per packet.
        while (r.Next(t, body, size))
            if (t == type) ++n;
        out.push_back(n);
    }
    return out;
}

int Sum(const std::vector<int>& v) {
    int n = 0;
    for (int x : v) n += x;
    return n;
}

int Refusals(const Log& log, size_t from) {
    int n = 0;
    // Any line above or beside Info counts, whatever its text, so an unrelated warning in the same
    // span would count as a refusal too.
    for (size_t k = from; k < log.lines().size(); ++k)
        if (log.lines()[k].level != LogLevel::Info) ++n;
    return n;
}

// A raw newline or carriage return lets a client's text pass for a separate log entry, and the
// escape character 0x1b starts a terminal control sequence. Just the stored text is searched, so
// an id that was logged with these characters replaced passes.
bool BrokenLine(const Log& log, size_t from) {
    for (size_t k = from; k < log.lines().size(); ++k)
        if (log.lines()[k].text.find_first_of("\n\r\x1b") != std::string::npos) return true;
    return false;
}

// A match released for everyone, with the names and network ids the rows use.
struct CheatMatch {
    OnlineMatch m{{"0", "1", "0"}};
    Names names;
    // A pointer to a connection of the host's session, not owned here. TargetOf compares object
    // owners with it, and Forge reads its drop counter.
    NetConnection* cheatOnServer = nullptr;  // the cheat's connection, server side

    // Failure is reported by the return value, and the tests assert on it. False means that the
    // match did not start, that it was not released within 800 steps, or that a toy, a pill or the
    // cheat's connection was not found.
    bool Start() {
        m.level = "MatchTestLevel";
        if (!m.Run(3)) return false;
        bool released = m.mp.StepUntil(
            [&] {
                // All three peers must report the release, not just the host. A client still on
                // its way into the match would go on changing, and those changes would be blamed
                // on the first forgeries.
                for (int i = 0; i < 3; ++i) {
                    LevelManager* level = m.On(i, [] { return LevelManager::instance(); });
                    if (!level || !level->released()) return false;
                }
                return true;
            },
            800);
        if (!released) return false;
        m.mp.Step(100);  // the head skins and the elder's task start settle
        // The ragdoll watchdogs' own reports are honest remote calls that would read as a forgery's.
        for (int i = 0; i < 3; ++i)
            m.On(i, [&] {
                // Each peer has its own copy of each player, so the watchdogs are switched off on
                // all copies and not merely on the local player.
                for (const auto& e : GameManager::playersList())
                    if (LimbDetection* watchdog = e.value ? e.value->GetComponent<LimbDetection>() : nullptr)
                        watchdog->SetEnabled(false);
            });
        // A player's object name is also its id: FindPlayerByID is given this name further down.
        // The alias is a separate, displayed name that comes from the online service.
        names.cheat = Local(m, kCheat)->gameObject()->name();
        names.elder = Local(m, kElder)->gameObject()->name();
        names.host = Local(m, kHost)->gameObject()->name();
        names.cheatAlias = m.mp.online(kCheat).GetPersonaName();
        names.toy = FindTaskObject(m, kHost, "Toddler");
        names.pill = FindTaskObject(m, kHost, "Vorla");
        // The sources run after the fixed names are set, so they can use them. They may also act
        // on the match, as the pan's pick-up does, and must let their changes settle before they
        // return.
        for (NameSource source : NameSources()) source(m, names);
        // Looked up on the host, where the player object knows which client connection it belongs
        // to.
        cheatOnServer = m.On(kHost, [&] { return GameManager::FindPlayerByID(names.cheat)->connectionToClient(); });
        return !names.toy.empty() && !names.pill.empty() && cheatOnServer;
    }

    // The network id of an object carrying `owner`'s class: the cheat's own, or one it does not own.
    uint32_t TargetOf(const TypeInfo* owner, Target target) {
        // Ownership is judged in the host's world, since the connection pointer it is compared
        // with belongs to the host.
        return m.On(kHost, [&] {
            uint32_t fallback = 0;
            for (NetIdentity* id : Net::System().objects()) {
                bool carries = false;
                // IsA also accepts derived classes, so a command declared in a base class finds
                // objects that carry a subclass.
                for (const auto& c : id->gameObject()->components())
                    if (c->typeInfo() && c->typeInfo()->IsA(owner)) carries = true;
                if (!carries) continue;
                bool own = id->connectionToClient() == cheatOnServer;
                // The first object with the wanted ownership wins. One with the opposite ownership
                // is remembered in case none fits: the cheat owns no task sequencer, so
                // Target::Own on a sequencer's command yields the sequencer itself, and the call
                // then fails on ownership too.
                if (own == (target == Target::Own)) return id->netId();
                if (!fallback) fallback = id->netId();
            }
            // Zero means that nothing was found, which relies on network objects having ids other
            // than 0.
            if (fallback) return fallback;
            // No object has the class: the command goes to a player object, which has no such call.
            const std::string& who = target == Target::Own ? names.cheat : names.elder;
            return GameManager::FindPlayerByID(who)->netId();
        });
    }

    // The frame is written by hand as call id, object id and argument bytes, and goes straight to
    // the client's connection. That is what allows wrong objects, surplus bytes and short
    // arguments, which a typed SendCommand call would not produce.
    void SendRaw(const NetCallInfo& call, uint32_t netId, const std::vector<uint8_t>& args, int copies) {
        NetWriter w;
        w.WritePacked(call.id);
        w.WritePacked(netId);
        w.WriteBytes(args.data(), args.size());
        m.On(kCheat, [&] {
            NetConnection* conn = Net::System().client()->connection();
            // The copies leave within one On call with no step between them, so that they can
            // share a packet. Whether they did is checked afterwards in Forge.
            for (int k = 0; k < copies; ++k) conn->Send(NetMsg::Command, w, call.channel);
        });
    }

    // The first three flags are bad when true, the next two when false. A forgery counts as
    // accepted if it changed state, caused a remote call or broke a log line. onePacket starts
    // true because a single copy has nothing to prove.
    struct Outcome {
        bool changed = false;
        bool broadcast = false;
        bool brokenLine = false;
        bool logged = false;
        bool onePacket = true;
        std::string diff;
    };

    // Sends one forgery and measures what follows. The snapshots, packet counts, log lengths and
    // drop counter are all taken before the send, and everything afterwards is judged against
    // them. Taken later, they would already contain the effect.
    Outcome Forge(const NetCallInfo& call, uint32_t netId, const std::vector<uint8_t>& args, int copies) {
        std::string before[3];
        for (int i = 0; i < 3; ++i) before[i] = Snapshot(m, i);
        size_t hostPackets = m.mp.SentBy(kHost).size();
        size_t cheatPackets = m.mp.SentBy(kCheat).size();
        size_t lines[3];
        for (int i = 0; i < 3; ++i) lines[i] = m.log(i).lines().size();
        uint64_t drops = cheatOnServer->drops.total;
        SendRaw(call, netId, args, copies);
        // The steps have to cover the way to the host and an answer back to the clients. An effect
        // that took longer would be missed here and could be blamed on the next forgery.
        m.mp.Step(4);
        Outcome o;
        for (int i = 0; i < 3; ++i) {
            std::string after = Snapshot(m, i);
            if (after != before[i]) {
                o.changed = true;
                o.diff += "peer " + std::to_string(i) + " before:\n" + before[i] + "after:\n" + after;
            }
            // All three logs are searched, because forged text that was passed on could break a
            // line on a client and not on the host.
            o.brokenLine |= BrokenLine(m.log(i), lines[i]);
        }
        // Remote calls come from the server, so the host's packets are enough. A single one in the
        // span counts, even if no snapshot shows an effect.
        o.broadcast = Sum(FramesPerPacket(m, kHost, hostPackets, NetMsg::Rpc)) != 0;
        // Either sign is enough: a line other than Info in the host's log, or a rise in the
        // connection's drop counter. A call counted as dropped without a line of its own is thus
        // still accounted for.
        o.logged = Refusals(m.log(kHost), lines[kHost]) > 0 || cheatOnServer->drops.total > drops;
        if (copies > 1) {
            std::vector<int> frames = FramesPerPacket(m, kCheat, cheatPackets, NetMsg::Command);
            // One packet must hold exactly the number of copies. For two copies, counts of 0 and 2
            // pass, while 1 and 1 fail, because the second copy would then arrive in a packet of
            // its own and the case would not be tested.
            o.onePacket = std::find(frames.begin(), frames.end(), copies) != frames.end();
        }
        return o;
    }
};

// First the names of the rows and of the registered commands are compared in both directions, then
// all forgeries run one after another in a single match. Each takes its own baseline, so an
// accepted one is reported once, but its effect stays in the match for those that follow.
TEST(CheatTable, EveryRegisteredCommandForgedFromAClientIsRefusedAndChangesNothing) {
    CheatMatch match;
    ASSERT_TRUE(match.Start());
    OnlineMatch& m = match.m;

    // A quiet match sends no remote calls on its own: any that follows a forgery came from it.
    size_t quiet = m.mp.SentBy(kHost).size();
    m.mp.Step(60);
    // An assertion that ends the test, since with background remote calls the broadcast check
    // would mean nothing.
    ASSERT_EQ(Sum(FramesPerPacket(m, kHost, quiet, NetMsg::Rpc)), 0);

    // The list is read from the host's type registry, so a newly registered command appears here
    // by itself and fails until it has a row. The key has the form "Class.Command", the same as
    // Row::command.
    std::map<std::string, const NetCallInfo*> registered;
    for (const auto& t : match.m.world(kHost).types().all())
        if (const NetClassInfo* info = OwnNetClassInfo(t.get()))
            for (const auto& call : info->calls)
                if (call->kind == NetCallKind::Command) registered[t->name + "." + call->name] = call.get();
    std::set<std::string> rowed;
    const std::vector<Row> table = Table();
    for (const Row& row : table) rowed.insert(row.command);
    for (const auto& [name, call] : registered)
        EXPECT_TRUE(rowed.count(name)) << "registered command " << name << " has no row in the cheat table";
    // The opposite direction catches a misspelt or renamed row, which would otherwise be passed
    // over in silence.
    for (const std::string& name : rowed) EXPECT_TRUE(registered.count(name)) << "row " << name << " is no command";

    int tried = 0;
    int accepted = 0;
    for (const Row& row : table) {
        auto it = registered.find(row.command);
        // Such a row has already failed the expectation above, which does not end the test.
        // Without a registered call there is no id or channel to send it with.
        if (it == registered.end()) continue;
        const NetCallInfo& call = *it->second;
        std::vector<uint8_t> honest = row.honest(match.names);
        std::vector<Forgery> forgeries = row.forged(match.names);
        // Every command, whatever its arguments: on an object the cheat does not own, with bytes after its
        // arguments, and cut short.
        forgeries.push_back({"on an object the client does not own", honest, Target::Other});
        // A copy with one extra zero byte. A reader that stops after the last argument would not
        // notice it, so the server has to check that the arguments use up the whole frame.
        // `honest` itself stays as it is for the cut below.
        std::vector<uint8_t> trailing = honest;
        trailing.push_back(0);
        forgeries.push_back({"a trailing byte after its arguments", trailing});
        // A command without arguments has nothing to cut, and end() - 1 on an empty vector is
        // undefined.
        if (!honest.empty())
            forgeries.push_back({"its arguments cut short", std::vector<uint8_t>(honest.begin(), honest.end() - 1)});
        for (const Forgery& f : forgeries) {
            ++tried;
            // The target is chosen from the class that declares the command and the ownership the
            // entry asks for, not from the row.
            uint32_t netId = match.TargetOf(call.owner, f.target);
            CheatMatch::Outcome o = match.Forge(call, netId, f.args, f.copies);
            std::string what = row.command + ", " + f.what;
            EXPECT_TRUE(o.onePacket) << what << ": the copies did not travel in one packet";
            EXPECT_TRUE(o.logged) << what << ": refused without a log line on the server";
            // Reported without stopping, so that one run lists all accepted forgeries with their
            // before and after texts. Each counts once, even if it shows more than one of the
            // three signs.
            if (o.changed || o.broadcast || o.brokenLine) {
                ++accepted;
                ADD_FAILURE() << what << " was accepted:" << (o.broadcast ? " the server sent a remote call;" : "")
                              << (o.brokenLine ? " a log line holds a control character;" : "") << "\n"
                              << o.diff;
            }
        }
    }
    std::cout << "cheat table: " << tried << " forgeries tried, " << accepted << " accepted\n";
    EXPECT_EQ(accepted, 0);

    // The cheat's link is still up and its honest chat still reaches everyone.
    m.On(kCheat, [&] { Local(m, kCheat)->PTC()->SendText(match.names.cheatAlias, "still here"); });
    m.mp.Step(4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m.On(i, [] {
            // The first child of the holder is the one examined, so the new line has to be in that
            // place on each peer. The count is tested first because an empty chat has no child to
            // read.
            GameObject* holder = ChatManager::instance()->TextHolder();
            return holder->transform()->childCount() > 0 &&
                   holder->transform()->GetChild(0)->GetComponent<Text>()->text.find("still here") != std::string::npos;
        })) << "peer " << i;
}

// Work a client may do once, sent twice in one packet: the first counts, the second is refused with a log
// line, although the item stays registered until its deferred destroy at the end of the frame.
TEST(CheatTable, TheSameWorkTwiceInOnePacketCountsOnce) {
    // A match of its own, because here the first copy is meant to be accepted and to change the
    // game, which the table's match must not see.
    CheatMatch match;
    ASSERT_TRUE(match.Start());
    OnlineMatch& m = match.m;
    const TypeInfo* ptc = m.world(kHost).types().Find<PlayerTaskController>();
    // The result is dereferenced as it comes, so the names passed in have to be those of
    // registered commands.
    auto call = [&](const char* name) { return FindNetCall(ptc, NetCallKind::Command, name); };
    uint32_t own = match.TargetOf(ptc, Target::Own);
    auto collected = [&] {
        return m.On(kHost, [] {
            // Reads the host's count for the front task of the toddlers' list, which has to be a
            // pick-up task. The host's value is the one that decides.
            return ToddlerTaskManager::instance()->TaskList().front()->TaskObject()->GetComponent<PickUpItemsTask>()
                ->currentCollectedTaskObjects;
        });
    };

    // A collection: the two-item task counts one item.
    std::string toy = match.names.toy;
    // Taken again here because Forge keeps its own baseline to itself and reports just whether
    // there was a refusal, not how many.
    size_t hostLines = m.log(kHost).lines().size();
    // The changed and broadcast flags of the outcome are not looked at: the first copy does honest
    // work, so both may be set.
    CheatMatch::Outcome o = match.Forge(*call("CmdOnItemCollected"), own, Args(toy, std::string("Toddler")), 2);
    EXPECT_TRUE(o.onePacket);
    // Two would mean that both copies were counted, and one toy would have finished the two-item
    // task.
    EXPECT_EQ(collected(), 1);
    // Exactly one: zero would mean the second copy passed unnoticed, two that the first was
    // refused as well.
    EXPECT_EQ(Refusals(m.log(kHost), hostLines), 1);
    EXPECT_TRUE(m.log(kHost).Contains("is collected already"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m.On(i, [&] { return GameManager::Contains(GameManager::taskObjects(), toy); })) << "peer " << i;

    // A task item's function: it runs once, the second finds the item used up.
    std::string other = FindTaskObject(m, kHost, "Toddler");
    // The first toy has left the list on all peers, as just checked, so this lookup gives a
    // different item. An empty id would mean that no toddler item is left to try.
    ASSERT_FALSE(other.empty());
    // Counted from here so that the remote calls of the collection above stay out. If both copies
    // ran the item's function, the sum below would be 4 instead of 2.
    size_t hostPackets = m.mp.SentBy(kHost).size();
    hostLines = m.log(kHost).lines().size();
    o = match.Forge(*call("CmdCallTaskItemSpecificFunction"), own, Args(other, std::string("DropCookies")), 2);
    EXPECT_TRUE(o.onePacket);
    // One remote call to each of the two remote peers.
    EXPECT_EQ(Sum(FramesPerPacket(m, kHost, hostPackets, NetMsg::Rpc)), 2);
    EXPECT_TRUE(m.log(kHost).Contains("is used up already"));
    EXPECT_EQ(Refusals(m.log(kHost), hostLines), 1);
    // Running an item's function is not a collection, so the count stays where the first part left
    // it.
    EXPECT_EQ(collected(), 1);
}

}  // namespace

namespace cheat {
// The vector is built on the first call. Registering objects in other files may be constructed
// earlier than anything in this one, and they still find a finished vector to add to.
std::vector<RowSource>& RowSources() {
    static std::vector<RowSource> sources;
    return sources;
}
// The order of static construction between files is not fixed, so a name source must not count on
// another one having run before it.
std::vector<NameSource>& NameSources() {
    static std::vector<NameSource> sources;
    return sources;
}
// The order of the sources stays the same for the whole run, so the texts before and after a
// forgery line up part by part.
std::vector<SnapshotSource>& SnapshotSources() {
    static std::vector<SnapshotSource> sources;
    return sources;
}
}  // namespace cheat
}  // namespace kw
