// The text of a Direct3D or D3DX result code for log lines ("D3DERR_INVALIDCALL", ...).
// Stateless; any thread. The text is static: callers must not free it.
#pragma once

#include <windows.h>

const char* GetErrorText(HRESULT result);
