// The settings tree and the registry functions, against a throw-away key in the 64-bit view:
// paths, the stored form ("1: " float, "2: " integer, "3: " text), stored content that is not
// well formed, and the tree the 32-bit shell writes read by a 64-bit process.
#include "Utils/Settings.h"
#include "MainLogCount.h"
#include "CrossProgram.h"
#include "TempRegistryKey.h"
#include "Utils/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
void SetRaw(HKEY key, const char* name, DWORD type, const std::string& bytes)
{
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                            static_cast<DWORD>(bytes.size())));
}

// A stored text with its terminating zero, as the writer stores it.
void SetText(HKEY key, const char* name, const std::string& text)
{
    SetRaw(key, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

HKEY CreateSubKey(HKEY parent, const char* name)
{
    HKEY key = nullptr;
    RegCreateKeyExA(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS | CTempRegistryKey::kView, nullptr, &key,
                    nullptr);
    return key;
}

// A node whose children are deleted with it.
struct CTree : Node
{
    ~CTree() { DeleteNodeTree(this); }
};
} // namespace

TEST(SettingsTree, AtCreatesWhatIsMissing)
{
    CTree tree;
    SettingValue& width = tree.At("Display/Width");
    EXPECT_EQ(SettingValue::kEmpty, width.kind);
    ASSERT_TRUE(tree.Has("Display", SettingValue::kNode));
    EXPECT_TRUE(tree.Has("Display/Width", SettingValue::kEmpty));

    width = SettingValue(1920);
    EXPECT_EQ(1920, tree.At("Display/Width").intValue);
    EXPECT_EQ(&width, &tree.At("Display/Width/")); // a final "/" addresses its head
    tree.At("") = SettingValue("unnamed");
    EXPECT_EQ("unnamed", tree.entries[""].GetString());
}

TEST(SettingsTree, PathThroughAValueThrowsFromAtAndIsFalseForHas)
{
    CTree tree;
    tree.At("Volume") = SettingValue(50);
    EXPECT_THROW(tree.At("Volume/x"), Node::KeyNotFound);
    EXPECT_FALSE(tree.Has("Volume/x", SettingValue::kInteger));
    EXPECT_TRUE(tree.Has("Volume", SettingValue::kInteger));
    EXPECT_FALSE(tree.Has("Volume", SettingValue::kFloat));
    EXPECT_FALSE(tree.Has("Missing", SettingValue::kEmpty));
    EXPECT_EQ(1u, tree.entries.size()) << "Has creates nothing";
    EXPECT_EQ("", tree.At("Volume").GetString());
}

struct StoredCase
{
    std::string stored;  // the REG_SZ text
    uint32_t kind;       // of the loaded entry; kEmpty: ignored, the default stays
    const char* reading; // the loaded value, printed
};

std::string Printed(const SettingValue& entry)
{
    switch (entry.kind)
    {
    case SettingValue::kFloat:
        return std::to_string(entry.floatValue);
    case SettingValue::kInteger:
        return std::to_string(entry.intValue);
    default:
        return entry.GetString();
    }
}

TEST(SettingsTree, LoadReadsTheStoredForm)
{
    const StoredCase cases[] = {
        {"2: 010", SettingValue::kInteger, "10"}, // decimal, as the writer puts it
        {"2: 0x10", SettingValue::kEmpty, ""},    // no decimal number: skipped
        {"2: 12 monitors", SettingValue::kEmpty, ""},
        {"2: -7", SettingValue::kInteger, "-7"},
        {"1: 2.5", SettingValue::kFloat, "2.500000"},
        {"1: 0.500000", SettingValue::kFloat, "0.500000"},
        {"3: a\tb", SettingValue::kText, "a"},
        {"3: ", SettingValue::kText, ""},
        {"3:  two blanks", SettingValue::kText, " two blanks"},
        {"4: 1", SettingValue::kEmpty, ""},
        {"2:5", SettingValue::kEmpty, ""},
        {"5", SettingValue::kEmpty, ""},
        {"", SettingValue::kEmpty, ""},
        {"2: many", SettingValue::kEmpty, ""}, // no number: skipped
        {"1: nan", SettingValue::kEmpty, ""},  // not finite: skipped
        {"1: 1e39", SettingValue::kEmpty, ""},
        {"1: -inf", SettingValue::kEmpty, ""},
        {"1: 1e10", SettingValue::kFloat, "10000000000.000000"},
        {"1: 2.5x", SettingValue::kEmpty, ""},
    };
    for (const StoredCase& test : cases)
    {
        CTempRegistryKey key;
        SetText(key.Handle(), "Entry", test.stored);
        CTree tree;
        tree.At("Entry") = SettingValue("default");
        ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, key.Path().c_str())) << test.stored;
        const SettingValue& entry = tree.At("Entry");
        if (test.kind == SettingValue::kEmpty)
        {
            EXPECT_EQ("default", entry.GetString()) << test.stored;
            continue;
        }
        EXPECT_EQ(test.kind, entry.kind) << test.stored;
        EXPECT_EQ(test.reading, Printed(entry)) << test.stored;
    }
}

