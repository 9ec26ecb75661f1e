// Helpers of the font, overlay and panel tests: one real device for the whole program (the
// process-wide state cache, pools and overlay keep device resources for the process's life, so
// they must all belong to one device), "fnt0" files made in memory, ink found in read-back
// pixels, and pictures saved for a person to look at.
#pragma once

#include "TestDevice.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

// The program's device, bound to the state cache. Tests bracket their state changes with
// PushStates and PopStates, so the device stays at the cache's default table between tests.
CTestDevice& DrawingDevice();
// Binds the drawing device to the state cache again (after a test bound another one).
void BindDrawingDevice();
// Clears the back buffer to a colour and opens a scene; EndFrame closes it.
void BeginFrame(D3DCOLOR colour);
void EndFrame();

// Bytes of a "fnt0" file. The image is a solid white, opaque TGA, so every glyph draws as a filled
// rectangle of its size.
struct CFontFile
{
    struct CGlyphRecord
    {
        uint32_t code; // the first 4 bytes of the record as the file holds them
        int32_t xOffset, yOffset, x, y, width, height, advance;
    };
    struct CPairRecord
    {
        uint16_t first, second;
        int32_t amount;
    };

    char version = '0';
    int32_t lineHeight = 20;
    int32_t textureSize = 64;
    std::vector<CGlyphRecord> glyphs;
    std::vector<CPairRecord> pairs;

    std::string Bytes() const;
};
// A font of solid glyphs: 'A' 20 pixels wide and 'V' 18 (advance = width, height 16, at the line
// top), kerning (A, V) -2.
CFontFile SolidFont();

// Offsets of the header's fields.
enum : size_t
{
    kLineHeightField = 8,
    kTextureWidthField = 12,
    kTextureHeightField = 16,
    kImageSizeField = 20,
    kGlyphCountField = 24,
    kPairCountField = 28,
};
void PatchInt32(std::string& bytes, size_t offset, int32_t value);

// A resource of the test program, as bytes.
std::string ResourceBytes(const char* name);

// The smallest rectangle holding every pixel whose colour differs from the background; empty
// (right < left) when there is none. Inclusive bounds.
struct CInk
{
    int left = 0, top = 0, right = -1, bottom = -1;
    int pixels = 0;
    bool Empty() const { return right < left; }
};
CInk FindInk(const CPixels& pixels, uint32_t background);

// Saves the back buffer as a PNG in the folder of DUSKMERE_TEST_OUTPUT (when set).
void SavePicture(const char* fileName);
