// The notice shown in place of a note written by a newer version of the app.
#include "support/english_texts.h"
#include "views/chrome/needs_newer_app_notice.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace zd {
namespace {

// Checks the wording NeedsNewerAppNotice derives from a WriterGateVerdict, first through the
// static messageFor and then in the labels of a built notice. The fixture member loads the English
// texts for each test, so the literal strings can be compared.
class NeedsNewerAppNoticeTest : public ::testing::Test {
protected:
    test::EnglishTexts m_texts;
};

// Only the version varies between cases; the other verdict arguments stay fixed.
WriterGateVerdict verdictWith(std::optional<QString> version) {
    return WriterGateVerdict(true, true, std::move(version), {}, {}, {});
}

TEST_F(NeedsNewerAppNoticeTest, TheMessageNamesTheWritersVersionOnlyWhenItIsOne) {
    struct Case {
        std::optional<QString> version;
        const char *message;
    };
    // "1.3.0" is quoted in the message, while "2.x" does not count as a version and reads the same
    // as having none.
    const Case cases[] = {
        {QStringLiteral("1.3.0"),
         "It was last edited with version 1.3.0. Update the app to open it. Nothing in it has been changed."},
        {QStringLiteral("2.x"), "It was last edited with a newer version of the app. Update the app to open it. Nothing in it has been changed."},
        {std::nullopt, "It was last edited with a newer version of the app. Update the app to open it. Nothing in it has been changed."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NeedsNewerAppNotice::messageFor(verdictWith(c.version)), QString::fromUtf8(c.message)) << c.message;
    // The stored text goes through the whole widget here, because a label could otherwise render
    // tags as formatting.
    NeedsNewerAppNotice notice(verdictWith(QStringLiteral("<b>9.0.0</b>")), QColor(QStringLiteral("#EFF3E8")));
    EXPECT_EQ(notice.titleLabel()->text(), QStringLiteral("This note needs a newer version of Zodozad Erire"));
    EXPECT_FALSE(notice.messageLabel()->text().contains(QStringLiteral("<b>"))) << "a stored version is text, never markup";
}

} // namespace
} // namespace zd
