/*
 * Sends level events from the server and decides which incoming ones may run; both functions start
 * from the level's own isServer().
 */
#include "levels/ServerLevelEvents.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/PlayerTaskController.h"

namespace kw::ServerLevelEvents {

void Send(LevelManager& level, const std::string& event) {
    if (!level.isServer()) {
        Debug::Log(level.typeName() + ": level event '" + event + "' is left to the server");
        return;
    }
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (PlayerTaskController* ptc = local ? local->PTC() : nullptr) ptc->CallLevelSpecificFunction(event);
    else level.LevelSpecificFunction(event);
}

bool Refused(LevelManager& level, const std::string& event) {
    // A client's copy is turned away without a log line. On the server, events from the server
    // itself pass, and only one sent by a remote client is logged and refused.
    if (!level.isServer()) return true;
    if (!PlayerTaskController::SentByRemoteClient(&level)) return false;
    Debug::LogWarning(level.typeName() + ": refused level event '" + event +
                      "' from a client: the level's events are the server's own");
    return true;
}

}  // namespace kw::ServerLevelEvents
