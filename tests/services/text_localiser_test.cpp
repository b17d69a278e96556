/*
 * Checks the text and font size a label gets for its kind and the current language. The language
 * sits in LocalisationSystem state shared by the labels, so it is chosen after the world is made
 * and before the first Step. That step writes text and size; later steps act on a language change,
 * while ReSignText writes at once.
 */
#include <gtest/gtest.h>

#include "platform/ui/UI.h"
#include "services/LocalisationSystem.h"
#include "services/TextLocaliserUI.h"
#include "tests/harness/TestWorld.h"

using namespace kw;
using Kind = TextLocaliserUI::TextType;
using Lang = LocalisationSystem::Language;

namespace {

struct Label {
    Text* text;
    TextLocaliserUI* loc;
};

// A label laid out at size 100 (easy shares) showing the key "back".
Label MakeLabel(test::TestWorld& w, Kind kind, const std::string& key = "back", GameObject* parent = nullptr) {
    GameObject* go = w.Create("Label", parent);
    w.Add<RectTransform>(go);
    auto* text = w.Add<Text>(go);
    // With 100 as the base, expected sizes read as percentages: a share of 0.66 gives 66.
    text->fontSize = 100;
    text->text = "layout";
    auto* loc = w.Add<TextLocaliserUI>(go);
    loc->textType = kind;
    // These fields are filled in after the component is added, so they must be set before the
    // first Step, when the label is first checked.
    loc->localisedString = key;
    loc->addString = "+";
    return {text, loc};
}

void StartIn(test::TestWorld& w, Lang lang) {
    // The tables come first and the language second, so the value assigned here is the one in
    // force when the labels start.
    LocalisationSystem::GetLocalisedValue("");  // builds the tables
    LocalisationSystem::language() = lang;
    (void)w;
}

}  // namespace

TEST(TextLocaliserUI, FontSizeAfterTheFirstFrameByKindAndLanguage) {
    struct Case {
        Kind kind;
        int en, ch, ru;
    } cases[] = {
        {Kind::Text, 100, 100, 100},         {Kind::Button, 100, 66, 60},       {Kind::More, 100, 130, 110},
        {Kind::UnlockBTN, 100, 78, 80},      {Kind::SmallButton, 100, 66, 45},  {Kind::SmallerText, 100, 66, 72},
        {Kind::MediumText, 100, 66, 88},     {Kind::SmallestText, 100, 66, 40}, {Kind::ExtraSmall, 100, 66, 37},
    };
    for (const Case& c : cases) {
        for (auto [lang, size] : {std::pair{Lang::English, c.en}, std::pair{Lang::Chinese, c.ch}, std::pair{Lang::Russia, c.ru}}) {
            test::TestWorld w;
            StartIn(w, lang);
            Label l = MakeLabel(w, c.kind);
            w.Step();
            EXPECT_EQ(l.text->fontSize, size) << static_cast<int>(c.kind) << " in " << LocalisationSystem::LanguageName(lang);
            EXPECT_EQ(l.loc->language, LocalisationSystem::LanguageName(lang));
        }
    }
}

// Every label carries the suffix "+", but only UnlockBTN shows it, and only in English and
// Chinese; in Russian that kind shows the bare text.
TEST(TextLocaliserUI, TextsByLanguageWithTheUnlockSuffix) {
    struct Case {
        Kind kind;
        Lang lang;
        const char* shown;
    } cases[] = {
        {Kind::Text, Lang::English, "Back"},      {Kind::Text, Lang::Chinese, "返回"},
        {Kind::Text, Lang::Russia, "Назад"},      {Kind::UnlockBTN, Lang::English, "Back+"},
        {Kind::UnlockBTN, Lang::Chinese, "返回+"}, {Kind::UnlockBTN, Lang::Russia, "Назад"},
    };
    for (const Case& c : cases) {
        test::TestWorld w;
        StartIn(w, c.lang);
        Label l = MakeLabel(w, c.kind);
        w.Step();
        EXPECT_EQ(l.text->text, c.shown);
    }
}

