// The language table against the project's own table (RCDATA 111 of this program, from content/)
// and small tables written to temporary files: selection, fallback to the key, attributes that
// hold "<" and ">", and code-page conversion.
#include "Utils/LanguageTable.h"
#include "MainLogCount.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace
{
const uint16_t kTableResource = 111;

// The UTF-8 text as a translation is returned.
std::string Ansi(const char* utf8)
{
    // The expected text takes the same conversion as the table's, so the comparisons hold on any
    // system code page, including one without these letters.
    return Utf8ToCodePage(utf8, GetLanguageCodePage());
}

bool Translates(const std::string& key)
{
    std::string text;
    return TranslateString(key, text);
}

// Loads a table written to a file of the folder, then selects its language "xx" and the block.
void LoadTableFile(const CTempFolder& folder, const std::string& table, const std::string& block)
{
    // A fatal assertion here leaves only this helper; the calling test continues and then fails at
    // its own checks.
    ASSERT_TRUE(folder.Write("Languages.xml", table));
    ASSERT_TRUE(LoadLanguageTable(folder.File("Languages.xml"), kTableResource));
    ASSERT_TRUE(SelectLanguage("xx"));
    SelectTextBlock(block);
}
} // namespace

class LanguageTable : public testing::Test
{
protected:
    // The empty file name goes straight to the resource. Language and block are state shared by
    // the whole program, so the table is loaded anew for each test and no selection of an earlier
    // one remains.
    void SetUp() override { ASSERT_TRUE(LoadLanguageTable("", kTableResource)); }
};

TEST_F(LanguageTable, StartsWithTheFirstLanguageAndBlock)
{
    std::string text;
    EXPECT_TRUE(TranslateString("Music volume", text)); // first block: the shell's dialog
    EXPECT_EQ("Music volume", text);
}

TEST_F(LanguageTable, SelectedLanguageAndBlockTranslate)
{
    ASSERT_TRUE(SelectLanguage("ru"));
    SelectTextBlock("Screensaver");
    EXPECT_EQ(Ansi(u8"Выход"), Translate("Exit"));
    EXPECT_NE("Exit", Translate("Exit"));

    EXPECT_FALSE(SelectLanguage("pl")); // not in the table: Russian stays
    EXPECT_EQ(Ansi(u8"Ошибка!"), Translate("Error!"));
    EXPECT_FALSE(SelectLanguage("RU")); // tags match byte for byte
    ASSERT_TRUE(SelectLanguage("en"));
    EXPECT_EQ("Error!", Translate("Error!"));
}

TEST_F(LanguageTable, MissingTextBlockKeepsTheCurrentOne)
{
    SelectTextBlock("Screensaver");
    SelectTextBlock("No such block");
    // "Loading..." is in the Screensaver block and not in the first one, so finding it shows that
    // the unknown name neither cleared the block nor went back to the first.
    EXPECT_TRUE(Translates("Loading..."));
}

TEST_F(LanguageTable, KeyMissingFromTheBlockIsItsOwnTextAndLoggedOnce)
{
    const std::string message = "Can't translate string \"Loading...\"\n";
    // The main log collects the messages of all tests, so only the difference from this count
    // belongs to this one.
    const size_t before = CountInMainLog(message);
    ASSERT_TRUE(SelectLanguage("ru"));
    EXPECT_EQ("Loading...", Translate("Loading...")); // it lives in the other block
    EXPECT_EQ(before + 1, CountInMainLog(message));

    SelectTextBlock("Screensaver");
    EXPECT_EQ(Ansi(u8"Загрузка..."), Translate("Loading..."));
    // Changing one letter's case makes it another key. It falls back to itself, and the message
    // counted here, which quotes "Loading...", is not logged again.
    EXPECT_EQ("loading...", Translate("loading...")); // keys match byte for byte
    EXPECT_EQ(before + 1, CountInMainLog(message));
}

