// The playlist dialog by real messages (list-view selection, button clicks, OK and Cancel) on a
// product key of its own below the maker key; M3U files against real files in a temporary
// folder; the file-open dialog's result split by table and once through Wine's real dialog.
// What OK stores is resolved again by the 64-bit renderer tree.
#include "CrossProgram.h"
#include "CurrentDirectory.h"
#include "DialogRun.h"
#include "PlaylistDlg.h"
#include "SettingsDlg.h"
#include "ShellModule.h"
#include "TempFolder.h"
#include "Utils/LanguageTable.h"
#include "Utils/Registry.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// A product key "Software\Korvane\<name>" of the test's own, removed before and after.
class CPlaylistKey
{
public:
    // The process id keeps two test programs that run at the same time off each other's key:
    // process 1234 works below "Duskmere Playlist Test 1234". A test that needs a special name
    // passes its own.
    explicit CPlaylistKey(std::string name = "Duskmere Playlist Test " + std::to_string(GetCurrentProcessId()))
        : m_Name(std::move(name))
    {
        // A run that was killed never reached its destructor, and process ids come round again, so
        // the key is cleared at the start too; otherwise old entries would show up in the dialog.
        Remove();
    }
    ~CPlaylistKey() { Remove(); }
    // Each object deletes its key when it goes, so a copy going out of scope would take the key
    // from under the one still in use.
    CPlaylistKey(const CPlaylistKey&) = delete;
    CPlaylistKey& operator=(const CPlaylistKey&) = delete;

    const std::string& Name() const { return m_Name; }
    // The dialog is given the bare name, while the registry helpers and the renderer tree are
    // given this whole path below HKEY_LOCAL_MACHINE.
    std::string Path() const { return "Software\\Korvane\\" + m_Name; }
    void Store(const std::string& text) const
    {
        // A fatal assertion here leaves only Store: the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, Path().c_str(), "PlayList", text.c_str(), true));
    }
    // "<missing>" when there is no value.
    std::string Stored() const
    {
        // The marker tells a value that was never written from one written as empty text, which
        // comes back as "". A read that fails for another reason gives the marker as well.
        std::string text;
        return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, Path().c_str(), "PlayList", text, true)) ? text
                                                                                                        : "<missing>";
    }

private:
    void Remove() const
    {
        // KEY_WOW64_64KEY names the 64-bit view whatever the bitness of the tests; a 32-bit
        // program would otherwise be led to its own view of the Software key. Only the subkey of
        // this name goes, with all below it, and the maker key itself stays.
        HKEY maker = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvane", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &maker) ==
            ERROR_SUCCESS)
        {
            RegDeleteTreeA(maker, m_Name.c_str());
            RegCloseKey(maker);
        }
    }

    std::string m_Name;
};

using CPlaylistRun = CModalDialogRun<CPlaylistDlg>;

// An empty file by its name in the ANSI code page, as the dialog and the reader name it.
bool CreateAnsiFile(const std::string& path)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Returning straight after the failed call keeps its error code for GetLastError, which the
    // Cyrillic test prints.
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// A literal's bytes, zero bytes inside it included.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    // N counts the literal's closing zero, hence N - 1. The length has to be given: built from the
    // pointer alone, "music\a.ogg\0junk" would end after its first 11 characters.
    return std::string(text, N - 1);
}

std::vector<std::string> ListItems(HWND list)
{
    std::vector<std::string> items;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        // The buffer is cleared for each item, so an item that cannot be read gives an empty
        // string and not the text of the one before. Texts of 1024 characters or more would come
        // back cut.
        char text[1024] = {};
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
        items.push_back(text);
    }
    return items;
}

void SelectItems(HWND list, std::initializer_list<int> indices)
{
    for (const int index : indices)
    {
        LVITEMA item = {};
        // The mask limits the change to the selection bit. Items that are not named keep their
        // state, so a second call adds to the selection.
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
    }
}

