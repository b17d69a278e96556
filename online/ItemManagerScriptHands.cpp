// The item manager's hands: what the local player looks at and can use, and how a held item changes hands
// and leaves them. Each change reaches every peer as a command of the item manager and the remote call it
// triggers; the server checks each command against the sender's own player, the holder it has recorded for
// the item and the item's own rules, and refuses a forgery with a log line.
#include <cmath>

#include "game/IHoldable.h"
#include "game/IInteractables.h"
#include "game/IShootable.h"
#include "online/EscapeMenu.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "online/TaskItem.h"
#include "platform/anim/Animator.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {

// The cast crosses from the component to an interface on the same object. It yields null both for
// a null component and for one that isn't holdable, so a failed lookup can be passed straight in
// and checked once.
IHoldable* HoldableOf(Component* c) { return dynamic_cast<IHoldable*>(c); }

Component* ItemNamed(const std::string& itemID) { return GameManager::Lookup(GameManager::itemsList(), itemID); }

// The comparison is exact because it looks for a direction that was never set or was scaled by a
// power of 0. Both the throw and its check on the server ask this before calling normalized(),
// since a zero vector has no direction to normalize.
bool Zero(Vector3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool Listed(const std::vector<std::string>& tags, const std::string& tag) {
    for (const std::string& t : tags)
        if (t == tag) return true;
    return false;
}

}  // namespace

// The records belong to the World and not to one player object, so a command arriving on one
// player's manager sees what the commands of the others recorded. That is how two claims on one
// item or key are told apart.
ItemManagerScript::Hands& ItemManagerScript::hands() { return World::Current()->Static<Hands>(); }

IHoldable* ItemManagerScript::EquippedItem() const { return HoldableOf(equippedItem.get()); }

// Without an animator only "Grounded Directional" matches, so "Airborne" and "Crouching" are false
// for such a character and its puppet state alone decides whether it may interact.
bool ItemManagerScript::BaseLayerIs(const std::string& state) const {
    Animator* a = animator.get();
    if (!a) return state == "Grounded Directional";
    return a->GetCurrentAnimatorStateInfo(0).IsName(state);
}

void ItemManagerScript::InteractionStep() {
    PuppetBalanceBehaviour* balance = Puppet();
    // The animator can still be in its grounded state while the ragdoll lies unbalanced, so
    // standing needs both. A missing balance behaviour counts as balanced. The airborne and
    // crouching states are tested by the animator alone.
    bool standing = (!balance || balance->state() == PuppetBalanceBehaviour::State::Puppet) && BaseLayerIs("Grounded Directional");
    if (!standing && !BaseLayerIs("Airborne") && !BaseLayerIs("Crouching")) {
        EnableInteractText(false);
        return;
    }
    // The key counts for as long as it is down, so one press can run the input branch on many
    // steps in a row. The actions it starts therefore need their own guard against repeating: the
    // held item, the key's collider or the door's cool-down. The prompt is left as it was
    // meanwhile.
    if (Input::GetKey(KeyBindings::InteractKey())) CheckForInteractInput();
    else CheckForInteractTextPopUp();
}

GameObject* ItemManagerScript::RayCastFunction() {
    Camera* c = cam.get();
    if (!c) return nullptr;
    RaycastHit hit;
    Ray ray = c->ViewportPointToRay(Vector3(0.5f, 0.5f, 0.0f));
    // Only the one hit is returned, so an object the mask includes hides whatever usable thing
    // stands behind it. Trigger volumes do not block the view.
    if (!Physics::Raycast(ray, hit, interactRange, interactableLayerMask.value, QueryTriggerInteraction::Ignore)) return nullptr;
    Collider* collider = hit.collider.get();
    return collider ? collider->gameObject() : nullptr;
}

