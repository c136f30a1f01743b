// The conflict manager: loading the records and the stats of their two files, revealing one
// given conflict, the ways to settle a conflict, and the screen.
#include "views/conflicts/conflict_manager_dialog.h"

#include "core/sync/note_block_merge.h"
#include "core/sync/vault_sync_service.h"
#include "l10n/localization_scope.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "theme/color_scheme.h"
#include "views/conflicts/conflict_widgets.h"
#include "theme/colors.h"
#include "theme/tokens.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"
#include "ui/common/tap_frame.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// Shows the sync conflicts of a vault and lets the user settle them one by one or in bulk. All
// screen state sits in m_state: an operation changes it and calls rebuild(), which throws the old
// widget tree away and builds a new one from that state. loadConflicts() fills the state on first
// show and again after a conflict is settled. The settling operations are coroutines started as
// detached tasks, so they hold a shared alive flag and test it after waiting, before they touch
// the dialog again.
constexpr char32_t kTitleGlyph = 0xF083;
constexpr char32_t kNoteGlyph = 0xE873;
constexpr char32_t kAttachmentGlyph = 0xE226;
constexpr char32_t kReminderGlyph = 0xE7F5;
constexpr char32_t kOtherGlyph = 0xE674;
constexpr char32_t kCurrentCardGlyph = 0xF15C;
constexpr char32_t kCopyCardGlyph = 0xE31E;
constexpr char32_t kInUseGlyph = 0xEF4A;
constexpr char32_t kMergeDeclineGlyph = 0xE88E;
constexpr char32_t kCompareButtonGlyph = 0xE915;
constexpr char32_t kOpenGlyph = 0xE5CF;
constexpr char32_t kClosedGlyph = 0xE5CC;
constexpr char32_t kSelectAllGlyph = 0xE162;
constexpr char32_t kClearSelectionGlyph = 0xEBB6;
constexpr char32_t kDiscardGlyph = 0xE16C;
constexpr char32_t kInfoNoticeGlyph = 0xF0BE;
constexpr char32_t kErrorNoticeGlyph = 0xF8B6;
constexpr char32_t kRetryGlyph = 0xE5D5;
constexpr char32_t kCloseGlyph = 0xE5CD;

// A button with its words and, beside them, an icon drawn from a glyph.
QPushButton *managerButton(char32_t glyph, const QString &text, const QString &name, QWidget *parent,
                           const QColor &glyphColour = QColor()) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // A glyph of 0 means a button without an icon. An invalid colour, which is the default, makes
    // the icon take the button's own text colour from its palette.
    if (glyph)
        b->setIcon(conflict_widgets::glyphIcon(glyph, glyphColour.isValid() ? glyphColour : b->palette().buttonText().color()));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString managerFilledStyle(const QColor &fill, const QColor &ink) {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 6px 14px; }")
        .arg(cssColor(fill), cssColor(ink));
}

// The padding is 5px at top and bottom where the filled style has 6px, because the 1px border adds
// the missing pixel. Both kinds of button therefore get the same height.
QString managerOutlinedStyle(const QColor &ink, const QColor &border) {
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 6px; padding: 5px 12px; }")
        .arg(cssColor(ink), cssColor(border));
}

// Cuts at the last slash first and at the last backslash after that, so paths written on either
// kind of system work. "notes/sub\a.bin" becomes "sub\a.bin" and then "a.bin"; a path without a
// separator comes back whole.
QString managerBasename(const QString &path) {
    return path.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
}

char32_t managerKindGlyph(sync::ConflictKind kind) {
    switch (kind) {
    case sync::ConflictKind::note: return kNoteGlyph;
    case sync::ConflictKind::attachment: return kAttachmentGlyph;
    case sync::ConflictKind::reminder: return kReminderGlyph;
    case sync::ConflictKind::other: return kOtherGlyph;
    }
    // Reached only by a value outside the named enumerators. Leaving a default case out of the
    // switch lets the compiler warn when a new kind is added.
    return kOtherGlyph;
}

} // namespace

namespace conflict_manager {

// Expects milliseconds since the epoch, not seconds. QDateTime turns them into local time.
QString formatTimestamp(qint64 ms) { return dateTimeText(QDateTime::fromMSecsSinceEpoch(ms)); }

// Steps are powers of 1024 and the unit is picked before rounding. 1023 gives "1023 B", 1536 gives
// "1.5 KB", and 1048575 still falls under KB and rounds to "1024.0 KB". There is no unit above MB,
// so 5 GB reads "5120.0 MB".
QString formatSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Takes the first source that is present: the label, then the first 8 characters of endpointFp,
// then a translated "unknown" text. Presence is what counts, so a label that is set but empty
// still wins over endpointFp.
QString sourceLabel(const sync::ConflictRecord &record) {
    if (record.backendLabel)
        return *record.backendLabel;
    if (record.endpointFp)
        return record.endpointFp->left(8);
    return S::current().conflicts_unknown_source();
}

} // namespace conflict_manager

// ---------------------------------------------------------------- state and operations

ConflictManagerDialog::ConflictManagerDialog(ConflictVaultAccess access, std::function<void()> onChanged,
                                             std::optional<QString> focusConflictPath, QWidget *parent)
    : QWidget(parent), m_access(std::move(access)), m_onChanged(std::move(onChanged)),
      m_focusConflictPath(std::move(focusConflictPath)) {
    // The style sheet in rebuild() selects the dialog by this exact name, so the two must change
    // together.
    setObjectName(QStringLiteral("conflictManagerDialog"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 16, 20, 16);
    // Gives the dialog its widgets and size before it is shown. The records are not read here but
    // in the first showEvent().
    rebuild();
}

// Running coroutines keep their own shared_ptr to this flag, so the flag outlives the dialog.
// Setting it to false tells them that members may no longer be touched.
ConflictManagerDialog::~ConflictManagerDialog() { *m_alive = false; }

void ConflictManagerDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // std::exchange returns the old value while setting the new one, so only the first show starts
    // the load. Hiding the dialog and showing it again keeps the state it has.
    if (std::exchange(m_started, true))
        return;
    runDetachedTask(loadConflicts(), QStringLiteral("[Conflicts] loading the conflict manager"));
}