std::string Joined(const std::vector<std::string>& entries)
{
    // Builds the form in which the dialog stores its list: a line feed after every entry, the last
    // one included. Two entries x and y give "x\ny\n", and no entries give the empty text.
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\n";
    return text;
}

// The entries the 64-bit renderer tree resolves from the key's "PlayList" value, one a line.
std::string ResolvedByRenderer(const std::string& keyPath)
{
    return ReadKeyInProgram(WindowsPath(DUSKMERE_RENDERER_SOUND_TESTS), L"PlaylistAcrossPrograms.*",
                            kPlaylistKeyVariable, keyPath, kPlaylistFileVariable);
}

class PlaylistDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The language is state of the whole process and the filter test switches it, so each test
        // selects English again before it compares texts such as "Playlist". A failed assertion
        // here keeps the test body from running.
        ASSERT_TRUE(LoadShellLanguageTable());
        SelectLanguage("en");
        for (const char* name : {"a.ogg", "b.mp3", "c.wav", "d.ogg"})
            ASSERT_TRUE(m_Folder.Write(name, name));
        std::filesystem::create_directories(m_Folder.File("folder"));
    }

    std::string File(const char* name) const { return m_Folder.File(name); }

    // The folder and the key are members, so they outlive the dialog run that each test holds as a
    // local: the dialog is gone before its files and its key are removed.
    CTempFolder m_Folder;
    CPlaylistKey m_Key;
};
} // namespace

TEST_F(PlaylistDialog, ShowsTheStoredEntriesThatExistInOneHeaderlessColumn)
{
    // Four entries go in and three may show: "missing.ogg" is the only one that is not on disk,
    // while the folder counts as existing.
    m_Key.Store(File("a.ogg") + "\n" + File("missing.ogg") + "\n" + File("b.mp3") + "\n" + File("folder") + "\n");
    CPlaylistRun run(m_Key.Name());
    const HWND dialog = run.Window();
    ASSERT_TRUE(dialog);
    const HWND list = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
    EXPECT_EQ((std::vector<std::string>{File("a.ogg"), File("b.mp3"), File("folder")}), ListItems(list));
    // The control and the dialog's own entries are compared separately, since an edit could change
    // one and leave the other behind.
    EXPECT_EQ((std::vector<std::string>{File("a.ogg"), File("b.mp3"), File("folder")}), run.Dialog().Entries());

    EXPECT_EQ("Playlist", WindowText(dialog));
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const LONG style = GetWindowLongA(list, GWL_STYLE);
    EXPECT_EQ(LVS_REPORT, style & LVS_TYPEMASK);
    EXPECT_TRUE(style & LVS_NOCOLUMNHEADER);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    EXPECT_FALSE(style & LVS_SINGLESEL);
    // The expected column width is that of "FileName" with 98 spaces after it, 106 characters in
    // all, plus 15 pixels. The list itself measures the text, so the result follows whatever font
    // it uses.
    const std::string title = "FileName" + std::string(98, ' ');
    const int width = static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(title.c_str())));
    EXPECT_EQ(width + 15, SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
    LVCOLUMNA second = {};
    second.mask = LVCF_WIDTH;
    // Asking for column 1 fails when column 0 is the only one.
    EXPECT_FALSE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&second))) << "one column only";

    SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.Ended(20000));
    // The stored text still names "missing.ogg", which the list never showed. Had Cancel written
    // the list, that line would be gone.
    EXPECT_EQ(File("a.ogg") + "\n" + File("missing.ogg") + "\n" + File("b.mp3") + "\n" + File("folder") + "\n",
              m_Key.Stored())
        << "Cancel stores nothing";
}

