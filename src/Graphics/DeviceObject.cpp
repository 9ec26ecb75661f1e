/*
 * Keeps a device object registered with CStateManager from construction until destruction.
 */
#include "Graphics/DeviceObject.h"

#include "Graphics/StateManager.h"

CDeviceObject::CDeviceObject()
{
    CStateManager::Instance()->Register(this);
}

CDeviceObject::~CDeviceObject()
{
    CStateManager::Instance()->Unregister(this);
}
