// Effect variables: the kind rule, vector arrays with their capacity, and copies.
#include "Effects/EffectVariable.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using Write = std::function<void(EffectVariable&)>;

const Write kDword = [](EffectVariable& v) { v.SetDword(7); };
const Write kVector = [](EffectVariable& v) { v.SetVector(1, 2, 3, 4); };
// Scales by 2 so that _11 reads 2, which tells it apart from the identity's 1.
const Write kMatrix = [](EffectVariable& v)
{
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    v.SetMatrix(scale);
};
// The address holds no real texture, so this works only as long as the variable stores the pointer
// without calling through it.
const Write kTexture = [](EffectVariable& v)
{ v.SetTexture(reinterpret_cast<IDirect3DBaseTexture9*>(0x10)); };
// A null array of zero vectors is enough to set the kind.
const Write kVectorArray = [](EffectVariable& v) { v.SetVectorArray(nullptr, 0); };
const Write kMatrixArray = [](EffectVariable& v) { v.DeclareMatrixArray(); };

// Returns what was logged after the mark, which is the log's length taken earlier. The log must
// not shrink in between, as substr throws when the mark lies past the end.
std::string LogSince(size_t mark)
{
    return g_MainLog.GetText().substr(mark);
}
} // namespace

TEST(EffectVariable, FirstTypedWriteFixesTheKind)
{
    struct Case
    {
        std::vector<Write> writes;
        EffectVariableKind kind;
        uint32_t dword;
        float x;
        bool scaled; // the matrix is the scaling one, else the identity
        bool hasTexture;
    };
    // The first typed write wins and later ones of another kind are dropped: after kVector then
    // kDword, x is 1 and the dword is still 0. Switching to an array kind changes only the kind,
    // so a dword of 7 written before it can still be read.
    const Case cases[] = {
        {{}, TVUndefined, 0, 0, false, false},
        {{kVector, kDword}, TVVector, 0, 1, false, false},
        {{kDword, kVector, kMatrix, kTexture}, TVDWORD, 7, 0, false, false},
        {{kMatrix, kDword}, TVMatrix, 0, 0, true, false},
        {{kTexture, kVector}, TVTexture, 0, 0, false, true},
        // Arrays take their kind outright, whatever came before.
        {{kDword, kVectorArray}, TVVectorArray, 7, 0, false, false},
        {{kVector, kMatrixArray}, TVMatrixArray, 0, 1, false, false},
        {{kVectorArray, kDword}, TVVectorArray, 0, 0, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EffectVariable variable("V", "E");
        for (const Write& write : cases[i].writes)
            write(variable);
        EXPECT_EQ(variable.GetKind(), cases[i].kind) << "case " << i;
        EXPECT_EQ(variable.GetDword(), cases[i].dword) << "case " << i;
        EXPECT_EQ(variable.GetVector().x, cases[i].x) << "case " << i;
        EXPECT_EQ(variable.GetMatrix()._11, cases[i].scaled ? 2.0f : 1.0f) << "case " << i;
        EXPECT_EQ(variable.GetTexture() != nullptr, cases[i].hasTexture) << "case " << i;
    }
}

TEST(EffectVariable, VectorArrayIsClippedToItsCapacity)
{
    D3DXVECTOR4 values[10];
    EffectVariable variable("LightPosition", "Omni");
    // The capacity is set first because SetVectorArray clips against it: 10 vectors offered
    // against 6 gives a count of 6 and one logged error.
    variable.SetCapacity(6);

    size_t mark = g_MainLog.GetText().size();
    EXPECT_EQ(variable.SetVectorArray(values, 10), 6u);
    EXPECT_NE(
        LogSince(mark).find("Error: constant float4 vector array too big (10 > 6) [Omni: LightPosition]\n"),
        std::string::npos);
    EXPECT_EQ(variable.GetVectorCount(), 6u);
    // Compares addresses: the variable points at the caller's array and holds no copy, so the
    // array must stay alive while it is used.
    EXPECT_EQ(variable.GetVectorArray(), values);

    // The mark is taken again so that the error above isn't counted. Exactly 6 vectors still fit,
    // and 0 is accepted too, both without a log entry.
    mark = g_MainLog.GetText().size();
    EXPECT_EQ(variable.SetVectorArray(values, 6), 6u);
    EXPECT_EQ(variable.SetVectorArray(values, 0), 0u);
    EXPECT_EQ(LogSince(mark), "");
    EXPECT_EQ(variable.GetKind(), TVVectorArray);
}

TEST(EffectVariable, AssignSharesTheCallersArrayButNotLaterWrites)
{
    D3DXVECTOR4 values[2] = {D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(2, 2, 2, 2)};
    EffectVariable source("A", "E");
    source.SetCapacity(2);
    source.SetVectorArray(values, 2);
    EffectVariable copy;
    copy.Assign(source);
    // Assigning a variable to itself must leave its array, names and capacity intact, which the
    // checks below confirm.
    copy.Assign(copy);

    // Changes the caller's array after the copy was made. The copy sees the 5 because both
    // variables point at the same vectors.
    values[1].x = 5;
    EXPECT_EQ(copy.GetVectorArray()[1].x, 5);
    EXPECT_EQ(copy.GetName(), "A");
    EXPECT_EQ(copy.GetEffectName(), "E");
    EXPECT_EQ(copy.GetCapacity(), 2u);

    EffectVariable vector("B", "E");
    vector.SetVector(1, 2, 3, 4);
    EffectVariable vectorCopy;
    vectorCopy.Assign(vector);
    // A single vector is held by value, so overwriting it in the copy leaves the source at 1, 2,
    // 3, 4.
    vectorCopy.SetVector(9, 9, 9, 9);
    EXPECT_EQ(vector.GetVector(), D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(vectorCopy.GetKind(), TVVector);
}
