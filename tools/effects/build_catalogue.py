#!/usr/bin/env python3
"""Writes the renderer's built-in effect files into content/effects.

The catalogue shares its building blocks (texture stages, fixed-function passes, vertex and pixel
shader elements) so that each effect states only what makes it different. Run it after editing;
the written files are the content that the resources carry.
"""
import pathlib
import sys

OUT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "content" / "effects")


def stage(map_name, colour, alpha=("SelectArg2", "Texture", "Current"), coord=None, flags=None, extra=""):
    """One texture stage reading the map with the material's coordinate set, transform and addressing."""
    op, arg1, arg2 = colour
    aop, aarg1, aarg2 = alpha
    coord = coord or f"Variable:{map_name}TexCoordIndex"
    flags = flags or f"Variable:{map_name}TransformFlags"
    return (f'<Stage><Texture Value="Variable:{map_name}"/>'
            f'<TextureStageState State="ColorOp" Value="{op}"/>'
            f'<TextureStageState State="ColorArg1" Value="{arg1}"/>'
            f'<TextureStageState State="ColorArg2" Value="{arg2}"/>'
            f'<TextureStageState State="AlphaOp" Value="{aop}"/>'
            f'<TextureStageState State="AlphaArg1" Value="{aarg1}"/>'
            f'<TextureStageState State="AlphaArg2" Value="{aarg2}"/>'
            f'<TextureStageState State="TexCoordIndex" Value="{coord}"/>'
            f'<TextureStageState State="TextureTransformFlags" Value="{flags}"/>'
            f'<SamplerState State="AddressU" Value="Variable:{map_name}AddressU"/>'
            f'<SamplerState State="AddressV" Value="Variable:{map_name}AddressV"/>'
            '<SamplerState State="MinFilter" Value="Linear"/><SamplerState State="MagFilter" Value="Linear"/>'
            f'<SamplerState State="MipFilter" Value="Linear"/>{extra}</Stage>\n')


def end_stage():
    return '<Stage><TextureStageState State="ColorOp" Value="Disable"/><TextureStageState State="AlphaOp" Value="Disable"/></Stage>\n'


def transforms(maps):
    return "".join(f'<Transform State="Texture{i}" Value="Variable:{m}TransformMatrix"/>' for i, m in enumerate(maps) if m) + "\n"


# Depth writes are the drawn object's own state (the sky writes none): opaque passes leave them.
LIT = '<RenderState State="Lighting" Value="True"/><RenderState State="TextureFactor" Value="Variable:TextureFactor"/>\n'
BLEND = ('<RenderState State="AlphaBlendEnable" Value="True"/><RenderState State="SrcBlend" Value="SrcAlpha"/>'
         '<RenderState State="DestBlend" Value="InvSrcAlpha"/><RenderState State="AlphaTestEnable" Value="True"/>'
         '<RenderState State="AlphaFunc" Value="Greater"/>\n')
OPAQUE = '<RenderState State="AlphaBlendEnable" Value="False"/>\n'
ADDITIVE = ('<RenderState State="AlphaBlendEnable" Value="True"/><RenderState State="SrcBlend" Value="One"/>'
            '<RenderState State="DestBlend" Value="One"/>\n')

DIFFUSE = ("Modulate", "Texture", "Diffuse")
LIGHT = ("Modulate2X", "Texture", "Current")
ADD = ("Add", "Texture", "Current")
KEEP = ("SelectArg2", "Texture", "Current")
TAKE_ALPHA = ("Modulate", "Texture", "Current")
MASKED = ("BlendCurrentAlpha", "Texture", "Current")
ENV_ALPHA = ("SelectArg1", "Texture", "Current")


def ff_pass(stages, maps, states=OPAQUE):
    """A fixed-function pass: stages in order, their transforms, lighting and blending states."""
    return "<Pass>\n" + LIT + states + "".join(stages) + end_stage() + transforms(maps) + "</Pass>\n"


def technique(name, *passes):
    return f"<Technique><Name>{name}</Name>\n" + "".join(passes) + "</Technique>\n"


