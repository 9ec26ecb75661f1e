/*
 * Builds a drawable mesh from a scene-pack record, tests it against rays, the view frustum and
 * occluders, and draws it. Loading checks the record, takes over its bytes, splits off skin data,
 * reorders faces and vertices for the vertex cache, and only then creates the buffer ranges and
 * finds the material. The ranges refer to the mesh's own byte strings, so those must not be
 * resized afterwards. Each frame the frustum test has to precede the occlusion test, which reuses
 * its world-space corners. Draw runs one pass per material pass, and tangent frames are made when
 * a pass first needs them.
 */
#include "Scene/Mesh.h"

#include "Effects/Material.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Occluders.h"
#include "Scene/Scene.h"
#include "Utils/ErrorText.h"
#include "Utils/Log.h"

#include <d3dx9mesh.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// Scales the normal, tangent and binormal lines that DrawDebug adds.
float g_DebugVectorsLength = 0.01f;

float SetDebugVectorsLength(float length)
{
    g_DebugVectorsLength = length;
    return length;
}

namespace
{
// Plain D3DFVF_XYZ sets none of these bits, while every XYZB1 to XYZB5 format sets at least one.
// D3DFVF_XYZRHW sets 0x4 too, so pre-transformed vertices go through the same test in CheckRecord.
constexpr DWORD kBlendBits = 0x4 | 0x8 | D3DFVF_LASTBETA_UBYTE4;
constexpr uint32_t kSkinRecordBytes = 16;

// Relies on the position being the first element of a vertex, as it is in every FVF layout. The
// copy avoids reading floats through a byte pointer.
D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t index)
{
    D3DXVECTOR3 position;
    memcpy(&position, vertices + size_t(index) * stride, sizeof(position));
    return position;
}

// Positions are compared and ordered as keys (bounding boxes, tangent smoothing), where a NaN
// or an infinity breaks the ordering for every other vertex.
bool HasFinitePositions(const std::string& vertices, uint32_t count, uint32_t stride)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertices.data());
    for (uint32_t v = 0; v < count; ++v)
    {
        const D3DXVECTOR3 p = PositionAt(bytes, stride, v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    }
    return true;
}

// True when every entry is below count and none repeats: native D3DX marks unused vertices
// 0xFFFFFFFF, which a scatter through the remap would write past the range.
bool IsPermutation(const std::vector<DWORD>& remap, uint32_t count)
{
    // Both callers pass exactly count entries, so no repeat and no entry out of range also means
    // that every slot gets filled.
    std::vector<bool> seen(count, false);
    for (DWORD entry : remap)
    {
        if (entry >= count || seen[entry])
            return false;
        seen[entry] = true;
    }
    return true;
}

// A corner exactly on the plane is not in front of it.
bool AnyCornerInFront(const D3DXPLANE& plane, const D3DXVECTOR3 (&corners)[8])
{
    return std::any_of(std::begin(corners), std::end(corners), [&](const D3DXVECTOR3& c)
                       { return plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0; });
}

