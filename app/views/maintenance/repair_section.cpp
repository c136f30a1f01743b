/*
 * Builds the repair section of the panel and runs the actions behind its tiles. install registers
 * a builder with the panel; a click then starts a coroutine that may ask for confirmation, runs a
 * callback from the inputs, and leaves its result in the shared panel state through setFeedback. A
 * note scan goes further: its report opens a dialog, which can lead to a second confirmation and
 * the move to trash. The section or the panel may go away during any wait, so the coroutines test
 * both again before touching members.
 */
#include "views/maintenance/repair_section.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/data_section.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

using maintenance::glyph;
using maintenance::textLabel;

namespace {

constexpr char32_t kRsRebuild = 0xE863;     // autorenew
constexpr char32_t kRsRegistry = 0xE889;    // history
constexpr char32_t kRsIntegrity = 0xE8E8;   // verified user
constexpr char32_t kRsSyncReset = 0xE627;   // sync
constexpr char32_t kRsUnopenable = 0xE897;  // lock
constexpr char32_t kRsRestore = 0xE929;     // settings backup restore
constexpr char32_t kRsChevron = 0xE5CC;
constexpr char32_t kRsWarning = 0xE002;
constexpr char32_t kRsCheck = 0xE86C;
constexpr char32_t kRsError = 0xE000;
constexpr char32_t kRsBroken = 0xE14B;      // block
constexpr char32_t kRsInfo = 0xE88E;
constexpr char32_t kRsBuild = 0xE869;
// Fixed colours, the same in light and dark schemes: orange fills the buttons that move notes, the
// two greys mark scan rows that are not problems.
const QColor kRsOrange(0xFB, 0x8C, 0x00);
const QColor kRsBlueGrey(0x60, 0x7D, 0x8B);
const QColor kRsGrey(0x9E, 0x9E, 0x9E);

// The text colour is computed from the fill, so a caller can pass a scheme colour or a fixed one
// without choosing an ink for it.
QPushButton *rsFilledButton(const QString &text, const QColor &fill, QWidget *parent, const char *name) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; padding: 8px 16px; }")
                              .arg(cssColor(fill), cssColor(getHighContrastInkColor(fill))));
    return button;
}

QLabel *rsHeading(const QString &text, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// The outer box of the dialogs in this section. A plain child widget paints no background by
// itself, hence the auto fill with the window colour. Equal minimum and maximum widths fix the
// width, as the scan report does with 420 and 420.
QWidget *rsDialogBox(QWidget *parent, const char *name, int minWidth, int maxWidth) {
    auto *box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Window);
    box->setMinimumWidth(minWidth);
    box->setMaximumWidth(maxWidth);
    return box;
}

} // namespace

namespace repair_section {

QString progressText(int done, int total) { return S::current().rsec_checking(done, total); }

// A set error wins over the count: with an error the line is an error and the count is not shown,
// without one a count of 12 gives a success line for 12, and a count of 0 is still a success.
InlineFeedback indexRepairFeedback(const RepairIndexReport &report) {
    if (report.error)
        return {true, S::current().msg_operation_failed(*report.error)};
    return {false, S::current().rsec_index_rebuilt(report.count)};
}

InlineFeedback registryRecoveryFeedback(const RepairIndexReport &report) {
    if (!report.error)
        return {false, S::current().rsec_registry_recovered(report.count)};
    // This error value is a marker and not text for the user, so it must be caught before the
    // general message below, which would print the marker itself.
    if (*report.error == QLatin1String(RepairIndexReport::kNoValidSnapshot))
        return {true, S::current().rsec_no_valid_snapshot()};
    return {true, S::current().msg_operation_failed(*report.error)};
}

// Success needs every problem handled. With 5 notes moved and 0 unhandled the line is a success
// naming 5; with 3 moved and 2 unhandled it is an error naming both numbers, so a partial move is
// not mistaken for a full one.
InlineFeedback quarantineFeedback(const RepairNoteReport &report) {
    const int unhandled = report.unhandledProblemCount();
    if (unhandled == 0)
        return {false, S::current().rsec_moved_to_trash(report.quarantinedCount)};
    return {true, S::current().repair_trash_partial(report.quarantinedCount, unhandled)};
}

} // namespace repair_section

