-- Vertex shader of environment bump mapping in assembler: the world-space eye vector and the
-- tangent frame go to the pixel shader, which reflects through the bumped normal. With the
-- Fresnel flag, oD0.a carries (1 - N.V)^4 for the blend. Constants: c0-c3
-- WorldViewProjectionMatrix, c4-c7 WorldMatrix, c8 EyePosition.
function EnvironmentBumpVS(fresnel)
    local code = {
        "vs_2_0",
        "dcl_position v0", "dcl_normal v1", "dcl_texcoord0 v2", "dcl_tangent v10", "dcl_binormal v11",
        "def c11, 1, 0, 0, 0",
        "m4x4 oPos, v0, c0",
        "mov oT0.xy, v2",
        "m4x4 r0, v0, c4",
        "sub r1.xyz, c8, r0",
        "mov oT1.xyz, r1",
        "m3x3 r2.xyz, v10, c4",
        "mov oT2.xyz, r2",
        "m3x3 r3.xyz, v11, c4",
        "mov oT3.xyz, r3",
        "m3x3 r4.xyz, v1, c4",
        "mov oT4.xyz, r4",
        "mov oD0, c11.x",
    }
    if fresnel then
        table.insert(code, "dp3 r5.x, r1, r1")
        table.insert(code, "rsq r5.x, r5.x")
        table.insert(code, "mul r1.xyz, r1, r5.x")
        table.insert(code, "dp3 r6.x, r4, r4")
        table.insert(code, "rsq r6.x, r6.x")
        table.insert(code, "mul r4.xyz, r4, r6.x")
        table.insert(code, "dp3 r5.y, r1, r4")
        table.insert(code, "max r5.y, r5.y, c11.y")
        table.insert(code, "sub r5.y, c11.x, r5.y")
        table.insert(code, "mul r5.y, r5.y, r5.y")
        table.insert(code, "mul r5.y, r5.y, r5.y")
        table.insert(code, "mov oD0.w, r5.y")
    end
    local registers = '<Register Type="Float3" Number="0" Semantics="Position"/>'
        .. '<Register Type="Float3" Number="1" Semantics="Normal"/>'
        .. '<Register Type="Float2" Number="2" Semantics="TexCoord"/>'
    return '<VertexShader><Declaration><Stream>' .. registers .. '</Stream><Stream>'
        .. '<Register Type="Float4" Number="10" Semantics="Tangent"/>'
        .. '<Register Type="Float4" Number="11" Semantics="Binormal"/>'
        .. '</Stream></Declaration><Code><![CDATA[\n' .. table.concat(code, "\n")
        .. '\n]]></Code></VertexShader>'
end