TEST_F(PlaylistDialog, RemoveTakesTheSelectedItemsAndOkStoresTheRestForTheRenderer)
{
    const std::vector<std::string> all = {File("a.ogg"), File("b.mp3"), File("c.wav"), File("d.ogg")};
    m_Key.Store(Joined(all));
    CPlaylistRun run(m_Key.Name());
    const HWND dialog = run.Window();
    ASSERT_TRUE(dialog);
    const HWND list = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
    // Two neighbours are taken at once because removing item 1 moves item 2 into its place: a
    // plain upward loop over the indices would then take "d.ogg" and leave "c.wav".
    SelectItems(list, {1, 2});
    SendMessageA(GetDlgItem(dialog, IDC_PLAYLIST_REMOVE), BM_CLICK, 0, 0);
    const std::vector<std::string> kept = {File("a.ogg"), File("d.ogg")};
    EXPECT_EQ(kept, ListItems(list));
    EXPECT_EQ(kept, run.Dialog().Entries());
    // The selected items went with the first click and the two left were never selected, so this
    // click has nothing to work on.
    SendMessageA(GetDlgItem(dialog, IDC_PLAYLIST_REMOVE), BM_CLICK, 0, 0);
    EXPECT_EQ(kept, ListItems(list)) << "nothing selected: nothing removed";

    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.Ended(20000));
    EXPECT_EQ(Joined(kept), m_Key.Stored());
    EXPECT_EQ(Joined(kept), ResolvedByRenderer(m_Key.Path()));
}

TEST_F(PlaylistDialog, OkWithAnEmptyListStoresTheEmptyTextAndTheRendererFindsNothing)
{
    m_Key.Store(File("a.ogg") + "\n");
    CPlaylistRun run(m_Key.Name());
    const HWND dialog = run.Window();
    ASSERT_TRUE(dialog);
    const HWND list = GetDlgItem(dialog, IDC_PLAYLIST_LIST);
    SelectItems(list, {0});
    SendMessageA(GetDlgItem(dialog, IDC_PLAYLIST_REMOVE), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.Ended(20000));
    // Empty text, not "<missing>": OK has to overwrite the old entry, or "a.ogg" would be back at
    // the next opening.
    EXPECT_EQ("", m_Key.Stored());
    EXPECT_EQ("", ResolvedByRenderer(m_Key.Path()));
}

TEST_F(PlaylistDialog, CloseAndCancelOfANewListStoreNothing)
{
    for (const UINT message : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_COMMAND)})
    {
        CPlaylistRun run(m_Key.Name());
        const HWND dialog = run.Window();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(ListItems(GetDlgItem(dialog, IDC_PLAYLIST_LIST)).empty());
        // The added entry makes the list differ from the registry, so there is something that a
        // wrong save would write. Both rounds start without a value, because the first one must
        // not leave any.
        run.Dialog().AddPlaylistFile(File("a.ogg"));
        PostMessageA(dialog, message, message == WM_COMMAND ? MAKEWPARAM(IDCANCEL, BN_CLICKED) : 0, 0);
        ASSERT_TRUE(run.Ended(20000));
        EXPECT_EQ("<missing>", m_Key.Stored());
    }
}

TEST_F(PlaylistDialog, AFailedWriteShowsTheRegistryErrorAndEndsTheDialog)
{
    // A registry key name may have at most 255 characters, so with 300 the key cannot be created
    // and the write at OK fails.
    const CPlaylistKey tooLong(std::string(300, 'k'));
    CPlaylistRun run(tooLong.Name());
    const HWND dialog = run.Window();
    ASSERT_TRUE(dialog);
    run.Dialog().AddPlaylistFile(File("a.ogg"));
    // Posted, not sent: the error box is modal, and a sent message would not return until the box
    // was closed, which is this test's own job further down.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const HWND box = run.OwnedBox(dialog);
    ASSERT_TRUE(box) << "no error box";
    EXPECT_EQ("Error!", WindowText(box));
    // 0xFFFF is the id of a message box's text control. A find result of 0 means that the text
    // begins with the sentence; more may follow it.
    EXPECT_EQ(0u, WindowText(GetDlgItem(box, 0xFFFF)).find("Error writing to the system registry.")) << "the text";
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(run.Ended(20000)) << "the dialog ends after the box";
}

