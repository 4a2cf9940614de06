// The closed-result engine: every result is a closed, oriented, edge-manifold solid whose
// volume matches the exact Boolean of the polyhedral operands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "closed/arrangement.h"
#include "closed/closed_boolean.h"
#include "closed/passes.h"
#include "formats/mesh_file.h"
#include "generator/generators.h"
#include "geometry/mesh_topology.h"
#include "meshio/load.h"
#include "meshio/mesh_data.h"
#include "support/mesh_checks.h"

namespace korvan {
namespace {

constexpr float kFactor = 0.1f;

Solid make(const PrimitiveParameters& p, const Vector4& offset = {}, float factor = kFactor) {
    Solid s;
    EXPECT_TRUE(generateObject(p, factor, s).ok());
    s.translate(offset);
    return s;
}

// Closed, edge-manifold, consistently oriented, no zero-area triangle, and accepted again as
// an operand.
void expectSolid(const Solid& s, const std::string& what) {
    EXPECT_EQ(test::degenerateTriangles(s), 0) << what;
    const MeshTopology t = analyzeTopology(s);
    EXPECT_EQ(t.openEdges, 0) << what;
    EXPECT_EQ(t.nonManifoldEdges, 0) << what;
    EXPECT_EQ(t.orientationFlips, 0) << what;
    EXPECT_GE(t.signedVolume, 0.0) << what;
    EXPECT_EQ(s.loaded, 1) << what;
    if (!s.triangles.empty()) {
        EXPECT_TRUE(checkClosedOperand(s, 1).ok()) << what;
    }
}

Solid run(const Solid& a, const Solid& b, BooleanOp op) {
    Solid out;
    const Status s = closedBoolean(a, b, op, out);
    EXPECT_TRUE(s.ok()) << operationName(op) << ": " << s.message();
    expectSolid(out, std::string(operationName(op)));
    return out;
}

double volume(const Solid& s) {
    return analyzeTopology(s).signedVolume;
}

// A solid from corner lists, turned outward if it came out inside out.
Solid handMade(const std::vector<Vector4>& v, std::vector<int32_t> corners) {
    Solid s = test::makeSolid(v, corners);
    if (volume(s) < 0) {
        for (size_t i = 0; i < corners.size(); i += 3) {
            std::swap(corners[i + 1], corners[i + 2]);
        }
        s = test::makeSolid(v, corners);
    }
    s.computeTriangleData();
    s.loaded = 1;
    return s;
}

// Octahedron with its lowest vertex at `bottom` and half-diagonal r.
Solid octahedron(const Vector4& bottom, float r) {
    const Vector4 c = bottom + Vector4(0, r, 0);
    const std::vector<Vector4> v = {c + Vector4(r, 0, 0), c + Vector4(-r, 0, 0),
                                    c + Vector4(0, r, 0), c + Vector4(0, -r, 0),
                                    c + Vector4(0, 0, r), c + Vector4(0, 0, -r)};
    return handMade(v, {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
}

struct Pair {
    const char* name;
    PrimitiveParameters p1, p2;
    Vector4 offset;
};

// All three operations; vol(A u B) + vol(A n B) = vol(A) + vol(B) and
// vol(A - B) = vol(A) - vol(A n B), on the polyhedral operands, within `tolerance` (by default
// 1e-6 of both volumes). Returns A n B.
Solid identities(const Solid& a, const Solid& b, double tolerance = -1) {
    const double va = volume(a), vb = volume(b);
    const double tol = tolerance >= 0 ? tolerance : 1e-6 * (va + vb);
    const Solid u = run(a, b, BooleanOp::Union);
    Solid i = run(a, b, BooleanOp::Intersection);
    const Solid d = run(a, b, BooleanOp::Difference);
    EXPECT_NEAR(volume(u) + volume(i), va + vb, tol);
    EXPECT_NEAR(volume(d), va - volume(i), tol);
    EXPECT_LE(volume(i), std::min(va, vb) + tol);
    return i;
}

void checkIdentities(const Pair& c, double exactIntersection = -1) {
    SCOPED_TRACE(c.name);
    const Solid a = make(c.p1);
    const Solid b = make(c.p2, c.offset);
    const Solid i = identities(a, b);
    if (exactIntersection >= 0) {
        EXPECT_NEAR(volume(i), exactIntersection, 1e-6 * (volume(a) + volume(b)));
    }
}

TEST(MeshTopology, CountsOpenFlippedAndNonManifoldEdges) {
    const Solid c = make(PrimitiveParameters::cube(2));
    MeshTopology t = analyzeTopology(c);
    EXPECT_EQ(t.openEdges + t.nonManifoldEdges + t.orientationFlips, 0);
    EXPECT_NEAR(t.signedVolume, 8.0, 1e-9);

    Solid open = make(PrimitiveParameters::cube(2));
    open.triangles.pop_back();
    EXPECT_EQ(analyzeTopology(open).openEdges, 3);

    Solid flipped = make(PrimitiveParameters::cube(2));
    std::swap(flipped.triangles[0].i1, flipped.triangles[0].i2);
    EXPECT_EQ(analyzeTopology(flipped).orientationFlips, 3);

    Solid doubled = make(PrimitiveParameters::cube(2));
    doubled.triangles.push_back(doubled.triangles[0]);
    const MeshTopology d = analyzeTopology(doubled);
    EXPECT_EQ(d.nonManifoldEdges, 3);
}

// A closed surface around no space sums to zero but for rounding, wherever it lies; a solid far
// from the origin has a volume tiny beside its tetrahedra, and still has one.
TEST(MeshTopology, ToldNoVolumeFromRoundingAndFromSmallSolids) {
    for (const Vector4& at : {Vector4(), Vector4(1000.3f, -700.1f, 333.7f)}) {
        Solid sheet = make(PrimitiveParameters::sphere(12, 16, 1.0f), at);
        const auto n = sheet.triangles.size();
        for (size_t k = 0; k < n; ++k) {
            Triangle back = sheet.triangles[k];
            std::swap(back.i1, back.i2);
            sheet.triangles.push_back(back);
        }
        const MeshTopology t = analyzeTopology(sheet);
        EXPECT_TRUE(hasNoVolume(t)) << t.signedVolume;
        EXPECT_EQ(t.degenerateTriangles, 0);
        EXPECT_FALSE(hasNoVolume(analyzeTopology(make(PrimitiveParameters::cube(0.01f), at))));
    }
    Solid point = test::makeSolid({{0.5f, 0.5f, 0.5f}}, {0, 0, 0, 0, 0, 0});
    const MeshTopology t = analyzeTopology(point);
    EXPECT_TRUE(hasNoVolume(t));
    EXPECT_EQ(t.degenerateTriangles, 2);
}

TEST(ClosedBoolean, CurvedOperandsAtSeveralOffsets) {
    const Pair cases[] = {
        {"cube-sphere-through-face",
         PrimitiveParameters::cube(2),
         PrimitiveParameters::sphere(16, 24, 0.6f),
         {0.3f, 0.2f, 0.9f}},
        {"cube-sphere-inside",
         PrimitiveParameters::cube(2),
         PrimitiveParameters::sphere(16, 24, 0.6f),
         {0.1f, -0.2f, 0.05f}},
        {"cube-sphere-nearly-tangent",
         PrimitiveParameters::cube(2),
         PrimitiveParameters::sphere(16, 24, 0.5f),
         {0, 0.5f + 1e-5f, 0}},
        {"sphere-sphere",
         PrimitiveParameters::sphere(16, 24, 0.8f),
         PrimitiveParameters::sphere(16, 24, 0.8f),
         {0.7f, 0.1f, 0.05f}},
        {"sphere-sphere-same-centre",
         PrimitiveParameters::sphere(16, 24, 0.8f),
         PrimitiveParameters::sphere(15, 20, 0.8f),
         {}},
        {"cylinder-cube",
         PrimitiveParameters::cube(2),
         PrimitiveParameters::cylinder(24, 0.5f, 3),
         {0.1f, 0, -0.05f}},
        {"cone-cylinder",
         PrimitiveParameters::cone(24, 0.8f, 1.5f),
         PrimitiveParameters::cylinder(16, 0.3f, 2),
         {0.2f, 0.3f, 0}},
        {"cone-cylinder-edge",
         PrimitiveParameters::cone(24, 0.8f, 1.5f),
         PrimitiveParameters::cylinder(16, 0.3f, 2),
         {0.5f, -0.2f, 0.1f}},
        {"cone-cylinder-same-axis",
         PrimitiveParameters::cone(24, 0.8f, 1.5f),
         PrimitiveParameters::cylinder(16, 0.3f, 2),
         {}},
        {"cone-cylinder-nearly-tangent",
         PrimitiveParameters::cone(24, 0.8f, 1.5f),
         PrimitiveParameters::cylinder(16, 0.3f, 2),
         {0, 0.75f + 1.0f - 1e-5f, 0}},
        {"cylinder-cube-nearly-tangent",
         PrimitiveParameters::cube(2),
         PrimitiveParameters::cylinder(24, 0.5f, 3),
         {0.5f + 1e-5f, 0, 0}},
    };
    for (const Pair& c : cases) {
        checkIdentities(c);
    }
}

TEST(ClosedBoolean, CoplanarFacesWhoseTrianglesDoNotLineUp) {
    checkIdentities(
        {"shifted-cubes", PrimitiveParameters::cube(2), PrimitiveParameters::cube(2), {1, 0, 0.3f}},
        3.4);
    checkIdentities(
        {"cube-box", PrimitiveParameters::cube(2), PrimitiveParameters::box(2, 1, 1), {}}, 2.0);
    checkIdentities({"box-in-cube-sharing-face",
                     PrimitiveParameters::cube(2),
                     PrimitiveParameters::box(1, 1, 1),
                     {0.5f, 0.5f, 0}},
                    1.0);

    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid b = make(PrimitiveParameters::cube(2), {1, 0, 0.3f});
    EXPECT_NEAR(volume(run(a, b, BooleanOp::Difference)), 4.6, 1e-6);
    EXPECT_NEAR(volume(run(a, b, BooleanOp::Union)), 12.6, 1e-6);

    // Where the faces overlap, the kept face's triangles go in whole, or split only where the
    // triangles beside them need a point of their edges: the other grid's seams are not
    // kept, so the result has no more triangles than the two operands together.
    const Solid c = make(PrimitiveParameters::cube(2), {0.7f, 0, 0}, 0.07f);
    for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersection, BooleanOp::Difference}) {
        const Solid r = run(a, c, op);
        EXPECT_LE(r.triangles.size(), a.triangles.size() + c.triangles.size()) << operationName(op);
        const double exact = op == BooleanOp::Union          ? 10.8
                             : op == BooleanOp::Intersection ? 5.2
                                                             : 2.8;
        EXPECT_NEAR(volume(r), exact, 1e-5) << operationName(op);
    }
}

// A cube against itself turned by 1e-6 degrees about z: rounding puts most vertices back where
// they were and moves the others within their faces, so every face lies on one of the cube's
// and is tessellated differently. Where the surfaces coincide, each triangle is kept or dropped
// whole: the result carries the cube's own triangles, not the pieces the other grid cut.
TEST(ClosedBoolean, TrianglesOnTheOtherSurfaceStayWhole) {
    const Solid a = make(PrimitiveParameters::cube(2));
    Solid b;
    b.copyMeshFrom(a);
    const double turn = 1e-6 * std::acos(-1.0) / 180.0;
    int moved = 0;
    for (Vector4& v : b.vertices) {
        const double x = v.x, y = v.y;
        const Vector4 w(static_cast<float>(x * std::cos(turn) - y * std::sin(turn)),
                        static_cast<float>(x * std::sin(turn) + y * std::cos(turn)), v.z);
        moved += w == v ? 0 : 1;
        v = w;
    }
    ASSERT_GT(moved, 0);
    b.computeTriangleData();
    b.computeBoundingBox();
    for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersection}) {
        const Solid r = run(a, b, op);
        EXPECT_EQ(r.triangles.size(), a.triangles.size()) << operationName(op);
        EXPECT_NEAR(volume(r), 8.0, 1e-12) << operationName(op);
    }
    Solid empty;
    EXPECT_TRUE(closedBoolean(a, b, BooleanOp::Difference, empty).ok());
    EXPECT_TRUE(empty.triangles.empty());
}

