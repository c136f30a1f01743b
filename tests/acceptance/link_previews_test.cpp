// Link previews and link menus in the real application on a real display (Xvfb), driven by
// the pointer through xdotool. A note holds wiki links to another note, to a note that does
// not exist, to a 10 MB note and to a note holding raw HTML that names a local file, and a
// web link. Resting on each shows, after the delay, the card with the linked note's start
// (cut, nothing loaded) or the link's tooltip (the card's tags are shown by the view test:
// the stored-vault helper writes notes without tags). Right clicks open the link menus, whose
// rows edit a wiki link's target, remove a link keeping its text and delete a link with its
// text; after the window closed, the stored note read back through the store holds exactly that.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/links/link_preview_overlay.h"
#include "views/links/rich_doc_links.h"
#include "views/links/universal_link_dialog.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

// Named, not anonymous: the acceptance sources are compiled in unity batches.
namespace link_previews_run {

// One link of the test note. The same table builds the stored blocks and later tells the phase
// where to point. Since no two links share a block, editing the link in p5 cannot shift the
// offsets still needed for p6 and p7.
struct LpLink {
    const char *id;
    const char *text;
    int start;
    // Inclusive: in "See Plan now" the word "Plan" covers offsets 4 to 7, so code that needs an
    // end past the last character adds 1.
    int end;
    const char *kind; // "wiki" or "link"
    // A note title for "wiki", stored under the span's "target" key, or an address for "link",
    // stored under "url".
    const char *target;
};
// Each paragraph holds one link.
const LpLink kLinks[] = {
    {"p0", "See Plan now", 4, 7, "wiki", "Plan"},
    {"p1", "Lost Missing here", 5, 11, "wiki", "Missing"},
    {"p2", "Big Huge text", 4, 7, "wiki", "Huge"},
    {"p3", "Raw Html text", 4, 7, "wiki", "Html"},
    {"p4", "Go site there", 3, 6, "link", "https://example.org/x"},
    {"p5", "Edit Plan here", 5, 8, "wiki", "Plan"},
    {"p6", "Keep site here", 5, 8, "link", "https://example.org/y"},
    {"p7", "Drop site here", 5, 8, "link", "https://example.org/z"},
};

// Runs one xdotool command to its end. False covers a program that did not start within 5 s, one
// still running after 20 s, a crash and a non-zero exit code, so callers need only one check.
bool lpXdotool(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5'000))
        return false;
    // Polled instead of blocking in waitForFinished, because the window under test lives in this
    // process and has to keep handling the pointer events xdotool sends.
    if (!test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20s)) {
        // A hung xdotool is killed and given 2 s to end, so the QProcess is not destroyed with its
        // child still running.
        p.kill();
        p.waitForFinished(2'000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Hands Qt's global coordinates to xdotool unchanged, which matches screen pixels as long as the
// display is not scaled.
bool lpMoveTo(QPoint global) {
    return lpXdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Gives the middle of the link's text in global coordinates. For p0 the range asked for is 4 to 8,
// the end now lying past the "n" of "Plan". Without a rectangle for the span the result is the
// point (0, 0), and the caller then notices that no overlay or menu row appears.
QPoint lpSpanCenter(RichDocEditor &editor, const LpLink &link) {
    const auto rect = editor.globalRectForTextSpan(QString::fromLatin1(link.id), link.start, link.end + 1);
    return rect ? rect->center().toPoint() : QPoint();
}

// Collects what the overlay shows as one string: the text of its labels at any depth, then the
// card's body, joined with "|". It is empty when no overlay is up, and a tooltip adds no body part
// because cardBody() is null for it.
QString lpOverlayText(RichDocEditor &editor) {
    QWidget *entry = editor.links().previewOverlay().entry();
    if (!entry)
        return {};
    QStringList texts;
    for (QLabel *label : entry->findChildren<QLabel *>())
        texts << label->text();
    if (auto *body = editor.links().previewOverlay().cardBody())
        texts << body->toPlainText();
    return texts.join(QLatin1Char('|'));
}

// Finds a visible row of the open menu by its accessible name. Null means that no menu is open or
// that it has no such row yet, so the caller can poll this until the row turns up.
QWidget *lpMenuRow(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->accessibleName() == label && w->isVisible())
            return w;
    return nullptr;
}

// Right-clicks the link and chooses a row of its menu.
bool lpChoose(AppSession &s, RichDocEditor &editor, const LpLink &link, const QString &row) {
    // Button 3 is the right button. The pointer must reach the link first, since xdotool clicks
    // wherever the pointer stands.
    if (!lpMoveTo(lpSpanCenter(editor, link)) || !lpXdotool({QStringLiteral("click"), QStringLiteral("3")}))
        return s.fail(QStringLiteral("xdotool did not right-click"));
    QWidget *entry = nullptr;
    // The condition stores the row it finds, so the widget that ended the wait is the one clicked
    // below.
    if (!test::waitUntil([&] { return (entry = lpMenuRow(row)) != nullptr; }, 5s))
        return s.fail(QStringLiteral("the link menu did not offer ") + row);
    const QPoint at = entry->mapToGlobal(entry->rect().center());
    if (!lpMoveTo(at) || !lpXdotool({QStringLiteral("click"), QStringLiteral("1")}))
        return s.fail(QStringLiteral("xdotool did not click the row"));
    // A click that missed the row would leave the menu up, so its closing is the sign that the
    // choice was taken. It also keeps the next right click from meeting an old menu.
    if (!test::waitUntil([] { return openFrostedMenuPanel() == nullptr; }, 5s))
        return s.fail(QStringLiteral("the link menu stayed open"));
    AppSession::pause(200);
    return true;
}

// Drives the application and only reports what it sees as key and value pairs. The expectations
// are in the test below, which reads those pairs once the run is over. After a failed step it
// returns at once, as the later steps build on it.
void linkPreviewsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !s.giveKeyboardTo(window))
        return;
    RichDocEditor *editor = s.body() ? s.body()->editor() : nullptr;
    if (!editor)
        return (void)s.fail(QStringLiteral("no rich editor"));
    LinkPreviewOverlay &overlay = editor->links().previewOverlay();
    // A resting place 20 pixels in from the editor's bottom right corner, used to make an overlay
    // go away between links.
    const QPoint away = editor->mapToGlobal(QPoint(editor->width() - 20, editor->height() - 20));

    // Resting on each of the first five links.
    for (int i = 0; i < 5; ++i) {
        const LpLink &link = kLinks[i];
        // The previous overlay must be gone before the next link is tried, or hasOverlay() would
        // be true at once and the old card would be reported for the new link.
        if (!lpMoveTo(away) || !test::waitUntil([&] { return !overlay.hasOverlay(); }, 5s))
            return (void)s.fail(QStringLiteral("an overlay stayed up away from the links"));
        AppSession::pause(400);
        QElapsedTimer timer;
        // Started before the pointer moves, so the reported time also includes running xdotool.
        // The test therefore sets only a lower bound on it.
        timer.start();
        if (!lpMoveTo(lpSpanCenter(*editor, link)))
            return (void)s.fail(QStringLiteral("xdotool did not move the pointer"));
        // A preview that does not come within 8 s is reported as "no" rather than ending the
        // phase, so the remaining links are still tried.
        const bool shown = test::waitUntil([&] { return overlay.hasOverlay(); }, 8s);
        const qint64 after = timer.elapsed();
        // "p0" becomes "P0", giving keys such as P0_SHOWN and P0_TEXT, which the test rebuilds
        // from its own rows.
        const QString key = QString::fromLatin1(link.id).toUpper();
        AppSession::report(key + QStringLiteral("_SHOWN"), shown ? QStringLiteral("yes") : QStringLiteral("no"));
        AppSession::report(key + QStringLiteral("_AFTER_MS"), QString::number(after));
        // The cut at 2000 keeps the 10 MB note out of the report, yet stays above the test's limit
        // of 1500, so a preview that was not shortened still fails there.
        AppSession::report(key + QStringLiteral("_TEXT"), lpOverlayText(*editor).left(2000));
        AppSession::report(key + QStringLiteral("_CARD"), overlay.cardBody() ? QStringLiteral("card") : QStringLiteral("tooltip"));
        AppSession::report(key + QStringLiteral("_LOADS"),
                           QString::number(overlay.cardBody() ? overlay.cardBody()->resourceRequests() : 0));
    }
    // Clears the last preview before the menus are used, so that it does not cover a link or a
    // row.
    lpMoveTo(away);
    test::waitUntil([&] { return !overlay.hasOverlay(); }, 5s);

    // The wiki link's target edited through its menu and the link dialog.
    if (!lpChoose(s, *editor, kLinks[5], QStringLiteral("Edit Link")))
        return;
    UniversalLinkDialogState *dialog = nullptr;
    // The dialog is looked up again on each poll because it may not exist yet. The result of the
    // wait is not used; the check after it decides.
    test::waitUntil(
        [&] {
            dialog = window.findChild<UniversalLinkDialogState *>();
            return dialog && dialog->isVisible();
        },
        5s);
    if (!dialog || !dialog->isVisible())
        return (void)s.fail(QStringLiteral("the link dialog did not show"));
    // Read before anything is typed, to show that the dialog starts with the link's current
    // target.
    AppSession::report(QStringLiteral("EDIT_PREFILLED"), dialog->targetField()->text());
    if (!s.click(dialog->targetField(), QStringLiteral("the target field")))
        return;
    // Selects the old target so that typing replaces it. Without this "Goals" would be added to
    // "Plan".
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(QStringLiteral("Goals"));
    if (!s.click(dialog->insertButton(), QStringLiteral("the dialog's button")))
        return;
    AppSession::pause(400);
    // A web link removed keeping its text, another deleted with it.
    if (!lpChoose(s, *editor, kLinks[6], QStringLiteral("Remove Link")) ||
        !lpChoose(s, *editor, kLinks[7], QStringLiteral("Delete Link")))
        return;
    AppSession::report(QStringLiteral("SHOWN"), s.shownText());
    closeMainWindow(s, window);
}

// Registers the phase under its name during static initialization, so it can be found by name when
// the application run is started. The test uses the same name.
const bool kLinkPreviewPhases = registerPhase(QStringLiteral("link-previews"), linkPreviewsPhase);

// Builds a paragraph block with an empty spans array, which the test can append a link to
// directly.
Json lpParagraph(const QString &text) {
    return Json{{"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", Json::array()}}}};
}