// Reads into local lists and moves them into m_state only when everything has succeeded. A failure
// halfway therefore leaves no mixture of old and new records; it sets loadError, and
// buildContent() then offers a retry. Exceptions derived from std::exception end here and do not
// reach the caller.
QCoro::Task<void> ConflictManagerDialog::loadConflicts() {
    const std::shared_ptr<bool> alive = m_alive;
    m_state.loading = true;
    m_state.loadError.reset();
    rebuild();
    QList<sync::ConflictRecord> unresolved;
    QList<sync::ConflictRecord> resolved;
    QHash<QString, StatPair> stats;
    try {
        // A missing sync service is turned into an exception so that it takes the same path as a
        // failed read and its text lands on the error screen.
        if (!m_access.sync)
            throw StateError(S::current().conflicts_none());
        const QList<sync::ConflictRecord> records = m_access.sync->loadConflicts();
        for (const sync::ConflictRecord &r : records)
            (r.resolved ? resolved : unresolved).append(r);
        // Newest first. A record without resolvedAt is placed by its own timestamp: resolvedAt
        // 300, no resolvedAt with timestamp 250, and resolvedAt 200 come out in that order. Equal
        // times keep the order in which the service returned them. revealFocusedConflict() and
        // buildResolvedSection() rely on this order when they look at the first kResolvedShown
        // entries.
        std::stable_sort(resolved.begin(), resolved.end(), [](const sync::ConflictRecord &a, const sync::ConflictRecord &b) {
            return a.resolvedAt.value_or(a.timestamp) > b.resolvedAt.value_or(b.timestamp);
        });
        // Only unresolved conflicts get file stats, because only they are drawn with version
        // cards. The map is keyed by conflictPath. That path is used as it stands, while
        // originalPath is resolved against the vault folder.
        for (const sync::ConflictRecord &r : std::as_const(unresolved))
            stats.insert(r.conflictPath,
                         StatPair{conflict_compare::getFileStat(r.conflictPath),
                                  conflict_compare::getFileStat(QDir(m_access.vaultPath).filePath(r.originalPath))});
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] loading the conflicts failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        // The error and the end of loading are both set before the rebuild, since buildContent()
        // tests loading first and would otherwise go on showing the spinner.
        m_state.loadError = errorMessage(e);
        m_state.loading = false;
        rebuild();
        co_return;
    }
    if (!*alive)
        co_return;
    m_state.unresolvedRecords = std::move(unresolved);
    m_state.resolvedRecords = std::move(resolved);
    m_state.stats = std::move(stats);
    m_state.loading = false;
    rebuild();
    // Has to follow the rebuild, which creates the scroll area and the highlighted widget that the
    // reveal scrolls to.
    revealFocusedConflict();
}

