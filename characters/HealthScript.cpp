/*
 * Keeps an elder's health, shows it on a bar claimed from the level canvas and lays the character
 * down when it runs out. Damage enters on the server through TakeDamage; a heal arrives through
 * CmdAddHealth and RpcAddHealth, which calls AddHealth on the receiving peers. Both change health
 * and hand it to VorlaUpdateHealthBar, and RpcUpdateHealthUI is what redraws the bar and stores
 * the rounded value. Start must come first, since it sets MaxHealth, the divisor for the bar. The
 * isDead flag makes death take effect once on each copy.
 */
#include "characters/HealthScript.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "characters/ConsciousScript.h"
#include "items/Consumable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {

// Nearest whole number, a half to the even neighbour.
float RoundHalfEven(float v) { return Mathf::Round(v); }

// The shortest text that reads back as the same float: 87.5 as "87.5", 100 as "100".
std::string Number(float v) {
    // The shortest form of a float fits well within 32 characters. NaN and infinity become text
    // too, which the refusal warnings rely on.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

Text* TextAt(Transform* t) { return t ? t->gameObject()->GetComponent<Text>() : nullptr; }

}  // namespace

void HealthScript::Reflect(TypeBuilder<HealthScript>& t) {
    t.Field("health", &HealthScript::health);
    t.Field("MaxHealth", &HealthScript::MaxHealth);
    t.Field("startHealth", &HealthScript::startHealth);
    t.Field("steroidMaxHealth", &HealthScript::steroidMaxHealth);
    t.Field("dropDownSpeed", &HealthScript::dropDownSpeed);
    t.Field("dropDownFadeTime", &HealthScript::dropDownFadeTime);
    t.Field("dropDownShowTime", &HealthScript::dropDownShowTime);
    t.Field("pickUpDistance", &HealthScript::pickUpDistance);
    t.Method("DisableHPDropDownText", &HealthScript::DisableHPDropDownText);
    // The strings here must match those given to SendCommand and SendRpc below.
    NetTypeBuilder<HealthScript> n(t);
    n.Command("CmdAddHealth", &HealthScript::CmdAddHealth);
    n.Command("CmdUpdateHealthUI", &HealthScript::CmdUpdateHealthUI);
    n.Command("CmdOnDeath", &HealthScript::CmdOnDeath);
    n.Rpc("RpcAddHealth", &HealthScript::RpcAddHealth);
    n.Rpc("RpcUpdateHealthUI", &HealthScript::RpcUpdateHealthUI);
    n.Rpc("RpcOnDeath", &HealthScript::RpcOnDeath);
}

// Health is set before the bar is claimed, because claiming writes the number into the bar.
void HealthScript::Start() {
    MaxHealth = startHealth;
    health = startHealth;
    IMS = GetComponent<ItemManagerScript>();
    if (ItemManagerScript* ims = IMS.get()) cam = ims->cam;
    ClaimHealthBar();
}

