/*
 * Ties the about dialog and the update service to the home page's settings record. The dialog is
 * filled from that record, and each edit made in it copies the record as it stands, changes one
 * field and passes the copy to applyChangedSettings. The time of a finished update check takes a
 * shorter way, into the page state alone.
 */
#include "main/pages/about_entry.h"

#include "core/update/update_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/pages/settings_center_entry.h"
#include "ui/licenses/oss_licenses_page.h"
#include "utils/detached_task.h"
#include "views/dialogs/about_dialog.h"

#include <QPointer>

namespace zd {

namespace {

// The page's side of the dialog; the page may be gone when the dialog acts.
class HomeAboutHost final : public AboutDialogHost {
public:
    explicit HomeAboutHost(HomePage &page) : m_home(&page) {}

    void onAutoCheckChanged(bool enabled) override {
        edit([enabled](AppSettings &s) { s.autoCheckUpdates = enabled; });
    }
    void onDevModeActivated() override {
        edit([](AppSettings &s) { s.devModeEnabled = true; });
    }
    QCoro::Task<void> openLicenses(QWidget *context) override {
        QCoro::Task<void> page = OssLicensesPage::show(context);
        co_await std::move(page);
    }

private:
    // The record is replaced by a changed copy, stored and saved.
    template <typename Change> void edit(Change change) {
        if (!m_home)
            return;
        // Read at the moment of the edit, not when the dialog opened, so a second edit builds on
        // the first instead of undoing it.
        AppSettings settings = m_home->state().settings();
        change(settings);
        applyChangedSettings(*m_home, settings);
    }

    QPointer<HomePage> m_home;
};

} // namespace

QCoro::Task<void> showAboutDialogFromSettings(HomePage &page) {
    AboutDialogInputs in;
    in.autoCheck = page.state().settings().autoCheckUpdates;
    in.devModeEnabled = page.state().settings().devModeEnabled;
    in.host = std::make_shared<HomeAboutHost>(page);
    QCoro::Task<void> dialog = CustomAboutDialog::show(&page, std::move(in));
    co_await std::move(dialog);
}

void followUpdateCheckTimes(HomePage &page) {
    QPointer<HomePage> home(&page);
    QObject::connect(&UpdateService::instance(), &UpdateService::lastCheckStored, &page, [home](qint64 ms) {
        if (!home)
            return;
        AppSettings settings = home->state().settings();
        settings.lastUpdateCheckMs = ms;
        // Only the state takes the new time: going through applyChangedSettings would also
        // reconfigure backups and update the agent API server for a mere timestamp.
        home->state().setSettings(settings);
    });
}

void startAutomaticUpdateCheck() {
    runDetachedTask(UpdateService::instance().checkForUpdate(false), QStringLiteral("[UpdateService] automatic check"));
}

} // namespace zd