void ItemManagerScript::CheckForInteractTextPopUp() {
    GameObject* target = RayCastFunction();
    bool show = target != nullptr;
    // A task object shows the prompt only to the role whose tag its "LightBeam" child carries. One
    // without that child shows no prompt.
    if (show && target->CompareTag("TaskObject")) {
        Transform* beam = target->transform()->Find("LightBeam");
        show = beam && beam->gameObject()->tag() == gameObject()->tag();
    }
    if (show) show = Listed(listOfInteractableTags, target->tag());
    if (show && target->CompareTag("Interactable")) {
        IHoldable* item = target->GetComponent<IHoldable>();
        Transform* parent = target->transform()->parent();
        // An item in a hand is parented to that hand, so an item directly under an object tagged
        // as either role gets no prompt. Only the direct parent is looked at.
        show = item && item->CanPlayerPickUpThisObject(gameObject()->name()) &&
               (!parent || (!parent->gameObject()->CompareTag("Vorla") && !parent->gameObject()->CompareTag("Toddler")));
    }
    EnableInteractText(show);
}

void ItemManagerScript::EnableInteractText(bool value) {
    GameObject* prompt = interactText.get();
    if (!prompt) return;
    // The text is rebuilt on each call, before the visibility changes, so a key that was rebound
    // is named correctly when the prompt next appears.
    if (Text* text = prompt->GetComponent<Text>())
        text->text = "Press " + std::string(KeyCodeName(KeyBindings::InteractKey())) + " to interact";
    if (value && !prompt->activeSelf()) prompt->SetActive(true);
    else if (!value && prompt->activeSelf()) prompt->SetActive(false);
}

void ItemManagerScript::CheckForInteractInput() {
    GameObject* target = RayCastFunction();
    if (!target || !Listed(listOfInteractableTags, target->tag())) return;
    const std::string& tag = target->tag();
    bool vorla = CompareTag("Vorla");
    bool toddler = CompareTag("Toddler");
    if (!vorla && !toddler) return;
    if (tag == "Interactable") {
        PickUpOrSwap(target);
    } else if (tag == "Door") {
        UseDoor(target);
    } else if (tag == "TaskObject") {
        TaskItem* item = target->GetComponent<TaskItem>();
        // By here the player is one of the two roles, so a single comparison serves both: a
        // toddler has vorla == false and matches only an item whose IsVorlaTaskObject() is false.
        // The work itself goes through the task controller.
        if (item && item->IsVorlaTaskObject() == vorla)
            if (PlayerTaskController* relay = PTC()) relay->HandleTaskObject(target->name());
    } else if (tag == "BuffItem" && vorla) {
        if (PlayerTaskController* relay = PTC()) relay->SendCommand("CmdPickUpBuffForPlayer", target->name(), gameObject()->name());
        // Hidden at once on this peer, so that the ray does not find the same buff on the next
        // step while the key is still down and send the command again.
        target->SetActive(false);
    } else if (tag == "Key" && toddler) {
        KeyPickUp(target);
    } else if (tag == "HauntedDoll" && toddler) {
        InteractWithDoll(target);
    }
}

// Empty hands take the item immediately and tell the server afterwards, so the player feels no
// delay. Full hands only send a request, and the exchange happens when the server's calls come
// back.
void ItemManagerScript::PickUpOrSwap(GameObject* target) {
    IHoldable* item = target->GetComponent<IHoldable>();
    if (!item || !item->CanPlayerPickUpThisObject(gameObject()->name())) return;
    if (IHoldable* held = EquippedItem()) {
        // A swap changes nothing here until its remote call arrives.
        if (held == item) return;
        SendCommand("CmdDropEquippedItem", held->Tr()->gameObject()->name(), gameObject()->name(), target->name());
        return;
    }
    // This is a prediction. If another player's pick-up reached the server first, that player's
    // RpcPickUpObject clears this field again.
    equippedItem = dynamic_cast<Component*>(item);
    item->PickUpObject(gameObject()->tag(), gameObject()->name());
    SendCommand("CmdPickUpObject", target->name(), gameObject()->name());
}

// The enabled mesh collider doubles as the mark of a key not yet taken. It is switched off before
// anything is counted, so a held interact key cannot count the same key twice while the object
// waits for RpcDestroyKey to remove it.
void ItemManagerScript::KeyPickUp(GameObject* key) {
    auto* mesh = key->GetComponent<MeshCollider>();
    if (!mesh || !mesh->enabled()) return;
    mesh->SetEnabled(false);
    SetKeyAmount(keyAmount + 1);
    if (TaskItem* item = key->GetComponent<TaskItem>()) item->PlayTaskAudioClip();
    SendCommand("CmdDestroyKey", key->name());
}

