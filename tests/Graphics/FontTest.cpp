// The bitmap font: parsing (also of damaged files), layout and measuring, and drawing on a real
// device read back pixel by pixel.
#include "DrawingTestSupport.h"
#include "RecordingDevice.h"
#include "TempFolder.h"

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

namespace
{
const D3DXCOLOR kWhite(1, 1, 1, 1);
const D3DCOLOR kBlack = 0xFF000000;

// Returns what the log gained after start, a size taken before the action under test. substr
// throws if the log has become shorter than that.
std::string LogSince(size_t start)
{
    return g_MainLog.GetText().substr(start);
}

// The ANSI bytes of a UTF-16 text in the process's code page.
std::string Ansi(const wchar_t* text)
{
    char bytes[256] = {};
    // With -1 as the input length the result counts the terminating null, so 12 single-byte
    // characters return 13 and the string keeps 12. On failure, such as a text too long for the
    // buffer, the call returns 0 and the string is empty.
    const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof(bytes), nullptr, nullptr);
    return std::string(bytes, length > 0 ? length - 1 : 0);
}

// Draws the texts of one cache on black and reads the back buffer.
CPixels DrawOnBlack(CachedText& text)
{
    BeginFrame(kBlack);
    text.Draw();
    EndFrame();
    return DrawingDevice().ReadBackBuffer();
}

CPixels DrawString(Font& font, const std::string& string, const D3DXVECTOR2& position, float scale = 1.0f)
{
    // A cache of its own for each call, drawn on a freshly cleared frame, lets two results be
    // compared without leftovers from the earlier string.
    CachedText text(&font);
    text.AddText(string, position, kWhite, scale);
    return DrawOnBlack(text);
}

class FontTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body. The binding below undoes what an earlier test
        // may have left in the state cache, such as a recording device.
        ASSERT_TRUE(DrawingDevice().IsValid());
        BindDrawingDevice();
    }
};

using FontLoadTest = FontTest;
using FontDrawTest = FontTest;
} // namespace

// ---------------------------------------------------------------------------------------------
// Parsing

TEST_F(FontLoadTest, DamagedFilesFailWithALogLineAndLeaveTheFontEmpty)
{
    // The valid file has 32 bytes of header, 2 * 32 of glyphs and 8 of pairs, so its image starts
    // at 104. The last case overwrites everything from there without changing the size: the counts
    // and sizes still fit, and only decoding the image can fail.
    const std::string good = SolidFont().Bytes();
    struct
    {
        const char* name;
        // Byte 3 is the end of the magic; the version is a separate byte at 4. Each damage gets a
        // fresh copy of the valid file, so the cases do not add up.
        std::function<void(std::string&)> damage;
    } const cases[] = {
        {"empty", [](std::string& bytes) { bytes.clear(); }},
        {"shorter than the header", [](std::string& bytes) { bytes.resize(31); }},
        {"another magic", [](std::string& bytes) { bytes[3] = '1'; }},
        {"more glyphs than the file holds",
         [](std::string& bytes) { PatchInt32(bytes, kGlyphCountField, 1000); }},
        {"negative glyph count", [](std::string& bytes) { PatchInt32(bytes, kGlyphCountField, -1); }},
        {"huge pair count", [](std::string& bytes) { PatchInt32(bytes, kPairCountField, 0x7FFFFFFF); }},
        {"negative pair count", [](std::string& bytes) { PatchInt32(bytes, kPairCountField, -5); }},
        {"image larger than the file", [&](std::string& bytes) { bytes.pop_back(); }},
        {"zero image size", [](std::string& bytes) { PatchInt32(bytes, kImageSizeField, 0); }},
        {"zero texture width", [](std::string& bytes) { PatchInt32(bytes, kTextureWidthField, 0); }},
        {"negative texture height", [](std::string& bytes) { PatchInt32(bytes, kTextureHeightField, -512); }},
        {"image that is no image",
         [](std::string& bytes) { bytes.replace(104, bytes.size(), bytes.size() - 104, 'x'); }},
    };
    for (const auto& test : cases)
    {
        std::string bytes = good;
        test.damage(bytes);
        // Measured again for each case, so a line logged by an earlier case cannot satisfy the
        // check.
        const size_t logStart = g_MainLog.GetText().size();
        Font font;
        EXPECT_FALSE(font.LoadFromMemory(bytes.data(), bytes.size())) << test.name;
        EXPECT_NE(std::string::npos, LogSince(logStart).find("Font: ")) << test.name;
        EXPECT_EQ(nullptr, font.GetTexture()) << test.name;
        EXPECT_EQ(nullptr, font.FindGlyph('A')) << test.name;
        CachedText text(&font);
        // Where char is signed, 0xFF is negative, so this text also needs the glyph lookup to
        // treat bytes as unsigned.
        EXPECT_EQ(0.0f, text.MeasureText("AV\xFF", 1.0f)) << test.name;
    }
}

