// A host and N clients on the in-process hub, brought to a running match the way the lobby does it:
// the online menu scene on every peer, one lobby with each member's side in its member data, the host's
// server start, the test level on every peer, then the host's own spawn and each client's link.
#pragma once

#include <string>
#include <vector>

#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "tests/harness/MultiPeer.h"

namespace kw::test {

class OnlineMatch {
public:
    // characters[i] is peer i's "Character" member data; a peer beyond `members` stays out of the lobby.
    // `seed` seeds the hub and the peers' Worlds (see MultiPeerOptions).
    // `registry` builds each peer's type table (default: every product type).
    OnlineMatch(std::vector<std::string> characters, int members = -1, uint64_t seed = 1,
                std::function<std::unique_ptr<TypeRegistry>()> registry = {});

    MultiPeer mp;
    std::vector<std::string> characters;
    int members;
    OnlineId lobby;
    // The level every peer loads.
    std::string level = "OnlineTestLevel";

    int peers() const { return static_cast<int>(characters.size()); }
    World& world(int i) { return mp.peer(i).world(); }
    Log& log(int i) { return world(i).log(); }

    // Each step runs with the peer's World current.
    template <class F>
    auto On(int i, F&& fn) {
        World::Scope scope(&world(i));
        return fn();
    }
    // Peer i's own player, and its copy of the player registered as `id` (null when none).
    ItemManagerScript* LocalPlayer(int i) {
        return On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    ItemManagerScript* Player(int i, const std::string& id) {
        return On(i, [&] { return GameManager::FindPlayerByID(id); });
    }
    SteamNetworkManager* steam(int i) {
        return On(i, [] { return SteamNetworkManager::Instance(); });
    }
    NetworkController* controller(int i) {
        return On(i, [] { return NetworkController::instance(); });
    }
    size_t Registered(int i) {
        return On(i, [] { return GameManager::playersList().size(); });
    }
    // The registry key of peer i's first task object whose beam carries the role's tag ("" when none).
    std::string TaskObject(int i, const std::string& role);

    void LoadMenu();
    void MakeLobby();
    void StartServer();
    void LoadLevel();
    void StartHost();
    void StartClient(int i);
    // Everything above, then steps until every member's peer holds `expectedPlayers` players.
    bool Run(size_t expectedPlayers, int maxFrames = 400);
    bool StepUntilAll(size_t players, int maxFrames = 400);
    // Steps until the level script has released the players on every peer.
    bool StepUntilReleased(int maxFrames = 800);
    // Every peer leaves the match the way the menu reset does: the link goes, the manager is reset.
    void LeaveAll();

private:
    bool listening_ = false;
};

// The lobby of the current World offers the named test level too (the shipped lobby offers the real levels
// only); returns its build index as the lobby's level choice.
std::string OfferTestLevel(const std::string& scene = "MatchTestLevel");

// The key of a task object on peer i whose light beam carries `objectTag` ("" when there is none).
std::string FindTaskObject(OnlineMatch& m, int i, const std::string& objectTag);

}  // namespace kw::test
