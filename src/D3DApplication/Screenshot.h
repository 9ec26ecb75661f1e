// Screenshots as JPEG pictures: the frame about to be shown (the back buffer read just before
// it is presented) and the first free numbered name in the user's pictures folder.
// Main thread only, with the device that draws.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <string>

// Saves the back buffer of the adapter's swap chain (multi-monitor) or of swap chain 0 to the
// file, or to the next numbered name with the prefix; false (logged) when nothing was saved.
bool TakeScreenshot(uint32_t adapter, int32_t multiMonitor, IDirect3DDevice9* device, const char* prefix,
                    const char* fileName);

// The first free name of prefix + " Screenshot NN.jpg" from 1 to 999; false when all are taken.
bool GetScreenshotFileName(std::string& path, const std::string& prefix);
