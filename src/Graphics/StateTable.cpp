/*
 * Feeds table rows to the state manager one by one in array order, so a later row for the same
 * state wins.
 */
#include "Graphics/StateTable.h"

#include "Graphics/StateManager.h"

void SetRenderStates(CStateManager& states, const CRenderStateRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        states.SetRenderState(rows[i].state, rows[i].value);
}

void SetStageStates(CStateManager& states, const CStageStateRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        states.SetTextureStageState(rows[i].stage, rows[i].type, rows[i].value);
}
