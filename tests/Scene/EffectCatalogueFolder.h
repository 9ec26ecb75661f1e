// The effect catalogue read from its folder (DUSKMERE_EFFECTS_DIR of the test program) under the
// forest's material set, for the life of the object: materials then find the techniques the
// renderer gives them, and meshes draw as the renderer draws them. A fresh effect manager is made
// at the start and deleted at the end; whatever holds materials must be gone by then.
#pragma once

#include "Effects/EffectManager.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

class CEffectCatalogueFolder
{
public:
    CEffectCatalogueFolder()
    {
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Effects, true);
        EffectManager::Instance(Storage::CMainStorage::GetInstance())->SetMaterialSetName("DM");
    }
    ~CEffectCatalogueFolder()
    {
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Effects);
    }
    CEffectCatalogueFolder(const CEffectCatalogueFolder&) = delete;
    CEffectCatalogueFolder& operator=(const CEffectCatalogueFolder&) = delete;

private:
    Storage::CDiskStorage m_Effects{DUSKMERE_EFFECTS_DIR};
};
