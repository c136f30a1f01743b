// The page zoom and the fixed paper pages of the editor pane, on the home page with a real
// vault: the body is drawn at the zoom, clicks and typing land where the text shows, a column
// wider than the area scrolls sideways and follows the caret; the zoom belongs to the note, is
// kept in its stored document and comes back when the note opens again; fixed pages lay the
// note out on a paper page of the chosen size and margins.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/vault_window.h"
#include "support/wait_until.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"
#include "views/links/wiki_completion_popup.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class PageZoom : public zd::test::VaultWindowTest {
protected:
    void openWindow(int width = 1000) { VaultWindowTest::openWindow(QSize(width, 760)); }
    folivane::FolivaneView *view() const { return body()->editor()->editorView(); }
    QWidget *area() const { return pane()->findChild<QWidget *>(QStringLiteral("editorPageArea")); }
    QWidget *column() const { return pane()->findChild<QWidget *>(QStringLiteral("editorColumn")); }
    PageZoomControl *zoomControl() const { return pane()->findChild<PageZoomControl *>(QStringLiteral("pageZoomControl")); }

    // Sets the zoom the way the user does: typed into the zoom popover's field.
    void zoomTo(int percent) {
        PageZoomControl *control = zoomControl();
        if (!control->popoverOpen())
            QTest::mouseClick(control->readout(), Qt::LeftButton);
        QLineEdit *field = control->input();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::number(percent));
        QTest::keyClick(field, Qt::Key_Return);
        control->hidePopover();
        // The popover gone, the window is the active one again.
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window);
        QApplication::processEvents();
    }

    // The stored document's meta ("" members absent).
    Json storedMeta(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        if (!doc || !doc->get().contains("meta"))
            return Json::object();
        return doc->get()["meta"];
    }
    QStringList storedTexts(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        QStringList out;
        if (!doc)
            return out;
        const Json &d = doc->get().contains("doc") ? doc->get()["doc"] : doc->get();
        for (const auto &bid : d["root"]) {
            const Json &content = d["blocks"][bid.get<std::string>()].value("content", Json::object());
            if (content.contains("text") && content["text"].is_string() && !content["text"].get<std::string>().empty())
                out << fromStd(content["text"].get<std::string>());
        }
        return out;
    }
    // Changes the note's stored document meta as another window would.
    void writeStoredMeta(const QString &id, const Json &patch) {
        NoteService::instance().clearPrimaryJsonCache(id);
        auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        ASSERT_TRUE(doc);
        Json document = doc->get();
        if (!document.contains("meta") || !document["meta"].is_object())
            document["meta"] = Json::object();
        for (auto it = patch.begin(); it != patch.end(); ++it)
            document["meta"][it.key()] = it.value();
        QCoro::waitFor(NoteStore::to().writePrimaryJson(id, SharedJson(document), NoteStoreWriteOptions{}));
        NoteService::instance().clearPrimaryJsonCache(id);
    }

    // Where a document rectangle shows in the editor's viewport, worked out from the layout,
    // the zoom and the scroll offset rather than asked of the view.
    QRectF shown(const QRectF &doc) const {
        const double s = pane()->pageZoom();
        const double scroll = view()->scrollPosition().pixels();
        return QRectF(doc.left() * s, (doc.top() - scroll) * s, doc.width() * s, doc.height() * s);
    }
    QRectF docRectOf(const folivane::DocumentPosition &position) const {
        view()->ensureLaidOut();
        return *view()->documentLayout().getRectForPosition(position);
    }
    folivane::DocumentPosition positionIn(int block, int offset) const {
        int index = 0;
        for (const auto &node : body()->editor()->state().tryGetDocumentOrNull()->nodes())
            if (folivane::nodeAs<folivane::TextNode>(node) && node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId &&
                index++ == block)
                return folivane::DocumentPosition(node->id(), folivane::TextNodePosition(offset));
        ADD_FAILURE() << "no text block " << block;
        return folivane::DocumentPosition();
    }
    void clickAt(const folivane::DocumentPosition &position, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QRectF r = shown(docRectOf(position));
        const QPoint at = QPointF(r.left(), r.center().y()).toPoint();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, mods, at);
        QTest::qWait(450); // no double click with the next one
    }

    // The document point (unscaled, scroll included) shown under a global point.
    QPointF documentPointAt(QPointF global) const {
        const QPointF local = global - QPointF(view()->viewport()->mapToGlobal(QPoint(0, 0)));
        const double k = view()->contentScale();
        return QPointF(local.x() / k, local.y() / k + view()->scrollPosition().pixels());
    }
    // A touchpad pinch at a global point: each step is the change since the previous one.
    void trackpadPinch(QPointF global, const std::vector<double> &steps) {
        QWidget *target = view()->viewport();
        const QPointF local = target->mapFromGlobal(global);
        const auto send = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, local, local, global, value, QPointF());
            QApplication::sendEvent(target, &event);
        };
        send(Qt::BeginNativeGesture, 0);
        for (const double step : steps)
            send(Qt::ZoomNativeGesture, step);
        send(Qt::EndNativeGesture, 0);
        QApplication::processEvents();
    }
    // Waits until the caret shows in the viewport and no scroll runs: a caret the user moves is
    // brought into view a frame later.
    void waitForCaretInView() {
        ASSERT_TRUE(waitUntil([&] {
            const folivane::ScrollPosition &position = view()->documentScrollPosition();
            const auto selection = body()->editor()->state().composer()->selection();
            if (!selection || position.isAnimating())
                return false;
            const QRectF caret = shown(docRectOf(selection->extent()));
            return caret.top() >= 0 && caret.bottom() <= view()->viewport()->height() + 0.5;
        })) << "the caret never came into view";
    }
    // A note long enough to scroll, scrolled a third of the way down.
    void openScrolledNote() {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        const NoteCreationResult note = createNote(QStringLiteral("Pinched"));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        for (int i = 0; i < 40; ++i) {
            type(QStringLiteral("line %1 with a few words to read").arg(i));
            key(Qt::Key_Return);
        }
        // Typing keeps the caret in view a frame later; let the last of those scrolls land
        // before scrolling away from the caret.
        ASSERT_NO_FATAL_FAILURE(waitForCaretInView());
        view()->ensureLaidOut();
        pane()->jumpScroll(*pane()->scrollMaxExtent() / 3);
        QApplication::processEvents();
    }

};

} // namespace

