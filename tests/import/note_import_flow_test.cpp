/*
 * Checks the note import from the choice of a source to the tips shown at the end. The registry
 * tests ask sources in order, first with the cheap mightHandle and then with detect, using both
 * recording fakes and the real sources on temporary files. The flow tests pass a request and a set
 * of services to tryImport through FlowHarness, which collects the progress events and tag paths
 * for comparison. The last test covers saving the export plug-in, and it replaces hooks that are
 * shared by the whole process and must be given back at the end.
 */
#include "import/other_apps/notes/note_import_flow.h"
#include "import/other_apps/notes/note_import_registry.h"
#include "import/other_apps/notes/sources/enex_source.h"
#include "import/other_apps/notes/sources/markdown_folder_source.h"
#include "import/other_apps/notes/sources/mybase_html_source.h"

#include "import_flow_fakes.h"
#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zd {
namespace {

// Creates missing parent folders and writes the file, which is closed on return. The assertion can
// stand here because the function returns void; when it fails, the calling test still goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A source that records what it was asked and answers a detection for paths it is told to.
class RecordingSource : public NoteImportSource {
public:
    // The log belongs to the test and is shared by its sources, so the order of entries shows the
    // order of calls; it has to outlive them.
    RecordingSource(QString name, bool might, bool recognizes, QStringList *log)
        : m_name(std::move(name)), m_might(might), m_recognizes(recognizes), m_log(log) {}
    bool mightHandle(const QString &) const override { return m_might; }
    QCoro::Task<NoteImportDetectionPtr> detect(const QString &) const override {
        // Logged before the answer is decided, so a source that declines leaves a trace too.
        // mightHandle logs nothing.
        m_log->append(m_name);
        // A null detection is how a source says that the path is not its kind after all.
        if (!m_recognizes)
            co_return NoteImportDetectionPtr{};
        // The source's name becomes the label, by which the test can tell whose detection came
        // back.
        auto d = test::detectionOf({}, m_name);
        co_return d;
    }

private:
    QString m_name;
    bool m_might, m_recognizes;
    QStringList *m_log;
};

// Each of the four sources covers one case: A would recognize the path but fails the quick test, B
// passes it and then declines, C recognizes, and D would too but comes after C.
TEST(NoteImportRegistry, AsksSourcesInOrderAndOnlyThoseThatMightHandleThePath) {
    QStringList log;
    const NoteImportRegistry registry({std::make_shared<RecordingSource>(QStringLiteral("A"), false, true, &log),
                                       std::make_shared<RecordingSource>(QStringLiteral("B"), true, false, &log),
                                       std::make_shared<RecordingSource>(QStringLiteral("C"), true, true, &log),
                                       std::make_shared<RecordingSource>(QStringLiteral("D"), true, true, &log)});
    EXPECT_TRUE(registry.mightHandle(QStringLiteral("/x")));
    const NoteImportDetectionPtr d = test::wait(registry.detect(QStringLiteral("/x")));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->label, QStringLiteral("C"));
    // A is missing because of its quick test and D because the search ends at the first detection.
    EXPECT_EQ(log, (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    const NoteImportRegistry none({std::make_shared<RecordingSource>(QStringLiteral("A"), false, true, &log)});
    EXPECT_FALSE(none.mightHandle(QStringLiteral("/x")));
    // The quick test has the last word: A would give a detection, yet detect comes back empty
    // because A is not asked.
    EXPECT_FALSE(test::wait(none.detect(QStringLiteral("/x"))));
}

// Only the cheap tests run here, so most files hold just enough bytes to be told apart by
// extension or by a phrase near the start.
TEST(NoteImportRegistry, QuickTestsOfTheThreeSources) {
    QTemporaryDir dir;
    // The upper-case extension checks that the comparison ignores case.
    const QString enex = dir.filePath(QStringLiteral("Notes.ENEX"));
    writeFile(enex, "<en-export/>");
    // A folder whose name ends in .enex is not an ENEX file; it is taken like other folders, by
    // the myBase and Markdown sources.
    const QString enexFolder = dir.filePath(QStringLiteral("folder.enex"));
    QDir().mkpath(enexFolder);
    const QString bear = dir.filePath(QStringLiteral("b.bear2bk"));
    writeFile(bear, "PK");
    const QString page = dir.filePath(QStringLiteral("p.htm"));
    writeFile(page, "<html><!-- Generated with Mybase --></html>");
    const QString late = dir.filePath(QStringLiteral("late.htm"));
    // The phrase has 21 bytes and starts at offset 4086, so just its first 10 bytes lie within the
    // first 4096. The expected refusal shows that the quick test looks no further than that.
    writeFile(late, QByteArray(4096 - 10, ' ') + "Generated with Mybase");
    const QString plain = dir.filePath(QStringLiteral("plain.html"));
    writeFile(plain, "<html>hello</html>");

    const EnexSource enexSource;
    const MybaseHtmlSource mybase;
    const MarkdownFolderSource markdown;
    const struct {
        QString path;
        bool enex, mybase, markdown;
    } cases[] = {
        {enex, true, false, false},
        {enexFolder, false, true, true},
        {bear, false, true, true},
        {page, false, true, false},
        {late, false, false, false},
        {plain, false, false, false},
        {dir.filePath(QStringLiteral("missing.enex")), false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(enexSource.mightHandle(c.path), c.enex) << c.path.toStdString();
        EXPECT_EQ(mybase.mightHandle(c.path), c.mybase) << c.path.toStdString();
        EXPECT_EQ(markdown.mightHandle(c.path), c.markdown) << c.path.toStdString();
        // The shared registry must agree with the three sources together, so a further source that
        // accepts one of these paths would make this line fail.
        EXPECT_EQ(NoteImportRegistry::instance().mightHandle(c.path), c.enex || c.mybase || c.markdown)
            << c.path.toStdString();
    }
}

// Both sources pass the quick test for a folder, so the outcome rests on detect: the myBase source
// finds no export of its own and the search goes on.
TEST(NoteImportRegistry, AFolderOfMarkdownGoesToTheMarkdownSourceAfterMybaseDeclines) {
    QTemporaryDir dir;
    // The .obsidian folder marks the vault, and the detection reports "obsidian" as its source.
    // The JSON file in it is not counted as a note.
    writeFile(dir.filePath(QStringLiteral("vault/.obsidian/app.json")), "{}");
    writeFile(dir.filePath(QStringLiteral("vault/Note.md")), "# Note\n\nbody #a");
    const NoteImportDetectionPtr d = test::wait(NoteImportRegistry::instance().detect(dir.filePath(QStringLiteral("vault"))));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sourceId, QStringLiteral("obsidian"));
    EXPECT_EQ(d->noteCount, 1);
    test::wait(d->dispose());
}

// The folder layout the myBase export plug-in writes: read as the plug-in's own export.
TEST(NoteImportRegistry, ThePluginsFolderLayoutIsReadWithDatesAndLabels) {
    // A marker file at the root names the format, and each item is a folder holding its page and a
    // JSON file with the item's details.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Zodozad Erire export"));
    writeFile(root + QStringLiteral("/_daveruz_export.json"), R"({"format":"daveruz-mybase-export","version":1})");
    writeFile(root + QStringLiteral("/Travel/__defnote.html"), "<html><body><p>Rome</p></body></html>");
    // The title in the JSON differs from the folder name Travel, so the check on "Trip" shows
    // which of them wins.
    writeFile(root + QStringLiteral("/Travel/_daveruz_item.json"),
              R"({"title":"Trip","labels":["italy"," "],"created":"2021-03-04T05:06:07Z",)"
              R"("modified":"2022-01-02T03:04:05Z","note_file":"__defnote.html","attachments":[{"name":"x.pdf","file":null}]})");
    const NoteImportDetectionPtr d = test::wait(NoteImportRegistry::instance().detect(root));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sourceId, QStringLiteral("mybase"));
    // Whoever has this layout already used the plug-in, so it is not offered; the plain HTML tree,
    // which lacks dates and labels, does offer it.
    EXPECT_FALSE(d->offerMybasePlugin);
    auto stream = d->read();
    const std::optional<ImportedNote> note = test::wait(stream->next());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), QStringLiteral("Trip"));
    EXPECT_TRUE(note->tags().contains(QStringLiteral("italy")));
    // The trailing Z makes the parsed time UTC, so the expected milliseconds do not depend on the
    // machine's time zone.
    EXPECT_EQ(note->createdMs(), std::optional<qint64>(QDateTime::fromString(QStringLiteral("2021-03-04T05:06:07Z"), Qt::ISODate).toMSecsSinceEpoch()));
    // The attachment x.pdf is listed with a null file: the note still arrives, and the loss is
    // counted as a warning.
    EXPECT_EQ(note->warnings().value(QStringLiteral("attachments_missing")), 1);
    // The stream is released first, so that nothing is still reading when the detection is
    // disposed of.
    stream.reset();
    test::wait(d->dispose());
}

