#include "MatchPilot.h"

#include <cstdio>

#include "PilotRip.h"
#include "PilotPopulation.h"
#include "PilotLevels.h"
#include "PilotTasks.h"
#include "characters/HealthScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
#include "online/SteamNetworkManager.h"
#include "platform/core/World.h"
#include "platform/scene/SceneManager.h"
#include "platform/steam/OnlineService.h"

namespace kw {

void MatchPilot::Say(World& world, const std::string& what) { world.log().Info(std::string("[pilot] ") + what); }

namespace {
// The longest the host keeps its hub service up after the match for the joiner to come back to its menu
// (a slow joiner, under the sanitizers, needs a few seconds).
constexpr float kHostStay = 8.0f;
}  // namespace

bool MatchPilot::waiting() const {
    switch (phase_) {
        case Phase::Menu: return role_ == Role::Join;
        case Phase::Lobby:
        case Phase::Starting:
        case Phase::Leaving: return true;
        case Phase::Level: return !released_;
        case Phase::Playing: return role_ == Role::Join || walking_ || heldOpen_ || kickBusy_;
        case Phase::Done: return role_ == Role::Host && wait_ > 0.0f;
    }
    return false;
}

bool MatchPilot::Step(World& world) {
    float dt = world.clock().deltaTime;
    elapsed_ += dt;
    if (wait_ > 0.0f) {
        // Keeps running while it waits, the last wait (after Done) included. The host's ends as soon as
        // the joiner has left the hub service it runs.
        wait_ -= dt;
        if (phase_ == Phase::Done && role_ == Role::Host && world.System<OnlineService>().hostedHubUsers() <= 1) {
            Say(world, "the other side has left the hub");
            wait_ = 0.0f;
        }
        return true;
    }
    LobbyManager* lobby = LobbyManager::instance();
    SteamNetworkManager* steam = SteamNetworkManager::Instance();
    OnlineService& online = world.System<OnlineService>();
    if (!lobby || !steam) return phase_ != Phase::Done;
    bool inLobby = steam->lobbyConnectionState == SessionConnectionState::CONNECTED && online.IsInLobby(steam->steamLobbyId);
    int scene = SceneManager::GetActiveScene().buildIndex;

    switch (phase_) {
        case Phase::Menu:
            // Both lobbies must offer the level before the host's choice reaches them.
            PilotLevels::Level(world);
            if (role_ == Role::Host) {
                Say(world, players_ <= 2 ? "hosting a public lobby for two"
                                         : "hosting a public lobby for eight, for " + std::to_string(players_) + " players");
                lobby->HostLobby(0);
                lobby->SelectPlayerAmount(players_ <= 2 ? 0 : 1);
                phase_ = Phase::Lobby;
            } else {
                Say(world, "looking for a lobby");
                lobby->EnableJoinableLobbiesUI();
                wait_ = 0.5f;
                GameObject* content = lobby->CanvasChild("FindLobbyHolder/ListOfAllLobbies/Viewport/Content");
                if (content && content->transform()->childCount() > 0) {
                    GameObject* entry = content->transform()->GetChild(0)->gameObject();
                    if (!entry->destroyPending()) {
                        Say(world, "joining the listed lobby");
                        lobby->JoinLobby(Handle<GameObject>(entry));
                        phase_ = Phase::Lobby;
                    }
                }
            }
            break;
        case Phase::Lobby:
            if (!inLobby) break;
            if (role_ == Role::Host) {
                // Waits for the other members before choosing, as a host would.
                if (online.GetNumLobbyMembers(steam->steamLobbyId) < players_) break;
                Say(world, "picking the elder and the level, ready");
                lobby->ChooseCharacter(1);
                lobby->ChooseLevel(std::to_string(PilotLevels::Level(world)));
            } else {
                Say(world, "picking the toddler, ready");
                lobby->ChooseCharacter(0);
            }
            lobby->ReadyUp();
            phase_ = Phase::Starting;
            break;
        case Phase::Starting:
            if (scene == PilotLevels::Level(world)) {
                Say(world, "the level has loaded");
                phase_ = Phase::Level;
            }
            break;
        case Phase::Level:
            // The level script fades the level in by itself a few seconds after its start.
            move_.NoteStarts();
            if (!faded_ && GameManager::playersList().size() == static_cast<size_t>(players_) && LevelManager::instance()) {
                Say(world, players_ == 2 ? "both players are here" : "all " + std::to_string(players_) + " players are here");
                faded_ = true;
            }
            if (LevelManager* level = LevelManager::instance();
                faded_ && level && level->fadeTimer <= 0.0f && NetworkController::hasEveryoneSpawned()) {
                Say(world, "released");
                released_ = true;
                phase_ = Phase::Playing;
            }
            break;
        case Phase::Playing: {
            // The throws start from where the toddler stands at the release, among the level's items.
            walking_ = !elderDies_ && move_.Step(world);
            // In the default match the toddler then takes the key and opens the locked door, then shoots the
            // crossbow; the play waits for both.
            if (!elderDies_ && !punch_ && !kick_ && !rip_ && !PilotTasks::EndingChosen(world)) {
                if (doors_.Step(world, walking_)) walking_ = true;
                walking_ = weapons_.Step(world, walking_);
            }
            // The host's play starts once every player has walked: the joiner, released on its own clock, is
            // then surely playing too and sees all that follows.
            if (role_ != Role::Host || !walking_) playing_ += dt;
            WatchElderHealth(world);
            PilotPopulation::Step(world, role_ == Role::Host, playing_);
            // With --punch the toddler punches the elder instead of the pickups' heal and kill; with
            // --elder-dies the throws kill her (the pickups' part only reports); a match played to a task
            // ending leaves her alive.
            if (rip_) PilotRip::Step(world, role_ == Role::Host, playing_);
            else if (punch_) PilotPunch::Step(world, role_ == Role::Host, playing_);
            else if (kick_) kickBusy_ = walking_ || kicking_.Step(world, role_ == Role::Host);
            else if (!PilotTasks::EndingChosen(world))
                pickups_.Step(world, role_ == Role::Host && !elderDies_, playing_, playSeconds_);
            heldOpen_ = elderDies_ && !walking_ && throw_.Step(world);
            bool levelEnding = PilotLevels::AwaitEnding(world);
            if (bool tasksPlaying = PilotTasks::Step(world);
                role_ == Role::Host && playing_ >= playSeconds_ && !walking_ && !tasksPlaying && !heldOpen_ &&
                                         !kickBusy_ && !levelEnding) {
                Say(world, "ending the match");
                lobby->ExitToMainMenu();
                phase_ = Phase::Leaving;
            } else if (role_ == Role::Join && scene == 0) {
                Say(world, "the host has ended the match");
                phase_ = Phase::Leaving;
            }
            break;
        }
        case Phase::Leaving:
            if (scene == 0 && GameManager::playersList().empty()) {
                Say(world, "back in the menu");
                succeeded_ = true;
                phase_ = Phase::Done;
                // The host keeps the hub service up for the other side to come back too.
                wait_ = role_ == Role::Host ? kHostStay : 0.5f;
            }
            break;
        case Phase::Done:
            return false;
    }
    return true;
}

void MatchPilot::WatchElderHealth(World& world) {
    HealthScript* health = nullptr;
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag("Vorla")) health = p->GetComponent<HealthScript>();
    if (!health) return;
    // Halfway through, the server hurts the elder once (unless the throws are to kill her); both sides report
    // every value they show.
    if (role_ == Role::Host && !elderDies_ && !hurt_ && playing_ >= playSeconds_ / 2) {
        hurt_ = true;
        Say(world, "the server deals the elder 12.5 damage");
        health->TakeDamage(12.5f, health->gameObject()->name());
    }
    if (health->health != shownHealth_) {
        shownHealth_ = health->health;
        char text[32];
        std::snprintf(text, sizeof text, "%g", shownHealth_);
        Say(world, std::string("the elder's health is ") + text);
    }
}

}  // namespace kw
