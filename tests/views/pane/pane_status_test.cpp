// The editor pane's status row on a real vault note, driven with real key and wheel events:
// under the body it counts the typed words and shows how far the note is read; while the host
// reserves a bottom inset it floats over the body and shows only for a moment after each
// scroll or zoom change, taking no clicks while hidden.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_status_dock.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/reading_progress.h"
#include "views/pane/rich_body.h"
#include "views/pane/transient_status_reveal.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/wait_until.h"
#include "vault_note_test.h"
#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class PaneStatus : public test::VaultNoteTest {
protected:
    PaneStatus() : VaultNoteTest(QStringLiteral("Status")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }

    // The pane on the note in a window of `size`, its body loaded and taking keys.
    void open(double bottomInset, bool stats = true, QSize size = QSize(800, 420)) {
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings.editorShowFooterStats = stats;
        inputs.settings.editorPaperColorHex = QStringLiteral("#FFF8E7");
        inputs.bottomInset = bottomInset;
        inputs.clock = &m_clock;
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(size);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QTest::qWait(50);
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
    }

    RichBody *body() const { return m_pane->body(); }
    PaneStatusRow *row() const { return m_pane->statusRow(); }
    QLabel *words() const { return row()->findChild<QLabel *>(QStringLiteral("editorStatusWords")); }
    QWidget *readingBox() const { return row()->findChild<QWidget *>(QStringLiteral("editorReadingBox")); }
    TransientStatusReveal *reveal() const { return m_pane->statusDock()->reveal(); }
    folivane::ScrollPosition *position() const { return m_pane->wysScrollController().position(); }

    void type(const QString &text) {
        QTest::keyClicks(body()->inputWidget(), text);
        QApplication::processEvents();
    }
    // Lines of text until the caret runs past the bottom and the note scrolls to keep it shown.
    void typeUntilItScrolls() {
        const auto scrolled = [&] { return position() && position()->pixels() > 0; };
        for (int i = 0; i < 80 && !scrolled(); ++i) {
            type(QStringLiteral("line %1").arg(i));
            QTest::keyClick(body()->inputWidget(), Qt::Key_Return);
            QApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil(scrolled));
    }
    void wheel(int angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *target = body()->editor()->editorView()->viewport();
        const QPoint at(target->width() / 2, target->height() / 2);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
        QApplication::processEvents();
    }
    // The widget a click at the middle of `w` reaches inside the pane.
    QWidget *hitAt(QWidget *w) const { return m_pane->childAt(w->mapTo(m_pane, w->rect().center())); }

    ManualClock m_clock;
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

// Under the body: the typed words are counted, the progress appears once the note scrolls and
// follows the wheel, and the row keeps its line under the column.
TEST_F(PaneStatus, UnderTheBodyTheRowCountsWordsAndFollowsTheReadingPosition) {
    ASSERT_NO_FATAL_FAILURE(open(0));
    EXPECT_EQ(reveal(), nullptr);
    EXPECT_TRUE(row()->isVisible());
    auto *column = m_pane->findChild<QWidget *>(QStringLiteral("editorColumn"));
    EXPECT_GE(row()->mapTo(m_pane, QPoint(0, 0)).y(), column->mapTo(m_pane, QPoint(0, column->height())).y());
    EXPECT_FALSE(readingBox()->isVisible()) << "an empty note does not scroll";

    type(QStringLiteral("one two three"));
    EXPECT_TRUE(waitUntil([&] { return words()->text() == QStringLiteral("3 words"); })) << words()->text().toStdString();
    EXPECT_FALSE(readingBox()->isVisible());

    ASSERT_NO_FATAL_FAILURE(typeUntilItScrolls());
    EXPECT_TRUE(waitUntil([&] { return readingBox()->isVisible(); }));
    // The caret's own reveal after typing may still move the view: wheel until the top holds.
    ASSERT_TRUE(waitUntil(
        [&] {
            wheel(120);
            return position()->pixels() == 0;
        }));
    EXPECT_TRUE(waitUntil([&] { return readingBox()->toolTip() == QStringLiteral("0% through the note"); }))
        << readingBox()->toolTip().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            wheel(-120);
            return position()->pixels() == position()->maxScrollExtent();
        }));
    EXPECT_TRUE(waitUntil([&] { return readingBox()->toolTip() == QStringLiteral("100% through the note"); }))
        << readingBox()->toolTip().toStdString();
    auto *progress = row()->findChild<EditorReadingProgress *>();
    EXPECT_EQ(progress->fraction(), 1.0);
    // On the paper, in the paper's muted ink.
    EXPECT_EQ(row()->statusBar()->ink().rgba(), colorWithOpacity(getMutedInkColor(QColor(0xFF, 0xF8, 0xE7)), 0.4).rgba());
    const QImage shot = row()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2).rgb(), QColor(0xFF, 0xF8, 0xE7).rgb());
}

