/*
 * Turns a camera's lens values and world matrix into its view, projection and frustum planes. A
 * camera read from a scene pack recovers its lens values from the stored matrix, then rebuilds the
 * projection so that the aspect limit applies to it too. Apply makes a camera current, hands its
 * matrices to the state manager and publishes its planes in the globals, with a version number
 * that rises only when the planes change.
 */
#include "Scene/Camera.h"

#include "Graphics/Map.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Camera* g_CurrentCamera = nullptr;
D3DXPLANE g_FrustumPlanes[6] = {};
uint64_t g_FrustumPlanesVersion = 0;
float g_MaxAspectRatio = 1.7777778f;

namespace
{
// Stands in for a projection the camera's values cannot be read from.
constexpr float kFallbackFov = 1.0471976f, kFallbackAspect = 1.7777778f, kFallbackNear = 0.1f,
                kFallbackFar = 1000.0f;

// The pack's projection when the derivations can read it (they divide by m11, m22, m33 and
// 1 - m33), else the fallback perspective.
D3DXMATRIX ReadProjection(const ScenePack::Camera& record)
{
    const auto& values = record.projectionmatrix().values();
    // The size is tested first, since the elements are read only when all sixteen are there.
    if (values.size() == 16 && values[0] != 0 && values[5] != 0 && values[10] != 0 && values[10] != 1)
        return D3DXMATRIX(values.data());
    CLog::Print(&g_MainLog, "Camera %s: projection of %d values cannot be read; a perspective of 60 degrees stands in\n",
                record.object().name().c_str(), values.size());
    D3DXMATRIX fallback;
    D3DXMatrixPerspectiveFovLH(&fallback, kFallbackFov, kFallbackAspect, kFallbackNear, kFallbackFar);
    return fallback;
}
} // namespace

Camera::Camera(const ScenePack::Camera& record) : Object(record.object())
{
    D3DXMatrixIdentity(&view);
    const D3DXMATRIX m = ReadProjection(record);
    aspect = (1.0f / m._11) * m._22;
    // A Direct3D perspective matrix has 0 in _44, an orthographic one has 1.
    orthographic = m._44 > 0;
    if (orthographic)
    {
        orthoWidth = 2.0f / m._11;
        orthoHeight = 2.0f / m._22;
        nearPlane = -m._43 / m._33;
        farPlane = 1.0f / m._33 + nearPlane;
    }
    else
    {
        // Undoes D3DXMatrixPerspectiveFovLH: planes at 1 and 5 give _33 = 1.25 and _43 = -1.25, so
        // far = -1.25 / -0.25 = 5 and near = 5 - 5 / 1.25 = 1.
        farPlane = m._43 / (1.0f - m._33);
        nearPlane = farPlane - farPlane / m._33;
    }
    fov = 2.0f * atanf(1.0f / m._22);
    UpdateProjection();
}

Camera::Camera(const std::string& name, float fov, float aspect, float nearPlane, float farPlane)
    : Object(name), fov(fov), nearPlane(nearPlane), farPlane(farPlane), aspect(aspect)
{
    D3DXMatrixIdentity(&view);
    UpdateProjection();
}

Camera::~Camera()
{
    // These globals point into the camera and would dangle after its death.
    if (g_CurrentCamera == this)
        g_CurrentCamera = nullptr;
    if (g_BillboardCamera == this)
        g_BillboardCamera = nullptr;
    if (g_EnvironmentMapView == &view)
        g_EnvironmentMapView = nullptr;
}

void Camera::UpdateProjection()
{
    if (orthographic)
    {
        D3DXMatrixOrthoLH(&projection, orthoWidth, orthoHeight, nearPlane, farPlane);
        return;
    }
    // Wider than the limit: the horizontal field of view stays that of the limit.
    const float verticalFov =
        aspect > g_MaxAspectRatio ? 2.0f * atanf(tanf(fov / 2.0f) * g_MaxAspectRatio / aspect) : fov;
    // With a 60 degree fov and twice the limiting aspect, the half-angle tangent halves from 0.577
    // to 0.289, about 32 degrees in all. The fov field keeps its 60.
    D3DXMatrixPerspectiveFovLH(&projection, verticalFov, aspect, nearPlane, farPlane);
}

void Camera::UpdateViewMatrix()
{
    // The object looks along its own -Z, while a Direct3D view looks along +Z, so the Z row is
    // negated before inverting. A world matrix without an inverse leaves the previous view and up
    // in place.
    D3DXMATRIX lookingAlongZ = m_World;
    lookingAlongZ._31 = -lookingAlongZ._31;
    lookingAlongZ._32 = -lookingAlongZ._32;
    lookingAlongZ._33 = -lookingAlongZ._33;
    lookingAlongZ._34 = -lookingAlongZ._34;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &lookingAlongZ))
        return;
    view = inverse;
    const D3DXVECTOR3 viewUp(view._12, view._22, view._32);
    D3DXVec3Normalize(&up, &viewUp);
}

void Camera::Apply(IDirect3DDevice9*)
{
    g_CurrentCamera = this;
    UpdateViewMatrix();
    CStateManager* states = CStateManager::Instance();
    states->SetTransform(D3DTS_VIEW, view);
    states->SetTransform(D3DTS_PROJECTION, projection);
    const D3DXMATRIX viewProjection = view * projection;
    ExtractFrustumPlanes(viewProjection, frustumPlanes);
    // Results cached against the version stay valid while the planes are bit for bit the same, so
    // a still camera must not raise it.
    if (memcmp(frustumPlanes, g_FrustumPlanes, sizeof(g_FrustumPlanes)) != 0)
    {
        std::copy(frustumPlanes, frustumPlanes + 6, g_FrustumPlanes);
        ++g_FrustumPlanesVersion;
    }
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    *GetLocalPosition() = position;
    UpdateHierarchy();
}

void ExtractFrustumPlanes(const D3DXMATRIX& m, D3DXPLANE planes[6])
{
    // With row vectors, clip x, y, z and w are the dot products with the matrix columns, so w + x
    // >= 0 is the left plane. Inside is the positive side. Near is z >= 0 alone because Direct3D
    // depth starts at 0. The planes are not normalised, so a dot product is no distance.
    planes[0] = D3DXPLANE(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41); // left
    planes[1] = D3DXPLANE(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41); // right
    planes[2] = D3DXPLANE(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42); // top
    planes[3] = D3DXPLANE(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42); // bottom
    planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);                                 // near
    planes[5] = D3DXPLANE(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43); // far
}