TEST(SettingsTree, LoadKeepsWhatTheRegistryDoesNotNameAndFollowsItsKinds)
{
    CTempRegistryKey key;
    SetText(key.Handle(), "Gamma", "3: bright");
    SetText(key.Handle(), "showfps", "2: 1");
    HKEY display = CreateSubKey(key.Handle(), "Display");
    SetText(display, "Width", "2: 1280");
    RegCloseKey(display);

    CTree tree;
    tree.At("Gamma") = SettingValue(1.0f);
    tree.At("ShowFPS") = SettingValue(0);
    tree.At("Volume") = SettingValue(50);
    tree.At("Display/Height") = SettingValue(768);
    ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, key.Path().c_str()));

    EXPECT_EQ("bright", tree.At("Gamma").GetString()); // the kind follows the registry
    EXPECT_EQ(0, tree.At("ShowFPS").intValue);         // names match byte for byte
    EXPECT_EQ(1, tree.At("showfps").intValue);
    EXPECT_EQ(50, tree.At("Volume").intValue);
    EXPECT_EQ(1280, tree.At("Display/Width").intValue);
    EXPECT_EQ(768, tree.At("Display/Height").intValue);
}

TEST(SettingsTree, LoadOfAMissingKeyIsFalseAndKeepsTheDefaults)
{
    CTree tree;
    tree.At("Volume") = SettingValue(50);
    EXPECT_FALSE(tree.Load(HKEY_LOCAL_MACHINE, "Software\\Duskmere Tests\\no such key"));
    EXPECT_EQ(50, tree.At("Volume").intValue);
}

