#include "online/PlayerTaskController.h"

#include "game/IShootable.h"

#include "online/SteroidGrabScript.h"
#include "online/ItemManagerScript.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/GameManager.h"
#include "game/IInsanityLevel.h"
#include "online/MatchFlow.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkConnection.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/render/Renderer.h"
#include "platform/scene/SceneLoader.h"
#include "platform/steam/OnlineService.h"
#include "online/SkinScript.h"

namespace kw {

namespace {
const char* kSystemLine = "1072972-01987";
}

void PlayerTaskController::Reflect(TypeBuilder<PlayerTaskController>& t) {
    t.Field("maxTextLength", &PlayerTaskController::maxTextLength);
    t.Field("maxBoltSpeed", &PlayerTaskController::maxBoltSpeed);
    t.Field("enableTaskObjectsDelay", &PlayerTaskController::enableTaskObjectsDelay);
    t.Field("headSkinRetryDelay", &PlayerTaskController::headSkinRetryDelay);
    t.Field("toddlerHeadSkinScale", &PlayerTaskController::toddlerHeadSkinScale);
    t.Field("vorlaHeadSkinScale", &PlayerTaskController::vorlaHeadSkinScale);
    t.Method("EnableTaskObjects", &PlayerTaskController::EnableTaskObjects);
    t.Method("StorePlayersHeadSkinIndex", &PlayerTaskController::StorePlayersHeadSkinIndex);
    t.Method("ActivateRoidsOnVorlies", &PlayerTaskController::ActivateRoidsOnVorlies);
    t.Method("CallLevelSpecificFunction", &PlayerTaskController::CallLevelSpecificFunction);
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
    n.Rpc("RpcdUpdateAmountOfToddlersLeftUI", &PlayerTaskController::RpcdUpdateAmountOfToddlersLeftUI);
    n.Rpc("RpcSyncVorlaHP", &PlayerTaskController::RpcSyncVorlaHP);
    n.Rpc("RpcSyncVorlaHeal", &PlayerTaskController::RpcSyncVorlaHeal);
    n.Rpc("RpcShootCrossbowBolt", &PlayerTaskController::RpcShootCrossbowBolt);
    n.Rpc("RpcBreakDoor", &PlayerTaskController::RpcBreakDoor);
}

PlayerTaskController::HeadSkins& PlayerTaskController::headSkins() { return World::Current()->Static<HeadSkins>(); }

ItemManagerScript* PlayerTaskController::IMS() {
    if (!ims_) ims_ = GetComponent<ItemManagerScript>();
    return ims_.get();
}

// Nothing of this component is synchronised.
bool PlayerTaskController::OnSerialize(NetWriter&, bool) { return false; }
void PlayerTaskController::OnDeserialize(NetReader&, bool) {}

void PlayerTaskController::OnStartLocalPlayer() { Invoke("StorePlayersHeadSkinIndex", headSkinRetryDelay); }

void PlayerTaskController::Start() {
    if (!isServer() && CompareTag("Vorla")) Invoke("EnableTaskObjects", enableTaskObjectsDelay);
}

void PlayerTaskController::OnDisable() {
    if (isServer()) headSkins().playersList.clear();
}

// The connection the running command came in on, not the object's owner: the server also sends commands
// of its own from objects that a client owns (the unpin after a join), and those come from no client.
bool PlayerTaskController::SentByRemoteClient(const NetworkBehaviour* receiver) {
    NetSystem* net = receiver->world()->FindSystem<NetSystem>();
    NetConnection* sender = net ? net->commandSender() : nullptr;
    return sender && sender != net->server().localConnection();
}

bool PlayerTaskController::CleanText(const Component* receiver, const char* command, const std::string& text,
                                     size_t limit) {
    std::string refused = receiver->typeName() + ": refused " + command + " from " + receiver->gameObject()->name();
    if (text.size() > limit) {
        Debug::LogWarning(refused + ": a text argument of " + std::to_string(text.size()) +
                          " bytes is over the limit of " + std::to_string(limit));
        return false;
    }
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            Debug::LogWarning(refused + ": a text argument holds the control character " + std::to_string(c));
            return false;
        }
    }
    return true;
}

int32_t PlayerTaskController::HeadSkinCount(bool vorla) {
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
    if (!FromRemoteClient() || playerID == gameObject()->name()) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      " for another player '" + playerID + "'");
    return false;
}

bool PlayerTaskController::OwnRoleTaskItem(const char* command, TaskItem* item, const std::string& itemID) const {
    if (!FromRemoteClient() || item->IsVorlaTaskObject() == CompareTag("Vorla")) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": task object '" + itemID + "' is not a task of its role '" + gameObject()->tag() + "'");
    return false;
}

bool PlayerTaskController::TextFits(const char* command, const std::string& text) const {
    return CleanText(this, command, text, maxTextLength > 0 ? static_cast<size_t>(maxTextLength) : 0);
}

bool PlayerTaskController::RefusedFromRemote(const char* command) const {
    if (!FromRemoteClient()) return false;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": only the server sends it");
    return true;
}

