/*
 * Parses the arguments a child window is started with into a launch description, and checks which
 * inputs give one. The arguments are a marker word, a window number and a JSON object whose type
 * selects an editor, a guide or a slides window, each with its own fields. Anything incomplete or
 * of the wrong type gives an empty result, not a half-filled launch.
 */
#include "main/child_windows/child_window_launch.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace zd;
using Kind = ChildWindowLaunch::Kind;

TEST(ChildWindowLaunch, EditorWindowWithItsNote) {
    const auto l = parseChildWindowLaunch(
        {QStringLiteral("multi_window"), QStringLiteral("3"),
         QStringLiteral(R"({"type":"editor","note_id":"n1","note_path":"/v/notes/n1.md.enc"})")});
    ASSERT_TRUE(l);
    EXPECT_EQ(l->kind, Kind::Editor);
    EXPECT_EQ(l->windowId, 3);
    EXPECT_EQ(l->noteId, QStringLiteral("n1"));
    EXPECT_EQ(l->notePath, QStringLiteral("/v/notes/n1.md.enc"));
}

TEST(ChildWindowLaunch, GuideWindowLocale) {
    // A locale that is absent and one that is JSON null both count as not given, while a string is
    // kept as it stands. A number is refused as a whole, as the malformed cases below show.
    const auto none = parseChildWindowLaunch({QStringLiteral("multi_window"), QStringLiteral("2"),
                                              QStringLiteral(R"({"type":"user_guide"})")});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, Kind::UserGuide);
    EXPECT_EQ(none->windowId, 2);
    EXPECT_FALSE(none->locale.has_value());
    const auto nullLocale = parseChildWindowLaunch({QStringLiteral("multi_window"), QStringLiteral("2"),
                                                    QStringLiteral(R"({"type":"user_guide","locale":null})")});
    ASSERT_TRUE(nullLocale);
    EXPECT_FALSE(nullLocale->locale.has_value());
    const auto zh = parseChildWindowLaunch({QStringLiteral("multi_window"), QStringLiteral("2"),
                                            QStringLiteral(R"({"type":"user_guide","locale":"zh"})")});
    ASSERT_TRUE(zh);
    EXPECT_EQ(zh->locale, QStringLiteral("zh"));
}

TEST(ChildWindowLaunch, SlidesAreBorderlessOnlyForTheBooleanTrue) {
    // The argument is the tail of the JSON object, with its own leading comma, so an empty string
    // leaves the field out altogether.
    const auto slides = [](const char *borderless) {
        return parseChildWindowLaunch(
            {QStringLiteral("multi_window"), QStringLiteral("5"),
             QStringLiteral(R"({"type":"slides","note_id":"n","note_path":"p"%1})").arg(QString::fromUtf8(borderless))});
    };
    ASSERT_TRUE(slides(R"(,"borderless":true)"));
    EXPECT_EQ(slides(R"(,"borderless":true)")->kind, Kind::Slides);
    EXPECT_TRUE(slides(R"(,"borderless":true)")->borderless);
    // No conversion takes place: the text "true" and the number 1 still open a slides window, but
    // one with borders.
    EXPECT_FALSE(slides(R"(,"borderless":"true")")->borderless);
    EXPECT_FALSE(slides(R"(,"borderless":1)")->borderless);
    EXPECT_FALSE(slides("")->borderless);
}

// Each parameter is a complete argument list.
class MalformedChildLaunch : public ::testing::TestWithParam<QStringList> {};

TEST_P(MalformedChildLaunch, StartsNoChildWindow) { EXPECT_FALSE(parseChildWindowLaunch(GetParam()).has_value()); }

// The cases go from the outside in: missing arguments, a window number that is no number, JSON
// that is empty, an array or broken, an unknown type, a missing or non-text field, and last a
// valid guide launch behind the wrong marker word.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedChildLaunch,
    ::testing::Values(QStringList{}, QStringList{QStringLiteral("multi_window")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("x"), QStringLiteral("{}")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{}")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("[1]")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{not json")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral(R"({"type":"notes"})")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                                  QStringLiteral(R"({"type":"editor","note_id":"n"})")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                                  QStringLiteral(R"({"type":"editor","note_id":7,"note_path":"p"})")},
                      QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                                  QStringLiteral(R"({"type":"user_guide","locale":5})")},
                      QStringList{QStringLiteral("other"), QStringLiteral("1"),
                                  QStringLiteral(R"({"type":"user_guide"})")}));
