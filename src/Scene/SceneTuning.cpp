// The scene's tuning values: its lights' and its materials' under a prefix, and the
// re-binding after the effects changed.
#include "Scene/Scene.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Utils/TuningControl.h"

#include <algorithm>

// Every binding of the scene belongs to the light or material it writes into: a second
// registration replaces a first, and the scene's end takes them all away.

void Scene::KeepBindingsOf(TuningControl& tuning)
{
    const auto same = [&](const std::weak_ptr<TuningControl*>& token)
    {
        const std::shared_ptr<TuningControl*> alive = token.lock();
        return alive && *alive == &tuning;
    };
    if (std::none_of(m_BoundTunings.begin(), m_BoundTunings.end(), same))
        m_BoundTunings.push_back(tuning.GetLifeToken());
}

void Scene::UnbindTuning(const std::set<Material*>& materials)
{
    for (const std::weak_ptr<TuningControl*>& token : m_BoundTunings)
        if (const std::shared_ptr<TuningControl*> tuning = token.lock())
        {
            for (Light* light : m_Lights)
                (*tuning)->Unbind(light);
            for (Material* material : materials)
                (*tuning)->Unbind(material);
        }
}

void Scene::RegisterMaterialTuning(const std::string& prefix, TuningControl& tuning)
{
    KeepBindingsOf(tuning);
    for (const auto& [name, material] : m_Materials)
    {
        tuning.Unbind(material);
        if (m_TunedElsewhere && m_TunedElsewhere(name))
            continue;
        if (Technique* technique = material->GetEffect())
            technique->RegisterMaterialTuning(material, tuning,
                                              prefix + "Materials." + SanitizeTuningName(name) + ".", material);
    }
    // "Bump_<kind>_<anything>.<variable>": the bump materials of one kind share each value.
    tuning.AddAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::RegisterLightTuning(const std::string& prefix, TuningControl& tuning)
{
    KeepBindingsOf(tuning);
    for (Light* light : m_LightList->GetLights())
    {
        tuning.Unbind(light);
        const std::string path = prefix + SanitizeTuningName(light->m_Name) + ".";
        // The light's own values where the control file has none; a value it loaded keeps its number.
        const auto declare = [&](const std::string& name, float value)
        {
            tuning.DeclareValue(path + name, value);
            return path + name;
        };
        D3DLIGHT9& record = light->m_Light;
        tuning.Bind3(declare("AttenuationConst", record.Attenuation0), declare("AttenuationLinear", record.Attenuation1),
                     declare("AttenuationQuadratic", record.Attenuation2),
                     [&record](float constant, float linear, float quadratic)
                     {
                         record.Attenuation0 = constant;
                         record.Attenuation1 = linear;
                         record.Attenuation2 = quadratic;
                     },
                     light);
        tuning.Bind(
            declare("Range", light->m_ShaderRange), [light](float range) { light->m_ShaderRange = range; }, light);
        tuning.Bind(
            declare("ShaderAttenuationSmooth", 0),
            [light](float smoothing) { light->m_ShaderAttenuationSmooth = smoothing; }, light);
        tuning.Bind(
            declare("Enable", 1.0f), [light](float enable) { light->m_Enabled = enable > 0.5f; }, light);
        const std::string colour = path + "Color.";
        tuning.DeclareValue(colour + "r", record.Diffuse.r);
        tuning.DeclareValue(colour + "g", record.Diffuse.g);
        tuning.DeclareValue(colour + "b", record.Diffuse.b);
        tuning.Bind3(
            colour + "r", colour + "g", colour + "b",
            [&record](float r, float g, float b) { record.Diffuse = record.Specular = {r, g, b, 1.0f}; }, light);
    }
}

void Scene::OnEffectUpdate(std::shared_ptr<Effect>)
{
    if (!m_Tuning)
        return;
    m_Tuning->NotifyAll();
    RegisterMaterialTuning("Scene.", *m_Tuning);
}
