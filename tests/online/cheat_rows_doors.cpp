// The cheat table's rows for the level's doors: door uses and smashes naming the match test level's real
// locked door and breakable door, and the door and window states no forgery may change on any peer. The
// cheating toddler stands at its start point, out of reach of every door.
#include <gtest/gtest.h>

#include "items/BreakableDoor.h"
#include "items/DoorScript.h"
#include "items/Window.h"
#include "online/GameManager.h"
#include "tests/online/CheatTable.h"

namespace kw {
namespace {

using namespace cheat;

// Builds the cheat table's door commands from two registry keys. This function looks the keys up
// in the host's World and stores them in `n.extra`; the row lambdas read them back from there, so
// it has to run before any of them. The snapshot writes the current World's doors and windows as
// text, so a changed state shows as changed text.
void DoorNames(test::OnlineMatch& m, Names& n) {
    m.On(kHost, [&] {
        for (const auto& e : GameManager::doorList()) {
            Component* door = e.value.get();
            if (!door) continue;
            // A breakable door is tested first, so it never becomes "lockedDoor" even if it is
            // locked. Later matches overwrite earlier ones: the last of each kind is used.
            if (door->GetComponent<BreakableDoor>()) n.extra["breakableDoor"] = e.key;
            else if (auto* d = dynamic_cast<DoorScript*>(door); d && d->isLocked) n.extra["lockedDoor"] = e.key;
        }
    });
    if (n.Extra("lockedDoor").empty() || n.Extra("breakableDoor").empty()) ADD_FAILURE() << "the level lacks its locked or breakable door";
}

// Both arguments are unused: the caller must have made the peer's World current.
std::string DoorSnapshot(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::doorList()) {
        auto* d = dynamic_cast<DoorScript*>(e.value.get());
        if (!d) continue;
        // A shut, locked door K with 2 locks and nothing stored gives "door K shut locked locks 2
        // stored 0".
        s += "door " + e.key + (d->IsOpen() ? " open" : " shut") + (d->isLocked ? " locked" : "") + " locks " +
             std::to_string(d->amountOfLocks) + " stored " + std::to_string(d->containedItemsList.size());
        // Smashed is asked first, so `isBroken` only tells a hit door from a whole one.
        if (auto* b = d->GetComponent<BreakableDoor>()) s += b->IsSmashed() ? " smashed" : (b->isBroken ? " hit" : " whole");
        s += "\n";
    }
    for (GameObject* go : World::Current()->objects())
        if (Window* w = go ? go->GetComponent<Window>() : nullptr) s += "window " + go->name() + (w->IsBroken() ? " broken\n" : " whole\n");
    return s;
}

std::vector<Row> DoorRows() {
    return {
        {"ItemManagerScript.CmdDoor", [](const Names& n) { return Args(n.Extra("lockedDoor"), int32_t(0), n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the locked door from out of reach", Args(n.Extra("lockedDoor"), int32_t(0), n.cheat)},
                     {"the locked door with keys it never took", Args(n.Extra("lockedDoor"), int32_t(1), n.cheat)},
                     {"the locked door with a negative key count", Args(n.Extra("lockedDoor"), int32_t(-1), n.cheat)},
                     {"the locked door for the elder", Args(n.Extra("lockedDoor"), int32_t(0), n.elder)},
                     {"the breakable door from out of reach", Args(n.Extra("breakableDoor"), int32_t(0), n.cheat)}};
         }},
        {"PlayerTaskController.CmdBreakDoor", [](const Names& n) { return Args(n.Extra("breakableDoor"), Vector3(0, 0, 1)); },
         [](const Names& n) -> std::vector<Forgery> {
             // The same arguments as the row's own, so only the sender's situation is wrong, not
             // the values.
             return {{"the breakable door from a client", Args(n.Extra("breakableDoor"), Vector3(0, 0, 1))},
                     {"the breakable door twice in one packet", Args(n.Extra("breakableDoor"), Vector3(0, 0, 1)), Target::Own, 2},
                     {"the locked door, which does not break", Args(n.Extra("lockedDoor"), Vector3(0, 0, 1))},
                     {"a push NaN", Args(n.Extra("breakableDoor"), Vector3(kNaN, 0, 0))}};
         }},
    };
}

const CheatRows rows(&DoorRows);
const CheatNames names(&DoorNames);
const CheatSnapshot snapshot(&DoorSnapshot);

}  // namespace
}  // namespace kw
