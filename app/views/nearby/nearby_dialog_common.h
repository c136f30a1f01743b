#pragma once
// What the send, pair and receive screens share: the text of the current language, the
// colours and icons of a device row, byte sizes, and the tinted callouts.
#include "core/nearby/nearby_transfer_service.h"

#include <QColor>
#include <QList>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace zd {

class InlineSettingsCallout;

namespace nearby_ui {

// n bytes in 1024-based units: "1023 B", "1.5 KB", "3.0 MB", "2.00 GB".
QString formatBytes(std::int64_t n);

// Material symbol for a device platform ("macos", "windows", "linux", "ios", "android", other).
QString platformIcon(const QString &platform);

enum class Tone { error, primary, success };
QColor toneColor(const QWidget *context, Tone tone);
QColor surfaceColor(const QWidget *context);
// A callout of `tone` with `icon` and `message`, named `objectName`.
InlineSettingsCallout *callout(QWidget *parent, Tone tone, const QString &icon, const QString &message,
                               const QString &objectName);

// A label drawing the Material symbol `icon` in `color`.
QLabel *iconLabel(const QString &icon, const QColor &color, int pixelSize, QWidget *parent);

// `content` framed as the nearby dialogs are: on a frosted panel (corner radius 16) in a
// window 600 pixels wide or wider, on the plain surface colour in a narrower one.
QWidget *dialogFrame(QWidget *content, QWidget *parent);

// A button named `name`; `filled` makes it the default one.
QPushButton *button(const QString &text, const char *name, bool filled, QWidget *parent);
// The buttons at the right of a row.
QHBoxLayout *buttonRow(QList<QPushButton *> buttons);

// A label in small dimmed text.
QLabel *hintLabel(const QString &text, QWidget *parent);

// This device's identity and paired devices as the service finds them.
QCoro::Task<NearbyDeviceIdentity> loadIdentity(NearbyTransferService &service);
NearbyTrustStore &trustStore(NearbyTransferService &service);

} // namespace nearby_ui
} // namespace zd
