/*
 * Keeps a label's text and font size in step with the current language. Start finds the label,
 * records its original font size and applies the key; Update compares language names each frame
 * and applies the text again when they differ; ReSignText swaps the key at run time. Sizes are
 * always computed from the recorded original, so repeated changes do not compound.
 */
#include "services/TextLocaliserUI.h"

#include "platform/ui/UI.h"

namespace kw {

using Lang = LocalisationSystem::Language;

void TextLocaliserUI::Reflect(TypeBuilder<TextLocaliserUI>& t) {
    t.Field("textType", &TextLocaliserUI::textType);
    t.Field("localisedString", &TextLocaliserUI::localisedString);
    t.Field("addString", &TextLocaliserUI::addString);
    t.Method("ReSignText", &TextLocaliserUI::ReSignText);
}

std::optional<float> TextLocaliserUI::SizeFactor(TextType type, Lang lang, bool onLanguageChange) {
    if (lang == Lang::None) return std::nullopt;
    // Columns of the factor tables below: English, Chinese, Russia. None has already returned, so
    // the last branch can only mean Russia.
    int column = lang == Lang::English ? 0 : lang == Lang::Chinese ? 1 : 2;
    switch (type) {
        case TextType::Text: return 1.0f;
        case TextType::Button: return std::array<float, 3>{1.0f, 0.66f, 0.6f}[column];
        case TextType::More:
            if (column == 2) return onLanguageChange ? 1.1f : 0.6f;
            // The third entry only fills the array; column 2 has returned on the line above.
            return std::array<float, 3>{1.0f, 1.3f, 0.0f}[column];
        case TextType::UnlockBTN: return std::array<float, 3>{1.0f, 0.78f, 0.8f}[column];
        case TextType::SmallButton: return std::array<float, 3>{1.0f, 0.66f, 0.45f}[column];
        // From this kind on only Russia has a factor; an empty result tells the callers to leave
        // the font size alone.
        case TextType::SmallerText: return column == 2 ? std::optional<float>(0.72f) : std::nullopt;
        case TextType::MediumText: return column == 2 ? std::optional<float>(0.88f) : std::nullopt;
        case TextType::SmallestText: return column == 2 ? std::optional<float>(0.4f) : std::nullopt;
        case TextType::ExtraSmall: return column == 2 ? std::optional<float>(0.37f) : std::nullopt;
    }
    return std::nullopt;
}

bool TextLocaliserUI::FindTextField() {
    // Returning early matters: reading fontSize again would record an already scaled size as the
    // original.
    if (textField) return true;
    Text* label = GetComponent<Text>();
    if (!label) {
        Debug::LogError("TextLocaliserUI on " + gameObject()->name() + " has no text label on its object");
        return false;
    }
    textField = label;
    oldFontsize = label->fontSize;
    return true;
}

void TextLocaliserUI::SetSize(float factor) {
    // The cast drops the fraction: an original size of 30 with factor 0.66 gives 19.8, stored as
    // 19.
    textField->fontSize = static_cast<int>(static_cast<float>(oldFontsize) * factor);
}

void TextLocaliserUI::ShowText() {
    // The look-up comes before the language is read because the first look-up may load the tables
    // and set the language.
    std::string text = localisedString.value();
    Lang lang = LocalisationSystem::language();
    if (textType == TextType::UnlockBTN && (lang == Lang::English || lang == Lang::Chinese)) text += addString;
    textField->text = text;
}

void TextLocaliserUI::Start() {
    // Matches the name of Language::None, so once a language is set the first Update applies it
    // again with the language-change factors. A More label of size 20 in Russian thus goes from 12
    // (0.6) to 22 (1.1).
    language = "None";
    if (!FindTextField()) return;
    textField->text = localisedString.value();
    Lang lang = LocalisationSystem::language();
    if (lang == Lang::Chinese) {
        // ReSignText below replaces this size for kinds that have a Chinese factor. SmallerText
        // and the kinds after it have none, so for them 0.66 stays.
        SetSize(0.66f);
        textField->text = localisedString.value();
    } else if (lang == Lang::English) {
        SetSize(1.0f);
        textField->text = localisedString.value();
    }
    ReSignText(localisedString.key);
}

void TextLocaliserUI::Update() {
    const char* current = LocalisationSystem::LanguageName(LocalisationSystem::language());
    if (language == current) return;
    language = current;
    ApplyLanguageChange();
}

void TextLocaliserUI::ReSignText(const std::string& key) {
    localisedString = LocalisedString(key);
    if (!FindTextField()) return;
    Lang lang = LocalisationSystem::language();
    bool sizedKinds = textType == TextType::Button || textType == TextType::More || textType == TextType::UnlockBTN ||
                      textType == TextType::SmallButton;
    if (lang == Lang::None) {
        // These kinds keep their present text and size while no language is set; the new key is
        // already stored, and Update shows it once a language appears.
        if (sizedKinds) return;
        if (textType == TextType::Text) SetSize(1.0f);
        ShowText();  // the key itself
        return;
    }
    if (std::optional<float> f = SizeFactor(textType, lang, false)) SetSize(*f);
    ShowText();
    if (textType == TextType::SmallerText && lang == Lang::Russia) OffsetSmallerTextChild();
}

void TextLocaliserUI::ApplyLanguageChange() {
    Lang lang = LocalisationSystem::language();
    if (lang == Lang::None || !FindTextField()) return;
    // Plain Text has factor 1 in each language, so a change needs no resizing.
    if (textType != TextType::Text)
        if (std::optional<float> f = SizeFactor(textType, lang, true)) SetSize(*f);
    ShowText();
    if (textType == TextType::SmallerText && lang == Lang::Russia) OffsetSmallerTextChild();
}

void TextLocaliserUI::OffsetSmallerTextChild() {
    Transform* t = transform();
    Transform* parent = t->parent();
    if (t->childCount() == 0 || !parent) return;
    float y;
    if (parent->gameObject()->name() == "NewUnit(Clone)") y = 9.0f;
    else if (parent->gameObject()->name() == "UnitUpgrade(Clone)") y = 4.0f;
    else return;
    if (auto* rect = t->GetChild(0)->gameObject()->GetComponent<RectTransform>()) {
        // Only y is replaced, and by a fixed value rather than a shift, so running this again does
        // not move the child further.
        rect->SetAnchoredPosition({rect->anchoredPosition().x, y});
    }
}

}  // namespace kw
