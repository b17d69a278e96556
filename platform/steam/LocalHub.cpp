/*
 * Runs the hub's core inside the process and plays the network between it and its links. A link's
 * message goes to the core through Pass, and what the core sends comes back through Deliver, which
 * either queues it in a session's inbox with a due time or hands it to an external transport.
 * Between BeginRound and EndRound sends are held in outboxes and then passed on session by
 * session, so the result does not depend on which link sent first. Hub and links share one state
 * under one recursive lock.
 */
#include "platform/steam/LocalHub.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/core/Random.h"

namespace kw {

using hub::Delivery;
using hub::SessionId;

// Shared by the hub and its links, so a link that outlives the hub still finds its session here,
// marked as severed.
struct LocalHub::Impl {
    static constexpr int MaxRetransmits = 8;

    struct Session {
        bool local = true;
        // The session is cut off but its entry remains, so that its link can see the loss; the
        // link's Close erases it.
        bool severed = false;
        std::function<void(Delivery, std::vector<uint8_t>)> deliver;  // external sessions
        std::map<std::pair<double, uint64_t>, std::vector<uint8_t>> inbox;  // by due time, then order sent
        // Latest due time given to a message that must stay in order. Unreliable messages neither
        // read nor move it.
        double lastOrderedDue = 0;
        // What the session's World sent during a round, with the sender's clock, in order.
        std::vector<std::pair<double, std::vector<uint8_t>>> outbox;
        // The link was closed during a round. It reads as lost at once, while the session lives on
        // until its outbox has been passed on.
        bool closeAtRoundEnd = false;
    };

    // Held by every call of a link and of the hub.
    std::recursive_mutex lock;  // the hub service's transports call back in
    bool round = false;

    // Declared before the core, whose constructor is given this log: members are built in the
    // order of declaration.
    Log log;
    hub::HubCore core;
    RandomSource random;
    NetConditions conditions;
    std::map<SessionId, Session> sessions;
    // The latest time a link has passed in. It never runs backwards, even when links have
    // different clocks.
    double now = 0;
    // Part of the inbox key: messages due at the same time come out in the order they were sent.
    uint64_t seq = 0;
    uint64_t lost = 0;
    uint64_t delayed = 0;
    bool recording = false;
    std::vector<PacketRecord> records;

    explicit Impl(uint64_t seed)
        : core([this](SessionId s, Delivery d, std::vector<uint8_t> m) { Deliver(s, d, std::move(m)); }, log),
          random(seed) {}

    void Deliver(SessionId s, Delivery d, std::vector<uint8_t> message) {
        auto it = sessions.find(s);
        if (it == sessions.end() || it->second.severed) return;
        Session& session = it->second;
        // An external session has a real network under it, so none of the simulated conditions
        // apply.
        if (!session.local) {
            session.deliver(d, std::move(message));
            return;
        }
        double due = now + conditions.latency;
        if (d == Delivery::Unreliable) {
            // Testing the rate first means that no random number is drawn while loss is switched
            // off. Reordering below does the same.
            if (conditions.lossRate > 0 && random.value() < conditions.lossRate) {
                ++lost;
                return;
            }
            if (conditions.reorderRate > 0 && random.value() < conditions.reorderRate)
                due += conditions.reorderDelay * random.value();
        } else {
            if (conditions.lossRate > 0) {
                // Each try is lost with the loss rate; the tries are bounded so that even a total loss delivers.
                double interval = std::max(conditions.retransmitInterval, 2 * conditions.latency);
                // With a latency of 0.05, a retransmit interval of 0.2 and two lost tries, the
                // message is due 0.05 + 2 * 0.2 = 0.45 after now. If every try is lost, the count
                // stops at 8 and adds 1.6.
                int losses = 0;
                while (losses < MaxRetransmits && random.value() < conditions.lossRate) ++losses;
                if (losses > 0) {
                    due += interval * losses;
                    ++delayed;
                }
            }
            // Ordered traffic never overtakes itself, also when the latency is lowered or a message
            // ahead of it is sent again.
            due = std::max(due, session.lastOrderedDue);
            // If one message is due at 10.45 and the next would be due at 10.10, the next is
            // raised to 10.45 as well, and the sequence number keeps it behind.
            session.lastOrderedDue = due;
        }
        session.inbox.emplace(std::make_pair(due, ++seq), std::move(message));
    }