// The bytes as a range's CPU copy, kept alive by the range.
std::shared_ptr<uint8_t> SharedBytes(const Mesh::CBytes& bytes)
{
    // The pointer aims into the string's characters while the ownership is that of the string
    // itself. Anything that reallocates the string later would leave the range with a stale
    // pointer.
    return std::shared_ptr<uint8_t>(bytes, reinterpret_cast<uint8_t*>(bytes->data()));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

Mesh::Mesh(ScenePack::Mesh&& record, Scene& scene, GeomObject* owner, uint32_t meshIndex, bool optimise)
    : m_VertexData(std::make_shared<std::string>()), m_IndexData(std::make_shared<std::string>()), m_Owner(owner),
      m_MeshIndex(meshIndex), m_Scene(&scene)
{
    // A failed build leaves m_Valid false, which makes Draw and DrawDebug return at once, and no
    // box is computed.
    m_Valid = Build(record, optimise);
    if (m_Valid)
        ComputeBoundingBox();
}

// Shares the vertex and index bytes with the source instead of duplicating them. Members are
// assigned one by one, so a field added to the class but not here would start at its default in
// the copy.
Mesh::Mesh(const Mesh& source) : RefCounter(source)
{
    m_VertexData = source.m_VertexData;
    m_VertexCount = source.m_VertexCount;
    m_IndexData = source.m_IndexData;
    m_TriangleCount = source.m_TriangleCount;
    m_Material = source.m_Material;
    m_VertexFormat = source.m_VertexFormat;
    m_SkinData = source.m_SkinData;
    m_Transparent = source.m_Transparent;
    m_VertexBuffer = source.m_VertexBuffer;
    m_Stride = source.m_Stride;
    m_IndexBuffer = source.m_IndexBuffer;
    m_BoxMin = source.m_BoxMin;
    m_BoxMax = source.m_BoxMax;
    m_Corners = source.m_Corners;
    m_CachedPlanesVersion = source.m_CachedPlanesVersion;
    m_CachedWorldVersion = source.m_CachedWorldVersion;
    std::copy(std::begin(source.m_WorldCorners), std::end(source.m_WorldCorners), m_WorldCorners);
    m_FrustumVisible = source.m_FrustumVisible;
    m_FrustumTest = source.m_FrustumTest;
    m_FixedFormat = source.m_FixedFormat;
    m_Owner = source.m_Owner;
    m_MeshIndex = source.m_MeshIndex;
    m_TangentFrames = source.m_TangentFrames;
    m_Occluded = source.m_Occluded;
    m_Scene = source.m_Scene;
    m_Valid = source.m_Valid;
}

// The clone gets vertex bytes and a vertex range of its own, so changing its vertices leaves the
// source alone; the index bytes stay shared. The bytes must be replaced before MakeVertexRange,
// which ties the new range to whatever m_VertexData then holds.
Mesh* Mesh::CloneUnshared() const
{
    Mesh* clone = new Mesh(*this);
    clone->m_VertexData = std::make_shared<std::string>(*m_VertexData);
    clone->MakeVertexRange("_clone");
    return clone;
}

// Mesh 3 of an owner called Door with the suffix _clone gives Door_mesh03_clone.
std::string Mesh::RangeName(const char* suffix) const
{
    // Just large enough: five characters of _mesh, up to ten digits and the terminator.
    char index[16];
    snprintf(index, sizeof(index), "_mesh%02u", unsigned(m_MeshIndex));
    return (m_Owner ? m_Owner->GetName() : std::string()) + index + suffix;
}

// Finds the first fault, logs it and returns false. The order matters: the format decides the
// stride, and the byte sizes must be proved before positions and indices are read. The sizes are
// computed in 64 bits so that a huge count cannot wrap to a small product.
bool Mesh::CheckRecord(const ScenePack::Mesh& record) const
{
    const DWORD format = DWORD(record.vertexformat());
    const uint64_t stride = D3DXGetFVFVertexSize(format);
    const char* fault = nullptr;
    if ((format & D3DFVF_POSITION_MASK) == 0)
        fault = "no position";
    else if ((format & kBlendBits) && (format & (D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4)) != kSkinnedPosition)
        fault = "blend weights other than three weights and four byte indices";
    else if (record.vertices().size() != uint64_t(uint32_t(record.numvertices())) * stride)
        fault = "vertex bytes other than the vertex count times the stride";
    else if (record.indices().size() % 2 || record.indices().size() < 2 * uint64_t(uint32_t(record.numindices())))
        fault = "fewer index bytes than the index count";
    else if (!HasFinitePositions(record.vertices(), uint32_t(record.numvertices()), uint32_t(stride)))
        fault = "a vertex position that is not finite";
    else
    {
        const auto* indices = reinterpret_cast<const uint8_t*>(record.indices().data());
        // Tests every index in the string, also those past numindices, because the whole string
        // goes into the index range. Bytes are low first: 0x34, 0x12 is index 0x1234.
        for (size_t at = 0; at + 1 < record.indices().size() && !fault; at += 2)
            if (uint32_t(indices[at] | indices[at + 1] << 8) >= uint32_t(record.numvertices()))
                fault = "an index at or above the vertex count";
    }
    if (!fault)
        return true;
    CLog::Print(&g_MainLog, "Object %s[%u]: mesh left out: %s\n", m_Owner ? m_Owner->GetName().c_str() : "",
                unsigned(m_MeshIndex), fault);
    return false;
}

bool Mesh::Build(ScenePack::Mesh& record, bool optimise)
{
    const char* ownerName = m_Owner ? m_Owner->GetName().c_str() : "";
    if (!CheckRecord(record))
        return false;
    m_VertexFormat = DWORD(record.vertexformat());
    if (m_VertexFormat & D3DFVF_DIFFUSE)
        CLog::Print(&g_MainLog, "Object %s[%u] have vertex color.\n", ownerName, unsigned(m_MeshIndex));
    m_Stride = D3DXGetFVFVertexSize(m_VertexFormat);
    // Only logged, the mesh is still built. Its 16-bit indices reach no further than vertex 65535.
    if (record.numvertices() > 65535)
        CLog::Print(&g_MainLog, "ERROR: Object %s contain more than 65535 vertices\n", ownerName);
    m_VertexCount = uint32_t(record.numvertices());
    // The swap takes the bytes without a copy and leaves the record's string empty, so CheckRecord
    // has to be done with it by now.
    m_VertexData->swap(*record.mutable_vertices());
    // Needs the format, stride, count and bytes set above, and changes all of them but the count.
    // It must run before BuildBuffers, which creates the vertex range from the results.
    ExtractSkinData();
    // Indices left over after the last full triangle are ignored: 8 indices make 2 triangles.
    m_TriangleCount = uint32_t(record.numindices()) / 3;
    m_IndexData->swap(*record.mutable_indices());
    // A skinned mesh is not reordered: OptimiseVertices moves only m_VertexData, and the records
    // in m_SkinData would no longer line up with their vertices.
    BuildBuffers(optimise && m_SkinData.empty());
    AssignMaterial(record.materialname());
    return true;
}

void Mesh::ExtractSkinData()
{
    if ((m_VertexFormat & kBlendBits) == 0)
        return;
    // Swaps the blended position for a plain one and keeps the other elements. With normals,
    // 0x101C becomes 0x12 and the stride falls from 40 to 24 bytes.
    const DWORD format = (m_VertexFormat & ~DWORD(0x100C)) | D3DFVF_XYZ;
    const uint32_t stride = D3DXGetFVFVertexSize(format);
    std::string vertices(size_t(m_VertexCount) * stride, '\0');
    m_SkinData.resize(size_t(m_VertexCount) * kSkinRecordBytes);
    for (uint32_t v = 0; v < m_VertexCount; ++v)
    {
        const char* from = m_VertexData->data() + size_t(v) * m_Stride;
        char* to = vertices.data() + size_t(v) * stride;
        memcpy(to, from, kPositionBytes);
        memcpy(m_SkinData.data() + size_t(v) * kSkinRecordBytes, from + kPositionBytes, kSkinRecordBytes);
        // Closes the gap left by the skin record: of a 40-byte vertex, bytes 0 to 11 and 28 to 39
        // stay in the vertex and 12 to 27 go to m_SkinData.
        memcpy(to + kPositionBytes, from + kPositionBytes + kSkinRecordBytes,
               m_Stride - kPositionBytes - kSkinRecordBytes);
    }
    // Set only after the loop, which still steps through the old vertices by the old stride.
    m_VertexFormat = format;
    m_Stride = stride;
    *m_VertexData = std::move(vertices);
}

void Mesh::ComputeBoundingBox()
{
    // Starts inverted so that the first vertex sets both ends. A mesh without vertices keeps the
    // inverted box.
    m_BoxMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoxMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t v = 0; v < m_VertexCount; ++v)
    {
        const D3DXVECTOR3 p = PositionAt(Vertices(), m_Stride, v);
        D3DXVec3Minimize(&m_BoxMin, &m_BoxMin, &p);
        D3DXVec3Maximize(&m_BoxMax, &m_BoxMax, &p);
    }
    const D3DXVECTOR3& a = m_BoxMin;
    const D3DXVECTOR3& b = m_BoxMax;
    // The eight corners in the mesh's own space; UpdateFrustumVisibility moves them into world
    // space.
    m_Corners = {a,
                 b,
                 D3DXVECTOR3(a.x, a.y, b.z),
                 D3DXVECTOR3(a.x, b.y, b.z),
                 D3DXVECTOR3(b.x, a.y, b.z),
                 D3DXVECTOR3(b.x, a.y, a.z),
                 D3DXVECTOR3(b.x, b.y, a.z),
                 D3DXVECTOR3(a.x, b.y, a.z)};
}

