#include "models/note/boxed_optional.h"
#include "models/note/note_meta.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zd;

namespace {

// The same step applied to a plain optional and to a boxed one.
struct Step {
    const char *name;
    std::function<void(std::optional<QString> &)> plain;
    std::function<void(BoxedOptional<QString> &)> boxed;
};

template <typename F>
Step both(const char *name, F f) {
    return {name, f, f};
}

} // namespace

// Every write callers make on a record field leaves the boxed field as a plain optional would
// be: engaged or not, with the same value, equal to the same things.
TEST(BoxedOptional, WritesAndReadsLikeAPlainOptional) {
    const std::optional<QString> other = QStringLiteral("other");
    const Step steps[] = {
        both("value", [](auto &o) { o = QStringLiteral("a"); }),
        both("same again", [](auto &o) { o = QStringLiteral("a"); }),
        both("braces reset", [](auto &o) { o = {}; }),
        both("literal", [](auto &o) { o = "lit"; }),
        both("nullopt", [](auto &o) { o = std::nullopt; }),
        both("empty text is a value", [](auto &o) { o = QString(); }),
        both("from a plain optional", [&](auto &o) { o = other; }),
        both("from an empty plain optional", [](auto &o) { o = std::optional<QString>(); }),
        both("emplace", [](auto &o) { o.emplace(QStringLiteral("e")); }),
        both("written through", [](auto &o) { o->append(QStringLiteral("x")); }),
        both("reset", [](auto &o) { o.reset(); }),
        both("moved plain optional", [](auto &o) { o = std::optional<QString>(QStringLiteral("m")); }),
    };
    std::optional<QString> plain;
    BoxedOptional<QString> boxed;
    for (const Step &step : steps) {
        step.plain(plain);
        step.boxed(boxed);
        ASSERT_EQ(boxed.has_value(), plain.has_value()) << step.name;
        EXPECT_EQ(bool(boxed), bool(plain)) << step.name;
        EXPECT_EQ(boxed == std::nullopt, plain == std::nullopt) << step.name;
        EXPECT_EQ(boxed == plain, true) << step.name;
        EXPECT_EQ(std::optional<QString>(boxed), plain) << step.name;
        EXPECT_EQ(boxed.value_or(QStringLiteral("none")), plain.value_or(QStringLiteral("none"))) << step.name;
        EXPECT_EQ(boxed == QStringLiteral("a"), plain == QStringLiteral("a")) << step.name;
        EXPECT_EQ(boxed == "e", plain == QStringLiteral("e")) << step.name;
        if (plain)
            EXPECT_EQ(*boxed, *plain) << step.name;
        else
            EXPECT_THROW(boxed.value(), std::bad_optional_access) << step.name;
    }
}

// Copies are values of their own: writing one leaves the other as it was.
TEST(BoxedOptional, CopiesDoNotShareTheValue) {
    BoxedOptional<QString> a = QStringLiteral("one");
    BoxedOptional<QString> b = a;
    b->append(QStringLiteral("-changed"));
    EXPECT_EQ(*a, QStringLiteral("one"));
    EXPECT_EQ(*b, QStringLiteral("one-changed"));
    EXPECT_FALSE(a == b);
    BoxedOptional<QString> c;
    c = a;
    a.reset();
    EXPECT_EQ(c, QStringLiteral("one"));
    c = a;
    EXPECT_FALSE(c.has_value());
    EXPECT_TRUE(a == c);

    NoteMeta meta(QStringLiteral("t"));
    meta.subtitle = QStringLiteral("sub");
    NoteStyleOverride style;
    style.fontSize = 14.0;
    meta.styleOverride = style;
    NoteMeta copy = meta;
    copy.subtitle = std::nullopt;
    copy.styleOverride->fontSize = 18.0;
    EXPECT_EQ(meta.subtitle, QStringLiteral("sub"));
    EXPECT_EQ(meta.styleOverride->fontSize, 14.0);
    EXPECT_EQ(copy.styleOverride->fontSize, 18.0);
}

// The record the library holds per note stays small: the large and rarely set fields take a
// pointer each while unset. Ten thousand notes at the former 2 KB each cost the open ~20 MB.
TEST(BoxedOptional, NoteMetaStaysSmall) {
    std::printf("sizeof(NoteMeta) = %zu bytes\n", sizeof(NoteMeta));
    EXPECT_EQ(sizeof(BoxedOptional<NoteStyleOverride>), sizeof(void *));
    EXPECT_LE(sizeof(NoteMeta), 640u);
}