// The warnings are given in another order than the sentences come out: truncated is listed before
// encrypted, yet the encrypted sentence comes first. The skipped notes lead and the cancellation
// closes the list. Five warnings give only four sentences, because "unreadable" has none among the
// tips.
TEST(NoteImportFlowTips, SentencesInTheirOrderWithOneAndOtherForms) {
    NoteImportOutcome one;
    one.skippedExisting = 1;
    one.warnings = {{QStringLiteral("truncated"), 1}, {QStringLiteral("encrypted"), 1},
                    {QStringLiteral("unreadable"), 4}, {QStringLiteral("degraded"), 2},
                    {QStringLiteral("enex_task_details_dropped"), 1}};
    one.cancelled = true;
    EXPECT_EQ(NoteImportFlow::tipsFor(one),
              (QStringList{QStringLiteral("1 note was already in the vault and skipped"),
                           QStringLiteral("1 encrypted passage could not be read and got a placeholder instead"),
                           QStringLiteral("1 note was longer than 8 MB and cut off"),
                           QStringLiteral("1 task had a flag, a repeat or more than one reminder; notes have no place "
                                          "for these, so the tasks came in without them"),
                           QStringLiteral("Formatting could not be read in 2 places; the text was kept as plain text"),
                           QStringLiteral("Canceled — notes already imported were kept")}));
    // The second outcome takes the plural for skipped notes and attachments and the singular for
    // links, so each count picks its own form.
    NoteImportOutcome two;
    two.skippedExisting = 3;
    two.warnings = {{QStringLiteral("attachments_unreadable"), 2}, {QStringLiteral("links_unresolved"), 1}};
    EXPECT_EQ(NoteImportFlow::tipsFor(two),
              (QStringList{QStringLiteral("3 notes were already in the vault and skipped"),
                           QStringLiteral("2 attachments are in the export but could not be read (the files may be "
                                          "damaged), so they were left out"),
                           QStringLiteral("1 link pointed to notes that are not in this export and stayed plain text")}));
}

