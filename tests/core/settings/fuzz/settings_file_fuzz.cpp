// Fuzz entry point: any bytes as the settings file. The file is read as the main window reads
// it at start-up; a file that reads is saved back and read again, which must give the same
// settings, and a second save must write the very same bytes. A file that does not read is
// never overwritten.
#include "support/fuzz/fuzz_support.h"
#include "core/settings/settings_service.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

using namespace zd;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "settings file: %s\n", what);
    std::abort();
}

// Runs the task to its end on a local event loop; its error is raised here.
template <typename T> T finish(QCoro::Task<T> task) {
    struct State {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
    };
    State state;
    auto run = [](QCoro::Task<T> t, State &s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s.value = true;
            } else {
                s.value = co_await std::move(t);
            }
        } catch (...) {
            s.error = std::current_exception();
        }
        s.done = true;
        s.loop.quit();
    };
    auto runner = run(std::move(task), state);
    if (!state.done)
        state.loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.value);
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("the settings file cannot be read back");
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int argc = 1;
    static char name[] = "settings_file_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    zd::fuzz::silenceLogs();
    // In memory where the system has such a folder: every save flushes the file to disk.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/settings_file_fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/settings_file_fuzz-XXXXXX"));
    if (!dir.isValid())
        fail("no temporary folder");

    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            fail("the settings file cannot be written");
    }
    SettingsService service(path);
    std::optional<LaunchSettings> first;
    try {
        first = finish(service.loadLaunchSettings());
    } catch (const ZdError &) {
        // Unreadable: a save is refused and the file stays as it was.
        bool refused = false;
        try {
            finish(service.saveApp(AppSettings()));
        } catch (const ZdError &) {
            refused = true;
        }
        if (!refused || readAll(path) != bytes)
            fail("an unreadable settings file was overwritten");
        return 0;
    }

    finish(service.saveApp(first->app));
    const QByteArray once = readAll(path);
    SettingsService again(path);
    const LaunchSettings second = finish(again.loadLaunchSettings());
    // Secrets an older file kept in plain text are read but never written back.
    if (second.app.toJson() != first->app.toJson())
        fail("saved settings read back differently");
    if (!(second.uiEditor == first->uiEditor))
        fail("the editor section changed on a save of the app section");
    if (!second.persisted)
        fail("saved settings read as none");
    finish(again.saveApp(second.app));
    if (readAll(path) != once)
        fail("saving the same settings again wrote other bytes");
    SettingsService third(path);
    if (!(finish(third.loadLaunchSettings()).app == second.app))
        fail("settings read back differently the second time");
    return 0;
}
