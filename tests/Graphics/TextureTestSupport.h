// Image files made by the texture tests: DXT DDS files with a chosen header and zero level data,
// and PNG/BMP files of one colour written by D3DX from a texture on the test's device.
#pragma once

#include <d3d9.h>
#include <d3dx9tex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Bytes of a whole DXT mip chain from width x height down to levels levels, 4x4 blocks at least one.
inline uint64_t DxtChainBytes(uint32_t width, uint32_t height, uint32_t levels, bool dxt1)
{
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < levels; ++level)
    {
        bytes += uint64_t(std::max<uint32_t>(1, (width + 3) / 4)) * std::max<uint32_t>(1, (height + 3) / 4) *
                 (dxt1 ? 8 : 16);
        width = std::max<uint32_t>(1, width / 2);
        height = std::max<uint32_t>(1, height / 2);
    }
    return bytes;
}

// A DDS file whose header says width x height with levels levels of fourCC, followed by dataBytes
// zero bytes (a header may claim more than the file holds).
inline std::vector<uint8_t> MakeDxtDds(uint32_t width, uint32_t height, uint32_t levels, const char* fourCC,
                                       uint64_t dataBytes)
{
    std::vector<uint8_t> file(128 + dataBytes, 0);
    auto put = [&file](uint32_t offset, uint32_t value) { memcpy(file.data() + offset, &value, 4); };
    memcpy(file.data(), "DDS ", 4);
    put(4, 124);                                   // header size
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000); // caps, height, width, pixel format, mips, linear size
    put(12, height);
    put(16, width);
    put(20, uint32_t(DxtChainBytes(width, height, 1, strcmp(fourCC, "DXT1") == 0)));
    put(28, levels);
    put(76, 32);  // pixel format size
    put(80, 0x4); // four-character code
    memcpy(file.data() + 84, fourCC, 4);
    put(108, 0x1000 | 0x400000 | 0x8); // texture, mip map, complex
    return file;
}

inline std::vector<uint8_t> MakeDxtDds(uint32_t width, uint32_t height, uint32_t levels, const char* fourCC)
{
    return MakeDxtDds(width, height, levels, fourCC,
                      DxtChainBytes(width, height, levels, strcmp(fourCC, "DXT1") == 0));
}

// An uncompressed A8R8G8B8 DDS cube: six faces (+X, -X, +Y, -Y, +Z, -Z) of one colour each, every
// face with its mip chain.
inline std::vector<uint8_t> MakeCubeDds(uint32_t edge, uint32_t levels, const uint32_t faceColours[6])
{
    std::vector<uint8_t> file(128, 0);
    auto put = [&file](uint32_t offset, uint32_t value) { memcpy(file.data() + offset, &value, 4); };
    memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000); // caps, height, width, pitch, pixel format, mips
    put(12, edge);
    put(16, edge);
    put(20, edge * 4);
    put(28, levels);
    put(76, 32);
    put(80, 0x40 | 0x1); // RGB with alpha
    put(88, 32);
    put(92, 0x00FF0000);
    put(96, 0x0000FF00);
    put(100, 0x000000FF);
    put(104, 0xFF000000);
    put(108, 0x1000 | 0x400000 | 0x8); // texture, mip map, complex
    put(112, 0x200 | 0xFC00);          // cube map with all six faces
    for (int face = 0; face < 6; ++face)
        for (uint32_t level = 0, side = edge; level < levels; ++level, side = std::max<uint32_t>(1, side / 2))
            for (uint32_t texel = 0; texel < side * side; ++texel)
                file.insert(file.end(), reinterpret_cast<const uint8_t*>(&faceColours[face]),
                            reinterpret_cast<const uint8_t*>(&faceColours[face]) + 4);
    return file;
}

// A TGA header of width x height pixels of the image type and bits, followed by dataBytes bytes
// (zero, or a run-length packet header of 0x83 for each byte of a run-length type).
inline std::vector<uint8_t> MakeTga(uint8_t imageType, uint16_t width, uint16_t height, uint8_t bits,
                                    size_t dataBytes)
{
    std::vector<uint8_t> file(18 + dataBytes, imageType >= 9 ? 0x83 : 0);
    std::fill(file.begin(), file.begin() + 18, 0);
    file[2] = imageType;
    memcpy(file.data() + 12, &width, 2);
    memcpy(file.data() + 14, &height, 2);
    file[16] = bits;
    return file;
}

// An image file of one ARGB colour, in the given D3DX file format; empty when it cannot be made.
inline std::vector<uint8_t> MakeImageFile(IDirect3DDevice9* device, UINT width, UINT height, D3DCOLOR colour,
                                          D3DXIMAGE_FILEFORMAT fileFormat, D3DFORMAT format = D3DFMT_A8R8G8B8)
{
    std::vector<uint8_t> bytes;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_SCRATCH, &texture, nullptr)))
        return bytes;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
    {
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch))[x] =
                    colour;
        texture->UnlockRect(0);
    }
    ID3DXBuffer* file = nullptr;
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&file, fileFormat, texture, nullptr)))
    {
        const auto* data = static_cast<const uint8_t*>(file->GetBufferPointer());
        bytes.assign(data, data + file->GetBufferSize());
        file->Release();
    }
    texture->Release();
    return bytes;
}
