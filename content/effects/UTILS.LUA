-- Fog for pixel shaders: FogParams x the mode (0 none, 1 exponential, 2 squared exponential,
-- 3 linear), y the density, z the linear scale, w the end distance; FogColor the colour.
-- Modes are chosen with step and lerp, so the text compiles for every profile.
function FogFunctions()
    return [[
float GetFogFactor(float distance)
{
    float scaled = distance * FogParams.y;
    float exponential = exp(-scaled);
    float squared = exp(-scaled * scaled);
    float linearFog = saturate((FogParams.w - distance) * FogParams.z);
    float mode = FogParams.x;
    float factor = 1;
    factor = lerp(factor, exponential, step(0.5, mode) * step(mode, 1.5));
    factor = lerp(factor, squared, step(1.5, mode) * step(mode, 2.5));
    factor = lerp(factor, linearFog, step(2.5, mode));
    return factor;
}
float3 ApplyFog(float3 colour, float distance)
{
    return lerp(FogColor.rgb, colour, GetFogFactor(distance));
}
]]
end
