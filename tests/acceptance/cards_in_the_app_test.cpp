// Notes as cards in the real program. A vault of thirty notes (text with spans, a table, a
// column section, a free section, a canvas board, an ink drawing, page ink, a formula, a
// diagram, a cover picture and a note with a note password of its own) is switched to the
// cards mode with a click on the library's mode tab. Every card shows, pixel for pixel, the
// picture the thumbnail generator draws of its note in the same process (drawn again by a
// service of the test's own that keeps no copies); the note's encrypted copy in the vault
// decrypts to a record of that note holding the same picture; no PNG lies in clear in the
// vault or in the program's temporary folder. Typing into one note draws its card again and
// no other. The password note shows the lock and has no copy anywhere.
//
// The mouse: on the titles list a long press, Control and Shift clicks and drag selections
// change the multi-selection as the rows say; the date tree's card of pinned notes folds,
// expands and hides; of two quick taps on cards the second wins, and a long press on a card
// starts multi-selection. The library of this build has no tag tree to drop a tile on, so no
// drop is driven.
#include "app_session.h"
#include "stored_vault.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/stroke_entity.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/library/library_list_body.h"
#include "ui/library/note_card_grid.h"
#include "ui/library/pinned_card.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/thumbnails/note_thumbnail_service.h"
#include "views/thumbnails/thumbnail_generator.h"
#include "views/thumbnails/vault_thumbnail_sources.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace cards_acceptance {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray kPngBase64("iVBORw0KGgo");
constexpr int kNoteCount = 30;
const QString kTypedOnCard = QStringLiteral(" and a line typed after opening its card");

// ---------------------------------------------------------------- inside the application

// The "[Thumb] generated id=" lines of the process while `counting` is on: each is one
// drawing of a note that the thumbnail service kept.
struct CgThumbLog {
    static inline bool counting = false;
    static inline QStringList generated;
    static inline QtMessageHandler previous = nullptr;
};

void cgMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    static const QString kGenerated = QStringLiteral("[Thumb] generated id=");
    if (CgThumbLog::counting && message.startsWith(kGenerated))
        CgThumbLog::generated << message.mid(kGenerated.size()).section(QLatin1Char(' '), 0, 0);
    if (CgThumbLog::previous)
        CgThumbLog::previous(type, context, message);
}

// The open vault as the program's thumbnail service sees it, but without any copies: every
// picture asked of a service over it is drawn anew by the generator.
class CgFreshSources : public VaultThumbnailSources {
public:
    QCoro::Task<std::optional<QByteArray>> readBlob(QString, qint64) override { co_return std::nullopt; }
    QCoro::Task<void> writeBlob(QString, QByteArray) override { co_return; }
    bool removeBlob(const QString &) override { return true; }
    QStringList thumbnailNoteIds() override { return {}; }
};

// The files under `folder` that hold a PNG, raw or in Base64.
QStringList cgClearPng(const QString &folder) {
    QStringList found;
    for (const QString &f : filesHolding(folder, kPngSignature))
        found << f + QStringLiteral(" (PNG)");
    for (const QString &f : filesHolding(folder, kPngBase64))
        found << f + QStringLiteral(" (Base64 PNG)");
    return found;
}

// How many pixels of two pictures differ; -1 when their sizes differ or one is missing.
qint64 cgDifferingPixels(const QImage &a, const QImage &b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differing += p[col] != q[col];
    }
    return differing;
}