// At each zoom the body's text is drawn that much larger, and clicks, Shift+clicks and typing
// land on the letters where they show.
TEST_F(PageZoom, TheBodyIsDrawnAtTheZoomAndClicksLandWhereTheTextShows) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Zoomed"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    QStringList lines{QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"), QStringLiteral("delta epsilon")};
    type(lines[0]);
    key(Qt::Key_Return);
    type(lines[1]);
    const QRectF atOne = docRectOf(positionIn(0, 0));
    const struct {
        int percent;
    } cases[] = {{150}, {50}, {250}, {100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        zoomTo(c.percent);
        const double z = c.percent / 100.0;
        ASSERT_NEAR(pane()->pageZoom(), z, 1e-9);
        EXPECT_NEAR(view()->contentScale(), z, 1e-9);
        EXPECT_EQ(zoomControl()->readout()->text(), QString::number(c.percent) + QLatin1Char('%'));
        // The column is laid out at the same width whatever the zoom and shown z times as wide.
        view()->ensureLaidOut();
        EXPECT_NEAR(view()->documentLayout().width() * z, view()->viewport()->width(), 1.0);
        EXPECT_NEAR(column()->width(), pane()->placement().layoutWidth * z, 1.0);
        // A line is as tall on the screen as the zoom makes it.
        const QRectF line = shown(docRectOf(positionIn(0, 0)));
        EXPECT_NEAR(line.height(), atOne.height() * z, 0.5);

        // "delta |epsilon": a click there, then typing.
        clickAt(positionIn(1, 6));
        type(QStringLiteral("z"));
        lines[1].insert(6, QLatin1Char('z'));
        EXPECT_EQ(body()->shownText().toStdString(), lines.join(QLatin1Char('\n')).toStdString());
        // Shift+click extends a selection from offset 2 to offset 8; typing replaces it.
        clickAt(positionIn(0, 2));
        clickAt(positionIn(0, 8), Qt::ShiftModifier);
        type(QStringLiteral("_"));
        lines[0] = lines[0].left(2) + QLatin1Char('_') + lines[0].mid(8);
        EXPECT_EQ(body()->shownText().toStdString(), lines.join(QLatin1Char('\n')).toStdString());
    }
    // What was typed at every zoom reaches the vault.
    closeWindow();
    EXPECT_EQ(storedTexts(note.record.id).join(QLatin1Char('\n')).toStdString(), lines.join(QLatin1Char('\n')).toStdString());
}

