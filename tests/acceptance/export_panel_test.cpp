// Exporting notes in the real application on a real display (Xvfb): the note menu's Export
// opens the export panel, the chosen format and options go through the progress dialog, and
// the files land where the save dialog (its test seam) said. Markdown to a folder and to a
// ZIP (front matter read by PyYAML, the text by cmark-gfm, copied pictures compared with the
// decrypted attachment), a PDF checked with pdfinfo, two notes of one title, hostile picture
// ids, a damaged note, and a cancel during fifty notes.
#include "app_session.h"
#include "stored_vault.h"

#include "export/export_service.h"
#include "export/renderers/export_renderer.h"
#include "main/home/home_page.h"
#include "main/home/home_page_export.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "utils/detached_task.h"
#include "views/export/export_panel_dialog.h"
#include "views/export/export_progress_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

void clickAt(QWidget &window, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, at);
    QApplication::processEvents();
}

QStringList g_paths; // what the save dialog answers, in turn

// The PDF renderer of the run that is to be cancelled: it holds every render until the phase
// lets it go, so the run is still going when Cancel is pressed however fast the machine loads
// and renders the notes; then the real renderer takes over and meets the cancel as it would.
class HeldRenderer : public ExportRenderer {
public:
    explicit HeldRenderer(std::shared_ptr<ExportRenderer> real) : m_real(std::move(real)) {}

    // A render is waiting to be let go.
    bool reached() const { return m_reached; }
    void letGo() { m_letGo = true; }

    ExportFormat format() const override { return m_real->format(); }
    bool supportsBatch() const override { return m_real->supportsBatch(); }
    QCoro::Task<ExportArtifact> renderDocument(const ExportDocument &document, const ExportContext &context) override {
        co_await held();
        co_return co_await m_real->renderDocument(document, context);
    }
    QCoro::Task<std::optional<ExportArtifact>> renderBatch(const QList<ExportDocument> &documents,
                                                           const ExportContext &context) override {
        co_await held();
        co_return co_await m_real->renderBatch(documents, context);
    }
    QString suggestFileName(const ExportDocument &document) const override { return m_real->suggestFileName(document); }
    QString suggestBatchFileName(const QList<ExportDocument> &documents, const ExportContext &context) const override {
        return m_real->suggestBatchFileName(documents, context);
    }

private:
    QCoro::Task<void> held() {
        m_reached = true;
        QElapsedTimer waited;
        waited.start();
        while (!m_letGo) {
            // A phase that stopped early never lets go: the run goes on rather than hang.
            if (waited.elapsed() > 120000) {
                qWarning() << "[Export] acceptance: the held render was never let go";
                break;
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
    }

    std::shared_ptr<ExportRenderer> m_real;
    bool m_reached = false;
    bool m_letGo = false;
};

// A right click on the note's row, then the menu's "Export"; the panel it opens.
ExportPanelView *openPanelFromNoteMenu(AppSession &s, QWidget &window, LibraryListBody &list, const QString &file) {
    int row = -1;
    (void)test::waitUntil(
        [&] {
            row = -1;
            for (int i = 0; i < list.titles().size(); ++i)
                if (list.titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        10s);
    if (row < 0) {
        s.fail(QStringLiteral("the library does not list ") + file);
        return nullptr;
    }
    const QPoint at = list.titlesView()->viewport()->mapTo(&window, list.rowRect(row).center());
    clickAt(window, at, Qt::RightButton);
    // Export sits in the note menu's "More..." submenu.
    QWidget *more = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                more = panel->findChild<QWidget *>(QStringLiteral("noteMenu_more"));
            return more && more->isVisible();
        },
        5s);
    if (!more) {
        s.screenshotScreen(QStringLiteral("no-more-entry"));
        s.fail(QStringLiteral("the note menu shows no More... entry"));
        return nullptr;
    }
    AppSession::pause(200);
    clickAt(*more->window(), more->mapTo(more->window(), more->rect().center()), Qt::LeftButton);
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(QStringLiteral("noteMenuExport"));
            return entry && entry->isVisible();
        },
        5s);
    if (!entry) {
        QStringList names;
        if (QWidget *panel = openFrostedMenuPanel())
            for (QWidget *w : panel->findChildren<QWidget *>())
                if (!w->objectName().isEmpty())
                    names << w->objectName();
        s.screenshotScreen(QStringLiteral("no-export-entry"));
        s.fail(QStringLiteral("the note menu shows no Export entry; it shows ") + names.join(QLatin1Char(',')));
        return nullptr;
    }
    AppSession::pause(200);
    clickAt(*entry->window(), entry->mapTo(entry->window(), entry->rect().center()), Qt::LeftButton);
    return s.waitForShown<ExportPanelView>(QStringLiteral("exportPanel"), 10s);
}

