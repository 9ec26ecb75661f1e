// Tangent frames against hand-computed values: continuous and mirrored quads, triangles that share
// a vertex but no edge, a zero normal, the coordinate set the bump map names, an unused vertex,
// coordinates without area, and a copy that shares the vertex data.
#include "GeometryTestSupport.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{
// One vertex's entry of the tangent stream, eight floats: tangent, one, binormal, binormalW. The
// members stand in another order than the stream, so FramesOf fills them by index and a plain
// memcpy into this struct would mix them up.
struct CFrame
{
    D3DXVECTOR3 tangent, binormal;
    float one, binormalW;
};

// Reads the stream back, eight floats a vertex. It relies on m_TangentFrames having been made and
// takes the vertex count as it stands after generation, so the copies made by splitting are
// included.
std::vector<CFrame> FramesOf(Mesh& mesh)
{
    std::vector<CFrame> frames(mesh.m_VertexCount);
    const auto* data = static_cast<const float*>(mesh.m_TangentFrames->Lock(false));
    for (uint32_t v = 0; v < mesh.m_VertexCount; ++v, data += 8)
        frames[v] = CFrame{D3DXVECTOR3(data[0], data[1], data[2]), D3DXVECTOR3(data[4], data[5], data[6]), data[3],
                           data[7]};
    return frames;
}

// A unit square in the z = 0 plane with s = x and t = y, so its tangent is +x and its binormal +y.
// The tests copy it and change one property, which makes any other result traceable to that
// change.
const std::vector<CTestVertex> kQuad = {
    {{0, 0, 0}, {0, 0, 1}, 0, 0}, {{1, 0, 0}, {0, 0, 1}, 1, 0}, {{1, 1, 0}, {0, 0, 1}, 1, 1}, {{0, 1, 0}, {0, 0, 1}, 0, 1}};

class CTangentFrameTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the scene is built on m_Device.
        CGraphicsTest::SetUp();
        m_Scene.reset(new Scene(m_Device.get()));
    }
    void TearDown() override
    {
        // Reverse order of creation: the objects were built against the scene, and the scene on
        // the device, so each goes before what it was built on.
        m_Objects.clear();
        m_Scene.reset();
        CGraphicsTest::TearDown();
    }
    // Builds a one-mesh object, generates its frames and returns the mesh. The object stays in
    // m_Objects until TearDown, and because it is held by pointer, later calls leave earlier
    // references valid.
    Mesh& Generate(const ScenePack::Mesh& record)
    {
        m_Objects.push_back(std::make_unique<GeomObject>(ObjectWith("Framed", {record}, 2), *m_Scene));
        Mesh& mesh = *m_Objects.back()->GetMeshes().at(0);
        mesh.GenerateTangentFrames();
        return mesh;
    }

    std::unique_ptr<Scene> m_Scene;
    std::vector<std::unique_ptr<GeomObject>> m_Objects;
};
} // namespace

TEST_F(CTangentFrameTest, AContinuousQuadSharesItsVertices)
{
    Mesh& mesh = Generate(FramedMesh(kQuad, {0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(4u, mesh.m_VertexCount);
    // Entry v names the input vertex that vertex v was made from, so the identity mapping means
    // nothing was split.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), mesh.m_VertexMapping);
    for (const CFrame& frame : FramesOf(mesh))
    {
        EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 0, 0), frame.tangent, 1e-5f));
        EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 1, 0), frame.binormal, 1e-5f));
        EXPECT_EQ(1.0f, frame.one);
        EXPECT_EQ(1.0f, frame.binormalW);
    }
    // Eight floats of 4 bytes each.
    EXPECT_EQ(32u, mesh.m_TangentFrames->GetElementSize());
    EXPECT_EQ("Framed_mesh00", mesh.m_TangentFrames->GetName());
}

