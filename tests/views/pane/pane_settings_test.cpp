// App settings changed while a note is open reach its pane at once: the page (fixed pages,
// paper size, margins, line width), the body's font size, the paper (its colour, night paper,
// the theme of the note's kind) and the status row's word count. The body is kept through all
// of it, with its caret and the undo history of what was typed.
#include "views/pane/editor_pane.h"
#include "views/pane/page_geometry.h"
#include "views/pane/pane_paper.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "theme/night_paper.h"
#include "vault_note_test.h"

#include "folivane/editor/composer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

const QString kSetAppPaper = QStringLiteral("#FFF8E7");
const QString kSetOtherPaper = QStringLiteral("#D0E8FF");
const QString kSetKindPaper = QStringLiteral("#E8F4E8");

class PaneSettings : public test::VaultNoteTest {
protected:
    PaneSettings() : VaultNoteTest(QStringLiteral("Set")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }

    static AppSettings base() {
        AppSettings s;
        s.editorPaperColorHex = kSetAppPaper;
        s.editorFontSize = 16;
        return s;
    }

    // The pane in a wide window with a dark theme (night paper can show), "typed words" typed.
    void open() {
        m_window = new QWidget;
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        m_window->setPalette(dark);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings = base();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1400, 700);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
        m_pane->body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("typed words"));
        QApplication::processEvents();
        ASSERT_EQ(m_pane->body()->shownText(), QStringLiteral("typed words"));
    }

    RichDocEditor *editor() const { return m_pane->body()->editor(); }
    QWidget *area() const { return m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea")); }
    QColor rowPaper() const { return m_pane->statusRow()->palette().color(QPalette::Window); }
    QColor bodyPaper() const { return statusPaperColor(editor()->params().paperColorHex); }

    // What the pane shows with the base settings.
    void expectBase(const char *label) const {
        SCOPED_TRACE(label);
        EXPECT_FALSE(m_pane->placement().fixedPage);
        EXPECT_FALSE(editor()->params().fixedPageMode);
        EXPECT_NEAR(m_pane->placement().layoutWidth, area()->width() - 16, 1.0) << "no line width limit";
        EXPECT_DOUBLE_EQ(editor()->state().runtimeFontSize(), 16);
        EXPECT_EQ(bodyPaper(), statusPaperColor(kSetAppPaper));
        EXPECT_EQ(rowPaper(), statusPaperColor(kSetAppPaper));
        EXPECT_TRUE(m_pane->statusRow()->showsStats());
        EXPECT_TRUE(m_pane->statusRow()->statusBar()->isVisible());
    }

    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

TEST_F(PaneSettings, EachSettingReachesTheOpenPaneAtOnceAndTheBodyStays) {
    ASSERT_NO_FATAL_FAILURE(open());
    RichBody *body = m_pane->body();
    RichDocEditor *ed = editor();
    const auto caret = ed->state().composer()->selection();
    ASSERT_TRUE(caret);
    expectBase("opened");
    const double k = page_geometry::kPxPerMm;
    const std::string kind = noteKindName(m_note.entry->meta().kind).toStdString();
    const struct {
        const char *label;
        std::function<void(AppSettings &)> change;
        std::function<void()> check;
    } cases[] = {
        {"fixed pages",
         [](AppSettings &s) { s.pageSizeMode = QStringLiteral("fixed"); },
         [&] {
             EXPECT_TRUE(m_pane->placement().fixedPage);
             EXPECT_NEAR(m_pane->placement().pageWidth, 793.7, 0.1);
             ASSERT_TRUE(editor()->params().pageFrame);
             EXPECT_TRUE(editor()->params().fixedPageMode);
             EXPECT_NEAR(editor()->params().pageFrame->width, 793.7, 0.1);
         }},
        {"Letter landscape",
         [](AppSettings &s) {
             s.pageSizeMode = QStringLiteral("fixed");
             s.pagePaperPreset = QStringLiteral("Letter");
             s.pageOrientation = QStringLiteral("landscape");
         },
         [&] {
             EXPECT_NEAR(m_pane->placement().pageWidth, 1056.0, 0.1);
             EXPECT_NEAR(m_pane->placement().pageHeight, 816.0, 0.1);
         }},
        {"page margins",
         [](AppSettings &s) {
             s.pageSizeMode = QStringLiteral("fixed");
             s.pageMarginLeftMm = 40;
             s.pageMarginTopMm = 10;
         },
         [&] {
             ASSERT_TRUE(editor()->params().pageFrame);
             EXPECT_NEAR(editor()->params().pageFrame->margins.left(), 40 * k, 0.01);
             EXPECT_NEAR(editor()->params().pageFrame->margins.top(), 10 * k, 0.01);
         }},
        {"line width limit",
         [](AppSettings &s) { s.pageLimitLineWidth = true; },
         [&] {
             const auto capped = page_geometry::editorReadableBoxWidth(16, area()->width() - 16);
             ASSERT_TRUE(capped);
             EXPECT_NEAR(m_pane->placement().layoutWidth, *capped, 1.0);
             EXPECT_LT(m_pane->placement().shownWidth, area()->width() - 200);
         }},
        {"font size",
         [](AppSettings &s) {
             s.editorFontSize = 24;
             s.pageLimitLineWidth = true;
         },
         [&] {
             EXPECT_DOUBLE_EQ(editor()->state().runtimeFontSize(), 24);
             EXPECT_DOUBLE_EQ(editor()->params().fontSize, 24);
             // The readable width follows the font size.
             const auto capped = page_geometry::editorReadableBoxWidth(24, area()->width() - 16);
             ASSERT_TRUE(capped);
             EXPECT_NEAR(m_pane->placement().layoutWidth, *capped, 1.0);
         }},
        {"paper colour",
         [](AppSettings &s) { s.editorPaperColorHex = kSetOtherPaper; },
         [&] {
             EXPECT_EQ(bodyPaper(), statusPaperColor(kSetOtherPaper));
             EXPECT_EQ(rowPaper(), statusPaperColor(kSetOtherPaper));
         }},
        {"night paper",
         [](AppSettings &s) { s.editorNightPaper = true; },
         [&] {
             ASSERT_NE(statusPaperColor(pairedDarkPaperHex(kSetAppPaper)), statusPaperColor(kSetAppPaper));
             EXPECT_EQ(bodyPaper(), statusPaperColor(pairedDarkPaperHex(kSetAppPaper)));
             EXPECT_EQ(rowPaper(), statusPaperColor(pairedDarkPaperHex(kSetAppPaper)));
         }},
        {"theme of the note's kind",
         [&](AppSettings &s) {
             Json theme = Json::object();
             theme["paper_color"] = kSetKindPaper.toStdString();
             s.kindThemes.insert(QString::fromStdString(kind), JsonBox(theme));
         },
         [&] {
             EXPECT_EQ(bodyPaper(), statusPaperColor(kSetKindPaper));
             EXPECT_EQ(rowPaper(), statusPaperColor(kSetKindPaper));
         }},
        {"footer stats off",
         [](AppSettings &s) { s.editorShowFooterStats = false; },
         [&] {
             EXPECT_FALSE(m_pane->statusRow()->showsStats());
             EXPECT_FALSE(m_pane->statusRow()->statusBar()->isVisible());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        AppSettings changed = base();
        c.change(changed);
        m_pane->setSettings(changed);
        QApplication::processEvents();
        c.check();
        ASSERT_EQ(m_pane->body(), body) << "the body was built anew";
        ASSERT_EQ(editor(), ed);
        EXPECT_TRUE(ed->state().composer()->selection() == caret);
        m_pane->setSettings(base());
        QApplication::processEvents();
        expectBase(c.label);
    }
    // What was typed before the settings changed is undone.
    QTest::keyClick(body->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(m_pane->body(), body);
    EXPECT_NE(body->shownText(), QStringLiteral("typed words"));
    EXPECT_TRUE(QStringLiteral("typed words").startsWith(body->shownText()));
}

// A size set from the keys, then a size from the settings: the settings' size is shown, also
// when it is the size the body opened with.
TEST_F(PaneSettings, TheSettingsFontSizeWinsOverOneSetFromTheKeys) {
    ASSERT_NO_FATAL_FAILURE(open());
    QWidget *input = m_pane->body()->inputWidget();
    QTest::keyClick(input, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Equal, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(editor()->state().runtimeFontSize(), 18);
    EXPECT_DOUBLE_EQ(m_pane->settings().editorFontSize, 18);
    AppSettings settings = base();
    settings.editorFontSize = 16;
    m_pane->setSettings(settings);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(editor()->state().runtimeFontSize(), 16);
}

} // namespace
} // namespace zd