void Mesh::AssignMaterial(const std::string& name)
{
    // If the material is found, has a light map and the vertices carry a single set of texture
    // coordinates, the light map is pointed at set 0, the only one there is. That changes the
    // material itself, so other users of the same material see it.
    m_Material = m_Scene->FindMaterial(name);
    if (!m_Material)
    {
        // The scene keeps the default material: it is the mesh's alone, not found by name.
        m_Material = Material::ConstructDefault();
        m_Material->m_Name = name;
        m_Scene->KeepMaterial(m_Material);
    }
    else if (m_Material->HasMapKind(Material::kLightId) &&
             ((m_VertexFormat & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) == 1)
        m_Material->GetLightMap().SetTexCoordIndex(0);
    m_Transparent = m_Material->IsTransparent();
}

// ---------------------------------------------------------------------------------------------
// Buffers

void Mesh::BuildBuffers(bool optimise)
{
    // D3DX reorders 16-bit index lists of fewer than 0xFFFF faces only; larger meshes keep the
    // pack's order.
    if (optimise && m_TriangleCount > 0 && m_TriangleCount < 0xFFFF && OptimiseFaces())
        OptimiseVertices();
    // Both ranges are made after the reordering, so they start out with the final bytes.
    MakeIndexRange();
    MakeVertexRange();
}

void Mesh::MakeIndexRange()
{
    GetIndexManager().CreateIndexBuffer(m_IndexBuffer, uint32_t(m_IndexData->size()), D3DFMT_INDEX16,
                                        D3DUSAGE_WRITEONLY, false, RangeName().c_str(), SharedBytes(m_IndexData));
    if (m_IndexBuffer)
        m_IndexBuffer->Lock(true);
}

DWORD Mesh::VertexUsage() const
{
    // Depends on m_SkinData, so the skin data must be split off before the vertex range is made.
    return D3DUSAGE_WRITEONLY | (m_SkinData.empty() ? 0 : D3DUSAGE_DYNAMIC);
}

void Mesh::MakeVertexRange(const char* suffix)
{
    GetVertexManager().CreateVertexBuffer(m_VertexBuffer, m_VertexCount * m_Stride, m_VertexFormat, VertexUsage(),
                                          D3DPOOL_DEFAULT, false,
                                          RangeName(suffix).c_str(), SharedBytes(m_VertexData));
    if (m_VertexBuffer)
        m_VertexBuffer->Lock(true);
}

bool Mesh::OptimiseFaces()
{
    auto* indices = reinterpret_cast<uint16_t*>(m_IndexData->data());
    std::vector<DWORD> faceRemap(m_TriangleCount, 0);
    HRESULT result = D3DXOptimizeFaces(indices, m_TriangleCount, m_VertexCount, FALSE, faceRemap.data());
    // A success code alone is not trusted; a remap that is no permutation takes the same failure
    // path, and the indices stay untouched.
    if (SUCCEEDED(result) && !IsPermutation(faceRemap, m_TriangleCount))
        result = E_FAIL;
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "FAILED to optimize mesh (parent object %s) index buffer: %s\n",
                    m_Owner ? m_Owner->GetName().c_str() : "", GetErrorText(result));
        return false;
    }
    // The faces are gathered from a copy, since writing in place would overwrite triangles not yet
    // read. Entry t names the old face that moves to place t: {2, 0, 1} puts old triangle 2 first.
    const std::vector<uint16_t> packOrder(indices, indices + 3 * size_t(m_TriangleCount));
    for (uint32_t t = 0; t < m_TriangleCount; ++t)
        memcpy(indices + 3 * t, packOrder.data() + 3 * faceRemap[t], 3 * sizeof(uint16_t));
    return true;
}

