// The tuning panel drawn on a real device with the built font: the window of lines around the
// selected one, the highlight, the header with the filter, the details and the backgrounds.
#include "DrawingTestSupport.h"

#include "Graphics/CachedText.h"
#include "Graphics/Colour.h"
#include "Graphics/Font.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningDrawStyle.h"

#include <gtest/gtest.h>


namespace
{
const char kTree[] = "Tuning.EnableDraw 1 (bool)\n"
                     "ControlledCamera.FOV 60 1 <10, 120>\n"
                     "ControlledCamera.Mode 1 {Near = 1} {Mid = 2} {Far = 3}\n"
                     "Scene.Cameras.Main.x 0\n"
                     "Scene.Lights.Sun 1 (bool)\n"
                     "Misc.CamShake 0.5 0.1 <0, 1>\n"
                     "Misc.Count 3 (int)\n"
                     "Misc.Ramp[] 1; 2; 3\n"
                     "Misc.Speed 2 <0.5, >\n";
const D3DCOLOR kClear = 0xFF506070;


// Pixels of exactly one colour in a band of rows.
int CountColour(const CPixels& pixels, D3DCOLOR colour, int top, int bottom)
{
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, static_cast<int>(pixels.height)); ++y)
        for (UINT x = 0; x < pixels.width; ++x)
            count += pixels.RgbAt(x, y) == (colour & 0xFFFFFF);
    return count;
}

class TuningPanelDraw : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DrawingDevice().IsValid());
        BindDrawingDevice();
        ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
        ASSERT_TRUE(tuning.LoadControlLines(kTree));
        style.FontScale = 0.5f;
        lineHeight = font.GetLineHeight() * style.FontScale;
    }

    CPixels DrawPanel()
    {
        CachedText text(&font);
        BeginFrame(kClear);
        tuning.Draw(text, style);
        tuning.Root().Draw(text, style, 0, 0, " --------", tuning.SelectedLine(), tuning.ShowDetails());
        text.Draw();
        EndFrame();
        return DrawingDevice().ReadBackBuffer();
    }

    // The band of rows of the panel line `offset` lines below the selected one.
    int Top(int offset) const { return static_cast<int>(style.Pos.y + offset * lineHeight); }
    int Bottom(int offset) const { return Top(offset) + static_cast<int>(lineHeight); }

    Font font;
    TuningControl tuning;
    TuningControl::CDrawStyle style;
    float lineHeight = 0;
};
} // namespace

TEST_F(TuningPanelDraw, TheSelectedLineIsHighlightedAtThePanelsPosition)
{
    tuning.SelectPath({"Misc", "CamShake"}, 0);
    ASSERT_GT(tuning.SelectedLine(), 3);
    const CPixels pixels = DrawPanel();
    // The highlighted leaf colour: Leaves + ActiveAdd, clamped.
    const D3DCOLOR highlighted = ToD3DColor(D3DXCOLOR(0.95f, 1.0f, 0.70f, 1));
    EXPECT_GT(CountColour(pixels, highlighted, Top(0), Bottom(0)), 50);
    EXPECT_EQ(0, CountColour(pixels, highlighted, 0, Top(0)));
    EXPECT_EQ(0, CountColour(pixels, highlighted, Bottom(0) + 1, 480));
    // Plain leaf and branch lines above and below it.
    EXPECT_GT(CountColour(pixels, ToD3DColor(style.Leaves), Top(1), Bottom(1)), 20);
    EXPECT_GT(CountColour(pixels, ToD3DColor(style.Branches), Top(-1), Bottom(-1)), 20);
    // The leaf's background starts BackgroundDispl.x left of its text, at depth 2.
    const UINT x = static_cast<UINT>(style.Pos.x + 2 * style.TabShift);
    const int middle = Top(0) + static_cast<int>(lineHeight / 2); // clear of the neighbours' margins
    EXPECT_EQ(0u, pixels.RgbAt(x - 2, middle));
    EXPECT_EQ(kClear & 0xFFFFFF, pixels.RgbAt(x - 5, middle));
    EXPECT_EQ(kClear & 0xFFFFFF, pixels.RgbAt(639, Top(2) + static_cast<int>(lineHeight / 2)));
}