// A column zoomed wider than the area keeps its width and scrolls sideways on a bar at the
// bottom; the caret typed past the right edge pulls the view along; Shift+wheel scrolls it,
// Control+wheel beside the column zooms, a plain wheel there scrolls the note.
TEST_F(PageZoom, AZoomedColumnWiderThanTheAreaScrollsSidewaysAndFollowsTheCaret) {
    ASSERT_NO_FATAL_FAILURE(openWindow(900));
    const NoteCreationResult note = createNote(QStringLiteral("Wide"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    QScrollBar *bar = pane()->horizontalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    zoomTo(300);
    ASSERT_TRUE(pane()->placement().overflow);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), area()->width());
    EXPECT_EQ(bar->geometry().bottom(), area()->height() - 1);
    EXPECT_EQ(column()->height(), area()->height() - bar->height());
    EXPECT_EQ(column()->x(), 0);

    // Typing a long line moves the caret past the area's right edge: the view follows it.
    body()->focusAtEnd();
    for (int i = 0; i < 6; ++i)
        type(QStringLiteral("words typed "));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto selection = body()->editor()->state().composer()->selection();
            if (!selection)
                return false;
            const QRectF caret = shown(docRectOf(selection->extent()));
            const int x = view()->viewport()->mapTo(area(), caret.topLeft().toPoint()).x();
            return bar->value() > 0 && x >= 0 && x <= area()->width();
        }))
        << "scrolled to " << bar->value();
    EXPECT_EQ(column()->x(), -bar->value());

    // Shift+wheel over the body scrolls sideways.
    const int before = bar->value();
    {
        QWidget *target = view()->viewport();
        const QPoint at(10, 10);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }
    EXPECT_LT(bar->value(), before);

    // Back to a zoom that fits: no bar, the column centred again.
    zoomTo(100);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(pane()->placement().overflow);
    EXPECT_EQ(column()->height(), area()->height());
    EXPECT_NEAR(column()->x(), pane()->placement().left, 1);

    // Beside a narrow column: Control+wheel zooms, a plain wheel scrolls the note.
    zoomTo(50);
    body()->focusAtEnd();
    for (int i = 0; i < 60; ++i) {
        key(Qt::Key_Return);
        type(QStringLiteral("line"));
    }
    body()->jumpScroll(0);
    const QPoint beside(std::max(2, column()->x() / 2), area()->height() / 2);
    ASSERT_LT(beside.x(), column()->x());
    auto wheelBeside = [&](int angle, Qt::KeyboardModifiers mods) {
        QWheelEvent e(beside, area()->mapToGlobal(beside), QPoint(), QPoint(0, angle), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area(), &e);
    };
    wheelBeside(-120, Qt::NoModifier);
    EXPECT_GT(*body()->scrollOffset(), 0);
    wheelBeside(120, Qt::ControlModifier);
    EXPECT_NEAR(pane()->pageZoom(), 0.6, 1e-9);
}

