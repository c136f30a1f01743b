/*
 * Runs the migration of legacy notes from the settings dialog and shows its status, progress and
 * last report. The runner is a child of the dialog's state, so a run goes on when the page that
 * started it is replaced, and a new page finds it again through of(). The runner changes its
 * public fields and then emits changed(), on which the page deletes its migration block and builds
 * it anew from those fields. The service calls are coroutines, so after a wait the runner checks
 * that it still exists and that the dialog is still open before it touches its own members. The
 * report dialog works on its own copy of a report and never reads the runner.
 */
#include "views/settings/settings_extensions_section.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/settings/settings_vault_tools.h"
#include "views/settings/settings_views.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

// ---- the runner ---------------------------------------------------------------------------

SettingsMigrationRunner::SettingsMigrationRunner(SettingsDialogState &state) : QObject(&state), m_state(state) {
    setObjectName(QStringLiteral("settingsMigrationRunner"));
}

// Looks only among the state's direct children, so there is one runner for each dialog state,
// owned and destroyed by it. The status is read when the runner is made and again after a run that
// gave a report; coming back to the page only shows the stored one.
SettingsMigrationRunner &SettingsMigrationRunner::of(SettingsDialogState &state) {
    if (auto *existing = state.findChild<SettingsMigrationRunner *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    auto *runner = new SettingsMigrationRunner(state);
    // Started detached because this function cannot wait. The caller gets a runner whose
    // migrationStatus may still be empty, and changed() tells it when the answer is there.
    runDetachedTask(runner->refreshMigrationStatus(), QStringLiteral("[Migration] status"));
    return *runner;
}

// Empty both when the dialog has no vault tools and when the tools have no vault to offer. The
// callers turn either case into the same StateError.
std::optional<MigrationVault> SettingsMigrationRunner::vault() const {
    const SettingsVaultTools *tools = m_state.inputs().vaultTools();
    return tools ? tools->migrationVault() : std::nullopt;
}

QCoro::Task<void> SettingsMigrationRunner::refreshMigrationStatus() {
    QPointer<SettingsMigrationRunner> self(this);
    try {
        std::optional<MigrationVault> v = vault();
        // Thrown here to land in the catch below, so a missing vault is logged like a failed read
        // and leaves the old status in place.
        if (!v)
            throw StateError(QStringLiteral("no vault is open"));
        QCoro::Task<MigrationStatus> reading = MigrationService::instance().getStatus(std::move(*v));
        const MigrationStatus status = co_await std::move(reading);
        // The runner may have been destroyed during the wait. `self` has to be tested first,
        // because shown() reads m_state through this object.
        if (!self || !shown())
            co_return;
        migrationStatus = status;
        emit changed();
    } catch (const std::exception &e) {
        // The last status stays; the page then offers what it did before.
        DiagnosticLog::instance().record(QStringLiteral("[Migration] status not read: ") + errorMessage(e));
    }
}

// Goes through three stages: the run itself with its progress, a new reading of the status, then
// the toast. A failure skips the second stage and reports the error text instead.
QCoro::Task<void> SettingsMigrationRunner::runMigration(bool dryRun) {
    if (migrating)
        co_return;
    QPointer<SettingsMigrationRunner> self(this);
    // Set before the first wait, so a second call made while this one is suspended returns at the
    // guard above. It also disables the page's buttons at the next rebuild.
    migrating = true;
    // Zeroed so that the counts of an earlier run don't show. A total of 0 makes the page draw a
    // busy bar until the first progress call brings the real total.
    migrationDone = 0;
    migrationTotal = 0;
    emit changed();
    std::optional<MigrationReport> report;
    QString failure;
    try {
        std::optional<MigrationVault> v = vault();
        if (!v)
            throw StateError(QStringLiteral("no vault is open"));
        // The service holds this callback for as long as it runs, which can be longer than the
        // runner lives. It therefore captures the guarded pointer and not `this`, and does nothing
        // once the dialog is closed.
        MigrationProgress progress = [self](int position, int total, const QString &, const QString &title) {
            if (!self || !self->shown())
                return;
            self->migrationDone = position;
            self->migrationTotal = total;
            self->migrationCurrentTitle = title;
            // Every progress call rebuilds the page's migration block, so the fields must all be
            // set before this signal.
            emit self->changed();
        };
        QCoro::Task<MigrationReport> running =
            MigrationService::instance().migrateAll(std::move(*v), dryRun, std::move(progress));
        report = co_await std::move(running);
    } catch (const std::exception &e) {
        // The text is kept for the toast, which is shown only after the check that the dialog is
        // still there. The log entry is written in any case.
        failure = errorMessage(e);
        DiagnosticLog::instance().record(QStringLiteral("[Migration] run failed: ") + failure);
    }
    if (!self || !shown())
        co_return;
    // Cleared before the status is read again, so the progress block goes and the buttons are
    // enabled without waiting for that reading.
    migrating = false;
    emit changed();
    // The missing report marks a failed run, not the error text. A run in which single notes
    // failed still has a report and goes on to the counts.
    if (!report) {
        AppToast::instance().showLegacySnackBar({.content = S::current().migration_failed(failure)});
        co_return;
    }
    // Read again after a dry run too. The toast waits for it, so the chips on the page are already
    // up to date when the counts appear. If this reading fails, it logs that itself and the toast
    // still comes.
    QCoro::Task<void> refreshing = refreshMigrationStatus();
    co_await std::move(refreshing);
    if (!self || !shown())
        co_return;
    AppToast::instance().showLegacySnackBar(
        {.content = S::current().migration_complete(report->success, report->failed, report->skipped),
         .durationMs = 5000},
        5000);
}

// Reads the report first and opens the dialog only afterwards. It does not look at `migrating`;
// the page disables its report button during a run instead.
QCoro::Task<void> SettingsMigrationRunner::showMigrationReport(QWidget *context) {
    QPointer<SettingsMigrationRunner> self(this);
    // The page can be replaced by another section while the report loads, although the runner
    // lives on. The guarded pointer then turns null and nothing is opened.
    QPointer<QWidget> anchor(context);
    std::optional<MigrationReport> report;
    try {
        std::optional<MigrationVault> v = vault();
        if (!v)
            throw StateError(QStringLiteral("no vault is open"));
        QCoro::Task<std::optional<MigrationReport>> loading = MigrationService::instance().getLatestReport(std::move(*v));
        report = co_await std::move(loading);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Migration] report not read: ") + errorMessage(e));
    }
    if (!self || !shown() || !anchor)
        co_return;
    // A report that could not be read arrives here empty as well, so the user sees the same toast
    // as when there is none; only the log tells the two apart.
    if (!report) {
        AppToast::instance().showLegacySnackBar({.content = S::current().migration_report_none()});
        co_return;
    }
    const MigrationReport shownReport = *report;
    // The builder captures the report by value and passes a copy on, so the dialog's content
    // depends neither on this coroutine nor on a later run.
    DialogBuilder builder = [shownReport](QWidget *parent) -> QWidget * {
        return new MigrationReportDialog(shownReport, parent);
    };
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(anchor, builder);
    co_await std::move(showing);
}

