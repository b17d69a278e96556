/*
 * Carries what a player does to the server and brings the outcome back to the peers. A plain
 * method sends a command; on the server the command checks its texts, the sender's role and the
 * named objects, then calls a manager or item there, or sends a remote call that applies the
 * result on each peer. Players and items travel as names and are looked up in GameManager's lists
 * on arrival, so a peer without the object usually does nothing. The checks built on
 * FromRemoteClient bind remote clients only: the host's own player and the server's own calls pass
 * them.
 */
#include "online/PlayerTaskController.h"

#include <algorithm>
#include <cmath>

#include "online/ItemManagerScript.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/GameManager.h"
#include "game/IInsanityLevel.h"
#include "game/IPowerUp.h"
#include "game/IInteractables.h"
#include "online/MatchFlow.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkConnection.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/render/Renderer.h"
#include "platform/scene/SceneLoader.h"
#include "platform/steam/OnlineService.h"
#include "online/SkinEventListener.h"
#include "online/SkinScript.h"
#include "online/SpectateScript.h"
#include "game/ICharacterParts.h"
#include "game/IHoldable.h"
#include "game/IRelayItems.h"
#include "game/IShootable.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/render/Camera.h"

namespace kw {

namespace {
// A chat message equal to this string is a system line. CmdSendText compares the whole message
// with it, refuses it from a remote client and otherwise leaves the name that came with it
// unchanged.
const char* kSystemLine = "1072972-01987";
}

// Commands, remote calls and delayed calls are started by these strings elsewhere in the code, as
// in SendCommand("CmdBreakDoor"). A name changed here or there alone is no longer found, and
// nothing at build time points it out.
void PlayerTaskController::Reflect(TypeBuilder<PlayerTaskController>& t) {
    t.Field("maxTextLength", &PlayerTaskController::maxTextLength);
    t.Field("maxBoltSpeed", &PlayerTaskController::maxBoltSpeed);
    t.Field("dollItemTolerance", &PlayerTaskController::dollItemTolerance);
    t.Field("spectateMaxDistance", &PlayerTaskController::spectateMaxDistance);
    t.Field("enableTaskObjectsDelay", &PlayerTaskController::enableTaskObjectsDelay);
    t.Field("headSkinRetryDelay", &PlayerTaskController::headSkinRetryDelay);
    t.Field("toddlerHeadSkinScale", &PlayerTaskController::toddlerHeadSkinScale);
    t.Field("vorlaHeadSkinScale", &PlayerTaskController::vorlaHeadSkinScale);
    t.Method("EnableTaskObjects", &PlayerTaskController::EnableTaskObjects);
    t.Method("StorePlayersHeadSkinIndex", &PlayerTaskController::StorePlayersHeadSkinIndex);
    t.Method("ActivateRoidsOnVorlies", &PlayerTaskController::ActivateRoidsOnVorlies);
    t.Method("CallLevelSpecificFunction", &PlayerTaskController::CallLevelSpecificFunction);
    t.Method("OnPlayerKilled", &PlayerTaskController::OnPlayerKilled);
    NetTypeBuilder<PlayerTaskController> n(t);
    n.Command("CmdSendText", &PlayerTaskController::CmdSendText);
    n.Command("CmdAskForHPBarNames", &PlayerTaskController::CmdAskForHPBarNames);
    n.Command("CmdStoreVorlaPlayerIDAndSteamAliasForHPBars",
              &PlayerTaskController::CmdStoreVorlaPlayerIDAndSteamAliasForHPBars);
    n.Command("CmdStorePlayersHeadSkinIndex", &PlayerTaskController::CmdStorePlayersHeadSkinIndex);
    n.Command("CmdEnableTaskObjects", &PlayerTaskController::CmdEnableTaskObjects);
    n.Command("CmdOnItemCollected", &PlayerTaskController::CmdOnItemCollected);
    n.Command("CmdStartNextTask", &PlayerTaskController::CmdStartNextTask);
    n.Command("CmdSyncTaskAudio", &PlayerTaskController::CmdSyncTaskAudio);
    n.Command("CmdCallLevelSpecificFunction", &PlayerTaskController::CmdCallLevelSpecificFunction);
    n.Command("CmdCallTaskItemSpecificFunction", &PlayerTaskController::CmdCallTaskItemSpecificFunction);
    n.Command("CmdStartInsanity", &PlayerTaskController::CmdStartInsanity);
    n.Command("CmdCopsShootVorla", &PlayerTaskController::CmdCopsShootVorla);
    n.Command("CmdPickUpItem", &PlayerTaskController::CmdPickUpItem);
    n.Command("CmdPickUpCookingTray", &PlayerTaskController::CmdPickUpCookingTray);
    n.Command("CmdPickUpBuffForPlayer", &PlayerTaskController::CmdPickUpBuffForPlayer);
    n.Command("CmdOnTaskCompleted", &PlayerTaskController::CmdOnTaskCompleted);
    n.Command("CmdActivateRoidsOnVorlies", &PlayerTaskController::CmdActivateRoidsOnVorlies);
    n.Command("CmdUpdateAmountOfToddlersLeftUI", &PlayerTaskController::CmdUpdateAmountOfToddlersLeftUI);
    n.Command("CmdDealDamageToVorla", &PlayerTaskController::CmdDealDamageToVorla);
    n.Command("CmdHealVorla", &PlayerTaskController::CmdHealVorla);
    n.Command("CmdSpawnRandomItem", &PlayerTaskController::CmdSpawnRandomItem);
    n.Command("CmdSyncTasksForJoinedPlayer", &PlayerTaskController::CmdSyncTasksForJoinedPlayer);
    n.Command("CmdChooseTaskEnding", &PlayerTaskController::CmdChooseTaskEnding);
    n.Command("CmdShootCrossbowBolt", &PlayerTaskController::CmdShootCrossbowBolt);
    n.Command("CmdBreakDoor", &PlayerTaskController::CmdBreakDoor);
    n.Rpc("RpcSendText", &PlayerTaskController::RpcSendText);
    n.Rpc("RpcSetHealthBarName", &PlayerTaskController::RpcSetHealthBarName);
    n.Rpc("RpcSyncHeadSkins", &PlayerTaskController::RpcSyncHeadSkins);
    n.Rpc("RpcEnableTaskObjects", &PlayerTaskController::RpcEnableTaskObjects);
    n.Rpc("RpcPickUpLantern", &PlayerTaskController::RpcPickUpLantern);
    n.Rpc("RpcPickUpCookingTray", &PlayerTaskController::RpcPickUpCookingTray);
    n.Rpc("RpcPickUpBuffForPlayer", &PlayerTaskController::RpcPickUpBuffForPlayer);
    n.Rpc("RpcActivateRoidsOnVorlies", &PlayerTaskController::RpcActivateRoidsOnVorlies);
    // Spelled with Rpcd here and in the SendRpc call of CmdUpdateAmountOfToddlersLeftUI; the two
    // have to change together.
    n.Rpc("RpcdUpdateAmountOfToddlersLeftUI", &PlayerTaskController::RpcdUpdateAmountOfToddlersLeftUI);
    n.Rpc("RpcSyncVorlaHP", &PlayerTaskController::RpcSyncVorlaHP);
    n.Rpc("RpcSyncVorlaHeal", &PlayerTaskController::RpcSyncVorlaHeal);
    n.Rpc("RpcShootCrossbowBolt", &PlayerTaskController::RpcShootCrossbowBolt);
    n.Rpc("RpcBreakDoor", &PlayerTaskController::RpcBreakDoor);
}

// One table for the current world, shared by the controllers of all players, which is why the
// server can send every known skin from whichever player's command is running.
PlayerTaskController::HeadSkins& PlayerTaskController::headSkins() { return World::Current()->Static<HeadSkins>(); }

ItemManagerScript* PlayerTaskController::IMS() {
    // Looked up on first use and kept in a handle, and looked up again should the handle have gone
    // empty. The result can still be null, so callers test it.
    if (!ims_) ims_ = GetComponent<ItemManagerScript>();
    return ims_.get();
}

// Nothing of this component is synchronised.
bool PlayerTaskController::OnSerialize(NetWriter&, bool) { return false; }
void PlayerTaskController::OnDeserialize(NetReader&, bool) {}

// The first attempt waits, because the player may not be in the players list yet;
// StorePlayersHeadSkinIndex repeats itself until it is.
void PlayerTaskController::OnStartLocalPlayer() { Invoke("StorePlayersHeadSkinIndex", headSkinRetryDelay); }

void PlayerTaskController::Start() {
    // Runs on a client for each elder's copy there, but not on the host. EnableTaskObjects then
    // drops the copies that are not the local player, so one request per elder's client goes out.
    if (!isServer() && CompareTag("Vorla")) Invoke("EnableTaskObjects", enableTaskObjectsDelay);
}

void PlayerTaskController::OnDisable() {
    if (isServer()) headSkins().playersList.clear();
}

// The connection the running command came in on, not the object's owner: the server also sends commands
// of its own from objects that a client owns (the unpin after a join), and those come from no client.
bool PlayerTaskController::SentByRemoteClient(const NetworkBehaviour* receiver) {
    // Outside a command there is no sender, and the host's own player comes in on the local
    // connection; both give false. The checks that start with this test therefore leave the
    // server's own calls alone.
    NetSystem* net = receiver->world()->FindSystem<NetSystem>();
    NetConnection* sender = net ? net->commandSender() : nullptr;
    return sender && sender != net->server().localConnection();
}

bool PlayerTaskController::CleanText(const Component* receiver, const char* command, const std::string& text,
                                     size_t limit) {
    std::string refused = receiver->typeName() + ": refused " + command + " from " + receiver->gameObject()->name();
    // The limit counts bytes, not letters: a text with letters of two bytes each in UTF-8 reaches
    // a limit of 100 after 50 of them.
    if (text.size() > limit) {
        Debug::LogWarning(refused + ": a text argument of " + std::to_string(text.size()) +
                          " bytes is over the limit of " + std::to_string(limit));
        return false;
    }
    for (char ch : text) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, fall
        // below 0x20 and get names in other scripts refused. As it stands they pass, while tab,
        // line breaks and 0x7F do not.
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            Debug::LogWarning(refused + ": a text argument holds the control character " + std::to_string(c));
            return false;
        }
    }
    return true;
}

