/*
 * Follows a text from the CSV table to the value shown: the loader cuts lines into fields and
 * builds one dictionary per language, the system picks a dictionary by the current language, and a
 * LocalisedString asks the system on each read. The loader tests mostly pass in CSV text directly,
 * while the system tests mostly use the shipped table. The first lookup builds the tables and
 * settles the language, so what is stored or set before it matters. That state belongs to a world,
 * which is why the cases start with a new one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/CSVLoader.h"
#include "services/LocalisationSystem.h"
#include "services/LocalisedString.h"
#include "tests/harness/TestWorld.h"

using namespace kw;
using Lang = LocalisationSystem::Language;

namespace {

// Puts the text straight into csvFile in place of LoadCSV, so no asset file is involved.
std::unordered_map<std::string, std::string> Column(const std::string& csv, const std::string& code) {
    CSVLoader loader;
    loader.csvFile = csv;
    return loader.GetDictionaryValues(code);
}

// An asset folder of its own, holding only a localisation table (or none).
struct TableFolder {
    // The folder has to outlive the world that reads from it, so declare it first; locals are
    // destroyed in reverse order.
    std::filesystem::path root;
    explicit TableFolder(const std::string& name, const std::string* csv) {
        // The process id keeps test runs going on at the same time out of each other's folders.
        root = std::filesystem::temp_directory_path() / ("kw_loc_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "resources");
        // Binary mode writes the line ends unchanged, and the temporary stream closes at the end
        // of the statement, so the file is complete before a world opens it. A null csv leaves the
        // resources folder empty.
        if (csv) std::ofstream(root / "resources" / "localisation.csv", std::ios::binary) << *csv;
    }
    ~TableFolder() { std::filesystem::remove_all(root); }
    test::TestWorldOptions options() const {
        test::TestWorldOptions o;
        o.assetRoot = root.string();
        return o;
    }
};

// A column is found by a title that contains the language code. "Key" contains none of the three
// codes, so it cannot be taken for a language.
const std::string kHeader = "\"Key\",\"English en\",\"Chinese ch\",\"Russian ru\"\n";

}  // namespace

// A comma cuts only outside quotes, and empty fields count: "k,," gives three fields, the last two
// empty.
TEST(CSVLoader, FieldsAreCutOutsideQuotesAndTrimmed) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"k,\"one, two, three\",x", {"k", "one, two, three", "x"}},
        {"k,  \"  padded\"  ,x", {"k", "padded\"  ", "x"}},       // leading blanks and quotes go, trailing blanks stay
        {"k,\"say \"\"hi\"\"\",x", {"k", "say \"\"hi", "x"}},     // doubled quotes inside stay, trailing quotes go
        {"k,,", {"k", "", ""}},
        {"single", {"single"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CSVLoader::SplitFields(c.line), c.fields) << c.line;
}

TEST(CSVLoader, ColumnsEntriesAndRepeats) {
    std::string csv = kHeader +
                      "hello,\"Hello, friend\",\"你好\",\"Привет\"\n"
                      "hello,\"Second\",\"二\",\"Два\"\n"
                      "short,\"only english\"\n"
                      "\n";
    auto en = Column(csv, "en");
    auto ch = Column(csv, "ch");
    auto ru = Column(csv, "ru");
    EXPECT_EQ(en.at("hello"), "Hello, friend");  // the first line of a repeated key wins
    EXPECT_EQ(ch.at("hello"), "你好");
    EXPECT_EQ(ru.at("hello"), "Привет");
    EXPECT_EQ(en.at("short"), "only english");  // too few fields for the other columns
    EXPECT_FALSE(ch.count("short"));
    EXPECT_FALSE(ru.count("short"));
    EXPECT_FALSE(en.count(""));  // the final line feed adds no entry
    // The header is read as an entry too.
    EXPECT_EQ(en.at("Key"), "English en");
    EXPECT_EQ(ru.at("Key"), "Russian ru");
}

// Russian is the last column, where a carriage return left in place would stick to the text: the
// unquoted row would give "c" plus the return. English, in the middle, serves as the comparison.
TEST(CSVLoader, CarriageReturnLineEndsAreDropped) {
    std::string csv = "\"Key\",\"en\",\"ch\",\"ru\"\r\nhello,\"Hi\",\"嗨\",\"Привет\"\r\nplain,a,b,c\r\n";
    auto ru = Column(csv, "ru");
    auto en = Column(csv, "en");
    EXPECT_EQ(ru.at("hello"), "Привет");
    EXPECT_EQ(ru.at("plain"), "c");
    EXPECT_EQ(en.at("hello"), "Hi");
}

// The first title that contains the code wins, even over a later exact match, so the English text
// of hello comes out as its own key and not as Hi.
TEST(CSVLoader, KeyTitleContainingACodeTakesThatColumn) {
    // The key column's title "Tokens" holds "en", so the key column becomes the English column.
    std::string csv = "\"Tokens\",\"en\",\"ch\",\"ru\"\nhello,Hi,嗨,Привет\n";
    EXPECT_EQ(Column(csv, "en").at("hello"), "hello");
}

// The loader needs no world for this text; the world is there to catch the log line.
TEST(CSVLoader, MissingLanguageColumnGivesAnEmptyTableAndALogLine) {
    test::TestWorld w;
    auto ru = Column("\"Key\",\"en\",\"ch\"\nhello,Hi,嗨\n", "ru");
    EXPECT_TRUE(ru.empty());
    EXPECT_TRUE(w.log().Contains("no column for \"ru\""));
}

TEST(Localisation, ShippedTableHasEveryLanguageForEveryKey) {
    test::TestWorld w;
    CSVLoader loader;
    loader.LoadCSV();
    ASSERT_TRUE(loader.csvLoaded);
    auto en = loader.GetDictionaryValues("en");
    auto ch = loader.GetDictionaryValues("ch");
    auto ru = loader.GetDictionaryValues("ru");
    // Keys that must exist in all three languages; the loops add tutorial1 to tutorial11 and task1
    // to task12.
    std::vector<std::string> required = {"Nextstep", "begin", "neighbor", "baby", "3minutes", "5minutes",
                                         "8minutes", "notime"};
    for (int i = 1; i <= 11; ++i) required.push_back("tutorial" + std::to_string(i));
    for (int i = 1; i <= 12; ++i) required.push_back("task" + std::to_string(i));
    for (const auto& k : required) {
        EXPECT_TRUE(en.count(k)) << k;
        EXPECT_TRUE(ch.count(k)) << k;
        EXPECT_TRUE(ru.count(k)) << k;
    }
    // English is the reference here: each of its keys must have a text in the other two languages
    // as well.
    for (const auto& [k, v] : en) {
        EXPECT_FALSE(v.empty()) << k;
        EXPECT_TRUE(ch.count(k) && !ch.at(k).empty()) << k;
        EXPECT_TRUE(ru.count(k) && !ru.at(k).empty()) << k;
        EXPECT_EQ(v.find('\r'), std::string::npos) << k;
    }
}

// Stored 0, 1 and 2 stand for Chinese, English and Russian; with no language chosen yet, an absent
// or out-of-range value gives Chinese.
TEST(Localisation, StoredLanguageChoosesTheTableOnFirstLookup) {
    struct Case {
        bool stored;
        int value;
        Lang expected;
        const char* text;
    } cases[] = {
        {false, 0, Lang::Chinese, "下一步"},
        {true, 0, Lang::Chinese, "下一步"},
        {true, 1, Lang::English, "Next"},
        {true, 2, Lang::Russia, "Далее"},
        {true, 5, Lang::Chinese, "下一步"},   // out of range: logged, the default language
        {true, -1, Lang::Chinese, "下一步"},
    };
    for (const Case& c : cases) {
        test::TestWorld w;
        if (c.stored) w.store().SetInt("language", c.value);
        // The language is still None here because only the lookup on the next line settles it, so
        // the order of these checks matters.
        EXPECT_EQ(LocalisationSystem::language(), Lang::None);
        EXPECT_EQ(LocalisedString("Nextstep").value(), c.text) << c.value;
        EXPECT_EQ(LocalisationSystem::language(), c.expected) << c.value;
        // A log line is expected only for a stored value outside the range; an absent one falls
        // back silently.
        EXPECT_EQ(w.log().Contains("is not 0, 1 or 2"), c.stored && (c.value < 0 || c.value > 2));
    }
}

TEST(Localisation, AnOutOfRangeStoredLanguageKeepsAChosenOne) {
    test::TestWorld w;
    w.store().SetInt("language", 7);
    // The accessor returns a reference, so this assignment sets the language before the first
    // lookup. The Chinese default replaces only None, so the bad stored value leaves English in
    // place.
    LocalisationSystem::language() = Lang::English;
    EXPECT_EQ(LocalisedString("Nextstep").value(), "Next");
    EXPECT_EQ(LocalisationSystem::language(), Lang::English);
    EXPECT_TRUE(w.log().Contains("is not 0, 1 or 2; showing English"));
}

// The store holds a string where a number is expected; even though it spells a language, the
// Chinese default applies.
TEST(Localisation, WrongTypeUnderLanguageReadsAsAbsent) {
    test::TestWorld w;
    w.store().SetString("language", "English");
    EXPECT_EQ(LocalisationSystem::GetLocalisedValue("back"), "返回");
}

TEST(Localisation, MissingKeyIsEmptyAndNoneReturnsTheKey) {
    test::TestWorld w;
    // This lookup has to come first: it runs the start-up mapping, which would otherwise replace
    // the None set on the next line with the default language.
    EXPECT_EQ(LocalisationSystem::GetLocalisedValue("no such key"), "");
    LocalisationSystem::language() = Lang::None;
    EXPECT_EQ(LocalisationSystem::GetLocalisedValue("no such key"), "no such key");
    // Built while the language is None, yet it later gives the Russian text, because it holds the
    // key and not a translated value.
    LocalisedString s = std::string("back");
    LocalisationSystem::language() = Lang::Russia;
    EXPECT_EQ(s.value(), "Назад");  // read afresh on every access
}

// The stored language is read once, at the first lookup. Once the second world exists, the static
// state answers for that world, which has not been set up yet.
TEST(Localisation, TablesAreBuiltOnceAndKeptPerWorld) {
    test::TestWorld a;
    a.store().SetInt("language", 1);
    EXPECT_EQ(LocalisationSystem::GetLocalisedValue("back"), "Back");
    EXPECT_TRUE(LocalisationSystem::state().isInit);
    // A later change of the stored value does not re-run the start-up mapping.
    a.store().SetInt("language", 2);
    EXPECT_EQ(LocalisationSystem::GetLocalisedValue("back"), "Back");
    test::TestWorld b;  // a second peer starts from scratch
    EXPECT_FALSE(LocalisationSystem::state().isInit);
}

// The language is settled even without a table, so a missing file costs the texts but not the
// choice of language.
TEST(Localisation, MissingTableLogsAndEveryTextIsEmpty) {
    TableFolder folder("missing", nullptr);
    test::TestWorld w(test::MakeRegistry<>(), folder.options());
    EXPECT_EQ(LocalisationSystem::GetLocalisedValue("back"), "");
    EXPECT_TRUE(w.log().Contains("\"localisation\" is missing"));
    EXPECT_EQ(LocalisationSystem::language(), Lang::Chinese);
}

// With the component in the world, a stored value of 0, 1 or 2 is applied again at each step. En
// and CH change the language at once but leave the store as it is, so their choice lasts only
// until a step finds a valid stored value.
TEST(Localisation, ComponentFollowsTheStoreEveryFrameAndButtonsHoldUntilThen) {
    test::TestWorld w;
    auto* sys = w.Add<LocalisationSystem>(w.Create("Localisation"));
    w.store().SetInt("language", 2);
    w.Step();
    EXPECT_EQ(LocalisationSystem::language(), Lang::Russia);
    sys->En();
    EXPECT_EQ(LocalisationSystem::language(), Lang::English);
    w.Step();
    EXPECT_EQ(LocalisationSystem::language(), Lang::Russia);  // the store wins at the next frame
    w.store().SetInt("language", 7);
    sys->CH();
    w.Step();
    EXPECT_EQ(LocalisationSystem::language(), Lang::Chinese);  // out of range leaves it alone
}
