#pragma once
// What the user sees of each extra sync endpoint ("leg") of the open vault: its label, when
// it was set up under that label, its last success and its last failure. The status of each
// endpoint is kept in ".sync/endpoints/<fingerprint>/leg_status.json" (the error only in
// memory), and the endpoints of the current configuration are listed on a board the
// settings view watches.
#include <nlohmann/json_fwd.hpp>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace zd {
struct AppSettings;
}

namespace zd::sync {

struct SyncBinding;

// The extra bindings of the settings ("extraSyncBindings"), unreadable entries dropped and
// logged; and the settings with the list replaced.
QList<SyncBinding> syncBindingsOf(const AppSettings &settings);
AppSettings withSyncBindings(const AppSettings &settings, const QList<SyncBinding> &bindings);

struct SecondaryLegStatus {
    QString fp;    // endpoint fingerprint
    QString label; // the connection profile's name, or the provider
    QDateTime configuredAt;
    std::optional<QDateTime> lastSuccessAt;
    std::optional<QString> lastError; // this run of the program only; never stored

    nlohmann::ordered_json toJson() const;
    // None unless an object whose "fp" and "label" are texts and whose "configuredAt" is a
    // time; an unparseable "lastSuccessAt" reads as absent.
    static std::optional<SecondaryLegStatus> fromJson(const nlohmann::ordered_json &value);
    bool operator==(const SecondaryLegStatus &) const = default;
};

QString secondaryLegStatusFile(const QString &vaultDir, const QString &fingerprint);
// None when the file is missing, unreadable or malformed (the last two are logged).
QCoro::Task<std::optional<SecondaryLegStatus>> loadSecondaryLegStatus(QString vaultDir, QString fingerprint);
// Creates the endpoint folder and replaces the file; a failure is logged, never raised. The
// write is done when the call returns, so the newest status is the one on disk.
QCoro::Task<void> saveSecondaryLegStatus(QString vaultDir, SecondaryLegStatus status);

// More than 24 hours since the last success, or since configuration when it never succeeded.
bool secondaryLegStale(const QDateTime &now, const SecondaryLegStatus &status);

// An error text cut for the board: at most 120 characters (117 and "...").
QString shortLegError(const QString &text);

// The statuses of the current extra endpoints, by fingerprint. Every change replaces the
// whole map and notifies once.
class SecondaryLegStatusBoard : public QObject {
    Q_OBJECT
public:
    // The board of the application's open vault (there is one open vault per process).
    static SecondaryLegStatusBoard &instance();

    const QMap<QString, SecondaryLegStatus> &statuses() const { return m_statuses; }
    void setStatuses(QMap<QString, SecondaryLegStatus> statuses);
    void publish(const SecondaryLegStatus &status);
    // Notifies only when the board was not empty.
    void clear();

signals:
    void changed();

private:
    QMap<QString, SecondaryLegStatus> m_statuses;
};

} // namespace zd::sync