// ---- the report dialog --------------------------------------------------------------------

QString MigrationReportDialog::formatBytes(qint64 bytes) {
    // The units are steps of 1024, and the division is done in double to keep the fraction: 1536 /
    // 1024 gives "1.5 KB" and 2621440 / 1048576 gives "2.50 MB". Larger sizes stay in MB.
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

namespace {

// The icon is a character of the icon font, so its size comes from the font and its colour from
// the text colour. QColor::name() gives #RRGGBB, which drops any transparency.
QLabel *extIcon(char32_t glyph, const QColor &color, int size, QWidget *parent) {
    auto *icon = new QLabel(MaterialIcons::text(glyph), parent);
    icon->setFont(MaterialIcons::font(size));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return icon;
}

// A `pointSize` of 0 keeps the font the label already has.
QLabel *extColoured(const QString &text, const QColor &color, QWidget *parent, int pointSize = 0) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    if (pointSize > 0) {
        QFont f = label->font();
        f.setPointSize(pointSize);
        label->setFont(f);
    }
    return label;
}

} // namespace

// Stacks header, summary, row list and footer. Only the list has a stretch factor, so it takes the
// spare height and scrolls while the other three stay in view.
MigrationReportDialog::MigrationReportDialog(MigrationReport report, QWidget *parent)
    : QWidget(parent), m_report(std::move(report)) {
    setObjectName(QStringLiteral("migrationReportDialog"));
    setMaximumSize(600, 500);
    setAutoFillBackground(true);
    // Colours come from the parent when there is one, so the dialog matches the place it was
    // opened from.
    const ColorScheme scheme = settingsSchemeFor(parent ? parent : this);
    const QColor success = StatusColor::success(scheme, scheme.surface, 3.0);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QFrame(this);
    header->setFrameShape(QFrame::NoFrame);
    header->setStyleSheet(QStringLiteral("QFrame { border-bottom: 1px solid %1; }").arg(scheme.outline.name()));
    auto *hh = new QHBoxLayout(header);
    hh->addWidget(extIcon(0xE873, scheme.primary, 22, header));
    auto *title = new QLabel(S::current().ext_view_report(), header);
    QFont tf = title->font();
    tf.setPointSize(16);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    hh->addWidget(title);
    // Marks a report of a dry run, whose counts would otherwise look just like those of a real
    // one.
    if (m_report.dryRun) {
        auto *tag = new QLabel(S::current().migration_report_dry_run(), header);
        tag->setObjectName(QStringLiteral("migrationReportDryRun"));
        tag->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 2px 6px;")
                               .arg(scheme.tertiaryContainer.name(), scheme.onTertiaryContainer.name()));
        hh->addWidget(tag);
    }
    hh->addStretch(1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("migrationReportClose"));
    close->setAutoRaise(true);
    close->setText(MaterialIcons::text(0xE5CD));
    close->setFont(MaterialIcons::font(20));
    connect(close, &QToolButton::clicked, this, [this] { DialogRoute::pop(this); });
    hh->addWidget(close);
    col->addWidget(header);

    auto *summary = new QWidget(this);
    auto *sc = new QVBoxLayout(summary);
    sc->addWidget(settingsHint(S::current().migration_report_started(dateTimeText(m_report.startedAt)), summary));
    // The end time is optional; a report without one shows only its start.
    if (m_report.completedAt)
        sc->addWidget(
            settingsHint(S::current().migration_report_completed(dateTimeText(*m_report.completedAt)), summary));
    auto *chips = new QHBoxLayout;
    // A scheme without a valid tertiary colour falls back to the secondary one, so the skipped
    // chip still gets a usable colour.
    const QColor skippedColor = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
    // One entry per chip, in display order. An empty `background` leaves the choice of background
    // to StatusChip; only the success chip brings its own tint, and its text colour is worked out
    // against a matching one.
    const struct {
        const char *name;
        QString label;
        int count;
        QColor color;
        std::optional<QColor> background;
    } chipList[] = {
        {"migrationReportTotal", S::current().migration_report_total(), m_report.total, scheme.onSurfaceVariant, {}},
        {"migrationReportSuccess", S::current().migration_report_success(), m_report.success,
         StatusColor::success(scheme, successTintBg(scheme), 3.0), successTint(scheme)},
        {"migrationReportFailed", S::current().migration_report_failed(), m_report.failed, scheme.error, {}},
        {"migrationReportSkipped", S::current().migration_report_skipped(), m_report.skipped, skippedColor, {}},
    };
    for (const auto &c : chipList) {
        auto *chip = new StatusChip(c.label, c.count, c.color, c.background, summary);
        chip->setObjectName(QLatin1String(c.name));
        // Keeps the bare number on the widget, so it can be read without taking the chip's text
        // apart.
        chip->setProperty("count", c.count);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    sc->addLayout(chips);
    col->addWidget(summary);

    auto *scroll = new QScrollArea(this);
    // Lets the list widget follow the width of the viewport, so long subtitles wrap instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *lc = new QVBoxLayout(list);
    lc->setSpacing(2);
    for (const NoteMigrationResult &r : m_report.results) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("migrationReportRow"));
        auto *rh = new QHBoxLayout(row);
        rh->setContentsMargins(4, 2, 4, 2);
        // Failure is tested first: a result that is both unsuccessful and skipped counts as
        // "error". The icon below is chosen in the same order, so the two must be changed
        // together.
        const char *kind = !r.success ? "error" : r.skipped ? "skipped" : "done";
        row->setProperty("resultKind", QString::fromLatin1(kind));
        if (!r.success)
            rh->addWidget(extIcon(0xE000, scheme.error, 18, row), 0, Qt::AlignTop);
        else if (r.skipped)
            rh->addWidget(extIcon(0xE044, scheme.outline, 18, row), 0, Qt::AlignTop);
        else
            rh->addWidget(extIcon(0xE5CA, success, 18, row), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        auto *name = new QLabel(row);
        name->setObjectName(QStringLiteral("migrationReportRowTitle"));
        // Cut to 480 pixels by the label's own font metrics, so a long title cannot widen the row.
        // The tooltip keeps the full title.
        name->setText(name->fontMetrics().elidedText(r.title, Qt::ElideRight, 480));
        name->setToolTip(r.title);
        text->addWidget(name);
        // An error reason wins over the sizes, and the sizes need both values: 2048 and 1536 give
        // "2.0 KB → 1.5 KB". With only one size and no reason the row has no subtitle.
        QLabel *subtitle = nullptr;
        if (r.errorReason)
            subtitle = extColoured(*r.errorReason, scheme.error, row, 11);
        else if (r.oldSizeBytes && r.newSizeBytes)
            subtitle = extColoured(formatBytes(*r.oldSizeBytes) + QStringLiteral(" → ") + formatBytes(*r.newSizeBytes),
                                   scheme.onSurfaceVariant, row, 11);
        if (subtitle) {
            subtitle->setObjectName(QStringLiteral("migrationReportRowSubtitle"));
            subtitle->setWordWrap(true);
            text->addWidget(subtitle);
        }
        rh->addLayout(text, 1);
        lc->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    lc->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 12);
    footer->addStretch(1);
    auto *done = new QPushButton(S::current().btn_close(), this);
    done->setObjectName(QStringLiteral("migrationReportFooterClose"));
    done->setFlat(true);
    connect(done, &QPushButton::clicked, this, [this] { DialogRoute::pop(this); });
    footer->addWidget(done);
    col->addLayout(footer);
    resize(560, 460);
}