int32_t PlayerTaskController::HeadSkinCount(bool vorla) {
    // Counts the children of the set's template without making an instance. A set that cannot be
    // loaded counts as 0, so the range tests of the callers accept no index at all.
    GameObject* set = Resources::Load(vorla ? "SkinPrefabs/VorlaHeadSkins" : "SkinPrefabs/ToddlerHeadSkins");
    return set ? set->transform()->childCount() : 0;
}

bool PlayerTaskController::FromRemoteClient() const { return SentByRemoteClient(this); }

bool PlayerTaskController::NamesOwnRole(const char* command, const std::string& playerTag) const {
    if (!FromRemoteClient() || playerTag == gameObject()->tag()) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": it named a role other than its own '" + gameObject()->tag() + "'");
    return false;
}

bool PlayerTaskController::NamesOwnPlayer(const char* command, const std::string& playerID) const {
    // The object's name serves as the player ID, so one comparison shows whether a client speaks
    // for its own player.
    if (!FromRemoteClient() || playerID == gameObject()->name()) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      " for another player '" + playerID + "'");
    return false;
}

bool PlayerTaskController::OwnRoleTaskItem(const char* command, TaskItem* item, const std::string& itemID) const {
    // Two yes-or-no answers are compared: an elder with an elder's item and a toddler with a
    // toddlers' item both pass, a mix of the two is refused. The item is used without a null test,
    // so callers look it up first.
    if (!FromRemoteClient() || item->IsVorlaTaskObject() == CompareTag("Vorla")) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": task object '" + itemID + "' is not a task of its role '" + gameObject()->tag() + "'");
    return false;
}

bool PlayerTaskController::TextFits(const char* command, const std::string& text) const {
    // A maxTextLength of 0 or less becomes a limit of 0, which lets through the empty text alone.
    // Cast directly, a negative value would turn into a huge limit.
    return CleanText(this, command, text, maxTextLength > 0 ? static_cast<size_t>(maxTextLength) : 0);
}

bool PlayerTaskController::RefusedFromRemote(const char* command) const {
    // Mind the sense: true means stop, unlike the neighbouring checks, where true means go on.
    if (!FromRemoteClient()) return false;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": only the server sends it");
    return true;
}

void PlayerTaskController::EnableTaskObjects() {
    if (!isLocalPlayer()) return;
    SendCommand("CmdEnableTaskObjects");
}

void PlayerTaskController::CmdEnableTaskObjects() {
    if (FromRemoteClient() && !CompareTag("Vorla")) {
        Debug::LogWarning("PlayerTaskController: refused CmdEnableTaskObjects from " + gameObject()->name() +
                          ": only an elder asks for her tasks");
        return;
    }
    // The request is sent out as a remote call, yet RpcEnableTaskObjects returns at once on a peer
    // that is no server. The next task is thus started on the server alone.
    SendRpc("RpcEnableTaskObjects");
}

void PlayerTaskController::RpcEnableTaskObjects() {
    if (!isServer()) return;
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->StartNextTask();
}

// Runs on the peer of the player who handles the object: it settles the pickup there, then reports
// the object by name for the server to count. Items of the other role, and players of neither tag,
// end it without a command.
void PlayerTaskController::HandleTaskObject(const std::string& itemID) {
    GameObject* object = GameManager::GetTaskObject(itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) return;
    ItemManagerScript* ims = IMS();
    if (CompareTag("Vorla")) {
        if (!item->IsVorlaTaskObject()) return;
        // An elder's object with a direct child named Dementia skips PickingUpTaskItem and is
        // collected at once, whatever that method would have answered.
        for (Transform* child : object->transform()->children()) {
            if (child->gameObject()->name() != "Dementia") continue;
            item->DisableItem();
            SendCommand("CmdOnItemCollected", object->name(), std::string("Vorla"));
            return;
        }
    } else if (CompareTag("Toddler")) {
        if (item->IsVorlaTaskObject()) return;
    } else {
        return;
    }
    Transform* camTransform = ims && ims->cam ? ims->cam->transform() : nullptr;
    // Nothing is sent until PickingUpTaskItem answers true. The item is disabled on this peer
    // first, then the server hears of it.
    if (item->PickingUpTaskItem(1.0f, camTransform)) {
        item->DisableItem();
        SendCommand("CmdOnItemCollected", object->name(), gameObject()->tag());
    }
}

