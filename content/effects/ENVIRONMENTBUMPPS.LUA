-- Pixel shader of environment bump mapping in assembler: the bump normal goes to world space
-- through the interpolated frame and the eye vector is reflected about it into the cube.
-- Samplers: s0 diffuse, s1 bump, s2 environment cube.
function EnvironmentBumpPS()
    local code = {
        "ps_2_0",
        "def c0, 2, -1, 0, 1",
        "dcl t0.xy", "dcl t1.xyz", "dcl t2.xyz", "dcl t3.xyz", "dcl t4.xyz", "dcl v0",
        "dcl_2d s0", "dcl_2d s1", "dcl_cube s2",
        "texld r0, t0, s0",
        "texld r1, t0, s1",
        "mad r1.xyz, r1, c0.x, c0.y",
        "mul r2.xyz, t2, r1.x",
        "mad r2.xyz, t3, r1.y, r2",
        "mad r2.xyz, t4, r1.z, r2",
        "nrm r3.xyz, r2",
        "nrm r4.xyz, t1",
        "dp3 r5.x, r3, r4",
        "add r5.x, r5.x, r5.x",
        "mad r6.xyz, r3, r5.x, -r4",
        "texld r7, r6, s2",
        "lrp r8.xyz, v0.w, r7, r0",
        "mov r8.w, r0.w",
        "mov oC0, r8",
    }
    return '<PixelShader><Code><![CDATA[\n' .. table.concat(code, "\n") .. '\n]]></Code></PixelShader>'
end
