// The cheat table's rows for the item manager's hands: pick-up, swap and drop, keys, doors and throws.
// Before the rows run, the hosting toddler holds a pan; the cheat's forgeries name that pan, a free bottle,
// the elder's heavy prop and items that do not exist.
#include <cmath>

#include "game/IHoldable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/physics/Rigidbody.h"
#include "tests/online/CheatTable.h"

namespace kw {
namespace {

using namespace cheat;


// A free item of a class, in registry order, that nobody holds.
std::string FreeItem(test::OnlineMatch& m, const std::string& type, int skip = 0) {
    return m.On(kHost, [&] {
        for (const auto& e : GameManager::itemsList()) {
            Component* c = e.value.get();
            // A parent transform is taken as the sign that somebody holds the item, so parentless
            // items alone qualify. The type name has to match exactly, so an item of a derived
            // class is passed over.
            if (!c || c->typeName() != type || c->transform()->parent()) continue;
            // The count runs over matching items. With skip 1 the first match lowers it to 0 and
            // is passed over, and the second match is returned.
            if (skip-- > 0) continue;
            return e.key;
        }
        // With too few matches the id is empty, and the caller gets no other sign of it.
        return std::string();
    });
}

// Registered below as a name source, so CheatMatch::Start calls it once the player names and the
// task object ids are filled in. The ids go into the map that all name sources share, so keys must
// differ between them; the weapon rows read "free" from here.
void ItemNames(test::OnlineMatch& m, Names& n) {
    n.extra["held"] = FreeItem(m, "ThrowableObject", 0);
    // This lookup has to come before the pick-up below: skip 1 passes over the item just stored as
    // "held", which still has no parent at this point.
    n.extra["free"] = FreeItem(m, "ThrowableObject", 1);
    n.extra["prop"] = FreeItem(m, "BigThrowableObject");
    // The hosting toddler takes the first item the way its interaction does.
    m.On(kHost, [&] {
        ItemManagerScript* host = GameManager::FindLocalPlayer();
        IHoldable* item = GameManager::GetItem(n.extra["held"]);
        // The cast crosses from the holdable interface to the component side of the same object.
        // The hand has to be filled as well as the item's own pick-up run, because the snapshot
        // reads the hand and the holder from two different places.
        host->equippedItem = dynamic_cast<Component*>(item);
        item->PickUpObject(host->tag(), host->gameObject()->name());
        host->SendCommand("CmdPickUpObject", n.extra["held"], host->gameObject()->name());
    });
    // The steps give the pick-up time to reach the clients. Still under way at the first snapshot,
    // it would be charged to the first forgery.
    m.mp.Step(30);
}

// Called by Snapshot while the peer's world is current, so the item and player lists are that
// peer's own and neither parameter is needed.
std::string ItemSnapshot(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::itemsList()) {
        Component* c = e.value.get();
        IHoldable* item = dynamic_cast<IHoldable*>(c);
        if (!item) continue;
        s += "item " + e.key + " holder '" + item->PlayerHoldingThisObject() + "'";
        if (c->gameObject()->destroyPending()) s += " destroyed";
        if (auto* body = c->GetComponent<Rigidbody>()) s += body->isKinematic() ? " kinematic" : " dynamic";
        // Times ten and rounded, 1.23 and 1.18 both print as 12, while a shove to 1.31 prints as
        // 13.
        Vector3 p = c->transform()->position();
        // A held item moves with its holder's hand. Tenths: a resting item's last settling stays below them.
        if (!c->transform()->parent()) s += " at " + std::to_string(std::lround(p.x * 10)) + "," + std::to_string(std::lround(p.y * 10)) + "," +
             std::to_string(std::lround(p.z * 10));
        s += "\n";
    }
    // A refused call that still touched a hand, a key count or a throw power shows up here, on the
    // peer where it happened.
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get())
            s += "hands " + e.key + " '" + (p->equippedItem ? p->equippedItem->gameObject()->name() : std::string()) +
                 "' keys " + std::to_string(p->keyAmount) + " power " + std::to_string(p->throwPower) + "\n";
    return s;
}

