// The matrix product and transpose of the frame's hot paths (the hierarchy's world matrices, the
// materials' automatic variables), inline: D3DXMatrixMultiply and D3DXMatrixTranspose are a call
// into the library each, made thousands of times a frame. The product sums each element as
// D3DXMatrixMultiply does, row of a times column of b from left to right without fused
// multiply-adds, four columns at a time, so that the two give the same bits. Renderer only (SSE).
#pragma once

#include <d3dx9math.h>
#include <xmmintrin.h>

// a x b.
inline D3DXMATRIX MatrixProduct(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    const __m128 b0 = _mm_loadu_ps(b.m[0]), b1 = _mm_loadu_ps(b.m[1]);
    const __m128 b2 = _mm_loadu_ps(b.m[2]), b3 = _mm_loadu_ps(b.m[3]);
    D3DXMATRIX product;
    for (int row = 0; row < 4; ++row)
    {
        const float* r = a.m[row];
        __m128 sum = _mm_mul_ps(_mm_set1_ps(r[0]), b0);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[1]), b1));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[2]), b2));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[3]), b3));
        _mm_storeu_ps(product.m[row], sum);
    }
    return product;
}

inline D3DXMATRIX MatrixTransposed(const D3DXMATRIX& matrix)
{
    __m128 r0 = _mm_loadu_ps(matrix.m[0]), r1 = _mm_loadu_ps(matrix.m[1]);
    __m128 r2 = _mm_loadu_ps(matrix.m[2]), r3 = _mm_loadu_ps(matrix.m[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    D3DXMATRIX transposed;
    _mm_storeu_ps(transposed.m[0], r0);
    _mm_storeu_ps(transposed.m[1], r1);
    _mm_storeu_ps(transposed.m[2], r2);
    _mm_storeu_ps(transposed.m[3], r3);
    return transposed;
}