void PlayerTaskController::CmdOnItemCollected(const std::string& itemID, const std::string& playerTag) {
    if (!TextFits("CmdOnItemCollected", itemID) || !TextFits("CmdOnItemCollected", playerTag)) return;
    // For a remote client the role comes from its player object and the sent tag is merely
    // compared. A toddler's client that sends Vorla is judged as a toddler in the item test and
    // then refused by NamesOwnRole; for the server's own calls the tag decides.
    std::string role = FromRemoteClient() ? gameObject()->tag() : playerTag;
    if (!GameManager::Contains(GameManager::taskObjects(), itemID)) {
        Debug::LogWarning("PlayerTaskController: refused CmdOnItemCollected from " + gameObject()->name() +
                          ": no task object '" + itemID + "'");
        return;
    }
    GameObject* object = GameManager::GetTaskObject(itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) return;
    // A client collects only the task objects of its own role.
    if (FromRemoteClient() && item->IsVorlaTaskObject() != (role == "Vorla")) {
        Debug::LogWarning("PlayerTaskController: refused CmdOnItemCollected from " + gameObject()->name() +
                          ": task object '" + itemID + "' is not a task of the " + role + " role");
        return;
    }
    if (!NamesOwnRole("CmdOnItemCollected", playerTag)) return;
    if (role == "Vorla") {
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->OnItemCollected(itemID);
    } else if (role == "Toddler") {
        if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->OnItemCollected(itemID);
    }
}

void PlayerTaskController::StartNextTask(const std::string& playerTag) { SendCommand("CmdStartNextTask", playerTag); }

void PlayerTaskController::CmdStartNextTask(const std::string& playerTag) {
    // Moving a role on to its next task is the server's decision, and a client's request ends
    // here. Tags other than the two roles fall through without effect.
    if (RefusedFromRemote("CmdStartNextTask")) return;
    if (playerTag == "Vorla") {
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->StartNextTask();
    } else if (playerTag == "Toddler") {
        if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->StartNextTask();
    }
}

void PlayerTaskController::SyncTaskAudio(bool value, const std::string& itemID) {
    SendCommand("CmdSyncTaskAudio", value, itemID);
}

void PlayerTaskController::CmdSyncTaskAudio(bool value, const std::string& itemID) {
    if (!TextFits("CmdSyncTaskAudio", itemID)) return;
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) {
        Debug::LogWarning("PlayerTaskController: refused CmdSyncTaskAudio from " + gameObject()->name() +
                          ": no task object '" + itemID + "'");
        return;
    }
    if (!OwnRoleTaskItem("CmdSyncTaskAudio", item, itemID)) return;
    // The elder's manager sends the call for items of both roles, so without that manager in the
    // scene no audio is synchronised.
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->CallRpcSyncTaskAudio(value, itemID);
}

void PlayerTaskController::OnTaskCompleted(const std::string& playerTag) { SendCommand("CmdOnTaskCompleted", playerTag); }

void PlayerTaskController::CmdOnTaskCompleted(const std::string& playerTag) {
    if (RefusedFromRemote("CmdOnTaskCompleted")) return;
    // The work sits in CompleteTask so that CmdActivateRoidsOnVorlies can use it too. That command
    // may come from a remote elder, and while it runs RefusedFromRemote would say yes and block
    // the completion.
    CompleteTask(playerTag);
}

void PlayerTaskController::CompleteTask(const std::string& playerTag) {
    if (playerTag == "Vorla") {
        if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->OnMainTaskCompleted();
    } else if (playerTag == "Toddler") {
        if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->OnMainTaskCompleted();
    }
}

void PlayerTaskController::CallTaskItemSpecificFunction(const std::string& itemID, const std::string& parameter) {
    SendCommand("CmdCallTaskItemSpecificFunction", itemID, parameter);
}

void PlayerTaskController::CmdCallTaskItemSpecificFunction(const std::string& itemID, const std::string& parameter) {
    if (!TextFits("CmdCallTaskItemSpecificFunction", itemID) || !TextFits("CmdCallTaskItemSpecificFunction", parameter))
        return;
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) {
        Debug::LogWarning("Item does not exist");
        return;
    }
    if (!OwnRoleTaskItem("CmdCallTaskItemSpecificFunction", item, itemID)) return;
    // An item stays registered until its deferred destroy: a second call in the same frame finds it spent.
    if (item->collected || object->destroyPending()) {
        Debug::LogWarning("PlayerTaskController: refused CmdCallTaskItemSpecificFunction from " + gameObject()->name() +
                          ": task object '" + itemID + "' is used up already");
        return;
    }
    item->CallRpcTaskFunction(parameter);
}

void PlayerTaskController::GetTasksWhenPlayerJoins() {
    SendCommand("CmdSyncTasksForJoinedPlayer", gameObject()->tag());
}

void PlayerTaskController::CmdSyncTasksForJoinedPlayer(const std::string& playerTag) {
    if (!TextFits("CmdSyncTasksForJoinedPlayer", playerTag)) return;
    // An elder's request passes the role check and stops here without a log:
    // GetTasksWhenPlayerJoins sends for either role, but only the toddlers' tasks are fetched this
    // way.
    if (!NamesOwnRole("CmdSyncTasksForJoinedPlayer", playerTag) || playerTag != "Toddler") return;
    if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->GetTasksFromServer();
}

void PlayerTaskController::ChooseTaskEnding(const std::string& taskName) { SendCommand("CmdChooseTaskEnding", taskName); }

void PlayerTaskController::CmdChooseTaskEnding(const std::string& taskName) {
    if (!TextFits("CmdChooseTaskEnding", taskName)) return;
    ToddlerTaskManager* tasks = ToddlerTaskManager::instance();
    if (!tasks) return;
    if (FromRemoteClient()) {
        // Only a toddler picks the toddlers' ending, and only one of their own tasks.
        bool known = false;
        // The name has to match the object of a task in the toddlers' list. Null entries are
        // passed over, and an unknown name leaves known false.
        for (ITaskInterface* task : tasks->TaskList()) {
            GameObject* object = task ? task->TaskObject() : nullptr;
            if (object && object->name() == taskName) known = true;
        }
        if (!CompareTag("Toddler") || !known) {
            Debug::LogWarning("PlayerTaskController: refused CmdChooseTaskEnding from " + gameObject()->name() +
                              ": '" + taskName + "' is not a task of the toddlers this player may choose");
            return;
        }
        // A coffin chooses: only while a coffin of the toddlers' current task is there to open.
        bool coffinOpen = false;
        for (const auto& e : GameManager::taskObjects()) {
            auto* coffin = e.value ? e.value->GetComponent<CoffinTaskObject>() : nullptr;
            // Four things must hold for one coffin: it is there, not collected, not an elder's,
            // and of the current task. With CurrentTaskIndex 2, an unopened coffin with taskIndex
            // 1 does not count.
            if (coffin && !coffin->collected && !coffin->IsVorlaTaskObject() && coffin->taskIndex == tasks->CurrentTaskIndex)
                coffinOpen = true;
        }
        if (!coffinOpen) {
            Debug::LogWarning("PlayerTaskController: refused CmdChooseTaskEnding from " + gameObject()->name() +
                              ": no coffin of the toddlers' current task is open");
            return;
        }
    }
    tasks->ChooseTaskEnding(taskName);
}

