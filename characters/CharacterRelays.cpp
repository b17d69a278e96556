/*
 * Carries a health value to every peer: CallCmdUpdateHealthUI sends it to the server,
 * CmdUpdateHealthUI checks it there and RpcUpdateHealthUI stores it. The names passed to
 * SendCommand and SendRpc are the ones registered in HealthScript::Reflect, so the two must change
 * together.
 */
#include "characters/CharacterRelays.h"

#include <cmath>

#include "characters/GrabToddlerScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void HealthScript::Reflect(TypeBuilder<HealthScript>& t) {
    t.Field("health", &HealthScript::health);
    t.Field("MaxHealth", &HealthScript::MaxHealth);
    NetTypeBuilder<HealthScript> n(t);
    n.Command("CmdUpdateHealthUI", &HealthScript::CmdUpdateHealthUI);
    n.Rpc("RpcUpdateHealthUI", &HealthScript::RpcUpdateHealthUI);
}

// The isfinite test comes first because NaN passes both range comparisons. With MaxHealth 100, the
// values 0 and 100 are forwarded and 100.5 is refused.
void HealthScript::CmdUpdateHealthUI(float h, float dropDownHPAmount, bool addHP, const std::string& playerID) {
    // The health every peer shows stays a number within the bar.
    if (!std::isfinite(h) || h < 0 || h > MaxHealth || !std::isfinite(dropDownHPAmount) || playerID != gameObject()->name()) {
        Debug::LogWarning("HealthScript: refused CmdUpdateHealthUI from " + gameObject()->name() +
                          ": not this player's health within 0 to " + std::to_string(MaxHealth));
        return;
    }
    SendRpc("RpcUpdateHealthUI", h, dropDownHPAmount, addHP, playerID);
}

void HealthScript::CallCmdUpdateHealthUI(float h, float dropDownHPAmount, bool addHP, const std::string& playerID) {
    SendCommand("CmdUpdateHealthUI", h, dropDownHPAmount, addHP, playerID);
}

// Keeps h alone of the four values; a non-finite one leaves the last health standing.
void HealthScript::RpcUpdateHealthUI(float h, float, bool, const std::string&) {
    if (std::isfinite(h)) health = h;
}

void GrabToddlerScript::Reflect(TypeBuilder<GrabToddlerScript>& t) { t.Field("isEnabled", &GrabToddlerScript::isEnabled); }
void GrabToddlerScript::BeginInsanity() { insanityStarted = true; }
void VorlaKickingScript::Reflect(TypeBuilder<VorlaKickingScript>&) {}

}  // namespace kw