// Here the key is in the block but has no Russian text. The caller gets false and the key as with
// an unknown key, but this gap in the table is not logged.
TEST_F(LanguageTable, VarWithoutTheLanguageIsItsKeyWithoutALogLine)
{
    ASSERT_TRUE(SelectLanguage("ru"));
    const std::string message = "Can't translate string \"More screensavers...\"";
    const size_t before = CountInMainLog(message);
    std::string text;
    EXPECT_FALSE(TranslateString("More screensavers...", text));
    EXPECT_EQ("More screensavers...", text);
    EXPECT_EQ(before, CountInMainLog(message));
}

TEST_F(LanguageTable, AttributesMayHoldAngleBrackets)
{
    ASSERT_TRUE(SelectLanguage("ru"));
    EXPECT_EQ(Ansi(u8"<< Удалить"), Translate("<< Remove"));
    EXPECT_EQ(Ansi(u8"Добавить >>"), Translate("Add >>"));
}

TEST(LanguageTableFile, ExistingFileIsUsedAndAMissingOneFallsBackToTheResource)
{
    CTempFolder folder;
    LoadTableFile(folder,
                  "<Root><Languages><Language Tag=\"xx\"/></Languages>"
                  "<TextBlock Tag=\"File block\"><Var Tag=\"Key\">"
                  "<String Lang=\"xx\" Text=\"first\"/><String Lang=\"xx\" Text=\"last\"/>"
                  "</Var></TextBlock></Root>",
                  "File block");
    EXPECT_EQ("last", Translate("Key")); // of several Strings of a language the last counts

    EXPECT_TRUE(LoadLanguageTable(folder.File("missing.xml"), kTableResource));
    // The file's table knew only "xx", so selecting "ru" shows that the resource was read and the
    // earlier table is gone.
    ASSERT_TRUE(SelectLanguage("ru"));
    SelectTextBlock("Screensaver");
    EXPECT_EQ(Ansi(u8"Выход"), Translate("Exit"));
}

TEST(LanguageTableFile, LineEndsAreReadAsLineFeeds)
{
    CTempFolder folder;
    LoadTableFile(folder,
                  "<Root>\r\n<Languages><Language Tag=\"xx\"/></Languages>\r<TextBlock Tag=\"B\">"
                  "<Var Tag=\"Two\"><String Lang=\"xx\" Text=\"one\r\ntwo\"/></Var>"
                  "<Var Tag=\"Cr\"><String Lang=\"xx\" Text=\"one\rtwo\"/></Var></TextBlock></Root>",
                  "B");
    // CR LF becomes a single line feed, and so does the lone CR below. Both stay line feeds in the
    // attribute and do not turn into blanks.
    EXPECT_EQ("one\ntwo", Translate("Two"));
    EXPECT_EQ("one\ntwo", Translate("Cr"));
}

TEST(LanguageTableFile, AFileNestedTooDeepIsLoggedAndTheResourceRead)
{
    CTempFolder folder;
    std::string text = "<Root><Languages><Language Tag=\"deep\"/></Languages>\n";
    // The elements are opened and not closed, but the depth limit of 256 is reached long before
    // the end of the text, so it is the depth that is reported. They stand on row 2 because the
    // first line ends with a line feed.
    for (int i = 0; i < 20000; ++i)
        text += "<TextBlock>";
    ASSERT_TRUE(folder.Write("Languages.xml", text));
    const std::string message =
        "Error: \"" + folder.File("Languages.xml") + "\" nests elements deeper than 256 levels at row 2; it is not read.\n";
    const size_t before = CountInMainLog(message);
    ASSERT_TRUE(LoadLanguageTable(folder.File("Languages.xml"), kTableResource));
    EXPECT_EQ(before + 1, CountInMainLog(message));
    // The language "deep" stands before the nested part, so it would be selectable if anything
    // read up to there had been kept.
    EXPECT_FALSE(SelectLanguage("deep"));
    EXPECT_TRUE(SelectLanguage("ru"));
}