void PlayerTaskController::UpdateAmountOfToddlersLeftUI() { SendCommand("CmdUpdateAmountOfToddlersLeftUI"); }

void PlayerTaskController::CmdUpdateAmountOfToddlersLeftUI() {
    if (FromRemoteClient() && !CompareTag("Vorla")) {
        Debug::LogWarning("PlayerTaskController: refused CmdUpdateAmountOfToddlersLeftUI from " + gameObject()->name() +
                          ": only an elder's client asks for the count");
        return;
    }
    // Counts the server's isDead flags. A toddler whose controller is missing counts as alive.
    // Only this number is sent; the total is read on the receiving peer.
    int32_t dead = 0;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        if (!player || !player->CompareTag("Toddler")) continue;
        PlayerTaskController* ptc = player->PTC();
        if (ptc && ptc->isDead) ++dead;
    }
    SendRpc("RpcdUpdateAmountOfToddlersLeftUI", dead);
}

void PlayerTaskController::RpcdUpdateAmountOfToddlersLeftUI(int32_t numberOfDeadToddlers) {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    // The count appears on elders' screens: a peer whose local player is a toddler, or that has no
    // local player, leaves here.
    if (!local || !local->CompareTag("Vorla")) return;
    VorlaTaskManager* tasks = VorlaTaskManager::instance();
    if (!tasks) return;
    for (ITaskInterface* task : tasks->TaskList()) {
        GameObject* object = task ? task->TaskObject() : nullptr;
        if (!object || object->name() != "TaskSleepyByTime") continue;
        PickUpItemsTask* pickUp = object->GetComponent<PickUpItemsTask>();
        if (!pickUp) return;
        // With 4 toddlers and 1 dead the elder reads 1/4; with all 4 dead UpdateTaskUI empties the
        // text. Both fields are written directly instead of through OnItemCollected, so this
        // display does not complete the task.
        pickUp->amountOfItemsToCollect = GameManager::totalNumberOfToddlers();
        pickUp->currentCollectedTaskObjects = numberOfDeadToddlers;
        pickUp->UpdateTaskUI();
        return;
    }
}

void PlayerTaskController::CallLevelSpecificFunction(const std::string& playerTag) {
    SendCommand("CmdCallLevelSpecificFunction", playerTag);
}

void PlayerTaskController::CmdCallLevelSpecificFunction(const std::string& playerTag) {
    if (!TextFits("CmdCallLevelSpecificFunction", playerTag)) return;
    // A client's level event is its own role's: a toddler cannot start the elder's.
    if (!NamesOwnRole("CmdCallLevelSpecificFunction", playerTag)) return;
    if (LevelManager* level = LevelManager::instance()) level->LevelSpecificFunction(playerTag);
}

void PlayerTaskController::StartInsanity(int32_t value) { SendCommand("CmdStartInsanity", value); }

void PlayerTaskController::CmdStartInsanity(int32_t value) {
    if (RefusedFromRemote("CmdStartInsanity")) return;
    // 0 and 1 are the two values the level script receives; others are dropped without a log. A
    // level without an IInsanityLevel component ignores the call.
    if (value != 0 && value != 1) return;
    LevelManager* level = LevelManager::instance();
    IInsanityLevel* script = level ? level->GetComponent<IInsanityLevel>() : nullptr;
    if (script) script->CallRpcStartInsanity(value == 1 ? 1 : 0);
}

void PlayerTaskController::ActivateRoidsOnVorlies() { SendCommand("CmdActivateRoidsOnVorlies"); }

void PlayerTaskController::CmdActivateRoidsOnVorlies() {
    if (FromRemoteClient() && !CompareTag("Vorla")) {
        Debug::LogWarning("PlayerTaskController: refused CmdActivateRoidsOnVorlies from " + gameObject()->name() +
                          ": only an elder takes the steroids");
        return;
    }
    SendRpc("RpcActivateRoidsOnVorlies");
    VorlaTaskManager* tasks = VorlaTaskManager::instance();
    // The server's own completion of the toddlers' task, whoever's controller carried the steroids.
    if (tasks && tasks->CurrentTaskIndex == 0) CompleteTask("Toddler");
}

void PlayerTaskController::RpcActivateRoidsOnVorlies() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        // Every elder on this peer is powered up, not just the one who took the item; one without
        // an IPowerUp component is passed over.
        if (!player || !player->CompareTag("Vorla")) continue;
        if (IPowerUp* roids = player->GetComponent<IPowerUp>()) roids->ActivateRoids();
    }
}

void PlayerTaskController::SendText(const std::string& steamName, const std::string& message) {
    SendCommand("CmdSendText", steamName, message);
}

void PlayerTaskController::CmdSendText(const std::string& steamName, const std::string& message) {
    if (!TextFits("CmdSendText", steamName) || !TextFits("CmdSendText", message)) return;
    // System lines (a member left) are the server's own; a client's would name anyone it likes.
    if (message == kSystemLine && FromRemoteClient()) {
        Debug::LogWarning("PlayerTaskController: refused CmdSendText from " + gameObject()->name() +
                          ": only the server sends system lines");
        return;
    }
    std::string name = steamName;
    // A chat line carries its sender's own name, taken from the connection it came on. A system line (a
    // member left) names the member it is about and is passed on as sent.
    if (message != kSystemLine) {
        OnlineService* online = world()->FindSystem<OnlineService>();
        // There are three cases. On an online-service connection the name is looked up from its
        // steamId, and an empty answer keeps the sent one. For the host's own line it is the local
        // persona name, if the service is ready. On another kind of remote connection the sent
        // name stays. A client known as A that sends B goes out as A, with a warning.
        if (auto* conn = dynamic_cast<SteamNetworkConnection*>(connectionToClient())) {
            std::string own = online ? online->GetUserName(conn->steamId) : std::string();
            if (!own.empty()) name = own;
        } else if (!FromRemoteClient() && online && online->ready()) {
            name = online->GetPersonaName();
        }
        if (name != steamName)
            Debug::LogWarning("PlayerTaskController: chat line from " + gameObject()->name() + " named '" + steamName +
                              "'; sent as '" + name + "'");
    }
    SendRpc("RpcSendText", name, message);
}

void PlayerTaskController::RpcSendText(const std::string& steamName, const std::string& message) {
    if (ChatManager* chat = ChatManager::instance()) chat->ReceiveText(steamName, message);
}

void PlayerTaskController::StorePlayersHeadSkinIndex() {
    // RpcSyncHeadSkins ignores a name missing from the players list, so sending before
    // registration could lose the skin. The method books itself again after the same delay until
    // the name is there.
    if (!GameManager::Contains(GameManager::playersList(), gameObject()->name())) {
        Invoke("StorePlayersHeadSkinIndex", headSkinRetryDelay);
        return;
    }
    SendCommand("CmdStorePlayersHeadSkinIndex", gameObject()->name(), GetPlayersHeadIndex());
}

int32_t PlayerTaskController::GetPlayersHeadIndex() {
    bool vorla = CompareTag("Vorla");
    if (!vorla && !CompareTag("Toddler")) return 0;
    // The choice is stored per role, so a change of role does not carry an index into the other
    // set.
    int32_t index = PlayerPrefs::GetInt(vorla ? "VorlaHeadSkin" : "ToddlerHeadSkin", 0);
    // A stored index past the set (an older store) wears the first skin, as in the menu.
    if (index < 0 || index >= HeadSkinCount(vorla)) {
        Debug::LogWarning("PlayerTaskController: head-skin index " + std::to_string(index) +
                          " is outside the set; using the first skin");
        return 0;
    }
    return index;
}

