// What the renderer's entry point lets go of after the run, between the run and the destruction
// of the scene application, in the order the display and the desktop need it. Main thread.
#pragma once

class CScreensaverApp;

// The device reset that the settings hot key asked for (when the device is still held), the
// window hidden, the desktop told to draw its own wallpaper again after a run behind its icons,
// device and Direct3D released (each logged), the window destroyed.
void ReleaseAfterRun(CScreensaverApp& application);
