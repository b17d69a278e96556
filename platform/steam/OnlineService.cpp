/*
 * Keeps one World's view of its lobbies, user names, lobby lists and packet queues in step with a
 * hub reached through a HubLink. OnFrameBegin polls the link and gives each message to
 * HandleMessage, which checks it, changes the view and queues a callback or a packet; RunCallbacks
 * later hands the queued callbacks to the game. Calls from the game go the other way: they check
 * their arguments, change the local view where this user is the writer, and pass a serialized
 * message to Send, and OnFrameEnd flushes the link. Calls that talk to the hub refuse until Init
 * has succeeded; a lost link or Shutdown drops lobbies, sessions, queues and waiting callbacks
 * together.
 */
#include "platform/steam/OnlineService.h"

#include <algorithm>
#include <cstring>

#include "platform/steam/HubService.h"
#include "platform/steam/LocalHub.h"

namespace kw {

using hub::Delivery;
using hub::Msg;
using hub::Reader;
using hub::Writer;

// The pointer leads into `members`, so it holds only until a member is added or removed.
OnlineService::LobbyView::Member* OnlineService::LobbyView::Find(OnlineId id) {
    for (Member& m : members)
        if (m.id == id) return &m;
    return nullptr;
}
const OnlineService::LobbyView::Member* OnlineService::LobbyView::Find(OnlineId id) const {
    for (const Member& m : members)
        if (m.id == id) return &m;
    return nullptr;
}

// Constructor and destructor are defined here because the header only forward-declares HubServer,
// and destroying the unique_ptr to it needs the full type.
OnlineService::OnlineService() = default;
OnlineService::~OnlineService() { Shutdown(); }

// Replaces the whole configuration, identity included, so a call after UseLink overwrites the
// identity given there.
void OnlineService::Configure(OnlineConfig config) { config_ = std::move(config); }

void OnlineService::UseLink(std::unique_ptr<HubLink> link, OnlineIdentity identity) {
    link_ = std::move(link);
    // Tells Connect() to skip the command line and the configured hub. A null link leaves it
    // false, and Connect() then looks for a hub itself.
    haveLink_ = link_ != nullptr;
    config_.identity = std::move(identity);
}

void OnlineService::UseLocalHub(LocalHub& hub, OnlineIdentity identity) { UseLink(hub.Connect(), std::move(identity)); }

// A failure sticks as well. After a lost connection ready_ is false while tried_ stays true, so
// this keeps answering false until Shutdown() clears both.
bool OnlineService::Init() {
    if (tried_) return ready_;
    tried_ = true;
    ready_ = Connect();
    return ready_;
}

namespace {

// Borrows the id parser for the decimal digits. The range is checked before the cast, which would
// otherwise wrap: 70000 would become port 4464. `out` is left alone on failure.
bool ParsePort(const std::string& text, uint16_t& out) {
    OnlineId v;
    if (!OnlineId::Parse(text, v) || v.value > 65535) return false;
    out = static_cast<uint16_t>(v.value);
    return true;
}

}  // namespace

// Finds a link in a fixed order: one set by code, then a hub hosted here, then a hub service.
// After that, every path shares the same handshake.
bool OnlineService::Connect() {
    Log& log = world()->log();
    if (!haveLink_) {
        const std::vector<std::string>& args = world()->app().commandLine;
        // Options overwrite what Configure() set, and the last of a repeated option wins. The
        // bound i + 1 leaves an option at the very end, with no value after it, unread.
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            const std::string& a = args[i];
            const std::string& v = args[i + 1];
            if (a == "--online-hub") {
                // Splits at the last colon so that a host may contain colons itself: "::1:7000"
                // gives host "::1" and port 7000.
                size_t colon = v.rfind(':');
                uint16_t port = 0;
                if (colon == std::string::npos || !ParsePort(v.substr(colon + 1), port)) {
                    log.Error("online service: --online-hub wants HOST:PORT, not \"" + v + "\"");
                    return false;
                }
                config_.hubHost = v.substr(0, colon);
                config_.hubPort = port;
            } else if (a == "--online-host-hub") {
                if (!ParsePort(v, config_.hostPort)) {
                    log.Error("online service: --online-host-hub wants a port, not \"" + v + "\"");
                    return false;
                }
                config_.hostHub = true;
            } else if (a == "--online-id") {
                if (!OnlineId::Parse(v, config_.identity.id)) {
                    log.Error("online service: --online-id wants a decimal id, not \"" + v + "\"");
                    return false;
                }
            } else if (a == "--online-name") {
                config_.identity.name = v;
            }
        }
        std::string error;
        // Hosting wins when a hub address is configured too.
        if (config_.hostHub) {
            hosted_ = std::make_unique<HubServer>();
            HubServer::Options opts;
            opts.port = config_.hostPort;
            if (!hosted_->Start(opts, error)) {
                log.Error("online service: cannot host the hub: " + error);
                hosted_.reset();
                return false;
            }
            // The hosted hub's lines are copied into this World's log as they come; its own copy stays small.
            hosted_->log().sink = [&log](const LogLine& l) { log.Write(l.level, l.text); };
            hosted_->log().historyBytes = 16 * 1024;
            // The hosting process joins its own hub through an in-process link, not over UDP.
            link_ = hosted_->hub().Connect();
        } else if (!config_.hubHost.empty()) {
            link_ = ConnectToHubService(config_.hubHost, config_.hubPort, config_.connectTimeout, error);
            if (!link_) {
                log.Error("online service: " + error);
                return false;
            }
        } else {
            log.Warning("online service: no hub configured (--online-hub HOST:PORT or --online-host-hub PORT)");
            return false;
        }
    }
    if (!link_) return false;
    std::string error;
    // The identity in force comes back in self_. It can differ from the configured one, since the
    // hub chooses an id when none was given, so later code compares with self_.
    if (!link_->Handshake(config_.identity, self_, error)) {
        log.Error("online service: " + error);
        // A link that failed its handshake is not kept.
        link_.reset();
        haveLink_ = false;
        return false;
    }
    names_[self_.id] = self_.name;
    log.Info("online service: signed in as " + self_.name + " (" + self_.id.ToString() + ")");
    return true;
}

