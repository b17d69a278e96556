// A host and N clients, each its own World, meeting on one in-process hub and stepped in lockstep (the
// host first, then the clients in order). The hub records every peer-to-peer packet, so a test can read
// the bytes each peer put on the wire.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ThreadTeam.h"
#include "platform/steam/LocalHub.h"
#include "platform/steam/OnlineService.h"
#include "tests/harness/TestWorld.h"

namespace kw::test {

struct MultiPeerOptions {
    int clients = 1;
    uint64_t seed = 1;  // the hub's seed; peer i's World is seeded with seed + i
    float frameTime = 0.02f;
    NetConditions conditions;
    // Builds each peer's type registry (default: every product type).
    std::function<std::unique_ptr<TypeRegistry>()> registry;
    // Run every peer's online callbacks after each step (game code that pumps them itself is unharmed:
    // the queue is then already empty).
    bool pumpCallbacks = true;
    // Asset folder of peer i (missing or empty: the project's assets/).
    std::vector<std::string> assetRoots;
    // Steps the peers side by side on this many threads (0 or 1: in turn, the host first). Side by side,
    // what a peer sends in a frame reaches the hub once every peer has stepped (the hub's rounds), so a
    // packet takes at least a frame, as between machines; runs stay the same for the same seed.
    int threads = 0;
};

class MultiPeer {
public:
    explicit MultiPeer(MultiPeerOptions options = {});
    ~MultiPeer();
    MultiPeer(const MultiPeer&) = delete;
    MultiPeer& operator=(const MultiPeer&) = delete;

    int peerCount() const { return static_cast<int>(peers_.size()); }
    // Peer 0 is the host, peers 1..N the clients.
    TestWorld& peer(int i) { return *peers_[static_cast<size_t>(i)]; }
    TestWorld& host() { return peer(0); }
    TestWorld& client(int i) { return peer(i + 1); }
    OnlineService& online(int i);
    OnlineId id(int i) const { return ids_[static_cast<size_t>(i)]; }
    LocalHub& hub() { return hub_; }

    void Step(int frames = 1);
    // Changes how the following frames step the peers (see MultiPeerOptions::threads).
    void SetThreads(int threads);
    int threads() const { return team_ ? team_->threads() : 1; }
    bool StepUntil(const std::function<bool()>& cond, int maxFrames = 1000);
    // Runs `fn` with peer i's World current (for engine-style static calls from the test body).
    void With(int i, const std::function<void()>& fn);
    // The same, returning what `fn` returns.
    template <class F>
    auto On(int i, F&& fn) {
        World::Scope scope(&peer(i).world());
        return fn();
    }

    // The packets peer i sent through the hub, in order, and their payload bytes in total.
    std::vector<PacketRecord> SentBy(int i) const;
    size_t BytesSentBy(int i) const;

private:
    MultiPeerOptions options_;
    LocalHub hub_;
    std::vector<std::unique_ptr<TestWorld>> peers_;
    std::vector<OnlineId> ids_;
    std::unique_ptr<ThreadTeam> team_;
};

}  // namespace kw::test