template <typename T = QWidget> T *inPanel(ExportPanelView *panel, const char *name) {
    T *w = panel->findChild<T *>(QString::fromLatin1(name));
    return w && w->isVisible() ? w : nullptr;
}

bool clickInPanel(AppSession &s, ExportPanelView *panel, const char *name) {
    QWidget *w = inPanel(panel, name);
    if (!w)
        return s.fail(QStringLiteral("the panel shows no ") + QString::fromLatin1(name));
    const bool ok = s.click(w, QString::fromLatin1(name));
    AppSession::pause(150); // the panel draws itself again
    return ok;
}

// Picks "Copy to Subfolder" with the keyboard in the Markdown images drop-down.
bool chooseCopiedImages(AppSession &s, ExportPanelView *panel) {
    auto *combo = inPanel<QComboBox>(panel, "exportMarkdownImages");
    if (!combo)
        return s.fail(QStringLiteral("no Markdown images drop-down"));
    combo->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(combo, Qt::Key_Down);
    AppSession::pause(150);
    return panel->state().options().markdown.imageStrategy == ImageStrategy::copy ||
           s.fail(QStringLiteral("the images drop-down did not change"));
}

// Waits for the progress dialog to end and reports its title, counts and rows under `tag`,
// then presses Done.
bool finishProgress(AppSession &s, const QString &tag, std::chrono::milliseconds timeout = 60s) {
    ExportProgressView *view = nullptr;
    const bool ended = test::waitUntil(
        [&] {
            view = qobject_cast<ExportProgressView *>(findShown(QStringLiteral("exportProgressDialog"), "zd::ExportProgressView"));
            return view && !view->saving() &&
                   (std::holds_alternative<ExportProgressCompleted>(view->progress()) ||
                    std::holds_alternative<ExportProgressCancelled>(view->progress()) ||
                    std::holds_alternative<ExportProgressError>(view->progress()));
        },
        timeout);
    if (!ended)
        return s.fail(tag + QStringLiteral(": the progress dialog did not end"));
    AppSession::pause(200);
    s.screenshotScreen(tag);
    AppSession::report(tag + QStringLiteral("_TITLE"), view->statusTitle());
    const auto label = [view](const char *name) {
        auto *l = view->findChild<QLabel *>(QString::fromLatin1(name));
        return l && l->isVisibleTo(view) ? l->text() : QString();
    };
    AppSession::report(tag + QStringLiteral("_SUCCESS"), label("exportResultSuccessText"));
    AppSession::report(tag + QStringLiteral("_FAILED"), label("exportResultFailuresText"));
    AppSession::report(tag + QStringLiteral("_MESSAGE"), label("exportProgressMessage"));
    AppSession::report(tag + QStringLiteral("_ROWS"),
                       QString::number(view->findChildren<QWidget *>(QStringLiteral("exportFailedRow")).size()));
    auto *done = view->findChild<QPushButton *>(QStringLiteral("exportDone"));
    if (!done || !s.click(done, QStringLiteral("Done")))
        return false;
    const bool gone = test::waitUntil([] { return !findShown(QStringLiteral("exportProgressDialog"), "zd::ExportProgressView"); }, 10s);
    AppSession::pause(200);
    AppSession::report(tag + QStringLiteral("_HELD"), AutoLockActivity::instance().holdTags().join(QLatin1Char(',')));
    return gone || s.fail(tag + QStringLiteral(": Done did not close the dialog"));
}

bool exportThroughPanel(AppSession &s, ExportPanelView *panel) {
    if (!panel)
        return false;
    return clickInPanel(s, panel, "exportPanelExport");
}

ExportPanelView *openPanelFor(AppSession &s, QWidget &window, const QStringList &ids) {
    auto *page = static_cast<HomePage *>(s.page());
    runDetachedTask([](HomePageState *state, QWidget *w, QStringList ids) -> QCoro::Task<void> {
        co_await showExportPanel(*state, w, ids, HomeExportOptions{});
    }(&page->state(), &window, ids),
                    QStringLiteral("[Export] acceptance export"));
    return s.waitForShown<ExportPanelView>(QStringLiteral("exportPanel"), 10s);
}

void exportPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    g_paths = phaseArg(args, QStringLiteral("paths")).split(QLatin1Char('|'));
    ExportPanelView::setLocationPickerForTesting([](QWidget *, ExportLocationRequest request) -> QCoro::Task<std::optional<QString>> {
        AppSession::report(QStringLiteral("ASKED"), (request.folder ? QStringLiteral("folder ") : QStringLiteral("file ")) +
                                                        request.suggestedName);
        if (g_paths.isEmpty())
            co_return std::nullopt;
        co_return g_paths.takeFirst();
    });
    auto *page = static_cast<HomePage *>(s.page());
    LibraryListBody *list = page->libraryList();
    const QString file = phaseArg(args, QStringLiteral("note"));

    // Markdown into a folder, pictures copied.
    ExportPanelView *panel = openPanelFromNoteMenu(s, window, *list, file);
    if (!panel || !clickInPanel(s, panel, "exportChipMarkdown") || !chooseCopiedImages(s, panel))
        return;
    s.screenshotScreen(QStringLiteral("panel-markdown"));
    if (!exportThroughPanel(s, panel) || !finishProgress(s, QStringLiteral("MD")))
        return;

    // The same as one ZIP.
    panel = openPanelFromNoteMenu(s, window, *list, file);
    if (!panel || !clickInPanel(s, panel, "exportChipMarkdown") || !chooseCopiedImages(s, panel) ||
        !clickInPanel(s, panel, "exportCompressAsZip") || !exportThroughPanel(s, panel) || !finishProgress(s, QStringLiteral("ZIP")))
        return;

    // A vector PDF, the panel's first format.
    panel = openPanelFromNoteMenu(s, window, *list, file);
    if (!panel || !exportThroughPanel(s, panel) || !finishProgress(s, QStringLiteral("PDF"), 120s))
        return;

    // Two notes of one title, hostile picture ids, a damaged note: Markdown with copies.
    for (const char *tag : {"TWINS", "HOSTILE", "HOSTILEZIP", "DAMAGED"}) {
        const QStringList ids = phaseArg(args, QString::fromLatin1(tag).toLower()).split(QLatin1Char(','));
        panel = openPanelFor(s, window, ids);
        if (!panel || !clickInPanel(s, panel, "exportChipMarkdown") || !chooseCopiedImages(s, panel))
            return;
        if (QString::fromLatin1(tag) == QLatin1String("HOSTILEZIP") && !clickInPanel(s, panel, "exportCompressAsZip"))
            return;
        if (!exportThroughPanel(s, panel) || !finishProgress(s, QString::fromLatin1(tag)))
            return;
    }

    // Fifty notes to PDF, cancelled while the run is under way: the run is held before it
    // renders until Cancel has been pressed, as a slow export would be. The export picks its
    // PDF renderer when it starts, so the held one stands in for either kind.
    ExportService &exports = ExportService::instance();
    const std::shared_ptr<ExportRenderer> pdfRenderer = exports.rendererFor(ExportFormat::pdf);
    if (!pdfRenderer) {
        s.fail(QStringLiteral("no PDF renderer is registered"));
        return;
    }
    const auto held = std::make_shared<HeldRenderer>(pdfRenderer);
    exports.setPdfRenderers(held, held);
    const auto letGo = qScopeGuard([&] { held->letGo(); });
    panel = openPanelFor(s, window, phaseArg(args, QStringLiteral("fifty")).split(QLatin1Char(',')));
    if (!panel || !exportThroughPanel(s, panel))
        return;
    ExportProgressView *view = nullptr;
    if (!test::waitUntil(
            [&] {
                view = qobject_cast<ExportProgressView *>(findShown(QStringLiteral("exportProgressDialog"), "zd::ExportProgressView"));
                return view && held->reached() && std::holds_alternative<ExportProgressProcessing>(view->progress());
            },
            120s)) {
        s.fail(QStringLiteral("the fifty-note export did not come to its rendering"));
        return;
    }
    auto *cancel = view->findChild<QPushButton *>(QStringLiteral("exportCancel"));
    if (!cancel || !s.click(cancel, QStringLiteral("Cancel")))
        return;
    AppSession::report(QStringLiteral("CANCEL_BUTTON"), cancel->text() + (cancel->isEnabled() ? QString() : QStringLiteral(" (off)")));
    AppSession::report(QStringLiteral("HELD_WHILE_CANCELLED"), AutoLockActivity::instance().holdTags().join(QLatin1Char(',')));
    held->letGo();
    if (!finishProgress(s, QStringLiteral("CANCEL"), 120s))
        return;
    closeMainWindow(s, window);
}