def tuned_constant(kind, name, params, register=None):
    """A shader constant whose components ParamX.. tie to tuning values (prefix + parameter name).
    A component no tuning value reaches stays 0, so each effect reads 0 as "untuned"."""
    at = f' Register="{register}"' if register is not None else ""
    attributes = "".join(f' Param{c}="{p}"' for c, p in zip("XYZW", params))
    return f'<{kind}ShaderConstant{at} Type="Float4" Value="Variable:{name}"{attributes}/>'


# The surface tuning a material group shares (berries, mushrooms, rocks).
SURFACE = ("Surface", ("BumpFactor", "SpecularPower", "SpecularFactor"))
SHEEN = ("Sheen", ("SpecularPower", "SpecularFactor"))
LIGHTMAP_SHAPING = ("LightmapShaping", ("LightmapThreshold", "LightmapRange"))


def pixel_shader(constants, body, profile="ps_2_0"):
    """An HLSL pixel shader over fixed-function vertices: stage i gives TEXCOORDi and sampler i."""
    consts = "".join(f'<PixelShaderConstant Type="Float4" Value="Variable:{c}"/>' for c in constants)
    return (consts + f'<PixelShader><Code Type="HLSL" Profile="{profile}"><![CDATA[\n{body}\n]]></Code></PixelShader>\n')


def ps_pass(stage_maps, body, constants=(), states=OPAQUE, colours=None):
    """Stages bind the maps and their coordinates; the pixel shader combines them."""
    stages = "".join(stage(m, colours[i] if colours else DIFFUSE) for i, m in enumerate(stage_maps))
    return ("<Pass>\n" + LIT + states + stages + transforms(stage_maps) + pixel_shader(constants, body)
            + "</Pass>\n")


def effect(resource, name, maps, techniques, description):
    condition = "".join(f"<Texture>{m}</Texture>" for m in maps)
    text = (f'<?xml version="1.0"?>\n<Effect>\n<Name>{name}</Name>\n<Description>{description}</Description>\n'
            f"<Condition>{condition}</Condition>\n" + "".join(techniques) + "</Effect>\n")
    (OUT / resource).write_bytes(text.replace("\n", "\r\n").encode())


# -------------------------------------------------------------------------------------------
# Plain combinations of maps

def ff(maps_and_ops, states=OPAQUE):
    return ff_pass([stage(m, c, a) for m, c, a in maps_and_ops], [m for m, _, _ in maps_and_ops], states)


D = ("Diffuse", DIFFUSE, ("Modulate", "Texture", "Diffuse"))
L = ("Light", LIGHT, KEEP)
A = ("Alpha", KEEP, TAKE_ALPHA)
E = ("Environment", ADD, KEEP)
EA = ("EnvironmentAlpha", KEEP, ENV_ALPHA)
EM = ("Environment", MASKED, KEEP)
P = ("Projection", ("Modulate", "Texture", "Current"), KEEP)
PD = ("Projection", DIFFUSE, KEEP)

PS_HEADER = "float4 main(float4 colour : COLOR0"


def ps_body(inputs, expression):
    args = "".join(f", {t} {n} : TEXCOORD{i}" for i, (t, n) in enumerate(inputs))
    return PS_HEADER + args + ") : COLOR\n{\n" + expression + "\n}"


