#include "Scene/RenderQueue.h"

#include <algorithm>
#include <utility>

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

namespace
{
uint64_t g_WalkCount = 0;
uint64_t g_CurrentWalk = 0;

// Each draw reads objects that lie apart in memory, through pointers in the ones before: the
// parts ahead are asked for stage by stage (how many parts ahead for each stage), so that a
// part's data has arrived by its draw.
constexpr std::pair<DrawPrefetchStage, size_t> kDrawPrefetch[] = {
    {DrawPrefetchStage::Objects, 10},
    {DrawPrefetchStage::Materials, 7},
    {DrawPrefetchStage::Techniques, 5},
    {DrawPrefetchStage::Bindings, 3},
};

void RenderInOrder(const RenderQueue& drawn)
{
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        for (const auto& [stage, ahead] : kDrawPrefetch)
            if (i + ahead < drawn.size())
                drawn[i + ahead]->PrefetchDraw(stage);
        drawn[i]->Render();
    }
}

} // namespace

uint64_t CurrentRenderQueueWalk()
{
    return g_CurrentWalk;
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
    const uint64_t enclosingWalk = g_CurrentWalk; // a part may walk a queue of its own
    g_CurrentWalk = ++g_WalkCount;
    RenderInOrder(drawn);
    g_CurrentWalk = enclosingWalk;
}

bool RenderQueuePartLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    return a->m_Priority < b->m_Priority || (a->m_Priority == b->m_Priority && a->m_Depth < b->m_Depth);
}
