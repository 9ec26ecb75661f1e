// The read-only information interface of the objects the debug overlay can inspect, and the
// process-wide list of every object that has it. Constructing the interface part of an object
// (also by copy) appends it to the list; its destructor removes it, so an object is listed from
// its construction to its destruction. The list does not own the objects. The manager is created
// on first use and never destroyed; rendering thread only.
#pragma once

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class CObjectInformation
{
public:
    CObjectInformation();
    CObjectInformation(const CObjectInformation& other);
    CObjectInformation& operator=(const CObjectInformation&) = default;
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    virtual uint32_t GetVertexCount() const = 0;
    virtual uint32_t GetTriangleCount() const = 0;
    virtual const D3DXVECTOR3* GetPosition() const = 0;
    // Whether the screen pixel (x, y) hits the object; `distance` (when not null) gets the signed
    // distance of the hit from the camera.
    virtual bool HitTest(uint32_t x, uint32_t y, float* distance) = 0;
    virtual bool IsVisible() const = 0;

    bool m_Shown = true;
};

class CObjectInformationManager
{
public:
    static CObjectInformationManager* Instance();

    void Register(CObjectInformation* object);
    // Removes the first entry of the object; nothing when it is not listed.
    void Unregister(CObjectInformation* object);
    const std::vector<CObjectInformation*>& GetObjects() const { return m_Objects; }

    Font m_Font;
    CachedText m_Text;

private:
    CObjectInformationManager();

    std::vector<CObjectInformation*> m_Objects; // registration order, not owned
};