TEST(PlaylistFilter, PairsOfLabelAndPatternWithTranslatedFirstLabels)
{
    ASSERT_TRUE(LoadShellLanguageTable());
    SelectLanguage("de");
    SelectTextBlock("Screensaver Settings Dialog");
    const std::string filter = BuildPlaylistFilter();
    // English is back before the first check, so a failing assertion cannot leave German selected
    // for later tests.
    SelectLanguage("en");
    std::vector<std::string> parts;
    // Each part ends with a zero byte and an empty part ends the list. In "ab\0c\0\0" the walk
    // reads "ab" at 0 and "c" at 3, then meets the zero at 5 and stops.
    for (size_t at = 0; at < filter.size() && filter[at]; at += parts.back().size() + 1)
        parts.push_back(filter.c_str() + at);
    // Ten pairs: even indices are labels, odd ones the patterns for the label before. The commas
    // in a label are only shown; the patterns are separated by semicolons.
    ASSERT_EQ(20u, parts.size());
    EXPECT_EQ("Alle unterst\xFCtzten Dateien (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)", parts[0]);
    EXPECT_EQ("*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid", parts[1]);
    EXPECT_EQ("Wiedergabelisten (*.m3u,*.pls)", parts[2]);
    EXPECT_EQ("*.m3u;*.pls", parts[3]);
    EXPECT_EQ("MIDI File (*.mid)", parts[18]);
    EXPECT_EQ("*.mid", parts[19]);
    // With fewer than two characters the subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(filter.size(), 2u);
    EXPECT_EQ(std::string(2, '\0'), filter.substr(filter.size() - 2)) << "ended by an extra zero byte";
}

TEST(FileSelectionSplit, Table)
{
    struct Case
    {
        std::string buffer;
        // Index of the first file name in the buffer: 9 for "C:\Music\a.ogg", as "C:\Music\" has
        // nine characters. With several names a zero byte stands just before it instead of a
        // backslash.
        size_t fileOffset;
        std::vector<std::string> paths;
    };
    // The lengths are written out because the texts hold zero bytes. The second one is 8
    // characters of folder, three names of 5 and five zero bytes, 28 in all, and the literal's own
    // closing zero makes 29.
    const Case cases[] = {
        {std::string("C:\\Music\\a.ogg\0", 15), 9, {"C:\\Music\\a.ogg"}},
        {std::string("C:\\Music\0a.ogg\0b.mp3\0c.wav\0\0", 29), 9,
         {"C:\\Music\\a.ogg", "C:\\Music\\b.mp3", "C:\\Music\\c.wav"}},
        {std::string("C:\\\0a.ogg\0\0", 11), 4, {"C:\\a.ogg"}},                  // the root's own "\"
        {std::string("C:\\Music\0a.ogg", 14), 9, {"C:\\Music\\a.ogg"}},         // no end: cut at the size
        {std::string("C:\\Music\\a.ogg\0", 15), 0, {"C:\\Music\\a.ogg"}},       // no offset: one path
        {std::string("C:\\Music\0\0", 10), 9, {}},                               // a folder and no name
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.paths, SplitFileSelection(c.buffer.data(), c.buffer.size(), c.fileOffset)) << c.buffer;
}

namespace
{
// An M3U file chosen in the dialog: what the list shows, which is what OK stores.
class M3UFiles : public PlaylistDialog
{
protected:
    void SetUp() override
    {
        // The base goes first, as it loads the language table. After that each track can be
        // reached in one way only: beside the list, one folder up, by full path, or through the
        // current folder.
        PlaylistDialog::SetUp();
        std::filesystem::create_directories(m_Folder.File("lists\\music"));
        ASSERT_TRUE(m_Folder.Write("lists\\music\\a.ogg", "a"));
        ASSERT_TRUE(m_Folder.Write("b.ogg", "b"));
        ASSERT_TRUE(m_Elsewhere.Write("c.ogg", "c"));
        ASSERT_TRUE(m_Current.Write("only-here.ogg", "o"));
    }