// Bad content of the stored tree never stops the program: every clash between the stored and the
// declared shape is skipped with a log line and the declared default stays.
TEST(SettingsTree, StoredShapeThatClashesWithTheDeclaredOneIsSkipped)
{
    CTempRegistryKey key;
    SetText(key.Handle(), "Display", "2: 5");           // a value where a node is declared
    HKEY volume = CreateSubKey(key.Handle(), "Volume"); // a node where a value is declared
    SetText(volume, "x", "2: 1");
    RegCloseKey(volume);
    SetText(key.Handle(), "Volume/x", "2: 7"); // a name, not a path
    SetText(key.Handle(), "After", "2: 3");

    CTree tree;
    tree.At("Display/Width") = SettingValue(1024);
    tree.At("Volume") = SettingValue(50);
    const std::string valueClash = "Registry value \"Display\" has the name of a settings node; skipped.";
    const std::string keyClash = "Registry key \"Volume\" has the name of a setting value; skipped.";
    const size_t valueClashes = CountInMainLog(valueClash), keyClashes = CountInMainLog(keyClash);

    bool loaded = false;
    EXPECT_NO_THROW(loaded = tree.Load(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(1024, tree.At("Display/Width").intValue);
    EXPECT_EQ(50, tree.At("Volume").intValue);
    EXPECT_EQ(7, tree.entries.at("Volume/x").intValue);
    EXPECT_EQ(3, tree.At("After").intValue);
    EXPECT_EQ(valueClashes + 1, CountInMainLog(valueClash));
    EXPECT_EQ(keyClashes + 1, CountInMainLog(keyClash));
}

TEST(SettingsTree, SubKeyReplacesAnEmptyEntry)
{
    CTempRegistryKey key;
    HKEY display = CreateSubKey(key.Handle(), "Display");
    SetText(display, "Width", "2: 800");
    RegCloseKey(display);
    CTree tree;
    tree.At("Display");
    ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ(800, tree.At("Display/Width").intValue);
}

TEST(SettingsTree, LoadReadsAnyStoredTextSafely)
{
    CTempRegistryKey key;
    SetRaw(key.Handle(), "Uncounted", REG_SZ, "3: no zero"); // the zero not in the byte count
    const std::string longText(5000, 'w');
    SetText(key.Handle(), "Long", "3: " + longText);
    SetRaw(key.Handle(), "Binary", REG_BINARY, std::string("2: 5", 5));
    SetRaw(key.Handle(), "Dword", REG_DWORD, std::string("2: ", 4));

    CTree tree;
    ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ("no zero", tree.At("Uncounted").GetString());
    EXPECT_EQ(longText, tree.At("Long").GetString());
    EXPECT_FALSE(tree.Has("Binary", SettingValue::kInteger)); // only REG_SZ values are settings
    EXPECT_FALSE(tree.Has("Dword", SettingValue::kText));
}

struct RegistryStringCase
{
    const char* what;
    DWORD type;
    std::string bytes;
    HRESULT result;
    const char* text; // after reading into "before"
};

TEST(RegistryString, ReadsRegSzWhateverIsStored)
{
    const RegistryStringCase cases[] = {
        {"terminated", REG_SZ, std::string("abc", 4), S_OK, "abc"},
        {"zero not counted", REG_SZ, "abc", S_OK, "abc"},
        {"zero inside", REG_SZ, std::string("ab\0cd", 6), S_OK, "ab"},
        {"long", REG_SZ, std::string(10000, 'x') + '\0', S_OK, nullptr},
        {"empty", REG_SZ, "", S_OK, "before"},
        {"a DWORD", REG_DWORD, std::string("\1\0\0\0", 4), E_FAIL, "before"},
        {"expandable", REG_EXPAND_SZ, std::string("abc", 4), E_FAIL, "before"},
    };
    for (const RegistryStringCase& test : cases)
    {
        CTempRegistryKey key;
        SetRaw(key.Handle(), "Value", test.type, test.bytes);
        std::string text = "before";
        EXPECT_EQ(test.result,
                  ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "Value", text, true))
            << test.what;
        EXPECT_EQ(test.text ? std::string(test.text) : std::string(10000, 'x'), text) << test.what;
    }
}

// Wine's registry hands every REG_SZ value out with a zero, so data without one is tested here:
// the text ends at the data's size, never in the bytes after it.
TEST(RegistryString, DataWithoutAZeroEndsAtItsSize)
{
    const BYTE data[] = {'a', 'b', 'c', 'x', 'y', 0};
    EXPECT_EQ("abc", RegistryText(data, 3));
    EXPECT_EQ("", RegistryText(data, 0));
    EXPECT_EQ("abcxy", RegistryText(data, 6));
}

TEST(RegistryString, MissingKeyOrValueFailsAndLeavesTheText)
{
    CTempRegistryKey key;
    std::string text = "before";
    EXPECT_EQ(E_FAIL, ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "Missing", text, true));
    EXPECT_EQ(E_FAIL,
              ReadRegistryString(HKEY_LOCAL_MACHINE, (key.Path() + "\\Missing").c_str(), "V", text, true));
    EXPECT_EQ("before", text);
}

