/*
 * Hides the cursor and looks up the parts of the character that other scripts need. Awake stores
 * its own transform and the pivot in slots shared through the current World, where CrossbowShoot
 * reads the pivot; the camera stays on this component.
 */
#include "items/CharacterStats.h"

#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"

namespace kw {

void CharacterStats::Reflect(TypeBuilder<CharacterStats>& t) {
    t.Field("curHealth", &CharacterStats::curHealth);
    t.Field("maxHealth", &CharacterStats::maxHealth);
    t.Field("maxExp", &CharacterStats::maxExp);
    t.Field("level", &CharacterStats::level);
    t.Field("attackDamage", &CharacterStats::attackDamage);
    t.Field("armorDefense", &CharacterStats::armorDefense);
}

Handle<Transform>& CharacterStats::player() { return World::Current()->Static<Shared>().player; }
Handle<Transform>& CharacterStats::character() { return World::Current()->Static<Shared>().character; }

void CharacterStats::Awake() {
    Cursor::SetVisible(false);
    player() = transform();
    // Passing true takes in inactive children too. The loop does not stop at a match, so with two
    // children of the same name the later one wins.
    for (Transform* t : gameObject()->GetComponentsInChildren<Transform>(true)) {
        if (t->gameObject()->name() == "CharacterPivot") character() = t;
        if (t->gameObject()->name() == "FirstPersonCharacter") mainCam = t->gameObject()->GetComponent<Camera>();
    }
    if (!character().get()) Debug::LogWarning("CharacterStats: " + gameObject()->name() + " has no CharacterPivot");
    if (!mainCam.get()) Debug::LogWarning("CharacterStats: " + gameObject()->name() + " has no FirstPersonCharacter camera");
}

}  // namespace kw
