#include "Scene/GeomObject.h"

GeomObject::GeomObject(const std::string& name) : Object(name)
{
}

GeomObject::~GeomObject() = default;

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_Visible = visible;
    if (!recursive)
        return;
    for (Object* child : m_Children)
        if (child->GetType() == kGeometryKind)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

bool GeomObject::HitTest(uint32_t, uint32_t, float*)
{
    return false; // no mesh to hit
}