def write_plain():
    effect("DIFFUSE.XML", "BasicDiffuse", ["Diffuse"], [technique("Simple", ff([D]))], "Diffuse map times the lit colour")
    effect("DIFFUSEALPHA.XML", "BasicDiffuseAlpha", ["Diffuse", "Alpha"], [technique("Simple", ff([D, A], BLEND))],
           "Diffuse map with an alpha map, blended")
    effect("DIFFUSELIGHT.XML", "BasicDiffuseLight", ["Diffuse", "Light"], [technique("First", ff([D, L]))],
           "Diffuse map times twice the light map")
    effect("DIFFUSEALPHALIGHT.XML", "BasicDiffuseAlphaLight", ["Diffuse", "Light", "Alpha"],
           [technique("First", ff([D, L, A], BLEND)), technique("Without lightmap", ff([D, A], BLEND))],
           "Light-mapped diffuse with alpha; without the light map on small devices")
    effect("ENVIRONMENT.XML", "BasicEnvironment", ["Environment"],
           [technique("First", ff([("Environment", ("SelectArg1", "Texture", "Current"), KEEP)]))],
           "Reflection of the environment alone")
    effect("DIFFUSEENVIRONMENT.XML", "BasicDiffuseEnvironment", ["Diffuse", "Environment"],
           [technique("First", ff([D, E]))], "Diffuse map plus the reflection")
    effect("DIFFUSELIGHTENVIRONMENT.XML", "BasicDiffuseLightEnvironment", ["Diffuse", "Light", "Environment"],
           [technique("First", ff([D, L, E]))], "Light-mapped diffuse plus the reflection")
    def masked_reflection(extra_input, extra_line):
        """The diffuse map with the cube reflection where the mask's alpha says, then one more factor."""
        inputs = [("float2", "diffuseUv"), ("float2", "maskUv"), ("float3", "reflection")] + extra_input
        return ps_body(inputs,
                       "    float4 diffuse = tex2D(Diffuse, diffuseUv) * colour;\n"
                       "    float mask = tex2D(EnvironmentAlpha, maskUv).a;\n"
                       "    float4 result = diffuse;\n"
                       "    result.rgb = lerp(diffuse.rgb, texCUBE(Environment, reflection).rgb, mask);\n"
                       + extra_line + "    return result;")

    effect("DIFFUSEENVIRONMENTALPHA.XML", "BasicDiffuseEnvironmentAlpha", ["Diffuse", "Environment", "EnvironmentAlpha"],
           [technique("First", ps_pass(["Diffuse", "EnvironmentAlpha", "Environment"], masked_reflection([], ""))),
            technique("Second", ff([D, EA, EM]))], "Reflection masked by the environment alpha map")
    effect("DIFFUSELIGHTENVIRONMENTALPHA.XML", "BasicDiffuseLightEnvironmentAlpha",
           ["Diffuse", "Environment", "EnvironmentAlpha", "Light"],
           [technique("First", ps_pass(["Diffuse", "EnvironmentAlpha", "Environment", "Light"],
                                       masked_reflection([("float2", "lightUv")],
                                                         "    result.rgb *= tex2D(Light, lightUv).rgb * 2;\n"))),
            technique("Second", ff([D, EA, EM, L]))], "Light-mapped diffuse with a masked reflection")
    effect("DIFFUSEPROJECTIONENVIRONMENTALPHA.XML", "BasicDiffuseProjectionEnvironmentAlpha",
           ["Diffuse", "Environment", "EnvironmentAlpha", "Projection"],
           [technique("First", ps_pass(["Diffuse", "EnvironmentAlpha", "Environment", "Projection"],
                                       masked_reflection([("float4", "projectionUv")],
                                                         "    result.rgb *= tex2Dproj(Projection, projectionUv).rgb;\n"))),
            technique("Second", ff([D, EA, EM, P]))], "Projected texture over a masked reflection")
    effect("PROJECTION.XML", "BasicProjection", ["Projection"], [technique("First", ff([PD]))],
           "A projected texture alone")
    effect("DIFFUSEPROJECTION.XML", "BasicDiffuseProjection", ["Diffuse", "Projection"], [technique("First", ff([D, P]))],
           "Diffuse map times a projected texture")
    effect("ALPHAPROJECTION.XML", "BasicAlphaProjection", ["Alpha", "Projection"],
           [technique("First", ff([PD, A], BLEND))], "Projected texture cut out by the alpha map")
    light_projection = ps_body([("float2", "diffuseUv"), ("float2", "lightUv"), ("float4", "projectionUv")],
                               "    float4 result = tex2D(Diffuse, diffuseUv) * colour;\n"
                               "    result.rgb *= tex2D(Light, lightUv).rgb * 2 * tex2Dproj(Projection, projectionUv).rgb;\n"
                               "    return result;")
    effect("DIFFUSELIGHTPROJECTION.XML", "BasicDiffuseLightProjection", ["Diffuse", "Light", "Projection"],
           [technique("First", ps_pass(["Diffuse", "Light", "Projection"], light_projection)),
            technique("Second", ff([D, L, P]))], "Light-mapped diffuse times a projected texture")
    effect("DIFFUSEBUMPPROJECTION.XML", "BasicDiffuseBumpProjection", ["Diffuse", "Bump", "Projection"],
           [technique("First", ff([D, ("Bump", ("Modulate2X", "Texture", "Current"), KEEP), P]))],
           "Diffuse with the bump map's shading and a projected texture")
    effect("EMPTY.XML", "BasicEmpty", [],
           [technique("Simple", "<Pass>\n" + LIT + OPAQUE +
                      '<Stage><Texture Value="0"/><TextureStageState State="ColorOp" Value="SelectArg1"/>'
                      '<TextureStageState State="ColorArg1" Value="Diffuse"/>'
                      '<TextureStageState State="AlphaOp" Value="SelectArg1"/>'
                      '<TextureStageState State="AlphaArg1" Value="Diffuse"/></Stage>\n' + end_stage() + "</Pass>\n")],
           "The lit material colour, no texture")


