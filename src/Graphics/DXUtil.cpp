/*
 * Draws a texture over a screen rectangle given in pixels, using vertices that are already
 * transformed, so no matrix takes part. DrawTexturedRect sends six vertices straight from the
 * stack and brackets its state changes with PushStates and PopStates. DrwaRect fills a pooled quad
 * that lives across calls and does not bracket its changes. In both, static tables hold the
 * texture stage setup, and the vertex structs have to match their FVF codes.
 */
#include "Graphics/DXUtil.h"

#include "Graphics/PooledQuad.h"
#include "Graphics/StateManager.h"
#include "Graphics/StateTable.h"

namespace
{
// The field order is fixed by kColouredFvf: position with rhw, then diffuse colour, then one
// texture coordinate pair. A reordered field would be read as something else.
struct CColouredVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
const DWORD kColouredFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct CPlainVertex
{
    float x, y, z, rhw;
    float u, v;
};
const DWORD kPlainFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Texture colour over the target, greyed toward 0x7F by the scaled alpha (modulate-2x blending).
const CStageStateRow kGreyFadeStages[] = {
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR}, {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_TEXCOORDINDEX, 0},         {1, D3DTSS_COLORARG1, D3DTA_CURRENT},
    {1, D3DTSS_COLORARG2, D3DTA_TFACTOR}, {1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA},
    {2, D3DTSS_COLOROP, D3DTOP_DISABLE},  {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

// Texture colour as it is, its alpha scaled.
const CStageStateRow kPlainStages[] = {
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {0, D3DTSS_TEXCOORDINDEX, 0},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

// Texture colour and alpha pass through unscaled; neither the diffuse colour nor the texture
// factor is used.
const CStageStateRow kCopyStages[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},   {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_TEXCOORDINDEX, 0},           {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},    {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

// With culling off, the winding of the quad's triangles does not matter.
const CRenderStateRow kCopyRenderStates[] = {
    {D3DRS_ALPHATESTENABLE, FALSE},      {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_CULLMODE, D3DCULL_NONE},      {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},         {D3DRS_FOGENABLE, FALSE},
    {D3DRS_COLORVERTEX, FALSE},          {D3DRS_AMBIENT, 0xFFFFFFFF},
};
} // namespace

void DXUtil::DrawTexturedRect(IDirect3DDevice9* device, float left, float top, float right, float bottom,
                              IDirect3DTexture9* texture, uint32_t alpha, D3DBLEND sourceBlend,
                              D3DBLEND destinationBlend, bool blendEnable, D3DCOLOR colour)
{
    // Pixel centres: the texels map one to one onto the target's pixels.
    const float l = left - 0.5f, t = top - 0.5f, r = right - 0.5f, b = bottom - 0.5f;
    // Two triangles, both clockwise on screen. The cull mode is not set here, and Direct3D 9's
    // default removes counter-clockwise ones.
    const CColouredVertex vertices[6] = {
        {l, t, 0, 1, colour, 0, 0}, {r, t, 0, 1, colour, 1, 0}, {r, b, 0, 1, colour, 1, 1},
        {l, t, 0, 1, colour, 0, 0}, {r, b, 0, 1, colour, 1, 1}, {l, b, 0, 1, colour, 0, 1},
    };
    // This blend pair computes source x target + target x source, twice their product. At alpha 0
    // stage 1 outputs the grey 0x7F, and 2 x 127 / 255 is about 0.996, so the target keeps its
    // colour. The vertex colour counts only in this case, since kPlainStages never reads it.
    const bool greyFade = sourceBlend == D3DBLEND_DESTCOLOR && destinationBlend == D3DBLEND_SRCCOLOR;
    // The texture factor carries alpha in its top byte, so alpha has to stay within 0 to 255: 256
    // would be shifted out and act as 0.
    const CRenderStateRow renderStates[] = {
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_DEPTHBIAS, 0},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, static_cast<DWORD>(blendEnable)},
        {D3DRS_SRCBLEND, static_cast<DWORD>(sourceBlend)},
        {D3DRS_DESTBLEND, static_cast<DWORD>(destinationBlend)},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_TEXTUREFACTOR, (alpha << 24) + (greyFade ? 0x7F7F7Fu : 0u)},
    };

    CStateManager* states = CStateManager::Instance();
    states->PushStates();
    // Clamping keeps filtering at the rectangle's edges from mixing in texels of the opposite
    // side.
    states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    SetRenderStates(*states, renderStates);
    if (greyFade)
        SetStageStates(*states, kGreyFadeStages);
    else
        SetStageStates(*states, kPlainStages);
    device->SetTexture(0, texture);
    device->SetFVF(kColouredFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    states->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(CColouredVertex));
    states->PopStates();
}

void DXUtil::DrwaRect(IDirect3DDevice9* device, int32_t width, int32_t height, IDirect3DTexture9* texture)
{
    if (!device)
        return;
    CStateManager* states = CStateManager::Instance();
    // Constructed on the first call that has a device, then reused by later calls.
    static CPooledQuad quad("DXUtil::DrwaRect", kPlainFvf, true);
    CPlainVertex* vertices = static_cast<CPlainVertex*>(quad.LockVertices());
    if (!vertices)
        return;
    // The half-pixel shift lines texels up with pixel centres: a width of 800 spans -0.5 to 799.5.
    const float right = width - 0.5f, bottom = height - 0.5f;
    // Corners go top left, top right, bottom left, bottom right, not round the edge as in
    // DrawTexturedRect.
    vertices[0] = {-0.5f, -0.5f, 0, 1, 0, 0};
    vertices[1] = {right, -0.5f, 0, 1, 1, 0};
    vertices[2] = {-0.5f, bottom, 0, 1, 0, 1};
    vertices[3] = {right, bottom, 0, 1, 1, 1};

    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    SetStageStates(*states, kCopyStages);
    SetRenderStates(*states, kCopyRenderStates);
    quad.Draw(device);
}
