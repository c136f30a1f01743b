// Links in an open note: Control+click on a wiki link hands its target to the host, a web or
// mail address goes to the system's URL launcher (schemes in capitals too, never to the
// host), a local file goes there only after the user said "Open"; Control+K opens the link
// dialog for the selected word.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/universal_link_dialog.h"

#include "pane_window_test.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Takes the addresses the system would have opened.
class LaunchedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

const QStringList kLaunchSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                 QStringLiteral("file")};

class PaneLinks : public test::PaneWindowTest {
protected:
    PaneLinks() : PaneWindowTest(QStringLiteral("Linking")) {}
    void SetUp() override {
        PaneWindowTest::SetUp();
        for (const QString &scheme : kLaunchSchemes)
            QDesktopServices::setUrlHandler(scheme, &m_launched, "open");
    }
    void TearDown() override {
        for (const QString &scheme : kLaunchSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        PaneWindowTest::TearDown();
    }
    // The pane with the body holding the keyboard.
    void open() {
        EditorPaneInputs inputs;
        inputs.onOpenLink = [this](const QString &text) { m_hosted << text; };
        ASSERT_TRUE(openPane(std::move(inputs)));
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    }
    // Types `word` on a line of its own, selects it and makes it a link to `target` through
    // Control+K and the link dialog.
    void typeLink(const QString &word, const QString &target) {
        QWidget *input = m_pane->body()->inputWidget();
        if (!m_pane->body()->shownText().isEmpty())
            QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClicks(input, word);
        QTest::keyClick(input, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
        UniversalLinkDialogState *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<UniversalLinkDialogState *>()) != nullptr; }));
        auto *display = dialog->findChild<QLineEdit *>(QStringLiteral("linkDisplay"));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("linkTarget"));
        ASSERT_TRUE(display && field);
        EXPECT_EQ(display->text(), word) << "the dialog did not take the selected word";
        field->setFocus();
        QTest::keyClicks(field, target);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkInsert")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() == nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == input; }))
            << "the keyboard stayed with " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
            << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
        QTest::keyClick(input, Qt::Key_End);
        QApplication::processEvents();
    }
    folivane::FolivaneView *view() const { return m_pane->body()->editor()->editorView(); }
    // Where the second letter of `word` shows, in the viewport.
    QPoint letterOf(const QString &word) const {
        view()->ensureLaidOut();
        for (const auto &node : m_pane->body()->editor()->state().tryGetDocumentOrNull()->nodes()) {
            const auto text = folivane::nodeAs<folivane::TextNode>(node);
            const int at = text ? text->text().text().indexOf(word) : -1;
            if (at < 0)
                continue;
            const auto from = view()->documentLayout().getRectForPosition(
                folivane::DocumentPosition(node->id(), folivane::TextNodePosition(at + 1)));
            const auto to = view()->documentLayout().getRectForPosition(
                folivane::DocumentPosition(node->id(), folivane::TextNodePosition(at + 2)));
            if (!from || !to)
                break;
            return view()->documentToViewport(QPointF((from->left() + to->left()) / 2, from->center().y())).toPoint();
        }
        ADD_FAILURE() << "no word " << word.toStdString();
        return {};
    }
    void click(const QString &word, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, letterOf(word));
        QApplication::processEvents();
    }
    QWidget *question() const {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("externalLinkQuestion")))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    LaunchedUrls m_launched;
    QStringList m_hosted;
};

// Each link goes its own way; a plain click opens nothing.
TEST_F(PaneLinks, ControlClickOpensEachLinkItsWay) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("Other"), QStringLiteral("Other note")));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("site"), QStringLiteral("https://example.com/a")));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("shout"), QStringLiteral("HTTPS://EXAMPLE.COM/b")));
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("write"), QStringLiteral("mailto:me@example.com")));
    const struct {
        const char *word;
        const char *launched; // "" when nothing is launched
        const char *hosted;   // "" when the host gets nothing
    } cases[] = {
        {"Other", "", "Other note"},
        {"site", "https://example.com/a", ""},
        // A scheme written in capitals is still a web address: no note is made of it.
        {"shout", "https://example.com/b", ""},
        {"write", "mailto:me@example.com", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        m_launched.urls.clear();
        m_hosted.clear();
        click(QString::fromUtf8(c.word), Qt::NoModifier);
        QTest::qWait(50);
        EXPECT_TRUE(m_launched.urls.isEmpty() && m_hosted.isEmpty()) << "a plain click opened the link";
        click(QString::fromUtf8(c.word));
        const QString launched = QString::fromUtf8(c.launched);
        const QString hosted = QString::fromUtf8(c.hosted);
        if (!launched.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return !m_launched.urls.isEmpty(); }));
        }
        if (!hosted.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return !m_hosted.isEmpty(); }));
        }
        QTest::qWait(50);
        EXPECT_EQ(m_launched.urls, launched.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(launched)});
        EXPECT_EQ(m_hosted, hosted.isEmpty() ? QStringList() : QStringList{hosted});
        EXPECT_EQ(question(), nullptr) << "asked before opening a web address";
    }
}

// A local file is handed over only after "Open"; "Cancel" launches nothing and tells nothing.
TEST_F(PaneLinks, ALocalFileAsksFirstAndCancelLaunchesNothing) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("doc"), QStringLiteral("file:///tmp/zd-links-doc.txt")));
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "Open" : "Cancel");
        m_launched.urls.clear();
        click(QStringLiteral("doc"));
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "no question before a local file";
        EXPECT_TRUE(m_launched.urls.isEmpty()) << "launched before the answer";
        const QString button = accept ? QStringLiteral("externalLinkOpen") : QStringLiteral("externalLinkCancel");
        auto *answer = question()->findChild<QPushButton *>(button);
        ASSERT_TRUE(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        QTest::qWait(50);
        EXPECT_EQ(m_launched.urls, accept ? QList<QUrl>{QUrl(QStringLiteral("file:///tmp/zd-links-doc.txt"))} : QList<QUrl>());
        EXPECT_TRUE(m_hosted.isEmpty());
    }
}

// The link Control+K made from the selected word opens where its dialog said.
TEST_F(PaneLinks, ControlKLinksTheSelectedWord) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(typeLink(QStringLiteral("plain"), QStringLiteral("https://example.org")));
    EXPECT_EQ(m_pane->body()->shownText(), QStringLiteral("plain"));
    click(QStringLiteral("plain"));
    ASSERT_TRUE(waitUntil([&] { return !m_launched.urls.isEmpty(); })) << "the selected word did not become a link";
    EXPECT_EQ(m_launched.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org"))});
}

} // namespace
} // namespace zd

#include "pane_links_test.moc"
