// How often a text occurs in the main log so far: tests take it before and after an operation to
// see how many lines the operation logged.
#pragma once

#include "Utils/Log.h"

#include <string>

inline size_t CountInMainLog(const std::string& text)
{
    const std::string log = g_MainLog.GetText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}
