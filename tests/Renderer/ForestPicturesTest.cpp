// The product's forest as the renderer films each camera group: one testing-mode run per group
// (a copy of the program that starts its show with that group) gives two shots, 1 s apart. Each
// group's first shot is saved for people to look at, with a contact sheet of all groups; each must
// show the forest (little sky or fog), not one flat colour, and move between its two clocks.
#include "MakerKeyValue.h"
#include "PinnedGraphicsQuality.h"
#include "RendererProgram.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
const CPinnedGraphicsQuality g_Quality;

constexpr int kGroups = 8;
constexpr int kThumbnailScale = 4;

// Sky and fog are smooth: the dusk sky's gradient and soft clouds, or forest so deep in the fog
// that it has taken one colour, change by a few levels across a 16-pixel block, while bark,
// foliage, litter and moss always show their texture. Read from the picture alone (no depth, no
// alpha, no colour of its own), the rule also finds a sky the renderer draws in the wrong colour.
// The share of the picture's 16 x 16 blocks whose every channel spans at most 16 levels.
double SkyOrFogShare(const std::vector<D3DCOLOR>& pixels, UINT width)
{
    constexpr UINT kBlock = 16;
    constexpr int kSpan = 16;
    const UINT height = UINT(pixels.size() / width);
    size_t blocks = 0, smooth = 0;
    for (UINT top = 0; top + kBlock <= height; top += kBlock)
        for (UINT left = 0; left + kBlock <= width; left += kBlock)
        {
            int lowest[3] = {255, 255, 255}, highest[3] = {0, 0, 0};
            for (UINT y = top; y < top + kBlock; ++y)
                for (UINT x = left; x < left + kBlock; ++x)
                    for (int c = 0; c < 3; ++c)
                    {
                        const int level = (pixels[y * width + x] >> (8 * c)) & 0xFF;
                        lowest[c] = std::min(lowest[c], level);
                        highest[c] = std::max(highest[c], level);
                    }
            ++blocks;
            smooth += highest[0] - lowest[0] <= kSpan && highest[1] - lowest[1] <= kSpan &&
                      highest[2] - lowest[2] <= kSpan;
        }
    return blocks ? double(smooth) / double(blocks) : 1.0;
}

// The share of the pixels in the most common colour, at 16 levels a channel.
double FlattestColourShare(const std::vector<D3DCOLOR>& pixels)
{
    std::map<D3DCOLOR, size_t> counts;
    for (D3DCOLOR pixel : pixels)
        ++counts[pixel & 0xF0F0F0];
    size_t most = 0;
    for (const auto& count : counts)
        most = std::max(most, count.second);
    return double(most) / double(pixels.size());
}

// The picture at a quarter of its size (the mean of each 4 x 4 block) into the sheet's rows.
void PlaceThumbnail(const std::vector<D3DCOLOR>& pixels, UINT width, DWORD* sheet, UINT sheetWidth, UINT left,
                    UINT top)
{
    const UINT height = UINT(pixels.size() / width);
    for (UINT y = 0; y < height / kThumbnailScale; ++y)
        for (UINT x = 0; x < width / kThumbnailScale; ++x)
        {
            UINT sum[3] = {};
            for (int dy = 0; dy < kThumbnailScale; ++dy)
                for (int dx = 0; dx < kThumbnailScale; ++dx)
                {
                    const D3DCOLOR pixel = pixels[(y * kThumbnailScale + dy) * width + x * kThumbnailScale + dx];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (pixel >> (8 * c)) & 0xFF;
                }
            const UINT n = kThumbnailScale * kThumbnailScale;
            sheet[(top + y) * sheetWidth + left + x] = 0xFF000000 | (sum[2] / n) << 16 | (sum[1] / n) << 8 | sum[0] / n;
        }
}

// Every group's picture, four to a row at a quarter of their size, each with its group number in
// its top left corner (drawn by GDI on the sheet's own pixels).
std::vector<D3DCOLOR> ContactSheet(const std::vector<std::vector<D3DCOLOR>>& pictures, UINT width, UINT& sheetWidth)
{
    const UINT tileWidth = width / kThumbnailScale;
    const UINT tileHeight = UINT(pictures[0].size() / width) / kThumbnailScale;
    const UINT columns = 4, rows = UINT(pictures.size() + columns - 1) / columns;
    sheetWidth = tileWidth * columns;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(sheetWidth);
    info.bmiHeader.biHeight = -LONG(tileHeight * rows); // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<D3DCOLOR> sheet;
    if (!dc || !bitmap)
        return sheet;
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontA(-28, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Tahoma");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const UINT left = UINT(i % columns) * tileWidth, top = UINT(i / columns) * tileHeight;
        PlaceThumbnail(pictures[i], width, static_cast<DWORD*>(bits), sheetWidth, left, top);
        const std::string label = " " + std::to_string(i + 1) + " ";
        GdiFlush();
        TextOutA(dc, int(left) + 6, int(top) + 6, label.c_str(), int(label.size()));
    }
    GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    sheet.assign(pixels, pixels + sheetWidth * tileHeight * rows);
    for (D3DCOLOR& pixel : sheet)
        pixel |= 0xFF000000; // GDI's text leaves the alpha byte clear
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return sheet;
}

