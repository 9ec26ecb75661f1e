// Usage statistics until the statistics sender exists: they count as switched off, no sender is
// made, and the heartbeat has nothing to send.
#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/ReportCallbacks.h"

bool IsAnalyticsDisabled()
{
    return true;
}

void CD3DApplication::InitAnalytics() {}

void CD3DApplication::SendHeartbeat() {}
