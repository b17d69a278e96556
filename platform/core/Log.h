// The per-World log: levels, an off switch, a bounded window of recent lines for tests and a sink that
// sees every line.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace kw {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    // While off, info and warnings are dropped; errors still reach the crash log.
    bool enabled = true;
    // Echo lines to stdout (the app turns this on; tests leave it off and read `lines`).
    bool echo = false;
    std::string prefix;  // printed before echoed lines, e.g. "[host] "
    // The stored lines (and the crash log) keep the most recent ones within this many bytes of text, so a
    // long-running process does not grow with its log; the newest line is always kept. The sink sees
    // every line whatever this says.
    size_t historyBytes = 256 * 1024;

    void Write(LogLevel level, const std::string& text);
    // A line as echoing prints it: the prefix, "error: " or "warning: ", the text.
    std::string Echoed(const LogLine& line) const;
    void Info(const std::string& text) { Write(LogLevel::Info, text); }
    void Warning(const std::string& text) { Write(LogLevel::Warning, text); }
    void Error(const std::string& text) { Write(LogLevel::Error, text); }

    const std::deque<LogLine>& lines() const { return lines_; }
    const std::deque<std::string>& crashLog() const { return crash_; }
    void Clear() {
        lines_.clear();
        linesBytes_ = 0;
    }
    bool Contains(const std::string& fragment) const;
    int Count(const std::string& fragment) const;
    // Lines that fell out of the stored window since the start.
    size_t discarded() const { return discarded_; }

    // Optional extra sink (a crash-log file, a console widget, a test capturing a whole run).
    std::function<void(const LogLine&)> sink;

private:
    std::deque<LogLine> lines_;
    std::deque<std::string> crash_;
    size_t linesBytes_ = 0;
    size_t crashBytes_ = 0;
    size_t discarded_ = 0;
};

// Logging through the current World, as game code calls it. Without a current World the line goes to stderr.
namespace Debug {
void Log(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);
}  // namespace Debug

}  // namespace kw
