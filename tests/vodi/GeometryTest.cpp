/*
 * Checks the scientific text form of floats and rectangles, and how rectangles intersect and
 * contain points.
 */
#include <gtest/gtest.h>

#include "vodi/core/Geometry.hpp"

namespace ridaz::vodi {
namespace {

TEST(RectFormat, ShortestScientificDigits) {
    struct Row {
        float value;
        const char* text;
    };
    // One digit stands before the point, and the exponent has neither plus sign nor padding; a
    // whole mantissa drops the point, so 0.1 gives 1e-1.
    const Row rows[] = {
        {980, "9.8e2"},   {1.5f, "1.5e0"},  {0, "0e0"},         {1, "1e0"},
        {-2.25f, "-2.25e0"}, {0.1f, "1e-1"}, {123456, "1.23456e5"}, {1e-7f, "1e-7"},
        {16666, "1.6666e4"},
    };
    for (const Row& r : rows) EXPECT_EQ(floatScientific(r.value), r.text) << r.value;
}

TEST(RectFormat, NamesTheRecordAndListsXYWH) {
    EXPECT_EQ(rectFormat(Rect{980, 0, 1.5f, 2}), "Rect{ 9.8e2 0e0 1.5e0 2e0 }");
    EXPECT_EQ(rectFormat(RectPhysical{0, 0, 800, 600}), "Rect.Physical{ 0e0 0e0 8e2 6e2 }");
}

TEST(RectGeometry, IntersectionAndContainment) {
    RectPhysical a{0, 0, 10, 10};
    // The overlap runs from the larger origin, 5, to the nearer far edge, min(10, 15) = 10, hence
    // 5 wide.
    EXPECT_EQ(rectIntersect(a, RectPhysical{5, 5, 10, 10}), (RectPhysical{5, 5, 5, 5}));
    EXPECT_TRUE(rectEmpty(rectIntersect(a, RectPhysical{20, 0, 5, 5})));
    EXPECT_TRUE(rectContains(a, Point{10, 10}));  // edges are inside
    EXPECT_FALSE(rectContains(a, Point{10.01f, 5}));
}

}  // namespace
}  // namespace ridaz::vodi
