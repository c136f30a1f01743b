// Printing from the editor pane of a real vault note: the print button opens the preview with
// the note's pages, an empty body says "Print failed" and opens nothing, image references
// resolve only from attachment schemes, and the stored document the locked-layout PDF reads
// is a private copy: the note service's cached document keeps its decorations and gets no
// export keys.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_print.h"
#include "views/pane/rich_body.h"
#include "views/print/print_preview_dialog.h"

#include "core/overlay/app_toast.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Exercises printing at two levels: through the pane's own button, and through the PanePrint
// helpers called directly. open() builds a window with an EditorPane in it and waits for the
// note's body, so a test has to call it before using m_pane; the locked-layout test skips it and
// needs just the note service. The preview is looked up as a descendant of m_window, so deleting
// the window takes down the pane and a preview still open. Toasts go through a singleton that
// outlives each test and has to be cleared in between.
class PanePrintTest : public test::VaultNoteTest {
protected:
    PanePrintTest() : VaultNoteTest(QStringLiteral("Printed Note")) {}
    void TearDown() override {
        delete m_window;
        // A "Print failed" toast left here would break the check for no message in another test of
        // the same process.
        AppToast::instance().dismiss();
        VaultNoteTest::TearDown();
    }
    void open() {
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.vault = zd::test::openedPaneVault();
        // The window is the parent and owns the pane, so m_pane is a borrowed pointer, valid until
        // TearDown deletes m_window.
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(1000, 800);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
    }
    QToolButton *printButton() { return m_pane->findChild<QToolButton *>(QStringLiteral("panePrintButton")); }
    PrintPreviewDialog *preview() { return m_window->findChild<PrintPreviewDialog *>(); }

    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

TEST_F(PanePrintTest, PrintButtonOpensThePreviewOfTheNote) {
    open();
    m_pane->body()->focusAtEnd();
    // Something has to be typed, as an empty body is refused; six short lines still fit one page,
    // which the "1 / 1" counter below relies on.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("Line %1 of the printed note").arg(i));
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    }
    ASSERT_TRUE(printButton());
    EXPECT_TRUE(printButton()->isVisible());
    QTest::mouseClick(printButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return preview() != nullptr; }));
    PrintPreviewDialog *dialog = preview();
    // Pages are made after the dialog appears. The page count is checked as well, because a dialog
    // that is not generating could still have none to show.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isGenerating() && dialog->pageCount() > 0; }, 60s));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("printPreviewCounter"))->text(), QStringLiteral("1 / 1"));
    EXPECT_EQ(dialog->settings().paperSize(), PaperSize::a4);
    EXPECT_FALSE(dialog->currentPageImage().isNull());
    // Escape does not close it; Cancel does.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_NE(preview(), nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("printPreviewCancel")), Qt::LeftButton);
    // Looks the dialog up again instead of using the pointer held above, which dangles if closing
    // deleted it; gone and merely hidden both count as closed.
    EXPECT_TRUE(waitUntil([&] { return preview() == nullptr || !preview()->isVisible(); }));
    EXPECT_FALSE(AppToast::instance().message().has_value());
}

TEST_F(PanePrintTest, EmptyBodySaysPrintFailedAndOpensNothing) {
    open();
    QTest::mouseClick(printButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(preview(), nullptr);
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Print failed"));
}

TEST_F(PanePrintTest, LockedLayoutReaderWorksOnAPrivateCopy) {
    const QString noteId = m_note.entry->id();
    const auto cached = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId));
    ASSERT_TRUE(cached);
    ASSERT_TRUE(cached->get().contains("meta"));
    // A document whose meta has decorations, as the cache would hold it.
    Json withDecorations = cached->get();
    // The nested braces make an array holding one object, [{"id": "d1"}]. Only this local Json
    // changes, not the document read above.
    withDecorations["meta"]["decorations"] = Json::array({{{"id", "d1"}}});
    const SharedJson shared(withDecorations);
    LockBlockTops tops;
    tops.pageTopInset = 24;
    tops.tops.insert(QStringLiteral("b1"), 120.5);

    const SharedJson prepared = PanePrint::lockedPrintDocument(shared, tops, false);
    EXPECT_FALSE(prepared.sameValue(shared));
    // 120.5 and 24 have exact binary forms, so comparing the doubles for equality is sound.
    EXPECT_EQ(prepared->at("meta").at("_export_lock_block_tops").at("b1").get<double>(), 120.5);
    EXPECT_EQ(prepared->at("meta").at("_export_page_top_inset").get<double>(), 24);
    EXPECT_FALSE(prepared->at("meta").contains("decorations"));
    EXPECT_TRUE(shared->at("meta").contains("decorations")) << "the value read keeps its decorations";
    EXPECT_FALSE(shared->at("meta").contains("_export_lock_block_tops"));
    // With the last argument true the decorations stay; with false, as above, they are dropped.
    EXPECT_TRUE(PanePrint::lockedPrintDocument(shared, std::nullopt, true)->at("meta").contains("decorations"));

    // Through the note service: its cached document is the same before and after.
    const auto read = QCoro::waitFor(
        PanePrint::readLockedPrintDocument(NoteService::instance(), noteId, std::nullopt, tops, false));
    ASSERT_TRUE(read);
    EXPECT_TRUE((*read)->at("meta").contains("_export_lock_block_tops"));
    const auto after = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId));
    ASSERT_TRUE(after);
    // Looks for the key by name, because if both reads share one value, the comparison below would
    // hold even after a change made in place.
    EXPECT_FALSE((*after)->at("meta").contains("_export_lock_block_tops"));
    EXPECT_EQ(after->get(), cached->get());
}

TEST(PanePrintImages, OnlyAttachmentReferencesResolve) {
    // Names are percent-decoded as UTF-8: %20 becomes a space, and the three bytes E5 9B BE become
    // one character. A scheme with no name after it gives no id.
    const std::vector<std::pair<const char *, std::optional<QString>>> cases{
        {"att://photo%20one.png", QStringLiteral("photo one.png")},
        {"attachment://diagram.png", QStringLiteral("diagram.png")},
        {"att://%E5%9B%BE.png", QString::fromUtf8("图.png")},
        {"https://example.org/a.png", std::nullopt},
        {"/home/user/a.png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"att://", std::nullopt},
    };
    for (const auto &[reference, id] : cases) EXPECT_EQ(PanePrint::printResourceId(reference), id) << reference;
}

} // namespace
} // namespace zd