// The zoom is the note's: another note opens at its own, the first comes back at the zoom it
// was left at, after the window closed too; the stored document holds it (and only while it
// is not 100%), written without a word typed after the zoom and without losing a word.
TEST_F(PageZoom, TheZoomIsKeptInTheNoteAndComesBackWhenItOpensAgain) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult alpha = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult beta = createNote(QStringLiteral("Beta"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    type(QStringLiteral("kept words"));
    zoomTo(150);
    ASSERT_EQ(body()->shownText(), QStringLiteral("kept words"));
    ASSERT_TRUE(waitUntil([&] { return storedMeta(alpha.record.id).value("page_zoom", 0.0) == 1.5; }))
        << storedMeta(alpha.record.id).dump();
    EXPECT_EQ(storedTexts(alpha.record.id), QStringList{QStringLiteral("kept words")});

    ASSERT_NO_FATAL_FAILURE(makeCurrent(beta.entry));
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 1.0);
    EXPECT_DOUBLE_EQ(view()->contentScale(), 1.0);
    EXPECT_EQ(zoomControl()->readout()->text(), QStringLiteral("100%"));
    // Leaving right after a zoom keeps it too.
    zoomTo(80);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 1.5);
    EXPECT_DOUBLE_EQ(view()->contentScale(), 1.5);
    EXPECT_EQ(zoomControl()->readout()->text(), QStringLiteral("150%"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("kept words"));
    ASSERT_TRUE(waitUntil([&] { return storedMeta(beta.record.id).value("page_zoom", 0.0) == 0.8; }))
        << storedMeta(beta.record.id).dump();

    closeWindow();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(alpha.entry));
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 1.5);
    EXPECT_DOUBLE_EQ(view()->contentScale(), 1.5);
    EXPECT_EQ(body()->shownText(), QStringLiteral("kept words"));
    // Back to 100%: the stored document no longer names a zoom.
    QTest::mouseClick(zoomControl()->readout(), Qt::LeftButton);
    QTest::mouseClick(zoomControl()->popover()->findChild<QPushButton *>(QStringLiteral("pageZoomReset")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pane()->pageZoom(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !storedMeta(alpha.record.id).contains("page_zoom"); })) << storedMeta(alpha.record.id).dump();
    EXPECT_EQ(storedTexts(alpha.record.id), QStringList{QStringLiteral("kept words")});
}

// A zoom another window stored opens with the note, clamped to 25..400%.
TEST_F(PageZoom, AStoredZoomOpensWithTheNoteClampedToItsRange) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const struct {
        double stored;
        double shown;
    } cases[] = {{1.75, 1.75}, {9, 4.0}, {0.1, 0.25}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        const NoteCreationResult note = createNote(QStringLiteral("Stored zoom"));
        Json patch = Json::object();
        patch["page_zoom"] = c.stored;
        ASSERT_NO_FATAL_FAILURE(writeStoredMeta(note.record.id, patch));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        ASSERT_TRUE(waitUntil([&] { return pane()->pageZoom() == c.shown; })) << pane()->pageZoom();
        EXPECT_DOUBLE_EQ(view()->contentScale(), c.shown);
        EXPECT_EQ(zoomControl()->readout()->text(), QString::number(int(std::lround(c.shown * 100))) + QLatin1Char('%'));
    }
}

