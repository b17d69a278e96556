#include "platform/core/Log.h"

#include <cstdio>

#include "platform/core/World.h"

namespace kw {

void Log::Write(LogLevel level, const std::string& text) {
    if (level == LogLevel::Error) crash_.push_back(text);
    if (!enabled) return;
    lines_.push_back({level, text});
    if (echo) {
        const char* tag = level == LogLevel::Error ? "error: " : (level == LogLevel::Warning ? "warning: " : "");
        std::printf("%s%s%s\n", prefix.c_str(), tag, text.c_str());
        std::fflush(stdout);
    }
    if (sink) sink(lines_.back());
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
