// Playlist text and M3U files against real files in a temporary folder.
#include "Sound/Playlist.h"
#include "Utils/Registry.h"

#include "CrossProgram.h"
#include "CurrentDirectory.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace
{

// Runs the playlist functions on real files laid out afresh for each test, and compares both the
// returned flag and the collected entries with what each row of a table expects. Text goes
// straight to ResolvePlaylistEntries together with a folder, while M3U content is first written to
// disk and read through LoadM3UPlaylist. The last test instead takes its text from the registry
// and writes the resolved entries to a file, for another program to compare.
class PlaylistTest : public testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running on a half-built folder. song.ogg
    // exists only under lists and a.ogg only at the top, so a relative name shows which folder it
    // was found in.
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.Write("a.ogg", "a"));
        ASSERT_TRUE(m_Folder.Write("b.mp3", "b"));
        ASSERT_TRUE(m_Folder.Write("caf\xE9.ogg", "c")); // a name in the ANSI code page
        std::filesystem::create_directories(m_Folder.File("lists"));
        std::filesystem::create_directories(m_Folder.File("music"));
        ASSERT_TRUE(m_Folder.Write("lists\\song.ogg", "s"));
        ASSERT_TRUE(m_Folder.Write("music\\c.wav", "c"));
    }

    std::string Path(const std::string& name) const { return m_Folder.File(name); }

    CTempFolder m_Folder;
};

} // namespace

TEST_F(PlaylistTest, KeepsLinesThatNameExistingThings)
{
    const std::string lists = Path("lists") + "\\";
    // The name alone has 304 characters, past the 260 of MAX_PATH. No such file is created.
    const std::string longName = Path(std::string(300, 'x') + ".ogg");
    struct Case
    {
        const char* what;
        std::string folder, text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"absolute lines in order, comment and empty line skipped",
         "",
         Path("a.ogg") + "\n#comment\n\n" + Path("b.mp3") + "\n",
         {Path("a.ogg"), Path("b.mp3")}},
        {"relative line found in the folder", lists, "song.ogg\n", {lists + "song.ogg"}},
        {"relative line found only in the current folder keeps its full path",
         lists,
         "a.ogg\n",
         {Path("a.ogg")}},
        {"absolute line beside a folder", lists, Path("b.mp3"), {Path("b.mp3")}},
        {"missing name dropped", lists, "nothing.ogg\n" + Path("nothing.ogg") + "\n", {}},
        {"blanks before # make a path, which does not exist", "", "  #" + Path("a.ogg") + "\n", {}},
        {"carriage return stays part of the name", "", Path("a.ogg") + "\r\n", {}},
        {"folder kept", "", Path("music") + "\n", {Path("music")}},
        {"URL dropped", "", "http://127.0.0.1/a.ogg\n", {}},
        {"path past MAX_PATH dropped", "", longName + "\n", {}},
        {"code-page name", "", Path("caf\xE9.ogg") + "\n", {Path("caf\xE9.ogg")}},
        {"no final line feed", "", Path("a.ogg"), {Path("a.ogg")}},
    };
    // The row with "a.ogg" and the lists folder depends on this: lists has no a.ogg, so the name
    // is found only through the current folder.
    CCurrentDirectory current(m_Folder.Path());
    for (const Case& c : cases)
    {
        std::vector<std::string> entries;
        EXPECT_EQ(!c.expected.empty(), ResolvePlaylistEntries(entries, c.folder, c.text)) << c.what;
        EXPECT_EQ(c.expected, entries) << c.what;
    }
}

TEST_F(PlaylistTest, EntriesAlreadyPresentAreKept)
{
    std::vector<std::string> entries = {"earlier"};
    // The result tells whether the vector holds anything, not whether this text added to it: the
    // missing name adds nothing, yet "earlier" makes it true.
    EXPECT_TRUE(ResolvePlaylistEntries(entries, "", "missing.ogg\n"));
    EXPECT_TRUE(ResolvePlaylistEntries(entries, "", Path("a.ogg")));
    EXPECT_EQ((std::vector<std::string>{"earlier", Path("a.ogg")}), entries);
    std::vector<std::string> none;
    EXPECT_FALSE(ResolvePlaylistEntries(none, "", ""));
}

TEST_F(PlaylistTest, M3UFilesResolveAgainstTheirFolder)
{
    const std::string music = Path("music\\c.wav");
    const std::string extended =
        "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\nmusic\\c.wav\r\nmissing.ogg\r\n" + Path("b.mp3") + "\r\n";
    struct Case
    {
        const char* what;
        std::string content;
        std::vector<std::string> expected;
    };
    // Unlike in text given to ResolvePlaylistEntries, a lone CR ends a line here. The mixed row
    // names c.wav first and last and expects it twice, so duplicates stay, in file order. The
    // binary row passes its length of 6 because the literal begins with a zero byte, where a plain
    // C string would end.
    const Case cases[] = {
        {"CR LF, extended comments, relative, missing and absolute lines", extended, {music, Path("b.mp3")}},
        {"CR only", "#EXTM3U\rmusic\\c.wav\r" + Path("b.mp3") + "\r", {music, Path("b.mp3")}},
        {"CR LF, LF and CR mixed, with empty lines between",
         "music\\c.wav\r\n\r" + Path("b.mp3") + "\n\n" + Path("a.ogg") + "\r\r\nmusic\\c.wav",
         {music, Path("b.mp3"), Path("a.ogg"), music}},
        {"UTF-8 mark before the first entry", "\xEF\xBB\xBFmusic\\c.wav\n", {music}},
        {"no final line end", "music\\c.wav\n" + Path("b.mp3"), {music, Path("b.mp3")}},
        {"a 3,000-character line mid-file is skipped, the rest read",
         "music\\c.wav\n" + std::string(3000, 'y') + "\n" + Path("b.mp3") + "\n",
         {music, Path("b.mp3")}},
        {"binary data", std::string("\x00\x01\xFF\xFE\n\x7F", 6) + "\n", {}},
    };
    for (const Case& c : cases)
    {
        // Each row overwrites the same list at the top of the folder, so "music\c.wav" resolves
        // from there. This test sets no current folder to help.
        ASSERT_TRUE(m_Folder.Write("list.m3u", c.content));
        std::vector<std::string> entries;
        EXPECT_EQ(!c.expected.empty(), LoadM3UPlaylist(entries, Path("list.m3u"))) << c.what;
        EXPECT_EQ(c.expected, entries) << c.what;
    }
    // A list that can't be opened must give false and add nothing.
    std::vector<std::string> entries;
    EXPECT_FALSE(LoadM3UPlaylist(entries, Path("missing.m3u")));
    EXPECT_TRUE(entries.empty());
}

#ifdef _WIN64
// Run by the shell's tests: the entries the renderer resolves from the "PlayList" the shell stored.
TEST(PlaylistAcrossPrograms, ResolveStoredList)
{
    const char* key = getenv(kPlaylistKeyVariable);
    const char* file = getenv(kPlaylistFileVariable);
    if (!key || !file)
        GTEST_SKIP() << "run by the shell's tests, which store the list first";
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, key, "PlayList", text, true);
    std::vector<std::string> entries;
    // The result can be ignored: without entries the loop writes nothing and the output file is
    // left empty.
    ResolvePlaylistEntries(entries, std::string(), text);
    // Binary mode keeps each line end a single LF; text mode on Windows would write CR LF.
    std::ofstream out(file, std::ios::binary);
    for (const std::string& entry : entries)
        out << entry << "\n";
}
#endif
