#include "Scene/RenderQueue.h"

#include <algorithm>

void AddRenderQueueParts(RenderQueue& queue, RenderQueueObject* object)
{
    for (int32_t i = 0; i < object->GetPartCount(); ++i) // parts may be made on request
        queue.push_back(object->GetPart(i));
}

void RemoveRenderQueueParts(RenderQueue& queue, RenderQueueObject* object)
{
    for (int32_t i = 0; i < object->GetPartCount(); ++i)
    {
        const auto entry = std::find(queue.begin(), queue.end(), object->GetPart(i));
        if (entry != queue.end())
            queue.erase(entry);
    }
}

void UpdateAndSortRenderQueue(RenderQueue& queue)
{
    for (RenderQueueObjectPart* part : queue)
        part->TakePriority();
    // The tests wait on memory, part after part: asking for it all first lets the waits overlap.
    // The queue keeps the order its parts came in, the order they lie in memory; the parts that
    // pass go to a list of their own for the keys, the sort and the walk.
    for (const RenderQueueObjectPart* part : queue)
        part->PrefetchVisibility();
    RenderQueue drawn;
    drawn.reserve(queue.size());
    for (RenderQueueObjectPart* part : queue)
        if (part->UpdateVisibility())
            drawn.push_back(part);
    for (RenderQueueObjectPart* part : drawn)
        part->UpdateSortKey();
    std::sort(drawn.begin(), drawn.end(), RenderQueuePartLess);
    for (RenderQueueObjectPart* part : drawn)
        part->Render();
}

bool RenderQueuePartLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    return a->m_Priority < b->m_Priority || (a->m_Priority == b->m_Priority && a->m_Depth < b->m_Depth);
}
