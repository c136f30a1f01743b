// Rules, attachments, captioned images, code blocks, quotes and a block of an unknown kind in
// the real application on a real display (Xvfb). A note holding one of each is written into
// the vault before the application starts; a phase opens it as the library lists it, checks
// what each block shows, clicks the rule (selected whole) and its close button (deleted),
// clicks the icon of a script attachment (the opener asks first; Cancel) and closes the app.
// The test then reads what the closed application stored: the rule is gone and the unknown
// block is byte for byte what was written.
#include "app_session.h"
#include "stored_vault.h"

#include "core/editor/rich_doc_editor_state.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "views/editor/asset_block_builder.h"
#include "views/editor/hr_block_builder.h"
#include "views/editor/opaque_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/text_block_builders.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The last check compares these bytes with what dumpJson writes for the stored block, so this text
// has to stay in that compact form: no spaces, this key order and the fraction 1.5 as it stands.
const QByteArray kPoll = R"({"id":"u","type":"poll_v9","content":{"question":"Lunch?","options":["a","b"]},"attrs":{"x":1.5}})";

// Gives null while the body or its editor does not exist yet, so a polling caller can take null as
// "not shown yet" and ask again.
folivane::FolivaneView *bkView(AppSession &s) {
    RichBody *body = s.body();
    return body && body->editor() ? body->editor()->editorView() : nullptr;
}

// Fetches the view anew in each poll, since it may appear only while waiting. The dynamic_cast
// makes a component of another type count as absent, so a non-null result also tells that the
// block got the expected kind of view. The wait's own result is dropped; callers judge by the
// pointer.
template <typename T>
T *bkShown(AppSession &s, const QString &id) {
    T *found = nullptr;
    (void)waitUntil(
        [&] {
            auto *view = bkView(s);
            if (!view)
                return false;
            found = dynamic_cast<T *>(view->documentLayout().getViewComponentByNodeId(id));
            return found && view->documentLayout().componentRect(id).has_value();
        },
        15s);
    return found;
}

// A point inside the block `id`, `local` from its top left, in the main window.
QPoint bkAt(AppSession &s, QWidget &window, const QString &id, QPointF local) {
    // The block must already be laid out, because its rectangle is used without a check; the phase
    // therefore calls bkShown for the same id first. The point goes from document to viewport
    // coordinates, which takes in the scroll position, and then to the window.
    auto *view = bkView(s);
    const auto box = view->documentLayout().componentRect(id);
    return view->viewport()->mapTo(&window, view->documentToViewport(box->topLeft() + local).toPoint());
}

// The pointer arrives before the button goes down, with a pause between, so that whatever reacts
// to hovering has its turn first. The longer pause afterwards gives the click time to take effect
// before the caller reads the state.
void bkClick(QWidget &window, QPoint at) {
    QTest::mouseMove(window.windowHandle(), at);
    AppSession::pause(60);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    AppSession::pause(120);
}

QString yes(bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); }

