// The floor of the scene benchmarks' memory (see GeometryFloor.h): reads the description file
// named on its command line, makes its textures (managed, every level written) and buffers
// (written whole) on a device of the benchmarks' size, draws a triangle from each, presents, waits
// for the device, and prints "peak <MB>", its peak working set. Exit code 1 without a device or a readable file.
#include "BenchSupport.h"
#include "TestDevice.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Turns a text list of resource sizes into real Direct3D 9 resources and reports the memory the
// process needed for them. Make reads the records one by one and creates and fills a resource for
// each, DrawFromEach then binds them in turn so that the device has to use them, and main prints
// the counts and the peak. CResources carries the raw COM pointers between these steps. It has no
// destructor, so main releases each pointer itself before it returns.
struct CResources
{
    std::vector<IDirect3DTexture9*> textures;
    std::vector<std::pair<IDirect3DVertexBuffer9*, DWORD>> vertices; // with its FVF
    std::vector<IDirect3DIndexBuffer9*> indices;
};

// These formats store blocks of 4 x 4 texels, so a locked row covers four rows of the image.
bool IsCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

void FillTexture(IDirect3DTexture9* texture, D3DFORMAT format)
{
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
    {
        D3DSURFACE_DESC desc = {};
        D3DLOCKED_RECT locked = {};
        // A level that cannot be described or locked is left unwritten, and the remaining levels
        // are still filled.
        if (FAILED(texture->GetLevelDesc(level, &desc)) || FAILED(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        // Rounded up to whole blocks: a compressed level 2 texels high has (2 + 3) / 4 = 1 row,
        // one of 256 has 64.
        const UINT rows = IsCompressed(format) ? (desc.Height + 3) / 4 : desc.Height;
        memset(locked.pBits, 0x80, size_t(locked.Pitch) * rows);
        texture->UnlockRect(level);
    }
}

// A template because vertex and index buffers have the same Lock and Unlock calls but no common
// base that declares them.
template <class TBuffer> void FillBuffer(TBuffer* buffer, UINT bytes)
{
    void* data = nullptr;
    if (SUCCEEDED(buffer->Lock(0, bytes, &data, 0)))
    {
        memset(data, 0, bytes);
        buffer->Unlock();
    }
}

void Make(IDirect3DDevice9* device, std::istream& description, CResources& made)
{
    std::string kind;
    // Ends at the end of the text, or when a number cannot be read, since that leaves the stream
    // failed. An unknown word is passed over.
    while (description >> kind)
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (kind == "texture" && description >> a >> b >> c >> d)
        {
            IDirect3DTexture9* texture = nullptr;
            // The record holds width, height, level count and the format's number. A texture that
            // cannot be created is not listed, so the printed count covers only those made.
            if (SUCCEEDED(device->CreateTexture(a, b, c, 0, D3DFORMAT(d), D3DPOOL_MANAGED, &texture, nullptr)))
            {
                FillTexture(texture, D3DFORMAT(d));
                made.textures.push_back(texture);
            }
        }
        else if (kind == "vertices" && description >> a >> b >> c)
        {
            IDirect3DVertexBuffer9* buffer = nullptr;
            // Here the numbers are size in bytes, usage flags and FVF; the FVF is kept because
            // drawing needs it for the stride.
            if (SUCCEEDED(device->CreateVertexBuffer(a, b, c, D3DPOOL_DEFAULT, &buffer, nullptr)))
            {
                FillBuffer(buffer, a);
                made.vertices.emplace_back(buffer, DWORD(c));
            }
        }
        else if (kind == "indices" && description >> a >> b >> c)
        {
            IDirect3DIndexBuffer9* buffer = nullptr;
            // Size in bytes, usage flags and index format.
            if (SUCCEEDED(device->CreateIndexBuffer(a, b, D3DFORMAT(c), D3DPOOL_DEFAULT, &buffer, nullptr)))
            {
                FillBuffer(buffer, a);
                made.indices.push_back(buffer);
            }
        }
    }
}

// One triangle with every texture, vertex buffer and index buffer at least once.
void DrawFromEach(IDirect3DDevice9* device, const CResources& made)
{
    // Both counts are divisors in the loop below, so neither may be zero. Textures may be absent.
    if (made.vertices.empty() || made.indices.empty())
        return;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->BeginScene();
    // The longest list sets the number of draws and the shorter ones wrap round: with 5 textures,
    // 2 vertex buffers and 3 index buffers, draw 4 takes texture 4, vertex buffer 0 and index
    // buffer 1.
    const size_t draws = std::max({made.textures.size(), made.vertices.size(), made.indices.size()});
    for (size_t k = 0; k < draws; ++k)
    {
        const auto& [vertices, fvf] = made.vertices[k % made.vertices.size()];
        device->SetTexture(0, made.textures.empty() ? nullptr : made.textures[k % made.textures.size()]);
        device->SetFVF(fvf);
        device->SetStreamSource(0, vertices, 0, D3DXGetFVFVertexSize(fvf));
        device->SetIndices(made.indices[k % made.indices.size()]);
        // The buffers were filled with zeros, so the three indices name the same vertex and the
        // triangle has no area; the draw is there to make the device use the resources.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    CTestDevice testDevice(1280, 720);
    std::ifstream description(argc > 1 ? argv[1] : "");
    if (!testDevice.IsValid() || !description)
        return 1;
    CResources made;
    Make(testDevice.Device(), description, made);
    DrawFromEach(testDevice.Device(), made);
    Bench::FinishDeviceWork(testDevice.Device()); // every upload made
    printf("%zu textures, %zu vertex buffers, %zu index buffers\npeak %.3f\n", made.textures.size(),
           made.vertices.size(), made.indices.size(), Bench::PeakWorkingSetMegabytes());
    // Gives back the reference from each creation while testDevice still exists.
    for (IDirect3DTexture9* texture : made.textures)
        texture->Release();
    for (const auto& [buffer, fvf] : made.vertices)
        buffer->Release();
    for (IDirect3DIndexBuffer9* buffer : made.indices)
        buffer->Release();
    return 0;
}
