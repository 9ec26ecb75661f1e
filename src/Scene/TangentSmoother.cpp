/*
 * Gives the vertices of an indexed mesh smooth tangents and binormals, splitting a vertex where
 * the triangles meeting there differ too much to share one. Generate has Prepare derive a face
 * tangent and binormal per triangle and sort the corners by position. At each position it indexes
 * the edges, then runs a tangent pass and a binormal pass, which grow groups over shared edges and
 * write each group's average to its vertices. Splits change only the triangles' own corner lists,
 * so the indices are written back after the last position. Orthonormalise runs last, on the
 * finished averages.
 */
#include "Scene/TangentSmoother.h"

#include <algorithm>

namespace
{
constexpr float kEpsilon = 1.1920929e-7f;

// A vector too short to have a usable direction comes back unchanged, which avoids a division by
// zero. Callers must be ready for a result that is not of unit length.
D3DXVECTOR3 NormalisedIfLong(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    return length > kEpsilon ? v / length : v;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    return c;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

// The comparison is exact, in step with the PositionKey ordering. With a tolerance, Smooth would
// also write corners that are filed under another position.
bool SamePosition(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Smooth chooses between this checker and the binormal one once per pass, so GrowGroup works the
// same way for both vectors.
class CanSmoothTangentsChecker : public TangentSmoother::CanSmoothChecker
{
public:
    bool Allows(const TangentSmoother::CTriangle& a, const TangentSmoother::CTriangle& b, float cosine) const override
    {
        return CanSmoothChecker::Allows(a.faceTangent, b.faceTangent, cosine);
    }
};

class CanSmoothBinormalsChecker : public TangentSmoother::CanSmoothChecker
{
public:
    bool Allows(const TangentSmoother::CTriangle& a, const TangentSmoother::CTriangle& b, float cosine) const override
    {
        return CanSmoothChecker::Allows(a.faceBinormal, b.faceBinormal, cosine);
    }
};
} // namespace

bool TangentSmoother::CanSmoothChecker::Allows(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float minimumCosine)
{
    // With both vectors at unit length the dot product is the cosine of the angle between them: a
    // minimum of 0.5 lets directions up to 60 degrees apart join.
    const D3DXVECTOR3 u = NormalisedIfLong(a), w = NormalisedIfLong(b);
    // Triangles without texture area have zero vectors, whose dot product of 0 would fail a
    // positive minimum. Two such triangles may still join each other; one zero vector beside a
    // real one gets no such exception.
    const bool allZero = u == D3DXVECTOR3(0, 0, 0) && w == D3DXVECTOR3(0, 0, 0);
    return Dot(u, w) >= minimumCosine || allZero;
}

void TangentSmoother::Generate(std::vector<CVertex>& vertices, std::vector<uint32_t>& indices,
                               std::vector<uint32_t>& mapping)
{
    Prepare(vertices, indices, mapping);
    std::vector<size_t> list;
    for (auto group = m_PositionGroups.begin(); group != m_PositionGroups.end();)
    {
        const PositionKey key = group->first;
        list.clear();
        // The groups are sorted, so an entry that is not greater than the key has the same
        // position. The inner loop moves the outer iterator on to the next position.
        for (; group != m_PositionGroups.end() && !(key < group->first); ++group)
            list.push_back(group->second);
        const D3DXVECTOR3 position(std::get<0>(key), std::get<1>(key), std::get<2>(key));
        // Both passes search this one index. It stays valid across them because a split copies a
        // vertex without moving it, so no edge changes.
        IndexEdges(list);
        Smooth(list, vertices, mapping, position, Vector::Tangent);
        Smooth(list, vertices, mapping, position, Vector::Binormal);
    }
    for (const CTriangle& triangle : m_Triangles)
        for (int corner = 0; corner < 3; ++corner)
            indices[3 * triangle.ownIndex + corner] = uint32_t(triangle.vertices[corner]);
    Orthonormalise(vertices);
}

void TangentSmoother::Prepare(const std::vector<CVertex>& vertices, const std::vector<uint32_t>& indices,
                              std::vector<uint32_t>& mapping)
{
    // EdgesOf reads positions through this pointer, so it must be set before the triangle loop.
    m_Vertices = &vertices;
    mapping.resize(vertices.size());
    // Each original vertex maps to itself; Smooth appends one entry for every copy it makes.
    for (size_t v = 0; v < vertices.size(); ++v)
        mapping[v] = uint32_t(v);
    m_InitialVertexCount = vertices.size();
    for (size_t t = 0; t < indices.size() / 3; ++t)
    {
        CTriangle triangle;
        for (int corner = 0; corner < 3; ++corner)
            triangle.vertices[corner] = indices[3 * t + corner];
        const CVertex& a = vertices[triangle.vertices[0]];
        const CVertex& b = vertices[triangle.vertices[1]];
        const CVertex& c = vertices[triangle.vertices[2]];
        const D3DXVECTOR3 e1 = b.position - a.position, e2 = c.position - a.position;
        // Twice the signed area of the triangle in texture space. For texture corners (0,0),
        // (0.5,0) and (0,0.5) it is 0.25, so r is 4 and the face tangent becomes 0.5 * e1 * 4,
        // which is 2 * e1. The vectors keep this length, so a triangle with a longer one weighs
        // more in its group's average.
        const float determinant = (c.t - a.t) * (b.s - a.s) - (c.s - a.s) * (b.t - a.t);
        // Coordinates without area give no direction (1/0 would spread NaN over the group).
        const float r = determinant != 0 ? 1.0f / determinant : 0.0f;
        triangle.faceTangent = ((c.t - a.t) * e1 - (b.t - a.t) * e2) * r;
        triangle.faceBinormal = ((b.s - a.s) * e2 - (c.s - a.s) * e1) * r;
        triangle.ownIndex = t;
        m_Triangles.push_back(triangle);
        m_Edges.push_back(EdgesOf(triangle));
    }
    m_PositionGroups.reserve(3 * m_Triangles.size());
    for (size_t t = 0; t < m_Triangles.size(); ++t)
        for (uint64_t vertex : m_Triangles[t].vertices)
        {
            const D3DXVECTOR3& p = vertices[vertex].position;
            m_PositionGroups.emplace_back(PositionKey(p.x, p.y, p.z), t);
        }
    // A stable sort keeps the triangles of one position in index order, which makes the order of
    // grouping, and with it the result, repeatable.
    std::stable_sort(m_PositionGroups.begin(), m_PositionGroups.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TangentSmoother::Smooth(const std::vector<size_t>& list, std::vector<CVertex>& vertices,
                             std::vector<uint32_t>& mapping, const D3DXVECTOR3& position, Vector which)
{
    m_Vertices = &vertices;
    // The tangent pass leaves its marks on the same triangles, so they are cleared before the
    // binormal pass groups them afresh.
    for (size_t t : list)
    {
        m_Triangles[t].handled = false;
        m_Triangles[t].group = kNoGroup;
    }
    const CanSmoothTangentsChecker tangents;
    const CanSmoothBinormalsChecker binormals;
    const CanSmoothChecker& checker = which == Vector::Tangent ? static_cast<const CanSmoothChecker&>(tangents)
                                                                : static_cast<const CanSmoothChecker&>(binormals);
    const float cosine = which == Vector::Tangent ? m_MinimumTangentCosine : m_MinimumBinormalCosine;
    m_Joined.clear();
    m_GroupCount = 0;
    for (size_t t : list)
        if (!m_Triangles[t].handled)
            GrowGroup(int64_t(t), list, checker, cosine);
    GatherGroups();

    // The vertices an earlier group of this pass reached: marked with this pass's number.
    ++m_Pass;
    // Marks left by older passes hold another pass number and so count as unreached, which spares
    // clearing the array for each position.
    m_ReachedIn.resize(vertices.size(), 0);
    const auto reached = [&](uint64_t v) { return m_ReachedIn[v] == m_Pass; };
    std::vector<uint64_t>& local = m_Local;
    for (uint64_t group = 0; group < m_GroupCount; ++group)
    {
        const size_t* const begin = m_Grouped.data() + m_GroupStart[group];
        const size_t* const end = m_Grouped.data() + m_GroupStart[group + 1];
        D3DXVECTOR3 average(0, 0, 0);
        for (const size_t* t = begin; t != end; ++t)
            average += which == Vector::Tangent ? m_Triangles[*t].faceTangent : m_Triangles[*t].faceBinormal;
        // Face vectors that cancel out leave an average near zero, which is stored as it is;
        // Orthonormalise deals with such vertices.
        average = NormalisedIfLong(average);
        local.clear();
        for (const size_t* member = begin; member != end; ++member)
            for (int corner = 0; corner < 3; ++corner)
            {
                const uint64_t v = m_Triangles[*member].vertices[corner];
                // The triangle's other corners belong to other positions and are handled when
                // Generate gets to those.
                if (!SamePosition(vertices[v].position, position))
                    continue;
                uint64_t target = v;
                if (reached(v))
                {
                    // A second group at this position: the vertex is split for it, unless 16-bit
                    // indices could not reach the copy (the vertex then keeps the first group's frame).
                    if (vertices.size() >= kVertexLimit)
                    {
                        ++m_RefusedSplits;
                        local.push_back(v);
                        continue;
                    }
                    target = vertices.size();
                    vertices.push_back(vertices[v]);
                    m_ReachedIn.push_back(0);
                    // A copy of a copy still names the original vertex. With 4 vertices at the
                    // start, copying vertex 2 gives vertex 4 with mapping 2, and copying vertex 4
                    // later gives vertex 5, also with mapping 2.
                    mapping.push_back(v < m_InitialVertexCount ? uint32_t(v) : mapping[v]);
                    // All members of this group move to the copy, so a later member finds the new
                    // index, which is not yet marked as reached, and does not split again.
                    for (const size_t* other = begin; other != end; ++other)
                        for (uint64_t& index : m_Triangles[*other].vertices)
                            if (index == v)
                                index = target;
                }
                CVertex& vertex = vertices[target];
                if (which == Vector::Tangent)
                    vertex.tangent = average;
                else
                {
                    vertex.binormal = average;
                    vertex.binormalW = 1.0f;
                }
                local.push_back(target);
            }
        // The marks are set only once the whole group is done. Set earlier, they would make a
        // vertex shared by two members of the same group look taken and split it needlessly.
        for (uint64_t v : local)
            m_ReachedIn[v] = m_Pass;
    }
}

// Walks from triangle to triangle over shared edges, putting each one into the group of an already
// grouped neighbour that the checker allows, or else into a new group. It recurses into the first
// neighbour and loops on to the second, which keeps the recursion shallower. The walk also goes on
// to neighbours that were not allowed to join; they then find or open a group of their own.
void TangentSmoother::GrowGroup(int64_t triangle, const std::vector<size_t>& list, const CanSmoothChecker& checker,
                                float cosine)
{
    while (triangle >= 0 && !m_Triangles[triangle].handled)
    {
        CTriangle& t = m_Triangles[triangle];
        const auto [first, second] = FindEdgeNeighbours(size_t(triangle), list);
        for (int64_t neighbour : {first, second})
            if (neighbour >= 0 && m_Triangles[neighbour].group != kNoGroup &&
                checker.Allows(t, m_Triangles[neighbour], cosine))
            {
                // This runs once per matching neighbour, so a triangle between two groups is
                // recorded in both, and one whose two neighbours share a group counts twice in
                // that group's average. The group field keeps the last match.
                m_Joined.emplace_back(m_Triangles[neighbour].group, size_t(triangle));
                t.group = m_Triangles[neighbour].group;
            }
        if (t.group == kNoGroup)
        {
            m_Joined.emplace_back(m_GroupCount, size_t(triangle));
            t.group = m_GroupCount++;
        }
        // Must be set before the recursion: triangles around a point form a ring, and this mark is
        // what ends the walk.
        t.handled = true;
        GrowGroup(first, list, checker, cosine);
        triangle = second;
    }
}

// Each group's members together, in the order they joined it (a counting sort by group).
void TangentSmoother::GatherGroups()
{
    // The extra entry lets the end of the last group be read as the start of the next. For joins
    // (0,a), (1,b), (0,c) the counts become 0, 2, 1, the starts 0, 2, 3 and the gathered list a,
    // c, b.
    m_GroupStart.assign(m_GroupCount + 1, 0);
    for (const auto& [group, triangle] : m_Joined)
        ++m_GroupStart[group + 1];
    for (uint64_t group = 0; group < m_GroupCount; ++group)
        m_GroupStart[group + 1] += m_GroupStart[group];
    m_GroupFill.assign(m_GroupStart.begin(), m_GroupStart.end() - 1);
    m_Grouped.resize(m_Joined.size());
    for (const auto& [group, triangle] : m_Joined)
        m_Grouped[m_GroupFill[group]++] = triangle;
}

TangentSmoother::CEdges TangentSmoother::EdgesOf(const CTriangle& triangle) const
{
    PositionKey corners[3];
    for (int corner = 0; corner < 3; ++corner)
    {
        const D3DXVECTOR3& p = (*m_Vertices)[triangle.vertices[corner]].position;
        corners[corner] = PositionKey(p.x, p.y, p.z);
    }
    CEdges edges;
    for (const auto& [a, b] : {std::pair(0, 1), std::pair(0, 2), std::pair(1, 2)})
    {
        // Ordering the two ends gives an edge the same key whichever way round a triangle runs
        // along it.
        const EdgeKey edge = std::minmax(corners[a], corners[b]);
        // A triangle with two corners at one position would list the same edge twice; it is kept
        // once.
        if (std::find(edges.edges, edges.edges + edges.count, edge) == edges.edges + edges.count)
            edges.edges[edges.count++] = edge;
    }
    return edges;
}

void TangentSmoother::IndexEdges(const std::vector<size_t>& list)
{
    m_EdgeEntries.clear();
    for (size_t at = 0; at < list.size(); ++at)
    {
        const CEdges& edges = m_Edges[list[at]];
        for (int edge = 0; edge < edges.count; ++edge)
            m_EdgeEntries.emplace_back(edges.edges[edge], at);
    }
    // Sorting by edge and then by place in the list puts the sharers of an edge side by side,
    // ready for the binary search in FindEdgeNeighbours.
    std::sort(m_EdgeEntries.begin(), m_EdgeEntries.end());
}

std::pair<int64_t, int64_t> TangentSmoother::FindEdgeNeighbours(size_t triangle, const std::vector<size_t>& list) const
{
    // Each of the first two entries that share an edge is among the first two others listed under
    // that edge.
    size_t candidates[6];
    size_t count = 0;
    const CEdges& edges = m_Edges[triangle];
    for (int edge = 0; edge < edges.count; ++edge)
    {
        const auto byEdge = [](const std::pair<EdgeKey, size_t>& entry, const EdgeKey& key) { return entry.first < key; };
        int taken = 0;
        for (auto entry = std::lower_bound(m_EdgeEntries.begin(), m_EdgeEntries.end(), edges.edges[edge], byEdge);
             entry != m_EdgeEntries.end() && entry->first == edges.edges[edge] && taken < 2; ++entry)
            if (list[entry->second] != triangle)
            {
                candidates[count++] = entry->second;
                ++taken;
            }
    }
    // A triangle that shares several edges is found several times, so duplicates go before the
    // first two are taken. Places 4, 7, 2, 4 become 2, 4, 7 and yield the triangles at 2 and 4. A
    // missing neighbour is -1, which ends the walk in GrowGroup.
    std::sort(candidates, candidates + count);
    count = size_t(std::unique(candidates, candidates + count) - candidates);
    return {count > 0 ? int64_t(list[candidates[0]]) : -1, count > 1 ? int64_t(list[candidates[1]]) : -1};
}

void TangentSmoother::Orthonormalise(std::vector<CVertex>& vertices)
{
    for (CVertex& v : vertices)
    {
        const D3DXVECTOR3& n = v.normal;
        // Removes the part of the tangent that points along the normal. With normal (0,0,1) and
        // tangent (0.6,0,0.8) this leaves (0.6,0,0), stored as (1,0,0). If nothing usable remains,
        // the tangent stays as it was.
        const D3DXVECTOR3 t = v.tangent - n * Dot(n, v.tangent);
        if (D3DXVec3Length(&t) > kEpsilon)
            v.tangent = t / D3DXVec3Length(&t);
        const D3DXVECTOR3 b = v.binormal - n * Dot(n, v.binormal) - t * Dot(v.binormal, t);
        if (D3DXVec3Length(&b) > kEpsilon)
            v.binormal = b / D3DXVec3Length(&b);
        const float tangentLength = D3DXVec3Length(&v.tangent), binormalLength = D3DXVec3Length(&v.binormal);
        if (tangentLength > 0.001f && binormalLength > 0.001f)
        {
            // Two vectors pointing almost the same way do not span a surface, so the binormal is
            // rebuilt from the normal and the tangent.
            if (Dot(v.tangent, v.binormal) > 0.999f)
                v.binormal = Cross(n, v.tangent);
        }
        else if (tangentLength > 0.5f)
            v.binormal = Cross(n, v.tangent);
        else if (binormalLength > 0.5f)
            v.tangent = Cross(v.binormal, n);
        else
        {
            v.tangent = n.x >= n.y ? Cross(n, D3DXVECTOR3(0, 1, 0)) : Cross(n, D3DXVECTOR3(1, 0, 0));
            v.binormal = Cross(n, v.tangent);
        }
    }
}
