// The relay's damage, healing and death of the elder, the health and buff pickups and the spectator camera,
// played in the match test level with a host and two clients: every peer ends with the server's figures,
// the toddlers' win runs once on every peer when the last elder dies, a pickup heals once, and a dead
// player's camera moves through the living players with the keys its hints name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "characters/GrabToddlerScript.h"
#include "characters/HealthScript.h"
#include "characters/VorlaKickingScript.h"
#include "game/IInteractables.h"
#include "game/IRelayItems.h"
#include "items/BuffItem.h"
#include "items/Consumable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/PlayerTaskController.h"
#include "online/SpectateScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/net/NetSystem.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// The match test level with every peer released and faded in.
struct Pickups {
    OnlineMatch m;
    explicit Pickups(std::vector<std::string> sides, std::function<std::unique_ptr<TypeRegistry>()> registry = {})
        : m(std::move(sides), -1, 1, std::move(registry)) {
        m.level = "MatchTestLevel";
    }

    bool Start() {
        if (!m.Run(static_cast<size_t>(m.peers()))) return false;
        bool up = m.mp.StepUntil(
            [&] {
                for (int i = 0; i < m.peers(); ++i)
                    if (!m.On(i, [] {
                            LevelManager* level = LevelManager::instance();
                            return level && level->released() && level->fadeTimer <= 0;
                        }))
                        return false;
                return true;
            },
            800);
        // The fade's routine shows the players' HUD one frame after its timer runs out.
        m.mp.Step(3);
        return up;
    }
    std::string Local(int i) {
        return m.On(i, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
    }
    ItemManagerScript* Player(int i, const std::string& name) {
        return m.On(i, [&] { return GameManager::FindPlayerByID(name); });
    }
    HealthScript* Health(int i, const std::string& elder) { return Player(i, elder)->GetComponent<HealthScript>(); }
    PlayerTaskController* PTC(int i, const std::string& player) { return Player(i, player)->PTC(); }
    // The first registered entry of a table on peer i ("" when it is empty).
    template <class T>
    std::string First(int i, RegistryTable<T>& (*table)()) {
        return m.On(i, [&] { return table().empty() ? std::string() : table().begin()->key; });
    }
    bool Has(int i, const std::string& key) {
        return m.On(i, [&] {
            return GameManager::Contains(GameManager::consumablesList(), key) ||
                   GameManager::Contains(GameManager::optionalItemsList(), key);
        });
    }
    int Lines(int i, const std::string& part) {
        int n = 0;
        for (const LogLine& l : m.log(i).lines())
            if (l.text.find(part) != std::string::npos) ++n;
        return n;
    }
    // The host deals damage the way the server's own code does (a thrown item, a fire, a bolt).
    void Damage(const std::string& elder, float damage) {
        m.On(0, [&] { PTC(0, elder)->DealDamageToVorla(elder, damage, "", ""); });
        m.mp.Step(4);
    }
    void Press(int i, KeyCode key) {
        m.world(i).System<InputSystem>().PressKey(key);
        m.world(i).System<InputSystem>().ReleaseKey(key);
        m.mp.Step(2);
    }
};

TEST(Relay, DamageAndHealsTakeTheServersRoundedFiguresOnEveryPeer) {
    struct Case {
        std::string what;
        float start;      // the elder's health on every peer first
        float stale;      // peer 2's copy instead (NaN: the same)
        bool heal;
        float amount;
        std::string item;  // the heal's pickup id
        float expected;    // every peer's health afterwards
    };
    const std::vector<Case> cases = {
        {"2.5 damage is sent as 2", 100, kNone, false, 2.5f, "", 98},
        {"3.5 damage is sent as 4", 100, kNone, false, 3.5f, "", 96},
        {"a stale copy takes the carried health", 100, 40, false, 10, "", 90},
        {"the carried health is rounded half to even", 50.5f, kNone, false, 1, "", 49},
        {"a heal of 30 at 90 stops at MaxHealth", 90, kNone, true, 30, "", 100},
        {"a heal naming a pickup already gone heals and removes nothing", 60, kNone, true, 10, "Consumable 9999", 70},
    };
    Pickups p({"0", "1", "0"});
    ASSERT_TRUE(p.Start());
    const std::string elder = p.Local(1);
    const std::string pickup = p.First(0, &GameManager::consumablesList);
    ASSERT_FALSE(pickup.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) p.Health(i, elder)->health = (i == 2 && !std::isnan(c.stale)) ? c.stale : c.start;
        if (c.heal) {
            p.m.On(0, [&] { p.PTC(0, elder)->HealVorla(elder, c.amount, c.item); });
            p.m.mp.Step(4);
        } else {
            p.Damage(elder, c.amount);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Health(i, elder)->health, c.expected) << "peer " << i;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.Has(i, pickup)) << "the level's pickup is gone on peer " << i;
    }
    // After the steroid power-up raises the most to 200, its heal of 200 gives 200.
    for (int i = 0; i < 3; ++i) p.Health(i, elder)->OnSteroid();
    p.m.On(0, [&] { p.PTC(0, elder)->HealVorla(elder, 200, ""); });
    p.m.mp.Step(4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Health(i, elder)->health, 200) << "peer " << i;
    EXPECT_EQ(p.Lines(0, "the toddlers win"), 0);
}