// Either limit is enough by itself. The first row stays one below both, with 199 notes and
// 104,857,599 bytes; 100 * 1024 * 1024 = 104,857,600 bytes brings the tip even for a single note.
TEST(NoteImportFlowTips, LargeImportFromTwoHundredNotesOrOneHundredMebibytes) {
    const QString large = QStringLiteral("A large import takes a while to sync the first time — best done on Wi-Fi");
    const struct {
        int notes;
        qint64 bytes;
        bool shown;
    } cases[] = {{199, 104'857'599, false}, {200, 0, true}, {1, 104'857'600, true}, {0, 0, false}};
    for (const auto &c : cases) {
        NoteImportOutcome o;
        // Only the number of ids matters to the tip, so the ids are just the counter as text.
        for (int i = 0; i < c.notes; ++i)
            o.noteIds.append(QString::number(i));
        o.attachmentBytes = c.bytes;
        EXPECT_EQ(NoteImportFlow::tipsFor(o).contains(large), c.shown) << c.notes << " " << c.bytes;
    }
}

// Holds the inputs of a run and records what the flow does with its services. Set notes and
// offerPlugin before calling run, since the source reads them during detection.
struct FlowHarness {
    QStringList log;
    test::FakeSink *sink = nullptr;
    // Kept as a member because the services get only a plain pointer to it, which must stay valid
    // for the whole run.
    std::unique_ptr<NoteImportRegistry> registry;
    QList<ImportProgress> events;
    std::vector<ImportedNote> notes;
    bool offerPlugin = false;