// Writes the pixels (rows of the width, top first) as a PNG picture.
bool SavePng(CTestDevice& device, const std::vector<D3DCOLOR>& pixels, UINT width, const std::string& file)
{
    const UINT height = UINT(pixels.size() / width);
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device.Device()->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                             &surface, nullptr)))
        return false;
    const RECT whole = {0, 0, LONG(width), LONG(height)};
    const bool saved =
        SUCCEEDED(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8,
                                            width * sizeof(D3DCOLOR), nullptr, &whole, D3DX_FILTER_NONE, 0)) &&
        SUCCEEDED(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr));
    surface->Release();
    return saved;
}

struct CGroupFilm
{
    int group = 0;
    std::vector<CShotLine> shots;
    CShot first, second;
};

// One testing-mode run of a copy that films the group: shots at 3 s of scene time (the start-up
// fade is over) and at 4 s (25 frames a second of scene time: a run costs its frames).
CGroupFilm FilmGroup(CTestDevice& device, int group)
{
    CGroupFilm film;
    film.group = group;
    CTempFolder folder;
    const std::wstring program = RendererFilmingGroup(folder.Path(), group);
    if (program.empty())
        return film;
    CMakerKeyValue logs("LogsRootDir", folder.Path());
    std::string output;
    if (RunProgramInFolder(program, L"/TESTINGMODE=2,3,1", folder.Path(), folder.Path() + "\\output.txt", output) != 0)
        return film;
    film.shots = ShotLines(ReadFile(folder.File("Duskmere.log")));
    const std::string picture = "forest-group-" + std::to_string(group) + ".png";
    film.first = LoadShot(device, folder.File("Duskmere01.jpg"), picture.c_str());
    film.second = LoadShot(device, folder.File("Duskmere02.jpg"));
    DeleteFileW(program.c_str());
    return film;
}

} // namespace

TEST(ForestPictures, EveryCameraGroupFilmsTheForestMovingWithLittleSkyOrFog)
{
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    const UINT width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
    std::vector<std::vector<D3DCOLOR>> pictures;
    for (int group = 1; group <= kGroups; ++group)
    {
        const CGroupFilm film = FilmGroup(device, group);
        ASSERT_EQ(1u, film.shots.size()) << "group " << group << ": one camera for the whole run";
        EXPECT_EQ(group, film.shots[0].group) << film.shots[0].camera;
        const std::vector<D3DCOLOR>& picture = film.first.pixels;
        ASSERT_EQ(size_t(width) * GetSystemMetrics(SM_CYSCREEN), picture.size()) << "group " << group;
        ASSERT_EQ(picture.size(), film.second.pixels.size()) << "group " << group;

        const double sky = SkyOrFogShare(picture, width), flat = FlattestColourShare(picture);
        const double changed = double(CountChanged(picture, film.second.pixels)) / double(picture.size());
        printf("Group %d (%s): sky or fog %.1f %%, most common colour %.1f %%, changed by 4 s %.1f %%\n", group,
               film.shots[0].camera.c_str(), 100 * sky, 100 * flat, 100 * changed);
        EXPECT_LT(sky, 0.4) << film.shots[0].camera << ": the forest fills most of the view";
        EXPECT_LT(flat, 0.5) << film.shots[0].camera << ": not one flat colour";
        EXPECT_GT(changed, 0.02) << film.shots[0].camera << ": the view moves between 3 s and 4 s";
        pictures.push_back(picture);
    }
    UINT sheetWidth = 0;
    const std::vector<D3DCOLOR> sheet = ContactSheet(pictures, width, sheetWidth);
    ASSERT_FALSE(sheet.empty());
    if (const char* output = getenv("DUSKMERE_TEST_OUTPUT"))
    {
        EXPECT_TRUE(SavePng(device, sheet, sheetWidth, std::string(output) + "/forest-contact-sheet.png"));
    }
}
