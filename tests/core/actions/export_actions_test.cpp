/*
 * Runs the export, import and package actions through a real ActionExecutor and checks their
 * messages, result data and effects on a fake host; the helpers for format names, file stems and
 * free paths are called directly. A Fixture builds the registry and executor on its first run or
 * preview, and the callbacks share one Host with it. Host answers may therefore change between
 * runs, while the reader settings count only if set before that first call. Checks that the host
 * was not reached have to come before any later run in the same test that does reach it.
 */
#include "services/builtin_actions/export_actions.h"

#include "core/actions/action_executor.h"
#include "core/ai/ai_note_visibility.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace zd {
namespace export_actions_test {

using test::wait;

// A result without a message gives an empty string, so a comparison fails with readable output
// instead of reading an empty optional.
std::string msg(const ActionResult &r) { return r.message.value_or(QString()).toStdString(); }

// The host side: what the export and import callbacks were asked, and what they answer.
struct Host {
    // Pairs of note id and format, in call order, as the action passed them on after resolving
    // "current".
    QList<std::pair<QString, QString>> exports;
    // An engaged optional holding an empty string is a possible answer too; ExportNoteRefusals
    // uses it for a cancelled export.
    std::optional<QString> exportAnswer = QStringLiteral("/tmp/out/Trip plan.pdf");
    // When set, this wins over exportAnswer: the callback records the call and then throws this
    // text.
    std::optional<QString> exportFailure;
    QStringList imports;
    int importCount = 1;
    // Works like exportFailure: the path is still recorded in imports before the throw, and
    // importCount is then not returned.
    std::optional<QString> importFailure;
    int notesChanged = 0;
    // Ids are added before the reader can throw, so a failed read counts as well. An empty list
    // proves that the action refused without touching the note.
    QStringList packageReads;
};

// The sizes matter to the package tests: att-1.png holds 7 bytes and the decoration blob 4. The
// blob key is 64 letters long, and the tests rebuild it with the same length to find the entry.
NoteTransferPackage samplePackage(const QString &id, qsizetype bigBytes = 0) {
    NoteTransferPackage p;
    p.noteId = id;
    p.primaryJson = SharedJson(Json{{"meta", {{"title", "Trip plan"}}}, {"doc", {{"root", Json::array()}}}});
    p.attachments.insert(QStringLiteral("att-1.png"), QByteArray("PNGDATA"));
    // With 0 there is no second attachment, which is why the plain package reports "1
    // attachment(s)".
    if (bigBytes)
        p.attachments.insert(QStringLiteral("att-2.bin"), QByteArray(bigBytes, 'z'));
    p.decorationBlobs.insert(QString(64, QLatin1Char('a')), QByteArray("DECO"));
    p.title = QStringLiteral("Trip plan");
    p.tagIds = {QStringLiteral("t1")};
    p.kind = QStringLiteral("journal");
    p.pinned = true;
    p.createdMs = 1700000000000;
    return p;
}

struct Fixture {
    // Held by shared_ptr because the callbacks and the reader each capture a copy, which keeps the
    // record alive for as long as an executor or a context still refers to it.
    std::shared_ptr<Host> host = std::make_shared<Host>();
    // Copied into the reader by build(), so a change after the first run has no effect on the
    // packages.
    qsizetype bigBytes = 0;
    // False leaves the NotePackageReader empty, which the package action reports as "no vault is
    // open".
    bool withReader = true;
    std::unique_ptr<ActionExecutor> executor;

    void build() {
        auto h = host;
        const qsizetype big = bigBytes;
        NotePackageReader reader;
        if (withReader)
            reader = [h, big](QString id, WorkspaceContext) -> QCoro::Task<NoteTransferPackage> {
                // Recorded ahead of the check for "gone", the one id for which this reader fails.
                h->packageReads.append(id);
                if (id == QLatin1String("gone"))
                    throw std::runtime_error("Primary JSON not found for note gone");
                co_return samplePackage(id, big);
            };
        auto registry = std::make_shared<ActionRegistry>();
        registry->registerAll(exportActions(reader));
        executor = std::make_unique<ActionExecutor>(registry);
    }