    // Builds a registry with a single source, fills in services and request, and waits for the
    // flow to end. The callbacks capture this, so the harness has to stay alive until the wait
    // returns, which it does as the call is synchronous.
    NoteImportFlowResult run(QStringList inheritTags, std::function<bool()> cancelled = {}) {
        class Source : public NoteImportSource {
        public:
            explicit Source(FlowHarness *h) : m_h(h) {}
            bool mightHandle(const QString &path) const override { return path.endsWith(QLatin1String(".enex")); }
            QCoro::Task<NoteImportDetectionPtr> detect(const QString &) const override {
                // The notes are passed on without any file being read; /in/My.enex need not exist,
                // as the source looks only at the ending of the path.
                NoteImportDetectionPtr d = test::detectionOf(m_h->notes, QStringLiteral("Evernote"));
                d->offerMybasePlugin = m_h->offerPlugin;
                co_return d;
            }

        private:
            FlowHarness *m_h;
        };
        registry = std::make_unique<NoteImportRegistry>(std::vector<std::shared_ptr<const NoteImportSource>>{
            std::make_shared<Source>(this)});
        NoteImportFlow::Services services;
        services.registry = registry.get();
        services.makeSink = [this] {
            auto s = std::make_unique<test::FakeSink>();
            sink = s.get();
            return s;
        };
        // Records the paths the flow asks for and returns them unchanged as if they were the tags'
        // ids, so the log shows which root label was chosen.
        services.tagPaths = [this](QStringList paths) -> QCoro::Task<QStringList> {
            log += paths;
            co_return paths;
        };
        NoteImportFlow::Request request;
        request.path = QStringLiteral("/in/My.enex");
        // The index counts from zero: 1 is the second of three files, so one file is already done
        // and the events report done 1 of total 3.
        request.fileIndex = 1;
        request.fileName = QStringLiteral("My.enex");
        request.fileCount = 3;
        request.inheritTags = std::move(inheritTags);
        request.isCancelled = std::move(cancelled);
        request.progress = [this](const ImportProgress &e) { events.append(e); };
        return test::wait(NoteImportFlow::tryImport(std::move(request), std::move(services)));
    }
};

// One readable note and one placeholder show both outcomes: the first gives an id and a title, the
// second a failure row with its title and a reason.
TEST(NoteImportFlow, EventsRootLabelAndFailureRows) {
    FlowHarness h;
    h.notes.push_back(ImportedNote(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("Alpha")));
    h.notes.push_back(ImportedNote::placeholder(QStringLiteral("b"), QStringLiteral("Beta")));
    const NoteImportFlowResult r = h.run({QStringLiteral("  "), QString()});
    EXPECT_TRUE(r.recognized);
    EXPECT_EQ(r.titles, QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(r.noteIds.size(), 1);
    // Blank inherited tags: the source's name is the root label.
    EXPECT_EQ(h.log, QStringList{QStringLiteral("Evernote")});
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].name, QStringLiteral("Beta"));
    EXPECT_EQ(r.failures[0].reason, QStringLiteral("This note could not be read from the export"));
    EXPECT_EQ(h.sink->batches, 1);
    // First event, one per note, one at the end.
    ASSERT_EQ(h.events.size(), 4);
    EXPECT_EQ(h.events[0].detail, QStringLiteral("Recognized as a Evernote export with 2 notes"));
    EXPECT_EQ(h.events[0].currentTitle, QStringLiteral("My.enex"));
    EXPECT_EQ(h.events[1].currentTitle, QStringLiteral("Alpha"));
    // The count is still 0 when Alpha is announced, because a note's event goes out before the
    // note is counted; the closing event is the one that says 2 / 2.
    EXPECT_EQ(h.events[1].detail, QStringLiteral("Recognized as a Evernote export with 2 notes · 0 / 2"));
    EXPECT_EQ(h.events[3].currentTitle, QStringLiteral("My.enex"));
    EXPECT_EQ(h.events[3].detail, QStringLiteral("Recognized as a Evernote export with 2 notes · 2 / 2"));
    for (const ImportProgress &e : h.events) {
        // The overall numbers stay the same during the file, as they count files and not notes.
        // finished stays false too, since this file's end is not the end of the whole import.
        EXPECT_EQ(e.total, 3);
        EXPECT_EQ(e.done, 1);
        EXPECT_TRUE(e.cancellable);
        EXPECT_FALSE(e.finished);
    }
}

// Both values are tried, so neither a fixed answer nor a forgotten copy could pass. The import has
// no notes, and the offer arrives all the same.
TEST(NoteImportFlow, ThePluginOfferOfTheDetectionReachesTheResult) {
    for (const bool offer : {false, true}) {
        FlowHarness h;
        h.offerPlugin = offer;
        EXPECT_EQ(h.run({}).offerMybasePlugin, offer);
    }
}

// The cancel check answers true from the start, so the flow stops before the first note. The path
// still counts as recognized, and the result carries the tip.
TEST(NoteImportFlow, InheritedTagIsTheRootAndCancelBeforeTheFirstNoteGivesTheTipAlone) {
    FlowHarness h;
    h.notes.push_back(ImportedNote(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("Alpha")));
    const NoteImportFlowResult r = h.run({QStringLiteral(" "), QStringLiteral(" Trips ")}, [] { return true; });
    EXPECT_TRUE(r.recognized);
    EXPECT_TRUE(r.noteIds.isEmpty());
    EXPECT_EQ(r.tips, QStringList{QStringLiteral("Canceled — notes already imported were kept")});
    // No tag path is asked for when no note comes in, so a cancelled import leaves no empty label
    // behind.
    EXPECT_TRUE(h.log.isEmpty());
}