// Scrolls to the conflict the dialog was opened for, or says that it is gone. This happens once
// per dialog: focusRevealed is set at the first successful load, so reloads after a settled
// conflict do not move the list again.
void ConflictManagerDialog::revealFocusedConflict() {
    if (m_state.focusRevealed || !m_focusConflictPath)
        return;
    m_state.focusRevealed = true;
    const QString path = *m_focusConflictPath;
    const bool pending = std::any_of(m_state.unresolvedRecords.cbegin(), m_state.unresolvedRecords.cend(),
                                     [&](const sync::ConflictRecord &r) { return r.conflictPath == path; });
    // Despite its name this is an index into resolvedRecords, not a time, and -1 means not found.
    // The loop stops at the first match, which is the most recently resolved one because the list
    // is sorted newest first.
    int resolvedAt = -1;
    for (int i = 0; i < m_state.resolvedRecords.size() && resolvedAt < 0; ++i)
        if (m_state.resolvedRecords.at(i).conflictPath == path)
            resolvedAt = i;
    // A resolved record past the first kResolvedShown has no row on the screen, so it is treated
    // like one that is no longer listed.
    const bool recentlyResolved = resolvedAt >= 0 && resolvedAt < conflict_manager::kResolvedShown;
    if (!pending && !recentlyResolved) {
        showNotice(S::current().conflicts_no_longer_listed());
        return;
    }
    // The section must be marked open before showNotice(), because the rebuild inside showNotice()
    // then creates the row and sets m_focused. For a conflict still pending, the rebuild in
    // loadConflicts() has already done so.
    if (recentlyResolved) {
        m_state.showResolved = true;
        showNotice(S::current().conflicts_already_handled());
    }
    const std::shared_ptr<bool> alive = m_alive;
    // The new widgets have no final positions until the event loop has run their layout, so the
    // scroll waits one turn. m_scroll and m_focused are read when the timer fires instead of being
    // captured, since another rebuild in between would have replaced them.
    QTimer::singleShot(0, this, [this, alive] {
        if (!*alive || !m_scroll || !m_focused)
            return;
        QScrollBar *bar = m_scroll->verticalScrollBar();
        const QPoint at = m_focused->mapTo(m_scroll->widget(), QPoint(0, 0));
        // Leaves 15% of the viewport above the item. With the item at y 600 and a viewport 400
        // high the target is 600 - 60 = 540, then limited to the range of the bar.
        const int target = std::clamp(at.y() - int(m_scroll->viewport()->height() * 0.15), bar->minimum(), bar->maximum());
        // The bar is the parent, so a rebuild that deletes the scroll area also ends a running
        // animation. No start value is set, which makes Qt begin from the current position.
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(240);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Replaces an earlier notice and redraws the screen. The text lives in m_state, so it survives
// later rebuilds and reloads until the user closes it or another notice takes its place.
void ConflictManagerDialog::showNotice(const QString &text, bool isError) {
    m_state.notice = text;
    m_state.noticeIsError = isError;
    rebuild();
}

bool ConflictManagerDialog::isFocused(const sync::ConflictRecord &record) const {
    return m_focusConflictPath && *m_focusConflictPath == record.conflictPath;
}

// Gives the name shown for a conflict and falls back to the file name when nothing better is
// known. Both list rows and confirmation questions use it, so the user reads the same words in
// each place.
QString ConflictManagerDialog::conflictLabel(const sync::ConflictRecord &record) const {
    const QString basename = managerBasename(record.originalPath);
    const QString id = sync::conflictEntityId(record.originalPath);
    switch (sync::conflictKindOf(record.originalPath)) {
    case sync::ConflictKind::note: {
        const QString title = m_access.titleResolver ? m_access.titleResolver(id) : QString();
        // A resolver may return the id itself for a note it has no title for. That counts as no
        // title, just like an empty string, and the file name is shown.
        return !title.isEmpty() && title != id ? title : basename;
    }
    case sync::ConflictKind::attachment:
        return S::current().conflicts_attachment_label(basename);
    case sync::ConflictKind::reminder: {
        // The store is asked only while it is open; a closed store and an unknown id both end in
        // the file name. A title made of spaces alone is trimmed to nothing and falls back in the
        // same way.
        const std::optional<StandaloneReminder> reminder =
            ReminderStore::instance().isOpen() ? ReminderStore::instance().get(id) : std::nullopt;
        const QString title = reminder ? reminder->title.trimmed() : QString();
        return S::current().conflicts_reminder_label(title.isEmpty() ? basename : title);
    }
    case sync::ConflictKind::other:
        return basename;
    }
    return basename;
}

// Reloads the list and then tells the owner that something changed. A failed load does not stop
// the callback, because loadConflicts() turns its errors into state instead of throwing them.
QCoro::Task<void> ConflictManagerDialog::reloadAfterChange() {
    const std::shared_ptr<bool> alive = m_alive;
    // Copied into the coroutine's frame so that it can still be called if the dialog is destroyed
    // before the load has finished.
    const std::function<void()> changed = m_onChanged;
    QCoro::Task<void> loading = loadConflicts();
    co_await std::move(loading);
    if (changed)
        changed();
}

// Settles a conflict in favour of the file in use: ask, save the copy to the note's history, mark
// the conflict resolved, reload, then report. The record is taken by value because the coroutine
// outlives the click that started it and the reload replaces the lists in m_state.
QCoro::Task<void> ConflictManagerDialog::keepCurrent(sync::ConflictRecord record) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto &t = S::current();
    QCoro::Task<bool> asking = confirm(t.conflicts_keep_current_message(conflictLabel(record)), t.conflicts_keep_current_title(), true);
    const bool confirmed = co_await std::move(asking);
    // The user can close the manager while the question is still open, so the flag is tested
    // before any member is used.
    if (!*alive || !confirmed)
        co_return;
    // Comes before resolveConflict() because it reads the file at conflictPath, which has to be
    // still in place for that.
    QCoro::Task<void> snapshot = snapshotBeforeResolve(record);
    co_await std::move(snapshot);
    try {
        if (!m_access.sync)
            throw StateError(t.conflicts_none());
        // The second argument is the resolution stored with the conflict; bulkDiscardCopies()
        // passes the same one. This call is not awaited, and a failure arrives as an exception in
        // the handler below.
        m_access.sync->resolveConflict(record.conflictPath, QStringLiteral("discarded_copy"));
        if (!*alive)
            co_return;
        QCoro::Task<void> reloading = reloadAfterChange();
        co_await std::move(reloading);
        // Set after the reload, so the message appears together with the refreshed list.
        if (*alive)
            showNotice(t.conflicts_kept_current_done());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] keeping the current content failed: ") + errorMessage(e);
        if (*alive)
            showNotice(t.conflicts_error(errorMessage(e)), true);
    }
}

// The opposite of keepCurrent(): the copy becomes the content in use. Here the current version is
// the one that would be lost, so that one is saved to the history, whereas keepCurrent() saves the
// copy.
QCoro::Task<void> ConflictManagerDialog::switchToThisDevice(sync::ConflictRecord record) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto &t = S::current();
    QCoro::Task<bool> asking = confirm(t.conflicts_switch_message(conflictLabel(record)), t.conflicts_switch_title());
    const bool confirmed = co_await std::move(asking);
    if (!*alive || !confirmed)
        co_return;
    try {
        if (!m_access.sync)
            throw StateError(t.conflicts_none());
        // Without the copy the switch would change nothing and still look done.
        if (!QFileInfo::exists(record.conflictPath))
            throw IoError(t.conflicts_file_not_found());
        // Awaited before the current file is read, so that anything it writes is part of the
        // version taken for the history and is not written over the switched content later.
        QCoro::Task<void> settling = conflict_versions::settleEdits(m_access);
        co_await std::move(settling);
        // The version that leaves the note here is the current one: it goes into the
        // history first (its file also stays as the ".before_conflict_resolve" backup).
        if (sync::conflictKindOf(record.originalPath) == sync::ConflictKind::note) {
            const QString id = sync::conflictEntityId(record.originalPath);
            QCoro::Task<std::optional<Json>> reading =
                conflict_versions::decryptVersion(m_access, id, QDir(m_access.vaultPath).filePath(record.originalPath));
            std::optional<Json> current = co_await std::move(reading);
            // An empty result means there is no readable current version to save. The history step
            // is then skipped and the switch still goes ahead; the result of the save itself is
            // not checked either.
            if (current) {
                QCoro::Task<bool> saving = conflict_versions::saveVersionToHistory(m_access, id, std::move(*current));
                (void)co_await std::move(saving);
            }
        }
        // Must stay after the history step, since from here on the file at originalPath may hold
        // the other version.
        QCoro::Task<void> switching = m_access.sync->useConflictVersion(record.conflictPath);
        co_await std::move(switching);
        if (!*alive)
            co_return;
        QCoro::Task<void> reloading = reloadAfterChange();
        co_await std::move(reloading);
        if (*alive)
            showNotice(t.conflicts_switched_done());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] switching to this device's version failed: ") + errorMessage(e);
        if (*alive)
            showNotice(t.conflicts_error(errorMessage(e)), true);
    }
}

// Applies the keepCurrent() steps to each ticked conflict after a single question. One failure
// does not stop the rest; the outcomes are counted and reported together at the end.
QCoro::Task<void> ConflictManagerDialog::bulkDiscardCopies() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto &t = S::current();
    // The records are copied out before the question is asked, because the selection and the lists
    // can change while it is open. Walking the unresolved list instead of the selected paths keeps
    // the order of the screen and drops paths that are no longer pending.
    QList<sync::ConflictRecord> targets;
    for (const sync::ConflictRecord &r : std::as_const(m_state.unresolvedRecords))
        if (m_state.selectedPaths.contains(r.conflictPath))
            targets.append(r);
    if (targets.isEmpty())
        co_return;
    QCoro::Task<bool> asking = confirm(t.conflicts_bulk_message(int(targets.size())), t.conflicts_bulk_title(), true);
    const bool confirmed = co_await std::move(asking);
    if (!*alive || !confirmed)
        co_return;
    int done = 0;
    int failed = 0;
    for (const sync::ConflictRecord &r : std::as_const(targets)) {
        QCoro::Task<void> snapshot = snapshotBeforeResolve(r);
        co_await std::move(snapshot);
        // The try block sits inside the loop so that each record fails on its own. With five
        // targets and two exceptions the loop ends with done 3 and failed 2, and the closing
        // notice is the error variant naming both numbers.
        try {
            if (!m_access.sync)
                throw StateError(t.conflicts_none());
            m_access.sync->resolveConflict(r.conflictPath, QStringLiteral("discarded_copy"));
            ++done;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Conflicts] discarding a conflict copy failed: ") + errorMessage(e);
            ++failed;
        }
    }
    if (!*alive)
        co_return;
    // Cleared before the reload, whose rebuilds would otherwise still draw the old selection.
    // Copies that could not be discarded lose their tick as well and have to be selected again.
    m_state.selectedPaths.clear();
    QCoro::Task<void> reloading = reloadAfterChange();
    co_await std::move(reloading);
    if (!*alive)
        co_return;
    if (failed == 0)
        showNotice(t.conflicts_bulk_done(done));
    else
        showNotice(t.conflicts_bulk_partial(done, failed), true);
}

