// The settings-tree writer against a throw-away key: the stored form of each kind, what is never
// stored or deleted, a failure part-way, the per-monitor lookup with its fallback, and the tree
// the 32-bit shell writes read back by a 64-bit process.
#include "CrossProgram.h"
#include "TempRegistryKey.h"
#include "Utils/Registry.h"
#include "Utils/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
struct CTree : Node
{
    ~CTree() { DeleteNodeTree(this); }
};

// The stored text of a value, every byte of it but one terminating zero (the writer stores none,
// but Wine's narrow call adds one to every REG_SZ text).
std::string StoredBytes(const std::string& keyPath, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | CTempRegistryKey::kView, &key) !=
        ERROR_SUCCESS)
        return "<no key>";
    char data[512];
    DWORD size = sizeof(data), type = REG_NONE;
    const LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return "<none>";
    if (type != REG_SZ)
        return "<not REG_SZ>";
    std::string text(data, size);
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}
} // namespace

struct StoredFormCase
{
    const char* name;
    SettingValue entry;
    const char* stored; // the exact bytes
};

TEST(SettingsWriter, StoresEachKindInTheFormTheReaderReads)
{
    const StoredFormCase cases[] = {
        {"Speed", SettingValue(1.0f), "1: 1.000000"},
        {"Tiny", SettingValue(0.0000001f), "1: 0.000000"},
        {"Negative", SettingValue(-2.5f), "1: -2.500000"},
        {"GraphicsQuality", SettingValue(4), "2: 4"},
        {"Minus", SettingValue(-1), "2: -1"},
        {"Language", SettingValue(std::string("ru")), "3: ru"},
        {"Spaced", SettingValue(std::string(" a b ")), "3:  a b "},
    };
    CTempRegistryKey key;
    CTree tree;
    for (const StoredFormCase& test : cases)
        tree.At(test.name) = test.entry;
    ASSERT_TRUE(tree.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    for (const StoredFormCase& test : cases)
        EXPECT_EQ(test.stored, StoredBytes(key.Path(), test.name)) << test.name;

    CTree read;
    ASSERT_TRUE(read.Load(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ(0.0f, read.At("Tiny").floatValue);
    read.At("Tiny") = SettingValue(0.0000001f);
    EXPECT_EQ(DumpTree(tree), DumpTree(read));
}

TEST(SettingsWriter, ChildNodesBecomeSubKeys)
{
    CTempRegistryKey key;
    CTree tree;
    tree.At("Video/Width") = SettingValue(1024);
    tree.At("Video/Deeper/Name") = SettingValue(std::string("x"));
    ASSERT_TRUE(tree.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ("2: 1024", StoredBytes(key.Path() + "\\Video", "Width"));
    EXPECT_EQ("3: x", StoredBytes(key.Path() + "\\Video\\Deeper", "Name"));
}

TEST(SettingsWriter, EmptyEntriesAreNotStoredAndNothingIsDeleted)
{
    CTempRegistryKey key;
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "Language", "3: de", true));
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "Empty", "2: 9", true));
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_LOCAL_MACHINE, key.Path().c_str(), "Other", "2: 5", true));
    CTree tree;
    tree.At("Language") = SettingValue(std::string());
    tree.At("Empty");
    tree.At("Fresh");
    ASSERT_TRUE(tree.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ("3: de", StoredBytes(key.Path(), "Language"));
    EXPECT_EQ("2: 9", StoredBytes(key.Path(), "Empty"));
    EXPECT_EQ("2: 5", StoredBytes(key.Path(), "Other"));
    EXPECT_EQ("<none>", StoredBytes(key.Path(), "Fresh"));
}

// The registry refuses a key name over 255 characters: the writer stops there, keeps what it wrote
// before (names in byte order) and writes nothing after.
TEST(SettingsWriter, FailingChildStopsTheSave)
{
    CTempRegistryKey key;
    CTree tree;
    tree.At("A") = SettingValue(1);
    tree.At("B" + std::string(300, 'x') + "/Value") = SettingValue(2);
    tree.At("C") = SettingValue(3);
    EXPECT_FALSE(tree.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ("2: 1", StoredBytes(key.Path(), "A"));
    EXPECT_EQ("<none>", StoredBytes(key.Path(), "C"));

    CTree exact; // 255 characters are still a name
    exact.At(std::string(255, 'y') + "/Value") = SettingValue(2);
    EXPECT_TRUE(exact.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
}

TEST(SettingsWriter, AtWithFallbackTakesTheFallbackOnlyForAMissingEntry)
{
    CTree tree;
    tree.At("UseDesktopRes") = SettingValue(1);
    SettingValue& found = tree.AtWithFallback("UseDesktopRes1", "UseDesktopRes");
    EXPECT_EQ(&tree.At("UseDesktopRes"), &found);
    EXPECT_TRUE(tree.Has("UseDesktopRes1", SettingValue::kEmpty)) << "the empty entry stays";

    tree.At("UseDesktopRes2") = SettingValue(0);
    EXPECT_EQ(&tree.At("UseDesktopRes2"), &tree.AtWithFallback("UseDesktopRes2", "UseDesktopRes"));
    EXPECT_EQ(std::string(), tree.AtWithFallback("Missing", "AlsoMissing").GetString());
    EXPECT_EQ(0, tree.At("Missing").GetInt());

    CTempRegistryKey key;
    ASSERT_TRUE(tree.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ("<none>", StoredBytes(key.Path(), "UseDesktopRes1"));
    EXPECT_EQ("2: 0", StoredBytes(key.Path(), "UseDesktopRes2"));
}

TEST(SettingsWriter, GetIntIsTheIntegerOfAnIntegerEntryOnly)
{
    EXPECT_EQ(7, SettingValue(7).GetInt());
    EXPECT_EQ(0, SettingValue(7.5f).GetInt());
    EXPECT_EQ(0, SettingValue(std::string("7")).GetInt());
    EXPECT_EQ(0, SettingValue().GetInt());
}

#ifdef _WIN64
// Run by the 32-bit tests (the shell's and the writer's): the key's tree as this process reads it.
TEST(SettingsAcrossPrograms, DumpTree)
{
    const char* key = getenv(kDumpTreeKeyVariable);
    const char* file = getenv(kDumpTreeFileVariable);
    if (!key || !file)
        GTEST_SKIP() << "run by the 32-bit tests, which write the tree first";
    CTree tree;
    ASSERT_TRUE(tree.Load(HKEY_LOCAL_MACHINE, key));
    std::ofstream(file, std::ios::binary) << DumpTree(tree);
}
#endif

#ifdef DUSKMERE_RENDERER_UTILS_TESTS
TEST(SettingsAcrossPrograms, RendererReadsTheTreeTheWriterStored)
{
    CTempRegistryKey key;
    CTree tree;
    tree.At("GraphicsQuality") = SettingValue(4);
    tree.At("GammaControl") = SettingValue(0.25f);
    tree.At("Language") = SettingValue(std::string("fr"));
    tree.At("Display/Monitor1/ModeWidth") = SettingValue(1280);
    tree.At("UseDesktopRes1"); // empty: never stored
    ASSERT_TRUE(tree.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, key.Path().c_str()));
    EXPECT_EQ("Display/Monitor1/ModeWidth=2:1280\nGammaControl=1:0.250000\nGraphicsQuality=2:4\nLanguage=3:fr\n",
              ReadTreeInProgram(WindowsPath(DUSKMERE_RENDERER_UTILS_TESTS), key.Path()));
}
#endif
