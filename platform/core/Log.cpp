/*
 * Passes a log line through its outputs in a fixed order: crash history for errors, stdout, the
 * sink, then the stored window. Each history has a running byte total that must change together
 * with its deque, because trimming relies on it instead of measuring the texts again. The Debug
 * functions look up the current World and write to its log.
 */
#include "platform/core/Log.h"

#include <cstdio>

#include "platform/core/World.h"

namespace kw {

namespace {
size_t TextOf(const LogLine& l) { return l.text.size(); }
size_t TextOf(const std::string& s) { return s.size(); }

// Drops the oldest entries until the rest fit in `limit` bytes, keeping at least the newest one.
template <class T>
size_t Trim(std::deque<T>& q, size_t& bytes, size_t limit) {
    size_t dropped = 0;
    // With a limit of 10 and texts of 4, 5 and 6 bytes, the total goes 15, 11, 6 and two entries
    // are dropped.
    while (q.size() > 1 && bytes > limit) {
        bytes -= TextOf(q.front());
        q.pop_front();
        ++dropped;
    }
    return dropped;
}
}  // namespace

void Log::Write(LogLevel level, const std::string& text) {
    if (level == LogLevel::Error) {
        crash_.push_back(text);
        crashBytes_ += text.size();
        Trim(crash_, crashBytes_, historyBytes);
    }
    if (!enabled) return;
    LogLine line{level, text};
    if (echo) {
        std::printf("%s\n", Echoed(line).c_str());
        std::fflush(stdout);
    }
    // The sink runs before the line is stored, so a callback that reads lines() does not find it
    // there yet.
    if (sink) sink(line);
    linesBytes_ += text.size();
    lines_.push_back(std::move(line));
    discarded_ += Trim(lines_, linesBytes_, historyBytes);
}

std::string Log::Echoed(const LogLine& line) const {
    const char* tag = line.level == LogLevel::Error ? "error: " : (line.level == LogLevel::Warning ? "warning: " : "");
    return prefix + tag + line.text;
}

bool Log::Contains(const std::string& fragment) const { return Count(fragment) > 0; }

int Log::Count(const std::string& fragment) const {
    int n = 0;
    for (const auto& l : lines_)
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

static void WriteCurrent(LogLevel level, const std::string& text) {
    if (World* w = World::Current()) {
        w->log().Write(level, text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void Debug::Log(const std::string& text) { WriteCurrent(LogLevel::Info, text); }
void Debug::LogWarning(const std::string& text) { WriteCurrent(LogLevel::Warning, text); }
void Debug::LogError(const std::string& text) { WriteCurrent(LogLevel::Error, text); }

}  // namespace kw
