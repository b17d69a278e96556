/*
 * Gives each connection its character on the server and takes the match down when a connection is
 * lost. A player request picks a template, takes a free start marker with the same tag, and hands
 * the new object to the connection. The running player count and the everyone-spawned flag are
 * shared by these steps and go back to their start values in the reset. Losing a connection as
 * server or as client goes through one teardown that ends in that reset.
 */
#include "online/NetworkController.h"

#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/MenuHooks.h"
#include "online/NetworkStartPosition.h"
#include "online/SteamNetworkManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ui/Widgets.h"

namespace kw {

void NetworkController::Reflect(TypeBuilder<NetworkController>& t) {
    t.Field("playerDisconnectedHolder", &NetworkController::playerDisconnectedHolder);
    t.Field("playerTemplates", &NetworkController::playerTemplates);
    t.Field("playerTemplateIndex", &NetworkController::playerTemplateIndex);
    t.Field("isTesting", &NetworkController::isTesting);
    t.Field("spawnPrefabs", &NetworkController::spawnPrefabs);
    t.Method("ResetNetworkController", &NetworkController::ResetNetworkController);
    t.Method("EnablePlayerLeftUI", &NetworkController::EnablePlayerLeftUI);
    // EnablePlayerLeftUI schedules and cancels this method by the same string, so a rename has to
    // be made there too.
    t.Method("DisablePlayerLeftUI", &NetworkController::DisablePlayerLeftUI);
    t.Method("CheckIfWeDestroyedVorla", &NetworkController::CheckIfWeDestroyedVorla);
    t.Method("DestroyStartVorla", &NetworkController::DestroyStartVorla);
}

// Falls back to a scene search when no instance is registered, so it can answer before Awake has
// claimed the slot. The result may still be null and callers must test it.
NetworkController* NetworkController::instance() {
    World* w = World::Current();
    if (NetworkController* nc = w->Static<State>().instance.get()) return nc;
    if (NetworkController* nc = w->FindObjectOfType<NetworkController>()) return nc;
    Debug::Log("NetworkController is null");
    return nullptr;
}

// Returns a reference into the World's state, so callers set the flag by assigning to the call.
bool& NetworkController::hasEveryoneSpawned() { return World::Current()->Static<State>().hasEveryoneSpawned; }

void NetworkController::Awake() {
    State& s = world()->Static<State>();
    // An object that fails to claim the slot leaves here and is not marked to survive scene loads.
    if (!ClaimInstance(s.instance, this)) return;
    DontDestroyOnLoad(gameObject());
}

void NetworkController::OnDestroy() {
    ReleaseInstance(world()->Static<State>().instance, this);
}

void NetworkController::OnServerAddPlayer(NetConnection* conn, int16_t playerControllerId) {
    NetSystem& net = world()->System<NetSystem>();
    if (!conn || !net.serverActive()) return;
    // One player per connection: a repeated request must not give a member a second character.
    for (NetIdentity* id : net.objects())
        if (id->connectionToClient() == conn && id->playerControllerId() == playerControllerId) {
            Debug::LogError("Connection " + std::to_string(conn->connectionId) + " already has a player");
            return;
        }
    // The count is zero only until GetSelectedCharacter first raises it, so this runs ahead of the
    // first player and not again until a reset.
    if (numberOfPlayers == 0) net.server().SpawnObjects();
    GameObject* player = GetSelectedCharacter();
    // Without a usable template or a free marker the connection gets no player, and the menu
    // objects are left in place.
    if (!player) return;
    // Makes it the connection's player and spawns it on every peer with that connection's authority.
    net.server().AddPlayerForConnection(conn, player, playerControllerId);
    CheckIfWeDestroyedVorla();
}

void NetworkController::SpawnObjectForSpawnManager(GameObject* goInstance) {
    if (!goInstance) return;
    world()->System<NetSystem>().server().Spawn(goInstance);
}

void NetworkController::OnServerDisconnect(NetConnection* conn) { LoseConnection(conn, "OnServerDisconnect"); }

void NetworkController::OnClientDisconnect(NetConnection* conn) { LoseConnection(conn, "OnClientDisconnect"); }

void NetworkController::LoseConnection(NetConnection* conn, const char* hook) {
    NetSystem& net = world()->System<NetSystem>();
    // Sampled before the shutdown, so the player clean-up depends on the role this peer had when
    // the connection went; the last test below asks for the state anew.
    bool wasServer = net.serverActive();
    // Stop the host: the server and the local client.
    net.ShutdownClient();
    EnablePlayerLeftUI();
    Debug::Log(hook);
    if (wasServer && conn) net.server().DestroyPlayersForConnection(conn);
    if (net.serverActive()) net.server().Shutdown();
    ResetNetworkController();
}

static int LobbyMemberCount() {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    return steam ? steam->LobbyMemberCount() : 0;
}

GameObject* NetworkController::GetSelectedCharacter() {
    // The test reads the count before it is raised, so the first player keeps the configured
    // index. Starting from 0, three players get templates 0, 1 and 0.
    if (isTesting) {
        Debug::LogError(std::string("Is testing is true") + "True");
        // In test mode every later player gets the other template than the one before.
        if (numberOfPlayers >= 1) playerTemplateIndex = playerTemplateIndex == 0 ? 1 : 0;
    }
    ++numberOfPlayers;
    // With three lobby members the flag is set at the third player. With no lobby manager the
    // member count is 0, so the first player sets it.
    if (numberOfPlayers >= LobbyMemberCount()) hasEveryoneSpawned() = true;
    Debug::Log("Spawning player " + std::to_string(numberOfPlayers) + " from template " +
               std::to_string(playerTemplateIndex));
    if (playerTemplateIndex < 0 || playerTemplateIndex >= static_cast<int>(playerTemplates.size()) ||
        !playerTemplates[playerTemplateIndex]) {
        Debug::LogError("Player template " + std::to_string(playerTemplateIndex) + " is not set");
        return nullptr;
    }
    GameObject* templ = playerTemplates[playerTemplateIndex].get();
    // The template's own tag selects the marker, so a template and its markers in the level must
    // carry the same tag.
    Transform* start = GetSpawnTransform(templ->tag());
    if (!start) return nullptr;
    return Instantiate(templ, start->position(), start->rotation());
}

// Switching a marker off is what records it as used: with two markers for a tag, a third player of
// that tag gets null. Markers under an inactive parent are passed over as well.
Transform* NetworkController::GetSpawnTransform(const std::string& playerTag) {
    for (NetworkStartPosition* marker : world()->FindObjectsOfType<NetworkStartPosition>(true)) {
        GameObject* go = marker->gameObject();
        if (!go->activeInHierarchy() || go->tag() != playerTag) continue;
        // Each marker serves one player per match.
        go->SetActive(false);
        return go->transform();
    }
    Debug::LogError("Spawn position is null");
    return nullptr;
}

// Runs after every spawned player, but once the menu is gone its hooks have no owner and the call
// does nothing. A menu without a parent is left alone.
void NetworkController::CheckIfWeDestroyedVorla() {
    StartMenuHooks* hooks = StartMenuHooks::Current();
    Behaviour* menu = hooks ? hooks->owner.get() : nullptr;
    if (!menu) return;
    if (Transform* parent = menu->transform()->parent()) Destroy(parent->gameObject());
}

void NetworkController::DestroyStartVorla() {
    if (GameObject* vorla = GameObject::Find("StartVorla")) Destroy(vorla);
    if (GameObject* puppet = GameObject::Find("RagdollRoot")) Destroy(puppet);
}

// Puts the match state and the level canvas back to how the next match expects them, then shows
// the lobby again. Missing canvas parts are skipped, so the rest of the reset still happens.
void NetworkController::ResetNetworkController() {
    Transform* levelCanvas = transform()->Find("LevelCanvas");
    // Free the elders' health bars for the next match.
    if (levelCanvas)
        for (Transform* child : levelCanvas->children()) {
            const std::string& n = child->gameObject()->name();
            // Every child other than these two is treated as a health bar, so a new kind of child
            // here needs its name excluded or it will be renamed.
            if (n != "LevelUI" && n != "EscapeMenu") child->gameObject()->SetName("HealthBar");
        }
    GameManager::ResetGameManager();
    // Each player's camera was detached from its player; it goes with the match.
    for (OrbitCameraController* orbit : world()->FindObjectsOfType<OrbitCameraController>(true)) Destroy(orbit->gameObject());
    numberOfPlayers = 0;
    hasEveryoneSpawned() = false;
    if (AudioSource* music = GetComponent<AudioSource>()) music->Stop();
    if (levelCanvas) {
        levelCanvas->gameObject()->SetActive(true);
        // Everything goes off first and the needed parts are switched on afterwards; the other
        // order would hide them again.
        for (Transform* child : levelCanvas->children()) child->gameObject()->SetActive(false);
        if (Transform* levelUI = levelCanvas->Find("LevelUI")) {
            levelUI->gameObject()->SetActive(true);
            // Of the level display only the task progress stays on, and its text is emptied below.
            for (Transform* child : levelUI->children()) child->gameObject()->SetActive(child->gameObject()->name() == "TaskProgress");
            if (Transform* progress = levelUI->Find("TaskProgress"))
                if (Text* text = progress->gameObject()->GetComponentInChildren<Text>(true)) text->text.clear();
        }
        if (Transform* escape = levelCanvas->Find("EscapeMenu")) {
            escape->gameObject()->SetActive(true);
            // The escape menu object itself stays active; just its first child is hidden.
            if (escape->childCount() > 0) escape->GetChild(0)->gameObject()->SetActive(false);
        }
    }
    if (LobbyManager* lobby = LobbyManager::instance())
        if (lobby->transform()->childCount() > 0) lobby->transform()->GetChild(0)->gameObject()->SetActive(true);
    Cursor::SetLockState(CursorLockMode::None);
    Cursor::SetVisible(true);
}

void NetworkController::EnablePlayerLeftUI() {
    if (GameObject* notice = playerDisconnectedHolder.get()) notice->SetActive(true);
    // This reset is debounced by 0.1 s, so during a lost connection it comes after
    // ResetNetworkController has finished.
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
    // Dropping the pending call restarts the four seconds: with losses at 0 s and 3 s the notice
    // goes at 7 s, not at 4 s.
    CancelInvoke("DisablePlayerLeftUI");
    Invoke("DisablePlayerLeftUI", 4.0f);
}

void NetworkController::DisablePlayerLeftUI() {
    if (GameObject* notice = playerDisconnectedHolder.get()) notice->SetActive(false);
}

}  // namespace kw
