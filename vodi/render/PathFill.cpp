// The general fill: closed contours nested into outlines and holes, each
// outline cut into triangles by ear clipping with its holes bridged in, and
// the same anti-aliased fringe as the convex fill traced around the result.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <new>

#include "vodi/render/Path.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {

namespace {

// ---- Nesting ---------------------------------------------------------------------

double signedArea(std::span<const Point> c) {
    // Shoelace sum, twice the area: the square (0,0), (1,0), (1,1), (0,1) gives 2, so positive
    // means clockwise on screen with y down. An empty contour gives 0, as the loop does not run.
    double sum = 0;
    for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
        sum += (double{c[j].x} - c[i].x) * (double{c[i].y} + c[j].y);
    return sum;
}

// Even-odd count of edge crossings on a ray from `p` to the right.
bool contains(std::span<const Point> c, Point p) {
    bool inside = false;
    for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        const Point a = c[i], b = c[j];
        // The half-open comparison counts a corner lying on the ray for one of its two edges, and
        // it lets through no level edge, so the division below never has a zero divisor.
        if ((a.y > p.y) != (b.y > p.y) &&
            p.x < (double{b.x} - a.x) * (double{p.y} - a.y) / (double{b.y} - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// ---- Ear clipping ------------------------------------------------------------------

// One point of a ring: doubly linked around the polygon and, once the ring is
// indexed, along the z-order curve.
struct Node {
    std::uint32_t i = 0;  // the point's index in the flattened list
    double x = 0, y = 0;
    Node* prev = nullptr;
    Node* next = nullptr;
    // Position on the z-order curve. 0 also stands for not worked out yet, so a point whose code
    // really is 0 is just computed again.
    std::int32_t z = 0;
    Node* prev_z = nullptr;
    Node* next_z = nullptr;
    // Marks a hole of a single point, which filterPoints would otherwise drop as a duplicate of
    // itself.
    bool steiner = false;
};

// Working state of one outline's triangulation. The deque owns the nodes: taking one out of a ring
// only unlinks it, and its memory stays until the deque is cleared for the next outline.
struct Earcut {
    std::deque<Node> nodes;  // stable addresses while rings are relinked
    std::vector<std::uint32_t> triangles;
    // Origin and scale that map coordinates onto the z-order grid. An inv_size of 0 means no curve
    // is used and ears are tested against the whole ring.
    double min_x = 0, min_y = 0, inv_size = 0;
    // Splitting a ring with no ear left tries diagonals, each checked against
    // the whole ring: a tangled outline of a thousand points can take minutes.
    // A real outline finds its diagonal within a few tries, so the checks are
    // bounded by the ring's size and a ring that spends them is refused.
    std::uint64_t diagonal_checks_left = 0;
    // Once set, every earcutLinked call returns at once, so the recursion unwinds and buildFill
    // reports InvalidData.
    bool gave_up = false;

    // Links a new node in after `last`, or as a ring of one that points to itself when there is no
    // `last`. The returned node is the `last` of the next call.
    Node* insertNode(std::uint32_t i, Point p, Node* last) {
        Node& n = nodes.emplace_back();
        n.i = i;
        n.x = p.x;
        n.y = p.y;
        if (!last) {
            n.prev = n.next = &n;
        } else {
            n.next = last->next;
            n.prev = last;
            last->next->prev = &n;
            last->next = &n;
        }
        return &n;
    }
};

// Takes the node out of the ring and the z list but leaves its own pointers as they were. Callers
// count on that: filterPoints and linkedList step on from a node they have just removed.
void removeNode(Node* p) {
    p->next->prev = p->prev;
    p->prev->next = p->next;
    if (p->prev_z) p->prev_z->next_z = p->next_z;
    if (p->next_z) p->next_z->prev_z = p->prev_z;
}

bool equals(const Node* a, const Node* b) { return a->x == b->x && a->y == b->y; }

// Twice the signed area of the corner p, q, r, with the sign opposite to `cross`. In a ring linked
// clockwise on screen a convex corner is negative, a reflex one positive and a straight one 0:
// (0,0), (1,0), (1,1) gives -1.
double area(const Node* p, const Node* q, const Node* r) {
    return (q->y - p->y) * (r->x - q->x) - (q->x - p->x) * (r->y - q->y);
}

int sign(double v) { return (v > 0) - (v < 0); }

// Points on the edges count as inside. The test holds for a triangle wound like the corners whose
// `area` is negative, so callers must pass the corners in that order.
bool pointInTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
           (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

// Just a bounding box test, enough because it is asked only after `area` has found the three
// points in line.
bool onSegment(const Node* p, const Node* q, const Node* r) {
    return q->x <= std::max(p->x, r->x) && q->x >= std::min(p->x, r->x) && q->y <= std::max(p->y, r->y) &&
           q->y >= std::min(p->y, r->y);
}

bool intersects(const Node* p1, const Node* q1, const Node* p2, const Node* q2) {
    int o1 = sign(area(p1, q1, p2)), o2 = sign(area(p1, q1, q2));
    int o3 = sign(area(p2, q2, p1)), o4 = sign(area(p2, q2, q1));
    // Each segment's ends lie on different sides of the other. The four tests that follow catch
    // ends that touch and segments overlapping in one line.
    if (o1 != o2 && o3 != o4) return true;
    if (o1 == 0 && onSegment(p1, p2, q1)) return true;
    if (o2 == 0 && onSegment(p1, q2, q1)) return true;
    if (o3 == 0 && onSegment(p2, p1, q2)) return true;
    if (o4 == 0 && onSegment(p2, q1, q2)) return true;
    return false;
}

// Edges ending at a or b are skipped by point number rather than by node, because splitPolygon
// leaves copies of a point that carry the same number.
bool intersectsPolygon(const Node* a, const Node* b) {
    const Node* p = a;
    do {
        if (p->i != a->i && p->next->i != a->i && p->i != b->i && p->next->i != b->i && intersects(p, p->next, a, b))
            return true;
        p = p->next;
    } while (p != a);
    return false;
}

// Tells whether the line from a towards b sets out into the polygon at corner a. At a convex
// corner b must lie within both edges; at a reflex one it need only be off the wedge outside.
bool locallyInside(const Node* a, const Node* b) {
    return area(a->prev, a, a->next) < 0 ? area(a, b, a->next) >= 0 && area(a, a->prev, b) >= 0
                                         : area(a, b, a->prev) < 0 || area(a, a->next, b) < 0;
}

// Even-odd test of the diagonal's midpoint. It is needed besides locallyInside, which looks at the
// corners of the two ends alone.
bool middleInside(const Node* a, const Node* b) {
    const Node* p = a;
    bool inside = false;
    double px = (a->x + b->x) / 2, py = (a->y + b->y) / 2;
    do {
        if (((p->y > py) != (p->next->y > py)) && p->next->y != p->y &&
            (px < (p->next->x - p->x) * (py - p->y) / (p->next->y - p->y) + p->x))
            inside = !inside;
        p = p->next;
    } while (p != a);
    return inside;
}

// A diagonal must join points that are not neighbours, cross no edge and run inside the ring. The
// last alternative allows one of zero length, between two reflex corners at the same place, which
// parts a ring that touches itself.
bool isValidDiagonal(const Node* a, const Node* b) {
    return a->next->i != b->i && a->prev->i != b->i && !intersectsPolygon(a, b) &&
           ((locallyInside(a, b) && locallyInside(b, a) && middleInside(a, b) &&
             (area(a->prev, a, b->prev) != 0 || area(a, b->prev, b) != 0)) ||
            (equals(a, b) && area(a->prev, a, a->next) > 0 && area(b->prev, b, b->next) > 0));
}

// Links a to b with a new edge: the ring becomes two, sharing the diagonal.
Node* splitPolygon(Earcut& ec, Node* a, Node* b) {
    // Both ends are doubled, the copies keeping their point numbers. When a and b lie in different
    // rings the same relinking joins them into one ring instead, which is how a hole is bridged to
    // its outline.
    Node* a2 = &ec.nodes.emplace_back(*a);
    Node* b2 = &ec.nodes.emplace_back(*b);
    // The copies took over the originals' z links; left in place, removing a copy would relink the
    // originals' neighbours.
    a2->prev_z = a2->next_z = b2->prev_z = b2->next_z = nullptr;
    Node* an = a->next;
    Node* bp = b->prev;
    a->next = b;
    b->prev = a;
    a2->next = an;
    an->prev = a2;
    b2->next = a2;
    a2->prev = b2;
    bp->next = b2;
    b2->prev = bp;
    return b2;
}

// Drops duplicate and collinear points (Steiner points stay).
Node* filterPoints(Node* start, Node* end = nullptr) {
    if (!start) return start;
    // Without an end the whole ring is checked. With one, the walk stops there, so after a split
    // only the corner at the cut is looked at unless a removal widens the search.
    if (!end) end = start;
    Node* p = start;
    bool again;
    do {
        again = false;
        if (!p->steiner && (equals(p, p->next) || area(p->prev, p, p->next) == 0)) {
            removeNode(p);
            // Stepping back and moving the end along checks the previous point again, since it may
            // have become collinear through the removal. The caller must go on with the returned
            // node, as its own may be gone.
            p = end = p->prev;
            if (p == p->next) break;
            again = true;
        } else {
            p = p->next;
        }
    } while (again || p != end);
    return end;
}

// Interleaves the grid coordinates, x on the even bits and y on the odd ones: x = 2, y = 1 gives 4
// | 2 = 6. Coordinates inside the outline's box stay within 15 bits each, so the code fits a
// non-negative 32-bit integer.
std::int32_t zOrder(double px, double py, const Earcut& ec) {
    auto spread = [](std::uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FFu;
        v = (v | (v << 4)) & 0x0F0F0F0Fu;
        v = (v | (v << 2)) & 0x33333333u;
        v = (v | (v << 1)) & 0x55555555u;
        return v;
    };
    auto x = static_cast<std::uint32_t>(static_cast<std::int32_t>((px - ec.min_x) * ec.inv_size));
    auto y = static_cast<std::uint32_t>(static_cast<std::int32_t>((py - ec.min_y) * ec.inv_size));
    return static_cast<std::int32_t>(spread(x) | (spread(y) << 1));
}

// Sorts the ring's z links by z value (merge sort of a linked list).
void sortLinked(Node* list) {
    // Merges runs of 1, 2, 4 and so on nodes until one pass needs a single merge: five nodes take
    // three passes, with 3, 2 and 1 merges.
    int in_size = 1;
    int merges;
    do {
        Node* p = list;
        list = nullptr;
        Node* tail = nullptr;
        merges = 0;
        while (p) {
            ++merges;
            Node* q = p;
            int p_size = 0;
            for (int i = 0; i < in_size; ++i) {
                ++p_size;
                q = q->next_z;
                if (!q) break;
            }
            int q_size = in_size;
            while (p_size > 0 || (q_size > 0 && q)) {
                Node* e;
                // Taking from the first run on equal codes keeps the sort stable.
                if (p_size != 0 && (q_size == 0 || !q || p->z <= q->z)) {
                    e = p;
                    p = p->next_z;
                    --p_size;
                } else {
                    e = q;
                    q = q->next_z;
                    --q_size;
                }
                if (tail)
                    tail->next_z = e;
                else
                    list = e;
                // The back links are rebuilt during the merge, as isEarHashed walks the list both
                // ways.
                e->prev_z = tail;
                tail = e;
            }
            p = q;
        }
        tail->next_z = nullptr;
        in_size *= 2;
    } while (merges > 1);
}

void indexCurve(Node* start, const Earcut& ec) {
    Node* p = start;
    do {
        if (p->z == 0) p->z = zOrder(p->x, p->y, ec);
        p->prev_z = p->prev;
        p->next_z = p->next;
        p = p->next;
    } while (p != start);
    // The z list starts as a copy of the ring. Cutting it open before the start node gives the
    // null-ended chain that the sort and the ear search need to stop.
    p->prev_z->next_z = nullptr;
    p->prev_z = nullptr;
    sortLinked(p);
}

bool isEar(const Node* ear) {
    const Node *a = ear->prev, *b = ear, *c = ear->next;
    if (area(a, b, c) >= 0) return false;  // reflex
    double x0 = std::min({a->x, b->x, c->x}), y0 = std::min({a->y, b->y, c->y});
    double x1 = std::max({a->x, b->x, c->x}), y1 = std::max({a->y, b->y, c->y});
    for (const Node* p = c->next; p != a; p = p->next) {
        // Only reflex or straight corners are tested, because if any point of the ring lies in the
        // triangle, a corner of that kind does too.
        if (p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1 &&
            pointInTriangle(a->x, a->y, b->x, b->y, c->x, c->y, p->x, p->y) && area(p->prev, p, p->next) >= 0)
            return false;
    }
    return true;
}

// The same test as isEar, but it visits only points near the ear on the z-order curve. The ring
// must have been through indexCurve.
bool isEarHashed(const Node* ear, const Earcut& ec) {
    const Node *a = ear->prev, *b = ear, *c = ear->next;
    if (area(a, b, c) >= 0) return false;
    double x0 = std::min({a->x, b->x, c->x}), y0 = std::min({a->y, b->y, c->y});
    double x1 = std::max({a->x, b->x, c->x}), y1 = std::max({a->y, b->y, c->y});
    // A code never falls when x or y grows, so every point in the ear's box has a code between
    // those of the box's two corners, and the search can end outside that range.
    std::int32_t min_z = zOrder(x0, y0, ec), max_z = zOrder(x1, y1, ec);
    auto blocks = [&](const Node* p) {
        return p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1 && p != a && p != c &&
               pointInTriangle(a->x, a->y, b->x, b->y, c->x, c->y, p->x, p->y) && area(p->prev, p, p->next) >= 0;
    };
    const Node* p = ear->prev_z;
    const Node* n = ear->next_z;
    // Searches both ways from the ear in step, so that a blocking point close by on either side is
    // found early. The two loops after it finish whichever side is left.
    while (p && p->z >= min_z && n && n->z <= max_z) {
        if (blocks(p)) return false;
        p = p->prev_z;
        if (blocks(n)) return false;
        n = n->next_z;
    }
    for (; p && p->z >= min_z; p = p->prev_z)
        if (blocks(p)) return false;
    for (; n && n->z <= max_z; n = n->next_z)
        if (blocks(n)) return false;
    return true;
}

void earcutLinked(Earcut& ec, Node* ear, int pass);

// Where the edges before and after the edge p to p->next cross each other, cuts off the small
// triangle and drops both ends of that edge, which removes the crossing.
Node* cureLocalIntersections(Earcut& ec, Node* start) {
    Node* p = start;
    do {
        Node* a = p->prev;
        Node* b = p->next->next;
        if (!equals(a, b) && intersects(a, p, p->next, b) && locallyInside(a, b) && locallyInside(b, a)) {
            ec.triangles.insert(ec.triangles.end(), {a->i, p->i, b->i});
            removeNode(p);
            removeNode(p->next);
            // The start moves to b because the old one may be among the two removed nodes, and the
            // loop would then never meet it again.
            p = start = b;
        }
        p = p->next;
    } while (p != start);
    return filterPoints(p);
}

void splitEarcut(Earcut& ec, Node* start) {
    Node* a = start;
    do {
        // Starts two nodes on and stops before a->prev, since a's neighbours are already joined to
        // it by an edge.
        for (Node* b = a->next->next; b != a->prev; b = b->next) {
            if (ec.diagonal_checks_left == 0) {
                ec.gave_up = true;
                return;
            }
            // Every pair costs one check, even one that isValidDiagonal turns down on its first
            // comparison. The budget is shared by all splits of the outline, recursive ones
            // included.
            --ec.diagonal_checks_left;
            if (a->i != b->i && isValidDiagonal(a, b)) {
                Node* c = splitPolygon(ec, a, b);
                // The cut can leave duplicate or straight corners at its ends, so both are cleaned
                // before each half starts again at pass 0.
                a = filterPoints(a, a->next);
                c = filterPoints(c, c->next);
                earcutLinked(ec, a, 0);
                earcutLinked(ec, c, 0);
                return;
            }
        }
        a = a->next;
    } while (a != start);
}

// Cuts ears until two points are left. `pass` tells which repairs the ring has had: 0 none, 1
// filtered, 2 cured of local crossings; a ring stuck at 2 is split. The ring 0, 1, 2, 3 of a
// square started at 0 yields (3, 0, 1), then (1, 2, 3).
void earcutLinked(Earcut& ec, Node* ear, int pass) {
    if (!ear || ec.gave_up) return;
    // Later passes work on the same nodes, whose z links removeNode has kept up to date, so the
    // curve is built at pass 0 alone.
    if (pass == 0 && ec.inv_size != 0) indexCurve(ear, ec);
    Node* stop = ear;
    while (ear->prev != ear->next) {
        Node* prev = ear->prev;
        Node* next = ear->next;
        if (ec.inv_size != 0 ? isEarHashed(ear, ec) : isEar(ear)) {
            ec.triangles.insert(ec.triangles.end(), {prev->i, ear->i, next->i});
            removeNode(ear);
            // Skipping the next point spreads the cuts around the ring, which gives fewer thin
            // triangles than fanning out from one corner.
            ear = next->next;
            stop = next->next;
            continue;
        }
        ear = next;
        // `stop` is reset at each cut, so arriving here means a full lap without an ear.
        if (ear == stop) {
            // No ear left: clean the ring, then cure self-intersections, then
            // split it along a diagonal and start over on both halves.
            if (pass == 0)
                earcutLinked(ec, filterPoints(ear), 1);
            else if (pass == 1)
                earcutLinked(ec, cureLocalIntersections(ec, filterPoints(ear)), 2);
            else
                splitEarcut(ec, ear);
            break;
        }
    }
}

// A ring over points[start, end) wound as asked (clockwise: positive area).
Node* linkedList(Earcut& ec, std::span<const Point> points, std::uint32_t start, std::uint32_t end, bool clockwise) {
    Node* last = nullptr;
    if (end <= start) return nullptr;
    // When the contour is wound the other way the points are linked backwards. Their numbers still
    // refer to `points`, so the triangles need no translation.
    if (clockwise == (signedArea(points.subspan(start, end - start)) > 0)) {
        for (std::uint32_t i = start; i < end; ++i) last = ec.insertNode(i, points[i], last);
    } else {
        for (std::uint32_t i = end; i-- > start;) last = ec.insertNode(i, points[i], last);
    }
    // Drops a last point that repeats the first. A contour of one point also gets here, but its
    // node links to itself and survives, for eliminateHoles to recognise.
    if (last && equals(last, last->next)) {
        removeNode(last);
        last = last->next;
    }
    return last;
}

// Equal x is settled by the smaller y.
Node* leftmost(Node* start) {
    Node* p = start;
    Node* best = start;
    do {
        if (p->x < best->x || (p->x == best->x && p->y < best->y)) best = p;
        p = p->next;
    } while (p != start);
    return best;
}

// Breaks the tie between two nodes at the same place, which earlier bridges create: tells whether
// p's corner lies within m's, so that the bridge leaves from the right copy.
bool sectorContainsSector(const Node* m, const Node* p) {
    return area(m->prev, m, p->prev) < 0 && area(p->next, m, m->next) < 0;
}

// The outline point a hole is joined to: seen from the hole's leftmost point
// along a ray to the left, then the best visible point inside that triangle.
Node* findHoleBridge(Node* hole, Node* outer) {
    Node* p = outer;
    double hx = hole->x, hy = hole->y;
    double qx = -std::numeric_limits<double>::infinity();
    Node* m = nullptr;
    do {
        // Only edges running up the screen count: in an outline linked clockwise these have the
        // interior on their right, where the hole must be. The nearest crossing at or left of the
        // hole's point wins.
        if (hy <= p->y && hy >= p->next->y && p->next->y != p->y) {
            double x = p->x + (hy - p->y) * (p->next->x - p->x) / (p->next->y - p->y);
            if (x <= hx && x > qx) {
                qx = x;
                m = p->x < p->next->x ? p : p->next;
                // The hole touches the outline here, so no nearer point can exist.
                if (x == hx) return m;
            }
        }
        p = p->next;
    } while (p != outer);
    if (!m) return nullptr;
    Node* stop = m;
    double mx = m->x, my = m->y;
    double tan_min = std::numeric_limits<double>::infinity();
    p = m;
    do {
        // A point in the triangle of hole, ray hit and m could hide m from the hole. Which of hx
        // and qx comes first depends on m being above or below the ray, to keep the winding
        // pointInTriangle expects.
        if (hx >= p->x && p->x >= mx && hx != p->x &&
            pointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, p->x, p->y)) {
            // The smallest angle to the ray wins: from a hole at (10,5), the point (6,6) has 1/4
            // and is preferred to (8,7) with 2/2.
            double tan = std::abs(hy - p->y) / (hx - p->x);
            if (locallyInside(p, hole) &&
                (tan < tan_min || (tan == tan_min && (p->x > m->x || (p->x == m->x && sectorContainsSector(m, p)))))) {
                m = p;
                tan_min = tan;
            }
        }
        p = p->next;
    } while (p != stop);
    return m;
}

Node* eliminateHoles(Earcut& ec, std::span<const Point> points, std::span<const std::uint32_t> hole_starts,
                     Node* outer) {
    std::vector<Node*> queue;
    queue.reserve(hole_starts.size());
    for (std::size_t h = 0; h < hole_starts.size(); ++h) {
        std::uint32_t start = hole_starts[h];
        auto end = h + 1 < hole_starts.size() ? hole_starts[h + 1] : static_cast<std::uint32_t>(points.size());
        // Holes are wound against the outline, so that the interior stays on the same side all
        // along the joined ring.
        Node* list = linkedList(ec, points, start, end, false);
        if (!list) continue;
        if (list == list->next) list->steiner = true;
        queue.push_back(leftmost(list));
    }
    // From left to right, because bridges run leftwards: a hole further right can then be joined
    // to one already merged into the outline.
    std::stable_sort(queue.begin(), queue.end(), [](const Node* a, const Node* b) { return a->x < b->x; });
    for (Node* hole : queue) {
        Node* bridge = findHoleBridge(hole, outer);
        if (!bridge) continue;
        Node* bridge_reverse = splitPolygon(ec, bridge, hole);
        filterPoints(bridge_reverse, bridge_reverse->next);
        // Filtering may remove the bridge node, so the outline goes on from the node that is
        // returned.
        outer = filterPoints(bridge, bridge->next);
    }
    return outer;
}

// Triangles over the flattened outline and holes, as indices into `points`.
void earcut(Earcut& ec, std::span<const Point> points, std::span<const std::uint32_t> hole_starts) {
    // `points` holds the outline first and then the holes, each running up to the next start.
    auto outer_len = hole_starts.empty() ? static_cast<std::uint32_t>(points.size()) : hole_starts.front();
    // A ring of 1000 points gets 16 × 1000 + 4096 = 20096 checks.
    ec.diagonal_checks_left = 16 * static_cast<std::uint64_t>(points.size()) + 4096;
    ec.gave_up = false;
    Node* outer = linkedList(ec, points, 0, outer_len, true);
    // One or two points enclose nothing.
    if (!outer || outer->next == outer->prev) return;
    if (!hole_starts.empty()) outer = eliminateHoles(ec, points, hole_starts, outer);
    ec.inv_size = 0;
    // For small inputs scanning the ring costs less than sorting it along the curve.
    if (points.size() > 80) {
        double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
        for (std::uint32_t i = 1; i < outer_len; ++i) {
            x0 = std::min<double>(x0, points[i].x);
            y0 = std::min<double>(y0, points[i].y);
            x1 = std::max<double>(x1, points[i].x);
            y1 = std::max<double>(y1, points[i].y);
        }
        double size = std::max(x1 - x0, y1 - y0);
        ec.min_x = x0;
        ec.min_y = y0;
        // One scale serves both axes: a box 200 by 100 maps x to 0..32767 and y to about half of
        // that. A box without extent falls back to the plain ear test.
        ec.inv_size = size != 0 ? 32767 / size : 0;
    }
    earcutLinked(ec, outer, 0);
}

// ---- Mesh assembly --------------------------------------------------------------------

double cross(Point a, Point b, Point c) {
    // Twice the signed area, positive when a, b, c run clockwise on screen.
    return (double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x);
}

bool near(Point a, Point b) { return std::abs(a.x - b.x) < 0.00001f && std::abs(a.y - b.y) < 0.00001f; }

// The mesh in the making. `source` repeats the builder's triangles in input point numbers, so that
// addFringe can tell shared edges by number instead of comparing positions.
struct Assembly {
    TrianglesBuilder b = trianglesBuilderGrowing();
    std::vector<std::int32_t> vertex_of;  // input point -> vertex, -1 until used
    std::vector<std::uint32_t> source;    // triangles as input points, wound as stored
    Color col;
};

Result<std::uint16_t> vertexFor(Assembly& as, std::span<const Point> all, std::uint32_t point) {
    // A point gets its vertex when a triangle first uses it, so points dropped by the clipping
    // take up none of the 16-bit indices.
    if (as.vertex_of[point] < 0) {
        RIDAZ_TRY(trianglesAppendVertex(as.b, all[point], as.col));
        as.vertex_of[point] = static_cast<std::int32_t>(as.b.vertexes.size() - 1);
    }
    return static_cast<std::uint16_t>(as.vertex_of[point]);
}

// One winding for every stored triangle; slivers are dropped.
Status appendTriangle(Assembly& as, std::span<const Point> all, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    double z = cross(all[a], all[b], all[c]);
    if (std::abs(z) < 0.00000001) return {};
    // Every stored triangle ends up with a negative cross product, whichever way it arrived.
    if (z > 0) std::swap(b, c);
    std::uint16_t va = RIDAZ_TRY(vertexFor(as, all, a));
    std::uint16_t vb = RIDAZ_TRY(vertexFor(as, all, b));
    std::uint16_t vc = RIDAZ_TRY(vertexFor(as, all, c));
    RIDAZ_TRY(trianglesAppendTriangle(as.b, va, vb, vc));
    as.source.insert(as.source.end(), {a, b, c});
    return {};
}

// The winding is read from the positions already in the builder, so all three vertices must be
// appended first.
Status appendFringeTriangle(TrianglesBuilder& b, std::uint16_t i0, std::uint16_t i1, std::uint16_t i2) {
    if (cross(b.vertexes[i0].pos, b.vertexes[i1].pos, b.vertexes[i2].pos) > 0) std::swap(i1, i2);
    return trianglesAppendTriangle(b, i0, i1, i2);
}

// Traces the boundary of the triangles (edges used once) into loops and puts
// the convex fill's fringe around each.
Status addFringe(Assembly& as, std::span<const Point> all, float fade) {
    // Edge uses, counted over the sorted keys of every triangle edge.
    auto key = [](std::uint32_t a, std::uint32_t b) {
        // The smaller number goes into the high half, so the edges 3-7 and 7-3 share one key.
        return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    };
    std::vector<std::uint64_t> keys;
    keys.reserve(as.source.size());
    for (std::size_t t = 0; t < as.source.size(); t += 3)
        for (int e = 0; e < 3; ++e) keys.push_back(key(as.source[t + e], as.source[t + (e + 1) % 3]));
    std::sort(keys.begin(), keys.end());
    auto uses = [&](std::uint64_t k) {
        auto range = std::equal_range(keys.begin(), keys.end(), k);
        auto n = range.second - range.first;
        require(n <= 255, "buildFillTriangles: an edge used by more than 255 triangles");
        return n;
    };

    struct Segment {
        Point start, end;
        bool taken = false;
    };
    std::vector<Segment> segments;
    for (std::size_t t = 0; t < as.source.size(); t += 3) {
        Point p0 = all[as.source[t]], p1 = all[as.source[t + 1]], p2 = all[as.source[t + 2]];
        Point centroid{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3};
        for (int e = 0; e < 3; ++e) {
            std::uint32_t a = as.source[t + e], b = as.source[t + (e + 1) % 3];
            // An edge inside the fill belongs to two triangles. The same goes for a hole's bridge,
            // whose two sides carry the same point numbers, so no fringe runs along it.
            if (uses(key(a, b)) != 1) continue;
            Point s = all[a], d = all[b];
            // An edge this short has no usable direction, and the tolerance in `following` closes
            // the gap it leaves.
            if (std::abs(s.x - d.x) < 0.00001f && std::abs(s.y - d.y) < 0.00001f) continue;
            // The interior lies to the right of the segment, as for an outline
            // running counter-clockwise on screen.
            if (cross(s, d, centroid) < 0)
                segments.push_back({s, d});
            else
                segments.push_back({d, s});
        }
    }
    // Sorted by start x, so the segment continuing a loop is looked up in the
    // few whose start lies within the tolerance.
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.start.x < b.start.x; });
    auto following = [&](Point at) -> Segment* {
        // The comparison with <= makes this the first segment whose start lies strictly within the
        // tolerance.
        auto it = std::lower_bound(segments.begin(), segments.end(), at.x - 0.00001f,
                                   [](const Segment& s, float x) { return s.start.x <= x; });
        for (; it != segments.end() && it->start.x < at.x + 0.00001f; ++it)
            if (!it->taken && near(it->start, at)) return &*it;
        return nullptr;
    };

    // The mesh's vertices by x, to find those at a loop point.
    const Color fill = as.col;
    std::vector<std::uint32_t> by_x(as.b.vertexes.size());
    for (std::uint32_t i = 0; i < by_x.size(); ++i) by_x[i] = i;
    // Vertices move while the loops are handled, so the order by x and the searches in it use a
    // copy of the old positions.
    std::vector<Point> original;
    original.reserve(as.b.vertexes.size());
    for (const Vertex& v : as.b.vertexes) original.push_back(v.pos);
    std::sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) { return original[a].x < original[b].x; });

