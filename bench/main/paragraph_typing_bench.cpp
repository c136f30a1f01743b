// Typing into a paragraph of 5,000 pasted Markdown links in the real program on a real X
// display (run under xvfb-run -a -s "-screen 0 1400x900x24"). The application starts as the
// host program starts it, opens a vault remembered in its settings, takes its password and
// opens a note; the links go in through the clipboard and Ctrl+V, the caret goes to the middle
// of the paragraph and keys follow. The program's own paint timing gives each frame: from the
// key to the end of the editor's first paint after it, flushed to the window system. Prints the
// frame times and `ratio:` of the median frame against the 16 ms budget.
// `--links=N` pastes N links (5,000); `--keys=N` types N keys (20).
#include "acceptance/app_session.h"
#include "acceptance/stored_vault.h"

#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

QString linksMarkdown(int n) {
    QStringList parts;
    for (int i = 0; i < n; ++i) parts << QStringLiteral("[word%1](https://example.com/p/%1)").arg(i);
    return parts.join(QLatin1Char(' '));
}

// Times the end of each paint of the editor's viewport: the paint runs while the filter
// handles the event, and its frame is handed to the window system when it returns.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget *viewport) : m_viewport(viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_viewport || event->type() != QEvent::Paint || m_inside) return false;
        m_inside = true;
        static_cast<QObject *>(watched)->event(event);
        m_inside = false;
        if (m_sinceKey.isValid() && m_frameMs < 0) m_frameMs = double(m_sinceKey.nsecsElapsed()) / 1e6;
        return true;
    }
    void keySent() {
        m_frameMs = -1;
        m_sinceKey.start();
    }
    double frameMs() const { return m_frameMs; }

private:
    QWidget *m_viewport;
    bool m_inside = false;
    QElapsedTimer m_sinceKey;
    double m_frameMs = -1;
};

int textLength(RichBody *body, const QString &id) {
    auto *doc = body && body->editor() ? body->editor()->state().tryGetDocumentOrNull() : nullptr;
    const auto node = doc ? doc->getNodeById(id) : nullptr;
    const auto *text = dynamic_cast<const folivane::TextNode *>(node.get());
    return text ? text->text().length() : -1;
}

// The id of the longest text block the body shows.
QString longestBlock(RichBody *body) {
    auto *doc = body && body->editor() ? body->editor()->state().tryGetDocumentOrNull() : nullptr;
    QString id;
    int best = -1;
    for (const auto &node : doc ? doc->nodes() : std::vector<folivane::DocumentNodePtr>{})
        if (const auto *text = dynamic_cast<const folivane::TextNode *>(node.get()); text && text->text().length() > best) {
            best = text->text().length();
            id = node->id();
        }
    return id;
}

const bool registered = registerPhase(QStringLiteral("typing"), [](AppSession &session, QWidget &window, const QStringList &args) {
    if (!session.unlock()) return;
    if (!session.switchToNote(phaseArg(args, QStringLiteral("file")), QStringLiteral("Links"))) return;
    RichBody *body = session.body();
    if (!body || !body->editor()) {
        session.fail(QStringLiteral("no note body"));
        return;
    }
    const int links = phaseArg(args, QStringLiteral("links")).toInt();
    const int keys = phaseArg(args, QStringLiteral("keys")).toInt();
    QGuiApplication::clipboard()->setText(linksMarkdown(links));
    session.key(Qt::Key_V, Qt::ControlModifier);
    // The paste is in once a block holds every link's word.
    QElapsedTimer waited;
    waited.start();
    QString id;
    while (waited.elapsed() < 120000) {
        id = longestBlock(body);
        if (textLength(body, id) >= links * 5) break;
        AppSession::pause(50);
    }
    const int pasted = textLength(body, id);
    if (pasted < links * 5) {
        session.fail(QStringLiteral("the links were not pasted: %1 characters").arg(pasted));
        return;
    }
    AppSession::report(QStringLiteral("pasted"), QString::number(pasted));
    RichDocEditor *editor = body->editor();
    // Between two links near the middle, not inside one.
    auto *doc = editor->state().tryGetDocumentOrNull();
    const QString &pastedText = folivane::nodeAs<folivane::TextNode>(doc->getNodeById(id))->text().text();
    const qsizetype space = pastedText.indexOf(QLatin1Char(' '), pasted / 2);
    editor->state().composer()->setSelectionWithReason(folivane::DocumentSelection::collapsed(
        folivane::DocumentPosition(id, folivane::TextNodePosition(space < 0 ? pasted / 2 : int(space)))));
    AppSession::pause(500);
    PaintClock clock(editor->editorView()->viewport());
    QStringList frames;
    for (int i = 0; i < keys; ++i) {
        AppSession::pause(150);
        clock.keySent();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_X);
        QElapsedTimer frameWait;
        frameWait.start();
        while (clock.frameMs() < 0 && frameWait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frames << QString::number(clock.frameMs(), 'f', 2);
    }
    AppSession::report(QStringLiteral("frames"), frames.join(QLatin1Char(' ')));
    AppSession::report(QStringLiteral("typed"), QString::number(textLength(body, id) - pasted));
    closeMainWindow(session, window);
});

