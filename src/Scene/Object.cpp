/*
 * Keeps a tree of scene objects and turns their local matrices into world matrices once per walk.
 * UpdateHierarchy goes down the tree depth first: each child is updated, gets its world matrix
 * from its parent's, then handles its own children. It takes the object's own m_World as already
 * computed, so a root needs its matrix set before the walk. Billboards are turned toward
 * g_BillboardCamera right after the matrix product, so their children inherit the turn. Parent and
 * child hold plain pointers to each other, which AddChild and Detach keep in step, while clones
 * share their key frames.
 */
#include "Scene/Object.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/MatrixMath.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Utils/BoundedJson.h"
#include "Utils/Log.h"
#include "Utils/Prefetch.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

// While this is null, billboards keep the orientation their matrices give them.
Camera* g_BillboardCamera = nullptr;

namespace
{
D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 product;
    D3DXVec3Cross(&product, &a, &b);
    return product;
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m)
{
    // Matrices here act on row vectors, so the translation is in the fourth row and the object's
    // axes are the first three.
    return D3DXVECTOR3(m._41, m._42, m._43);
}

D3DXVECTOR3 Row(const D3DXMATRIX& m, int row)
{
    return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// A rotation whose first three rows are the given axes.
D3DXMATRIX RowsMatrix(const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z)
{
    return D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1);
}

// The scale (lengths of the upper-left columns) and the translation of a matrix; its rotation
// is not needed by the billboards.
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX& scale, D3DXMATRIX& translation)
{
    const auto column = [&](int c) { return D3DXVECTOR3(m.m[0][c], m.m[1][c], m.m[2][c]); };
    const D3DXVECTOR3 x = column(0), y = column(1), z = column(2);
    D3DXMatrixScaling(&scale, D3DXVec3Length(&x), D3DXVec3Length(&y), D3DXVec3Length(&z));
    D3DXMatrixTranslation(&translation, m._41, m._42, m._43);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix does not match: "bb" fails against "bb3".
    return text.compare(0, strlen(prefix), prefix) == 0;
}
} // namespace

// Memory from _aligned_malloc must go back through _aligned_free, so this operator and the
// matching delete have to change together.
void* Object::operator new(size_t size)
{
    if (void* memory = _aligned_malloc(size, 16))
        return memory;
    throw std::bad_alloc();
}

void Object::operator delete(void* memory)
{
    _aligned_free(memory);
}

// The key vectors exist from the start, though empty, so code that dereferences the pointers needs
// no null test.
Object::Object(const std::string& name)
    : m_Local(Identity()), m_World(Identity()), m_Clock(GetGlobalTimer()), m_Name(name),
      m_KeyMatrices(std::make_shared<std::vector<D3DXMATRIX>>()), m_KeyTimes(std::make_shared<std::vector<float>>())
{
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_ParentName = properties.parentname();
    m_BillboardAboutZ = true;
    if (StartsWith(m_Name, "bb3"))
        m_Billboard = m_BillboardBb3 = true;
    m_AnimTimeStart = properties.animtimestart();
    m_AnimTimeEnd = properties.animtimeend();
    // ReadKeys derives the slot step from m_AnimTimeEnd, so the animation times have to be set
    // before it.
    ReadKeys(properties);
    ReadMetadata(properties);
}

Object::~Object() = default;

// Bad metadata costs only a log line; the object itself still loads.
void Object::ReadMetadata(const ScenePack::ObjectProperties& properties)
{
    if (!properties.has_metadata())
        return;
    std::string error;
    const JsonParse parse = ParseBoundedJson(properties.metadata(), m_Metadata, error);
    if (parse == JsonParse::kNotJson)
        CLog::Print(&g_MainLog, "Object %s: metadata is not JSON, ignored\n", m_Name.c_str());
    else if (parse == JsonParse::kTooDeep)
        CLog::Print(&g_MainLog, "Object %s: metadata ignored: %s\n", m_Name.c_str(), error.c_str());
}

// The pointer leads into m_World, whose _41, _42 and _43 lie side by side as three floats. It
// therefore shows later updates and is valid only as long as the object.
const D3DXVECTOR3* Object::GetPosition() const
{
    return reinterpret_cast<const D3DXVECTOR3*>(&m_World._41);
}

// A position written here reaches m_World at the next UpdateWorldMatrix, unless a running
// animation replaces m_Local first.
D3DXVECTOR3* Object::GetLocalPosition()
{
    return reinterpret_cast<D3DXVECTOR3*>(&m_Local._41);
}

void Object::Unfreeze()
{
    m_Frozen = false;
    for (Object* child : m_Children)
        child->Unfreeze();
}

