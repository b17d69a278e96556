// The online service of one World: the user, lobbies and peer-to-peer packets, as the game's lobby and
// transport code call them. It stands in for the platform's matchmaking and packet API and talks to a hub:
// the in-process LocalHub (tests, several Worlds in one process) or the hub service over UDP (players).
//
// Reads (lobby data, members, owner, packets) answer from what has arrived; writes go to the hub, and
// the writer sees its own lobby and member data at once. Callbacks are queued as messages arrive and run
// only from RunCallbacks(), once a frame. Messages arrive at the start of each frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/World.h"
#include "platform/steam/HubLink.h"
#include "platform/steam/OnlineTypes.h"

namespace kw {

class LocalHub;
class HubServer;

// Where Init() finds the hub. Without a link set by code, Init() reads the World's command line:
//   --online-hub HOST:PORT   the hub service to use
//   --online-host-hub PORT   run the hub service inside this process (0: any free port) and use it
//   --online-id N, --online-name NAME   who this user is (the hub chooses an id when none is given)
struct OnlineConfig {
    OnlineIdentity identity;
    std::string hubHost;
    uint16_t hubPort = 0;
    bool hostHub = false;
    uint16_t hostPort = 0;
    double connectTimeout = 3.0;  // seconds Init() waits for the hub service
};

struct OnlineStats {
    uint64_t malformed = 0;     // hub messages that did not parse
    uint64_t refusedSends = 0;  // sends refused here (size, channel, id, not ready)
    uint64_t droppedPackets = 0;  // received packets dropped (bounds, queues full)
    uint64_t unexpected = 0;    // well-formed messages that fit no state (unknown lobby, ...)
};

class OnlineService : public WorldSystem {
public:
    OnlineService();
    ~OnlineService() override;

    // Set-up, before Init().
    void Configure(OnlineConfig config);
    void UseLink(std::unique_ptr<HubLink> link, OnlineIdentity identity);
    void UseLocalHub(LocalHub& hub, OnlineIdentity identity);

    // Connects on the first call; later calls answer the first result (until Shutdown).
    bool Init();
    bool ready() const { return ready_; }
    // Runs the queued callbacks.
    void RunCallbacks();
    // Leaves the hub (lobbies see this user leave). Init() may connect again afterwards.
    void Shutdown();

    // The user.
    OnlineId GetUserId() const { return self_.id; }
    const std::string& GetPersonaName() const { return self_.name; }
    // Name of a user met in a lobby; empty for one never seen.
    std::string GetUserName(OnlineId user) const;
    // The platform overlay is not drawn here; the calls are recorded.
    void ActivateOverlay(const std::string& page);
    const std::vector<std::string>& overlayCalls() const { return overlayCalls_; }

    // Lobbies.
    bool CreateLobby(LobbyType type, int maxMembers);
    bool JoinLobby(OnlineId lobby);
    void LeaveLobby(OnlineId lobby);
    bool SetLobbyJoinable(OnlineId lobby, bool joinable);
    // Only the owner writes lobby data; keys and values are bounded by OnlineLimits.
    bool SetLobbyData(OnlineId lobby, const std::string& key, const std::string& value);
    std::string GetLobbyData(OnlineId lobby, const std::string& key) const;
    // Each member writes its own entry.
    bool SetLobbyMemberData(OnlineId lobby, const std::string& key, const std::string& value);
    std::string GetLobbyMemberData(OnlineId lobby, OnlineId member, const std::string& key) const;
    int GetNumLobbyMembers(OnlineId lobby) const;
    OnlineId GetLobbyMemberByIndex(OnlineId lobby, int index) const;
    OnlineId GetLobbyOwner(OnlineId lobby) const;
    int GetLobbyMemberLimit(OnlineId lobby) const;
    bool IsInLobby(OnlineId lobby) const { return lobbies_.count(lobby) != 0; }

    // Lobby lists: filters apply to the next request only.
    void AddLobbyListStringFilter(const std::string& key, const std::string& value);
    using ListDone = std::function<void(const LobbyMatchList&, bool ioFailure)>;
    // Zero when not ready. `owner`, when given, must still exist for `done` to run.
    uint64_t RequestLobbyList(ListDone done, Object* owner = nullptr);
    // A lobby of the last list result (its lobby data readable with GetLobbyData), nil past the end.
    OnlineId GetLobbyByIndex(int index) const;

