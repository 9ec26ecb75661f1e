// The text of a Direct3D or D3DX result code ("D3DERR_INVALIDCALL", ...) for the log lines of
// the graphics layer that name a failed call. Stateless; any thread. The text is static: callers
// must not free it.
#pragma once

#include <windows.h>

const char* GetErrorText(HRESULT result);