// With fixed pages the note is laid out on a paper page: the page's width less its margins for
// the text, at least one page high, drawn as a page on the paper; zoomed, the page grows and
// clicks still land on the letters.
TEST_F(PageZoom, FixedPagesLayTheNoteOutOnAPaperPage) {
    AppSettings settings;
    settings.pageSizeMode = QStringLiteral("fixed");
    QCoro::waitFor(SettingsService::instance().saveApp(settings));
    // Wide enough for the page beside the library sidebar.
    ASSERT_NO_FATAL_FAILURE(openWindow(1740));
    const NoteCreationResult note = createNote(QStringLiteral("Paper"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    const double k = 96 / 25.4;
    const double pageWidth = 210 * k;
    const double margin = 25.4 * k;
    ASSERT_TRUE(pane()->placement().fixedPage);
    EXPECT_NEAR(pane()->placement().pageWidth, pageWidth, 0.01);
    EXPECT_NEAR(pane()->placement().pageContentWidth, pageWidth - 2 * margin - 2, 0.01);
    ASSERT_TRUE(body()->editor()->params().pageFrame);
    EXPECT_FALSE(pane()->placement().overflow);
    // The page and the strip beside it for its shadow, centred in the area.
    EXPECT_NEAR(column()->width(), pageWidth + 2 * EditorPageFrame::kSide, 1);
    EXPECT_NEAR(column()->x(), pane()->placement().left, 1);
    EXPECT_GT(column()->x(), 0);

    QString line;
    for (int i = 0; i < 30; ++i)
        line += QStringLiteral("paper words ");
    type(line.trimmed());
    view()->ensureLaidOut();
    const QRectF text = *view()->documentLayout().componentRect(positionIn(0, 0).nodeId());
    // The text keeps to the page's margins and wraps inside them.
    EXPECT_NEAR(text.left(), EditorPageFrame::kSide + margin, 1);
    EXPECT_NEAR(text.right(), EditorPageFrame::kSide + pageWidth - margin, 1);
    EXPECT_GT(text.height(), docRectOf(positionIn(0, 0)).height() * 3);
    // Short as the note is, it scrolls over a whole page.
    EXPECT_GE(view()->contentHeight(), 297 * k + EditorPageFrame::kGapAbove + EditorPageFrame::kGapBelow - 0.01);

    // The page is drawn: paper inside, its edge darker than the paper around it.
    const QColor paper = QColor::fromString(settings.editorPaperColorHex);
    const QImage image = view()->viewport()->grab().toImage();
    const int y = int(shown(QRectF(0, 300, 1, 1)).top());
    const QColor inside = image.pixelColor(int(EditorPageFrame::kSide + 20), y);
    const QColor edge = image.pixelColor(int(EditorPageFrame::kSide), y);
    EXPECT_LE(std::abs(qGray(inside.rgb()) - qGray(paper.rgb())), 2);
    EXPECT_LT(qGray(edge.rgb()), qGray(paper.rgb()) - 4);
    EXPECT_EQ(area()->palette().color(QPalette::Window), paper);

    // Zoomed, the page grows; a click lands where the text shows and typing goes there.
    zoomTo(160);
    EXPECT_NEAR(view()->contentScale(), 1.6, 1e-9);
    EXPECT_NEAR(column()->width(), (pageWidth + 2 * EditorPageFrame::kSide) * 1.6, 1);
    view()->ensureLaidOut();
    EXPECT_NEAR(view()->documentLayout().width(), pageWidth + 2 * EditorPageFrame::kSide, 1);
    clickAt(positionIn(0, 6));
    type(QStringLiteral("X"));
    EXPECT_TRUE(body()->shownText().startsWith(QStringLiteral("paper Xwords paper"))) << body()->shownText().left(40).toStdString();
}

// A note whose own style override asks for fixed pages of its size gets them though the
// application's pages flow; a note without one flows.
TEST_F(PageZoom, ANotesOwnPageSettingsChooseFixedPages) {
    ASSERT_NO_FATAL_FAILURE(openWindow(1300));
    const NoteCreationResult own = createNote(QStringLiteral("Own pages"));
    const NoteCreationResult plain = createNote(QStringLiteral("Plain"));
    Json style = Json::object();
    style["page_size_mode"] = "fixed";
    style["page_paper_preset"] = "A5";
    style["page_orientation"] = "landscape";
    Json patch = Json::object();
    patch["style_override"] = style;
    ASSERT_NO_FATAL_FAILURE(writeStoredMeta(own.record.id, patch));

    ASSERT_NO_FATAL_FAILURE(makeCurrent(own.entry));
    ASSERT_TRUE(waitUntil([&] { return pane()->placement().fixedPage; }));
    const double k = 96 / 25.4;
    EXPECT_NEAR(pane()->placement().pageWidth, 210 * k, 0.01);
    EXPECT_NEAR(pane()->placement().pageHeight, 148 * k, 0.01);
    EXPECT_NEAR(column()->width(), 210 * k + 2 * EditorPageFrame::kSide, 1);
    type(QStringLiteral("on its own page"));
    EXPECT_EQ(body()->shownText(), QStringLiteral("on its own page"));
    // Laid out on the page, inside its margins.
    ASSERT_TRUE(body()->editor()->params().pageFrame);
    view()->ensureLaidOut();
    EXPECT_NEAR(view()->documentLayout().componentRect(positionIn(0, 0).nodeId())->left(), EditorPageFrame::kSide + 25.4 * k, 1);

    ASSERT_NO_FATAL_FAILURE(makeCurrent(plain.entry));
    EXPECT_FALSE(pane()->placement().fixedPage);
    EXPECT_FALSE(body()->editor()->params().pageFrame);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(own.entry));
    EXPECT_TRUE(pane()->placement().fixedPage);
    EXPECT_EQ(body()->shownText(), QStringLiteral("on its own page"));
}

// The link completion list opens right under the caret where it shows at the zoom.
TEST_F(PageZoom, TheLinkCompletionOpensUnderTheCaretWhereItShows) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    createNote(QStringLiteral("Target"));
    for (const int percent : {100, 250, 60}) {
        SCOPED_TRACE(percent);
        const NoteCreationResult note = createNote(QStringLiteral("Linking"));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        zoomTo(percent);
        body()->focusAtEnd();
        type(QStringLiteral("see [["));
        WikiCompletionPopup &popup = body()->editor()->links().popup();
        ASSERT_TRUE(waitUntil([&] { return popup.panel() && popup.panel()->isVisible(); }));
        const auto selection = body()->editor()->state().composer()->selection();
        ASSERT_TRUE(selection);
        QWidget *overlay = popup.panel()->parentWidget();
        const QRectF caret = shown(docRectOf(selection->extent()));
        const QPoint caretBottom = view()->viewport()->mapTo(overlay, QPointF(caret.left(), caret.bottom()).toPoint());
        EXPECT_NEAR(popup.panel()->geometry().top(), caretBottom.y() + 8, 2) << "the caret shows " << caret.height() << " high";
        key(Qt::Key_Escape);
    }
}