// The stored spans of a block as "kind start-end target".
QStringList lpSpans(const Json &block) {
    QStringList out;
    // A block without content or spans gives an empty list, the same as a block whose links were
    // all removed.
    if (!block.contains("content") || !block["content"].contains("spans"))
        return out;
    for (const Json &span : block["content"]["spans"]) {
        const std::string kind = span.value("kind", "");
        // Spans of other kinds are passed over, so the comparisons concern links only.
        if (kind != "wiki" && kind != "link")
            continue;
        const Json data = span.value("data", Json::object());
        const std::string target = kind == "wiki" ? data.value("target", "") : data.value("url", "");
        // A wiki span over offsets 5 to 9 with target "Goals" reads "wiki 5-9 Goals". A missing
        // offset shows as -1 and so fails the comparison.
        out << QStringLiteral("%1 %2-%3 %4")
                   .arg(QString::fromStdString(kind))
                   .arg(span.value("start", -1))
                   .arg(span.value("end", -1))
                   .arg(QString::fromStdString(target));
    }
    return out;
}

// Writes the notes in this process, closes the vault, lets the application work on it, then checks
// the reported values and finally the stored document. No note named "Missing" is created, which
// is what makes p1 a link to nowhere.
TEST(LinkPreviewsInTheApp, RestingOnLinksShowsTheirPreviewsAndTheMenusEditThem) {
    ASSERT_TRUE(kLinkPreviewPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("LinkPreviews"), currentTestName());
    openVaultService(vault);
    Json planBlocks = Json::object();
    planBlocks["b0"] = lpParagraph(QStringLiteral("Goals of the spring plan"));
    createStoredNote(QStringLiteral("Plan"), Json{"b0"}, planBlocks, Json::object());
    Json hugeBlocks = Json::object();
    // About ten million "h" characters follow a readable start, so the card can be recognised by
    // its first words while the rest has to be cut.
    hugeBlocks["b0"] = lpParagraph(QStringLiteral("Start of the huge note ") + QString(10 * 1024 * 1024, QLatin1Char('h')));
    createStoredNote(QStringLiteral("Huge"), Json{"b0"}, hugeBlocks, Json::object());
    Json htmlBlocks = Json::object();
    htmlBlocks["b0"] = lpParagraph(QStringLiteral("before <img src=\"file:///etc/hostname\"> after"));
    createStoredNote(QStringLiteral("Html"), Json{"b0"}, htmlBlocks, Json::object());
    Json root = Json::array();
    Json blocks = Json::object();
    for (const LpLink &link : kLinks) {
        root.push_back(link.id);
        Json block = lpParagraph(QString::fromUtf8(link.text));
        // The kind is turned into a std::string so that its characters are compared, not two
        // pointers.
        Json data = std::string(link.kind) == "wiki" ? Json{{"target", link.target}} : Json{{"url", link.target}};
        block["content"]["spans"].push_back({{"kind", link.kind}, {"start", link.start}, {"end", link.end}, {"data", data}});
        blocks[link.id] = block;
    }
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"), root, blocks, Json::object());
    // The vault is released here because the application opens it itself during the run.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 180s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("link-previews"), {QStringLiteral("note=") + alpha.file}, shots, options);
    // Checked before the exit code, so that a failed step is shown with the phase's own message.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();

    // What one link's preview must look like: every text in shows has to appear and none in hides
    // may.
    struct Row {
        const char *key;
        const char *kind;
        QStringList shows;
        QStringList hides;
    };
    const Row rows[] = {
        {"P0", "card", {QStringLiteral("Plan"), QStringLiteral("Goals of the spring plan")}, {}},
        {"P1", "tooltip", {QStringLiteral("Wikilink: Missing")}, {}},
        {"P2", "card", {QStringLiteral("Start of the huge note"), QStringLiteral("...(more content)")}, {}},
        {"P3", "card", {QStringLiteral("before"), QStringLiteral("after")}, {QStringLiteral("hostname")}},
        {"P4", "tooltip", {QStringLiteral("Link: site"), QStringLiteral("URL: https://example.org/x")}, {}},
    };
    for (const Row &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(r.value(qPrintable(key + QStringLiteral("_SHOWN"))), QStringLiteral("yes")) << row.key << r.all();
        // A value that was not reported converts to 0 and fails here too.
        EXPECT_GE(r.value(qPrintable(key + QStringLiteral("_AFTER_MS"))).toInt(), 600) << row.key << ": only after the delay";
        EXPECT_EQ(r.value(qPrintable(key + QStringLiteral("_CARD"))), QString::fromLatin1(row.kind)) << row.key << r.all();
        EXPECT_EQ(r.value(qPrintable(key + QStringLiteral("_LOADS"))), QStringLiteral("0")) << row.key << ": nothing is loaded";
        const QString text = r.value(qPrintable(key + QStringLiteral("_TEXT")));
        for (const QString &s : row.shows)
            EXPECT_TRUE(text.contains(s)) << row.key << ": " << text.toStdString();
        for (const QString &s : row.hides)
            EXPECT_FALSE(text.contains(s)) << row.key << ": " << text.toStdString();
        EXPECT_LT(text.size(), 1500) << row.key << ": the preview is cut";
    }
    EXPECT_EQ(r.value("EDIT_PREFILLED"), QStringLiteral("Plan")) << r.all();

    const Json stored = readStoredDocument(vault, alpha.id);
    ASSERT_TRUE(stored.is_object()) << r.all();
    // A const Json does not create missing keys on [], so every block id read below must exist in
    // the stored note.
    const Json &storedBlocks = stored["doc"]["blocks"];
    auto textOf = [&](const char *id) {
        return QString::fromStdString(storedBlocks[id]["content"].value("text", std::string()));
    };
    // The edit changes the visible text as well as the target. "Goals" is one letter longer than
    // "Plan", so the span's end moves from 8 to 9.
    EXPECT_EQ(textOf("p5"), QStringLiteral("Edit Goals here"));
    EXPECT_EQ(lpSpans(storedBlocks["p5"]), QStringList{QStringLiteral("wiki 5-9 Goals")});
    EXPECT_EQ(textOf("p6"), QStringLiteral("Keep site here"));
    EXPECT_EQ(lpSpans(storedBlocks["p6"]), QStringList{});
    // Only the link's own text goes. The spaces on both sides of it stay, hence two in a row.
    EXPECT_EQ(textOf("p7"), QStringLiteral("Drop  here"));
    EXPECT_EQ(lpSpans(storedBlocks["p7"]), QStringList{});
    EXPECT_EQ(lpSpans(storedBlocks["p0"]), QStringList{QStringLiteral("wiki 4-7 Plan")}) << "other links stay";
}

} // namespace link_previews_run
