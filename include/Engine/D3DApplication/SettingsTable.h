// The one table of the product's settings, shared by the shell and the renderer: every entry of
// the settings tree that either program reads or writes, once, with its kind, the default of
// each program, its range and whether a reload-settings message makes the running renderer act
// on a new value. The shell's settings dialog, the framework and the scene application take
// their defaults from it. The per-monitor forms ("UseDesktopRes%i", "ModeWidth%i", "ModeHeight%i",
// "ModeFormat%i") follow the rows of their common names. Threading: none; the table is constant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Node;

enum class SettingKind : uint8_t
{
    kInteger,
    kText,
};

// How a program fills an entry the registry does not hold.
enum class DefaultRule : uint8_t
{
    kNone,                 // not at all: a missing integer reads as 0, a missing text as empty
    kValue,                // the value, set before the registry is read
    kGraphicsQuality,      // the hardware's quality (ChooseGraphicsQuality), set before the read
    kAntialiasing,         // the default quality's level (DefaultAntialiasingLevel), set before the read
    kValueIfUnread,        // the value, set after the read when it gave no integer
    kAntialiasingIfUnread, // the read quality's level, set after the read when it gave no integer
};

struct SettingDefault
{
    DefaultRule rule = DefaultRule::kNone;
    int32_t value = 0; // kValue and kValueIfUnread
};

// The values that mean something: the shell's sliders keep to them, the renderer leaves the
// gamma alone outside them.
struct SettingRange
{
    bool bounded = false; // false: any value
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// The programs with defaults of their own: the shell's settings dialog; the framework
// (CScreensaverApp), on every read; the scene application (CDuskmere), on the reads once the
// device's capabilities are known, over the framework's.
enum class SettingsProgram : uint8_t
{
    kShell,
    kFramework,
    kRenderer,
};

struct SettingRow
{
    const char* name;
    SettingKind kind;
    SettingDefault shell;
    SettingDefault framework;
    SettingDefault renderer;
    SettingRange range;
    // The renderer reads the entry whenever it uses it, so a reload acts on a new value at once;
    // the others keep their start-up effect until the next start.
    bool live;

    const SettingDefault& DefaultOf(SettingsProgram program) const;
};

// The rows, each setting once; a row whose default follows another row's value comes after it.
const std::vector<SettingRow>& SettingsTable();
// The row of a name; null when the table has none.
const SettingRow* FindSetting(const std::string& name);

// Sets the program's defaults that come before the registry is read, in the table's order (each
// replaces what its entry held). quality gives the hardware's graphics quality; it is asked only
// for a program with such a default.
void DeclareDefaults(Node& tree, SettingsProgram program, const std::function<int32_t()>& quality);
// Sets the program's kValueIfUnread defaults of the entries the read left without an integer.
void FillUnreadDefaults(Node& tree, SettingsProgram program);
