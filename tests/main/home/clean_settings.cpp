// Every test of this executable starts from no settings file. The settings service reads the
// file on each call, so once the writes a previous test queued have landed, removing the file
// is a clean start; what one test remembers (a last-used vault, navigation prefs, an unlock
// mode) can no longer steer the next one.
#include "core/settings/settings_service.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class CleanSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        try {
            zd::test::wait(zd::SettingsService::instance().flush());
        } catch (const std::exception &e) {
            ADD_FAILURE() << "settings writes of the previous test did not finish: " << e.what();
        }
        const QString path = zd::SettingsService::defaultFilePath();
        if (QFile::exists(path) && !QFile::remove(path))
            ADD_FAILURE() << "cannot remove the settings file " << path.toStdString();
    }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CleanSettings);
    return true;
}();

} // namespace