void PlayerTaskController::CmdStorePlayersHeadSkinIndex(const std::string& playerID, int32_t headIndex) {
    if (!TextFits("CmdStorePlayersHeadSkinIndex", playerID)) return;
    // A player stores its own skin only.
    if (playerID != gameObject()->name()) {
        Debug::LogWarning("PlayerTaskController: refused CmdStorePlayersHeadSkinIndex from " + gameObject()->name() +
                          " for another player '" + playerID + "'");
        return;
    }
    // The set is chosen by this object's own tag. In a set of 6 the indices 0 to 5 pass, and a set
    // that fails to load refuses each one.
    int32_t skins = HeadSkinCount(CompareTag("Vorla"));
    if (headIndex < 0 || headIndex >= skins) {
        Debug::LogWarning("PlayerTaskController: refused CmdStorePlayersHeadSkinIndex from " + gameObject()->name() +
                          ": head-skin index " + std::to_string(headIndex) + " is outside the set of " +
                          std::to_string(skins));
        return;
    }
    auto& table = headSkins().playersList;
    bool found = false;
    // A list of pairs searched by name, so each player has one entry and entries keep the order in
    // which players first stored a skin.
    for (auto& entry : table)
        if (entry.first == playerID) {
            entry.second = headIndex;  // a repeat replaces the index and keeps its place
            found = true;
        }
    if (!found) table.emplace_back(playerID, headIndex);
    // Copied: the remote calls below run the host's receivers at once.
    std::vector<std::pair<std::string, int32_t>> entries = table;
    // The whole table goes out at each store, not just the new entry: a player who joins fourth
    // thereby learns the three skins stored before it came, and the others learn the fourth.
    for (const auto& entry : entries) SendRpc("RpcSyncHeadSkins", entry.first, entry.second);
}

void PlayerTaskController::RpcSyncHeadSkins(const std::string& playerName, int32_t playersSkinIndex) {
    if (!GameManager::Contains(GameManager::playersList(), playerName)) return;
    ItemManagerScript* player = GameManager::FindPlayerByID(playerName);
    if (!player) return;
    bool vorla = player->CompareTag("Vorla");
    if (!vorla && !player->CompareTag("Toddler")) return;
    const std::string setName = vorla ? "VorlaHeadSkins(Clone)" : "ToddlerHeadSkins(Clone)";
    Transform* set = nullptr;
    // The set made by an earlier call is found by its name with the (Clone) suffix an instance
    // gets, which avoids building a second one on the same head. Passing false leaves inactive
    // objects out of the search.
    for (Transform* t : player->gameObject()->GetComponentsInChildren<Transform>(false))
        if (t->gameObject()->name() == setName) {
            set = t;
            break;
        }
    if (!set) {
        const char* resource = vorla ? "SkinPrefabs/VorlaHeadSkins" : "SkinPrefabs/ToddlerHeadSkins";
        Transform* holder = player->transform()->Find(vorla ? "VorlaSkinnedMeshRenderer" : "NewToddlerSkinMesh");
        Transform* headBone = SkinScript::HeadBone(holder);
        // A holder without a head bone ends the call here. A missing holder goes on to MakeSet,
        // and a null result from it is logged with the wider message below.
        if (holder && !headBone) {
            Debug::LogWarning("PlayerTaskController: no head bone for the skins of " + playerName);
            return;
        }
        GameObject* made = SkinScript::MakeSet(resource, headBone, vorla ? vorlaHeadSkinScale : toddlerHeadSkinScale);
        if (!made) {
            Debug::LogWarning("PlayerTaskController: no head-skin set or mesh holder for " + playerName);
            return;
        }
        set = made->transform();
    }
    // At most one child is switched on, by its position in the set, and it is made active before
    // ActivateSkin is called. The index is not tested again here: one past the last child hides
    // them all, so the range test in CmdStorePlayersHeadSkinIndex matters.
    for (int i = 0; i < set->childCount(); ++i) {
        GameObject* skin = set->GetChild(i)->gameObject();
        if (i == playersSkinIndex) {
            skin->SetActive(true);
            if (SkinScript* script = skin->GetComponent<SkinScript>()) script->ActivateSkin();
        } else {
            skin->SetActive(false);
        }
    }
}

void PlayerTaskController::StoreVorlaPlayerIDAndSteamAliasForHPBars() {
    LobbyManager* lobby = LobbyManager::instance();
    if (!lobby) return;
    // The object's name is the player ID by which RpcSetHealthBarName finds the bar, so that name
    // is what an elder hands to the lobby manager. Players of neither tag do nothing here.
    if (CompareTag("Vorla")) lobby->SetNameInLobbyMemberData(gameObject()->name());
    else if (CompareTag("Toddler")) lobby->DelayGetNameInLobbyMemberData();
}

void PlayerTaskController::CmdAskForHPBarNames() {
    // Copied because a remote call runs the host's receivers at once, inside the loop. All stored
    // pairs are sent, so a peer that asks late also gets the titles of elders who came earlier.
    auto entries = playersIDAndPlayersSteamAlias;
    for (const auto& [id, alias] : entries) SendRpc("RpcSetHealthBarName", id, alias);
}

void PlayerTaskController::CmdStoreVorlaPlayerIDAndSteamAliasForHPBars(const std::string& playerID,
                                                                        const std::string& steamAlias) {
    const char* command = "CmdStoreVorlaPlayerIDAndSteamAliasForHPBars";
    if (!TextFits(command, playerID) || !TextFits(command, steamAlias) || !NamesOwnPlayer(command, playerID)) return;
    if (FromRemoteClient()) {
        // Only an elder's bar carries a title, and it is her own name on the online service.
        std::string own;
        OnlineService* online = world()->FindSystem<OnlineService>();
        if (auto* conn = dynamic_cast<SteamNetworkConnection*>(connectionToClient()); conn && online)
            own = online->GetUserName(conn->steamId);
        // The title is held against the name the service gives for the connection. When the
        // service gives none, own stays empty and the sent alias is accepted, so an elder keeps a
        // title even when her name cannot be looked up.
        if (!CompareTag("Vorla") || (!own.empty() && steamAlias != own)) {
            Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                              ": the title is not this elder's own name");
            return;
        }
    }
    playersIDAndPlayersSteamAlias.emplace(playerID, steamAlias);
    CmdAskForHPBarNames();
}

void PlayerTaskController::RpcSetHealthBarName(const std::string& playerID, const std::string& steamAlias) {
    NetworkController* network = NetworkController::instance();
    Transform* canvas = network ? network->transform()->Find("LevelCanvas") : nullptr;
    Transform* bar = canvas ? canvas->Find(playerID) : nullptr;
    // The bar is found under LevelCanvas by player ID, and its title under the bar's first child.
    // A peer that lacks one of them, for instance before the bar is made, skips the title in
    // silence.
    if (!bar || bar->childCount() == 0) return;
    Transform* title = bar->GetChild(0)->Find("HealthTitleText");
    if (Text* text = title ? title->gameObject()->GetComponent<Text>() : nullptr) text->text = steamAlias;
}

