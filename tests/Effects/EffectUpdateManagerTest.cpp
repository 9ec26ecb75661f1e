/*
 * Checks the observer list of the effect manager by letting observers write their tags into a
 * journal and comparing its order. Constructing an observer adds it to the list and destroying it
 * takes it out, so the tests mostly just create objects and notify. They all go through the one
 * shared manager, so each test relies on earlier observers having left the list when their scope
 * ended.
 */
#include "Effects/EffectManager.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Writes its tag into a shared journal when notified.
class JournalObserver : public EffectUpdateObserver
{
public:
    // Keeps a reference to the journal, which must outlive the observer. The base class does the
    // registering, so nothing is added to the list here.
    JournalObserver(std::vector<std::string>& journal, std::string tag)
        : m_Journal(journal), m_Tag(std::move(tag))
    {
    }
    // Ignores the effect, which is why the tests can notify with nullptr.
    void OnEffectUpdate(std::shared_ptr<Effect>) override { m_Journal.push_back(m_Tag); }

private:
    std::vector<std::string>& m_Journal;
    std::string m_Tag;
};

EffectManager* Manager()
{
    return EffectManager::Instance(Storage::CMainStorage::GetInstance());
}

} // namespace

TEST(EffectUpdateManager, ObserversRegisterOnConstructionAndAreNotifiedInListOrder)
{
    std::vector<std::string> journal;
    JournalObserver first(journal, "first");
    JournalObserver second(journal, "second");
    // A copy registers itself as a separate entry and shares the journal and tag, hence the second
    // "first" at the end.
    JournalObserver copy(first);

    Manager()->NotifyObservers(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "first"}));
}

TEST(EffectUpdateManager, RemoveTakesEveryEntryAndReAddMovesToTheEnd)
{
    std::vector<std::string> journal;
    JournalObserver scene(journal, "scene");
    JournalObserver material(journal, "material");
    Manager()->AddObserver(&material); // listed twice now

    // Taking scene out and adding it again moves it from the front to behind both material
    // entries.
    Manager()->RemoveObserver(&scene);
    Manager()->AddObserver(&scene);
    Manager()->NotifyObservers(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"material", "material", "scene"}));

    journal.clear();
    // One call drops both entries of material, leaving only scene.
    Manager()->RemoveObserver(&material);
    Manager()->RemoveObserver(&material); // absent: ignored
    Manager()->NotifyObservers(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"scene"}));
}

TEST(EffectUpdateManager, DestroyedObserversLeaveTheList)
{
    std::vector<std::string> journal;
    JournalObserver kept(journal, "kept");
    {
        JournalObserver gone(journal, "gone");
    }
    Manager()->NotifyObservers(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"kept"}));
}

TEST(EffectUpdateManager, ObserverOutlivingTheManagerCreatesNoNewOne)
{
    std::vector<std::string> journal;
    {
        JournalObserver late(journal, "late");
        // Releases the manager while an observer is still alive, so the destructor at the end of
        // this block runs without one and must not bring it back.
        EffectManager::Release();
        EXPECT_EQ(EffectManager::Existing(), nullptr);
    }
    EXPECT_EQ(EffectManager::Existing(), nullptr);

    EffectManager* after = Manager(); // a fresh manager starts with an empty list
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(Manager(), after);
    after->NotifyObservers(nullptr);
    EXPECT_TRUE(journal.empty());
}
