/*
 * Forwards video requests to static methods of a Java class through one bridge object. Start picks
 * the class name and builds that object, and both request methods stop early unless it reports ok.
 * Instance reaches the component through a handle kept per World.
 */
#include "services/AndroidAdLib.h"

#include "platform/android/AdSdk.h"
#include "platform/core/TypeBuilder.h"
#include "platform/scene/SceneManager.h"

namespace kw {

void AndroidAdLib::Reflect(TypeBuilder<AndroidAdLib>& t) {
    t.Field("levelid", &AndroidAdLib::levelid);
    t.Method("showFullVideoAd", &AndroidAdLib::showFullVideoAd);
}

AndroidAdLib* AndroidAdLib::Instance() {
    World* w = World::CurrentFor("AndroidAdLib::Instance");
    if (!w) return nullptr;
    State& s = w->Static<State>();
    if (AndroidAdLib* lib = s._instance.get()) return lib;
    // A failed search leaves the handle empty, so the next call searches again.
    AndroidAdLib* found = w->FindObjectOfType<AndroidAdLib>();
    s._instance = found;
    return found;
}

void AndroidAdLib::Awake() { DontDestroyOnLoad(gameObject()); }

void AndroidAdLib::Start() {
    std::string cls = AdSdkStandIn::kDefaultClassName;
    const auto& settings = world()->System<SceneSystem>().buildList().settings;
    // A string adSdkClass in the build list settings replaces the default class name; a missing or
    // non-string value keeps it.
    if (settings.contains("adSdkClass") && settings["adSdkClass"].is_string()) cls = settings["adSdkClass"].get<std::string>();
    adLib = AndroidJavaObject(cls);
    if (adLib.ok()) Debug::Log("安卓2.0sdk反射成功");
    else Debug::Log("安卓2.0sdk反射异常：" + adLib.error());
}

void AndroidAdLib::AdShowReward(const std::string& flag, const std::string& id2) {
    levelid = id2;
    if (!adLib.ok()) return;
    Debug::Log("调了激励视频，传入参数是" + flag);
    adLib.CallStatic("showVideoAd", {flag});
}

void AndroidAdLib::showFullVideoAd(const std::string& flag) {
    if (!adLib.ok()) return;
    Debug::Log("调了全屏视频，传入参数是" + flag);
    adLib.CallStatic("showFullVideoAd", {flag});
}

}  // namespace kw