void ItemManagerScript::UseDoor(GameObject* hit) {
    // The ray may hit any part of the door, while IDoor is looked for on the root and the root's
    // name is what the server looks up in its door list.
    GameObject* root = hit->transform()->root()->gameObject();
    IDoor* door = root->GetComponent<IDoor>();
    // DoorCD() has to exceed the cool-down: with the default of 2, a value of 1.5 or exactly 2
    // sends nothing. The server repeats the test with its own copy of the door.
    if (!door || door->DoorCD() <= doorUseCooldown) return;
    SendCommand("CmdDoor", root->name(), keyAmount, gameObject()->name());
}

void ItemManagerScript::InteractWithDoll(GameObject* hit) {
    IDoll* doll = hit->GetComponent<IDoll>();
    // A hit on the bone named "j_root" does not carry the doll itself, so the search goes on
    // upwards from the bone's parent.
    if (!doll && hit->name() == "j_root" && hit->transform()->parent())
        doll = hit->transform()->parent()->gameObject()->GetComponentInParent<IDoll>(true);
    if (doll) doll->OnInteract(gameObject()->name());
}

void ItemManagerScript::DropEquippedItem(const std::string& itemID, const std::string& playerID, const std::string& newItem) {
    SendCommand("CmdDropEquippedItem", itemID, playerID, newItem);
}

// Runs on the thrower's own peer. It works out the direction from the middle of the view, launches
// the item here without waiting, and then reports the throw and its velocity so that the server
// can check both and pass them on.
void ItemManagerScript::ThrowItem() {
    IHoldable* held = EquippedItem();
    Component* heldComponent = equippedItem.get();
    if (!held || !heldComponent) return;
    if (Animator* a = animator.get()) {
        a->SetBool("IsThrowing", false);
        a->SetBool("IsThrowingBigObject", false);
    }
    Camera* c = cam.get();
    GameObject* itemObject = heldComponent->gameObject();
    Vector3 itemPosition = itemObject->transform()->position();
    Vector3 direction;
    if (c) {
        Ray ray = c->ViewportPointToRay(Vector3(0.5f, 0.5f, 0.0f));
        // Unlike the interaction ray this one has no range limit and sees every layer, ragdoll
        // bones included. The loop does not rely on the hits being sorted, which is why it keeps
        // the nearest distance itself.
        std::vector<RaycastHit> hits = Physics::RaycastAll(ray, INFINITY, Physics::kAllLayers);
        if (!hits.empty()) {
            const std::string opponent = CompareTag("Toddler") ? "Vorla" : "Toddler";
            float nearest = 10000000.0f;
            for (const RaycastHit& hit : hits) {
                Collider* collider = hit.collider.get();
                if (!collider) continue;
                // A bone of a player's ragdoll counts with its player's tag.
                ItemManagerScript* owner = nullptr;
                for (const auto& e : GameManager::playersList())
                    if (ItemManagerScript* p = e.value.get(); p && collider->transform()->root() == p->transform()) owner = p;
                std::string tag = collider->gameObject()->tag();
                if (owner && tag != "Vorla" && tag != "Toddler") tag = owner->tag();
                // An opponent anywhere along the ray wins, even behind something nearer, and ends
                // the search. With a wall at 3 m and the opponent at 8 m, the direction points at
                // the opponent whichever of the two is read first.
                if (tag == opponent) {
                    // Measured from the item and not from the camera, so the path from the hand
                    // leads to the point under the middle of the view.
                    direction = hit.point - itemPosition;
                    break;
                }
                Transform* hitTransform = hit.transform.get();
                std::string hitTag = hitTransform ? hitTransform->gameObject()->tag() : tag;
                if (owner && hitTag != "Vorla" && hitTag != "Toddler") hitTag = owner->tag();
                float distance = (hit.point - transform()->position()).magnitude();
                // Hits on the thrower's own role and on the item itself are passed over, since
                // they would aim the throw back at the hand. Bones count here too, because the
                // owner's tag was put in place of theirs. The distance is taken from the player's
                // position, not the camera's.
                if (distance < nearest && hitTag != gameObject()->tag() && collider->gameObject()->name() != itemObject->name()) {
                    direction = hit.point - itemPosition;
                    nearest = distance;
                }
            }
        }
    }
    // An aim ray that met only the thrower's own body and the item flies along the view, as one that met
    // nothing, instead of dropping the item at the thrower's feet.
    if (c && Zero(direction)) direction = c->transform()->forward() * throwPower;
    IThrowable* throwable = heldComponent->GetComponent<IThrowable>();
    // With the default divisor of 30, a power of 15 gives a speed of 0.5 and the full charge of 20
    // gives about 0.67. CmdSyncItemVelocity repeats this formula, so the two must change together.
    Vector3 velocity = Zero(direction) ? Vector3() : direction.normalized() * (throwPower / throwSpeedDivisor);
    if (throwable) {
        throwable->ThrowItem(direction, throwPower, throwPower, maxThrowPower);
        throwable->Launch(velocity);
    } else if (Rigidbody* body = itemObject->GetComponent<Rigidbody>()) {
        body->SetVelocity(velocity);
    }
    // The throw has to go before the velocity: the server checks the velocity against the record
    // that CmdThrowItem leaves, and without that record it refuses it.
    SendCommand("CmdThrowItem", itemObject->name(), gameObject()->name(), direction, throwPower);
    SendCommand("CmdSyncItemVelocity", itemObject->name(), velocity);
    equippedItem = Handle<Component>();
}