// The shell (32-bit) and the renderer (64-bit) must meet in the 64-bit view.
TEST(RegistryString, WishForThe64BitViewReachesItUnderWow64)
{
    EXPECT_EQ(sizeof(void*) == 4, IsWow64()); // Wine runs the 32-bit tree under WOW64
    CTempRegistryKey key;
    const std::string sub = key.Path() + "\\Written";
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, sub.c_str(), "Value", "2: 7", true));

    HKEY written = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &written));
    RegCloseKey(written);
    std::string text;
    EXPECT_EQ(S_OK, ReadRegistryString(HKEY_LOCAL_MACHINE, sub.c_str(), "Value", text, true));
    EXPECT_EQ("2: 7", text);
    // Without the wish a 32-bit process looks in its redirected view, where the key is not.
    EXPECT_EQ(IsWow64() ? E_FAIL : S_OK,
              ReadRegistryString(HKEY_LOCAL_MACHINE, sub.c_str(), "Value", text, false));
}

// ---------------------------------------------------------------------------------------------
// The tree the 32-bit shell writes, read by a 64-bit process: the 32-bit program writes it and
// starts the 64-bit UtilsTests on it (one Wine prefix runs both), which reports back in the key.

namespace
{
const char kSharedKeyVariable[] = "DUSKMERE_SHELL_SETTINGS_KEY";

struct SharedSetting
{
    const char* subKey; // below the tree's key, "" for the key itself
    const char* name;
    const char* stored;
};

const SharedSetting kSharedTree[] = {
    {"", "ShowFPS", "2: 1"},
    {"", "GammaControl", "1: 0.500000"},
    {"", "Language", "3: ru"},
    {"Display\\Monitor0", "ModeWidth", "2: 1920"},
};

void ExpectSharedTree(Node& tree)
{
    EXPECT_EQ(1, tree.At("ShowFPS").intValue);
    EXPECT_EQ(0.5f, tree.At("GammaControl").floatValue);
    EXPECT_EQ("ru", tree.At("Language").GetString());
    EXPECT_EQ(1920, tree.At("Display/Monitor0/ModeWidth").intValue);
    EXPECT_EQ(4, tree.At("Display/Monitor0/ModeHeight").intValue) << "a declared default stays";
}

void DeclareSharedTree(Node& tree)
{
    tree.At("ShowFPS") = SettingValue(0);
    tree.At("Display/Monitor0/ModeHeight") = SettingValue(4);
}
} // namespace

#ifdef _WIN64
TEST(SettingsAcrossPrograms, RendererReadsWhatTheShellWrote)
{
    const char* path = getenv(kSharedKeyVariable);
    if (!path)
        GTEST_SKIP() << "run by the 32-bit UtilsTests, which writes the tree first";
    CTree tree;
    DeclareSharedTree(tree);
    ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, path));
    ExpectSharedTree(tree);
    if (!HasFailure())
        WriteRegistryString(HKEY_LOCAL_MACHINE, path, "ReadBy64BitProcess", "yes", true);
}
#endif

#ifdef DUSKMERE_RENDERER_UTILS_TESTS

TEST(SettingsAcrossPrograms, ShellWritesWhatTheRendererReads)
{
    const std::wstring renderer = WindowsPath(DUSKMERE_RENDERER_UTILS_TESTS);
    if (renderer.empty() || GetFileAttributesW(renderer.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the 64-bit tree is not built: " << DUSKMERE_RENDERER_UTILS_TESTS;

    CTempRegistryKey key;
    for (const SharedSetting& setting : kSharedTree)
    {
        const std::string subKey = *setting.subKey ? key.Path() + "\\" + setting.subKey : key.Path();
        ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, subKey.c_str(), setting.name, setting.stored,
                                            true));
    }
    CTree tree; // this 32-bit process reads it as well
    DeclareSharedTree(tree);
    ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    ExpectSharedTree(tree);

    EXPECT_EQ(0u, RunProgram(renderer, L"--gtest_filter=SettingsAcrossPrograms.RendererReadsWhatTheShellWrote",
                             {{kSharedKeyVariable, key.Path()}}));
    std::string verdict;
    EXPECT_EQ(S_OK,
              ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "ReadBy64BitProcess", verdict, true))
        << "the 64-bit process did not read the tree";
}
#endif