// The state becomes the QObject parent and deletes the section with itself, which is why m_state
// can be held as a reference. The inputs are taken once here and are separate from the panel's own
// inputs.
RepairSection::RepairSection(MaintenanceCenterPanelState &state, RepairSectionInputs inputs)
    : QObject(&state), m_state(state), m_inputs(std::move(inputs)) {}

RepairSection *RepairSection::install(MaintenanceCenterPanel &panel, RepairSectionInputs inputs) {
    auto *section = new RepairSection(panel.state(), std::move(inputs));
    // The panel keeps the builder for as long as it likes, so the builder holds a guarded pointer
    // and yields no widget once the section is deleted. The returned pointer is owned by the
    // panel's state, not by the caller.
    QPointer<RepairSection> guard(section);
    panel.setSectionBuilder(VaultSection::repair, [guard](MaintenanceCenterPanelState &, QWidget *parent) -> QWidget * {
        if (!guard)
            return nullptr;
        // The scheme is read from the parent on each build, so a rebuild after a palette change
        // picks up the new colours.
        return guard->buildRepairContent(maintenance::schemeFor(parent), parent);
    });
    return section;
}

// Tells whether the state has been disposed, not whether the widget is visible on screen.
bool RepairSection::panelShown() const { return !m_state.disposed(); }

void RepairSection::setFeedback(InlineFeedback feedback) {
    if (!panelShown())
        return;
    // Store first, then notify: the redraw that notify asks for reads repairFeedback in
    // buildRepairContent. After dispose the result is dropped by the test above.
    m_state.repairFeedback = std::move(feedback);
    m_state.notify();
}