// A null result means the command must stop, and the reason is already logged. The length check
// comes first, so an overlong name is neither compared nor looked up.
ItemManagerScript* ItemManagerScript::NamedPlayer(const char* command, const std::string& playerID) const {
    if (!TextFits(command, playerID) || !NamesOwnPlayer(command, playerID)) return nullptr;
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    if (!player)
        Debug::LogWarning(std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name() +
                          ": no player '" + playerID + "'");
    return player;
}

// Records of departed players are cleared here, when somebody asks, so other code should not read
// a holder straight from the map. Because the call may erase the entry, an iterator to it taken
// earlier is valid only if a name comes back.
std::string ItemManagerScript::HolderOf(const std::string& itemID) {
    auto& holders = hands().holders;
    auto it = holders.find(itemID);
    if (it == holders.end()) return std::string();
    // A holder who has left the match holds nothing.
    if (!GameManager::Contains(GameManager::playersList(), it->second.playerID)) {
        holders.erase(it);
        return std::string();
    }
    return it->second.playerID;
}

void ItemManagerScript::CmdPickUpObject(const std::string& itemID, const std::string& playerID) {
    const char* command = "CmdPickUpObject";
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    ItemManagerScript* player = NamedPlayer(command, playerID);
    if (!player || !TextFits(command, itemID)) return;
    IHoldable* item = HoldableOf(ItemNamed(itemID));
    if (!item) {
        Debug::LogWarning(refused + ": no item '" + itemID + "'");
        return;
    }
    if (!item->CanPlayerPickUpThisObject(playerID)) {
        Debug::LogWarning(refused + ": " + playerID + " may not take '" + itemID + "'");
        return;
    }
    // Of two pick-ups of one item, the first the server reads wins; the other player's hands stay empty.
    std::string holder = HolderOf(itemID);
    if (!holder.empty()) {
        Debug::LogWarning(refused + ": '" + itemID + "' is held by " + holder);
        return;
    }
    // A player holds one item at a time by the server's records. Changing items therefore goes
    // through CmdDropEquippedItem, which frees the old one first.
    for (const auto& [id, held] : hands().holders)
        if (held.playerID == playerID) {
            Debug::LogWarning(refused + ": " + playerID + " holds '" + id + "' already");
            return;
        }
    // The time stored here later limits the power of the throw. The item's previous throw is
    // forgotten, so a velocity for it that arrives late no longer matches anything.
    hands().holders[itemID] = {playerID, Time::time()};
    hands().throws.erase(itemID);
    SendRpc("RpcPickUpObject", itemID, playerID);
}