    // The entries the dialog shows and stores after adding the file of the lists folder.
    std::vector<std::string> Added(const std::string& name, const std::string& content, bool write = true)
    {
        if (write)
        {
            EXPECT_TRUE(m_Folder.Write("lists\\" + name, content));
        }
        m_Key.Store(""); // each file on an empty list
        CPlaylistRun run(m_Key.Name());
        const HWND dialog = run.Window();
        // Assertions that end a function need one returning void, so a missing dialog is reported
        // as an entry that no case expects.
        if (!dialog)
            return {"<no dialog>"};
        {
            // The current folder is set for this block alone, so it matters while the file is read
            // and resolved but not when OK stores the result.
            const CCurrentDirectory current(m_Current.Path());
            run.Dialog().AddPlaylistFile(m_Folder.File("lists\\" + name));
        }
        const std::vector<std::string> shown = ListItems(GetDlgItem(dialog, IDC_PLAYLIST_LIST));
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(run.Ended(20000));
        // Holds for every file added through here: the stored text is exactly the list as shown,
        // so the cases need to compare only the list.
        EXPECT_EQ(Joined(shown), m_Key.Stored()) << name;
        return shown;
    }

    CTempFolder m_Elsewhere;
    CTempFolder m_Current;
};
} // namespace

TEST_F(M3UFiles, WhatTheListShowsAndOkStores)
{
    const std::string lists = m_Folder.File("lists") + "\\";
    const std::string a = lists + "music\\a.ogg";
    // Far longer than MAX_PATH, so it cannot name a track; the line after it must still be read
    // from its own beginning.
    const std::string longLine(3000, 'x');
    ASSERT_TRUE(CreateAnsiFile(m_Folder.File("lists\\caf\xE9.ogg"))); // a name of the ANSI code page
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> shown;
    };
    // Relative names are joined to the list's folder as they stand, with "..\" and "/" kept.
    // Comment lines, URLs and names that do not exist are dropped, as is a whole line with a zero
    // byte in it, although "music\a.ogg" before that byte does exist.
    const Case cases[] = {
        {"party.m3u",
         "#EXTM3U\r\n#EXTINF:215,Dusk - Forest\r\nmusic\\a.ogg\r\n..\\b.ogg\r\n" + m_Elsewhere.File("c.ogg") + "\r\n",
         {a, lists + "..\\b.ogg", m_Elsewhere.File("c.ogg")}},
        {"current.m3u", "only-here.ogg\r\n", {m_Current.File("only-here.ogg")}}, // kept as its full path
        {"cafe.m3u", "caf\xE9.ogg\n", {lists + "caf\xE9.ogg"}},
        {"slashes.m3u", "music/a.ogg\n", {lists + "music/a.ogg"}},
        {"url.m3u", "http://radio.korvane.example/stream.mp3\nmusic\\a.ogg\n", {a}},
        {"mark.m3u", "\xEF\xBB\xBFmusic\\a.ogg\r\n", {a}},
        {"long.m3u", "music\\a.ogg\n" + longLine + "\n..\\b.ogg\n", {a, lists + "..\\b.ogg"}},
        {"zero.m3u", Bytes("music\\a.ogg\0junk\r\n..\\b.ogg\r\n"), {lists + "..\\b.ogg"}},
        {"junk.m3u", Bytes("\x01\x7F\xFE\x00\x13\x10\x88\n\x02\x03"), {}},
        {"LIST.M3U", "music\\a.ogg\r\n", {a}},
        {"self.m3u", "self.m3u\n", {lists + "self.m3u"}}, // a track, not read again
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, Added(c.name, c.content)) << c.name;
    EXPECT_EQ(std::vector<std::string>{}, Added("gone.m3u", "", false));
}