TEST(ClosedBoolean, SharedAndTouchingFaces) {
    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid touching = make(PrimitiveParameters::cube(2), {2, 0.3f, 0.2f});
    EXPECT_TRUE(run(a, touching, BooleanOp::Intersection).triangles.empty());
    EXPECT_NEAR(volume(run(a, touching, BooleanOp::Union)), 16.0, 1e-6);
    EXPECT_NEAR(volume(run(a, touching, BooleanOp::Difference)), 8.0, 1e-6);

    const Solid same = make(PrimitiveParameters::cube(2));
    EXPECT_NEAR(volume(run(a, same, BooleanOp::Union)), 8.0, 1e-9);
    EXPECT_NEAR(volume(run(a, same, BooleanOp::Intersection)), 8.0, 1e-9);
    EXPECT_TRUE(run(a, same, BooleanOp::Difference).triangles.empty());

    const Solid small = make(PrimitiveParameters::cube(1), {0.5f, 0, 0});
    const Solid opening = run(a, small, BooleanOp::Difference);
    EXPECT_NEAR(volume(opening), 7.0, 1e-6);
}

TEST(ClosedBoolean, EdgeOnFaceAndVertexOnFace) {
    const Solid a = make(PrimitiveParameters::cube(2));
    // A tetrahedron with one edge in the plane of the cube's top face, crossing that face.
    const Solid wedge = handMade({{-0.5f, 1, 0}, {0.5f, 1, 0}, {0, 1.5f, 0.3f}, {0, 0.5f, 0.3f}},
                                 {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2});
    // An octahedron standing on a vertex on the top face, and one sunk into it.
    const Solid tip = octahedron({0.1f, 1, 0.2f}, 0.4f);
    const Solid sunk = octahedron({0.1f, 0.8f, 0.2f}, 0.4f);
    for (const Solid* b : {&wedge, &tip, &sunk}) {
        const Solid i = identities(a, *b, 1e-6);
        if (b == &wedge) {
            EXPECT_NEAR(volume(i), volume(*b) / 2, 1e-6);  // the face plane halves it
        }
        if (b == &tip) {
            EXPECT_TRUE(i.triangles.empty());
        }
    }
}