// With a bottom inset the row floats above it, hidden and unclickable until a scroll or a
// zoom change, and hides 1600 ms after the last one; typing that does not scroll leaves it
// hidden.
TEST_F(PaneStatus, WithABottomInsetTheRowFloatsAndShowsOnlyAfterScrollOrZoom) {
    ASSERT_NO_FATAL_FAILURE(open(72));
    ASSERT_NE(reveal(), nullptr);
    EXPECT_EQ(row()->parentWidget(), reveal());
    EXPECT_TRUE(row()->floating());
    EXPECT_EQ(reveal()->geometry().bottom() + 1, m_pane->height() - 72 - 4);
    EXPECT_EQ(reveal()->geometry().right() + 1, m_pane->width() - 6);
    // The body takes the whole height: no line is kept for the row.
    auto *column = m_pane->findChild<QWidget *>(QStringLiteral("editorColumn"));
    EXPECT_EQ(column->mapTo(m_pane, QPoint(0, column->height())).y(), m_pane->height());
    // The floating ink, the pill of the paper.
    EXPECT_EQ(row()->statusBar()->ink().rgba(), readableStatusInk(QColor(0xFF, 0xF8, 0xE7)).rgba());
    EXPECT_EQ(reveal()->background(), QColor(0xFF, 0xF8, 0xE7));
    EXPECT_FALSE(row()->autoFillBackground()) << "floating, the pill is its backdrop";

    QToolButton *readout = row()->zoomControl()->readout();
    EXPECT_FALSE(reveal()->revealed());
    EXPECT_NE(hitAt(readout), readout) << "hidden, it takes no clicks";

    type(QStringLiteral("a few words"));
    EXPECT_TRUE(waitUntil([&] { return words()->text() == QStringLiteral("3 words"); }));
    EXPECT_FALSE(reveal()->revealed()) << "typing without scrolling leaves it hidden";

    ASSERT_NO_FATAL_FAILURE(typeUntilItScrolls());
    // Typing past the bottom scrolled the note.
    EXPECT_TRUE(reveal()->revealed()) << position()->pixels() << " of " << position()->maxScrollExtent() << " hidden " << reveal()->isHidden();
    m_clock.advance(1600);
    EXPECT_FALSE(reveal()->revealed());

    wheel(120);
    ASSERT_TRUE(reveal()->revealed());
    ASSERT_TRUE(waitUntil([&] { return reveal()->contentOpacity() == 1.0; }));
    EXPECT_EQ(hitAt(readout), readout);
    EXPECT_TRUE(readingBox()->isVisible());
    EXPECT_TRUE(readingBox()->toolTip().isEmpty()) << "floating, no tooltips";
    // Grown by the count and the progress, the row is placed again, whole and end-aligned.
    EXPECT_TRUE(waitUntil([&] { return reveal()->width() == row()->sizeHint().width(); }))
        << reveal()->width() << " for " << row()->sizeHint().width();
    EXPECT_EQ(reveal()->geometry().right() + 1, m_pane->width() - 6);
    EXPECT_EQ(row()->geometry(), QRect(QPoint(0, 0), reveal()->size()));
    m_clock.advance(1000);
    wheel(120, Qt::ControlModifier); // zooms in
    EXPECT_NEAR(m_pane->pageZoom(), 1.1, 1e-9);
    m_clock.advance(1599);
    EXPECT_TRUE(reveal()->revealed()) << "the zoom change restarted the hold time";
    m_clock.advance(1);
    EXPECT_FALSE(reveal()->revealed());
    ASSERT_TRUE(waitUntil([&] { return reveal()->contentOpacity() == 0.0; }));
    EXPECT_NE(hitAt(readout), readout);
}

// Taking the inset away puts the row back under the body, always shown; giving it again floats it.
TEST_F(PaneStatus, TheRowMovesBetweenTheColumnAndTheFloatAsTheInsetChanges) {
    ASSERT_NO_FATAL_FAILURE(open(0, false));
    EXPECT_FALSE(words()->isVisible()) << "footer stats off";
    m_pane->setBottomInset(60);
    ASSERT_NE(reveal(), nullptr);
    EXPECT_EQ(row()->parentWidget(), reveal());
    EXPECT_FALSE(words()->isVisibleTo(row()));
    EXPECT_TRUE(row()->zoomControl()->isVisibleTo(row()));
    m_pane->setBottomInset(0);
    EXPECT_EQ(reveal(), nullptr);
    EXPECT_EQ(row()->parentWidget(), m_pane);
    EXPECT_FALSE(row()->floating());
    QApplication::processEvents();
    EXPECT_TRUE(row()->isVisible());
    EXPECT_EQ(row()->graphicsEffect(), nullptr);
    auto *column = m_pane->findChild<QWidget *>(QStringLiteral("editorColumn"));
    EXPECT_TRUE(waitUntil([&] { return row()->mapTo(m_pane, QPoint(0, 0)).y() >= column->mapTo(m_pane, QPoint(0, column->height())).y(); }));
    type(QStringLiteral("still typed"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("still typed"));
}

} // namespace
} // namespace zd
