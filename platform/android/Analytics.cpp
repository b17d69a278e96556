/*
 * Keeps an ordered record of analytics starts, log switches and events, each stamped with the
 * frame count. Events are accepted only after a successful start, while the log switch works at
 * any time. The free functions at the end forward to the one AnalyticsSdk held by the current
 * World.
 */
#include "platform/android/Analytics.h"

namespace kw {

namespace {
// Uppercase hex digits fail too, so the key must already be in lowercase.
bool IsAppKey(const std::string& k) {
    if (k.size() != 24) return false;
    for (char c : k)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
}  // namespace

// A refusal logs an error and changes neither the record nor the started state. A repeated valid
// start is accepted and recorded again.
bool AnalyticsSdk::Start(World& world, const std::string& appKey, const std::string& channel) {
    if (!IsAppKey(appKey)) {
        world.log().Error("Analytics: refused to start with an application key that is not 24 lowercase hex digits");
        return false;
    }
    if (channel.empty()) {
        world.log().Error("Analytics: refused to start without a channel id");
        return false;
    }
    started_ = true;
    record_.push_back({AnalyticsEntry::Kind::Start, appKey, channel, logOn_, world.clock().frameCount});
    return true;
}

void AnalyticsSdk::SetLogEnabled(World& world, bool on) {
    logOn_ = on;
    record_.push_back({AnalyticsEntry::Kind::LogSwitch, "", "", on, world.clock().frameCount});
}

bool AnalyticsSdk::Event(World& world, const std::string& name) {
    if (name.empty()) {
        world.log().Error("Analytics: refused an event without a name");
        return false;
    }
    if (!started_) {
        world.log().Warning("Analytics: event " + name + " before the SDK was started; dropped");
        return false;
    }
    record_.push_back({AnalyticsEntry::Kind::Event, name, "", logOn_, world.clock().frameCount});
    // The switch governs this log line alone; the event is recorded either way.
    if (logOn_) world.log().Info("Analytics event: " + name);
    return true;
}

std::vector<std::string> AnalyticsSdk::events() const {
    std::vector<std::string> out;
    for (const auto& e : record_)
        if (e.kind == AnalyticsEntry::Kind::Event) out.push_back(e.name);
    return out;
}

namespace Analytics {
// Needs a current World, since it dereferences it unchecked; the wrappers below return false or do
// nothing without one.
AnalyticsSdk& sdk() { return World::Current()->Static<AnalyticsSdk>(); }
bool Start(const std::string& appKey, const std::string& channel) {
    World* w = World::Current();
    return w && w->Static<AnalyticsSdk>().Start(*w, appKey, channel);
}
void SetLogEnabled(bool on) {
    if (World* w = World::Current()) w->Static<AnalyticsSdk>().SetLogEnabled(*w, on);
}
bool Event(const std::string& name) {
    World* w = World::Current();
    return w && w->Static<AnalyticsSdk>().Event(*w, name);
}
}  // namespace Analytics

}  // namespace kw
