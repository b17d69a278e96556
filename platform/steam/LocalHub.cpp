#include "platform/steam/LocalHub.h"

#include <algorithm>
#include <map>

#include "platform/core/Random.h"

namespace kw {

using hub::Delivery;
using hub::SessionId;

struct LocalHub::Impl {
    static constexpr int MaxRetransmits = 8;

    struct Session {
        bool local = true;
        bool severed = false;
        std::function<void(Delivery, std::vector<uint8_t>)> deliver;  // external sessions
        std::map<std::pair<double, uint64_t>, std::vector<uint8_t>> inbox;  // by due time, then order sent
        double lastOrderedDue = 0;
    };

    Log log;
    hub::HubCore core;
    RandomSource random;
    NetConditions conditions;
    std::map<SessionId, Session> sessions;
    double now = 0;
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
        if (!session.local) {
            session.deliver(d, std::move(message));
            return;
        }
        double due = now + conditions.latency;
        if (d == Delivery::Unreliable) {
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
        if (!r.Done()) return;
        rec.bytes.assign(payload.begin(), payload.end());
        records.push_back(std::move(rec));
    }
};

namespace {

class LocalLink : public HubLink {
public:
    LocalLink(std::shared_ptr<LocalHub::Impl> hub, SessionId session) : hub_(std::move(hub)), session_(session) {}
    ~LocalLink() override { Close(); }

    bool Handshake(const OnlineIdentity& wanted, OnlineIdentity& assigned, std::string& error) override {
        if (lost()) {
            error = "the hub is gone";
            return false;
        }
        return hub_->core.Register(session_, wanted, assigned, error);
    }

    void Send(hub::Delivery, std::vector<uint8_t> message, double now) override {
        if (lost()) return;
        hub_->now = std::max(hub_->now, now);
        hub_->Record(session_, message);
        hub_->core.Receive(session_, message.data(), message.size());
    }

    void Poll(double now, std::vector<std::vector<uint8_t>>& out) override {
        if (lost()) return;
        hub_->now = std::max(hub_->now, now);
        auto& inbox = hub_->sessions[session_].inbox;
        while (!inbox.empty() && inbox.begin()->first.first <= now + 1e-9) {
            out.push_back(std::move(inbox.begin()->second));
            inbox.erase(inbox.begin());
        }
    }

    bool lost() const override {
        if (!hub_) return true;
        auto it = hub_->sessions.find(session_);
        return it == hub_->sessions.end() || it->second.severed;
    }

    void Close() override {
        if (!hub_) return;
        hub_->core.Close(session_);
        hub_->sessions.erase(session_);
        hub_.reset();
    }

private:
    std::shared_ptr<LocalHub::Impl> hub_;
    SessionId session_;
};

}  // namespace

LocalHub::LocalHub(uint64_t seed) : impl_(std::make_shared<Impl>(seed)) { impl_->log.prefix = "[hub] "; }

LocalHub::~LocalHub() {
    // Links that outlive the hub read as lost.
    for (auto& [id, s] : impl_->sessions) {
        s.severed = true;
        s.inbox.clear();
    }
}

std::unique_ptr<HubLink> LocalHub::Connect() {
    SessionId s = impl_->core.Open();
    impl_->sessions[s] = Impl::Session{};
    return std::make_unique<LocalLink>(impl_, s);
}

void LocalHub::SetConditions(const NetConditions& c) { impl_->conditions = c; }
const NetConditions& LocalHub::conditions() const { return impl_->conditions; }

void LocalHub::Sever(OnlineId user) {
    for (auto& [id, s] : impl_->sessions) {
        if (impl_->core.UserOf(id) != user) continue;
        impl_->core.Close(id);
        s.severed = true;
        s.inbox.clear();
        return;
    }
}

void LocalHub::RequestJoin(OnlineId user, OnlineId lobby, OnlineId friendId) {
    impl_->core.RequestJoin(user, lobby, friendId);
}

void LocalHub::SetRecording(bool on) { impl_->recording = on; }
const std::vector<PacketRecord>& LocalHub::recorded() const { return impl_->records; }
uint64_t LocalHub::unreliableLost() const { return impl_->lost; }
uint64_t LocalHub::reliableDelayed() const { return impl_->delayed; }

SessionId LocalHub::OpenExternal(std::function<void(Delivery, std::vector<uint8_t>)> deliver) {
    SessionId s = impl_->core.Open();
    Impl::Session session;
    session.local = false;
    session.deliver = std::move(deliver);
    impl_->sessions[s] = std::move(session);
    return s;
}

void LocalHub::ReceiveExternal(SessionId session, const uint8_t* data, size_t size) {
    impl_->core.Receive(session, data, size);
}

void LocalHub::CloseExternal(SessionId session) {
    impl_->core.Close(session);
    impl_->sessions.erase(session);
}

hub::HubCore& LocalHub::core() { return impl_->core; }
Log& LocalHub::log() { return impl_->log; }

}  // namespace kw
