#pragma once
// The "Also sync to" block of the sync page: one extra WebDAV destination (a saved connection
// profile) the open vault syncs to besides the primary method, its last result, a warning
// when nothing reached it for over a day, and its removal. The block only edits
// `extraSyncBindings`; sync picks the bindings up when it is configured next.
#include "core/settings/app_settings.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_binding.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class SettingsDialogState;

// The state of one extra destination as sync publishes it.
struct SecondaryLegStatus {
    QString label;
    QDateTime configuredAt;
    std::optional<QDateTime> lastSuccessAt;
    std::optional<QString> lastError;
};

// More than 24 hours since the last success, or since configuration when it never succeeded.
bool secondaryLegStale(const QDateTime &now, const SecondaryLegStatus &status);

// The statuses of the extra destinations, by endpoint fingerprint.
class SecondaryLegStatusBoard : public QObject {
    Q_OBJECT
public:
    static SecondaryLegStatusBoard &instance();
    const QMap<QString, SecondaryLegStatus> &statuses() const { return m_statuses; }
    void publish(const QString &fingerprint, const SecondaryLegStatus &status);
    void clear();

signals:
    void changed();

private:
    QMap<QString, SecondaryLegStatus> m_statuses;
};

class AlsoSyncToBlock : public QWidget {
public:
    AlsoSyncToBlock(SettingsDialogState &state, std::function<void(const QList<sync::SyncBinding> &)> onChange,
                    AppSettings settings, QWidget *parent = nullptr);

    std::optional<sync::SyncBinding> binding() const;
    std::optional<sync::ConnectionProfile> profileOf(const sync::SyncBinding &binding) const;
    bool sameAsPrimary(const sync::ConnectionProfile &profile) const;
    static QString fmtTime(const QDateTime &time, const QDateTime &now);
    QCoro::Task<void> pickProfile();

    // The clock the status line reads (tests set it).
    void setNowForTesting(std::function<QDateTime()> now);

private:
    void rebuild();

    SettingsDialogState &m_state;
    std::function<void(const QList<sync::SyncBinding> &)> m_onChange;
    AppSettings m_settings;
    std::function<QDateTime()> m_now;
    QWidget *m_card = nullptr;
};

// The bindings stored in the settings (invalid entries dropped).
QList<sync::SyncBinding> syncBindingsOf(const AppSettings &settings);
AppSettings withSyncBindings(const AppSettings &settings, const QList<sync::SyncBinding> &bindings);

} // namespace zd
