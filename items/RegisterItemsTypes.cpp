/*
 * Puts the item component classes into the registry the caller passes in, one Register call per
 * class and with no condition, branch or result. The registry is the function's single input and
 * output, and no other state is touched. A class is named here as a template argument, so its
 * header has to be included above.
 */
#include "items/BigThrowableObject.h"
#include "items/BoltStickScript.h"
#include "items/BreakableDoor.h"
#include "items/BreakableObject.h"
#include "items/BuffItem.h"
#include "items/Consumable.h"
#include "items/Crossbow.h"
#include "items/DoorScript.h"
#include "items/Fire.h"
#include "items/Grenade.h"
#include "items/HauntedDollScript.h"
#include "items/HauntedDollSounds.h"
#include "items/HoldableObject.h"
#include "items/ItemAudioController.h"
#include "items/Items.h"
#include "items/KnifeScript.h"
#include "items/Molotov.h"
#include "items/Pickup.h"
#include "items/RandomItemGenerator.h"
#include "items/Taser.h"
#include "items/ThrowableObject.h"
#include "items/Window.h"
#include "items/HarpoonBolt.h"
#include "items/HarpoonGun.h"
#include "items/StabbingScript.h"
#include "items/ArrowStuck.h"
#include "items/CharacterStats.h"
#include "items/CrossbowShoot.h"
#include "platform/core/TypeBuilder.h"

namespace kw {


void RegisterItemsTypes(TypeRegistry& r) {
    // This class derives from HoldableObject, which comes further down, so the list does not run
    // from base to derived class.
    r.Register<ShootableObject>();
    r.Register<FireExtinguisher>();
    r.Register<KnifeScript>();
    r.Register<Pickup>();
    r.Register<Consumable>();
    r.Register<BuffItem>();
    r.Register<SteelToes>();
    r.Register<DoorScript>();
    r.Register<Window>();
    r.Register<BreakableDoor>();
    r.Register<BreakableObject>();
    r.Register<HauntedDollScript>();
    r.Register<HoldableObject>();
    r.Register<ThrowableObject>();
    r.Register<BigThrowableObject>();
    r.Register<BaseBallBat>();
    r.Register<ItemAudioController>();
    // Taser::Reflect lists just the taser's own settings; the ammunition, effect and delay fields
    // it inherits are described by ShootableObject::Reflect.
    r.Register<Taser>();
    r.Register<Crossbow>();
    r.Register<BoltStickScript>();
    r.Register<Grenade>();
    r.Register<Molotov>();
    r.Register<HarpoonGun>();
    r.Register<HarpoonBolt>();
    // Not an item itself: it sits on the player's object, beside the ItemManagerScript it fetches
    // in Start.
    r.Register<StabbingScript>();
    r.Register<CharacterStats>();
    r.Register<CrossbowShoot>();
    r.Register<ArrowStuck>();
    r.Register<FireManager>();
    r.Register<FireConsequence>();
    r.Register<FireExtinguisherCollision>();
    r.Register<RandomItemGenerator>();
    r.Register<HauntedDollSound>();
    r.Register<HauntedBabyDoll>();
    r.Register<HauntedDemonicDoll>();
    r.Register<HauntedHalloweenDoll>();
    r.Register<HauntedJackInTheBoxDoll>();
    r.Register<HauntedLaughingDoll>();
    r.Register<HauntedMonkeyDoll>();
    r.Register<HauntedVentriloquistDoll>();
}

}  // namespace kw
