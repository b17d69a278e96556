/*
 * Builds the peers around one hub, steps them and reads back what they sent. The hub gets its
 * conditions and recording before any peer joins it. Without a thread team, Step lets each peer
 * step and pump its callbacks before the next one starts; with a team, the peers' steps run inside
 * a hub round and the callbacks follow. The packet queries filter the hub's recording by the ids
 * stored at construction.
 */
#include "tests/harness/MultiPeer.h"

namespace kw::test {

MultiPeer::MultiPeer(MultiPeerOptions options) : options_(std::move(options)), hub_(options_.seed) {
    hub_.SetConditions(options_.conditions);
    hub_.SetRecording(true);
    // The bound is inclusive because peer 0 is the host: clients = 2 with seed 1 gives seeds 1, 2,
    // 3 and ids 10000 to 10002.
    for (int i = 0; i <= options_.clients; ++i) {
        TestWorldOptions wo;
        wo.seed = options_.seed + static_cast<uint64_t>(i);
        wo.frameTime = options_.frameTime;
        wo.name = i == 0 ? "host" : "client" + std::to_string(i);
        if (static_cast<size_t>(i) < options_.assetRoots.size()) wo.assetRoot = options_.assetRoots[static_cast<size_t>(i)];
        auto types = options_.registry ? options_.registry() : MakeRegistry<>();
        peers_.push_back(std::make_unique<TestWorld>(std::move(types), wo));
        World& w = peers_.back()->world();
        w.log().prefix = "[" + wo.name + "] ";
        OnlineIdentity identity{OnlineId(10000 + static_cast<uint64_t>(i)), wo.name};
        ids_.push_back(identity.id);
        auto& online = w.System<OnlineService>();
        online.UseLocalHub(hub_, identity);
        online.Init();
    }
    SetThreads(options_.threads);
}

void MultiPeer::SetThreads(int threads) {
    options_.threads = threads;
    team_.reset();
    if (threads > 1) team_ = std::make_unique<ThreadTeam>(threads);
}

MultiPeer::~MultiPeer() {
    // The team goes first, since its work steps the peers destroyed below.
    team_.reset();
    // Each TestWorld keeps its World current while it lives; unwind in reverse.
    while (!peers_.empty()) peers_.pop_back();
}

OnlineService& MultiPeer::online(int i) { return peer(i).world().System<OnlineService>(); }

void MultiPeer::Step(int frames) {
    for (int f = 0; f < frames; ++f) {
        if (team_) {
            hub_.BeginRound();
            team_->Run(peerCount(), [this](int i) { peers_[static_cast<size_t>(i)]->Step(); });
            hub_.EndRound();
            // Callbacks run on the calling thread after the round, so none overlaps a peer's step.
            if (options_.pumpCallbacks)
                for (auto& p : peers_) p->world().System<OnlineService>().RunCallbacks();
            continue;
        }
        for (auto& p : peers_) {
            p->Step();
            if (options_.pumpCallbacks) p->world().System<OnlineService>().RunCallbacks();
        }
    }
}

bool MultiPeer::StepUntil(const std::function<bool()>& cond, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (cond()) return true;
        Step();
    }
    // Checks once more, so a condition met by the last frame still counts.
    return cond();
}

void MultiPeer::With(int i, const std::function<void()>& fn) {
    World::Scope scope(&peer(i).world());
    fn();
}

std::vector<PacketRecord> MultiPeer::SentBy(int i) const {
    std::vector<PacketRecord> out;
    for (const PacketRecord& r : hub_.recorded())
        if (r.from == ids_[static_cast<size_t>(i)]) out.push_back(r);
    return out;
}

size_t MultiPeer::BytesSentBy(int i) const {
    size_t n = 0;
    for (const PacketRecord& r : hub_.recorded())
        if (r.from == ids_[static_cast<size_t>(i)]) n += r.bytes.size();
    return n;
}

}  // namespace kw::test