TEST(ClosedBoolean, PinchedResultsStayClosedAndCount) {
    // A tetrahedron resting on one edge on the cube's top face: the exact union pinches along
    // that edge, which then has four triangles, two each way.
    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid resting = handMade({{-0.5f, 1, 0}, {0.5f, 1, 0}, {0, 1.5f, 0.3f}, {0, 1.5f, -0.3f}},
                                   {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2});
    Solid u;
    ClosedReport report;
    ASSERT_TRUE(closedBoolean(a, resting, BooleanOp::Union, u, &report).ok());
    const MeshTopology t = analyzeTopology(u);
    EXPECT_EQ(t.openEdges, 0);
    EXPECT_EQ(t.orientationFlips, 0);
    EXPECT_GT(t.nonManifoldEdges, 0);
    EXPECT_EQ(report.pinchedEdges, t.nonManifoldEdges);
    EXPECT_NEAR(t.signedVolume, 8.0 + volume(resting), 1e-6);
    // Accepted again as an operand: cutting the pinch away leaves the cube.
    Solid back;
    ASSERT_TRUE(closedBoolean(u, resting, BooleanOp::Difference, back).ok());
    EXPECT_NEAR(volume(back), 8.0, 1e-6);
    EXPECT_EQ(analyzeTopology(back).openEdges, 0);
}

TEST(ClosedBoolean, ResultsChainAsOperands) {
    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid b = make(PrimitiveParameters::sphere(16, 24, 0.6f), {0.3f, 0.2f, 0.9f});
    const Solid d = run(a, b, BooleanOp::Difference);
    const Solid i = run(a, b, BooleanOp::Intersection);
    const Solid back = run(d, i, BooleanOp::Union);
    EXPECT_NEAR(volume(back), 8.0, 1e-5);
    // Seam points rounded to floats leave slivers thinner than the rounding, pinched where
    // they touch; the result stays closed and oriented.
    Solid none;
    ASSERT_TRUE(closedBoolean(i, b, BooleanOp::Difference, none).ok());
    EXPECT_EQ(analyzeTopology(none).openEdges, 0);
    EXPECT_EQ(analyzeTopology(none).orientationFlips, 0);
    EXPECT_LT(volume(none), 1e-6);

    // With seam points that floats hold exactly, the leftovers vanish exactly.
    const Solid c = make(PrimitiveParameters::cube(2), {1, 0, 0.3f});
    const Solid exactI = run(a, c, BooleanOp::Intersection);
    EXPECT_TRUE(run(exactI, c, BooleanOp::Difference).triangles.empty());
    const Solid exactD = run(a, c, BooleanOp::Difference);
    EXPECT_NEAR(volume(run(exactD, exactI, BooleanOp::Union)), 8.0, 1e-9);
}

