// Asking the memory for data ahead of its use: the frame's walks read objects that lie apart in
// memory, and a wait for one need not hold up the request for the next.
#pragma once

// Every cache line of [start, end), without waiting for them.
inline void PrefetchSpan(const void* start, const void* end)
{
    for (const char* line = static_cast<const char*>(start); line < end; line += 64)
        __builtin_prefetch(line);
    __builtin_prefetch(static_cast<const char*>(end) - 1);
}