# -------------------------------------------------------------------------------------------
# Bump mapping

def bump_light_pass(lua_vs, lua_ps, stages, tuned=False):
    return ("<Pass>\n" + ADDITIVE + '<RenderState State="Lighting" Value="False"/><RenderState State="FogEnable" Value="False"/>\n'
            + "".join(stages) + vertex_bump_constants() + lua_vs + pixel_bump_constants(tuned) + lua_ps + "</Pass>\n")


def vertex_bump_constants():
    return ('<VertexShaderConstant Register="0" Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>'
            '<VertexShaderConstant Register="4" Type="Matrix" Value="Variable:InverseWorldMatrix"/>'
            '<VertexShaderConstant Register="8" Type="Float4" Value="Variable:LightPosition"/>'
            '<VertexShaderConstant Register="9" Type="Float4" Value="Variable:LightRangeValues"/>'
            '<VertexShaderConstant Register="10" Type="Float4" Value="Variable:EyePosition"/>\n')


def pixel_bump_constants(tuned=False):
    """The light's colours; tuned, also the surface tuning in c3 and c4 (BumpPS with the light map)."""
    tuning = tuned_constant("Pixel", *SURFACE, 3) + tuned_constant("Pixel", *LIGHTMAP_SHAPING, 4) if tuned else ""
    return ('<PixelShaderConstant Register="0" Type="Float4" Value="Variable:LightMaterialDiffuse"/>'
            '<PixelShaderConstant Register="1" Type="Float4" Value="Variable:LightMaterialSpecular"/>' + tuning + "\n")


def sampler_stage(map_name):
    return (f'<Stage><Texture Value="Variable:{map_name}"/><SamplerState State="AddressU" Value="Variable:{map_name}AddressU"/>'
            f'<SamplerState State="AddressV" Value="Variable:{map_name}AddressV"/>'
            '<SamplerState State="MinFilter" Value="Linear"/><SamplerState State="MagFilter" Value="Linear"/>'
            '<SamplerState State="MipFilter" Value="Linear"/></Stage>\n')


def lua(code):
    return f"<lua>{code}</lua>\n"