// A bar is claimed by renaming it. The elder with net id 7 turns the first HealthBar into "Player
// 7", and the next elder, who searches for the old name, gets the following one. With no bar left
// the handles stay empty and health works on without a display.
void HealthScript::ClaimHealthBar() {
    NetworkController* network = NetworkController::instance();
    Transform* canvas = network ? network->transform()->Find("LevelCanvas") : nullptr;
    healthBarHolder = canvas;
    // The object name is given at registration, which may come after this start.
    const std::string myName = "Player " + std::to_string(netId());
    if (!canvas) {
        Debug::LogWarning("HealthScript: " + myName + " found no LevelCanvas for her health bar");
        return;
    }
    // Clears the drop-down texts of all unclaimed bars, so placeholder text does not show on one
    // that nobody takes.
    for (Transform* bar : canvas->children()) {
        if (bar->gameObject()->name() != "HealthBar") continue;
        if (Text* t = TextAt(bar->Find("HealthDropDownText"))) t->text.clear();
        if (Text* t = TextAt(bar->Find("HealthDropDownStartPosition"))) t->text.clear();
    }
    Transform* bar = nullptr;
    for (Transform* child : canvas->children())
        if (child->gameObject()->name() == "HealthBar") {
            bar = child;
            break;
        }
    // The child count is tested because the panel is taken with GetChild(0) below.
    if (!bar || bar->childCount() == 0) {
        Debug::LogWarning("HealthScript: " + myName + " found no unclaimed HealthBar on LevelCanvas");
        return;
    }
    bar->gameObject()->SetName(myName);
    bar->gameObject()->SetActive(true);
    Transform* panel = bar->GetChild(0);
    panel->gameObject()->SetActive(true);
    healthText = TextAt(panel->Find("HealthText"));
    if (Text* t = healthText.get()) t->text = Number(health);
    greenHealthBar = panel->Find("GreenHealthBar");
    if (Transform* green = greenHealthBar.get()) green->SetLocalScale({1, 1, 1});
    healthDropDownText = TextAt(bar->Find("HealthDropDownText"));
    dropDownStartPosition = bar->Find("HealthDropDownStartPosition");
    // A missing piece only causes a warning; later code tests each handle before using it.
    if (!healthText || !greenHealthBar || !healthDropDownText || !dropDownStartPosition)
        Debug::LogWarning("HealthScript: the health bar of " + myName + " lacks one of HealthText, GreenHealthBar, "
                          "HealthDropDownText, HealthDropDownStartPosition");
}

void HealthScript::Update() {
    if (Text* text = healthDropDownText.get(); text && isDropping) {
        // The text and its start marker are switched on with the first drop, not when the bar is
        // claimed.
        if (!text->gameObject()->activeSelf()) {
            text->gameObject()->SetActive(true);
            if (Transform* start = dropDownStartPosition.get()) start->gameObject()->SetActive(true);
        }
        Transform* t = text->transform();
        t->SetPosition(t->position() + Vector3{0, -dropDownSpeed * Time::deltaTime(), 0});
        text->CrossFadeAlpha(0.0f, dropDownFadeTime, false);
    }
    if (isLocalPlayer()) PickUpHealth();
}

void HealthScript::PickUpHealth() {
    Camera* camera = cam.get();
    if (!camera || !Input::GetKeyUp(KeyBindings::InteractKey())) return;
    // 0.5, 0.5 is the middle of the view. The ray meets all layers and triggers too, and only its
    // first hit counts, so an object in front of a pickup blocks it.
    Ray ray = camera->ViewportPointToRay({0.5f, 0.5f, 0.0f});
    RaycastHit hit;
    if (!Physics::Raycast(ray, hit, pickUpDistance, -1, QueryTriggerInteraction::Collide)) return;
    Collider* collider = hit.collider.get();
    if (!collider || !collider->gameObject()->CompareTag("Consumable")) return;
    Consumable* consumable = collider->gameObject()->GetComponent<Consumable>();
    if (!consumable) return;
    // Switched off at once, so that a second key press cannot use the same pickup while the
    // server's answer is on its way.
    collider->SetEnabled(false);
    consumable->PlayAudioClip();
    // The heal and the pickup's removal come back from the server to every peer.
    if (PlayerTaskController* ptc = IMS ? IMS->PTC() : nullptr)
        ptc->HealVorla(gameObject()->name(), consumable->health, collider->gameObject()->name());
}

void HealthScript::TakeDamage(float damage, const std::string& playerID) {
    if (!isServer()) {
        Debug::LogWarning("HealthScript: TakeDamage on " + gameObject()->name() + " runs on the server only");
        return;
    }
    if (!std::isfinite(damage) || damage < 0) {
        Debug::LogWarning("HealthScript: refused damage " + Number(damage) + " to " + gameObject()->name() +
                          ": not a finite amount of 0 or more");
        return;
    }
    addHP = false;
    dropDownHPAmount = RoundHalfEven(damage);
    health -= damage;
    if (RoundHalfEven(health) <= 0) Die();
    if (ItemManagerScript* ims = IMS.get()) ims->VorlaUpdateHealthBar(health, dropDownHPAmount, addHP, playerID);
}