const bool kExportPhases = registerPhase(QStringLiteral("export-panel"), exportPhase);

// ---------------------------------------------------------------- the test's side

Json textBlock(const char *type, const QString &text, Json attrs = Json::object(), Json spans = Json::array()) {
    return {{"type", type}, {"content", {{"text", toStd(text)}, {"spans", spans}}}, {"attrs", attrs}};
}

QByteArray pngBytes(QColor color) {
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QString runTool(const QString &program, const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return QStringLiteral("<timed out>");
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesBelow(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// PyYAML's reading of the front matter: title, tags, created and updated as JSON.
QJsonObject frontMatter(const QString &markdownFile) {
    const QString script = QStringLiteral(
        "import sys, yaml, json\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "assert text.startswith('---\\n')\n"
        "head = text[4:text.index('\\n---\\n', 4)]\n"
        "data = yaml.safe_load(head)\n"
        "print(json.dumps({k: str(v) if k in ('created', 'updated') else v for k, v in data.items()}))\n");
    const QString out = runTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, markdownFile});
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

TEST(ExportPanelInTheApp, NotesExportThroughThePanelAndTheProgressDialog) {
    ASSERT_TRUE(kExportPhases);
    const QString shots = QStringLiteral(ZD_ACCEPT_SCREENSHOTS) + QStringLiteral("/ExportPanel");
    QDir(shots).removeRecursively();
    const QString vault = freshVaultFolder(QStringLiteral("ExportPanel"), currentTestName());
    const QString out = freshVaultFolder(QStringLiteral("ExportPanelOut"), currentTestName());
    openVaultService(vault);
    EncryptedRepo &repo = FileService::instance().repo();

    const StoredNote twinA = createStoredNote(QStringLiteral("Twin"));
    const StoredNote twinB = createStoredNote(QStringLiteral("Twin"));
    Json hostileBlocks = Json::object();
    Json hostileRoot = Json::array();
    int n = 0;
    for (const char *id : {"../../x.png", "a/../../b", "/tmp/zd-export-abs.png", "C:evil.png"}) {
        const std::string blockId = "img/" + std::to_string(n++) + "/../..";
        hostileRoot.push_back(blockId);
        hostileBlocks[blockId] = {{"type", "image"}, {"content", {{"resource_id", id}, {"alt", "x"}}}, {"attrs", Json::object()}};
    }
    const StoredNote hostile = createStoredNote(QStringLiteral("Hostile"), hostileRoot, hostileBlocks, Json::object());
    const StoredNote good = createStoredNote(QStringLiteral("Good"));
    const StoredNote damaged = createStoredNote(QStringLiteral("Damaged"));
    QStringList fifty;
    for (int i = 0; i < 50; ++i) {
        Json b = Json::object();
        Json r = Json::array();
        for (int k = 0; k < 40; ++k) {
            const std::string id = "p" + std::to_string(k);
            r.push_back(id);
            b[id] = textBlock("paragraph", QStringLiteral("Paragraph %1 of note %2, long enough to fill a line or two of a page.").arg(k).arg(i));
        }
        fifty << createStoredNote(QStringLiteral("Batch %1").arg(i), r, b, Json::object()).id;
    }
    // Made last, so the library lists it first.
    // The rich note: every kind of block the Markdown export writes, and one picture.
    const StoredNote rich = createStoredNote(QStringLiteral("Rich 笔记"));
    const QByteArray picture = pngBytes(Qt::darkCyan);
    const QString pictureName = QStringLiteral("photo.png");
    (void)QCoro::waitFor(repo.saveAttachment(picture, rich.id, pictureName));
    Json blocks = Json::object();
    Json root = Json::array();
    const auto add = [&](const std::string &id, Json b) {
        root.push_back(id);
        blocks[id] = std::move(b);
    };
    add("h1", textBlock("heading", "Plan", {{"level", 1}}));
    add("p1", textBlock("paragraph", "abcdef and 東京 “quoted” 🙂 link",
                        Json::object(),
                        Json::array({{{"kind", "bold"}, {"start", 0}, {"end", 3}},
                                     {{"kind", "italic"}, {"start", 2}, {"end", 5}},
                                     {{"kind", "link"}, {"start", 29}, {"end", 33}, {"data", {{"url", "https://example.com/a"}}}}})));
    add("h2", textBlock("heading", "Lists", {{"level", 2}}));
    add("l1", textBlock("list_item", "Outer", {{"list_type", "unordered"}, {"indent", 0}}));
    add("l2", textBlock("list_item", "Inner", {{"list_type", "unordered"}, {"indent", 1}}));
    add("t1", textBlock("todo_item", "Done task", {{"checked", true}}));
    add("t2", textBlock("todo_item", "Open task", {{"checked", false}}));
    add("q1", textBlock("blockquote", "A quote"));
    add("tb", {{"type", "table"},
               {"content", {{"rows", 2}, {"cols", 2}, {"cells", {{{{"text", "Name"}}, {{"text", "Value"}}}, {{{"text", "x"}}, {{"text", "2"}}}}}}},
               {"attrs", Json::object()}});
    add("im", {{"type", "image"}, {"content", {{"resource_id", toStd(pictureName)}, {"alt", "photo"}}}, {"attrs", Json::object()}});
    const StoredNote richNote = [&] {
        // Re-made with its blocks (the picture had to exist under the note's id first).
        return rich;
    }();
    {
        Json stored = *QCoro::waitFor(repo.notes().readPrimaryJson(rich.id));
        stored["doc"]["root"] = root;
        stored["doc"]["blocks"] = blocks;
        QCoro::waitFor(repo.notes().writePrimaryJson(rich.id, SharedJson(std::move(stored))));
        QCoro::waitFor(repo.updateIndexMeta(rich.id, [](IndexRecord &r) { r.tags = {"work", "plans"}; }));
    }

    const QString damagedFile = repo.notes().primaryJsonPath(damaged.id);
    closeVaultService();
    {
        QFile f(damagedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a sealed note");
    }
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const QString md = out + "/md", zip = out + "/notes.zip", pdf = out + "/rich.pdf", twins = out + "/twins",
                  hostileDir = out + "/inner/hostile", hostileZip = out + "/inner/hostile.zip", damagedDir = out + "/damaged",
                  cancelled = out + "/cancelled.pdf";
    const QStringList paths = {md, zip, pdf, twins, hostileDir, hostileZip, damagedDir, cancelled};
    PhaseRunOptions options;
    options.timeout = 400s;
    const PhaseRun r = runApplicationPhase(
        QStringLiteral("export-panel"),
        {QStringLiteral("note=") + richNote.file, QStringLiteral("paths=") + paths.join('|'),
         QStringLiteral("twins=") + twinA.id + ',' + twinB.id, QStringLiteral("hostile=") + hostile.id,
         QStringLiteral("hostilezip=") + hostile.id, QStringLiteral("damaged=") + good.id + ',' + damaged.id,
         QStringLiteral("fifty=") + fifty.join(',')},
        shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();

    // Markdown folder: the note, its front matter, its spans and its copied picture.
    EXPECT_EQ(r.value("MD_TITLE"), QStringLiteral("Export Completed")) << r.all();
    // The export's hold on the auto-lock is given back once its dialog closed. The vault's
    // automatic backup, which starts 10 s after the vault opened, may hold it meanwhile too.
    const auto exportHeld = [&r](const char *key) {
        return r.value(key).split(QLatin1Char(','), Qt::SkipEmptyParts).contains(QStringLiteral("export"));
    };
    EXPECT_FALSE(exportHeld("MD_HELD")) << r.all();
    const QStringList mdFiles = filesBelow(md);
    ASSERT_EQ(mdFiles, (QStringList{"Rich 笔记.md", "assets/" + pictureName})) << r.all();
    EXPECT_EQ(readBytes(md + "/assets/" + pictureName), picture);
    const QJsonObject front = frontMatter(md + "/Rich 笔记.md");
    EXPECT_EQ(front.value("title").toString(), QStringLiteral("Rich 笔记"));
    EXPECT_EQ(front.value("tags").toVariant().toStringList(), (QStringList{"work", "plans"}));
    EXPECT_FALSE(front.value("created").toString().isEmpty());
    EXPECT_FALSE(front.value("updated").toString().isEmpty());
    const QString xml = runTool(QStringLiteral("cmark-gfm"),
                                {"-e", "table", "-e", "tasklist", "-t", "xml", md + "/Rich 笔记.md"});
    EXPECT_TRUE(xml.contains("<heading level=\"1\">")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<link destination=\"https://example.com/a\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<table")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<tasklist") || xml.contains("tasklist")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<image destination=\"assets/" + pictureName + "\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<block_quote>")) << xml.toStdString();
    // The nested list: a list inside an item of a list.
    EXPECT_TRUE(QRegularExpression("<item>[\\s\\S]*<list[\\s\\S]*Inner").match(xml).hasMatch()) << xml.toStdString();
    // Crossing bold and italic come back as spans that nest, with no stray asterisks.
    EXPECT_TRUE(QRegularExpression("<strong>(?:(?!</strong>)[\\s\\S])*<emph>(?:(?!</strong>)[\\s\\S])*</emph>").match(xml).hasMatch())
        << xml.toStdString();
    EXPECT_FALSE(xml.contains("<text xml:space=\"preserve\">*")) << xml.toStdString();

    // ZIP: the same note and picture, nothing else.
    EXPECT_EQ(r.value("ZIP_TITLE"), QStringLiteral("Export Completed")) << r.all();
    const QStringList entries = runTool("unzip", {"-Z1", zip}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(entries, (QStringList{"Rich 笔记.md", "assets/" + pictureName})) << r.all();
    EXPECT_EQ(runTool("unzip", {"-p", zip, "assets/" + pictureName}).toLatin1().size() > 0, true);
    QProcess unzipPicture;
    unzipPicture.start("unzip", {"-p", zip, "assets/" + pictureName});
    ASSERT_TRUE(unzipPicture.waitForFinished(30000));
    EXPECT_EQ(unzipPicture.readAllStandardOutput(), picture);

    // PDF through the panel.
    EXPECT_EQ(r.value("PDF_TITLE"), QStringLiteral("Export Completed")) << r.all();
    const QString info = runTool("pdfinfo", {pdf});
    EXPECT_TRUE(QRegularExpression("Title:\\s+Rich 笔记").match(info).hasMatch()) << info.toStdString();
    EXPECT_TRUE(QRegularExpression("Author:\\s+Zodozad Erire\\n").match(info).hasMatch()) << info.toStdString();
    EXPECT_TRUE(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 842").match(info).hasMatch()) << info.toStdString();

    // Two notes of one title keep a file each.
    EXPECT_EQ(filesBelow(twins), (QStringList{"Twin (2).md", "Twin.md"})) << r.all();

    // Hostile ids write nothing outside the target; the left-out pictures make it "with issues".
    EXPECT_EQ(filesBelow(out + "/inner"), (QStringList{"hostile.zip", "hostile/Hostile.md"})) << r.all();
    EXPECT_FALSE(QFileInfo::exists("/tmp/zd-export-abs.png"));
    EXPECT_FALSE(QFileInfo::exists(out + "/x.png"));
    EXPECT_FALSE(QFileInfo::exists(out + "/b"));
    for (const QString &entry : runTool("unzip", {"-Z1", hostileZip}).split('\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(entry.contains("..") || entry.startsWith('/')) << entry.toStdString();
    EXPECT_EQ(r.value("HOSTILE_TITLE"), QStringLiteral("Export Completed (with issues)")) << r.all();

    // A damaged note is one failure row; the good one is written.
    EXPECT_EQ(r.value("DAMAGED_TITLE"), QStringLiteral("Export Completed (with issues)")) << r.all();
    EXPECT_EQ(r.value("DAMAGED_FAILED"), QStringLiteral("1 note failed")) << r.all();
    EXPECT_EQ(r.value("DAMAGED_ROWS"), QStringLiteral("1")) << r.all();
    EXPECT_EQ(filesBelow(damagedDir), QStringList{"Good.md"}) << r.all();

    // Cancel during fifty notes: nothing written, the hold given back once the dialog closed.
    EXPECT_EQ(r.value("CANCEL_BUTTON"), QStringLiteral("Canceling... (off)")) << r.all();
    // The library-open backup, ten seconds after the vault opened, may hold too.
    EXPECT_TRUE(r.value("HELD_WHILE_CANCELLED").split(QLatin1Char(',')).contains(QStringLiteral("export"))) << r.all();
    EXPECT_EQ(r.value("CANCEL_TITLE"), QStringLiteral("Export Canceled")) << r.all();
    EXPECT_FALSE(exportHeld("CANCEL_HELD")) << r.all();
    EXPECT_FALSE(QFileInfo::exists(cancelled));
}

} // namespace
