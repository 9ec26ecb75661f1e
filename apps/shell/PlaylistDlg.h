// The playlist dialog (template 162): the user's music list of the product key's "PlayList" value,
// one list item per entry. Audio files and M3U playlists come in through the file-open dialog,
// selected items go with Remove, and OK writes the list back at once. Run modally on the stack of
// the settings dialog's button handler; everything happens on that thread.
#pragma once

#include "ShellResources.h"
#include "WindowLayer.h"

#include <string>
#include <vector>

// The file-open dialog's filter: label and pattern pairs, each ended by a zero byte, the whole by
// one more. The first two labels are translated, so the text has no fixed length.
std::string BuildPlaylistFilter();

// The paths of a file-open dialog's result: with several files chosen (fileOffset past a zero
// byte) the folder, one "\" and each name in order, else the one whole path. size bounds every read.
std::vector<std::string> SplitFileSelection(const char* buffer, size_t size, size_t fileOffset);

class CPlaylistDlg : public CDialogImpl<CPlaylistDlg>
{
public:
    enum
    {
        IDD = IDD_PLAYLIST
    };

    // productName: the product key's name below "Software\Korvane".
    explicit CPlaylistDlg(const std::string& productName);

    BEGIN_MSG_MAP(CPlaylistDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_CALL(IDC_PLAYLIST_ADD, BN_CLICKED, OnAdd)
    COMMAND_CALL(IDC_PLAYLIST_REMOVE, BN_CLICKED, OnRemove)
    COMMAND_CALL(IDOK, BN_CLICKED, OnOK)
    COMMAND_CALL(IDCANCEL, BN_CLICKED, OnCancel)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    END_MSG_MAP()

    void OnAdd();
    // Adds one chosen file: an M3U playlist (".m3u" in any case) adds the entries it resolves to,
    // any other file itself.
    void AddPlaylistFile(const std::string& path);
    void OnRemove();
    void OnOK();

    const std::vector<std::string>& Entries() const { return m_Entries; }

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    void OnCancel();
    void InsertColumn();
    void AddEntry(const std::string& path);
    std::string KeyPath() const;

    const std::string m_ProductName;
    HWND m_List = nullptr; // 1053
    std::vector<std::string> m_Entries; // item i of the list shows entry i
};
