// The display language and the three key-to-text tables built from the localisation table on the first
// look-up. As a scene component it follows the stored "language" every frame and offers buttons that
// switch the language for the run.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/core/Core.h"
#include "services/CSVLoader.h"

namespace kw {

class LocalisationSystem : public Behaviour {
    KW_COMPONENT(LocalisationSystem, Behaviour)
public:
    enum class Language { None = 0, English = 1, Chinese = 2, Russia = 3 };

    // The class-wide state, one per World.
    struct State {
        Language language = Language::None;
        std::unordered_map<std::string, std::string> localisedEN;
        std::unordered_map<std::string, std::string> localisedCH;
        std::unordered_map<std::string, std::string> localisedRU;
        CSVLoader csvLoader;
        bool isInit = false;
    };
    static State& state();
    static Language& language() { return state().language; }
    static const char* LanguageName(Language l);

    static void Init();
    static void UpdateDictionaries();
    static std::string GetLocalisedValue(const std::string& key);
    // Maps a stored "language" (0 Chinese, 1 English, 2 Russian) onto the current language; any other
    // value leaves it as it is and returns false.
    static bool ApplyStoredLanguage(int stored);

    void Update() override;
    void En();
    void CH();
    void Ru();
};

}  // namespace kw
