// The rewarded and full-screen video advertising SDK, stood in on the Java side. Requests are recorded;
// each rewarded request is answered after `delay` seconds of real time by the next scripted outcome
// (the default outcome when the script is empty: watched), through the bridge's messages to the object
// "AndroidCustomAPI": watched sends "OnReward" with the placement flag, skipped "OnRewardCall" with
// "skipped", failed "OnFailure" with the placement flag, silent nothing. "showLog" answers "OnTestCall".
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/android/JavaBridge.h"

namespace kw {

enum class AdOutcome { Watched, Skipped, Failed, Silent };

struct AdRequest {
    enum class Kind { Rewarded, FullScreen, Log };
    Kind kind = Kind::Rewarded;
    std::string placement;
    AdOutcome outcome = AdOutcome::Silent;  // rewarded requests only
    double time = 0;                        // real seconds since start
};

class AdSdkStandIn : public JavaClass {
public:
    static constexpr const char* kDefaultClassName = "com.kettlewisp.ads.VideoAdSdk";
    static constexpr const char* kReceiver = "AndroidCustomAPI";

    std::deque<AdOutcome> script;
    AdOutcome defaultOutcome = AdOutcome::Watched;
    float delay = 0.5f;
    std::vector<AdRequest> requests;

    bool CallStatic(JavaBridge& bridge, const std::string& method, const std::vector<std::string>& args,
                    std::string& error) override;
    void Tick(JavaBridge& bridge) override;
    int Count(AdRequest::Kind kind) const;

private:
    struct Answer {
        double due;
        std::string method, arg;
    };
    std::vector<Answer> answers_;
};

namespace AndroidAds {
// The World's ad SDK stand-in (registered with the bridge under the build setting "adSdkClass", or the
// default class name).
AdSdkStandIn& standIn(World& world);
}  // namespace AndroidAds

}  // namespace kw