bool Object::SetShowAxes(bool show)
{
    m_ShowAxes = show;
    return true;
}

// Copies state but neither children nor modifiers, then hangs the copy under the source's parent.
// Call it on an object without links, since the old ones are overwritten without telling the other
// side.
void Object::CloneFrom(const Object& source, const std::string& newName)
{
    m_Local = source.m_Local;
    m_World = source.m_World;
    m_Running = source.m_Running;
    m_LoopCount = source.m_LoopCount;
    m_Length = source.m_Length;
    m_Start = source.m_Start;
    m_ReturnToStart = source.m_ReturnToStart;
    m_LastClockReading = source.m_LastClockReading;
    m_Clock = source.m_Clock;
    m_StartWithParent = source.m_StartWithParent;
    m_Frozen = source.m_Frozen;
    m_Parent = source.m_Parent;
    m_ParentName = source.m_ParentName;
    m_AnimTimeStart = source.m_AnimTimeStart;
    m_AnimTimeEnd = source.m_AnimTimeEnd;
    // Only the pointers are copied, so source and clone use the same key data; writing keys
    // through one changes both.
    m_KeyMatrices = source.m_KeyMatrices;
    m_KeyTimes = source.m_KeyTimes;
    m_SlotStep = source.m_SlotStep;
    m_Slots = source.m_Slots;
    m_Billboard = source.m_Billboard;
    m_BillboardAboutZ = source.m_BillboardAboutZ;
    m_BillboardBb3 = source.m_BillboardBb3;
    m_ShowAxes = source.m_ShowAxes;
    m_Metadata = source.m_Metadata;

    m_Name = newName;
    m_Children.clear();
    m_HasChildren = false;
    m_Modifiers.clear();
    m_Parent = nullptr; // AddChild links the copy; it is not yet in the parent's list
    if (source.m_Parent)
        AddChild(source.m_Parent, this);
}

// Refuses a link that would close a loop: with A above B above C, putting A under C returns false,
// as does putting an object under itself. A child that already has a parent is moved, so it stands
// in one list only.
bool Object::AddChild(Object* parent, Object* child)
{
    if (child->IsAncestorOf(parent))
        return false;
    if (child->m_Parent)
        child->m_Parent->RemoveChild(child);
    // Set after RemoveChild, which clears the flag when an only child is added again to the same
    // parent.
    parent->m_HasChildren = true;
    child->m_Parent = parent;
    child->m_ParentName = parent->m_Name;
    parent->m_Children.push_back(child);
    return true;
}

void Object::Detach()
{
    if (m_Parent)
        m_Parent->RemoveChild(this);
    m_Parent = nullptr;
}

// An object counts as its own ancestor, which AddChild relies on.
bool Object::IsAncestorOf(const Object* other) const
{
    for (const Object* object = other; object; object = object->m_Parent)
        if (object == this)
            return true;
    return false;
}

// Leaves the child's m_Parent alone; AddChild and Detach set it afterwards.
void Object::RemoveChild(Object* child)
{
    const auto entry = std::find(m_Children.begin(), m_Children.end(), child);
    if (entry != m_Children.end())
        m_Children.erase(entry);
    m_HasChildren = !m_Children.empty();
}

void Object::UpdateHierarchy()
{
    if (m_ShowAxes)
        DrawAxes();
    // Modifiers run before the children are visited, so a change they make to m_World is passed
    // down.
    for (ObjectModifier* modifier : m_Modifiers)
        modifier->Apply(this);
    if (!m_HasChildren)
        return;
    // The children lie apart in memory: asking for all of them first lets the waits overlap.
    for (const Object* child : m_Children)
        PrefetchSpan(child, &child->m_Modifiers + 1);
    // The loop walks m_Children directly, so Update must not add or remove children of this
    // object.
    for (Object* child : m_Children)
    {
        child->Update();
        child->UpdateWorldMatrix(m_World);
        child->UpdateHierarchy();
    }
}

// A frozen object keeps its last world matrix and its animation does not advance, yet
// UpdateHierarchy still visits its children with that matrix.
void Object::UpdateWorldMatrix(const D3DXMATRIX& parentWorld)
{
    if (m_Frozen)
        return;
    UpdateAnimation();
    m_World = MatrixProduct(m_Local, parentWorld);
    if (m_Billboard && g_BillboardCamera)
        TurnTowardBillboardCamera();
}

