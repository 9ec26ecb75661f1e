-- Vertex shaders of tangent-space bump lighting, in assembler. Tangent and binormal come in
-- stream 1, so no handedness sign is computed. Constants: c0-c3 WorldViewProjectionMatrix,
-- c4-c7 InverseWorldMatrix, c8 LightPosition, c9 LightRangeValues, c10 EyePosition.
function VSRegister(typeName, number, semantics)
    return string.format('<Register Type="%s" Number="%d" Semantics="%s"/>', typeName, number, semantics)
end

function BumpVS(diffuseIndex, bumpIndex, lightIndex)
    local largest = math.max(diffuseIndex, bumpIndex, lightIndex)
    local registers = { VSRegister("Float3", 0, "Position"), VSRegister("Float3", 1, "Normal") }
    for index = 0, largest do
        table.insert(registers, VSRegister("Float2", 2 + index, "TexCoord"))
    end
    local code = {
        "vs_2_0",
        "dcl_position v0", "dcl_normal v1",
    }
    for index = 0, largest do
        table.insert(code, string.format("dcl_texcoord%d v%d", index, 2 + index))
    end
    table.insert(code, "dcl_tangent v10")
    table.insert(code, "dcl_binormal v11")
    table.insert(code, "def c11, 1, 0, 0, 0")
    table.insert(code, "m4x4 oPos, v0, c0")
    table.insert(code, string.format("mov oT0.xy, v%d", 2 + diffuseIndex))
    table.insert(code, string.format("mov oT1.xy, v%d", 2 + bumpIndex))
    -- The light in object space, then in tangent space.
    table.insert(code, "mov r1, c8")
    table.insert(code, "mov r1.w, c11.x")
    table.insert(code, "m4x4 r0, r1, c4")
    table.insert(code, "sub r2.xyz, r0, v0")
    table.insert(code, "dp3 oT2.x, v10, r2")
    table.insert(code, "dp3 oT2.y, v11, r2")
    table.insert(code, "dp3 oT2.z, v1, r2")
    -- The eye in tangent space, for the half vector.
    table.insert(code, "mov r1, c10")
    table.insert(code, "mov r1.w, c11.x")
    table.insert(code, "m4x4 r0, r1, c4")
    table.insert(code, "sub r5.xyz, r0, v0")
    table.insert(code, "dp3 oT3.x, v10, r5")
    table.insert(code, "dp3 oT3.y, v11, r5")
    table.insert(code, "dp3 oT3.z, v1, r5")
    -- Attenuation 1 / (a0 + a1 d + a2 d^2).
    table.insert(code, "dp3 r3.x, r2, r2")
    table.insert(code, "rsq r3.y, r3.x")
    table.insert(code, "mul r3.z, r3.x, r3.y")
    table.insert(code, "mad r4.x, c9.y, r3.z, c9.x")
    table.insert(code, "mad r4.x, c9.z, r3.x, r4.x")
    table.insert(code, "max r4.x, r4.x, c11.x")
    table.insert(code, "rcp r4.x, r4.x")
    table.insert(code, "mov oD0, r4.x")
    if lightIndex >= 0 then
        table.insert(code, string.format("mov oT4.xy, v%d", 2 + lightIndex))
    end
    return table.concat({
        '<VertexShader><Declaration><Stream>', table.concat(registers),
        '</Stream><Stream>', VSRegister("Float4", 10, "Tangent"), VSRegister("Float4", 11, "Binormal"),
        '</Stream></Declaration><Code><![CDATA[\n', table.concat(code, "\n"), '\n]]></Code></VertexShader>'
    })
end
