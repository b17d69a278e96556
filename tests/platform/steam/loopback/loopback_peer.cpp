// One client of the loopback test, a World with its online service on the hub service.
//   host:  creates a public lobby, writes lobby data, accepts the guest's session, checks the guest's
//          member data and its ten reliable packets in order and at least one unreliable one, answers.
//   guest: finds the lobby by a list request with a filter, joins, checks the lobby data and the owner,
//          writes member data, sends its packets and waits for the answers.
// Exits 0 when every check held, 1 on a failed check, 3 when time ran out.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/core/World.h"
#include "platform/steam/OnlineService.h"

namespace kw {
// Declared here by hand and defined elsewhere; main calls it to fill the registry before it makes
// the World.
void RegisterAllTypes(TypeRegistry& registry);
}

using namespace kw;

namespace {

// The host stores this as lobby data and the guest filters on it, so both roles must be built with
// the same value.
constexpr const char* kGame = "LoopbackCheck";
// The guest sends "r0" to "r9"; the host counts up to the same number before it answers.
constexpr int kReliable = 10;

// Refers to the World and service that main owns, so it must not outlive them.
struct Peer {
    World& world;
    OnlineService& online;
    bool failed = false;
    // Only records a failure, because many checks run inside callbacks that cannot end the run.
    // The main loops look at failed once a round, and nothing sets it back to false.
    void Check(bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "[%s] check failed: %s\n", world.name().c_str(), what.c_str());
        failed = true;
    }
    // Returns the next packet's text, or a marker that no sender uses when the channel is empty.
    // An empty packet therefore still differs from no packet. from should be used only when a
    // packet was read.
    std::string Read(int channel, OnlineId* from) {
        uint32_t size = 0;
        if (!online.IsPacketAvailable(&size, channel)) return "\x01none";
        std::string buf(size, '\0');
        uint32_t got = 0;
        online.ReadPacket(buf.data(), size, &got, from, channel);
        // Trims the buffer to the bytes really read.
        buf.resize(got);
        return buf;
    }
    bool Send(OnlineId to, const std::string& s, SendKind kind, int channel) {
        return online.SendPacket(to, s.data(), static_cast<uint32_t>(s.size()), kind, channel);
    }
};

