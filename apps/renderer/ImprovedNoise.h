// Improved gradient noise (the 2002 form with the quintic fade) in single precision: smooth values
// of about -1 to 1 that are 0 at every integer lattice point. The waving leaves' wind and the noise
// modifiers sample it. The permutation table is built on the first call; main thread only.
#pragma once

// Non-finite coordinates give 0; huge ones wrap onto the table like any other.
float ImprovedNoise(float x, float y, float z);