    // The two parts add up to `fade`: 1 gives 0.5 and 0.5, 3 gives 0.5 and 2.5, 0.4 gives 0.2 and
    // 0.2. The solid part thus never shrinks by more than half a pixel.
    const float inset = std::min(fade * 0.5f, 0.5f);
    const float outset = fade > 1 ? fade - 0.5f : fade * 0.5f;
    std::vector<Point> loop;
    for (Segment& first : segments) {
        if (first.taken) continue;
        first.taken = true;
        loop.assign({first.start, first.end});
        Point cur = first.end;
        while (!near(cur, loop.front())) {
            Segment* next = following(cur);
            if (!next) break;
            next->taken = true;
            // The closing segment ends at the loop's first point, which must not be entered twice.
            if (near(next->end, loop.front())) break;
            loop.push_back(next->end);
            cur = next->end;
        }
        const std::size_t n = loop.size();
        if (n < 3) continue;
        // Loop point k gets two vertices from here on: the inner one at base + 2k and the
        // transparent outer one right after it.
        const auto base = static_cast<std::uint32_t>(as.b.vertexes.size());
        for (std::size_t k = 0; k < n; ++k) {
            Point A = loop[(k + n - 1) % n], C = loop[k], B = loop[(k + 1) % n];
            auto unit = [](Point from, Point to) {
                float dx = from.x - to.x, dy = from.y - to.y, len = std::sqrt(dx * dx + dy * dy);
                return len == 0 ? Point{1, 0} : Point{dx / len, dy / len};
            };
            Point dA = unit(A, C), dB = unit(C, B);
            // Average of the two edges' normals, pointing out of the fill. It gets shorter the
            // sharper the corner is.
            Point N{0.5f * (dA.y + dB.y), -0.5f * (dA.x + dB.x)};
            float n2 = N.x * N.x + N.y * N.y;
            // Dividing by the squared length gives the miter, which keeps the rim's edges parallel
            // to the outline. For a square's corner at (0,0), N is (-0.5,-0.5) and M is (-1,-1);
            // with a fade of 1 the inner point is (0.25,0.25) and the outer (-0.5,-0.5).
            Point M = n2 > 0.000001f ? Point{N.x / n2, N.y / n2} : N;
            float m2 = M.x * M.x + M.y * M.y;
            // Caps the miter at twice the outset, as a sharp corner would otherwise throw a long
            // spike.
            if (m2 > 4) M = Point{M.x * 2 / std::sqrt(m2), M.y * 2 / std::sqrt(m2)};
            Point inner{C.x - N.x * inset, C.y - N.y * inset};
            auto it = std::lower_bound(by_x.begin(), by_x.end(), C.x - 0.00001f,
                                       [&](std::uint32_t i, float x) { return original[i].x <= x; });
            for (; it != by_x.end() && original[*it].x < C.x + 0.00001f; ++it) {
                Vertex& v = as.b.vertexes[*it];
                // Pulls the fill's own vertices in to where the fringe begins; otherwise solid
                // fill would lie under the fade. The colour test passes over the transparent rim,
                // and several vertices may share the place.
                if (v.col == fill && near(v.pos, C)) v.pos = inner;
            }
            RIDAZ_TRY(trianglesAppendVertex(as.b, inner, fill));
            RIDAZ_TRY(trianglesAppendVertex(as.b, {C.x + M.x * outset, C.y + M.y * outset}, kTransparent));
        }
        for (std::size_t k = 0; k < n; ++k) {
            // Two triangles join each loop point to the next, and the modulo closes the strip at
            // the last one.
            auto ik = static_cast<std::uint16_t>(base + 2 * k);
            auto ik2 = static_cast<std::uint16_t>(base + 2 * ((k + 1) % n));
            RIDAZ_TRY(appendFringeTriangle(as.b, ik, static_cast<std::uint16_t>(ik + 1), ik2));
            RIDAZ_TRY(appendFringeTriangle(as.b, static_cast<std::uint16_t>(ik + 1), static_cast<std::uint16_t>(ik2 + 1),
                                           ik2));
        }
    }
    // The moved vertices changed the running bounds' inputs; start them over.
    TrianglesBuilder& b = as.b;
    b.min_x = b.min_y = std::numeric_limits<float>::max();
    b.max_x = b.max_y = -std::numeric_limits<float>::max();
    for (const Vertex& v : b.vertexes) {
        b.min_x = std::min(b.min_x, v.pos.x);
        b.min_y = std::min(b.min_y, v.pos.y);
        b.max_x = std::max(b.max_x, v.pos.x);
        b.max_y = std::max(b.max_y, v.pos.y);
    }
    return {};
}

