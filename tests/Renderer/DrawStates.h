// The state each draw of a frame sees, read back from the real device just before the draw (the
// recording device's hook): every render, texture-stage and sampler state, the textures, shaders,
// declaration and vertex format, the transforms, material, lights, clip plane, viewport, stream
// strides and shader constants. Objects are named by what they hold (a texture by its size,
// format and the bytes of a small level, a shader by its code), never by address, so that two
// runs of one frame give the same record. A record is kept as text: the first draw whole, each
// later draw by what changed since the draw before it.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>
#include <vector>

struct CDrawState
{
    std::string draw;                          // the call and its primitive count
    std::map<std::string, std::string> values; // every state, by name
};

class CDrawStateReader
{
public:
    // The state the draw about to be made (named by draw) sees on the device.
    CDrawState Read(IDirect3DDevice9* device, const std::string& draw);

private:
    std::string TextureName(IDirect3DBaseTexture9* texture);
    std::string ShaderName(IUnknown* shader, bool vertex);

    std::map<IUnknown*, std::string> m_Names; // objects named once per reader
};

// The text of a record, and the record of a text or of the file holding one (empty when the text
// is not one).
std::string WriteDrawStates(const std::vector<CDrawState>& draws);
std::vector<CDrawState> ReadDrawStates(const std::string& text);
std::vector<CDrawState> LoadDrawStates(const std::string& path);
// The first differences between two records (at most limit lines), empty when they agree.
std::vector<std::string> CompareDrawStates(const std::vector<CDrawState>& expected,
                                           const std::vector<CDrawState>& actual, size_t limit);
