// The settings table in both trees: each setting once with defaults that keep to their ranges,
// the defaults each program declares from it (today's values, the quality asked only where a
// program has it), and the defaults filled after the read.
#include "CrossProgram.h"
#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/SettingsTable.h"
#include "Utils/Settings.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Holds the settings table to its own rules, then runs it against small trees and compares a text
// dump of what it wrote. CTree is a root on the stack whose destructor releases the nodes the
// calls added, so each case starts empty. DeclareDefaults works without any value read, while
// FillUnreadDefaults depends on what a read left behind; no read happens here, the last test
// plants its result by hand. The two predicates tell defaults that carry their own number from
// those derived from the graphics quality.
class CTree : public Node
{
public:
    ~CTree() { DeleteNodeTree(this); }
};

// Only under these two rules is value.value held against the row's range below; a default that is
// absent or follows the quality has no number of its own to check.
bool HasValue(const SettingDefault& value)
{
    return value.rule == DefaultRule::kValue || value.rule == DefaultRule::kValueIfUnread;
}

bool FollowsTheQuality(const SettingDefault& value)
{
    return value.rule == DefaultRule::kAntialiasing || value.rule == DefaultRule::kAntialiasingIfUnread;
}

TEST(SettingsTable, EachSettingOnceWithDefaultsInItsRangeAfterTheRowTheyFollow)
{
    std::set<std::string> names;
    bool qualitySeen = false;
    for (const SettingRow& row : SettingsTable())
    {
        SCOPED_TRACE(row.name);
        // insert reports false in its second member when the name was already there, which is how
        // a repeated row shows.
        EXPECT_TRUE(names.insert(row.name).second) << "twice";
        // Addresses are compared, so the lookup has to hand out the table's own row; of two rows
        // sharing a name, one would fail here as well.
        EXPECT_EQ(&row, FindSetting(row.name));
        // Updated before the programs are looked at, so the quality's own row already counts as
        // seen.
        qualitySeen = qualitySeen || std::string(row.name) == "GraphicsQuality";
        for (SettingsProgram program :
             {SettingsProgram::kShell, SettingsProgram::kFramework, SettingsProgram::kRenderer})
        {
            const SettingDefault& value = row.DefaultOf(program);
            if (row.kind == SettingKind::kText)
            {
                EXPECT_EQ(DefaultRule::kNone, value.rule) << "defaults are integers";
            }
            if (HasValue(value) && row.range.bounded)
            {
                EXPECT_GE(value.value, row.range.minimum);
                EXPECT_LE(value.value, row.range.maximum);
            }
            if (FollowsTheQuality(value))
            {
                EXPECT_TRUE(qualitySeen) << "the quality's row comes first";
            }
        }
    }
    // The table spells this name ShowFPS, so a lookup that ignored case would find a row here.
    EXPECT_EQ(nullptr, FindSetting("showfps")) << "names are matched byte for byte";
}

// The three lists the programs had before the table, as they stand.
TEST(SettingsTable, EachProgramDeclaresTodaysDefaults)
{
    // A dump line reads name=kind:value, an int32_t of 5 printing as 2:5. Lines stand in name
    // order: SoundsVolumePercentage is planted first below and still prints near the end.
    const struct
    {
        SettingsProgram program;
        int32_t quality;
        int qualityAsked;
        const char* declared;
    } cases[] = {
        {SettingsProgram::kShell, kHighGraphicsQuality, 1,
         "AntialisingLevel=2:2\nDisableMusic=2:0\nDisableOnMouseActivate=2:1\nDisableSound=2:0\n"
         "EnableMultiMonitorMode=2:1\nGammaControl=2:50\nGraphicsQuality=2:4\nModeFormat=2:22\n"
         "MonitorAspectRatio=2:4\nMusicVolumePercentage=2:50\nShowBlackScreens=2:1\nShowFPS=2:0\n"
         "SoundsVolumePercentage=2:50\nUseDesktopRes=2:1\nWidescreenMode=2:0\n"},
        {SettingsProgram::kShell, kLowGraphicsQuality, 1,
         "AntialisingLevel=2:0\nDisableMusic=2:0\nDisableOnMouseActivate=2:1\nDisableSound=2:0\n"
         "EnableMultiMonitorMode=2:1\nGammaControl=2:50\nGraphicsQuality=2:0\nModeFormat=2:22\n"
         "MonitorAspectRatio=2:4\nMusicVolumePercentage=2:50\nShowBlackScreens=2:1\nShowFPS=2:0\n"
         "SoundsVolumePercentage=2:50\nUseDesktopRes=2:1\nWidescreenMode=2:0\n"},
        {SettingsProgram::kFramework, kHighGraphicsQuality, 0,
         "DisableMusic=2:0\nDisableOnMouseActivate=2:1\nDisableSound=2:0\nEnableMultiMonitorMode=2:1\n"
         "GammaControl=2:50\nHighQualityTextures=2:1\nMonitorAspectRatio=2:4\nMusicVolumePercentage=2:100\n"
         "ShowBlackScreens=2:1\nShowFPS=2:0\nSoundsVolumePercentage=2:100\nWidescreenMode=2:0\n"},
        {SettingsProgram::kRenderer, kLowGraphicsQuality, 1,
         "GraphicsQuality=2:0\nModeFormat=2:22\nMusicVolumePercentage=2:50\nSoundsVolumePercentage=2:50\n"
         "UseDesktopRes=2:1\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.program));
        CTree tree;
        // A declaration replaces the entry, whatever it held.
        tree.At("SoundsVolumePercentage") = SettingValue(std::string("replaced"));
        int asked = 0;
        // The comma operator counts the call before handing back the quality. The shell has two
        // settings that need the answer, GraphicsQuality and AntialisingLevel, and still may ask
        // only once; the framework has neither and must not ask.
        DeclareDefaults(tree, c.program, [&] { return ++asked, c.quality; });
        EXPECT_EQ(c.declared, DumpTree(tree));
        EXPECT_EQ(c.qualityAsked, asked);
    }
}

// Only the renderer fills its camera speed after the read, and only where the read gave no integer.
TEST(SettingsTable, TheCameraSpeedIsFilledWhereTheReadGaveNoInteger)
{
    const struct
    {
        SettingsProgram program;
        SettingValue read; // empty: the read made no entry
        const char* after;
    } cases[] = {
        {SettingsProgram::kRenderer, SettingValue(), "CameraSpeed=2:2\n"},
        {SettingsProgram::kRenderer, SettingValue(std::string("fast")), "CameraSpeed=2:2\n"},
        {SettingsProgram::kRenderer, SettingValue(int32_t(5)), "CameraSpeed=2:5\n"},
        {SettingsProgram::kShell, SettingValue(), ""},
        {SettingsProgram::kFramework, SettingValue(), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.program));
        CTree tree;
        // At creates the entry it is asked for, so it is skipped for an empty read; otherwise the
        // tree would hold an entry where the case wants none.
        if (c.read.kind != SettingValue::kEmpty)
            tree.At("CameraSpeed") = c.read;
        FillUnreadDefaults(tree, c.program);
        EXPECT_EQ(c.after, DumpTree(tree));
    }
}

} // namespace
