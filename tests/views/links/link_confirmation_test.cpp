// The question asked before a link or an attachment goes to another application: which
// targets open at once, which ask, what the question shows, and how each way of closing it
// answers.
#include "views/links/link_opener.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Runs a question to its end in the background and keeps its answer.
struct Answer {
    // Empty as long as the question is open, so a test can tell "not answered yet" from the answer
    // false.
    std::optional<bool> value;
};

// Both parameters are taken by value and live in the coroutine's frame, so the answer has a valid
// place to go even if the test has already returned.
QCoro::Task<void> keep(QCoro::Task<bool> task, std::shared_ptr<Answer> out) { out->value = co_await task; }

class LinkConfirmation : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        // The window has to be visible first: for a hidden one the question is answered false
        // without being shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Looks only at visible boxes, because a test asks several times in one window and a closed
    // box may still be among its children.
    QWidget *shownBox(const QString &name) const {
        for (QWidget *w : m_window->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    std::shared_ptr<Answer> start(QCoro::Task<bool> task) {
        auto out = std::make_shared<Answer>();
        // The returned task is dropped on purpose; a QCoro coroutine starts at once and goes on
        // without it. An answer that needs no waiting is therefore already stored when start()
        // returns.
        keep(std::move(task), out);
        return out;
    }
    std::unique_ptr<QWidget> m_window;
};

TEST_F(LinkConfirmation, WebAndMailAddressesOpenAtOnceAndEverythingElseAsks) {
    const struct {
        const char *link;
        bool direct;
    } cases[] = {
        {"https://example.com/a?b=1", true},
        {"HTTPS://Example.com", true},
        {"Http://example.com", true},
        {"  https://example.com  ", true},
        {"www.example.com", true},
        {"WWW.Example.com/page", true},
        {"mailto:someone@example.com", true},
        {"MAILTO:someone@example.com", true},
        {"https://", false},
        {"http:///path", false},
        {"example.com", false},
        {"file:///home/me/notes.txt", false},
        {"  file:///home/me/notes.txt ", false},
        {"tel:+4930123456", false},
        {"myapp://open?x=1", false},
        {"smb://server/share", false},
        {"/usr/bin/xterm", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = QString::fromUtf8(c.link);
        // The plain check and the question are held to the same table, so the two can't drift
        // apart.
        EXPECT_EQ(externalLinkOpensDirectly(link), c.direct);
        auto answer = start(confirmExternalLinkIfNeeded(m_window.get(), link, QColor(Qt::white)));
        if (c.direct) {
            // Answered before any question could be shown.
            ASSERT_TRUE(answer->value.has_value());
            EXPECT_TRUE(*answer->value);
            EXPECT_EQ(shownBox(QStringLiteral("externalLinkQuestion")), nullptr);
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return shownBox(QStringLiteral("externalLinkQuestion")) != nullptr; }));
        QWidget *box = shownBox(QStringLiteral("externalLinkQuestion"));
        const auto *target = box->findChild<QLabel *>(QStringLiteral("external-link-confirm-target"));
        ASSERT_NE(target, nullptr);
        // The target is shown without the surrounding spaces but otherwise as given, so the user
        // sees what would be opened.
        EXPECT_EQ(target->text(), link.trimmed());
        EXPECT_FALSE(answer->value.has_value());
        // Cancelling ends the waiting coroutine with false; without a click it would stay
        // suspended.
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("externalLinkCancel")), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return answer->value.has_value(); }));
        EXPECT_FALSE(*answer->value);
    }
}