void PlayerTaskController::DealDamageToVorla(const std::string& playerID, float damage, const std::string& itemID,
                                             const std::string& playerThatDealtTheDamage) {
    SendCommand("CmdDealDamageToVorla", playerID, damage, itemID, playerThatDealtTheDamage);
}

IHealth* PlayerTaskController::ElderHealth(const char* command, const std::string& playerID) const {
    ItemManagerScript* player = GameManager::GetPlayer(playerID);
    // An unknown player gives null without a log here, while a known one who is no elder or lacks
    // IHealth is logged. A non-null result therefore also proves that GetPlayer finds playerID.
    IHealth* health = player && player->CompareTag("Vorla") ? player->GetComponent<IHealth>() : nullptr;
    if (!health && player)
        Debug::LogWarning(std::string("PlayerTaskController: ") + command + " for '" + playerID +
                          "', who is no elder with hit points");
    return health;
}

bool PlayerTaskController::SentByElder(const char* command) const {
    if (!FromRemoteClient() || CompareTag("Vorla")) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": only an elder does that");
    return false;
}

// Every hit on the elder is resolved on the server's own copy of the thing that hit her (thrown items,
// grenades, fire, bolts, monsters), so damage from a client would only repeat or forge one.
void PlayerTaskController::CmdDealDamageToVorla(const std::string& playerID, float damage, const std::string& itemID,
                                                const std::string& playerThatDealtTheDamage) {
    const char* command = "CmdDealDamageToVorla";
    if (RefusedFromRemote(command)) return;
    if (!TextFits(command, playerID) || !TextFits(command, itemID) || !TextFits(command, playerThatDealtTheDamage))
        return;
    // The finite test is needed since comparisons with a NaN are false, so damage < 0 alone would
    // let it by. A negative amount is refused because subtracting it would raise her health.
    if (!std::isfinite(damage) || damage < 0) {
        Debug::LogWarning("PlayerTaskController: refused damage " + std::to_string(damage) + " to " + playerID +
                          ": not a finite amount of 0 or more");
        return;
    }
    IHealth* health = ElderHealth(command, playerID);
    if (!health) return;
    // Her health is not changed here. The rounded damage and the server's rounded figure of her
    // health travel together, so each peer works from the same pair: damage 12.4 at health 80 goes
    // out as 12 and 80, and all arrive at 68.
    SendRpc("RpcSyncVorlaHP", playerID, Mathf::Round(damage), Mathf::Round(health->GetHealth()), itemID,
            playerThatDealtTheDamage);
}

void PlayerTaskController::RpcSyncVorlaHP(const std::string& playerID, float damage, float health,
                                          const std::string& itemID, const std::string& playerThatDealtTheDamage) {
    if (!std::isfinite(damage) || !std::isfinite(health)) {
        Debug::LogWarning("PlayerTaskController: RpcSyncVorlaHP for " + playerID + " carried a value that is not finite");
        return;
    }
    IHealth* elder = ElderHealth("RpcSyncVorlaHP", playerID);
    if (!elder) return;
    // The server's figures, not this peer's copy of her health.
    float newHealth = health - damage;
    Debug::Log("PlayerTaskController: " + playerID + " takes " + FloatToText(damage) + " damage from " +
               FloatToText(health) + " to " + FloatToText(std::max(newHealth, 0.0f)));
    // Health 10 and damage 25 give -15, which counts as dead and is stored as 0. The two death
    // calls run before UpdateHealth is given the new figure.
    if (newHealth <= 0) {
        SkinEventListener::ListenForDeadVorla(itemID, playerThatDealtTheDamage);
        CheckForDeadVorlies(playerID);
        newHealth = 0;
    }
    elder->UpdateHealth(newHealth);
}

void PlayerTaskController::CheckForDeadVorlies(const std::string& playerID) {
    ItemManagerScript* player = GameManager::GetPlayer(playerID);
    PlayerTaskController* ptc = player ? player->PTC() : nullptr;
    if (!ptc) return;
    // The match is decided once: a dead elder hit again (a fire still burning) repeats no win.
    if (ptc->isDead) return;
    // Set before the count below, so that the elder who has just died is included in it.
    ptc->isDead = true;
    // RpcSyncVorlaHP brings each peer here, and each counts the flags of its own copies of the
    // players.
    int32_t elders = 0;
    int32_t dead = 0;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p || !p->CompareTag("Vorla")) continue;
        ++elders;
        if (p->PTC() && p->PTC()->isDead) ++dead;
    }
    Debug::Log("PlayerTaskController: " + playerID + " is dead; " + std::to_string(dead) + " of " +
               std::to_string(elders) + " elders dead");
    // With two elders the first death gives 1 of 2 and play goes on; the second gives 2 of 2 and
    // the toddlers win. An elder without a controller counts as alive and holds the win back.
    if (elders != dead) return;
    Debug::Log("PlayerTaskController: every elder is dead; the toddlers win");
    if (LevelManager* level = LevelManager::instance()) level->ToddlerWon();
}

void PlayerTaskController::HealVorla(const std::string& playerID, float health, const std::string& itemID) {
    SendCommand("CmdHealVorla", playerID, health, itemID);
}

void PlayerTaskController::CmdHealVorla(const std::string& playerID, float health, const std::string& itemID) {
    const char* command = "CmdHealVorla";
    // NamesOwnPlayer lets a remote elder heal only herself; the server's own calls may name
    // another elder.
    if (!TextFits(command, playerID) || !TextFits(command, itemID) || !NamesOwnPlayer(command, playerID)) return;
    if (!std::isfinite(health) || health < 0) {
        Debug::LogWarning("PlayerTaskController: refused CmdHealVorla from " + gameObject()->name() + ": a heal of " +
                          std::to_string(health) + " is not a finite amount of 0 or more");
        return;
    }
    IHealth* elder = ElderHealth(command, playerID);
    // The dead check below uses GetPlayer's result without a null test, and may do so because a
    // non-null elder means that the player was found.
    if (!elder) return;
    // Nothing revives an online elder: a heal would only put hit points on her bar.
    if (PlayerTaskController* ptc = GameManager::GetPlayer(playerID)->PTC(); ptc && ptc->isDead) {
        Debug::LogWarning("PlayerTaskController: refused CmdHealVorla for " + playerID + ": she is dead");
        return;
    }
    Component* pickup = GameManager::Lookup(GameManager::consumablesList(), itemID);
    if (FromRemoteClient() && !pickup) {
        // Only the server's own code (the steroid power-up) heals without a pickup.
        Debug::LogWarning("PlayerTaskController: refused CmdHealVorla from " + gameObject()->name() +
                          ": no health pickup '" + itemID + "'");
        return;
    }
    // From here a remote heal has a pickup. A null one is the server healing without an item,
    // which skips both tests and goes straight to the remote call.
    if (pickup) {
        // Stays registered until its destroy at the end of the frame: a second elder reaching it in the
        // same step finds it used.
        if (pickup->gameObject()->destroyPending()) {
            Debug::LogWarning("PlayerTaskController: refused CmdHealVorla from " + gameObject()->name() +
                              ": health pickup '" + itemID + "' is used already");
            return;
        }
        auto* consumable = pickup->GetComponent<IConsumable>();
        // An exact comparison of floats: with a pickup that gives 25 the client has to send 25,
        // and 24.5 is refused.
        if (FromRemoteClient() && (!consumable || consumable->HealAmount() != health)) {
            Debug::LogWarning("PlayerTaskController: refused CmdHealVorla from " + gameObject()->name() +
                              ": a heal of " + std::to_string(health) + " is not what '" + itemID + "' gives");
            return;
        }
    }
    // The amount and her present health are sent apart and the limit is left to the receiver.
    // Nothing is used up here; the pickup goes when the server runs RpcSyncVorlaHeal.
    SendRpc("RpcSyncVorlaHeal", playerID, Mathf::Round(health), Mathf::Round(elder->GetHealth()), itemID);
}