void Object::TurnTowardBillboardCamera()
{
    Camera& camera = *g_BillboardCamera;
    const D3DXVECTOR3 eye = Translation(camera.m_World);
    if (!m_BillboardBb3 && !m_BillboardAboutZ)
    {
        // Full billboard: +Y at the camera, +Z toward the camera's up, scale and place kept.
        const D3DXVECTOR3 toward = Normalized(eye - Translation(m_World));
        camera.UpdateViewMatrix();
        // With toward = (0, 1, 0) and up = (0, 0, 1), x becomes (1, 0, 0) and z becomes (0, 0, 1),
        // so the object is not turned.
        const D3DXVECTOR3 x = Normalized(Cross(toward, camera.up));
        const D3DXVECTOR3 z = Normalized(Cross(x, toward));
        D3DXMATRIX scale, translation;
        DecomposeMatrix(m_World, scale, translation);
        // The scale follows the rotation, which fits the column lengths that DecomposeMatrix
        // measures.
        m_World = RowsMatrix(x, toward, z) * scale * translation;
        return;
    }
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_World))
        return; // a flat object has no own space to turn in
    D3DXVECTOR3 x, y;
    if (m_BillboardBb3)
    {
        // The camera's up direction seen in the object's space, flattened onto its XY plane.
        const D3DXVECTOR3 up(camera.view._12, camera.view._22, camera.view._32);
        const D3DXVECTOR3 above = eye + up * D3DXVec3Length(&eye);
        D3DXVECTOR3 a, b;
        D3DXVec3TransformCoord(&a, &eye, &inverse);
        D3DXVec3TransformCoord(&b, &above, &inverse);
        // Subtracting two transformed points cancels the translation of the inverse and leaves a
        // direction.
        const D3DXVECTOR3 d = Normalized(b - a);
        // For d = (0, 1, 0) this gives x = (-1, 0, 0) and y = (0, -1, 0), a half turn about Z.
        x = Normalized(D3DXVECTOR3(-d.y, d.x, 0));
        y = Normalized(D3DXVECTOR3(-x.y, x.x, 0));
    }
    else
    {
        const D3DXMATRIX cameraInObject = camera.m_World * inverse;
        // A camera at (3, 4) in the object's XY plane gives y = (0.6, 0.8) and x = (0.8, -0.6), so
        // +Y faces it.
        y = Normalized(D3DXVECTOR3(cameraInObject._41, cameraInObject._42, 0));
        x = Normalized(D3DXVECTOR3(cameraInObject._42, -cameraInObject._41, 0));
    }
    // Multiplying from the left turns the object in its own space, so its Z axis, scale and place
    // stay as they were.
    m_World = RowsMatrix(x, y, D3DXVECTOR3(0, 0, 1)) * m_World;
}

void Object::DrawAxes()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXVECTOR3 position = *GetPosition();
    const D3DXCOLOR colours[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    for (int axis = 0; axis < 3; ++axis)
        debug->AddArrow(position, position + Normalized(Row(m_World, axis)) * 10.0f, colours[axis]);

    // The name at the object's place on screen, else at the nearest edge.
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = CStateManager::Instance()->GetDevice())
        device->GetViewport(&viewport);
    const D3DXVECTOR3 screen = ProjectToScreen(position);
    // Without a device the viewport is zero; the lower limit of 0 then keeps the clamp bounds in
    // order and the text at the corner.
    const float right = std::max(0.0f, float(viewport.Width) - 1), bottom = std::max(0.0f, float(viewport.Height) - 1);
    // When screen.z is not above 0 the sides swap: in a viewport 800 wide, x = 100 goes to 799 and
    // x = 600 to 0.
    const float x = screen.z > 0 ? std::clamp(screen.x, 0.0f, right) : (screen.x < right / 2 ? right : 0.0f);
    const float y = std::clamp(screen.y, 0.0f, bottom);
    debug->AddText(uint32_t(x), uint32_t(y), m_Name, D3DXCOLOR(1, 1, 1, 1), false);

    const std::vector<D3DXMATRIX>& keys = *m_KeyMatrices;
    if (keys.size() < 2)
        return;
    // Keys are placed in the parent's space like m_Local, so the path is drawn through the
    // parent's matrix, not the object's own.
    const D3DXMATRIX parentWorld = m_Parent ? m_Parent->m_World : Identity();
    D3DXVECTOR3 previous;
    for (size_t key = 0; key < keys.size(); ++key)
    {
        D3DXVECTOR3 point;
        const D3DXVECTOR3 local = Translation(keys[key]);
        D3DXVec3TransformCoord(&point, &local, &parentWorld);
        if (key > 0)
            debug->AddLine(previous, point, D3DXCOLOR(0x80FFFFFF));
        previous = point;
    }
}
