-- Pixel shaders of tangent-space bump lighting, in assembler: diffuse N.L and a specular term
-- whose exponent is reached by repeated squaring. Samplers: s0 diffuse, s1 bump, s2 light map.
-- Constants: c0 LightMaterialDiffuse, c1 LightMaterialSpecular. With the light map also the
-- tuning a material group shares, each 0 where no tuning value reaches the material and 0 leaving
-- the plain lighting: c3 (BumpFactor: extra relief, SpecularPower and SpecularFactor: a second,
-- broader highlight), c4 (LightmapThreshold, LightmapRange: the light passes fade out where the
-- light map is darker than the threshold, over the range, so that its baked shadows hold).
function BumpPS(specularPower, lightMap)
    local code = {
        "ps_2_0",
        "def c2, 2, -1, 0, 1",
        "dcl t0.xy", "dcl t1.xy", "dcl t2.xyz", "dcl t3.xyz", "dcl v0",
        "dcl_2d s0", "dcl_2d s1",
    }
    if lightMap then
        table.insert(code, 3, "def c5, 0.0001, 0, 0, 0")
        table.insert(code, 4, "def c6, 0.33333333, 0.33333333, 0.33333333, 0")
        table.insert(code, "dcl t4.xy")
        table.insert(code, "dcl_2d s2")
    end
    table.insert(code, "texld r0, t0, s0")
    table.insert(code, "texld r1, t1, s1")
    table.insert(code, "mad r1.xyz, r1, c2.x, c2.y")
    if lightMap then
        table.insert(code, "mad r1.xy, r1, c3.x, r1")
    end
    table.insert(code, "nrm r2.xyz, r1")
    table.insert(code, "nrm r3.xyz, t2")
    table.insert(code, "nrm r4.xyz, t3")
    table.insert(code, "add r4.xyz, r4, r3")
    table.insert(code, "nrm r5.xyz, r4")
    table.insert(code, "dp3_sat r6.x, r2, r3")
    table.insert(code, "dp3_sat r6.y, r2, r5")
    if lightMap then
        table.insert(code, "max r9.x, r6.y, c5.x")
        table.insert(code, "pow r9.x, r9.x, c3.y")
        table.insert(code, "mul r9.x, r9.x, c3.z")
    end
    local squarings = 0
    local power = math.max(specularPower or 0, 1)
    while 2 ^ (squarings + 1) <= power do
        squarings = squarings + 1
    end
    for _ = 1, squarings do
        table.insert(code, "mul r6.y, r6.y, r6.y")
    end
    if lightMap then
        table.insert(code, "add r6.y, r6.y, r9.x")
    end
    table.insert(code, "mul r7.xyz, r0, c0")
    table.insert(code, "mul r7.xyz, r7, r6.x")
    table.insert(code, "mad r7.xyz, c1, r6.y, r7")
    table.insert(code, "mul r7.xyz, r7, v0")
    if lightMap then
        table.insert(code, "texld r8, t4, s2")
        table.insert(code, "mul r7.xyz, r7, r8")
        table.insert(code, "add r7.xyz, r7, r7")
        table.insert(code, "dp3 r10.x, r8, c6")
        table.insert(code, "sub r10.x, r10.x, c4.x")
        table.insert(code, "max r10.y, c4.y, c5.x")
        table.insert(code, "rcp r10.y, r10.y")
        table.insert(code, "mul_sat r10.x, r10.x, r10.y")
        table.insert(code, "mul r7.xyz, r7, r10.x")
    end
    table.insert(code, "mov r7.w, r0.w")
    table.insert(code, "mov oC0, r7")
    return '<PixelShader><Code><![CDATA[\n' .. table.concat(code, "\n") .. '\n]]></Code></PixelShader>'
end
