/*
 * Lets the user compare a note's stored snapshots with its current document and restore, mark or
 * delete one. What is on screen follows from a few members: rebuild draws the whole body anew from
 * them, so handlers change the members first and rebuild afterwards. The first show starts
 * loadHistory, which fetches the list and the current document and passes the first snapshot to
 * selectSnapshot for its content. Each coroutine copies m_alive before it waits and touches the
 * dialog again only after finding that flag still true.
 */
#include "views/dialogs/history_viewer_dialog.h"

#include "core/history/note_history_service.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "theme/tokens.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/diff_line_list.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/material_icons.h"
#include "ui/common/tap_frame.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Code points from Unicode's private use area, which have a shape only in an icon font;
// glyphButton and glyphLabel set that font together with the text.
constexpr char32_t kHistory = 0xE889;
constexpr char32_t kBack = 0xE5C4;
constexpr char32_t kClose = 0xE5CD;
constexpr char32_t kCompare = 0xE915;
constexpr char32_t kStar = 0xE838;
constexpr char32_t kError = 0xE000;
constexpr QRgb kAmber = 0xFFFFB300;

ColorScheme schemeOf(const QWidget *w) { return brandScheme(w); }

// Gives #AARRGGBB, which Qt style sheets read with the alpha first, so a translucent colour keeps
// its opacity: half-transparent black becomes #80000000.
QString css(const QColor &c) { return c.name(QColor::HexArgb); }

QToolButton *glyphButton(char32_t glyph, const QString &tooltip, const QString &name, const QColor &colour, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    // The button's text is a bare glyph that a screen reader cannot speak, so the tooltip doubles
    // as the accessible name.
    b->setAccessibleName(tooltip);
    b->setFont(MaterialIcons::font(20));
    b->setText(MaterialIcons::text(glyph));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px; }").arg(css(colour)));
    return b;
}

QLabel *glyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent, bool filled = false) {
    auto *l = new QLabel(MaterialIcons::text(glyph), parent);
    l->setFont(MaterialIcons::font(size, filled));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(css(colour)));
    return l;
}

QLabel *centred(const QString &text, const QString &name, const ColorScheme &scheme, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(css(scheme.onSurfaceVariant)));
    return l;
}

QWidget *progress(QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("historyProgress"));
    auto *v = new QVBoxLayout(box);
    auto *bar = new QProgressBar(box);
    // A range from 0 to 0 makes QProgressBar show a busy animation, as the share of work done is
    // not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    v->addStretch(1);
    v->addWidget(bar, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}


// Text of one statistic in a rounded box.
QLabel *statChip(const QString &text, const QColor &ink, const QColor &background, const QString &name, QWidget *parent) {
    auto *chip = new QLabel(text, parent);
    chip->setObjectName(name);
    QFont f = chip->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    chip->setFont(f);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; }")
                            .arg(css(ink), css(background)));
    return chip;
}

} // namespace

// ---------------------------------------------------------------- helpers

