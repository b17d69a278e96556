// The rule script of the third online level, with what the relay calls so far: the elder's level event
// turns into the insanity call on every peer.
#pragma once

#include "game/IInsanityLevel.h"
#include "online/LevelManager.h"

namespace kw {

class Level3Script : public LevelManager, public IInsanityLevel {
    KW_COMPONENT(Level3Script, LevelManager)
public:
    // Seconds after the start before the fade begins.
    float fadeDelay = 4.0f;
    // Elder events handled so far.
    int32_t vorlaEvents = 0;

    void AfterStart() override;
    void LevelSpecificFunction(const std::string& name) override;
    void CallRpcStartInsanity(int32_t value) override;
    void RpcStartInsanity(int32_t value);
};

}  // namespace kw
