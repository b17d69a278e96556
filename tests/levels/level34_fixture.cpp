/*
 * Takes a match from the menu to released players, then drives it and reads its results inside the
 * World of whichever peer is asked. Start has to succeed before the other calls, because the
 * readers use LevelManager's instance without a null check. Task play acts on one peer but asks
 * the server whether it is finished, while log waits need every peer to agree.
 */
#include "tests/levels/level34_fixture.h"

#include "online/TaskItem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneLoader.h"
#include "platform/scene/SceneManager.h"

namespace kw::test {

LevelMatch::LevelMatch(std::string s, std::vector<std::string> characters, bool shipped)
    : m(std::move(characters)), scene(std::move(s)), shipped_(shipped) {
    if (shipped_) m.level = scene;
}

// The frame limit applies to each of the two waits separately, so 900 allows up to 1800 frames in
// all. A test scene skips LoadLevel: each peer loads the JSON itself before the host starts.
bool LevelMatch::Start(int maxFrames) {
    m.LoadMenu();
    for (int i = 0; i < m.peers(); ++i) m.On(i, [] { PlayerPrefs::SetInt("language", 1); });
    m.MakeLobby();
    m.StartServer();
    if (shipped_) {
        m.LoadLevel();
        m.StartHost();
        for (int i = 1; i < m.peers(); ++i) m.StartClient(i);
        return m.StepUntilAll(static_cast<size_t>(m.peers()), maxFrames) && m.StepUntilReleased(maxFrames);
    }
    std::string file = std::string(KW_TEST_SOURCE_DIR) + "/levels/scenes/" + scene + ".json";
    std::string text;
    if (!ReadFile(file, text)) return false;
    // Exceptions are off, so malformed JSON comes back as a discarded value and Start returns
    // false.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return false;
    // Runs once on the single document all peers load, so their scenes cannot differ.
    if (edit) edit(doc);
    for (int i = 0; i < m.peers(); ++i)
        if (!m.On(i, [&] { return m.mp.peer(i).scenes().LoadSceneFromJson(scene, doc, LoadSceneMode::Single, -1); }))
            return false;
    m.mp.Step();
    m.StartHost();
    for (int i = 1; i < m.peers(); ++i) m.StartClient(i);
    if (!m.StepUntilAll(static_cast<size_t>(m.peers()), maxFrames)) return false;
    return m.StepUntilReleased(maxFrames);
}

std::string LevelMatch::EndText(int i) {
    return On(i, [] {
        Text* t = LevelManager::instance()->endScreenText.get();
        return t ? t->text : std::string("<no end text>");
    });
}

bool LevelMatch::EscapeMenuShown(int i) {
    return On(i, [] {
        GameObject* canvas = LevelManager::instance()->levelCanvas.get();
        Transform* menu = canvas ? canvas->transform()->Find("EscapeMenu") : nullptr;
        // An inactive parent also counts as not shown.
        return menu && menu->gameObject()->activeInHierarchy();
    });
}

void HoldFirstLitTask(OnlineMatch& m, int i, bool elder) {
    m.On(i, [&] {
        for (const auto& e : GameManager::taskObjects()) {
            TaskItem* item = e.value ? e.value->GetComponent<TaskItem>() : nullptr;
            GameObject* beam = item ? item->LightBeam() : nullptr;
            // Skips items of the other role and those whose beam is missing or off; if none is
            // left, nothing is held this frame.
            if (!item || item->IsVorlaTaskObject() != elder || !beam || !beam->activeSelf()) continue;
            GameManager::FindLocalPlayer()->PTC()->HandleTaskObject(e.key);
            break;
        }
    });
}

bool LevelMatch::PlayTasks(int i, bool elder, const std::function<bool()>& done, int maxFrames) {
    for (int frame = 0; frame < maxFrames; ++frame) {
        // Asked before each hold, so a condition already met returns without touching a task.
        if (On(0, done)) return true;
        HoldFirstLitTask(m, i, elder);
        m.mp.Step(1);
    }
    return false;
}

std::string LevelMatch::Errors(int i) {
    std::string out;
    for (const LogLine& l : m.log(i).lines())
        if (l.level == LogLevel::Error) out += l.text + "\n";
    return out;
}

bool LevelMatch::StepUntilLogged(const std::string& text, int maxFrames, int times) {
    return m.mp.StepUntil(
        [&] {
            for (int i = 0; i < m.peers(); ++i)
                if (m.log(i).Count(text) < times) return false;
            return true;
        },
        maxFrames);
}

}  // namespace kw::test
