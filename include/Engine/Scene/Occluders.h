// The scene's occluders: flat quads (objects named with "Occluder") whose shadow, seen from the
// current camera, hides the meshes that lie wholly inside it. The quads are kept in their objects'
// local space; once per frame, after the camera is applied, one volume of five planes is built for
// every quad inside the view. Owned by the scene; the occluder objects are the scene's. Main
// thread only.
#pragma once

#include <d3dx9math.h>

#include <vector>

class Camera;
class GeomObject;

class OccluderSet
{
public:
    struct COccluder
    {
        D3DXVECTOR3 corners[4];
        GeomObject* object = nullptr;
        D3DXPLANE planes[5] = {};
    };

    // The quad at the largest local Z of the object's first mesh; an object without vertices adds
    // nothing.
    void Add(GeomObject* object);
    // The volumes of this frame, from the camera's world position; none without a camera.
    void Update(const Camera* camera);
    // Whether some volume holds all eight corners (world space).
    bool Hides(const D3DXVECTOR3 (&corners)[8]) const;

    bool IsEnabled() const { return m_Enabled; }
    const std::vector<COccluder>& GetVolumes() const { return m_Volumes; }

private:
    std::vector<COccluder> m_Occluders; // local corners
    std::vector<COccluder> m_Volumes;   // world corners and planes, this frame
    bool m_Enabled = false;
};
