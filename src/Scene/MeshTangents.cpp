// Mesh::GenerateTangentFrames: the tangent-frame stream of a mesh and the vertex splits it needs.
#include "Scene/Mesh.h"

#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"

#include <cstring>

bool TangentCacheEnabled = false;

namespace
{
constexpr uint32_t kPositionBytes = 12;
constexpr uint32_t kTangentFrameBytes = 32;
constexpr DWORD kTangentStreamFormat = 0xA0200; // two four-float coordinate sets
constexpr float kEpsilon = 1.1920929e-7f;

// Floats of coordinate set i of a vertex format.
uint32_t CoordinateFloats(DWORD format, uint32_t set)
{
    // The two-bit size code does not follow the float count: 0 means two floats and 3 means one.
    // For kTangentStreamFormat, 0xA0200 >> 16 is 0xA, whose low two bits give 2, so set 0 has four
    // floats.
    static const uint32_t kFloats[4] = {2, 3, 4, 1};
    return kFloats[(format >> (16 + 2 * set)) & 3];
}
} // namespace

// Adds up the parts in the order a flexible vertex format stores them: position, normal, point
// size, diffuse, specular, then the coordinate sets. With a normal, a diffuse colour and two sets
// of two floats, the first set starts at 12 + 12 + 4 = 28 and the second at 28 + 8 = 36. The sum
// relies on a position of three plain floats.
Mesh::CTangentCoordinates Mesh::FindTangentCoordinates() const
{
    uint32_t offset = kPositionBytes;
    for (DWORD part : {DWORD(D3DFVF_NORMAL), DWORD(D3DFVF_PSIZE), DWORD(D3DFVF_DIFFUSE), DWORD(D3DFVF_SPECULAR)})
        if (m_VertexFormat & part)
            offset += part == D3DFVF_NORMAL ? 12 : 4;
    const uint32_t sets = (m_VertexFormat & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets == 0)
        return {};
    const char* ownerName = m_Owner ? m_Owner->GetName().c_str() : "";
    // An index other than 0 asks for set 1, so an index of 2 also reads the second set; without a
    // material the first set is used.
    const bool second = m_Material && m_Material->GetBumpMap().GetTexCoordIndex() != 0;
    if (second && sets < 2)
        CLog::Print(&g_MainLog, "Object %s[%u]: tangent frames from the first coordinate set, there is no second\n",
                    ownerName, unsigned(m_MeshIndex));
    const uint32_t set = second && sets >= 2 ? 1 : 0;
    if (set == 1)
        offset += 4 * CoordinateFloats(m_VertexFormat, 0);
    const uint32_t floats = CoordinateFloats(m_VertexFormat, set);
    if (floats < 2)
        CLog::Print(&g_MainLog, "Object %s[%u]: tangent frames from a coordinate set of one float; its t is taken "
                                "as 0\n",
                    ownerName, unsigned(m_MeshIndex));
    // When hasT is false the caller must not read a second float: those bytes belong to the next
    // set or lie beyond the vertex.
    return {int32_t(offset), floats >= 2};
}

// Turns false once m_TangentFrames exists, so a caller that tests this first does not split the
// vertices again.
bool Mesh::NeedsTangentFrames()
{
    return m_Valid && !m_TangentFrames && m_Material && m_Material->GetEffect() && m_Material->EffectHasFlaggedPass();
}