// Listeners record what has happened and the loop below drains packets and decides when to stop.
// The listeners capture locals by reference, so callbacks must not be pumped after this returns.
int RunHost(Peer& p) {
    OnlineId lobby, guest;
    int reliableSeen = 0, unreliableSeen = 0;
    bool memberData = false, bye = false, guestLeft = false;
    p.online.lobbyEntered.AddListener([&](const LobbyEntered& e) {
        p.Check(e.response == EnterResponse::Success, "lobby created");
        lobby = e.lobby;
        p.Check(p.online.GetLobbyOwner(lobby) == p.online.GetUserId(), "creator owns the lobby");
        p.online.SetLobbyData(lobby, "game", kGame);
        p.online.SetLobbyData(lobby, "LobbyName", p.online.GetPersonaName());
        p.online.SetLobbyData(lobby, "MAX_USERS", "4");
        p.online.SetLobbyMemberData(lobby, "Character", "1");
    });
    p.online.chatUpdate.AddListener([&](const LobbyChatUpdate& u) {
        if (u.change == MemberChange::Entered) guest = u.userChanged;
        // Only an orderly leave counts; a guest that is merely disconnected leaves this false, and
        // the run times out.
        if (u.change == MemberChange::Left && u.userChanged == guest) guestLeft = true;
    });
    p.online.sessionRequest.AddListener([&](const SessionRequest& r) {
        bool member = false;
        for (int i = 0; i < p.online.GetNumLobbyMembers(lobby); ++i)
            if (p.online.GetLobbyMemberByIndex(lobby, i) == r.remote) member = true;
        p.Check(member, "session request from a lobby member");
        // A stranger is not accepted, and the failed check above also ends the run.
        if (member) p.online.AcceptSession(r.remote);
    });
    p.online.dataUpdate.AddListener([&](const LobbyDataUpdate& d) {
        // The guest writes Character before Ready, so once Ready is seen Character must be there.
        // The update for Character alone is passed over.
        if (d.member == guest && p.online.GetLobbyMemberData(lobby, guest, "Ready") == "1") {
            p.Check(p.online.GetLobbyMemberData(lobby, guest, "Character") == "0", "guest's character");
            memberData = true;
        }
    });
    if (!p.online.CreateLobby(LobbyType::Public, 4)) return 1;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        p.world.Step(0.01f);
        p.online.RunCallbacks();
        OnlineId from;
        // Drains the channel, as several packets can arrive in one round. "bye" is taken out first
        // because it is not part of the numbered sequence.
        for (std::string s; (s = p.Read(0, &from)) != "\x01none";) {
            if (s == "bye") {
                bye = true;
                continue;
            }
            p.Check(from == guest, "reliable packet from the guest");
            // reliableSeen is also the number expected next: with 3 seen, the text must be "r3". A
            // lost, repeated or swapped packet breaks the match.
            p.Check(s == "r" + std::to_string(reliableSeen), "reliable packet " + std::to_string(reliableSeen) +
                                                                  " in order (got " + s + ")");
            // True once, when the count goes from 9 to 10, so "done" is sent a single time.
            if (++reliableSeen == kReliable) p.Send(guest, "done", SendKind::Reliable, 0);
        }
        for (std::string s; (s = p.Read(1, &from)) != "\x01none";) {
            p.Check(s.rfind("u", 0) == 0, "unreliable packet text");
            ++unreliableSeen;
        }
        // An unreliable packet may be lost, so it is repeated every round until the guest says
        // "bye".
        if (reliableSeen >= kReliable && !bye) p.Send(guest, "pong", SendKind::Unreliable, 1);
        if (p.failed) return 1;
        // "bye" comes as a packet and the departure as a lobby change, so both are awaited before
        // the final checks.
        if (bye && guestLeft) {
            p.Check(memberData, "guest's member data arrived");
            p.Check(unreliableSeen > 0, "an unreliable packet arrived");
            p.Check(p.online.GetNumLobbyMembers(lobby) == 1, "guest gone from the member list");
            return p.failed ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fprintf(stderr, "[host] timed out: reliable %d unreliable %d memberData %d bye %d left %d\n", reliableSeen,
                 unreliableSeen, memberData, bye, guestLeft);
    return 3;
}

// Moves from listing to joining to exchanging packets, and leaves once both answers and its own
// data update have come back.
int RunGuest(Peer& p) {
    OnlineId lobby, owner;
    bool entered = false, done = false, pong = false, ownDataEcho = false, listing = false;
    double nextList = 0;
    // The checks run inside the callback on purpose: members, names and data must already be in
    // place when entry is reported.
    p.online.lobbyEntered.AddListener([&](const LobbyEntered& e) {
        p.Check(e.response == EnterResponse::Success, "joined the lobby");
        lobby = e.lobby;
        owner = p.online.GetLobbyOwner(lobby);
        p.Check(p.online.GetLobbyData(lobby, "game") == kGame, "lobby data game");
        p.Check(p.online.GetLobbyData(lobby, "MAX_USERS") == "4", "lobby data MAX_USERS");
        p.Check(p.online.GetNumLobbyMembers(lobby) == 2, "two members");
        p.Check(p.online.GetLobbyMemberByIndex(lobby, 0) == owner, "the owner joined first");
        p.Check(p.online.GetLobbyMemberByIndex(lobby, 1) == p.online.GetUserId(), "the guest second");
        p.Check(p.online.GetUserName(owner) == p.online.GetLobbyData(lobby, "LobbyName"), "owner's name");
        p.Check(p.online.GetLobbyMemberData(lobby, owner, "Character") == "1", "owner's member data");
        p.Check(!p.online.SetLobbyData(lobby, "game", "mine"), "a member cannot write lobby data");
        p.online.SetLobbyMemberData(lobby, "Character", "0");
        // Ready goes last because the host reads Character as soon as it sees Ready.
        p.online.SetLobbyMemberData(lobby, "Ready", "1");
        // The host has not accepted a session yet; these packets are what makes it receive the
        // request.
        for (int i = 0; i < kReliable; ++i) p.Send(owner, "r" + std::to_string(i), SendKind::Reliable, 0);
        entered = true;
    });
    p.online.dataUpdate.AddListener([&](const LobbyDataUpdate& d) {
        if (d.member == p.online.GetUserId()) ownDataEcho = true;
    });
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        p.world.Step(0.01f);
        p.online.RunCallbacks();
        double now = p.world.clock().unscaledTime;
        // One request is out at a time, and the next waits 0.1 s after the last result, since the
        // host may not have made its lobby yet.
        if (!lobby.IsValid() && !listing && now >= nextList) {
            listing = true;
            // A filter serves one request only, so it is added again each time.
            p.online.AddLobbyListStringFilter("game", kGame);
            p.online.RequestLobbyList([&](const LobbyMatchList& r, bool) {
                listing = false;
                nextList = p.world.clock().unscaledTime + 0.1;
                if (r.count > 0 && !lobby.IsValid()) p.online.JoinLobby(p.online.GetLobbyByIndex(0));
            });
        }
        // Repeated until "done" arrives, because the host needs at least one of these and any of
        // them may be lost.
        if (entered && !done) p.Send(owner, "u", SendKind::Unreliable, 1);
        OnlineId from;
        for (std::string s; (s = p.Read(0, &from)) != "\x01none";) {
            p.Check(from == owner && s == "done", "the owner's reliable answer");
            done = true;
        }
        for (std::string s; (s = p.Read(1, &from)) != "\x01none";) {
            p.Check(from == owner && s == "pong", "the owner's unreliable answer");
            pong = true;
        }
        if (p.failed) return 1;
        if (done && pong && ownDataEcho) {
            p.Send(owner, "bye", SendKind::Reliable, 0);
            // Gives "bye" some frames to go out before the guest leaves; the Step after LeaveLobby
            // does the same for the leave before Shutdown.
            for (int i = 0; i < 5; ++i) p.world.Step(0.01f);
            p.online.LeaveLobby(lobby);
            p.world.Step(0.01f);
            p.online.Shutdown();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fprintf(stderr, "[guest] timed out: entered %d done %d pong %d echo %d\n", entered, done, pong, ownDataEcho);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage has its own exit code, 2, apart from the failed check and the timeout.
    if (argc != 4) {
        std::fprintf(stderr, "usage: kw_loopback_peer host|guest PORT ID\n");
        return 2;
    }
    std::string role = argv[1];
    TypeRegistry types;
    RegisterAllTypes(types);
    WorldConfig cfg;
    // The World gets a pointer, so types is declared first and destroyed after it.
    cfg.types = &types;
    cfg.name = role;
    World world(cfg);
    world.log().echo = true;
    world.log().prefix = "[" + role + "] ";
    // Set before Init, which finds the hub's address and the identity here. With role host and id
    // 5 the name becomes "host-5", so the two peers differ.
    world.app().commandLine = {argv[0], "--online-hub", std::string("127.0.0.1:") + argv[2], "--online-id", argv[3],
                               "--online-name", role + "-" + argv[3]};
    OnlineService& online = world.System<OnlineService>();
    if (!online.Init()) return 1;
    Peer p{world, online};
    // Any role other than "host" runs the guest.
    int rc = role == "host" ? RunHost(p) : RunGuest(p);
    // After a successful guest run this is the second call, so Shutdown has to tolerate being
    // repeated.
    online.Shutdown();
    return rc;
}