// Forgets what belonged to one connection. Pending list requests go without their `done` being
// run. names_, stats_ and nextCall_ stay; since nextCall_ goes on counting, a request on a new
// connection does not reuse an earlier number.
void OnlineService::ResetState() {
    lobbies_.clear();
    listResult_.clear();
    listed_.clear();
    filters_.clear();
    pendingLists_.clear();
    callbacks_.clear();
    for (auto& q : queues_) q.clear();
    sessions_.clear();
    incoming_.clear();
}

// The order matters: the goodbye is sent and flushed while the link is open, and the link goes
// before the hosted hub it may come from. Calling it again does no harm, since each part is tested
// first; the destructor relies on that.
void OnlineService::Shutdown() {
    if (link_) {
        if (ready_ && !link_->lost()) {
            Send(Writer(Msg::Goodbye).Take());
            link_->Flush();
        }
        link_->Close();
        link_.reset();
    }
    if (hosted_) {
        // One more poll gives the hosted hub a chance to take in the goodbye before it stops.
        hosted_->Poll(0);
        hosted_->Stop();
        hosted_.reset();
    }
    // Clearing tried_ lets Init() connect again. A link given with UseLink is used up by now, so
    // the next attempt needs a new one or a configured hub.
    haveLink_ = false;
    tried_ = false;
    ready_ = false;
    ResetState();
}

// Stamps the message with the unscaled time, the same clock that Poll gets in OnFrameBegin, or
// with 0 when there is no World. Without a link the message is dropped silently.
void OnlineService::Send(std::vector<uint8_t> message, Delivery d) {
    if (link_) link_->Send(d, std::move(message), world() ? world()->clock().unscaledTime : 0.0);
}

void OnlineService::OnFrameBegin() {
    // Polled even when this World's own link is gone, so the hosted hub goes on serving its other
    // users.
    if (hosted_) hosted_->Poll(0);
    if (!link_ || !ready_) return;
    link_->Poll(world()->clock().unscaledTime, incoming_);
    // HandleMessage only queues callbacks and runs no game code, so nothing can change incoming_
    // during this loop.
    for (const auto& m : incoming_) HandleMessage(m);
    incoming_.clear();
    // ResetState() also drops the callbacks queued just above. The game therefore learns of the
    // loss from ready(), not from an event.
    if (link_->lost()) {
        world()->log().Error("online service: the connection to the hub was lost");
        link_->Close();
        link_.reset();
        ready_ = false;
        ResetState();
    }
}

void OnlineService::OnFrameEnd() {
    // The link is flushed before the hosted hub is polled, so that the hub can take in this
    // frame's messages within the same frame.
    if (link_) link_->Flush();
    if (hosted_) hosted_->Poll(0);
}

