/*
 * Keeps the hub's sessions, users and lobbies and acts on the messages clients send. Receive is
 * the way in: it checks the size, reads the type and, apart from hello, turns away sessions that
 * have no user yet. The handlers parse the whole message, then check the rules, and only then
 * change state and send; messages that fail go to Drop, which counts them. A session has to come
 * from Open first, and its entry in sessions_ must agree with users_, which Register and
 * RemoveUser see to.
 */
#include "platform/steam/HubCore.h"

#include <algorithm>

namespace kw::hub {

namespace {
// Ids the hub chooses itself. Users and lobbies get separate ranges so that one is never taken for the other.
constexpr uint64_t AutoUserBase = 0x00004B5700000000ull;
// The counters are raised before they are added, so the first lobby gets 0x00004C4200000001 and
// the first fresh user 0x00004B5700000001.
constexpr uint64_t LobbyBase = 0x00004C4200000000ull;
}  // namespace

HubCore::HubCore(SendFn send, Log& log) : send_(std::move(send)), log_(log) {}

SessionId HubCore::Open() {
    SessionId s = nextSession_++;
    sessions_[s] = OnlineId();
    return s;
}

// A nil id means either an unknown session or one that has not registered.
OnlineId HubCore::UserOf(SessionId session) const {
    auto it = sessions_.find(session);
    return it == sessions_.end() ? OnlineId() : it->second;
}

// The pointer leads into the map: it survives the creation of other lobbies but dangles once this
// lobby closes.
const HubCore::Lobby* HubCore::FindLobby(OnlineId id) const {
    auto it = lobbies_.find(id);
    return it == lobbies_.end() ? nullptr : &it->second;
}

// The counters run over all sessions together. The count is raised first, so the number in the log
// includes this drop. The client is told nothing here; OnHello sends its own refusal.
void HubCore::Drop(SessionId session, const char* what, bool malformed) {
    uint64_t& n = malformed ? stats_.malformed : stats_.refused;
    ++n;
    if (ShouldLogDrop(n))
        log_.Warning(std::string("hub: dropped ") + what + " from session " + std::to_string(session) + " (" +
                     (malformed ? "malformed " : "refused ") + std::to_string(n) + ")");
}

// All checks come before the first change, so a false return leaves users_ and sessions_ as they
// were.
bool HubCore::Register(SessionId session, const OnlineIdentity& wanted, OnlineIdentity& assigned,
                       std::string& error) {
    auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        error = "unknown session";
        return false;
    }
    if (it->second.IsValid()) {
        error = "already registered";
        return false;
    }
    if (!NameFits(wanted.name)) {
        error = "name too long";
        return false;
    }
    if (users_.size() >= userLimit_) {
        error = "the hub is full";
        return false;
    }
    OnlineId id = wanted.id;
    if (id.IsValid()) {
        if (users_.count(id)) {
            error = "user id " + id.ToString() + " is already connected";
            return false;
        }
    } else {
        // Clients may bring their own ids, even from this range, so taken ones are skipped: if
        // AutoUserBase + 1 is in use, the first fresh id is AutoUserBase + 2.
        do id = OnlineId(AutoUserBase + ++nextUser_);
        while (users_.count(id));
    }
    User u;
    u.id = id;
    u.name = wanted.name.empty() ? "Player " + id.ToString() : wanted.name;
    u.session = session;
    users_[id] = u;
    // From here on Receive accepts messages other than hello from this session.
    it->second = id;
    assigned.id = id;
    assigned.name = u.name;
    log_.Info("hub: user " + id.ToString() + " (" + u.name + ") connected");
    return true;
}

// A user who is no longer connected is passed over silently; nothing is counted.
void HubCore::SendToUser(OnlineId user, Delivery d, const std::vector<uint8_t>& bytes) {
    auto it = users_.find(user);
    if (it != users_.end()) send_(it->second.session, d, bytes);
}

// The default for except is the nil id, which no registered user has, so every member gets the
// message, including the one who caused it.
void HubCore::SendToMembers(const Lobby& lobby, const std::vector<uint8_t>& bytes, OnlineId except) {
    for (const Member& m : lobby.members)
        if (m.id != except) SendToUser(m.id, Delivery::Control, bytes);
}

bool HubCore::IsMember(const Lobby& lobby, OnlineId user) const {
    return std::any_of(lobby.members.begin(), lobby.members.end(), [&](const Member& m) { return m.id == user; });
}