// Puts the conflict copy of a note into that note's version history, so its text can still be
// found after the copy is discarded. Other kinds return at once. If the copy yields no document,
// nothing is saved and the caller carries on.
QCoro::Task<void> ConflictManagerDialog::snapshotBeforeResolve(sync::ConflictRecord record) {
    if (sync::conflictKindOf(record.originalPath) != sync::ConflictKind::note)
        co_return;
    const QString id = sync::conflictEntityId(record.originalPath);
    QCoro::Task<std::optional<Json>> reading = conflict_versions::decryptVersion(m_access, id, record.conflictPath);
    std::optional<Json> copy = co_await std::move(reading);
    if (!copy)
        co_return;
    QCoro::Task<bool> saving = conflict_versions::saveVersionToHistory(m_access, id, std::move(*copy));
    (void)co_await std::move(saving);
}

// Asks a yes/no question over the dialog and returns the answer. The destructive flag only colours
// the yes button with the error colour; it changes neither the texts nor the result.
QCoro::Task<bool> ConflictManagerDialog::confirm(QString message, QString title, bool destructive) {
    const ColorScheme scheme = brandScheme(this);
    FixedConfirmTexts texts;
    texts.title = title;
    texts.text = message;
    texts.no = S::current().conflicts_cancel();
    texts.yes = S::current().conflicts_confirm();
    texts.objectName = QStringLiteral("conflictManagerConfirm");
    texts.maxWidth = 420;
    if (destructive)
        texts.yesColor = scheme.error;
    QCoro::Task<bool> asking = askFixedConfirm(this, texts);
    const bool yes = co_await std::move(asking);
    co_return yes;
}

// Returns true when the note may be opened: there is no repository, the note has no password of
// its own, the password is already cached, or the user has just entered the right one. False means
// the prompt did not end in success, or the dialog was gone before it could be shown.
QCoro::Task<bool> ConflictManagerDialog::ensureNpUnlocked(QString noteId) {
    const std::shared_ptr<bool> alive = m_alive;
    EncryptedRepo *repo = m_access.repo.data();
    if (!repo)
        co_return true;
    QCoro::Task<bool> asking = repo->index().hasNotePassword(noteId);
    const bool has = co_await std::move(asking);
    if (!has)
        co_return true;
    if (m_access.files && m_access.files->getCachedNpPassword(noteId))
        co_return true;
    // The prompt below uses this dialog as its parent, so the dialog must still exist after the
    // lookup above.
    if (!*alive)
        co_return false;
    // The validator can run much later, while the prompt is open. A QPointer turns null if the
    // file service is deleted in the meantime, which is why each use inside the lambda tests it.
    const QPointer<FileService> files = m_access.files;
    MasterPasswordOptions options;
    options.passwordHint = repo->index().getNpHint(noteId);
    // Checks a candidate by trying to read the note with it. No value means accepted and closes
    // the matter; a string is the error text shown to the user. The lambda captures noteId and
    // files by value and does not use the dialog.
    options.onValidate = [noteId, files](QString candidate) -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<SharedJson>> reading = NoteService::instance().tryReadPrimaryJson(noteId, candidate);
        const std::optional<SharedJson> document = co_await std::move(reading);
        if (document) {
            // Caching the accepted password lets the next call for this note return early without
            // asking again.
            if (files)
                files->cacheNpPassword(noteId, candidate);
            co_return std::nullopt;
        }
        if (files)
            files->clearSessionCache(noteId);
        co_return S::current().conflicts_note_password_incorrect();
    };
    QCoro::Task<MasterPasswordResult> showing = showMasterPasswordDialog(this, MasterPasswordMode::unlockNote, options);
    const MasterPasswordResult result = co_await std::move(showing);
    co_return result.isSuccess();
}

// Opens the line comparison for a note, asking for the note's own password first if there is one.
// The list is reloaded only when the comparison settled the conflict, and no success notice is
// added here.
QCoro::Task<void> ConflictManagerDialog::openCompare(sync::ConflictRecord record) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto &t = S::current();
    if (sync::conflictKindOf(record.originalPath) != sync::ConflictKind::note) {
        showNotice(t.conflicts_compare_notes_only(), true);
        co_return;
    }
    try {
        QCoro::Task<bool> unlocking = ensureNpUnlocked(sync::conflictEntityId(record.originalPath));
        const bool unlocked = co_await std::move(unlocking);
        if (!unlocked || !*alive)
            co_return;
        QCoro::Task<std::optional<bool>> comparing = showConflictCompareDialog(this, record, m_access);
        const std::optional<bool> resolved = co_await std::move(comparing);
        // Comparing the optional with true covers two cases at once: no value, and an explicit
        // false. Either one leaves the list as it is.
        if (!*alive || resolved != true)
            co_return;
        QCoro::Task<void> reloading = reloadAfterChange();
        co_await std::move(reloading);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] the compare dialog failed: ") + errorMessage(e);
        if (*alive)
            showNotice(t.conflicts_error(errorMessage(e)), true);
    }
}

// ---------------------------------------------------------------- the screen

bool ConflictManagerDialog::narrow() const {
    // The width that counts is that of the window around the dialog, not of the dialog itself.
    // Without a parent the layout is the wide one, and a window exactly kNarrowBelow wide is wide
    // too.
    const QWidget *top = parentWidget() ? parentWidget()->window() : nullptr;
    return top && top->width() < kNarrowBelow;
}

