/*
 * Observers enter the effect manager's list when constructed or copied and leave it when
 * destroyed, and each notification hands the effect to the listed observers in the order they were
 * added.
 */
#include "Effects/EffectUpdateManager.h"

#include "Effects/EffectManager.h"
#include "Utils/Storage.h"

#include <algorithm>

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::Instance(Storage::CMainStorage::GetInstance())->AddObserver(this);
}

// Delegates to the default constructor so that the copy registers its own address.
EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) : EffectUpdateObserver() {}

EffectUpdateObserver::~EffectUpdateObserver()
{
    if (EffectManager* manager = EffectManager::Existing())
        manager->RemoveObserver(this);
}

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
}

void EffectUpdateManager::NotifyObservers(std::shared_ptr<Effect> effect)
{
    for (EffectUpdateObserver* observer : m_Observers)
        observer->OnEffectUpdate(effect);
}
