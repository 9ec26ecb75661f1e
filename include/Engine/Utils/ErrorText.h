// The text of a DirectX result code ("D3DERR_INVALIDCALL", "DSERR_BUFFERLOST", ...) for the log
// lines that name a failed call. Stateless; any thread. The text is static: callers must not free
// it.
#pragma once

#include <windows.h>

const char* GetErrorText(HRESULT result);
