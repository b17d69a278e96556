#include "PilotPopulation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "items/Fire.h"
#include "levels/SpawnManager.h"
#include "platform/core/World.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

namespace {

// Per World: what this side has done so far.
struct PilotPopulationState {
    bool listed = false;
    bool lit = false;
    int reportedFires = 0;
};

// When the list is written and the host lights the fire (seconds after the release).
constexpr float kListAt = 0.5f;
constexpr float kLightAt = 1.0f;
constexpr const char* kRoomBoard = "FlammableRoom/Curtain1";

void Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

std::string Where(Vector3 p, bool settles) {
    // A loose item settles where each side's own simulation puts it, and one that tips over as it lands can
    // come to rest a metre from the other side's copy: both sides name only its kind.
    if (settles) return "loose";
    char buf[64];
    std::snprintf(buf, sizeof buf, "at (%.1f, %.1f, %.1f)", p.x, p.y, p.z);
    return buf;
}

void ListPopulation(World& world) {
    SpawnManager* spawner = world.FindObjectOfType<SpawnManager>();
    if (!spawner) return;
    std::vector<GameObject*> all = spawner->PopulationTemplates();
    std::set<GameObject*> kinds(all.begin(), all.end());
    std::set<GameObject*> chestItems;
    for (const Templates* list : {&spawner->knifeObjectsMP, &spawner->toolObjectsMP})
        for (const auto& h : *list) chestItems.insert(h.get());
    NetSystem& net = world.System<NetSystem>();
    std::vector<std::string> lines;
    for (NetIdentity* id : net.objects()) {
        GameObject* tmpl = net.FindTemplate(id->assetId);
        if (!tmpl || !kinds.count(tmpl)) continue;
        // A chest's content is pushed out of its chest by each side's physics: its kind is what both share.
        if (chestItems.count(tmpl)) {
            lines.push_back(tmpl->name() + " in a chest");
            continue;
        }
        Rigidbody* body = tmpl->GetComponent<Rigidbody>();
        lines.push_back(tmpl->name() + " " + Where(id->transform()->position(), body && !body->isKinematic()));
    }
    std::sort(lines.begin(), lines.end());
    Say(world, "the level holds " + std::to_string(lines.size()) + " spawned objects");
    for (const std::string& l : lines) Say(world, "spawned " + l);
}

}  // namespace

void PilotPopulation::Step(World& world, bool host, float playing) {
    PilotPopulationState& s = world.Static<PilotPopulationState>();
    if (!s.listed && playing >= kListAt) {
        s.listed = true;
        ListPopulation(world);
    }
    if (host && !s.lit && playing >= kLightAt) {
        s.lit = true;
        GameObject* board = world.Find(kRoomBoard);
        GameObject* fire = Resources::Load("Items/Fire");
        if (board && fire) {
            Say(world, "the host lights a fire in the flammable room");
            GameObject* made = world.Instantiate(fire, board->transform()->position(), Quaternion::identity(), board->transform());
            world.System<NetSystem>().server().Spawn(made);
        }
    }
    // Each new fire of this side's registry, in the order it arrived.
    int fires = FireManager::currentAmountOfFires();
    if (fires > s.reportedFires) {
        s.reportedFires = fires;
        Say(world, std::to_string(fires) + (fires == 1 ? " fire burns" : " fires burn") + " in the house");
    }
}

}  // namespace kw