// Redraws the whole dialog from m_state. Widgets made by an earlier call are invalid afterwards,
// so code that needs one must read m_scroll, m_focused or m_body again instead of keeping a
// pointer.
void ConflictManagerDialog::rebuild() {
    const ColorScheme scheme = brandScheme(parentWidget() ? parentWidget() : this);
    const auto &t = S::current();
    setStyleSheet(QStringLiteral("#conflictManagerDialog { background: %1; border-radius: %2px; }")
                      .arg(cssColor(scheme.surface))
                      .arg(narrow() ? 0 : 16));
    // Remembered before the old list goes away. While the spinner is up m_scroll is null, so this
    // step is skipped and the value from before the reload survives until a list is built again.
    if (m_scroll)
        m_scrollValue = m_scroll->verticalScrollBar()->value();
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        // Deletion is deferred because a rebuild is often started by a click on a button inside
        // this very body. Deleting it at once would destroy the sender while its signal is still
        // being delivered. It is hidden now so that the old and the new body are not visible
        // together.
        m_body->deleteLater();
    }
    // It points into the body just discarded. buildConflictItem() or buildResolvedRow() sets it
    // again if the focused conflict is drawn.
    m_focused = nullptr;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(conflict_widgets::glyphLabel(kTitleGlyph, 22, scheme.error, m_body));
    auto *titleText = conflict_widgets::textLabel(t.conflicts_manager_title(), 17, scheme.onSurface, m_body, QFont::DemiBold);
    titleText->setObjectName(QStringLiteral("conflictManagerTitle"));
    title->addWidget(titleText);
    if (!m_state.loading && !m_state.unresolvedRecords.isEmpty()) {
        auto *count = conflict_widgets::textLabel(QStringLiteral("  ·  ") + QString::number(m_state.unresolvedRecords.size()), 14,
                                  scheme.onSurfaceVariant, m_body);
        count->setObjectName(QStringLiteral("conflictManagerCount"));
        title->addWidget(count);
    }
    title->addStretch(1);
    column->addLayout(title);

    // Without a parent window the sizes below are worked out for a window of 1000 by 800.
    const QWidget *top = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowHeight = top ? top->height() : 800;
    const int windowWidth = top ? top->width() : 1000;
    QWidget *content = buildContent(scheme);
    content->setObjectName(QStringLiteral("conflictManagerContent"));
    // Three quarters of the window height, kept between 300 and 520: a window 600 high gives 450,
    // one 300 high gives 300 instead of 225, and one 1000 high gives 520.
    content->setFixedHeight(std::clamp(int(windowHeight * 0.75), 300, 520));
    // The 40 matches the two side margins of 20 set in the constructor. A narrow window 400 wide
    // gives 400 - 32 - 40 = 328, and below 312 the minimum of 240 applies.
    content->setFixedWidth(narrow() ? std::max(240, windowWidth - 32 - 40) : 620);
    column->addWidget(content, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    if (!m_state.unresolvedRecords.isEmpty())
        for (QWidget *w : buildBulkActions(scheme, m_body))
            actions->addWidget(w);
    auto *close = new QPushButton(t.conflicts_close(), m_body);
    close->setObjectName(QStringLiteral("conflictManagerClose"));
    close->setFlat(true);
    // The dialog does not close itself; showConflictManagerDialog() connects this signal to the
    // code that removes it from the screen.
    connect(close, &QPushButton::clicked, this, [this] { emit closeRequested(); });
    actions->addWidget(close);
    column->addLayout(actions);
    m_layout->addWidget(m_body);
    // Shown now, not on the layout's next round: a rebuild's widgets are there at once.
    m_body->show();
    // Puts the list back where the user had it, so ticking a box does not jump to the top. The bar
    // limits the value to its own range, which covers a list that has become shorter.
    if (m_scroll)
        m_scroll->verticalScrollBar()->setValue(m_scrollValue);
    adjustSize();
}

