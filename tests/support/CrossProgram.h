// Running the build's other programs from a test (a 32-bit test starts the 64-bit one on a
// registry tree it wrote; one Wine prefix runs both), and the settings tree and the settings
// table as comparable text.
#pragma once

#include "ChildProcess.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class Node;

// Runs the program with the arguments and the variables added to its environment (removed from
// this process's again afterwards); its exit code, or -1 when it does not start or end in time.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments,
                 const std::vector<std::pair<std::string, std::string>>& variables, DWORD milliseconds = 120000);

// "path=kind:value" lines, one per entry, child nodes' entries under "name/", by name.
std::string DumpTree(const Node& tree);
// One line per row of the settings table, in its order, with every field.
std::string DumpSettingsTable();

// What the program's test (the filter) writes to the file named by fileVariable when it is run
// with the variables; "<the reading program failed>" when it fails.
std::string ReadFromProgram(const std::wstring& program, const std::wstring& testFilter,
                            const std::vector<std::pair<std::string, std::string>>& variables,
                            const char* fileVariable);

// What a program's SettingsAcrossPrograms.DumpTree test reads: the key below HKLM, and the file
// that receives DumpTree of the tree it loaded.
constexpr char kDumpTreeKeyVariable[] = "DUSKMERE_DUMP_TREE_KEY";
constexpr char kDumpTreeFileVariable[] = "DUSKMERE_DUMP_TREE_FILE";
// ReadFromProgram with keyVariable naming the key below HKLM.
std::string ReadKeyInProgram(const std::wstring& program, const std::wstring& testFilter, const char* keyVariable,
                             const std::string& keyPath, const char* fileVariable);
// What a program's PlaylistAcrossPrograms test reads: the key below HKLM whose "PlayList" it
// resolves, and the file that receives the entries, one a line.
constexpr char kPlaylistKeyVariable[] = "DUSKMERE_PLAYLIST_KEY";
constexpr char kPlaylistFileVariable[] = "DUSKMERE_PLAYLIST_FILE";
// The tree under HKLM\keyPath as that program (the 64-bit UtilsTests) reads it.
std::string ReadTreeInProgram(const std::wstring& program, const std::string& keyPath);
// What the 64-bit DuskmereAppTests' SettingsTableAcrossPrograms test writes: its settings table
// (DumpSettingsTable), a line "--", then the scene application's tree read from an empty product
// key once the device is known (DumpTree).
constexpr char kRendererDefaultsFileVariable[] = "DUSKMERE_RENDERER_DEFAULTS_FILE";
constexpr char kDumpSeparator[] = "--\n";