void OnlineService::RunCallbacks() {
    if (callbacks_.empty()) return;
    // Makes this World the current one, so that Online::Service() called in a handler finds this
    // service.
    World::Scope scope(world());
    // Callbacks queued while these run wait for the next pump.
    std::deque<Callback> now;
    // The local queue also keeps the loop valid when a handler calls Shutdown(), which clears
    // callbacks_; the rest of `now` is still worked through.
    now.swap(callbacks_);
    for (Callback& c : now) {
        if (auto* e = std::get_if<LobbyEntered>(&c)) lobbyEntered.Invoke(*e);
        else if (auto* j = std::get_if<LobbyJoinRequested>(&c)) joinRequested.Invoke(*j);
        else if (auto* u = std::get_if<LobbyChatUpdate>(&c)) chatUpdate.Invoke(*u);
        else if (auto* d = std::get_if<LobbyDataUpdate>(&c)) dataUpdate.Invoke(*d);
        else if (auto* s = std::get_if<SessionRequest>(&c)) sessionRequest.Invoke(*s);
        else if (auto* l = std::get_if<ListDoneCall>(&c)) {
            auto it = std::find_if(pendingLists_.begin(), pendingLists_.end(),
                                   [&](const PendingList& p) { return p.call == l->call; });
            // The entry is gone when an earlier handler of this batch called Shutdown(), or when
            // the same answer arrived twice.
            if (it == pendingLists_.end()) continue;
            // Taken out before `done` runs, because `done` may call RequestLobbyList, which adds
            // to pendingLists_ and can invalidate the iterator.
            PendingList p = std::move(*it);
            pendingLists_.erase(it);
            // An empty handle alone could mean that no owner was given or that the owner is gone;
            // hasOwner tells the two apart. Only the second cancels the call.
            if (p.hasOwner && !p.owner) continue;
            if (p.done) p.done(l->result, false);
        }
    }
}

// Counts every case but logs only those that ShouldLogDrop picks by the count, so a stream of bad
// messages need not flood the log. In HandleMessage it is reached before the message has changed
// any state.
void OnlineService::Malformed(const char* what) {
    ++stats_.malformed;
    if (ShouldLogDrop(stats_.malformed))
        world()->log().Warning(std::string("online service: dropped a malformed ") + what + " from the hub (" +
                               std::to_string(stats_.malformed) + ")");
}

// For messages that parse but fit nothing here. This can happen in normal use: LeaveLobby drops
// the view at once, while updates for that lobby may still be on their way.
void OnlineService::Unexpected(const std::string& what) {
    ++stats_.unexpected;
    if (ShouldLogDrop(stats_.unexpected))
        world()->log().Warning("online service: ignored " + what + " (" + std::to_string(stats_.unexpected) + ")");
}

void OnlineService::DropPacket(const std::string& what) {
    ++stats_.droppedPackets;
    if (ShouldLogDrop(stats_.droppedPackets))
        world()->log().Warning("online service: dropped a packet: " + what + " (" +
                               std::to_string(stats_.droppedPackets) + ")");
}

void OnlineService::RefuseSend(const std::string& what) {
    ++stats_.refusedSends;
    if (ShouldLogDrop(stats_.refusedSends))
        world()->log().Warning("online service: refused to send: " + what + " (" +
                               std::to_string(stats_.refusedSends) + ")");
}

namespace {

// The count is checked before the loop, and r.ok() ends the loop early when the message runs
// short. If a key comes twice, the later value wins.
bool ReadData(Reader& r, std::map<std::string, std::string>& data) {
    size_t n = r.U16();
    if (n > OnlineLimits::MaxKeysPerEntry) return false;
    for (size_t i = 0; i < n && r.ok(); ++i) {
        std::string k = r.Key();
        std::string v = r.Value();
        if (k.empty()) return false;
        data[std::move(k)] = std::move(v);
    }
    return r.ok();
}

}  // namespace

