/*
 * Runs the export and import of the decoration library as coroutines on the panel's state, and
 * builds the widget block that starts them and shows their outcome. A button starts a detached
 * task, which raises a busy flag and calls notify() before its work, then stores a message, lowers
 * the flag and notifies again. With the panel's rebuild connected to that signal, the block is
 * built anew from the state at each step. A run must therefore leave its outcome in the state,
 * since the widgets keep nothing. After a co_await the panel may be gone, so both coroutines check
 * that before writing members.
 */
#include "views/maintenance/decorations_block.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "theme/status_color.h"
#include "ui/common/inline_settings_callout.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_center.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace zd {

using maintenance::textLabel;

namespace {

constexpr char32_t kUpload = 0xE2C6;   // file upload
constexpr char32_t kDownload = 0xE2C4; // file download
// QRgb is laid out as 0xAARRGGBB, so this is alpha 255, red 255, green 160, blue 0. Use
// QColor::fromRgba() with it, which keeps the alpha byte.
constexpr QRgb kAmber = 0xFFFFA000;

QString unavailableText() {
    return S::current().maint_material_library_is_unavailable_the();
}

// Tests whether a count is present, not its value: 12 gives the base text plus " (12)", 0 still
// gives " (0)", and none gives the base text alone.
QString countLine(std::optional<int> count) {
    const QString base =
        S::current().maint_my_decoration_images();
    return count ? base + QStringLiteral(" (") + QString::number(*count) + QStringLiteral(")") : base;
}

// Used when no pickSavePath input is set. The dialog reports a cancel as an empty path, which
// becomes none here so that the caller has one way to see it.
std::optional<QString> defaultSavePath(const QString &title, const QString &suggested) {
    const QString path = QFileDialog::getSaveFileName(nullptr, title, suggested, QStringLiteral("ZIP (*.zip)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> defaultZipFile() {
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QStringLiteral("ZIP (*.zip)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

QCoro::Task<void> MaintenanceCenterPanelState::exportDecorations() {
    if (decorationsBusy())
        co_return;
    // Copied into the coroutine frame, because didUpdateWidget() may replace m_inputs, or the
    // state may be destroyed, while the export is suspended.
    const DecorationsBlockInputs in = m_inputs.decorations;
    QPointer<MaintenanceCenterPanelState> self(this);
    // The flag goes up before notify(), so the block built in response already has its buttons
    // disabled. The old message is dropped at the same time, so it can't be taken for the result
    // of this run.
    exportingDecorations = true;
    decorationMessage.reset();
    notify();
    std::optional<QString> message;
    bool ok = false;
    QString failure;
    try {
        if (!in.libraryAvailable || !in.libraryAvailable() || !in.exportZip) {
            message = unavailableText();
        } else {
            const QString suggested =
                QStringLiteral("material_library_backup_%1.zip").arg(QDateTime::currentMSecsSinceEpoch());
            const QString title = S::current().maint_export_material_library_backup();
            // The path is asked for before the archive is made, so cancelling costs no archive
            // work. A cancel leaves message empty and the block then shows no callout at all.
            const std::optional<QString> path =
                in.pickSavePath ? in.pickSavePath(title, suggested) : defaultSavePath(title, suggested);
            if (path) {
                const std::optional<QByteArray> bytes = co_await in.exportZip();
                if (!bytes || bytes->isEmpty()) {
                    message = S::current().maint_material_library_is_empty_nothing();
                } else {
                    // QSaveFile writes to a temporary file and puts it in place only on commit(),
                    // so a failed export leaves an existing file at that path as it was. The
                    // checks run left to right: open, then a complete write, then commit. A short
                    // write counts as a failure.
                    QSaveFile out(*path);
                    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
                        throw IoError(out.errorString());
                    message = S::current().maint_material_library_exported();
                    ok = true;
                }
            }
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // A null string means that nothing was thrown. The failure is logged before the check for a
    // vanished panel, so it reaches the log even when nobody is left to see the callout.
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[VaultCenter] decorations export failed: ") + failure;
        message = S::current().maint_export_failed() +
                  failure;
        ok = false;
    }
    // self is tested first because m_disposed is a member and can't be read once the object is
    // gone. Everything above works on locals only; keep member access below this point.
    if (!self || m_disposed)
        co_return;
    decorationMessage = message;
    decorationMessageOk = ok;
    exportingDecorations = false;
    notify();
}

QCoro::Task<void> MaintenanceCenterPanelState::importDecorations() {
    if (decorationsBusy())
        co_return;
    const DecorationsBlockInputs in = m_inputs.decorations;
    QPointer<MaintenanceCenterPanelState> self(this);
    importingDecorations = true;
    decorationMessage.reset();
    notify();
    std::optional<QString> message;
    bool ok = false;
    QString failure;
    // Taken once up front because two routes use it: an error reported by the import itself and an
    // exception caught below.
    const QString failedPrefix =
        S::current().maint_import_failed();
    try {
        if (!in.libraryAvailable || !in.libraryAvailable() || !in.importZip) {
            message = unavailableText();
        } else {
            const std::optional<QString> path = in.pickZipFile ? in.pickZipFile() : defaultZipFile();
            if (path && !path->isEmpty()) {
                QFile file(*path);
                if (!file.open(QIODevice::ReadOnly))
                    throw IoError(file.errorString());
                const QByteArray bytes = file.readAll();
                // readAll() returns whatever it got and doesn't signal an error itself, so the
                // file's error state is checked before a cut-off archive could be passed on.
                if (file.error() != QFileDevice::NoError)
                    throw IoError(file.errorString());
                const DecorationImportCounts report = co_await in.importZip(bytes);
                // Only report.error makes the run a failure. Counts of 3 imported, 1 skipped and 2
                // failed without an error still give the success callout, with the three numbers
                // in its text.
                if (!report.error) {
                    message = S::current().maint_import_complete_counts(report.imported, report.skipped,
                                                                        report.failed);
                    ok = true;
                } else {
                    message = failedPrefix + *report.error;
                }
            }
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[VaultCenter] decorations import failed: ") + failure;
        message = failedPrefix + failure;
        ok = false;
    }
    if (!self || m_disposed)
        co_return;
    decorationMessage = message;
    decorationMessageOk = ok;
    importingDecorations = false;
    notify();
}

QWidget *buildDecorationsBlock(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    const DecorationsBlockInputs &in = state.inputs().decorations;
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("decorationsBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *count = new QLabel(countLine(std::nullopt), block);
    count->setObjectName(QStringLiteral("decorationsCount"));
    count->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    column->addWidget(count);
    if (in.decorationCount && (!in.libraryAvailable || in.libraryAvailable())) {
        // Asked afresh on every build, so it follows imports.
        QPointer<QLabel> target(count);
        // The label and the callback are passed as parameters, not captured: parameters are copied
        // into the coroutine frame, while captures would die with this temporary lambda at the
        // first suspension. The QPointer covers a rebuild that deletes the label before the count
        // arrives.
        runDetachedTask(
            [](QPointer<QLabel> label, std::function<QCoro::Task<std::optional<int>>()> ask) -> QCoro::Task<void> {
                const std::optional<int> n = co_await ask();
                if (label)
                    label->setText(countLine(n));
            }(target, in.decorationCount),
            QStringLiteral("[VaultCenter] counting decoration images"));
    }
    auto *warning = new QLabel(S::current().maint_not_included_in_the_backup(),
                               block);
    warning->setObjectName(QStringLiteral("decorationsNotInBackup"));
    warning->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: %1;")
                               .arg(cssColor(StatusColor::warning(scheme, scheme.surface))));
    column->addWidget(warning);
    auto *explain = textLabel(
        S::current().maint_stored_outside_your_notes_vault(),
        block);
    explain->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(cssColor(scheme.onSurfaceVariant)));
    column->addWidget(explain);
    column->addWidget(InlineSettingsCallout::build(
        QStringLiteral("warning"), QColor::fromRgba(kAmber),
        S::current().maint_the_exported_zip_contains_plain(),
        scheme.surface, block));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool busy = state.decorationsBusy();
    QPointer<MaintenanceCenterPanelState> self(&state);
    // An empty callback makes buildCompactButton() disable the button. The busy value is read once
    // per build, which is enough because both coroutines notify when their flag changes.
    auto *exportButton = MaintenanceCenterPanel::buildCompactButton(
        kUpload, S::current().maint_export(),
        busy ? std::function<void()>() : std::function<void()>([self] {
            if (self)
                runDetachedTask(self->exportDecorations(), QStringLiteral("[VaultCenter] decorations export"));
        }),
        true, block);
    exportButton->setObjectName(QStringLiteral("decorationsExport"));
    auto *importButton = MaintenanceCenterPanel::buildCompactButton(
        kDownload, S::current().maint_import(),
        busy ? std::function<void()>() : std::function<void()>([self] {
            if (self)
                runDetachedTask(self->importDecorations(), QStringLiteral("[VaultCenter] decorations import"));
        }),
        true, block);
    importButton->setObjectName(QStringLiteral("decorationsImport"));
    buttons->addWidget(exportButton);
    buttons->addWidget(importButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (state.decorationMessage) {
        const QColor tint = state.decorationMessageOk ? StatusColor::success(scheme, scheme.surface, 3.0) : scheme.error;
        auto *callout = InlineSettingsCallout::build(state.decorationMessageOk ? QStringLiteral("check_circle")
                                                                               : QStringLiteral("error"),
                                                     tint, *state.decorationMessage, scheme.surface, block);
        callout->setObjectName(QStringLiteral("decorationsMessage"));
        callout->setProperty("ok", state.decorationMessageOk);
        column->addWidget(callout);
    }
    return block;
}

} // namespace zd