void Mesh::OptimiseVertices()
{
    auto* indices = reinterpret_cast<uint16_t*>(m_IndexData->data());
    std::vector<DWORD> vertexRemap(m_VertexCount, 0);
    HRESULT result = D3DXOptimizeVertices(indices, m_TriangleCount, m_VertexCount, FALSE, vertexRemap.data());
    if (SUCCEEDED(result) && !IsPermutation(vertexRemap, m_VertexCount))
        result = E_FAIL;
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n",
                    m_Owner ? m_Owner->GetName().c_str() : "", GetErrorText(result));
        // The face order already applied stays valid, as no vertex has moved.
        return;
    }
    // Here the remap works the other way round than for faces: entry v is the new place of old
    // vertex v. With {2, 0, 1}, vertex 0 moves to place 2 and each index 0 becomes 2.
    const std::string packOrder = *m_VertexData;
    for (uint32_t v = 0; v < m_VertexCount; ++v)
        memcpy(m_VertexData->data() + size_t(vertexRemap[v]) * m_Stride, packOrder.data() + size_t(v) * m_Stride,
               m_Stride);
    for (uint32_t k = 0; k < 3 * m_TriangleCount; ++k)
        indices[k] = uint16_t(vertexRemap[indices[k]]);
}

// ---------------------------------------------------------------------------------------------
// Queries

