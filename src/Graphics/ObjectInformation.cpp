/*
 * Keeps a list of CObjectInformation objects for a single manager: the constructors add the
 * object's address and the destructor takes it out, so no pointer to a destroyed object stays
 * behind.
 */
#include "Graphics/ObjectInformation.h"

#include <algorithm>

CObjectInformation::CObjectInformation()
{
    CObjectInformationManager::Instance()->Register(this);
}

// A copy is registered under its own address.
CObjectInformation::CObjectInformation(const CObjectInformation& other) : m_Shown(other.m_Shown)
{
    CObjectInformationManager::Instance()->Register(this);
}

CObjectInformation::~CObjectInformation()
{
    CObjectInformationManager::Instance()->Unregister(this);
}

CObjectInformationManager* CObjectInformationManager::Instance()
{
    // Created at first use and not deleted, so objects destroyed at program exit can still
    // unregister.
    static CObjectInformationManager* const instance = new CObjectInformationManager();
    return instance;
}

CObjectInformationManager::CObjectInformationManager() : m_Text(&m_Font)
{
    m_Font.LoadFromFile("NewFont.fnt"); // labels only; without the file they take no space
}

void CObjectInformationManager::Register(CObjectInformation* object)
{
    m_Objects.push_back(object);
}

void CObjectInformationManager::Unregister(CObjectInformation* object)
{
    const auto found = std::find(m_Objects.begin(), m_Objects.end(), object);
    if (found != m_Objects.end())
        m_Objects.erase(found);
}