void PlayerTaskController::RpcSyncVorlaHeal(const std::string& playerID, float healAmount, float health,
                                            const std::string& itemID) {
    if (!std::isfinite(healAmount) || !std::isfinite(health)) {
        Debug::LogWarning("PlayerTaskController: RpcSyncVorlaHeal for " + playerID + " carried a value that is not finite");
        return;
    }
    IHealth* elder = ElderHealth("RpcSyncVorlaHeal", playerID);
    if (!elder) return;
    // Healing 30 at health 90 with a maximum of 100 gives 100, not 120.
    float newHealth = std::min(healAmount + health, elder->GetMaxHealth());
    Debug::Log("PlayerTaskController: " + playerID + " is healed by " + FloatToText(healAmount) + " from " +
               FloatToText(health) + " to " + FloatToText(newHealth));
    elder->UpdateHealth(newHealth);
    Component* pickup = GameManager::Lookup(GameManager::consumablesList(), itemID);
    if (!pickup) return;
    // Sound first, while the pickup still exists on this peer; the server's destroy comes after
    // it.
    if (auto* consumable = pickup->GetComponent<IConsumable>()) consumable->PlayAudioClip();
    // The server's destroy removes it on every peer.
    if (isServer()) world()->System<NetSystem>().server().Destroy(pickup->gameObject());
}

void PlayerTaskController::CopsShootVorla(float damage, const std::string& playerID) {
    SendCommand("CmdCopsShootVorla", damage, playerID);
}

void PlayerTaskController::CmdCopsShootVorla(float damage, const std::string& playerID) {
    if (RefusedFromRemote("CmdCopsShootVorla") || !TextFits("CmdCopsShootVorla", playerID)) return;
    if (IHealth* elder = ElderHealth("CmdCopsShootVorla", playerID)) elder->TakeDamage(damage, playerID);
}

bool PlayerTaskController::PickUpFits(const char* command, const std::string& itemID, const std::string& playerID,
                                      bool optionalItem) const {
    // Shared gate of the lantern, tray and buff commands; true means the remote call may go out.
    // The texts are tested first, so the later warnings print names of limited length.
    if (!TextFits(command, itemID) || !TextFits(command, playerID) || !NamesOwnPlayer(command, playerID)) return false;
    // Lanterns, trays and buffs go to elders.
    if (!SentByElder(command)) return false;
    // Buffs are kept in the optional items list, lanterns and trays among the task objects; a name
    // looked for in the wrong list would be refused as missing.
    GameObject* item = optionalItem ? GameManager::Lookup(GameManager::optionalItemsList(), itemID)
                                    : GameManager::Lookup(GameManager::taskObjects(), itemID);
    if (!item) {
        Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                          ": no item '" + itemID + "'");
        return false;
    }
    // An item whose destroy is pending can still be found in its list, so a second elder can name
    // it in the same frame; she is turned away here.
    if (item->destroyPending()) {
        Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                          ": item '" + itemID + "' is used already");
        return false;
    }
    return true;
}

template <class T>
T* PlayerTaskController::TaskObjectPart(const char* what, const std::string& itemID) const {
    GameObject* object = GameManager::GetTaskObject(itemID);
    if (!object) return nullptr;
    T* part = object->GetComponent<T>();
    if (!part) Debug::LogWarning(std::string("PlayerTaskController: task object '") + itemID + "' is no " + what);
    return part;
}

void PlayerTaskController::PickUpLantern(const std::string& itemID, const std::string& playerID) {
    SendCommand("CmdPickUpItem", itemID, playerID);
}

void PlayerTaskController::CmdPickUpItem(const std::string& itemID, const std::string& playerID) {
    // The server only checks and passes on; the pickup itself is done by each peer's own copy of
    // the lantern, and the tray and buff commands below work alike.
    if (PickUpFits("CmdPickUpItem", itemID, playerID, false)) SendRpc("RpcPickUpLantern", itemID, playerID);
}

void PlayerTaskController::RpcPickUpLantern(const std::string& itemID, const std::string& playerID) {
    if (ILanternTask* lantern = TaskObjectPart<ILanternTask>("lantern", itemID)) lantern->PickUpLantern(playerID);
}

void PlayerTaskController::PickUpCookingTray(const std::string& itemID, const std::string& playerID) {
    SendCommand("CmdPickUpCookingTray", itemID, playerID);
}

void PlayerTaskController::CmdPickUpCookingTray(const std::string& itemID, const std::string& playerID) {
    if (PickUpFits("CmdPickUpCookingTray", itemID, playerID, false)) SendRpc("RpcPickUpCookingTray", itemID, playerID);
}

void PlayerTaskController::RpcPickUpCookingTray(const std::string& itemID, const std::string& playerID) {
    if (ICookingTrayTask* tray = TaskObjectPart<ICookingTrayTask>("cooking tray", itemID)) tray->PickUpCookingTray(playerID);
}

void PlayerTaskController::PickUpBuffForPlayer(const std::string& itemID, const std::string& playerID) {
    SendCommand("CmdPickUpBuffForPlayer", itemID, playerID);
}

void PlayerTaskController::CmdPickUpBuffForPlayer(const std::string& itemID, const std::string& playerID) {
    if (PickUpFits("CmdPickUpBuffForPlayer", itemID, playerID, true)) SendRpc("RpcPickUpBuffForPlayer", itemID, playerID);
}

void PlayerTaskController::RpcPickUpBuffForPlayer(const std::string& itemID, const std::string& playerID) {
    GameObject* item = GameManager::GetOptionalItem(itemID);
    ItemManagerScript* player = GameManager::GetPlayer(playerID);
    if (!item || !player) return;
    if (IBuffItem* buff = item->GetComponent<IBuffItem>()) buff->AssignBuffToPlayer(player);
    else Debug::LogWarning("PlayerTaskController: optional item '" + itemID + "' carries no buff");
    // Last, since the buff is read from the item; the server alone destroys it, and only when the
    // buff's player was found above.
    if (isServer()) world()->System<NetSystem>().server().Destroy(item);
}

void PlayerTaskController::ShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir) {
    SendCommand("CmdShootCrossbowBolt", playerID, itemID, dir);
}