TEST_F(FontLoadTest, NullBytesFail)
{
    Font font;
    // The size is not zero, so it is the null pointer itself that has to be refused.
    EXPECT_FALSE(font.LoadFromMemory(nullptr, 100));
}

TEST_F(FontLoadTest, AFailedLoadKeepsTheFontItHeld)
{
    const std::string good = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(good.data(), good.size()));
    // 40 bytes hold the whole header but only 8 of the first glyph's 32 bytes. The load fails
    // after a readable header, and the texture and glyphs held before must still be there.
    EXPECT_FALSE(font.LoadFromMemory(good.data(), 40));
    EXPECT_NE(nullptr, font.GetTexture());
    EXPECT_NE(nullptr, font.FindGlyph('A'));
}

TEST_F(FontLoadTest, FontsWithoutGlyphsOrNeverLoadedMeasureAndDrawNothing)
{
    CFontFile file = SolidFont();
    // Both counts become 0 while the image stays, so this file is valid and loads. A font with a
    // texture but no glyphs must then behave like one that never loaded.
    file.glyphs.clear();
    file.pairs.clear();
    const std::string bytes = file.Bytes();
    Font noGlyphs;
    ASSERT_TRUE(noGlyphs.LoadFromMemory(bytes.data(), bytes.size()));
    Font neverLoaded;
    for (Font* font : {&noGlyphs, &neverLoaded})
    {
        CachedText text(font);
        EXPECT_EQ(0, text.AddText("AV\x80\xFF", D3DXVECTOR2(10, 10), kWhite, 1.0f));
        EXPECT_TRUE(FindInk(DrawOnBlack(text), kBlack).Empty());
        EXPECT_EQ(0, text.GetQuadCount());
    }
}

TEST_F(FontLoadTest, GlyphEntriesHoldTheRecordsSizesAndTextureCoordinates)
{
    CFontFile file = SolidFont();
    // In the 64-pixel texture, x from 16 to 24 gives u from 0.25 to 0.375, and y from 32 to 48
    // gives v from 0.5 to 0.75.
    file.glyphs = {{'B', 3, 4, 16, 32, 8, 16, 10}};
    const std::string bytes = file.Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    const CGlyph* glyph = font.FindGlyph('B');
    ASSERT_NE(nullptr, glyph);
    EXPECT_EQ(8.0f, glyph->width);
    EXPECT_EQ(16.0f, glyph->height);
    EXPECT_EQ(0.125f, glyph->uWidth);
    EXPECT_EQ(0.25f, glyph->vHeight);
    EXPECT_EQ(3.0f, glyph->xOffset);
    EXPECT_EQ(4.0f, glyph->yOffset);
    EXPECT_EQ(10.0f, glyph->advance);
    // The corners run clockwise from the top left: top left, top right, bottom right, bottom left.
    const D3DXVECTOR2 corners[4] = {{0.25f, 0.5f}, {0.375f, 0.5f}, {0.375f, 0.75f}, {0.25f, 0.75f}};
    for (int corner = 0; corner < 4; ++corner)
        EXPECT_EQ(corners[corner], glyph->texCoords[corner]) << corner;
    EXPECT_EQ(20, font.GetLineHeight());
    // The file still has the pair (A, V), but a pair alone must not create a glyph.
    EXPECT_EQ(nullptr, font.FindGlyph('A'));
}

TEST_F(FontLoadTest, ALaterRecordOfTheSameCodeReplacesTheWholeGlyph)
{
    CFontFile file = SolidFont();
    // The file now has two records for 'A'. The second one's size, advance and texture place must
    // all win: x 32 / 64 = 0.5 and y 16 / 64 = 0.25 at the top left, 40 / 64 and 24 / 64 at the
    // bottom right.
    file.glyphs.push_back({'A', 1, 2, 32, 16, 8, 8, 9});
    const std::string bytes = file.Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    const CGlyph* glyph = font.FindGlyph('A');
    ASSERT_NE(nullptr, glyph);
    EXPECT_EQ(8.0f, glyph->width);
    EXPECT_EQ(9.0f, glyph->advance);
    EXPECT_EQ(D3DXVECTOR2(0.5f, 0.25f), glyph->texCoords[0]);
    EXPECT_EQ(D3DXVECTOR2(0.625f, 0.375f), glyph->texCoords[2]);
}

