/*
 * Snapshots a Direct3D 9 device's state as a sorted map of names to text, one map for each draw,
 * so that two runs can be compared as text. The reader names textures and shaders by their content
 * rather than by pointer, and keeps those names in a cache both share. A list of draws is written
 * with only the values that are new or changed since the draw before; reading it back starts each
 * draw from the previous one's map. Order therefore carries meaning: a draw's block cannot be read
 * without the blocks above it. The comparison pairs draws by position and reports differences as
 * sentences.
 */
#include "DrawStates.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
constexpr DWORD kStages = 8;
constexpr DWORD kLastRenderState = 209;
constexpr DWORD kLastStageState = 32;
constexpr DWORD kLastSamplerState = 13;
constexpr UINT kVertexConstants = 256;
constexpr UINT kPixelConstants = 224;
// A register is four floats, so a group of 16 is 256 bytes. Both register counts must stay
// multiples of this: 256 gives 16 groups and 224 gives 14, and a remainder would make the last
// group's hash run past the registers read.
constexpr UINT kConstantGroup = 16; // registers named together

// Mixes in one byte at a time, XOR first and then a multiplication that wraps at 64 bits, so the
// order of the bytes matters. Passing an earlier result as the last argument continues that hash
// over separate pieces. With a size of zero the data is not touched and the starting value comes
// back.
uint64_t Hash(const void* data, size_t size, uint64_t hash = 1469598103934665603ull)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Sixteen digits with leading zeros, so every hash has the same width; with the '#' and the
// terminator that takes 18 of the 24 characters.
std::string Hex(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof(text), "#%016" PRIx64, value);
    return text;
}

std::string Number(DWORD value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%lX", static_cast<unsigned long>(value));
    return text;
}

// Floats as text that reads back to the same bits.
std::string Floats(const float* values, size_t count)
{
    std::string text;
    char number[32];
    for (size_t i = 0; i < count; ++i)
    {
        // The space goes before every number but the first, so the text has none at either end.
        snprintf(number, sizeof(number), i ? " %.9g" : "%.9g", double(values[i]));
        text += number;
    }
    return text;
}

// The assertion checks the size only: a record that mixes in integers would pass and have their
// bits printed as floats. That is why the light and the viewport, which hold integers too, are
// taken apart by their callers.
template <class T> std::string FloatsOf(const T& value)
{
    static_assert(sizeof(T) % sizeof(float) == 0, "a record of floats");
    float floats[sizeof(T) / sizeof(float)];
    memcpy(floats, &value, sizeof(floats));
    return Floats(floats, sizeof(floats) / sizeof(float));
}

// Builds names such as "ts.0.1": the kind, then the stage, then the state's number.
std::string Key(const char* kind, DWORD first, DWORD second)
{
    return std::string(kind) + "." + std::to_string(first) + "." + std::to_string(second);
}

// A level's bytes, through a read-only lock of the rectangle the lock gives.
uint64_t LevelHash(const D3DLOCKED_RECT& locked, UINT rows, size_t rowBytes)
{
    // Rows are hashed one by one because Pitch, the distance between row starts, may be larger
    // than the bytes that count in a row. The empty hash supplies the starting value that the rows
    // then continue.
    uint64_t hash = Hash(nullptr, 0);
    for (UINT row = 0; row < rows; ++row)
        hash = Hash(static_cast<const uint8_t*>(locked.pBits) + size_t(row) * locked.Pitch, rowBytes, hash);
    return hash;
}

// Rows and bytes a row of a level take: block formats lie in rows of 4 x 4 texel blocks.
void LevelExtent(const D3DSURFACE_DESC& desc, UINT& rows, size_t& rowBytes, size_t pitch)
{
    const bool blocks = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT2 || desc.Format == D3DFMT_DXT3 ||
                        desc.Format == D3DFMT_DXT4 || desc.Format == D3DFMT_DXT5;
    // Rounds up to whole blocks, so a 2 x 2 level still takes one. A 64 x 64 level in DXT1 gives
    // 16 rows of 16 * 8 = 128 bytes; in the other block formats the rows are 256 bytes.
    rows = blocks ? (desc.Height + 3) / 4 : desc.Height;
    const size_t blockBytes = desc.Format == D3DFMT_DXT1 ? 8 : 16;
    rowBytes = blocks ? size_t((desc.Width + 3) / 4) * blockBytes : pitch;
}

// The smallest level of at least 16 texels a side (or the first), by which textures are told apart.
template <class TGetDesc> UINT NamingLevel(DWORD levels, TGetDesc getDesc)
{
    UINT chosen = 0;
    D3DSURFACE_DESC desc;
    // Levels shrink as their number grows, so the last one that passes is the smallest. A 256 x
    // 256 texture passes at 256, 128, 64, 32 and 16 and gives level 4; a 64 x 8 one never passes
    // and gives level 0.
    for (UINT level = 0; level < levels; ++level)
        if (SUCCEEDED(getDesc(level, &desc)) && desc.Width >= 16 && desc.Height >= 16)
            chosen = level;
    return chosen;
}
} // namespace

