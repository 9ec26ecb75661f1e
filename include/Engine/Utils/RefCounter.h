// The intrusive reference count of meshes and managed textures: a plain count, 0 at
// construction; the release that takes it from 1 to 0 deletes the object. A copy starts
// unreferenced. Main thread only: the count is not atomic. Holders must not delete the object.
#pragma once

#include <cstdint>

class RefCounter
{
public:
    void AddRef() { ++m_ReferenceCount; }
    void Release()
    {
        if (--m_ReferenceCount == 0)
            delete this;
    }
    int32_t GetReferenceCount() const { return m_ReferenceCount; }

protected:
    RefCounter() = default;
    RefCounter(const RefCounter&) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

private:
    int32_t m_ReferenceCount = 0;
};
