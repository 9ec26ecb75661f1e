-- Fog for pixel shaders: FogParams x the mode (0 none, 1 exponential, 2 squared exponential,
-- 3 linear), y the density, z the linear scale, w the end distance; FogColor the colour.
-- Modes are chosen with step and lerp, so the text compiles for every profile.
function FogFunctions()
    return [[
float GetFogFactor(float distance)
{
    float scaled = max(distance, 0) * FogParams.y;
    float mode = FogParams.x;
    float exponential = exp(-min(scaled, 80));
    float squared = exp(-min(scaled * scaled, 80));
    float linearFog = saturate((FogParams.w - distance) * FogParams.z);
    float isExponential = step(0.5, mode) * step(mode, 1.5);
    float isSquared = step(1.5, mode) * step(mode, 2.5);
    float isLinear = step(2.5, mode);
    float none = 1 - isExponential - isSquared - isLinear;
    return saturate(none + isExponential * exponential + isSquared * squared + isLinear * linearFog);
}
float3 ApplyFog(float3 colour, float distance)
{
    return lerp(FogColor.rgb, colour, GetFogFactor(distance));
}
]]
end
