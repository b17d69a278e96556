// The per-player hub of an online player object of either role: the held item and the hand that holds it,
// the key count, energy and the charge of a throw, the camera, the animator and the ragdoll parts. It
// freezes the player from its first frame until everyone has loaded in, locks and unlocks movement, and
// relays one-off network actions for the player's other components (status-effect falls, health bars,
// ragdoll repairs, weapon particles, destruction of spent weapons), since only a client's own player
// object may send commands.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class PlayerTaskController;
class RagdollPuppet;
class RagdollMuscle;
class PuppetBalanceBehaviour;
class Rigidbody;
class Camera;
class Animator;
class Text;
class Image;
class IHoldable;

class ItemManagerScript : public NetworkBehaviour {
    KW_COMPONENT(ItemManagerScript, NetworkBehaviour)
public:
    Handle<RagdollMuscle> hipRagdoll;
    Handle<RagdollMuscle> headRagdoll;
    Handle<RagdollPuppet> PM;  // the player's ragdoll puppet
    Handle<Component> fallAnimController;  // the component implementing IFallAnimation
    Handle<Transform> tr;
    Handle<Camera> cam;
    Handle<Rigidbody> rb;
    Handle<Animator> animator;
    LayerMask interactableLayerMask{-1};
    bool isStanding = false;  // synchronised, dirty bit 1
    std::vector<std::string> listOfInteractableTags;
    Handle<Text> healthText;
    float energy = 0.0f;
    float maxEnergy = 100.0f;
    float energyRegen = 5.0f;
    Handle<Transform> throwingHand;
    Handle<Component> equippedItem;  // the held item, the component implementing IHoldable
    float throwPower = 0.0f;
    float maxThrowPower = 20.0f;
    float throwPowerMultiplier = 10.0f;
    bool throwing = false;
    Handle<GameObject> interactText;
    Handle<Image> greenPowerBar;
    Handle<GameObject> powerBarHolder;
    Handle<Image> energyBar;
    int32_t keyAmount = 0;
    Handle<Behaviour> userControler;        // the key input
    Handle<Behaviour> characterController;  // the mover, implementing IThrowingMover

    // Settings of the steps below (seconds, metres).
    float clientStartDelay = 2.0f;
    float toddlerUIDelay = 1.0f;
    float groundRayStartHeight = 0.1f;
    float groundRayRange = 1000.0f;
    float maxGroundDistance = 2.0f;
    float remoteToddlerCapsuleHeight = 1.186961f;
    Vector3 remoteToddlerCapsuleCenter{0.0f, 0.5434805f, 0.0f};
    int32_t handLayer = 10;
    // The layers of a ragdoll's bones by role, which the interaction ray does not see.
    int32_t toddlerBoneLayer = 20;
    int32_t vorlaBoneLayer = 21;
    // Limits of what a client may relay: longest text (bytes), longest status effect (seconds).
    int32_t maxTextLength = 256;
    float maxEffectDuration = 30.0f;
    // The interaction ray's range (metres), the least cool-down of a door before it is used again (s), and
    // the launch speed per unit of throw power.
    float interactRange = 7.0f;
    float doorUseCooldown = 2.0f;
    float throwSpeedDivisor = 30.0f;
    // What the server allows a throw beyond the charge it could have made since it saw the pick-up (s).
    float throwChargeSlack = 0.5f;

    RagdollMuscle* HipRagdoll();
    RagdollMuscle* HeadRagdoll();
    PuppetBalanceBehaviour* Puppet();
    PlayerTaskController* PTC();
    int32_t KeyAmount() const { return keyAmount; }
    void SetKeyAmount(int32_t value);

    void OnStartClient() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

    void CanCharacterMove(bool canMove);
    void OnEveryoneLoadedIn();
    void UpdateEnergyBar();
    void ApplyTurnRotation(float turnOffset);
    void ResetThrowing();
    void CheckIfStanding(bool standing);
    void SetIsStanding(bool standing);

    // Relays.
    void CallCmdCheckIfEveryoneSpawned();
    void CallLimbDetectionFunction(const std::string& playerID, const std::string& parameter, const std::string& muscleID);
    void VorlaUpdateHealthBar(float health, float dropDownHPAmount, bool addHP, const std::string& playerID);
    void DestroyObject(const std::string& itemID);
    void IsParticleActive(bool value, const std::string& itemID);
    void SetFireExtinguisherParticleState(bool value, const std::string& itemID);
    void PlayAnimationEffect(const std::string& effectName, float effectDuration, const std::string& playerID);
    void CallTaskFunctionOnServer(int32_t index, const std::string& itemID);

    // Delayed steps.
    void SetRagDollLayerSoItDoesntCollideWithItemsThePlayerIsThrowing();
    void UnpinWhenSomeoneJoins();
    void ForceSetToddlerUI();

