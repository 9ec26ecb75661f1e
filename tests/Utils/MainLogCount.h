// How often a text occurs in the main log so far (from a position of its text on): tests take it
// before and after an operation, or from a mark taken before it, to see how many lines it logged.
#pragma once

#include "Utils/Log.h"

#include <string>

inline size_t CountInMainLog(const std::string& text, size_t from = 0)
{
    const std::string log = g_MainLog.GetText();
    size_t count = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}
