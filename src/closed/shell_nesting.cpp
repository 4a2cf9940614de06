// Operands made of several shells. Every point of space must lie inside an operand once or not
// at all: a shell turned inside out can only be a cavity of one that is not, and a shell inside
// another must turn the other way. The total volume does not tell (a small shell turned inside
// out beside a large one leaves it positive), so each shell is placed by a ray.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "closed/arrangement_impl.h"
#include "closed/passes.h"

namespace korvan::closed {

namespace {

struct Shell {
    Box box = emptyBox();
    double volume = 0;  // six times, about its first corner
    int32_t corner = -1;
    std::vector<int32_t> tris;
};

// Roots are negative: -1 for a point that a triangle uses, -2 for one none has used yet.
int32_t rootOf(std::vector<int32_t>& parent, int32_t v) {
    while (parent[static_cast<size_t>(v)] >= 0) {
        const int32_t up = parent[static_cast<size_t>(v)];
        if (parent[static_cast<size_t>(up)] >= 0) {
            parent[static_cast<size_t>(v)] = parent[static_cast<size_t>(up)];  // path halving
        }
        v = up;
    }
    return v;
}

// The shells of one operand: triangles joined by their corners. None where it has one only.
std::vector<Shell> shellsOf(const WeldedView& w, int32_t first, int32_t last) {
    std::vector<int32_t> parent(w.points.size(), -2);
    // Each point used starts a shell of its own, and each join of two makes one fewer.
    int64_t shellCount = 0;
    const auto use = [&](int32_t v) {
        int32_t& p = parent[static_cast<size_t>(v)];
        if (p == -2) {
            p = -1;
            ++shellCount;
        }
        return rootOf(parent, v);
    };
    for (int32_t t = first; t < last; ++t) {
        const Corners& c = w.tris[static_cast<size_t>(t)];
        const int32_t a = use(c[0]);
        for (int k = 1; k < 3; ++k) {
            const int32_t b = use(c[static_cast<size_t>(k)]);
            if (b != a) {
                parent[static_cast<size_t>(b)] = a;
                --shellCount;
            }
        }
    }
    if (shellCount <= 1) {
        return {};
    }
    std::vector<Shell> shells;
    std::vector<int32_t> shellOfRoot(w.points.size(), -1);
    for (int32_t t = first; t < last; ++t) {
        const Corners& c = w.tris[static_cast<size_t>(t)];
        int32_t& s = shellOfRoot[static_cast<size_t>(rootOf(parent, c[0]))];
        if (s < 0) {
            s = static_cast<int32_t>(shells.size());
            shells.emplace_back();
            shells.back().corner = c[0];
        }
        Shell& shell = shells[static_cast<size_t>(s)];
        shell.tris.push_back(t);
        const Point3& o = w.points[static_cast<size_t>(shell.corner)];
        double d[3][3];
        for (int k = 0; k < 3; ++k) {
            const Point3& p = w.points[static_cast<size_t>(c[static_cast<size_t>(k)])];
            d[k][0] = p.x - o.x;
            d[k][1] = p.y - o.y;
            d[k][2] = p.z - o.z;
            grow(shell.box, Box{{p.x, p.y, p.z}, {p.x, p.y, p.z}});
        }
        shell.volume += d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) +
                        d[0][1] * (d[1][2] * d[2][0] - d[1][0] * d[2][2]) +
                        d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
    }
    return shells;
}

// Directions of the rays out of a shell, tried in turn where one meets an edge or a corner:
// none along an axis or a diagonal, where the faces of generated solids line up.
constexpr double kDirections[][3] = {{1, 0.3137, 0.1741},      {-0.2719, 1, 0.4423},
                                     {0.3797, -0.5113, 1},     {-1, -0.6271, 0.2917},
                                     {0.7411, 0.2287, -1},     {-0.1583, -1, -0.8359},
                                     {0.6007, 0.9311, 0.4703}, {-0.8867, 0.5479, -0.6691}};

// Whether p, in the shell's box and on none of its triangles, lies inside it: the parity of a
// ray's crossings, exact. -1 where every ray met an edge or a corner.
int inside(const WeldedView& w, const Shell& shell, const Point3& p) {
    double reach = 1;
    for (int i = 0; i < 3; ++i) {
        reach += 2 * (shell.box.hi[i] - shell.box.lo[i]);
    }
    const EP3 from(p.x, p.y, p.z);
    for (const auto& d : kDirections) {
        const double q[3] = {p.x + reach * d[0], p.y + reach * d[1], p.z + reach * d[2]};
        const EP3 to(q[0], q[1], q[2]);
        const double lo[3] = {std::min(p.x, q[0]), std::min(p.y, q[1]), std::min(p.z, q[2])};
        const double hi[3] = {std::max(p.x, q[0]), std::max(p.y, q[1]), std::max(p.z, q[2])};
        int parity = 0;
        bool grazed = false;
        for (const int32_t t : shell.tris) {
            const Corners& c = w.tris[static_cast<size_t>(t)];
            const Point3& a = w.points[static_cast<size_t>(c[0])];
            const Point3& b = w.points[static_cast<size_t>(c[1])];
            const Point3& e = w.points[static_cast<size_t>(c[2])];
            if (std::max({a.x, b.x, e.x}) < lo[0] || std::min({a.x, b.x, e.x}) > hi[0] ||
                std::max({a.y, b.y, e.y}) < lo[1] || std::min({a.y, b.y, e.y}) > hi[1] ||
                std::max({a.z, b.z, e.z}) < lo[2] || std::min({a.z, b.z, e.z}) > hi[2]) {
                continue;
            }
            const int x = segmentCrossing(from, to, EP3(a.x, a.y, a.z), EP3(b.x, b.y, b.z),
                                          EP3(e.x, e.y, e.z));
            if (x < 0) {
                grazed = true;
                break;
            }
            parity ^= x;
        }
        if (!grazed) {
            return parity;
        }
    }
    return -1;
}

bool holds(const Box& box, const Point3& p) {
    return p.x >= box.lo[0] && p.x <= box.hi[0] && p.y >= box.lo[1] && p.y <= box.hi[1] &&
           p.z >= box.lo[2] && p.z <= box.hi[2];
}

}  // namespace

