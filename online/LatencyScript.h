// The latency display of a client's own player: every 2 s it shows the networking layer's round-trip
// time to the host in whole milliseconds, white up to 100, yellow up to 200 and red above. The host
// shows nothing.
#pragma once

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Text;
class SteamServerController;

class LatencyScript : public NetworkBehaviour {
    KW_COMPONENT(LatencyScript, NetworkBehaviour)
public:
    Handle<Text> pingText;
    float pingTimer = 0.0f;

    void Start() override;
    void Update() override;
    void GetPing();
    // Nothing is synchronised: the component writes nothing in its state.
    bool OnSerialize(NetWriter& writer, bool initialState) override;
    void OnDeserialize(NetReader& reader, bool initialState) override;

    static Color PingColour(int milliseconds);

private:
    SteamServerController* serverController();
};

}  // namespace kw