// Cuts of a helical ramp into a stock's top face where rounding seam points to floats once left
// result triangles crossing or touching, so that the next cut failed: a seam point turned over
// across a sliver's long edge, one welded onto a vertex across an edge, slivers turned over in
// the top face, a sliver of a wall rounded onto a coordinate plane, and a hundred seam points
// rounded onto one vertical line (the tool's edge along a wall it cut before), a cluster of
// flat triangles. Each workpiece is the part cut down to the neighbourhood of the fold; the
// tool is the move's sweep.
TEST(ClosedBoolean, CutsAlongARimLeaveNoTouchingTriangles) {
    const Vector4 lo(-HUGE_VALF, -HUGE_VALF, -HUGE_VALF), hi(HUGE_VALF, HUGE_VALF, HUGE_VALF);
    ReadOptions asSaved;
    asSaved.keepCoordinates = true;
    for (const std::string name : {"turned", "welded", "plane", "square", "line"}) {
        SCOPED_TRACE(name);
        const std::string base = std::string(KORVAN_CLOSED_DATA_DIR) + "/fold_" + name;
        Solid work, tool;
        ASSERT_TRUE(readMesh(base + "_work.ply", work, asSaved).ok());
        ASSERT_TRUE(readMesh(base + "_tool.ply", tool, asSaved).ok());
        ASSERT_EQ(crossingPairsWithin(work, lo, hi), 0);
        Solid whole, local, common;
        ClosedReport wholeReport, localReport;
        ASSERT_TRUE(
            closedBooleanOfResult(work, tool, BooleanOp::Difference, whole, &wholeReport).ok());
        ASSERT_TRUE(closedDifferenceOfResult(work, tool, local, &localReport).ok());
        // A flat triangle left over stops the chain: the next step refuses the part.
        EXPECT_EQ(wholeReport.slivers, 0);
        EXPECT_EQ(localReport.slivers, 0);
        ASSERT_TRUE(closedBooleanOfResult(work, tool, BooleanOp::Intersection, common).ok());
        for (const Solid* cut : {&whole, &local}) {
            expectSolid(*cut, name);
            EXPECT_EQ(crossingPairsWithin(*cut, lo, hi), 0);
        }
        // Seam points rounded to floats (half a unit in the last place at 58 mm is 2e-6 mm)
        // over the few square millimetres of the cut.
        EXPECT_NEAR(volume(whole) + volume(common), volume(work), 1e-7 * volume(work));
    }
}

TEST(ClosedBoolean, ARepeatedDifferenceChangesNothing) {
    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid tool = make(PrimitiveParameters::cube(1), {0.5f, 0, 0});
    const Solid once = run(a, tool, BooleanOp::Difference);
    EXPECT_TRUE(test::sameMesh(once, run(once, tool, BooleanOp::Difference)));
    const Solid slot = make(PrimitiveParameters::box(0.5f, 3, 0.5f), {0.25f, 0, 0.3f});
    const Solid cut = run(a, slot, BooleanOp::Difference);
    EXPECT_TRUE(test::sameMesh(cut, run(cut, slot, BooleanOp::Difference)));
}

// Pair tests, triangulations and patch joins run on several threads; the output may not
// depend on how many, and a second run gives the same bytes. Curved seams and misaligned
// coplanar faces both take part.
TEST(ClosedBoolean, OutputIsDeterministicWhateverTheThreadCount) {
    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid b = make(PrimitiveParameters::sphere(16, 24, 0.6f), {0.3f, 0.2f, 0.9f});
    const Solid c = make(PrimitiveParameters::cube(2), {1, 0, 0.3f});
    for (const Solid* other : {&b, &c}) {
        for (BooleanOp op : {BooleanOp::Union, BooleanOp::Difference}) {
            Solid one;
            ASSERT_TRUE(closedBoolean(a, *other, op, one, nullptr, 1).ok());
            EXPECT_GT(one.triangleCount(), 0);
            for (int threads : {1, 2, 4, 0}) {
                Solid many;
                ASSERT_TRUE(closedBoolean(a, *other, op, many, nullptr, threads).ok());
                EXPECT_TRUE(test::sameMesh(one, many)) << operationName(op) << ", " << threads;
            }
        }
    }
}

