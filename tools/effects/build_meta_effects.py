"""The catalogue's shader effects over vs_3_0 and ps_3_0: the diffuse mixes, the scene's own
versions, the multimaterial, the leaves, the sun rays, the fireflies and the water depth.
Lua blocks pick coordinate sets and write the blend of the material's mix mode."""

POS_NORMAL = ('<Register Type="Float3" Number="0" Semantics="Position"/>'
              '<Register Type="Float3" Number="1" Semantics="Normal"/>')


def texcoords(count, first=2):
    return "".join(f'<Register Type="Float2" Number="{first + i}" Semantics="TexCoord"/>' for i in range(count))


COLOUR = '<Register Type="Color" Number="9" Semantics="Color"/>'


def vs_constants(names, kinds=None):
    kinds = kinds or {}
    return "".join(f'<VertexShaderConstant Type="{kinds.get(n, "Matrix" if n.endswith("Matrix") else "Float4")}" '
                   f'Value="Variable:{n}"/>' for n in names) + "\n"


def ps_constants(names):
    return "".join(f'<PixelShaderConstant Type="Float4" Value="Variable:{n}"/>' for n in names) + "\n"


def vertex_shader(registers, code):
    return (f"<VertexShader><Declaration><Stream>{registers}</Stream></Declaration>\n"
            f'<Code Type="HLSL" Profile="vs_3_0"><![CDATA[\n{code}\n]]></Code></VertexShader>\n')


def pixel_shader(code):
    return f'<PixelShader><Code Type="HLSL" Profile="ps_3_0"><![CDATA[\n{code}\n]]></Code></PixelShader>\n'


# Mesh vertices: position, normal and two coordinate sets; the fog distance goes along.
# Varyings go in whole float4 registers: the device links a scalar or float2 varying to the
# pixel shader unreliably.
MIX_VS = """struct Output
{
    float4 position : POSITION;
    float4 uv : TEXCOORD0;
    float4 normalAndFog : TEXCOORD1;
};
Output main(float4 position : POSITION, float3 normal : NORMAL, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1)
{
    Output output;
    output.position = mul(position, WorldViewProjectionMatrix);
    output.uv = float4(uv0, uv1);
    output.normalAndFog.xyz = normalize(mul(normal, (float3x3)WorldMatrix));
    output.normalAndFog.w = distance(mul(position, WorldMatrix).xyz, EyePosition.xyz);
    return output;
}"""

MIX_INPUT = """struct Input
{
    float4 uv : TEXCOORD0;
    float4 normalAndFog : TEXCOORD1;
};"""

LIBRARIES = '<lua>require("BlendMathFP") require("Utils") print(BlendingModesPS()) print(FogFunctions())</lua>'


def uv(map_name):
    return f'<lua>print(Variable.{map_name}TexCoordIndex == 1 and "input.uv.zw" or "input.uv.xy")</lua>'


def mix(colour):
    return f'<lua>print(LayerBlend({colour}, Variable.MatDiffMixType) or "")</lua>'


def mix_pass(b, maps, body, states="", vs_names=("WorldViewProjectionMatrix", "WorldMatrix", "EyePosition"),
             ps_names=("MaterialDiffuse", "FogParams", "FogColor"), coordinate_sets=2, tuned=()):
    stages = "".join(b.sampler_stage(m) for m in maps)
    code = LIBRARIES + "\n" + MIX_INPUT + "\nfloat4 main(Input input) : COLOR\n{\n" + body + "\n}"
    tuning = "".join(b.tuned_constant("Pixel", name, params) for name, params in tuned)
    return ("<Pass>\n" + '<RenderState State="Lighting" Value="False"/>'
            + (states or b.OPAQUE) + stages + vs_constants(vs_names)
            + vertex_shader(POS_NORMAL + texcoords(coordinate_sets), MIX_VS) + ps_constants(ps_names).rstrip("\n")
            + tuning + "\n" + pixel_shader(code) + "</Pass>\n")