// A touchpad pinch zooms from the zoom it started at by the gesture's total scale, rounded to
// hundredths and clamped, and the document point under the fingers stays under them: zooming
// in and out, on a column that fits and on one wider than the area (scrolled sideways).
TEST_F(PageZoom, ATouchpadPinchZoomsAroundThePointUnderTheFingers) {
    ASSERT_NO_FATAL_FAILURE(openScrolledNote());
    const struct {
        int startPercent;
        std::vector<double> steps;
        double fx, fy; // the focus, as a fraction of the viewport
        double zoom;
    } cases[] = {
        {100, {0.1, 0.1, 0.1}, 0.3, 0.4, 1.33},
        {150, {-0.2, -0.2}, 0.7, 0.6, 0.96},
        {200, {0.25}, 0.8, 0.3, 2.5},
        {250, {-0.1}, 0.2, 0.7, 2.25},
        {300, {1.0}, 0.5, 0.5, 4.0},
    };
    int sideways = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.startPercent);
        zoomTo(c.startPercent);
        ASSERT_NEAR(pane()->pageZoom(), c.startPercent / 100.0, 1e-9);
        QWidget *viewport = view()->viewport();
        const QRect visible = viewport->rect().intersected(area()->rect().translated(viewport->mapFrom(area(), QPoint(0, 0))));
        const QPointF global = viewport->mapToGlobal(
            QPointF(visible.left() + visible.width() * c.fx, visible.top() + visible.height() * c.fy));
        const QPointF before = documentPointAt(global);
        trackpadPinch(global, c.steps);
        EXPECT_NEAR(pane()->pageZoom(), c.zoom, 1e-9);
        EXPECT_NEAR(view()->contentScale(), c.zoom, 1e-9);
        const QPointF after = documentPointAt(global);
        EXPECT_NEAR(after.y(), before.y(), 1.0 / c.zoom + 0.01);
        // A column narrower than the area stays centred; a wider one is scrolled sideways.
        if (pane()->placement().overflow) {
            ++sideways;
            EXPECT_NEAR(after.x(), before.x(), 1.0 / c.zoom + 0.01);
        }
    }
    EXPECT_GE(sideways, 2);
}