TEST(Relay, TheToddlersWinOnEveryPeerWhenTheLastElderDiesAndTheDeadElderSpectates) {
    struct Case {
        std::string what;
        std::vector<std::string> sides;
    };
    for (const Case& c : {Case{"one elder, on a client", {"0", "1", "0"}}, Case{"two elders, the host's last", {"1", "1", "0"}}}) {
        SCOPED_TRACE(c.what);
        Pickups p(c.sides);
        ASSERT_TRUE(p.Start());
        std::vector<int> elderPeers;
        for (int i = 0; i < 3; ++i)
            if (c.sides[static_cast<size_t>(i)] == "1") elderPeers.insert(elderPeers.begin(), i);  // the host last
        for (size_t k = 0; k < elderPeers.size(); ++k) {
            int own = elderPeers[k];
            std::string elder = p.Local(own);
            for (int i = 0; i < 3; ++i) p.Health(i, elder)->health = 10;
            p.Damage(elder, 10);
            bool last = k + 1 == elderPeers.size();
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE("peer " + std::to_string(i) + ", " + elder);
                EXPECT_EQ(p.Health(i, elder)->health, 0);
                EXPECT_TRUE(p.Health(i, elder)->isDead);
                EXPECT_TRUE(p.PTC(i, elder)->isDead);
                EXPECT_EQ(p.Lines(i, "the toddlers win"), last ? 1 : 0);
                // Only her own client spectates.
                ItemManagerScript* player = p.Player(i, elder);
                EXPECT_EQ(player->GetComponent<SpectateScript>()->enabled(), i == own);
                if (i == own) {
                    EXPECT_FALSE(player->transform()->Find("Canvas")->gameObject()->activeSelf());
                }
                EXPECT_EQ(player->transform()->Find("SpectateCanvas")->gameObject()->activeSelf(), i == own);
            }
        }
        // A fire still burning on the last elder: she stays at 0 and the match is not decided again; a
        // heal does not bring her back.
        std::string last = p.Local(elderPeers.back());
        p.Damage(last, 5);
        p.m.On(0, [&] { p.PTC(0, last)->HealVorla(last, 200, ""); });
        p.m.mp.Step(4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p.Health(i, last)->health, 0) << "peer " << i;
            EXPECT_EQ(p.Lines(i, "the toddlers win"), 1) << "peer " << i;
        }
    }
}

// Aims elder peer i's camera straight down at the level's health pickup from 2 m above.
void AimAtPickup(Pickups& p, int i, const std::string& pickup) {
    p.m.On(i, [&] {
        Camera* cam = GameManager::FindLocalPlayer()->cam.get();
        cam->GetComponent<OrbitCameraController>()->SetEnabled(false);
        Vector3 at = GameManager::GetConsumable(pickup)->transform()->position();
        cam->transform()->SetPosition(at + Vector3{0, 2, 0});
        cam->transform()->LookAt(at, Vector3{0, 0, 1});
    });
}