// Reads in wire order: type, limit, joinable flag, owner, lobby data, then the members with name
// and data. On false, `view` and `names` may be half filled, so the caller passes locals and
// throws them away.
bool OnlineService::ReadSnapshot(Reader& r, LobbyView& view, std::vector<std::pair<OnlineId, std::string>>& names) {
    uint8_t type = r.U8();
    // Checked before the cast, so that LobbyType holds only these two values.
    if (type != 1 && type != 2) return false;
    view.type = static_cast<LobbyType>(type);
    view.limit = r.U16();
    uint8_t joinable = r.U8();
    if (joinable > 1) return false;
    view.joinable = joinable == 1;
    view.owner = r.Id();
    if (!ReadData(r, view.data)) return false;
    size_t n = r.U16();
    if (n == 0 || n > static_cast<size_t>(OnlineLimits::MaxMembers)) return false;
    for (size_t i = 0; i < n && r.ok(); ++i) {
        LobbyView::Member m;
        m.id = r.Id();
        std::string name = r.Name();
        if (!ReadData(r, m.data) || !m.id.IsValid()) return false;
        names.emplace_back(m.id, std::move(name));
        view.members.push_back(std::move(m));
    }
    // The owner is read before the members, so whether it is one of them can only be checked here.
    return r.ok() && view.Find(view.owner) != nullptr;
}

// `channel` must already be in range, as it indexes queues_ directly; HandleMessage and SendPacket
// check it. When the queue is full the new packet is dropped, even a reliable one, and the waiting
// ones keep their order.
void OnlineService::Enqueue(int channel, Packet packet) {
    auto& q = queues_[channel];
    if (q.size() >= OnlineLimits::MaxQueuedPackets) {
        DropPacket("receive queue of channel " + std::to_string(channel) + " is full");
        return;
    }
    q.push_back(std::move(packet));
}

