// The usage-analytics SDK, stood in: start with an application key (24 lowercase hexadecimal digits) and
// a channel id, a log switch, and named events, all kept in an ordered record.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

struct AnalyticsEntry {
    enum class Kind { Start, LogSwitch, Event };
    Kind kind = Kind::Event;
    std::string name;     // event name; application key for a start
    std::string channel;  // starts only
    bool logOn = false;   // log switches only
    uint64_t frame = 0;
};

class AnalyticsSdk {
public:
    bool Start(World& world, const std::string& appKey, const std::string& channel);
    void SetLogEnabled(World& world, bool on);
    bool Event(World& world, const std::string& name);

    bool started() const { return started_; }
    bool logEnabled() const { return logOn_; }
    const std::vector<AnalyticsEntry>& record() const { return record_; }
    // The names of the events sent, in order.
    std::vector<std::string> events() const;

private:
    bool started_ = false;
    bool logOn_ = false;
    std::vector<AnalyticsEntry> record_;
};

// Through the current World.
namespace Analytics {
bool Start(const std::string& appKey, const std::string& channel);
void SetLogEnabled(bool on);
bool Event(const std::string& name);
AnalyticsSdk& sdk();
}  // namespace Analytics

}  // namespace kw
