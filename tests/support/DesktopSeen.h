// The desktop's wallpaper, wallpaper style and colour as a program that starts now sees them.
// Wine keeps these per process once read: a test that has read them sees another program's
// changes only through a new program (DesktopStateReader, beside the test programs).
#pragma once

#include "ChildProcess.h"
#include "TempFolder.h"

#include <windows.h>

#include <cstdio>
#include <string>

// The desktop in the reader's words: "wallpaper=<path> style=<style> colour=<COLORREF in hex>".
inline std::string DesktopText(const std::string& wallpaper, const std::string& style, COLORREF colour)
{
    char text[400];
    std::snprintf(text, sizeof(text), "wallpaper=%s style=%s colour=%06lx", wallpaper.c_str(), style.c_str(),
                  static_cast<unsigned long>(colour));
    return text;
}

inline std::string DesktopSeenByANewProgram()
{
    CTempFolder folder;
    std::string output;
    RunProgramInFolder(L"DesktopStateReader.exe", L"", "", folder.File("desktop.txt"), output, 30000);
    return output.substr(0, output.find_last_not_of("\r\n") + 1);
}