// A milling step computed from the workpiece's triangles near the tool is the whole difference
// to the last bit (corners, normals, centroids, box), frame after frame: a tool coming from
// outside, cutting in through a face, running back along its groove a little deeper, breaking
// out, and standing inside the stock with nothing near; a small ball in the groove's air, inside
// the workpiece's box with nothing near; then a ring, whose hole holds parts of the workpiece
// far from its surface, dipped in and held above the stock.
TEST(ClosedBoolean, AMillingStepFromTheNearPartIsTheWholeDifference) {
    const Solid stock = make(PrimitiveParameters::cube(2), {}, 0.03f);
    const Solid tool = make(PrimitiveParameters::sphere(12, 16, 0.3f), {}, 0.1f);
    const Solid bead = make(PrimitiveParameters::sphere(12, 16, 0.1f), {}, 0.1f);
    Solid ring;
    ASSERT_TRUE(loadObject(test::dataFile("prusa-torus.obj"), kFactor, ring).ok());
    for (Vector4& v : ring.vertices) {
        v = Vector4(0.5f * v.x, 0.5f * v.y, 0.5f * v.z);
    }
    // Beyond sameBytes: the triangle data and the box, which the step copies rather than
    // computes.
    const auto same = [](const Solid& a, const Solid& b) {
        if (!test::sameMesh(a, b) || !(a.minCorner == b.minCorner) ||
            !(a.maxCorner == b.maxCorner)) {
            return false;
        }
        for (size_t i = 0; i < a.triangles.size(); ++i) {
            const Triangle& p = a.triangles[i];
            const Triangle& q = b.triangles[i];
            if (!(p.normal == q.normal) || !(p.centroid == q.centroid) || p.label != q.label) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::pair<const Solid*, Vector4>> path;
    for (int i = 0; i <= 14; ++i) {
        path.emplace_back(&tool, Vector4(-1.6f + 0.2f * i, 0.1f, 0.95f));
    }
    path.emplace_back(&bead, Vector4(0.0f, 0.1f, 0.95f));
    for (int i = 0; i <= 12; ++i) {
        path.emplace_back(&tool, Vector4(1.2f - 0.17f * i, 0.12f, 0.93f - 0.0005f * i));
    }
    path.emplace_back(&tool, Vector4(0.0f, 0.0f, 0.0f));
    path.emplace_back(&tool, Vector4(0.05f, 0.0f, 0.0f));
    for (const Vector4& at :
         {Vector4(0.53f, 1.19f, 0.87f), Vector4(-0.89f, -1.2f, 1.07f), Vector4(-0.85f, 1.2f, 0.82f),
          Vector4(-0.25f, -0.98f, 0.79f), Vector4(-0.37f, -0.27f, 0.78f),
          Vector4(1.05f, -0.25f, 0.97f), Vector4(0.0f, 0.0f, 1.2f)}) {
        path.emplace_back(&ring, at);
    }
    Solid work;
    ASSERT_TRUE(
        closedBoolean(stock, tool, BooleanOp::Difference, work, nullptr, 0, {5, 5, 5}).ok());
    int nearSteps = 0;
    for (size_t frame = 0; frame < path.size(); ++frame) {
        const auto& [cutter, at] = path[frame];
        Solid whole, near;
        ClosedReport wholeReport, nearReport;
        // The whole operation as a milling step runs it: the workpiece, the engine's own
        // result, is not checked for crossing itself again.
        const Status wholeStatus =
            closedBooleanOfResult(work, *cutter, BooleanOp::Difference, whole, &wholeReport, 0, at);
        ASSERT_TRUE(wholeStatus.ok()) << "frame " << frame << ": " << wholeStatus.message();
        const Status step = closedDifferenceOfResult(work, *cutter, near, &nearReport, 0, at);
        ASSERT_TRUE(step.ok()) << "frame " << frame << ": " << step.message();
        ASSERT_TRUE(same(whole, near)) << "frame " << frame;
        EXPECT_EQ(nearReport.resultTriangles, wholeReport.resultTriangles);
        EXPECT_EQ(nearReport.seamVertices, wholeReport.seamVertices);
        ASSERT_EQ(wholeReport.slivers, 0);
        nearSteps += nearReport.carriedOver > 0 ? 1 : 0;
        work = std::move(near);
    }
    // Every frame, the two where rounding flips slivers with their neighbours included.
    EXPECT_EQ(nearSteps, static_cast<int>(path.size()));
    expectSolid(work, "milled");
}

// A piece of a tool that reaches no triangle of the workpiece (in a cavity it cut, deep in
// the material) is decided by a segment to a triangle of the part that may lie anywhere: every
// triangle of the part it crosses on the way counts, whether all are read or only those the
// caller finds in the segment's box. Beads in voids and pockets and all over a block.
TEST(ClosedBoolean, APieceClearOfTheWorkpieceCountsEveryCrossingOnItsWay) {
    Solid work = make(PrimitiveParameters::cube(2), {}, 0.1f);
    const Solid cutter = make(PrimitiveParameters::sphere(10, 12, 0.25f), {}, 0.2f);
    const Solid bead = make(PrimitiveParameters::sphere(6, 8, 0.06f), {}, 0.2f);
    std::vector<Vector4> beads;
    for (int i = 0; i < 12; ++i) {
        const auto k = static_cast<float>(i);
        const Vector4 at(-0.7f + 0.13f * k, 0.6f * std::sin(1.7f * k),
                         i % 3 == 0 ? 0.9f : 0.55f * std::cos(2.3f * k));
        Solid next;
        ASSERT_TRUE(closedBoolean(work, cutter, BooleanOp::Difference, next, nullptr, 0, at).ok());
        work = std::move(next);
        beads.push_back(at + Vector4(0.05f * std::sin(k), 0.05f * std::cos(k), 0.02f));
    }
    for (int i = 0; i < 30; ++i) {
        const auto k = static_cast<float>(i);
        beads.emplace_back(0.9f * std::sin(0.77f * k), 0.9f * std::cos(1.31f * k),
                           0.95f * std::sin(2.03f * k + 0.4f));
    }
    const auto corners = [&](int32_t t) {
        const Triangle& tri = work.triangles[static_cast<size_t>(t)];
        std::array<closed::Point3, 3> p;
        for (int k = 0; k < 3; ++k) {
            const Vector4& v = work.vertices[static_cast<size_t>(k == 0   ? tri.i0
                                                                 : k == 1 ? tri.i1
                                                                          : tri.i2)];
            p[static_cast<size_t>(k)] = {v.x, v.y, v.z};
        }
        return p;
    };
    const closed::OtherTriangles all{static_cast<int32_t>(work.triangles.size()), corners, {}};
    closed::OtherTriangles found = all;
    found.meeting = [&](const std::array<double, 3>& lo, const std::array<double, 3>& hi) {
        std::vector<int32_t> out;
        for (int32_t t = 0; t < all.count; ++t) {
            const auto p = corners(t);
            bool meets = true;
            for (int k = 0; k < 3; ++k) {
                const auto c = [&](int i) {
                    return closed::coordinate(p[static_cast<size_t>(i)], k);
                };
                meets = meets && std::max({c(0), c(1), c(2)}) >= lo[static_cast<size_t>(k)] &&
                        std::min({c(0), c(1), c(2)}) <= hi[static_cast<size_t>(k)];
            }
            if (meets) {
                out.push_back(t);
            }
        }
        return out;
    };
    const std::array<double, 3> lo = {-2, -2, -2}, hi = {2, 2, 2};
    const double before = test::signedVolume(work);
    const double beadVolume = test::signedVolume(bead);
    int decided[2] = {0, 0};
    for (const Vector4& at : beads) {
        // What the whole operation removes says where the bead is, if wholly on one side.
        Solid whole;
        ASSERT_TRUE(
            closedBooleanOfResult(work, bead, BooleanOp::Difference, whole, nullptr, 0, at).ok());
        const double removed = before - test::signedVolume(whole);
        const int expected = std::abs(removed - beadVolume) < 1e-9 ? 1
                             : std::abs(removed) < 1e-9            ? 0
                                                                   : -1;
        if (expected < 0) {
            continue;
        }
        ++decided[expected];
        std::vector<closed::Point3> points;
        for (const Vector4& v : bead.vertices) {
            const Vector4 p = v + at;
            points.push_back({p.x, p.y, p.z});
        }
        std::vector<closed::Corners> tris;
        for (const Triangle& t : bead.triangles) {
            tris.push_back({t.i0, t.i1, t.i2});
        }
        closed::Arrangement arrangement(std::move(points), std::move(tris), 0);
        arrangement.intersect({}, {});
        ASSERT_TRUE(arrangement.split());
        // A few pieces each: their segments leave from all round the bead.
        for (int32_t piece = 0; piece < static_cast<int32_t>(arrangement.pieces().size());
             piece += 7) {
            EXPECT_EQ(arrangement.insideObject1Near(piece, lo, hi, all), expected);
            EXPECT_EQ(arrangement.insideObject1Near(piece, lo, hi, found), expected);
        }
    }
    EXPECT_GT(decided[0], 10);
    EXPECT_GT(decided[1], 10);
}

TEST(ClosedBoolean, RealMeshesAgainstASphere) {
    for (const char* name : {"netgen-part1.obj", "prusa-m3-hex-nut.obj", "npm-bunny.obj"}) {
        SCOPED_TRACE(name);
        Solid a;
        ASSERT_TRUE(loadObject(test::dataFile(name), kFactor, a).ok());
        ASSERT_TRUE(checkClosedOperand(a, 1).ok()) << checkClosedOperand(a, 1).message();
        identities(a, make(PrimitiveParameters::sphere(16, 24, 0.6f), {0.3f, 0.3f, 0.3f}));
    }
}

// An operand against itself (also as a copy listed in another order, each triangle from
// another corner) gives itself, itself and nothing; against a copy moved by a hair, nearly so.
TEST(ClosedBoolean, AnOperandAgainstItselfGivesItselfItselfAndNothing) {
    for (const char* name : {"prusa-box.obj", "netgen-part1.obj", "npm-bunny.obj"}) {
        SCOPED_TRACE(name);
        Solid a;
        ASSERT_TRUE(loadObject(test::dataFile(name), kFactor, a).ok());
        Solid shuffled;
        shuffled.copyMeshFrom(a);
        std::reverse(shuffled.triangles.begin(), shuffled.triangles.end());
        for (Triangle& t : shuffled.triangles) {
            t.setIndices(t.i1, t.i2, t.i0);
        }
        const double va = volume(a);
        for (const Solid* b : {&a, &shuffled}) {
            const Solid u = run(a, *b, BooleanOp::Union);
            const Solid i = run(a, *b, BooleanOp::Intersection);
            const Solid d = run(a, *b, BooleanOp::Difference);
            EXPECT_EQ(u.triangles.size(), a.triangles.size());
            EXPECT_EQ(i.triangles.size(), a.triangles.size());
            EXPECT_DOUBLE_EQ(volume(u), va);
            EXPECT_DOUBLE_EQ(volume(i), va);
            EXPECT_TRUE(d.triangles.empty());
        }
        // Moved by 1e-6 the surfaces cross everywhere; the pieces between them are thin.
        Solid u, i, d;
        const Vector4 hair(1e-6f, 0.0f, 0.0f);
        ASSERT_TRUE(closedBoolean(a, a, BooleanOp::Union, u, nullptr, 0, hair).ok());
        ASSERT_TRUE(closedBoolean(a, a, BooleanOp::Intersection, i, nullptr, 0, hair).ok());
        ASSERT_TRUE(closedBoolean(a, a, BooleanOp::Difference, d, nullptr, 0, hair).ok());
        // Closed and oriented; rounding may pinch an edge where seam points 1e-6 apart meet.
        for (const Solid* r : {&u, &i, &d}) {
            const MeshTopology t = analyzeTopology(*r);
            EXPECT_EQ(t.openEdges, 0);
            EXPECT_EQ(t.orientationFlips, 0);
        }
        EXPECT_NEAR(volume(u) + volume(i), 2 * va, 1e-6 * va);
        EXPECT_NEAR(volume(d), va - volume(i), 1e-6 * va);
        EXPECT_LT(volume(d), 1e-4 * va);
    }
}

// Two meshes in one, as they are (they may touch or cross).
Solid joined(const Solid& one, const Solid& two) {
    Solid out;
    out.copyMeshFrom(one);
    const auto first = static_cast<int32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), two.vertices.begin(), two.vertices.end());
    for (Triangle t : two.triangles) {
        t.setIndices(t.i0 + first, t.i1 + first, t.i2 + first);
        out.triangles.push_back(t);
    }
    out.computeTriangleData();
    out.computeBoundingBox();
    return out;
}