bool Mesh::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXMATRIX& matrix,
                        D3DXVECTOR3* hit, int32_t* triangle) const
{
    // Tests each triangle with the Möller-Trumbore method after moving its corners by the matrix,
    // so the ray must be given in the space the matrix leads to. The outputs are written only when
    // a hit is found, and of two equally near triangles the first wins.
    const uint8_t* vertices = Vertices();
    const uint16_t* indices = Indices();
    bool found = false;
    float nearest = FLT_MAX;
    for (uint32_t t = 0; t < m_TriangleCount; ++t)
    {
        D3DXVECTOR3 p[3];
        for (int corner = 0; corner < 3; ++corner)
        {
            const D3DXVECTOR3 local = PositionAt(vertices, m_Stride, indices[3 * t + corner]);
            D3DXVec3TransformCoord(&p[corner], &local, &matrix);
        }
        const D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0];
        D3DXVECTOR3 q, r;
        D3DXVec3Cross(&q, &direction, &e2);
        const double det = D3DXVec3Dot(&e1, &q);
        // A determinant near zero means the ray runs parallel to the triangle or the triangle has
        // no area. Either sign passes, so both faces can be hit.
        if (det > -1.1920929e-7 && det < 1.1920929e-7)
            continue;
        const D3DXVECTOR3 s = origin - p[0];
        const float u = float(D3DXVec3Dot(&s, &q) / det);
        if (u < 0 || u > 1)
            continue;
        D3DXVec3Cross(&r, &s, &e1);
        const float v = float(D3DXVec3Dot(&direction, &r) / det);
        // u and v weigh the second and third corners, so the point lies inside when neither is
        // negative and their sum is at most 1.
        if (v < 0 || u + v > 1)
            continue;
        const float along = float(D3DXVec3Dot(&e2, &r) / det);
        const D3DXVECTOR3 point = origin + along * direction;
        const D3DXVECTOR3 offset = point - origin;
        // Measured as a length, so the direction need not be normalised: along 3 on (0, 0, 2) is a
        // distance of 6.
        const float distance = D3DXVec3Length(&offset);
        if (distance < nearest)
        {
            nearest = distance;
            *hit = point;
            *triangle = int32_t(t);
            found = true;
        }
    }
    return found;
}

// Entries may repeat or leave vertices out: {0, 0, 3} gives three vertices, the first two alike.
// Each entry must name a vertex inside the given bytes, laid out with this mesh's stride.
std::string Mesh::RemapVertices(const std::string& vertices, const std::vector<uint32_t>& remap) const
{
    std::string remapped(remap.size() * m_Stride, '\0');
    for (size_t k = 0; k < remap.size(); ++k)
        memcpy(remapped.data() + k * m_Stride, vertices.data() + size_t(remap[k]) * m_Stride, m_Stride);
    return remapped;
}

