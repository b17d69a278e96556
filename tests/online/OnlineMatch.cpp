/*
 * Takes a set of simulated peers through one online match, from the menu to registered players,
 * and tears it down again. Peer 0 is always the host, and code that touches a peer's singletons
 * runs through On, which picks the peer whose world is meant. Run chains the stages in the order
 * they depend on: menu, lobby, server, level, host, clients, then a wait for registration. The
 * stages can also be called singly, in that same order. Each advances the shared simulation by
 * whole frames, except StartHost and StartClient, which leave the stepping to the caller.
 */
#include "tests/online/OnlineMatch.h"

#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "platform/scene/SceneManager.h"
#include "platform/steam/OnlineService.h"

namespace kw::test {

namespace {
// The host is not counted as a client, so three characters give clients = 2; at least one peer is
// needed to avoid a negative count.
MultiPeerOptions Options(size_t peers, uint64_t seed, std::function<std::unique_ptr<TypeRegistry>()> registry) {
    MultiPeerOptions o;
    o.clients = static_cast<int>(peers) - 1;
    o.seed = seed;
    o.registry = std::move(registry);
    return o;
}
}  // namespace

// Initialisation follows the order of declaration in the class: mp reads chars.size() before
// characters moves the vector away, and members reads the size of characters after that. A
// negative m puts every peer in the lobby; m = 2 with three characters leaves peer 2 outside it.
OnlineMatch::OnlineMatch(std::vector<std::string> chars, int m, uint64_t seed,
                         std::function<std::unique_ptr<TypeRegistry>()> registry)
    : mp(Options(chars.size(), seed, std::move(registry))), characters(std::move(chars)), members(m < 0 ? static_cast<int>(characters.size()) : m) {}

// Gives the key of the first task object on peer i whose LightBeam child carries the tag, or an
// empty string if none does. Entries with a null object are skipped.
std::string OnlineMatch::TaskObject(int i, const std::string& role) {
    return On(i, [&] {
        for (const auto& e : GameManager::taskObjects()) {
            GameObject* go = e.value.get();
            Transform* beam = go ? go->transform()->Find("LightBeam") : nullptr;
            if (beam && beam->gameObject()->CompareTag(role)) return e.key;
        }
        return std::string();
    });
}

void OnlineMatch::LoadMenu() {
    for (int i = 0; i < peers(); ++i) On(i, [&] { return mp.peer(i).scenes().LoadSceneNow("MainMenu"); });
    mp.Step();
}

void OnlineMatch::MakeLobby() {
    OnlineService& host = mp.online(0);
    // Cleared first, so that the wait below cannot be satisfied by the id of an earlier lobby.
    lobby = OnlineId();
    // Registered only once per match object, because a repeated MakeLobby would otherwise stack up
    // handlers.
    if (!listening_) host.lobbyEntered.AddListener([this](const LobbyEntered& e) { lobby = e.lobby; });
    listening_ = true;
    host.CreateLobby(LobbyType::Public, 8);
    mp.StepUntil([&] { return lobby.IsValid(); }, 50);
    for (int i = 1; i < members; ++i) mp.online(i).JoinLobby(lobby);
    mp.StepUntil([&] { return host.GetNumLobbyMembers(lobby) == members; }, 50);
    for (int i = 0; i < members; ++i) mp.online(i).SetLobbyMemberData(lobby, "Character", characters[static_cast<size_t>(i)]);
    mp.Step(3);
    // What entering the lobby leaves behind on every member.
    // (A peer whose menu did not load has neither; the test then fails on what follows, not here.)
    for (int i = 0; i < peers(); ++i) {
        SteamNetworkManager* s = steam(i);
        if (!s) continue;
        s->steamLobbyId = lobby;
        // Peers outside the lobby get its id too, but not the connected state.
        if (i < members) s->lobbyConnectionState = SessionConnectionState::CONNECTED;
    }
    // The lobby screen sets each peer's own side as its template index.
    for (int i = 0; i < peers(); ++i)
        if (auto* c = controller(i)) c->playerTemplateIndex = static_cast<int16_t>(characters[static_cast<size_t>(i)] == "1" ? 1 : 0);
}

void OnlineMatch::StartServer() {
    On(0, [&] { steam(0)->StartServer(); });
    mp.Step();
}

void OnlineMatch::LoadLevel() {
    for (int i = 0; i < peers(); ++i) On(i, [&] { return mp.peer(i).scenes().LoadSceneNow(level); });
    mp.Step();
}

void OnlineMatch::StartHost() {
    On(0, [&] { steam(0)->StartHost(); });
}

void OnlineMatch::StartClient(int i) {
    On(i, [&] { steam(i)->StartClient(); });
}

// Only lobby members are checked, and the count must match exactly: a peer with more than the
// expected players also keeps the wait going.
bool OnlineMatch::StepUntilAll(size_t players, int maxFrames) {
    return mp.StepUntil(
        [&] {
            for (int i = 0; i < members; ++i)
                if (Registered(i) != players) return false;
            return true;
        },
        maxFrames);
}

// Unlike StepUntilAll this covers every peer, including those outside the lobby; a peer without a
// LevelManager counts as not released.
bool OnlineMatch::StepUntilReleased(int maxFrames) {
    return mp.StepUntil(
        [&] {
            for (int i = 0; i < peers(); ++i) {
                LevelManager* level = On(i, [] { return LevelManager::instance(); });
                if (!level || !level->released()) return false;
            }
            return true;
        },
        maxFrames);
}

bool OnlineMatch::Run(size_t expectedPlayers, int maxFrames) {
    LoadMenu();
    MakeLobby();
    StartServer();
    LoadLevel();
    StartHost();
    for (int i = 1; i < peers(); ++i) StartClient(i);
    bool ok = StepUntilAll(expectedPlayers, maxFrames);
    // These frames run whether or not the wait succeeded; the result reports registration only,
    // not release.
    mp.Step(2);
    return ok;
}

std::string OfferTestLevel(const std::string& scene) {
    World* w = World::Current();
    int index = w ? w->System<SceneSystem>().buildList().IndexOf(scene) : -1;
    // Index 0 and -1 are not offered, though the index is still returned as text. Must run inside
    // a peer's world, since both lookups depend on it.
    if (LobbyManager* lobby = LobbyManager::instance(); lobby && index > 0) lobby->onlineLevels.push_back(index);
    return std::to_string(index);
}

std::string FindTaskObject(OnlineMatch& m, int i, const std::string& objectTag) {
    return m.On(i, [&] {
        for (const auto& e : GameManager::taskObjects()) {
            GameObject* go = e.value.get();
            Transform* beam = go ? go->transform()->Find("LightBeam") : nullptr;
            if (beam && beam->gameObject()->CompareTag(objectTag)) return e.key;
        }
        return std::string();
    });
}

void OnlineMatch::LeaveAll() {
    // Counts down so that the clients disconnect before the host: with three peers, 2, 1, 0.
    for (int i = peers() - 1; i >= 0; --i)
        On(i, [&] {
            SteamNetworkManager::Instance()->Disconnect();
            NetworkController::instance()->ResetNetworkController();
        });
    // The lobby controller's reset follows the players' destruction 0.1 s later; let it run before a
    // next lobby is made.
    mp.Step(10);
}

}  // namespace kw::test
