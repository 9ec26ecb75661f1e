#include "Scene/TangentSmoother.h"

#include <algorithm>
#include <set>

namespace
{
constexpr float kEpsilon = 1.1920929e-7f;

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

bool SamePosition(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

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
    const D3DXVECTOR3 u = NormalisedIfLong(a), w = NormalisedIfLong(b);
    const bool allZero = u == D3DXVECTOR3(0, 0, 0) && w == D3DXVECTOR3(0, 0, 0);
    return Dot(u, w) >= minimumCosine || allZero;
}

void TangentSmoother::Generate(std::vector<CVertex>& vertices, std::vector<uint32_t>& indices,
                               std::vector<uint32_t>& mapping)
{
    Prepare(vertices, indices, mapping);
    for (const auto& [key, list] : m_PositionGroups)
    {
        const D3DXVECTOR3 position(std::get<0>(key), std::get<1>(key), std::get<2>(key));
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
    m_Vertices = &vertices;
    mapping.resize(vertices.size());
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
        const float determinant = (c.t - a.t) * (b.s - a.s) - (c.s - a.s) * (b.t - a.t);
        // Coordinates without area give no direction (1/0 would spread NaN over the group).
        const float r = determinant != 0 ? 1.0f / determinant : 0.0f;
        triangle.faceTangent = ((c.t - a.t) * e1 - (b.t - a.t) * e2) * r;
        triangle.faceBinormal = ((b.s - a.s) * e2 - (c.s - a.s) * e1) * r;
        triangle.ownIndex = t;
        m_Triangles.push_back(triangle);
    }
    for (size_t t = 0; t < m_Triangles.size(); ++t)
        for (uint64_t vertex : m_Triangles[t].vertices)
        {
            const D3DXVECTOR3& p = vertices[vertex].position;
            m_PositionGroups[PositionKey(p.x, p.y, p.z)].push_back(t);
        }
}

void TangentSmoother::Smooth(const std::vector<size_t>& list, std::vector<CVertex>& vertices,
                             std::vector<uint32_t>& mapping, const D3DXVECTOR3& position, Vector which)
{
    m_Vertices = &vertices;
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
    std::vector<std::vector<size_t>> groups;
    for (size_t t : list)
        if (!m_Triangles[t].handled)
            GrowGroup(int64_t(t), list, groups, checker, cosine);

    std::set<uint64_t> done;
    for (const std::vector<size_t>& members : groups)
    {
        D3DXVECTOR3 average(0, 0, 0);
        for (size_t t : members)
            average += which == Vector::Tangent ? m_Triangles[t].faceTangent : m_Triangles[t].faceBinormal;
        average = NormalisedIfLong(average);
        std::set<uint64_t> local;
        for (size_t t : members)
            for (int corner = 0; corner < 3; ++corner)
            {
                const uint64_t v = m_Triangles[t].vertices[corner];
                if (!SamePosition(vertices[v].position, position))
                    continue;
                uint64_t target = v;
                if (done.count(v))
                {
                    // A second group at this position: the vertex is split for it, unless 16-bit
                    // indices could not reach the copy (the vertex then keeps the first group's frame).
                    if (vertices.size() >= kVertexLimit)
                    {
                        ++m_RefusedSplits;
                        local.insert(v);
                        continue;
                    }
                    target = vertices.size();
                    vertices.push_back(vertices[v]);
                    mapping.push_back(v < m_InitialVertexCount ? uint32_t(v) : mapping[v]);
                    for (size_t member : members)
                        for (uint64_t& index : m_Triangles[member].vertices)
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
                local.insert(target);
            }
        done.insert(local.begin(), local.end());
    }
}

void TangentSmoother::GrowGroup(int64_t triangle, const std::vector<size_t>& list,
                                std::vector<std::vector<size_t>>& groups, const CanSmoothChecker& checker,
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
                groups[m_Triangles[neighbour].group].push_back(size_t(triangle));
                t.group = m_Triangles[neighbour].group;
            }
        if (t.group == kNoGroup)
        {
            groups.push_back({size_t(triangle)});
            t.group = groups.size() - 1;
        }
        t.handled = true;
        GrowGroup(first, list, groups, checker, cosine);
        triangle = second;
    }
}

std::vector<TangentSmoother::EdgeKey> TangentSmoother::EdgesOf(const CTriangle& triangle) const
{
    PositionKey corners[3];
    for (int corner = 0; corner < 3; ++corner)
    {
        const D3DXVECTOR3& p = (*m_Vertices)[triangle.vertices[corner]].position;
        corners[corner] = PositionKey(p.x, p.y, p.z);
    }
    std::vector<EdgeKey> edges;
    for (const auto& [a, b] : {std::pair(0, 1), std::pair(0, 2), std::pair(1, 2)})
    {
        const EdgeKey edge = std::minmax(corners[a], corners[b]);
        if (std::find(edges.begin(), edges.end(), edge) == edges.end())
            edges.push_back(edge);
    }
    return edges;
}

void TangentSmoother::IndexEdges(const std::vector<size_t>& list)
{
    m_EdgeEntries.clear();
    for (size_t at = 0; at < list.size(); ++at)
        for (const EdgeKey& edge : EdgesOf(m_Triangles[list[at]]))
            m_EdgeEntries[edge].push_back(at);
}

std::pair<int64_t, int64_t> TangentSmoother::FindEdgeNeighbours(size_t triangle, const std::vector<size_t>& list) const
{
    // Each of the first two entries that share an edge is among the first two others listed under
    // that edge.
    std::vector<size_t> candidates;
    for (const EdgeKey& edge : EdgesOf(m_Triangles[triangle]))
    {
        int taken = 0;
        for (size_t at : m_EdgeEntries.at(edge))
            if (list[at] != triangle)
            {
                candidates.push_back(at);
                if (++taken == 2)
                    break;
            }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return {candidates.size() > 0 ? int64_t(list[candidates[0]]) : -1,
            candidates.size() > 1 ? int64_t(list[candidates[1]]) : -1};
}

void TangentSmoother::Orthonormalise(std::vector<CVertex>& vertices)
{
    for (CVertex& v : vertices)
    {
        const D3DXVECTOR3& n = v.normal;
        const D3DXVECTOR3 t = v.tangent - n * Dot(n, v.tangent);
        if (D3DXVec3Length(&t) > kEpsilon)
            v.tangent = t / D3DXVec3Length(&t);
        const D3DXVECTOR3 b = v.binormal - n * Dot(n, v.binormal) - t * Dot(v.binormal, t);
        if (D3DXVec3Length(&b) > kEpsilon)
            v.binormal = b / D3DXVec3Length(&b);
        const float tangentLength = D3DXVec3Length(&v.tangent), binormalLength = D3DXVec3Length(&v.binormal);
        if (tangentLength > 0.001f && binormalLength > 0.001f)
        {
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