def linear_diffuse(name, map_name):
    return (f"    float4 {name} = tex2D({map_name}, {uv(map_name)});\n"
            f"    {name}.rgb = sRGBToLinear({name}.rgb);\n")


# The group tuning's sheen: a highlight of the light map's colour where the light map is brighter
# than LightmapThreshold (fully over LightmapRange), SpecularFactor x the sunlit share to the
# SpecularPower. An untuned material (all 0) gets none.
SHEEN = ("    float sunlit = saturate((dot(light.rgb, 0.33333333) - LightmapShaping.x) / max(LightmapShaping.y, 0.0001));\n"
         "    result.rgb += light.rgb * (0.25 * Sheen.y * pow(max(sunlit, 0.0001), Sheen.x));\n")


def finish(lit=True, sheen=False):
    if sheen:
        light = "    float4 light = tex2D(Light, " + uv("Light") + ");\n    result.rgb *= light.rgb * 2;\n" + SHEEN
    else:
        light = "    result.rgb *= tex2D(Light, " + uv("Light") + ").rgb * 2;\n" if lit else ""
    return (light + "    result.rgb = ApplyFog(result.rgb, input.normalAndFog.w);\n    return result;")


def one_diffuse(lit, extra="", sheen=False):
    return (linear_diffuse("diffuse", "Diffuse") + "    " + mix('"diffuse"') + "\n"
            "    float4 result = diffuse;\n    result.rgb = LinearTosRGB(result.rgb);\n" + extra + finish(lit, sheen))


def two_diffuse(weight, extra=""):
    return (linear_diffuse("diffuse", "Diffuse") + linear_diffuse("diffuse2", "Diffuse2")
            + '    <lua>print(LayerBlend(Variable.MatDiffMixIndex == 1 and "diffuse2" or "diffuse", Variable.MatDiffMixType) or "")</lua>\n'
            f"    float4 result = diffuse;\n    result.rgb = LinearTosRGB(lerp(diffuse.rgb, diffuse2.rgb, {weight}));\n"
            + extra + finish(True))


BUMP_SHADE = ("    float3 bumpNormal = tex2D(Bump, " + uv("Bump") + ").rgb * 2 - 1;\n"
              "    result.rgb *= saturate(bumpNormal.z * 0.5 + 0.5) * 1.5;\n"
              "    result.rgb += tex2D(EnvironmentAlpha, " + uv("EnvironmentAlpha") + ").a * 0.25;\n")


