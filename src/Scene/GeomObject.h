// The drawable scene object: an object with meshes, the debug overlay's information interface
// and one render-queue part per mesh. So far only its by-name form exists, the scene's root
// "SceneRoot": no meshes, no parts. Allocated and owned like every object; it is listed with the
// overlay's object information for its whole life. Main thread only.
#pragma once

#include "Graphics/ObjectInformation.h"
#include "Scene/Object.h"
#include "Scene/RenderQueue.h"

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    explicit GeomObject(const std::string& name);
    ~GeomObject() override;

    int32_t GetType() const override { return kGeometryKind; }
    bool HasGeometry() const override { return true; }
    // Transparent when the first mesh's material has an alpha map; without meshes it is not.
    bool IsTransparent() const override { return false; }
    bool IsVisible() const override { return m_Visible; }
    const D3DXVECTOR3* GetPosition() const override { return Object::GetPosition(); }

    // Recursive: also every geometry child, descending through geometry only.
    void SetVisible(bool visible, bool recursive);

    // CObjectInformation
    const std::string& GetName() const override { return m_Name; }
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetTriangleCount() const override { return 0; }
    bool HitTest(uint32_t x, uint32_t y, float* distance) override;

    // RenderQueueObject: one part per mesh.
    int32_t GetPartCount() override { return 0; }
    RenderQueueObjectPart* GetPart(int32_t) override { return nullptr; }

    bool m_Visible = true;
};