// ---------------------------------------------------------------------------------------------
// Visibility

void Mesh::UpdateFrustumVisibility()
{
    const uint64_t worldVersion = m_Owner->WorldVersion();
    // Nothing is recomputed while neither the frustum planes nor the owner's world matrix has a
    // new version.
    if (m_CachedPlanesVersion == g_FrustumPlanesVersion && m_CachedWorldVersion == worldVersion)
        return;
    m_CachedPlanesVersion = g_FrustumPlanesVersion;
    m_CachedWorldVersion = worldVersion;
    D3DXVec3TransformCoordArray(m_WorldCorners, sizeof(D3DXVECTOR3), m_Corners.data(), sizeof(D3DXVECTOR3),
                                &m_Owner->m_World, 8);
    // The box is hidden only when all eight corners fail the same plane. A box outside the frustum
    // but not wholly behind one plane still counts as visible, so the test errs towards drawing.
    m_FrustumVisible = std::all_of(std::begin(g_FrustumPlanes), std::end(g_FrustumPlanes),
                                   [&](const D3DXPLANE& plane) { return AnyCornerInFront(plane, m_WorldCorners); });
}

void Mesh::UpdateOcclusion(IDirect3DDevice9*)
{
    // Cleared first, so each early return below leaves the mesh unoccluded.
    m_Occluded = false;
    if (!m_Occluders || !m_Owner->m_OcclusionTest || m_Occluders->GetVolumes().empty())
        return;
    // The frustum test ran first and placed the corners with the owner's world matrix in force.
    m_Occluded = m_Occluders->Hides(m_WorldCorners);
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool Mesh::BindTangentStream(IDirect3DDevice9* device)
{
    if (!m_Material || !m_Material->EffectHasFlaggedPass())
        return false;
    // The frames are generated on the first draw whose material needs them. If that yields none,
    // the false result makes Draw unbind stream 1.
    if (!m_TangentFrames)
        GenerateTangentFrames();
    if (!m_TangentFrames)
        return false;
    m_TangentFrames->UpdateVertex();
    device->SetStreamSource(1, m_TangentFrames->GetBuffer(), m_TangentFrames->GetOffset(), kTangentFrameBytes);
    device->SetStreamSource(2, nullptr, 0, 0);
    return true;
}

void Mesh::UploadBuffers()
{
    for (const CVertexRange* range : {&m_VertexBuffer, &m_TangentFrames})
        if (*range)
            (*range)->UpdateVertex();
    if (m_IndexBuffer)
        m_IndexBuffer->UpdateIndex();
}

// Expects both ranges to exist, which Draw checks first. The vertex offset goes into the stream
// binding, so Draw passes a base vertex of 0.
void Mesh::BindBuffers(IDirect3DDevice9* device)
{
    m_IndexBuffer->UpdateIndex();
    device->SetIndices(m_IndexBuffer->GetBuffer());
    m_VertexBuffer->UpdateVertex();
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), m_Stride);
}

void Mesh::Draw(IDirect3DDevice9* device)
{
    if (!m_Valid || !m_IndexBuffer || !m_VertexBuffer)
        return;
    // A material without a technique draws nothing; it has reported its failure.
    uint32_t passes = 1;
    if (m_Material)
        passes = m_Material->GetEffect() ? uint32_t(m_Material->GetPassCount()) : 0;
    CStateManager* states = CStateManager::Instance();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        states->PushStates();
        if (!BindTangentStream(device))
            device->SetStreamSource(1, nullptr, 0, 0);
        // Set before the material is applied, so that a vertex shader the material sets is not
        // cleared again.
        if (m_FixedFormat)
        {
            device->SetFVF(m_VertexFormat);
            device->SetVertexShader(nullptr);
        }
        if (m_Material)
            m_Material->Apply(device, int32_t(pass));
        BindBuffers(device);
        // The range's offset is in bytes and the draw call counts indices: 600 bytes of 2-byte
        // indices give 300.
        const UINT startIndex = m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize();
        // A mesh without triangles draws nothing, not even the clip plane's triangle.
        if (m_TriangleCount > 0)
        {
            if (states->ApplyClipPlane())
            {
                states->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, startIndex, 1);
                states->ApplyClipPlane();
            }
            states->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, startIndex, m_TriangleCount);
        }
        states->PopStates();
    }
}

