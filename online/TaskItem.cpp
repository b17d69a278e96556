#include "online/TaskItem.h"

#include "online/GameManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Collider.h"

namespace kw {

void TaskItem::Reflect(TypeBuilder<TaskItem>& t) {
    t.Field("taskIndex", &TaskItem::taskIndex);
    t.Field("audioLifetime", &TaskItem::audioLifetime);
    NetTypeBuilder<TaskItem> n(t);
    n.Rpc("RpcTaskFunction", &TaskItem::RpcTaskFunction);
}

void TaskItem::Start() {
    registeredAs_ = "Task object " + std::to_string(netId());
    GameManager::RegisterTaskObject(std::to_string(netId()), gameObject());
}

void TaskItem::OnDestroy() {
    if (!registeredAs_.empty()) GameManager::UnRegisterTaskObject(registeredAs_);
}

bool TaskItem::IsVorlaTaskObject() const {
    Transform* beam = transform()->Find("LightBeam");
    return beam && beam->gameObject()->CompareTag("Vorla");
}

bool TaskItem::DisableItem() {
    if (Transform* beam = transform()->Find("LightBeam")) beam->gameObject()->SetActive(false);
    if (auto* mesh = GetComponent<MeshCollider>()) mesh->SetEnabled(false);
    if (auto* box = GetComponent<BoxCollider>()) box->SetEnabled(false);
    return true;
}

bool TaskItem::PickingUpTaskItem(float, Transform*) { return true; }

void TaskItem::PlayTaskAudioClip() {
    AudioSource* source = GetComponentInChildren<AudioSource>();
    if (!source) return;
    source->transform()->SetParent(nullptr, true);
    source->Play();
    Destroy(source->gameObject(), audioLifetime);
}

void TaskItem::CallRpcTaskFunction(const std::string& parameter) { SendRpc("RpcTaskFunction", parameter); }

void TaskItem::RpcTaskFunction(const std::string&) {
    PlayTaskAudioClip();
    if (!isServer()) return;
    collected = true;
    if (DisableItem()) world()->System<NetSystem>().server().Destroy(gameObject());
}

}  // namespace kw
