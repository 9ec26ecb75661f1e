// Helpers of the scene-object tests: pack records built in the test (objects with keys, cameras,
// lights), matrices, comparisons, and the scene fixture on the real device behind the recording
// one, bound to the process-wide state manager.
#pragma once

#include "../Graphics/GraphicsTest.h"
#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Scene/Scene.h"
#include "ScenePackFiles.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

// A pack the build's tools made (build/<tree>/content), parsed once per program.
inline const ScenePack::Scene& ContentPack(const std::string& name)
{
    static Scene scene;
    if (!scene.FindParsedPack(name))
    {
        CScopedDiskStorage content(DUSKMERE_CONTENT_DIR);
        scene.ParseScenePack(name);
    }
    static const ScenePack::Scene empty;
    const ScenePack::Scene* pack = scene.FindParsedPack(name);
    return pack ? *pack : empty;
}

inline Technique OnePassTechnique(const Pass& pass = Pass())
{
    Technique technique;
    technique.SetName("OnePass");
    technique.AddPass(pass);
    return technique;
}

// The test's stand-in for an effect without maps: one pass without shaders that lights the mesh
// by its material's colours, untextured.
inline Pass MaterialColourPass()
{
    Pass pass;
    pass.AddRenderState(D3DRS_LIGHTING, TRUE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2, nullptr);
    pass.AddTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE, nullptr);
    pass.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE, nullptr);
    pass.AddTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE, nullptr);
    return pass;
}

// The material draws by the technique from now on, as by one the effect catalogue selected; it
// counts as prepared.
inline void GiveTechnique(Material& material, const Technique& technique)
{
    material.GetMaterialEffect().AdoptTechnique(technique);
    material.m_Changed = false;
}

// A material of the scene drawn by a selected technique, as the effect catalogue gives every
// material the forest draws.
inline Material* AddMaterialWithTechnique(Scene& scene, const std::string& name,
                                          const Technique& technique = OnePassTechnique())
{
    auto* material = new Material(name);
    GiveTechnique(*material, technique);
    scene.AddMaterial(material);
    return material;
}

inline D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

inline D3DXMATRIX TranslationMatrix(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Uniform scale, turn about Z, then the move: how the packs place their props.
inline D3DXMATRIX Placement(float x, float y, float z, float angle, float scale)
{
    D3DXMATRIX s, r;
    D3DXMatrixScaling(&s, scale, scale, scale);
    D3DXMatrixRotationZ(&r, angle);
    return s * r * TranslationMatrix(x, y, z);
}

// A scene camera's world matrix at eye looking at target, Z up: rows right, up, backward, eye.
inline D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    D3DXVECTOR3 forward = target - eye, right, up;
    D3DXVec3Normalize(&forward, &forward);
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVec3Cross(&right, &forward, &z);
    D3DXVec3Normalize(&right, &right);
    D3DXVec3Cross(&up, &right, &forward);
    return D3DXMATRIX(right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, -forward.x, -forward.y, -forward.z, 0,
                      eye.x, eye.y, eye.z, 1);
}

inline void SetMatrix(ScenePack::Matrix* record, const D3DXMATRIX& m)
{
    record->clear_values();
    for (int i = 0; i < 16; ++i)
        record->add_values(static_cast<const float*>(m)[i]);
}

// Keys (time in ms, matrix); with more than one the animation times span them.
inline void SetKeys(ScenePack::ObjectProperties* object, const std::vector<std::pair<int, D3DXMATRIX>>& keys)
{
    for (const auto& [time, matrix] : keys)
    {
        ScenePack::MatrixFrame* frame = object->add_matrixframe();
        frame->set_time(time);
        SetMatrix(frame->mutable_matrix(), matrix);
    }
    if (keys.size() > 1)
    {
        object->set_animtimestart(keys.front().first);
        object->set_animtimeend(keys.back().first);
    }
}

inline ScenePack::ObjectProperties ObjectRecord(const std::string& name, const D3DXMATRIX& matrix = IdentityMatrix())
{
    ScenePack::ObjectProperties object;
    object.set_name(name);
    SetKeys(&object, {{0, matrix}});
    return object;
}

// A pack colour of one grey value, opaque.
inline void SetGrey(ScenePack::Color* colour, float value)
{
    colour->set_r(value);
    colour->set_g(value);
    colour->set_b(value);
    colour->set_a(1);
}

// A white point light of that range, placed by the matrix.
inline ScenePack::Light PointLightRecord(const std::string& name, const D3DXMATRIX& placement, float range)
{
    ScenePack::Light light;
    *light.mutable_object() = ObjectRecord(name, placement);
    light.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* colour : {light.mutable_diffuse(), light.mutable_specular(), light.mutable_ambient()})
        SetGrey(colour, 1);
    light.set_range(range);
    return light;
}

inline ScenePack::Camera CameraRecord(const std::string& name, const D3DXMATRIX& world, const D3DXMATRIX& projection)
{
    ScenePack::Camera camera;
    *camera.mutable_object() = ObjectRecord(name, world);
    SetMatrix(camera.mutable_projectionmatrix(), projection);
    return camera;
}

inline D3DXMATRIX Perspective(float fov, float aspect, float nearPlane, float farPlane)
{
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fov, aspect, nearPlane, farPlane);
    return m;
}

// Element by element, within a tolerance.
inline testing::AssertionResult MatricesNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual,
                                             float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
    {
        const float e = static_cast<const float*>(expected)[i], a = static_cast<const float*>(actual)[i];
        if (!(std::fabs(e - a) <= tolerance * std::max(1.0f, std::fabs(e))))
            return testing::AssertionFailure() << "element " << i << ": expected " << e << ", got " << a;
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult VectorsNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual,
                                            float tolerance = 1e-4f)
{
    const D3DXVECTOR3 d = expected - actual;
    if (D3DXVec3Length(&d) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                       << "), got (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

inline float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

inline D3DXVECTOR3 RowOf(const D3DXMATRIX& m, int row)
{
    return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]);
}
