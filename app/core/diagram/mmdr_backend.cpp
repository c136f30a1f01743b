/*
 * Turns Mermaid source into an image by running a command-line renderer as a child process. A
 * detection step must succeed first: it picks the program, remembers whether it is the mmdc or the
 * mmdr kind, and keeps that answer for later calls. Each render then writes its input into a fresh
 * temporary folder, awaits the program under a time limit, collects the picture (PNG from a file
 * for mmdc, SVG from standard output for mmdr) and deletes the folder before judging the outcome.
 * Renderer failures come back as failure results, whereas trouble creating the folder or its files
 * is thrown.
 */
#include "core/diagram/mmdr_backend.h"

#include "core/diagram/diagram_backend_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtDebug>

#include <QCoro/QCoroProcess>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace zd {

namespace {

// Exactly one of three shapes: not started (only startError is filled), timed out (exitCode stays
// -1 and no output is collected), or ended, with exit code and both output texts. Check started
// and timedOut before trusting exitCode.
struct ProcessOutcome {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString out, err, startError;
};

// Kills the child and everything it started: the child leads its own process group.
void killTree(QProcess &process) {
    // Read before the kill, because QProcess reports 0 once the child has ended and the group
    // could no longer be addressed.
    const qint64 pid = process.processId();
    // A negative pid signals the whole group. The guard matters: with pid 0 the call would hit
    // this application's own process group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    // Also reaps the child; an unreaped leader would still count as a group member and keep the
    // loop below waiting.
    process.waitForFinished(2000);
    // The signal reaches the rest of the group on the kernel's time: wait (briefly) until no
    // member is left, so nothing still writes into the folder the caller deletes next.
    if (pid > 0) {
        // Signal 0 delivers nothing and only asks whether the group still has members. The 2000 ms
        // cap keeps a stuck process from holding the caller forever.
        QElapsedTimer waited;
        waited.start();
        while (::kill(-pid_t(pid), 0) == 0 && waited.elapsed() < 2000)
            QThread::msleep(5);
    }
}

// Runs `program` without a shell; on the time limit the whole process tree is killed before
// the caller goes on (and deletes the files the program works in).
QCoro::Task<ProcessOutcome> runProcess(QString program, QStringList arguments, std::chrono::milliseconds limit) {
    // The parameters are taken by value so that they outlive the suspension at the co_await
    // further down.
    ProcessOutcome outcome;
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Runs in the child between fork and exec and makes its group id equal its pid. killTree
    // depends on this when it signals the negative pid.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    process->start(QIODevice::ReadOnly);
    // Starting is a fork and an exec: waited for here, since a program that cannot start
    // reports it through an error the started signal never brings.
    const bool started = process->waitForStarted(int(limit.count()));
    // The wait above blocks the thread, unlike the awaited one below. Each has the full limit to
    // itself, so time spent starting is not taken off the running time.
    if (!started) {
        outcome.startError = process->errorString();
        if (process->state() != QProcess::NotRunning)
            killTree(*process);
        co_return outcome;
    }
    outcome.started = true;
    // A false result alone is no proof of a timeout, since a quick program may already have ended
    // before the wait began. Only a process that is still not in the NotRunning state is treated
    // as timed out; otherwise its exit code and output are read as usual.
    const bool finished = co_await qCoro(*process).waitForFinished(limit);
    if (!finished && process->state() != QProcess::NotRunning) {
        outcome.timedOut = true;
        killTree(*process);
        co_return outcome;
    }
    // A crash is mapped to -1, so the callers' test for exit code 0 cannot take it for success.
    outcome.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    outcome.out = QString::fromUtf8(process->readAllStandardOutput());
    outcome.err = QString::fromUtf8(process->readAllStandardError());
    co_return outcome;
}

// Trimming comes first, so blank lines ahead of the message do not yield an empty result.
QString firstLine(const QString &text) { return text.trimmed().section(QLatin1Char('\n'), 0, 0); }

// The returned object owns the folder and deletes it on destruction, which covers the paths where
// an exception skips removeDir.
std::unique_ptr<QTemporaryDir> makeRenderDir() {
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/daveruz_diagram_XXXXXX"));
    if (!dir->isValid())
        throw std::runtime_error("cannot create the render folder: " + dir->errorString().toStdString());
    return dir;
}

// The flush is checked as well because the write is buffered, and a full disk may show only there.
// The file is closed on return, before any renderer is started on it.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

// Deletes explicitly instead of leaving it to the destructor so that a failure can be logged; the
// render result is not affected by it.
void removeDir(std::unique_ptr<QTemporaryDir> &dir) {
    if (dir && !dir->remove())
        qWarning() << "[DiagramService] could not delete the render folder" << dir->path();
}

// Keeps numbers and booleans as JSON values instead of quoted text: an int 12 becomes 12, while
// the string "12" stays "12". Types without a case here go through their string form.
nlohmann::ordered_json settingJson(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong: return value.toLongLong();
    case QMetaType::Double: return value.toDouble();
    default: return value.toString().toStdString();
    }
}

} // namespace