// Each case reads all its fields, checks the reader with Done(), and only then looks up and
// changes state. A message that fails to parse thus leaves the views as they were.
void OnlineService::HandleMessage(const std::vector<uint8_t>& message) {
    if (message.empty() || message.size() > OnlineLimits::MaxHubMessage) return Malformed("message");
    Reader r(message.data(), message.size());
    Msg type = static_cast<Msg>(r.U8());
    switch (type) {
        case Msg::Entered: {
            OnlineId lobby = r.Id();
            uint32_t response = r.U8();
            if (response < 1 || response > 5) return Malformed("lobby entry");
            LobbyView view;
            std::vector<std::pair<OnlineId, std::string>> names;
            // Only a success carries a snapshot. For the other responses Done() must hold right
            // after the code, and the game still gets its LobbyEntered, without a view being made.
            if (response == static_cast<uint32_t>(EnterResponse::Success) && !ReadSnapshot(r, view, names))
                return Malformed("lobby entry");
            if (!r.Done()) return Malformed("lobby entry");
            if (response == static_cast<uint32_t>(EnterResponse::Success)) {
                // SetLobbyMemberData looks this user up among the members, so a view without it
                // would be of no use.
                if (!view.Find(self_.id)) return Malformed("lobby entry (without this user)");
                for (auto& [id, name] : names) names_[id] = name;
                // Replaces the whole view, so entering a lobby again leaves nothing of the old
                // one.
                lobbies_[lobby] = std::move(view);
            }
            callbacks_.push_back(LobbyEntered{lobby, static_cast<EnterResponse>(response)});
            return;
        }
        case Msg::MemberJoined: {
            OnlineId lobby = r.Id();
            OnlineId user = r.Id();
            std::string name = r.Name();
            if (!r.Done() || !user.IsValid()) return Malformed("member entry");
            auto it = lobbies_.find(lobby);
            if (it == lobbies_.end()) return Unexpected("a member entry for lobby " + lobby.ToString());
            // A repeated entry does not add the member twice, but it still refreshes the name and
            // raises the callback.
            if (!it->second.Find(user)) {
                if (it->second.members.size() >= static_cast<size_t>(OnlineLimits::MaxMembers))
                    return Unexpected("a member entry past the member bound");
                it->second.members.push_back(LobbyView::Member{user, {}});
            }
            names_[user] = std::move(name);
            callbacks_.push_back(LobbyChatUpdate{lobby, user, user, MemberChange::Entered});
            return;
        }
        case Msg::MemberLeft: {
            OnlineId lobby = r.Id();
            OnlineId user = r.Id();
            uint32_t change = r.U32();
            OnlineId owner = r.Id();
            if (!r.Done()) return Malformed("member exit");
            auto it = lobbies_.find(lobby);
            if (it == lobbies_.end()) return Unexpected("a member exit for lobby " + lobby.ToString());
            auto& members = it->second.members;
            std::erase_if(members, [&](const LobbyView::Member& m) { return m.id == user; });
            // Runs after the erase, so the leaver cannot be taken as owner. With members A and B,
            // A leaving and B named as owner, B is found and takes over; an owner who is not a
            // member leaves the old one in place.
            if (it->second.Find(owner)) it->second.owner = owner;
            callbacks_.push_back(LobbyChatUpdate{lobby, user, user, change});
            return;
        }
        // Both kinds share one layout and differ in the map they write to. An update that comes
        // back to its writer is not stored, since it could be older than the local value: after
        // setting "a" and then "b", the returning "a" would undo "b".
        case Msg::LobbyData:
        case Msg::MemberData: {
            OnlineId lobby = r.Id();
            OnlineId writer = r.Id();
            std::string key = r.Key();
            std::string value = r.Value();
            if (!r.Done() || key.empty()) return Malformed("data update");
            auto it = lobbies_.find(lobby);
            if (it == lobbies_.end()) return Unexpected("a data update for lobby " + lobby.ToString());
            std::map<std::string, std::string>* data = nullptr;
            if (type == Msg::LobbyData) {
                data = &it->second.data;
            } else {
                LobbyView::Member* m = it->second.Find(writer);
                if (!m) return Unexpected("member data of a non-member");
                data = &m->data;
            }
            // The writer already holds what it wrote.
            if (writer != self_.id) {
                // The bound applies to new keys only; a key already present can be changed even
                // when the map is full.
                if (!data->count(key) && data->size() >= OnlineLimits::MaxKeysPerEntry)
                    return Unexpected("a data update past the key bound");
                (*data)[key] = std::move(value);
            }
            // Raised for this user's own writes as well. The second id tells what changed: the
            // lobby's own id for lobby data, the member's id for member data.
            callbacks_.push_back(LobbyDataUpdate{lobby, type == Msg::LobbyData ? lobby : writer, true});
            return;
        }
        case Msg::ListResult: {
            uint64_t call = r.U64();
            size_t n = r.U16();
            if (n > OnlineLimits::MaxListResults) return Malformed("lobby list");
            std::vector<OnlineId> ids;
            std::map<OnlineId, LobbyView> views;
            for (size_t i = 0; i < n && r.ok(); ++i) {
                OnlineId id = r.Id();
                LobbyView v;
                v.owner = r.Id();
                v.listedCount = r.U16();
                v.limit = r.U16();
                if (!ReadData(r, v.data)) return Malformed("lobby list");
                ids.push_back(id);
                views[id] = std::move(v);
            }
            if (!r.Done()) return Malformed("lobby list");
            bool pending = std::any_of(pendingLists_.begin(), pendingLists_.end(),
                                       [&](const PendingList& p) { return p.call == call; });
            if (!pending) return Unexpected("a lobby list nobody asked for");
            // Replaced together and only for an answer someone waits for, so an id from
            // GetLobbyByIndex can be looked up with GetLobbyData.
            listResult_ = std::move(ids);
            listed_ = std::move(views);
            callbacks_.push_back(ListDoneCall{call, LobbyMatchList{static_cast<uint32_t>(listResult_.size())}});
            return;
        }
        case Msg::Packet: {
            OnlineId from = r.Id();
            uint8_t channel = r.U8();
            uint8_t kind = r.U8();
            std::string_view payload = r.Blob(OnlineLimits::MaxReliablePacket);
            if (!r.Done() || channel >= OnlineLimits::Channels || (kind != 0 && kind != 2) || !from.IsValid())
                return Malformed("packet");
            // Blob() allowed up to the reliable limit; unreliable packets have their own.
            if (kind == 0 && payload.size() > OnlineLimits::MaxUnreliablePacket)
                return DropPacket("oversized unreliable packet from " + from.ToString());
            // The bytes are copied because `payload` is only a view into the message, which goes
            // away when incoming_ is cleared.
            Packet p{from, std::vector<uint8_t>(payload.begin(), payload.end())};
            // A sender's first packet creates its session, not yet accepted, so the packet is
            // held. Three packets from an unknown user give three held packets but one
            // SessionRequest, since `requested` is set by the first.
            Session& s = sessions_[from];
            if (s.accepted) return Enqueue(channel, std::move(p));
            if (s.held.size() >= OnlineLimits::MaxHeldPackets)
                return DropPacket("too many packets waiting for acceptance from " + from.ToString());
            s.held.emplace_back(channel, std::move(p));
            if (!s.requested) {
                s.requested = true;
                callbacks_.push_back(SessionRequest{from});
            }
            return;
        }
        // The lobby is not looked up, as the user is normally not in it yet; joining is left to
        // the game's handler.
        case Msg::JoinRequest: {
            OnlineId lobby = r.Id();
            OnlineId friendId = r.Id();
            if (!r.Done()) return Malformed("join request");
            callbacks_.push_back(LobbyJoinRequested{lobby, friendId});
            return;
        }
        default: return Malformed("message (unexpected type)");
    }
}