// Triangles both operands have are kept or dropped whole, facing as they do in each.
TEST(ClosedBoolean, TrianglesBothOperandsHaveAreSettledWhole) {
    // Faces on one plane, facing each other: the shared face goes from the union, and nothing
    // of it stays between the two.
    const Solid a = make(PrimitiveParameters::cube(2));
    const Solid beside = make(PrimitiveParameters::cube(2), {2, 0, 0});
    const Solid u = run(a, beside, BooleanOp::Union);
    EXPECT_NEAR(volume(u), 16.0, 1e-12);
    EXPECT_EQ(u.triangles.size(), 2 * a.triangles.size() - a.triangles.size() / 3);
    EXPECT_TRUE(run(a, beside, BooleanOp::Intersection).triangles.empty());
    const Solid d = run(a, beside, BooleanOp::Difference);
    EXPECT_EQ(d.triangles.size(), a.triangles.size());
    EXPECT_NEAR(volume(d), 8.0, 1e-12);

    // Turned by less than the floats can tell near the axis: half the triangles are twins,
    // the rest lie a hair across them.
    const Solid fine = make(PrimitiveParameters::cube(2), {}, 0.05f);
    const Solid turned = test::turnedAboutZ(fine, 1e-6);
    const Solid i = identities(fine, turned, 1e-12);
    EXPECT_NEAR(volume(i), 8.0, 1e-6);
    EXPECT_NEAR(volume(run(fine, turned, BooleanOp::Difference)), 0.0, 1e-6);
}