def write(b):
    e, t = b.effect, b.technique
    blend = b.BLEND
    e("MATDIFFMIX_DIFFUSE.XML", "MatDiffMix_Diffuse", ["Diffuse"],
      [t("First", mix_pass(b, ["Diffuse"], one_diffuse(False)))], "Diffuse map mixed with the material colour")
    e("MATDIFFMIX_DIFFUSELIGHT.XML", "MatDiffMix_DiffuseLight", ["Diffuse", "Light"],
      [t("First", mix_pass(b, ["Diffuse", "Light"], one_diffuse(True)))], "Light-mapped diffuse mixed with the material colour")
    alpha = "    result.a *= tex2D(Alpha, " + uv("Alpha") + ").a;\n"
    e("MATDIFFMIX_DIFFUSEALPHALIGHT.XML", "MatDiffMix_DiffuseAlphaLight", ["Diffuse", "Alpha", "Light"],
      [t("First", mix_pass(b, ["Diffuse", "Alpha", "Light"], one_diffuse(True, alpha), blend))],
      "Light-mapped, alpha-cut diffuse mixed with the material colour")
    e("MATDIFFMIX_TWODIFFUSEALPHALIGHT.XML", "MatDiffMix_TwoDiffuseAlphaLight", ["Diffuse", "Diffuse2", "Alpha", "Light"],
      [t("First", mix_pass(b, ["Diffuse", "Diffuse2", "Alpha", "Light"],
                           two_diffuse("tex2D(Alpha, " + uv("Alpha") + ").a")))],
      "Two diffuse maps blended by the alpha map, light-mapped")
    e("MATDIFFMIX_TWODIFFUSELIGHTNORMALZMASK.XML", "MatDiffMix_TwoDiffuseLightNormalZMask", ["Diffuse", "Diffuse2", "Light"],
      [t("ComplexTechnique", mix_pass(b, ["Diffuse", "Diffuse2", "Light"], two_diffuse("saturate(input.normalAndFog.z)")))],
      "The second diffuse map where the normal points up (z)")
    e("DMMATDIFFMIX_DIFFUSE.XML", "DM.MatDiffMix_Diffuse", ["Diffuse"],
      [t("First", mix_pass(b, ["Diffuse"], one_diffuse(False), blend))],
      "The scene's diffuse mix, alpha-tested for the falling leaves")
    e("DMMATDIFFMIX_DIFFUSELIGHT.XML", "DM.MatDiffMix_DiffuseLight", ["Diffuse", "Light"],
      [t("First", mix_pass(b, ["Diffuse", "Light"], one_diffuse(True, sheen=True), tuned=(b.SHEEN, b.LIGHTMAP_SHAPING)))],
      "The scene's light-mapped diffuse mix, with the material groups' sheen")
    e("DMMATDIFFMIX_DD2L.XML", "DM.MatDiffMix_DD2L", ["Diffuse", "Diffuse2", "Light"],
      [t("ComplexTechnique", mix_pass(b, ["Diffuse", "Diffuse2", "Light"], two_diffuse("diffuse2.a")))],
      "The scene's two diffuse maps, the second by its own alpha, light-mapped")
    e("DMMATDIFFMIX_DBLEA.XML", "DM.MatDiffMix_DBLEa", ["Diffuse", "Light", "Bump", "EnvironmentAlpha"],
      [t("First", mix_pass(b, ["Diffuse", "Light", "Bump", "EnvironmentAlpha"], one_diffuse(True, BUMP_SHADE)))],
      "The scene's diffuse mix with bump shading and a gloss mask")
    e("DMMATDIFFMIX_DD2BLEA.XML", "DM.MatDiffMix_DD2BLEa", ["Diffuse", "Diffuse2", "Light", "Bump", "EnvironmentAlpha"],
      [t("ComplexTechnique", mix_pass(b, ["Diffuse", "Diffuse2", "Light", "Bump", "EnvironmentAlpha"],
                                      two_diffuse("diffuse2.a", BUMP_SHADE)))],
      "The scene's two diffuse maps with bump shading and a gloss mask")
    sunray_states = ('<RenderState State="AlphaBlendEnable" Value="True"/><RenderState State="SrcBlend" Value="SrcAlpha"/>'
                     '<RenderState State="DestBlend" Value="One"/><RenderState State="ZWriteEnable" Value="False"/>'
                     '<RenderState State="CullMode" Value="None"/><RenderState State="FogEnable" Value="False"/>\n')
    e("DMMATDIFFMIX_SUNRAY.XML", "DM.MatDiffMix_SunRay", ["Diffuse"],
      [t("First", mix_pass(b, ["Diffuse"], one_diffuse(False, "    result.a *= opacity.x;\n"), sunray_states,
                           ps_names=("MaterialDiffuse", "FogParams", "FogColor", "opacity")))],
      "Sun rays: the diffuse mix, added with the ray's opacity")
    write_multimaterial(b)
    write_leaves(b)
    write_fireflies(b)
    write_water(b)


