// The game's side of the advert SDK: the one object through which a requester asks for a video. It makes
// the SDK's Java object before its first frame; without it every request returns at once, but a rewarded
// request still remembers its reward id, which the callback receiver grants when the SDK reports a reward.
#pragma once

#include <string>

#include "platform/android/JavaBridge.h"
#include "platform/core/Core.h"

namespace kw {

class AndroidAdLib : public Behaviour {
    KW_COMPONENT(AndroidAdLib, Behaviour)
public:
    struct State {
        Handle<AndroidAdLib> _instance;
    };
    // The reward id of the last rewarded request.
    std::string levelid;

    // The cached bridge, or the first one in the loaded scenes (possibly none).
    static AndroidAdLib* Instance();

    void Awake() override;
    void Start() override;
    void AdShowReward(const std::string& flag, const std::string& id2);
    void showFullVideoAd(const std::string& flag);

    bool HasSdk() const { return adLib.ok(); }

private:
    AndroidJavaObject adLib;
};

}  // namespace kw