def write_bump():
    omni_vs = lua('require("BumpVS") print(BumpVS(Variable.DiffuseTexCoordIndex, Variable.BumpTexCoordIndex, -1))')
    omni_ps = lua('require("BumpPS") print(BumpPS(16, false))')
    effect("DIFFUSEBUMP.XML", "BasicDiffuseBumpOmni", ["Diffuse", "Bump"],
           [technique("OmniPass", bump_light_pass(omni_vs, omni_ps, [sampler_stage("Diffuse"), sampler_stage("Bump")])),
            technique("Diffuse", ff([D]))], "Tangent-space bump lighting, one pass per light")
    light_vs = lua('require("BumpVS") print(BumpVS(Variable.DiffuseTexCoordIndex, Variable.BumpTexCoordIndex, Variable.LightTexCoordIndex))')
    light_ps = lua('require("BumpPS") print(BumpPS(16, true))')
    bumped_reflection = ps_body([("float2", "bumpUv"), ("float3", "reflection")],
                                "    float3 offset = tex2D(Bump, bumpUv).rgb * 2 - 1;\n"
                                "    float4 result = texCUBE(Environment, reflection + offset * 0.25);\n"
                                "    result.a = colour.a;\n"
                                "    return result;")
    effect("BUMPENVIRONMENT.XML", "EnvironmentBump", ["Bump", "Environment"],
           [technique("First", ps_pass(["Bump", "Environment"], bumped_reflection))],
           "Reflection of the environment, offset by the bump map")
    effect("DIFFUSEBUMPLIGHT.XML", "BasicDiffuseBumpLightmapOmni", ["Diffuse", "Bump", "Light"],
           [technique("OmniPass", bump_light_pass(light_vs, light_ps,
                                                  [sampler_stage("Diffuse"), sampler_stage("Bump"), sampler_stage("Light")],
                                                  tuned=True)),
            technique("DiffuseLightmap", ff([D, L]))], "Light-mapped tangent-space bump lighting, one pass per light")
    # The same shaders written out, for the effect without Lua.
    static_vs, static_ps = STATIC_BUMP_VS, STATIC_BUMP_PS
    effect("DIFFUSEBUMPSPECULAR.XML", "BasicDiffuseBumpSpecularOmni", ["Diffuse", "Bump", "EnvironmentAlpha"],
           [technique("OmniPass", bump_light_pass(static_vs, static_ps, [sampler_stage("Diffuse"), sampler_stage("Bump")])),
            technique("Diffuse", ff([D]))], "Tangent-space bump lighting with a sharper highlight, one pass per light")

    env_vs_constants = ('<VertexShaderConstant Register="0" Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>'
                        '<VertexShaderConstant Register="4" Type="Matrix" Value="Variable:WorldMatrix"/>'
                        '<VertexShaderConstant Register="8" Type="Float4" Value="Variable:EyePosition"/>\n')

    def env_bump_pass(fresnel, extra_stages=(), extra_ps=""):
        return ("<Pass>\n" + LIT + OPAQUE + sampler_stage("Diffuse") + sampler_stage("Bump") + sampler_stage("Environment")
                + "".join(extra_stages) + env_vs_constants
                + lua(f'require("EnvironmentBumpVS") print(EnvironmentBumpVS({fresnel}))')
                + lua('require("EnvironmentBumpPS") print(EnvironmentBumpPS())') + extra_ps + "</Pass>\n")

    effect("DIFFUSEENVIRONMENTBUMP.XML", "BasicDiffuseEnvironmentBump", ["Bump", "Environment", "Diffuse"],
           [technique("ComplexTechnique", env_bump_pass("false"))], "Reflection through the bump map's normals")
    effect("DIFFUSEENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseEnvironmentBumpFrensel", ["Bump", "Environment", "Diffuse"],
           [technique("First", env_bump_pass("true"))], "Bumped reflection weighted by a Fresnel term")
    effect("DIFFUSELIGHTENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightEnvironmentBumpFrensel",
           ["Bump", "Environment", "Diffuse", "Light"],
           [technique("First", env_bump_pass("true") + ff_pass([stage("Light", ("Modulate2X", "Texture", "Current"), KEEP)], ["Light"],
                                                            '<RenderState State="AlphaBlendEnable" Value="True"/>'
                                                            '<RenderState State="SrcBlend" Value="DestColor"/>'
                                                            '<RenderState State="DestBlend" Value="Zero"/>\n'))],
           "Bumped Fresnel reflection, then the light map multiplied over it")
    effect("DIFFUSEENVIRONMENTSPECULARBUMP.XML", "BasicDiffuseEnvironmentSpecularBump",
           ["Bump", "Environment", "Specular", "Diffuse"],
           [technique("First", env_bump_pass("false") + ff_pass([stage("Specular", ("SelectArg1", "Texture", "Current"), KEEP)], ["Specular"], ADDITIVE))],
           "Bumped reflection plus a specular cube")
    for resource, name, mod in (("DIFFUSEENVIRONMENTSPECULARBUMPALPHA.XML", "BasicDiffuseEnvironmentSpecularBumpAlpha", ADD),
                                ("DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML", "BasicDiffuseEnvironmentSpecularBumpAlphaMod",
                                 ("Modulate2X", "Texture", "Current"))):
        effect(resource, name, ["Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"],
               [technique("ComplexTechnique", ff([D, ("Bump", ("Modulate2X", "Texture", "Current"), KEEP), EA, EM, ("Specular", mod, KEEP)]))],
               "Diffuse, bump shading, masked reflection and a specular cube")
    effect("DIFFUSELIGHTSPECULARENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightSpecularEnvironmentBumpFrensel",
           ["Bump", "Environment", "Diffuse", "Light", "Specular"],
           [technique("Pixel shader 1.4", ps14_pass(["Diffuse", "Bump", "Light", "Environment"],
                                                   PS14_BUMP_REFLECTION.replace("def c0, 0.25, 0.25, 0.25, 0", LUA_REFLECTION_SCALE))),
            technique("Pixel shader 1.1", ps11_pass(["Bump", "Environment", "Diffuse", "Light"], PS11_BUMP_REFLECTION)),
            technique("Without shaders", ff([D, L, E, ("Specular", ADD, KEEP)]))],
           "Light-mapped diffuse with bumped reflection and a specular cube")
    effect("DIFFUSESPECBUMP.XML", "BasicDiffuseSpecBump", ["Diffuse", "Bump", "Specular"],
           [technique("Bump14", ps14_pass(["Diffuse", "Bump", "Diffuse", "Specular"], PS14_BUMP_SPECULAR)),
            technique("Bump11", ps11_pass(["Bump", "Specular", "Diffuse"], PS11_BUMP_SPECULAR)),
            technique("NoBump", ff([D, ("Specular", ADD, KEEP)])),
            technique("NoCubeTex", ff([D]))], "Diffuse with a specular cube looked up through the bump map")
    effect("DIFFUSEREFRACTIONBUMP.XML", "BasicDiffuseRefractionBump", ["Bump", "Projection", "Diffuse", "Environment"],
           [technique("Bump14", ps14_pass(["Projection", "Bump", "Diffuse"], PS14_REFRACTION)),
            technique("Bump11", ps11_pass(["Bump", "Projection", "Diffuse"], PS11_REFRACTION)),
            technique("NoBump", ff([D, P])),
            technique("NoCubeTex", ff([D])),
            technique("Wrecking", ff([D, E]))], "What lies behind, refracted by the bump map")


