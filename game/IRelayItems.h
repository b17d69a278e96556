// What the player relay's remote calls reach on the items, doors, dolls and task objects of the folders
// above it: a health pickup's heal and sound, a buff handed to a player, a carried task item taken by an elder, a crossbow's bolt, a smashed
// door and a doll's loot table. The classes implement them; the relay finds them on the registered object
// with GetComponent.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;

class IConsumable {
public:
    virtual ~IConsumable() = default;
    // The heal amount.
    virtual float HealAmount() const = 0;
    virtual void PlayAudioClip() = 0;
};

class IBuffItem {
public:
    virtual ~IBuffItem() = default;
    // Runs on every peer when the buff's pick-up arrives.
    virtual void AssignBuffToPlayer(ItemManagerScript* player) = 0;
};

class ILanternTask {
public:
    virtual ~ILanternTask() = default;
    virtual void PickUpLantern(const std::string& playerID) = 0;
};

class ICookingTrayTask {
public:
    virtual ~ICookingTrayTask() = default;
    virtual void PickUpCookingTray(const std::string& playerID) = 0;
};

class IRandomItemGenerator {
public:
    virtual ~IRandomItemGenerator() = default;
    // One item template of the online lists, drawn by the tier weights; null when the lists are empty.
    virtual GameObject* GetRandomMPItem() = 0;
};

}  // namespace kw
