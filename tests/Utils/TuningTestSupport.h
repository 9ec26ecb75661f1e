// Helpers of the tuning tests: what the main log received during a test, and feeding control
// lines to a tree as the readers of control files do.
#pragma once

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <sstream>
#include <string>

class CLogCapture
{
public:
    CLogCapture() : m_Start(g_MainLog.GetText().size()) {}
    std::string Text() const { return g_MainLog.GetText().substr(m_Start); }

private:
    size_t m_Start;
};

// Every line of the text to the loader, then the end of loading; false at the first line the
// loader does not take (the lines after it are not read).
inline bool LoadLines(TuningControl& tuning, const std::string& text)
{
    std::istringstream lines(text);
    bool all = true;
    for (std::string line; all && std::getline(lines, line);)
        all = tuning.Loader().ParseLine(line);
    tuning.FinishLoading();
    return all;
}
