/*
 * Swaps an intact pane for loose glass pieces, once. OnTriggerEnter decides whether what came in
 * is enough to shatter it, and Break does the swap, using the audio source and the pieces holder
 * that Start looked up. isBroken guards both and is not cleared here, so a broken window stays
 * broken.
 */
#include "items/Window.h"

#include "game/IHoldable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/Random.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"

namespace kw {

void Window::Reflect(TypeBuilder<Window>& t) {
    t.Field("AudioClip", &Window::audioClip);
    t.Field("scale", &Window::scale);
    t.Field("pieceSpeed", &Window::pieceSpeed);
    t.Field("cleanUpDelay", &Window::cleanUpDelay);
}

void Window::Start() {
    audioSource = GetComponentInParent<AudioSource>();
    if (Transform* pieces = transform()->Find("BrokenGlassHolder")) ObjectPiecesHolder = pieces->gameObject();
}

void Window::OnTriggerEnter(Collider* other) {
    if (!other || isBroken) return;
    GameObject* hit = other->gameObject();
    // An item with no parent is in nobody's hand; a carried one falls through to the player test.
    if (hit->GetComponent<IHoldable>() && !hit->transform()->parent()) {
        Break();
        return;
    }
    ItemManagerScript* player = GameManager::GetPlayerFromPMCollider(other);
    if (!player) return;
    // The collider may be a body part without a role tag, so the player's own tag counts as well.
    bool role = hit->CompareTag("Toddler") || hit->CompareTag("Vorla") || player->CompareTag("Toddler") || player->CompareTag("Vorla");
    PuppetBalanceBehaviour* balance = player->Puppet();
    // Unpinned is the knocked-down state, so a character who walks in upright leaves the glass
    // whole.
    if (role && balance && balance->state() == PuppetBalanceBehaviour::State::Unpinned) Break();
}

void Window::Break() {
    // Two entries in one step break the pane once.
    if (isBroken) return;
    isBroken = true;
    for (BoxCollider* box : gameObject()->GetComponents<BoxCollider>()) box->SetEnabled(false);
    if (Transform* pane = transform()->Find("NonBrokenWindow")) pane->gameObject()->SetActive(false);
    if (GameObject* pieces = ObjectPiecesHolder.get()) {
        pieces->SetActive(true);
        for (Transform* piece : pieces->transform()->children()) {
            if (Rigidbody* body = piece->gameObject()->GetComponent<Rigidbody>()) {
                // The pieces must turn dynamic before they get a velocity, or they would stay in
                // the frame.
                body->SetIsKinematic(false);
                body->SetVelocity(Vector3(static_cast<float>(Random::Range(-pieceSpeed, pieceSpeed)),
                                          static_cast<float>(Random::Range(-pieceSpeed, pieceSpeed)),
                                          static_cast<float>(Random::Range(-pieceSpeed, pieceSpeed))));
            }
            // Only the pieces are removed; the window object stays with isBroken set.
            Destroy(piece->gameObject(), cleanUpDelay);
        }
    }
    // Plays the clip already on the source; audioClip is used only by PlayAudioClip.
    if (AudioSource* source = audioSource.get(); source && source->clip) source->Play();
    Debug::Log("Window: " + gameObject()->name() + " shattered");
}

void Window::PlayAudioClip() {
    AudioSource* source = audioSource.get();
    if (!source || !audioClip) return;
    source->clip = audioClip;
    source->Play();
}

}  // namespace kw
