#pragma once
// The compression settings applied to a picture the user inserts into a note: pictures over
// the size threshold are compressed without asking ("always") or after the compression
// dialog ("ask"); "never" and small pictures pass through. A compressed picture is JPEG, so
// it is stored under a ".jpg" name with the JPEG type.
#include "core/settings/app_settings.h"
#include "views/images/image_compression_dialog.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace zd {

struct PreparedImage {
    QString fileName;
    QByteArray bytes;
    bool compressed = false;
    // The settings to save after "Remember my choice"; none when nothing is to be saved.
    std::optional<AppSettings> rememberedSettings;
    // "Remember my choice" was ticked where the settings cannot be saved (a separate window).
    bool rememberRefused = false;
};

// What asks the user: the dialog unless a test gives another.
using ImageCompressionAsk = std::function<QCoro::Task<std::optional<ImageCompressionDialogResult>>(
    QWidget *context, int quality, QString fileName, QByteArray bytes)>;

struct ImageInsertionCompression {
    AppSettings settings;
    // Whether this window may save settings (the main window may, a separate editor window not).
    bool canSaveSettings = true;
    ImageCompressionAsk ask;
    // Stores the settings "Remember my choice" asks for (where they can be saved).
    std::function<void(const AppSettings &)> saveSettings;
    // Tells the user that "Remember my choice" could not be kept here.
    std::function<void(const QString &)> showMessage;

    // The picture as it is to be stored; none when the user closed the dialog without a choice
    // (the insertion is abandoned).
    QCoro::Task<std::optional<PreparedImage>> prepare(QPointer<QWidget> context, QString fileName,
                                                      QByteArray bytes) const;
    // Whether the rule looks at this picture at all.
    bool applies(const QString &fileName, qint64 byteLength) const;
};

} // namespace zd
