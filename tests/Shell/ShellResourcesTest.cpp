// What Windows and the shell read from the .scr's own resources: the name Windows lists, the
// icon, the settings template, the preview picture, the language table, the version block and
// the manifest.
#include "ShellResources.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Maps the program before each test and unmaps it after, so a test body only asks for resources
// through Bytes. The mapping is for data alone: no code of the program runs, and the handle serves
// just the resource functions.
class ShellResources : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Program = LoadLibraryExA(ShellProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // A fatal failure here makes googletest skip the test body, so Bytes is not reached with a
        // null module.
        ASSERT_TRUE(m_Program);
    }
    void TearDown() override { FreeLibrary(m_Program); }

    // Returns a copy that stays valid after the module is freed, or an empty string when the
    // resource is missing. The type is either a real name or a small number cast to a pointer,
    // which is why the callers cast the RT_ constants.
    std::string Bytes(const char* type, int id) const
    {
        const HRSRC resource = FindResourceA(m_Program, MAKEINTRESOURCEA(id), type);
        if (!resource)
            return std::string();
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(m_Program, resource)));
        // The length has to come from SizeofResource, because resource data may hold zero bytes
        // and has no terminator.
        return std::string(bytes, SizeofResource(m_Program, resource));
    }

    HMODULE m_Program = nullptr;
};

// The frame of a JPEG: its marker (0xC0 baseline, 0xC2 progressive...), height and width.
struct JpegFrame
{
    int marker = 0;
    int height = 0;
    int width = 0;
};

// Walks the segments from the one after the two-byte start marker until it meets a frame header.
// Reads past the end give 0, and a file without a frame gives an all-zero result, which fails the
// checks of the preview test.
JpegFrame FrameOf(const std::string& jpeg)
{
    auto byte = [&](size_t at) { return at < jpeg.size() ? static_cast<unsigned char>(jpeg[at]) : 0; };
    for (size_t at = 2; at + 8 < jpeg.size();)
    {
        if (byte(at) != 0xFF)
            break;
        const int marker = byte(at + 1);
        // These three codes lie in the same range but do not start a frame, so the walk must step
        // over them.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {marker, byte(at + 5) << 8 | byte(at + 6), byte(at + 7) << 8 | byte(at + 8)};
        // The stored length counts its own two bytes but not the two of the marker. A segment at 2
        // with length bytes 00 10 is 16 + 2 bytes long, so the next one starts at 20.
        at += 2 + (byte(at + 2) << 8 | byte(at + 3));
    }
    return {};
}

// Looks the name up in one fixed string table of the block; a missing name gives an empty string,
// so the comparison fails instead of reading through null.
std::string VersionString(const std::vector<char>& block, const char* name)
{
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return std::string();
    return value;
}
} // namespace

TEST_F(ShellResources, NameIconTemplateAndTable)
{
    char name[128] = {};
    LoadStringA(m_Program, IDS_SCREENSAVER_NAME, name, sizeof(name));
    EXPECT_STREQ("Duskmere 3D Screensaver", name);

    const std::string icons = Bytes(reinterpret_cast<const char*>(RT_GROUP_ICON), IDI_SHELL);
    // The image count is the little-endian word at bytes 4 and 5, so the six-byte header must be
    // there before they are read.
    ASSERT_GE(icons.size(), 6u);
    EXPECT_EQ(13, static_cast<unsigned char>(icons[4]) | static_cast<unsigned char>(icons[5]) << 8)
        << "images of the program icon";

    EXPECT_FALSE(Bytes(reinterpret_cast<const char*>(RT_DIALOG), IDD_SETTINGS).empty());
    const std::string table = Bytes(reinterpret_cast<const char*>(RT_RCDATA), IDR_LANGUAGES);
    EXPECT_NE(std::string::npos, table.find("<TextBlock Tag=\"Screensaver Settings Dialog\">"));
    for (const char* language : {"\"en\"", "\"de\"", "\"fr\"", "\"ru\""})
        EXPECT_NE(std::string::npos, table.find(std::string("<Language Tag=") + language)) << language;
}

TEST_F(ShellResources, PreviewIsABaselineJpegOfTheSmallMonitorsSize)
{
    const std::string jpeg = Bytes(kPreviewPictureType, kPreviewPicture);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ("\xFF\xD8", jpeg.substr(0, 2));
    const JpegFrame frame = FrameOf(jpeg);
    EXPECT_EQ(0xC0, frame.marker) << "baseline";
    EXPECT_EQ(152, frame.width);
    EXPECT_EQ(112, frame.height);
}

TEST_F(ShellResources, VersionBlockAndManifest)
{
    const std::string program = ShellProgram();
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first: these two values together read as version 1.1.0.2.
    EXPECT_EQ(MAKELONG(1, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(2, 0), fixed->dwFileVersionLS);
    EXPECT_EQ(MAKELONG(1, 1), fixed->dwProductVersionMS);
    EXPECT_EQ("Korvane", VersionString(block, "CompanyName"));
    EXPECT_EQ("Duskmere 3D Screensaver.scr", VersionString(block, "OriginalFilename"));
    EXPECT_EQ("Duskmere 3D Screensaver", VersionString(block, "ProductName"));
    EXPECT_EQ("Duskmere 3D Screensaver", VersionString(block, "FileDescription"));

    const std::string manifest = Bytes(reinterpret_cast<const char*>(RT_MANIFEST), 1);
    // This is a plain text search, so quoting and spacing in the manifest have to match these
    // parts exactly.
    for (const char* part : {"processorArchitecture=\"x86\"", "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                             ">true</dpiAware>", ">PerMonitorV2</dpiAwareness>",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"})
        EXPECT_NE(std::string::npos, manifest.find(part)) << part;
}
