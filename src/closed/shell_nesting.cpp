// Operands made of several shells. Every point of space must lie inside an operand once or not
// at all: a shell turned inside out can only be a cavity of one that is not, and a shell inside
// another must turn the other way. The total volume does not tell (a small shell turned inside
// out beside a large one leaves it positive), so each shell is placed by a ray.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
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

// How far a ray leans off its axis: a little, so that it stays in few columns.
constexpr std::array<double, 2> kLeans[] = {{0.0007321, 0.0005113}, {-0.0006173, 0.0008419}};

// An operand's triangles filed by the columns of a grid across one axis, so that a ray along
// that axis meets only the triangles of a column or two: every shell is placed by one ray at a
// cost that does not grow with the number of shells.
class Columns {
public:
    Columns(const WeldedView& w, const std::vector<int32_t>& tris, const Box& box, int axis)
        : m_w(w), m_axis(axis), m_u((axis + 1) % 3), m_v((axis + 2) % 3), m_box(box) {
        // Columns about twice as wide as the triangles, from a sample of them, so that each
        // triangle is filed a few times and a column holds few.
        double size[2] = {0, 0};
        const size_t step = std::max<size_t>(tris.size() / 4096, 1);
        size_t sampled = 0;
        for (size_t i = 0; i < tris.size(); i += step, ++sampled) {
            const Corners& c = w.tris[static_cast<size_t>(tris[i])];
            for (int k = 0; k < 2; ++k) {
                const int axisK = k == 0 ? m_u : m_v;
                const double x0 = coordinate(w.points[static_cast<size_t>(c[0])], axisK);
                const double x1 = coordinate(w.points[static_cast<size_t>(c[1])], axisK);
                const double x2 = coordinate(w.points[static_cast<size_t>(c[2])], axisK);
                size[k] += std::max({x0, x1, x2}) - std::min({x0, x1, x2});
            }
        }
        for (int k = 0; k < 2; ++k) {
            const int axisK = k == 0 ? m_u : m_v;
            const double extent = box.hi[axisK] - box.lo[axisK];
            const double width = 2 * size[k] / static_cast<double>(std::max<size_t>(sampled, 1));
            m_cells[k] =
                width > 0 ? static_cast<int32_t>(std::clamp(extent / width, 1.0, 2048.0)) : 1;
        }
        // Far apart small shells would ask for far more columns than triangles.
        const double most = 4.0 * static_cast<double>(tris.size()) + 16;
        const double many = static_cast<double>(m_cells[0]) * m_cells[1];
        for (int k = 0; k < 2; ++k) {
            if (many > most) {
                m_cells[k] = std::max(1, static_cast<int32_t>(m_cells[k] * std::sqrt(most / many)));
            }
            const int axisK = k == 0 ? m_u : m_v;
            const double extent = box.hi[axisK] - box.lo[axisK];
            m_perCell[k] = extent > 0 ? m_cells[k] / extent : 0;
        }
        m_start.assign(static_cast<size_t>(m_cells[0]) * static_cast<size_t>(m_cells[1]) + 1, 0);
        const auto forCells = [&](int32_t t, const auto& f) {
            double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
            for (const int32_t v : w.tris[static_cast<size_t>(t)]) {
                const Point3& q = w.points[static_cast<size_t>(v)];
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::min(lo[k], coordinate(q, k == 0 ? m_u : m_v));
                    hi[k] = std::max(hi[k], coordinate(q, k == 0 ? m_u : m_v));
                }
            }
            for (int32_t i = cell(0, lo[0]); i <= cell(0, hi[0]); ++i) {
                for (int32_t j = cell(1, lo[1]); j <= cell(1, hi[1]); ++j) {
                    f(static_cast<size_t>(i) * static_cast<size_t>(m_cells[1]) +
                      static_cast<size_t>(j));
                }
            }
        };
        for (const int32_t t : tris) {
            forCells(t, [&](size_t c) { ++m_start[c + 1]; });
        }
        for (size_t c = 1; c < m_start.size(); ++c) {
            m_start[c] += m_start[c - 1];
        }
        m_filed.resize(static_cast<size_t>(m_start.back()));
        std::vector<int64_t> next(m_start.begin(), m_start.end() - 1);
        for (const int32_t t : tris) {
            forCells(t, [&](size_t c) { m_filed[static_cast<size_t>(next[c]++)] = t; });
        }
    }

    // The triangles of other shells than `own` that a ray from p crosses, each as its shell,
    // into `crossed`; false where the ray meets an edge or a corner. The ray leaves along the
    // axis, leaning by `lean` towards the two others: meshes made by rotation or on a grid
    // line their vertices up along the axes, and a ray along one would meet their edges.
    bool cross(const Point3& p, const std::array<double, 2>& lean, int32_t own,
               const std::vector<Shell>& shells, const std::vector<int32_t>& shellOf,
               int32_t firstTriangle, std::vector<int32_t>& crossed,
               std::vector<int32_t>& near) const {
        crossed.clear();
        near.clear();
        const double top = m_box.hi[m_axis];
        const double length = top + std::max(1.0, std::abs(top)) - coordinate(p, m_axis);
        double end[3] = {p.x, p.y, p.z};
        end[m_axis] += length;
        end[m_u] += length * lean[0];
        end[m_v] += length * lean[1];
        double lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(coordinate(p, k), end[k]);
            hi[k] = std::max(coordinate(p, k), end[k]);
        }
        // Only shells whose box holds p: any other is crossed an even number of times.
        const auto counts = [&](int32_t t) {
            const int32_t shell = shellOf[static_cast<size_t>(t - firstTriangle)];
            return shell != own && holds(shells[static_cast<size_t>(shell)].box, p);
        };
        const int32_t i0 = cell(0, lo[m_u]), i1 = cell(0, hi[m_u]);
        const int32_t j0 = cell(1, lo[m_v]), j1 = cell(1, hi[m_v]);
        for (int32_t i = i0; i <= i1; ++i) {
            for (int32_t j = j0; j <= j1; ++j) {
                const size_t c = static_cast<size_t>(i) * static_cast<size_t>(m_cells[1]) +
                                 static_cast<size_t>(j);
                std::copy_if(m_filed.begin() + m_start[c], m_filed.begin() + m_start[c + 1],
                             std::back_inserter(near), counts);
            }
        }
        if (i1 > i0 || j1 > j0) {
            std::sort(near.begin(), near.end());
            near.erase(std::unique(near.begin(), near.end()), near.end());
        }
        const EP3 a(p.x, p.y, p.z), b(end[0], end[1], end[2]);
        for (const int32_t t : near) {
            const int32_t shell = shellOf[static_cast<size_t>(t - firstTriangle)];
            const Corners& corners = m_w.tris[static_cast<size_t>(t)];
            const Point3& q0 = m_w.points[static_cast<size_t>(corners[0])];
            const Point3& q1 = m_w.points[static_cast<size_t>(corners[1])];
            const Point3& q2 = m_w.points[static_cast<size_t>(corners[2])];
            bool apart = false;
            for (int k = 0; k < 3 && !apart; ++k) {
                apart =
                    std::max({coordinate(q0, k), coordinate(q1, k), coordinate(q2, k)}) < lo[k] ||
                    std::min({coordinate(q0, k), coordinate(q1, k), coordinate(q2, k)}) > hi[k];
            }
            if (apart) {
                continue;
            }
            const int x = segmentCrossing(a, b, EP3(q0.x, q0.y, q0.z), EP3(q1.x, q1.y, q1.z),
                                          EP3(q2.x, q2.y, q2.z));
            if (x < 0) {
                return false;
            }
            if (x > 0) {
                crossed.push_back(shell);
            }
        }
        return true;
    }