// Builds a name from the type, the size of level 0, the format, the level count and a hash of one
// level's bytes. It is worked out once for a pointer, which keeps that name in later calls even if
// the texels change.
std::string CDrawStateReader::TextureName(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return "none";
    const auto known = m_Names.find(texture);
    if (known != m_Names.end())
        return known->second;
    std::string name;
    D3DSURFACE_DESC desc = {};
    D3DLOCKED_RECT locked = {};
    if (texture->GetType() == D3DRTYPE_TEXTURE)
    {
        auto* plain = static_cast<IDirect3DTexture9*>(texture);
        const UINT level = NamingLevel(plain->GetLevelCount(), [plain](UINT l, D3DSURFACE_DESC* d)
                                       { return plain->GetLevelDesc(l, d); });
        plain->GetLevelDesc(0, &desc);
        name = "texture " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height) + " " +
               Number(desc.Format) + " " + std::to_string(plain->GetLevelCount());
        D3DSURFACE_DESC named = {};
        plain->GetLevelDesc(level, &named);
        // Textures in the default pool are not locked, since Direct3D 9 refuses that for ordinary
        // ones such as render targets. Their name ends at the level count, so two of the same
        // size, format and level count read alike.
        if (named.Pool != D3DPOOL_DEFAULT && SUCCEEDED(plain->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        {
            UINT rows;
            size_t rowBytes;
            LevelExtent(named, rows, rowBytes, size_t(locked.Pitch));
            name += " " + Hex(LevelHash(locked, rows, rowBytes));
            plain->UnlockRect(level);
        }
    }
    else if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
    {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
        const UINT level = NamingLevel(cube->GetLevelCount(), [cube](UINT l, D3DSURFACE_DESC* d)
                                       { return cube->GetLevelDesc(l, d); });
        cube->GetLevelDesc(0, &desc);
        name = "cube " + std::to_string(desc.Width) + " " + Number(desc.Format) + " " +
               std::to_string(cube->GetLevelCount());
        D3DSURFACE_DESC named = {};
        cube->GetLevelDesc(level, &named);
        // Each face is locked and hashed by itself, giving up to six hashes in face order; a face
        // that cannot be locked adds none.
        if (named.Pool != D3DPOOL_DEFAULT)
            for (int face = 0; face < 6; ++face)
                if (SUCCEEDED(cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY)))
                {
                    UINT rows;
                    size_t rowBytes;
                    LevelExtent(named, rows, rowBytes, size_t(locked.Pitch));
                    name += " " + Hex(LevelHash(locked, rows, rowBytes));
                    cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
                }
    }
    else
        name = "resource " + std::to_string(texture->GetType());
    m_Names[texture] = name;
    return name;
}

// Names a shader by the hash of its bytecode, so the same code gets the same name in another run.
// The flag picks the interface the pointer is cast to and must match what the object really is.
std::string CDrawStateReader::ShaderName(IUnknown* shader, bool vertex)
{
    if (!shader)
        return "none";
    const auto known = m_Names.find(shader);
    if (known != m_Names.end())
        return known->second;
    UINT size = 0;
    std::vector<uint8_t> code;
    auto getFunction = [&](void* data, UINT* bytes)
    {
        return vertex ? static_cast<IDirect3DVertexShader9*>(shader)->GetFunction(data, bytes)
                      : static_cast<IDirect3DPixelShader9*>(shader)->GetFunction(data, bytes);
    };
    // The first call, without a buffer, only asks for the size; the second fills the buffer. If
    // the first fails, the name is the hash of no bytes.
    if (SUCCEEDED(getFunction(nullptr, &size)))
    {
        code.resize(size);
        getFunction(code.data(), &size);
    }
    const std::string name = Hex(Hash(code.data(), code.size()));
    m_Names[shader] = name;
    return name;
}

