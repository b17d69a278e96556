// The elder's hit points: her bar on the network manager's "LevelCanvas" with a floating gain or loss
// text, the pick-up of health items she looks at, and her death, once per peer.
//
// Damage dealt on the server (TakeDamage) reaches every peer through the item manager's health-bar relay,
// which calls CmdUpdateHealthUI from every peer's copy; the server's copy sends RpcUpdateHealthUI at once
// and the owning client's copy sends the command, so the remote call can arrive twice with the same
// values. The other damage and heal routes call UpdateHealth on every peer.
#pragma once

#include <string>

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Camera;
class ItemManagerScript;
class Text;

class HealthScript : public NetworkBehaviour, public IHealth {
    KW_COMPONENT(HealthScript, NetworkBehaviour)
public:
    float health = 100.0f;
    float MaxHealth = 100.0f;
    // Hit points at the start and after the steroid power-up.
    float startHealth = 100.0f;
    float steroidMaxHealth = 200.0f;
    // The floating text falls this fast (world units per second), fades over fadeTime and is emptied
    // dropDownShowTime seconds after the last change.
    float dropDownSpeed = 2.0f;
    float dropDownFadeTime = 1.0f;
    float dropDownShowTime = 3.0f;
    // Reach of the look ray that picks up health items (metres).
    float pickUpDistance = 7.0f;

    Handle<ItemManagerScript> IMS;
    Handle<Camera> cam;
    Handle<Transform> healthBarHolder;
    Handle<Transform> greenHealthBar;
    Handle<Text> healthText;
    Handle<Text> healthDropDownText;
    Handle<Transform> dropDownStartPosition;

    bool addHP = false;
    float dropDownHPAmount = 0.0f;
    bool isDropping = false;
    bool isDead = false;

    float GetMaxHealth() const override { return MaxHealth; }
    float GetHealth() const override { return health; }
    void CallCmdUpdateHealthUI(float health, float dropDownHPAmount, bool addHP, const std::string& playerID) override;

    void Start() override;
    void Update() override;

    // Server: deals damage and sends the new value to every peer.
    void TakeDamage(float damage, const std::string& playerID) override;
    // Every peer: takes a new value from the damage and heal relays.
    void UpdateHealth(float health) override;
    void AddHealth(float health, const std::string& playerID);
    void Die();
    void OnSteroid();
    void DisableHPDropDownText();

    void CmdAddHealth(float health, const std::string& consumableID, const std::string& playerID);
    void CmdUpdateHealthUI(float health, float dropDownHP, bool isHPPositive, const std::string& playerID);
    void CmdOnDeath();
    void RpcAddHealth(float health, const std::string& playerID);
    void RpcUpdateHealthUI(float health, float dropDownHP, bool isHPPositive);
    void RpcOnDeath();

private:
    void ClaimHealthBar();
    void PickUpHealth();
    // The bar's length for a value; the floating text restarted at its start position.
    void DrawBar(float value);
    void StartDropDown(const std::string& text);
    // The knocked-down, dead and limp steps of a death, on `character`'s ragdoll.
    static void LayDown(GameObject* character);
    bool RefusedFromRemote(const char* command) const;
};

}  // namespace kw
