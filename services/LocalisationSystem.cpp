/*
 * Answers text look-ups for the current language from per-World state shared by static functions
 * and scene components alike. The first look-up triggers the load, which fills the three tables
 * from the CSV and applies the stored language number. Later look-ups only read the tables, while
 * a component's Update keeps re-reading the stored number.
 */
#include "services/LocalisationSystem.h"

#include "platform/core/TypeBuilder.h"
#include "platform/prefs/PlayerPrefs.h"

namespace kw {

void LocalisationSystem::Reflect(TypeBuilder<LocalisationSystem>& t) {
    t.Method("En", &LocalisationSystem::En);
    t.Method("CH", &LocalisationSystem::CH);
    t.Method("Ru", &LocalisationSystem::Ru);
}

LocalisationSystem::State& LocalisationSystem::state() { return World::Current()->Static<State>(); }

const char* LocalisationSystem::LanguageName(Language l) {
    switch (l) {
        case Language::English: return "English";
        case Language::Chinese: return "Chinese";
        case Language::Russia: return "Russia";
        default: return "None";
    }
}

bool LocalisationSystem::ApplyStoredLanguage(int stored) {
    // The stored numbers are not the enum's own values, so a cast would go wrong: a stored 2 means
    // Russia here, but 2 in the enum is Chinese.
    switch (stored) {
        case 0: language() = Language::Chinese; return true;
        case 1: language() = Language::English; return true;
        case 2: language() = Language::Russia; return true;
        default: return false;
    }
}

void LocalisationSystem::Init() {
    State& s = state();
    s.csvLoader = CSVLoader();
    s.csvLoader.LoadCSV();
    // Copies the tables out of the loader, so it has to follow LoadCSV.
    UpdateDictionaries();
    s.isInit = true;
    int stored = PlayerPrefs::GetInt("language");
    if (!ApplyStoredLanguage(stored)) {
        // Labels would otherwise show raw keys for the whole run: the default language stands in, but
        // only while none is chosen.
        bool none = language() == Language::None;
        Debug::LogWarning("Stored language " + std::to_string(stored) + " is not 0, 1 or 2; showing " +
                          LanguageName(none ? Language::Chinese : language()));
        if (none) language() = Language::Chinese;
    }
}

void LocalisationSystem::UpdateDictionaries() {
    State& s = state();
    s.localisedEN = s.csvLoader.GetDictionaryValues("en");
    s.localisedCH = s.csvLoader.GetDictionaryValues("ch");
    s.localisedRU = s.csvLoader.GetDictionaryValues("ru");
}

std::string LocalisationSystem::GetLocalisedValue(const std::string& key) {
    State& s = state();
    // `s` refers to the same state Init fills, so the language and tables read below are already
    // the loaded ones.
    if (!s.isInit) Init();
    const std::unordered_map<std::string, std::string>* table = nullptr;
    switch (s.language) {
        case Language::English: table = &s.localisedEN; break;
        case Language::Chinese: table = &s.localisedCH; break;
        case Language::Russia: table = &s.localisedRU; break;
        default: return key;
    }
    auto it = table->find(key);
    // A key the table lacks gives an empty string, unlike the None case above, which hands back
    // the key.
    return it == table->end() ? std::string() : it->second;
}

void LocalisationSystem::Update() {
    // Out-of-range values leave the language alone (Init already reported them once).
    ApplyStoredLanguage(PlayerPrefs::GetInt("language"));
}

void LocalisationSystem::En() { language() = Language::English; }
void LocalisationSystem::CH() { language() = Language::Chinese; }
void LocalisationSystem::Ru() { language() = Language::Russia; }

}  // namespace kw
