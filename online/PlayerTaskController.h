// The per-player command relay on every online player object. Only the player object a client owns may
// send commands, so whatever needs the server (task items, level scripts, the chat box, weapons, doors,
// dolls) calls an operation here; the operation sends a command from this player object and the server
// either does the work or sends the matching remote call to every peer. Arguments name registered objects
// by their network names and roles by their tags; receivers resolve them through GameManager on arrival.
//
// The server never takes a sender's identity from an argument: a command runs only on the controller of
// the connection that owns it, so the sender is this object, and its role is this object's tag.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class ItemManagerScript;
class TaskItem;

class PlayerTaskController : public NetworkBehaviour {
    KW_COMPONENT(PlayerTaskController, NetworkBehaviour)
public:
    // The head-skin table (player network name to skin index), in arrival order; kept on the server.
    struct HeadSkins {
        std::vector<std::pair<std::string, int32_t>> playersList;
    };
    static HeadSkins& headSkins();

    // The player has died in this match.
    bool isDead = false;
    std::unordered_map<std::string, std::string> playersIDAndPlayersSteamAlias;
    // Longest text argument (bytes) the server accepts in a command.
    int32_t maxTextLength = 256;
    // Fastest crossbow bolt (m/s) the server passes on.
    float maxBoltSpeed = 200.0f;
    // Delays of the scheduled calls (seconds).
    float enableTaskObjectsDelay = 2.0f;
    float headSkinRetryDelay = 1.0f;
    // Uniform scale of an attached skin set on the head bone, by role.
    float toddlerHeadSkinScale = 2.127195f;
    float vorlaHeadSkinScale = 10.0001f;

    ItemManagerScript* IMS();

    // True when the command `receiver` runs now came from a remote client (not the host's own code).
    static bool SentByRemoteClient(const NetworkBehaviour* receiver);
    // A text a client may have relayed to every peer: at most `limit` bytes and no control characters
    // (a newline would start a forged line in every peer's log). A refusal is logged without the text.
    static bool CleanText(const Component* receiver, const char* command, const std::string& text, size_t limit);
    // The skins in a role's head-skin set (0 when the set cannot be loaded).
    static int32_t HeadSkinCount(bool vorla);

    bool OnSerialize(NetWriter& writer, bool initialState) override;
    void OnDeserialize(NetReader& reader, bool initialState) override;
    void OnStartLocalPlayer() override;
    void Start() override;
    void OnDisable() override;

    // Task routes.
    void EnableTaskObjects();
    void HandleTaskObject(const std::string& itemID);
    void StartNextTask(const std::string& playerTag);
    void SyncTaskAudio(bool value, const std::string& itemID);
    void OnTaskCompleted(const std::string& playerTag);
    void CallTaskItemSpecificFunction(const std::string& itemID, const std::string& parameter);
    void GetTasksWhenPlayerJoins();
    void ChooseTaskEnding(const std::string& taskName);
    void UpdateAmountOfToddlersLeftUI();
    // Level events.
    void CallLevelSpecificFunction(const std::string& playerTag);
    void StartInsanity(int32_t value);
    void ActivateRoidsOnVorlies();
    // Chat.
    void SendText(const std::string& steamName, const std::string& message);
    // Head skins.
    void StorePlayersHeadSkinIndex();
    int32_t GetPlayersHeadIndex();
    // Health-bar titles.
    void StoreVorlaPlayerIDAndSteamAliasForHPBars();
    // A door smashed by a flying ragdoll: only the server's call goes on, and its remote call breaks the
    // door on every peer.
    void BreakDoor(const std::string& doorID, Vector3 dir);

