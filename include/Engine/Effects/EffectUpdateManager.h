// The effect-update observer list. Materials, scenes and the fireflies are observers: each
// registers with the process-wide effect manager when it is constructed and leaves it when it
// is destroyed; NotifyObservers tells every observer, in list order, that effects changed.
// Main thread only; an observer must not add or remove observers from OnEffectUpdate.
#pragma once

#include <memory>
#include <vector>

class Effect;

class EffectUpdateObserver
{
public:
    // Registers with EffectManager::Instance over the main storage.
    EffectUpdateObserver();
    // A copy is an observer of its own and registers as well.
    EffectUpdateObserver(const EffectUpdateObserver& other);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    // Leaves the manager's list; with no manager alive it creates none.
    virtual ~EffectUpdateObserver();

    virtual void OnEffectUpdate(std::shared_ptr<Effect> effect) = 0;
};

class EffectUpdateManager
{
public:
    // Appends; an observer added twice is listed, and notified, twice.
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry of the observer; an absent one is ignored.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    virtual void NotifyObservers(std::shared_ptr<Effect> effect);

protected:
    EffectUpdateManager() = default;
    ~EffectUpdateManager() = default; // never deleted through this base

private:
    std::vector<EffectUpdateObserver*> m_Observers; // in the order they were added
};
