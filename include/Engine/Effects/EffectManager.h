// The process-wide effect manager: the catalogue of the storage's effect files (headers read
// when first needed, bodies on first use), the lookup of an effect by name pattern and texture
// maps, the material-set name, the cache of compiled meta effects, the Lua environment and the
// effect-update observer list. Created over the main storage on the first Instance call and
// deleted by Release (or at process exit); the storage must outlive it. Main thread only.
#pragma once

#include "Effects/Effect.h"
#include "Effects/EffectUpdateManager.h"
#include "Effects/LuaMetaText.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pugi
{
class xml_document;
}

namespace Storage
{
class IStorage;
} // namespace Storage

// The values a material's meta effect was expanded with, under the effect file's name.
struct MetaEffectKey
{
    std::string fileName;
    std::map<std::string, int32_t> values;

    bool operator<(const MetaEffectKey& other) const
    {
        return fileName != other.fileName ? fileName < other.fileName : values < other.values;
    }
};

// One catalogue entry: the file read whole with its header (the storage that serves it may be
// gone by the time the body is needed), the header read with the light parser, the body read
// on first use.
class EffectFile
{
public:
    EffectFile(Storage::IStorage* storage, const std::string& fileName, LuaEnvironment* environment);

    // Reads the file and its Name and Condition; false (logged) when it does not open or read,
    // and the entry keeps what it had. A header the parser cannot read up to its Name and
    // Condition is logged with its line and kept with what was read. Read again while its
    // effect is in use, the file replaces the effect at once, unless it gives no usable
    // technique where the effect had one: then (logged) the entry stays as it was.
    bool ReadHeader();
    // The effect of the file, read on the first call and held until the file is read again.
    std::shared_ptr<Effect> GetEffect();

    const std::string& GetFileName() const { return m_FileName; }
    const std::string& GetName() const { return m_Name; }
    const std::vector<std::string>& GetConditionMaps() const { return m_ConditionMaps; }

private:
    // The whole file, opened and closed here; false when it does not open or read.
    bool ReadContent(std::string& content) const;
    // The effect of a text of the file; the reader's messages are logged.
    std::shared_ptr<Effect> ReadEffect(const std::string& content) const;

    Storage::IStorage* m_Storage;
    LuaEnvironment* m_Environment; // the manager's, handed to the effect
    std::string m_FileName;
    std::string m_Content; // from the header's read until the body is read
    std::string m_Name;
    std::vector<std::string> m_ConditionMaps;
    std::shared_ptr<Effect> m_Effect;
    std::shared_ptr<pugi::xml_document> m_Header;
};

class EffectManager final : public EffectUpdateManager
{
public:
    // Creates the manager over the storage on the first call; later calls ignore the argument.
    static EffectManager* Instance(Storage::IStorage* storage);
    // The manager when one exists, else null; creates nothing.
    static EffectManager* Existing();
    // Deletes the manager (the process-wide pointer is cleared first); the next Instance call
    // creates a new one.
    static void Release();

    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // Logs when a name was set already; the name is replaced either way.
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_MaterialSetName; }
    // The first effect whose name matches the whole pattern (tried with the material-set name
    // and a dot in front first) and whose condition maps equal the maps one to one. The
    // catalogue keeps it alive. An invalid pattern is logged and finds nothing.
    Effect* FindEffect(const std::vector<std::string>& maps, const std::string& pattern);
    // The material set's "<set>.Fireflies", else "Fireflies", else null.
    Effect* GetFirefliesEffect();
    Effect* FindStoredEffect(const std::string& fileName, const std::map<std::string, int32_t>& values);
    // Stores a copy for the manager's life.
    void StoreEffect(const std::string& fileName, const std::map<std::string, int32_t>& values,
                     const Effect& effect);

    // Lists the storage's effect files and reads their headers, once.
    void LoadEffectFiles();
    const std::vector<EffectFile>& GetEffectFiles() const { return m_EffectFiles; }
    std::vector<EffectFile>& GetEffectFiles() { return m_EffectFiles; }
    LuaEnvironment& GetLuaEnvironment() { return m_LuaEnvironment; }

private:
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager();

    std::vector<EffectFile> m_EffectFiles; // in the storage's order
    bool m_CatalogueLoaded = false;
    Storage::IStorage* m_Storage; // the main storage; not owned
    LuaEnvironment m_LuaEnvironment;
    std::map<MetaEffectKey, Effect> m_CompiledMetaEffects;
    std::string m_MaterialSetName;
};