// No per-user index is kept; this goes through every lobby and its members on each call.
size_t HubCore::LobbiesOf(OnlineId user) const {
    size_t n = 0;
    for (const auto& [id, lobby] : lobbies_)
        if (IsMember(lobby, user)) ++n;
    return n;
}

// The fields carry no tags, so a client must read them in exactly this order. Each count comes
// just before its entries, and members go out in join order.
void HubCore::WriteSnapshot(Writer& w, const Lobby& lobby) const {
    w.U8(static_cast<uint8_t>(lobby.type));
    w.U16(static_cast<uint16_t>(lobby.limit));
    w.U8(lobby.joinable ? 1 : 0);
    w.Id(lobby.owner);
    w.U16(static_cast<uint16_t>(lobby.data.size()));
    for (const auto& [k, v] : lobby.data) {
        w.Key(k);
        w.Value(v);
    }
    w.U16(static_cast<uint16_t>(lobby.members.size()));
    for (const Member& m : lobby.members) {
        w.Id(m.id);
        auto u = users_.find(m.id);
        // The name field is written even without a user entry, as leaving it out would shift
        // everything after it.
        w.Name(u == users_.end() ? std::string() : u->second.name);
        w.U16(static_cast<uint16_t>(m.data.size()));
        for (const auto& [k, v] : m.data) {
            w.Key(k);
            w.Value(v);
        }
    }
}

void HubCore::Receive(SessionId session, const uint8_t* data, size_t size) {
    auto it = sessions_.find(session);
    // A message for a session that was closed or never opened is ignored without being counted.
    if (it == sessions_.end()) return;
    if (size == 0 || size > OnlineLimits::MaxHubMessage) {
        Drop(session, "an empty or oversized message", true);
        return;
    }
    Reader r(data, size);
    Msg type = static_cast<Msg>(r.U8());
    // Hello comes before the user check because a new session has no user yet. A second hello also
    // gets here and is refused by Register as already registered.
    if (type == Msg::Hello) {
        OnHello(session, r);
        return;
    }
    OnlineId user = it->second;
    if (!user.IsValid()) {
        Drop(session, "a message before hello", false);
        return;
    }
    switch (type) {
        case Msg::Goodbye:
            if (!r.Done()) return Drop(session, "goodbye", true);
            // The session itself stays open with a nil id, so the client can say hello again. A
            // later Close then finds no user and reports no disconnect.
            RemoveUser(session, MemberChange::Left);
            return;
        case Msg::CreateLobby: return OnCreateLobby(user, r, session);
        case Msg::JoinLobby: return OnJoinLobby(user, r, session);
        case Msg::LeaveLobby: return OnLeaveLobby(user, r, session);
        case Msg::SetLobbyData: return OnSetLobbyData(user, r, session);
        case Msg::SetMemberData: return OnSetMemberData(user, r, session);
        case Msg::SetJoinable: return OnSetJoinable(user, r, session);
        case Msg::RequestList: return OnRequestList(user, r, session);
        case Msg::SendPacket: return OnSendPacket(user, r, session);
        // Types that only the hub sends, such as Welcome (64), end up here too.
        default: return Drop(session, "a message of unknown type", true);
    }
}

void HubCore::OnHello(SessionId s, Reader& r) {
    uint16_t version = r.U16();
    OnlineIdentity wanted;
    wanted.id = r.Id();
    wanted.name = r.Name();
    // A hello that does not parse gets no answer; only one that parses and is then turned down
    // gets Refused with the reason.
    if (!r.Done()) return Drop(s, "hello", true);
    OnlineIdentity got;
    std::string error;
    if (version != ProtocolVersion) error = "protocol version " + std::to_string(version) + " is not spoken here";
    // A version mismatch has already filled error, so Register is not called and no user is
    // created.
    if (error.empty() && Register(s, wanted, got, error)) {
        Writer w(Msg::Welcome);
        w.Id(got.id);
        w.Name(got.name);
        SendTo(s, Delivery::Control, w);
        return;
    }
    Drop(s, "hello", false);
    Writer w(Msg::Refused);
    // Cut to the bound because a Reader rejects a longer value, and the client would lose the
    // reason altogether.
    w.Value(error.substr(0, OnlineLimits::MaxValueBytes));
    SendTo(s, Delivery::Control, w);
}