def ps14_pass(stage_maps, code):
    return ("<Pass>\n" + LIT + OPAQUE + "".join(stage(m, DIFFUSE) for m in stage_maps) + transforms(stage_maps)
            + f"<PixelShader><Code><![CDATA[\n{code}\n]]></Code></PixelShader>\n</Pass>\n")


ps11_pass = ps14_pass

# Stage 0 diffuse, 1 bump, 2 light map, 3 environment cube: the bump offsets the reflection.
PS14_BUMP_REFLECTION = """ps_1_4
def c0, 0.25, 0.25, 0.25, 0
texld r1, t1
texcrd r3.xyz, t3
mad r3.xyz, r1_bx2, c0, r3
phase
texld r0, t0
texld r2, t2
texld r3, r3
mul r0.rgb, r0, r2_x2
mad r0.rgb, r3, c0.x, r0"""
# Stage 0 bump, 1 environment cube, 2 diffuse, 3 light map.
PS11_BUMP_REFLECTION = """ps_1_1
def c0, 0.25, 0.25, 0.25, 0
tex t0
tex t1
tex t2
tex t3
mul r0, t2, t3_x2
mad r0.rgb, t1, c0, r0"""
# Stage 0 diffuse, 1 bump, 3 specular cube.
PS14_BUMP_SPECULAR = """ps_1_4
def c0, 0.25, 0.25, 0.25, 0.5
texld r1, t1
texcrd r3.xyz, t3
mad r3.xyz, r1_bx2, c0, r3
phase
texld r0, t0
texld r3, r3
mad r0.rgb, r3, c0.w, r0"""
# Stage 0 bump, 1 specular cube, 2 diffuse.
PS11_BUMP_SPECULAR = """ps_1_1
def c0, 0.5, 0.5, 0.5, 0
tex t0
tex t1
tex t2
mul r1, t1, t0.b
mad r0.rgb, r1, c0, t2
+mov r0.a, t2.a"""
# Stage 0 projection (what lies behind), 1 bump, 2 diffuse.
PS14_REFRACTION = """ps_1_4
def c0, 0.05, 0.05, 0, 0
texld r1, t1
texcrd r4.xyz, t0
mad r4.xy, r1_bx2, c0, r4
phase
texld r0, r4
texld r2, t2
mul r0.rgb, r0, r2"""
# Stage 0 bump offsets stage 1's lookup of the projection; stage 2 diffuse.
PS11_REFRACTION = """ps_1_1
tex t0
texbem t1, t0
tex t2
mul r0, t1, t2"""




