// A list of items with a use count each and a memory of the last choice: every choice takes,
// at random, one of the least-used items that are not excluded, never the last choice unless
// nothing else is allowed. The camera selector keeps its groups, the cameras of a group and its
// start groups in such lists. Draws from rand(); not re-entrant. Main thread only.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

template <class T> class CRandomSelector
{
public:
    // A new item is unused; the last choice is forgotten.
    void Add(T item)
    {
        items.push_back(std::move(item));
        useCounts.push_back(0);
        current = -1;
    }

    void Clear()
    {
        items.clear();
        useCounts.clear();
    }

    bool IsExcluded(int index) const
    {
        return std::find(excluded.begin(), excluded.end(), index) != excluded.end();
    }

    // Ascending indices, not excluded, whose count is the smallest among those not excluded.
    const std::vector<int>& FindLeastUsed()
    {
        m_Result.clear();
        int least = INT_MAX;
        for (int i = 0; i < int(useCounts.size()); ++i)
        {
            if (IsExcluded(i) || useCounts[i] > least)
                continue;
            if (useCounts[i] < least)
            {
                least = useCounts[i];
                m_Result.clear();
            }
            m_Result.push_back(i);
        }
        return m_Result;
    }

    // The least used apart from the last choice; the last choice alone when nothing else is left.
    const std::vector<int>& GetCandidates()
    {
        excluded.push_back(current);
        FindLeastUsed();
        if (m_Result.empty() && current >= 0)
            m_Result.push_back(current);
        excluded.pop_back();
        return m_Result;
    }

    // Picks among the candidates (any item when there are none) and counts the use; returns the
    // new current index.
    int Choose()
    {
        if (!items.empty())
        {
            const std::vector<int>& candidates = GetCandidates();
            current = candidates.empty() ? rand() % int(items.size()) : candidates[rand() % int(candidates.size())];
        }
        if (current >= 0 && current < int(useCounts.size()))
            ++useCounts[current];
        return current;
    }

    std::vector<T> items;
    std::vector<int> useCounts; // one per item
    int current = 0;            // the last choice; -1 none
    std::vector<int> excluded;  // indices the next choice avoids

private:
    std::vector<int> m_Result;
};
