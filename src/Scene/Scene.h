// One loaded scene. So far it holds what the loading screen needs before any scene is built:
// the cache of parsed scene packs (file name -> pack, owned; an entry lives until the scene is
// destroyed or the same name is parsed again) and the loading-step count of the last parse.
// Threading: none; the main thread only. Packs handed out stay owned by the cache.
#pragma once

#include "Scene/Scene.pb.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Scene
{
public:
    // Total bytes a scene pack may have; well above the product's own pack of about 336 MB.
    static constexpr int kPackBytesLimit = 671088640;

    // Parses the named pack through the main storage into the cache and returns its loading
    // steps (images + materials + geometry objects + cameras + lights); 0 for a missing file,
    // silently, and 0 with a log line for a pack that fails the full parse, which is not cached.
    int32_t ParseScenePack(const std::string& fileName);

    // The cached pack of that file name, or null.
    const ScenePack::Scene* FindParsedPack(const std::string& fileName) const;

    int32_t GetProgressTotal() const { return m_ProgressTotal; }

private:
    std::map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParsedPacks;
    int32_t m_ProgressTotal = 0; // loading steps of the pack parsed last
};
