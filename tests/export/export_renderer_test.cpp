/*
 * Checks renderer behaviour that does not depend on a real format, using two small fakes: one
 * produces text, the other bytes. Documents carry little more than a title, which is enough to
 * drive naming, rendered content and a forced failure. Tasks are run to their end with test::wait,
 * which also brings an exception from inside a render out to the caller. The later tests save a
 * text through a picker callback, then check that runs on one renderer take turns through a turn
 * object whose release or destruction lets the next run start.
 */
#include "export/renderers/export_renderer.h"
#include "export/text_export.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace zd;

namespace {

class FakeText : public TextExportRenderer {
public:
    ExportFormat format() const override { return ExportFormat::markdownFolder; }
    QCoro::Task<QString> renderToString(const ExportDocument &d, const ExportContext &) override {
        // The title selects the failure. Because this is a coroutine, the exception is kept in the
        // task and comes out when the task is awaited, not when renderToString is called.
        if (d.metadata.title == QLatin1String("boom"))
            throw FormatError(QStringLiteral("bad note"));
        co_return QStringLiteral("# ") + d.metadata.title;
    }
};

class FakeBinary : public BinaryExportRenderer {
public:
    ExportFormat format() const override { return ExportFormat::pdf; }
    bool supportsBatch() const override { return true; }
    QCoro::Task<QByteArray> renderToBytes(const ExportDocument &d, const ExportContext &) override {
        co_return d.metadata.title.toUtf8();
    }
};

// The single note id is a filler. The vault name is what varies, since it becomes part of a batch
// file name.
ExportContext context(const QString &vaultName) {
    ExportContext::Inputs in;
    in.noteIds = {"n"};
    in.vaultName = vaultName;
    return ExportContext(std::move(in));
}

ExportDocument titled(const QString &title) {
    ExportDocument d;
    d.metadata.title = title;
    return d;
}

} // namespace

TEST(ExportRenderer, SanitizeFileName) {
    struct Case {
        const char *in, *out;
    };
    // Reserved characters are replaced one for one, while runs of blanks shrink to one space and
    // the ends are trimmed: " a/b:c  d? " gives "a_b_c d_". Carriage return and line feed count as
    // reserved rather than blank, so "a\r\nb" gets two underscores, whereas two tabs become one
    // space.
    for (const Case c : {Case{" a/b:c  d? ", "a_b_c d_"}, Case{"<>:\"/\\|?*", "_________"}, Case{"a\r\nb", "a__b"},
                         Case{"", ""}, Case{"tab\t\tand  more", "tab and more"}, Case{"中文 名", "中文 名"}})
        EXPECT_EQ(ExportRenderer::sanitizeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ExportRenderer, FileNamesAndTimestamp) {
    FakeText md;
    EXPECT_EQ(md.suggestFileName(titled("a  b")), QStringLiteral("a b.md"));
    // An empty title gets no fallback name here, so just the extension is left.
    EXPECT_EQ(md.suggestFileName(titled("")), QStringLiteral(".md"));
    EXPECT_EQ(md.suggestFileName(titled(" ? * ")), QStringLiteral("_ _.md"));
    // The 450 milliseconds are dropped and single digits are zero-padded, so names sort by time.
    // The time part uses dashes because a colon is not allowed in file names everywhere.
    EXPECT_EQ(ExportRenderer::timestampAt(QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 450))),
              QStringLiteral("2025-03-02_09-05-03"));
    FakeBinary pdf;
    // The batch name contains the current time, so it can be matched by shape only. The colon in
    // the vault name turns into an underscore, and the 3 is the number of documents passed.
    const QString batch = pdf.suggestBatchFileName({titled("a"), titled("b"), titled("c")}, context("My: Vault"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^My_ Vault_3notes_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.pdf$"))
                    .match(batch)
                    .hasMatch())
        << batch.toStdString();
    EXPECT_EQ(ExportRenderer::batchTitle(3), QStringLiteral("3 Notes"));
}

TEST(ExportRenderer, RenderDocumentFillsTheArtifact) {
    FakeText md;
    const ExportArtifact a = test::wait(md.renderDocument(titled("Plan"), context("v")));
    EXPECT_EQ(a.title, QStringLiteral("Plan"));
    EXPECT_EQ(a.text, QStringLiteral("# Plan"));
    // An artifact carries text or bytes, and the unused one stays unset. The binary half of this
    // test checks the mirror case.
    EXPECT_FALSE(a.bytes);
    EXPECT_EQ(a.fileName, QStringLiteral("Plan.md"));
    EXPECT_THROW(test::wait(md.renderDocument(titled("boom"), context("v"))), FormatError);
    // FakeText does not override supportsBatch or renderBatch, so this shows the inherited answer:
    // an empty optional, not an exception.
    EXPECT_FALSE(test::wait(md.renderBatch({titled("a")}, context("v"))));

    FakeBinary pdf;
    const ExportArtifact b = test::wait(pdf.renderDocument(titled("Bin"), context("v")));
    EXPECT_EQ(b.bytes, QByteArray("Bin"));
    EXPECT_FALSE(b.text);
    EXPECT_EQ(b.fileName, QStringLiteral("Bin.pdf"));
}

