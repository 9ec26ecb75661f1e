// Scene cameras: objects whose world matrix gives the view (looking along local -Z, +Y up) and
// whose projection comes from the pack's matrix, rebuilt from field of view, aspect ratio and
// clipping distances. Apply publishes the camera, loads view and projection into the state
// cache and computes the frustum planes for culling. Owned by the scene like every object;
// callers change fov, aspect, nearPlane or farPlane and then call UpdateProjection. Main thread.
#pragma once

#include "Scene/Object.h"

#include <d3d9.h>

class Camera : public Object
{
public:
    // The projection of the record is read back into the camera's values, then rebuilt.
    explicit Camera(const ScenePack::Camera& record);
    // A perspective camera of the given values on an empty object.
    Camera(const std::string& name, float fov, float aspect, float nearPlane, float farPlane);
    // No published pointer outlives the camera.
    ~Camera() override;

    int32_t GetType() const override { return kCameraKind; }

    // Publishes this camera, rebuilds the view and sends view and projection to the state cache.
    virtual void Apply(IDirect3DDevice9* device);
    // Moves the camera (the local translation) and updates its children.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // View and up from the world matrix; a world matrix without inverse keeps the last view.
    virtual void UpdateViewMatrix();
    void UpdateProjection();

    D3DXPLANE frustumPlanes[6]; // left, right, top, bottom, near, far; not normalised
    bool orthographic = false;
    alignas(16) D3DXMATRIX projection;
    alignas(16) D3DXMATRIX view;
    D3DXVECTOR3 up = D3DXVECTOR3(0, 1, 0); // the view's second column, in world space
    float fov = 0;                         // vertical, radians
    float nearPlane = 0;
    float farPlane = 0;
    float aspect = 0; // width / height
    float orthoWidth = 0;
    float orthoHeight = 0;
};

// The camera applied last and its frustum planes; the aspect ratio above which a perspective
// camera keeps its horizontal field of view by narrowing the vertical one.
extern Camera* g_CurrentCamera;
extern D3DXPLANE g_FrustumPlanes[6];
// Changes whenever the planes do: a test cached under it still holds for the planes.
extern uint64_t g_FrustumPlanesVersion;
extern float g_MaxAspectRatio;

// The six planes of a view-projection matrix, in the order left, right, top, bottom, near, far.
void ExtractFrustumPlanes(const D3DXMATRIX& m, D3DXPLANE planes[6]);