TEST_F(CTangentFrameTest, AMirroredQuadSplitsTheSharedVertices)
{
    std::vector<CTestVertex> mirrored = kQuad;
    // With s = 0, 1, 2 at (0,0), (1,1), (0,1) and t = y, the second triangle has s = 2y - x, so x
    // = 2t - s: x falls by 1 as s grows by 1, giving the tangent (-1, 0, 0).
    mirrored[3].s = 2; // the second triangle's tangent points the other way
    Mesh& mesh = Generate(FramedMesh(mirrored, {0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(6u, mesh.m_VertexCount);
    // Copies are appended after the four input vertices. Sorting them lets the test accept either
    // order of the copies of vertices 0 and 2.
    std::vector<uint32_t> copies(mesh.m_VertexMapping.begin() + 4, mesh.m_VertexMapping.end());
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), copies);
    const uint16_t* indices = mesh.Indices();
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), std::vector<uint16_t>(indices, indices + 3));
    // Corners 3 and 4 are the shared vertices 0 and 2. Corner 5 is vertex 3, which no other
    // triangle uses, so it needs no copy and keeps its index.
    for (int k = 3; k < 5; ++k)
        EXPECT_LE(4u, indices[k]) << "the second triangle uses the copies";
    EXPECT_EQ(3u, indices[5]);
    // Six 16-bit indices make 12 bytes; the buffer that is drawn from has to carry the rewritten
    // indices too.
    EXPECT_EQ(0, memcmp(indices, mesh.m_IndexBuffer->Lock(false), 12)) << "the index range draws them";
    const std::vector<CFrame> frames = FramesOf(mesh);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 0, 0), frames[0].tangent, 1e-5f));
    // Vertex 4 may be the copy of 0 or of 2, but both belong to the mirrored triangle, so the
    // expected tangent is the same.
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(-1, 0, 0), frames[4].tangent, 1e-5f));
    EXPECT_EQ(6u * mesh.m_Stride, mesh.m_VertexData->size());
}

TEST_F(CTangentFrameTest, TrianglesThatShareOnlyAVertexSplitIt)
{
    // Both triangles have s = x, t = y and the same normal, so their frames agree. Only the
    // missing common edge can cause the split, which adds vertex 5 as a copy of vertex 0.
    const std::vector<CTestVertex> bowTie = {{{0, 0, 0}, {0, 0, 1}, 0, 0}, {{1, 0, 0}, {0, 0, 1}, 1, 0},
                                             {{1, 1, 0}, {0, 0, 1}, 1, 1}, {{-1, 0, 0}, {0, 0, 1}, -1, 0},
                                             {{-1, -1, 0}, {0, 0, 1}, -1, -1}};
    Mesh& mesh = Generate(FramedMesh(bowTie, {0, 1, 2, 0, 3, 4}));
    EXPECT_EQ(6u, mesh.m_VertexCount);
    EXPECT_EQ(0u, mesh.m_VertexMapping[5]);
}

TEST_F(CTangentFrameTest, AZeroNormalCountsAsUpAndStaysInTheData)
{
    std::vector<CTestVertex> quad = kQuad;
    quad[1].normal = D3DXVECTOR3(0, 0, 0);
    Mesh& mesh = Generate(FramedMesh(quad, {0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 0, 0), FramesOf(mesh)[1].tangent, 1e-5f));
    D3DXVECTOR3 normal;
    // Skips one whole vertex and then the 12 bytes of position to reach the normal of vertex 1.
    // The tolerance of 0 demands the stored zeros unchanged.
    memcpy(&normal, mesh.m_VertexData->data() + mesh.m_Stride + 12, 12);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 0), normal, 0));
}

TEST_F(CTangentFrameTest, TheBumpMapChoosesTheCoordinateSet)
{
    // Set 0 runs along x, set 1 along y: the tangent tells which set was read.
    std::vector<CTestVertex> quad = kQuad;
    for (CTestVertex& v : quad)
    {
        v.s2 = v.t;
        v.t2 = v.s;
    }
    // The mesh has only sets 0 and 1, so the last case asks for one beyond them and expects the
    // same tangent as set 1.
    struct
    {
        int32_t bumpSet;
        D3DXVECTOR3 tangent;
    } const cases[] = {{0, {1, 0, 0}}, {1, {0, 1, 0}}, {2, {0, 1, 0}}};
    for (const auto& c : cases)
    {
        ScenePack::Material record;
        // A name of its own for each case, since all the materials go into the same scene and the
        // mesh refers to its material by name.
        record.set_name("Bumpy" + std::to_string(c.bumpSet));
        for (ScenePack::Color* colour : {record.mutable_diffuse(), record.mutable_ambient(), record.mutable_specular(),
                                         record.mutable_emissive()})
        {
            colour->set_r(1);
            colour->set_g(1);
            colour->set_b(1);
            colour->set_a(1);
        }
        record.set_power(0);
        record.set_twosided(false);
        ScenePack::TextureMap* bump = record.add_texturemap();
        bump->set_typename_("Bump");
        bump->set_texcoordchannel(c.bumpSet);
        m_Scene->AddMaterial(Material::ConstructFromPack(record, {}, *m_Scene));
        Mesh& mesh = Generate(FramedMesh(quad, {0, 1, 2, 0, 2, 3}, true, record.name()));
        EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2), mesh.m_VertexFormat);
        EXPECT_TRUE(VectorsNear(c.tangent, FramesOf(mesh)[0].tangent, 1e-5f)) << "bump set " << c.bumpSet;
    }
    // A second set asked of a mesh that has one: the first is read, logged.
    ScenePack::Mesh oneSet = FramedMesh(quad, {0, 1, 2, 0, 2, 3}, false, "Bumpy1");
    // Reading set 0 gives +x, where set 1 would have given +y.
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 0, 0), FramesOf(Generate(oneSet))[0].tangent, 1e-5f));
    EXPECT_NE(std::string::npos, NewLogText().find("tangent frames from the first coordinate set"));
}