TEST(TextLocaliserUI, ChangingLanguageAtRunTime) {
    test::TestWorld w;
    StartIn(w, Lang::Russia);
    Label medium = MakeLabel(w, Kind::MediumText);
    Label button = MakeLabel(w, Kind::Button);
    Label text = MakeLabel(w, Kind::Text);
    w.Step();
    EXPECT_EQ(medium.text->fontSize, 88);
    EXPECT_EQ(button.text->fontSize, 60);
    LocalisationSystem::language() = Lang::English;
    w.Step();
    EXPECT_EQ(medium.text->fontSize, 88);  // away from Russian the Russian size stays
    // Going from 60 back to 100 shows that the size is not worked out from the one last shown: a
    // full share of 60 would stay 60.
    EXPECT_EQ(button.text->fontSize, 100);
    EXPECT_EQ(text.text->fontSize, 100);
    EXPECT_EQ(medium.text->text, "Back");
    LocalisationSystem::language() = Lang::None;  // a change to None does nothing
    w.Step();
    // The label keeps its English text here and does not drop to the bare key "back", as one
    // started under None does.
    EXPECT_EQ(button.text->text, "Back");
}

TEST(TextLocaliserUI, ReSignTextAppliesAtOnceWhileADirectKeyWaitsForALanguageChange) {
    test::TestWorld w;
    StartIn(w, Lang::English);
    Label l = MakeLabel(w, Kind::More);
    w.Step();
    l.loc->ReSignText("options");
    EXPECT_EQ(l.text->text, "Options");
    // Writing the field alone goes unnoticed by the next step; the new key is picked up only when
    // the language changes below.
    l.loc->localisedString = "closemenu";
    w.Step();
    EXPECT_EQ(l.text->text, "Options");
    LocalisationSystem::language() = Lang::Russia;
    w.Step();
    EXPECT_EQ(l.text->text, "Закрыть");
    EXPECT_EQ(l.text->fontSize, 110);
    l.loc->ReSignText("closemenu");  // Russian More in ReSignText is 0.6
    // 0.6 of the original 100, not of the 110 now shown, which would give 66.
    EXPECT_EQ(l.text->fontSize, 60);
}

TEST(TextLocaliserUI, SmallerTextInRussianMovesTheFirstChildOfAUnitEntry) {
    struct Case {
        const char* parent;
        float y;
    } cases[] = {{"NewUnit(Clone)", 9}, {"UnitUpgrade(Clone)", 4}, {"Other", 33}};
    for (const Case& c : cases) {
        test::TestWorld w;
        StartIn(w, Lang::Russia);
        GameObject* parent = w.Create(c.parent);
        Label l = MakeLabel(w, Kind::SmallerText, "back", parent);
        GameObject* icon = w.Create("Icon", l.text->gameObject());
        auto* rect = w.Add<RectTransform>(icon);
        // Starts at a height that neither unit entry uses, so "Other" staying at 33 proves it was
        // not moved. The x of 5 must survive in all three cases.
        rect->SetAnchoredPosition({5, 33});
        w.Step();
        EXPECT_EQ(rect->anchoredPosition(), Vector2(5, c.y)) << c.parent;
    }
}

TEST(TextLocaliserUI, WithLanguageNoneLabelsShowTheirKeyAtTheSceneSize) {
    test::TestWorld w;
    // StartIn is not used because it would assign a language, and this case needs None at the
    // first step.
    LocalisationSystem::state().isInit = true;  // tables built, language left as None
    Label text = MakeLabel(w, Kind::Text);
    Label button = MakeLabel(w, Kind::Button);
    w.Step();
    EXPECT_EQ(text.text->text, "back");
    EXPECT_EQ(text.text->fontSize, 100);
    EXPECT_EQ(button.text->text, "back");  // shown once at start, then left alone
    EXPECT_EQ(button.text->fontSize, 100);
}

TEST(TextLocaliserUI, ALabelWithoutATextLogsAndStaysInert) {
    test::TestWorld w;
    StartIn(w, Lang::English);
    auto* loc = w.Add<TextLocaliserUI>(w.Create("Bare"));
    loc->localisedString = "back";
    // Two steps cover the first frame and an ordinary later one; ReSignText then has to cope with
    // the absent Text as well.
    w.Step(2);
    loc->ReSignText("options");
    EXPECT_TRUE(w.log().Contains("has no text label"));
}
