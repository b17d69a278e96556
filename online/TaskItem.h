// A task object of an online level: registered as "Task object " plus its network id, collected by the
// role whose tag its child "LightBeam" carries, and run on every peer through its task-function call.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class TaskItem : public NetworkBehaviour {
    KW_COMPONENT(TaskItem, NetworkBehaviour)
public:
    // 99 marks a pill item of the elder's interlude.
    int32_t taskIndex = 0;
    // Seconds the detached task sound outlives the item.
    float audioLifetime = 2.0f;
    // Set on the server once a sequencer has counted the item or its function has used it up: it stays
    // registered until its deferred destroy, and must not count twice in that time.
    bool collected = false;

    void Start() override;
    void OnDestroy() override;

    bool IsVorlaTaskObject() const;
    virtual bool DisableItem();
    virtual bool PickingUpTaskItem(float pickUpSpeed, Transform* playersPosition);
    virtual void PlayTaskAudioClip();
    void CallRpcTaskFunction(const std::string& parameter);
    virtual void RpcTaskFunction(const std::string& parameter);

private:
    std::string registeredAs_;
};

}  // namespace kw
