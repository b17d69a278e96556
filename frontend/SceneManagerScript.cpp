/*
 * Keeps one scene switcher alive across scene loads and lends its switches to other code as hook
 * functions. Awake claims the world's instance, and only a successful claim fills the hooks;
 * OnDestroy withdraws both. The hand-over to a single-player level has two steps: the checks and
 * the menu's throw come first, then two seconds later the online objects are destroyed and the
 * level loads, with levelIndex carrying the target between them. Two small menu components follow,
 * one opening a link and one reacting to a thrown prop's first hit on the elder.
 */
#include "frontend/SceneManagerScript.h"

#include "frontend/StartMenuScript.h"
#include "online/LobbyManager.h"
#include "online/MenuHooks.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/fx/ParticleSystem.h"

namespace kw {

namespace {
struct SceneSwitchState {
    Handle<SceneManagerScript> instance;
};
}  // namespace

void SceneManagerScript::Reflect(TypeBuilder<SceneManagerScript>& t) {
    t.Field("networkController", &SceneManagerScript::networkController);
    t.Field("singlePlayerUnavailableNote", &SceneManagerScript::singlePlayerUnavailableNote);
    t.Method("LeaveGame", &SceneManagerScript::LeaveGame);
    t.Method("LoadLevelAtIndex", &SceneManagerScript::LoadLevelAtIndex);
    t.Method("LoadSinglePlayerLevel", &SceneManagerScript::LoadSinglePlayerLevel);
    t.Method("LoadMainMenu", &SceneManagerScript::LoadMainMenu);
    t.Method("ExitGame", &SceneManagerScript::ExitGame);
    // Invoke and CancelInvoke name this method by string, so the spelling here and in
    // LoadSinglePlayerLevel must agree.
    t.Method("InvokeLoadSinglePlayerLevel", &SceneManagerScript::InvokeLoadSinglePlayerLevel);
}

SceneManagerScript* SceneManagerScript::instance() { return World::Current()->Static<SceneSwitchState>().instance.get(); }

void SceneManagerScript::Awake() {
    SceneSwitchState& s = world()->Static<SceneSwitchState>();
    // A switcher that fails the claim stops here, so it does not replace the hooks of the one in
    // charge.
    if (!ClaimInstance(s.instance, this)) return;
    FillSceneSwitchHooks();
    DontDestroyOnLoad(gameObject());
}

void SceneManagerScript::Start() {
    world()->System<SceneSystem>().sceneLoaded.AddListener(
        [this](Scene scene, LoadSceneMode mode) { OnSceneLoaded(scene, mode); }, this);
}

void SceneManagerScript::OnDestroy() {
    ReleaseInstance(world()->Static<SceneSwitchState>().instance, this);
    SceneSwitchHooks::Clear(this);
}

void SceneManagerScript::FillSceneSwitchHooks() {
    SceneSwitchHooks& h = world()->Static<SceneSwitchHooks>();
    // The functions below capture this object directly and must not outlive it. OnDestroy clears
    // them under the same owner.
    h.owner = this;
    h.LoadSinglePlayerLevel = [this](int index) { LoadSinglePlayerLevel(index); };
    h.LeaveGame = [this] { LeaveGame(); };
    h.LoadLevelAtIndex = [this](int index) { LoadLevelAtIndex(index); };
}

void SceneManagerScript::OnSceneLoaded(Scene scene, LoadSceneMode) {
    // Build index 0 is the menu. LoadSinglePlayerLevel switches the network manager off, and
    // coming back to the menu switches it on again.
    if (scene.buildIndex != 0) return;
    if (SteamNetworkManager* steam = SteamNetworkManager::Instance()) steam->SetEnabled(true);
}

void SceneManagerScript::LeaveGame() {
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenuOnce();
    // The controller set in the scene comes first; the global instance stands in when the field is
    // empty.
    NetworkController* nc = networkController ? networkController.get() : NetworkController::instance();
    if (nc) nc->ResetNetworkController();
    SceneManager::LoadScene(0);
}

void SceneManagerScript::LoadLevelAtIndex(int index) {
    levelIndex = index;
    SceneManager::LoadScene(index);
}

// The menu scene, the online levels and indices past the build list are no single-player level: handing
// over to one would tear the lobby and the network manager down for a scene that cannot play alone.
bool SceneManagerScript::IsSinglePlayerLevel(int index) const {
    // With five scenes in the build list, indices 1 to 4 pass and 0 and 5 fail. Without a lobby no
    // index counts as online.
    if (index <= 0 || index >= SceneManager::sceneCountInBuildSettings()) return false;
    LobbyManager* lobby = LobbyManager::instance();
    return !(lobby && lobby->IsOnlineLevel(index));
}

void SceneManagerScript::LoadSinglePlayerLevel(int index) {
    if (!IsSinglePlayerLevel(index)) {
        Debug::LogError("No single-player level at build index " + std::to_string(index));
        if (GameObject* note = singlePlayerUnavailableNote.get()) note->SetActive(true);
        return;
    }
    levelIndex = index;
    // A second request within the two seconds replaces the first: the wait starts over and the
    // last index is the one loaded.
    CancelInvoke("InvokeLoadSinglePlayerLevel");
    Invoke("InvokeLoadSinglePlayerLevel", 2.0f);
    if (SteamNetworkManager* steam = SteamNetworkManager::Instance()) steam->SetEnabled(false);
    if (StartMenuScript* menu = StartMenuScript::instance()) menu->ThrowAtVorla();
    else Debug::LogError("vorla is null");
}

void SceneManagerScript::InvokeLoadSinglePlayerLevel() {
    // The online objects go before the load so that they do not come along into the single-player
    // level.
    NetworkController* nc = networkController ? networkController.get() : NetworkController::instance();
    if (nc) Destroy(nc->gameObject());
    if (LobbyManager* lobby = LobbyManager::instance()) Destroy(lobby->gameObject());
    SceneManager::LoadScene(levelIndex);
}

void SceneManagerScript::LoadMainMenu() {
    if (SteamNetworkManager* steam = SteamNetworkManager::Instance()) steam->Disconnect();
}

void SceneManagerScript::ExitGame() { Application::Quit(); }

void CreditScript::Reflect(TypeBuilder<CreditScript>& t) { t.Method("HyperLink", &CreditScript::HyperLink); }

void CreditScript::HyperLink(const std::string& url) {
    if (url.empty()) return;
    Application::OpenURL(url);
}

void StartMenuAudioController::Reflect(TypeBuilder<StartMenuAudioController>& t) {
    t.Field("impactClips", &StartMenuAudioController::impactClips);
}

void StartMenuAudioController::Start() { source = GetComponent<AudioSource>(); }

void StartMenuAudioController::OnCollisionEnter(const Collision& collision) {
    // Hits on anything not tagged "Vorla" leave the flag alone, so a prop that bounces off the
    // floor first can still react to her.
    if (hasPlayedAudio || !collision.collider || !collision.collider->CompareTag("Vorla")) return;
    hasPlayedAudio = true;
    // Blood: the spray points along the prop's flight and bursts once.
    Rigidbody* rb = GetComponent<Rigidbody>();
    if (Transform* spray = transform()->Find("BloodSpray")) {
        if (rb) spray->SetLocalEulerAngles(rb->velocity());
        if (ParticleSystem* ps = spray->gameObject()->GetComponent<ParticleSystem>()) ps->Emit(5);
    }
    if (!impactClips.empty()) {
        // The draw relies on Range leaving out its upper bound: three clips give index 0, 1 or 2.
        // An empty list would have no valid index, hence the check above.
        AudioClip* clip = impactClips[static_cast<size_t>(Random::Range(0, static_cast<int>(impactClips.size())))];
        if (AudioSource* s = source.get()) s->PlayOneShot(clip, 0.4f);
    }
    // A knife sticks in the limb it hit.
    if (transform()->Find("Knife")) {
        // With the collider on and the body under physics, the knife would be pushed away or fall
        // instead of following the limb.
        if (BoxCollider* box = GetComponent<BoxCollider>()) box->SetEnabled(false);
        if (rb) rb->SetIsKinematic(true);
        Transform* part = collision.collider->transform();
        // The turn has to come before the move: once the knife sits at the limb's own position
        // there is no direction left to look in.
        transform()->LookAt(part);
        transform()->SetParent(part, true);
        transform()->SetPosition(part->position());
    }
}

}  // namespace kw
