#include "online/SteamStartup.h"

#include "platform/core/TypeBuilder.h"
#include "platform/steam/OnlineService.h"

namespace kw {

void SteamStartup::Reflect(TypeBuilder<SteamStartup>&) {}

bool SteamStartup::Initialized() {
    World* w = World::Current();
    if (!w->Static<State>().instance) return false;
    // The service connects on its first Init and answers that result from then on.
    return w->System<OnlineService>().Init();
}

void SteamStartup::Awake() {
    State& s = world()->Static<State>();
    if (!ClaimInstance(s.instance, this)) return;
    DontDestroyOnLoad(gameObject());
}

void SteamStartup::OnDestroy() {
    ReleaseInstance(world()->Static<State>().instance, this);
}

void SteamStartup::Update() {
    if (world()->Static<State>().instance.get() != this || !Initialized()) return;
    world()->System<OnlineService>().RunCallbacks();
}

}  // namespace kw
