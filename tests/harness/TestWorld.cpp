/*
 * Owns a World with its type registry and keeps it current for the harness's lifetime. RunFor and
 * StepUntil advance through Step, so each frame has the same length. Create and store enter their
 * own scope, because another World may be current when several harnesses are alive.
 */
#include "tests/harness/TestWorld.h"

#include <cmath>

namespace kw::test {

TestWorld::TestWorld(std::unique_ptr<TypeRegistry> types, TestWorldOptions options)
    : types_(std::move(types)), options_(std::move(options)) {
    WorldConfig cfg;
    cfg.types = types_.get();
    cfg.assetRoot = options_.assetRoot;
    cfg.seed = options_.seed;
    cfg.name = options_.name;
    cfg.storePath = options_.storePath;
    world_ = std::make_unique<World>(cfg);
    // Direct calls from the test body resolve to this World.
    scope_ = std::make_unique<World::Scope>(world_.get());
}

TestWorld::~TestWorld() {
    // The World is destroyed while its scope is still active, so teardown code can still resolve
    // the current World.
    world_.reset();
    scope_.reset();
}

void TestWorld::Step(int frames) {
    for (int i = 0; i < frames; ++i) world_->Step(options_.frameTime);
}

void TestWorld::RunFor(float seconds) {
    // Rounding absorbs float error: 7 s at 0.02 s is 350 frames, even if the quotient lands just
    // below.
    int frames = static_cast<int>(std::lround(seconds / options_.frameTime));
    Step(frames);
}

bool TestWorld::StepUntil(const std::function<bool()>& cond, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (cond()) return true;
        Step();
    }
    return cond();
}

PrefsStore& TestWorld::store() {
    World::Scope scope(world_.get());
    return PlayerPrefs::Store();
}

GameObject* TestWorld::Create(const std::string& name, GameObject* parent) {
    World::Scope scope(world_.get());
    return world_->CreateGameObject(name, parent ? parent->transform() : nullptr);
}

GameObject* TestWorld::MakePath(const std::string& path, GameObject* root) {
    GameObject* cur = root;
    size_t start = 0;
    // "A/B" runs with start 0 and 2, then stops at 4; an empty path still makes one pass, with an
    // empty part.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        // Without a root the first part is created even if a top-level object already has that
        // name.
        Transform* found = cur ? cur->transform()->Find(part) : nullptr;
        cur = found ? found->gameObject() : Create(part, cur);
        start = slash + 1;
    }
    return cur;
}

bool TestWorld::LoadSceneJson(const std::string& name, const std::string& json) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& e) {
        log().Error(std::string("test scene is not valid JSON: ") + e.what());
        return false;
    }
    return scenes().LoadSceneFromJson(name, doc);
}

}  // namespace kw::test