TEST_F(FontLoadTest, Version1CodesAreConvertedToTheAnsiCodePage)
{
    // The test program runs with the Cyrillic code page (see tests/CMakeLists.txt).
    ASSERT_EQ(1251u, GetACP());
    CFontFile file = SolidFont();
    file.version = '1';
    file.glyphs = {{0x0410, 0, 0, 0, 0, 20, 16, 20},   // CYRILLIC CAPITAL LETTER A
                   {0x0411, 0, 0, 24, 0, 18, 16, 18},  // CYRILLIC CAPITAL LETTER BE
                   {0x4E00, 0, 0, 0, 20, 30, 16, 30},  // no byte of 1251 for it
                   {0x00C0, 0, 0, 0, 40, 12, 16, 12}}; // LATIN A WITH GRAVE: none either, only a look-alike
    file.pairs = {{0x0410, 0x0411, -3}, {0x4E00, 0x0410, 7}, {0x00C0, 0x0410, 5}};
    const std::string bytes = file.Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    ASSERT_NE(nullptr, font.FindGlyph(0xC0));
    // 0x0410 becomes byte 0xC0 and 0x0411 becomes 0xC1. A width of 12 here would mean that the
    // record of code 0x00C0 had been stored under its number without conversion.
    EXPECT_EQ(20.0f, font.FindGlyph(0xC0)->width);
    EXPECT_EQ(-3, font.FindGlyph(0xC0)->KerningBefore(0xC1));
    // An unconvertible character takes the place of neither the default character "?" nor a
    // look-alike letter.
    EXPECT_EQ(nullptr, font.FindGlyph('?'));
    EXPECT_EQ(nullptr, font.FindGlyph('A'));
    // Only the first pair has two convertible codes, so the other two must leave no kerning on any
    // glyph, although the list below keeps all three.
    EXPECT_EQ(1u, font.FindGlyph(0xC0)->kerning.size());
    EXPECT_EQ(3u, font.GetKerningPairs().size()); // kept as read
}

TEST_F(FontLoadTest, BuiltFontsLoadFromTheProgramsResources)
{
    // The second name is in lower case on purpose of the check: Windows finds resources by name
    // without regard to case.
    for (const char* name : {"NEWFONT.FNT", "rusfont.fnt"})
    {
        const std::string bytes = ResourceBytes(name);
        ASSERT_GT(bytes.size(), 32u) << name;
        Font font;
        ASSERT_TRUE(font.LoadFromResource(name)) << name;
        // The expected values come from the raw header, line height at offset 8 and pair count at
        // 28, so the test holds for a rebuilt font with other metrics.
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(&bytes[8]), font.GetLineHeight()) << name;
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(&bytes[28]),
                  static_cast<int32_t>(font.GetKerningPairs().size()));
        for (int code = 0; code < 256; ++code)
        {
            // Printable ASCII and the upper quarter of the byte range, 192 to 255, must have
            // glyphs; the codes between 127 and 191 must not.
            const bool expected = (code >= 32 && code <= 126) || code >= 192;
            EXPECT_EQ(expected, font.FindGlyph(static_cast<unsigned char>(code)) != nullptr)
                << name << " " << code;
        }
        D3DSURFACE_DESC desc;
        ASSERT_NE(nullptr, font.GetTexture());
        ASSERT_EQ(D3D_OK, font.GetTexture()->GetLevelDesc(0, &desc));
        EXPECT_EQ(512u, desc.Width);
        EXPECT_EQ(512u, desc.Height);
        // A single level means that the texture was made without a mip chain.
        EXPECT_EQ(1u, font.GetTexture()->GetLevelCount());
    }
}

TEST_F(FontLoadTest, ResourcesThatDoNotParseOrDoNotExistFail)
{
    Font font;
    EXPECT_FALSE(font.LoadFromResource("BROKEN.FNT"));
    EXPECT_FALSE(font.LoadFromResource("MISSING.FNT"));
    EXPECT_EQ(nullptr, font.GetTexture());
}

TEST_F(FontLoadTest, FilesLoadWhenPresent)
{
    CTempFolder folder;
    const std::string bytes = SolidFont().Bytes();
    ASSERT_TRUE(folder.Write("Solid.fnt", bytes));
    // The records before the image take 104 bytes, so 100 bytes end in the middle of the only
    // pair.
    ASSERT_TRUE(folder.Write("Short.fnt", bytes.substr(0, 100)));
    Font font;
    EXPECT_FALSE(font.LoadFromFile(folder.File("Missing.fnt").c_str()));
    // Taken after the missing file was tried, so the line found below belongs to the damaged one.
    // It has to name the file, not just the error.
    const size_t logStart = g_MainLog.GetText().size();
    EXPECT_FALSE(font.LoadFromFile(folder.File("Short.fnt").c_str()));
    EXPECT_NE(std::string::npos, LogSince(logStart).find("Short.fnt"));
    // The same Font object is used after two failures, so a failed load must not stop a later one.
    EXPECT_TRUE(font.LoadFromFile(folder.File("Solid.fnt").c_str()));
    EXPECT_NE(nullptr, font.FindGlyph('V'));
}

