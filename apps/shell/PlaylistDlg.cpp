/*
 * Edits the user's music list: the stored text becomes list items, files are added or removed, and
 * the items are joined into one text again, one entry per line. The stored value and the file-open
 * dialog both lead to AddEntry, which extends the list view and m_Entries together, and OnRemove
 * shrinks both in step. A file selection first passes through SplitFileSelection, which makes full
 * paths, and AddPlaylistFile, which expands M3U files. Changes live only in memory until OnOK
 * writes them.
 */
#include "PlaylistDlg.h"

#include "ShellText.h"
#include "Sound/Playlist.h"
#include "Utils/LanguageTable.h"
#include "Utils/Registry.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr char kTextBlock[] = "Screensaver Settings Dialog";
constexpr char kMakerKeyPrefix[] = "Software\\Korvane\\";
constexpr char kPlaylistValue[] = "PlayList";
constexpr DWORD kFileBufferSize = 65535;
constexpr DWORD kFileTitleSize = 261;

struct FilterPair
{
    const char* label;
    const char* pattern;
};

// The first two labels are translated and get their pattern list appended.
const FilterPair kFilters[] = {
    {"All supported files", "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
    {"Playlist Files", "*.m3u;*.pls"},
    {"MP3 (*.mp3)", "*.mp3"},
    {"Windows Media Audio (*.wma)", "*.wma"},
    {"Advanced Audio Coding (*.aac)", "*.aac"},
    {"Ogg Vorbis (*.ogg)", "*.ogg"},
    {"Advanced Audio Coding (*.m4a)", "*.m4a"},
    {"FLAC (*.flac)", "*.flac"},
    {"Windows Audio File (*.wav)", "*.wav"},
    {"MIDI File (*.mid)", "*.mid"},
};
const char* const kTranslatedSuffixes[] = {" (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
                                           " (*.m3u,*.pls)"};

bool IsM3UFile(const std::string& path)
{
    // The length test below keeps the pointer from starting before the text. "Mix.M3U" matches by
    // its last four characters; "mix.m3u8" does not, as it ends in "m3u8".
    constexpr char kExtension[] = ".m3u";
    constexpr size_t kLength = sizeof(kExtension) - 1;
    return path.size() >= kLength && _stricmp(path.c_str() + path.size() - kLength, kExtension) == 0;
}

// A control byte would cut the stored value at it (a NUL) or break its lines.
bool HoldsControlByte(const std::string& path)
{
    // Without the cast, a byte such as 0xE9 is negative where char is signed and would count as
    // below 0x20.
    return std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The text up to its zero byte, never past size.
std::string TextAt(const char* buffer, size_t size, size_t at)
{
    // A start at or past the end gives an empty text, which also ends SplitFileSelection's loop
    // when the names fill the buffer.
    if (at >= size)
        return std::string();
    const char* end = static_cast<const char*>(memchr(buffer + at, '\0', size - at));
    return std::string(buffer + at, end ? end : buffer + size);
}
} // namespace

std::string BuildPlaylistFilter()
{
    std::string filter;
    for (size_t i = 0; i < std::size(kFilters); ++i)
    {
        filter += i < std::size(kTranslatedSuffixes) ? Translate(kFilters[i].label) + kTranslatedSuffixes[i]
                                                     : std::string(kFilters[i].label);
        filter += '\0';
        filter += kFilters[i].pattern;
        filter += '\0';
    }
    // The last pattern's zero byte and this one form the double zero at which the file dialog
    // stops reading.
    filter += '\0';
    return filter;
}

std::vector<std::string> SplitFileSelection(const char* buffer, size_t size, size_t fileOffset)
{
    // With several files the buffer holds "C:\Music", a zero, "a.mp3", a zero, "b.mp3" and two
    // zeros, and fileOffset is 9, so byte 8 is zero. For one file it holds "C:\Music\a.mp3" with
    // the same offset, and byte 8 is the backslash.
    const bool several = fileOffset != 0 && fileOffset <= size && buffer[fileOffset - 1] == '\0';
    if (!several)
        return {TextAt(buffer, size, 0)};
    std::string folder = TextAt(buffer, size, 0);
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    std::vector<std::string> paths;
    for (size_t at = fileOffset;;)
    {
        const std::string name = TextAt(buffer, size, at);
        if (name.empty())
            break;
        paths.push_back(folder + name);
        // Skips the name and its zero byte: from 9, "a.mp3" leads to 15.
        at += name.size() + 1;
    }
    return paths;
}

CPlaylistDlg::CPlaylistDlg(const std::string& productName) : m_ProductName(productName) {}

std::string CPlaylistDlg::KeyPath() const
{
    return kMakerKeyPrefix + m_ProductName;
}

LRESULT CPlaylistDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_List = GetDlgItem(IDC_PLAYLIST_LIST);
    InsertColumn();
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, KeyPath().c_str(), kPlaylistValue, stored, true);
    std::vector<std::string> resolved;
    ResolvePlaylistEntries(resolved, std::string(), stored);
    for (const std::string& entry : resolved)
        AddEntry(entry);
    SelectTextBlock(kTextBlock);
    TranslateWindowText(m_hWnd);
    return TRUE;
}