void HubCore::OnCreateLobby(OnlineId user, Reader& r, SessionId s) {
    uint8_t type = r.U8();
    uint16_t limit = r.U16();
    // The raw byte is checked here so that the cast to LobbyType below sees only 1 or 2.
    if (!r.Done() || (type != 1 && type != 2)) return Drop(s, "create lobby", true);
    if (limit < 1 || limit > OnlineLimits::MaxMembers) return Drop(s, "create lobby (member limit)", false);
    if (LobbiesOf(user) >= OnlineLimits::MaxLobbiesPerUser) return Drop(s, "create lobby (too many lobbies)", false);
    Lobby lobby;
    lobby.id = OnlineId(LobbyBase + ++nextLobby_);
    lobby.type = static_cast<LobbyType>(type);
    lobby.limit = limit;
    lobby.owner = user;
    // The creator is the first member, and RemoveMember deletes a lobby along with its last one,
    // so a stored lobby is never empty.
    lobby.members.push_back(Member{user, {}});
    // Use stored from here on, as lobby has been moved from. The key is still intact when it is
    // read, since std::move is only a cast and the contents move in the assignment.
    Lobby& stored = lobbies_[lobby.id] = std::move(lobby);
    log_.Info("hub: lobby " + stored.id.ToString() + " created by " + user.ToString());
    Writer w(Msg::Entered);
    w.Id(stored.id);
    w.U8(static_cast<uint8_t>(EnterResponse::Success));
    WriteSnapshot(w, stored);
    SendTo(s, Delivery::Control, w);
}

// Decides the response first and answers failures with the code alone, without a snapshot. With a
// limit of 2, one member leaves room (1 >= 2 is false) and two give Full. Someone who is already a
// member skips the checks and the announcement and just gets a fresh snapshot.
void HubCore::Join(OnlineId user, OnlineId lobbyId) {
    auto u = users_.find(user);
    if (u == users_.end()) return;
    SessionId s = u->second.session;
    auto it = lobbies_.find(lobbyId);
    EnterResponse response = EnterResponse::Success;
    if (it == lobbies_.end()) response = EnterResponse::DoesNotExist;
    else if (!IsMember(it->second, user)) {
        if (!it->second.joinable) response = EnterResponse::NotAllowed;
        else if (static_cast<int>(it->second.members.size()) >= it->second.limit) response = EnterResponse::Full;
        else if (LobbiesOf(user) >= OnlineLimits::MaxLobbiesPerUser) response = EnterResponse::Error;
    }
    Writer w(Msg::Entered);
    w.Id(lobbyId);
    w.U8(static_cast<uint8_t>(response));
    if (response != EnterResponse::Success) {
        SendTo(s, Delivery::Control, w);
        return;
    }
    // it is a real entry here, because the missing lobby has already returned with DoesNotExist.
    Lobby& lobby = it->second;
    if (!IsMember(lobby, user)) {
        Writer joined(Msg::MemberJoined);
        joined.Id(lobby.id);
        joined.Id(user);
        joined.Name(u->second.name);
        // Sent before the newcomer is added, so only the others hear of the join. The snapshot is
        // written after the push_back, so it does contain the newcomer.
        SendToMembers(lobby, joined.Take());
        lobby.members.push_back(Member{user, {}});
    }
    WriteSnapshot(w, lobby);
    SendTo(s, Delivery::Control, w);
}

void HubCore::OnJoinLobby(OnlineId user, Reader& r, SessionId s) {
    OnlineId lobby = r.Id();
    if (!r.Done()) return Drop(s, "join lobby", true);
    Join(user, lobby);
}

// Only passes the request to the client; membership does not change until a JoinLobby message
// arrives, and the lobby is checked then.
void HubCore::RequestJoin(OnlineId user, OnlineId lobby, OnlineId friendId) {
    auto u = users_.find(user);
    if (u == users_.end()) return;
    Writer w(Msg::JoinRequest);
    w.Id(lobby);
    w.Id(friendId);
    SendTo(u->second.session, Delivery::Control, w);
}