void ItemManagerScript::RpcPickUpObject(const std::string& itemID, const std::string& playerID) {
    Component* itemComponent = ItemNamed(itemID);
    IHoldable* item = HoldableOf(itemComponent);
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    if (!item || !player) {
        Debug::LogWarning("ItemManagerScript: pick-up of '" + itemID + "' by '" + playerID + "': no such item or player");
        return;
    }
    if (Transform* hand = player->throwingHand.get()) item->Tr()->SetParent(hand, true);
    item->PickUpObject(player->tag(), playerID);
    // The taker's own peer set this when the item was picked up, and in a swap the drop call has
    // already set it. For a plain pick-up the other peers learn of the item here.
    if (!player->equippedItem) player->equippedItem = itemComponent;
    // A player whose own pick-up of this item lost on the server lets go of it.
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* other = e.value.get();
        if (other && other != player && other->equippedItem.get() == itemComponent) {
            other->equippedItem = Handle<Component>();
            other->ResetThrowing();
        }
    }
}

// Serves a plain drop, with an empty newItem, and a swap. Both halves of a swap are checked before
// any record changes, so a refused new item leaves the old one in the player's hand.
void ItemManagerScript::CmdDropEquippedItem(const std::string& itemID, const std::string& playerID, const std::string& newItem) {
    const char* command = "CmdDropEquippedItem";
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    ItemManagerScript* player = NamedPlayer(command, playerID);
    if (!player || !TextFits(command, itemID) || !TextFits(command, newItem)) return;
    if (HolderOf(itemID) != playerID) {
        Debug::LogWarning(refused + ": " + playerID + " does not hold '" + itemID + "'");
        return;
    }
    if (!newItem.empty()) {
        IHoldable* next = HoldableOf(ItemNamed(newItem));
        std::string holder = HolderOf(newItem);
        // The old item's record still stands at this point, so naming the same item as both old
        // and new finds it held and is refused.
        if (!next || !next->CanPlayerPickUpThisObject(playerID) || !holder.empty()) {
            Debug::LogWarning(refused + ": '" + newItem + "' is no free item " + playerID + " may take");
            return;
        }
    }
    hands().holders.erase(itemID);
    // The drop must go out before the pick-up. The drop call can release every holdable in the
    // hand, and would let go of the new item too if that were already attached.
    SendRpc("RpcDropEquippedItem", itemID, playerID, newItem);
    // The swap's pick-up goes out once, from here, instead of from every peer's copy.
    if (!newItem.empty()) {
        hands().holders[newItem] = {playerID, Time::time()};
        hands().throws.erase(newItem);
        SendRpc("RpcPickUpObject", newItem, playerID);
    }
}

// Undoes what being carried did to the item. It keeps its place in the world when it leaves the
// hand, physics moves it again, and its own network synchronisation takes over from the hand's
// movement.
void ItemManagerScript::ReleaseItem(Component* item) {
    if (!item) return;
    item->transform()->SetParent(nullptr, true);
    if (Rigidbody* body = item->GetComponent<Rigidbody>()) body->SetIsKinematic(false);
    if (IHoldable* holdable = HoldableOf(item))
        if (Behaviour* sync = holdable->NetTr()) sync->SetEnabled(true);
    if (IShootable* weapon = item->GetComponent<IShootable>())
        if (GameObject* particle = weapon->Particle()) particle->SetActive(false);
}

void ItemManagerScript::RpcDropEquippedItem(const std::string& itemID, const std::string& playerID, const std::string& newItem) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    if (!player) {
        Debug::LogWarning("ItemManagerScript: drop by an unknown player '" + playerID + "'");
        return;
    }
    player->equippedItem = Handle<Component>();
    Transform* hand = player->throwingHand.get();
    // With more than one child in the hand, each child that is holdable is released, not just the
    // named item. A child without IHoldable arrives in ReleaseItem as null and is skipped.
    if (hand && hand->childCount() > 1) {
        // Releasing an item detaches it and so changes the hand's children, which is why the loop
        // walks a list taken beforehand.
        std::vector<Transform*> children = hand->children();
        for (Transform* child : children) ReleaseItem(dynamic_cast<Component*>(child->gameObject()->GetComponent<IHoldable>()));
    } else {
        ReleaseItem(ItemNamed(itemID));
    }
    // Set after the release, so the hand already counts as full when the swap's pick-up call
    // follows and attaches the item.
    if (!newItem.empty()) player->equippedItem = ItemNamed(newItem);
}