TEST(Relay, AHealthPickupHealsOnceWhenTwoEldersReachItInTheSameStep) {
    Pickups p({"0", "1", "1"});
    ASSERT_TRUE(p.Start());
    const std::string pickup = p.First(0, &GameManager::consumablesList);
    ASSERT_FALSE(pickup.empty());
    std::string elders[2] = {p.Local(1), p.Local(2)};
    // Its registry key is its object name, and it is highlighted for the elders, hidden from the toddler host.
    for (int i = 0; i < 3; ++i)
        p.m.On(i, [&] {
            Consumable* c = GameManager::GetConsumable(pickup);
            EXPECT_EQ(pickup, "Consumable " + std::to_string(c->netId()));
            EXPECT_EQ(c->gameObject()->name(), pickup);
            EXPECT_EQ(c->transform()->Find("LightBeam")->gameObject()->activeSelf(), i != 0) << "peer " << i;
        });
    for (int i = 0; i < 3; ++i)
        for (const std::string& e : elders) p.Health(i, e)->health = 40;

    // A client asking for more than the pickup gives is refused.
    p.m.On(1, [&] { p.PTC(1, elders[0])->HealVorla(elders[0], 100, pickup); });
    p.m.mp.Step(4);
    EXPECT_GT(p.Lines(0, "is not what '" + pickup + "' gives"), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.Has(i, pickup));

    AimAtPickup(p, 1, pickup);
    AimAtPickup(p, 2, pickup);
    p.m.mp.Step(1);
    for (int i : {1, 2}) p.m.world(i).System<InputSystem>().PressKey(KeyCode::E);
    p.m.mp.Step(1);
    for (int i : {1, 2}) p.m.world(i).System<InputSystem>().ReleaseKey(KeyCode::E);
    p.m.mp.Step(6);
    EXPECT_EQ(p.Lines(0, "is used already"), 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        float a = p.Health(i, elders[0])->health, b = p.Health(i, elders[1])->health;
        EXPECT_EQ(a + b, 40 + 65) << a << " and " << b;
        EXPECT_FALSE(p.Has(i, pickup));
        // The pick-up sound plays on the detached child, which outlives the pickup.
        EXPECT_GE(p.m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "HealthPickup_Use"), 1);
    }
}

TEST(Relay, TwoSteelToePickupsLeaveTheKickAt400AndTheBootsOn) {
    Pickups p({"0", "1", "0"});
    ASSERT_TRUE(p.Start());
    const std::string elder = p.Local(1);
    const std::string toddler = p.Local(2);
    auto kick = [&](int i) { return p.Player(i, elder)->GetComponent<VorlaKickingScript>()->kickingPower; };
    auto shown = [&](int i, const char* part) {
        return p.Player(i, elder)->transform()->Find(std::string("VorlaSkinnedMeshRenderer/") + part)->gameObject()->activeSelf();
    };
    for (int i = 0; i < 3; ++i) p.m.On(i, [&] { Net::System().RegisterTemplate(Resources::Load("Items/SteelToesBuff")); });

    // A toddler taking the buff is refused; the elder takes it, then a second one the server spawns.
    std::string buff = p.First(0, &GameManager::optionalItemsList);
    ASSERT_FALSE(buff.empty());
    p.m.On(2, [&] { p.PTC(2, toddler)->PickUpBuffForPlayer(buff, toddler); });
    p.m.mp.Step(4);
    EXPECT_GT(p.Lines(0, "only an elder does that"), 0);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("pickup " + std::to_string(round));
        p.m.mp.Step(110);  // the toddlers' peers hide the highlight 2 s after the buff came up
        for (int i = 0; i < 3; ++i)
            p.m.On(i, [&] {
                GameObject* go = GameManager::GetOptionalItem(buff);
                ASSERT_NE(go, nullptr) << "peer " << i;
                EXPECT_EQ(buff, "OptionalItem " + std::to_string(go->GetComponent<SteelToes>()->netId()));
                EXPECT_EQ(go->name(), buff);
                EXPECT_EQ(go->transform()->Find("LightBeam")->gameObject()->activeSelf(), i == 1) << "peer " << i;
            });
        p.m.On(1, [&] { p.PTC(1, elder)->PickUpBuffForPlayer(buff, elder); });
        p.m.mp.Step(4);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("peer " + std::to_string(i));
            EXPECT_FALSE(p.Has(i, buff));
            EXPECT_EQ(kick(i), 400);
            EXPECT_TRUE(shown(i, "BootLeft"));
            EXPECT_TRUE(shown(i, "BootRight"));
            EXPECT_FALSE(shown(i, "shoes01Mesh"));
            EXPECT_EQ(p.m.world(i).System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "SteelToes_Equip"), round);
        }
        p.m.On(0, [&] {
            GameObject* made = World::Current()->Instantiate(Resources::Load("Items/SteelToesBuff"), Vector3{6, 0.2f, -3},
                                                             Quaternion::identity());
            Net::System().server().Spawn(made);
        });
        p.m.mp.Step(3);
        buff = p.First(0, &GameManager::optionalItemsList);
    }
}

