// The cheat table's rows for the level's population: a doll opened by the cheating toddler, who holds no
// key, and the level's spawned extinguisher sprayed by someone who does not hold it. No forgery may add a
// networked object or set a spray going on any peer.
#include <gtest/gtest.h>

#include "items/HauntedDollScript.h"
#include "items/Items.h"
#include "online/GameManager.h"
#include "platform/net/NetSystem.h"
#include "tests/online/CheatTable.h"

namespace kw {
namespace {

using namespace cheat;

// Names a doll, its item spot and an extinguisher for the population commands, then records what
// those commands could alter. The names are taken from the host's registries and passed to the row
// lambdas as strings in `n.extra`, the spot included. The snapshot reads the current World, so it
// describes whichever peer's World the caller has entered.
void PopulationNames(test::OnlineMatch& m, Names& n) {
    m.On(kHost, [&] {
        for (const auto& e : GameManager::hauntedDollList())
            if (Component* doll = e.value.get(); doll && n.Extra("doll").empty()) {
                // Storing the key ends the search: the test for an empty "doll" skips the later
                // dolls.
                n.extra["doll"] = e.key;
                Transform* spot = doll->transform()->Find("LerpToPos");
                // Without a "LerpToPos" child the doll's own position serves as the spot.
                Vector3 p = spot ? spot->position() : doll->transform()->position();
                // `std::to_string` keeps six decimals, so 1.23456789 comes back from `DollSpot` as
                // about 1.234568.
                n.extra["dollX"] = std::to_string(p.x);
                n.extra["dollY"] = std::to_string(p.y);
                n.extra["dollZ"] = std::to_string(p.z);
            }
        // Unlike the doll, the last extinguisher found wins.
        for (const auto& e : GameManager::itemsList())
            if (Component* item = e.value.get(); item && item->GetComponent<FireExtinguisher>()) n.extra["extinguisher"] = e.key;
    });
    if (n.Extra("doll").empty() || n.Extra("extinguisher").empty()) ADD_FAILURE() << "the level lacks its dolls or its extinguisher";
}

// Needs a doll to have been found: `std::stof` throws on empty text.
Vector3 DollSpot(const Names& n) {
    return {std::stof(n.Extra("dollX")), std::stof(n.Extra("dollY")), std::stof(n.Extra("dollZ"))};
}

std::string PopulationSnapshot(test::OnlineMatch&, int) {
    // One more networked object turns "net objects 40" into "net objects 41".
    std::string s = "net objects " + std::to_string(World::Current()->System<NetSystem>().objects().size()) + "\n";
    for (const auto& e : GameManager::itemsList())
        if (auto* ext = e.value ? e.value->GetComponent<FireExtinguisher>() : nullptr)
            s += "extinguisher " + e.key + (ext->isEmitting ? " spraying\n" : " still\n");
    return s;
}

std::vector<Row> PopulationRows() {
    return {
        {"PlayerTaskController.CmdSpawnRandomItem", [](const Names& n) { return Args(n.Extra("doll"), DollSpot(n)); },
         [](const Names& n) -> std::vector<Forgery> {
             // Each of the last two spoils one argument only: a spot of (1, 0, 2) becomes (1, 0,
             // 7) with the doll's real key, and the unknown doll keeps the real spot.
             return {{"a doll's item without a key", Args(n.Extra("doll"), DollSpot(n))},
                     {"a doll's item without a key twice in one packet", Args(n.Extra("doll"), DollSpot(n)), Target::Own, 2},
                     {"a doll's item away from the doll", Args(n.Extra("doll"), DollSpot(n) + Vector3(0, 0, 5))},
                     {"a doll that was never spawned", Args(std::string("Doll 9999"), DollSpot(n))}};
         }},
        {"ItemManagerScript.CmdSetFireExtinguisherParticleState", [](const Names& n) { return Args(true, n.Extra("extinguisher")); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the level's extinguisher, which the cheat does not hold", Args(true, n.Extra("extinguisher"))}};
         }},
    };
}

const CheatRows rows(&PopulationRows);
const CheatNames names(&PopulationNames);
const CheatSnapshot snapshot(&PopulationSnapshot);

}  // namespace
}  // namespace kw
