#pragma once
// The about dialog: who the application is (icon, name, version and build, edition), the
// links to the website, support and the legal pages, the open-source licences, the update
// section (automatic-check switch, manual check, download of a newer build), and the build
// date with the legal line. Ten taps on the version line while two letter keys are held
// turn developer mode on. The dialog itself writes no settings: its host stores them.
#include "core/update/update_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd {

class Clock;

// What the dialog's host does for it.
class AboutDialogHost {
public:
    virtual ~AboutDialogHost() = default;
    // The automatic-check switch changed: the host stores the value and saves the settings.
    virtual void onAutoCheckChanged(bool enabled) = 0;
    // The developer-mode gesture completed: the host turns developer mode on and saves.
    virtual void onDevModeActivated() = 0;
    // Opens the open-source licences page over `context`; completes when it has closed.
    virtual QCoro::Task<void> openLicenses(QWidget *context) = 0;
};

struct AboutDialogInputs {
    bool autoCheck = true;
    bool devModeEnabled = false;
    std::shared_ptr<AboutDialogHost> host;
    // The update check the dialog shows and runs (UpdateService::instance when null).
    UpdateService *updates = nullptr;
    // The time the gesture counts with (the system clock when null).
    Clock *clock = nullptr;
};

class CustomAboutDialog : public QWidget {
    Q_OBJECT
public:
    // The two letter keys held for the gesture.
    static constexpr int kFirstGestureKey = Qt::Key_D;
    static constexpr int kSecondGestureKey = Qt::Key_M;
    static constexpr int kGestureTaps = 10;
    static constexpr qint64 kGesturePauseSeconds = 10;
    static constexpr int kNarrowWindowWidth = 600;
    static constexpr int kDevModeToastMs = 2000;

    explicit CustomAboutDialog(AboutDialogInputs inputs, QWidget *parent = nullptr);
    ~CustomAboutDialog() override;

    // Opens the dialog over `context`'s window; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, AboutDialogInputs inputs);

    // The state the dialog shows.
    int tapCount() const { return m_tapCount; }
    bool isDevMode() const { return m_isDevMode; }
    bool autoCheckUpdates() const { return m_autoCheckUpdates; }
    bool checking() const { return m_checking; }
    // "available", "latest" or "error"; none before a check.
    const std::optional<QString> &updateStatus() const { return m_updateStatus; }

    // A tap on the version line.
    void onVersionTap();
    // The manual check (a tap on the status row); completes when it has ended.
    QCoro::Task<void> runManualCheck();

    QLabel *versionLabel() const { return m_version; }
    QPushButton *licensesButton() const { return m_licenses; }
    QCheckBox *autoCheckSwitch() const { return m_autoCheck; }
    QPushButton *statusRow() const { return m_status; }
    QPushButton *downloadRow() const { return m_download; }
    // The turning mark shown in the status row while a check runs.
    QWidget *statusSpinner() const { return m_statusSpinner; }
    // The link buttons in their order: website, support, terms, privacy.
    const QList<QPushButton *> &links() const { return m_links; }
    // Which row each link sits in (pairs share one when both labels fit half the width).
    QList<int> linkRows() const;

    // The width a link button needs for `label`.
    static int linkButtonWidth(const QWidget *context, const QString &label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLinks(QWidget *parent, QVBoxLayout *into, int width);
    void refreshVersion();
    void refreshUpdateSection();
    void download();
    static void launchUrl(const QString &text);

    AboutDialogInputs m_in;
    UpdateService &m_updates;
    Clock &m_clock;
    int m_tapCount = 0;
    std::optional<qint64> m_lastTapAtMs;
    bool m_isDevMode = false;
    bool m_autoCheckUpdates = true;
    bool m_checking = false;
    std::optional<QString> m_updateStatus;
    bool m_firstKeyHeld = false;
    bool m_secondKeyHeld = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QLabel *m_version = nullptr;
    QPushButton *m_licenses = nullptr;
    QCheckBox *m_autoCheck = nullptr;
    QPushButton *m_status = nullptr;
    QLabel *m_statusMark = nullptr;
    QWidget *m_statusSpinner = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_download = nullptr;
    QList<QPushButton *> m_links;
    QList<int> m_linkRows;
};

} // namespace zd