TEST(TextExport, CollapseDoubledExtension) {
    struct Case {
        const char *path;
        QStringList exts;
        const char *out;
    };
    // One repeated extension is removed per call, ignoring case and keeping the first spelling:
    // "Notes.MD.md" becomes "Notes.MD", and "x.md.md.md" still has two left. Two different known
    // extensions, as in "x.canvas.json", are not a repetition.
    for (const Case &c : {Case{"Notes.MD.md", {"md"}, "Notes.MD"}, Case{"notes.md", {"md"}, "notes.md"},
                          Case{"x.txt.txt", {"md", "txt"}, "x.txt"}, Case{"x.md.md.md", {"md"}, "x.md.md"},
                          Case{"x.canvas.json", {"canvas", "json"}, "x.canvas.json"}})
        EXPECT_EQ(collapseDoubledExtension(QString::fromLatin1(c.path), c.exts), QString::fromLatin1(c.out)) << c.path;
}

TEST(TextExport, SavesThroughTheDialogReplacingTheFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("key.txt"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is longer than the new text, so a write that failed to truncate would leave
    // a visible tail.
    old.write("old content that is longer");
    old.close();
    QString askedName;
    QStringList askedExts;
    // The picker is a coroutine lambda that captures locals by reference, so the lambda and those
    // locals must outlive the task. Waiting for the task inside this test guarantees that.
    auto picker = [&](QString, QString name, QStringList exts) -> QCoro::Task<std::optional<QString>> {
        askedName = name;
        askedExts = exts;
        // Answers like a dialog that appends the extension again. "key.txt.txt" has to collapse to
        // "key.txt", which is why the saved path below equals target.
        co_return target + QStringLiteral(".txt");
    };
    SaveTextExportArgs args{{"txt"}, QStringLiteral("Save key"), QStringLiteral("/some/folder/key.txt"), QStringLiteral("ключ ✓")};
    const auto result = test::wait(saveTextExport(args, picker));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, target);
    EXPECT_EQ(askedName, QStringLiteral("key.txt"));
    EXPECT_EQ(askedExts, QStringList{"txt"});
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("ключ ✓"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"key.txt"}); // no temporary left behind

    // An engaged optional holding an empty string also counts as cancelling, not just
    // std::nullopt.
    auto cancel = [](QString, QString, QStringList) -> QCoro::Task<std::optional<QString>> { co_return QString(); };
    EXPECT_FALSE(test::wait(saveTextExport(args, cancel)));
    auto intoFile = [&](QString, QString, QStringList) -> QCoro::Task<std::optional<QString>> {
        co_return target + QStringLiteral("/inside.txt"); // a file stands where the folder should be
    };
    EXPECT_THROW(test::wait(saveTextExport(args, intoFile)), IoError);
}

#include <QCoro/QCoroTimer>

namespace {

// Renders a document while holding its renderer's turn, recording when it starts and ends.
QCoro::Task<void> queuedRender(ExportRenderer &renderer, QString name, QStringList &log, int holdMs) {
    // The turn is a local, so it is held across the sleep and given up when the coroutine ends,
    // after the "end" entry is logged.
    RenderQueue::Turn turn = co_await renderer.renderQueue().waitForTurn();
    log << name + QStringLiteral(" start");
    co_await QCoro::sleepFor(std::chrono::milliseconds(holdMs));
    log << name + QStringLiteral(" end");
}

// QCoro tasks start when they are created, so this loop starts nothing and just collects them.
// Taking the vector by value keeps the tasks alive until the last one is done.
QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks) {
    for (auto &t : tasks)
        co_await t;
}

} // namespace

TEST(RenderQueue, RunsOnOneRendererTakeTurnsInOrder) {
    FakeText renderer;
    QStringList log;
    std::vector<QCoro::Task<void>> tasks;
    // The hold times shrink from 30 to 0 ms. Without a queue "c" would finish first, so the
    // expected log can only come from runs waiting for each other.
    tasks.push_back(queuedRender(renderer, "a", log, 30));
    tasks.push_back(queuedRender(renderer, "b", log, 5));
    tasks.push_back(queuedRender(renderer, "c", log, 0));
    // The first task took the free turn during its creation, which leaves "b" and "c" waiting
    // before the event loop has run.
    EXPECT_EQ(renderer.renderQueue().waitingCount(), 2);
    test::wait(all(std::move(tasks)), std::chrono::seconds(10));
    EXPECT_EQ(log, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
    EXPECT_FALSE(renderer.renderQueue().isBusy());

    // A renderer of its own does not wait for another's runs.
    FakeText other;
    RenderQueue::Turn held = test::wait(renderer.renderQueue().waitForTurn());
    // Requested while the first renderer's turn is still held. With a queue shared between
    // renderers this wait would not be served.
    RenderQueue::Turn free = test::wait(other.renderQueue().waitForTurn());
    EXPECT_TRUE(free.isHeld());
    held.release();
    EXPECT_FALSE(renderer.renderQueue().isBusy());
}
