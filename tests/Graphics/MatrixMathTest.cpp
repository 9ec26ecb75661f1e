// The inline matrix product and transpose against D3DXMatrixMultiply and D3DXMatrixTranspose of
// the real library: the same bits for every element, over matrices of the kinds the frame
// multiplies (rotations, scalings, translations, projections) and over random ones of
// wide-ranging magnitudes and both signs.
#include "Graphics/MatrixMath.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Each element is a fraction between -1 and 1 scaled by a power of two from 2^-20 to 2^20. The
// four terms that a product adds can thus differ widely in size, so a different order of additions
// shows in the last bits.
D3DXMATRIX Random(std::mt19937& random)
{
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    D3DXMATRIX matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = std::ldexp(mantissa(random), exponent(random));
    return matrix;
}

std::vector<D3DXMATRIX> SceneKinds()
{
    D3DXMATRIX rotation, scaling, translation, projection, view, turned;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -1.1f, 2.7f);
    D3DXMatrixScaling(&scaling, 0.01f, 3.5f, -2.0f);
    D3DXMatrixTranslation(&translation, 1234.5f, -0.001f, 77.25f);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1.25f, 0.5f, 5000.0f);
    const D3DXVECTOR3 eye(10, 20, -30), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&turned, &axis, 0.7f);
    // The position in this list is the number a failure message prints: in "kinds 0 x 3", 0 is the
    // rotation and 3 the projection.
    return {rotation, scaling, translation, projection, view, turned};
}

bool SameBits(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    // Stricter than comparing floats: 0.0f and -0.0f count as different, and a NaN equals itself
    // when its bits match.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Only a is transposed; the loop over the kinds puts each kind in that place.
void ExpectSameBits(const D3DXMATRIX& a, const D3DXMATRIX& b, const std::string& what)
{
    D3DXMATRIX product, transposed;
    D3DXMatrixMultiply(&product, &a, &b);
    D3DXMatrixTranspose(&transposed, &a);
    EXPECT_TRUE(SameBits(product, MatrixProduct(a, b))) << what;
    EXPECT_TRUE(SameBits(transposed, MatrixTransposed(a))) << what;
}
} // namespace

TEST(MatrixMathTest, GivesTheLibrarysBitsForTheScenesKindsOfMatrix)
{
    const std::vector<D3DXMATRIX> kinds = SceneKinds();
    // Both orders of each pair are tried, 36 products in all, as a x b differs from b x a.
    for (size_t i = 0; i < kinds.size(); ++i)
        for (size_t j = 0; j < kinds.size(); ++j)
            ExpectSameBits(kinds[i], kinds[j], "kinds " + std::to_string(i) + " x " + std::to_string(j));
}

TEST(MatrixMathTest, GivesTheLibrarysBitsForRandomMatrices)
{
    std::mt19937 random(20261228);
    for (int i = 0; i < 2000; ++i)
    {
        const D3DXMATRIX a = Random(random), b = Random(random);
        ExpectSameBits(a, b, "random pair " + std::to_string(i));
    }
}
