// Resident memory of the real program, zodozad-erire (the launcher, the host and the App
// library it loads), under a real X server (an Xvfb of the benchmark's own): at its first
// frame against a bare Qt window of the same size, on its start-up unlock screen, and with a
// vault of 10,000 and of 100,000 notes open (the password typed through the X server, the
// library list drawn, the last opened note shown in the editor). Each figure is the program's
// own VmRSS, printed by it (ZD_REPORT_MEMORY=1) once it has settled in that stage; each is
// the median of a few whole runs, the bare window's and the program's first frames taken in
// alternation. The notes hold about 300 characters each.
//
// Optional arguments: the vault sizes (comma-separated, default 10000,100000), the runs per
// size (default 3) and a folder to make the home and the vault in, kept after the run (for
// profiling the program on the last vault; a temporary folder without it).
#include "vault/bench_store.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "services/vault/vault_crypto.h"
#include "main/own_x_server.h"
#include "support/ratio_reporter.h"
#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

const QString kPassword = QStringLiteral("pw");

// The stages the program reports, in KB; 0 for one not reached.
struct Resident {
    long firstFrame = 0;
    long unlockScreen = 0;
    long vaultOpen = 0;
};

// The benchmark's X server, ended before a failure ends the process.
zd::bench::OwnXServer *gServer = nullptr;

[[noreturn]] void fail(const QString &why) {
    std::fprintf(stderr, "memory_bench: %s\n", qPrintable(why));
    if (gServer)
        gServer->stop();
    std::exit(1);
}

QProcessEnvironment programEnvironment(const QString &display, const QString &home) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("ZD_REPORT_MEMORY"), QStringLiteral("1"));
    env.remove(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"));
    env.remove(QStringLiteral("ZD_SCREENSHOT"));
    return env;
}

// Runs xdotool on `display`; false when it fails.
bool xdotool(const QString &display, const QStringList &args, QByteArray *out = nullptr) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// Types the password into the program's window as the keyboard does, through the X server.
void typePassword(const QString &display) {
    QByteArray windows;
    if (!xdotool(display, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), QStringLiteral("Zodozad Erire")},
                 &windows))
        fail(QStringLiteral("the program's window was not found"));
    const QString window = QString::fromLatin1(windows.split('\n').value(0).trimmed());
    // No window manager runs: the benchmark gives the window the keyboard.
    if (!xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
        || !xdotool(display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kPassword})
        || !xdotool(display, {QStringLiteral("key"), QStringLiteral("Return")}))
        fail(QStringLiteral("xdotool could not type the password"));
}

long stageValue(const QByteArray &line, const char *stage) {
    const QByteArray prefix = QByteArray("memory ") + stage + ' ';
    return line.startsWith(prefix) ? line.mid(prefix.size()).trimmed().toLong() : 0;
}

// One run of the program with `home`'s settings; with `openVault` the password is typed on
// the unlock screen and the run goes on until the vault is open, else it ends there.
Resident runProgram(const QString &display, const QString &home, bool openVault, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(programEnvironment(display, home));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(ZD_HOST_BINARY), {});
    Resident r;
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    while (!done && timer.elapsed() < timeoutMs && p.state() != QProcess::NotRunning) {
        if (!p.canReadLine() && !p.waitForReadyRead(500))
            continue;
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            if (const long kb = stageValue(line, "first-frame"))
                r.firstFrame = kb;
            if (const long kb = stageValue(line, "unlock-screen")) {
                r.unlockScreen = kb;
                if (!openVault) {
                    done = true;
                    break;
                }
                typePassword(display);
            }
            if (const long kb = stageValue(line, "vault-open")) {
                r.vaultOpen = kb;
                done = true;
                break;
            }
        }
    }
    p.kill();
    p.waitForFinished(10000);
    if (!done)
        fail(QStringLiteral("the program did not reach the %1 within %2 s (first frame %3 KB, unlock screen %4 KB)")
                 .arg(openVault ? QStringLiteral("open vault") : QStringLiteral("unlock screen"))
                 .arg(timeoutMs / 1000)
                 .arg(r.firstFrame)
                 .arg(r.unlockScreen));
    return r;
}