// Twins against their definition, on soups of random triangles over a few points, repeated
// within and across the two sides, in either turn and from any corner: a triangle is a twin
// where its three points make exactly one triangle of each side, +1 where the two turn alike.
TEST(ClosedBoolean, TwinsAreTheTrianglesEachSideHasOnce) {
    std::mt19937 random(7);
    int withTwins = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::vector<closed::Point3> points(4 + random() % 8);
        const auto pick = [&] { return static_cast<int32_t>(random() % points.size()); };
        const int32_t first = 1 + static_cast<int32_t>(random() % 24);
        const size_t count = static_cast<size_t>(first) + 1 + random() % 24;
        std::vector<closed::Corners> tris;
        while (tris.size() < count) {
            const closed::Corners c{pick(), pick(), pick()};
            if (c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) {
                tris.push_back(c);
            }
        }
        const std::vector<int8_t> found = closed::twinSides({points, tris, first});

        const auto sorted = [](closed::Corners c) {
            std::sort(c.begin(), c.end());
            return c;
        };
        const auto fromSmallest = [](closed::Corners c) {
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            return c;
        };
        std::vector<int8_t> expected(count, 0);
        bool any = false;
        for (size_t t = 0; t < static_cast<size_t>(first); ++t) {
            std::vector<size_t> same[2];
            for (size_t u = 0; u < count; ++u) {
                if (sorted(tris[u]) == sorted(tris[t])) {
                    same[u < static_cast<size_t>(first) ? 0 : 1].push_back(u);
                }
            }
            if (same[0].size() == 1 && same[1].size() == 1) {
                const size_t u = same[1][0];
                const int8_t side = fromSmallest(tris[t]) == fromSmallest(tris[u]) ? 1 : -1;
                expected[t] = expected[u] = side;
                any = true;
            }
        }
        withTwins += any ? 1 : 0;
        EXPECT_EQ(found, any ? expected : std::vector<int8_t>());
    }
    EXPECT_GT(withTwins, 100);
}

// Where something of an operand that touches itself reaches inside a twin's edge, the twins go
// through the pair tests after all, which find the touch. Object 1 (not checked, as a result of
// this engine is not) is two boxes in one mesh, one standing on the other with a corner in the
// middle of the lower one's top edge; object 2 is the lower box again with its top cut along
// the other diagonal, so that its triangles beside that edge are tested against the upper box
// and those below it are twins.
TEST(ClosedBoolean, TwinsTouchedByTheirOwnOperandAreTestedInPairs) {
    const Solid lower = make(PrimitiveParameters::cube(1), {}, 2.0f);
    const Solid upper = make(PrimitiveParameters::cube(1), {0.5f, 1.0f, 0.0f}, 2.0f);
    const Solid both = joined(lower, upper);
    Solid other;
    other.copyMeshFrom(lower);
    std::vector<Triangle*> top;
    for (Triangle& t : other.triangles) {
        if (other.vertices[t.i0].y == 0.5f && other.vertices[t.i1].y == 0.5f &&
            other.vertices[t.i2].y == 0.5f) {
            top.push_back(&t);
        }
    }
    ASSERT_EQ(top.size(), 2u);
    // (u, v, w1) and (v, u, w2) become (u, w2, w1) and (w2, v, w1).
    std::array<int32_t, 3> first = {top[0]->i0, top[0]->i1, top[0]->i2};
    const std::array<int32_t, 3> second = {top[1]->i0, top[1]->i1, top[1]->i2};
    const auto inSecond = [&](int32_t v) {
        return std::find(second.begin(), second.end(), v) != second.end();
    };
    while (!(inSecond(first[0]) && inSecond(first[1]))) {
        std::rotate(first.begin(), first.begin() + 1, first.end());
    }
    const int32_t u = first[0], v = first[1], w1 = first[2];
    int32_t w2 = -1;
    for (const int32_t c : second) {
        w2 = c != u && c != v ? c : w2;
    }
    top[0]->setIndices(u, w2, w1);
    top[1]->setIndices(w2, v, w1);
    other.computeTriangleData();
    ASSERT_TRUE(checkClosedOperand(other, 2).ok());

    for (const BooleanOp op : {BooleanOp::Union, BooleanOp::Intersection, BooleanOp::Difference}) {
        Solid out = make(PrimitiveParameters::cube(1));
        const size_t before = out.triangles.size();
        const Status s = closedBooleanOfResult(both, other, op, out);
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.message().find("(tijelo sijece samo sebe)"), std::string::npos) << s.message();
        EXPECT_EQ(out.triangles.size(), before);
    }
}

// Two boxes that overlap, in one mesh: closed and oriented, but with no one inside.
Solid overlappingBoxes() {
    return joined(make(PrimitiveParameters::cube(1), {}, 2.0f),
                  make(PrimitiveParameters::cube(1), {0.4f, 0.3f, 0.2f}, 2.0f));
}

// Refused where it crosses itself, naming the object and the pairs, whichever the object and
// wherever the other operand is; the result is kept.
TEST(ClosedBoolean, RefusesAnOperandThatCrossesItself) {
    // A cube with a top corner pushed down through its bottom face: closed, oriented, folded.
    Solid folded = make(PrimitiveParameters::cube(1), {}, 2.0f);
    for (Vector4& v : folded.vertices) {
        if (v.x == 0.5f && v.y == 0.5f && v.z == 0.5f) {
            v = Vector4(0.2f, 0.2f, -0.9f);
        }
    }
    folded.computeTriangleData();
    folded.computeBoundingBox();
    ASSERT_TRUE(checkClosedOperand(folded, 1).ok());
    const Solid boxes = overlappingBoxes();
    ASSERT_TRUE(checkClosedOperand(boxes, 1).ok());
    const Solid near = make(PrimitiveParameters::sphere(8, 12, 0.7f));
    const Solid far = make(PrimitiveParameters::sphere(8, 12, 0.3f), {6, 0, 0});
    for (const Solid* bad : {static_cast<const Solid*>(&folded), &boxes}) {
        for (const Solid* other : {&near, &far}) {
            for (int side = 1; side <= 2; ++side) {
                Solid result = make(PrimitiveParameters::cube(1));
                const size_t before = result.triangles.size();
                const Status s = side == 1 ? closedBoolean(*bad, *other, BooleanOp::Union, result)
                                           : closedBoolean(*other, *bad, BooleanOp::Union, result);
                ASSERT_FALSE(s.ok());
                EXPECT_NE(
                    s.message().find("Objekt " + std::to_string(side) + " sijece samog sebe ("),
                    std::string::npos)
                    << s.message();
                EXPECT_EQ(result.triangles.size(), before);
            }
        }
    }
    // The boxes cross along the twelve segments where each one's faces pass through the
    // other's: the message counts the pairs.
    Solid out;
    const Status s = closedBoolean(boxes, far, BooleanOp::Difference, out);
    EXPECT_EQ(s.message().find("(0 "), std::string::npos) << s.message();
}

