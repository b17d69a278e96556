// The Java side of the Android build, stood in for headless: classes registered by name answer static
// calls with string arguments; every call is recorded. Messages from the Java side to a scene object
// (object name, method, one string) are queued and delivered at the start of the next frame, after a
// pending scene load, to the active object of that name.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class JavaBridge;

// A stand-in Java class.
class JavaClass {
public:
    virtual ~JavaClass() = default;
    // A static method call; false with `error` set when the class has no such method.
    virtual bool CallStatic(JavaBridge& bridge, const std::string& method, const std::vector<std::string>& args,
                            std::string& error) = 0;
    // Runs at the start of every frame before messages are delivered (timed answers).
    virtual void Tick(JavaBridge&) {}
};

struct JavaCall {
    std::string className;
    std::string method;
    std::vector<std::string> args;
    uint64_t frame = 0;
};

struct JavaMessage {
    std::string objectName;
    std::string method;
    std::string arg;
};

class JavaBridge : public WorldSystem {
public:
    int order() const override { return -50; }  // after the scene load of the frame
    void OnFrameBegin() override;

    void RegisterClass(const std::string& className, std::shared_ptr<JavaClass> cls);
    JavaClass* FindClass(const std::string& className);
    // Making an object of a class: false with a Java-style error text for an unknown class.
    bool CreateObject(const std::string& className, std::string& error);
    bool CallStatic(const std::string& className, const std::string& method, const std::vector<std::string>& args,
                    std::string& error);
    // From the Java side: queued for the start of the next frame.
    void SendMessage(const std::string& objectName, const std::string& method, const std::string& arg);

    const std::vector<JavaCall>& calls() const { return calls_; }
    const std::vector<JavaMessage>& delivered() const { return delivered_; }
    size_t pendingMessages() const { return queue_.size(); }

private:
    void EnsureDefaults();
    bool defaults_ = false;
    std::map<std::string, std::shared_ptr<JavaClass>> classes_;
    std::vector<JavaCall> calls_;
    std::deque<JavaMessage> queue_;
    std::vector<JavaMessage> delivered_;
};

// A Java object as game code holds it. Making one of an unknown class leaves it empty with the error.
class AndroidJavaObject {
public:
    AndroidJavaObject() = default;
    // Through the current World.
    explicit AndroidJavaObject(const std::string& className);
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& className() const { return className_; }
    // A static method of the object's class; false (with a log line) when it fails.
    bool CallStatic(const std::string& method, const std::vector<std::string>& args = {}) const;

private:
    World* world_ = nullptr;
    std::string className_;
    std::string error_;
    bool ok_ = false;
};

}  // namespace kw