// Queries the device without setting anything on it. Interfaces obtained from Get calls arrive
// with a reference added, so each is released once its text is made; skipping that would keep the
// resources alive.
CDrawState CDrawStateReader::Read(IDirect3DDevice9* device, const std::string& draw)
{
    CDrawState state;
    state.draw = draw;
    auto& values = state.values;
    DWORD value = 0;
    // Goes through the numbers without a list of the valid ones: a number the device refuses
    // simply leaves no entry.
    for (DWORD rs = 1; rs <= kLastRenderState; ++rs)
        if (SUCCEEDED(device->GetRenderState(D3DRENDERSTATETYPE(rs), &value)))
            values["rs." + std::to_string(rs)] = Number(value);
    for (DWORD stage = 0; stage < kStages; ++stage)
    {
        for (DWORD type = 1; type <= kLastStageState; ++type)
            if (SUCCEEDED(device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &value)))
                values[Key("ts", stage, type)] = Number(value);
        for (DWORD type = 1; type <= kLastSamplerState; ++type)
            if (SUCCEEDED(device->GetSamplerState(stage, D3DSAMPLERSTATETYPE(type), &value)))
                values[Key("ss", stage, type)] = Number(value);
        IDirect3DBaseTexture9* texture = nullptr;
        device->GetTexture(stage, &texture);
        values["texture." + std::to_string(stage)] = TextureName(texture);
        if (texture)
            texture->Release();
    }

    IDirect3DVertexShader9* vertexShader = nullptr;
    device->GetVertexShader(&vertexShader);
    values["vertex shader"] = ShaderName(vertexShader, true);
    IDirect3DPixelShader9* pixelShader = nullptr;
    device->GetPixelShader(&pixelShader);
    values["pixel shader"] = ShaderName(pixelShader, false);
    // Either pointer is null when the fixed pipeline does that part of the work.
    for (IUnknown* shader : {static_cast<IUnknown*>(vertexShader), static_cast<IUnknown*>(pixelShader)})
        if (shader)
            shader->Release();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->GetVertexDeclaration(&declaration);
    std::string elements = "none";
    if (declaration)
    {
        // The count that comes back includes the end marker, so there is room for one more than
        // the maximum and the loop stops one short. An element reads as
        // stream:offset:type:usage:index, so a three-float normal at byte 12 of stream 0 is
        // "0:12:2:3:0".
        D3DVERTEXELEMENT9 list[MAXD3DDECLLENGTH + 1];
        UINT count = MAXD3DDECLLENGTH + 1;
        elements.clear();
        if (SUCCEEDED(declaration->GetDeclaration(list, &count)))
            for (UINT i = 0; i + 1 < count; ++i)
                elements += std::to_string(list[i].Stream) + ":" + std::to_string(list[i].Offset) + ":" +
                            std::to_string(list[i].Type) + ":" + std::to_string(list[i].Usage) + ":" +
                            std::to_string(list[i].UsageIndex) + " ";
        declaration->Release();
    }
    values["declaration"] = elements;
    device->GetFVF(&value);
    values["fvf"] = Number(value);

    const std::pair<const char*, D3DTRANSFORMSTATETYPE> transforms[] = {
        {"world", D3DTS_WORLD}, {"view", D3DTS_VIEW}, {"projection", D3DTS_PROJECTION}};
    D3DMATRIX matrix;
    for (const auto& [name, type] : transforms)
        if (SUCCEEDED(device->GetTransform(type, &matrix)))
            values[name] = FloatsOf(matrix);
    for (DWORD stage = 0; stage < kStages; ++stage)
        if (SUCCEEDED(device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &matrix)))
            values["texture matrix." + std::to_string(stage)] = FloatsOf(matrix);

    D3DMATERIAL9 material = {};
    device->GetMaterial(&material);
    values["material"] = FloatsOf(material);
    for (DWORD index = 0; index < 8; ++index)
    {
        BOOL enabled = FALSE;
        D3DLIGHT9 light = {};
        device->GetLightEnable(index, &enabled);
        std::string text = enabled ? "on" : "off";
        // A light that is off is recorded as just "off", so settings left over in it cause no
        // differences. The seven floats from Range on are the range, the falloff, three
        // attenuations and the two cone angles, which lie together at the end of the structure.
        if (enabled && SUCCEEDED(device->GetLight(index, &light)))
            text += " " + std::to_string(light.Type) + " " + FloatsOf(light.Diffuse) + " " + FloatsOf(light.Specular) +
                    " " + FloatsOf(light.Ambient) + " " + FloatsOf(light.Position) + " " + FloatsOf(light.Direction) +
                    " " + Floats(&light.Range, 7);
        values["light." + std::to_string(index)] = text;
    }
    float plane[4] = {};
    device->GetClipPlane(0, plane);
    values["clip plane"] = Floats(plane, 4);
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    values["viewport"] = std::to_string(viewport.X) + " " + std::to_string(viewport.Y) + " " +
                         std::to_string(viewport.Width) + " " + std::to_string(viewport.Height) + " " +
                         Floats(&viewport.MinZ, 2);

    // Which buffers are bound, and their strides; where in them is the draw's own business.
    for (UINT stream = 0; stream < 3; ++stream)
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0, stride = 0;
        device->GetStreamSource(stream, &buffer, &offset, &stride);
        values["stream." + std::to_string(stream)] = buffer ? "stride " + std::to_string(stride) : "none";
        if (buffer)
            buffer->Release();
    }
    IDirect3DIndexBuffer9* indices = nullptr;
    device->GetIndices(&indices);
    values["indices"] = indices ? "bound" : "none";
    if (indices)
        indices->Release();

    // Sized for the vertex registers and used again for the fewer pixel ones. Each entry is named
    // by its first register: "vertex constants.16" covers 16 to 31, and a changed hash tells the
    // group but not the register.
    float constants[4 * kVertexConstants];
    if (SUCCEEDED(device->GetVertexShaderConstantF(0, constants, kVertexConstants)))
        for (UINT first = 0; first < kVertexConstants; first += kConstantGroup)
            values["vertex constants." + std::to_string(first)] =
                Hex(Hash(constants + 4 * first, 4 * kConstantGroup * sizeof(float)));
    if (SUCCEEDED(device->GetPixelShaderConstantF(0, constants, kPixelConstants)))
        for (UINT first = 0; first < kPixelConstants; first += kConstantGroup)
            values["pixel constants." + std::to_string(first)] =
                Hex(Hash(constants + 4 * first, 4 * kConstantGroup * sizeof(float)));
    return state;
}