// ---- the page -----------------------------------------------------------------------------

SettingsPage *SettingsExtensionsSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsExtensionsSection(state, parent);
}

// Builds the parts that stay the same once. Only the content of m_migration changes later, through
// rebuildMigration().
SettingsExtensionsSection::SettingsExtensionsSection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(S::current().settings_section_extensions(), true, this);
    col->addWidget(card);

    auto *primary = new QWidget(card);
    auto *pc = new QVBoxLayout(primary);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(2);
    auto *always = new QCheckBox(S::current().ext_primary_json(), primary);
    always->setObjectName(QStringLiteral("extPrimaryJson"));
    // Checked and disabled, with no handler: it states a fact about the storage and is not a
    // setting.
    always->setChecked(true);
    always->setEnabled(false);
    pc->addWidget(always);
    pc->addWidget(settingsHint(S::current().ext_primary_json_on(), primary));
    card->addChild(primary);

    // This container keeps its place in the card for the life of the page. Rebuilding replaces its
    // child widgets but keeps the layout installed here.
    m_migration = new QWidget(card);
    m_migration->setObjectName(QStringLiteral("extMigration"));
    new QVBoxLayout(m_migration);
    m_migration->layout()->setContentsMargins(0, 0, 0, 0);
    card->addChild(m_migration);

    auto *line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    card->addChild(line);
    auto *leave = new QPushButton(S::current().dev_mode_deactivate(), card);
    leave->setObjectName(QStringLiteral("devModeDeactivate"));
    connect(leave, &QPushButton::clicked, this, [this] {
        // Taken as a local reference so that the second call below does not go through this page,
        // which may no longer be there after apply().
        SettingsDialogState &st = m_state;
        st.apply(st.s.copyWith({.devModeEnabled = false}));
        // The navigation no longer offers this section; this page goes with the switch.
        st.selectSection(SettingsSection::security);
    });
    card->addChild(leave);
    col->addStretch(1);

    // The runner outlives the page. With the page as receiver, Qt drops the connection when the
    // page is destroyed.
    connect(&SettingsMigrationRunner::of(state), &SettingsMigrationRunner::changed, this,
            &SettingsExtensionsSection::rebuildMigration);
    // A runner from an earlier visit may already hold a status or a run in progress, and sends no
    // signal just because a new page appears, so the first drawing is done here.
    rebuildMigration();
}