void PlayerTaskController::CmdShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir) {
    const char* command = "CmdShootCrossbowBolt";
    if (!TextFits(command, playerID) || !TextFits(command, itemID) || !NamesOwnPlayer(command, playerID)) return;
    IHoldable* item = GameManager::Lookup(GameManager::itemsList(), itemID) ? GameManager::GetItem(itemID) : nullptr;
    Transform* tr = item ? item->Tr() : nullptr;
    if (!tr || !tr->gameObject()->GetComponent<ICrossbow>()) {
        Debug::LogWarning("PlayerTaskController: refused CmdShootCrossbowBolt from " + gameObject()->name() +
                          ": no crossbow '" + itemID + "'");
        return;
    }
    // dir is a velocity, so its length is the bolt's speed: (0, 3, 4) has speed 5 and passes only
    // when maxBoltSpeed is at least 5. A vector that is not finite is refused before its length is
    // taken.
    if (!dir.IsFinite() || dir.magnitude() > maxBoltSpeed) {
        Debug::LogWarning("PlayerTaskController: refused CmdShootCrossbowBolt from " + gameObject()->name() +
                          ": the bolt's velocity is not a finite speed up to " + std::to_string(maxBoltSpeed));
        return;
    }
    ICrossbow* crossbow = tr->gameObject()->GetComponent<ICrossbow>();
    // A fallback reason; AllowsBolt is handed the string so that the warning can say what the
    // crossbow objected to.
    std::string why = "'" + itemID + "' is no crossbow";
    if (!crossbow || !crossbow->AllowsBolt(playerID, dir, why)) {
        Debug::LogWarning("PlayerTaskController: refused CmdShootCrossbowBolt from " + gameObject()->name() + ": " + why);
        return;
    }
    SendRpc("RpcShootCrossbowBolt", playerID, itemID, dir);
}

void PlayerTaskController::RpcShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir) {
    IHoldable* item = GameManager::GetItem(itemID);
    Transform* tr = item ? item->Tr() : nullptr;
    if (ICrossbow* crossbow = tr ? tr->gameObject()->GetComponent<ICrossbow>() : nullptr)
        crossbow->LooseArrow(playerID, dir);
}

void PlayerTaskController::BreakDoor(const std::string& doorID, Vector3 dir) {
    // The door breaks for everyone where the host's own copy saw the flying ragdoll.
    if (!isServer()) return;
    SendCommand("CmdBreakDoor", doorID, dir);
}

void PlayerTaskController::CmdBreakDoor(const std::string& doorID, Vector3 dir) {
    // Doors break where the server's own copy saw the hit.
    const char* command = "CmdBreakDoor";
    // RefusedFromRemote stands first because BreakDoor sends from the server alone; a command from
    // a client has no place in this path.
    if (RefusedFromRemote(command) || !TextFits(command, doorID)) return;
    std::string refused = std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name();
    Component* door = GameManager::Lookup(GameManager::doorList(), doorID);
    IBreakableDoor* breakable = door ? door->GetComponent<IBreakableDoor>() : nullptr;
    if (!breakable) {
        Debug::LogWarning(refused + ": no breakable door '" + doorID + "'");
        return;
    }
    // A NaN or infinite push would otherwise reach BreakDoor on the peers with the remote call.
    if (!dir.IsFinite()) {
        Debug::LogWarning(refused + ": a push that is not finite");
        return;
    }
    // One smash per door: a second sighting of the same break sends nothing.
    if (breakable->IsSmashed()) {
        Debug::LogWarning(refused + ": '" + doorID + "' is smashed already");
        return;
    }
    SendRpc("RpcBreakDoor", doorID, dir);
}

void PlayerTaskController::RpcBreakDoor(const std::string& doorID, Vector3 dir) {
    Component* door = GameManager::GetDoor<Component>(doorID);
    if (!door) return;
    if (IBreakableDoor* breakable = door->GetComponent<IBreakableDoor>()) breakable->BreakDoor(dir);
    else Debug::LogWarning("PlayerTaskController: door '" + doorID + "' cannot be broken");
}

void PlayerTaskController::CmdSpawnRandomItem(const std::string& dollID, Vector3 itemPosition) {
    const char* command = "CmdSpawnRandomItem";
    if (!TextFits(command, dollID)) return;
    if (!itemPosition.IsFinite()) {
        Debug::LogWarning("PlayerTaskController: refused CmdSpawnRandomItem from " + gameObject()->name() +
                          ": a position that is not finite");
        return;
    }
    if (!GameManager::Contains(GameManager::hauntedDollList(), dollID)) {
        Debug::LogWarning("PlayerTaskController: refused CmdSpawnRandomItem from " + gameObject()->name() +
                          ": no doll '" + dollID + "'");
        return;
    }
    Component* doll = GameManager::GetDoll<Component>(dollID);
    if (!doll) return;
    if (FromRemoteClient()) {
        // The item appears where the doll shows it, not wherever a client says.
        Transform* spot = doll->transform()->Find("LerpToPos");
        Vector3 expected = spot ? spot->position() : doll->transform()->position();
        // Measured as a distance from the doll's LerpToPos child, or from the doll itself when it
        // has no such child. Some slack is needed since the client's and the server's copies need
        // not stand in exactly the same place.
        if ((itemPosition - expected).magnitude() > dollItemTolerance) {
            Debug::LogWarning("PlayerTaskController: refused CmdSpawnRandomItem from " + gameObject()->name() +
                              ": the position is not the doll's");
            return;
        }
    }
    // A remote toddler pays with a key of the server's own count; the host's player paid on its peer.
    ItemManagerScript* opener = IMS();
    if (FromRemoteClient()) {
        // Tested here but charged only after the loot is known, so a doll with nothing to give
        // costs no key. With one key keyAmount goes from 1 to 0, and the next request is refused.
        if (!opener || !opener->CompareTag("Toddler") || opener->keyAmount < 1) {
            Debug::LogWarning("PlayerTaskController: refused CmdSpawnRandomItem from " + gameObject()->name() +
                              ": it holds no key");
            return;
        }
    }
    // The server draws the item, so the client's command names the doll and the place but not what
    // it gets.
    IRandomItemGenerator* loot = doll->GetComponent<IRandomItemGenerator>();
    GameObject* item = loot ? loot->GetRandomMPItem() : nullptr;
    if (!item) {
        Debug::LogWarning("PlayerTaskController: doll '" + dollID + "' has no item to give");
        return;
    }
    // opener cannot be null here: for a remote client the key test above would have returned.
    if (FromRemoteClient()) opener->keyAmount -= 1;
    GameObject* made = world()->Instantiate(item, itemPosition, Quaternion::identity());
    if (!made) return;
    // Instantiate makes the item on the server alone; Spawn is what brings it to the other peers.
    world()->System<NetSystem>().server().Spawn(made);
    Debug::Log("PlayerTaskController: " + dollID + " gives " + item->name() + " to " + gameObject()->name());
}

void PlayerTaskController::OnPlayerKilled() {
    // Cameras and canvases belong to the player's own screen, so copies of the player on other
    // peers leave here.
    if (!isLocalPlayer()) return;
    ItemManagerScript* ims = IMS();
    Camera* cam = ims ? ims->cam.get() : nullptr;
    if (auto* orbit = cam ? cam->GetComponent<OrbitCameraController>() : nullptr) {
        orbit->scrollZoom = true;
        orbit->maxDistance = spectateMaxDistance;
    }
    // Each part is optional: a player without an orbit camera still gets the spectating script and
    // canvas, and the other way round.
    if (SpectateScript* spectate = GetComponent<SpectateScript>()) spectate->SetEnabled(true);
    if (Transform* hud = transform()->Find("Canvas")) hud->gameObject()->SetActive(false);
    if (Transform* spectating = transform()->Find("SpectateCanvas")) spectating->gameObject()->SetActive(true);
    Debug::Log("PlayerTaskController: " + gameObject()->name() + " is dead and spectates");
}

}  // namespace kw