// The first draw is compared with an empty map and so lists everything. The pointer then moves to
// the map of the draw just written, which avoids copying maps and relies on the list staying
// unchanged meanwhile.
std::string WriteDrawStates(const std::vector<CDrawState>& draws)
{
    std::string text;
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string>* previous = &none;
    for (size_t i = 0; i < draws.size(); ++i)
    {
        text += "draw " + std::to_string(i) + " " + draws[i].draw + "\n";
        for (const auto& [name, value] : draws[i].values)
        {
            const auto before = previous->find(name);
            if (before == previous->end() || before->second != value)
                text += "  " + name + " = " + value + "\n";
        }
        previous = &draws[i].values;
    }
    return text;
}

// Rebuilds full maps from the differences. One line that is neither a title nor an indented "name
// = value" after a title makes the whole result empty, and a blank line counts as such.
std::vector<CDrawState> ReadDrawStates(const std::string& text)
{
    std::vector<CDrawState> draws;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind("draw ", 0) == 0)
        {
            CDrawState next;
            if (!draws.empty())
                next.values = draws.back().values;
            // The search starts after "draw ", so it finds the space behind the index: "draw 12
            // sky" gives "sky". The index itself is not checked; position in the text decides.
            const size_t title = line.find(' ', 5);
            next.draw = title == std::string::npos ? std::string() : line.substr(title + 1);
            draws.push_back(std::move(next));
            continue;
        }
        const size_t equals = line.find(" = ");
        if (draws.empty() || line.rfind("  ", 0) != 0 || equals == std::string::npos)
            return {};
        // Splits at the first " = ", so a name must not contain one, while a value may. In "  rs.7
        // = 0x1" it is found at 6: the name is the 4 characters from 2, the value starts at 9.
        draws.back().values[line.substr(2, equals - 2)] = line.substr(equals + 3);
    }
    return draws;
}

std::vector<CDrawState> LoadDrawStates(const std::string& path)
{
    // A file that cannot be opened gives empty text and so no draws, the same result as malformed
    // text. Binary mode leaves line ends as stored, and a carriage return would stay at the end of
    // each value.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return ReadDrawStates(text.str());
}

// With a limit above zero, an empty result means that the lists match. Draws are paired by index,
// so one extra draw early on shifts all later pairs and can fill the limit; the line about the
// counts comes first to make that visible.
std::vector<std::string> CompareDrawStates(const std::vector<CDrawState>& expected,
                                           const std::vector<CDrawState>& actual, size_t limit)
{
    std::vector<std::string> differences;
    if (expected.size() != actual.size())
        differences.push_back(std::to_string(expected.size()) + " draws expected, " + std::to_string(actual.size()) +
                              " drawn");
    for (size_t i = 0; i < expected.size() && i < actual.size() && differences.size() < limit; ++i)
    {
        const std::string draw = "draw " + std::to_string(i) + " (" + actual[i].draw + ")";
        if (expected[i].draw != actual[i].draw)
            differences.push_back(draw + ": expected " + expected[i].draw);
        for (const auto& [name, value] : expected[i].values)
        {
            const auto seen = actual[i].values.find(name);
            const std::string now = seen == actual[i].values.end() ? "nothing" : seen->second;
            if (now != value && differences.size() < limit)
                differences.push_back(draw + ": " + name + " was " + value + ", now " + now);
        }
        // The loop above sees only expected names, so names found only in the actual draw need a
        // pass of their own.
        for (const auto& [name, value] : actual[i].values)
            if (!expected[i].values.count(name) && differences.size() < limit)
                differences.push_back(draw + ": " + name + " is new, " + value);
    }
    return differences;
}