def write_multimaterial(b):
    vs = """struct Output
{
    float4 position : POSITION;
    float4 uv : TEXCOORD0;
    float4 uv2AndFog : TEXCOORD1;
    float4 colour : TEXCOORD2;
};
Output main(float4 position : POSITION, float3 normal : NORMAL, float4 colour : COLOR0, float2 uv0 : TEXCOORD0,
            float2 uv1 : TEXCOORD1, float2 uv2 : TEXCOORD2)
{
    Output output;
    output.position = mul(position, WorldViewProjectionMatrix);
    output.uv = float4(uv0, uv1);
    output.uv2AndFog = float4(uv2, 0, distance(mul(position, WorldMatrix).xyz, EyePosition.xyz));
    output.colour = colour + 0 * mul(normal, (float3x3)InverseTransposeWorldMatrix).x;
    return output;
}"""
    ps = ('<lua>require("Utils") print(FogFunctions())</lua>\n'
          """float ColourRamp(float value, float min1, float max1, float min2, float max2)
{
    return lerp(min2, max2, (clamp(value, min1, max1) - min1) / max(max1 - min1, 0.0001));
}
float4 main(float4 uv : TEXCOORD0, float4 uv2AndFog : TEXCOORD1, float4 colour : TEXCOORD2) : COLOR
{
    float4 first = tex2D(Diffuse, uv.xy);
    float4 result = lerp(first, tex2D(Diffuse2, uv2AndFog.xy), colour.r) * (tex2D(Light, uv.zw) * 2);
    result.a = first.a;
    result.rgb = ApplyFog(result.rgb, uv2AndFog.w);
    return result;
}""")
    states = ('<RenderState State="AlphaBlendEnable" Value="False"/><RenderState State="SrcBlend" Value="SrcAlpha"/>'
              '<RenderState State="DestBlend" Value="InvSrcAlpha"/><RenderState State="AlphaTestEnable" Value="True"/>'
              '<RenderState State="FogEnable" Value="False"/>\n')
    body = ("<Pass>\n" + states + "".join(b.sampler_stage(m) for m in ("Diffuse", "Diffuse2", "Light"))
            + vs_constants(["WorldViewProjectionMatrix", "WorldMatrix", "InverseTransposeWorldMatrix", "EyePosition"])
            + vertex_shader(POS_NORMAL + COLOUR + texcoords(3), vs)
            + ps_constants(["ColorRamp", "FogParams", "FogColor"]) + pixel_shader(ps) + "</Pass>\n")
    b.effect("DMMULTIMATERIAL_DD2L.XML", "DM.MultiMaterial_DD2L", ["Diffuse", "Diffuse2", "Light"],
             [b.technique("ComplexTechnique", body)], "Two diffuse maps blended by the vertex colour's red, light-mapped")


def write_leaves(b):
    vs = """struct Output
{
    float4 position : POSITION;
    float4 uv : TEXCOORD0;
    float4 fog : TEXCOORD1;
};
Output main(float4 position : POSITION, float3 normal : NORMAL, float4 colour : COLOR0, float2 uv0 : TEXCOORD0,
            float2 uv1 : TEXCOORD1)
{
    Output output;
    float4 wave = sin((frac(position.x * waveDirx + position.y * waveDiry + Time * waveSpeed) - 0.5) * 6.28318530);
    float3 displacement = float3(dot(wave, waveDistortx), dot(wave, waveDistorty), dot(wave, waveDistortz)) * colour.rgb;
    float4 world = mul(position, WorldMatrix);
    output.position = mul(float4(world.xyz + displacement, 1), ViewProjectionMatrix);
    output.uv = float4(uv0, uv1);
    output.fog = distance(EyePosition.xyz, world.xyz);
    return output;
}"""
    ps = (LIBRARIES + "\n"
          """float4 main(float4 uv : TEXCOORD0, float4 fog : TEXCOORD1) : COLOR
{
    float4 diffuse = tex2D(Diffuse, uv.xy);
    diffuse.rgb = sRGBToLinear(diffuse.rgb);
    """ + mix('"diffuse"') + """
    float4 result = diffuse;
    result.rgb = LinearTosRGB(result.rgb) * tex2D(Light, uv.zw).rgb * 2;
    result.rgb = ApplyFog(result.rgb, fog.x);
    return result;
}""")
    names = ["WorldMatrix", "ViewProjectionMatrix", "EyePosition", "Time", "waveDistortx", "waveDistorty",
             "waveDistortz", "waveDirx", "waveDiry", "waveSpeed"]
    body = ("<Pass>\n" + b.OPAQUE + b.sampler_stage("Diffuse") + b.sampler_stage("Light") + vs_constants(names)
            + vertex_shader(POS_NORMAL + COLOUR + texcoords(2), vs)
            + ps_constants(["FogParams", "FogColor", "MaterialDiffuse"]) + pixel_shader(ps) + "</Pass>\n")
    b.effect("VERTEXCOLORLEAVESDL.XML", "VertexColorLeavesDL_MatDiffMix", ["Diffuse", "Light"],
             [b.technique("Leaves", body)], "Leaves that wave by their vertex colour, diffuse mix and light map")