void HealthScript::AddHealth(float amount, const std::string& playerID) {
    if (!std::isfinite(amount)) {
        Debug::LogWarning("HealthScript: refused a heal of " + Number(amount) + " for " + gameObject()->name());
        return;
    }
    addHP = true;
    dropDownHPAmount = RoundHalfEven(amount);
    // Only the health is capped, not the amount shown: at 95 of 100, a heal of 20 gives 100 and
    // still reads 20.
    health = std::min(MaxHealth, health + amount);
    if (ItemManagerScript* ims = IMS.get()) ims->VorlaUpdateHealthBar(health, dropDownHPAmount, addHP, playerID);
}

void HealthScript::UpdateHealth(float newHealth) {
    if (!std::isfinite(newHealth)) {
        Debug::LogWarning("HealthScript: refused health " + Number(newHealth) + " for " + gameObject()->name());
        return;
    }
    float old = health;
    health = newHealth;
    if (Text* t = healthText.get()) t->text = Number(health);
    // With unchanged health, the amount and sign of the last change stay and are shown again.
    if (health != old) {
        addHP = health > old;
        dropDownHPAmount = RoundHalfEven(health - old);
    }
    DrawBar(health);
    // The amount is a signed difference, so a loss brings its own minus and only a gain needs a
    // plus: 80 to 65 reads "-15HP", 65 to 80 reads "+15HP".
    std::string amount = Number(dropDownHPAmount);
    StartDropDown((addHP ? "+" + amount : amount) + "HP");
    if (health <= 0) {
        // Spectating starts on her own client; the death itself runs on every peer.
        if (PlayerTaskController* ptc = IMS ? IMS->PTC() : nullptr) ptc->OnPlayerKilled();
        Die();
    }
}

void HealthScript::RpcUpdateHealthUI(float newHealth, float dropDownHP, bool isHPPositive) {
    if (!std::isfinite(newHealth) || !std::isfinite(dropDownHP)) {
        Debug::LogWarning("HealthScript: refused a health bar update of " + Number(newHealth) + " for " +
                          gameObject()->name());
        return;
    }
    float value = RoundHalfEven(newHealth);
    // Die may already have run on this copy, and its own check makes a repeat harmless.
    if (value <= 0) {
        value = 0;
        Die();
    }
    if (Text* t = healthText.get()) t->text = Number(value);
    DrawBar(value);
    dropDownHPAmount = dropDownHP;
    addHP = isHPPositive;
    // Here the amount comes without a sign, so isHPPositive supplies both plus and minus.
    StartDropDown((addHP ? "+" : "-") + Number(dropDownHPAmount) + "HP");
    // Stores the rounded value, so 87.5 becomes 88. CmdUpdateHealthUI compares against a rounded
    // number for that reason.
    health = value;
}

void HealthScript::DrawBar(float value) {
    float fraction = MaxHealth > 0 ? value / MaxHealth : 0.0f;
    // The negated test turns NaN as well as negative values into an empty bar. 45 of 60 gives a
    // width of 0.75.
    if (!(fraction > 0)) fraction = 0;
    if (Transform* green = greenHealthBar.get()) green->SetLocalScale({fraction, 1, 1});
}

// The colour is read from addHP, so callers must set that first. Position and alpha are reset
// because the last drop moved the text down and faded it out.
void HealthScript::StartDropDown(const std::string& text) {
    if (Text* t = healthDropDownText.get()) {
        if (Transform* start = dropDownStartPosition.get()) t->transform()->SetPosition(start->position());
        t->color = addHP ? Color::green() : Color::red();
        t->text = text;
        t->CrossFadeAlpha(1.0f, 0.0f, false);
    }
    isDropping = true;
    // A timer left from the previous change would clear the new text too soon.
    CancelInvoke("DisableHPDropDownText");
    Invoke("DisableHPDropDownText", dropDownShowTime);
}

void HealthScript::DisableHPDropDownText() {
    isDropping = false;
    if (Text* t = healthDropDownText.get()) t->text.clear();
}

