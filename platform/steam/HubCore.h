// The hub's state and rules, without a transport: users with their names, lobbies with owner, members in
// join order, lobby data and member data, list requests, and the relay of peer-to-peer packets. A
// transport opens a session per client, feeds it the client's messages and sends what the core hands back.
// Every message is untrusted: one that does not parse or breaks a rule is dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Log.h"
#include "platform/steam/HubProtocol.h"
#include "platform/steam/OnlineTypes.h"

namespace kw::hub {

using SessionId = uint32_t;

struct HubStats {
    uint64_t malformed = 0;      // did not parse, or a count past the bounds
    uint64_t refused = 0;        // parsed but not allowed (not the owner, not a member, unknown lobby, ...)
    uint64_t undeliverable = 0;  // packets for a user the hub does not know
    uint64_t relayed = 0;        // packets passed on
};

class HubCore {
public:
    using SendFn = std::function<void(SessionId, Delivery, std::vector<uint8_t>)>;

    struct Member {
        OnlineId id;
        std::map<std::string, std::string> data;
    };
    struct Lobby {
        OnlineId id;
        LobbyType type = LobbyType::Public;
        int limit = 1;
        bool joinable = true;
        OnlineId owner;
        std::vector<Member> members;  // join order
        std::map<std::string, std::string> data;
    };

    HubCore(SendFn send, Log& log);

    SessionId Open();
    // Registers the client of a session. A zero id asks for a fresh one. False with the reason when the
    // id is taken, the name too long or the session already registered.
    bool Register(SessionId session, const OnlineIdentity& wanted, OnlineIdentity& assigned, std::string& error);
    void Receive(SessionId session, const uint8_t* data, size_t size);
    // Registrations past this many users are refused.
    void SetUserLimit(size_t limit) { userLimit_ = limit; }
    // The transport lost the session: its user leaves every lobby as disconnected (as left after a goodbye).
    void Close(SessionId session);

    // The platform's own UI asks a user to join a lobby (an accepted invitation).
    void RequestJoin(OnlineId user, OnlineId lobby, OnlineId friendId);

    const Lobby* FindLobby(OnlineId id) const;
    size_t lobbyCount() const { return lobbies_.size(); }
    size_t userCount() const { return users_.size(); }
    OnlineId UserOf(SessionId session) const;
    const HubStats& stats() const { return stats_; }

private:
    struct User {
        OnlineId id;
        std::string name;
        SessionId session = 0;
    };

    void Drop(SessionId session, const char* what, bool malformed);
    void SendTo(SessionId s, Delivery d, Writer& w) { send_(s, d, w.Take()); }
    void SendToUser(OnlineId user, Delivery d, const std::vector<uint8_t>& bytes);
    void SendToMembers(const Lobby& lobby, const std::vector<uint8_t>& bytes, OnlineId except = OnlineId());
    void WriteSnapshot(Writer& w, const Lobby& lobby) const;
    bool IsMember(const Lobby& lobby, OnlineId user) const;
    size_t LobbiesOf(OnlineId user) const;
    void RemoveMember(OnlineId lobbyId, OnlineId user, uint32_t change);
    void RemoveUser(SessionId session, uint32_t change);
    void Join(OnlineId user, OnlineId lobbyId);

    void OnHello(SessionId s, Reader& r);
    void OnCreateLobby(OnlineId user, Reader& r, SessionId s);
    void OnJoinLobby(OnlineId user, Reader& r, SessionId s);
    void OnLeaveLobby(OnlineId user, Reader& r, SessionId s);
    void OnSetLobbyData(OnlineId user, Reader& r, SessionId s);
    void OnSetMemberData(OnlineId user, Reader& r, SessionId s);
    void OnSetJoinable(OnlineId user, Reader& r, SessionId s);
    void OnRequestList(OnlineId user, Reader& r, SessionId s);
    void OnSendPacket(OnlineId user, Reader& r, SessionId s);

    SendFn send_;
    Log& log_;
    HubStats stats_;
    SessionId nextSession_ = 1;
    std::map<SessionId, OnlineId> sessions_;  // nil id until registered
    std::unordered_map<OnlineId, User, OnlineIdHash> users_;
    std::map<OnlineId, Lobby> lobbies_;  // by id, which is creation order
    size_t userLimit_ = SIZE_MAX;
    uint64_t nextUser_ = 0;
    uint64_t nextLobby_ = 0;
};

}  // namespace kw::hub