TEST_F(LinkConfirmation, TheQuestionShowsTitleMessageAndTargetAndOnlyOpenAnswersTrue) {
    enum class Close { open, cancel, escape, barrier };
    const struct {
        Close close;
        bool expected;
    } cases[] = {{Close::open, true}, {Close::cancel, false}, {Close::escape, false}, {Close::barrier, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.close));
        // The paper colour is black here, which is why the style sheet is expected to hold a white
        // ink below.
        auto answer = start(confirmExternalLinkIfNeeded(m_window.get(), QStringLiteral("file:///tmp/x"), QColor(Qt::black)));
        ASSERT_TRUE(test::waitUntil([&] { return shownBox(QStringLiteral("externalLinkQuestion")) != nullptr; }));
        QWidget *box = shownBox(QStringLiteral("externalLinkQuestion"));
        EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("externalLinkQuestionTitle"))->text(),
                  QStringLiteral("Open with another app?"));
        EXPECT_TRUE(box->findChild<QLabel *>(QStringLiteral("externalLinkQuestionMessage"))
                        ->text()
                        .startsWith(QStringLiteral("This link isn't a web page.")));
        auto *target = box->findChild<QLabel *>(QStringLiteral("external-link-confirm-target"));
        EXPECT_TRUE(target->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto *scroll = box->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        // A long target scrolls inside a limited height, so it can't push the buttons out of the
        // box.
        EXPECT_LE(scroll->maximumHeight(), 120);
        EXPECT_LE(box->width(), 420);
        // Light ink on the dark paper.
        EXPECT_TRUE(box->styleSheet().contains(QStringLiteral("rgba(255,255,255,0.15)"))) << box->styleSheet().toStdString();
        switch (c.close) {
        case Close::open:
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("externalLinkOpen")), Qt::LeftButton);
            break;
        case Close::cancel:
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("externalLinkCancel")), Qt::LeftButton);
            break;
        case Close::escape:
            // Sent where a real key press would go, to the focused widget; the box is used when
            // nothing has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Escape);
            break;
        case Close::barrier: {
            QWidget *layer = box->parentWidget();
            // Climbs from the box to the ancestor that sits directly in the test window, the layer
            // behind the box. The click at (3, 3) hits that layer's corner, away from the box.
            while (layer && layer->parentWidget() != m_window.get() && layer->parentWidget())
                layer = layer->parentWidget();
            ASSERT_NE(layer, nullptr);
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3));
            break;
        }
        }
        ASSERT_TRUE(test::waitUntil([&] { return answer->value.has_value(); }));
        EXPECT_EQ(*answer->value, c.expected);
        // Waits until the box is gone, otherwise the next round could find this one and click its
        // buttons.
        ASSERT_TRUE(test::waitUntil([&] { return shownBox(QStringLiteral("externalLinkQuestion")) == nullptr; }));
    }
}

TEST_F(LinkConfirmation, ProgramsAndInstallersAskAndOtherAttachmentsOpenAtOnce) {
    // Case doesn't matter. A trailing dot and space in "setup.exe. " and a ":stream" behind the
    // name don't hide the extension. A name without an extension, such as "README", opens at once.
    const struct {
        const char *name;
        bool asks;
    } cases[] = {
        {"report.pdf", false},  {"README", false},        {"photo.JPG", false},      {"setup.exe", true},
        {"SETUP.EXE", true},    {"setup.exe. ", true},     {"launcher.desktop", true}, {"Tool.AppImage", true},
        {"install.run", true},  {"package.deb", true},     {"package.rpm", true},     {"x.exe:stream", true},
        {"script.sh", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = start(confirmExecutableOpenIfNeeded(m_window.get(), QString::fromUtf8(c.name)));
        if (!c.asks) {
            // No wait here: a name that needs no question must be answered before start() returns.
            ASSERT_TRUE(answer->value.has_value());
            EXPECT_TRUE(*answer->value);
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return shownBox(QStringLiteral("executableOpenQuestion")) != nullptr; }));
        QWidget *box = shownBox(QStringLiteral("executableOpenQuestion"));
        EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("executableOpenQuestionTitle"))->text(),
                  QStringLiteral("Run this file?"));
        // The target label has the same object name in both questions, while the box, title and
        // buttons carry a prefix of their own.
        EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("external-link-confirm-target"))->text(),
                  QString::fromUtf8(c.name));
        // The link cases end with Cancel; this one presses Open, so the answer true is seen to
        // come from the button.
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("executableOpenOpen")), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return answer->value.has_value(); }));
        EXPECT_TRUE(*answer->value);
    }
}

TEST_F(LinkConfirmation, AViewThatIsGoneOrHiddenAnswersFalseWithoutAsking) {
    // With no view to show the question in, nobody could answer it, so the result is false at once
    // and the caller isn't left waiting.
    auto gone = start(confirmExternalLinkIfNeeded(nullptr, QStringLiteral("file:///tmp/x")));
    ASSERT_TRUE(gone->value.has_value());
    EXPECT_FALSE(*gone->value);
    m_window->hide();
    auto hidden = start(confirmExecutableOpenIfNeeded(m_window.get(), QStringLiteral("setup.exe")));
    ASSERT_TRUE(hidden->value.has_value());
    EXPECT_FALSE(*hidden->value);
    // Searches all children instead of using shownBox(), which skips invisible widgets and would
    // find nothing in a hidden window even if a box had been created.
    EXPECT_TRUE(m_window->findChildren<QWidget *>(QStringLiteral("executableOpenQuestion")).isEmpty());
}

} // namespace
} // namespace zd