    // Passing nullopt means that no note is open, and the title is then absent too. Without
    // callbacks the export, import and change hooks all stay unset, as in a host that offers none
    // of them.
    WorkspaceContext context(std::optional<QString> noteId = QStringLiteral("open"), bool withCallbacks = true,
                             AiReader reader = AiReader::inAppAi) {
        WorkspaceCallbacks callbacks;
        if (withCallbacks) {
            auto h = host;
            callbacks.exportNote = [h](QString id, QString format) -> QCoro::Task<std::optional<QString>> {
                h->exports.append({id, format});
                // The throw happens inside the coroutine, so it reaches the action when the action
                // awaits the task, as a failure in a real host would.
                if (h->exportFailure)
                    throw std::runtime_error(h->exportFailure->toStdString());
                co_return h->exportAnswer;
            };
            callbacks.importNotes = [h](QString path) -> QCoro::Task<int> {
                h->imports.append(path);
                if (h->importFailure)
                    throw std::runtime_error(h->importFailure->toStdString());
                co_return h->importCount;
            };
            callbacks.notesChanged = [h]() -> QCoro::Task<void> {
                ++h->notesChanged;
                co_return;
            };
        }
        WorkspaceContextOptions options;
        options.aiReader = reader;
        // The title belongs to whichever note id is passed, so a preview of "current" shows "Trip
        // plan" for any open note.
        return buildWorkspaceContext(std::move(callbacks), noteId,
                                     noteId ? std::optional<QString>(QStringLiteral("Trip plan")) : std::nullopt,
                                     std::nullopt, options);
    }