    // Callbacks, run by RunCallbacks().
    Event<const LobbyEntered&> lobbyEntered;
    Event<const LobbyJoinRequested&> joinRequested;
    Event<const LobbyChatUpdate&> chatUpdate;
    Event<const LobbyDataUpdate&> dataUpdate;
    Event<const SessionRequest&> sessionRequest;

    // Peer-to-peer packets. A packet to oneself goes straight into the own receive queue. Packets from a
    // user whose session is not accepted wait (and raise one session request) until AcceptSession.
    bool SendPacket(OnlineId to, const void* data, uint32_t size, SendKind kind, int channel = 0);
    bool IsPacketAvailable(uint32_t* size, int channel = 0) const;
    // Copies at most `capacity` bytes of the next packet and removes it; `size` gets the bytes copied.
    bool ReadPacket(void* dest, uint32_t capacity, uint32_t* size, OnlineId* sender, int channel = 0);
    bool AcceptSession(OnlineId remote);
    bool CloseSession(OnlineId remote);
    bool GetSessionState(OnlineId remote, SessionState* state) const;

    const OnlineStats& stats() const { return stats_; }
    // The port of the hub service this process hosts (0 when it hosts none).
    uint16_t hostedHubPort() const;
    // Users connected to the hub service this process hosts, itself included (0 when it hosts none).
    size_t hostedHubUsers() const;

    void OnFrameBegin() override;
    void OnFrameEnd() override;
    int order() const override { return -50; }

private:
    struct LobbyView {
        struct Member {
            OnlineId id;
            std::map<std::string, std::string> data;
        };
        LobbyType type = LobbyType::Public;
        int limit = 0;
        bool joinable = true;
        OnlineId owner;
        std::vector<Member> members;
        std::map<std::string, std::string> data;
        int listedCount = 0;  // member count of a lobby known only from a list result
        Member* Find(OnlineId id);
        const Member* Find(OnlineId id) const;
    };
    struct Packet {
        OnlineId from;
        std::vector<uint8_t> bytes;
    };
    struct Session {
        bool accepted = false;
        bool requested = false;
        std::vector<std::pair<int, Packet>> held;  // channel and packet, in arrival order
    };
    struct PendingList {
        uint64_t call = 0;
        ListDone done;
        Handle<Object> owner;
        bool hasOwner = false;
    };
    struct ListDoneCall {
        uint64_t call;
        LobbyMatchList result;
    };
    using Callback = std::variant<LobbyEntered, LobbyJoinRequested, LobbyChatUpdate, LobbyDataUpdate, SessionRequest,
                                  ListDoneCall>;

    bool Connect();
    void Send(std::vector<uint8_t> message, hub::Delivery d = hub::Delivery::Control);
    void HandleMessage(const std::vector<uint8_t>& message);
    void Malformed(const char* what);
    void Unexpected(const std::string& what);
    void DropPacket(const std::string& what);
    void RefuseSend(const std::string& what);
    void Enqueue(int channel, Packet packet);
    void ResetState();
    bool ReadSnapshot(hub::Reader& r, LobbyView& view, std::vector<std::pair<OnlineId, std::string>>& names);

    OnlineConfig config_;
    std::unique_ptr<HubLink> link_;
    std::unique_ptr<HubServer> hosted_;
    bool haveLink_ = false;
    bool tried_ = false;
    bool ready_ = false;
    OnlineIdentity self_;
    std::unordered_map<OnlineId, std::string, OnlineIdHash> names_;
    std::map<OnlineId, LobbyView> lobbies_;
    std::vector<OnlineId> listResult_;
    std::map<OnlineId, LobbyView> listed_;  // lobby data of the last list result
    std::vector<std::pair<std::string, std::string>> filters_;
    std::vector<PendingList> pendingLists_;
    uint64_t nextCall_ = 0;
    std::deque<Callback> callbacks_;
    std::deque<Packet> queues_[OnlineLimits::Channels];
    std::unordered_map<OnlineId, Session, OnlineIdHash> sessions_;
    std::vector<std::string> overlayCalls_;
    std::vector<std::vector<uint8_t>> incoming_;
    OnlineStats stats_;
};

// The current World's online service, as game code calls it.
namespace Online {
OnlineService& Service();
}

}  // namespace kw
