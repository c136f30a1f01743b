#include "views/maintenance/decorations_block.h"
#include "theme/colors.h"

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
using maintenance::tr3;

namespace {

constexpr char32_t kUpload = 0xE2C6;   // file upload
constexpr char32_t kDownload = 0xE2C4; // file download
constexpr QRgb kAmber = 0xFFFFA000;

QString unavailableText() {
    return tr3(QStringLiteral("Material Library is unavailable — the device keychain may not be ready."),
               QStringLiteral("Die Materialbibliothek ist nicht verfügbar – der Schlüsselbund des Geräts ist "
                              "möglicherweise nicht bereit."),
               QStringLiteral("素材库不可用，设备密钥链可能尚未就绪。"));
}

QString countLine(std::optional<int> count) {
    const QString base =
        tr3(QStringLiteral("My decoration images"), QStringLiteral("Meine Dekorationsbilder"), QStringLiteral("我的装饰图片"));
    return count ? base + QStringLiteral(" (") + QString::number(*count) + QStringLiteral(")") : base;
}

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
    const DecorationsBlockInputs in = m_inputs.decorations;
    QPointer<MaintenanceCenterPanelState> self(this);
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
            const QString title = tr3(QStringLiteral("Export Material Library backup"),
                                      QStringLiteral("Backup der Materialbibliothek exportieren"),
                                      QStringLiteral("导出素材库备份"));
            const std::optional<QString> path =
                in.pickSavePath ? in.pickSavePath(title, suggested) : defaultSavePath(title, suggested);
            if (path) {
                const std::optional<QByteArray> bytes = co_await in.exportZip();
                if (!bytes || bytes->isEmpty()) {
                    message = tr3(QStringLiteral("Material Library is empty — nothing to export."),
                                  QStringLiteral("Die Materialbibliothek ist leer – nichts zu exportieren."),
                                  QStringLiteral("素材库为空，没有可导出的内容。"));
                } else {
                    QSaveFile out(*path);
                    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
                        throw IoError(out.errorString());
                    message = tr3(QStringLiteral("Material Library exported."),
                                  QStringLiteral("Materialbibliothek exportiert."), QStringLiteral("素材库已导出。"));
                    ok = true;
                }
            }
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[VaultCenter] decorations export failed: ") + failure;
        message = tr3(QStringLiteral("Export failed: "), QStringLiteral("Export fehlgeschlagen: "), QStringLiteral("导出失败：")) +
                  failure;
        ok = false;
    }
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
    const QString failedPrefix =
        tr3(QStringLiteral("Import failed: "), QStringLiteral("Import fehlgeschlagen: "), QStringLiteral("导入失败："));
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
                if (file.error() != QFileDevice::NoError)
                    throw IoError(file.errorString());
                const DecorationImportCounts report = co_await in.importZip(bytes);
                if (!report.error) {
                    message = tr3(QStringLiteral("Import complete: %1 added · %2 skipped · %3 failed."),
                                  QStringLiteral("Import abgeschlossen: %1 hinzugefügt · %2 übersprungen · %3 fehlgeschlagen."),
                                  QStringLiteral("导入完成：新增 %1 · 跳过 %2 · 失败 %3。"))
                                  .arg(report.imported)
                                  .arg(report.skipped)
                                  .arg(report.failed);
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
        runDetachedTask(
            [](QPointer<QLabel> label, std::function<QCoro::Task<std::optional<int>>()> ask) -> QCoro::Task<void> {
                const std::optional<int> n = co_await ask();
                if (label)
                    label->setText(countLine(n));
            }(target, in.decorationCount),
            QStringLiteral("[VaultCenter] counting decoration images"));
    }
    auto *warning = new QLabel(tr3(QStringLiteral("Not included in the backup above"),
                                   QStringLiteral("Nicht im Backup oben enthalten"), QStringLiteral("上面的备份不包含")),
                               block);
    warning->setObjectName(QStringLiteral("decorationsNotInBackup"));
    warning->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: %1;")
                               .arg(cssColor(StatusColor::warning(scheme, scheme.surface))));
    column->addWidget(warning);
    auto *explain = textLabel(
        tr3(QStringLiteral("Stored outside your notes vault and shared by every vault on this device. Uninstalling the "
                           "app or switching devices loses them for good, so keep a separate copy."),
            QStringLiteral("Außerhalb deines Notiztresors gespeichert und von allen Tresoren dieses Geräts geteilt. Beim "
                           "Deinstallieren der App oder einem Gerätewechsel gehen sie endgültig verloren – bewahre eine "
                           "eigene Kopie auf."),
            QStringLiteral("存放在笔记库之外，由本设备上的所有库共享。卸载应用或更换设备会永久丢失，请另外保留一份副本。")),
        block);
    explain->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(cssColor(scheme.onSurfaceVariant)));
    column->addWidget(explain);
    column->addWidget(InlineSettingsCallout::build(
        QStringLiteral("warning"), QColor::fromRgba(kAmber),
        tr3(QStringLiteral("The exported zip contains plain PNG bytes. Keep it somewhere you trust and don't share it "
                           "with strangers."),
            QStringLiteral("Die exportierte ZIP-Datei enthält unverschlüsselte PNG-Daten. Bewahre sie an einem "
                           "vertrauenswürdigen Ort auf und gib sie nicht an Fremde weiter."),
            QStringLiteral("导出的 zip 含未加密的 PNG 数据。请存放在可信的地方，不要分享给陌生人。")),
        scheme.surface, block));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool busy = state.decorationsBusy();
    QPointer<MaintenanceCenterPanelState> self(&state);
    auto *exportButton = MaintenanceCenterPanel::buildCompactButton(
        kUpload, tr3(QStringLiteral("Export"), QStringLiteral("Exportieren"), QStringLiteral("导出")),
        busy ? std::function<void()>() : std::function<void()>([self] {
            if (self)
                runDetachedTask(self->exportDecorations(), QStringLiteral("[VaultCenter] decorations export"));
        }),
        true, block);
    exportButton->setObjectName(QStringLiteral("decorationsExport"));
    auto *importButton = MaintenanceCenterPanel::buildCompactButton(
        kDownload, tr3(QStringLiteral("Import"), QStringLiteral("Importieren"), QStringLiteral("导入")),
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