TEST(NoteImportFlow, AnUnrecognisedPathGivesNoEvent) {
    FlowHarness h;
    // Neither makeSink nor tagPaths is set. Calling an empty std::function throws, so the flow has
    // to return before it needs them.
    NoteImportFlow::Services services;
    const NoteImportRegistry empty({});
    services.registry = &empty;
    NoteImportFlow::Request request;
    request.path = QStringLiteral("/in/x.txt");
    request.progress = [&h](const ImportProgress &e) { h.events.append(e); };
    const NoteImportFlowResult r = test::wait(NoteImportFlow::tryImport(std::move(request), std::move(services)));
    EXPECT_FALSE(r.recognized);
    EXPECT_FALSE(r.offerMybasePlugin);
    EXPECT_TRUE(h.events.isEmpty());
}

// The tip's action asks for a place, writes the script there and answers with a sentence, or with
// nothing when the user cancels. The table covers a cancel, a successful save and a failed write.
TEST(MybasePluginOffer, SavesTheScriptOrKeepsTheTipWhenCancelled) {
    QTemporaryDir dir;
    // A regular file stands where the third case needs a folder, so writing below it fails on each
    // platform without touching permissions.
    writeFile(dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
    EXPECT_TRUE(QFile::exists(mybasePluginResourcePath()));
    const ImportResultTip tip = mybasePluginTip();
    EXPECT_EQ(tip.actionLabel, QStringLiteral("Save Mybase Export Plugin…"));
    const struct {
        QString picked; // empty: cancelled
        bool saved;
        const char *answer;
    } cases[] = {
        {QString(), false, nullptr},
        {dir.filePath(QStringLiteral("daveruz_export.js")), true,
         "Plugin saved. Put daveruz_export.js in Mybase's plugins folder, restart Mybase, choose Share → Export for "
         "Zodozad Erire…, then import the folder it creates."},
        {dir.filePath(QStringLiteral("blocker/daveruz_export.js")), false,
         "Couldn't save the plugin. Try a different location."},
    };
    for (const auto &c : cases) {
        QStringList asked;
        // Replaces the save dialog. The picker records the title, suggested name and extensions it
        // was given, and an empty path in the table becomes nullopt, the answer of a cancelled
        // dialog.
        setPluginSavePathPicker([&asked, picked = c.picked](QString title, QString name,
                                                            QStringList ext) -> QCoro::Task<std::optional<QString>> {
            asked << title << name << ext;
            if (picked.isEmpty())
                co_return std::nullopt;
            co_return picked;
        });
        // No answer after a cancel means there is nothing new to show, so the tip can stay for
        // another try.
        const std::optional<QString> answer = test::wait(tip.action(std::nullopt));
        EXPECT_EQ(asked, (QStringList{QStringLiteral("Save Mybase Export Plugin…"), QStringLiteral("daveruz_export.js"),
                                      QStringLiteral("js")}));
        if (c.answer)
            EXPECT_EQ(answer, std::optional<QString>(QString::fromUtf8(c.answer)));
        else
            EXPECT_FALSE(answer.has_value());
        if (c.saved) {
            QFile f(c.picked);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QFile res(mybasePluginResourcePath());
            ASSERT_TRUE(res.open(QIODevice::ReadOnly));
            // Compares the bytes with the bundled resource, so a change of encoding or line
            // endings during the save would show up.
            EXPECT_EQ(f.readAll(), res.readAll());
        }
    }
    // A script that cannot be read ends in the same sentence as a failed write; the exception must
    // not leave the action.
    setMybasePluginScriptReader([]() -> QString { throw IoError(QStringLiteral("asset missing")); });
    EXPECT_EQ(test::wait(tip.action(std::nullopt)),
              std::optional<QString>(QStringLiteral("Couldn't save the plugin. Try a different location.")));
    // Both hooks are shared by the whole process. Passing empty functions takes this test's
    // callables out again, so that later tests do not run into them.
    setMybasePluginScriptReader({});
    setPluginSavePathPicker({});
}

} // namespace
} // namespace zd