// Copies position, normal and coordinates out of the raw vertices, lets TangentSmoother split
// vertices, then rebuilds the buffers. m_VertexMapping ties the steps together: entry j names the
// old vertex that new vertex j is copied from.
void Mesh::GenerateTangentFrames()
{
    if (!m_Valid)
        return;
    const CTangentCoordinates coordinates = FindTangentCoordinates();
    const bool hasNormal = (m_VertexFormat & D3DFVF_NORMAL) != 0;
    std::vector<TangentSmoother::CVertex> vertices(m_VertexCount);
    for (uint32_t j = 0; j < m_VertexCount; ++j)
    {
        const uint8_t* vertex = Vertices() + size_t(j) * m_Stride;
        TangentSmoother::CVertex& v = vertices[j];
        memcpy(&v.position, vertex, sizeof(v.position));
        if (hasNormal)
            memcpy(&v.normal, vertex + kPositionBytes, sizeof(v.normal));
        // The limit applies to the squared length, so normals shorter than about 0.000345 count as
        // having no direction and become +Z.
        if (D3DXVec3LengthSq(&v.normal) <= kEpsilon)
            v.normal = D3DXVECTOR3(0, 0, 1);
        if (coordinates.offset >= 0)
        {
            memcpy(&v.s, vertex + coordinates.offset, sizeof(float));
            if (coordinates.hasT)
                memcpy(&v.t, vertex + coordinates.offset + 4, sizeof(float));
        }
    }
    std::vector<uint32_t> indices(Indices(), Indices() + IndexCount());
    TangentSmoother smoother;
    smoother.Generate(vertices, indices, m_VertexMapping);
    if (smoother.GetRefusedSplits())
        CLog::Print(&g_MainLog, "Object %s[%u]: %u vertex splits of the tangent frames not made: 16-bit indices "
                                "reach 65536 vertices\n",
                    m_Owner ? m_Owner->GetName().c_str() : "", unsigned(m_MeshIndex),
                    unsigned(smoother.GetRefusedSplits()));
    // Vertex data and tangent stream come from the same list, so entry j of both describes one
    // vertex and one index addresses both.
    RebuildVertexBuffer(vertices);
    RebuildIndexBuffer(indices);
    m_TriangleCount = uint32_t(indices.size() / 3);
    BuildTangentStream(vertices);
}

// The split vertices as new data (copies sharing the old keep it), and a range over them.
void Mesh::RebuildVertexBuffer(const std::vector<TangentSmoother::CVertex>& vertices)
{
    if (!m_SkinData.empty())
    {
        // Built aside because several new vertices can take the same 16 old bytes, which must stay
        // readable until the last copy.
        std::vector<uint8_t> skin(vertices.size() * 16);
        for (size_t j = 0; j < vertices.size(); ++j)
            memcpy(skin.data() + j * 16, m_SkinData.data() + size_t(m_VertexMapping[j]) * 16, 16);
        m_SkinData = std::move(skin);
    }
    m_VertexData = std::make_shared<std::string>(RemapVertices(*m_VertexData, m_VertexMapping));
    m_VertexCount = uint32_t(vertices.size());
    MakeVertexRange();
}

// The new indices, 16 bits each, as new data with a range over them.
void Mesh::RebuildIndexBuffer(const std::vector<uint32_t>& indices)
{
    auto narrowed = std::make_shared<std::string>(indices.size() * 2, '\0');
    auto* target = reinterpret_cast<uint16_t*>(narrowed->data());
    for (size_t k = 0; k < indices.size(); ++k)
        target[k] = uint16_t(indices[k]);
    m_IndexData = std::move(narrowed);
    MakeIndexRange();
}

// Stores tangent and binormal as four floats each, in vertex order; 100 vertices take 3200 bytes.
// Without a buffer or a locked pointer nothing is written.
void Mesh::BuildTangentStream(const std::vector<TangentSmoother::CVertex>& vertices)
{
    GetVertexManager().CreateVertexBuffer(m_TangentFrames, uint32_t(vertices.size()) * kTangentFrameBytes,
                                          kTangentStreamFormat, VertexUsage(), D3DPOOL_DEFAULT, false, RangeName().c_str());
    auto* target = m_TangentFrames ? static_cast<float*>(m_TangentFrames->Lock(true)) : nullptr;
    if (!target)
        return;
    for (const TangentSmoother::CVertex& v : vertices)
    {
        const float frame[8] = {v.tangent.x,  v.tangent.y,  v.tangent.z,  1.0f,
                                v.binormal.x, v.binormal.y, v.binormal.z, v.binormalW};
        memcpy(target, frame, sizeof(frame));
        target += 8;
    }
}