private:
    int32_t cell(int k, double v) const {
        const double at = (v - m_box.lo[k == 0 ? m_u : m_v]) * m_perCell[k];
        return static_cast<int32_t>(std::clamp(at, 0.0, static_cast<double>(m_cells[k] - 1)));
    }

    const WeldedView& m_w;
    int m_axis, m_u, m_v;
    Box m_box;
    int32_t m_cells[2] = {1, 1};
    double m_perCell[2] = {0, 0};
    std::vector<int64_t> m_start;
    std::vector<int32_t> m_filed;
};

}  // namespace

std::string nestingProblem(const WeldedView& w, int side, const StopToken& stop) {
    const int32_t first = side == 0 ? 0 : w.firstOther;
    const int32_t last = side == 0 ? w.firstOther : static_cast<int32_t>(w.tris.size());
    if (first == last) {
        return {};
    }
    const std::vector<Shell> shells = shellsOf(w, first, last);
    if (shells.empty()) {
        return {};
    }
    std::vector<int32_t> shellOf(static_cast<size_t>(last - first));
    std::vector<int32_t> all;
    all.reserve(shellOf.size());
    Box box = emptyBox();
    for (size_t s = 0; s < shells.size(); ++s) {
        for (const int32_t t : shells[s].tris) {
            shellOf[static_cast<size_t>(t - first)] = static_cast<int32_t>(s);
        }
        grow(box, shells[s].box);
    }
    for (int32_t t = first; t < last; ++t) {
        all.push_back(t);
    }
    stop.check();
    // Rays along x first; along y and z where one meets an edge or a corner, each axis's
    // columns made when first needed; then leaning the other way.
    std::unique_ptr<Columns> columns[3];
    std::mutex making;
    const auto columnsAlong = [&](int axis) -> const Columns& {
        const std::lock_guard<std::mutex> lock(making);
        if (!columns[axis]) {
            columns[axis] = std::make_unique<Columns>(w, all, box, axis);
        }
        return *columns[axis];
    };
    // Outside each shell, the number of times the operand's other shells hold it: none for a
    // shell turned outward, once for one turned inside out (a cavity).
    std::vector<char> wrong(shells.size(), 0);
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, shells.size(), 64), [&](const tbb::blocked_range<size_t>& r) {
            stop.check();
            std::vector<int32_t> crossed, near;
            for (size_t s = r.begin(); s < r.end(); ++s) {
                const auto own = static_cast<int32_t>(s);
                const Point3& p = w.points[static_cast<size_t>(shells[s].corner)];
                int around = 0;
                bool placed = false;
                for (int attempt = 0; attempt < 6 && !placed; ++attempt) {
                    placed = columnsAlong(attempt % 3)
                                 .cross(p, kLeans[attempt / 3], own, shells, shellOf, first,
                                        crossed, near);
                }
                if (placed) {
                    // A shell crossed an odd number of times holds p.
                    std::sort(crossed.begin(), crossed.end());
                    for (size_t i = 0; i < crossed.size();) {
                        size_t j = i;
                        while (j < crossed.size() && crossed[j] == crossed[i]) {
                            ++j;
                        }
                        if ((j - i) % 2 == 1) {
                            around += shells[static_cast<size_t>(crossed[i])].volume > 0 ? 1 : -1;
                        }
                        i = j;
                    }
                } else {
                    for (size_t o = 0; o < shells.size(); ++o) {
                        if (o != s && holds(shells[o].box, p) && inside(w, shells[o], p) == 1) {
                            around += shells[o].volume > 0 ? 1 : -1;
                        }
                    }
                }
                wrong[s] = around != (shells[s].volume > 0 ? 0 : 1) ? 1 : 0;
            }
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