// Install places tried after the plain name lookup, for when the application's PATH does not
// include them.
QStringList MmdrBackend::npmGlobalMmdcPaths() {
    const QString home = qEnvironmentVariable("HOME");
    return {QStringLiteral("/usr/local/bin/mmdc"), home + QStringLiteral("/.npm-global/bin/mmdc"),
            home + QStringLiteral("/.nvm/current/bin/mmdc")};
}

// The order is part of the contract: isAvailable treats index 0 as mmdc and the other entry as
// mmdr.
QStringList MmdrBackend::packagedCandidates() {
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/data/zodozad/assets/bin/linux");
    return {base + QStringLiteral("/mmdc"), base + QStringLiteral("/mmdr")};
}

// Probes by running the program with --version and requires exit code 0. Only success stores the
// path; the caller still has to set m_isMmdc and m_available to match.
QCoro::Task<bool> MmdrBackend::tryDetect(QString program) {
    const QStringList args = {QStringLiteral("--version")};
    const ProcessOutcome outcome = co_await runProcess(program, args, m_limits.probe);
    if (outcome.timedOut)
        qWarning() << "[DiagramService] renderer probe timed out:" << program;
    if (outcome.started && !outcome.timedOut && outcome.exitCode == 0) {
        m_programPath = program;
        co_return true;
    }
    co_return false;
}

// Search order: mmdc by name, mmdc in the usual npm places, mmdr by name, then the packaged
// copies. The first hit wins and sets m_programPath, m_isMmdc and m_available together, as render
// relies on the first two agreeing.
QCoro::Task<bool> MmdrBackend::isAvailable() {
    if (m_available)
        co_return *m_available;
    if (co_await tryDetect(QStringLiteral("mmdc"))) {
        m_isMmdc = true;
        m_available = true;
        ensurePuppeteerConfig();
        co_return true;
    }
    for (const QString &path : npmGlobalMmdcPaths()) {
        // Checking for the file first avoids starting a process for each path that does not exist.
        const bool exists = QFileInfo(path).isFile();
        if (exists && co_await tryDetect(path)) {
            m_isMmdc = true;
            m_available = true;
            ensurePuppeteerConfig();
            co_return true;
        }
    }
    if (co_await tryDetect(QStringLiteral("mmdr"))) {
        m_isMmdc = false;
        m_available = true;
        co_return true;
    }
    // Packaged copies are accepted on existence alone, without a --version run, so a broken one
    // shows up only as a failed render.
    const QStringList packaged = packagedCandidates();
    for (int i = 0; i < packaged.size(); ++i) {
        if (QFileInfo(packaged[i]).isFile()) {
            m_programPath = packaged[i];
            m_isMmdc = i == 0;
            m_available = true;
            if (m_isMmdc)
                ensurePuppeteerConfig();
            co_return true;
        }
    }
    // The negative answer is cached too: while it is held, a renderer installed later is not
    // noticed.
    m_available = false;
    co_return false;
}