QWidget *RepairSection::buildRepairContent(const ColorScheme &scheme, QWidget *parent) {
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("repairSection"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(MaintenanceCenterPanel::buildSectionTitle(vaultSectionLabel(VaultSection::repair), content));
    column->addWidget(MaintenanceCenterPanel::buildSubsectionHeader(vaultSectionLabel(VaultSection::repair), scheme, content));
    // The click handlers can fire or finish after the section or this content widget is gone, so
    // they hold guarded pointers to both and not raw ones.
    QPointer<RepairSection> self(this);
    QPointer<QWidget> where(content);
    // Makes one tile whose click starts the given coroutine. The lambda borrows locals by
    // reference and may only be called inside this method, while the inner click handler captures
    // by value because it outlives the method. It keeps `name` as a bare pointer, so callers must
    // pass string literals.
    const auto tile = [&](char32_t icon, const QString &title, const QString &subtitle, const char *name,
                          std::function<QCoro::Task<void>(RepairSection *, QWidget *)> action) {
        QWidget *t = MaintenanceCenterPanel::buildActionTile(
            icon, title, subtitle,
            [self, where, action, name] {
                // A click handler cannot await, so the task is run detached, with the tile's name
                // as its log label. The dialogs' window is looked up at the click, and is null if
                // the content has been deleted.
                if (self)
                    runDetachedTask(action(self.data(), where ? where->window() : nullptr),
                                    QStringLiteral("[VaultCenter] ") + QString::fromLatin1(name));
            },
            glyph(kRsChevron, 20, scheme.onSurfaceVariant, content), content);
        t->setObjectName(QString::fromLatin1(name));
        column->addWidget(t);
    };
    tile(kRsRebuild, S::current().rsec_rebuild_index(), S::current().rsec_rebuild_index_desc(), "repairRebuildIndex",
         [](RepairSection *s, QWidget *w) { return s->doRepairIndex(w); });
    tile(kRsRegistry, S::current().rsec_recover_registry(), S::current().rsec_recover_registry_desc(), "repairRecoverRegistry",
         [](RepairSection *s, QWidget *w) { return s->doRecoverRegistry(w); });
    tile(kRsIntegrity, S::current().rsec_check_integrity(), S::current().rsec_check_integrity_desc(), "repairCheckIntegrity",
         [](RepairSection *s, QWidget *w) { return s->doScanNotes(w); });
    tile(kRsSyncReset, S::current().rsec_rebuild_sync(), S::current().rsec_rebuild_sync_desc(), "repairRebuildSync",
         [](RepairSection *s, QWidget *) -> QCoro::Task<void> {
             // The copy of the callback lives in the coroutine's frame, so the callable stays
             // alive while its task is suspended, even if the section and its inputs are deleted.
             // An empty callback ends the task at once. The lambda captures nothing, since
             // captures would not be kept in the frame.
             if (const auto run = s->m_inputs.onRebuildSyncState) {
                 QCoro::Task<void> running = run();
                 co_await std::move(running);
             }
         });
    tile(kRsUnopenable, S::current().rsec_check_unopenable(), S::current().rsec_check_unopenable_desc(), "repairCheckUnopenable",
         [](RepairSection *s, QWidget *) -> QCoro::Task<void> {
             if (const auto run = s->m_inputs.onCheckUnopenableEntries) {
                 QCoro::Task<void> running = run();
                 co_await std::move(running);
             }
         });
    column->addSpacing(24);
    column->addWidget(MaintenanceCenterPanel::buildSubsectionHeader(S::current().rsec_restore_backup(), scheme, content));
    // Copied when the content is built, so this button works without the section itself. An empty
    // callback leaves the button visible but its click does nothing.
    std::function<QCoro::Task<void>(QWidget *)> restore = m_inputs.onRestoreBackup;
    QPushButton *select = MaintenanceCenterPanel::buildCompactButton(
        kRsRestore, S::current().rsec_select_backup_file(),
        [restore, where] {
            if (restore)
                runDetachedTask(restore(where ? where->window() : nullptr), QStringLiteral("[VaultCenter] restore a backup"));
        },
        true, content);
    select->setObjectName(QStringLiteral("repairSelectBackup"));
    auto *row = new QHBoxLayout;
    row->addWidget(select);
    row->addStretch(1);
    column->addLayout(row);
    // The feedback line appears only when the builder returns a widget; a null result adds neither
    // the line nor the gap above it.
    if (QWidget *feedback = MaintenanceCenterPanel::buildInlineFeedback(m_state.repairFeedback, scheme, content)) {
        feedback->setObjectName(QStringLiteral("repairFeedback"));
        column->addSpacing(12);
        column->addWidget(feedback);
    }
    column->addStretch(1);
    return content;
}

// Asks a yes or no question and resumes once the dialog is closed. The strings are taken by value
// because the coroutine and the dialog builder use them beyond the caller's expression.
QCoro::Task<bool> RepairSection::confirmRepairAction(QWidget *context, QString body, QString title) {
    DialogBuilder builder = [body, title](QWidget *parent) -> QWidget * {
        QWidget *box = rsDialogBox(parent, "repairConfirm", 280, 560);
        const ColorScheme scheme = maintenance::schemeFor(parent);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);
        column->addWidget(glyph(kRsBuild, 36, scheme.primary, box), 0, Qt::AlignHCenter);
        column->addWidget(rsHeading(title, box, "repairConfirmTitle"));
        auto *scroll = new QScrollArea(box);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // setWidget hands the label to the scroll area, so a long explanation scrolls while the
        // title and the buttons stay in view.
        scroll->setWidget(textLabel(body, scroll, "repairConfirmBody"));
        column->addWidget(scroll, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(S::current().rsec_cancel(), box);
        cancel->setObjectName(QStringLiteral("repairConfirmCancel"));
        cancel->setFlat(true);
        auto *go = rsFilledButton(S::current().rsec_continue(), scheme.primary, box, "repairConfirmContinue");
        buttons->addWidget(cancel);
        buttons->addWidget(go);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
        QObject::connect(go, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
        return box;
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    QCoro::Task<std::optional<QVariant>> asking = showFixedDialog(context, builder, options);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // No answer at all, such as a dialog closed without a button, counts as a refusal; only an
    // explicit true lets the repair start.
    co_return answer && answer->toBool();
}

// Shows a progress dialog while the operation runs and returns its report, or nothing if it was
// empty, cancelled or failed. A failure has already been shown by then, so callers need only
// handle a report. The body stands in this source file, so other files cannot instantiate it for
// new report types.
template <typename Report>
QCoro::Task<std::optional<Report>> RepairSection::runWithProgress(QWidget *context,
                                                                  std::function<QCoro::Task<Report>(RepairProgress)> operation) {
    // Both are shared because the builder, the close callback and the progress function each need
    // them, and the operation may keep its progress function longer than this coroutine lives. The
    // label does not exist until the builder runs, so the inner pointer starts out null.
    auto line = std::make_shared<QPointer<QLabel>>();
    auto closed = std::make_shared<bool>(false);
    DialogBuilder builder = [line](QWidget *parent) -> QWidget * {
        QWidget *box = rsDialogBox(parent, "repairProgress", 280, 420);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(24, 20, 24, 20);
        row->setSpacing(16);
        auto *spinner = new QProgressBar(box);
        // An empty range of 0 to 0 makes QProgressBar show a busy animation; the actual counts go
        // into the text beside it.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(60);
        row->addWidget(spinner);
        QLabel *text = textLabel(S::current().rsec_rebuilding_index(), box, "repairProgressText");
        row->addWidget(text, 1);
        *line = text;
        return box;
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    QPointer<DialogRoute> route = openFixedDialog(context, builder, options, [closed](std::optional<QVariant>) { *closed = true; });
    RepairProgress progress = [line, closed](int done, int total) {
        // Reports that come before the label exists or after the dialog has closed are ignored. A
        // call with 30 and 120 puts those two numbers into the line.
        if (!*closed && *line)
            (*line)->setText(repair_section::progressText(done, total));
    };
    QPointer<RepairSection> self(this);
    std::optional<Report> result;
    QString failure;
    if (operation) {
        // The call itself stands inside the try as well as the wait, so an exception thrown before
        // the task is even returned is handled in the same way.
        try {
            QCoro::Task<Report> running = operation(progress);
            result = co_await std::move(running);
        } catch (const OperationCancelled &) {
            // The user stopped it (a backup that failed first): nothing to report.
        } catch (const std::exception &e) {
            failure = errorMessage(e);
            qWarning().noquote() << QStringLiteral("[VaultCenter] repair operation failed: ") + failure;
        }
    }
    // Closed on success, cancellation and failure alike, and before any feedback is set. Both
    // tests are needed: the route may be deleted, or may have reported its closing already.
    if (route && !*closed)
        route->close(std::nullopt);
    // A failure is told, not swallowed: the line says what went wrong.
    if (!failure.isNull() && self)
        setFeedback({true, S::current().msg_operation_failed(failure)});
    co_return result;
}

// Runs in three steps: confirmation, the operation under the progress dialog, then the result
// line. A refusal ends it with the previous feedback untouched.
QCoro::Task<void> RepairSection::doRepairIndex(QWidget *context) {
    QPointer<RepairSection> self(this);
    QCoro::Task<bool> asking = confirmRepairAction(context, S::current().rsec_rebuild_index_confirm(), S::current().rsec_rebuild_index());
    if (!co_await std::move(asking) || !self || !panelShown())
        co_return;
    QCoro::Task<std::optional<RepairIndexReport>> running = runWithProgress<RepairIndexReport>(context, m_inputs.onRepairIndex);
    const std::optional<RepairIndexReport> report = co_await std::move(running);
    // An empty report needs no branch here, because runWithProgress has either shown the failure
    // or had nothing to report. The section is tested again since the operation may have outlived
    // it.
    if (report && self)
        setFeedback(repair_section::indexRepairFeedback(*report));
}

QCoro::Task<void> RepairSection::doRecoverRegistry(QWidget *context) {
    QPointer<RepairSection> self(this);
    QCoro::Task<bool> asking =
        confirmRepairAction(context, S::current().rsec_recover_registry_confirm(), S::current().rsec_recover_registry());
    // The order matters: the answer comes first, then self, and only then panelShown, which reads
    // a member and must not run on a deleted section.
    if (!co_await std::move(asking) || !self || !panelShown())
        co_return;
    QCoro::Task<std::optional<RepairIndexReport>> running = runWithProgress<RepairIndexReport>(context, m_inputs.onRecoverRegistry);
    const std::optional<RepairIndexReport> report = co_await std::move(running);
    if (report && self)
        setFeedback(repair_section::registryRecoveryFeedback(*report));
}

// The scan starts without a confirmation. It sets no feedback line for a finished report, since
// the dialog shows the outcome; a failure still gets its line from runWithProgress.
QCoro::Task<void> RepairSection::doScanNotes(QWidget *context) {
    QPointer<RepairSection> self(this);
    QCoro::Task<std::optional<RepairNoteReport>> running = runWithProgress<RepairNoteReport>(context, m_inputs.onScanNotes);
    const std::optional<RepairNoteReport> report = co_await std::move(running);
    if (!report || !self || !panelShown())
        co_return;
    QCoro::Task<void> showing = showScanReport(context, *report);
    co_await std::move(showing);
}

QWidget *RepairSection::scanStatRow(char32_t icon, const QColor &color, const QString &text, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("repairScanStat"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    line->addWidget(glyph(icon, 18, color, row));
    QLabel *label = textLabel(text, row, "repairScanStatText");
    line->addWidget(label, 1);
    return row;
}

// Shows the counts and problem notes, then goes on to doQuarantine if the user chooses the move.
// The builder holds its own copy of the report, which leaves the parameter free to be moved onward
// after the dialog.
QCoro::Task<void> RepairSection::showScanReport(QWidget *context, RepairNoteReport report) {
    QPointer<RepairSection> self(this);
    DialogBuilder builder = [report](QWidget *parent) -> QWidget * {
        QWidget *box = rsDialogBox(parent, "repairScanReport", 420, 420);
        const ColorScheme scheme = maintenance::schemeFor(parent);
        const QColor success = StatusColor::success(scheme, scheme.surface, 3.0);
        const QColor danger = StatusColor::danger(scheme, scheme.surface, 3.0);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(8);
        auto *titleRow = new QHBoxLayout;
        const bool problems = report.problemCount() > 0;
        titleRow->addWidget(glyph(problems ? kRsWarning : kRsCheck, 24, problems ? StatusColor::warning(scheme, scheme.surface, 3.0) : success, box));
        titleRow->addWidget(rsHeading(S::current().rsec_scan_complete(), box, "repairScanTitle"), 1);
        column->addLayout(titleRow);
        // Notes that are legacy, skipped or in need of a newer app do not hold back this line;
        // only invalid or unreadable ones do. Each group below gets a row only when its count is
        // above zero.
        if (report.invalidCount() == 0 && report.unreadableCount() == 0) {
            QLabel *all = textLabel(S::current().rsec_all_valid(), box, "repairAllValid");
            column->addWidget(all);
        }
        if (report.validCount() > 0)
            column->addWidget(scanStatRow(kRsCheck, success, S::current().rsec_valid_count(report.validCount()), box));
        if (report.legacyCount() > 0)
            column->addWidget(scanStatRow(kRsInfo, kRsBlueGrey, S::current().rsec_legacy_count(report.legacyCount()), box));
        if (report.skippedNpCount() > 0)
            column->addWidget(scanStatRow(kRsUnopenable, kRsGrey, S::current().rsec_skipped_np(report.skippedNpCount()), box));
        if (report.needsNewerAppCount() > 0)
            column->addWidget(scanStatRow(kRsInfo, kRsGrey, S::current().rsec_needs_newer(report.needsNewerAppCount()), box));
        if (problems) {
            column->addWidget(scanStatRow(kRsError, danger, S::current().rsec_found_problems(report.problemCount()), box));
            auto *scroll = new QScrollArea(box);
            scroll->setObjectName(QStringLiteral("repairProblemList"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            // Caps the list at 240 pixels, so many problem notes scroll inside it and do not push
            // the buttons off the dialog.
            scroll->setMaximumHeight(240);
            auto *list = new QWidget(scroll);
            auto *rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            for (const NoteCheckResult &r : report.results) {
                // The results hold every status, so the list filters them: of 40 valid, 2 invalid
                // and 1 unreadable results, 3 entries are shown.
                if (r.status != NoteCheckStatus::invalid && r.status != NoteCheckStatus::unreadable)
                    continue;
                auto *entry = new QWidget(list);
                entry->setObjectName(QStringLiteral("repairProblemEntry"));
                auto *grid = new QVBoxLayout(entry);
                grid->setContentsMargins(0, 2, 0, 2);
                grid->setSpacing(0);
                auto *top = new QHBoxLayout;
                top->addWidget(glyph(r.status == NoteCheckStatus::invalid ? kRsError : kRsBroken, 16, danger, entry));
                auto *name = new QLabel(entry);
                name->setObjectName(QStringLiteral("repairProblemTitle"));
                QFont f = name->font();
                f.setPixelSize(13);
                f.setWeight(QFont::DemiBold);
                name->setFont(f);
                // Elided only after the font is set, since the cut depends on its metrics. The box
                // is 420 wide, less 48 of margins and 18 for the glyph, which leaves 354; 340
                // keeps some of that for spacing. The tooltip carries the full title.
                name->setText(name->fontMetrics().elidedText(r.title, Qt::ElideRight, 340));
                name->setToolTip(r.title);
                top->addWidget(name, 1);
                grid->addLayout(top);
                if (!r.issues.isEmpty()) {
                    QLabel *issues = textLabel(r.issues.join(QStringLiteral("; ")), entry, "repairProblemIssues");
                    issues->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(cssColor(danger)));
                    issues->setContentsMargins(24, 0, 0, 0);
                    // Room for about two lines: a line spacing of 14 gives 30 pixels, and text
                    // beyond that is cut off.
                    issues->setMaximumHeight(issues->fontMetrics().lineSpacing() * 2 + 2);
                    grid->addWidget(issues);
                }
                rows->addWidget(entry);
            }
            scroll->setWidget(list);
            column->addWidget(scroll);
        }
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *close = new QPushButton(S::current().rsec_close(), box);
        close->setObjectName(QStringLiteral("repairScanClose"));
        buttons->addWidget(close);
        QObject::connect(close, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
        // The move button exists only when there are problems, so a report without any can only
        // answer false or nothing.
        if (problems) {
            QPushButton *move = rsFilledButton(S::current().rsec_move_problem_notes(), kRsOrange, box, "repairScanMove");
            buttons->addWidget(move);
            QObject::connect(move, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
        }
        column->addLayout(buttons);
        return box;
    };
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Closing the report in any way other than the move button ends here, as does a section or
    // panel that went away while the dialog was open.
    if (!answer || !answer->toBool() || !self || !panelShown())
        co_return;
    QCoro::Task<void> moving = doQuarantine(context, std::move(report));
    co_await std::move(moving);
}

// Asks once more, naming the number of notes, then hands the whole report to the callback and
// turns the report it returns into the feedback line.
QCoro::Task<void> RepairSection::doQuarantine(QWidget *context, RepairNoteReport report) {
    QPointer<RepairSection> self(this);
    // Read before the report is moved from below; the dialog needs just this number and so
    // captures no copy of the report.
    const int count = report.problemCount();
    DialogBuilder builder = [count](QWidget *parent) -> QWidget * {
        QWidget *box = rsDialogBox(parent, "repairQuarantineConfirm", 280, 480);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);
        column->addWidget(rsHeading(S::current().rsec_move_to_trash_title(), box, "repairQuarantineTitle"));
        column->addWidget(textLabel(S::current().rsec_move_to_trash_body(count), box, "repairQuarantineBody"));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(S::current().rsec_cancel(), box);
        cancel->setObjectName(QStringLiteral("repairQuarantineCancel"));
        QPushButton *move = rsFilledButton(S::current().rsec_move_problem_notes(), kRsOrange, box, "repairQuarantineMove");
        buttons->addWidget(cancel);
        buttons->addWidget(move);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
        QObject::connect(move, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
        return box;
    };
    QCoro::Task<std::optional<QVariant>> asking = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // An empty callback ends here too, after the question and without a feedback line. It is
    // tested last because m_inputs belongs to the section, which must first be known to exist.
    if (!answer || !answer->toBool() || !self || !panelShown() || !m_inputs.onQuarantineNotes)
        co_return;
    // A local copy keeps the callable alive through the wait, even if the section holding the
    // inputs is deleted meanwhile.
    const std::function<QCoro::Task<RepairNoteReport>(RepairNoteReport)> quarantine = m_inputs.onQuarantineNotes;
    QString failure;
    std::optional<RepairNoteReport> moved;
    try {
        // The report is given away here and must not be read afterwards; the result line uses the
        // returned one.
        QCoro::Task<RepairNoteReport> moving = quarantine(std::move(report));
        moved = co_await std::move(moving);
    } catch (const OperationCancelled &) {
        // A cancelled move leaves whatever feedback was there before.
        co_return;
    } catch (const std::exception &e) {
        failure = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[VaultCenter] moving problem notes failed: ") + failure;
    }
    if (!self || !panelShown())
        co_return;
    // Without a returned report an exception was caught above, so `failure` was set from it on
    // that path.
    if (moved)
        setFeedback(repair_section::quarantineFeedback(*moved));
    else
        setFeedback({true, S::current().msg_operation_failed(failure)});
}

} // namespace zd