std::string nestingProblem(const WeldedView& w, int side, const StopToken& stop) {
    const int32_t first = side == 0 ? 0 : w.firstOther;
    const int32_t last = side == 0 ? w.firstOther : static_cast<int32_t>(w.tris.size());
    if (first == last) {
        return {};
    }
    const std::vector<Shell> shells = shellsOf(w, first, last);
    // Outside each shell, the number of times the operand's other shells hold it: none for a
    // shell turned outward, once for one turned inside out (a cavity).
    std::vector<char> wrong(shells.size(), 0);
    tbb::parallel_for(size_t{0}, shells.size(), [&](size_t s) {
        stop.check();
        const Point3& p = w.points[static_cast<size_t>(shells[s].corner)];
        int around = 0;
        for (size_t o = 0; o < shells.size(); ++o) {
            if (o != s && holds(shells[o].box, p) && inside(w, shells[o], p) == 1) {
                around += shells[o].volume > 0 ? 1 : -1;
            }
        }
        wrong[s] = around != (shells[s].volume > 0 ? 0 : 1) ? 1 : 0;
    });
    const auto count = std::count(wrong.begin(), wrong.end(), 1);
    if (count == 0) {
        return {};
    }
    return "Objekt " + std::to_string(side + 1) + " ima " + std::to_string(count) + " od " +
           std::to_string(shells.size()) +
           " ljusaka koje ne omeduju tijelo (okrenute iznutra prema van izvan druge ljuske, ili "
           "unutar ljuske okrenute jednako); njegova unutrasnjost nije odredena";
}

}  // namespace korvan::closed
