/*
 * Queues scene loads and unloads during a frame and applies them in OnFrameBegin, unloads first
 * and then the one pending load. A load by name goes from file to JSON to built objects, and the
 * old scenes are torn down only after that build has succeeded. Build indices come from a list
 * that is read once, on first use. The free functions at the end forward to the SceneSystem of the
 * current World, so they need one to be set.
 */
#include "platform/scene/SceneManager.h"

#include "platform/scene/SceneLoader.h"

namespace kw {

// The first match wins for a name listed twice. -1 means the scene is not in the list, which does
// not stop it from loading by name.
int BuildList::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i] == name) return static_cast<int>(i);
    return -1;
}

const BuildList& SceneSystem::buildList() {
    if (build_.loaded) return build_;
    // Set before the read, so a missing or broken file is tried once and its error kept, not read
    // and logged again on each call.
    build_.loaded = true;
    std::string file = AssetRoot(*world()) + "/build.json";
    std::string text;
    if (!ReadFile(file, text)) {
        build_.error = "no build list at " + file;
        return build_;
    }
    nlohmann::json j;
    if (!ParseJson(file, text, j, build_.error)) {
        world()->log().Error(build_.error);
        return build_;
    }
    if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        build_.error = file + ": expected {\"scenes\": [names], \"settings\": {...}}";
        world()->log().Error(build_.error);
        return build_;
    }
    for (size_t i = 0; i < j["scenes"].size(); ++i) {
        const auto& s = j["scenes"][i];
        // A bad entry keeps its index, so the scenes after it keep theirs.
        if (!s.is_string()) world()->log().Error(file + ": scenes[" + std::to_string(i) + "] must be a scene name");
        build_.scenes.push_back(s.is_string() ? s.get<std::string>() : std::string());
    }
    if (j.contains("settings")) {
        if (j["settings"].is_object()) build_.settings = j["settings"];
        else world()->log().Error(file + ": \"settings\" must be an object");
    }
    return build_;
}

// There is a single slot: a second request before the next frame begins replaces the first,
// whatever its mode.
void SceneSystem::LoadScene(const std::string& name, LoadSceneMode mode) { pending_ = Request{name, mode}; }

void SceneSystem::LoadScene(int buildIndex, LoadSceneMode mode) {
    const BuildList& b = buildList();
    // With three scenes, indices 0 to 2 pass. A list that failed to load has no scenes and refuses
    // every index.
    if (buildIndex < 0 || buildIndex >= static_cast<int>(b.scenes.size())) {
        world()->log().Error("Cannot load scene: invalid scene build index " + std::to_string(buildIndex));
        return;
    }
    LoadScene(b.scenes[static_cast<size_t>(buildIndex)], mode);
}

void SceneSystem::UnloadScene(const std::string& name) { unloads_.push_back(name); }

void SceneSystem::OnFrameBegin() {
    // The exchange empties the queue before the loop, so an unload requested by a sceneUnloaded
    // handler waits for the next frame and does not change the vector being walked.
    for (const std::string& name : std::exchange(unloads_, {})) {
        for (const auto& s : world()->scenes()) {
            if (s.name != name) continue;
            // Copied before the unload, because s refers into the world's scene list. The break
            // then ends the walk over that list, so one request unloads at most one scene of that
            // name.
            Scene sc{s.handle, s.name, s.buildIndex};
            world()->UnloadSceneObjects(s.handle);
            sceneUnloaded.Invoke(sc);
            break;
        }
    }
    if (!pending_) return;
    Request r = *pending_;
    // Cleared before the load, so a LoadScene call made by a callback during it stays queued for
    // the next frame.
    pending_.reset();
    LoadSceneNow(r.name, r.mode);
}

bool SceneSystem::LoadSceneNow(const std::string& name, LoadSceneMode mode) {
    if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
        world()->log().Error("Scene name '" + name + "' is not a plain name");
        return false;
    }
    std::string file = AssetRoot(*world()) + "/scenes/" + name + ".json";
    std::string text;
    if (!ReadFile(file, text)) {
        world()->log().Error("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings or the AssetBundle has not been loaded. (" + file + ")");
        return false;
    }
    nlohmann::json doc;
    std::string err;
    if (!ParseJson(file, text, doc, err)) {
        world()->log().Error(err);
        return false;
    }
    return LoadSceneFromJson(name, doc, mode, buildList().IndexOf(name));
}

bool SceneSystem::LoadSceneFromJson(const std::string& name, const nlohmann::json& doc, LoadSceneMode mode,
                                    int buildIndex) {
    World& w = *world();
    World::Scope scope(&w);
    SceneLoader loader(w);
    SceneLoadResult r = loader.BuildScene("scenes/" + name + ".json", doc);
    // Nothing has been torn down yet, so a failed build leaves the old scenes loaded.
    if (!r.ok) {
        w.log().Error(r.error);
        return false;
    }
    // Taken before the teardown, since activeSceneChanged has to report the scene that was active
    // until now.
    Scene old = GetActiveScene();
    if (mode == LoadSceneMode::Single) {
        // Handles are collected first because the loop below unloads scenes and runs handlers
        // while it goes through them. Each one is looked up again, and a scene that is gone by
        // then is reported with index -1.
        std::vector<int> handles;
        for (const auto& s : w.scenes()) handles.push_back(s.handle);
        for (int h : handles) {
            SceneInfo* info = w.GetScene(h);
            Scene sc{h, info ? info->name : "", info ? info->buildIndex : -1};
            w.UnloadSceneObjects(h);
            sceneUnloaded.Invoke(sc);
        }
    }
    int handle = w.CreateScene(name, buildIndex);
    // Done before the commits, so creation callbacks that ask for the active scene get the new
    // one. An additive load leaves the active scene alone.
    if (mode == LoadSceneMode::Single) w.SetActiveScene(handle);
    loadingScene_ = handle;
    for (GameObject* root : r.roots) w.Commit(root, handle);
    // Back to 0 before the events, so sceneLoaded handlers no longer count as part of the load.
    loadingScene_ = 0;
    ++loadCount;
    Scene loaded{handle, name, buildIndex};
    sceneLoaded.Invoke(loaded, mode);
    if (mode == LoadSceneMode::Single) activeSceneChanged.Invoke(old, loaded);
    return true;
}

Scene SceneSystem::GetActiveScene() {
    SceneInfo* s = world()->GetScene(world()->activeScene());
    if (!s) return {};
    return {s->handle, s->name, s->buildIndex};
}

static SceneSystem& Current() { return World::Current()->System<SceneSystem>(); }
void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) { Current().LoadScene(name, mode); }
void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) { Current().LoadScene(buildIndex, mode); }
void SceneManager::UnloadSceneAsync(const std::string& name) { Current().UnloadScene(name); }
Scene SceneManager::GetActiveScene() { return Current().GetActiveScene(); }
int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(Current().buildList().scenes.size()); }
Event<Scene, LoadSceneMode>& SceneManager::sceneLoaded() { return Current().sceneLoaded; }
Event<Scene, Scene>& SceneManager::activeSceneChanged() { return Current().activeSceneChanged; }

}  // namespace kw
