// The online service's start-up component: it initialises the service once, on the first question
// whether it is ready, answers that question for every caller afterwards, and runs the service's
// callbacks once a frame. Kept across scene loads; one per peer.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class SteamStartup : public Behaviour {
    KW_COMPONENT(SteamStartup, Behaviour)
public:
    struct State {
        Handle<SteamStartup> instance;
    };
    // Whether the online service is up. Without a start-up component in the run it never is.
    static bool Initialized();

    void Awake() override;
    void OnDestroy() override;
    void Update() override;
};

}  // namespace kw
