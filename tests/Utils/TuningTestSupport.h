// Helper of the tuning tests: what the main log received during a test.
#pragma once

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <string>

class CLogCapture
{
public:
    CLogCapture() : m_Start(g_MainLog.GetText().size()) {}
    std::string Text() const { return g_MainLog.GetText().substr(m_Start); }

private:
    size_t m_Start;
};