TEST_F(FontLoadTest, ReleaseEmptiesTheFont)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    font.Release();
    EXPECT_EQ(nullptr, font.GetTexture());
    EXPECT_EQ(nullptr, font.FindGlyph('A'));
    EXPECT_TRUE(font.GetKerningPairs().empty());
}

TEST_F(FontLoadTest, LoadingCountsTheTextureAsLoadedVideoMemory)
{
    const std::string bytes = SolidFont().Bytes();
    // This has to be a copy, because the counters change during the load. The reference taken
    // afterwards reads the live values, and the difference is one 64 x 64 texture at 4 bytes a
    // texel, 16384 bytes.
    const CStateManager::CVideoMemory before = CStateManager::Instance()->m_VideoMemory;
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    const CStateManager::CVideoMemory& after = CStateManager::Instance()->m_VideoMemory;
    EXPECT_EQ(64u * 64 * 4, after.loadedTextures - before.loadedTextures);
    EXPECT_EQ(64u * 64 * 4, after.total - before.total);
}

// ---------------------------------------------------------------------------------------------
// Measuring and layout

TEST_F(FontLoadTest, MeasureAddsAdvancesAndKerningOfDefinedCharacters)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    CachedText text(&font);
    // A advances 20, V 18, and V after A moves back by 2: "AVA" is 20 + 18 - 2 + 20 = 56, and
    // "AAV" at half scale is (20 + 20 + 18 - 2) / 2 = 28. Undefined bytes add nothing and do not
    // separate a pair, so "A\x01V" is still 36.
    struct
    {
        const char* text;
        float scale;
        float width;
    } const cases[] = {
        {"AV", 1, 36},  {"AV", 2, 72},  {"VA", 1, 38},      {"", 1, 0},        {"A\x01V", 1, 36},
        {"\x01", 1, 0}, {"AVA", 1, 56}, {"AxV\xFF", 1, 36}, {"AAV", 0.5f, 28},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.width, text.MeasureText(test.text, test.scale)) << test.text << " x" << test.scale;
    EXPECT_EQ(36, text.AddText("AV", D3DXVECTOR2(0, 0), kWhite, 1.0f));
    // 36 * 0.49 is 17.64, which rounding to nearest would turn into 18.
    EXPECT_EQ(17, text.AddText("AV", D3DXVECTOR2(0, 0), kWhite, 0.49f)); // truncated toward zero
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(FontDrawTest, SolidGlyphsCoverTheirPixelsWithKerning)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    // (10, 20) becomes (10.5, 20.5): the glyph rectangles cover the pixels right of and below it.
    const CPixels pixels = DrawString(font, "AV", D3DXVECTOR2(10.7f, 20.2f));
    const CInk ink = FindInk(pixels, kBlack);
    EXPECT_EQ(11, ink.left);
    EXPECT_EQ(21, ink.top);
    EXPECT_EQ(10 + 36, ink.right); // A from 11 to 30, V kerned by -2 from 29 to 46
    EXPECT_EQ(20 + 16, ink.bottom);
    // The two glyphs overlap in columns 29 and 30. Those pixels count once, so the area is 36 * 16
    // rather than 38 * 16.
    EXPECT_EQ(36 * 16, ink.pixels);
    EXPECT_EQ(0xFFFFFFu, pixels.RgbAt(30, 30));

    // An undefined byte draws nothing and keeps the kerning chain.
    const CPixels withUndefined = DrawString(font, "A\x01V", D3DXVECTOR2(10, 20));
    // The positions differ, (10.7, 20.2) against (10, 20), but both snap to (10.5, 20.5), so the
    // pictures must be identical.
    EXPECT_EQ(pixels.argb, withUndefined.argb);
}