// Names outlast the lobby they came from, because neither LeaveLobby nor ResetState removes them.
std::string OnlineService::GetUserName(OnlineId user) const {
    if (user == self_.id) return self_.name;
    auto it = names_.find(user);
    return it == names_.end() ? std::string() : it->second;
}

void OnlineService::ActivateOverlay(const std::string& page) { overlayCalls_.push_back(page); }

// True means only that the request went out. The lobby appears here once an Entered message has
// built its view.
bool OnlineService::CreateLobby(LobbyType type, int maxMembers) {
    if (!ready_) return false;
    // The bounds are checked before maxMembers is narrowed to 16 bits for the message.
    if ((type != LobbyType::FriendsOnly && type != LobbyType::Public) || maxMembers < 1 ||
        maxMembers > OnlineLimits::MaxMembers) {
        world()->log().Error("online service: cannot create a lobby of type " + std::to_string(static_cast<int>(type)) +
                             " for " + std::to_string(maxMembers) + " members");
        return false;
    }
    Writer w(Msg::CreateLobby);
    w.U8(static_cast<uint8_t>(type));
    w.U16(static_cast<uint16_t>(maxMembers));
    Send(w.Take());
    return true;
}

// As with CreateLobby, true is not yet membership: IsInLobby stays false until a successful
// Entered message arrives.
bool OnlineService::JoinLobby(OnlineId lobby) {
    if (!ready_) return false;
    Writer w(Msg::JoinLobby);
    w.Id(lobby);
    Send(w.Take());
    return true;
}

// Reads stop answering for the lobby at once, without waiting for the hub. The message is sent
// even when no view exists, which covers a join still under way. Packet sessions with its members
// stay open.
void OnlineService::LeaveLobby(OnlineId lobby) {
    if (!ready_) return;
    lobbies_.erase(lobby);
    Writer w(Msg::LeaveLobby);
    w.Id(lobby);
    Send(w.Take());
}

// Ownership is judged by the local view, so after a change of owner this refuses until the
// MemberLeft message has arrived.
bool OnlineService::SetLobbyJoinable(OnlineId lobby, bool joinable) {
    auto it = lobbies_.find(lobby);
    if (!ready_ || it == lobbies_.end() || it->second.owner != self_.id) return false;
    it->second.joinable = joinable;
    Writer w(Msg::SetJoinable);
    w.Id(lobby);
    w.U8(joinable ? 1 : 0);
    Send(w.Take());
    return true;
}

bool OnlineService::SetLobbyData(OnlineId lobby, const std::string& key, const std::string& value) {
    auto it = lobbies_.find(lobby);
    if (!ready_ || it == lobbies_.end() || it->second.owner != self_.id) return false;
    auto& data = it->second.data;
    // Everything is checked before the local write, so a refused value is neither stored nor sent.
    // A full map still accepts a new value for a key it has.
    if (key.empty() || !hub::KeyFits(key) || !hub::ValueFits(value) ||
        (!data.count(key) && data.size() >= OnlineLimits::MaxKeysPerEntry)) {
        // Only the first 64 characters of the key are logged, since a refused key can be of any
        // length.
        world()->log().Error("online service: lobby data \"" + key.substr(0, 64) + "\" is out of bounds");
        return false;
    }
    data[key] = value;
    Writer w(Msg::SetLobbyData);
    w.Id(lobby);
    w.Key(key);
    w.Value(value);
    Send(w.Take());
    return true;
}

// A lobby this user is in answers from its live view, which comes before the copy from the last
// list result. An unknown lobby, a missing key and an empty value all read as an empty string.
std::string OnlineService::GetLobbyData(OnlineId lobby, const std::string& key) const {
    const LobbyView* v = nullptr;
    if (auto it = lobbies_.find(lobby); it != lobbies_.end()) v = &it->second;
    else if (auto l = listed_.find(lobby); l != listed_.end()) v = &l->second;
    if (!v) return {};
    auto d = v->data.find(key);
    return d == v->data.end() ? std::string() : d->second;
}

