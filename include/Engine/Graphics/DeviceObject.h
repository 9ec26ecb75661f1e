// Base of every object that holds Direct3D resources which must be released before a device
// reset. Construction registers the object with the process-wide state manager and destruction
// unregisters it; CStateManager::ResetDevice calls OnLostDevice of each, in registration order.
// Main thread only. An owner re-creates what it released on its next use of the resource.
#pragma once

class CDeviceObject
{
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every device resource of the object.
    virtual void OnLostDevice() = 0;
};