// Works on any character, since RpcOnDeath uses it on an elder it looks up. The endless
// concussion, the ban on getting up and the zero muscle weight together keep the body limp; parts
// the character lacks are skipped.
void HealthScript::LayDown(GameObject* character) {
    auto* ims = character->GetComponent<ItemManagerScript>();
    RagdollPuppet* pm = ims ? ims->PM.get() : nullptr;
    PuppetBalanceBehaviour* balance = pm ? pm->GetBehaviour<PuppetBalanceBehaviour>("Puppet") : nullptr;
    if (balance) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
    if (pm) pm->SetState(RagdollPuppet::State::Dead);
    if (auto* conscious = character->GetComponent<ConsciousScript>())
        conscious->OnConcussed(std::numeric_limits<float>::infinity());
    if (balance) {
        balance->canGetUp = false;
        balance->unpinnedMuscleWeight = 0;
    }
}

void HealthScript::Die() {
    // Several health paths can reach this for one and the same death.
    if (isDead) return;
    LayDown(gameObject());
    isDead = true;
}

// Changes only the limit. Current health stays, and the bar takes its new proportion at the next
// draw.
void HealthScript::OnSteroid() { MaxHealth = steroidMaxHealth; }

// True means the caller must stop. Calls from the server's own code pass.
bool HealthScript::RefusedFromRemote(const char* command) const {
    if (!PlayerTaskController::SentByRemoteClient(this)) return false;
    Debug::LogWarning(std::string("HealthScript: refused ") + command + " from " + gameObject()->name() +
                      ": only the server's own code sends it");
    return true;
}

void HealthScript::CmdAddHealth(float amount, const std::string& consumableID, const std::string& playerID) {
    if (RefusedFromRemote("CmdAddHealth")) return;
    if (!std::isfinite(amount)) {
        Debug::LogWarning("HealthScript: refused CmdAddHealth of " + Number(amount) + " for " + gameObject()->name());
        return;
    }
    SendRpc("RpcAddHealth", amount, playerID);
    // An id that matches no consumable skips only the removal; the heal has already been sent.
    if (Component* consumable = GameManager::GetConsumable<Component>(consumableID))
        world()->System<NetSystem>().server().Destroy(consumable->gameObject());
}

void HealthScript::CallCmdUpdateHealthUI(float h, float dropDownHP, bool isHPPositive, const std::string& playerID) {
    SendCommand("CmdUpdateHealthUI", h, dropDownHP, isHPPositive, playerID);
}

// playerID serves only the check on remote senders and is not passed on to the peers.
void HealthScript::CmdUpdateHealthUI(float h, float dropDownHP, bool isHPPositive, const std::string& playerID) {
    if (!std::isfinite(h) || !std::isfinite(dropDownHP)) {
        Debug::LogWarning("HealthScript: refused CmdUpdateHealthUI from " + gameObject()->name() +
                          ": a value is not finite");
        return;
    }
    // The owner's copy of the health-bar relay echoes what the server already sent; any other value would
    // override the server's health on every peer.
    if (PlayerTaskController::SentByRemoteClient(this) &&
        (playerID != gameObject()->name() || RoundHalfEven(h) != health || dropDownHP != dropDownHPAmount ||
         isHPPositive != addHP)) {
        Debug::LogWarning("HealthScript: refused CmdUpdateHealthUI from " + gameObject()->name() +
                          ": not the health the server shows for this elder");
        return;
    }
    SendRpc("RpcUpdateHealthUI", h, dropDownHP, isHPPositive);
}

void HealthScript::CmdOnDeath() {
    if (RefusedFromRemote("CmdOnDeath")) return;
    SendRpc("RpcOnDeath");
}

void HealthScript::RpcAddHealth(float amount, const std::string& playerID) { AddHealth(amount, playerID); }

// The flag is tested first and set last, so one copy reports the toddlers' win at most once from
// here. The elder laid down is the one nearest to this object.
void HealthScript::RpcOnDeath() {
    if (isDead) return;
    if (ItemManagerScript* nearest = GameManager::FindClosestPlayerByTag(transform()->position(), "Vorla"))
        LayDown(nearest->gameObject());
    if (LevelManager* level = LevelManager::instance()) level->ToddlerWon();
    isDead = true;
}

}  // namespace kw