// Two fingers on a touch screen: the zoom follows their spread from the moment the second
// finger lands, and the point between them stays between them.
TEST_F(PageZoom, ATwoFingerTouchPinchZoomsAroundThePointBetweenTheFingers) {
    ASSERT_NO_FATAL_FAILURE(openScrolledNote());
    QPointingDevice *screen = QTest::createTouchDevice();
    const struct {
        int startPercent;
        int fromSpread, toSpread;
        double zoom;
    } cases[] = {{100, 100, 160, 1.6}, {160, 200, 100, 0.8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.startPercent);
        zoomTo(c.startPercent);
        QWidget *viewport = view()->viewport();
        const QPoint mid = m_window->mapFromGlobal(viewport->mapToGlobal(QPoint(viewport->width() / 3, 200)));
        const QPointF before = documentPointAt(m_window->mapToGlobal(QPointF(mid)));
        const QPoint half(c.fromSpread / 2, 0), half2(c.toSpread / 2, 0);
        QTest::touchEvent(m_window, screen).press(0, mid - half);
        QTest::touchEvent(m_window, screen).stationary(0).press(1, mid + half);
        for (int step = 1; step <= 4; ++step) {
            const QPoint h((c.fromSpread + (c.toSpread - c.fromSpread) * step / 4) / 2, 0);
            QTest::touchEvent(m_window, screen).move(0, mid - h).move(1, mid + h);
        }
        QTest::touchEvent(m_window, screen).release(0, mid - half2).release(1, mid + half2);
        QApplication::processEvents();
        EXPECT_NEAR(pane()->pageZoom(), c.zoom, 1e-9);
        const QPointF after = documentPointAt(m_window->mapToGlobal(QPointF(mid)));
        EXPECT_NEAR(after.y(), before.y(), 1.0 / c.zoom + 0.01);
        if (pane()->placement().overflow) {
            EXPECT_NEAR(after.x(), before.x(), 1.0 / c.zoom + 0.01);
        }
    }
}

// Changing the zoom from its popover or coming back to the window gives the body its focus and
// caret back without moving the view: the reader keeps their place, though the caret (at the
// end of the note) lies far below it.
TEST_F(PageZoom, ClosingTheZoomPopoverOrRefocusingTheWindowKeepsTheReadingPlace) {
    ASSERT_NO_FATAL_FAILURE(openScrolledNote());
    const folivane::DocumentPosition caret = body()->editor()->state().composer()->selection()->extent();
    const double top = view()->scrollPosition().pixels();
    ASSERT_GT(top, 0);
    ASSERT_GT(shown(docRectOf(caret)).top(), view()->viewport()->height()) << "the caret must lie out of view";
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    const struct {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        {"the zoom popover closed at the same zoom", [&] { zoomTo(100); }},
        {"the zoom popover closed at a new zoom", [&] { zoomTo(150); }},
        {"another window activated and this one again at once",
         [&] {
             elsewhere.show();
             QApplication::processEvents();
             QApplication::setActiveWindow(&elsewhere);
             QApplication::setActiveWindow(m_window);
             QApplication::processEvents();
             elsewhere.hide();
             QApplication::processEvents();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a caret the user moved (up a line and back down to the end),
        // then the view scrolled back to the reading place, the caret far below it.
        key(Qt::Key_Up);
        key(Qt::Key_Down);
        ASSERT_NO_FATAL_FAILURE(waitForCaretInView());
        ASSERT_EQ(body()->editor()->state().composer()->selection()->extent(), caret);
        pane()->jumpScroll(top);
        QApplication::processEvents();
        const double zoom = pane()->pageZoom();
        const double from = view()->scrollPosition().pixels();
        c.act();
        // Only a changed zoom may move the offset, and only while it is applied.
        const double at = view()->scrollPosition().pixels();
        if (pane()->pageZoom() == zoom) {
            EXPECT_NEAR(at, from, 0.5);
        }
        double furthest = 0;
        for (int i = 0; i < 25; ++i) {
            QTest::qWait(20);
            furthest = std::max(furthest, std::abs(view()->scrollPosition().pixels() - at));
        }
        EXPECT_LT(furthest, 0.5) << "the view moved from " << at;
        EXPECT_TRUE(body()->inputWidget()->hasFocus());
        const auto selection = body()->editor()->state().composer()->selection();
        ASSERT_TRUE(selection);
        EXPECT_EQ(selection->extent(), caret);
    }
}

// The pane knows whether the zoom control's popover is open.
TEST_F(PageZoom, ThePaneKeepsWhetherTheZoomPopoverIsOpen) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Popover"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    EXPECT_FALSE(pane()->zoomPopoverOpen());
    QTest::mouseClick(zoomControl()->readout(), Qt::LeftButton);
    ASSERT_TRUE(zoomControl()->popoverOpen());
    EXPECT_TRUE(pane()->zoomPopoverOpen());
    zoomControl()->hidePopover();
    EXPECT_FALSE(pane()->zoomPopoverOpen());
}