TEST(Spectate, TheKeysMoveTheCameraThroughTheLivingPlayers) {
    Pickups p({"0", "1", "0"});
    ASSERT_TRUE(p.Start());
    // Peer 0 spectates with rebound keys, peer 2 with the defaults.
    p.m.mp.peer(0).store().SetString("RightKey", "RightArrow");
    p.m.mp.peer(0).store().SetString("LeftKey", "LeftArrow");
    for (int i : {0, 2}) p.m.On(i, [&] { p.PTC(i, p.Local(i))->OnPlayerKilled(); });
    p.m.mp.Step(2);
    auto hint = [&](int i, const char* child) {
        return p.Player(i, p.Local(i))->transform()->Find(std::string("SpectateCanvas/") + child)->gameObject()->GetComponent<Text>()->text;
    };
    EXPECT_EQ(hint(0, "NextPlayerText"), "Press \"RightArrow\" to spectate the next player");
    EXPECT_EQ(hint(0, "PreviousPlayerText"), "Press \"LeftArrow\" to spectate the previous player");
    EXPECT_EQ(hint(2, "NextPlayerText"), "Press \"D\" to spectate the next player");
    EXPECT_EQ(hint(2, "PreviousPlayerText"), "Press \"A\" to spectate the previous player");
    EXPECT_EQ(hint(2, "ScrollToZoomText"), "Use the scroll wheel to zoom");

    std::vector<std::string> players = p.m.On(0, [] {
        std::vector<std::string> v;
        for (const auto& e : GameManager::playersList()) v.push_back(e.key);
        return v;
    });
    ASSERT_EQ(players.size(), 3u);
    OrbitCameraController* camera = p.m.On(0, [] {
        return GameManager::FindLocalPlayer()->cam->GetComponent<OrbitCameraController>();
    });
    EXPECT_EQ(camera->maxDistance, 10);
    EXPECT_TRUE(camera->scrollZoom);
    auto watched = [&]() -> std::string {
        Transform* t = camera->target.get();
        for (const std::string& name : players)
            if (RagdollMuscle* hips = p.Player(0, name)->HipRagdoll(); hips && hips->transform() == t) return name;
        return "";
    };
    struct Case {
        std::string what;
        std::vector<int> dead;      // registry positions marked dead on peer 0
        std::vector<KeyCode> keys;
        std::vector<int> shows;     // registry position watched after each key (-1: the camera stays)
    };
    const KeyCode R = KeyCode::RightArrow, L = KeyCode::LeftArrow;
    const std::vector<Case> cases = {
        {"three living: right, right, right, then left from the first", {}, {R, R, R, L}, {1, 2, 0, 2}},
        {"one living: every key shows it", {0, 2}, {R, L, R}, {1, 1, 1}},
        {"none living: the camera stays", {0, 1, 2}, {R, L}, {-1, -1}},
    };
    SpectateScript* spectate = p.Player(0, p.Local(0))->GetComponent<SpectateScript>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spectate->characterIndex = 0;
        for (size_t k = 0; k < players.size(); ++k) p.PTC(0, players[k])->isDead = false;
        for (int d : c.dead) p.PTC(0, players[static_cast<size_t>(d)])->isDead = true;
        for (size_t k = 0; k < c.keys.size(); ++k) {
            std::string before = watched();
            p.Press(0, c.keys[k]);
            EXPECT_EQ(watched(), c.shows[k] < 0 ? before : players[static_cast<size_t>(c.shows[k])]) << "key " << k;
        }
        if (c.shows.back() < 0) {
            EXPECT_EQ(spectate->characterIndex, 0);
        }
    }
    // The default keys do nothing on the peer that rebound them.
    std::string before = watched();
    p.Press(0, KeyCode::D);
    EXPECT_EQ(watched(), before);
}

