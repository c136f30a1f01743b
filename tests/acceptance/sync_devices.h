#pragma once
// What the acceptance tests of devices syncing one vault share: a device with its own home,
// session bus and keyring, its settings, and the steps the phases take inside the
// application (waiting for rounds, Sync Now in the Vault Center, typing into a note).
#include "app_session.h"
#include "private_bus.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>

namespace zd {
class HomePageState;
class NoteEntry;
} // namespace zd

namespace sync_two_devices_acceptance {

// A device: its own home with the folders the application reads, and a session bus with a
// keyring of its own.
struct Device {
    QString root;
    QString home;
    std::unique_ptr<zd::acceptance::PrivateSessionBus> bus;
    QProcessEnvironment environment;

    QString dataDir() const { return home + QStringLiteral("/.local/share"); }
    QString settingsPath() const {
        return dataDir() + QLatin1Char('/') + zd::acceptance::kApplicationName + QStringLiteral("/app_settings.json");
    }
};

bool makeDevice(Device &d, const QString &name, QString *why);
// The storage log on, and the vault to open at launch when there is one.
bool writeDeviceSettings(const Device &d, const QString &vault);
QByteArray testImage(QColor ground, QColor patch);

// ---- inside the application
zd::HomePageState &pageState(zd::acceptance::AppSession &s);
QString describeSync(zd::acceptance::AppSession &s);
// Waits until a round that ended after `since` left the vault synced.
bool waitForSyncedAfter(zd::acceptance::AppSession &s, const QDateTime &since, const QString &what,
                        std::chrono::milliseconds timeout);
void waitForQuietSync(zd::acceptance::AppSession &s);
bool openCenterAtSync(zd::acceptance::AppSession &s);
bool closeCenter(zd::acceptance::AppSession &s);
// "Sync Now" in the Vault Center once no round runs; reports the status line under `tag`.
bool syncNowFromCenter(zd::acceptance::AppSession &s, const QString &tag);
bool settleSaves(zd::acceptance::AppSession &s, const QString &noteId);
std::shared_ptr<zd::NoteEntry> listedNote(zd::acceptance::AppSession &s, const QString &noteId);
QString listedFile(zd::acceptance::AppSession &s, const QString &noteId);
// Text typed at the end of the open note (in a paragraph of its own with `newParagraph`), stored.
bool typeAtEnd(zd::acceptance::AppSession &s, const QString &noteId, const QString &line, bool newParagraph);

} // namespace sync_two_devices_acceptance