bool OnlineService::SetLobbyMemberData(OnlineId lobby, const std::string& key, const std::string& value) {
    auto it = lobbies_.find(lobby);
    if (!ready_ || it == lobbies_.end()) return false;
    // Needs this user's own entry in the view, which every accepted snapshot contains.
    LobbyView::Member* me = it->second.Find(self_.id);
    if (!me) return false;
    if (key.empty() || !hub::KeyFits(key) || !hub::ValueFits(value) ||
        (!me->data.count(key) && me->data.size() >= OnlineLimits::MaxKeysPerEntry)) {
        world()->log().Error("online service: member data \"" + key.substr(0, 64) + "\" is out of bounds");
        return false;
    }
    me->data[key] = value;
    Writer w(Msg::SetMemberData);
    w.Id(lobby);
    w.Key(key);
    w.Value(value);
    Send(w.Take());
    return true;
}

// Answers only for lobbies this user has entered, as list results carry no members.
std::string OnlineService::GetLobbyMemberData(OnlineId lobby, OnlineId member, const std::string& key) const {
    auto it = lobbies_.find(lobby);
    if (it == lobbies_.end()) return {};
    const LobbyView::Member* m = it->second.Find(member);
    if (!m) return {};
    auto d = m->data.find(key);
    return d == m->data.end() ? std::string() : d->second;
}

int OnlineService::GetNumLobbyMembers(OnlineId lobby) const {
    if (auto it = lobbies_.find(lobby); it != lobbies_.end()) return static_cast<int>(it->second.members.size());
    // A listed lobby has an empty `members`, so its count comes from the number the hub sent
    // along.
    if (auto l = listed_.find(lobby); l != listed_.end()) return l->second.listedCount;
    return 0;
}

// The order is that of the snapshot, with later arrivals at the end. When a member leaves, those
// behind it move down: of A, B and C, C goes from index 2 to 1 when B leaves. Indices therefore do
// not last across frames.
OnlineId OnlineService::GetLobbyMemberByIndex(OnlineId lobby, int index) const {
    auto it = lobbies_.find(lobby);
    if (it == lobbies_.end() || index < 0 || index >= static_cast<int>(it->second.members.size())) return OnlineId();
    return it->second.members[static_cast<size_t>(index)].id;
}

OnlineId OnlineService::GetLobbyOwner(OnlineId lobby) const {
    if (auto it = lobbies_.find(lobby); it != lobbies_.end()) return it->second.owner;
    if (auto l = listed_.find(lobby); l != listed_.end()) return l->second.owner;
    return OnlineId();
}

int OnlineService::GetLobbyMemberLimit(OnlineId lobby) const {
    if (auto it = lobbies_.find(lobby); it != lobbies_.end()) return it->second.limit;
    if (auto l = listed_.find(lobby); l != listed_.end()) return l->second.limit;
    return 0;
}

// Filters may be collected before the service is ready, and they wait for the next request that
// really goes out.
void OnlineService::AddLobbyListStringFilter(const std::string& key, const std::string& value) {
    if (key.empty() || !hub::KeyFits(key) || !hub::ValueFits(value) || filters_.size() >= OnlineLimits::MaxFilters) {
        world()->log().Error("online service: lobby list filter \"" + key.substr(0, 64) + "\" is out of bounds");
        return;
    }
    filters_.emplace_back(key, value);
}

uint64_t OnlineService::RequestLobbyList(ListDone done, Object* owner) {
    if (!ready_) return 0;
    // Counts up before use, so the first number is 1 and 0 stays free to mean "not ready". The
    // hub's answer carries the number back, which lets several requests be open at once.
    uint64_t call = ++nextCall_;
    Writer w(Msg::RequestList);
    w.U64(call);
    w.U8(static_cast<uint8_t>(filters_.size()));
    for (const auto& [k, v] : filters_) {
        w.Key(k);
        w.Value(v);
    }
    filters_.clear();
    PendingList p;
    p.call = call;
    p.done = std::move(done);
    if (owner) {
        p.owner = Handle<Object>(owner);
        p.hasOwner = true;
    }
    pendingLists_.push_back(std::move(p));
    Send(w.Take());
    return call;
}

OnlineId OnlineService::GetLobbyByIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(listResult_.size())) return OnlineId();
    return listResult_[static_cast<size_t>(index)];
}

