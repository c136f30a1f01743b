#pragma once
// The history page of the settings dialog: how note history keeps snapshots, how long AI
// chats are kept, the storage log switch and the export of the diagnostic package.
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_views.h"

#include <QObject>

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace zd {

// The export of the diagnostic package and its feedback line, kept with the dialog's state
// so that the line survives a change of section.
class SettingsDiagnosticsExport : public QObject {
    Q_OBJECT
public:
    // The one of the dialog, made on first use.
    static SettingsDiagnosticsExport &of(SettingsDialogState &state);

    const std::optional<InlineFeedback> &feedback() const { return m_feedback; }
    bool running() const { return m_running; }
    // Asks for the file, builds the package and writes it; sets the feedback unless
    // cancelled. Completes when done.
    QCoro::Task<void> run(QWidget *context);

signals:
    void feedbackChanged();

private:
    explicit SettingsDiagnosticsExport(SettingsDialogState &state);
    void setFeedback(bool isError, const QString &message);

    SettingsDialogState &m_state;
    std::optional<InlineFeedback> m_feedback;
    bool m_running = false;
};

class SettingsHistorySection : public SettingsPage {
public:
    SettingsHistorySection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

    // The choices of each drop-down.
    static const QList<int> kMaxEntries;
    static const QList<int> kRetentionDays;
    static const QList<int> kMinIntervalSeconds;
    static const QList<int> kCheckpointMinutes;

private:
    void showFeedback();

    QCheckBox *m_historyEnabled;
    QComboBox *m_maxEntries;
    QComboBox *m_retention;
    QComboBox *m_minInterval;
    QComboBox *m_checkpoint;
    QCheckBox *m_chatEnabled;
    QComboBox *m_chatMaxSessions;
    QComboBox *m_chatRetention;
    QCheckBox *m_storageLog;
    QWidget *m_feedbackSlot;
};

} // namespace zd
