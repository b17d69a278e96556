// A task object of an online level and its kinds. Every task item registers as "Task object " plus its
// network id; its synchronised task index says which task of its role it belongs to (99: a pill of the
// elder's interlude); its child "LightBeam" carries the role in its tag and, shown, marks the item as part
// of the role's current task; its colliders are what the interaction ray hits. The role sequencers light
// and unlight items for the local player's role; the player relay turns a hold into a collection on the
// server, and the server runs the collection effect on every peer through the task-function call.
#pragma once

#include <string>
#include <vector>

#include "game/IRelayItems.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class AudioClip;
class AudioSource;
class Collider;
class Image;
class ItemManagerScript;

class TaskItem : public NetworkBehaviour {
    KW_COMPONENT(TaskItem, NetworkBehaviour)
public:
    // The task index of the elder's pill items.
    static constexpr int32_t kPillIndex = 99;

    // Position of the item's task in its role's list; synchronised, with SetTeskIndex as its change hook.
    int32_t taskIndex = 0;
    Handle<AudioSource> audioSource;
    AudioClip* audioClip = nullptr;
    // Pick-up progress: the countdown form counts it down to 0, the hold-to-fill kinds up to the most.
    float currentPickUpDuration = 0.0f;
    // Length of a hold; only above 0 does holding play the task sound.
    float maxPickUpDuration = 0.0f;
    // Seconds the detached task sound outlives the item.
    float audioLifetime = 2.0f;
    // Seconds after a client's copy of a key starts before an elder's peer hides its beam.
    float keyBeamDelay = 2.0f;
    // Seconds the hold sound runs on after the last frame of a hold.
    float holdSoundTail = 0.5f;
    // Set on the server once a sequencer has counted the item or its function has used it up: it stays
    // registered until its deferred destroy (or for good, for the kinds that stay), and never counts twice.
    bool collected = false;

    bool IsVorlaTaskObject() const;
    int32_t NetworktaskIndex() const { return taskIndex; }
    void SetNetworktaskIndex(int32_t value);
    void RegisterItem();
    void DisableLightBeamForVorla();
    void CallRpcTaskFunction(const std::string& parameter);
    GameObject* LightBeam() const;

    void Start() override;
    void OnDestroy() override;
    void OnStartClient() override;
    virtual void SetTeskIndex(int32_t index);
    virtual void EnableItem();
    // True: the caller may destroy the item on the network.
    virtual bool DisableItem();
    virtual void OnItemCollected();
    virtual void RpcTaskFunction(const std::string& parameter);
    virtual bool PickingUpTaskItem(float pickUpSpeed);
    virtual bool PickingUpTaskItem(float pickUpSpeed, Transform* playersPosition);
    virtual void CheckIfAudioIsPlaying();
    virtual void DisableAudioSound();
    virtual void PlayTaskAudioClip();

protected:
    void ShowLightBeam(bool value);
    void SetColliders(bool value);
    // Plays the item's clip once on its source (not the detached collection sound).
    void PlayClipOnce(float volume = 1.0f);
    void Unregister();
    // The carried kinds: the item back in play by itself, and the nearest living elder with a left hand
    // (her id in `playerID`), or null (logged).
    ItemManagerScript* BackToNearestElder(std::string& playerID);
    // Puts the item into that player's left hand at the local pose; her item manager, or null (logged).
    ItemManagerScript* IntoLeftHand(const std::string& playerID, Vector3 localPosition, Vector3 localEuler,
                                    Handle<Transform>& hand);

private:
    std::string registeredAs_;
    bool inIndexHook_ = false;
};

// A hold-to-fill item: a progress bar above it grows while the player holds the interact key, and the
// hold sound is heard by everyone.
class PlantTaskItem : public TaskItem {
    KW_COMPONENT(PlantTaskItem, TaskItem)
public:
    Handle<GameObject> progressTaskUIHolder;
    Handle<Image> taskProgressImage;
    // Seconds the bar stays after the last frame of a hold.
    float progressBarLinger = 2.0f;
    // Seconds the hold sound runs when a frame has just started it.
    float holdSoundStart = 0.2f;

    bool PickingUpTaskItem(float pickUpSpeed, Transform* playerCam) override;
    void CheckIfAudioIsPlaying() override;
    void DisableAudioSound() override;
    void PlayTaskAudioClip() override;
    void SetAudio(bool value);
    void RotateToPlayer(Transform* playerCam);
    void DisableProgressBar();

protected:
    // Steps 1 to 4 of a hold: the bar shown and grown, the hold sound kept going.
    void FillStep(float pickUpSpeed, Transform* playerCam);
};

// A lever that opens a gate; the gate takes a pose that depends on the lever's task.
class LeverTask : public PlantTaskItem {
    KW_COMPONENT(LeverTask, PlantTaskItem)
public:
    struct GatePose {
        Vector3 position;
        Vector3 rotation;
    };
    // The gate's pose by task index; indices past the table keep the scene-set pose.
    static const std::vector<GatePose>& GatePoses();