// A stand-in for the lantern and cooking tray tasks, the breakable door and the doll's loot table, which
// notes what the relay's remote calls ask of it on its peer.
class RelayTarget : public Behaviour, public ILanternTask, public ICookingTrayTask, public IBreakableDoor,
                    public IRandomItemGenerator {
    KW_COMPONENT(RelayTarget, Behaviour)
public:
    std::vector<std::string> calls;
    Handle<GameObject> loot;
    void PickUpLantern(const std::string& playerID) override { calls.push_back("lantern " + playerID); }
    void PickUpCookingTray(const std::string& playerID) override { calls.push_back("tray " + playerID); }
    bool IsSmashed() const override { return false; }
    void BreakDoor(Vector3 dir) override { calls.push_back("door " + std::to_string(static_cast<int>(dir.x))); }
    GameObject* GetRandomMPItem() override { return loot.get(); }
};
void RelayTarget::Reflect(TypeBuilder<RelayTarget>&) {}

TEST(Relay, CarriedTaskItemsDoorsAndDollItemsReachEveryPeer) {
    Pickups p({"0", "1", "0"}, [] { return test::MakeRegistry<RelayTarget>(); });
    ASSERT_TRUE(p.Start());
    const std::string elder = p.Local(1);
    const std::string toy = p.m.TaskObject(0, "Toddler");
    ASSERT_FALSE(toy.empty());
    std::vector<RelayTarget*> task, door, doll;
    for (int i = 0; i < 3; ++i)
        p.m.On(i, [&] {
            task.push_back(GameManager::GetTaskObject(toy)->AddComponent<RelayTarget>());
            door.push_back(World::Current()->CreateGameObject("DoorStandIn")->AddComponent<RelayTarget>());
            GameManager::RegisterDoor<Component>("900", door.back());
            GameObject* dollObject = World::Current()->CreateGameObject("DollStandIn");
            GameObject* spot = World::Current()->CreateGameObject("LerpToPos");
            spot->transform()->SetParent(dollObject->transform());
            spot->transform()->SetPosition({2, 1, 2});
            doll.push_back(dollObject->AddComponent<RelayTarget>());
            doll.back()->loot = Resources::Load("Items/SteelToesBuff");
            GameManager::RegisterDoll<Component>("901", doll.back());
            Net::System().RegisterTemplate(Resources::Load("Items/SteelToesBuff"));
        });
    auto everyPeer = [&](std::vector<RelayTarget*>& targets, const std::vector<std::string>& calls) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(targets[static_cast<size_t>(i)]->calls, calls) << "peer " << i;
    };

    // The elder's lantern and tray, from her client.
    p.m.On(1, [&] {
        p.PTC(1, elder)->PickUpLantern(toy, elder);
        p.PTC(1, elder)->PickUpCookingTray(toy, elder);
    });
    p.m.mp.Step(4);
    everyPeer(task, {"lantern " + elder, "tray " + elder});

    // A door breaks for everyone from the host's call; a client's call does nothing.
    p.m.On(2, [&] { p.PTC(2, p.Local(2))->BreakDoor("Door 900", {5, 0, 0}); });
    p.m.On(0, [&] { p.PTC(0, p.Local(0))->BreakDoor("Door 900", {3, 0, 0}); });
    p.m.mp.Step(4);
    everyPeer(door, {"door 3"});

    // The doll's item appears where the doll shows it, on every peer; elsewhere it is refused.
    auto buffs = [&](int i) { return p.m.On(i, [] { return GameManager::optionalItemsList().size(); }); };
    size_t before = buffs(0);
    const std::string toddler = p.Local(2);
    p.Player(0, toddler)->keyAmount = 1;  // the server's count of the toddler's keys
    p.m.On(2, [&] {
        p.PTC(2, toddler)->SendCommand("CmdSpawnRandomItem", std::string("Doll 901"), Vector3{2, 1, 9});
        p.PTC(2, toddler)->SendCommand("CmdSpawnRandomItem", std::string("Doll 901"), Vector3{2, 1, 2});
    });
    p.m.mp.Step(6);
    EXPECT_GT(p.Lines(0, "the position is not the doll's"), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buffs(i), before + 1) << "peer " << i;
}

}  // namespace
}  // namespace kw