Result<Triangles> buildFill(std::span<const std::vector<Point>> contours, Color color, float fade) {
    if (contours.empty()) return Triangles{};
    const std::size_t count = contours.size();

    // Flattened points of every contour, so each input point has one number.
    std::vector<std::uint32_t> first_point(count + 1, 0);
    // Running totals: contours of 4 and 3 points give 0, 4, 7, so contour c owns the numbers from
    // first_point[c] up to first_point[c + 1].
    for (std::size_t c = 0; c < count; ++c)
        first_point[c + 1] = first_point[c] + static_cast<std::uint32_t>(contours[c].size());
    std::vector<Point> all;
    all.reserve(first_point[count]);
    for (const auto& c : contours) all.insert(all.end(), c.begin(), c.end());

    // Nesting: the smallest contour around a contour's first point is its parent.
    std::vector<std::ptrdiff_t> parent(count, -1);
    if (count > 1) {
        std::vector<double> areas(count, 0);
        for (std::size_t c = 0; c < count; ++c)
            if (!contours[c].empty()) areas[c] = std::abs(signedArea(contours[c]));
        for (std::size_t c = 0; c < count; ++c) {
            if (contours[c].empty()) continue;
            for (std::size_t o = 0; o < count; ++o) {
                // A contour is placed by its first point alone, which suffices as long as contours
                // do not cross.
                if (o == c || contours[o].size() < 3 || !contains(contours[o], contours[c].front())) continue;
                if (parent[c] < 0 || areas[o] < areas[static_cast<std::size_t>(parent[c])])
                    parent[c] = static_cast<std::ptrdiff_t>(o);
            }
        }
    }
    auto depth = [&](std::size_t c) {
        std::size_t d = 0;
        // The bound on d ends the walk even when crossing contours are each other's parent.
        for (std::ptrdiff_t p = parent[c]; p >= 0 && d < count; p = parent[static_cast<std::size_t>(p)]) ++d;
        return d;
    };

    Assembly as;
    as.vertex_of.assign(all.size(), -1);
    as.col = premultiply(color);
    std::vector<Point> ring;
    std::vector<std::uint32_t> ring_source;  // ring point -> input point
    std::vector<std::uint32_t> hole_starts;
    Earcut ec;
    for (std::size_t c = 0; c < count; ++c) {
        // Odd depths are holes and are cut out along with their parent. Of three contours inside
        // one another, the first and third are filled here and the second is a hole of the first.
        if (depth(c) % 2 != 0) continue;
        ring.clear();
        ring_source.clear();
        hole_starts.clear();
        auto add = [&](std::size_t contour) {
            for (std::uint32_t i = first_point[contour]; i < first_point[contour + 1]; ++i) {
                ring.push_back(all[i]);
                ring_source.push_back(i);
            }
        };
        add(c);
        for (std::size_t h = 0; h < count; ++h) {
            // Takes direct children only; whatever lies inside a hole is an outline with a turn of
            // its own.
            if (parent[h] != static_cast<std::ptrdiff_t>(c) || depth(h) % 2 == 0 || contours[h].empty()) continue;
            hole_starts.push_back(static_cast<std::uint32_t>(ring.size()));
            add(h);
        }
        // The nodes and triangles of the previous outline go here, while earcut itself resets the
        // budget and the scale.
        ec.nodes.clear();
        ec.triangles.clear();
        earcut(ec, ring, hole_starts);
        if (ec.gave_up) return fail(Error::InvalidData);
        // Translates ring positions back to input point numbers, which vertexFor and the edge
        // count of the fringe work with.
        for (std::size_t t = 0; t < ec.triangles.size(); t += 3)
            RIDAZ_TRY(appendTriangle(as, all, ring_source[ec.triangles[t]], ring_source[ec.triangles[t + 1]],
                                     ring_source[ec.triangles[t + 2]]));
    }
    // Runs after all outlines are in, because edge uses are counted over the whole mesh and the
    // fringe moves vertices that the triangles already use.
    if (fade > 0) RIDAZ_TRY(addFringe(as, all, fade));
    return trianglesBuild(as.b);
}

}  // namespace

Result<Triangles> pathBuildFillTriangles(std::span<const std::vector<Point>> contours, Color color, float fade) {
    // The containers throw from many places below, so the exception becomes an error once, here;
    // errors returned by the builder pass through unchanged.
    try {
        return buildFill(contours, color, fade);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

}  // namespace ridaz::vodi
