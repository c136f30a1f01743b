// A diagram block in the real application on a real display (Xvfb): a note holding Mermaid code
// is opened as the library lists it, and the block shows the picture the hidden web page drew.
// A second block with the same code and theme shares that render, and asking again is answered
// from the render cache; the block JSON
// read back after the application closed still holds the code.
#include "app_session.h"
#include "stored_vault.h"

#include "support/wait_until.h"
#include "core/diagram/diagram_render_service.h"
#include "views/editor/diagram_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Gives null when the editor has no view yet, or when the layout hands back null or a component of
// another type, since dynamic_cast passes null through. The waits below look the surface up again
// on each poll, so a component that is built late is still found.
DiagramSurface *surfaceOf(RichDocEditor &e, const QString &id) {
    return e.editorView() ? dynamic_cast<DiagramSurface *>(e.editorView()->documentLayout().getViewComponentByNodeId(id))
                          : nullptr;
}

void diagramPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    if (!e) {
        s.fail(QStringLiteral("no rich editor shows"));
        return;
    }
    DiagramSurface *first = nullptr;
    (void)waitUntil(
        [&] {
            first = surfaceOf(*e, QStringLiteral("d1"));
            return first && first->lastGoodResult().has_value();
        },
        60s);
    // The wait's own result is dropped and this check settles the matter. The message quotes the
    // first diagnostic of a render that failed, and says "no result" when there is none to quote.
    if (!first || !first->lastGoodResult()) {
        s.fail(QStringLiteral("the diagram shows no picture: ") +
               (first && first->lastResult() && !first->lastResult()->diagnostics.empty()
                    ? first->lastResult()->diagnostics.front().message
                    : QStringLiteral("no result")));
        return;
    }
    const DiagramRenderResult &r = *first->lastGoodResult();
    AppSession::report(QStringLiteral("BACKEND"), r.backend);
    QImage picture;
    // Without PNG bytes the empty array fails to load and the image stays null, 0 by 0. The loops
    // then count nothing, and the reported 0 fails the test's limit of 50.
    picture.loadFromData(r.pngBytes.value_or(QByteArray()), "PNG");
    int content = 0;
    // Each comparison adds 0 or 1: a grey value of 127 counts as dark, 128 does not.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            content += qGray(picture.pixel(x, y)) < 128;
    AppSession::report(QStringLiteral("DARK_PIXELS"), QString::number(content));
    // This wait asks for lastResult, not lastGoodResult as for the first block: a failed render
    // ends it at once and is reported as "no" instead of using up the 20 seconds.
    DiagramSurface *second = nullptr;
    (void)waitUntil(
        [&] {
            second = surfaceOf(*e, QStringLiteral("d2"));
            return second && second->lastResult().has_value();
        },
        20s);
    // The second block with the same code and theme shares the one render.
    AppSession::report(QStringLiteral("SECOND_SAME_PICTURE"),
                       second && second->lastGoodResult() && second->lastGoodResult()->pngBytes == r.pngBytes
                           ? QStringLiteral("yes")
                           : QStringLiteral("no"));
    // Opened again, the block asks the same of the service and gets the cached picture.
    const DiagramRenderResult again = QCoro::waitFor(DiagramRenderService::instance().render(
        DiagramSurface::cleanZwsp(QString::fromUtf8("graph TD\n    A[Start] --> B[End]")), QStringLiteral("mermaid"),
        first->buildRenderOptions()));
    // Both halves are needed: equal bytes could also come from a fresh render of the same code,
    // and the flag alone would not show that this is the first block's picture.
    AppSession::report(QStringLiteral("REOPENED_FROM_CACHE"), again.fromCache && again.pngBytes == r.pngBytes
                                                                  ? QStringLiteral("yes")
                                                                  : QStringLiteral("no"));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("1-diagram"));
    closeMainWindow(s, window);
}

// Set during static initialisation, so the phase is registered under its name before a test body
// runs.
const bool kDiagramPhases = registerPhase(QStringLiteral("diagram-block"), diagramPhase);

class DiagramBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no application is started
        // for a phase that was not registered.
        ASSERT_TRUE(kDiagramPhases);
        const QString name = currentTestName();
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Diagrams"), name);
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(DiagramBlocks, AMermaidBlockShowsThePictureTheWebPageDrew) {
    openVaultService(m_vault);
    const std::string code = "graph TD\n    A[Start] --> B[End]";
    const Json root = {"p0", "d1", "p1", "d2"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Above"}, {"spans", Json::array()}}}};
    // The doubled braces around the language make an object with one key; a single pair would turn
    // into an array of two strings.
    blocks["d1"] = {{"id", "d1"}, {"type", "diagram"}, {"content", {{"text", code}, {"spans", Json::array()}}},
                    {"attrs", {{"language", "mermaid"}}}};
    blocks["p1"] = {{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", "Between"}, {"spans", Json::array()}}}};
    blocks["d2"] = {{"id", "d2"}, {"type", "diagram"}, {"content", {{"text", code}, {"spans", Json::array()}}},
                    {"attrs", {{"language", "mermaid"}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Diagrams"), root, blocks, Json::object());
    // The test lets go of the vault before the application opens the same folder.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("diagram-block"), {QStringLiteral("note=") + note.file}, m_shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("BACKEND"), QStringLiteral("webview"));
    EXPECT_GT(r.value("DARK_PIXELS").toInt(), 50) << r.all();
    EXPECT_EQ(r.value("SECOND_SAME_PICTURE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("REOPENED_FROM_CACHE"), QStringLiteral("yes"));
    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    // dump() writes the line break inside the code as a backslash and an n, so only the text of
    // the second line is searched for. A match in either diagram block is enough.
    EXPECT_NE(doc.dump().find("A[Start] --> B[End]"), std::string::npos);
}