    // Commands.
    void CmdUnPinOnClientJoin();
    void CmdCheckIfEveryoneSpawned();
    void CmdEnableDementiaMedication();
    void CmdCallLimbDetectionFunction(const std::string& playerID, const std::string& parameter, const std::string& muscleID);
    void CmdOnItemCollected(const std::string& itemID);
    void CmdCallTaskFunctionOnServer(int32_t index, const std::string& itemID);
    void CmdSetAuthorityForAllTaskObjects(const std::string& playerTag);
    void CmdVorlaUpdateHealthBar(float health, float dropDownHPAmount, bool addHP, const std::string& playerID);
    void CmdDestroyObject(const std::string& itemID);
    void CmdIsParticleEnabled(bool value, const std::string& itemID);
    void CmdSetFireExtinguisherParticleState(bool value, const std::string& itemID);
    void CmdSyncAnimationEffect(const std::string& effectName, float effectDuration, const std::string& playerID);
    // Remote calls.
    void RpcUnPinOnClientJoin();
    void RpcCallLimbDetectionFunction(const std::string& playerID, const std::string& parameter, const std::string& muscleID);
    void RpcVorlaUpdateHealthBar(float health, float dropDownHPAmount, bool addHP, const std::string& playerID);
    void RpcIsParticleEnabled(bool value, const std::string& itemID);
    void RpcSetFireExtinguisherParticleState(bool value, const std::string& itemID);
    void RpcSyncAnimationEffect(const std::string& effectName, float effectDuration, const std::string& playerID);

    // Interaction, carrying and throwing.
    IHoldable* EquippedItem() const;
    GameObject* RayCastFunction();
    void CheckForInteractInput();
    void CheckForInteractTextPopUp();
    void EnableInteractText(bool value);
    void DropEquippedItem(const std::string& itemID, const std::string& playerID, const std::string& newItem);
    void ThrowItem();
    // Whether the animator's base layer is in that state; a character without an animator stands.
    bool BaseLayerIs(const std::string& state) const;
    void CmdPickUpObject(const std::string& itemID, const std::string& playerID);
    void CmdDropEquippedItem(const std::string& itemID, const std::string& playerID, const std::string& newItem);
    void CmdDestroyKey(const std::string& itemID);
    void CmdDoor(const std::string& doorID, int32_t keyAmount, const std::string& playerID);
    void CmdThrowItem(const std::string& itemID, const std::string& playerID, Vector3 throwDir, float power);
    void CmdSyncItemVelocity(const std::string& itemID, Vector3 v);
    void RpcPickUpObject(const std::string& itemID, const std::string& playerID);
    void RpcDropEquippedItem(const std::string& itemID, const std::string& playerID, const std::string& newItem);
    void RpcDestroyKey(const std::string& itemID);
    void RpcDoor(const std::string& doorID, int32_t keyAmount, const std::string& playerID);
    void RpcThrowItem(const std::string& itemID, const std::string& playerID, Vector3 throwDir, float power);
    void RpcSyncItemVelocity(const std::string& itemID, Vector3 v);

    // What the server knows of the match's hands: who holds which item since when, the last throw of
    // each item and the keys already taken. Per World; kept on the server only.
    struct Hands {
        struct Held {
            std::string playerID;
            double since = 0.0;
        };
        struct Throw {
            std::string playerID;
            Vector3 dir;
            float power = 0.0f;
            bool synced = false;
        };
        std::unordered_map<std::string, Held> holders;
        std::unordered_map<std::string, Throw> throws;
        std::unordered_set<std::string> spentKeys;
    };
    static Hands& hands();

    bool frozen() const { return frozen_; }

private:
    void RegainEnergy();
    void GroundCheck();
    void SetMusclesKinematic(bool kinematic);
    Component* ItemComponent(const std::string& itemID) const;
    // The checks of what a command carries (each logs its refusal).
    bool FromRemoteClient() const;
    bool TextFits(const char* command, const std::string& text) const;
    bool NamesOwnPlayer(const char* command, const std::string& playerID) const;
    bool RefusedFromRemote(const char* command) const;
    // The registered item `itemID` when it carries component T, else null (logged).
    template <class T>
    T* RelayedItem(const char* command, const std::string& itemID) const;
    void InteractionStep();
    void PickUpOrSwap(GameObject* target);
    void KeyPickUp(GameObject* key);
    void UseDoor(GameObject* hit);
    void InteractWithDoll(GameObject* hit);
    // The registered player that a command names, and the one the server records as an item's holder
    // ("" when nobody living holds it).
    ItemManagerScript* NamedPlayer(const char* command, const std::string& playerID) const;
    static std::string HolderOf(const std::string& itemID);
    // Releases an item from a hand on this peer: detached, dynamic, synchronised, its weapon particle hidden.
    static void ReleaseItem(Component* item);
    Handle<PuppetBalanceBehaviour> puppet;
    Handle<PlayerTaskController> _PTC;
    bool frozen_ = false;
    Handle<Text> energyText_;
    long shownEnergy_ = -1;
};

}  // namespace kw
