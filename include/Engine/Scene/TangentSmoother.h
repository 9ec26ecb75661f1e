// The working object of one tangent-frame generation: triangles that meet at one position are
// grouped by shared edges and by the angle between their face tangents (then, in a second pass,
// their face binormals); each group's average becomes the frame of the vertices its triangles
// have there, and a vertex reached by a second group is split into a copy of its own. It lives
// only while one mesh generates its frames. Main thread only.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <tuple>
#include <vector>

class TangentSmoother
{
public:
    // One vertex as the generation sees it.
    struct CVertex
    {
        D3DXVECTOR3 position = D3DXVECTOR3(0, 0, 0);
        D3DXVECTOR3 normal = D3DXVECTOR3(0, 0, 0);
        float s = 0, t = 0;
        D3DXVECTOR3 tangent = D3DXVECTOR3(0, 0, 0);
        D3DXVECTOR3 binormal = D3DXVECTOR3(0, 0, 0);
        float binormalW = 0;
    };

    static constexpr uint64_t kNoGroup = 4294967295u;

    struct CTriangle
    {
        uint64_t vertices[3];
        D3DXVECTOR3 faceTangent, faceBinormal;
        bool handled = false;
        uint64_t group = kNoGroup;
        size_t ownIndex = 0;
    };

    // Whether two triangles' vectors are close enough to share an average.
    class CanSmoothChecker
    {
    public:
        virtual bool Allows(const CTriangle& a, const CTriangle& b, float minimumCosine) const = 0;

    protected:
        ~CanSmoothChecker() = default;
        static bool Allows(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float minimumCosine);
    };

    // At most this many vertices after splitting: 16-bit indices reach no further.
    static constexpr size_t kVertexLimit = 65536;

    // Splits, frames, the mapping from each vertex to the one it was copied from, and the triangles'
    // new indices.
    void Generate(std::vector<CVertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& mapping);

    // Splits refused because the vertex limit was reached.
    size_t GetRefusedSplits() const { return m_RefusedSplits; }

private:
    using PositionKey = std::tuple<float, float, float>;
    using EdgeKey = std::pair<PositionKey, PositionKey>; // its two ends, the smaller first
    enum class Vector
    {
        Tangent,
        Binormal
    };
    struct CEdges
    {
        EdgeKey edges[3];
        int count = 0;
    };

    void Prepare(const std::vector<CVertex>& vertices, const std::vector<uint32_t>& indices,
                 std::vector<uint32_t>& mapping);
    void Smooth(const std::vector<size_t>& list, std::vector<CVertex>& vertices, std::vector<uint32_t>& mapping,
                const D3DXVECTOR3& position, Vector which);
    // Triangle -1 is none.
    void GrowGroup(int64_t triangle, const std::vector<size_t>& list, const CanSmoothChecker& checker,
                   float minimumCosine);
    void GatherGroups();
    // The first two other entries of the list, in list order, that share an edge with the triangle.
    std::pair<int64_t, int64_t> FindEdgeNeighbours(size_t triangle, const std::vector<size_t>& list) const;
    // The triangle's edges, each once.
    CEdges EdgesOf(const CTriangle& triangle) const;
    void IndexEdges(const std::vector<size_t>& list);
    static void Orthonormalise(std::vector<CVertex>& vertices);

    float m_MinimumTangentCosine = 0.0f;
    float m_MinimumBinormalCosine = 0.0f;
    std::vector<CTriangle> m_Triangles;
    // Each triangle's edges: its corners' positions do not change when vertices are split.
    std::vector<CEdges> m_Edges;
    // The position groups: (position, triangle) for every corner, in position order, each
    // position's triangles in ascending order (once per corner there).
    std::vector<std::pair<PositionKey, size_t>> m_PositionGroups;
    // Of the position group being smoothed: (edge, place in its list) of every triangle's edges,
    // by edge and then place, so that neighbours are found without a walk over the whole group.
    std::vector<std::pair<EdgeKey, size_t>> m_EdgeEntries;
    // The smoothing groups of the pass being run, reused from pass to pass: (group, triangle) as
    // the triangles joined them and the number of groups; then each group's members together
    // (m_Grouped from m_GroupStart[g] to m_GroupStart[g + 1]).
    std::vector<std::pair<uint64_t, size_t>> m_Joined;
    uint64_t m_GroupCount = 0;
    std::vector<size_t> m_Grouped, m_GroupStart, m_GroupFill;
    std::vector<uint64_t> m_Local; // the vertices the group being assigned reached
    // For each vertex, the number of the smoothing pass whose earlier groups reached it.
    std::vector<uint32_t> m_ReachedIn;
    uint32_t m_Pass = 0;
    const std::vector<CVertex>* m_Vertices = nullptr;
    size_t m_InitialVertexCount = 0;
    size_t m_RefusedSplits = 0;
};
