// Value types of the online service: user and lobby ids, lobby kinds, the callback records, session
// state and the bounds every backend enforces on names, data and packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// A 64-bit id of a user or a lobby. Zero is the nil id.
struct OnlineId {
    uint64_t value = 0;

    constexpr OnlineId() = default;
    constexpr explicit OnlineId(uint64_t v) : value(v) {}
    constexpr bool IsValid() const { return value != 0; }
    std::string ToString() const { return std::to_string(value); }
    // Decimal digits only, no sign or blanks, within 64 bits. Zero parses (it is simply not valid).
    static bool Parse(std::string_view text, OnlineId& out);

    friend constexpr bool operator==(OnlineId a, OnlineId b) { return a.value == b.value; }
    friend constexpr bool operator!=(OnlineId a, OnlineId b) { return a.value != b.value; }
    friend constexpr bool operator<(OnlineId a, OnlineId b) { return a.value < b.value; }
};

struct OnlineIdHash {
    size_t operator()(OnlineId id) const { return std::hash<uint64_t>()(id.value); }
};

// Lobby kinds, numbered as the game numbers them.
enum class LobbyType : int { FriendsOnly = 1, Public = 2 };

// Send kinds, numbered as the game numbers them.
enum class SendKind : int { Unreliable = 0, Reliable = 2 };

enum class EnterResponse : uint32_t { Success = 1, DoesNotExist = 2, NotAllowed = 3, Full = 4, Error = 5 };

// Bits of LobbyChatUpdate::change.
namespace MemberChange {
inline constexpr uint32_t Entered = 1;
inline constexpr uint32_t Left = 2;
inline constexpr uint32_t Disconnected = 4;
inline constexpr uint32_t Kicked = 8;
inline constexpr uint32_t Banned = 16;
}  // namespace MemberChange

// Callback records.
struct LobbyEntered {
    OnlineId lobby;
    EnterResponse response = EnterResponse::Success;
};
struct LobbyJoinRequested {
    OnlineId lobby;
    OnlineId friendId;  // the user whose lobby is joined (or who invited)
};
struct LobbyChatUpdate {
    OnlineId lobby;
    OnlineId userChanged;
    OnlineId makingChange;
    uint32_t change = 0;  // MemberChange bits
};
struct LobbyDataUpdate {
    OnlineId lobby;
    OnlineId member;  // the lobby itself for lobby data, else the member whose data changed
    bool success = true;
};
struct SessionRequest {
    OnlineId remote;
};
struct LobbyMatchList {
    uint32_t count = 0;
};

struct SessionState {
    bool active = false;       // packets from the remote user reach the receive queues
    bool connecting = false;   // packets are held until the session is accepted
    uint32_t heldPackets = 0;  // packets waiting for acceptance
};

// Bounds. Anything beyond them is refused at the sender and dropped at the receiver.
namespace OnlineLimits {
inline constexpr size_t MaxNameBytes = 128;
inline constexpr size_t MaxKeyBytes = 255;
inline constexpr size_t MaxValueBytes = 8192;
inline constexpr size_t MaxKeysPerEntry = 128;  // per lobby and per member
inline constexpr int MaxMembers = 250;
inline constexpr size_t MaxLobbiesPerUser = 16;  // lobbies one user is a member of at once
inline constexpr size_t MaxListResults = 50;
inline constexpr size_t MaxFilters = 16;
inline constexpr int Channels = 8;
inline constexpr size_t MaxReliablePacket = 512 * 1024;
inline constexpr size_t MaxUnreliablePacket = 4096;
inline constexpr size_t MaxQueuedPackets = 8192;    // per receive channel
inline constexpr size_t MaxHeldPackets = 1024;      // per sender awaiting acceptance
inline constexpr size_t MaxHubMessage = 600 * 1024;  // one protocol message between hub and client
}  // namespace OnlineLimits

// Who a client is on the hub. A zero id asks the hub to choose one.
struct OnlineIdentity {
    OnlineId id;
    std::string name;
};

// "+connect_lobby <id>": the last such pair with an argument wins; nullopt when there is none or the
// argument is empty or not a number.
std::optional<OnlineId> FindConnectLobbyArgument(const std::vector<std::string>& args);

// Drops counted per kind; the first lines of a kind and then every power of two are logged.
bool ShouldLogDrop(uint64_t count);

}  // namespace kw