TEST_F(FontDrawTest, ScaleAndColourApplyToTheQuads)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    CachedText text(&font);
    // At scale 2 the pair is 72 by 32 pixels from (10.5, 20.5), so it covers columns 11 to 82 and
    // rows 21 to 52. The probes below test the last covered pixel and its neighbours to the right
    // and below.
    text.AddText("AV", D3DXVECTOR2(10, 20), D3DXCOLOR(1, 0, 0, 1), 2.0f);
    text.AddText("A", D3DXVECTOR2(100, 100), D3DXCOLOR(0, 0, 1, 0.5f), 1.0f);
    const CPixels pixels = DrawOnBlack(text);
    EXPECT_EQ(0xFF0000u, pixels.RgbAt(11, 21));
    EXPECT_EQ(0xFF0000u, pixels.RgbAt(82, 52));
    EXPECT_EQ(0u, pixels.RgbAt(83, 52));
    EXPECT_EQ(0u, pixels.RgbAt(82, 53));
    const uint32_t halfBlue = pixels.RgbAt(105, 105);
    // Half-transparent blue over black gives about half of 255; the tolerance of 2 allows for
    // rounding in the blend.
    EXPECT_NEAR(0x80, static_cast<int>(halfBlue & 0xFF), 2);
    EXPECT_EQ(0u, halfBlue & 0xFFFF00);
}

TEST_F(FontDrawTest, AlignmentPlacesTheTextsCorners)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    // "AV" is 36 pixels wide, the line 20 high, the glyphs 16 high at the line top.
    struct
    {
        D3DXVECTOR2 alignment;
        int left, top;
    } const cases[] = {
        {{0, 0}, 129, 129},
        {{1, 0}, 93, 129},
        {{0.5f, 0.5f}, 111, 119},
        {{1, 1}, 93, 109},
    };
    for (const auto& test : cases)
    {
        CachedText text(&font);
        text.AddTextAligned("AV", D3DXVECTOR2(128, 128), test.alignment, kWhite, 1.0f);
        const CInk ink = FindInk(DrawOnBlack(text), kBlack);
        EXPECT_EQ(test.left, ink.left) << test.alignment.x << "," << test.alignment.y;
        EXPECT_EQ(test.top, ink.top) << test.alignment.x << "," << test.alignment.y;
        EXPECT_EQ(test.left + 35, ink.right);
    }
}

TEST_F(FontDrawTest, ManyStringsAreDrawnWithOneDrawCall)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    CRecordingDevice recording(DrawingDevice().Device());
    CStateManager* states = CStateManager::Instance();
    // Draws made through the state cache now pass the recorder, which counts the calls by name.
    // The cache keeps this pointer, so the drawing device must be bound again before the recorder
    // goes out of scope.
    states->SetDevice(&recording);
    {
        // The inner scope destroys the text while the recorder is still bound and alive.
        CachedText text(&font);
        for (int i = 0; i < 50; ++i)
            text.AddText(i % 2 ? "AV" : "A", D3DXVECTOR2(float(i * 4), float(i * 4)), kWhite, 1.0f);
        recording.BeginScene();
        text.Draw();
        EXPECT_EQ(1u, recording.Count("DrawIndexedPrimitive"));
        // 25 strings of one glyph and 25 of two make 75 quads, all in the single call counted
        // above.
        EXPECT_EQ(75, text.GetQuadCount());
        // Drawing unchanged text again costs exactly one more call.
        text.Draw();
        EXPECT_EQ(2u, recording.Count("DrawIndexedPrimitive"));

        // After Clear with nothing queued, Draw reaches the device with nothing at all.
        text.Clear();
        // Drops the calls counted so far, so the zeros below describe only the Draw of the empty
        // cache.
        recording.Forget();
        text.Draw();
        for (const char* kind : {"DrawIndexedPrimitive", "SetRenderState", "SetTextureStageState",
                                 "SetSamplerState", "SetTexture", "SetStreamSource", "SetFVF"})
            EXPECT_EQ(0u, recording.Count(kind)) << kind;
        recording.EndScene();
    }
    BindDrawingDevice();
}