// Does nothing for an unknown lobby or a user who is not in it, so leaving twice is harmless and
// is not counted as a drop.
void HubCore::RemoveMember(OnlineId lobbyId, OnlineId user, uint32_t change) {
    auto it = lobbies_.find(lobbyId);
    if (it == lobbies_.end()) return;
    Lobby& lobby = it->second;
    auto m = std::find_if(lobby.members.begin(), lobby.members.end(), [&](const Member& x) { return x.id == user; });
    if (m == lobby.members.end()) return;
    lobby.members.erase(m);
    if (lobby.members.empty()) {
        log_.Info("hub: lobby " + lobbyId.ToString() + " closed");
        lobbies_.erase(it);
        // The erase has destroyed what lobby refers to, and nobody is left to notify.
        return;
    }
    // The member who joined first among those left takes over.
    if (lobby.owner == user) lobby.owner = lobby.members.front().id;
    Writer w(Msg::MemberLeft);
    w.Id(lobbyId);
    w.Id(user);
    w.U32(change);
    // The owner after the removal goes into every MemberLeft, so a handover needs no message of
    // its own. The user who left is already out of the list and does not receive it.
    w.Id(lobby.owner);
    SendToMembers(lobby, w.Take());
}

void HubCore::RemoveUser(SessionId session, uint32_t change) {
    auto it = sessions_.find(session);
    if (it == sessions_.end() || !it->second.IsValid()) return;
    OnlineId user = it->second;
    // Ids are collected first, because RemoveMember may erase a lobby from the map, which would
    // break a loop running over it.
    std::vector<OnlineId> in;
    for (const auto& [id, lobby] : lobbies_)
        if (IsMember(lobby, user)) in.push_back(id);
    for (OnlineId id : in) RemoveMember(id, user, change);
    users_.erase(user);
    // Marks the session as unregistered, so a second call for it returns at once.
    it->second = OnlineId();
    log_.Info("hub: user " + user.ToString() + (change == MemberChange::Left ? " left" : " disconnected"));
}

void HubCore::Close(SessionId session) {
    // Must run before the erase, since it finds the user through the session's entry.
    RemoveUser(session, MemberChange::Disconnected);
    sessions_.erase(session);
}

void HubCore::OnLeaveLobby(OnlineId user, Reader& r, SessionId s) {
    OnlineId lobby = r.Id();
    if (!r.Done()) return Drop(s, "leave lobby", true);
    RemoveMember(lobby, user, MemberChange::Left);
}

void HubCore::OnSetLobbyData(OnlineId user, Reader& r, SessionId s) {
    OnlineId lobbyId = r.Id();
    std::string key = r.Key();
    std::string value = r.Value();
    if (!r.Done() || key.empty()) return Drop(s, "lobby data", true);
    auto it = lobbies_.find(lobbyId);
    // An unknown lobby and a lobby owned by someone else get the same refusal.
    if (it == lobbies_.end() || it->second.owner != user) return Drop(s, "lobby data (not the owner)", false);
    Lobby& lobby = it->second;
    // The bound applies to new keys only; a lobby with the maximum number can still overwrite the
    // ones it has.
    if (!lobby.data.count(key) && lobby.data.size() >= OnlineLimits::MaxKeysPerEntry)
        return Drop(s, "lobby data (too many keys)", false);
    lobby.data[key] = value;
    Writer w(Msg::LobbyData);
    w.Id(lobbyId);
    w.Id(user);
    w.Key(key);
    w.Value(value);
    // The owner gets the change back as well, like every other member.
    SendToMembers(lobby, w.Take());
}

void HubCore::OnSetMemberData(OnlineId user, Reader& r, SessionId s) {
    OnlineId lobbyId = r.Id();
    std::string key = r.Key();
    std::string value = r.Value();
    if (!r.Done() || key.empty()) return Drop(s, "member data", true);
    auto it = lobbies_.find(lobbyId);
    if (it == lobbies_.end()) return Drop(s, "member data (no such lobby)", false);
    Lobby& lobby = it->second;
    // The entry is looked up by the sender's own id, so members can write only their own data.
    auto m = std::find_if(lobby.members.begin(), lobby.members.end(), [&](const Member& x) { return x.id == user; });
    if (m == lobby.members.end()) return Drop(s, "member data (not a member)", false);
    if (!m->data.count(key) && m->data.size() >= OnlineLimits::MaxKeysPerEntry)
        return Drop(s, "member data (too many keys)", false);
    m->data[key] = value;
    Writer w(Msg::MemberData);
    w.Id(lobbyId);
    w.Id(user);
    w.Key(key);
    w.Value(value);
    SendToMembers(lobby, w.Take());
}

