/*
 * Routes static calls from game code to C++ objects registered under Java class names, and carries
 * string messages back to scene objects. Calls run at once and are recorded, while messages sit in
 * a queue until OnFrameBegin hands them out, so an answer sent as a message arrives after the call
 * has returned. AndroidJavaObject is a thin handle that goes through the bridge of the World that
 * was current when it was made.
 */
#include "platform/android/JavaBridge.h"

#include "platform/android/AdSdk.h"
#include "platform/scene/SceneManager.h"

namespace kw {

void JavaBridge::EnsureDefaults() {
    if (defaults_) return;
    defaults_ = true;
    AndroidAds::standIn(*world());
}

void JavaBridge::RegisterClass(const std::string& className, std::shared_ptr<JavaClass> cls) {
    if (className.empty() || !cls) {
        world()->log().Error("JavaBridge: refused a class without a name or body");
        return;
    }
    // A repeated name replaces the earlier class, so a pointer got from FindClass must not be kept
    // across a registration.
    classes_[className] = std::move(cls);
}

JavaClass* JavaBridge::FindClass(const std::string& className) {
    EnsureDefaults();
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : it->second.get();
}

bool JavaBridge::CreateObject(const std::string& className, std::string& error) {
    // Recorded before the lookup, so calls() also holds attempts that fail. No instance is built:
    // success means just that the class is known.
    calls_.push_back({className, "<init>", {}, world()->clock().frameCount});
    if (!FindClass(className)) {
        error = "java.lang.ClassNotFoundException: " + className;
        world()->log().Error("JavaBridge: " + error);
        return false;
    }
    return true;
}

bool JavaBridge::CallStatic(const std::string& className, const std::string& method,
                            const std::vector<std::string>& args, std::string& error) {
    calls_.push_back({className, method, args, world()->clock().frameCount});
    JavaClass* cls = FindClass(className);
    if (!cls) {
        error = "java.lang.ClassNotFoundException: " + className;
        world()->log().Error("JavaBridge: " + error);
        return false;
    }
    if (!cls->CallStatic(*this, method, args, error)) {
        world()->log().Error("JavaBridge: " + error);
        return false;
    }
    return true;
}

void JavaBridge::SendMessage(const std::string& objectName, const std::string& method, const std::string& arg) {
    queue_.push_back({objectName, method, arg});
}

void JavaBridge::OnFrameBegin() {
    // Ticking comes before the queue check, so a message that a class sends from Tick is delivered
    // in this same frame.
    for (auto& [name, cls] : classes_) cls->Tick(*this);
    if (queue_.empty()) return;
    // Messages sent while these are delivered wait for the next frame.
    std::deque<JavaMessage> now;
    now.swap(queue_);
    for (const JavaMessage& m : now) {
        // Logged before the target is looked up, so delivered() includes messages that are then
        // dropped with a warning.
        delivered_.push_back(m);
        GameObject* go = world()->Find(m.objectName);
        if (!go) {
            world()->log().Warning("JavaBridge: no active object '" + m.objectName + "' for message " + m.method);
            continue;
        }
        bool any = false;
        for (const auto& c : go->components())
            if (c->typeInfo() && c->typeInfo()->FindMethod(m.method)) any = true;
        if (!any) {
            world()->log().Warning("JavaBridge: '" + m.objectName + "' has no method " + m.method);
            continue;
        }
        go->SendMessage(m.method, Variant(m.arg));
    }
}

AndroidJavaObject::AndroidJavaObject(const std::string& className) : world_(World::Current()), className_(className) {
    if (!world_) {
        error_ = "no running world";
        return;
    }
    ok_ = world_->System<JavaBridge>().CreateObject(className, error_);
}

bool AndroidJavaObject::CallStatic(const std::string& method, const std::vector<std::string>& args) const {
    if (!ok_ || !world_) {
        if (world_) world_->log().Error("AndroidJavaObject: call " + method + " on an object that was not made");
        return false;
    }
    // The text is dropped here because the bridge has already logged it; error() keeps telling
    // about construction alone.
    std::string err;
    return world_->System<JavaBridge>().CallStatic(className_, method, args, err);
}

void RegisterAndroidTypes(TypeRegistry&) {}

}  // namespace kw