    // Commands.
    void CmdSendText(const std::string& steamName, const std::string& message);
    void CmdAskForHPBarNames();
    void CmdStoreVorlaPlayerIDAndSteamAliasForHPBars(const std::string& playerID, const std::string& steamAlias);
    void CmdStorePlayersHeadSkinIndex(const std::string& playerID, int32_t headIndex);
    void CmdEnableTaskObjects();
    void CmdOnItemCollected(const std::string& itemID, const std::string& playerTag);
    void CmdStartNextTask(const std::string& playerTag);
    void CmdSyncTaskAudio(bool value, const std::string& itemID);
    void CmdCallLevelSpecificFunction(const std::string& playerTag);
    void CmdCallTaskItemSpecificFunction(const std::string& itemID, const std::string& parameter);
    void CmdStartInsanity(int32_t value);
    void CmdCopsShootVorla(float damage, const std::string& playerID);
    void CmdPickUpItem(const std::string& itemID, const std::string& playerID);
    void CmdPickUpCookingTray(const std::string& itemID, const std::string& playerID);
    void CmdPickUpBuffForPlayer(const std::string& itemID, const std::string& playerID);
    void CmdOnTaskCompleted(const std::string& playerTag);
    void CmdActivateRoidsOnVorlies();
    void CmdUpdateAmountOfToddlersLeftUI();
    void CmdDealDamageToVorla(const std::string& playerID, float damage, const std::string& itemID,
                              const std::string& playerThatDealtTheDamage);
    void CmdHealVorla(const std::string& playerID, float health, const std::string& itemID);
    void CmdSpawnRandomItem(const std::string& dollID, Vector3 itemPosition);
    void CmdSyncTasksForJoinedPlayer(const std::string& playerTag);
    void CmdChooseTaskEnding(const std::string& taskName);
    void CmdShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir);
    void CmdBreakDoor(const std::string& doorID, Vector3 dir);

    // Remote calls.
    void RpcSendText(const std::string& steamName, const std::string& message);
    void RpcSetHealthBarName(const std::string& playerID, const std::string& steamAlias);
    void RpcSyncHeadSkins(const std::string& playerName, int32_t playersSkinIndex);
    void RpcEnableTaskObjects();
    void RpcPickUpLantern(const std::string& itemID, const std::string& playerID);
    void RpcPickUpCookingTray(const std::string& itemID, const std::string& playerID);
    void RpcPickUpBuffForPlayer(const std::string& itemID, const std::string& playerID);
    void RpcActivateRoidsOnVorlies();
    void RpcdUpdateAmountOfToddlersLeftUI(int32_t numberOfDeadToddlers);
    void RpcSyncVorlaHP(const std::string& playerID, float damage, float health, const std::string& itemID,
                        const std::string& playerThatDealtTheDamage);
    void RpcSyncVorlaHeal(const std::string& playerID, float healAmount, float health, const std::string& itemID);
    void RpcShootCrossbowBolt(const std::string& playerID, const std::string& itemID, Vector3 dir);
    void RpcBreakDoor(const std::string& doorID, Vector3 dir);

private:
    // True when the command running now came from a remote client (not the host's own player).
    bool FromRemoteClient() const;
    // A remote client acts for its own role only: false (logged) when it names another one.
    bool NamesOwnRole(const char* command, const std::string& playerTag) const;
    // A remote client names only its own player: false (logged) otherwise.
    bool NamesOwnPlayer(const char* command, const std::string& playerID) const;
    // A remote client uses only the task objects of its own role: false (logged) otherwise.
    bool OwnRoleTaskItem(const char* command, TaskItem* item, const std::string& itemID) const;
    bool TextFits(const char* command, const std::string& text) const;
    // The checks of a pick-up: clean ids, the sender's own player, a registered task (or optional) item.
    bool PickUpFits(const char* command, const std::string& itemID, const std::string& playerID,
                    bool optionalItem) const;
    bool RefusedFromRemote(const char* command) const;
    void NotHandledHere(const char* message) const;
    // The server body of a task completion.
    void CompleteTask(const std::string& playerTag);
    Handle<ItemManagerScript> ims_;
};

}  // namespace kw