namespace history_viewer {

// Names the heading a snapshot is listed under. Today and yesterday go by calendar date, so at
// 00:10 a snapshot taken at 23:50 already counts as yesterday.
QString formatDateKey(const QDateTime &time, const QDateTime &now) {
    const QDate today = now.date();
    if (time.date() == today)
        return S::current().hist_today();
    if (time.date() == today.addDays(-1))
        return S::current().hist_yesterday();
    // From here on full 24-hour spans count, the integer division cutting off the rest: 3 days and
    // 20 hours give 3 and so a weekday name, 9 days give 9 and so a date. A time on a later day
    // than now gives zero or less and gets the weekday name as well.
    if (time.msecsTo(now) / (24LL * 3600 * 1000) >= 7)
        return smartDateText(time, now);
    return QLocale(displayLocale()).dayName(time.date().dayOfWeek(), QLocale::LongFormat);
}

// An identifier with no translation comes back unchanged, so a snapshot with an unknown trigger
// still shows something in its row. The comparison is case-sensitive and the spellings are mixed,
// as in focusLoss and conflict_resolve, so a new entry has to match the stored text exactly.
QString triggerLabel(const QString &trigger) {
    const AppLocalizations &t = S::current();
    if (trigger == u"manual")
        return t.hist_trigger_manual();
    if (trigger == u"periodic")
        return t.hist_trigger_periodic();
    if (trigger == u"focusLoss")
        return t.hist_trigger_focus_loss();
    if (trigger == u"beforeSwitch")
        return t.hist_trigger_before_switch();
    if (trigger == u"beforeRestore")
        return t.hist_trigger_before_restore();
    if (trigger == u"conflict_resolve")
        return t.hist_trigger_conflict_resolve();
    if (trigger == u"exit")
        return t.hist_trigger_exit();
    if (trigger == u"relayout")
        return t.hist_trigger_relayout();
    return trigger;
}

// Units step by 1024, with one decimal above bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 2621440 gives "2.5 MB". Larger values stay in MB. QString::number writes a decimal point in
// every language.
QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace history_viewer

// The 12 percent tint is blended over the surface into the colour finally seen, because the
// contrast of an ink can only be judged against that. DiffView picks its two inks against these
// results.
QColor delTintBg(const ColorScheme &scheme) { return alphaBlend(colorWithOpacity(scheme.error, 0.12), scheme.surface); }
QColor addTintBg(const ColorScheme &scheme) {
    return alphaBlend(colorWithOpacity(StatusColor::successBase(scheme), 0.12), scheme.surface);
}

// ---------------------------------------------------------------- the comparison

DiffView::DiffView(const QString &older, const QString &newer, const QString &olderLabel, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("historyDiffView"));
    const ColorScheme scheme = schemeOf(parent ? parent : this);
    // The order of the arguments gives the signs their meaning: "+" counts lines found only in the
    // newer text, "-" lines found only in the older one. Swapping them would swap the chips and
    // the row colours.
    m_lines = computeLcsDiff(older, newer);
    const auto [added, removed] = computeDiffStats(m_lines);
    const QColor addBg = addTintBg(scheme);
    const QColor delBg = delTintBg(scheme);
    const QColor addInk = StatusColor::success(scheme, addBg);
    const QColor delInk = StatusColor::danger(scheme, delBg);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(glyphLabel(kCompare, 16, scheme.onSurfaceVariant, this));
    auto *label = new QLabel(S::current().hist_comparing() + QStringLiteral(": ") + olderLabel + QStringLiteral(" ↔ ") +
                                 S::current().hist_current(),
                             this);
    label->setObjectName(QStringLiteral("historyDiffLabel"));
    label->setTextFormat(Qt::PlainText);
    header->addWidget(label, 1);
    header->addWidget(statChip(QStringLiteral("+") + QString::number(added), addInk, addBg, QStringLiteral("historyDiffAdded"), this));
    header->addWidget(statChip(QStringLiteral("-") + QString::number(removed), delInk, delBg, QStringLiteral("historyDiffRemoved"), this));
    column->addLayout(header);

    // Equal texts end the constructor early: the chips read +0 and -0, a sentence takes the place
    // of the rows, and m_list is given no widget.
    if (added == 0 && removed == 0) {
        column->addWidget(centred(S::current().hist_no_changes(), QStringLiteral("historyNoChanges"), scheme, this), 1);
        return;
    }
    // The rows get the translucent tints, not the blended ones of the chips. Over the surface
    // colour both look the same, which is why the inks chosen for the blended colours fit here
    // too.
    m_list = makeDiffLineList(m_lines,
                              {colorWithOpacity(StatusColor::successBase(scheme), 0.12), addInk,
                               colorWithOpacity(scheme.error, 0.12), delInk, colorWithOpacity(scheme.onSurface, 0.7)},
                              this);
    m_list->setObjectName(QStringLiteral("historyDiffLines"));
    column->addWidget(m_list, 1);
}

// ---------------------------------------------------------------- the dialog

HistoryViewerDialog::HistoryViewerDialog(HistoryViewerInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("historyViewer"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Gives the dialog a body before it is shown; the loading itself waits for the first show
    // event.
    rebuild();
}

// Coroutines that are still waiting hold their own copy of this pointer, so the flag stays
// readable for them after the dialog is gone and tells them to stop.
HistoryViewerDialog::~HistoryViewerDialog() { *m_alive = false; }

// The width of the surrounding window decides, since the dialog may be embedded in something wider
// than itself. Its own width counts only when it is the window.
bool HistoryViewerDialog::narrow() const {
    const QWidget *w = window();
    return (w && w != this ? w->width() : width()) < kNarrowBelow;
}

void HistoryViewerDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears, so only the first one may start the
    // loading. The width noted here is what resizeEvent compares with.
    if (m_started)
        return;
    m_started = true;
    m_lastNarrow = narrow();
    runDetachedTask(loadHistory(), QStringLiteral("[HistoryViewer] loading the history"));
}

void HistoryViewerDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A rebuild replaces every widget and with them the scroll position, so it runs only when the
    // width crosses the limit and not for each step of a resize.
    if (narrow() != m_lastNarrow) {
        m_lastNarrow = narrow();
        rebuild();
    }
}

QCoro::Task<void> HistoryViewerDialog::loadHistory() {
    const auto alive = m_alive;
    // Set and drawn before the first wait, so a retry replaces the old error with the progress bar
    // at once.
    m_loading = true;
    m_error.reset();
    rebuild();
    std::optional<QString> failure;
    std::optional<HistoryMeta> meta;
    // The history and the note's stored document load side by side.
    QCoro::Task<std::optional<Json>> current =
        m_inputs.readCurrentDocument ? m_inputs.readCurrentDocument() : []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    // The handler only notes the failure, because co_await is not allowed inside a catch block and
    // the document's task still has to be awaited below.
    try {
        if (!m_inputs.history)
            throw StateError(S::current().home_no_vault_is_open());
        QCoro::Task<HistoryMeta> reading = m_inputs.history->getHistory(m_inputs.vaultFolder, m_inputs.noteId);
        meta = co_await std::move(reading);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Awaited after a failure too, so that the task started above has finished before this
    // coroutine goes on or leaves.
    std::optional<Json> document = co_await std::move(current);
    if (!*alive)
        co_return;
    if (failure) {
        qWarning().noquote() << QStringLiteral("[HistoryViewer] loading the history failed: ") + *failure;
        m_error = failure;
        m_loading = false;
        rebuild();
        co_return;
    }
    m_history = std::move(meta);
    m_currentDocument = std::move(document);
    m_loading = false;
    // The first snapshot is opened without a click, which in a narrow window leads straight to its
    // comparison. selectSnapshot rebuilds by itself, so the rebuild at the end serves only an
    // empty history.
    if (m_history && !m_history->snapshots.isEmpty()) {
        QCoro::Task<void> selecting = selectSnapshot(m_history->snapshots.first());
        co_await std::move(selecting);
        co_return;
    }
    rebuild();
}

// Takes the snapshot by value: the rebuild below discards the clicked row together with the copy
// its handler holds, while this coroutine still needs the file name after the wait.
QCoro::Task<void> HistoryViewerDialog::selectSnapshot(SnapshotMeta snapshot) {
    const auto alive = m_alive;
    m_selected = snapshot;
    m_loadingSnapshot = true;
    // Dropped before the wait, or the old content would stand under the new selection and
    // restoreSnapshot could write it back. Without a document that method returns at once and its
    // button is disabled.
    m_selectedDocument.reset();
    rebuild();
    std::optional<Json> document;
    std::optional<QString> failure;
    try {
        if (!m_inputs.history)
            throw StateError(S::current().home_no_vault_is_open());
        QCoro::Task<Json> loading = m_inputs.history->loadSnapshot(snapshot.filename, m_inputs.noteId, m_inputs.vaultFolder);
        document = co_await std::move(loading);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // A result for a snapshot no longer selected is dropped.
    if (!*alive || !m_selected || m_selected->filename != snapshot.filename)
        co_return;
    // When A is clicked and then B, the late result of A has already left above, so the progress
    // bar stays until the result of B arrives here.
    m_loadingSnapshot = false;
    if (failure) {
        qWarning().noquote() << QStringLiteral("[HistoryViewer] loading a snapshot failed: ") + *failure;
        // An error set here takes the place of the whole content, the list included, until
        // loadHistory clears it.
        m_error = S::current().hist_failed_to_load_snapshot(*failure);
    } else {
        m_selectedDocument = std::move(document);
    }
    rebuild();
}

// Leads a narrow window back to the list. A snapshot still being loaded finds no selection when it
// arrives, and its result is dropped.
void HistoryViewerDialog::clearSelection() {
    m_selected.reset();
    m_selectedDocument.reset();
    m_loadingSnapshot = false;
    rebuild();
}

void HistoryViewerDialog::showFailure(const QString &message) {
    qWarning().noquote() << QStringLiteral("[HistoryViewer] ") + message;
    SnackBarDescription snack;
    snack.content = S::current().hist_operation_failed() + message;
    AppToast::instance().showLegacySnackBar(snack);
}

QCoro::Task<void> HistoryViewerDialog::restoreSnapshot() {
    // Both the selection and its loaded content are required, as well as a restore function from
    // the owner; without any of them a call has no effect.
    if (!m_selected || !m_selectedDocument || !m_inputs.restore)
        co_return;
    const auto alive = m_alive;
    // Copied before the question is asked, so that the version restored is the one on screen at
    // the click, even if m_selectedDocument changes during the wait.
    const Json snapshot = *m_selectedDocument;
    FixedConfirmTexts texts;
    texts.title = S::current().hist_restore_version();
    texts.text = S::current().hist_restore_question();
    texts.no = S::current().hist_cancel();
    texts.yes = S::current().hist_restore_version();
    texts.objectName = QStringLiteral("historyRestoreConfirm");
    QCoro::Task<bool> asking = askFixedConfirm(this, texts);
    const bool yes = co_await std::move(asking);
    if (!yes || !*alive)
        co_return;
    QCoro::Task<std::optional<QString>> restoring = failureOf(m_inputs.restore(snapshot));
    const std::optional<QString> failure = co_await std::move(restoring);
    if (!*alive)
        co_return;
    // After a failure the dialog stays open with the same selection, so the user can try again.
    // Only a success asks the owner to close it.
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    AppToast::instance().show(S::current().hist_restored());
    emit closeRequested();
}

QCoro::Task<void> HistoryViewerDialog::toggleImportant() {
    if (!m_selected || !m_history || !m_inputs.history)
        co_return;
    const auto alive = m_alive;
    // File name and new mark are fixed before the wait, because m_selected may point to another
    // snapshot once the write has finished.
    const QString file = m_selected->filename;
    const bool important = !m_selected->important;
    QCoro::Task<std::optional<QString>> writing = failureOf(m_inputs.history->toggleSnapshotImportant(file, important, m_inputs.noteId, m_inputs.vaultFolder));
    const std::optional<QString> failure = co_await std::move(writing);
    if (!*alive)
        co_return;
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    // Once the write has succeeded the change is repeated in memory instead of loading the history
    // again. m_selected is a separate copy of the entry and has to change along with the list, or
    // the bottom bar would go on offering the old action. It is left alone when another snapshot
    // has been selected meanwhile.
    QList<SnapshotMeta> snapshots = m_history->snapshots;
    for (SnapshotMeta &s : snapshots)
        if (s.filename == file) {
            s = s.copyWith(important);
            if (m_selected && m_selected->filename == file)
                m_selected = s;
        }
    m_history = m_history->copyWith(std::move(snapshots));
    rebuild();
}

QCoro::Task<void> HistoryViewerDialog::deleteSnapshot() {
    if (!m_selected || !m_history || !m_inputs.history)
        co_return;
    const auto alive = m_alive;
    // Kept from the moment of the click, so the deletion concerns the snapshot that was selected
    // when the question appeared, whatever is selected by the time of the answer.
    const QString file = m_selected->filename;
    FixedConfirmTexts texts;
    texts.title = S::current().hist_delete_title();
    texts.text = S::current().hist_delete_question();
    texts.no = S::current().hist_cancel();
    texts.yes = S::current().hist_delete();
    texts.objectName = QStringLiteral("historyDeleteConfirm");
    texts.yesColor = StatusColor::danger(schemeOf(this), schemeOf(this).surface);
    QCoro::Task<bool> asking = askFixedConfirm(this, texts);
    const bool yes = co_await std::move(asking);
    if (!yes || !*alive)
        co_return;
    QCoro::Task<std::optional<QString>> deleting = failureOf(m_inputs.history->deleteSnapshot(file, m_inputs.noteId, m_inputs.vaultFolder));
    const std::optional<QString> failure = co_await std::move(deleting);
    if (!*alive)
        co_return;
    if (failure) {
        showFailure(*failure);
        co_return;
    }
    // The list is changed only after the service has deleted the snapshot, so a failed deletion
    // leaves the row in place.
    QList<SnapshotMeta> snapshots = m_history->snapshots;
    snapshots.erase(std::remove_if(snapshots.begin(), snapshots.end(), [&](const SnapshotMeta &s) { return s.filename == file; }),
                    snapshots.end());
    m_history = m_history->copyWith(snapshots);
    m_selectedDocument.reset();
    // With nothing left, the cleared selection and the empty list lead rebuild to the empty state.
    // Otherwise the first remaining snapshot is selected, not the neighbour of the deleted one: of
    // A, B and C, deleting C selects A.
    if (snapshots.isEmpty()) {
        m_selected.reset();
        rebuild();
        co_return;
    }
    QCoro::Task<void> selecting = selectSnapshot(snapshots.first());
    co_await std::move(selecting);
}

// ---------------------------------------------------------------- layout

void HistoryViewerDialog::rebuild() {
    const ColorScheme scheme = schemeOf(this);
    // The old content may hold the button whose click rebuilds: it goes after that event.
    if (m_body) {
        m_body->hide();
        // Losing its parent also takes the old body out of m_layout; otherwise it would keep its
        // place beside the new one until the deferred deletion.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // Assigned before the build functions run, because they make their widgets children of m_body.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("historyBody"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(scheme));
    QWidget *content = nullptr;
    // The order of these tests matters: m_history keeps its earlier content during a reload and
    // after a snapshot failed to load, so progress and error have to be asked for first. The last
    // branch can then rely on a list that is not empty.
    if (m_loading)
        content = progress(m_body);
    else if (m_error)
        content = buildErrorState(scheme);
    else if (!m_history || m_history->snapshots.isEmpty())
        content = buildEmptyState(scheme);
    else
        content = buildMainContent(scheme);
    column->addWidget(content, 1);
    const bool snapshots = m_history && !m_history->snapshots.isEmpty();
    // The buttons act on the selected snapshot, so a narrow window showing the list goes without
    // them. A wide window keeps the bar and disables them when nothing is selected.
    if (!m_loading && !m_error && snapshots && (!narrow() || m_selected))
        column->addWidget(buildBottomBar(scheme));
    m_layout->addWidget(m_body);
}

QWidget *HistoryViewerDialog::buildHeader(const ColorScheme &scheme) {
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("historyHeader"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(8);
    auto *title = new QLabel(bar);
    title->setObjectName(QStringLiteral("historyTitle"));
    // QLabel would otherwise guess the format, and a note title that contains tags would be shown
    // as markup instead of as typed.
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    // In a narrow window the comparison hides the list, so the header offers the way back and
    // names the snapshot by its time. In the other case the count is added only once a history has
    // been loaded.
    if (narrow() && m_selected) {
        QToolButton *back = glyphButton(kBack, S::current().hist_back(), QStringLiteral("historyBack"), scheme.onSurface, bar);
        connect(back, &QToolButton::clicked, this, &HistoryViewerDialog::clearSelection);
        row->addWidget(back);
        title->setText(smartDateTimeText(m_selected->timestamp));
        row->addWidget(title, 1);
    } else {
        row->addWidget(glyphLabel(kHistory, 20, scheme.primary, bar));
        title->setText(S::current().hist_title() + QStringLiteral(" · ") + m_inputs.noteTitle);
        row->addWidget(title, 1);
        if (m_history) {
            auto *count = new QLabel(S::current().hist_snapshot_count(int(m_history->snapshots.size())), bar);
            count->setObjectName(QStringLiteral("historyCount"));
            count->setStyleSheet(QStringLiteral("color: %1;").arg(css(scheme.onSurfaceVariant)));
            row->addWidget(count);
        }
    }
    QToolButton *close = glyphButton(kClose, S::current().hist_close(), QStringLiteral("historyClose"), scheme.onSurface, bar);
    connect(close, &QToolButton::clicked, this, &HistoryViewerDialog::closeRequested);
    row->addWidget(close);
    return bar;
}

QWidget *HistoryViewerDialog::buildMainContent(const ColorScheme &scheme) {
    // Only one pane fits, and the selection alone decides which, so clearSelection is all it takes
    // to return to the list.
    if (narrow())
        return m_selected ? buildDiffPreview(scheme) : buildSnapshotList(scheme);
    auto *box = new QWidget(m_body);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget *list = buildSnapshotList(scheme);
    list->setFixedWidth(240);
    row->addWidget(list);
    auto *divider = new QFrame(box);
    divider->setFixedWidth(1);
    // A scheme may come without an outline variant; the plain outline then colours the divider.
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(scheme.outlineVariant.value_or(scheme.outline))));
    row->addWidget(divider);
    row->addWidget(buildDiffPreview(scheme), 1);
    return box;
}

QWidget *HistoryViewerDialog::buildSnapshotList(const ColorScheme &scheme) {
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(2);
    // A heading is added whenever the key differs from that of the row before: Today, Today,
    // Yesterday give two headings, above the first and the third row. Only neighbours are
    // compared, so the grouping relies on the order of the list. The first heading also gets a
    // smaller top margin, 4 instead of 10.
    QString lastKey;
    bool first = true;
    for (const SnapshotMeta &snapshot : std::as_const(m_history->snapshots)) {
        const QString key = history_viewer::formatDateKey(snapshot.timestamp);
        if (first || key != lastKey) {
            auto *heading = new QLabel(key, inner);
            heading->setObjectName(QStringLiteral("historyGroup"));
            QFont f = heading->font();
            f.setPixelSize(11);
            f.setWeight(QFont::Bold);
            heading->setFont(f);
            heading->setContentsMargins(4, first ? 4 : 10, 0, 2);
            column->addWidget(heading);
            lastKey = key;
            first = false;
        }
        column->addWidget(buildSnapshotItem(snapshot, scheme, inner));
    }
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

QWidget *HistoryViewerDialog::buildSnapshotItem(const SnapshotMeta &snapshot, const ColorScheme &scheme, QWidget *parent) {
    const bool selected = m_selected && m_selected->filename == snapshot.filename;
    // The handler captures the snapshot by value, since a reference into the list would dangle
    // once m_history is replaced. The QPointer covers a click that arrives after the dialog is
    // gone.
    QPointer<HistoryViewerDialog> self(this);
    auto *row = new TapFrame(
        [self, snapshot] {
            if (self)
                runDetachedTask(self->selectSnapshot(snapshot), QStringLiteral("[HistoryViewer] selecting a snapshot"));
        },
        parent);
    row->setObjectName(QStringLiteral("historyRow"));
    row->setProperty("snapshotFile", snapshot.filename);
    row->setProperty("selected", selected);
    // The name in the selector keeps the fill off the labels inside the row, which would take over
    // a rule without one. It has to match the object name set above.
    if (selected)
        row->setStyleSheet(QStringLiteral("#historyRow { background: %1; border-radius: 6px; }").arg(css(SidebarTokens::selectedFill(scheme))));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);
    auto *dot = new QLabel(row);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(css(selected ? scheme.primary : scheme.outline)));
    line->addWidget(dot, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *top = new QHBoxLayout;
    auto *time = new QLabel(timeText(snapshot.timestamp), row);
    time->setObjectName(QStringLiteral("historyRowTime"));
    QFont tf = time->font();
    tf.setWeight(selected ? QFont::Bold : QFont::Normal);
    time->setFont(tf);
    top->addWidget(time);
    if (snapshot.important) {
        QLabel *star = glyphLabel(kStar, 14, QColor::fromRgba(kAmber), row, true);
        star->setObjectName(QStringLiteral("historyRowStar"));
        top->addWidget(star);
    }
    top->addStretch(1);
    texts->addLayout(top);
    auto *sub = new QLabel(history_viewer::triggerLabel(snapshot.trigger) + QStringLiteral(" · ") + history_viewer::sizeText(snapshot.size), row);
    sub->setObjectName(QStringLiteral("historyRowDetail"));
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(scheme.onSurfaceVariant)));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    return row;
}

