// Scene loading by name or build index. A load requested during a frame is applied at the start of the
// next frame: the old scene is torn down (disable and destroy callbacks), the new one comes up (creation
// and enable callbacks), then the scene-loaded and active-scene-changed events run.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/World.h"

namespace kw {

enum class LoadSceneMode { Single, Additive };

struct Scene {
    int handle = 0;
    std::string name;
    int buildIndex = -1;
    bool IsValid() const { return handle != 0; }
    bool operator==(const Scene& o) const { return handle == o.handle; }
};

// The build list (assets/build.json): scene names by index, and the build settings.
struct BuildList {
    std::vector<std::string> scenes;
    nlohmann::json settings = nlohmann::json::object();
    bool loaded = false;
    std::string error;
    int IndexOf(const std::string& name) const;
};

class SceneSystem : public WorldSystem {
public:
    int order() const override { return -100; }
    void OnFrameBegin() override;

    const BuildList& buildList();
    void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    void UnloadScene(const std::string& name);
    // Loads at once (start-up and tests); false with a log line when the scene cannot be loaded.
    bool LoadSceneNow(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    bool LoadSceneFromJson(const std::string& name, const nlohmann::json& doc,
                           LoadSceneMode mode = LoadSceneMode::Single, int buildIndex = -1);
    Scene GetActiveScene();
    bool hasPendingLoad() const { return pending_.has_value(); }
    // Handle of the scene whose objects are coming live right now (creation callbacks of a load), else 0.
    int loadingScene() const { return loadingScene_; }

    Event<Scene, LoadSceneMode> sceneLoaded;
    Event<Scene, Scene> activeSceneChanged;
    Event<Scene> sceneUnloaded;
    int loadCount = 0;

private:
    struct Request {
        std::string name;
        LoadSceneMode mode;
    };
    std::optional<Request> pending_;
    std::vector<std::string> unloads_;
    BuildList build_;
    int loadingScene_ = 0;
};

// Engine-style calls through the current World.
namespace SceneManager {
void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
void UnloadSceneAsync(const std::string& name);
Scene GetActiveScene();
int sceneCountInBuildSettings();
Event<Scene, LoadSceneMode>& sceneLoaded();
Event<Scene, Scene>& activeSceneChanged();
}  // namespace SceneManager

}  // namespace kw