// Asserts nothing itself: it reports values under names that the test reads back with value(), and
// s.fail records why it stopped early. A name changed here has to be changed in the test as well.
void blockKindsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    if (!e)
        return (void)s.fail(QStringLiteral("no rich editor shows"));
    // The ids here and below are the ones the test gave the blocks when it wrote the note; "u" is
    // the id inside kPoll.
    HrComponent *rule = bkShown<HrComponent>(s, QStringLiteral("hr"));
    AssetSurface *asset = bkShown<AssetSurface>(s, QStringLiteral("f"));
    ImageCaptionSurface *caption = bkShown<ImageCaptionSurface>(s, QStringLiteral("cap"));
    CodeBlockSurface *code = bkShown<CodeBlockSurface>(s, QStringLiteral("c"));
    // A note of the unified rhythm shows its quotes in the quote box.
    QuoteBox *quote = bkShown<QuoteBox>(s, QStringLiteral("q"));
    OpaqueCard *card = bkShown<OpaqueCard>(s, QStringLiteral("u"));
    AppSession::report(QStringLiteral("RULE"), yes(rule));
    AppSession::report(QStringLiteral("ATTACHMENT_SIZE"), asset ? AssetSurface::formatBytes(asset->content().sizeBytes).value_or("none") : "none");
    AppSession::report(QStringLiteral("CAPTION_ITALIC"), yes(caption && caption->style().italic.value_or(false)));
    AppSession::report(QStringLiteral("CODE_CHIP"), code ? code->chipText() : QStringLiteral("none"));
    AppSession::report(QStringLiteral("QUOTE_BAR"), yes(quote && quote->barRect().width() == 3));
    AppSession::report(QStringLiteral("UNKNOWN_CARD"), card ? card->title() : QStringLiteral("none"));
    s.screenshot(QStringLiteral("1-blocks"));
    // The clicks below need just these two. A missing caption, code block, quote or card does not
    // stop the phase; it shows up as "no" or "none" in its report, and the test's expectation
    // fails there.
    if (!rule || !asset)
        return (void)s.fail(QStringLiteral("the rule or the attachment does not show"));

    // A click selects the rule whole; its close button then deletes it.
    bkClick(window, bkAt(s, window, QStringLiteral("hr"), QPointF(40, rule->size().height() / 2)));
    // The editor stores a rule as a paragraph holding a single zero width space, so length is 1
    // and "whole" means base at offset 0 and extent at offset 1. A selection made backwards would
    // report "no".
    const auto selection = e->state().composer()->selection();
    const int length = folivane::nodeAs<folivane::TextNode>(e->state().tryGetNodeById(QStringLiteral("hr")))->text().length();
    AppSession::report(QStringLiteral("RULE_SELECTED_WHOLE"),
                       yes(selection && selection->base() == folivane::DocumentPosition(QStringLiteral("hr"), folivane::TextNodePosition(0)) &&
                           selection->extent() == folivane::DocumentPosition(QStringLiteral("hr"), folivane::TextNodePosition(length))));
    s.screenshot(QStringLiteral("2-rule-selected"));
    // Looked up again after the click, so that the close button's place comes from the component
    // now shown and not from a pointer taken before the selection changed.
    rule = bkShown<HrComponent>(s, QStringLiteral("hr"));
    if (rule)
        bkClick(window, bkAt(s, window, QStringLiteral("hr"), rule->closeButtonRect().center()));
    // Waits for the node to leave the document, not merely for its view to go, since the document
    // is what gets stored.
    AppSession::report(QStringLiteral("RULE_DELETED"),
                       yes(waitUntil([&] { return !e->state().tryGetNodeById(QStringLiteral("hr")); }, 5s)));

    // The script's icon: the attachment opener asks before it runs anything.
    asset = bkShown<AssetSurface>(s, QStringLiteral("f"));
    if (!asset)
        return (void)s.fail(QStringLiteral("the attachment went"));
    bkClick(window, bkAt(s, window, QStringLiteral("f"), asset->iconRect().center()));
    QWidget *question = nullptr;
    (void)waitUntil([&] { return (question = findShown(QStringLiteral("executableOpenQuestion"), "QWidget")) != nullptr; }, 10s);
    AppSession::report(QStringLiteral("SCRIPT_ASKS"), yes(question));
    s.screenshotScreen(QStringLiteral("3-script-asks"));
    // The question is dismissed before the main window is closed. If none came, there is nothing
    // to press and SCRIPT_ASKS has already reported "no".
    if (question)
        (void)s.click(question->findChild<QPushButton *>(QStringLiteral("executableOpenCancel")), QStringLiteral("Cancel"));
    AppSession::pause(300);
    // The test reads the stored document after this run has ended, so the window is closed as a
    // user would close it and the process is not simply stopped.
    closeMainWindow(s, window);
}

// Registration happens while the program's static objects are initialised, before a phase can be
// asked for. The name must equal the one given to runApplicationPhase below.
const bool kBlockKindsPhases = registerPhase(QStringLiteral("block-kinds"), blockKindsPhase);