void ItemManagerScript::CmdDestroyKey(const std::string& itemID) {
    const char* command = "CmdDestroyKey";
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    if (!TextFits(command, itemID)) return;
    if (!CompareTag("Toddler")) {
        Debug::LogWarning(refused + ": only a toddler takes keys");
        return;
    }
    GameObject* key = GameManager::Lookup(GameManager::taskObjects(), itemID);
    if (!key || !key->CompareTag("Key")) {
        Debug::LogWarning(refused + ": no key '" + itemID + "'");
        return;
    }
    // A key is taken once: a second claim (the same frame, another toddler) finds it spent.
    if (!hands().spentKeys.insert(itemID).second) {
        Debug::LogWarning(refused + ": '" + itemID + "' was taken already");
        return;
    }
    // The server counts the keys of a remote player's copy itself; the host's own player counted its key
    // when it took it.
    if (FromRemoteClient()) keyAmount += 1;
    SendRpc("RpcDestroyKey", itemID);
}

void ItemManagerScript::RpcDestroyKey(const std::string& itemID) {
    // The lookup finds nothing when the key is already gone on this peer, and the call then does
    // nothing.
    if (GameObject* key = GameManager::Lookup(GameManager::taskObjects(), itemID)) Destroy(key);
}

void ItemManagerScript::CmdDoor(const std::string& doorID, int32_t keys, const std::string& playerID) {
    const char* command = "CmdDoor";
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    // The returned player is used only as proof that the name passed. Reach, key count and log
    // lines below all come from the object the command arrived on.
    if (!NamedPlayer(command, playerID) || !TextFits(command, doorID)) return;
    Component* door = GameManager::Lookup(GameManager::doorList(), doorID);
    IDoor* d = door ? door->GetComponent<IDoor>() : nullptr;
    if (!d) {
        Debug::LogWarning(refused + ": no door '" + doorID + "'");
        return;
    }
    // Measured from where the server has the sender, not from a position the client sends.
    if (!d->InReach(transform()->position())) {
        Debug::LogWarning(refused + ": '" + doorID + "' is out of its reach");
        return;
    }
    // The server's cool-down decides for every peer: an early use goes no further than here. An honest
    // client holding the key sends a few of these before the last use reaches it, so this is no warning.
    if (d->DoorCD() <= doorUseCooldown) {
        Debug::Log(std::string("ItemManagerScript: ignored ") + command + " from " + gameObject()->name() + ": '" +
                   doorID + "' was used less than " + std::to_string(doorUseCooldown) + " s ago");
        return;
    }
    // The server's own count of the sender's keys, not the one the command claims.
    if (keys < 0 || keys > keyAmount) {
        Debug::LogWarning(refused + ": it claims " + std::to_string(keys) + " keys and holds " + std::to_string(keyAmount));
        return;
    }
    SendRpc("RpcDoor", doorID, keys, playerID);
}

// The player's name in the call is not used: the door is given the name of the object this call
// runs on.
void ItemManagerScript::RpcDoor(const std::string& doorID, int32_t keys, const std::string&) {
    Component* door = GameManager::Lookup(GameManager::doorList(), doorID);
    if (IDoor* d = door ? door->GetComponent<IDoor>() : nullptr) d->CheckDoor(keys, gameObject()->name());
}

