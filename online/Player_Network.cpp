/*
 * Start files the object's ItemManagerScript with GameManager under its net id written as decimal
 * text, then calls DisableComponents on copies this peer does not own.
 */
#include "online/Player_Network.h"

#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/render/Camera.h"

namespace kw {

void Player_Network::Reflect(TypeBuilder<Player_Network>& t) {
    t.Field("componentsToDisable", &Player_Network::componentsToDisable);
    t.Method("DisableComponents", &Player_Network::DisableComponents);
}

void Player_Network::Start() {
    GameManager::RegisterPlayer(std::to_string(netId()), GetComponent<ItemManagerScript>());
    if (!isLocalPlayer()) DisableComponents();
}

void Player_Network::DisableComponents() {
    for (const Handle<Behaviour>& h : componentsToDisable) {
        Behaviour* b = h.get();
        if (!b) continue;
        // A listed behaviour that shares its object with a camera takes that object's audio
        // listener down too, so this peer does not listen from a remote player's position.
        if (b->gameObject()->GetComponent<Camera>())
            if (AudioListener* listener = b->gameObject()->GetComponent<AudioListener>()) listener->SetEnabled(false);
        b->SetEnabled(false);
    }
}

void Player_Network::OnDisable() { GameManager::UnRegisterPlayer(gameObject()->name()); }

}  // namespace kw
