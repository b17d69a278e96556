/*
 * Reads ids from decimal text and launch arguments and decides which drops to log; a failed parse
 * leaves the caller's id unchanged.
 */
#include "platform/steam/OnlineTypes.h"

namespace kw {

bool OnlineId::Parse(std::string_view text, OnlineId& out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so v cannot wrap: at v = 1844674407370955161 a digit 5 still
        // fits and a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = OnlineId(v);
    return true;
}

std::optional<OnlineId> FindConnectLobbyArgument(const std::vector<std::string>& args) {
    const std::string* chosen = nullptr;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "+connect_lobby") chosen = &args[i + 1];
    if (!chosen || chosen->empty()) return std::nullopt;
    OnlineId id;
    if (!OnlineId::Parse(*chosen, id)) return std::nullopt;
    return id;
}

bool ShouldLogDrop(uint64_t count) { return count <= 16 || (count & (count - 1)) == 0; }

}  // namespace kw
