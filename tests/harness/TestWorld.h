// The shared test harness: a World with a fixed frame time, stepping helpers, log capture, the store with
// its save counter, and a small builder for object trees.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneManager.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);
}

namespace kw::test {

// A registry with every product type plus the test's own classes.
template <class... Extra>
std::unique_ptr<TypeRegistry> MakeRegistry() {
    auto r = std::make_unique<TypeRegistry>();
    RegisterAllTypes(*r);
    (r->Register<Extra>(), ...);
    return r;
}

struct TestWorldOptions {
    uint64_t seed = 1;
    float frameTime = 0.02f;  // one fixed step per frame by default
    std::string assetRoot;    // default: the project's assets/
    std::string storePath;    // default: memory only
    std::string name = "test";
};

class TestWorld {
public:
    explicit TestWorld(std::unique_ptr<TypeRegistry> types = MakeRegistry<>(), TestWorldOptions options = {});
    ~TestWorld();

    World& world() { return *world_; }
    World* operator->() { return world_.get(); }
    float frameTime() const { return options_.frameTime; }

    void Step(int frames = 1);
    // Steps until `seconds` of unscaled time have passed (rounded to whole frames).
    void RunFor(float seconds);
    // Steps until the condition holds or `maxFrames` pass; returns whether it held.
    bool StepUntil(const std::function<bool()>& cond, int maxFrames = 1000);

    Log& log() { return world_->log(); }
    PrefsStore& store();
    SceneSystem& scenes() { return world_->System<SceneSystem>(); }

    GameObject* Create(const std::string& name, GameObject* parent = nullptr);
    template <class T>
    T* Add(GameObject* go) {
        World::Scope scope(world_.get());
        return go->AddComponent<T>();
    }
    // Builds "A/B/C" below `root` (or at the top), creating the missing objects; returns the last.
    GameObject* MakePath(const std::string& path, GameObject* root = nullptr);
    // Loads a scene given as JSON text, at once; false with the log holding the error.
    bool LoadSceneJson(const std::string& name, const std::string& json);

private:
    std::unique_ptr<TypeRegistry> types_;
    TestWorldOptions options_;
    std::unique_ptr<World> world_;
    std::unique_ptr<World::Scope> scope_;
};

}  // namespace kw::test
