// Asking the memory for data ahead of its use: the frame's walks read objects that lie apart in
// memory, and a wait for one need not hold up the request for the next.
#pragma once

#include <cstdint>
#include <vector>

// Every cache line of [start, end), without waiting for them.
inline void PrefetchSpan(const void* start, const void* end)
{
    for (const char* line = static_cast<const char*>(start); line < end; line += 64)
        __builtin_prefetch(line);
    __builtin_prefetch(static_cast<const char*>(end) - 1);
}

// Every cache line of the vector's elements; nothing for an empty one.
template <class T> void PrefetchElements(const std::vector<T>& elements)
{
    if (!elements.empty())
        PrefetchSpan(elements.data(), elements.data() + elements.size());
}

// A draw's data asked for in stages, parts ahead of its draw: each stage reads the pointers that
// the stage before asked for, by now arrived, and asks for what they point to.
enum class DrawPrefetchStage : int32_t
{
    Objects,    // the drawn object and its mesh
    Materials,  // the mesh's material and buffer ranges
    Techniques, // the material's technique and lists
    Bindings,   // the technique's passes' bindings and the material's automatic variables
};
