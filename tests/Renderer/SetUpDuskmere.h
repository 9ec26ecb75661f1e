// The scene application without a window, for its set-up in a test's own process: no loading
// screen and no sounds.
#pragma once

#include "Duskmere.h"

class CSetUpDuskmere : public CDuskmere
{
public:
    CSetUpDuskmere() : CDuskmere("") {}
    int32_t OnLoadingProgress(int32_t, int32_t) override { return 0; }
    int InitSounds() override { return 0; }
};
