/*
 * Looks the code up in the DirectX 9 error library.
 */
#include "Utils/ErrorText.h"

#include <dxerr9.h>

const char* GetErrorText(HRESULT result)
{
    return DXGetErrorString9A(result);
}