    void Record(SessionId s, const std::vector<uint8_t>& message) {
        if (!recording || hub::TypeOf(message) != static_cast<uint8_t>(hub::Msg::SendPacket)) return;
        hub::Reader r(message.data(), message.size());
        r.U8();
        PacketRecord rec;
        rec.time = now;
        rec.from = core.UserOf(s);
        rec.to = r.Id();
        rec.channel = r.U8();
        rec.kind = static_cast<SendKind>(r.U8());
        std::string_view payload = r.Blob(OnlineLimits::MaxReliablePacket);
        // A packet that does not parse is left out of the record, but Pass still gives it to the
        // core.
        if (!r.Done()) return;
        rec.bytes.assign(payload.begin(), payload.end());
        records.push_back(std::move(rec));
    }

    void Pass(SessionId s, std::vector<uint8_t> message, double sent) {
        // The clock moves first, because Record stamps it on the packet and Deliver counts the due
        // times of the core's replies from it.
        now = std::max(now, sent);
        Record(s, message);
        core.Receive(s, message.data(), message.size());
    }

    void CloseSession(SessionId s) {
        core.Close(s);
        sessions.erase(s);
    }

    void EndRound() {
        // Cleared before the outboxes are emptied, so a send made from here on goes straight to
        // the core instead of into an outbox that was already handled.
        round = false;
        // Session ids grow with each link made: the host's World first, then the clients' in turn.
        std::vector<SessionId> ids;
        // The ids are copied because passing a message or closing a session may change the map
        // during the loop. For the same reason each session is looked up again.
        for (auto& [id, session] : sessions) ids.push_back(id);
        for (SessionId id : ids) {
            auto it = sessions.find(id);
            if (it == sessions.end()) continue;
            auto outbox = std::move(it->second.outbox);
            it->second.outbox.clear();
            // Read before the messages are passed on, after which the iterator may no longer be
            // valid.
            bool close = it->second.closeAtRoundEnd;
            // The clock keeps its maximum: after a message sent at 5.0 by one session, a message
            // sent at 4.9 by the next is handled at 5.0.
            for (auto& [sent, message] : outbox) Pass(id, std::move(message), sent);
            if (close) CloseSession(id);
        }
    }
};

namespace {

class LocalLink : public HubLink {
public:
    LocalLink(std::shared_ptr<LocalHub::Impl> hub, SessionId session) : hub_(std::move(hub)), session_(session) {}
    ~LocalLink() override { Close(); }

    bool Handshake(const OnlineIdentity& wanted, OnlineIdentity& assigned, std::string& error) override {
        if (!hub_) {
            error = "the hub is gone";
            return false;
        }
        std::lock_guard<std::recursive_mutex> guard(hub_->lock);
        if (LostLocked()) {
            error = "the hub is gone";
            return false;
        }
        // Registers directly with the core, so no hello message is sent and no latency applies.
        return hub_->core.Register(session_, wanted, assigned, error);
    }

    // The delivery kind is ignored: the way to the hub is immediate, and the simulated conditions
    // act on what the hub sends back.
    void Send(hub::Delivery, std::vector<uint8_t> message, double now) override {
        if (!hub_) return;
        std::lock_guard<std::recursive_mutex> guard(hub_->lock);
        if (LostLocked()) return;
        if (hub_->round) {
            hub_->sessions[session_].outbox.emplace_back(now, std::move(message));
            return;
        }
        hub_->Pass(session_, std::move(message), now);
    }

    void Poll(double now, std::vector<std::vector<uint8_t>>& out) override {
        if (!hub_) return;
        std::lock_guard<std::recursive_mutex> guard(hub_->lock);
        if (LostLocked()) return;
        // In a round the hub's clock moves only as the round's messages are passed on.
        if (!hub_->round) hub_->now = std::max(hub_->now, now);
        auto& inbox = hub_->sessions[session_].inbox;
        // The inbox is sorted by due time, so the first message that is not due ends the loop. The
        // small margin keeps rounding in the sums of times from holding a message back for another
        // poll.
        while (!inbox.empty() && inbox.begin()->first.first <= now + 1e-9) {
            out.push_back(std::move(inbox.begin()->second));
            inbox.erase(inbox.begin());
        }
    }

