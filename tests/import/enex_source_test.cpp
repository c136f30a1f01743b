// The Evernote source on hand-written ENEX files: detection, the streamed records with their
// titles, tags, times, bodies, attachments and warnings, and hostile files (truncated,
// entity declarations, deep nesting, bad UTF-8, oversized resources).
#include "import/other_apps/notes/sources/enex_source.h"

#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>

namespace zd {
namespace {

using namespace std::chrono_literals;

// ZD_FIXTURES_DIR has to be a string literal macro, because it is joined to the next literal at
// compile time.
QString fixture(const char *name) {
    return QStringLiteral(ZD_FIXTURES_DIR "/import/enex/") + QString::fromUtf8(name);
}

// A file that can't be opened is reported as a failure but doesn't stop the caller, which goes on
// with empty bytes.
QByteArray readAll(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Gives each test its own temporary directory, which is removed with the fixture object after the
// test body and its streams are gone.
class EnexFiles : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes into an
        // invalid directory.
        ASSERT_TRUE(m_dir.isValid());
        // The default locale is process-wide and isn't restored. Setting it keeps any
        // locale-dependent text the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The QFile destructor flushes and closes the file before the path reaches the caller.
    // WriteOnly truncates, so writing the same name again replaces the earlier file.
    QString write(const char *name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// Every record of a stream, and the error that ended it, if any.
struct Drained {
    std::vector<ImportedNote> notes;
    // Empty when the stream ended normally. Notes read before a failure stay in the list beside
    // it.
    QString error;
};

// Reads until next() gives an empty optional. An exception is turned into text here rather than
// passed on, so a test can check both the notes that came before the failure and its message. The
// stream is held by pointer and must outlive the task.
QCoro::Task<Drained> drainTask(ImportedNoteStream *stream) {
    Drained d;
    try {
        while (auto note = co_await stream->next())
            d.notes.push_back(std::move(*note));
    } catch (const std::exception &e) {
        d.error = QString::fromUtf8(e.what());
    }
    co_return d;
}

// The 60 seconds cover the whole stream, not each note.
Drained drain(ImportedNoteStream &stream) { return test::wait(drainTask(&stream), 60s); }

// The coroutine keeps a reference to the attachment, so the attachment has to live until the task
// is finished. Callers wait for it within the same expression.
QCoro::Task<QByteArray> bytesOf(const ImportedAttachment &a) { co_return co_await a.readBytes(); }

// The Markdown with every attachment id replaced by "#" + its position in the list.
QString withIds(const ImportedNote &note) {
    QString md = note.markdown();
    for (size_t i = 0; i < note.attachments().size(); ++i)
        md.replace(note.attachments()[i].resourceId, QStringLiteral("#") + QString::number(i));
    return md;
}

// Months and days count from 1. The fixed UTC zone keeps the expected values independent of the
// machine's time zone.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}

// Peak resident memory of this process in KiB, after resetting the peak.
qint64 resetPeak() {
    // Writing 5 to this Linux file sets VmHWM back to the current resident size. Where it can't be
    // opened nothing is reset. The return value is the same in both cases and callers ignore it.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return 0;
}
// Gives -1 when the value can't be read, so callers compare two readings only when both are above
// zero.
qint64 peakKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   1234 kB" loses its 6-character label, is trimmed to "1234 kB" and
    // split at the space, which gives 1234.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

TEST_F(EnexFiles, DetectsCountsAndReadsTheThreeNotes) {
    EnexSource source;
    const QString path = fixture("three_notes.enex");
    ASSERT_TRUE(source.mightHandle(path));
    NoteImportDetectionPtr detection = test::wait(source.detect(path), 30s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->sourceId, QStringLiteral("evernote"));
    EXPECT_EQ(detection->label, QStringLiteral("Evernote"));
    EXPECT_EQ(detection->noteCount, 3);
    EXPECT_TRUE(detection->folderPaths.isEmpty());
    EXPECT_FALSE(detection->release);

    auto stream = detection->read();
    const Drained d = drain(*stream);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    // Fatal, because the code below indexes into the list.
    ASSERT_EQ(d.notes.size(), 3u);

    const ImportedNote &shopping = d.notes[0];
    EXPECT_EQ(shopping.title(), QStringLiteral("Shopping"));
    EXPECT_EQ(shopping.tags(), (QStringList{QStringLiteral("home"), QStringLiteral("errands")}));
    EXPECT_EQ(shopping.createdMs(), utcMs(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(shopping.updatedMs(), utcMs(2024, 1, 3, 4, 5, 6));
    // The key hashes the creation time exactly as the file spells it, then a bar and the title.
    // Changing that text form would give already imported notes new keys.
    EXPECT_EQ(shopping.importKey(), QStringLiteral("evernote:") + EnexSource::md5Hex("20240102T030405Z|Shopping"));
    // Two identical resources are one attachment; shown at two widths it gets a second record.
    ASSERT_EQ(shopping.attachments().size(), 2u);
    EXPECT_EQ(shopping.attachments()[0].fileName, QStringLiteral("photo.png"));
    EXPECT_EQ(shopping.attachments()[1].fileName, QStringLiteral("photo.png"));
    EXPECT_NE(shopping.attachments()[0].resourceId, shopping.attachments()[1].resourceId);
    const QByteArray file = readAll(fixture("three_notes.enex"));
    // 24 is the length of the opening data tag searched for, so start is the first character of
    // the first resource's Base64 text.
    const qsizetype start = file.indexOf("<data encoding=\"base64\">") + 24;
    // simplified() folds each line break into one space and replace() then removes the spaces,
    // leaving unbroken Base64.
    const QByteArray expected = QByteArray::fromBase64(file.mid(start, file.indexOf("</data>", start) - start).simplified().replace(' ', ""));
    // Stops here if the payload wasn't found as expected or is tiny, since comparing against a few
    // bytes would prove little.
    ASSERT_GT(expected.size(), 700);
    // The record made for the second width has an id of its own but must read the same bytes as
    // the first.
    for (const ImportedAttachment &a : shopping.attachments())
        EXPECT_EQ(test::wait(bytesOf(a), 10s), expected);
    // Widths are stored by resource id, one per id. That is why an image shown at 120 and at 300
    // needs two records.
    EXPECT_EQ(shopping.imageWidths(), (QMap<QString, int>{{shopping.attachments()[0].resourceId, 120},
                                                          {shopping.attachments()[1].resourceId, 300}}));
    // The link to Recipes becomes a wiki link although that note comes later in the stream. Text,
    // images and the bare address each form a paragraph of their own.
    EXPECT_EQ(withIds(shopping), QStringLiteral("- [x] Milk\n\n- [ ] Bread & butter\n\nSee [[Recipes]].\n\n![](att://#0)\n\n"
                                                "![](att://#1)\n\n[https://example.com/list](https://example.com/list)\n"));
    EXPECT_TRUE(shopping.warnings().isEmpty());

    const ImportedNote &recipes = d.notes[1];
    EXPECT_EQ(recipes.title(), QStringLiteral("Recipes"));
    EXPECT_EQ(recipes.tags(), QStringList{QStringLiteral("cooking")});
    EXPECT_EQ(recipes.createdMs(), utcMs(2024, 1, 4, 5, 6, 7));
    EXPECT_EQ(recipes.updatedMs(), recipes.createdMs());
    // The encrypted passage is replaced by a fixed sentence, and the note's tasks are joined to
    // the end of the body as one list.
    EXPECT_EQ(recipes.markdown(), QStringLiteral("```sql\nSELECT 1;\nSELECT 2;\n```\n\nSecret:\n\n"
                                                 "*Encrypted text from the original app — not imported*\n\n"
                                                 "- [x] Buy flour\n- [ ] Call mum"));
    EXPECT_EQ(recipes.warnings(), (ImportWarningCounts{{QStringLiteral("encrypted"), 1},
                                                       {QStringLiteral("enex_task_details_dropped"), 1}}));

    const ImportedNote &untitled = d.notes[2];
    EXPECT_EQ(untitled.title(), QStringLiteral("Evernote"));
    EXPECT_FALSE(untitled.createdMs().has_value());
    // 18 is the length of the content tag plus the CDATA opener, and lastIndexOf selects the body
    // of the last note in the file.
    const qsizetype c = file.lastIndexOf("<content><![CDATA[") + 18;
    const QByteArray content = file.mid(c, file.indexOf("]]></content>", c) - c);
    // With neither time nor title, the hashed text is a bar followed by the MD5 of the raw body.
    // The displayed title "Evernote" is a fallback and takes no part in the key.
    EXPECT_EQ(untitled.importKey(),
              QStringLiteral("evernote:") + EnexSource::md5Hex(QByteArray("|") + EnexSource::md5Hex(content).toUtf8()));
    ASSERT_EQ(untitled.attachments().size(), 1u);
    EXPECT_EQ(untitled.attachments()[0].fileName, QStringLiteral("attachment.bin"));
    // The length is passed explicitly because the first byte is zero, where a plain C string would
    // end.
    EXPECT_EQ(test::wait(bytesOf(untitled.attachments()[0]), 10s), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(withIds(untitled), QStringLiteral("No title here\n\n![](att://#0)\n"));
    EXPECT_EQ(untitled.warnings(), (ImportWarningCounts{{QStringLiteral("attachments_missing"), 1}}));

    // A second reading gives the same keys.
    auto again = detection->read();
    // The first stream is drained but still alive here, so one detection must be able to serve
    // several readings.
    const Drained d2 = drain(*again);
    ASSERT_EQ(d2.notes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(d2.notes[i].importKey(), d.notes[i].importKey());
}

// An export without notes is still an export: detection succeeds with a count of 0, while a
// different root element gives a null detection.
TEST_F(EnexFiles, EmptyExportAndForeignRoot) {
    EnexSource source;
    const QString empty = write("empty.enex", "<?xml version=\"1.0\"?><en-export></en-export>");
    NoteImportDetectionPtr detection = test::wait(source.detect(empty), 10s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->noteCount, 0);
    auto stream = detection->read();
    EXPECT_TRUE(drain(*stream).notes.empty());

    // The extension and the note inside look right, so the refusal has to come from the root
    // element.
    const QString foreign = write("foreign.enex", "<?xml version=\"1.0\"?><export><note><title>x</title></note></export>");
    EXPECT_FALSE(test::wait(source.detect(foreign), 10s));
    // The reverse case: the root element is right but the name ends in .xml, and mightHandle turns
    // it down.
    EXPECT_FALSE(source.mightHandle(write("notes.xml", "<en-export/>")));
}

TEST_F(EnexFiles, TruncatedFileKeepsTheNotesBeforeAndFailsTheStream) {
    const QByteArray file = readAll(fixture("three_notes.enex"));
    // The cut falls 40 bytes from the start of the last note tag, so two complete notes remain,
    // followed by the beginning of a third.
    const QString path = write("cut.enex", file.left(file.lastIndexOf("<note>") + 40));
    EnexSource source;
    // detect() refuses the damaged file as a whole. The test therefore calls the static read()
    // directly, which still hands out the complete notes before it fails.
    EXPECT_FALSE(test::wait(source.detect(path), 10s));
    auto stream = EnexSource::read(path, {});
    const Drained d = drain(*stream);
    EXPECT_EQ(d.notes.size(), 2u);
    EXPECT_FALSE(d.error.isEmpty());
}

TEST_F(EnexFiles, EntityDeclarationsAreRefusedBeforeExpansion) {
    // Each entity from b to i holds ten references to the one before it, so expanding i would give
    // ten to the eighth power, a hundred million, copies of a.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE en-export [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    const char *prev = "a";
    const char *names[] = {"b", "c", "d", "e", "f", "g", "h", "i"};
    for (const char *n : names) {
        bomb += QByteArray("<!ENTITY ") + n + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += QByteArray("&") + prev + ";";
        bomb += "\">\n";
        // The next entity refers to the one just declared, which is what makes the growth multiply
        // from step to step.
        prev = n;
    }
    bomb += "]>\n<en-export><note><title>&i;</title><content>&i;</content></note></en-export>\n";
    const QString path = write("bomb.enex", bomb);
    EnexSource source;
    EXPECT_FALSE(test::wait(source.detect(path), 10s));
    auto stream = EnexSource::read(path, {});
    const Drained d = drain(*stream);
    EXPECT_TRUE(d.notes.empty());
    // The message names the declarations themselves. An error about size or memory would mean that
    // expansion had already begun.
    EXPECT_TRUE(d.error.contains(QLatin1String("declares entities"))) << d.error.toStdString();
}

// The nesting sits in the note's attributes, outside the body. That costs this one note its
// contents but must not end the stream. The same depth inside a content element is accepted, as
// BodyTextForms shows.
TEST_F(EnexFiles, DeepNestingMakesOnePlaceholder) {
    QByteArray deep = "<?xml version=\"1.0\"?><en-export><note><title>Deep</title><note-attributes>";
    for (int i = 0; i < 10000; ++i)
        deep += "<x>";
    // The closing tags match the opening ones, so the file is well formed and depth is its one
    // peculiarity.
    for (int i = 0; i < 10000; ++i)
        deep += "</x>";
    deep += "</note-attributes></note><note><title>Next</title><content><![CDATA[<en-note><div>fine</div></en-note>]]></content></note></en-export>";
    const QString path = write("deep.enex", deep);
    EnexSource source;
    NoteImportDetectionPtr detection = test::wait(source.detect(path), 10s);
    ASSERT_TRUE(detection);
    // The count includes the note that will turn out to be unreadable, so it agrees with the
    // number of records streamed.
    EXPECT_EQ(detection->noteCount, 2);
    auto stream = detection->read();
    const Drained d = drain(*stream);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.notes.size(), 2u);
    EXPECT_TRUE(d.notes[0].isUnreadable());
    // The title stands before the deep part and is kept for the placeholder.
    EXPECT_EQ(d.notes[0].title(), QStringLiteral("Deep"));
    EXPECT_TRUE(d.notes[0].importKey().startsWith(QLatin1String("evernote:")));
    // 9 characters for "evernote:" and 32 for the hexadecimal MD5.
    EXPECT_EQ(d.notes[0].importKey().size(), 9 + 32);
    EXPECT_EQ(d.notes[1].markdown(), QStringLiteral("fine"));
}

TEST_F(EnexFiles, BodyTextForms) {
    // A body written with entities instead of CDATA, one with a comment and markup of its own,
    // and one nested 10,000 elements deep: only their text counts.
    QByteArray deepBody = "<content>";
    for (int i = 0; i < 10000; ++i)
        deepBody += "<x>";
    // The markup is escaped, so to the outer XML it is plain text. Once decoded it is an ordinary
    // en-note body.
    deepBody += "&lt;en-note&gt;&lt;div&gt;deep&lt;/div&gt;&lt;/en-note&gt;";
    for (int i = 0; i < 10000; ++i)
        deepBody += "</x>";
    deepBody += "</content>";
    // Note B spreads its body over two CDATA sections with an escaped piece between them. The
    // comment and the b tags drop out, and the joined text is one en-note with two div elements.
    // Its content tags also carry a space before the closing bracket, which XML allows.
    const QString path = write("forms.enex",
        "<?xml version=\"1.0\"?><en-export>"
        "<note><title>A</title><content>&lt;en-note&gt;&lt;div&gt;esc &amp;amp; ok &#x2713;&lt;/div&gt;&lt;/en-note&gt;</content></note>"
        "<note><title>B</title><content ><!-- <![CDATA[ not this ]]> --><![CDATA[<en-note><div>one</div>]]><b>&lt;div&gt;two&lt;/div&gt;</b><![CDATA[</en-note>]]></content ></note>"
        "<note><title>C</title>" + deepBody + "</note></en-export>");
    auto stream = EnexSource::read(path, {});
    const Drained d = drain(*stream);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.notes.size(), 3u);
    // The ampersand is escaped twice: the outer XML turns "&amp;amp;" into "&amp;", and the body
    // conversion turns that into "&".
    EXPECT_EQ(d.notes[0].markdown(), QStringLiteral("esc & ok \u2713"));
    EXPECT_EQ(d.notes[1].markdown(), QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(d.notes[2].markdown(), QStringLiteral("deep"));
}

TEST_F(EnexFiles, HundredThousandDeepBodyImportsQuicklyWithItsWords) {
    // A 1 MB body of 100,000 nested div elements with words at the top, half way down and at
    // the bottom: the nesting past the parser's bound is flattened into text, in bounded time.
    constexpr int kDepth = 100000;
    // Half the depth, used twice below, so that "middle" stands at level 50,000 and "bottom" at
    // level 100,000. The closing tags in the body are repeated for the full depth.
    const QByteArray open = QByteArray("<div>").repeated(kDepth / 2);
    const QByteArray body = "<en-note>top" + open + "middle" + open + "bottom" + QByteArray("</div>").repeated(kDepth) +
                            "<div>after</div></en-note>";
    const QString path = write("deep-body.enex", "<?xml version=\"1.0\"?><en-export><note><title>Deep</title><content><![CDATA[" +
                                                     body + "]]></content></note><note><title>Next</title><content><![CDATA[<en-note>"
                                                     "<div>fine</div></en-note>]]></content></note></en-export>");
    EnexSource source;
    QElapsedTimer clock;
    // Started after the file is written, so the time covers detection and reading but not the
    // preparation.
    clock.start();
    NoteImportDetectionPtr detection = test::wait(source.detect(path), 30s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->noteCount, 2);
    auto stream = detection->read();
    const Drained d = drain(*stream);
    const qint64 ms = clock.elapsed();
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.notes.size(), 2u);
    EXPECT_FALSE(d.notes[0].isUnreadable());
    // simplified() folds line breaks into spaces, so the check is on the words and their order,
    // not on how the flattened text is divided into paragraphs.
    EXPECT_EQ(d.notes[0].markdown().simplified(), QStringLiteral("top middle bottom after"));
    EXPECT_EQ(d.notes[1].markdown(), QStringLiteral("fine"));
    // Well under a second when the work is linear; minutes when it grows with the square.
    EXPECT_LT(ms, 30000) << "took " << ms << " ms";
}

TEST_F(EnexFiles, FortyThousandTaskGroupsImportQuicklyInTheirPlaces) {
    // 40,000 tasks, each in a group of its own whose place the body marks, in the reverse
    // order: every task lands at its group's place, in bounded time.
    constexpr int kTasks = 40000;
    QByteArray body = "<en-note>";
    QByteArray tasks;
    for (int i = 0; i < kTasks; ++i) {
        // The places run from g39999 down to g0 while the tasks run from 0 up. Task i belongs to
        // group g followed by i, so sorting by weight or keeping file order would give the wrong
        // sequence.
        body += "<div style=\"--en-task-group:true;--en-id:g" + QByteArray::number(kTasks - 1 - i) + "\"></div>";
        tasks += "<task><title>t" + QByteArray::number(i) + "</title><taskStatus>open</taskStatus><sortWeight>" +
                 QByteArray::number(i) + "</sortWeight><taskGroupNoteLevelID>g" + QByteArray::number(i) +
                 "</taskGroupNoteLevelID></task>";
    }
    body += "</en-note>";
    const QString path = write("tasks.enex", "<?xml version=\"1.0\"?><en-export><note><title>Tasks</title><content><![CDATA[" +
                                                 body + "]]></content>" + tasks + "</note></en-export>");
    QElapsedTimer clock;
    clock.start();
    auto stream = EnexSource::read(path, {});
    const Drained d = drain(*stream);
    const qint64 ms = clock.elapsed();
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.notes.size(), 1u);
    const QString md = d.notes[0].markdown();
    // The count shows that no task was lost or repeated. The two checks after it show the order:
    // the first place belongs to t39999 and the last to t0.
    EXPECT_EQ(md.count(QStringLiteral("- [ ] t")), kTasks);
    EXPECT_TRUE(md.startsWith(QStringLiteral("- [ ] t%1\n").arg(kTasks - 1))) << md.left(60).toStdString();
    EXPECT_TRUE(md.endsWith(QStringLiteral("- [ ] t0"))) << md.right(60).toStdString();
    EXPECT_LT(ms, 30000) << "took " << ms << " ms";
}

TEST_F(EnexFiles, OversizedBodyMakesAPlaceholderAndMemoryStaysBounded) {
    const QString path = m_dir.filePath(QStringLiteral("body.enex"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><en-export><note><title>Huge</title><content><![CDATA[<en-note>");
        // 23 bytes repeated 4096 times make a block of 94,208 bytes, so the test itself never
        // holds the large body in memory.
        const QByteArray block = QByteArray("<div>line of text</div>").repeated(4096);
        // The division rounds down to 712 blocks, just under 64 MiB and about four times the cap
        // set below.
        for (int i = 0; i < 64 * 1024 * 1024 / block.size(); ++i)
            f.write(block);
        f.write("</en-note>]]></content></note><note><title>Small</title><content><![CDATA[<en-note>ok</en-note>]]></content></note></en-export>");
    }
    EnexLimits limits;
    limits.maxNoteBytes = 16 * 1024 * 1024;
    // Earlier tests in the same process may have reached a higher peak, which would hide any
    // growth during this one.
    resetPeak();
    const qint64 before = peakKib();
    auto stream = EnexSource::read(path, {}, limits);
    const Drained d = drain(*stream);
    const qint64 after = peakKib();
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.notes.size(), 2u);
    EXPECT_TRUE(d.notes[0].isUnreadable());
    EXPECT_EQ(d.notes[0].title(), QStringLiteral("Huge"));
    EXPECT_EQ(d.notes[1].markdown(), QStringLiteral("ok"));
    // Skipped where the peak can't be read. The values are in KiB, so the bound is 64 MiB. Held
    // whole as UTF-16, the body alone would take about 128 MiB.
    if (before > 0 && after > 0)
        EXPECT_LT(after - before, 64 * 1024) << "peak grew by " << (after - before) << " KiB";
}

TEST_F(EnexFiles, BadUtf8IsNoExport) {
    // Malformed bytes in a title, an overlong form inside the CDATA body, an encoded surrogate.
    const QByteArray bad[] = {
        "<?xml version=\"1.0\"?><en-export><note><title>a\xff\xfe b</title></note></en-export>",
        "<?xml version=\"1.0\"?><en-export><note><title>a</title><content><![CDATA[<en-note>\xc0\xaf</en-note>]]></content></note></en-export>",
        "<?xml version=\"1.0\"?><en-export><note><title>\xed\xa0\x80</title></note></en-export>",
    };
    EnexSource source;
    for (const QByteArray &bytes : bad) {
        // Each turn overwrites the same file. The stream of the turn before has gone out of scope
        // by then.
        const QString path = write("bad.enex", bytes);
        EXPECT_FALSE(test::wait(source.detect(path), 10s)) << bytes.toStdString();
        auto stream = EnexSource::read(path, {});
        const Drained d = drain(*stream);
        EXPECT_TRUE(d.notes.empty());
        // The message has to name the encoding, which tells this failure from one caused by broken
        // markup.
        EXPECT_TRUE(d.error.contains(QLatin1String("UTF-8"))) << d.error.toStdString();
    }
    // The counterpart: valid sequences of three and four bytes must pass. The four-byte one lies
    // outside the basic plane and needs a surrogate pair in a QString. The note also shows that a
    // title without a body is counted.
    const QString good = write("good.enex", "<?xml version=\"1.0\"?><en-export><note><title>\xe2\x9c\x93 \xf0\x9f\x98\x80</title></note></en-export>");
    NoteImportDetectionPtr detection = test::wait(source.detect(good), 10s);
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->noteCount, 1);
}

TEST_F(EnexFiles, OversizedResourceIsCountedAndMemoryStaysBounded) {
    // 96 MiB of Base64 in one resource, beside a small one, with a 16 MiB cap per note.
    const QString path = m_dir.filePath(QStringLiteral("large.enex"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><en-export><note><title>Large</title><content><![CDATA[<en-note><div>x</div></en-note>]]></content>"
                "<resource><data encoding=\"base64\">\n");
        // 76 characters and a line break. Each line decodes to 57 zero bytes.
        const QByteArray line = QByteArray(76, 'A') + '\n';
        QByteArray block;
        for (int i = 0; i < 1024; ++i)
            block += line;
        // Rounds down to 1276 blocks. They decode to about 71 MiB, so the resource is over the 16
        // MiB cap in decoded form as well as in Base64.
        for (int i = 0; i < 96 * 1024 * 1024 / block.size(); ++i)
            f.write(block);
        // The small resource decodes to three bytes, names no encoding and isn't referenced by the
        // body.
        f.write("</data><mime>image/png</mime></resource><resource><data>AAEC</data><mime>application/pdf</mime></resource></note></en-export>");
    }
    EnexLimits limits;
    limits.maxNoteBytes = 16 * 1024 * 1024;
    resetPeak();
    const qint64 before = peakKib();
    auto stream = EnexSource::read(path, {}, limits);
    const Drained d = drain(*stream);
    const qint64 after = peakKib();
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.notes.size(), 1u);
    // A resource over the cap is left out and counted, while the note stays readable and keeps its
    // other attachment. An oversized body, in contrast, turns the whole note into a placeholder.
    EXPECT_EQ(d.notes[0].warnings(), (ImportWarningCounts{{QStringLiteral("attachments_too_large"), 1}}));
    ASSERT_EQ(d.notes[0].attachments().size(), 1u);
    // The resource gives no file name, so the name is built from its MIME type.
    EXPECT_EQ(d.notes[0].attachments()[0].fileName, QStringLiteral("attachment.pdf"));
    if (before > 0 && after > 0)
        EXPECT_LT(after - before, 64 * 1024) << "peak grew by " << (after - before) << " KiB";
}

TEST_F(EnexFiles, CancelStopsTheStream) {
    auto stream = EnexSource::read(fixture("three_notes.enex"), {});
    auto first = test::wait(stream->next(), 10s);
    ASSERT_TRUE(first.has_value());
    // Two notes are still unread at this point, so the empty result that follows comes from the
    // cancel and not from the end of the file. It looks the same as a normal end.
    stream->cancel();
    EXPECT_FALSE(test::wait(stream->next(), 10s).has_value());
}

TEST(EnexValues, Times) {
    const qint64 expected = utcMs(2024, 1, 2, 3, 4, 5);
    EXPECT_EQ(EnexSource::parseEnexTime(QStringLiteral("20240102T030405Z")), expected);
    // The compact form is taken as UTC even without the Z, and blanks around it are ignored.
    EXPECT_EQ(EnexSource::parseEnexTime(QStringLiteral(" 20240102T030405 ")), expected);
    EXPECT_EQ(EnexSource::parseEnexTime(QStringLiteral("2024-01-02T03:04:05Z")), expected);
    // The form with dashes differs: without a Z it is local time.
    EXPECT_EQ(EnexSource::parseEnexTime(QStringLiteral("2024-01-02T03:04:05")),
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime).toMSecsSinceEpoch());
    EXPECT_FALSE(EnexSource::parseEnexTime(QStringLiteral("yesterday")).has_value());
    EXPECT_FALSE(EnexSource::parseEnexTime(std::nullopt).has_value());
    // The shape is right but month 13 and day 40 don't exist, so the result is empty rather than a
    // date rolled over into the next year.
    EXPECT_FALSE(EnexSource::parseEnexTime(QStringLiteral("20241340T000000Z")).has_value());
}

TEST(EnexValues, ExtensionsForMime) {
    // Case is ignored and some types have a fixed extension. Otherwise the part after the slash is
    // used without its punctuation, so svg+xml gives svgxml, and "bin" takes over when nothing is
    // left, as with "a/+++". A type without a slash serves as its own extension.
    const struct {
        const char *mime;
        const char *ext;
    } cases[] = {{"image/png", "png"}, {"IMAGE/JPEG", "jpg"}, {"image/jpg", "jpg"}, {"audio/x-wav", "wav"},
                 {"audio/aac", "m4a"}, {"image/svg+xml", "svgxml"}, {"", "bin"}, {"text", "text"}, {"a/+++", "bin"}};
    for (const auto &c : cases)
        EXPECT_EQ(EnexSource::extForMime(QString::fromUtf8(c.mime)), QString::fromUtf8(c.ext)) << c.mime;
    // The well-known digest of "abc" also fixes the spelling as lower-case hexadecimal, on which
    // the import keys depend.
    EXPECT_EQ(EnexSource::md5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(EnexValues, UntitledNotesWithDifferentTimesHaveDifferentKeys) {
    // Neither note has a title, and the times differ by one second, so the time alone must
    // separate the keys.
    RawEnexNote a;
    a.created = QStringLiteral("20240102T030405Z");
    RawEnexNote b = a;
    b.created = QStringLiteral("20240102T030406Z");
    EXPECT_NE(EnexSource::importKeyOf(a), EnexSource::importKeyOf(b));
    // Without time and title the body decides, as for the untitled fixture note.
    RawEnexNote c;
    c.content = QStringLiteral("x");
    RawEnexNote e = c;
    e.content = QStringLiteral("y");
    EXPECT_NE(EnexSource::importKeyOf(c), EnexSource::importKeyOf(e));
    // The same note must give the same key on every call, or a repeated import couldn't recognise
    // it.
    EXPECT_EQ(EnexSource::importKeyOf(c), EnexSource::importKeyOf(c));
}

} // namespace
} // namespace zd