class BlockKindsInTheApp : public ::testing::Test {
protected:
    // Both folders are made anew for the test, so neither blocks nor screenshots of an earlier run
    // can satisfy a check.
    void SetUp() override {
        ASSERT_TRUE(kBlockKindsPhases);
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("BlockKinds"), currentTestName());
    }
    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(BlockKindsInTheApp, EachBlockShowsItsViewARuleGoesAScriptAsksAndTheUnknownBlockIsKept) {
    using folivane::ParagraphNode;
    // Apart from the picture, the blocks are all paragraphs; the entries in meta alone tell the
    // editor which kind to show.
    const auto para = [](const QString &id, const QString &text, QVariantMap meta = {}) {
        return std::make_shared<ParagraphNode>(id, folivane::AttributedText(text), meta);
    };
    const QString scriptId = QStringLiteral("res_tool.sh");
    const QString pictureId = QStringLiteral("res_cat.png");
    // The blocks as the editor stores them.
    RichDocEditorState writer;
    // size_bytes is what the attachment shows, not the length of the saved file: the script stored
    // below has 18 bytes, yet 1536 / 1024 gives the expected "1.5 KB".
    writer.open().initEditorWithNodes(
        {para("p0", "Above"), para("hr", QString(QChar(0x200B)), {{"qxBlockType", "hr"}}),
         para("f", "tool.sh", {{"blockType", "asset_block"}, {"qxBlockType", "asset"}, {"resource_id", "att://" + scriptId},
                               {"display_name", "tool.sh"}, {"mime", "application/x-sh"}, {"size_bytes", 1536}}),
         std::make_shared<folivane::ImageNode>("img", "att://" + pictureId),
         para("cap", "A cat", {{"qxBlockType", "image_caption"}, {"_captionFor", "img"}}),
         para("c", "select 1;", {{"blockType", "code_block"}, {"language", "sql"}}),
         para("q", "To be, or not", {{"blockType", "blockquote"}}), para("z", "Below")});
    const std::optional<Json> draft = parseJson(writer.history().captureDraftJsonForSnapshot());
    ASSERT_TRUE(draft);
    Json root = (*draft)["doc"]["root"];
    Json blocks = (*draft)["doc"]["blocks"];
    // Inserting before the last element puts the unknown block between the quote "q" and the
    // closing paragraph "z". It is added to the JSON by hand, in both the order list and the block
    // map, so that no editor node has to represent it.
    root.insert(root.end() - 1, "u");
    blocks["u"] = *parseJson(kPoll);

    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Blocks"), root, blocks, Json::object());
    QImage cat(40, 30, QImage::Format_ARGB32);
    cat.fill(0xFF336699);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cat.save(&buffer, "PNG");
    // The attachments are saved under the note's id, so the note has to be created first; both
    // saves are waited for before the vault service closes.
    QCoro::waitFor(FileService::instance().repo().saveAttachment(png, note.id, pictureId, false));
    QCoro::waitFor(FileService::instance().repo().saveAttachment(QByteArray("#!/bin/sh\necho hi\n"), note.id, scriptId, false));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    // The phase finds the note in the list by its file, while the check of the stored document
    // further down uses its id.
    const PhaseRun r = runApplicationPhase(QStringLiteral("block-kinds"), {QStringLiteral("note=") + note.file}, m_shots);
    // The recorded failures are checked before the exit code and the values, so an early stop is
    // named by its cause and not by the reports that are missing after it.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("RULE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("ATTACHMENT_SIZE"), QStringLiteral("1.5 KB"));
    EXPECT_EQ(r.value("CAPTION_ITALIC"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("CODE_CHIP"), QStringLiteral("SQL"));
    EXPECT_EQ(r.value("QUOTE_BAR"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("UNKNOWN_CARD"), QStringLiteral("This block needs a newer version of Zodozad Erire"));
    EXPECT_EQ(r.value("RULE_SELECTED_WHOLE"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("RULE_DELETED"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("SCRIPT_ASKS"), QStringLiteral("yes"));

    const Json doc = documentOf(readStoredDocument(m_vault, note.id));
    ASSERT_TRUE(doc.contains("blocks")) << doc.dump();
    EXPECT_FALSE(doc["blocks"].contains("hr")) << "the deleted rule is not stored";
    ASSERT_TRUE(doc["blocks"].contains("u"));
    EXPECT_EQ(dumpJson(doc["blocks"]["u"]), kPoll) << "the unknown block is stored as it was written";
}
