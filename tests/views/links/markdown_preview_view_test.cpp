// The source mode's rendered Markdown: colour texts, the style sheet's sizes, what it loads
// (only the note's attachments, bounded), and taps on wiki links and web links.
#include "views/links/markdown_preview_view.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(MarkdownPreviewView, ColourTexts) {
    struct Case {
        const char *hex;
        QRgb rgba;
    };
    const Case cases[] = {
        {"#336699", qRgba(0x33, 0x66, 0x99, 0xff)}, {"336699", qRgba(0x33, 0x66, 0x99, 0xff)},
        {"80FF0000", qRgba(0xff, 0, 0, 0x80)},      {"zzzzzz", qRgba(0, 0, 0, 0xff)},
        {"", qRgba(0, 0, 0, 0xff)},                 {"#12", qRgba(0, 0, 0, 0xff)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsePreviewHex(QString::fromUtf8(c.hex)).rgba(), c.rgba) << c.hex;
}

TEST(MarkdownPreviewView, TheStyleSheetFollowsTheEditorsFont) {
    MarkdownPreviewStyle style;
    style.fontSize = 16;
    style.lineHeight = 1.5;
    style.fontColorHex = QStringLiteral("#112233");
    const QString sheet = markdownPreviewStyleSheet(style);
    for (const char *part : {"font-size: 16px", "line-height: 150%", "h1 { font-size: 26px", "h2 { font-size: 22px",
                             "h3 { font-size: 20px", "h4 { font-size: 18px", "color: #112233"})
        EXPECT_TRUE(sheet.contains(QString::fromUtf8(part))) << part;
}

class MarkdownPreviewShown : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 500);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.loadAttachment = [this](const QString &reference, std::function<void(QByteArray)> done) {
            asked << reference;
            done(bytes.value(reference));
        };
        view.onWikiLinkTap = [this](const QString &target) { wiki << target; };
        view.onLinkTap = [this](const QString &url) { web << url; };
    }
    static QByteArray png(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }
    void clickText(const QString &text) {
        const QTextCursor found = view.document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor at(view.document());
        at.setPosition(found.selectionStart() + 1);
        const QPoint point = view.cursorRect(at).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        QApplication::processEvents();
    }
    MarkdownPreviewView view;
    QHash<QString, QByteArray> bytes;
    QStringList asked;
    QStringList wiki;
    QStringList web;
};

TEST_F(MarkdownPreviewShown, OnlyTheNotesAttachmentsAreRead) {
    bytes.insert(QStringLiteral("att://r1"), png(40, 30));
    bytes.insert(QStringLiteral("att://bad"), QByteArray("not an image"));
    view.setMarkdown(QStringLiteral("![a;400](att://r1)\n\n![b](att://bad)\n\n![c](https://tracker.example/p.png)\n\n"
                                    "<img src=\"file:///etc/hostname\">\n\n![d](file:///etc/passwd)"));
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 2; }, std::chrono::milliseconds(5000)));
    QApplication::processEvents();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("att://r1"), QStringLiteral("att://bad")}));
    EXPECT_FALSE(view.renderedHtml().contains(QStringLiteral("tracker")));
    EXPECT_FALSE(view.renderedHtml().contains(QStringLiteral("hostname")));
    EXPECT_FALSE(view.renderedHtml().contains(QStringLiteral("passwd")));
    const QVariant loaded = view.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("att://r1")));
    EXPECT_EQ(loaded.value<QImage>().size(), QSize(40, 30));
    const QVariant bad = view.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("att://bad")));
    EXPECT_EQ(bad.value<QImage>().size(), QSize(100, 100)) << "an unreadable image keeps its placeholder";
}

TEST_F(MarkdownPreviewShown, LinksAnswerTaps) {
    view.setMarkdown(QStringLiteral("see [[Plan|the plan]] or [site](https://example.org/a) now"));
    QApplication::processEvents();
    clickText(QStringLiteral("the plan"));
    EXPECT_EQ(wiki, QStringList{QStringLiteral("Plan")});
    clickText(QStringLiteral("site"));
    EXPECT_EQ(web, QStringList{QStringLiteral("https://example.org/a")});
}

TEST_F(MarkdownPreviewShown, FindTextIsMarkedOutsideCode) {
    view.setMarkdown(QStringLiteral("abc `abc` abc"), QStringLiteral("ABC"));
    EXPECT_EQ(view.renderedHtml().count(QStringLiteral("<mark>")), 2);
    EXPECT_TRUE(view.renderedHtml().contains(QStringLiteral("<code>abc</code>")));
}

} // namespace
} // namespace zd
