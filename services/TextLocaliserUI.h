// Sits on a UI text label: shows the text of its key in the current language, scales the label's font
// size by language and text kind, and applies itself again whenever the language changes.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Core.h"
#include "services/LocalisationSystem.h"
#include "services/LocalisedString.h"

namespace kw {

class Text;

class TextLocaliserUI : public Behaviour {
    KW_COMPONENT(TextLocaliserUI, Behaviour)
public:
    enum class TextType {
        Text = 0,
        Button = 1,
        More = 2,
        UnlockBTN = 3,
        SmallButton = 4,
        SmallerText = 5,
        MediumText = 6,
        SmallestText = 7,
        ExtraSmall = 8,
    };

    std::string language;
    TextType textType = TextType::Text;
    Handle<Text> textField;
    LocalisedString localisedString;
    int oldFontsize = 0;
    std::string addString;

    void Start() override;
    void Update() override;
    void ReSignText(const std::string& key);

    // The share of the scene's font size a kind takes in a language; none where the size is kept.
    // `onLanguageChange` selects the factor of a change of language, which differs for More in Russian.
    static std::optional<float> SizeFactor(TextType type, LocalisationSystem::Language lang, bool onLanguageChange);

private:
    bool FindTextField();
    void SetSize(float factor);
    void ShowText();
    void ApplyLanguageChange();
    void OffsetSmallerTextChild();
};

}  // namespace kw