Solid insideOut(const Solid& s) {
    Solid out;
    out.copyMeshFrom(s);
    for (Triangle& t : out.triangles) {
        std::swap(t.i1, t.i2);
    }
    out.computeTriangleData();
    return out;
}

// Shells apart from each other: a cavity (a shell turned inside out within one turned outward)
// with an island in it, and parts side by side, are solids. A shell turned inside out outside
// the others, one inside another turned the same way, or an island turned inside out, hold
// space twice or turn it inside out, and are refused, naming the object, though the total
// volume is positive.
TEST(ClosedBoolean, ShellsApartBoundASolidOnlyAsCavitiesIslandsAndPartsSideBySide) {
    const Solid outer = make(PrimitiveParameters::cube(2));
    const Solid cavity = insideOut(make(PrimitiveParameters::cube(1), {0.1f, 0, 0}));
    const Solid island = make(PrimitiveParameters::cube(0.5f), {0.1f, 0.05f, 0});
    const Solid beside = make(PrimitiveParameters::cube(1), {3, 0.2f, 0});
    const Solid sphere = make(PrimitiveParameters::sphere(16, 24, 0.6f), {0.7f, 0.2f, 0.1f});
    const Solid hollow = joined(outer, cavity);
    std::vector<Solid> good, bad;
    good.push_back(joined(hollow, island));
    good.push_back(joined(outer, beside));
    // A ray out of the first part passes through the second.
    good.push_back(joined(outer, make(PrimitiveParameters::cube(4), {5, 0.013f, 0.029f})));
    for (const Solid* g :
         {&hollow, &std::as_const(good[0]), &std::as_const(good[1]), &std::as_const(good[2])}) {
        identities(*g, sphere);
        identities(sphere, *g);
    }
    bad.push_back(joined(outer, insideOut(beside)));
    bad.push_back(joined(outer, island));
    bad.push_back(joined(hollow, insideOut(island)));
    for (const Solid& b : bad) {
        ASSERT_GT(volume(b), 0.0);
        for (int side = 1; side <= 2; ++side) {
            Solid result = make(PrimitiveParameters::cube(1));
            const size_t before = result.triangles.size();
            const Status s = side == 1 ? closedBoolean(b, sphere, BooleanOp::Difference, result)
                                       : closedBoolean(sphere, b, BooleanOp::Difference, result);
            ASSERT_FALSE(s.ok());
            EXPECT_NE(s.message().find("Objekt " + std::to_string(side) + " ima 1 od "),
                      std::string::npos)
                << s.message();
            EXPECT_EQ(result.triangles.size(), before);
        }
    }
}

TEST(ClosedBoolean, SplitsAwayZeroAreaTrianglesOfAnOperand) {
    // A tetrahedron whose edge a-b carries a point m on one side only, closed by the sliver
    // (a, b, m).
    const Vector4 a(-0.8f, -0.5f, -0.5f), b(0.8f, -0.5f, -0.5f), c(0, 0.9f, -0.4f),
        d(0, -0.4f, 0.9f);
    const Vector4 m = (a + b) * 0.5f;
    Solid sliver =
        handMade({a, b, c, d, m}, {0, 4, 2, 4, 1, 2, 1, 0, 3, 0, 1, 4, 0, 2, 3, 1, 3, 2});
    ASSERT_EQ(test::degenerateTriangles(sliver), 1);
    ASSERT_TRUE(checkClosedOperand(sliver, 1).ok());
    identities(sliver, make(PrimitiveParameters::cube(1), {0.5f, 0.2f, 0}), 1e-6);
}

// Open, inside out, without volume, with a coordinate that is not a number, with a corner past
// the vertices: refused, naming the object, and the result is kept.
TEST(ClosedBoolean, RefusesOpenAndInsideOutOperandsAndKeepsTheResult) {
    const Solid before = make(PrimitiveParameters::cube(1));
    const Solid b = make(PrimitiveParameters::sphere(16, 24, 0.6f));
    Solid open;
    ASSERT_TRUE(loadObject(test::dataFile("open-npm-teapot.obj"), kFactor, open).ok());
    const Solid inverted = insideOut(make(PrimitiveParameters::cube(2)));
    // A sheet seen from both sides is closed and consistently oriented, but holds no space.
    const Solid sheet =
        test::makeSolid({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, {0, 1, 2, 0, 2, 1});
    Solid notANumber = make(PrimitiveParameters::cube(2));
    notANumber.vertices[3].y = std::nanf("");
    Solid pastTheEnd = make(PrimitiveParameters::cube(2));
    pastTheEnd.triangles[5].i2 = pastTheEnd.vertexCount();
    struct Case {
        const Solid* bad;
        int side;
        BooleanOp op;
        const char* message;
    };
    for (const Case& c :
         {Case{&open, 1, BooleanOp::Union, "nije zatvoreno tijelo"},
          Case{&inverted, 2, BooleanOp::Difference, "je okrenut iznutra prema van"},
          Case{&sheet, 2, BooleanOp::Difference, "nema volumen"},
          Case{&notANumber, 1, BooleanOp::Union, "ima tocku s neispravnim koordinatama"},
          Case{&pastTheEnd, 2, BooleanOp::Union, "ima trokut s nepostojecim vrhom"}}) {
        Solid result = make(PrimitiveParameters::cube(1));
        const Status s = c.side == 1 ? closedBoolean(*c.bad, b, c.op, result)
                                     : closedBoolean(b, *c.bad, c.op, result);
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.message().find("Objekt " + std::to_string(c.side) + " " + c.message),
                  std::string::npos)
            << s.message();
        EXPECT_TRUE(test::sameMesh(result, before));
    }
}

}  // namespace
}  // namespace korvan