TEST_F(FontDrawTest, BuiltFontTextLandsWhereItIsMeasured)
{
    Font font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    CachedText measure(&font);
    // The sample has pairs that a font usually kerns, and a space, which leaves no ink.
    const std::string sample = "AVAWAY To";
    const D3DXVECTOR2 position(20, 60);
    const float width = measure.MeasureText(sample, 1.0f);
    ASSERT_GT(width, 100.0f);
    ASSERT_LT(width, 600.0f);

    const CInk ink = FindInk(DrawString(font, sample, position), kBlack);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GT(ink.pixels, 500);
    EXPECT_GE(ink.top, 60);
    EXPECT_LE(ink.bottom, 60 + font.GetLineHeight());
    // Each glyph alone, at the pen the measurement gives it, inks what it inks in the string.
    CInk glyphs;
    // Left and top start huge so that the first glyph's bounds replace them; right and bottom
    // already start at -1.
    glyphs.left = glyphs.top = 1 << 30;
    for (size_t i = 0; i < sample.size(); ++i)
    {
        // The width up to and including a character, less that character's own advance, is where
        // its pen stands with kerning applied. With the solid font, V in "AV" would be at 36 - 18
        // = 18.
        const float pen = measure.MeasureText(sample.substr(0, i + 1), 1.0f) -
                          font.FindGlyph(static_cast<unsigned char>(sample[i]))->advance;
        const CInk alone =
            FindInk(DrawString(font, sample.substr(i, 1), position + D3DXVECTOR2(pen, 0)), kBlack);
        // A glyph without ink has inverted bounds, with left at the picture's width and right at
        // -1, and nothing to compare.
        if (alone.Empty())
            continue;
        glyphs.left = std::min(glyphs.left, alone.left);
        glyphs.top = std::min(glyphs.top, alone.top);
        glyphs.right = std::max(glyphs.right, alone.right);
        glyphs.bottom = std::max(glyphs.bottom, alone.bottom);
        EXPECT_LE(alone.right, position.x + width + 2) << sample[i];
    }
    // The bounds of the separately drawn glyphs together must equal those of the whole string,
    // which ties the measured pens to the drawn ones.
    EXPECT_EQ(glyphs.left, ink.left);
    EXPECT_EQ(glyphs.top, ink.top);
    EXPECT_EQ(glyphs.right, ink.right);
    EXPECT_EQ(glyphs.bottom, ink.bottom);
}

TEST_F(FontDrawTest, KerningOfTheBuiltFontMovesTheFollowingGlyph)
{
    Font font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    const int32_t kerning = font.FindGlyph('A')->KerningBefore('V');
    // Without a negative kerning for this pair the comparison below would prove nothing.
    ASSERT_LT(kerning, 0);
    // "V" after "A" starts |kerning| pixels further left than after a glyph of A's advance
    // without kerning: "A" drawn alone, then "V" at A's advance, compared with the pair.
    const CInk pair = FindInk(DrawString(font, "AV", D3DXVECTOR2(20, 20)), kBlack);
    const float advance = font.FindGlyph('A')->advance;
    const CInk vAlone = FindInk(DrawString(font, "V", D3DXVECTOR2(20 + advance, 20)), kBlack);
    // The right edges are compared because V is the last glyph in both pictures, while the pair's
    // left edge belongs to A. With the solid font the edges would be 58 and 56, for a kerning of
    // -2.
    EXPECT_EQ(vAlone.right + kerning, pair.right);
}

TEST_F(FontDrawTest, CyrillicTextInTheVersion1FontDrawsAsInTheVersion0Font)
{
    ASSERT_EQ(1251u, GetACP());
    const std::string version0 = ResourceBytes("RUSFONT.FNT");
    ASSERT_GT(version0.size(), 32u);
    // The same font with its glyph codes written as UTF-16 code units.
    std::string version1 = version0;
    version1[4] = '1';
    const int32_t glyphCount = *reinterpret_cast<const int32_t*>(&version0[24]);
    for (int32_t i = 0; i < glyphCount; ++i)
    {
        // Glyph records are 32 bytes each and follow the 32-byte header; the code is in the first
        // bytes of the record.
        char* record = &version1[32 + 32 * i];
        wchar_t unit = 0;
        ASSERT_EQ(1, MultiByteToWideChar(1251, 0, record, 1, &unit, 1));
        // The code unit goes in low byte first: 0xC0 converts to 0x0410 and is written as 10 04.
        record[0] = static_cast<char>(unit & 0xFF);
        record[1] = static_cast<char>(unit >> 8);
    }
    Font font0, font1;
    ASSERT_TRUE(font0.LoadFromMemory(version0.data(), version0.size()));
    ASSERT_TRUE(font1.LoadFromMemory(version1.data(), version1.size()));
    ASSERT_NE(nullptr, font1.FindGlyph(0xC0)); // CYRILLIC CAPITAL LETTER A in 1251

    const std::string text =
        Ansi(L"\x041F\x0440\x0438\x0432\x0435\x0442, \x043C\x0438\x0440!"); // Privet, mir!
    // One byte for each character shows that the conversion to code page 1251 worked; an empty
    // result would otherwise make two equal black pictures.
    ASSERT_EQ(12u, text.size());
    const CPixels pixels0 = DrawString(font0, text, D3DXVECTOR2(10, 100));
    const CPixels pixels1 = DrawString(font1, text, D3DXVECTOR2(10, 100));
    const CInk ink = FindInk(pixels1, kBlack);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GT(ink.pixels, 300);
    CachedText measure(&font1);
    EXPECT_LE(ink.right, 10 + measure.MeasureText(text, 1.0f) + 2);
    EXPECT_TRUE(pixels0.argb == pixels1.argb);
}