void Mesh::PrefetchDraw(DrawPrefetchStage stage) const
{
    // This stage uses only the mesh's address. Reading a member here would wait for the very
    // memory being fetched.
    if (stage == DrawPrefetchStage::Objects)
        return PrefetchSpan(this, this + 1);
    if (stage == DrawPrefetchStage::Materials)
    {
        __builtin_prefetch(m_VertexBuffer.get()); // a prefetch of null asks for nothing
        __builtin_prefetch(m_IndexBuffer.get());
    }
    if (m_Material)
        m_Material->PrefetchApply(stage);
}

void Mesh::DrawDebug()
{
    if (!m_Valid || !m_IndexBuffer || !m_VertexBuffer)
        return;
    CStateManager* states = CStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    states->PushStates();
    m_IndexBuffer->UpdateIndex();
    device->SetIndices(m_IndexBuffer->GetBuffer());
    m_VertexBuffer->UpdateVertex();
    // Unlike BindBuffers, this binds the stream at offset 0 and passes the range's place as the
    // base vertex below: offset 4800 with stride 32 is vertex 150. The offset must therefore be a
    // multiple of the stride.
    device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), 0, m_Stride);
    device->SetFVF(m_VertexFormat);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    states->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    states->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // Stage 0 takes colour and alpha from this factor and stage 1 is off, so the wireframe is
    // plain white whatever the textures and lighting.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (m_TriangleCount > 0)
        states->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_VertexBuffer->GetOffset() / m_Stride, 0, m_VertexCount,
                                     m_IndexBuffer->GetOffset() / m_IndexBuffer->GetElementSize(), m_TriangleCount);
    if (m_VertexFormat & D3DFVF_NORMAL)
    {
        D3DXMATRIX inverse, normals;
        // The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a
        // scale of 2 along x halves a normal's x.
        D3DXMatrixInverse(&inverse, nullptr, &m_Owner->m_World);
        D3DXMatrixTranspose(&normals, &inverse);
        // Tangent frames are drawn only if they have already been generated; otherwise just the
        // normals appear.
        const auto* frames = m_TangentFrames ? static_cast<const float*>(m_TangentFrames->Lock(false)) : nullptr;
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            const uint8_t* vertex = Vertices() + size_t(v) * m_Stride;
            D3DXVECTOR3 position, normal, p, n;
            memcpy(&position, vertex, sizeof(position));
            // In an FVF vertex with a plain position, the normal follows directly after it.
            memcpy(&normal, vertex + kPositionBytes, sizeof(normal));
            D3DXVec3TransformCoord(&p, &position, &m_Owner->m_World);
            D3DXVec3TransformNormal(&n, &normal, &normals);
            // Normals are red, tangents green and binormals blue. The vectors are not normalised
            // after the transform, so the owner's scale changes the line lengths.
            CDebugInfo::Instance()->AddLine(p, p + g_DebugVectorsLength * n, D3DXCOLOR(0xFFFF0000));
            if (frames)
            {
                // A frame is eight floats per vertex, with the tangent in 0 to 2 and the binormal
                // in 4 to 6.
                const float* frame = frames + 8 * size_t(v);
                const D3DXVECTOR3 tangent(frame[0], frame[1], frame[2]), binormal(frame[4], frame[5], frame[6]);
                D3DXVECTOR3 t, b;
                D3DXVec3TransformNormal(&t, &tangent, &normals);
                D3DXVec3TransformNormal(&b, &binormal, &normals);
                CDebugInfo::Instance()->AddLine(p, p + g_DebugVectorsLength * t, D3DXCOLOR(0xFF00FF00));
                CDebugInfo::Instance()->AddLine(p, p + g_DebugVectorsLength * b, D3DXCOLOR(0xFF0000FF));
            }
        }
    }
    states->PopStates();
}
