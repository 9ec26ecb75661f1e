// Small shaders assembled on the test's device, for passes built by hand.
#pragma once

#include <d3d9.h>
#include <d3dx9shader.h>
#include <wrl/client.h>

#include <string>

using Microsoft::WRL::ComPtr;

// Turns short shader assembly text into Direct3D 9 objects for a test to bind. Each shader helper
// assembles its source and hands the byte code to the device, and the declaration helper describes
// the position that the vertex shader reads. Results of the calls are not reported: a failed step
// shows as an empty pointer.
inline ComPtr<ID3DXBuffer> AssembleCode(const std::string& code)
{
    ComPtr<ID3DXBuffer> buffer;
    D3DXAssembleShader(code.data(), UINT(code.size()), nullptr, nullptr, 0, &buffer, nullptr);
    return buffer;
}

// "ps_2_0" writing the constant register to the colour output.
inline ComPtr<IDirect3DPixelShader9> ConstantPixelShader(IDirect3DDevice9* device, int reg)
{
    // A reg of 3 gives "mov oC0, c3"; ps_2_0 has registers c0 to c31.
    ComPtr<ID3DXBuffer> code = AssembleCode("ps_2_0\nmov oC0, c" + std::to_string(reg) + "\n");
    ComPtr<IDirect3DPixelShader9> shader;
    if (code)
        device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    return shader;
}

inline ComPtr<IDirect3DVertexShader9> PassThroughVertexShader(IDirect3DDevice9* device)
{
    ComPtr<ID3DXBuffer> code = AssembleCode("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    ComPtr<IDirect3DVertexShader9> shader;
    if (code)
        device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    return shader;
}

inline ComPtr<IDirect3DVertexDeclaration9> PositionDeclaration(IDirect3DDevice9* device)
{
    // Three floats in stream 0; Direct3D fills the missing w with 1.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    device->CreateVertexDeclaration(elements, &declaration);
    return declaration;
}