// Nothing on this page is read from the settings. The migration block follows the runner's
// changed() instead.
void SettingsExtensionsSection::refresh() {}

// Draws heading, status, progress and buttons in that order from the runner's fields. It keeps no
// state of its own, so it can be called at any moment.
void SettingsExtensionsSection::rebuildMigration() {
    // Deleted at once and not with deleteLater(), so old and new widgets never stand in the layout
    // together. findChildren() returns a separate list, which stays valid while the children go;
    // the layout is no QWidget and is left alone.
    for (QWidget *w : m_migration->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete w;
    auto *box = m_migration->layout();
    const ColorScheme scheme = settingsSchemeFor(this);
    SettingsMigrationRunner &runner = SettingsMigrationRunner::of(m_state);

    auto *line = new QFrame(m_migration);
    line->setFrameShape(QFrame::HLine);
    box->addWidget(line);
    auto *heading = new QWidget(m_migration);
    auto *hc = new QVBoxLayout(heading);
    hc->setContentsMargins(0, 0, 0, 0);
    hc->setSpacing(2);
    hc->addWidget(new QLabel(S::current().ext_data_migration(), heading));
    hc->addWidget(settingsHint(S::current().ext_migration_desc(), heading));
    box->addWidget(heading);

    const std::optional<MigrationStatus> &status = runner.migrationStatus;
    // Without a status, because the first reading is still under way or failed, this block is left
    // out, and so are the run buttons below.
    if (status) {
        auto *block = new QWidget(m_migration);
        block->setObjectName(QStringLiteral("extMigrationStatus"));
        auto *bc = new QVBoxLayout(block);
        bc->setContentsMargins(0, 4, 0, 4);
        if (status->isComplete()) {
            auto *row = new QHBoxLayout;
            row->addWidget(extIcon(0xE86C, scheme.primary, 18, block));
            auto *text = extColoured(S::current().ext_all_migrated(), scheme.primary, block);
            text->setObjectName(QStringLiteral("extAllMigrated"));
            row->addWidget(text, 1);
            bc->addLayout(row);
        } else {
            bc->addWidget(new QLabel(S::current().ext_migration_status() + QLatin1Char(':'), block));
            auto *chips = new QHBoxLayout;
            const auto addChip = [&](const char *name, const QString &label, int count, const QColor &color,
                                     std::optional<QColor> background = std::nullopt) {
                auto *chip = new StatusChip(label, count, color, background, block);
                chip->setObjectName(QLatin1String(name));
                chip->setProperty("count", count);
                chips->addWidget(chip);
            };
            addChip("extChipMigrated", S::current().ext_migrated(), status->alreadyMigrated, scheme.primary);
            // canMigrate() counts the npUnlocked notes too, and they have a chip of their own, so
            // they are taken off here. With canMigrate() at 12 and npUnlocked at 4, the chips show
            // 8 and 4.
            addChip("extChipPending", S::current().ext_pending(), status->canMigrate() - status->npUnlocked,
                    scheme.tertiary);
            // This chip and the next appear only above zero, while the migrated and pending chips
            // are shown even at 0.
            if (status->npUnlocked > 0)
                addChip("extChipUnlocked", S::current().ext_np_unlocked(), status->npUnlocked,
                        StatusColor::success(scheme, successTintBg(scheme), 3.0), successTint(scheme));
            if (status->requiresNp > 0)
                addChip("extChipRequiresNp", S::current().ext_requires_np(), status->requiresNp, scheme.error);
            chips->addStretch(1);
            bc->addLayout(chips);
            auto *bar = new QProgressBar(block);
            bar->setObjectName(QStringLiteral("extStatusProgress"));
            bar->setRange(0, 1000);
            // The bar counts in tenths of a percent, so that small steps show: 42.5 percent
            // becomes 425 of 1000. The cast cuts off the rest.
            bar->setValue(int(status->progressPercent() * 10.0));
            bar->setTextVisible(false);
            bar->setMaximumHeight(6);
            bc->addWidget(bar);
        }
        box->addWidget(block);
    }

    // Stands below the status block, which keeps the numbers from before the run until the status
    // is read again.
    if (runner.migrating) {
        auto *progress = new QWidget(m_migration);
        progress->setObjectName(QStringLiteral("extMigrationProgress"));
        auto *pc = new QVBoxLayout(progress);
        pc->setContentsMargins(0, 4, 0, 4);
        pc->addWidget(extColoured(S::current().ext_migration_running(), scheme.primary, progress));
        auto *counts = new QLabel(S::current().ext_migration_progress(runner.migrationDone, runner.migrationTotal),
                                  progress);
        counts->setObjectName(QStringLiteral("extMigrationCounts"));
        pc->addWidget(counts);
        if (!runner.migrationCurrentTitle.isEmpty()) {
            auto *title = new QLabel(progress);
            title->setObjectName(QStringLiteral("extMigrationCurrentTitle"));
            title->setText(title->fontMetrics().elidedText(runner.migrationCurrentTitle, Qt::ElideRight, 360));
            pc->addWidget(title);
        }
        auto *bar = new QProgressBar(progress);
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        // A range of 0 to 0 is Qt's busy indicator, used until the total is known. After that, 3
        // of 12 fills a quarter of the bar.
        if (runner.migrationTotal < 1) {
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, runner.migrationTotal);
            bar->setValue(runner.migrationDone);
        }
        pc->addWidget(bar);
        box->addWidget(progress);
    }

    auto *buttons = new QWidget(m_migration);
    auto *bh = new QHBoxLayout(buttons);
    bh->setContentsMargins(0, 4, 0, 0);
    // The run buttons need a known status with work left. When everything is migrated, only the
    // report button remains.
    if (status && !status->isComplete()) {
        auto *dry = new QPushButton(S::current().ext_dry_run(), buttons);
        dry->setObjectName(QStringLiteral("extDryRun"));
        auto *run = new QPushButton(S::current().ext_execute(), buttons);
        run->setObjectName(QStringLiteral("extExecute"));
        run->setDefault(true);
        for (QPushButton *b : {dry, run}) {
            // Disabled during a run; runMigration() would ignore a second call anyway.
            b->setEnabled(!runner.migrating);
            bh->addWidget(b);
        }
        SettingsMigrationRunner *r = &runner;
        // Both buttons start the same coroutine, and only the flag differs. The handlers capture
        // the runner and not the page, since the run may outlast the page.
        connect(dry, &QPushButton::clicked, this,
                [r] { runDetachedTask(r->runMigration(true), QStringLiteral("[Migration] dry run")); });
        connect(run, &QPushButton::clicked, this,
                [r] { runDetachedTask(r->runMigration(false), QStringLiteral("[Migration] run")); });
    }
    auto *report = new QPushButton(S::current().ext_view_report(), buttons);
    report->setObjectName(QStringLiteral("extViewReport"));
    report->setFlat(true);
    report->setEnabled(!runner.migrating);
    SettingsMigrationRunner *r = &runner;
    // The report opens over the page and not over its button, because the button is deleted at the
    // next rebuild.
    QPointer<QWidget> anchor(this);
    connect(report, &QPushButton::clicked, this, [r, anchor] {
        runDetachedTask(r->showMigrationReport(anchor), QStringLiteral("[Migration] report"));
    });
    bh->addWidget(report);
    bh->addStretch(1);
    box->addWidget(buttons);
}

} // namespace zd
