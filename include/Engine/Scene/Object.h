// The node of the scene graph: a named object with a parent, ordered children, local and world
// matrices, a key-frame animation played on its own clock, per-frame modifiers, billboard turns
// toward the published camera and JSON metadata. The scene owns every object; parents do not own
// their children and objects do not own their modifiers. Objects live on 16-byte aligned memory
// (the matrices take SSE loads), derived classes included. Main thread only.
#pragma once

#include "Scene/Scene.pb.h"
#include "Utils/Timer.h"

#include <d3dx9math.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class Object;

// Kinds of objects, as GetType answers and as name lookups take them.
enum ObjectKind : int32_t
{
    kGeometryKind = 0,
    kLightKind = 1,
    kCameraKind = 2,
    kPlainKind = 3, // a plain object; as a lookup kind: any kind
    kAnyKind = 3,
};

// Rewrites an object's world matrix once per frame, after the object's own matrix is computed
// and before its children follow it.
class ObjectModifier
{
public:
    virtual ~ObjectModifier() = default;
    virtual void Apply(Object* object) = 0;
    virtual std::string GetName() const { return "Undefined"; }
};

// One key of an animation, as Object::GetMatrixFrame hands it out.
struct MatrixFrame
{
    float time; // seconds
    D3DXMATRIX matrix;
};

// The camera billboards turn toward; published by the scene's update.
extern Camera* g_BillboardCamera;

class Object
{
public:
    static void* operator new(size_t size);
    static void operator delete(void* memory);

    // From the pack: name, parent name, key frames and metadata.
    explicit Object(const ScenePack::ObjectProperties& properties);
    // An empty object: identity matrices, no keys, no billboard.
    explicit Object(const std::string& name);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual int32_t GetType() const { return kPlainKind; }
    virtual bool HasGeometry() const { return false; }
    virtual bool IsTransparent() const { return false; }
    // Animation step, world = local x parent world, then the billboard turn. Frozen: nothing.
    virtual void UpdateWorldMatrix(const D3DXMATRIX& parentWorld);
    virtual void Update() {}
    // Does not unlink the object, delete its children or its modifiers.
    virtual ~Object();
    virtual bool IsVisible() const { return true; }
    // The world matrix's translation.
    virtual const D3DXVECTOR3* GetPosition() const;
    virtual D3DXVECTOR3* GetLocalPosition();
    // Clears the frozen flag here and below.
    virtual void Unfreeze();
    virtual bool SetShowAxes(bool show);
    virtual bool GetShowAxes() const { return m_ShowAxes; }

    // Takes every member of the source (sharing its keys) under a new name, without children or
    // modifiers, and links the copy under the source's parent; a parentless source gives a
    // parentless copy.
    void CloneFrom(const Object& source, const std::string& newName);
    // Moves the child from its former parent's list to the end of this one's. Refused (false,
    // nothing changes) when the child is the parent or stands above it: every walk down the tree
    // would then run in a circle.
    static bool AddChild(Object* parent, Object* child);
    // Whether this object is the other one or one of its ancestors.
    bool IsAncestorOf(const Object* other) const;
    // The first occurrence; the child's parent pointer stays.
    void RemoveChild(Object* child);
    // Leaves its parent: a root of its own afterwards.
    void Detach();
    // Modifiers of this object, then for each child: Update, UpdateWorldMatrix, UpdateHierarchy.
    void UpdateHierarchy();

    // Plays the keys from start to end (milliseconds; a start past the end wraps past the last
    // key) from the clock time clockStartMs, loopCount passes (-1 for ever); returnToStart picks
    // the pose kept when the passes are used up. Recursive: also the children that follow.
    void StartAnimation(int32_t startMs, int32_t endMs, float clockStartMs, float speed, int32_t loopCount,
                        bool recursive, bool returnToStart);
    void SetAnimationSpeed(float speed); // here and below
    bool IsAnimationStarted(bool recursive) const;
    // The fraction of a pass reached, in [0, 1]; 0 for an animation without a length.
    float GetAnimationProgress();
    size_t GetKeyCount() const { return m_KeyMatrices->size(); }
    // One shared record, overwritten by the next call; time 0 and identity past the last key.
    const MatrixFrame* GetMatrixFrame(size_t index) const;
    // Axes, name label and animation path on the debug overlay.
    void DrawAxes();

    // What the hierarchy's walk reads of every object each frame comes first: the flags fill the
    // gap before the matrices, the lists follow them.
    bool m_Frozen = false; // the world matrix stands still
    bool m_HasChildren = false;
    bool m_Running = false;         // the key-frame player's
    bool m_Billboard = false;       // turns toward the billboard camera
    bool m_BillboardAboutZ = false; // about its own Z only, +Y toward the camera
    bool m_BillboardBb3 = false;    // about its own Z, against the camera's up direction
    bool m_ShowAxes = false;
    alignas(16) D3DXMATRIX m_Local;
    alignas(16) D3DXMATRIX m_World;
    std::vector<Object*> m_Children;          // not owned
    std::vector<ObjectModifier*> m_Modifiers; // not owned; applied in order

    // Key-frame player.
    int32_t m_LoopCount = -1;     // passes before it stops; -1 for ever
    float m_Length = 0;           // seconds of one pass
    float m_Start = 0;            // animation time at which a pass begins, seconds
    bool m_ReturnToStart = false; // the start pose, not the end pose, once the passes are used up
    float m_LastClockReading = 0;
    CLocalTimer m_Clock;
    bool m_StartWithParent = true; // a recursive start from the parent reaches this object

    std::string m_Name;
    Object* m_Parent = nullptr;
    std::string m_ParentName;
    int32_t m_AnimTimeStart = 0; // milliseconds, as the pack gives them
    int32_t m_AnimTimeEnd = 0;

    // Keys, shared with clones; times in seconds on the slot grid.
    std::shared_ptr<std::vector<D3DXMATRIX>> m_KeyMatrices;
    std::shared_ptr<std::vector<float>> m_KeyTimes;
    float m_SlotStep = 0;         // milliseconds per slot
    std::vector<int32_t> m_Slots; // the key in force in each slot

    nlohmann::json m_Metadata; // null unless the pack gives valid JSON

private:
    void ReadKeys(const ScenePack::ObjectProperties& properties);
    void ReadMetadata(const ScenePack::ObjectProperties& properties);
    void UpdateAnimation();
    void TurnTowardBillboardCamera();
};