    bool lost() const override {
        if (!hub_) return true;
        std::lock_guard<std::recursive_mutex> guard(hub_->lock);
        return LostLocked();
    }

    void Close() override {
        if (!hub_) return;
        {
            // This scope ends before the reset below, since dropping the last reference destroys
            // the mutex, which must be unlocked by then.
            std::lock_guard<std::recursive_mutex> guard(hub_->lock);
            auto it = hub_->sessions.find(session_);
            // What was sent in the round still goes out before the goodbye of the closed link.
            if (hub_->round && it != hub_->sessions.end()) it->second.closeAtRoundEnd = true;
            else hub_->CloseSession(session_);
        }
        hub_.reset();
    }

private:
    // The caller holds the lock and has checked that hub_ is not null.
    bool LostLocked() const {
        auto it = hub_->sessions.find(session_);
        return it == hub_->sessions.end() || it->second.severed || it->second.closeAtRoundEnd;
    }

    std::shared_ptr<LocalHub::Impl> hub_;
    SessionId session_;
};

}  // namespace

LocalHub::LocalHub(uint64_t seed) : impl_(std::make_shared<Impl>(seed)) { impl_->log.prefix = "[hub] "; }

LocalHub::~LocalHub() {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    // Links that outlive the hub read as lost.
    for (auto& [id, s] : impl_->sessions) {
        s.severed = true;
        s.inbox.clear();
    }
}

void LocalHub::BeginRound() {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->round = true;
}

void LocalHub::EndRound() {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    // Without a round in progress there is nothing to pass on, so an extra call does nothing.
    if (impl_->round) impl_->EndRound();
}

std::unique_ptr<HubLink> LocalHub::Connect() {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    SessionId s = impl_->core.Open();
    impl_->sessions[s] = Impl::Session{};
    return std::make_unique<LocalLink>(impl_, s);
}

void LocalHub::SetConditions(const NetConditions& c) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->conditions = c;
}
const NetConditions& LocalHub::conditions() const { return impl_->conditions; }

void LocalHub::Sever(OnlineId user) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    for (auto& [id, s] : impl_->sessions) {
        if (impl_->core.UserOf(id) != user) continue;
        // The core closes the session before the inbox is cleared, so whatever it still delivers
        // to this user is discarded too.
        impl_->core.Close(id);
        s.severed = true;
        s.inbox.clear();
        return;
    }
}

void LocalHub::RequestJoin(OnlineId user, OnlineId lobby, OnlineId friendId) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->core.RequestJoin(user, lobby, friendId);
}

void LocalHub::SetRecording(bool on) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->recording = on;
}
const std::vector<PacketRecord>& LocalHub::recorded() const { return impl_->records; }
uint64_t LocalHub::unreliableLost() const { return impl_->lost; }
uint64_t LocalHub::reliableDelayed() const { return impl_->delayed; }

SessionId LocalHub::OpenExternal(std::function<void(Delivery, std::vector<uint8_t>)> deliver) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    SessionId s = impl_->core.Open();
    Impl::Session session;
    // Makes Deliver use the callback; inbox and outbox stay empty for such a session.
    session.local = false;
    session.deliver = std::move(deliver);
    impl_->sessions[s] = std::move(session);
    return s;
}

void LocalHub::ReceiveExternal(SessionId session, const uint8_t* data, size_t size) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    // Goes straight to the core even during a round. It is not recorded and does not move the
    // hub's clock, since it bypasses Pass.
    impl_->core.Receive(session, data, size);
}

void LocalHub::CloseExternal(SessionId session) {
    std::lock_guard<std::recursive_mutex> guard(impl_->lock);
    impl_->core.Close(session);
    impl_->sessions.erase(session);
}

hub::HubCore& LocalHub::core() { return impl_->core; }
Log& LocalHub::log() { return impl_->log; }

}  // namespace kw
