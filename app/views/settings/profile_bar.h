#pragma once
// The row at the top of a connection form that keeps several named connections of one slot
// side by side: a drop-down of the saved profiles, "New connection", "Rename" and "Delete this
// connection". The bar owns no data: it reads the settings it is given and reports every
// change as a new record; the host applies it and builds a new bar.
#include "core/settings/app_settings.h"
#include "core/sync/connection_profiles.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QToolButton;

namespace zd {

class SettingsDialogState;

class ConnectionProfileBar : public QWidget {
public:
    ConnectionProfileBar(SettingsDialogState &state, std::function<void(const AppSettings &)> onChange,
                         AppSettings settings, sync::ConnectionSlot slot = sync::ConnectionSlot::webdav,
                         QWidget *parent = nullptr);

    QList<sync::ConnectionProfile> profiles() const;
    std::optional<sync::ConnectionProfile> active() const;

    QCoro::Task<void> select(QString id);
    QCoro::Task<void> create();
    QCoro::Task<void> rename(sync::ConnectionProfile profile);
    QCoro::Task<void> remove(sync::ConnectionProfile profile);
    QCoro::Task<std::optional<QString>> askName(QString initial);

    // The label a profile is listed under: its name, or its url when the name is empty.
    static QString displayName(const sync::ConnectionProfile &profile);
    // The settings the bar reads from now on (the host's working copy after every change).
    void setSettings(const AppSettings &settings) { m_settings = settings; }

private:
    std::optional<QString> activeId() const;
    void report(const AppSettings &settings);

    SettingsDialogState &m_state;
    std::function<void(const AppSettings &)> m_onChange;
    AppSettings m_settings;
    sync::ConnectionSlot m_slot;
    QComboBox *m_combo;
};

} // namespace zd
