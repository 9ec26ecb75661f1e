// Usage statistics until the framework starts the sender: no sender is made, and the heartbeat
// has nothing to send.
#include "D3DApplication/D3DApplication.h"

void CD3DApplication::InitAnalytics() {}

void CD3DApplication::SendHeartbeat() {}