// Builds one of four screens, tested in this order: loading, load error, nothing to show, and the
// list. The error must be tested before the empty case, because after a failed first load both
// lists are empty and the user would be told there are no conflicts. m_body has to exist already,
// as it is the parent.
QWidget *ConflictManagerDialog::buildContent(const ColorScheme &scheme) {
    const auto &t = S::current();
    auto *box = new QWidget(m_body);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The old scroll area belongs to the discarded body. The three screens without a list return
    // early and leave the pointer null, which rebuild() and the reveal timer test for.
    m_scroll = nullptr;
    if (m_state.loading) {
        conflict_widgets::addCentredSpinner(column, box, QStringLiteral("conflictManagerSpinner"));
        return box;
    }
    if (m_state.loadError) {
        conflict_widgets::addCentredMessage(column, box, kErrorNoticeGlyph, 40, *m_state.loadError, scheme.error,
                                            QStringLiteral("conflictManagerLoadError"));
        auto *retry = managerButton(kRetryGlyph, t.conflicts_retry(), QStringLiteral("conflictManagerRetry"), box);
        connect(retry, &QPushButton::clicked, this,
                [this] { runDetachedTask(loadConflicts(), QStringLiteral("[Conflicts] loading the conflicts again")); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return box;
    }
    if (m_state.unresolvedRecords.isEmpty() && m_state.resolvedRecords.isEmpty()) {
        column->addStretch(1);
        column->addWidget(conflict_widgets::glyphLabel(kInfoNoticeGlyph, 40, scheme.primary, box), 0, Qt::AlignHCenter);
        auto *text = conflict_widgets::textLabel(t.conflicts_none(), 16, scheme.onSurface, box, QFont::Medium);
        text->setObjectName(QStringLiteral("conflictManagerEmpty"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        return box;
    }
    // Notices are drawn on the list screen alone. One set earlier stays in m_state while the
    // spinner or the error is shown and reappears with the list.
    if (QWidget *notice = buildNotice(scheme, box))
        column->addWidget(notice);
    auto *scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("conflictManagerList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(0, 0, 8, 0);
    items->setSpacing(18);
    // Reached with no open conflicts only when resolved ones exist, since the fully empty case has
    // returned above. The row says all is clear and the resolved section follows below it.
    if (m_state.unresolvedRecords.isEmpty())
        items->addWidget(buildAllClearRow(scheme, list));
    // A single open record with a known source switches the source texts on for all open ones.
    // Those without a source then read "unknown", which sets them apart from the rest; when none
    // has a source, the texts are left out.
    bool sources = false;
    for (const sync::ConflictRecord &r : std::as_const(m_state.unresolvedRecords))
        sources = sources || r.backendLabel || r.endpointFp;
    for (const sync::ConflictRecord &r : std::as_const(m_state.unresolvedRecords))
        items->addWidget(buildConflictItem(scheme, r, sources, list));
    if (!m_state.resolvedRecords.isEmpty())
        items->addWidget(buildResolvedSection(scheme, list));
    items->addStretch(1);
    scroll->setWidget(list);
    m_scroll = scroll;
    column->addWidget(scroll, 1);
    return box;
}

// Returns null when there is no notice, and the caller must test for that before adding it to a
// layout.
QWidget *ConflictManagerDialog::buildNotice(const ColorScheme &scheme, QWidget *parent) {
    if (!m_state.notice)
        return nullptr;
    const QColor tone = m_state.noticeIsError ? scheme.error : scheme.primary;
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("conflictManagerNotice"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setProperty("isError", m_state.noticeIsError);
    bar->setStyleSheet(QStringLiteral("#conflictManagerNotice { background: %1; border-radius: 8px; }")
                           .arg(cssColor(colorWithOpacity(tone, 0.1))));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);
    row->addWidget(conflict_widgets::glyphLabel(m_state.noticeIsError ? kErrorNoticeGlyph : kInfoNoticeGlyph, 16, tone, bar));
    auto *text = conflict_widgets::textLabel(*m_state.notice, 12, scheme.onSurface, bar);
    text->setObjectName(QStringLiteral("conflictManagerNoticeText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("conflictManagerNoticeClose"));
    close->setFont(MaterialIcons::font(14));
    close->setText(MaterialIcons::text(kCloseGlyph));
    close->setAutoRaise(true);
    // Clearing the state and rebuilding is what removes the bar; the widget itself is never hidden
    // directly.
    connect(close, &QToolButton::clicked, this, [this] {
        m_state.notice.reset();
        rebuild();
    });
    row->addWidget(close);
    return bar;
}

QWidget *ConflictManagerDialog::buildAllClearRow(const ColorScheme &scheme, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("conflictManagerAllClear"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 24, 0, 24);
    column->addWidget(conflict_widgets::glyphLabel(kInfoNoticeGlyph, 32, scheme.primary, row), 0, Qt::AlignHCenter);
    auto *text = conflict_widgets::textLabel(S::current().conflicts_none(), 14, scheme.onSurface, row);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    return row;
}

// Draws one open conflict: a header that selects it, the time and source, the reason it was not
// merged if there is one, the two versions, and the actions. The record is a reference into
// m_state and is valid only during this call, so handlers must capture copies.
QWidget *ConflictManagerDialog::buildConflictItem(const ColorScheme &scheme, const sync::ConflictRecord &record,
                                                  bool sources, QWidget *parent) {
    const auto &t = S::current();
    const bool selected = m_state.selectedPaths.contains(record.conflictPath);
    const bool focused = isFocused(record);
    auto *item = new QWidget(parent);
    item->setObjectName(QStringLiteral("conflictItem"));
    item->setProperty("conflictPath", record.conflictPath);
    item->setAttribute(Qt::WA_StyledBackground, true);
    // A colour scheme may leave onPrimaryContainer unset, and an invalid colour would spoil the
    // border rule, so onPrimary stands in for it.
    const QColor focusBorder = colorWithOpacity(scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary, 0.6);
    item->setStyleSheet(QStringLiteral("#conflictItem { background: %1; border: %2; border-radius: 10px; }")
                            .arg(selected ? cssColor(SidebarTokens::selectedFill(scheme)) : QStringLiteral("transparent"),
                                 focused ? QStringLiteral("1.5px solid ") + cssColor(focusBorder)
                                         : QStringLiteral("1px solid ") + cssColor(colorWithOpacity(scheme.outline, 0.3))));
    // The reveal timer scrolls to this widget. buildResolvedRow() also looks at it and leaves the
    // mark here if it is already set.
    if (focused)
        m_focused = item;
    auto *column = new QVBoxLayout(item);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);

    const QString path = record.conflictPath;
    // Captures the path by value because the rebuild at its end replaces this item. The full
    // rebuild is needed since a tick also changes the item's background and the bulk buttons at
    // the bottom.
    const auto toggle = [this, path](bool on) {
        if (on)
            m_state.selectedPaths.insert(path);
        else
            m_state.selectedPaths.remove(path);
        rebuild();
    };
    // A click on the header flips the state the item was built with. That value cannot go stale,
    // because each toggle rebuilds the item with a new one.
    auto *header = new TapFrame([toggle, selected] { toggle(!selected); }, item);
    header->setObjectName(QStringLiteral("conflictItemHeader"));
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *check = new QCheckBox(header);
    check->setObjectName(QStringLiteral("conflictItemCheck"));
    // Set before the signal is connected. The other way round, building a selected item would emit
    // toggled and start a rebuild in the middle of the current one.
    check->setChecked(selected);
    connect(check, &QCheckBox::toggled, this, [toggle](bool on) { toggle(on); });
    h->addWidget(check);
    h->addWidget(conflict_widgets::glyphLabel(managerKindGlyph(sync::conflictKindOf(record.originalPath)), 18, scheme.primary, header));
    auto *label = conflict_widgets::textLabel(conflictLabel(record), 14, scheme.onSurface, header, QFont::Bold);
    label->setObjectName(QStringLiteral("conflictItemLabel"));
    h->addWidget(label, 1);
    column->addWidget(header);

    QString sub = conflict_manager::formatTimestamp(record.timestamp);
    if (sources)
        sub += QStringLiteral("  ·  ") + t.conflicts_source(conflict_manager::sourceLabel(record));
    auto *subLine = conflict_widgets::textLabel(sub, 11, colorWithOpacity(scheme.onSurface, 0.55), item);
    subLine->setObjectName(QStringLiteral("conflictItemSubLine"));
    column->addWidget(subLine);

    if (record.mergeDeclineReason) {
        auto *decline = new QWidget(item);
        decline->setObjectName(QStringLiteral("conflictItemMergeDecline"));
        decline->setAttribute(Qt::WA_StyledBackground, true);
        decline->setStyleSheet(QStringLiteral("#conflictItemMergeDecline { background: %1; border-radius: 6px; }")
                                   .arg(cssColor(colorWithOpacity(scheme.onSurface, 0.05))));
        auto *row = new QHBoxLayout(decline);
        row->setContentsMargins(8, 4, 8, 4);
        row->addWidget(conflict_widgets::glyphLabel(kMergeDeclineGlyph, 14, scheme.onSurfaceVariant, decline));
        auto *text = conflict_widgets::textLabel(t.conflicts_not_auto_merged(sync::blockMergeDeclineLabel(*record.mergeDeclineReason)), 12,
                                 scheme.onSurfaceVariant, decline);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(decline);
    }

    auto *inUse = new QHBoxLayout;
    inUse->setSpacing(0);
    inUse->addWidget(conflict_widgets::textLabel(t.conflicts_currently_in_use(), 12, scheme.onSurface, item));
    inUse->addWidget(conflict_widgets::textLabel(t.conflicts_other_device(), 12, scheme.onSurface, item, QFont::Bold));
    inUse->addStretch(1);
    column->addLayout(inUse);

    QWidget *current = buildVersionCard(scheme, record, true, sources, item);
    QWidget *copy = buildVersionCard(scheme, record, false, sources, item);
    // The cards stand side by side when there is room for both.
    const bool sideBySide = !narrow();
    // The two layout classes are different pointer types, and the conditional needs a common one.
    // Casting one side to QBoxLayout lets the other convert to it.
    QBoxLayout *cards = sideBySide ? static_cast<QBoxLayout *>(new QHBoxLayout) : new QVBoxLayout;
    cards->setSpacing(8);
    cards->addWidget(current, 1);
    cards->addWidget(copy, 1);
    column->addLayout(cards);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The click handlers keep this copy, because a reload replaces the list that the record
    // reference points into.
    const sync::ConflictRecord copyOfRecord = record;
    // Only notes can be compared line by line; openCompare() has the same test. Other kinds get a
    // short hint in the place of the button.
    if (sync::conflictKindOf(record.originalPath) == sync::ConflictKind::note) {
        auto *compare = managerButton(kCompareButtonGlyph, t.conflicts_compare_lines(), QStringLiteral("conflictItemCompare"), item,
                                      scheme.primary);
        compare->setFlat(true);
        compare->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 6px; }").arg(cssColor(scheme.primary)));
        connect(compare, &QPushButton::clicked, this, [this, copyOfRecord] {
            runDetachedTask(openCompare(copyOfRecord), QStringLiteral("[Conflicts] opening the compare dialog"));
        });
        actions->addWidget(compare);
    } else {
        auto *hint = conflict_widgets::textLabel(t.conflicts_compare_notes_only(), 11, colorWithOpacity(scheme.onSurface, 0.5), item);
        hint->setObjectName(QStringLiteral("conflictItemCompareHint"));
        hint->setWordWrap(true);
        hint->setMaximumWidth(320);
        actions->addWidget(hint);
    }
    actions->addStretch(1);
    auto *keep = managerButton(0, t.conflicts_keep_current(), QStringLiteral("conflictItemKeepCurrent"), item);
    keep->setStyleSheet(managerFilledStyle(scheme.primary, scheme.onPrimary));
    connect(keep, &QPushButton::clicked, this, [this, copyOfRecord] {
        runDetachedTask(keepCurrent(copyOfRecord), QStringLiteral("[Conflicts] keeping the current content"));
    });
    actions->addWidget(keep);
    column->addLayout(actions);
    return item;
}

// Draws one side of a conflict. With current true it is the file in use, titled as the other
// device's version; with false it is the conflict copy, titled as this device's. The object name
// differs with the side, and the names of the title and details labels are derived from it.
QWidget *ConflictManagerDialog::buildVersionCard(const ColorScheme &scheme, const sync::ConflictRecord &record, bool current,
                                                 bool sources, QWidget *parent) {
    const auto &t = S::current();
    const QString name = current ? QStringLiteral("conflictCurrentCard") : QStringLiteral("conflictCopyCard");
    auto *card = new QWidget(parent);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // outlineVariant is optional in the scheme, so the plain outline colour is used when it is
    // missing.
    const QColor border = current ? scheme.primary : scheme.outlineVariant.value_or(scheme.outline);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                            .arg(name, current ? cssColor(colorWithOpacity(scheme.primary, 0.06)) : QStringLiteral("transparent"),
                                 cssColor(current ? colorWithOpacity(border, 0.5) : border)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(conflict_widgets::glyphLabel(current ? kCurrentCardGlyph : kCopyCardGlyph, 14, current ? scheme.primary : scheme.onSurfaceVariant, card));
    QString title = current ? t.conflicts_other_device() : t.conflicts_this_device();
    if (current && sources)
        title += QStringLiteral("  ·  ") + conflict_manager::sourceLabel(record);
    auto *titleText = conflict_widgets::textLabel(title, 12, scheme.onSurface, card, QFont::Bold);
    titleText->setObjectName(name + QStringLiteral("Title"));
    titleRow->addWidget(titleText, 1);
    column->addLayout(titleRow);

    const auto found = m_state.stats.constFind(record.conflictPath);
    // Two cases end in "file not found": no entry for this conflict in the stats, and an entry
    // whose file had no stat when the records were loaded. The values date from that load and are
    // not read again on a rebuild.
    const std::optional<ConflictFileStat> stat =
        found == m_state.stats.constEnd() ? std::nullopt : (current ? found->currentStat : found->copyStat);
    const QString details = stat ? conflict_manager::formatTimestamp(stat->modified.toMSecsSinceEpoch()) + QStringLiteral("  ·  ") +
                                       conflict_manager::formatSize(stat->size)
                                 : t.conflicts_file_not_found();
    auto *detailLine = conflict_widgets::textLabel(details, 11, colorWithOpacity(scheme.onSurface, 0.6), card);
    detailLine->setObjectName(name + QStringLiteral("Details"));
    column->addWidget(detailLine);
    if (current) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(conflict_widgets::glyphLabel(kInUseGlyph, 10, scheme.primary, card));
        row->addWidget(conflict_widgets::textLabel(t.conflicts_in_use_now(), 11, scheme.primary, card));
        row->addStretch(1);
        column->addLayout(row);
    } else {
        // Only the copy's card offers the switch, as the other card already shows the content in
        // use.
        auto *use = managerButton(0, t.conflicts_switch_to_this(), QStringLiteral("conflictCopySwitch"), card);
        use->setStyleSheet(managerOutlinedStyle(scheme.primary, scheme.outline));
        const sync::ConflictRecord copyOfRecord = record;
        connect(use, &QPushButton::clicked, this, [this, copyOfRecord] {
            runDetachedTask(switchToThisDevice(copyOfRecord), QStringLiteral("[Conflicts] switching to this device's version"));
        });
        column->addWidget(use, 0, Qt::AlignLeft);
    }
    return card;
}

// Draws the collapsible list of settled conflicts. The header carries the full number of resolved
// records, even when fewer rows are shown beneath it.
QWidget *ConflictManagerDialog::buildResolvedSection(const ColorScheme &scheme, QWidget *parent) {
    const auto &t = S::current();
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("conflictResolvedSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *header = new TapFrame(
        [this] {
            m_state.showResolved = !m_state.showResolved;
            rebuild();
        },
        section);
    header->setObjectName(QStringLiteral("conflictResolvedHeader"));
    header->setFixedHeight(44);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(conflict_widgets::glyphLabel(m_state.showResolved ? kOpenGlyph : kClosedGlyph, 18, scheme.onSurfaceVariant, header));
    auto *label = conflict_widgets::textLabel(t.conflicts_resolved_header(int(m_state.resolvedRecords.size())), 13, scheme.onSurface, header,
                              QFont::Medium);
    label->setObjectName(QStringLiteral("conflictResolvedHeaderText"));
    h->addWidget(label, 1);
    column->addWidget(header);
    // While the section is closed its rows are not created at all, so a focused resolved conflict
    // has no widget until showResolved is set.
    if (!m_state.showResolved)
        return section;
    // At most kResolvedShown rows are drawn, and these are the newest because of the sort in
    // loadConflicts(). The line after the loop appears only if rows were really left out; with
    // exactly kResolvedShown records it is absent.
    const int shown = std::min<int>(int(m_state.resolvedRecords.size()), conflict_manager::kResolvedShown);
    for (int i = 0; i < shown; ++i)
        column->addWidget(buildResolvedRow(scheme, m_state.resolvedRecords.at(i), section));
    if (m_state.resolvedRecords.size() > conflict_manager::kResolvedShown) {
        auto *more = conflict_widgets::textLabel(t.conflicts_showing_recent(), 11, colorWithOpacity(scheme.onSurface, 0.5), section);
        more->setObjectName(QStringLiteral("conflictResolvedMore"));
        column->addWidget(more);
    }
    return section;
}

QWidget *ConflictManagerDialog::buildResolvedRow(const ColorScheme &scheme, const sync::ConflictRecord &record, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("conflictResolvedRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    // Open conflicts are built before this section, so a path found in both lists keeps its mark
    // on the open item. Among several resolved rows with the same path only the first, the newest,
    // is marked.
    const bool focused = isFocused(record) && !m_focused;
    if (focused) {
        m_focused = row;
        row->setStyleSheet(QStringLiteral("#conflictResolvedRow { border: 1.5px solid %1; border-radius: 8px; }")
                               .arg(cssColor(colorWithOpacity(scheme.primary, 0.6))));
    }
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(24, 4, 8, 4);
    h->setSpacing(8);
    h->addWidget(conflict_widgets::glyphLabel(managerKindGlyph(sync::conflictKindOf(record.originalPath)), 14, scheme.onSurfaceVariant, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *label = conflict_widgets::textLabel(conflictLabel(record), 13, scheme.onSurface, row);
    label->setObjectName(QStringLiteral("conflictResolvedRowLabel"));
    texts->addWidget(label);
    // The time shown is resolvedAt or, failing that, the record's timestamp. It is the same
    // fallback the sort uses, so the times run downwards in the order of the rows.
    texts->addWidget(conflict_widgets::textLabel(sync::conflictResolutionLabel(record.resolution.value_or(QString())) + QStringLiteral("  ·  ") +
                                     conflict_manager::formatTimestamp(record.resolvedAt.value_or(record.timestamp)),
                                 11, colorWithOpacity(scheme.onSurface, 0.55), row));
    h->addLayout(texts, 1);
    return row;
}

// Builds the buttons for the whole selection and returns them for the caller to place in its row.
// rebuild() calls it only while there are open conflicts.
QList<QWidget *> ConflictManagerDialog::buildBulkActions(const ColorScheme &scheme, QWidget *parent) {
    const auto &t = S::current();
    QList<QWidget *> out;
    const qsizetype open = m_state.unresolvedRecords.size();
    const bool all = open > 0 && m_state.selectedPaths.size() == open;
    auto *select = managerButton(all ? kClearSelectionGlyph : kSelectAllGlyph, all ? t.conflicts_clear_selection() : t.conflicts_select_all(),
                                 QStringLiteral("conflictManagerSelectAll"), parent);
    select->setFlat(true);
    // The choice between selecting and clearing is fixed when the button is built, to match its
    // label. The selection is emptied in both cases and filled again only for selecting: with
    // three open and one ticked, a click ticks all three, and the rebuilt button then offers to
    // clear them.
    connect(select, &QPushButton::clicked, this, [this, all] {
        m_state.selectedPaths.clear();
        if (!all)
            for (const sync::ConflictRecord &r : std::as_const(m_state.unresolvedRecords))
                m_state.selectedPaths.insert(r.conflictPath);
        rebuild();
    });
    out << select;
    // The discard button exists only while something is ticked, and its label carries the number
    // of ticked conflicts.
    if (!m_state.selectedPaths.isEmpty()) {
        auto *discard = managerButton(kDiscardGlyph, t.conflicts_discard_copies(int(m_state.selectedPaths.size())),
                                      QStringLiteral("conflictManagerDiscard"), parent, scheme.onError);
        discard->setStyleSheet(managerFilledStyle(scheme.error, scheme.onError));
        connect(discard, &QPushButton::clicked, this,
                [this] { runDetachedTask(bulkDiscardCopies(), QStringLiteral("[Conflicts] discarding the selected copies")); });
        out << discard;
    }
    return out;
}

// Opens the manager as a movable dialog; the task finishes when that dialog is done. Its result is
// ignored, since changes are reported through onChanged while it is still open.
QCoro::Task<void> showConflictManagerDialog(QWidget *context, std::function<void()> onChanged, ConflictVaultAccess access,
                                            std::optional<QString> focusConflictPath) {
    // Captures its arguments by value, because the builder is handed on to showMovableDialog() and
    // should not depend on references into this call.
    const DialogBuilder builder = [access, onChanged, focusConflictPath](QWidget *parent) -> QWidget * {
        auto *dialog = new ConflictManagerDialog(access, onChanged, focusConflictPath, parent);
        // The dialog is also the context object of the connection, so the connection ends with it
        // and the captured pointer is not used after its deletion.
        QObject::connect(dialog, &ConflictManagerDialog::closeRequested, dialog, [dialog] { DialogRoute::pop(dialog); });
        return dialog;
    };
    MovableDialogOptions options;
    options.workbench = true;
    QCoro::Task<std::optional<QVariant>> showing = showMovableDialog(context, builder, options);
    (void)co_await std::move(showing);
}

} // namespace zd
