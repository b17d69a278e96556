// The demon of the fourth level: a scene object that waits until the judgement of the cookie offering
// sets it on one role. It then hunts the nearest living player of that role along the navigation mesh,
// kicks in the breakable doors in its way and walks through every other door, and bites: an elder loses
// hit points, a toddler dies. After each kill it takes the next prey; when no prey is left it tells the
// level, which ends the match.
#pragma once

#include <string>
#include <vector>

#include "levels/LevelMonster.h"

namespace kw {

class DemonAI : public LevelMonster {
    KW_COMPONENT(DemonAI, LevelMonster)
public:
    float damage = 25.0f;
    float maxBiteCD = 2.0f;
    float currentBiteCD = 0.0f;
    std::vector<AudioClip*> attackAudioCLips;
    std::vector<AudioClip*> audioCLips;
    float maxAudioCD = 5.0f;
    float audioCD = 0.0f;
    bool canRotate = true;
    bool isEnabled = false;
    // The role hunted, "Vorla" or "Toddler".
    std::string playerTargetTag;
    // Network name of the current target.
    std::string currentTargetsName;
    LayerMask demonLayerMask;
    LayerMask demonAttackingLayerMask;
    Handle<Transform> targetsHipTR;
    Handle<Transform> targetsTransform;
    Handle<Transform> hipMuscleTarget;
    Handle<Transform> hipMuscle;
    bool waitForJump = false;
    Vector3 lastPosition;
    Vector3 currentPosition;
    // Moving no more than this in a second (metres) makes the demon jump.
    float checkJumpDist = 0.2f;

    // Settings: the path left at which it bites (metres), the bite ray's length, the pause of a search
    // after its target vanished, and the interval of the stuck test.
    float biteDistance = 1.0f;
    float biteRayDistance = 20.0f;
    float searchRetryDelay = 1.0f;
    float stuckCheckInterval = 1.0f;

    bool CheckIfStanding() const { return Standing(); }
    // A whole breakable door ahead; other doors ahead are walked through.
    bool CheckForDoor();
    // The current target's body, looked up when none is held; reports to the level when no prey is left.
    Transform* TargetsTransform();

    void Start() override;
    void Update() override;
    void OnCollisionEnter(const Collision& collision) override;

    void SetDemonTargetWithDelay(const std::string& playerTag, float delay);
    void SetTargetWithDelay();
    void SetDemonTarget(const std::string& playerTag);
    void DisableToFindTarget();
    void CheckLastDistance();
    void EnableRotate();
    // Animation event of the kick.
    void OnKick();

    void RpcTellToddlerToCheckForSkin();
    void RpcTellVorlaToCheckForSkin();
    void RpcPlayAttackingAudio();
    void RpcKillToddler(const std::string& playerID);

private:
    void ChaseStep();
    void Bite();
    void DropTarget();
    void PlayRandom(const std::vector<AudioClip*>& clips);
    static BreakableDoor* KickedDoorOf(Collider* collider);

    std::string pendingTag_;
    bool reportedOutcome_ = false;
};

}  // namespace kw