# BumpVS(0, 0, -1) and BumpPS(32, false) of the Lua modules, written out for the effect that
# carries no Lua.
STATIC_BUMP_VS = (
    '<VertexShader><Declaration><Stream><Register Type="Float3" Number="0" Semantics="Position"/>'
    '<Register Type="Float3" Number="1" Semantics="Normal"/><Register Type="Float2" Number="2" Semantics="TexCoord"/>'
    '</Stream><Stream><Register Type="Float4" Number="10" Semantics="Tangent"/>'
    '<Register Type="Float4" Number="11" Semantics="Binormal"/></Stream></Declaration><Code><![CDATA[\n'
    + "\n".join(["vs_2_0", "dcl_position v0", "dcl_normal v1", "dcl_texcoord0 v2", "dcl_tangent v10",
                 "dcl_binormal v11", "def c11, 1, 0, 0, 0", "m4x4 oPos, v0, c0", "mov oT0.xy, v2", "mov oT1.xy, v2",
                 "mov r1, c8", "mov r1.w, c11.x", "m4x4 r0, r1, c4", "sub r2.xyz, r0, v0", "dp3 oT2.x, v10, r2",
                 "dp3 oT2.y, v11, r2", "dp3 oT2.z, v1, r2", "mov r1, c10", "mov r1.w, c11.x", "m4x4 r0, r1, c4",
                 "sub r5.xyz, r0, v0", "dp3 oT3.x, v10, r5", "dp3 oT3.y, v11, r5", "dp3 oT3.z, v1, r5",
                 "dp3 r3.x, r2, r2", "rsq r3.y, r3.x", "mul r3.z, r3.x, r3.y", "mad r4.x, c9.y, r3.z, c9.x",
                 "mad r4.x, c9.z, r3.x, r4.x", "max r4.x, r4.x, c11.x", "rcp r4.x, r4.x", "mov oD0, r4.x"])
    + "\n]]></Code></VertexShader>\n")
STATIC_BUMP_PS = (
    "<PixelShader><Code><![CDATA[\n"
    + "\n".join(["ps_2_0", "def c2, 2, -1, 0, 1", "dcl t0.xy", "dcl t1.xy", "dcl t2.xyz", "dcl t3.xyz", "dcl v0",
                 "dcl_2d s0", "dcl_2d s1", "texld r0, t0, s0", "texld r1, t1, s1", "mad r1.xyz, r1, c2.x, c2.y",
                 "nrm r2.xyz, r1", "nrm r3.xyz, t2", "nrm r4.xyz, t3", "add r4.xyz, r4, r3", "nrm r5.xyz, r4",
                 "dp3_sat r6.x, r2, r3", "dp3_sat r6.y, r2, r5"] + ["mul r6.y, r6.y, r6.y"] * 5
                + ["mul r7.xyz, r0, c0", "mul r7.xyz, r7, r6.x", "mad r7.xyz, c1, r6.y, r7", "mul r7.xyz, r7, v0",
                   "mov r7.w, r0.w", "mov oC0, r7"])
    + "\n]]></Code></PixelShader>\n")
# The reflection's strength follows the material's specular power.
LUA_REFLECTION_SCALE = ('<lua>local s = 0.25 + math.min(Variable.SpecularPow, 64) / 256 '
                        'print(string.format("def c0, %.3f, %.3f, %.3f, 0", s, s, s))</lua>')


if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    write_plain()
    write_bump()
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    import build_meta_effects
    build_meta_effects.write(sys.modules[__name__])
