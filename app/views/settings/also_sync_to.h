#pragma once
// The "Also sync to" block of the sync page: one extra WebDAV destination (a saved connection
// profile) the open vault syncs to besides the primary method, its last result, a warning
// when nothing reached it for over a day, and its removal. The block only edits
// `extraSyncBindings`; sync picks the bindings up when it is configured next.
#include "core/settings/app_settings.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/secondary_leg_status.h"
#include "core/sync/sync_binding.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class SettingsDialogState;

using sync::SecondaryLegStatus;
using sync::SecondaryLegStatusBoard;
using sync::secondaryLegStale;
using sync::syncBindingsOf;
using sync::withSyncBindings;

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

} // namespace zd