def write_fireflies(b):
    # Wine's compiler keeps every constant and input it reads in a temporary register of its own and
    # reuses few others; past the 32 temporaries of vs_3_0 the device takes the code and draws
    # nothing (the effect reader refuses such code). The six motion noises therefore run as two
    # vector evaluations on the noise's diagonal: r0 to r29 with this text.
    vs = """float3 Mod289Of3(float3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
float3 Permute(float3 x) { return Mod289Of3(((x * 34.0) + 1.0) * x); }
// Three simplex-noise corners at once, each lane one corner's offset (dx, dy) and permuted index.
float3 CornerContributions(float3 permuted, float3 dx, float3 dy)
{
    float3 x = 2.0 * frac(permuted * 0.024390243902439) - 1.0;
    float3 h = abs(x) - 0.5;
    float3 a0 = x - floor(x + 0.5);
    float3 falloff = max(0.5 - (dx * dx + dy * dy), 0.0);
    falloff *= falloff;
    return falloff * falloff * (1.79284291400159 - 0.85373472095314 * (a0 * a0 + h * h)) * (a0 * dx + h * dy);
}
// 2D simplex noise at v.
float Noise(float2 v)
{
    float2 i = floor(v + dot(v, float2(0.366025403784439, 0.366025403784439)));
    float2 x0 = v - i + dot(i, float2(0.211324865405187, 0.211324865405187));
    float right = step(x0.y, x0.x);
    float2 i1 = float2(right, 1.0 - right);
    float2 x1 = x0 + 0.211324865405187 - i1;
    float2 x2 = x0 - 0.577350269189626;
    float2 cell = i - floor(i * (1.0 / 289.0)) * 289.0;
    float3 p = Permute(Permute(cell.y + float3(0.0, i1.y, 1.0)) + cell.x + float3(0.0, i1.x, 1.0));
    return 130.0 * dot(CornerContributions(p, float3(x0.x, x1.x, x2.x), float3(x0.y, x1.y, x2.y)), 1.0);
}
// The same noise at (s, s) for three values of s at once. On the diagonal both coordinates of
// the cell and of the first offset agree and the middle corner is always (1, 0), so each lane
// needs one cell number and one offset: a fraction of the code and registers of three Noise calls.
float3 DiagonalNoise(float3 s)
{
    float3 cell = floor(s * 1.732050807568877);
    float3 a = s - cell * 0.577350269189626;
    cell = Mod289Of3(cell);
    float3 row = Permute(cell) + cell;
    float3 sum = CornerContributions(Permute(row), a, a);
    sum += CornerContributions(Permute(row + 1.0), a - 0.788675134594813, a + 0.211324865405187);
    sum += CornerContributions(Permute(Permute(cell + 1.0) + cell + 1.0), a - 0.577350269189626, a - 0.577350269189626);
    return 130.0 * sum;
}
struct Output
{
    float4 position : POSITION;
    float4 uv : TEXCOORD0;
    float4 colour : TEXCOORD1;
};
Output main(float3 position : POSITION, float2 uv : TEXCOORD0, float2 corner : TEXCOORD1)
{
    Output output;
    // Each value read from a constant holds a register until its last use: the time terms of
    // both noises are taken first, so that Time and BlinkParams free theirs early.
    float4 timing = float4(Time.x * FireflyParams.y, Time.x * BlinkParams.w, BlinkParams.z, 0);
    float3 p = position + DiagonalNoise(timing.x + position * FireflyParams.z + float3(-0.91, 2.32, 7.28)) * Strength.x;
    float3 q = p * FireflyParams.w;
    p += DiagonalNoise(timing.x + q.yzx + float3(-10.83, -38.29, 5.89)) * Strength.y;
    // Products as sums of rows: the compiler miscompiles mul() of a vector built in the shader.
    float4 v = p.x * ViewMatrix[0] + p.y * ViewMatrix[1] + p.z * ViewMatrix[2] + ViewMatrix[3];
    v = float4(v.xy + corner * FireflyParams.x, v.zw);
    output.position = v.x * ProjectionMatrix[0] + v.y * ProjectionMatrix[1] + v.z * ProjectionMatrix[2] + v.w * ProjectionMatrix[3];
    float alpha = Noise(p.xy * timing.z + timing.y) * BlinkParams.x + BlinkParams.y;
    output.colour = float4(Color.rgb, Color.a * alpha);
    output.uv = float4(uv, 0, 0);
    return output;
}"""
    ps = """float4 main(float4 uv : TEXCOORD0, float4 colour : TEXCOORD1) : COLOR
{
    return colour * tex2D(Diffuse, uv.xy);
}"""
    states = ('<RenderState State="ZWriteEnable" Value="False"/><RenderState State="AlphaTestEnable" Value="False"/>'
              '<RenderState State="AlphaBlendEnable" Value="True"/><RenderState State="SrcBlend" Value="SrcAlpha"/>'
              '<RenderState State="DestBlend" Value="One"/><RenderState State="FogEnable" Value="False"/>'
              '<RenderState State="CullMode" Value="None"/>\n')
    stage = ('<Stage><Texture Value="Variable:Diffuse"/><SamplerState State="AddressU" Value="Clamp"/>'
             '<SamplerState State="AddressV" Value="Clamp"/><SamplerState State="MinFilter" Value="Linear"/>'
             '<SamplerState State="MagFilter" Value="Linear"/><SamplerState State="MipFilter" Value="Linear"/></Stage>\n')
    names = ["ViewMatrix", "ProjectionMatrix", "EyePosition", "Time", "FireflyParams", "Strength", "Color", "BlinkParams"]
    registers = ('<Register Type="Float3" Number="0" Semantics="Position"/>'
                 '<Register Type="Float2" Number="1" Semantics="TexCoord"/>'
                 '<Register Type="Float2" Number="2" Semantics="TexCoord"/>')
    body = ("<Pass>\n" + states + stage + vs_constants(names) + vertex_shader(registers, vs) + pixel_shader(ps)
            + "</Pass>\n")
    b.effect("FIREFLIES.XML", "Fireflies", ["Diffuse"], [b.technique("FirefliesTechnique", body)],
             "Glowing camera-facing quads that drift and blink, added to the frame")


def write_water(b):
    # The depth map darkens and tints the water and makes its shallows clear.
    stage = b.stage("Depth", ("Modulate", "Texture", "Diffuse"), ("SelectArg1", "Texture", "Diffuse"))
    body = b.ff_pass([stage], ["Depth"], b.BLEND.replace('Value="True"/><RenderState State="AlphaFunc" Value="Greater"/>',
                                                        'Value="False"/>'))
    b.effect("WATERDEPTH.XML", "WaterDepth", ["Depth"], [b.technique("Depth", body)],
             "Water coloured and made clear by its depth map")