void PlayerTaskController::NotHandledHere(const char* message) const {
    Debug::LogWarning(std::string("PlayerTaskController: ") + message + " is not handled yet");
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
    SendRpc("RpcEnableTaskObjects");
}

void PlayerTaskController::RpcEnableTaskObjects() {
    if (!isServer()) return;
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->StartNextTask();
}

void PlayerTaskController::HandleTaskObject(const std::string& itemID) {
    GameObject* object = GameManager::GetTaskObject(itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) return;
    ItemManagerScript* ims = IMS();
    if (CompareTag("Vorla")) {
        if (!item->IsVorlaTaskObject()) return;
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
    if (item->PickingUpTaskItem(1.0f, camTransform)) {
        item->DisableItem();
        SendCommand("CmdOnItemCollected", object->name(), gameObject()->tag());
    }
}

void PlayerTaskController::CmdOnItemCollected(const std::string& itemID, const std::string& playerTag) {
    if (!TextFits("CmdOnItemCollected", itemID) || !TextFits("CmdOnItemCollected", playerTag)) return;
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
    if (VorlaTaskManager* tasks = VorlaTaskManager::instance()) tasks->CallRpcSyncTaskAudio(value, itemID);
}

void PlayerTaskController::OnTaskCompleted(const std::string& playerTag) { SendCommand("CmdOnTaskCompleted", playerTag); }

void PlayerTaskController::CmdOnTaskCompleted(const std::string& playerTag) {
    if (RefusedFromRemote("CmdOnTaskCompleted")) return;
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
        for (ITaskInterface* task : tasks->TaskList()) {
            GameObject* object = task ? task->TaskObject() : nullptr;
            if (object && object->name() == taskName) known = true;
        }
        if (!CompareTag("Toddler") || !known) {
            Debug::LogWarning("PlayerTaskController: refused CmdChooseTaskEnding from " + gameObject()->name() +
                              ": '" + taskName + "' is not a task of the toddlers this player may choose");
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
    if (!local || !local->CompareTag("Vorla")) return;
    VorlaTaskManager* tasks = VorlaTaskManager::instance();
    if (!tasks) return;
    for (ITaskInterface* task : tasks->TaskList()) {
        GameObject* object = task ? task->TaskObject() : nullptr;
        if (!object || object->name() != "TaskSleepyByTime") continue;
        PickUpItemsTask* pickUp = object->GetComponent<PickUpItemsTask>();
        if (!pickUp) return;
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
        if (!player || !player->CompareTag("Vorla")) continue;
        if (SteroidGrabScript* roids = player->GetComponent<SteroidGrabScript>()) roids->ActivateRoids();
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
    if (!GameManager::Contains(GameManager::playersList(), gameObject()->name())) {
        Invoke("StorePlayersHeadSkinIndex", headSkinRetryDelay);
        return;
    }
    SendCommand("CmdStorePlayersHeadSkinIndex", gameObject()->name(), GetPlayersHeadIndex());
}

int32_t PlayerTaskController::GetPlayersHeadIndex() {
    bool vorla = CompareTag("Vorla");
    if (!vorla && !CompareTag("Toddler")) return 0;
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
    int32_t skins = HeadSkinCount(CompareTag("Vorla"));
    if (headIndex < 0 || headIndex >= skins) {
        Debug::LogWarning("PlayerTaskController: refused CmdStorePlayersHeadSkinIndex from " + gameObject()->name() +
                          ": head-skin index " + std::to_string(headIndex) + " is outside the set of " +
                          std::to_string(skins));
        return;
    }
    auto& table = headSkins().playersList;
    bool found = false;
    for (auto& entry : table)
        if (entry.first == playerID) {
            entry.second = headIndex;  // a repeat replaces the index and keeps its place
            found = true;
        }
    if (!found) table.emplace_back(playerID, headIndex);
    // Copied: the remote calls below run the host's receivers at once.
    std::vector<std::pair<std::string, int32_t>> entries = table;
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
    for (Transform* t : player->gameObject()->GetComponentsInChildren<Transform>(false))
        if (t->gameObject()->name() == setName) {
            set = t;
            break;
        }
    if (!set) {
        const char* resource = vorla ? "SkinPrefabs/VorlaHeadSkins" : "SkinPrefabs/ToddlerHeadSkins";
        Transform* holder = player->transform()->Find(vorla ? "VorlaSkinnedMeshRenderer" : "NewToddlerSkinMesh");
        Transform* headBone = SkinScript::HeadBone(holder);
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
    if (CompareTag("Vorla")) lobby->SetNameInLobbyMemberData(gameObject()->name());
    else if (CompareTag("Toddler")) lobby->DelayGetNameInLobbyMemberData();
}

void PlayerTaskController::CmdAskForHPBarNames() {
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
    if (!bar || bar->childCount() == 0) return;
    Transform* title = bar->GetChild(0)->Find("HealthTitleText");
    if (Text* text = title ? title->gameObject()->GetComponent<Text>() : nullptr) text->text = steamAlias;
}

// Routes of the damage, item and spectating relays; those with nothing to run yet log that they are not
// handled.
void PlayerTaskController::CmdCopsShootVorla(float, const std::string&) { NotHandledHere("CmdCopsShootVorla"); }
bool PlayerTaskController::PickUpFits(const char* command, const std::string& itemID, const std::string& playerID,
                                      bool optionalItem) const {
    if (!TextFits(command, itemID) || !TextFits(command, playerID) || !NamesOwnPlayer(command, playerID)) return false;
    bool known = optionalItem ? GameManager::Contains(GameManager::optionalItemsList(), itemID)
                              : GameManager::Contains(GameManager::taskObjects(), itemID);
    if (known) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": no item '" + itemID + "'");
    return false;
}
void PlayerTaskController::CmdPickUpItem(const std::string& itemID, const std::string& playerID) {
    if (PickUpFits("CmdPickUpItem", itemID, playerID, false)) SendRpc("RpcPickUpLantern", itemID, playerID);
}
void PlayerTaskController::CmdPickUpCookingTray(const std::string& itemID, const std::string& playerID) {
    if (PickUpFits("CmdPickUpCookingTray", itemID, playerID, false)) SendRpc("RpcPickUpCookingTray", itemID, playerID);
}
void PlayerTaskController::CmdPickUpBuffForPlayer(const std::string& itemID, const std::string& playerID) {
    if (PickUpFits("CmdPickUpBuffForPlayer", itemID, playerID, true)) SendRpc("RpcPickUpBuffForPlayer", itemID, playerID);
}
void PlayerTaskController::CmdDealDamageToVorla(const std::string&, float, const std::string&, const std::string&) {
    NotHandledHere("CmdDealDamageToVorla");
}
void PlayerTaskController::CmdHealVorla(const std::string&, float, const std::string&) { NotHandledHere("CmdHealVorla"); }
void PlayerTaskController::CmdSpawnRandomItem(const std::string&, Vector3) { NotHandledHere("CmdSpawnRandomItem"); }
void PlayerTaskController::CmdShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir) {
    const char* command = "CmdShootCrossbowBolt";
    if (!TextFits(command, playerID) || !TextFits(command, itemID) || !NamesOwnPlayer(command, playerID)) return;
    if (!GameManager::Contains(GameManager::itemsList(), itemID)) {
        Debug::LogWarning("PlayerTaskController: refused CmdShootCrossbowBolt from " + gameObject()->name() +
                          ": no item '" + itemID + "'");
        return;
    }
    if (!dir.IsFinite() || dir.magnitude() > maxBoltSpeed) {
        Debug::LogWarning("PlayerTaskController: refused CmdShootCrossbowBolt from " + gameObject()->name() +
                          ": the bolt's velocity is not a finite speed up to " + std::to_string(maxBoltSpeed));
        return;
    }
    Component* item = GameManager::Lookup(GameManager::itemsList(), itemID);
    ICrossbow* crossbow = item ? item->GetComponent<ICrossbow>() : nullptr;
    std::string why = "'" + itemID + "' is no crossbow";
    if (!crossbow || !crossbow->AllowsBolt(playerID, dir, why)) {
        Debug::LogWarning("PlayerTaskController: refused CmdShootCrossbowBolt from " + gameObject()->name() + ": " + why);
        return;
    }
    SendRpc("RpcShootCrossbowBolt", playerID, itemID, dir);
}
void PlayerTaskController::CmdBreakDoor(const std::string& doorID, Vector3 dir) {
    // Doors break where the server's own copy saw the hit.
    if (RefusedFromRemote("CmdBreakDoor")) return;
    SendRpc("RpcBreakDoor", doorID, dir);
}
void PlayerTaskController::RpcPickUpLantern(const std::string&, const std::string&) { NotHandledHere("RpcPickUpLantern"); }
void PlayerTaskController::RpcPickUpCookingTray(const std::string&, const std::string&) {
    NotHandledHere("RpcPickUpCookingTray");
}
void PlayerTaskController::RpcPickUpBuffForPlayer(const std::string&, const std::string&) {
    NotHandledHere("RpcPickUpBuffForPlayer");
}
void PlayerTaskController::RpcSyncVorlaHP(const std::string&, float, float, const std::string&, const std::string&) {
    NotHandledHere("RpcSyncVorlaHP");
}
void PlayerTaskController::RpcSyncVorlaHeal(const std::string&, float, float, const std::string&) {
    NotHandledHere("RpcSyncVorlaHeal");
}
void PlayerTaskController::RpcShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir) {
    Component* item = GameManager::Lookup(GameManager::itemsList(), itemID);
    if (ICrossbow* crossbow = item ? item->GetComponent<ICrossbow>() : nullptr) crossbow->LooseArrow(playerID, dir);
}
void PlayerTaskController::RpcBreakDoor(const std::string&, Vector3) { NotHandledHere("RpcBreakDoor"); }

}  // namespace kw
