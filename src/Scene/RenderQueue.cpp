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
    for (const RenderQueueObjectPart* part : queue)
        part->PrefetchVisibility();
    // The culled parts go behind the others, out of the keys, the sort and the walk; partition
    // tests each part once.
    const auto culled = std::partition(queue.begin(), queue.end(),
                                       [](RenderQueueObjectPart* part) { return part->UpdateVisibility(); });
    for (auto part = queue.begin(); part != culled; ++part)
        (*part)->UpdateSortKey();
    std::sort(queue.begin(), culled, RenderQueuePartLess);
    for (auto part = queue.begin(); part != culled; ++part)
        (*part)->Render();
}

bool RenderQueuePartLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    return a->m_Priority < b->m_Priority || (a->m_Priority == b->m_Priority && a->m_Depth < b->m_Depth);
}
