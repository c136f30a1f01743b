// The outside renderer back end with scripts on the search path playing `mmdc` and `mmdr`:
// real child processes, their arguments, their files and their time limits.
#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/mmdr_backend.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <signal.h>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Runs the external-program back end against shell scripts in a temporary folder, so real
// children, their arguments and their time limits are put to the test. A test first writes its
// fake program, then points PATH at it, and only then builds a back end and awaits isAvailable,
// whose probe settles what render starts. The fake mmdc reports back through files in the folder
// named by ZD_FAKE_DIR, which the test reads after the render. PATH, the hang switch and the
// working folder belong to the whole process, so tests put them back. Further tests cover size
// parsing, the fallback to the placeholder and the real tool where installed.
class PathScope {
public:
    // The old value is read in the initialiser list, before the body overwrites PATH.
    explicit PathScope(const QString &path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    // Also runs when a failed ASSERT returns early, so a failing test does not hand its PATH to
    // the next one.
    ~PathScope() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

// A failed ASSERT in here returns from this helper only; the calling test records the failure and
// goes on.
void writeScript(const QString &path, const QByteArray &body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    // Linux refuses to execute a file that is still open for writing, so it is closed before
    // anything can start it.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An `mmdc` that records its arguments and its input, and writes a 1280 x 960 PNG.
const QByteArray kFakeMmdc = R"(
if [ "$1" = "--version" ]; then echo 11.12.0; exit 0; fi
echo "$@" > "$ZD_FAKE_DIR/args"
out=""; in=""
while [ $# -gt 0 ]; do
  case "$1" in -o) out="$2"; shift;; -i) in="$2"; shift;; esac; shift
done
cp "$in" "$ZD_FAKE_DIR/input"
dirname "$in" > "$ZD_FAKE_DIR/folder"
if [ -n "$ZD_FAKE_HANG" ]; then
  sleep 60 &
  echo $! > "$ZD_FAKE_DIR/grandchild"
  sleep 60
fi
cp "$ZD_FAKE_DIR/picture.png" "$out"
)";

// A missing file and a blank one both give an empty string, so callers that need the content check
// for that. Trimming drops the newline echo and dirname add, so the text can serve as a path or a
// number.
QString readText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

struct FakeBin {
    QTemporaryDir dir;
    FakeBin() {
        // The scripts inherit this variable from the test process and find their folder by it.
        qputenv("ZD_FAKE_DIR", dir.path().toLocal8Bit());
        // Twice 640 x 480, so a result in picture pixels can be told from one divided by the scale
        // of 2.
        QImage picture(1280, 960, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(dir.filePath("picture.png"), "PNG");
    }
    QString bin() const { return dir.path() + "/bin"; }
};

} // namespace

TEST(MmdrBackend, AnMmdcOnThePathRendersAPngAtScaleTwo) {
    FakeBin fake;
    ASSERT_TRUE(QDir().mkpath(fake.bin()));
    writeScript(fake.bin() + "/mmdc", kFakeMmdc);
    // The fake folder comes first so that its mmdc wins over an installed one; the system folders
    // stay for the cp, dirname and sleep the script calls.
    PathScope path(fake.bin() + ":/usr/bin:/bin");
    MmdrBackend backend;
    ASSERT_TRUE(zd::test::wait(backend.isAvailable(), 10s));
    EXPECT_TRUE(backend.isMmdc());
    EXPECT_EQ(backend.programPath().value_or(""), "mmdc");
    DiagramRenderOptions o;
    o.set("paperColor", "#fafafa");
    // The theme wins over the paper colour set above: the checks below look for #0d1b2a, not
    // #fafafa, in both the arguments and the input.
    o.set("theme", "blueprint");
    // The fraction is cut, not rounded: 640.7 must arrive as --width 640.
    o.set("renderWidth", 640.7);
    const auto r = zd::test::wait(backend.render("graph TD\n  A --> B", o), 20s);
    ASSERT_TRUE(r.pngBytes.has_value()) << (r.diagnostics.empty() ? "" : qPrintable(r.diagnostics.front().message));
    EXPECT_EQ(r.backend, "mmdr");
    EXPECT_EQ(r.width.value_or(0), 640);
    // No height was asked for, so this comes from the picture: 960 pixels / scale 2 = 480.
    EXPECT_EQ(r.height.value_or(0), 480);
    EXPECT_EQ(r.scale.value_or(0), 2.0);
    const QString args = readText(fake.dir.filePath("args"));
    EXPECT_TRUE(args.contains("-e png --scale 2 --quiet -b #0d1b2a -c ")) << args.toStdString();
    EXPECT_TRUE(args.contains("--width 640")) << args.toStdString();
    const QString input = readText(fake.dir.filePath("input"));
    EXPECT_TRUE(input.startsWith("%%{init: {\"theme\":\"base\",\"themeVariables\":{\"background\":\"#0d1b2a\""));
    EXPECT_TRUE(input.endsWith("}%%\ngraph TD\n  A --> B"));
    EXPECT_FALSE(QFileInfo::exists(readText(fake.dir.filePath("folder")))) << "the render folder is deleted";
}

// In hang mode the script starts a background sleep, notes its process id and then sleeps itself.
// Killing the shell alone would leave that first sleep running, so the test watches the
// grandchild.
TEST(MmdrBackend, ARenderPastItsLimitKillsTheWholeProcessTreeBeforeTheFolderGoes) {
    FakeBin fake;
    ASSERT_TRUE(QDir().mkpath(fake.bin()));
    writeScript(fake.bin() + "/mmdc", kFakeMmdc);
    PathScope path(fake.bin() + ":/usr/bin:/bin");
    // The script answers --version before it looks at this variable, so the probe still succeeds
    // and only the render hangs.
    qputenv("ZD_FAKE_HANG", "1");
    MmdrBackend::Limits limits;
    limits.mmdc = 1500ms;
    MmdrBackend backend(limits);
    ASSERT_TRUE(zd::test::wait(backend.isAvailable(), 10s));
    const auto r = zd::test::wait(backend.render("graph TD", std::nullopt), 10s);
    // Cleared before the first ASSERT, which could leave the test early and make later renders
    // hang.
    qunsetenv("ZD_FAKE_HANG");
    ASSERT_EQ(r.diagnostics.size(), 1u);
    // The wording is fixed: it says 15s although the limit set here is 1.5 s.
    EXPECT_EQ(r.diagnostics.front().message, "Diagram render timed out (15s)");
    const QString grandchild = readText(fake.dir.filePath("grandchild"));
    // An empty record would become process id 0, and kill with 0 addresses the test's own process
    // group.
    ASSERT_FALSE(grandchild.isEmpty());
    const pid_t pid = grandchild.toInt();
    // Gone (or a zombie about to be reaped by init): signal 0 fails, or the process is a zombie.
    // The kill is delivered on the kernel's time, so a loaded machine gets a moment.
    QString state;
    const auto gone = [&] {
        // The third field is the state: "123 (sleep) S 1" gives S. Splitting at spaces works
        // because the name sleep holds none.
        state = readText(QStringLiteral("/proc/%1/stat").arg(pid)).section(' ', 2, 2);
        return ::kill(pid, 0) != 0 || state == "Z";
    };
    EXPECT_TRUE(zd::test::waitUntil(gone)) << "the program's child still runs: " << state.toStdString();
    if (::kill(pid, 0) == 0 && state != "Z")
        ::kill(pid, SIGKILL);
    EXPECT_FALSE(QFileInfo::exists(readText(fake.dir.filePath("folder"))));
}

TEST(MmdrBackend, AProbeThatHangsIsGivenUpAfterItsLimit) {
    FakeBin fake;
    ASSERT_TRUE(QDir().mkpath(fake.bin()));
    // With exec the sleep takes the shell's place, so the hanging process is the one the back end
    // started. The full path is needed because PATH holds the fake folder alone.
    writeScript(fake.bin() + "/mmdc", "exec /bin/sleep 30\n");
    PathScope path(fake.bin());
    MmdrBackend::Limits limits;
    limits.probe = 500ms;
    MmdrBackend backend(limits);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(zd::test::wait(backend.isAvailable(), 10s));
    // Given up at the limit set here, not at the default limit of 5 s, nor when the probe ends.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_LT(clock.elapsed(), 4000);
    const auto r = zd::test::wait(backend.render("graph TD", std::nullopt));
    EXPECT_EQ(r.diagnostics.front().message, "CLI binary not found");
}

TEST(MmdrBackend, ProgramsInTheWorkingFolderAreNeverTaken) {
    QTemporaryDir cwd;
    for (const char *os : {"macos", "linux"})
        for (const char *name : {"mmdc", "mmdr"}) {
            ASSERT_TRUE(QDir().mkpath(cwd.filePath(QStringLiteral("assets/bin/") + os)));
            writeScript(cwd.filePath(QStringLiteral("assets/bin/%1/%2").arg(os, name)), "exit 0\n");
        }
    const QString old = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    // This folder is never created, so the search path offers no program.
    PathScope path(cwd.filePath("empty"));
    MmdrBackend backend;
    EXPECT_FALSE(zd::test::wait(backend.isAvailable(), 10s));
    // The check above is an EXPECT, which does not return, so this line is reached even when it
    // fails and later tests do not start in a deleted folder.
    QDir::setCurrent(old);
    for (const QString &candidate : MmdrBackend::packagedCandidates())
        EXPECT_TRUE(QFileInfo(candidate).isAbsolute()) << candidate.toStdString();
}

// The fake mmdr reads the file in its second argument and answers on standard output. A word in
// the diagram picks the outcome: broken, blank or a good SVG.
TEST(MmdrBackend, AnMmdrWritesSvgAndItsFailuresComeBackAsText) {
    FakeBin fake;
    ASSERT_TRUE(QDir().mkpath(fake.bin()));
    writeScript(fake.bin() + "/mmdr", R"(
if [ "$1" = "--version" ]; then exit 0; fi
if grep -q broken "$2"; then echo "Parse error on line 1" >&2; echo more >&2; exit 3; fi
if grep -q blank "$2"; then echo "   "; exit 0; fi
echo '<svg viewBox="0 0 640 480"><text>A</text></svg>'
)");
    PathScope path(fake.bin() + ":/usr/bin:/bin");
    MmdrBackend backend;
    ASSERT_TRUE(zd::test::wait(backend.isAvailable(), 10s));
    EXPECT_FALSE(backend.isMmdc());
    const auto ok = zd::test::wait(backend.render("graph TD", std::nullopt), 10s);
    ASSERT_TRUE(ok.svg.has_value());
    EXPECT_EQ(ok.width.value_or(0), 640);
    // Only the first line of standard error becomes the message; "more" is dropped.
    EXPECT_EQ(zd::test::wait(backend.render("broken", std::nullopt), 10s).diagnostics.front().message, "Parse error on line 1");
    // Exit code 0 with nothing but white space still counts as a failure, and without error text
    // the message falls back to the code.
    EXPECT_EQ(zd::test::wait(backend.render("blank", std::nullopt), 10s).diagnostics.front().message,
              "mmdr exited with code 0");
}

TEST(MmdrBackend, SizesFromSvgAndPng) {
    using P = std::optional<std::pair<double, double>>;
    EXPECT_EQ(MmdrBackend::parseSvgSize("<svg viewBox=\"0 0 640 480\">"), P(std::make_pair(640.0, 480.0)));
    // A viewBox of three numbers is unusable, so the width and height attributes are taken
    // instead.
    EXPECT_EQ(MmdrBackend::parseSvgSize("<svg viewBox=\"0 0 640\" width=\"10\" height=\"20\">"), P(std::make_pair(10.0, 20.0)));
    EXPECT_EQ(MmdrBackend::parseSvgSize("<svg stroke-width=\"2\" height=\"5\">"), P(std::make_pair(2.0, 5.0)));
    EXPECT_EQ(MmdrBackend::parseSvgSize("<svg>"), P());
    EXPECT_EQ(MmdrBackend::parsePngSize("not a png"), P());
}

TEST(MmdrBackend, SankeyCssColoursOnlyThePresentSteps) {
    const QString input = MmdrBackend::mmdcInput("sankey-beta\nA,B,1", std::nullopt);
    EXPECT_TRUE(input.contains(".nodes .node:nth-child(1) rect"));
    EXPECT_TRUE(input.contains(".node text { font-size: 14px !important; }"));
}

TEST(DiagramChain, WithNoRendererTheServiceAnswersThePlaceholderNotice) {
    QTemporaryDir empty;
    PathScope path(empty.path());
    std::vector<std::unique_ptr<DiagramRenderBackend>> chain;
    chain.push_back(std::make_unique<MmdrBackend>());
    chain.push_back(std::make_unique<PlaceholderBackend>());
    DiagramRenderService service(std::move(chain));
    const auto r = zd::test::wait(service.render("graph TD\n  A --> B", "mermaid"), 10s);
    EXPECT_FALSE(r.hasOutput());
    EXPECT_EQ(r.backend, "placeholder");
    // The third diagnostic is counted here but its text is not checked.
    ASSERT_EQ(r.diagnostics.size(), 3u);
    EXPECT_EQ(r.diagnostics[0].message, "mmdr: not available");
    EXPECT_EQ(r.diagnostics[1].message, PlaceholderBackend::kNotice);
    EXPECT_EQ(r.diagnostics[1].toString(), "[DiagramDiagnosticLevel.info] " + PlaceholderBackend::kNotice);
}

TEST(MmdrBackend, TheRealMermaidToolDrawsThroughTheSystemBrowser) {
    const QString bin = QStringLiteral(ZD_FIXTURES_DIR) + "/../../third_party/npm/node_modules/.bin";
    if (!QFileInfo::exists(bin + "/mmdc") || !QFileInfo::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "the npm Mermaid tool or Debian's chromium is not installed (scripts/install-deps.sh)";
    PathScope path(bin + ":/usr/bin:/bin");
    // The real tool starts Node and a browser: on a busy machine that takes longer than the
    // limits a user gets (the limits themselves are tested above with fake programs).
    MmdrBackend::Limits limits;
    limits.probe = 60s;
    limits.mmdr = 60s;
    limits.mmdc = 120s;
    MmdrBackend backend(limits);
    ASSERT_TRUE(zd::test::wait(backend.isAvailable(), 90s));
    ASSERT_TRUE(backend.isMmdc());
    ASSERT_TRUE(backend.puppeteerConfigPath().has_value());
    // The wait is longer than the 120 s render limit, so a slow run ends with the back end's own
    // diagnostic.
    const auto r = zd::test::wait(backend.render("graph TD\n  A[Start] --> B[End]", std::nullopt), 180s);
    ASSERT_TRUE(r.pngBytes.has_value()) << (r.diagnostics.empty() ? "" : qPrintable(r.diagnostics.front().message));
    QImage image;
    ASSERT_TRUE(image.loadFromData(*r.pngBytes, "PNG"));
    EXPECT_GT(image.width(), 60);
    // Pixels over scale 2, as with the fake; dividing by 2.0 keeps the half of an odd width.
    EXPECT_EQ(r.width.value_or(0), image.width() / 2.0);
}
