/*
 * Keeps a buff pickup in the game manager's list of optional items from Start until OnDestroy, and
 * gives a player the boots' effect. The base class hands out nothing, so a new buff derives from
 * BuffItem and overrides AssignBuffToPlayer, as SteelToes does.
 */
#include "items/BuffItem.h"

#include "game/ICharacterParts.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void BuffItem::Reflect(TypeBuilder<BuffItem>&) {}

void SteelToes::Reflect(TypeBuilder<SteelToes>& t) {
    t.Field("clip", &SteelToes::clip);
    t.Field("kickingPower", &SteelToes::kickingPower);
}

void BuffItem::Start() {
    if (TakeRegistryName("OptionalItem ")) GameManager::RegisterOptionalItem(std::to_string(netId()), gameObject());
}

void BuffItem::OnDestroy() {
    // An empty name means Start registered nothing, so there is nothing to take out.
    if (!registeredAs_.empty()) GameManager::UnRegisterOptionalItem(registeredAs_);
}

void BuffItem::AssignBuffToPlayer(ItemManagerScript*) {}

void SteelToes::AssignBuffToPlayer(ItemManagerScript* player) {
    // A null player, or one not tagged "Vorla", is left unchanged and without a warning.
    if (!player || !player->CompareTag("Vorla")) return;
    Transform* mesh = player->transform()->Find("VorlaSkinnedMeshRenderer");
    Transform* left = mesh ? mesh->Find("BootLeft") : nullptr;
    Transform* right = mesh ? mesh->Find("BootRight") : nullptr;
    Transform* shoes = mesh ? mesh->Find("shoes01Mesh") : nullptr;
    // The warning does not end the method: whichever meshes were found are still switched, and the
    // kick and sound follow regardless.
    if (!left || !right || !shoes)
        Debug::LogWarning("SteelToes: " + player->gameObject()->name() +
                          " lacks VorlaSkinnedMeshRenderer with BootLeft, BootRight and shoes01Mesh");
    if (left) left->gameObject()->SetActive(true);
    if (right) right->gameObject()->SetActive(true);
    if (shoes) shoes->gameObject()->SetActive(false);
    if (IKickingPower* kick = player->GetComponent<IKickingPower>()) kick->SetKickingPower(kickingPower);
    else Debug::LogWarning("SteelToes: " + player->gameObject()->name() + " has no kick to power up");
    if (auto* source = player->GetComponent<AudioSource>(); source && clip) source->PlayOneShot(clip);
}

}  // namespace kw
