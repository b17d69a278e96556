// The per-World log: levels, an off switch and a capture of every line for tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

    void Write(LogLevel level, const std::string& text);
    void Info(const std::string& text) { Write(LogLevel::Info, text); }
    void Warning(const std::string& text) { Write(LogLevel::Warning, text); }
    void Error(const std::string& text) { Write(LogLevel::Error, text); }

    const std::vector<LogLine>& lines() const { return lines_; }
    const std::vector<std::string>& crashLog() const { return crash_; }
    void Clear() { lines_.clear(); }
    bool Contains(const std::string& fragment) const;
    int Count(const std::string& fragment) const;

    // Optional extra sink (a crash-log file, a console widget).
    std::function<void(const LogLine&)> sink;

private:
    std::vector<LogLine> lines_;
    std::vector<std::string> crash_;
};

// Logging through the current World, as game code calls it. Without a current World the line goes to stderr.
namespace Debug {
void Log(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);
}  // namespace Debug

}  // namespace kw