// One column, made wide by its padded text; the header is hidden.
void CPlaylistDlg::InsertColumn()
{
    std::string title = "FileName" + std::string(98, ' ');
    // Measured in the list's own font: 8 letters and 98 blanks, then 15 pixels are added.
    const int width = static_cast<int>(::SendMessageA(m_List, LVM_GETSTRINGWIDTHA, 0,
                                                      reinterpret_cast<LPARAM>(title.c_str())));
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width + 15;
    column.pszText = title.data();
    column.iSubItem = 0;
    ::SendMessageA(m_List, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
}

void CPlaylistDlg::AddEntry(const std::string& path)
{
    if (path.empty() || HoldsControlByte(path))
        return;
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    // Taken before push_back, so the new item goes to the end under the number its entry gets in
    // m_Entries.
    item.iItem = static_cast<int>(m_Entries.size());
    item.pszText = const_cast<char*>(path.c_str());
    ::SendMessageA(m_List, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    m_Entries.push_back(path);
}

void CPlaylistDlg::AddPlaylistFile(const std::string& path)
{
    if (!IsM3UFile(path))
    {
        AddEntry(path);
        return;
    }
    std::vector<std::string> listed;
    LoadM3UPlaylist(listed, path);
    for (const std::string& entry : listed)
        AddEntry(entry);
}

void CPlaylistDlg::OnAdd()
{
    const std::string filter = BuildPlaylistFilter();
    // The zeroed first byte tells the dialog that there is no initial file name. A selection too
    // long for the buffer makes the call fail, and nothing is added.
    std::vector<char> files(kFileBufferSize, '\0');
    std::vector<char> title(kFileTitleSize, '\0');
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = files.data();
    dialog.nMaxFile = kFileBufferSize;
    dialog.lpstrFileTitle = title.data();
    dialog.nMaxFileTitle = kFileTitleSize;
    dialog.lpstrDefExt = "*.*";
    // OFN_EXPLORER with multiple selection gives the zero-separated names SplitFileSelection
    // expects; the old-style dialog separates them with spaces.
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameA(&dialog))
    {
        CommDlgExtendedError(); // cancelled or failed: nothing to add
        return;
    }
    for (const std::string& path : SplitFileSelection(files.data(), files.size(), dialog.nFileOffset))
        AddPlaylistFile(path);
}

void CPlaylistDlg::OnRemove()
{
    // The index advances only past kept entries, as a removal moves the next one into its place.
    // With A and B of A, B, C selected, index 0 is removed twice and C stays.
    for (int index = 0; index < static_cast<int>(m_Entries.size());)
    {
        if (::SendMessageA(m_List, LVM_GETITEMSTATE, index, LVIS_SELECTED) & LVIS_SELECTED)
        {
            ::SendMessageA(m_List, LVM_DELETEITEM, index, 0);
            m_Entries.erase(m_Entries.begin() + index);
        }
        else
            ++index;
    }
}

void CPlaylistDlg::OnOK()
{
    std::string text;
    for (const std::string& entry : m_Entries)
        text += entry + "\n";
    // The dialog closes even after a failed write, which the user is told of first.
    if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, KeyPath().c_str(), kPlaylistValue, text.c_str(), true)))
        ShowRegistryWriteError(m_hWnd);
    EndDialog(0);
}

void CPlaylistDlg::OnCancel()
{
    EndDialog(0);
}

LRESULT CPlaylistDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    EndDialog(0);
    return 0;
}