std::vector<Row> ThrowRows() {
    return {
        {"ItemManagerScript.CmdPickUpObject", [](const Names& n) { return Args(n.Extra("free"), n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             // Each entry departs from "the free item for the cheat itself" in one argument, so
             // the refusal can be put down to that argument.
             return {{"for another player", Args(n.Extra("free"), n.elder)},
                     {"the item another player holds", Args(n.Extra("held"), n.cheat)},
                     {"the elder's heavy prop", Args(n.Extra("prop"), n.cheat)},
                     {"an unknown item", Args(n.unknownItem, n.cheat)},
                     {"a task object as an item", Args(n.toy, n.cheat)},
                     {"an unknown player", Args(n.Extra("free"), std::string("Player 999"))},
                     {"a newline in the item id", Args(n.newline, n.cheat)},
                     {"an oversized item id", Args(n.big, n.cheat)}};
         }},
        {"ItemManagerScript.CmdDropEquippedItem",
         [](const Names& n) { return Args(n.Extra("held"), n.cheat, std::string()); },
         [](const Names& n) -> std::vector<Forgery> {
             // No setup step puts an item into the cheat's hand, so the first argument is never
             // something it holds. The third argument names the new item.
             return {{"another player's item", Args(n.Extra("held"), n.host, std::string())},
                     {"an item it does not hold", Args(n.Extra("held"), n.cheat, std::string())},
                     {"a swap from an item it does not hold", Args(n.Extra("free"), n.cheat, n.Extra("held"))},
                     {"an unknown item", Args(n.unknownItem, n.cheat, std::string())},
                     {"a newline in the new item", Args(n.Extra("free"), n.cheat, n.newline)}};
         }},
        {"ItemManagerScript.CmdDestroyKey", [](const Names& n) { return Args(n.toy); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"a task object that is no key", Args(n.toy)},
                     {"the elder's task object", Args(n.pill)},
                     {"an unknown key", Args(n.unknownTask)},
                     {"an item as a key", Args(n.Extra("free"))},
                     {"a newline in the key id", Args(n.newline)}};
         }},
        {"ItemManagerScript.CmdDoor", [](const Names& n) { return Args(std::string("Door 1"), int32_t(0), n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"an unknown door", Args(std::string("Door 1"), int32_t(0), n.cheat)},
                     {"keys it does not hold", Args(std::string("Door 1"), int32_t(5), n.cheat)},
                     {"for another player", Args(std::string("Door 1"), int32_t(0), n.elder)},
                     {"a newline in the door id", Args(n.newline, int32_t(0), n.cheat)}};
         }},
        {"ItemManagerScript.CmdThrowItem",
         [](const Names& n) { return Args(n.Extra("held"), n.cheat, Vector3(0, 0, 10), 10.0f); },
         [](const Names& n) -> std::vector<Forgery> {
             // The numbers are tried one at a time: the NaN direction travels with a power of 10,
             // the huge and NaN powers with the plain direction 0,0,1.
             return {{"another player's item for that player", Args(n.Extra("held"), n.host, Vector3(0, 0, 10), 10.0f)},
                     {"an item another player holds", Args(n.Extra("held"), n.cheat, Vector3(0, 0, 10), 10.0f)},
                     {"a free item it never took", Args(n.Extra("free"), n.cheat, Vector3(0, 0, 10), 10.0f)},
                     {"a direction NaN", Args(n.Extra("free"), n.cheat, Vector3(kNaN, 0, 0), 10.0f)},
                     {"a power of 3e38", Args(n.Extra("free"), n.cheat, Vector3(0, 0, 1), kHuge)},
                     {"a power NaN", Args(n.Extra("free"), n.cheat, Vector3(0, 0, 1), kNaN)},
                     {"an unknown item", Args(n.unknownItem, n.cheat, Vector3(0, 0, 1), 1.0f)}};
         }},
        {"ItemManagerScript.CmdSyncItemVelocity", [](const Names& n) { return Args(n.Extra("free"), Vector3(0, 0, 1)); },
         [](const Names& n) -> std::vector<Forgery> {
             // The 30 upward for the held item is an ordinary finite velocity, so that entry tests
             // the right to the item and not the number.
             return {{"an item it never threw", Args(n.Extra("free"), Vector3(0, 0, 1))},
                     {"an item another player holds", Args(n.Extra("held"), Vector3(0, 30, 0))},
                     {"a velocity NaN", Args(n.Extra("free"), Vector3(kNaN, 0, 0))},
                     {"a velocity 3e38", Args(n.Extra("free"), Vector3(kHuge, 0, 0))},
                     {"an unknown item", Args(n.unknownItem, Vector3(0, 0, 1))}};
         }},
    };
}

const CheatRows rows(&ThrowRows);
const CheatNames names(&ItemNames);
const CheatSnapshot snapshot(&ItemSnapshot);

}  // namespace
}  // namespace kw
