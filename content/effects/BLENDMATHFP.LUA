-- Blend modes of the diffuse mix for pixel shaders. Branches are written with step and lerp:
-- 2_0 profiles refuse "if".
function BlendingModesPS()
    return [[
float3 sRGBToLinear(float3 c) { return pow(max(c, 0.0001), 2.2); }
float3 LinearTosRGB(float3 c) { return pow(max(c, 0.0001), 1.0 / 2.2); }
float BlendLuminance(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
float3 BlendMultiply(float3 base, float3 blend) { return base * blend; }
float3 BlendOverlay(float3 base, float3 blend)
{
    return lerp(2 * base * blend, 1 - 2 * (1 - base) * (1 - blend), step(0.5, base));
}
float3 BlendAdd(float3 base, float3 blend) { return min(base + blend, 1); }
float3 BlendColor(float3 base, float3 blend)
{
    return saturate(blend * (BlendLuminance(base) / max(BlendLuminance(blend), 0.0001)));
}
float3 BlendScreen(float3 base, float3 blend) { return 1 - (1 - base) * (1 - blend); }
]]
end

local functions = { "BlendMultiply", "BlendOverlay", "BlendAdd", "BlendColor", "BlendScreen" }

function LayerBlend(colour, mixType)
    local name = functions[mixType]
    if name == nil then
        return nil
    end
    return string.format("%s.rgb = %s(%s.rgb, MaterialDiffuse.rgb);\n", colour, name, colour)
end