// Best effort: writes a small file naming a system browser for mmdc. With no browser found or on a
// write error the path stays unset, and renderMmdc simply leaves the option out.
void MmdrBackend::ensurePuppeteerConfig() {
    if (m_puppeteerConfigPath)
        return;
    QString browser;
    for (const char *candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (QFileInfo(QString::fromLatin1(candidate)).isFile()) {
            browser = QString::fromLatin1(candidate);
            break;
        }
    if (browser.isEmpty())
        return;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/daveruz_mmdc_XXXXXX"));
    if (!dir.isValid()) {
        qWarning() << "[DiagramService] cannot create the browser configuration folder:" << dir.errorString();
        return;
    }
    // The file must outlive this function because later mmdc runs are given its path, while the
    // local folder object is destroyed on return.
    dir.setAutoRemove(false);
    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    config["executablePath"] = browser.toStdString();
    // The browser's own sandbox cannot start for the superuser.
    if (::geteuid() == 0)
        config["args"] = nlohmann::ordered_json::array({"--no-sandbox"});
    const QString path = dir.filePath(QStringLiteral("puppeteer-config.json"));
    try {
        writeFile(path, QByteArray::fromStdString(config.dump()));
        // Set only after the write succeeded, so a missing or partial file is never passed on.
        m_puppeteerConfigPath = path;
    } catch (const std::exception &e) {
        qWarning() << "[DiagramService] browser configuration not written:" << e.what();
    }
}

// Needs an earlier isAvailable that found a program; without one it returns a failure instead of
// searching itself. The options reach only mmdc, as the mmdr path renders the source as it is.
QCoro::Task<DiagramRenderResult> MmdrBackend::render(QString code, std::optional<DiagramRenderOptions> options) {
    if (!m_programPath)
        co_return DiagramRenderResult::failure(name(), QStringLiteral("CLI binary not found"));
    if (m_isMmdc)
        co_return co_await renderMmdc(*m_programPath, code, options);
    co_return co_await renderMmdr(*m_programPath, code);
}

// The source goes in through a file and the SVG comes back on standard output, which is what the
// "-" after --output asks for.
QCoro::Task<DiagramRenderResult> MmdrBackend::renderMmdr(QString program, QString code) {
    auto dir = makeRenderDir();
    const QString input = dir->filePath(QStringLiteral("input.mmd"));
    writeFile(input, code.toUtf8());
    const QStringList args = {QStringLiteral("--input"), input,  QStringLiteral("--output"),
                              QStringLiteral("-"),       QStringLiteral("--format"), QStringLiteral("svg")};
    const ProcessOutcome outcome = co_await runProcess(program, args, m_limits.mmdr);
    // Nothing in the folder is needed any more, since the SVG is already in outcome. Removing it
    // here covers every return below.
    removeDir(dir);
    if (!outcome.started)
        co_return DiagramRenderResult::failure(name(), QStringLiteral("Failed to run mmdr: ") + outcome.startError);
    if (outcome.timedOut)
        co_return DiagramRenderResult::failure(name(), QStringLiteral("Diagram render timed out (5s)"));
    // Exit code 0 with blank output is not a success; it falls through to the error messages.
    if (outcome.exitCode == 0 && !outcome.out.trimmed().isEmpty()) {
        DiagramRenderResult result;
        result.backend = name();
        result.svg = outcome.out;
        // An unreadable size does not fail the render; width and height then keep their defaults.
        if (auto size = parseSvgSize(outcome.out)) {
            result.width = size->first;
            result.height = size->second;
        }
        co_return result;
    }
    if (!outcome.err.trimmed().isEmpty())
        co_return DiagramRenderResult::failure(name(), firstLine(outcome.err));
    co_return DiagramRenderResult::failure(name(), QStringLiteral("mmdr exited with code %1").arg(outcome.exitCode));
}

// Puts the theme in front of the source as a Mermaid init directive, giving a first line like
// %%{init: {"theme":"base",...}}%% followed by the unchanged code. Layout overrides are applied to
// copies before anything is serialised.
QString MmdrBackend::mmdcInput(const QString &code, const std::optional<DiagramRenderOptions> &options) {
    const MermaidRenderConfig config = diagramThemeConfig(options);
    OrderedMap<QString> vars = config.themeVariables;
    OrderedMap<DiagramSettings> sub = config.subConfig;
    diagramApplyLayoutOverrides(options, vars, sub);
    QString css = config.themeCSS;
    if (diagramIsSankey(code)) {
        css += QLatin1Char('\n');
        // CSS counts children from 1 and the variables from 0, so cScale0 colours nth-child(1) and
        // cScale11 colours nth-child(12). Variables that are not set produce no rule.
        for (int i = 0; i < 12; ++i)
            if (const QString *c = vars.find(QStringLiteral("cScale%1").arg(i))) {
                css += QStringLiteral(".nodes .node:nth-child(%1) rect { fill: %2 !important; }\n").arg(i + 1).arg(*c);
                css += QStringLiteral("g.node:nth-child(%1) rect { fill: %2 !important; }\n").arg(i + 1).arg(*c);
            }
        const QString *fs = vars.find(QStringLiteral("fontSize"));
        const QString f = fs ? *fs : QStringLiteral("14px");
        css += QStringLiteral(".node text { font-size: %1 !important; }\n").arg(f);
        css += QStringLiteral("g.node text { font-size: %1 !important; }\n").arg(f);
    }
    nlohmann::ordered_json init = nlohmann::ordered_json::object();
    // Mermaid's "base" theme is the one meant to be customised through themeVariables.
    init["theme"] = "base";
    nlohmann::ordered_json jv = nlohmann::ordered_json::object();
    for (const auto &[k, v] : vars.entries())
        jv[k.toStdString()] = v.toStdString();
    init["themeVariables"] = jv;
    if (!css.isEmpty())
        init["themeCSS"] = css.toStdString();
    // Each section becomes a top-level key beside "theme" and "themeVariables", so a section
    // bearing one of those names would replace it.
    for (const auto &[section, settings] : sub.entries()) {
        nlohmann::ordered_json s = nlohmann::ordered_json::object();
        for (const auto &[k, v] : settings.entries())
            s[k.toStdString()] = settingJson(v);
        init[section.toStdString()] = s;
    }
    // The compact dump escapes line breaks inside the CSS, which keeps the directive on a single
    // line.
    return QStringLiteral("%%{init: ") + QString::fromStdString(init.dump()) + QStringLiteral("}%%\n") + code;
}

// The theme variables are passed twice, in the init directive and in the config file; the CSS and
// the per-diagram sections travel only in the directive.
QCoro::Task<DiagramRenderResult> MmdrBackend::renderMmdc(QString program, QString code,
                                                          std::optional<DiagramRenderOptions> options) {
    auto dir = makeRenderDir();
    const MermaidRenderConfig config = diagramThemeConfig(options);
    OrderedMap<QString> vars = config.themeVariables;
    OrderedMap<DiagramSettings> sub = config.subConfig;
    // The same overrides that mmdcInput applies, repeated so that the config file and the
    // directive carry the same variables.
    diagramApplyLayoutOverrides(options, vars, sub);
    const QString input = dir->filePath(QStringLiteral("input.mmd"));
    writeFile(input, mmdcInput(code, options).toUtf8());
    nlohmann::ordered_json fileConfig = nlohmann::ordered_json::object();
    fileConfig["theme"] = "base";
    nlohmann::ordered_json jv = nlohmann::ordered_json::object();
    for (const auto &[k, v] : vars.entries())
        jv[k.toStdString()] = v.toStdString();
    fileConfig["themeVariables"] = jv;
    const QString configPath = dir->filePath(QStringLiteral("mermaid-config.json"));
    writeFile(configPath, QByteArray::fromStdString(fileConfig.dump()));
    const QString output = dir->filePath(QStringLiteral("output.png"));

    // First match wins: the explicit background, the "background" variable after overrides, the
    // paper colour option, then white. Unlike MermaidRenderConfig::background(), this sees the
    // overrides and the paper colour.
    QString background;
    if (config.effectiveBackground)
        background = *config.effectiveBackground;
    else if (const QString *bg = vars.find(QStringLiteral("background")))
        background = *bg;
    else if (auto paper = options ? options->text(QStringLiteral("paperColor")) : std::nullopt)
        background = *paper;
    else
        background = QStringLiteral("#ffffff");

    QStringList args = {QStringLiteral("-i"),      input,      QStringLiteral("-o"), output,
                        QStringLiteral("-e"),      QStringLiteral("png"), QStringLiteral("--scale"), QStringLiteral("2"),
                        QStringLiteral("--quiet"), QStringLiteral("-b"),  background, QStringLiteral("-c"), configPath};
    if (options && options->contains(QStringLiteral("renderWidth"))) {
        // Fractions are cut off, so 812.9 gives --width 812. Text that is not a number, NaN,
        // infinity, negatives and values below 1 such as 0.5 end as no --width at all.
        const QVariant w = options->value(QStringLiteral("renderWidth"));
        bool ok = false;
        const double width = w.toDouble(&ok);
        const long long cut = ok && std::isfinite(width) ? static_cast<long long>(std::trunc(width)) : 0;
        if (cut > 0)
            args << QStringLiteral("--width") << QString::number(cut);
    }
    if (m_puppeteerConfigPath)
        args << QStringLiteral("--puppeteerConfigFile") << *m_puppeteerConfigPath;

    const ProcessOutcome outcome = co_await runProcess(program, args, m_limits.mmdc);
    // The picture has to be in memory before removeDir deletes the file. An unreadable file leaves
    // this empty, which is reported as a failure below.
    QByteArray png;
    if (outcome.started && !outcome.timedOut && outcome.exitCode == 0) {
        QFile file(output);
        if (file.open(QIODevice::ReadOnly))
            png = file.readAll();
    }
    removeDir(dir);
    if (!outcome.started)
        co_return DiagramRenderResult::failure(name(), QStringLiteral("Failed to run mmdc: ") + outcome.startError);
    if (outcome.timedOut)
        co_return DiagramRenderResult::failure(name(), QStringLiteral("Diagram render timed out (15s)"));
    if (outcome.exitCode == 0 && !png.isEmpty()) {
        DiagramRenderResult result;
        result.backend = name();
        result.pngBytes = png;
        // The PNG is drawn at --scale 2, so a 1600 x 900 pixel image is reported as 800 x 450 with
        // scale 2.0. The argument, these divisors and result.scale must change together.
        if (auto size = parsePngSize(png)) {
            result.width = size->first / 2;
            result.height = size->second / 2;
        }
        result.scale = 2.0;
        co_return result;
    }
    // Falls back from standard error to standard output to the bare exit code. Exit code 0 without
    // a picture lands here too.
    if (!outcome.err.trimmed().isEmpty())
        co_return DiagramRenderResult::failure(name(), firstLine(outcome.err));
    if (!outcome.out.trimmed().isEmpty())
        co_return DiagramRenderResult::failure(name(), firstLine(outcome.out));
    co_return DiagramRenderResult::failure(name(), QStringLiteral("mmdc exited with code %1").arg(outcome.exitCode));
}

// Prefers the viewBox and falls back to the width and height attributes: "0 0 320 180" gives 320 x
// 180. A value like width="100%" does not match the pattern, so a relative size is not mistaken
// for a pixel count.
std::optional<std::pair<double, double>> MmdrBackend::parseSvgSize(const QString &svg) {
    static const QRegularExpression viewBox(QStringLiteral("viewBox=\"([^\"]+)\""));
    static const QRegularExpression width(QStringLiteral("width=\"([0-9.]+)\""));
    static const QRegularExpression height(QStringLiteral("height=\"([0-9.]+)\""));
    if (const auto m = viewBox.match(svg); m.hasMatch()) {
        const QStringList parts = m.captured(1).trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
        bool okW = false, okH = false;
        // The four values are min-x, min-y, width and height, hence indexes 2 and 3. Only white
        // space separates them here; a comma-separated list goes on to the attributes.
        if (parts.size() >= 4) {
            const double w = parts[2].toDouble(&okW), h = parts[3].toDouble(&okH);
            if (okW && okH)
                return std::make_pair(w, h);
        }
    }
    const auto mw = width.match(svg), mh = height.match(svg);
    if (mw.hasMatch() && mh.hasMatch()) {
        bool okW = false, okH = false;
        const double w = mw.captured(1).toDouble(&okW), h = mh.captured(1).toDouble(&okH);
        if (okW && okH)
            return std::make_pair(w, h);
    }
    return std::nullopt;
}

// Reads the size straight from the header without decoding the image: 8 signature bytes, then 4 of
// length and 4 of chunk type, put the width at offset 16 and the height at 20. That is why 24
// bytes are required.
std::optional<std::pair<double, double>> MmdrBackend::parsePngSize(const QByteArray &bytes) {
    if (bytes.size() < 24 || quint8(bytes[0]) != 0x89 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
        return std::nullopt;
    // PNG integers are big-endian: bytes 00 00 03 20 give 3 * 256 + 32 = 800. The quint8 cast
    // stops bytes above 0x7F from being sign-extended where char is signed.
    auto be32 = [&](int at) {
        return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
               (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
    };
    const quint32 w = be32(16), h = be32(20);
    if (w == 0 || h == 0)
        return std::nullopt;
    return std::make_pair(double(w), double(h));
}

} // namespace zd
