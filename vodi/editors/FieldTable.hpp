// What the record editors know of a record type, written out by hand since
// the language cannot list a record's fields: a field table per record type
// (each field's name and member pointer, in declaration order) and a tag
// table per enum type (each tag's value and name, in declaration order).
//
// A field's kind decides its editor at compile time: a number (f32 or byte),
// an enum with a tag table, a nested record with a field table, or an
// optional of one of these. A field of any other type does not compile.
//
// Sections: the tables' shapes, the kinds, the tables of the records the
// toolkit edits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/foundation/Error.hpp"
#include "vodi/core/Color.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/editors/FieldOptions.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

// ---- The tables' shapes ------------------------------------------------------------

// One field of record R: its name as the editor shows it and where it lives.
template <class R, class M>
struct Field {
    using Member = M;
    std::string_view name;
    M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
    return Field<R, M>{name, member};
}

// Specialised per record type: `static constexpr std::tuple fields{field(...), ...}`.
template <class R>
struct FieldTable;

// One tag of an enum.
template <class E>
struct EnumTag {
    E value;
    std::string_view name;
};

// Specialised per enum type: `static constexpr std::array tags{EnumTag<E>{...}, ...}`.
template <class E>
struct EnumTags;

// ---- Kinds -----------------------------------------------------------------------------

template <class T>
concept NumberFieldKind = std::is_same_v<T, float> || std::is_same_v<T, std::uint8_t>;

template <class T>
concept EnumFieldKind = std::is_enum_v<T> && requires { EnumTags<T>::tags; };

template <class T>
concept RecordFieldKind = requires { FieldTable<T>::fields; };

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
concept OptionalFieldKind = kIsOptional<T>;

template <RecordFieldKind R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_const_t<decltype(FieldTable<R>::fields)>>;

// The options of each field of R, in the table's order; all `standard` and
// editable unless the caller says otherwise.
template <RecordFieldKind R>
using FieldOptionsOf = std::array<FieldOptions, kFieldCount<R>>;

// Where the enum's value stands among its tags; a value that is no tag is a
// programming fault.
template <EnumFieldKind E>
std::size_t enumTagIndex(E value) {
    const auto& tags = EnumTags<E>::tags;
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i].value == value) return i;
    fatal("enumFieldWidget: the value is none of the enum's tags");
}

// The tags' names, in declaration order: the entries of an enum's dropdown.
template <EnumFieldKind E>
inline constexpr auto kEnumTagNames = [] {
    std::array<std::string_view, EnumTags<E>::tags.size()> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = EnumTags<E>::tags[i].name;
    return names;
}();

// The zero value of a field's type: every number 0, every enum its tag of
// value 0, every optional unset, all the way down (a record's own defaults
// need not be zero: a Corner starts square, a Color opaque).
template <class T>
constexpr T zeroValue() {
    if constexpr (RecordFieldKind<T>) {
        T record{};
        std::apply([&record](const auto&... f) { ((record.*(f.member) = zeroValue<typename std::remove_cvref_t<decltype(f)>::Member>()), ...); },
                   FieldTable<T>::fields);
        return record;
    } else if constexpr (OptionalFieldKind<T>) {
        return T{};
    } else {
        static_assert(NumberFieldKind<T> || EnumFieldKind<T>, "a field of a kind the record editors do not show");
        return static_cast<T>(0);
    }
}

// ---- The records the toolkit edits -------------------------------------------------------

template <>
struct FieldTable<Color> {
    static constexpr std::tuple fields{field("r", &Color::r), field("g", &Color::g), field("b", &Color::b),
                                       field("a", &Color::a)};
};

template <>
struct FieldTable<Point> {
    static constexpr std::tuple fields{field("x", &Point::x), field("y", &Point::y)};
};

template <>
struct FieldTable<Corner> {
    static constexpr std::tuple fields{field("kind", &Corner::kind), field("rx", &Corner::rx), field("y", &Corner::y)};
};

template <>
struct FieldTable<Corners> {
    static constexpr std::tuple fields{field("tl", &Corners::tl), field("tr", &Corners::tr), field("br", &Corners::br),
                                       field("bl", &Corners::bl)};
};

template <>
struct EnumTags<CornerKind> {
    static constexpr std::array tags{
        EnumTag<CornerKind>{CornerKind::theme, "theme"},     EnumTag<CornerKind>{CornerKind::square, "square"},
        EnumTag<CornerKind>{CornerKind::round, "round"},     EnumTag<CornerKind>{CornerKind::chamfer, "chamfer"},
        EnumTag<CornerKind>{CornerKind::nudge, "nudge"},     EnumTag<CornerKind>{CornerKind::angular, "angular"},
    };
};

}  // namespace ridaz::vodi
