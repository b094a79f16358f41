// The field tables the record editors are built from: the zero value an
// optional record is set to, and the enum tags in their declaration order.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "vodi/editors/FieldTable.hpp"

namespace ridaz::vodi::test {
namespace {

// Zero all the way down, where the records' own defaults are not: a Corner
// starts square, a Color opaque.
TEST(FieldTables, TheZeroValueIsZeroAllTheWayDown) {
    const Corner theme0{CornerKind::theme, 0, 0};
    EXPECT_EQ(zeroValue<Corners>(), (Corners{theme0, theme0, theme0, theme0}));
    EXPECT_EQ(zeroValue<Color>(), (Color{0, 0, 0, 0}));
    EXPECT_EQ(zeroValue<Point>(), (Point{0, 0}));
}

TEST(FieldTables, EnumTagsKeepTheirDeclarationOrder) {
    EXPECT_EQ(enumTagIndex(CornerKind::nudge), 4u);
    EXPECT_EQ((std::vector<std::string_view>(kEnumTagNames<CornerKind>.begin(), kEnumTagNames<CornerKind>.end())),
              (std::vector<std::string_view>{"theme", "square", "round", "chamfer", "nudge", "angular"}));
    EXPECT_DEATH(enumTagIndex(static_cast<CornerKind>(9)), "none of the enum's tags");
}

}  // namespace
}  // namespace ridaz::vodi::test