class PrivateHome {
public:
    PrivateHome() {
        if (!m_root.isValid()) std::exit(2);
        for (const char *sub : {"home", "home/.config", "home/.local/share", "home/.cache", "runtime", "tmp"}) {
            const QString path = m_root.filePath(QString::fromLatin1(sub));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        set("HOME", "home");
        set("XDG_CONFIG_HOME", "home/.config");
        set("XDG_DATA_HOME", "home/.local/share");
        set("XDG_CACHE_HOME", "home/.cache");
        set("XDG_RUNTIME_DIR", "runtime");
        set("TMPDIR", "tmp");
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + m_root.filePath(QStringLiteral("runtime/none"))));
    }

private:
    void set(const char *name, const char *sub) { qputenv(name, QFile::encodeName(m_root.filePath(QString::fromLatin1(sub)))); }
    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/zd-typing-XXXXXX")};
};

} // namespace

int main(int argc, char **argv) {
    (void)registered;
    if (qEnvironmentVariableIsEmpty("ZD_ICON_FONTS_DIR")) qputenv("ZD_ICON_FONTS_DIR", ZD_ACCEPT_ICON_FONTS_DIR);
    if (qEnvironmentVariableIsEmpty("ZD_MATH_LIBRARY")) qputenv("ZD_MATH_LIBRARY", ZD_ACCEPT_MATH_LIBRARY);
    QString phase;
    QStringList phaseArgs;
    int links = 5000, keys = 20;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QStringLiteral("--phase=")))
            phase = a.mid(8);
        else if (a.startsWith(QStringLiteral("--links=")))
            links = a.mid(8).toInt();
        else if (a.startsWith(QStringLiteral("--keys=")))
            keys = a.mid(7).toInt();
        else
            phaseArgs << a;
    }
    if (!phase.isEmpty()) return runPhase(argc, argv, phase, phaseArgs);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run on an X display: xvfb-run -a -s \"-screen 0 1400x900x24\" %s\n", argv[0]);
        return 2;
    }
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationName);
    const QString vault = QDir::home().filePath(QStringLiteral("Notes/typing"));
    QDir().mkpath(vault);
    openVaultService(QDir(vault).canonicalPath());
    const StoredNote note = createStoredNote(QStringLiteral("Links"));
    closeVaultService();
    if (!rememberVaultAtLaunch(QDir(vault).canonicalPath())) return 2;
    QTemporaryDir shots;
    PhaseRunOptions options;
    options.timeout = 600s;
    options.keyDelayMs = 0;
    const PhaseRun run = runApplicationPhase(
        QStringLiteral("typing"),
        {QStringLiteral("file=") + note.file, QStringLiteral("links=%1").arg(links), QStringLiteral("keys=%1").arg(keys)},
        shots.path(), options);
    if (run.exitCode != 0 || run.value("frames").isEmpty()) {
        std::fprintf(stderr, "the run failed (%d): %s\n%s\n", run.exitCode, qPrintable(run.failures()), qPrintable(run.errors));
        return 1;
    }
    std::vector<double> frames;
    for (const QString &f : run.value("frames").split(QLatin1Char(' '))) frames.push_back(f.toDouble());
    std::printf("pasted %s characters, typed %s keys\nframes (ms): %s\n", qPrintable(run.value("pasted")),
                qPrintable(run.value("typed")), qPrintable(run.value("frames")));
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst = sorted.back();
    std::printf("median frame %.2f ms, worst %.2f ms, budget 16 ms\n", median, worst);
    std::printf("ratio: %.3f (median key-to-frame / 16 ms, %d links pasted in the real program; goal <= 1)\n",
                median / 16.0, links);
    std::printf("ratio: %.3f (worst key-to-frame / 16 ms; goal <= 1)\n", worst / 16.0);
    return 0;
}