TEST_F(CTangentFrameTest, ACoordinateSetOfOneFloatHasNoSecondCoordinate)
{
    // The set's one float is s; t is 0, not the next vertex's first float (nor past the last one).
    ScenePack::Mesh narrow = FramedMesh(kQuad, {0, 1, 2, 0, 2, 3});
    // Packs each vertex into 28 bytes, position, normal and one float, to match the format set
    // below; the indices from FramedMesh remain usable as they are.
    std::string bytes;
    for (const CTestVertex& v : kQuad)
    {
        bytes.append(reinterpret_cast<const char*>(&v.position), 12);
        bytes.append(reinterpret_cast<const char*>(&v.normal), 12);
        bytes.append(reinterpret_cast<const char*>(&v.s), 4);
    }
    narrow.set_vertexformat(int32_t(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0)));
    narrow.set_vertices(bytes);
    // The reference is the same quad with two floats and t = 0. Without any extent in t the
    // coordinates have no area, so the expected frames come from a second run instead of fixed
    // values.
    std::vector<CTestVertex> withoutT = kQuad;
    for (CTestVertex& v : withoutT)
        v.t = 0;
    const std::vector<CFrame> expected = FramesOf(Generate(FramedMesh(withoutT, {0, 1, 2, 0, 2, 3})));
    const std::vector<CFrame> frames = FramesOf(Generate(narrow));
    ASSERT_EQ(expected.size(), frames.size());
    for (size_t v = 0; v < frames.size(); ++v)
    {
        EXPECT_TRUE(VectorsNear(expected[v].tangent, frames[v].tangent, 1e-6f)) << v;
        EXPECT_TRUE(VectorsNear(expected[v].binormal, frames[v].binormal, 1e-6f)) << v;
    }
    EXPECT_NE(std::string::npos,
              NewLogText().find("Object Framed[0]: tangent frames from a coordinate set of one float; its t is "
                                "taken as 0\n"));
}

TEST_F(CTangentFrameTest, AFanOfTwelveThousandTrianglesIsFramedAtOnce)
{
    // A flat disc round one centre, its coordinates along x and y: one smoothing group everywhere.
    constexpr int kTriangles = 12000;
    std::vector<CTestVertex> disc = {{{0, 0, 0}, {0, 0, 1}, 0.5f, 0.5f}};
    std::vector<uint16_t> indices;
    for (int i = 0; i < kTriangles; ++i)
    {
        const float angle = 2 * D3DX_PI * float(i) / kTriangles, x = cosf(angle), y = sinf(angle);
        disc.push_back({{x, y, 0}, {0, 0, 1}, 0.5f + 0.5f * x, 0.5f + 0.5f * y});
        // The modulo closes the disc: the last triangle, i = 11999, gets the indices 0, 12000, 1.
        // All 12001 vertices fit 16-bit indices.
        indices.insert(indices.end(), {0, uint16_t(1 + i), uint16_t(1 + (i + 1) % kTriangles)});
    }
    // Generate is not used here, so that the clock covers the frame generation alone and not the
    // building of the object.
    m_Objects.push_back(std::make_unique<GeomObject>(ObjectWith("Disc", {FramedMesh(disc, indices)}, 2), *m_Scene));
    Mesh& mesh = *m_Objects.back()->GetMeshes().at(0);
    const auto start = std::chrono::steady_clock::now();
    mesh.GenerateTangentFrames();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(uint32_t(kTriangles + 1), mesh.m_VertexCount) << "nothing split";
    for (const CFrame& frame : FramesOf(mesh))
    {
        // The rim's thin triangles give their face vectors a little rounding.
        ASSERT_TRUE(VectorsNear(D3DXVECTOR3(1, 0, 0), frame.tangent, 1e-3f));
        ASSERT_TRUE(VectorsNear(D3DXVECTOR3(0, 1, 0), frame.binormal, 1e-3f));
    }
    // All 12000 triangles meet at the centre; comparing them pair by pair there would take about
    // 72 million comparisons.
    EXPECT_GT(1.0, seconds) << "the centre's triangles find their neighbours through the edge index";
    std::printf("Tangent frames of a fan of %d triangles: %.3f s\n", kTriangles, seconds);
}