QWidget *HistoryViewerDialog::buildDiffPreview(const ColorScheme &scheme) {
    // The cases run from nothing chosen through loading to the finished comparison. The first can
    // occur only in a wide window, as a narrow one shows the list instead.
    if (!m_selected)
        return centred(S::current().hist_select_version(), QStringLiteral("historySelectVersion"), scheme, m_body);
    if (m_loadingSnapshot)
        return progress(m_body);
    // Both documents are needed for a comparison. The current one is absent when the owner gave no
    // reader or the reader found nothing; the text below then says that the content is not
    // available, although the snapshot may have loaded and can still be restored.
    if (m_selectedDocument && m_currentDocument)
        return new DiffView(extractTextFromDraft(*m_selectedDocument, true), extractTextFromDraft(*m_currentDocument, true),
                            smartDateTimeText(m_selected->timestamp), m_body);
    return centred(S::current().hist_content_not_available(), QStringLiteral("historyNotAvailable"), scheme, m_body);
}

QWidget *HistoryViewerDialog::buildBottomBar(const ColorScheme &scheme) {
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("historyBottomBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 10);
    row->setSpacing(8);
    QPointer<HistoryViewerDialog> self(this);
    auto *remove = new QPushButton(S::current().hist_delete(), bar);
    remove->setObjectName(QStringLiteral("historyDelete"));
    remove->setEnabled(m_selected.has_value());
    remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(css(StatusColor::danger(scheme, scheme.surface))));
    connect(remove, &QPushButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->deleteSnapshot(), QStringLiteral("[HistoryViewer] deleting a snapshot"));
    });
    row->addWidget(remove);
    row->addStretch(1);
    // False without a selection as well, so the disabled button then offers to mark.
    const bool important = m_selected && m_selected->important;
    auto *mark = new QPushButton(MaterialIcons::text(kStar) + QStringLiteral("  ") +
                                     (important ? S::current().hist_unmark_important() : S::current().hist_mark_important()),
                                 bar);
    mark->setObjectName(QStringLiteral("historyImportant"));
    mark->setProperty("label", important ? S::current().hist_unmark_important() : S::current().hist_mark_important());
    mark->setEnabled(m_selected.has_value());
    connect(mark, &QPushButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->toggleImportant(), QStringLiteral("[HistoryViewer] marking a snapshot"));
    });
    row->addWidget(mark);
    row->addStretch(1);
    auto *restore = new QPushButton(S::current().hist_restore_version(), bar);
    restore->setObjectName(QStringLiteral("historyRestore"));
    restore->setDefault(true);
    // Restoring needs the loaded content, whereas deleting and marking need only the file name.
    // The button is therefore disabled while a snapshot loads, and the rebuild at the end of
    // selectSnapshot enables it.
    restore->setEnabled(m_selected && m_selectedDocument);
    connect(restore, &QPushButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->restoreSnapshot(), QStringLiteral("[HistoryViewer] restoring a snapshot"));
    });
    row->addWidget(restore);
    return bar;
}