TEST_F(FontDrawTest, TextAndRectanglesAreDrawnAgainAfterTheDeviceLetGoOfTheBuffers)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    CachedText text(&font);
    text.AddText("AVA", D3DXVECTOR2(30, 40), kWhite, 1.0f);
    // Queues nothing: it draws the same cached text each time, so the second picture depends on
    // the cache making its buffers again from the text it kept.
    const auto draw = [&]
    {
        BeginFrame(kBlack);
        Font::DrawRect(5, 5, 25, 25, D3DXCOLOR(0, 0, 1, 1));
        text.Draw();
        EndFrame();
        return DrawingDevice().ReadBackBuffer();
    };
    const CPixels before = draw();
    ASSERT_FALSE(FindInk(before, kBlack).Empty());
    CStateManager::Instance()->ReleaseDeviceObjects(); // what a reset does first
    EXPECT_TRUE(before.argb == draw().argb);
}

TEST_F(FontDrawTest, BuffersGrowWithSpareCharactersAndAreReused)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    CachedText text(&font);
    // A buffer that is too small is replaced by one for the needed characters plus 1000: 1001
    // gives 2001. Then 2001 just fits and 10 keeps the larger buffer, while 2002 grows it to 3002.
    // In the last frame the capacity still follows the 17000 characters, but the quads stop at
    // 65536 / 4 = 16384, since each needs four vertices.
    const struct
    {
        size_t characters;
        int32_t capacity;
        int32_t quads;
    } frames[] = {{1001, 2001, 1001},
                  {2001, 2001, 2001},
                  {10, 2001, 10},
                  {2002, 3002, 2002},
                  {17000, 18000, 16384}}; // 16-bit indices reach 16384 quads
    for (const auto& frame : frames)
    {
        text.Clear();
        // The tiny scale keeps thousands of glyphs within a small part of the back buffer.
        text.AddText(std::string(frame.characters, 'A'), D3DXVECTOR2(0, 0), kWhite, 0.01f);
        BeginFrame(kBlack);
        text.Draw();
        EndFrame();
        EXPECT_EQ(frame.capacity, text.GetCapacity()) << frame.characters;
        EXPECT_EQ(frame.quads, text.GetQuadCount());
    }
}

// Texts made for a frame and dropped give their buffers back at once, and a cache that grew keeps
// only its larger ones: the pools hold what the live caches need, not what every cache ever made.
TEST_F(FontDrawTest, ShortLivedAndGrownCachesHoldNoOldBuffers)
{
    const std::string bytes = SolidFont().Bytes();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    const CStateManager::CVideoMemory& memory = CStateManager::Instance()->m_VideoMemory;
    // The baseline is taken after the font has loaded and before any cache here has drawn; memory
    // is a reference, so later reads show the live counters.
    const uint32_t vertexBytes = memory.vertexBuffers, indexBytes = memory.indexBuffers;
    BeginFrame(kBlack);
    for (int frame = 0; frame < 200; ++frame)
    {
        CachedText text(&font);
        text.AddText("AV", D3DXVECTOR2(0, 0), kWhite, 1.0f);
        text.Draw();
        // Shows that the counter does rise while a cache lives. Without this, the equal values
        // after the loop could also mean that buffers are not counted.
        ASSERT_GT(memory.vertexBuffers, vertexBytes) << "drawn from a buffer of its own";
    }
    EndFrame();
    EXPECT_EQ(vertexBytes, memory.vertexBuffers);
    EXPECT_EQ(indexBytes, memory.indexBuffers);

    CachedText growing(&font);
    uint32_t heldAfterGrowth = 0;
    // The first round makes a small buffer and the second needs a much larger one, so the cache
    // has to replace what it holds.
    for (const size_t characters : {10, 5000})
    {
        growing.Clear();
        growing.AddText(std::string(characters, 'A'), D3DXVECTOR2(0, 0), kWhite, 0.01f);
        BeginFrame(kBlack);
        growing.Draw();
        EndFrame();
        // Overwritten in each round; the value that counts is the one after the growth to 5000
        // characters.
        heldAfterGrowth = memory.vertexBuffers - vertexBytes;
    }
    CachedText fresh(&font); // a cache made at the grown size from the start
    fresh.AddText(std::string(5000, 'A'), D3DXVECTOR2(0, 0), kWhite, 0.01f);
    BeginFrame(kBlack);
    fresh.Draw();
    EndFrame();
    // Both caches are alive here. If the grown one still held its small buffer, that buffer would
    // be in heldAfterGrowth and so counted twice on the left but only once on the right, and the
    // sides would differ.
    EXPECT_EQ(2 * heldAfterGrowth, memory.vertexBuffers - vertexBytes);
}

