// One indexed triangle list of a geometry object: its vertices in the pack's vertex format, its
// 16-bit indices, its material, bounding box and visibility caches. The mesh keeps one CPU copy of
// its data, the pack's own bytes taken over, and draws from ranges of the shared buffer pools that
// upload from that copy (again after a device reset). Copies share the data and ranges (an unshared
// clone has its own vertices); the owner holds one reference (RefCounter) and the last release
// destroys the mesh. The material is not owned. Main thread only.
#pragma once

#include "Graphics/BufferManager.h"
#include "Scene/TangentSmoother.h"
#include "Utils/Prefetch.h"
#include "Utils/RefCounter.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Material;
class OccluderSet;
class Scene;
namespace ScenePack
{
class Mesh;
}

class Mesh : public RefCounter
{
public:
    // Vertex formats of a position with three blend weights and four byte indices.
    static constexpr DWORD kSkinnedPosition = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4;
    // A vertex's position leads it; a tangent frame's stream holds two four-float sets per vertex.
    static constexpr uint32_t kPositionBytes = 12;
    static constexpr uint32_t kTangentFrameBytes = 32;

    // Built from the record, whose vertex and index bytes it takes over (the record keeps none); a
    // record whose data breaks the mesh's invariants is logged and leaves the mesh invalid
    // (IsValid), to be left out by its owner.
    Mesh(ScenePack::Mesh&& record, Scene& scene, GeomObject* owner, uint32_t meshIndex, bool optimise);
    // Shares data and ranges with the source; starts unreferenced.
    Mesh(const Mesh& source);
    Mesh& operator=(const Mesh&) = delete;

    // A copy with vertex data and vertex range of its own.
    Mesh* CloneUnshared() const;

    bool IsValid() const { return m_Valid; }
    // The nearest hit of the line through origin along direction with the triangles placed by
    // the matrix (also behind the origin); the outputs are untouched without one.
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXMATRIX& matrix,
                      D3DXVECTOR3* hit, int32_t* triangle) const;
    // Vertices of this mesh's stride as remap[k] for every k.
    std::string RemapVertices(const std::string& vertices, const std::vector<uint32_t>& remap) const;

    // Every pass of the material, with the world transform already set.
    void Draw(IDirect3DDevice9* device);
    // Asks the memory for one stage of what Draw reads, without waiting for it.
    void PrefetchDraw(DrawPrefetchStage stage) const;
    // The frustum test against the owner's world matrix, cached while neither it nor the view's
    // planes change; the occluder test after it, with the corners it placed.
    void UpdateFrustumVisibility();
    void UpdateOcclusion(IDirect3DDevice9* device);
    // White wireframe with normal, tangent and binormal vectors, for the owner's debug flag.
    void DrawDebug();
    // Builds the 32-byte tangent-frame stream, splitting vertices whose faces disagree; the
    // vertices, indices and ranges are rebuilt to match (as new data: copies keep theirs).
    void GenerateTangentFrames();
    // Whether its material's technique (made ready now) reads tangent frames that the mesh has not
    // made yet.
    bool NeedsTangentFrames();
    // Every range of the mesh into its device buffer now, as its first draw would.
    void UploadBuffers();

    // The name of every pooled range of the mesh: owner's name, "_mesh", two-digit index, suffix.
    std::string RangeName(const char* suffix = "") const;

    using CVertexRange = CVertexBufferManager::CRangePtr;
    using CIndexRange = CIndexBufferManager::CRangePtr;

    // Vertices or 16-bit indices as bytes: the one CPU copy, shared with the mesh's copies and
    // its ranges. Never resized in place, since the ranges read them: new data replaces them.
    using CBytes = std::shared_ptr<std::string>;

    const uint8_t* Vertices() const { return reinterpret_cast<const uint8_t*>(m_VertexData->data()); }
    const uint16_t* Indices() const { return reinterpret_cast<const uint16_t*>(m_IndexData->data()); }
    uint32_t IndexCount() const { return uint32_t(m_IndexData->size() / 2); }

    CBytes m_VertexData;
    CBytes m_IndexData;
    std::vector<uint8_t> m_SkinData; // 16 bytes a vertex: three weights, four bone indices
    bool m_Transparent = false;
    D3DXVECTOR3 m_BoxMin = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 m_BoxMax = D3DXVECTOR3(0, 0, 0);
    std::vector<D3DXVECTOR3> m_Corners; // min; max; then the other six
    // What a draw reads, just before what the visibility tests read.
    Material* m_Material = nullptr;
    CVertexRange m_VertexBuffer;
    CIndexRange m_IndexBuffer;
    CVertexRange m_TangentFrames; // 32 bytes a vertex, made on first need
    DWORD m_VertexFormat = 0;
    uint32_t m_Stride = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_TriangleCount = 0;
    // What the visibility tests read of every mesh each frame, side by side on one cache line:
    // most find their cached answer still holding and read nothing else of the mesh. First the
    // planes' and the owner's world versions of the last frustum test (0: none yet).
    uint64_t m_CachedPlanesVersion = 0;
    uint64_t m_CachedWorldVersion = 0;
    GeomObject* m_Owner;
    OccluderSet* m_Occluders = nullptr; // the scene's, given when the owner is registered
    bool m_FrustumVisible = true;
    bool m_FrustumTest = true;
    bool m_Occluded = false;
    bool m_FixedFormat = true; // the mesh sets its vertex format and unbinds the vertex shader
    uint32_t m_MeshIndex;
    D3DXVECTOR3 m_WorldCorners[8];         // the corners placed by the cached world matrix
    std::vector<uint32_t> m_VertexMapping; // each vertex's source before the frames were made
    Scene* m_Scene;

private:
    ~Mesh() override = default;

    bool Build(ScenePack::Mesh& record, bool optimise);
    bool CheckRecord(const ScenePack::Mesh& record) const;
    void ExtractSkinData();
    void ComputeBoundingBox();
    void AssignMaterial(const std::string& name);
    void BuildBuffers(bool optimise);
    // The triangles through the face optimiser; false (logged) when it failed.
    bool OptimiseFaces();
    void OptimiseVertices();
    // Ranges over the mesh's vertex and index data, to be uploaded before their next draw.
    void MakeVertexRange(const char* suffix = "");
    // The usage of the mesh's vertex-pool ranges: dynamic for skinned vertices.
    DWORD VertexUsage() const;
    void MakeIndexRange();
    bool BindTangentStream(IDirect3DDevice9* device);
    // Where the vertex holds the coordinate set the bump map reads (the first when the vertex has
    // no second): offset -1 without coordinates; a set of one float has no t.
    struct CTangentCoordinates
    {
        int32_t offset = -1;
        bool hasT = false;
    };
    CTangentCoordinates FindTangentCoordinates() const;
    void BindBuffers(IDirect3DDevice9* device);
    void RebuildVertexBuffer(const std::vector<TangentSmoother::CVertex>& vertices);
    void RebuildIndexBuffer(const std::vector<uint32_t>& indices);
    void BuildTangentStream(const std::vector<TangentSmoother::CVertex>& vertices);

    bool m_Valid = false;
};

// Whether meshes may take their tangent frames from a "Tangents" cache folder before computing
// them. The scene's set-up switches it off, and no cache is read: frames are always computed.
extern bool TangentCacheEnabled;

// The length factor of the debug vectors; the application binds it to "Debug.VectorsLength".
extern float g_DebugVectorsLength;
float SetDebugVectorsLength(float length);