long runBareWindow(const QString &display, const QString &home) {
    QProcess p;
    auto env = programEnvironment(display, home);
    env.insert(QStringLiteral("ZD_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZD_BARE_BINARY), {});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fail(QStringLiteral("the bare window did not start, paint and quit"));
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (const long kb = stageValue(line + '\n', "first-frame"))
            return kb;
    fail(QStringLiteral("the bare window reported no memory"));
}

// A vault of `notes` notes of about 300 characters each in `vaultDir`, its password
// kPassword, with the middle note as the last opened one.
void buildVault(const QString &vaultDir, int notes) {
    QDir(vaultDir).removeRecursively();
    QDir().mkpath(vaultDir);
    writeFileAtomic(QDir(vaultDir).filePath(QStringLiteral("mk.json")),
                    R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    auto repo = bench::makeStore(kPassword);
    bench::run(repo->init(vaultDir));
    const QByteArray masterKey = deriveMkFromParamsNow(kPassword, *repo->mkParams());
    const QString body = QStringLiteral("A note of an ordinary length, one paragraph of plain words about the day: "
                                        "what was planned, what was done, who called and what is left for tomorrow. "
                                        "It has no links, no pictures and no tags of its own, only sentences typed "
                                        "one after another, as most notes of a long-kept vault are, to about three "
                                        "hundred characters.");
    const IndexRecord first = bench::run(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Template"), body));
    Json doc = *bench::run(repo->notes().readPrimaryJson(first.id));
    const QDir notesDir(QDir(vaultDir).filePath(QStringLiteral("notes")));
    QFile::remove(notesDir.filePath(first.id + QStringLiteral(".json.enc")));
    const QString prefix = first.id.left(8);
    QList<IndexRecord> records;
    records.reserve(notes);
    for (int i = 0; i < notes; ++i) {
        const QString id = QStringLiteral("%1-note-%2").arg(prefix).arg(i);
        const QByteArray key = crypto::randomBytes(32);
        doc["note_id"] = toStd(id);
        doc["meta"]["title"] = toStd(QStringLiteral("Note %1 with a title").arg(i));
        QFile out(notesDir.filePath(id + QStringLiteral(".json.enc"))); // set-up only: no flush per file
        if (!out.open(QIODevice::WriteOnly) || out.write(crypto::sealBox(key, dumpJson(doc))) < 0)
            fail(QStringLiteral("cannot write the bench vault"));
        const QStringList tags = i % 3 == 0 ? QStringList{QStringLiteral("work"), QStringLiteral("Today")} : QStringList{};
        const qint64 updated = 1'700'000'000'000LL + (qint64(i) * 7919 % notes) * 1000;
        records.append(IndexRecord::make(id, QStringLiteral("note"), QStringLiteral("Note %1 with a title").arg(i), tags,
                                         i % 100 == 0, false, false, updated, updated, wrapDekNow(masterKey, key)));
    }
    bench::run(repo->index().mergeIndexFromSync({}));
    for (const auto &r : records)
        repo->index().insertIndexRecord(r);
    bench::run(repo->index().saveIndex());
    // The template note's record goes with its file (here, or else at the program's open).
    bench::run(repo->index().pruneOrphanedRecords());
    writeFileAtomic(QDir(vaultDir).filePath(QStringLiteral("last_opened_note.txt")), records[notes / 2].id.toUtf8());
}

// The program's settings in `home`: it opens `vaultDir` at launch and asks for its password.
void rememberVaultAtLaunch(const QString &home, const QString &vaultDir) {
    const QString dir = home + QStringLiteral("/data/zodozad-erire");
    QDir().mkpath(dir);
    writeFileAtomic(dir + QStringLiteral("/app_settings.json"),
                    QStringLiteral(R"({"vault_registry":{"recents":["%1"],"lastUsed":"%1"}})").arg(vaultDir).toUtf8());
}

long medianOf(std::vector<double> values) { return long(zd::bench::median(std::move(values))); }

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The vaults are made with no system keychain (the program's own runs have none either).
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QList<int> sizes{10'000, 100'000};
    if (argc > 1) {
        sizes.clear();
        for (const QString &n : QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes << n.toInt();
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        fail(QStringLiteral("no xdotool (Debian package xdotool)"));
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        fail(QStringLiteral("no Xvfb (Debian package xvfb)"));
    zd::bench::OwnXServer x;
    gServer = &x;
    if (x.display().isEmpty())
        fail(QStringLiteral("Xvfb did not come up within 30 s"));
    // In the system temporary folder: a run cut short leaves no vault folder in the tree.
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("memory_bench_XXXXXX")));
    const QString root = argc > 3 ? QDir(QString::fromLocal8Bit(argv[3])).absolutePath() : dir.path();
    const QString home = QDir(root).filePath(QStringLiteral("home"));
    const QString vaultDir = QDir::cleanPath(QDir(root).filePath(QStringLiteral("vault")));
    QDir().mkpath(home);

    // The first frame and the unlock screen, with a small vault remembered; the bare window
    // and the program in alternation.
    buildVault(vaultDir, 2);
    rememberVaultAtLaunch(home, vaultDir);
    runBareWindow(x.display(), home); // warms the file cache and the home folder
    runProgram(x.display(), home, false, 60000);
    std::vector<double> bare, first, unlock, twoNotes;
    for (int i = 0; i < std::max(runs, 5); ++i) {
        Resident r;
        if (i % 2 == 0) {
            bare.push_back(double(runBareWindow(x.display(), home)));
            r = runProgram(x.display(), home, true, 60000);
        } else {
            r = runProgram(x.display(), home, true, 60000);
            bare.push_back(double(runBareWindow(x.display(), home)));
        }
        first.push_back(double(r.firstFrame));
        unlock.push_back(double(r.unlockScreen));
        twoNotes.push_back(double(r.vaultOpen));
    }
    const long bareKb = medianOf(bare);
    const long firstKb = medianOf(first);
    std::printf("resident memory (medians of %zu runs): bare Qt window %ld KB, zodozad-erire at its first frame %ld KB, "
                "on its unlock screen %ld KB, with a 2-note vault open %ld KB\n",
                bare.size(), bareKb, firstKb, medianOf(unlock), medianOf(twoNotes));
    std::printf("ratio: %.2f (first frame resident memory vs a bare Qt window; goal <= 2)\n", double(firstKb) / double(bareKb));

    std::vector<std::pair<int, long>> opened;
    for (const int notes : std::as_const(sizes)) {
        buildVault(vaultDir, notes);
        std::vector<double> kb;
        for (int i = 0; i < runs; ++i)
            kb.push_back(double(runProgram(x.display(), home, true, 300000).vaultOpen));
        opened.emplace_back(notes, medianOf(kb));
        std::printf("zodozad-erire with a %d-note vault open: %ld KB (median of %d runs)\n", notes, opened.back().second,
                    runs);
        if (notes == 10'000)
            std::printf("ratio: %.2f (10,000-note vault open vs 200 MB; goal <= 1)\n",
                        double(opened.back().second) / (200.0 * 1024));
    }
    if (opened.size() >= 2) {
        const auto &[fewer, fewerKb] = opened.front();
        const auto &[more, moreKb] = opened.back();
        const double perNote = double(moreKb - fewerKb) / double(more - fewer);
        std::printf("each further note: %.2f KB resident (%d to %d notes)\n", perNote, fewer, more);
        std::printf("ratio: %.2f (KB per further note vs 5 KB; goal <= 1)\n", perNote / 5.0);
    }
    return 0;
}
