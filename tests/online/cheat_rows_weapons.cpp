// The cheat table's rows for the aimed weapons: a toddler's client forging the elder's spray and taser, the
// crossbow nobody holds, their particles, removals and bolts. The snapshot adds every weapon's ammunition,
// particle and hand, and the bolts in flight or stuck, on every peer.
#include "game/IHoldable.h"
#include "items/BoltStickScript.h"
#include "items/ShootableObject.h"
#include "online/GameManager.h"
#include "tests/online/CheatTable.h"

namespace kw {
namespace {

using namespace cheat;

std::string WeaponOfType(test::OnlineMatch& m, const std::string& type) {
    return m.On(kHost, [&] {
        // The name is compared after the lookup so that the exact class is required: should the
        // lookup answer with a derived component, the item is not taken for one of the base class.
        // Held items count too, since the parent is not looked at.
        for (const auto& e : GameManager::itemsList())
            if (Component* c = e.value.get())
                if (Component* weapon = c->gameObject()->GetComponent(type); weapon && weapon->typeName() == type)
                    return e.key;
        return std::string();
    });
}

// This source looks up ids and moves nothing, so the snapshots see the weapons as the level handed
// them out. An id stays empty if the level has no such weapon.
void WeaponNames(test::OnlineMatch& m, Names& n) {
    n.extra["spray"] = WeaponOfType(m, "ShootableObject");
    n.extra["taser"] = WeaponOfType(m, "Taser");
    n.extra["crossbow"] = WeaponOfType(m, "Crossbow");
}

std::string WeaponSnapshot(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::itemsList()) {
        Component* c = e.value.get();
        auto* weapon = c ? c->GetComponent<ShootableObject>() : nullptr;
        if (!weapon) continue;
        // A weapon without a particle prints 0, the same as one whose particle is switched off.
        GameObject* particle = weapon->Particle();
        s += "weapon " + e.key + " ammo " + std::to_string(weapon->ammo) + " particle " +
             std::to_string(particle && particle->activeSelf()) + " held " +
             std::to_string(weapon->transform()->parent() != nullptr) + "\n";
    }
    // Bolts are searched for among all objects of the peer's world, not in the item list. A forged
    // shot that got through would turn "bolts 0" into "bolts 1"; inactive objects are not counted.
    int bolts = 0;
    for (GameObject* go : World::Current()->objects())
        if (go && go->activeInHierarchy() && go->GetComponent<BoltStickScript>()) ++bolts;
    s += "bolts " + std::to_string(bolts) + "\n";
    return s;
}

// These commands also have rows in the main table. Table() appends without merging, so both rows
// run, here with the ids of the level's real weapons.
std::vector<Row> WeaponRows() {
    return {
        {"ItemManagerScript.CmdSyncAnimationEffect",
         [](const Names& n) { return Args(std::string("IsTased"), 4.0f, n.host); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the taser's effect of its own length from a toddler", Args(std::string("IsTased"), 4.0f, n.host)},
                     {"the spray's effect of its own length from a toddler", Args(std::string("IsMaced"), 4.0f, n.cheat)}};
         }},
        {"ItemManagerScript.CmdIsParticleEnabled", [](const Names& n) { return Args(true, n.Extra("spray")); },
         [](const Names& n) -> std::vector<Forgery> {
             // The taser is tried both on and off: a request to stop a particle is expected to be
             // refused just like one to start it.
             return {{"the elder's spray it does not hold", Args(true, n.Extra("spray"))},
                     {"the elder's taser it does not hold", Args(true, n.Extra("taser"))},
                     {"the taser's particle off, never having held it", Args(false, n.Extra("taser"))},
                     {"the crossbow nobody holds", Args(true, n.Extra("crossbow"))}};
         }},
        {"ItemManagerScript.CmdDestroyObject", [](const Names& n) { return Args(n.Extra("spray")); },
         [](const Names& n) -> std::vector<Forgery> {
             // The last id comes from the throw rows' name source. Rows ask for their names after
             // all the name sources have run, so the order in which the files register does not
             // matter.
             return {{"the full spray it never held", Args(n.Extra("spray"))},
                     {"the charged taser it never held", Args(n.Extra("taser"))},
                     {"the crossbow", Args(n.Extra("crossbow"))},
                     {"a thrown item", Args(n.Extra("free"))}};
         }},
        {"PlayerTaskController.CmdShootCrossbowBolt",
         [](const Names& n) { return Args(n.cheat, n.Extra("crossbow"), Vector3(0, 0, 20)); },
         [](const Names& n) -> std::vector<Forgery> {
             // The resting and the infinite velocity are tried with the real crossbow id, so an
             // unknown item cannot be the reason for the refusal.
             return {{"the crossbow it does not hold", Args(n.cheat, n.Extra("crossbow"), Vector3(0, 0, 20))},
                     {"the crossbow at rest, no velocity", Args(n.cheat, n.Extra("crossbow"), Vector3())},
                     {"a spray as a crossbow", Args(n.cheat, n.Extra("spray"), Vector3(0, 0, 20))},
                     {"a bolt of infinite speed", Args(n.cheat, n.Extra("crossbow"), Vector3(0, kInf, 0))},
                     {"for the elder", Args(n.elder, n.Extra("crossbow"), Vector3(0, 0, 20))}};
         }},
    };
}

const CheatRows rows(&WeaponRows);
const CheatNames names(&WeaponNames);
// The text is added to the snapshot around each forgery in the table, so a bolt or a spent charge
// caused by some other command's row is noticed as well.
const CheatSnapshot snapshot(&WeaponSnapshot);

}  // namespace
}  // namespace kw