TEST_F(CTangentFrameTest, AnUnusedVertexGetsTheFallbackFrame)
{
    std::vector<CTestVertex> quad = kQuad;
    // No index refers to this fifth vertex, so no triangle can give it a frame, yet it keeps its
    // place in the stream.
    quad.push_back({{5, 5, 0}, {0, 0, 1}, 0, 0});
    const std::vector<CFrame> frames = FramesOf(Generate(FramedMesh(quad, {0, 1, 2, 0, 2, 3})));
    ASSERT_EQ(5u, frames.size());
    // Vertices with a real frame carry 1 here.
    EXPECT_EQ(0.0f, frames[4].binormalW);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(-1, 0, 0), frames[4].tangent, 1e-6f));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, -1, 0), frames[4].binormal, 1e-6f));
}

TEST_F(CTangentFrameTest, CoordinatesWithoutAreaGiveFiniteFrames)
{
    std::vector<CTestVertex> flat = kQuad;
    // All corners share one coordinate, so every s and t difference is 0 and dividing by the area
    // would yield infinities or NaN. Only finiteness is checked, not a direction.
    for (CTestVertex& v : flat)
        v.s = v.t = 0.5f;
    for (const CFrame& frame : FramesOf(Generate(FramedMesh(flat, {0, 1, 2, 0, 2, 3}))))
        for (float value : {frame.tangent.x, frame.tangent.y, frame.tangent.z, frame.binormal.x, frame.binormal.y,
                            frame.binormal.z})
            EXPECT_TRUE(std::isfinite(value));
}

TEST_F(CTangentFrameTest, ACopySharingTheDataStaysValid)
{
    std::vector<CTestVertex> mirrored = kQuad;
    mirrored[3].s = 2;
    m_Objects.push_back(std::make_unique<GeomObject>(ObjectWith("Source", {FramedMesh(mirrored, {0, 1, 2, 0, 2, 3})}, 2),
                                                     *m_Scene));
    Mesh& source = *m_Objects.back()->GetMeshes()[0];
    // A copy of the bytes, not of the pointer, so that it still shows the input after generation.
    const std::string before = *source.m_VertexData;
    Mesh* copy = new Mesh(source);
    // This mesh is not owned by m_Objects; the reference taken here is given up by the Release at
    // the end.
    copy->AddRef();
    source.GenerateTangentFrames();
    EXPECT_EQ(6u, source.m_VertexCount);
    // The source must put its six vertices in new storage; growing the shared data in place would
    // change the data under a copy that still counts four.
    EXPECT_EQ(4u, copy->m_VertexCount);
    EXPECT_EQ(before, *copy->m_VertexData) << "the copy keeps the data it shared";
    EXPECT_EQ(0, memcmp(before.data(), source.m_VertexData->data(), before.size())) << "the first vertices stay";
    copy->GenerateTangentFrames();
    EXPECT_EQ(source.m_VertexMapping, copy->m_VertexMapping) << "the same splits from the same input";
    EXPECT_EQ(*source.m_VertexData, *copy->m_VertexData);
    copy->Release();
}

TEST_F(CTangentFrameTest, OnlyAFlaggedPassBindsTheTangentStream)
{
    AddMaterialWithTechnique(*m_Scene, "Plain");
    // Built without Generate, which would make the frames itself and hide whether Draw does.
    m_Objects.push_back(std::make_unique<GeomObject>(
        ObjectWith("Drawn", {FramedMesh(kQuad, {0, 1, 2, 0, 2, 3}, false, "Plain")}), *m_Scene));
    Mesh& mesh = *m_Objects.back()->GetMeshes()[0];
    // Drops the calls recorded so far, so that the counts below belong to this one draw.
    m_Device->Forget();
    mesh.Draw(m_Device.get());
    EXPECT_EQ(nullptr, mesh.m_TangentFrames.get()) << "not needed, not made";
    EXPECT_EQ(1u, m_Device->Count("SetStreamSource", 1)) << "stream 1 unbound";

    // A selected technique whose pass reads the tangent input.
    Pass flagged;
    flagged.SetStreamUsage({"Tangent"});
    // The same mesh gets the new material, so frames found after the next draw were made by that
    // draw.
    mesh.m_Material = AddMaterialWithTechnique(*m_Scene, "Bumped", OnePassTechnique(flagged));
    ASSERT_TRUE(mesh.m_Material->EffectHasFlaggedPass());
    m_Device->Forget();
    mesh.Draw(m_Device.get());
    ASSERT_NE(nullptr, mesh.m_TangentFrames.get());
    EXPECT_EQ(1u, m_Device->Count("SetStreamSource", 1));
    EXPECT_EQ(1u, m_Device->Count("SetStreamSource", 2)) << "stream 2 unbound after the frames";
    EXPECT_EQ(1u, m_Device->Count("DrawIndexedPrimitive"));
}
