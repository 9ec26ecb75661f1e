// Counts the loading reports of the sounds' buffer fills while it lives, in place of the loading
// screen that listens in the program.
#pragma once

#include "Sound/SoundObject.h"

#include <cstdint>

class CLoadingReportCounter : public SoundObject::CLoadingProgressHandler
{
public:
    CLoadingReportCounter() : m_Previous(g_pLoadingProgressHandler) { g_pLoadingProgressHandler = this; }
    ~CLoadingReportCounter() { g_pLoadingProgressHandler = m_Previous; }
    CLoadingReportCounter(const CLoadingReportCounter&) = delete;
    CLoadingReportCounter& operator=(const CLoadingReportCounter&) = delete;
    void OnLoadingProgress(int32_t, int32_t) override { ++m_Reports; }

    uint32_t m_Reports = 0;

private:
    SoundObject::CLoadingProgressHandler* m_Previous;
};
