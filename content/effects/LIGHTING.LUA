-- Lighting fragments for HLSL: colour spaces and Cook-Torrance terms, and a point-light loop
-- over the literal count numLights (the compiler unrolls only literal counts).
function LightingUtils()
    return [[
float3 SRGBToLinear(float3 c) { return pow(max(c, 0.0001), 2.2); }
float3 LinearToSRGB(float3 c) { return pow(max(c, 0.0001), 1.0 / 2.2); }
float Luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
float3 ToneMapReinhard(float3 c) { return c / (1 + c); }
float DistributionGGX(float3 n, float3 h, float roughness)
{
    float a = roughness * roughness;
    float a2 = a * a;
    float nh = saturate(dot(n, h));
    float d = nh * nh * (a2 - 1) + 1;
    return a2 / max(3.14159265 * d * d, 0.0001);
}
float GeometrySchlickGGX(float nv, float roughness)
{
    float k = (roughness + 1) * (roughness + 1) / 8;
    return nv / (nv * (1 - k) + k);
}
float GeometrySmith(float3 n, float3 v, float3 l, float roughness)
{
    return GeometrySchlickGGX(saturate(dot(n, v)), roughness) * GeometrySchlickGGX(saturate(dot(n, l)), roughness);
}
float3 FresnelSchlick(float cosTheta, float3 f0)
{
    return f0 + (1 - f0) * pow(1 - saturate(cosTheta), 5);
}
]]
end

function SimpleLighting()
    return ""
end

function PBRFunctions()
    local count = numLights or 8
    return string.format([[
float3 PointLights(float3 worldPosition, float3 normal)
{
    float3 total = 0;
    for (int i = 0; i < %d; i++)
    {
        float3 toLight = LightPosition[i].xyz - worldPosition;
        float distance = length(toLight);
        float attenuation = 1 / max(dot(LightRangeValues[i].xyz, float3(1, distance, distance * distance)), 0.0001);
        total += LightMaterialDiffuse[i].rgb * saturate(dot(normal, toLight / max(distance, 0.0001))) * attenuation;
    }
    float3 toEye = EyePosition.xyz - worldPosition;
    return total * step(0, dot(toEye, toEye));
}
]], count)
end

function PrintAllLightingFunctions()
    print(LightingUtils())
    print(SimpleLighting())
    print(PBRFunctions())
end