    Handle<GameObject> gate;
    Vector3 gatePosition;
    Vector3 gateRotation;
    Handle<Collider> coll;
    bool wasPositionSet = false;

    void Awake() override;
    void SetTeskIndex(int32_t index) override;
    void SetGatePosition();
    bool DisableItem() override;
    bool PickingUpTaskItem(float pickUpSpeed, Transform* playerCam) override;
    void CheckIfAudioIsPlaying() override;
    void DisableAudioSound() override;
    void OnItemCollected() override;
    // Runs the lever's collection on every peer, so the gate opens for everyone.
    void RpcTaskFunction(const std::string& parameter) override;
    void OpenGate();

private:
    bool pulled_ = false;
};

// A door that swings when its task is done.
class UnlockDoorTask : public TaskItem {
    KW_COMPONENT(UnlockDoorTask, TaskItem)
public:
    AudioClip* openingClip = nullptr;
    AudioClip* closingClip = nullptr;

    Animator* GetAnimator();
    void Start() override;
    bool DisableItem() override;
    void OnItemCollected() override;
    // Runs the door's collection on every peer, so the door swings for everyone.
    void RpcTaskFunction(const std::string& parameter) override;
    void PlayTaskAudioClip() override;
    void PlayAnimation();

private:
    Handle<Animator> _animator;
};

// A candle that lights up and stays lit.
class CandleTask : public TaskItem {
    KW_COMPONENT(CandleTask, TaskItem)
public:
    void EnableItem() override;
    bool DisableItem() override;
    void OnItemCollected() override;
    void RpcTaskFunction(const std::string& parameter) override;
    void EnableLight();
};

// A coffin whose hold chooses which ending task the toddlers get.
class CoffinTaskObject : public TaskItem {
    KW_COMPONENT(CoffinTaskObject, TaskItem)
public:
    // Set by the spawning task to the coffin's place in its spawn order.
    int32_t endingIndex = 0;
    // The ending task each spawn place chooses; a place past the list chooses none.
    std::vector<std::string> taskEndings;

    bool PickingUpTaskItem(float pickUpSpeed, Transform* playersPosition) override;
};

// A lantern that ends up in the elder's left hand once its task is done.
class LanternTask : public TaskItem, public ILanternTask {
    KW_COMPONENT(LanternTask, TaskItem)
public:
    Vector3 handPosition;
    Vector3 handRotation;
    Handle<Transform> vorlasLeftHand;
    Handle<Collider> meshColl;
    Handle<GameObject> pointLight;
    std::string vorlaThatPickedUsUp;
    // Seconds after the lantern's object goes inactive before it goes to the elder.
    float enableDelay = 1.0f;

    void Awake() override;
    void OnDisable() override;
    void InitializeComponents();
    bool DisableItem() override;
    void OnItemCollected() override;
    bool PickingUpTaskItem(float pickUpSpeed) override;
    void InvokeEnable();
    // Run on every peer by the relay's lantern call.
    void PickUpLantern(const std::string& playerID) override;
};

// A tray of cookies the elder carries in her left hand; a fall loses cookies.
class CookingTrayTask : public TaskItem, public ICookingTrayTask {
    KW_COMPONENT(CookingTrayTask, TaskItem)
public:
    Vector3 handPosition;
    Vector3 handRotation;
    Handle<Transform> vorlasLeftHand;
    Handle<Collider> meshColl;
    std::string vorlaThatPickedUsUp;
    // The cookies are its children.
    Handle<Transform> objectsHolder;
    // Cookies lost per fall.
    int32_t dropCookiesAmount = 3;
    std::string vorlaIDFallEventListener;
    bool afterMixingAddCookiesToPan = false;
    // Seconds after the tray's object goes inactive before it goes to the elder.
    float enableDelay = 0.2f;

    bool IsThereObjectsInOurTray() const;
    int32_t CurrentAmountOfCookies() const;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;
    void EnableItem() override;
    bool DisableItem() override;
    void OnItemCollected() override;
    void RpcTaskFunction(const std::string& parameter) override;
    bool PickingUpTaskItem(float pickUpSpeed) override;
    void InvokeEnable();
    // Run on every peer by the relay's tray call.
    void PickUpCookingTray(const std::string& playerID) override;
    void OnLostBalance();
    void RemoveEventListener();
    void DropCookies();
    void PlaceOnPedestal();

private:
    void ShowAfterMixing();
    uint64_t balanceListener_ = 0;
    Handle<Component> listenedBalance_;
};

// The left hand ("hand_L") of a registered player's animated skeleton, or null.
Transform* FindLeftHand(const std::string& playerID);

}  // namespace kw
