/*
 * Keeps one LevelManager per World behind a static accessor and registers its two fields by name.
 * Awake stores the component in a slot belonging to the current World and instance() reads it
 * back, giving null until some Awake has filled it.
 */
#include "online/MatchFlow.h"

#include "platform/core/TypeBuilder.h"
#include "online/SteamNetworkManager.h"
#include "online/SteamStartup.h"
#include "platform/steam/OnlineService.h"
#include "services/EscapeMenu.h"

namespace kw {

namespace {
template <class T>
struct Instance {
    Handle<T> value;
};
template <class T>
T* Get() {
    return World::Current()->Static<Instance<T>>().value.get();
}
template <class T>
void Set(T* c) {
    World::Current()->Static<Instance<T>>().value = c;
}
}  // namespace

void LevelManager::Reflect(TypeBuilder<LevelManager>& t) {
    t.Field("fadeTimer", &LevelManager::fadeTimer);
    t.Field("EnableFog", &LevelManager::EnableFog);
}
LevelManager* LevelManager::instance() { return Get<LevelManager>(); }
void LevelManager::Awake() { Set(this); }

}  // namespace kw
