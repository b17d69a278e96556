#include "online/PlayerTaskController.h"

#include "online/SteroidGrabScript.h"
#include "online/ItemManagerScript.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "online/GameManager.h"
#include "online/IInsanityLevel.h"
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

bool PlayerTaskController::FromRemoteClient() const {
    NetConnection* owner = connectionToClient();
    NetSystem* net = world()->FindSystem<NetSystem>();
    return owner && net && owner != net->server().localConnection();
}

std::string PlayerTaskController::SenderRole(const char* command, const std::string& playerTag) const {
    if (!FromRemoteClient()) return playerTag;
    const std::string& own = gameObject()->tag();
    if (playerTag != own)
        Debug::LogWarning(std::string("PlayerTaskController: ") + command + " from " + gameObject()->name() +
                          " named the role '" + playerTag + "'; acting for its own role '" + own + "'");
    return own;
}

bool PlayerTaskController::TextFits(const char* command, const std::string& text) const {
    if (static_cast<int64_t>(text.size()) <= maxTextLength) return true;
    Debug::LogWarning(std::string("PlayerTaskController: refused ") + command + " from " + gameObject()->name() +
                      ": a text argument of " + std::to_string(text.size()) + " bytes is over the limit of " +
                      std::to_string(maxTextLength));
    return false;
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
    std::string role = SenderRole("CmdOnItemCollected", playerTag);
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
    if (!GameManager::Contains(GameManager::taskObjects(), itemID)) {
        Debug::LogWarning("PlayerTaskController: refused CmdSyncTaskAudio from " + gameObject()->name() +
                          ": no task object '" + itemID + "'");
        return;
    }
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
    if (!TextFits("CmdCallTaskItemSpecificFunction", parameter)) return;
    GameObject* object = GameManager::Lookup(GameManager::taskObjects(), itemID);
    TaskItem* item = object ? object->GetComponent<TaskItem>() : nullptr;
    if (!item) {
        Debug::LogWarning("Item does not exist");
        return;
    }
    item->CallRpcTaskFunction(parameter);
}

void PlayerTaskController::GetTasksWhenPlayerJoins() {
    SendCommand("CmdSyncTasksForJoinedPlayer", gameObject()->tag());
}

void PlayerTaskController::CmdSyncTasksForJoinedPlayer(const std::string& playerTag) {
    if (SenderRole("CmdSyncTasksForJoinedPlayer", playerTag) != "Toddler") return;
    if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->GetTasksFromServer();
}

void PlayerTaskController::ChooseTaskEnding(const std::string& taskName) { SendCommand("CmdChooseTaskEnding", taskName); }

void PlayerTaskController::CmdChooseTaskEnding(const std::string& taskName) {
    if (!TextFits("CmdChooseTaskEnding", taskName)) return;
    if (ToddlerTaskManager* tasks = ToddlerTaskManager::instance()) tasks->ChooseTaskEnding(taskName);
}

void PlayerTaskController::UpdateAmountOfToddlersLeftUI() { SendCommand("CmdUpdateAmountOfToddlersLeftUI"); }

void PlayerTaskController::CmdUpdateAmountOfToddlersLeftUI() {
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
    if (CompareTag("Vorla")) return PlayerPrefs::GetInt("VorlaHeadSkin", 0);
    if (CompareTag("Toddler")) return PlayerPrefs::GetInt("ToddlerHeadSkin", 0);
    return 0;
}

void PlayerTaskController::CmdStorePlayersHeadSkinIndex(const std::string& playerID, int32_t headIndex) {
    // A player stores its own skin only.
    if (playerID != gameObject()->name()) {
        Debug::LogWarning("PlayerTaskController: refused CmdStorePlayersHeadSkinIndex from " + gameObject()->name() +
                          " for another player '" + playerID + "'");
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
    if (!TextFits("CmdStoreVorlaPlayerIDAndSteamAliasForHPBars", steamAlias)) return;
    if (FromRemoteClient() && playerID != gameObject()->name()) {
        Debug::LogWarning("PlayerTaskController: refused CmdStoreVorlaPlayerIDAndSteamAliasForHPBars from " +
                          gameObject()->name() + " for another player '" + playerID + "'");
        return;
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
void PlayerTaskController::CmdPickUpItem(const std::string& itemID, const std::string& playerID) {
    SendRpc("RpcPickUpLantern", itemID, playerID);
}
void PlayerTaskController::CmdPickUpCookingTray(const std::string& itemID, const std::string& playerID) {
    SendRpc("RpcPickUpCookingTray", itemID, playerID);
}
void PlayerTaskController::CmdPickUpBuffForPlayer(const std::string& itemID, const std::string& playerID) {
    SendRpc("RpcPickUpBuffForPlayer", itemID, playerID);
}
void PlayerTaskController::CmdDealDamageToVorla(const std::string&, float, const std::string&, const std::string&) {
    NotHandledHere("CmdDealDamageToVorla");
}
void PlayerTaskController::CmdHealVorla(const std::string&, float, const std::string&) { NotHandledHere("CmdHealVorla"); }
void PlayerTaskController::CmdSpawnRandomItem(const std::string&, Vector3) { NotHandledHere("CmdSpawnRandomItem"); }
void PlayerTaskController::CmdShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir) {
    SendRpc("RpcShootCrossbowBolt", playerID, itemID, dir);
}
void PlayerTaskController::CmdBreakDoor(const std::string& doorID, Vector3 dir) { SendRpc("RpcBreakDoor", doorID, dir); }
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
void PlayerTaskController::RpcShootCrossbowBolt(const std::string&, const std::string&, Vector3) {
    NotHandledHere("RpcShootCrossbowBolt");
}
void PlayerTaskController::RpcBreakDoor(const std::string&, Vector3) { NotHandledHere("RpcBreakDoor"); }

}  // namespace kw