TEST_F(M3UFiles, OtherFilesAreAddedAsTheyAre)
{
    EXPECT_EQ((std::vector<std::string>{m_Folder.File("lists\\radio.pls")}), Added("radio.pls", "[playlist]\n"));
    // The line inside names an existing track, so reading the file as a list would show "a.ogg" in
    // place of the file itself.
    EXPECT_EQ((std::vector<std::string>{m_Folder.File("lists\\list.m3u8")}), Added("list.m3u8", "music\\a.ogg\n"));
}

// Under the Cyrillic code page (the ShellTestsCyrillic entry) a Cyrillic name of an M3U line.
TEST_F(M3UFiles, CyrillicNamesUnderTheCyrillicCodePage)
{
    if (GetACP() != 1251)
        GTEST_SKIP() << "needs the Cyrillic code page, not " << GetACP();
    const std::string name = "\xCB\xE5\xF1.ogg"; // "Лес" in 1251
    // Wine takes the host's locale for file names; a host without the Cyrillic one has no such name.
    if (!CreateAnsiFile(m_Folder.File("lists\\" + name)))
        GTEST_SKIP() << "Wine cannot make a Cyrillic file name on this host: " << GetLastError();
    EXPECT_EQ((std::vector<std::string>{m_Folder.File("lists\\" + name)}), Added("cyrillic.m3u", name + "\r\n"));
}

// Wine's real file-open dialog: three names typed into its name box in one folder.
TEST_F(PlaylistDialog, TheFileDialogsSeveralNamesAddFolderAndNameEachInTheirOrder)
{
    const CCurrentDirectory current(m_Folder.Path()); // no initial folder: the dialog opens here
    CPlaylistRun run(m_Key.Name());
    const HWND dialog = run.Window();
    ASSERT_TRUE(dialog);
    // Cancelled first: nothing added.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PLAYLIST_ADD, BN_CLICKED), 0);
    const HWND cancelled = run.OwnedBox(dialog);
    ASSERT_TRUE(cancelled) << "no file dialog";
    PostMessageA(cancelled, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // Waits up to 20 seconds for the file dialog to close and keeps messages moving meanwhile,
    // since the dialogs need them to get there.
    for (const DWORD end = GetTickCount() + 20000; IsWindow(cancelled) && GetTickCount() < end;)
        PumpMessages(20);
    EXPECT_TRUE(run.Dialog().Entries().empty());

    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PLAYLIST_ADD, BN_CLICKED), 0);
    const HWND files = run.OwnedBox(dialog);
    ASSERT_TRUE(files) << "no file dialog";
    const int kNameCombo = 0x47C, kNameEdit = 0x480; // the explorer dialog's name box, the old one's
    const HWND name = GetDlgItem(files, kNameCombo) ? GetDlgItem(files, kNameCombo) : GetDlgItem(files, kNameEdit);
    ASSERT_TRUE(name);
    // Several names are typed in quotes with spaces between them. The order c, a, b is not
    // alphabetical, so sorting anywhere on the way would show.
    SetWindowTextA(name, "\"c.wav\" \"a.ogg\" \"b.mp3\"");
    PostMessageA(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (const DWORD end = GetTickCount() + 20000; IsWindow(files) && GetTickCount() < end;)
        PumpMessages(20);
    ASSERT_FALSE(IsWindow(files)) << "the file dialog did not take the names";
    // The file dialog's window is gone before the playlist dialog has dealt with the result;
    // without this pause the list could be read too early.
    PumpMessages(100);
    const std::vector<std::string> added = {File("c.wav"), File("a.ogg"), File("b.mp3")};
    EXPECT_EQ(added, ListItems(GetDlgItem(dialog, IDC_PLAYLIST_LIST)));
    EXPECT_EQ(added, run.Dialog().Entries());
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(run.Ended(20000));
}
