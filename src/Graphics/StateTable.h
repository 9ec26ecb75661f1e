// Fixed sets of render and texture-stage states that a drawing routine sets as a block, written as
// tables of (state, value) rows. They go through CStateManager like every state; the caller
// brackets them with PushStates and PopStates where they must be restored afterwards.
#pragma once

#include <d3d9.h>

#include <cstddef>

class CStateManager;

struct CRenderStateRow
{
    D3DRENDERSTATETYPE state;
    DWORD value;
};

struct CStageStateRow
{
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};

void SetRenderStates(CStateManager& states, const CRenderStateRow* rows, size_t count);
void SetStageStates(CStateManager& states, const CStageStateRow* rows, size_t count);

template <size_t N> void SetRenderStates(CStateManager& states, const CRenderStateRow (&rows)[N])
{
    SetRenderStates(states, rows, N);
}
template <size_t N> void SetStageStates(CStateManager& states, const CStageStateRow (&rows)[N])
{
    SetStageStates(states, rows, N);
}
