/*
 * Plays the Java side of an advertising SDK: calls arriving through the bridge are recorded, and
 * the answers they earn wait in a queue. CallStatic only queues; Tick later sends what has fallen
 * due as bridge messages, so no answer goes out from inside the call that asked for it. Both read
 * the World's unscaled clock, so a change of time scale does not shift the answers.
 */
#include "platform/android/AdSdk.h"

#include "platform/scene/SceneManager.h"

namespace kw {

namespace {
// The World's stand-in, kept beside the bridge's registration of it.
struct AdSdkHolder {
    std::shared_ptr<AdSdkStandIn> sdk;
};
}  // namespace

// Created and registered on the first call for a World; later calls return the same object, so the
// class name setting is read just once. A missing or non-string setting leaves the default name.
AdSdkStandIn& AndroidAds::standIn(World& world) {
    AdSdkHolder& h = world.Static<AdSdkHolder>();
    if (!h.sdk) {
        h.sdk = std::make_shared<AdSdkStandIn>();
        std::string cls = AdSdkStandIn::kDefaultClassName;
        const auto& settings = world.System<SceneSystem>().buildList().settings;
        if (settings.contains("adSdkClass") && settings["adSdkClass"].is_string())
            cls = settings["adSdkClass"].get<std::string>();
        world.System<JavaBridge>().RegisterClass(cls, h.sdk);
    }
    return *h.sdk;
}

bool AdSdkStandIn::CallStatic(JavaBridge& bridge, const std::string& method, const std::vector<std::string>& args,
                              std::string& error) {
    World* w = bridge.world();
    const double now = w->clock().unscaledTime;
    // Must pass before args[0] is read; on a wrong count it fills error and the call records
    // nothing.
    auto oneString = [&]() {
        if (args.size() == 1) return true;
        error = "java.lang.NoSuchMethodError: " + method + " takes one string, got " + std::to_string(args.size());
        return false;
    };
    if (method == "showVideoAd") {
        if (!oneString()) return false;
        AdOutcome o = defaultOutcome;
        // Each rewarded request uses up one scripted outcome: with a script of Skipped alone, the
        // first request is skipped and the second gets defaultOutcome.
        if (!script.empty()) {
            o = script.front();
            script.pop_front();
        }
        requests.push_back({AdRequest::Kind::Rewarded, args[0], o, now});
        // A zero, negative or non-finite delay makes the answer due at once: asked at 10.0, a
        // delay of 0.5 gives 10.5, and a delay of -1 gives 10.0.
        double due = now + (std::isfinite(delay) && delay > 0 ? delay : 0.0f);
        switch (o) {
            case AdOutcome::Watched: answers_.push_back({due, "OnReward", args[0]}); break;
            case AdOutcome::Skipped: answers_.push_back({due, "OnRewardCall", "skipped"}); break;
            case AdOutcome::Failed: answers_.push_back({due, "OnFailure", args[0]}); break;
            case AdOutcome::Silent: break;
        }
        return true;
    }
    if (method == "showFullVideoAd") {
        if (!oneString()) return false;
        // Queues no answer and leaves the script untouched.
        requests.push_back({AdRequest::Kind::FullScreen, args[0], AdOutcome::Silent, now});
        return true;
    }
    if (method == "showLog") {
        if (!args.empty()) {
            error = "java.lang.NoSuchMethodError: showLog takes no arguments";
            return false;
        }
        requests.push_back({AdRequest::Kind::Log, "", AdOutcome::Silent, now});
        answers_.push_back({now, "OnTestCall", "showLog"});
        return true;
    }
    error = "java.lang.NoSuchMethodError: no static method " + method;
    return false;
}

void AdSdkStandIn::Tick(JavaBridge& bridge) {
    if (answers_.empty()) return;
    const double now = bridge.world()->clock().unscaledTime;
    // Answers go out in the order they fall due (stable for equal times).
    std::vector<Answer> later;
    for (const Answer& a : answers_) {
        // The small tolerance keeps rounding from holding a due answer back for another tick.
        if (a.due <= now + 1e-9) bridge.SendMessage(kReceiver, a.method, a.arg);
        else later.push_back(a);
    }
    answers_ = std::move(later);
}

int AdSdkStandIn::Count(AdRequest::Kind kind) const {
    int n = 0;
    for (const auto& r : requests)
        if (r.kind == kind) ++n;
    return n;
}

}  // namespace kw
