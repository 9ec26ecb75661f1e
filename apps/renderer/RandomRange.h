// The scene's one random helper: a uniform float between a and b drawn from the run-time
// library's rand(), the only random source of the scene features, so that a seeded run repeats
// exactly. Each call draws once; callers rely on the order of their draws.
#pragma once

#include <cstdlib>

inline float RandomRange(float a, float b)
{
    return a + (b - a) * float(rand()) * (1.0f / 32767.0f);
}
