/*
 * Drives a bow that aims, shoots and reloads by itself, all from Update. Two fields form a small
 * state machine: waitTime is the pause still to run and newAction names the step after it. Shoot
 * queues Reload, Reload queues EnableBolt, and EnableBolt queues CanShootCrossbow. canShoot stays
 * false from the shot to that last step, so clicks in between do nothing.
 */
#include "items/CrossbowShoot.h"

#include "items/CharacterStats.h"
#include "platform/anim/Animation.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"

namespace kw {

void CrossbowShoot::Reflect(TypeBuilder<CrossbowShoot>& t) {
    t.Field("crossbow", &CrossbowShoot::crossbow);
    t.Field("weaponHold", &CrossbowShoot::weaponHold);
    t.Field("arrowSpawn", &CrossbowShoot::arrowSpawn);
    t.Field("projectile", &CrossbowShoot::projectile);
    t.Field("drawSound", &CrossbowShoot::drawSound);
    t.Field("shootSound", &CrossbowShoot::shootSound);
    t.Field("power", &CrossbowShoot::power);
    t.Field("destroyTime", &CrossbowShoot::destroyTime);
    t.Field("destroyBolts", &CrossbowShoot::destroyBolts);
    t.Field("startPos", &CrossbowShoot::startPos);
    t.Field("aimPos", &CrossbowShoot::aimPos);
    t.Field("layerMask", &CrossbowShoot::layerMask);
    t.Field("canShoot", &CrossbowShoot::canShoot);
    t.Field("holdSpeed", &CrossbowShoot::holdSpeed);
    t.Field("snapDistance", &CrossbowShoot::snapDistance);
    t.Field("hipTilt", &CrossbowShoot::hipTilt);
    t.Field("pivotTurn", &CrossbowShoot::pivotTurn);
    t.Method("Reload", &CrossbowShoot::Reload);
    t.Method("EnableBolt", &CrossbowShoot::EnableBolt);
    t.Method("CanShootCrossbow", &CrossbowShoot::CanShootCrossbow);
}

void CrossbowShoot::Start() {
    Cursor::SetVisible(false);
    if (Transform* hold = weaponHold.get(); hold && startPos.get()) hold->SetPosition(startPos->position());
    PlayClip("Idle_loaded", 1.0f, true);
}

// A missing bow, animation or clip gives 0, so the steps that wait on it follow without a pause
// and the chain does not stall.
float CrossbowShoot::ClipLength(const char* clip) const {
    Animation* bow = crossbow.get() ? crossbow->GetComponent<Animation>() : nullptr;
    AnimationState* state = bow ? (*bow)[clip] : nullptr;
    return state ? state->length : 0.0f;
}

void CrossbowShoot::PlayClip(const char* clip, float speed, bool loop) {
    Animation* bow = crossbow.get() ? crossbow->GetComponent<Animation>() : nullptr;
    AnimationState* state = bow ? (*bow)[clip] : nullptr;
    if (!state) {
        Debug::LogWarning("CrossbowShoot: the crossbow has no clip " + std::string(clip));
        return;
    }
    state->speed = speed;
    state->wrapMode = loop ? WrapMode::Loop : WrapMode::Once;
    bow->Play(clip);
}

// Both sounds share one source, and a new one cuts off the one before.
void CrossbowShoot::Play(AudioClip* clip) {
    AudioSource* source = GetComponent<AudioSource>();
    if (!source || !clip) return;
    source->Stop();
    source->clip = clip;
    source->Play();
}

void CrossbowShoot::Update() {
    Transform* hold = weaponHold.get();
    if (hold) {
        // The tilt changes only in the frame the button goes down or up, while the position below
        // is moved every frame.
        if (Input::GetMouseButtonDown(1)) hold->SetLocalEulerAngles({0, 0, 0});
        if (Input::GetMouseButtonUp(1)) hold->SetLocalEulerAngles({0, hipTilt, 0});
        Transform* pose = Input::GetMouseButton(1) ? aimPos.get() : startPos.get();
        if (pose) {
            // Read anew each frame in world space, because the pose may move along with the
            // character.
            Vector3 to = pose->position();
            // At the default 3 units per second, a frame of 0.02 seconds moves the hold 0.06
            // units; once it is closer than 0.1 it jumps onto the pose exactly.
            if (Vector3::Distance(hold->position(), to) < snapDistance) hold->SetPosition(to);
            else hold->SetPosition(Vector3::MoveTowards(hold->position(), to, holdSpeed * Time::deltaTime()));
        }
    }
    if (Input::GetMouseButtonUp(0) && canShoot) Shoot();
    // The next step runs in a later frame than the one that uses up the wait, since a frame either
    // counts down or acts.
    if (waitTime > 0) {
        waitTime -= Time::deltaTime();
    } else if (!newAction.empty()) {
        // The copy keeps the name being compared fixed while the called step writes its successor
        // into newAction.
        std::string action = newAction;
        if (action == "Reload") Reload();
        else if (action == "EnableBolt") EnableBolt();
        else if (action == "CanShootCrossbow") CanShootCrossbow();
    }
    CharacterStats* stats = GetComponent<CharacterStats>();
    Transform* pivot = CharacterStats::character().get();
    Camera* cam = stats ? stats->mainCam.get() : nullptr;
    // The limit is per frame and not scaled by time: at 10 degrees, a pivot 90 degrees off needs 9
    // frames.
    if (pivot && cam)
        pivot->SetRotation(Quaternion::RotateTowards(pivot->rotation(), cam->transform()->rotation(), pivotTurn));
}

void CrossbowShoot::Shoot() {
    Play(shootSound);
    PlayClip("Shoot", 4.0f, false);
    // A "Shoot" clip 1 second long gives a wait of 0.8 seconds before Reload.
    waitTime = 0.8f * ClipLength("Shoot");
    newAction = "Reload";
    Transform* spawn = arrowSpawn.get();
    // The renderer on the spawn point is the bolt seen on the bow; it stays hidden until
    // EnableBolt shows it again.
    if (Renderer* shown = spawn ? spawn->gameObject()->GetComponent<Renderer>() : nullptr) shown->SetEnabled(false);
    canShoot = false;
    // Checked after the state has changed, so a bow without a template still goes through its
    // reload and becomes ready again.
    GameObject* tmpl = projectile.get();
    if (!tmpl || !spawn) {
        Debug::LogWarning("CrossbowShoot: no arrow template or spawn point");
        return;
    }
    GameObject* arrow = world()->Instantiate(tmpl, spawn->position(), spawn->rotation());
    CharacterStats* stats = GetComponent<CharacterStats>();
    if (Camera* cam = stats ? stats->mainCam.get() : nullptr) {
        RaycastHit hit;
        if (Physics::Raycast(cam->transform()->position(), cam->transform()->forward(), hit, INFINITY, layerMask.value))
            arrow->transform()->LookAt(hit.point);
    }
    if (Rigidbody* body = arrow->GetComponent<Rigidbody>()) body->AddForce(spawn->forward() * power);
    // Unless destroyBolts is set, arrows are not removed here and add up in the world.
    if (destroyBolts) world()->Destroy(arrow, destroyTime);
    ++arrowsShot_;
    Debug::Log("CrossbowShoot: shot arrow " + std::to_string(arrowsShot_));
}

void CrossbowShoot::Reload() {
    Play(drawSound);
    PlayClip("Reload", 1.0f, false);
    // Reload and EnableBolt each wait 0.4 of the same clip. If it lasts 2 seconds, the bolt
    // appears after about 0.8 seconds and the bow can shoot after about 1.6, before the clip has
    // ended.
    waitTime = 0.4f * ClipLength("Reload");
    newAction = "EnableBolt";
    Debug::Log("CrossbowShoot: reloading");
}

void CrossbowShoot::EnableBolt() {
    if (Renderer* shown = arrowSpawn.get() ? arrowSpawn->gameObject()->GetComponent<Renderer>() : nullptr)
        shown->SetEnabled(true);
    waitTime = 0.4f * ClipLength("Reload");
    newAction = "CanShootCrossbow";
}

void CrossbowShoot::CanShootCrossbow() {
    // This step leaves newAction as it is, so Update calls it again each frame until the next
    // shot. The test keeps the message to one per reload.
    if (!canShoot) Debug::Log("CrossbowShoot: loaded");
    canShoot = true;
}

}  // namespace kw
