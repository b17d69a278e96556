// The network manager of the online arrangement: one for the whole run, on an object kept across scene
// loads. It picks the template and the start marker of each joining member, creates player objects on
// the server, spawns the objects the level spawners place, owns the shared level canvas ("LevelCanvas",
// a child of its object) and the level music (the audio source on its object), and puts all of it back
// when a match is left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {
class NetConnection;
}

namespace kw {

class NetworkController : public Behaviour {
    KW_COMPONENT(NetworkController, Behaviour)
public:
    struct State {
        Handle<NetworkController> instance;
        // True from the moment every lobby member's player exists until the match is left.
        bool hasEveryoneSpawned = false;
    };

    Handle<GameObject> playerDisconnectedHolder;  // the notice that a player has left
    std::vector<Handle<GameObject>> playerTemplates;  // 0 the toddler ("Toddler"), 1 the elder ("Vorla")
    int16_t playerTemplateIndex = 0;  // template of the next spawn
    int32_t numberOfPlayers = 0;      // players this peer's server has created in the current match
    bool isTesting = false;
    // The networking layer's list of templates that can be spawned (registered on every client).
    std::vector<Handle<GameObject>> spawnPrefabs;

    // The manager registered with the networking layer, else the one in the loaded scenes; null (logged)
    // when there is none.
    static NetworkController* instance();
    static bool& hasEveryoneSpawned();

    void Awake() override;
    void OnDestroy() override;

    // Connection-lost hooks of the layer's manager: the online transport never raises them itself.
    void OnServerDisconnect(NetConnection* conn);
    void OnServerAddPlayer(NetConnection* conn, int16_t playerControllerId);
    void OnClientDisconnect(NetConnection* conn);

    GameObject* GetSelectedCharacter();
    Transform* GetSpawnTransform(const std::string& playerTag);
    void SpawnObjectForSpawnManager(GameObject* goInstance);
    void CheckIfWeDestroyedVorla();
    void DestroyStartVorla();
    void ResetNetworkController();
    void EnablePlayerLeftUI();
    void DisablePlayerLeftUI();

private:
    void LoseConnection(NetConnection* conn, const char* hook);
};

}  // namespace kw
