// The render queue: the parts a scene draws each frame, in order of priority then depth. Parts
// are owned by the objects that hand them out (geometry objects one per mesh, the scene
// application's own drawables); the queue holds plain pointers, and an owner must take its
// parts out before it dies. Main thread only.
#pragma once

#include "Utils/Prefetch.h"

#include <cstdint>
#include <vector>

class RenderQueueObjectPart
{
public:
    virtual ~RenderQueueObjectPart() = default;
    virtual void Render() = 0;
    // Refreshes priority and depth for the frame's camera.
    virtual void UpdateSortKey() = 0;
    // The part of the priority that depends on the order in which parts are first seen, for a
    // part that has none yet; the queue asks every part, in its order, before the visibility tests.
    virtual void TakePriority() {}
    // Runs the part's visibility tests for the frame; false: it draws nothing this frame and the
    // queue leaves it out. Parts without tests of their own are always drawn.
    virtual bool UpdateVisibility() { return true; }
    // Asks the memory for what UpdateVisibility will read, without waiting for it.
    virtual void PrefetchVisibility() const {}
    // Asks the memory for one stage of what Render will read, without waiting for it.
    virtual void PrefetchDraw(DrawPrefetchStage) const {}

    int32_t m_Priority = 0; // drawn in ascending order
    float m_Depth = 0;      // then in ascending depth
};

class RenderQueueObject
{
public:
    virtual int32_t GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(int32_t index) = 0;

protected:
    ~RenderQueueObject() = default; // not deleted through this interface
};

using RenderQueue = std::vector<RenderQueueObjectPart*>;

// Appends every part of the object, in part order.
void AddRenderQueueParts(RenderQueue& queue, RenderQueueObject* object);
// Removes the first entry of each part of the object, keeping the others' order.
void RemoveRenderQueueParts(RenderQueue& queue, RenderQueueObject* object);
// Gives every part its priority, refreshes the sort keys of the parts that pass their visibility
// tests, sorts them (not stably) and renders them in that order. The queue itself keeps its order.
void UpdateAndSortRenderQueue(RenderQueue& queue);
// The number of the queue walk whose parts are being rendered, 0 outside any: what an owner
// works out once for all its parts may be kept for the rest of the walk.
uint64_t CurrentRenderQueueWalk();
bool RenderQueuePartLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