QString cgSize(const QImage &image) {
    return image.isNull() ? QStringLiteral("none") : QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

QString cgSha(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

QString cgFaceName(NoteCard::Face face) {
    switch (face) {
    case NoteCard::Face::Loading:
        return QStringLiteral("loading");
    case NoteCard::Face::Cover:
        return QStringLiteral("cover");
    case NoteCard::Face::Lock:
        return QStringLiteral("lock");
    case NoteCard::Face::Body:
        return QStringLiteral("body");
    }
    return QStringLiteral("?");
}

std::shared_ptr<NoteEntry> cgListed(const NoteCardGrid &grid, const QString &id) {
    for (const auto &n : grid.notes())
        if (n && n->id() == id)
            return n;
    return nullptr;
}

// Scrolls the grid until the card of the note at `index` is built and in view.
NoteCard *cgShowCard(AppSession &s, NoteCardGrid &grid, int index) {
    QScrollBar *bar = grid.verticalScrollBar();
    const int contentTop = bar->value() + grid.cellRect(index).top();
    bar->setValue(std::max(0, contentTop - NoteCardGrid::kPadding));
    const QString id = grid.notes().value(index) ? grid.notes().value(index)->id() : QString();
    NoteCard *card = nullptr;
    test::waitUntil(
        [&] {
            card = grid.cardOf(id);
            return card && card->isVisible() && grid.viewport()->rect().intersects(card->geometry());
        },
        5s);
    if (!card)
        s.fail(QStringLiteral("no card was built for ") + id);
    return card;
}

// The preview the card asked for: the grid answers the same one for the note's version.
std::shared_ptr<CardPreview> cgPreviewOf(NoteCardGrid &grid, const std::shared_ptr<NoteEntry> &note) {
    return const_cast<NoteCardGridState &>(grid.previews()).loadPreview(note);
}

// Waits until the card's preview is finished and its picture (when it has one) decoded.
bool cgPreviewSettled(NoteCardGrid &grid, const std::shared_ptr<NoteEntry> &note, std::chrono::milliseconds timeout) {
    return bool(test::waitUntil(
        [&] {
            const std::shared_ptr<CardPreview> p = cgPreviewOf(grid, note);
            if (!p->finished())
                return false;
            if (!p->hasPicture())
                return true;
            p->decode([] {});
            return p->image().has_value() || p->decodeFailed().has_value();
        },
        timeout));
}

// What the card of `note` shows against a drawing of the note made now, and against the
// note's copy in the vault, as one report line.
QString cgCompare(AppSession &s, NoteCardGrid &grid, NoteThumbnailService &fresh, const std::shared_ptr<NoteEntry> &note,
                  const QString &vault) {
    const QString id = note->id();
    NoteCard *card = grid.cardOf(id);
    const std::shared_ptr<CardPreview> preview = cgPreviewOf(grid, note);
    QStringList out;
    out << QStringLiteral("face=") + (card ? cgFaceName(card->face()) : QStringLiteral("unbuilt"));
    const std::optional<QByteArray> shownPng = preview->data() ? preview->data()->thumbnailBytes : std::nullopt;
    const QImage shown = preview->image() ? *preview->image() : QImage();
    out << QStringLiteral("shown=") + cgSize(shown);
    std::optional<QByteArray> drawn;
    try {
        drawn = ::zd::test::wait(fresh.getThumbnail(note), 30s);
    } catch (const std::exception &e) {
        s.fail(QStringLiteral("the drawing of ") + id + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    const QImage direct = drawn ? QImage::fromData(*drawn, "PNG") : QImage();
    out << QStringLiteral("drawn=") + cgSize(direct);
    out << QStringLiteral("shown_vs_drawn=%1").arg(cgDifferingPixels(shown, direct));
    // The copy in the vault, decrypted by the program's store.
    std::optional<QByteArray> blob;
    try {
        blob = ::zd::test::wait(VaultThumbnailSources().readBlob(QStringLiteral("thumbnails/") + id, 8 * 1024 * 1024), 10s);
    } catch (const std::exception &e) {
        out << QStringLiteral("record_error=") + QString::fromUtf8(e.what()).simplified().replace(QLatin1Char(' '), QLatin1Char('_'));
    }
    out << QStringLiteral("file=") +
               (QFileInfo::exists(vault + QStringLiteral("/thumbnails/") + id + QStringLiteral(".enc.json")) ? QStringLiteral("yes")
                                                                                                             : QStringLiteral("no"));
    if (blob) {
        const Json record = Json::parse(blob->toStdString(), nullptr, false);
        const bool readable = record.is_object() && record.contains("png_b64") && record["png_b64"].is_string();
        const QByteArray png =
            readable ? QByteArray::fromBase64(QByteArray::fromStdString(record["png_b64"].get<std::string>()), QByteArray::AbortOnBase64DecodingErrors)
                     : QByteArray();
        const bool fits = readable && record.value("schema", -1) == 36 &&
                          record.value("updated_ms", qint64(-1)) == note->meta().updatedMs.value_or(0) &&
                          QString::fromStdString(record.value("title", std::string())) == note->meta().title;
        out << QStringLiteral("record=") + (fits ? QStringLiteral("fits") : QStringLiteral("stale"));
        out << QStringLiteral("record_vs_drawn=%1").arg(cgDifferingPixels(QImage::fromData(png, "PNG"), direct));
        out << QStringLiteral("record_sha=") + cgSha(png);
    } else {
        out << QStringLiteral("record=none");
    }
    out << QStringLiteral("shown_sha=") + (shownPng ? cgSha(*shownPng) : QStringLiteral("none"));
    out << QStringLiteral("remembered=") +
               (NoteThumbnailService::instance().hasMemEntry(id) ? QStringLiteral("yes") : QStringLiteral("no"));
    return out.join(QLatin1Char(' '));
}

bool cgNoteOpen(AppSession &s, HomePage &page, const QString &id) {
    EditorPane *pane = page.editorPane();
    return pane && pane->entry() && pane->entry()->id() == id && pane->loaded() && s.body() && s.body()->isVisible() &&
           s.body()->editor() && s.body()->editor()->editorView() && !s.body()->editor()->loading();
}

bool cgDrawingsIdle() {
    const NoteThumbnailService &service = NoteThumbnailService::instance();
    return service.activeGenerations() == 0 && service.waitingGenerations() == 0;
}

void cgGridPhase(AppSession &s, QWidget &window, const QStringList &args) {
    CgThumbLog::previous = qInstallMessageHandler(cgMessages);
    if (!s.unlock())
        return;
    HomePage *page = s.page();
    const QString editId = phaseArg(args, QStringLiteral("edit"));
    if (!test::waitUntil([&] { return page->state().notes().size() >= kNoteCount; }, 30s))
        return void(s.fail(QStringLiteral("the library did not list the vault's notes")));
    const QString vault = page->state().vaultFolder().value_or(QString());
    AppSession::report(QStringLiteral("WINDOW"), QStringLiteral("%1x%2").arg(window.width()).arg(window.height()));

    auto *tab = s.waitForShown<QToolButton>(QStringLiteral("modeTab_cardGrid"), 10s);
    if (!tab || !s.click(tab, QStringLiteral("the cards tab")))
        return;
    NoteCardGrid *grid = nullptr;
    if (!test::waitUntil(
            [&] {
                grid = window.findChild<NoteCardGrid *>();
                return grid && grid->isVisible() && grid->notes().size() >= kNoteCount;
            },
            10s))
        return void(s.fail(QStringLiteral("the card grid did not show the notes")));
    const bool titlesHidden = !page->libraryList() || !page->libraryList()->isVisible();
    AppSession::report(QStringLiteral("MODE_CARDS"), titlesHidden ? QStringLiteral("cards only") : QStringLiteral("titles too"));
    const NoteCardGrid::Geometry g = grid->geometry();
    AppSession::report(QStringLiteral("GRID"), QStringLiteral("%1 columns %2 wide, viewport %3x%4")
                                                   .arg(g.columns)
                                                   .arg(g.gridWidth)
                                                   .arg(grid->viewport()->width())
                                                   .arg(grid->viewport()->height()));
    // Cards exist for the screen and at most one screen above and below it.
    (void)test::waitUntil([&] { return !grid->builtCards().isEmpty(); }, 10s);
    AppSession::report(QStringLiteral("BUILT_AT_FIRST"), QString::number(grid->builtCards().size()));
    const int rowPitch = int(g.cellHeight) + NoteCardGrid::kGap;
    AppSession::report(QStringLiteral("BUILT_BOUND"),
                       QString::number(g.columns * ((3 * grid->viewport()->height() + rowPitch - 1) / std::max(1, rowPitch) + 1)));
    s.screenshot(QStringLiteral("1-cards"));

    NoteThumbnailService fresh(std::make_shared<CgFreshSources>(), std::make_shared<ThumbnailGeneratorPainter>(),
                               std::chrono::seconds(10));
    for (int i = 0; i < grid->notes().size(); ++i) {
        const std::shared_ptr<NoteEntry> note = grid->notes()[i];
        if (!cgShowCard(s, *grid, i))
            return;
        if (!cgPreviewSettled(*grid, note, 30s))
            return void(s.fail(QStringLiteral("the card of ") + note->id() + QStringLiteral(" did not finish loading")));
        AppSession::report(QStringLiteral("CARD_") + note->id(), cgCompare(s, *grid, fresh, note, vault));
    }
    AppSession::report(QStringLiteral("BUILT_AT_MOST"), QString::number(grid->builtCards().size()));
    // While the program runs, with every picture drawn and kept: nothing in clear either.
    AppSession::report(QStringLiteral("TEMP_FOLDER"), QDir::tempPath());
    AppSession::report(QStringLiteral("CLEAR_PNG_WHILE_RUNNING"), (cgClearPng(vault) + cgClearPng(QDir::tempPath())).join(QLatin1Char(',')));
    grid->verticalScrollBar()->setValue(0);
    s.screenshot(QStringLiteral("2-cards-loaded"));

    // Typing into one note: its card alone is drawn again.
    if (!test::waitUntil(cgDrawingsIdle, 20s))
        return void(s.fail(QStringLiteral("drawings still ran after every card had loaded")));
    AppSession::pause(1'500);
    const std::shared_ptr<NoteEntry> edited = cgListed(*grid, editId);
    if (!edited)
        return void(s.fail(QStringLiteral("the note to edit is not in the grid")));
    const qint64 updatedBefore = edited->meta().updatedMs.value_or(0);
    const int loadsBefore = grid->previews().loadsStarted();
    QHash<QString, std::shared_ptr<CardPreview>> previewsBefore;
    for (const auto &n : grid->notes())
        previewsBefore.insert(n->id(), cgPreviewOf(*grid, n));
    CgThumbLog::generated.clear();
    CgThumbLog::counting = true;
    NoteCard *card = cgShowCard(s, *grid, int(grid->notes().indexOf(edited)));
    if (!card || !s.click(card, QStringLiteral("the card of the note to edit")))
        return;
    if (!test::waitUntil([&] { return cgNoteOpen(s, *page, editId); }, 30s))
        return void(s.fail(QStringLiteral("the tapped card did not open its note")));
    AppSession::report(QStringLiteral("GRID_AFTER_OPEN"), grid->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    AppSession::pause(1'000);
    AppSession::report(QStringLiteral("UPDATED_BY_OPENING"),
                       cgListed(*grid, editId) && cgListed(*grid, editId)->meta().updatedMs.value_or(0) != updatedBefore
                           ? QStringLiteral("yes")
                           : QStringLiteral("no"));
    // The user clicks into the text and types where the caret lands.
    QWidget *input = s.body()->inputWidget();
    if (!input->hasFocus() && !s.click(input, QStringLiteral("the note's body")))
        return;
    if (!test::waitUntil([&] { return input->hasFocus(); }, 5s))
        return void(s.fail(QStringLiteral("the note's body did not take the keyboard")));
    s.type(kTypedOnCard);
    AppSession::pause(300);
    AppSession::report(QStringLiteral("BODY_AFTER_TYPING"), s.shownText());
    std::shared_ptr<NoteEntry> saved;
    const auto showsTyping = [&] {
        saved = cgListed(*grid, editId);
        if (!saved || saved->meta().updatedMs.value_or(0) == updatedBefore)
            return false;
        const std::shared_ptr<CardPreview> p = cgPreviewOf(*grid, saved);
        return p->finished() && p->data()->excerpt.contains(kTypedOnCard.trimmed());
    };
    if (!test::waitUntil(showsTyping, 30s))
        return void(s.fail(QStringLiteral("the card of the typed note did not load its new text")));
    if (!cgPreviewSettled(*grid, saved, 30s) || !test::waitUntil(cgDrawingsIdle, 20s))
        return void(s.fail(QStringLiteral("the edited card did not load again")));
    AppSession::pause(3'000); // a drawing of another card, should one follow, has come by now
    (void)test::waitUntil(cgDrawingsIdle, 20s);
    CgThumbLog::counting = false;
    AppSession::report(QStringLiteral("GENERATED_DURING_EDIT"), CgThumbLog::generated.join(QLatin1Char(',')));
    AppSession::report(QStringLiteral("LOADS_DURING_EDIT"), QString::number(grid->previews().loadsStarted() - loadsBefore));
    // Every other note keeps the very preview it had: none was read or loaded again.
    QStringList reloaded;
    for (const auto &n : grid->notes())
        if (n->id() != editId && cgPreviewOf(*grid, n) != previewsBefore.value(n->id()))
            reloaded << n->id();
    AppSession::report(QStringLiteral("OTHERS_RELOADED"), reloaded.isEmpty() ? QStringLiteral("none") : reloaded.join(QLatin1Char(',')));
    (void)cgShowCard(s, *grid, int(grid->notes().indexOf(saved)));
    AppSession::report(QStringLiteral("EDITED_CARD"), cgCompare(s, *grid, fresh, saved, vault));
    AppSession::report(QStringLiteral("EDITED_EXCERPT"),
                       cgPreviewOf(*grid, saved)->data() ? cgPreviewOf(*grid, saved)->data()->excerpt : QString());
    s.screenshot(QStringLiteral("3-edited"));
    closeMainWindow(s, window);
}

// ---- the mouse on the titles list

QPoint cgRowPoint(LibraryListBody &body, QWidget &window, int row) {
    QListView *view = body.titlesView();
    // Right of the leading glyph, where a tap is a tap of the row.
    const QRect r = body.rowRect(row);
    return view->viewport()->mapTo(&window, QPoint(r.left() + r.width() * 2 / 3, r.center().y()));
}

QString cgSelectedRows(HomePage &page, LibraryListBody &body) {
    const QStringList paths = page.state().selectedNotePaths();
    QStringList rows;
    for (int i = 0; i < body.titles().size(); ++i)
        if (paths.contains(body.titles()[i]->file()))
            rows << QString::number(i);
    return (page.state().isMultiSelectMode() ? QStringLiteral("on:") : QStringLiteral("off:")) + rows.join(QLatin1Char(','));
}

void cgMousePhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    HomePage *page = s.page();
    LibraryListBody *body = nullptr;
    if (!test::waitUntil(
            [&] {
                body = page->libraryList();
                return body && body->isVisible() && body->titles().size() >= 8;
            },
            30s))
        return void(s.fail(QStringLiteral("the titles list did not show the notes")));
    if (!s.giveKeyboardTo(window))
        return void(s.fail(QStringLiteral("the window did not take the keyboard")));
    QWindow *handle = window.windowHandle();
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers, const char *tag) {
        QTest::mouseClick(handle, Qt::LeftButton, modifiers, cgRowPoint(*body, window, row));
        AppSession::pause(300);
        AppSession::report(QString::fromLatin1(tag), cgSelectedRows(*page, *body));
    };
    const auto drag = [&](int from, int to, const char *tag) {
        const QPoint start = cgRowPoint(*body, window, from);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        const QPoint end = cgRowPoint(*body, window, to);
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(handle, start + (end - start) * step / 12, 15);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end, 15);
        AppSession::pause(300);
        AppSession::report(QString::fromLatin1(tag), cgSelectedRows(*page, *body));
    };
    const auto hold = [&](const QPoint &at, const char *tag, const std::function<QString()> &state) {
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        AppSession::pause(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 700);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
        AppSession::pause(300);
        AppSession::report(QString::fromLatin1(tag), state());
    };
    AppSession::report(QStringLiteral("AT_START"), cgSelectedRows(*page, *body));
    // On a wide window a long press starts multi-selection with the row; Control takes the
    // last selected row out again, which ends it.
    hold(cgRowPoint(*body, window, 3), "LONG_PRESS_3", [&] { return cgSelectedRows(*page, *body); });
    click(3, Qt::ControlModifier, "CONTROL_3");
    click(1, Qt::ControlModifier, "CONTROL_1");
    click(4, Qt::ShiftModifier, "SHIFT_4");
    click(2, Qt::ControlModifier, "CONTROL_2");
    click(6, Qt::NoModifier, "PLAIN_6");
    drag(5, 7, "DRAG_ADD_5_7");
    drag(3, 5, "DRAG_REMOVE_3_5");
    s.screenshot(QStringLiteral("selection"));
    // A drag that takes the last selected rows ends multi-selection.
    drag(1, 7, "DRAG_REMOVE_1_7");
    click(0, Qt::NoModifier, "PLAIN_0_AFTER");
    (void)test::waitUntil([&] { return page->state().currentNote() && page->state().currentNote()->file() == body->titles()[0]->file(); }, 10s);
    AppSession::report(QStringLiteral("OPENED_AFTER"), page->state().currentNote() && page->state().currentNote()->file() == body->titles()[0]->file()
                                                        ? QStringLiteral("row 0")
                                                        : QStringLiteral("other"));

    // The date tree's card of the pinned notes folds, expands and hides with the mouse.
    auto *treeTab = s.waitForShown<QToolButton>(QStringLiteral("modeTab_dateTree"), 10s);
    if (!treeTab || !s.click(treeTab, QStringLiteral("the date tree tab")))
        return;
    const auto pinnedCard = [&]() -> PinnedCard * {
        for (PinnedCard *c : window.findChildren<PinnedCard *>(QStringLiteral("dateTreePinnedCard")))
            if (c->isVisible())
                return c;
        return nullptr;
    };
    const auto cardState = [&] {
        PinnedCard *c = pinnedCard();
        if (!c)
            return QStringLiteral("no card");
        QStringList titles;
        for (const auto &n : c->shownNotes())
            titles << n->meta().title;
        return QStringLiteral("%1 rows [%2] footer %3").arg(c->rows().size()).arg(titles.join(QLatin1Char(',')),
                                                                               c->footerButton()->isVisible() ? c->footerButton()->text()
                                                                                                              : QStringLiteral("none"));
    };
    if (!test::waitUntil([&] { return pinnedCard() != nullptr; }, 10s))
        return void(s.fail(QStringLiteral("the date tree shows no card of pinned notes")));
    const auto press = [&](const char *what, bool footer, const char *tag) {
        PinnedCard *c = pinnedCard();
        QWidget *button = c ? (footer ? static_cast<QWidget *>(c->footerButton()) : c->hideButton()) : nullptr;
        if (!s.click(button, QString::fromLatin1(what)))
            return false;
        AppSession::pause(500); // the rows slide to their new height
        AppSession::report(QString::fromLatin1(tag), cardState());
        return true;
    };
    AppSession::report(QStringLiteral("PINNED_AT_FIRST"), cardState());
    s.screenshot(QStringLiteral("pinned-folded"));
    if (!press("Expand More", true, "PINNED_EXPANDED"))
        return;
    s.screenshot(QStringLiteral("pinned-expanded"));
    if (!press("Fold Up", true, "PINNED_FOLDED") || !press("Hide Pinned", false, "PINNED_HIDDEN") ||
        !press("Show Pinned", false, "PINNED_SHOWN"))
        return;

    // Cards: of two quick taps the second one's note ends up open; a long press starts
    // multi-selection with its card, a tap then adds another, and both carry the mark.
    auto *cardsTab = s.waitForShown<QToolButton>(QStringLiteral("modeTab_cardGrid"), 10s);
    if (!cardsTab || !s.click(cardsTab, QStringLiteral("the cards tab")))
        return;
    NoteCardGrid *grid = nullptr;
    if (!test::waitUntil(
            [&] {
                grid = window.findChild<NoteCardGrid *>();
                return grid && grid->isVisible() && grid->builtCards().size() >= 4;
            },
            10s))
        return void(s.fail(QStringLiteral("the card grid did not show")));
    const auto cardAt = [&](int index) { return grid->builtCards().value(index); };
    const auto titleAt = [&](int index) { return grid->notes().value(index) ? grid->notes()[index]->meta().title : QString(); };
    const auto selectedCards = [&] {
        QStringList titles;
        for (int i = 0; i < grid->notes().size(); ++i)
            if (page->state().selectedNotePaths().contains(grid->notes()[i]->file()))
                titles << titleAt(i) + (cardAt(i) && cardAt(i)->inputs().isSelected ? QStringLiteral(" marked") : QString());
        return (page->state().isMultiSelectMode() ? QStringLiteral("on:") : QStringLiteral("off:")) + titles.join(QLatin1Char(','));
    };
    AppSession::report(QStringLiteral("CARD_TITLES"), QStringList{titleAt(0), titleAt(1), titleAt(2), titleAt(3)}.join(QLatin1Char(',')));
    if (!s.click(cardAt(1), QStringLiteral("the second card")) || !s.click(cardAt(2), QStringLiteral("the third card")))
        return;
    (void)test::waitUntil([&] { return cgNoteOpen(s, *page, grid->notes()[2]->id()); }, 20s);
    AppSession::pause(1'000); // an earlier open, should one finish late, has come by now
    AppSession::report(QStringLiteral("OPEN_AFTER_TWO_TAPS"),
                       page->state().currentNote() ? page->state().currentNote()->meta().title : QStringLiteral("none"));
    if (!cardAt(0) || !cardAt(3))
        return void(s.fail(QStringLiteral("the first cards are not built")));
    hold(cardAt(0)->mapTo(&window, cardAt(0)->rect().center()), "CARD_LONG_PRESS", selectedCards);
    if (!s.click(cardAt(3), QStringLiteral("the fourth card")))
        return;
    AppSession::pause(300);
    AppSession::report(QStringLiteral("CARD_TAP_IN_MULTI"), selectedCards());
    s.screenshot(QStringLiteral("cards-selected"));
    closeMainWindow(s, window);
}

const bool kCardPhases = registerPhase(QStringLiteral("cards-grid"), cgGridPhase) &&
                         registerPhase(QStringLiteral("cards-mouse"), cgMousePhase);

// ---------------------------------------------------------------- the test's side

Json cgParagraph(const std::string &id, const std::string &text, Json spans = Json::array()) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", std::move(spans)}}}};
}

Json cgMember(const std::string &id, const std::string &text, Json spatial) {
    Json b = cgParagraph(id, text);
    b["attrs"] = {{"spatial", std::move(spatial)}};
    return b;
}

QByteArray cgPng(int w, int h, QRgb color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), QColor(0xFF205080));
    p.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QByteArray cgInkBlob(double left, double top) {
    QList<InkEntityPtr> entities;
    for (int k = 0; k < 3; ++k) {
        InkStroke stroke;
        stroke.id = k + 1;
        stroke.width = 4;
        stroke.color = 0xFFB03020;
        for (int i = 0; i <= 20; ++i)
            stroke.points << InkPoint::at(left + i * 12, top + 40 * k + 20 * std::sin(i / 3.0));
        entities << StrokeEntity::fromStroke(stroke);
    }
    return encodeEntityBlob(entities);
}

struct CgFixture {
    QList<StoredNote> notes;
    QMap<QString, QString> titles; // by note id
    QString edited;
    QString locked;
};

// Thirty notes of every kind a card draws.
CgFixture cgWriteFixture(const QString &vault) {
    openVaultService(vault);
    EncryptedRepo &repo = FileService::instance().repo();
    CgFixture f;
    const auto add = [&](const QString &title, const Json &root, const Json &blocks, const Json &meta = Json::object()) {
        f.notes << createStoredNote(title, root, blocks, meta);
        f.titles.insert(f.notes.back().id, title);
        return f.notes.back();
    };
    {
        Json spans = Json::array({{{"kind", "bold"}, {"start", 0}, {"end", 4}},
                                  {{"kind", "italic"}, {"start", 5}, {"end", 10}},
                                  {{"kind", "highlight"}, {"start", 11}, {"end", 16}, {"data", {{"color", "#FFE08A"}}}},
                                  {{"kind", "link"}, {"start", 17}, {"end", 21}, {"data", {{"url", "https://example.org"}}}},
                                  {{"kind", "text_color"}, {"start", 22}, {"end", 26}, {"data", {{"color", "#zzz"}}}},
                                  {{"kind", "code"}, {"start", -3}, {"end", 2}}});
        add(QStringLiteral("Spans"), Json{"p0", "p1"},
            {{"p0", cgParagraph("p0", "Bold words, marked, link, odd colour and more text after them", spans)},
             {"p1", cgParagraph("p1", "A second paragraph")}});
    }
    {
        Json cells = Json::array();
        for (int r = 0; r < 4; ++r) {
            Json row = Json::array();
            for (int c = 0; c < 3; ++c)
                row.push_back({{"text", "r" + std::to_string(r) + "c" + std::to_string(c)}, {"spans", Json::array()}});
            cells.push_back(row);
        }
        add(QStringLiteral("Table"), Json{"p0", "t"},
            {{"p0", cgParagraph("p0", "Above the table")},
             {"t", {{"id", "t"}, {"type", "table"}, {"content", {{"rows", 4}, {"cols", 3}, {"cells", cells}}}, {"attrs", Json::object()}}}});
    }
    add(QStringLiteral("Columns"), Json{"p0", "s", "a", "b"},
        {{"p0", cgParagraph("p0", "Before the columns")},
         {"s", {{"id", "s"}, {"type", "spatial_section"}, {"content", Json::object()},
                {"attrs", {{"layout", "columns"}, {"column_count", 2}, {"children", {"a", "b"}}}}}},
         {"a", cgMember("a", "Left column with enough words to wrap a little", {{"column", 0}})},
         {"b", cgMember("b", "Right column", {{"column", 1}})}});
    add(QStringLiteral("Free layout"), Json{"s", "a", "b"},
        {{"s", {{"id", "s"}, {"type", "spatial_section"}, {"content", Json::object()},
                {"attrs", {{"layout", "free"}, {"children", {"a", "b"}}}}}},
         {"a", cgMember("a", "Card at the top left", {{"x", 0}, {"y", 0}, {"w", 400}})},
         {"b", cgMember("b", "Card further down", {{"x", 300}, {"y", 500}, {"w", 400}, {"z", 1}})}});
    {
        const Json nodes = Json::array({{{"id", "n1"}, {"type", "text"}, {"x", 0}, {"y", 0}, {"width", 200}, {"height", 120}, {"text", "alpha"}, {"color", "#FF0000"}},
                                        {{"id", "n2"}, {"type", "text"}, {"x", 300}, {"y", 80}, {"width", 160}, {"height", 90}, {"text", "beta"}}});
        add(QStringLiteral("Board"), Json{"p0", "c"},
            {{"p0", cgParagraph("p0", "A board")},
             {"c", {{"id", "c"}, {"type", "canvas"}, {"content", {{"canvas_data", {{"version", 2}, {"nodes", nodes}}}}}}}});
    }
    const StoredNote ink = add(QStringLiteral("Drawing"), Json{"p0", "ink"},
                               {{"p0", cgParagraph("p0", "Above the drawing")},
                                {"ink", {{"id", "ink"}, {"type", "ink_canvas"}, {"content", Json::object()},
                                         {"attrs", {{"stroke_blob_id", "res_ink_cards"}, {"stroke_count", 3}, {"width", 500}, {"height", 300}}}}}});
    QCoro::waitFor(repo.saveAttachment(cgInkBlob(40, 60), ink.id, QStringLiteral("res_ink_cards"), false));
    const StoredNote pageInk = add(QStringLiteral("Page ink"), Json{"p0", "p1"},
                                   {{"p0", cgParagraph("p0", "Written over by hand")}, {"p1", cgParagraph("p1", "Second line")}},
                                   {{"page_ink_blob_id", "res_ink_cards_page"}});
    QCoro::waitFor(repo.saveAttachment(cgInkBlob(60, 20), pageInk.id, QStringLiteral("res_ink_cards_page"), false));
    add(QStringLiteral("Formula"), Json{"p0", "m"},
        {{"p0", cgParagraph("p0", "Euler")},
         {"m", {{"id", "m"}, {"type", "math_block"}, {"content", {{"text", "e^{i\\pi} + 1 = 0"}, {"spans", Json::array()}}}}}});
    add(QStringLiteral("Diagram"), Json{"p0", "d"},
        {{"p0", cgParagraph("p0", "A flow")},
         {"d", {{"id", "d"}, {"type", "diagram"}, {"content", {{"text", "graph TD\n  A --> B"}, {"spans", Json::array()}}},
                {"attrs", {{"language", "mermaid"}}}}}});
    const StoredNote cover = add(QStringLiteral("Cover"), Json{"p0", "img"},
                                 {{"p0", cgParagraph("p0", "Under a cover")},
                                  {"img", {{"id", "img"}, {"type", "image"}, {"content", Json::object()}, {"attrs", {{"resource_id", "res_cards_figure"}}}}}},
                                 {{"cover_image_id", "res_cards_cover"}, {"header_preset_id", "magazine"}});
    QCoro::waitFor(repo.saveAttachment(cgPng(320, 180, 0xFF70A040), cover.id, QStringLiteral("res_cards_cover"), false));
    QCoro::waitFor(repo.saveAttachment(cgPng(200, 120, 0xFFE0C040), cover.id, QStringLiteral("res_cards_figure"), false));
    const StoredNote locked = add(QStringLiteral("Sealed plans"), Json{"p0"}, {{"p0", cgParagraph("p0", "Nobody reads this")}});
    QCoro::waitFor(repo.setNotePassword(locked.id, QStringLiteral("note secret")));
    f.locked = locked.id;
    while (f.notes.size() < kNoteCount) {
        const int n = int(f.notes.size());
        const std::string text = "Plain note number " + std::to_string(n) + " with a few words to show";
        const StoredNote plain = add(QStringLiteral("Plain %1").arg(n), Json{"p0", "p1"},
                                     {{"p0", cgParagraph("p0", text)}, {"p1", cgParagraph("p1", "Its last line.")}});
        if (n == 17)
            f.edited = plain.id;
    }
    closeVaultService();
    return f;
}

// The fields of a report line "key=value key=value ...".
QMap<QString, QString> cgFields(const QString &line) {
    QMap<QString, QString> out;
    for (const QString &part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(part.section(QLatin1Char('='), 0, 0), part.section(QLatin1Char('='), 1));
    return out;
}


TEST(CardsInTheApp, EveryCardShowsItsNotesDrawingKeptEncryptedAndAnEditRedrawsOnlyItsCard) {
    ASSERT_TRUE(kCardPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Cards"), currentTestName());
    const CgFixture fixture = cgWriteFixture(vault);
    ASSERT_EQ(fixture.notes.size(), kNoteCount);
    ASSERT_FALSE(fixture.edited.isEmpty());
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tmp = work.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // The thumbnail service's lines of each drawing, which the phase counts.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    PhaseRunOptions options;
    options.timeout = 300s;
    options.environment = env;
    const PhaseRun run = runApplicationPhase(QStringLiteral("cards-grid"),
                                             {QStringLiteral("edit=") + fixture.edited}, shots, options);
    ASSERT_EQ(run.failures(), QString()) << run.all();
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("MODE_CARDS"), QStringLiteral("cards only")) << run.all();
    // Only the cards about to be seen are built, not one for every note.
    EXPECT_GT(run.number("BUILT_AT_MOST"), 0) << run.all();
    EXPECT_LE(run.number("BUILT_AT_MOST"), run.number("BUILT_BOUND")) << run.all();
    EXPECT_LT(run.number("BUILT_AT_MOST"), kNoteCount) << run.all();

    QMap<QString, QString> shownSha;
    for (const StoredNote &note : fixture.notes) {
        SCOPED_TRACE(note.id.toStdString());
        const QString line = run.value(("CARD_" + note.id).toUtf8().constData());
        ASSERT_FALSE(line.isEmpty()) << run.all();
        const QMap<QString, QString> f = cgFields(line);
        if (note.id == fixture.locked) {
            EXPECT_EQ(f.value("face"), QStringLiteral("lock")) << line.toStdString();
            EXPECT_EQ(f.value("shown"), QStringLiteral("none")) << line.toStdString();
            EXPECT_EQ(f.value("drawn"), QStringLiteral("none")) << line.toStdString();
            EXPECT_EQ(f.value("file"), QStringLiteral("no")) << line.toStdString();
            EXPECT_EQ(f.value("record"), QStringLiteral("none")) << line.toStdString();
            EXPECT_EQ(f.value("remembered"), QStringLiteral("no")) << line.toStdString();
            continue;
        }
        EXPECT_EQ(f.value("face"), QStringLiteral("cover")) << line.toStdString();
        EXPECT_EQ(f.value("shown"), QStringLiteral("600x800")) << line.toStdString();
        EXPECT_EQ(f.value("drawn"), QStringLiteral("600x800")) << line.toStdString();
        EXPECT_EQ(f.value("shown_vs_drawn"), QStringLiteral("0")) << "the card shows another picture: " << line.toStdString();
        EXPECT_EQ(f.value("file"), QStringLiteral("yes")) << line.toStdString();
        EXPECT_EQ(f.value("record"), QStringLiteral("fits")) << line.toStdString();
        EXPECT_EQ(f.value("record_vs_drawn"), QStringLiteral("0")) << line.toStdString();
        EXPECT_EQ(f.value("record_sha"), f.value("shown_sha")) << line.toStdString();
        shownSha.insert(note.id, f.value("shown_sha"));
    }

    // The edit: the note's card alone is drawn and loaded again, and shows the new version.
    EXPECT_EQ(run.value("GRID_AFTER_OPEN"), QStringLiteral("shown")) << run.all();
    EXPECT_EQ(run.value("UPDATED_BY_OPENING"), QStringLiteral("no")) << "opening alone changed the note: " << run.all();
    EXPECT_TRUE(run.value("BODY_AFTER_TYPING").contains(kTypedOnCard.trimmed())) << run.all();
    // Each save of the typing may draw the note once more; no other note is drawn or loaded.
    const QStringList drawnDuringEdit = run.value("GENERATED_DURING_EDIT").split(QLatin1Char(','), Qt::SkipEmptyParts);
    EXPECT_FALSE(drawnDuringEdit.isEmpty()) << run.all();
    EXPECT_EQ(QSet<QString>(drawnDuringEdit.begin(), drawnDuringEdit.end()), QSet<QString>{fixture.edited}) << run.all();
    EXPECT_EQ(run.number("LOADS_DURING_EDIT"), drawnDuringEdit.size()) << run.all();
    EXPECT_EQ(run.value("OTHERS_RELOADED"), QStringLiteral("none")) << run.all();
    const QMap<QString, QString> edited = cgFields(run.value("EDITED_CARD"));
    EXPECT_EQ(edited.value("face"), QStringLiteral("cover")) << run.all();
    EXPECT_EQ(edited.value("shown_vs_drawn"), QStringLiteral("0")) << run.all();
    EXPECT_EQ(edited.value("record"), QStringLiteral("fits")) << run.all();
    EXPECT_EQ(edited.value("record_vs_drawn"), QStringLiteral("0")) << run.all();
    EXPECT_NE(edited.value("shown_sha"), shownSha.value(fixture.edited)) << "the edited card shows its old picture";
    EXPECT_TRUE(run.value("EDITED_EXCERPT").contains(kTypedOnCard.trimmed())) << run.all();

    // Nothing in clear: no PNG, raw or in Base64, in any file of the vault or the program's
    // temporary folder, while it ran and after it ended.
    EXPECT_EQ(QDir(run.value("TEMP_FOLDER")).canonicalPath(), QDir(tmp).canonicalPath()) << run.all();
    EXPECT_EQ(run.value("CLEAR_PNG_WHILE_RUNNING"), QString()) << run.all();
    EXPECT_EQ(cgClearPng(vault), QStringList()) << "in the vault";
    EXPECT_EQ(cgClearPng(tmp), QStringList()) << "in the temporary folder";
    EXPECT_EQ(filesHolding(vault, QByteArray("png_b64")), QStringList()) << "a record lies in clear";
    EXPECT_EQ(filesHolding(tmp, QByteArray("png_b64")), QStringList()) << "a record lies in clear";

    // Each copy decrypts, here through a store of its own, to the record of its note with the
    // picture the card showed; the password note has none.
    openVaultService(vault);
    EncryptedRepo &repo = FileService::instance().repo();
    int copies = 0;
    for (const StoredNote &note : fixture.notes) {
        SCOPED_TRACE(note.id.toStdString());
        const std::optional<QByteArray> blob = QCoro::waitFor(repo.readVaultBlob(QStringLiteral("thumbnails/") + note.id));
        if (note.id == fixture.locked) {
            EXPECT_FALSE(blob.has_value());
            continue;
        }
        ASSERT_TRUE(blob.has_value());
        ++copies;
        const Json record = Json::parse(blob->toStdString(), nullptr, false);
        ASSERT_TRUE(record.is_object()) << blob->left(200).toStdString();
        EXPECT_EQ(record.value("schema", 0), 36);
        EXPECT_EQ(QString::fromStdString(record.value("title", std::string())), fixture.titles.value(note.id));
        ASSERT_TRUE(record.contains("png_b64") && record["png_b64"].is_string());
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(record["png_b64"].get<std::string>()));
        EXPECT_TRUE(png.startsWith(kPngSignature));
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(sha, note.id == fixture.edited ? edited.value("shown_sha") : shownSha.value(note.id));
    }
    closeVaultService();
    EXPECT_EQ(copies, kNoteCount - 1);
    QStringList files = QDir(vault + QStringLiteral("/thumbnails")).entryList(QDir::Files);
    EXPECT_EQ(files.size(), kNoteCount - 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(files.contains(fixture.locked + QStringLiteral(".enc.json")));
}

TEST(CardsInTheApp, ClicksAndDragsEditTheSelectionAndThePinnedCardFoldsAndExpands) {
    ASSERT_TRUE(kCardPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Cards"), currentTestName());
    openVaultService(vault);
    for (int i = 0; i < 8; ++i)
        createStoredNote(QStringLiteral("Row note %1").arg(i));
    // Three pinned notes, the newest last, pinned in the document and in the vault's index.
    QMap<QString, EncryptedRepo::IndexRecordEdit> pins;
    for (int i = 0; i < 3; ++i) {
        const StoredNote pinned = createStoredNote(QStringLiteral("Pinned %1").arg(i), Json{"p0"},
                                                   {{"p0", cgParagraph("p0", "Kept at the top")}}, {{"pinned", true}});
        pins.insert(pinned.id, [](IndexRecord &r) { r.pinned = true; });
    }
    QCoro::waitFor(FileService::instance().repo().batchUpdateMeta(pins, true));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    const PhaseRun run = runApplicationPhase(QStringLiteral("cards-mouse"), {}, shots);
    ASSERT_EQ(run.failures(), QString()) << run.all();
    EXPECT_EQ(run.exitCode, 0) << run.all();
    // Each step's selection: the mode, then the selected rows.
    const std::vector<std::pair<const char *, const char *>> steps = {
        {"AT_START", "off:"},
        {"LONG_PRESS_3", "on:3"},
        {"CONTROL_3", "off:"},
        // Control switches multi-selection on with the row, and makes it the anchor.
        {"CONTROL_1", "on:1"},
        // Shift selects from the anchor to the row.
        {"SHIFT_4", "on:1,2,3,4"},
        // Control takes a selected row out.
        {"CONTROL_2", "on:1,3,4"},
        // A plain click in multi-selection toggles the row.
        {"PLAIN_6", "on:1,3,4,6"},
        // A drag from an unselected row adds every row it crosses.
        {"DRAG_ADD_5_7", "on:1,3,4,5,6,7"},
        // A drag from a selected row removes every row it crosses.
        {"DRAG_REMOVE_3_5", "on:1,6,7"},
        // Removing the last selected rows ends multi-selection.
        {"DRAG_REMOVE_1_7", "off:"},
    };
    for (const auto &[tag, expected] : steps)
        EXPECT_EQ(run.value(tag), QString::fromLatin1(expected)) << tag << "\n" << run.all();
    // Out of multi-selection a plain click opens the note again.
    EXPECT_EQ(run.value("PLAIN_0_AFTER"), QStringLiteral("off:")) << run.all();
    EXPECT_EQ(run.value("OPENED_AFTER"), QStringLiteral("row 0")) << run.all();

    // The pinned card: folded to the newest, expanded to all three, folded, hidden to its
    // header, and shown again folded.
    const QString folded = QStringLiteral("1 rows [Pinned 2] footer Expand More (2)");
    const std::vector<std::pair<const char *, QString>> pinnedSteps = {
        {"PINNED_AT_FIRST", folded},
        {"PINNED_EXPANDED", QStringLiteral("3 rows [Pinned 2,Pinned 1,Pinned 0] footer Fold Up")},
        {"PINNED_FOLDED", folded},
        {"PINNED_HIDDEN", QStringLiteral("0 rows [] footer none")},
        {"PINNED_SHOWN", folded},
    };
    for (const auto &[tag, expected] : pinnedSteps)
        EXPECT_EQ(run.value(tag), expected) << tag << "\n" << run.all();

    // The cards, in the library's order.
    const QStringList cards = run.value("CARD_TITLES").split(QLatin1Char(','));
    ASSERT_EQ(cards.size(), 4) << run.all();
    EXPECT_EQ(run.value("OPEN_AFTER_TWO_TAPS"), cards[2]) << "the last tap wins: " << run.all();
    EXPECT_EQ(run.value("CARD_LONG_PRESS"), QStringLiteral("on:") + cards[0] + QStringLiteral(" marked")) << run.all();
    EXPECT_EQ(run.value("CARD_TAP_IN_MULTI"),
              QStringLiteral("on:") + cards[0] + QStringLiteral(" marked,") + cards[3] + QStringLiteral(" marked"))
        << run.all();
}

} // namespace cards_acceptance
