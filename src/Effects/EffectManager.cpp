#include "Engine/EffectManager.h"

// Deletes a manager still alive when the process ends.
struct EffectManagerHolder
{
    EffectManager* manager = nullptr;
    ~EffectManagerHolder() { EffectManager::Release(); }
};

static EffectManagerHolder s_Holder;

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    if (!s_Holder.manager)
        s_Holder.manager = new EffectManager(storage);
    return s_Holder.manager;
}

EffectManager* EffectManager::Existing()
{
    return s_Holder.manager;
}

void EffectManager::Release()
{
    EffectManager* manager = s_Holder.manager;
    s_Holder.manager = nullptr;
    delete manager;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage)
{
}

EffectManager::~EffectManager() = default;