void ItemManagerScript::CmdThrowItem(const std::string& itemID, const std::string& playerID, Vector3 throwDir, float power) {
    const char* command = "CmdThrowItem";
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    ItemManagerScript* player = NamedPlayer(command, playerID);
    if (!player || !TextFits(command, itemID)) return;
    Component* item = ItemNamed(itemID);
    if (!item || !item->GetComponent<IThrowable>()) {
        Debug::LogWarning(refused + ": no throwable '" + itemID + "'");
        return;
    }
    auto held = hands().holders.find(itemID);
    // HolderOf may erase the entry that `held` points to, but then it returns an empty name and
    // the first comparison ends the test. The iterator is read only when the entry still exists.
    if (HolderOf(itemID) != playerID || held == hands().holders.end()) {
        Debug::LogWarning(refused + ": " + playerID + " does not hold '" + itemID + "'");
        return;
    }
    // A power that is not a number would pass the range test below, since both of its comparisons
    // come out false, so it has to be caught here.
    if (!throwDir.IsFinite() || !std::isfinite(power)) {
        Debug::LogWarning(refused + ": a direction or power that is not finite");
        return;
    }
    // No more than a full charge, and no more than the charge the time since the pick-up allows.
    float chargeTime = static_cast<float>(Time::time() - held->second.since) + throwChargeSlack;
    // With the defaults, a throw 1 s after the pick-up may have a power of 10 * (1 + 0.5) = 15.
    // From 1.5 s on, the full charge of 20 is the limit.
    float most = std::min(player->maxThrowPower, player->throwPowerMultiplier * std::max(chargeTime, 0.0f));
    if (power < 0 || power > most) {
        Debug::LogWarning(refused + ": a power of " + std::to_string(power) + " is outside 0 to " + std::to_string(most));
        return;
    }
    // The item is free from here on. The throw is kept in its place, because the velocity that
    // follows is checked against this direction and power.
    hands().holders.erase(held);
    hands().throws[itemID] = {playerID, throwDir, power, false};
    SendRpc("RpcThrowItem", itemID, playerID, throwDir, power);
}

void ItemManagerScript::RpcThrowItem(const std::string& itemID, const std::string& playerID, Vector3 throwDir, float power) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    Component* item = ItemNamed(itemID);
    IThrowable* throwable = item ? item->GetComponent<IThrowable>() : nullptr;
    if (!player || !throwable) {
        Debug::LogWarning("ItemManagerScript: throw of '" + itemID + "' by '" + playerID + "': no such throwable or player");
        return;
    }
    // A peer that did not charge this throw has no power of its own for it, so the sent one is put
    // in place for the item's call. It is zeroed afterwards so that the next charge starts from
    // nothing.
    player->throwPower = power;
    throwable->ThrowItem(throwDir, power, throwPower, maxThrowPower);
    player->throwPower = 0.0f;
    // Cleared only while it is still this item. The thrower emptied the hand when throwing and may
    // have picked up something else before this call arrived.
    if (equippedItem.get() == item) equippedItem = Handle<Component>();
}

void ItemManagerScript::CmdSyncItemVelocity(const std::string& itemID, Vector3 v) {
    const char* command = "CmdSyncItemVelocity";
    std::string refused = std::string("ItemManagerScript: refused ") + command + " from " + gameObject()->name();
    if (!TextFits(command, itemID)) return;
    auto it = hands().throws.find(itemID);
    // The velocity is accepted once per throw, and only from the player recorded as the thrower.
    // The record stays after that, marked as synced, until the item's next pick-up removes it or
    // its next throw replaces it.
    if (it == hands().throws.end() || it->second.playerID != gameObject()->name() || it->second.synced) {
        Debug::LogWarning(refused + ": '" + itemID + "' is no throw of its own to launch");
        return;
    }
    const Hands::Throw& t = it->second;
    // The launch velocity follows from the throw the server accepted.
    Vector3 expected = Zero(t.dir) ? Vector3() : t.dir.normalized() * (t.power / throwSpeedDivisor);
    // For a direction of (0, 0, 5) and a power of 15 the expected velocity is (0, 0, 0.5). The
    // tolerance is 0.001 up to a speed of 1 and grows with the speed beyond that, which leaves
    // room for rounding. Finiteness is tested first because a distance that is not a number would
    // not exceed the tolerance.
    if (!v.IsFinite() || (v - expected).magnitude() > 1e-3f * std::max(1.0f, expected.magnitude())) {
        Debug::LogWarning(refused + ": a velocity that is not the throw's");
        return;
    }
    it->second.synced = true;
    SendRpc("RpcSyncItemVelocity", itemID, v);
}

void ItemManagerScript::RpcSyncItemVelocity(const std::string& itemID, Vector3 v) {
    Component* item = ItemNamed(itemID);
    // Each peer hands the velocity to its own copy of the item. One that is missing there or
    // cannot be thrown is passed over without a log line.
    if (IThrowable* throwable = item ? item->GetComponent<IThrowable>() : nullptr) throwable->SyncVelocity(v);
}

}  // namespace kw