// True means the packet was handed to the link or to the own queue, not that it arrived.
bool OnlineService::SendPacket(OnlineId to, const void* data, uint32_t size, SendKind kind, int channel) {
    if (!ready_) {
        // Counted but not logged, unlike the refusals below.
        ++stats_.refusedSends;
        return false;
    }
    bool reliable = kind == SendKind::Reliable;
    if (!reliable && kind != SendKind::Unreliable) {
        RefuseSend("unknown send kind " + std::to_string(static_cast<int>(kind)));
        return false;
    }
    if (!to.IsValid()) {
        RefuseSend("no recipient");
        return false;
    }
    if (channel < 0 || channel >= OnlineLimits::Channels) {
        RefuseSend("channel " + std::to_string(channel));
        return false;
    }
    // A null `data` is accepted only with size 0, where the empty range built from it is still
    // valid.
    if (size > (reliable ? OnlineLimits::MaxReliablePacket : OnlineLimits::MaxUnreliablePacket) || (size && !data)) {
        RefuseSend("packet of " + std::to_string(size) + " bytes");
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Needs neither session nor hub, so the packet can be read within the same frame.
    if (to == self_.id) {
        Enqueue(channel, Packet{self_.id, std::vector<uint8_t>(bytes, bytes + size)});
        return true;
    }
    // Sending to a user opens the session from this side; what it already sent is let through.
    Session& s = sessions_[to];
    // Cannot fail here, since ready_ and the recipient's id were checked above.
    if (!s.accepted) AcceptSession(to);
    Writer w(Msg::SendPacket);
    w.Id(to);
    w.U8(static_cast<uint8_t>(channel));
    w.U8(static_cast<uint8_t>(kind));
    w.Blob(data, size);
    Send(w.Take(), reliable ? Delivery::Reliable : Delivery::Unreliable);
    return true;
}

// Reports the full size of the next packet without removing it, so the caller can make room before
// ReadPacket.
bool OnlineService::IsPacketAvailable(uint32_t* size, int channel) const {
    if (channel < 0 || channel >= OnlineLimits::Channels) return false;
    const auto& q = queues_[channel];
    if (q.empty()) return false;
    if (size) *size = static_cast<uint32_t>(q.front().bytes.size());
    return true;
}

// A packet longer than `capacity` is cut and its rest is lost: with 100 bytes waiting and a
// capacity of 64, 64 are copied, `size` gets 64 and the other 36 go with the packet. A null `dest`
// with bytes to copy fails and leaves the packet in place, while a capacity of 0 discards it.
bool OnlineService::ReadPacket(void* dest, uint32_t capacity, uint32_t* size, OnlineId* sender, int channel) {
    if (channel < 0 || channel >= OnlineLimits::Channels) return false;
    auto& q = queues_[channel];
    if (q.empty()) return false;
    Packet& p = q.front();
    uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(p.bytes.size()));
    if (n && !dest) return false;
    if (n) std::memcpy(dest, p.bytes.data(), n);
    if (size) *size = n;
    if (sender) *sender = p.from;
    q.pop_front();
    return true;
}

// Also works before the remote has sent anything: the session is then created accepted, and no
// request is raised later. Held packets move to their channels' queues in arrival order, and those
// that find a queue full are dropped.
bool OnlineService::AcceptSession(OnlineId remote) {
    if (!ready_ || !remote.IsValid()) return false;
    Session& s = sessions_[remote];
    s.accepted = true;
    s.requested = false;
    for (auto& [channel, p] : s.held) Enqueue(channel, std::move(p));
    s.held.clear();
    return true;
}

// Purely local; the remote is not told. Held packets are discarded, but those already in a receive
// queue can still be read. The next packet from this user starts a new session and raises a new
// request.
bool OnlineService::CloseSession(OnlineId remote) { return sessions_.erase(remote) != 0; }

bool OnlineService::GetSessionState(OnlineId remote, SessionState* state) const {
    auto it = sessions_.find(remote);
    if (!ready_ || it == sessions_.end()) return false;
    if (state) {
        state->active = it->second.accepted;
        // Here "connecting" means that the session exists but has not been accepted on this side.
        state->connecting = !it->second.accepted;
        state->heldPackets = static_cast<uint32_t>(it->second.held.size());
    }
    return true;
}

uint16_t OnlineService::hostedHubPort() const { return hosted_ ? hosted_->port() : 0; }

size_t OnlineService::hostedHubUsers() const { return hosted_ ? hosted_->hub().core().userCount() : 0; }

OnlineService& Online::Service() { return World::Current()->System<OnlineService>(); }

}  // namespace kw