TEST(LanguageTableFile, TableWithoutLanguagesLeavesNoCurrentLanguage)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("NoLanguages.xml", "<Root><TextBlock Tag=\"Screensaver\"/></Root>"));
    // Resource 999 does not exist, so the load has nothing to fall back on when the file names no
    // language.
    EXPECT_FALSE(LoadLanguageTable(folder.File("NoLanguages.xml"), 999));
    EXPECT_FALSE(LoadLanguageTable("", 999)); // no such resource

    const std::string message = "Can't translate string \"Exit\"";
    const size_t before = CountInMainLog(message);
    std::string text;
    EXPECT_FALSE(TranslateString("Exit", text)); // silently the key
    EXPECT_EQ("Exit", text);
    EXPECT_EQ(before, CountInMainLog(message));
    EXPECT_FALSE(SelectLanguage("xyz"));
}

struct ConversionCase
{
    const char* utf8;
    uint32_t codePage;
    std::string converted;
};

TEST(LanguageTableText, ConvertsUtf8ToTheCodePage)
{
    // The expected "Gr\xFC\xDF" and "e" are two literals because a hexadecimal escape takes every
    // hex digit that follows: "\xDFe" would be read as one character.
    const ConversionCase cases[] = {
        {u8"Выход", 1251, "\xC2\xFB\xF5\xEE\xE4"},
        {u8"Выход", 1252, "?????"}, // the code page's default character
        {u8"Gr\u00FC\u00DFe", 1252,
         "Gr\xFC\xDF"
         "e"},
        {"", 1251, ""},
    };
    for (const ConversionCase& test : cases)
        EXPECT_EQ(test.converted, Utf8ToCodePage(test.utf8, test.codePage)) << test.utf8;

    const std::string longText(10000, 'x'); // no length limit
    EXPECT_EQ(longText, Utf8ToCodePage(longText, 1251));
    EXPECT_EQ("plain", AnsiToUtf8("plain"));
}

namespace
{
// Returns at most 255 characters; a longer window text is cut and still ends with a zero.
std::string TextOf(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// STATIC is a class of the system and needs no registration. The windows are not given WS_VISIBLE,
// so nothing appears on the screen.
HWND MakeWindow(const char* text, HWND parent = nullptr)
{
    return CreateWindowExA(0, "STATIC", text, parent ? WS_CHILD : WS_POPUP, 0, 0, 50, 20, parent, nullptr, nullptr,
                           nullptr);
}
} // namespace

TEST_F(LanguageTable, WindowAndItsDirectChildrenGetTheirTranslations)
{
    ASSERT_TRUE(SelectLanguage("de"));
    EXPECT_EQ("de", GetLanguageTag());
    SelectTextBlock("Screensaver Settings Dialog");
    const HWND dialog = MakeWindow("Cancel");
    ASSERT_TRUE(dialog);
    const HWND label = MakeWindow("Music:", dialog);
    const HWND unknown = MakeWindow("No such text", dialog);
    const HWND empty = MakeWindow("", dialog);
    // A child of the label and not of the dialog, one level deeper than TranslateWindowText goes.
    // Its key stays as it is.
    const HWND grandchild = MakeWindow("Language:", label);
    const HWND last = MakeWindow("Sounds:", dialog);

    // The window's current text serves as the key. The unknown and the empty child keep their
    // texts and must not keep the remaining children from being translated.
    TranslateWindowText(dialog);
    EXPECT_EQ("Abbrechen", TextOf(dialog));
    EXPECT_EQ("Musik:", TextOf(label));
    EXPECT_EQ("No such text", TextOf(unknown));
    EXPECT_EQ("", TextOf(empty));
    EXPECT_EQ("Language:", TextOf(grandchild)) << "only the direct children";
    EXPECT_EQ(Ansi(u8"Klänge:"), TextOf(last));

    ASSERT_TRUE(SelectLanguage("en")); // English texts are their keys; translated ones are no keys
    TranslateWindowText(dialog);
    // "Abbrechen" is not a key, so the German text stays. A window can change its language only
    // after its key texts are set again.
    EXPECT_EQ("Abbrechen", TextOf(dialog));
    EXPECT_EQ("en", GetLanguageTag());
    // Destroys the children and the grandchild along with the dialog.
    DestroyWindow(dialog);
}
