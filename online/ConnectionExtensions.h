// Hands out connection ids for the connections the online transport makes itself: 0, 1, 2, ... in the
// order of the calls, over the whole run (the count is never reset between matches).
#pragma once

#include <cstdint>

namespace kw {

class NetConnection;

namespace ConnectionExtensions {

struct State {
    int32_t nextConnectionId = -1;
};

// Initialises the connection with the loopback address, host id 0, the next connection id and the
// transport's channel layout.
void ForceInitialize(NetConnection* connection);
int32_t nextConnectionId();

}  // namespace ConnectionExtensions

}  // namespace kw