    // The params must be valid JSON, since Json::parse throws on anything else. Wrongly typed or
    // missing fields are fine and go to the executor as they are.
    ActionResult run(const char *name, const std::string &params, WorkspaceContext c) {
        if (!executor)
            build();
        return wait(executor->execute(QString::fromLatin1(name), SharedJson(Json::parse(params)), std::move(c)));
    }
    // A missing preview is recorded as a failure, but the test goes on with an empty
    // ActionPreview, so the optional is never read while empty.
    ActionPreview preview(const char *name, const std::string &params, WorkspaceContext c) {
        if (!executor)
            build();
        const auto p = wait(executor->dryRun(QString::fromLatin1(name), SharedJson(Json::parse(params)), std::move(c)));
        EXPECT_TRUE(p.has_value());
        return p.value_or(ActionPreview{});
    }
};

// Hidden and password-protected notes for the length of one test.
struct ProtectedNotes {
    // The sources sit on a shared singleton, so they apply to every executor and context used
    // while this object lives. Declare it before the first run of a test.
    ProtectedNotes() {
        AiNoteVisibility::instance().setHiddenIdsSource([] { return QSet<QString>{QStringLiteral("hidden")}; });
        // "open" is listed as well because it is the default open note. That lets a test show the
        // same note being refused to an outside agent and allowed to the in-app assistant.
        AiNoteVisibility::instance().setNpIdsSource([] { return QSet<QString>{QStringLiteral("locked"), QStringLiteral("open")}; });
    }
    // Resetting in the destructor also covers a test that leaves early through a failed ASSERT;
    // otherwise the ids would stay protected in the tests that follow.
    ~ProtectedNotes() {
        AiNoteVisibility::instance().setHiddenIdsSource({});
        AiNoteVisibility::instance().setNpIdsSource({});
    }
};

// The order is part of what is checked, because other code here picks an action by index: list[1]
// is the import action whose handler is called directly further down.
TEST(ExportActions, ListAndExposure) {
    const ActionList list = exportActions();
    // ASSERT rather than EXPECT, as the lines below index into the list and would read past the
    // end of a shorter one.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->name, QStringLiteral("export_note"));
    EXPECT_EQ(list[1]->name, QStringLiteral("import_notes"));
    EXPECT_EQ(list[2]->name, QStringLiteral("export_note_package"));
    EXPECT_EQ(list[0]->safety, ActionSafety::confirmation);
    EXPECT_EQ(list[1]->safety, ActionSafety::confirmation);
    EXPECT_EQ(list[2]->safety, ActionSafety::safe);
    EXPECT_FALSE(list[0]->mcpExposed);
    EXPECT_FALSE(list[1]->mcpExposed);
    EXPECT_TRUE(list[2]->mcpExposed);
    EXPECT_EQ(list[0]->toJsonSchema()["function"]["parameters"]["properties"]["noteId"]["description"],
              "The note ID to export (use \"current\" for the current note)");
}

TEST(ExportActions, ExportNoteThroughTheHost) {
    Fixture f;
    const ActionResult r = f.run("export_note", R"({"noteId":"current","format":"md"})", f.context());
    ASSERT_TRUE(r.success) << msg(r);
    EXPECT_EQ(r.resultType, ActionResultType::exported);
    // The label comes from the requested format in capitals, not from the returned file: "md"
    // gives "MD" although the host answered with a .pdf path.
    EXPECT_EQ(msg(r), "Exported as MD: /tmp/out/Trip plan.pdf");
    ASSERT_EQ(f.host->exports.size(), 1);
    EXPECT_EQ(f.host->exports[0].first, QStringLiteral("open"));
    EXPECT_EQ(f.host->exports[0].second, QStringLiteral("md"));
    // The result carries the resolved id, so a caller that sent "current" learns which note was
    // exported.
    EXPECT_EQ(r.data->get()["noteId"], "open");
}

TEST(ExportActions, ExportNoteRefusals) {
    ProtectedNotes notes;
    Fixture f;
    struct Case {
        std::string params;
        WorkspaceContext context;
        const char *message;
    };
    // An empty noteId is refused even with a note open; only the word "current" stands for the
    // open note. In the fourth case "current" first resolves to "open" and is then refused for the
    // outside agent, so the message names the resolved id.
    const Case cases[] = {
        {R"({"noteId":"current","format":"pdf"})", f.context(std::nullopt), "No note specified and no note is currently open."},
        {R"({"noteId":"","format":"pdf"})", f.context(), "No note specified and no note is currently open."},
        // A note the AI may not read is not exported either.
        {R"({"noteId":"hidden","format":"pdf"})", f.context(), "Note not found: hidden"},
        {R"({"noteId":"current","format":"pdf"})", f.context(QStringLiteral("open"), true, AiReader::externalAgent),
         "Note not found: open"},
        {R"({"noteId":"n1","format":"pdf"})", f.context(QStringLiteral("open"), false),
         "Export not available. Use the export button in the toolbar."},
        {R"({"noteId":"n1"})", f.context(), "Missing required parameter: format"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msg(f.run("export_note", c.params, c.context)), c.message) << c.params;
    // Has to stay above the runs below, which do reach the callback and add entries.
    EXPECT_TRUE(f.host->exports.isEmpty());

    // This is an empty string inside the optional, not nullopt. The action must treat it as no
    // file and not report an export to an empty path.
    f.host->exportAnswer = QString();
    EXPECT_EQ(msg(f.run("export_note", R"({"noteId":"n1","format":"pdf"})", f.context())), "Export was cancelled or failed.");
    // The failure text holds a local path, and the expected message shows it replaced by <path>
    // while the words before it are kept.
    f.host->exportFailure = QStringLiteral("disk full at /home/ann/Downloads/x.pdf");
    EXPECT_EQ(msg(f.run("export_note", R"({"noteId":"n1","format":"pdf"})", f.context())), "Export failed: disk full at <path>");
    // The open note of the in-app assistant exports even when it has a note password.
    f.host->exportFailure.reset();
    // The answer still holds the empty string from the cancelled export, so clearing the failure
    // alone would not let this run succeed.
    f.host->exportAnswer = QStringLiteral("/tmp/x.pdf");
    EXPECT_TRUE(f.run("export_note", R"({"noteId":"current","format":"pdf"})", f.context()).success);
}

TEST(ExportActions, ExportPreview) {
    Fixture f;
    const ActionPreview current = f.preview("export_note", R"({"noteId":"current","format":"docx"})", f.context());
    EXPECT_EQ(current.description, QStringLiteral("Export \"Trip plan\" as DOCX to Downloads folder."));
    EXPECT_EQ(current.descriptionZh, QStringLiteral("将「Trip plan」导出为 DOCX 到下载文件夹。"));
    // A preview is more lenient than a run: with the format missing it shows PDF, whereas
    // executing the same params fails with "Missing required parameter: format". With no note open
    // it says "current note" in place of a title.
    EXPECT_EQ(f.preview("export_note", R"({"noteId":"current"})", f.context(std::nullopt)).description,
              QStringLiteral("Export \"current note\" as PDF to Downloads folder."));
    // The context knows only the title of the open note, so another note is shown by its id.
    EXPECT_EQ(f.preview("export_note", R"({"noteId":"n-9","format":"html"})", f.context()).description,
              QStringLiteral("Export \"n-9\" as HTML to Downloads folder."));
}

// Letter case is ignored, and a name that isn't known, such as "rtf" or the empty string, falls
// back to pdf instead of failing.
TEST(ExportActions, FormatNames) {
    const std::pair<const char *, ExportFormat> cases[] = {
        {"pdf", ExportFormat::pdf},       {"PDF", ExportFormat::pdf},      {"rtf", ExportFormat::pdf},
        {"", ExportFormat::pdf},          {"docx", ExportFormat::docx},    {"Word", ExportFormat::docx},
        {"doc", ExportFormat::docx},      {"HTML", ExportFormat::html},    {"markdown", ExportFormat::markdown},
        {"md", ExportFormat::markdown}};
    for (const auto &[name, format] : cases)
        EXPECT_EQ(exportFormatFromName(QString::fromLatin1(name)), format) << name;
    // The extension is not always the format's name: markdown becomes "md".
    EXPECT_EQ(exportFileExtension(ExportFormat::markdown), QStringLiteral("md"));
    EXPECT_EQ(exportFileExtension(ExportFormat::docx), QStringLiteral("docx"));
}

// Each reserved or control character turns into one underscore. "../../etc/passwd" keeps its dots
// but loses its separators, giving ".._.._etc_passwd", a single name inside the folder. A blank
// title or a bare ".." becomes "Untitled", and 300 characters are cut to 120.
TEST(ExportActions, FileStems) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Trip plan"), QStringLiteral("Trip plan")},
        {QStringLiteral("a<b>c:d\"e/f\\g|h?i*j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("  "), QStringLiteral("Untitled")},
        {QStringLiteral(".."), QStringLiteral("Untitled")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QString(300, QLatin1Char('n')), QString(120, QLatin1Char('n'))},
    };
    for (const auto &[title, stem] : cases)
        EXPECT_EQ(exportFileStem(title), stem) << title.toStdString();
}

TEST(ExportActions, AClashingFileIsNeverOverwritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This is the name that the title "Trip/plan" cleans to, so the first claim below is certain
    // to collide with it.
    const QString taken = dir.filePath(QStringLiteral("Trip_plan.pdf"));
    {
        // The inner scope closes the file, so its content is written out before the claims start.
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    const std::optional<QString> first = claimFreeExportPath(dir.path(), QStringLiteral("Trip/plan"), QStringLiteral("pdf"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, dir.filePath(QStringLiteral("Trip_plan (2).pdf")));
    // Claiming creates the file, which is what reserves the name. The second call with the same
    // title therefore finds "(2)" taken and moves on to "(3)".
    EXPECT_TRUE(QFile::exists(*first));
    const std::optional<QString> second = claimFreeExportPath(dir.path(), QStringLiteral("Trip/plan"), QStringLiteral("pdf"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, dir.filePath(QStringLiteral("Trip_plan (3).pdf")));
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's own file"));
    // A free name is taken as it stands.
    EXPECT_EQ(claimFreeExportPath(dir.path(), QStringLiteral("Other"), QStringLiteral("md")),
              std::optional<QString>(dir.filePath(QStringLiteral("Other.md"))));
    // A folder that can't be written gives nothing.
    EXPECT_FALSE(claimFreeExportPath(dir.filePath(QStringLiteral("missing/deeper")), QStringLiteral("x"), QStringLiteral("pdf")));
}

TEST(ExportActions, ImportNotes) {
    Fixture f;
    const ActionResult r = f.run("import_notes", R"({"filePath":"/home/ann/Documents/trip.md"})", f.context());
    ASSERT_TRUE(r.success) << msg(r);
    EXPECT_EQ(msg(r), "Imported 1 note.");
    EXPECT_EQ(r.data->get()["importedCount"], 1);
    EXPECT_EQ(f.host->imports, QStringList{QStringLiteral("/home/ann/Documents/trip.md")});
    // One import causes one change notice. The count is read here, before the later runs, which
    // may add to it.
    EXPECT_EQ(f.host->notesChanged, 1);
    // The callback reads this through the shared Host at call time, so the executor does not have
    // to be built again. Three notes also switch the message to the plural.
    f.host->importCount = 3;
    EXPECT_EQ(msg(f.run("import_notes", R"({"filePath":"/tmp/pack.qxn"})", f.context())), "Imported 3 notes.");
    f.host->importFailure = QStringLiteral("Could not read this file");
    EXPECT_EQ(msg(f.run("import_notes", R"({"filePath":"/tmp/bad.pdf"})", f.context())),
              "Import failed: Could not read this file");
    EXPECT_EQ(msg(f.run("import_notes", R"({"filePath":"/tmp/a.md"})", f.context(QStringLiteral("open"), false))),
              "Import not available. Use File → Import in the menu.");
    EXPECT_EQ(msg(f.run("import_notes", R"({"filePath":""})", f.context())), "filePath is required.");
}

TEST(ExportActions, ImportPathsClimbingOutNeverReachTheHost) {
    Fixture f;
    // These cover a relative climb, one in the middle of an absolute path, one with backslashes
    // and one whose ".." is followed by a blank. In the third, JSON parsing halves the
    // backslashes, so the action sees ..\..\x.md.
    const char *const climbing[] = {R"({"filePath":"../secret.md"})", R"({"filePath":"/tmp/a/../../etc/passwd"})",
                                    R"({"filePath":"..\\..\\x.md"})", R"({"filePath":"docs/.. /x.md"})"};
    for (const char *params : climbing) {
        const ActionResult r = f.run("import_notes", params, f.context());
        EXPECT_FALSE(r.success) << params;
        EXPECT_EQ(msg(r), "Invalid parameter \"filePath\": path traversal not allowed.") << params;
    }
    // The handler holds to the same rule when something calls it past the executor.
    const ActionList list = exportActions();
    // Calling the handler of list[1] skips the executor's own parameter checks, so the refusal
    // here can only come from the action.
    const ActionResult direct =
        wait(list[1]->handler(SharedJson(Json::parse(R"({"filePath":"a/../../b.md"})")), f.context()));
    EXPECT_EQ(msg(direct), "Invalid parameter \"filePath\": path traversal not allowed.");
    // Checked before the last run, whose path is accepted and does reach the host.
    EXPECT_TRUE(f.host->imports.isEmpty());
    // Dots inside a name are no climb.
    EXPECT_TRUE(f.run("import_notes", R"({"filePath":"/tmp/notes..v2/a...md"})", f.context()).success);
}

// The user has to confirm the import, so the preview names the exact file, unlike the export
// failure message, where the path is masked.
TEST(ExportActions, ImportPreviewShowsTheWholePath) {
    Fixture f;
    const ActionPreview p = f.preview("import_notes", R"({"filePath":"/home/ann/Private/diary.md"})", f.context());
    EXPECT_EQ(p.description, QStringLiteral("Import notes from \"/home/ann/Private/diary.md\"."));
    EXPECT_EQ(p.descriptionZh, QStringLiteral("从「/home/ann/Private/diary.md」导入笔记。"));
}

// Only the JSON boolean true asks for the bytes; the text "true" and the number 1 count as no.
// These params also leave out noteId, so the open note is read.
TEST(ExportActions, PackageSizesOnlyUnlessAskedWithTrue) {
    Fixture f;
    for (const char *params : {R"({})", R"({"includeAttachmentBytes":"true"})", R"({"includeAttachmentBytes":1})"}) {
        const ActionResult r = f.run("export_note_package", params, f.context());
        ASSERT_TRUE(r.success) << msg(r);
        const Json &d = r.data->get();
        EXPECT_EQ(d["includedAttachmentBytes"], false) << params;
        // The whole object is compared, so a stray base64 field would fail here. 7 is the length
        // of "PNGDATA".
        EXPECT_EQ(d["attachments"]["att-1.png"], (Json{{"bytes", 7}})) << params;
    }
    // The blanks around the id are trimmed before the read, so the reader is asked for "n5".
    const ActionResult r = f.run("export_note_package", R"({"includeAttachmentBytes":true,"noteId":" n5 "})", f.context());
    ASSERT_TRUE(r.success) << msg(r);
    const Json &d = r.data->get();
    EXPECT_EQ(d["noteId"], "n5");
    EXPECT_EQ(d["attachments"]["att-1.png"]["base64"], QByteArray("PNGDATA").toBase64().toStdString());
    EXPECT_EQ(d["decorationBlobs"][std::string(64, 'a')]["base64"], QByteArray("DECO").toBase64().toStdString());
    EXPECT_EQ(d["primaryJson"]["meta"]["title"], "Trip plan");
    EXPECT_EQ(d["tags"], Json::array({"t1"}));
    EXPECT_EQ(d["kind"], "journal");
    EXPECT_EQ(d["pinned"], true);
    EXPECT_EQ(d["createdMs"], 1700000000000);
    // The key is absent when everything fits, rather than being an empty list.
    EXPECT_FALSE(d.contains("omittedBytes"));
    EXPECT_EQ(msg(r), "Read \"Trip plan\" as a package (1 attachment(s), 1 decoration blob(s)).");
    // last() is used because the loop above has already added three reads of "open".
    EXPECT_EQ(f.host->packageReads.last(), QStringLiteral("n5"));
}

TEST(ExportActions, PackageBytesAreCapped) {
    Fixture f;
    // Set before the first run, because build() copies it. The small items add 7 and 4 bytes, so
    // the big one fits only if nothing else is inlined.
    f.bigBytes = kMaxPackageInlineBytes; // with the small items, past the limit
    const ActionResult r = f.run("export_note_package", R"({"includeAttachmentBytes":true})", f.context());
    ASSERT_TRUE(r.success) << msg(r);
    const Json &d = r.data->get();
    EXPECT_TRUE(d["attachments"]["att-1.png"].contains("base64"));
    EXPECT_FALSE(d["attachments"]["att-2.bin"].contains("base64"));
    EXPECT_EQ(d["attachments"]["att-2.bin"]["bytes"], kMaxPackageInlineBytes);
    // d is const, and reading a missing key of a const Json with [] is undefined. value() with a
    // default makes a missing field an ordinary failed check.
    EXPECT_EQ(d["attachments"]["att-2.bin"].value("omitted", false), true);
    EXPECT_EQ(d.value("omittedBytes", Json()), Json::array({"att-2.bin"}));
    // Adds up the raw sizes from "bytes", not the longer base64 text, across both maps, since
    // attachments and decorations share one limit.
    qsizetype inlined = 0;
    for (const char *map : {"attachments", "decorationBlobs"})
        for (const Json &entry : d[map])
            if (entry.contains("base64"))
                inlined += entry["bytes"].get<qsizetype>();
    EXPECT_LE(inlined, kMaxPackageInlineBytes);
    EXPECT_NE(msg(r).find("left out"), std::string::npos) << msg(r);
}

TEST(ExportActions, PackageRefusals) {
    ProtectedNotes notes;
    Fixture f;
    // Here a missing noteId means the open note, unlike export_note with an empty id, so this
    // message appears only when no note is open either.
    EXPECT_EQ(msg(f.run("export_note_package", "{}", f.context(std::nullopt))),
              "noteId is required (and no current note in context).");
    // An outside agent never reads a protected or hidden note; the executor or the action refuses.
    const ActionResult locked =
        f.run("export_note_package", R"({"noteId":"locked"})", f.context(std::nullopt, true, AiReader::externalAgent));
    EXPECT_FALSE(locked.success);
    const ActionResult hidden =
        f.run("export_note_package", R"({"noteId":"hidden"})", f.context(std::nullopt, true, AiReader::externalAgent));
    EXPECT_EQ(msg(hidden), "Note not found: hidden");
    // The id is left out, so falling back to the open note must not get around the check: "open"
    // is password-protected and the reader is an outside agent.
    const ActionResult openOutside = f.run("export_note_package", "{}", f.context(QStringLiteral("open"), true, AiReader::externalAgent));
    EXPECT_EQ(msg(openOutside), "Note not found: open");
    // Covers the refusals above, and has to come before the next run, which does read a package.
    EXPECT_TRUE(f.host->packageReads.isEmpty());
    // The in-app assistant reads its open note, password or not.
    EXPECT_TRUE(f.run("export_note_package", "{}", f.context()).success);
    // The reader's exception does not escape; its text is added to the message after the note id.
    EXPECT_EQ(msg(f.run("export_note_package", R"({"noteId":"gone"})", f.context())),
              "Could not read note gone as a package: Primary JSON not found for note gone");
    // A second Fixture is needed because the first has already built its executor with a reader.
    Fixture noVault;
    noVault.withReader = false;
    EXPECT_EQ(msg(noVault.run("export_note_package", R"({"noteId":"n1"})", noVault.context())),
              "Could not read note n1 as a package: no vault is open.");
}

} // namespace
} // namespace zd