QWidget *HistoryViewerDialog::buildEmptyState(const ColorScheme &scheme) {
    auto *box = new QWidget(m_body);
    box->setObjectName(QStringLiteral("historyEmpty"));
    auto *v = new QVBoxLayout(box);
    v->addStretch(1);
    v->addWidget(glyphLabel(kHistory, 48, colorWithOpacity(scheme.onSurface, 0.25), box), 0, Qt::AlignHCenter);
    v->addWidget(centred(S::current().hist_no_snapshots(), QStringLiteral("historyEmptyText"), scheme, box));
    v->addWidget(centred(S::current().hist_no_snapshots_hint(), QStringLiteral("historyEmptyHint"), scheme, box));
    v->addStretch(1);
    return box;
}

QWidget *HistoryViewerDialog::buildErrorState(const ColorScheme &scheme) {
    auto *box = new QWidget(m_body);
    box->setObjectName(QStringLiteral("historyError"));
    auto *v = new QVBoxLayout(box);
    v->addStretch(1);
    v->addWidget(glyphLabel(kError, 40, scheme.error, box), 0, Qt::AlignHCenter);
    // Reading m_error without a test relies on rebuild, which calls this function only when an
    // error is set. The message is shown as plain text, since it may contain characters such as
    // "<" that look like markup.
    QLabel *text = centred(*m_error, QStringLiteral("historyErrorText"), scheme, box);
    text->setTextFormat(Qt::PlainText);
    v->addWidget(text);
    auto *retry = new QPushButton(S::current().hist_retry(), box);
    retry->setObjectName(QStringLiteral("historyRetry"));
    QPointer<HistoryViewerDialog> self(this);
    // The whole history is loaded again, even when only one snapshot had failed, and the first
    // snapshot is selected afterwards, not the one that failed.
    connect(retry, &QPushButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->loadHistory(), QStringLiteral("[HistoryViewer] loading the history again"));
    });
    v->addWidget(retry, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}

} // namespace zd