void HubCore::OnSetJoinable(OnlineId user, Reader& r, SessionId s) {
    OnlineId lobbyId = r.Id();
    uint8_t joinable = r.U8();
    if (!r.Done() || joinable > 1) return Drop(s, "joinable flag", true);
    auto it = lobbies_.find(lobbyId);
    if (it == lobbies_.end() || it->second.owner != user) return Drop(s, "joinable flag (not the owner)", false);
    // Members are not notified. The flag affects later joins and list requests and shows up in
    // later snapshots.
    it->second.joinable = joinable == 1;
}

void HubCore::OnRequestList(OnlineId user, Reader& r, SessionId s) {
    (void)user;
    uint64_t call = r.U64();
    size_t n = r.U8();
    if (n > OnlineLimits::MaxFilters) return Drop(s, "lobby list request", true);
    std::vector<std::pair<std::string, std::string>> filters;
    // The loop stops at the first failed read, and Done() below then rejects the request as a
    // whole.
    for (size_t i = 0; i < n && r.ok(); ++i) {
        std::string k = r.Key();
        std::string v = r.Value();
        filters.emplace_back(std::move(k), std::move(v));
    }
    if (!r.Done()) return Drop(s, "lobby list request", true);
    std::vector<const Lobby*> found;
    // The map is ordered by id and lobby ids count up, so the oldest lobbies come first and the
    // newest are cut off when the maximum is reached.
    for (const auto& [id, lobby] : lobbies_) {
        if (found.size() >= OnlineLimits::MaxListResults) break;
        if (lobby.type != LobbyType::Public || !lobby.joinable) continue;
        if (static_cast<int>(lobby.members.size()) >= lobby.limit) continue;
        bool match = true;
        for (const auto& [k, v] : filters) {
            // Every filter must match exactly, and a lobby without the key does not match. A
            // request without filters accepts any lobby that passed the checks above.
            auto d = lobby.data.find(k);
            if (d == lobby.data.end() || d->second != v) match = false;
        }
        if (match) found.push_back(&lobby);
    }
    Writer w(Msg::ListResult);
    // The caller's number is returned unchanged, so the client can tell which request this
    // answers.
    w.U64(call);
    w.U16(static_cast<uint16_t>(found.size()));
    for (const Lobby* l : found) {
        w.Id(l->id);
        w.Id(l->owner);
        w.U16(static_cast<uint16_t>(l->members.size()));
        w.U16(static_cast<uint16_t>(l->limit));
        w.U16(static_cast<uint16_t>(l->data.size()));
        for (const auto& [k, v] : l->data) {
            w.Key(k);
            w.Value(v);
        }
    }
    SendTo(s, Delivery::Control, w);
}

void HubCore::OnSendPacket(OnlineId user, Reader& r, SessionId s) {
    OnlineId to = r.Id();
    uint8_t channel = r.U8();
    uint8_t kind = r.U8();
    // A view into the received buffer, not a copy; w.Blob copies the bytes before the buffer goes
    // away.
    std::string_view payload = r.Blob(OnlineLimits::MaxReliablePacket);
    if (!r.Done() || channel >= OnlineLimits::Channels || (kind != 0 && kind != 2)) return Drop(s, "packet", true);
    bool reliable = kind == static_cast<uint8_t>(SendKind::Reliable);
    // The read above allowed the reliable maximum, because the size is checked against the
    // unreliable one only once the kind is known.
    if (!reliable && payload.size() > OnlineLimits::MaxUnreliablePacket) return Drop(s, "packet (oversized)", true);
    auto dest = users_.find(to);
    if (dest == users_.end()) {
        // Counted apart from refusals, since the recipient may simply have left. The sender gets
        // no reply.
        ++stats_.undeliverable;
        if (ShouldLogDrop(stats_.undeliverable))
            log_.Warning("hub: packet for unknown user " + to.ToString() + " dropped (" +
                         std::to_string(stats_.undeliverable) + ")");
        return;
    }
    ++stats_.relayed;
    Writer w(Msg::Packet);
    // The sender's id comes from the session, not from the message, so a client cannot name
    // someone else as the source.
    w.Id(user);
    w.U8(channel);
    w.U8(kind);
    w.Blob(payload.data(), payload.size());
    SendTo(dest->second.session, reliable ? Delivery::Reliable : Delivery::Unreliable, w);
}

}  // namespace kw::hub
