/*
 * Polls the round-trip time on a countdown and writes it, coloured by size, into a text widget.
 * Start switches the component off on the host, Update does so for a player that is not local, and
 * GetPing does so when there is no network manager.
 */
#include "online/LatencyScript.h"

#include "online/SteamNetworkManager.h"
#include "platform/core/TypeBuilder.h"
#include "platform/ui/Widgets.h"

namespace kw {

void LatencyScript::Reflect(TypeBuilder<LatencyScript>& t) {
    t.Field("pingText", &LatencyScript::pingText);
    t.Method("GetPing", &LatencyScript::GetPing);
}

SteamServerController* LatencyScript::serverController() {
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    return steam ? &steam->serverController : nullptr;
}

void LatencyScript::Start() {
    if (!isServer()) return;
    // The host has no latency to show.
    if (Text* text = pingText.get())
        if (Transform* parent = text->transform()->parent()) parent->gameObject()->SetActive(false);
    SetEnabled(false);
}

void LatencyScript::Update() {
    if (!isLocalPlayer()) {
        SetEnabled(false);
        return;
    }
    pingTimer -= Time::deltaTime();
    // The timer starts at zero, so the first frame already polls. It is then set to 2 rather than
    // raised by 2, so any overshoot is dropped.
    if (pingTimer <= 0.0f) {
        pingTimer = 2.0f;
        GetPing();
    }
}

Color LatencyScript::PingColour(int milliseconds) {
    // Both bounds are inclusive: 100 is white, 101 yellow, 200 yellow and 201 red.
    if (milliseconds <= 100) return Color::white();
    if (milliseconds <= 200) return Color::yellow();
    return Color::red();
}

void LatencyScript::GetPing() {
    if (isServer()) return;
    if (!serverController()) {
        SetEnabled(false);
        return;
    }
    NetClient* client = SteamNetworkManager::Instance()->myClient();
    Text* text = pingText.get();
    if (!client || !text) return;
    int rtt = client->GetRTT();
    text->color = PingColour(rtt);
    text->text = std::to_string(rtt);
}

bool LatencyScript::OnSerialize(NetWriter&, bool) { return false; }
void LatencyScript::OnDeserialize(NetReader&, bool) {}

}  // namespace kw
