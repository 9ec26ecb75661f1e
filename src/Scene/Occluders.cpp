/*
 * Builds the volumes that occluder quads hide from the eye and tests boxes against them. Add
 * stores four object-space corners per occluder; Update turns them into world-space volumes and
 * must run before Hides, which reads nothing but m_Volumes. A volume is five planes with normals
 * pointing outwards, so a point is hidden when it lies in front of none of them.
 */
#include "Scene/Occluders.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
float Distance(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

D3DXPLANE PlaneThrough(const D3DXVECTOR3& p, const D3DXVECTOR3& q, const D3DXVECTOR3& r)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &p, &q, &r);
    return plane;
}

template <size_t N> bool AllBehind(const D3DXPLANE& plane, const D3DXVECTOR3 (&points)[N])
{
    // A point exactly on the plane, at distance 0, still counts as behind.
    return std::none_of(std::begin(points), std::end(points), [&](const D3DXVECTOR3& p) { return Distance(plane, p) > 0; });
}
} // namespace

void OccluderSet::Add(GeomObject* object)
{
    if (object->GetMeshes().empty() || object->GetMeshes().front()->m_VertexCount == 0)
        return;
    const Mesh& mesh = *object->GetMeshes().front();
    D3DXVECTOR3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t v = 0; v < mesh.m_VertexCount; ++v)
    {
        D3DXVECTOR3 p;
        // The position must be the first 12 bytes of a vertex, whatever the stride.
        memcpy(&p, mesh.Vertices() + size_t(v) * mesh.m_Stride, sizeof(p));
        D3DXVec3Minimize(&min, &min, &p);
        D3DXVec3Maximize(&max, &max, &p);
    }
    COccluder occluder;
    occluder.corners[0] = D3DXVECTOR3(min.x, min.y, min.z);
    occluder.corners[1] = D3DXVECTOR3(min.x, max.y, max.z);
    occluder.corners[2] = D3DXVECTOR3(max.x, max.y, max.z);
    occluder.corners[3] = D3DXVECTOR3(max.x, min.y, max.z);
    occluder.object = object;
    m_Occluders.push_back(occluder);
    m_Enabled = true;
}

void OccluderSet::Update(const Camera* camera)
{
    // Cleared before the early return, so that without a camera no stale volume goes on hiding
    // things.
    m_Volumes.clear();
    if (!m_Enabled || !camera)
        return;
    // The eye is the camera's world translation: the free-fly camera's own position is y-up.
    const D3DXVECTOR3 eye(camera->m_World._41, camera->m_World._42, camera->m_World._43);
    for (const COccluder& occluder : m_Occluders)
    {
        COccluder volume;
        volume.object = occluder.object;
        D3DXVec3TransformCoordArray(volume.corners, sizeof(D3DXVECTOR3), occluder.corners, sizeof(D3DXVECTOR3),
                                    &occluder.object->m_World, 4);
        const D3DXVECTOR3 (&w)[4] = volume.corners;
        if (std::any_of(std::begin(g_FrustumPlanes), std::end(g_FrustumPlanes),
                        [&](const D3DXPLANE& plane) { return AllBehind(plane, w); }))
            continue;
        // The eye's side picks the winding, so that plane 0 faces the eye and the side planes face
        // outwards. With w at (0,0,0), (0,1,0), (1,1,0), (1,0,0) and the eye at (0.5,0.5,1), the
        // distance is 1 and this branch runs; (0.5,0.5,-1) is then behind all five planes.
        if (Distance(PlaneThrough(w[0], w[3], w[1]), eye) > 0)
        {
            volume.planes[0] = PlaneThrough(w[0], w[3], w[1]);
            volume.planes[1] = PlaneThrough(eye, w[1], w[0]);
            volume.planes[2] = PlaneThrough(eye, w[3], w[2]);
            volume.planes[3] = PlaneThrough(eye, w[2], w[1]);
            volume.planes[4] = PlaneThrough(eye, w[0], w[3]);
        }
        else
        {
            volume.planes[0] = PlaneThrough(w[0], w[1], w[3]);
            volume.planes[1] = PlaneThrough(eye, w[2], w[3]);
            volume.planes[2] = PlaneThrough(eye, w[0], w[1]);
            volume.planes[3] = PlaneThrough(eye, w[1], w[2]);
            volume.planes[4] = PlaneThrough(eye, w[3], w[0]);
        }
        m_Volumes.push_back(volume);
    }
}

bool OccluderSet::Hides(const D3DXVECTOR3 (&corners)[8]) const
{
    // One volume must hold all eight world-space corners: a box covered half by one occluder and
    // half by another is not hidden.
    return std::any_of(m_Volumes.begin(), m_Volumes.end(), [&](const COccluder& volume)
                       { return std::all_of(std::begin(volume.planes), std::end(volume.planes),
                                            [&](const D3DXPLANE& plane) { return AllBehind(plane, corners); }); });
}
