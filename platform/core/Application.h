// Application services as the game sees them: quit, open URL, target frame rate, network reachability,
// screen size, platform and the command line. Headless, the requests are recorded.
#pragma once

#include <string>
#include <vector>

namespace kw {

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };
enum class RuntimePlatform { Desktop, Mobile };

struct AppState {
    bool quitRequested = false;
    std::vector<std::string> openedUrls;
    int targetFrameRate = -1;
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    int screenWidth = 1920;
    int screenHeight = 1080;
    RuntimePlatform platform = RuntimePlatform::Desktop;
    bool isEditor = false;
    std::vector<std::string> commandLine;
    std::string persistentDataPath;
};

namespace Application {
void Quit();
void OpenURL(const std::string& url);
int targetFrameRate();
void SetTargetFrameRate(int fps);
NetworkReachability internetReachability();
RuntimePlatform platform();
bool isMobilePlatform();
const std::vector<std::string>& GetCommandLineArgs();
}  // namespace Application

namespace Screen {
int width();
int height();
}  // namespace Screen

}  // namespace kw