TEST_F(TuningPanelDraw, OnlyTheWindowAroundTheSelectedLineIsDrawn)
{
    tuning.OnKey(VK_F5); // every branch and array open: more lines than the window
    tuning.SelectPath({"Misc", "CamShake"}, 0);
    style.ShowedParametersDispl = 2;
    style.EnableBackground = false;
    const CPixels pixels = DrawPanel();
    const CInk ink = FindInk(pixels, kClear);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.top, Top(-4)); // the header, two lines above the window
    EXPECT_LT(ink.top, Top(-3));
    EXPECT_LT(ink.bottom, Bottom(2)); // the second line below the selected one is the last
    EXPECT_GE(ink.bottom, Top(2));
    EXPECT_EQ(0, CountColour(pixels, 0xFF000000, 0, 480)); // backgrounds off
}

TEST_F(TuningPanelDraw, TheHeaderShowsThePathAndTheFilter)
{
    tuning.Filter().Text() = "CAM.";
    tuning.Filter().Apply();
    tuning.SelectPath({"ControlledCamera", "FOV"}, 0);
    const CPixels pixels = DrawPanel();
    const int headerTop = Top(-style.ShowedParametersDispl - 2);
    EXPECT_GT(CountColour(pixels, ToD3DColor(style.Path), headerTop, headerTop + lineHeight), 20);
    EXPECT_GT(CountColour(pixels, ToD3DColor(style.Filter), headerTop, headerTop + lineHeight), 20);
    // Without a filter the header has the path only.
    tuning.Filter().Text().clear();
    tuning.Filter().Apply();
    const CPixels unfiltered = DrawPanel();
    EXPECT_EQ(0, CountColour(unfiltered, ToD3DColor(style.Filter), headerTop, headerTop + lineHeight));
}

TEST_F(TuningPanelDraw, DetailsShowStepAndRangeInTheLeafsKind)
{
    struct
    {
        const char* path;
        bool showStepAndRange;
        const char* expected; // empty: nothing drawn
    } const cases[] = {
        {"Misc.CamShake", true, "(0.1000000015 [0.0000000000 - 1.0000000000])"},
        {"Misc.CamShake", false, "(..)"},
        {"Misc.Count", true, "(1)"},
        {"Misc.Speed", true, "(1.0000000000 [0.5000000000 - ..])"},
        {"ControlledCamera.FOV", true, "(1.0000000000 [10.0000000000 - 120.0000000000])"},
        {"Scene.Lights.Sun", true, ""},
    };
    for (const auto& test : cases)
    {
        CachedText drawn(&font), expected(&font);
        const D3DXCOLOR white(1, 1, 1, 1);
        const int width =
            tuning.GetLeaf(test.path)->DrawDetails(drawn, style, 20, 30, white, test.showStepAndRange);
        EXPECT_EQ(expected.AddText(test.expected, D3DXVECTOR2(20, 30), white, style.FontScale), width)
            << test.path;
        BeginFrame(kClear);
        drawn.Draw();
        EndFrame();
        const CPixels drawnPixels = DrawingDevice().ReadBackBuffer();
        BeginFrame(kClear);
        expected.Draw();
        EndFrame();
        EXPECT_TRUE(drawnPixels.argb == DrawingDevice().ReadBackBuffer().argb) << test.path;
    }
}

TEST_F(TuningPanelDraw, PanelPicture)
{
    tuning.OnKey(VK_F5);
    tuning.SelectPath({"Misc", "Ramp"}, 1);
    const CPixels pixels = DrawPanel();
    EXPECT_FALSE(FindInk(pixels, kClear).Empty());
    SavePicture("tuning-panel.png");
}