TEST_F(FontDrawTest, RectanglesAreFilledAndBlended)
{
    BeginFrame(kBlack);
    // Right and bottom are exclusive and, unlike text, the rectangle starts on the given pixel: it
    // covers columns 10 to 49 and rows 10 to 29.
    Font::DrawRect(10, 10, 50, 30, D3DXCOLOR(1, 0, 0, 1));
    Font::DrawRect(100, 100, 120, 110, D3DXCOLOR(0, 1, 0, 0.5f));
    EndFrame();
    const CPixels pixels = DrawingDevice().ReadBackBuffer();
    const CInk red = FindInk(pixels, kBlack);
    EXPECT_EQ(0xFF0000u, pixels.RgbAt(10, 10));
    EXPECT_EQ(0xFF0000u, pixels.RgbAt(49, 29));
    EXPECT_EQ(0u, pixels.RgbAt(50, 29));
    EXPECT_EQ(0u, pixels.RgbAt(49, 30));
    EXPECT_EQ(10, red.left);
    EXPECT_NEAR(0x80, static_cast<int>((pixels.RgbAt(110, 105) >> 8) & 0xFF), 2);
    // The ink includes both rectangles, because half-bright green differs from black too: 800 +
    // 200 = 1000 pixels.
    EXPECT_EQ(20 * 40 + 20 * 10, red.pixels);
}

TEST_F(FontDrawTest, TextSamplePicture)
{
    Font latin, cyrillic;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(cyrillic.LoadFromResource("RUSFONT.FNT"));
    CachedText latinText(&latin), cyrillicText(&cyrillic);
    latinText.AddText("Duskmere 3D Screensaver", D3DXVECTOR2(10, 10), kWhite, 1.0f);
    latinText.AddText("AVAWAY To Ty Yo - kerned pairs", D3DXVECTOR2(10, 60), D3DXCOLOR(1, 0.8f, 0.4f, 1),
                      1.0f);
    latinText.AddText("Half size: the quick brown fox jumps over the lazy dog.", D3DXVECTOR2(10, 110),
                      D3DXCOLOR(0.5f, 1, 0.5f, 1), 0.5f);
    // An alignment of 1 across puts the end of the text at x = 630, 10 pixels from the right edge
    // of the 640-pixel back buffer.
    latinText.AddTextAligned("right aligned", D3DXVECTOR2(630, 140), D3DXVECTOR2(1, 0),
                             D3DXCOLOR(0.6f, 0.7f, 1, 1), 0.75f);
    latinText.AddTextAligned("centred", D3DXVECTOR2(320, 220), D3DXVECTOR2(0.5f, 0.5f), kWhite, 1.0f);
    latinText.AddText("\xC0\xC9\xD6\xDC\xE0\xE9\xF6\xFC\xDF", D3DXVECTOR2(10, 270), kWhite, 1.0f);
    cyrillicText.AddText(Ansi(L"\x041F\x0440\x0438\x0432\x0435\x0442, \x043C\x0438\x0440!"),
                         D3DXVECTOR2(10, 330), D3DXCOLOR(1, 0.5f, 0.5f, 1), 1.0f);
    cyrillicText.AddText(Ansi(L"\x0421\x044A\x0435\x0448\x044C \x0436\x0435 \x0435\x0449\x0435 "
                              L"\x044D\x0442\x0438\x0445 \x043C\x044F\x0433\x043A\x0438\x0445 "
                              L"\x0444\x0440\x0430\x043D\x0446\x0443\x0437\x0441\x043A\x0438\x0445 "
                              L"\x0431\x0443\x043B\x043E\x043A"),
                         D3DXVECTOR2(10, 390), D3DXCOLOR(1, 1, 0.6f, 1), 0.6f);

    // Half the text's size plus a margin of 8 pixels at the sides and 4 above and below. The
    // rectangle is centred on (320, 220), the point the "centred" text is aligned to.
    const int32_t halfWidth = static_cast<int32_t>(latinText.MeasureText("centred", 1.0f) / 2) + 8;
    const int32_t halfHeight = latin.GetLineHeight() / 2 + 4;
    BeginFrame(0xFF202830);
    // Drawn before the texts, so that the centred one lies on top of it.
    Font::DrawRect(320 - halfWidth, 220 - halfHeight, 320 + halfWidth, 220 + halfHeight,
                   D3DXCOLOR(0.2f, 0.3f, 0.6f, 0.7f));
    latinText.Draw();
    cyrillicText.Draw();
    EndFrame();
    // The background must be the colour the frame was cleared to; compared with black, every
    // untouched pixel would count as ink and the check could not fail.
    EXPECT_FALSE(FindInk(DrawingDevice().ReadBackBuffer(), 0xFF202830).Empty());
    SavePicture("text-sample.png");
}
