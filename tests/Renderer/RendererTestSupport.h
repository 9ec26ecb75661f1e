// Helpers of the scene-feature tests: cameras with key-frame paths on a real scene object, the
// forest's camera table (groups and indices as the product names them) and the shipped groups
// file as the renderer carries it.
#pragma once

#include "../Scene/SceneTestSupport.h"
#include "CameraControl.h"
#include "CameraGroups.h"
#include "Scene/Camera.h"

#include <memory>
#include <string>
#include <vector>

// A camera moving along +X from x0 to x1 at height z over keys 0 .. endMs, looking along +Y.
inline ScenePack::Camera PathCameraRecord(const std::string& name, float x0, float x1, int32_t endMs = 33300,
                                          int keys = 3, float fov = 0.9f, float z = 2)
{
    ScenePack::Camera record = CameraRecord(name, IdentityMatrix(), Perspective(fov, 1.25f, 0.1f, 100));
    std::vector<std::pair<int, D3DXMATRIX>> frames;
    for (int i = 0; i < keys; ++i)
    {
        const float f = keys > 1 ? float(i) / float(keys - 1) : 0.0f;
        const D3DXVECTOR3 eye(x0 + (x1 - x0) * f, 0, z);
        frames.emplace_back(int32_t(float(endMs) * f), LookAt(eye, eye + D3DXVECTOR3(0, 1, 0)));
    }
    record.mutable_object()->clear_matrixframe();
    SetKeys(record.mutable_object(), frames);
    return record;
}

inline std::unique_ptr<Camera> PathCamera(const std::string& name, float x0, float x1, int32_t endMs = 33300)
{
    return std::make_unique<Camera>(PathCameraRecord(name, x0, x1, endMs));
}

// The forest's cameras per group: group 1 has no index 4.
inline std::vector<std::string> ForestCameraNames()
{
    std::vector<std::string> names;
    const int counts[] = {6, 6, 6, 6, 4, 4, 4, 4};
    for (int g = 1; g <= 8; ++g)
        for (int c = 1; c <= counts[g - 1]; ++c)
            if (g != 1 || c != 4)
                names.push_back("Camera_0" + std::to_string(g) + "_0" + std::to_string(c));
    return names;
}

inline int GroupOfForestName(const std::string& name)
{
    return std::stoi(name.substr(7, 2));
}
