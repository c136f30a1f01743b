/*
 * Exercises DiagnosticLog and the redaction helpers from the outside. Text goes in through redact,
 * record or recordStorage and is compared with exact strings, read back from the entries or from
 * logs/storage.log inside a temporary vault folder. Appends to that file are queued, so a test has
 * to run the event loop or call flushAppends before it reads the file. Each log line starts with a
 * timestamp, which the helpers check and strip so that the rest can be compared literally.
 * Rotation is tested by filling the log file to near its limit beforehand, so that one more line
 * passes it.
 */
#include "core/diagnostics/diagnostic_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace zd;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload must sit in the same
// namespace as QString. The macros open that namespace when Qt is built inside one and expand to
// nothing otherwise. With it, a failed comparison shows the quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Recomputes the expected fingerprint independently of the code under test: SHA-256 over the UTF-8
// bytes, written in hex and cut to 8 digits, which is the first 4 bytes of the digest.
QString fp(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

// A file that can't be opened and an empty file both give an empty list, so a size check can't
// tell them apart.
QStringList fileLines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Text that ends in a newline splits into one extra empty string: "a\nb\n" gives "a", "b" and
    // "". Dropping that last element makes the list size equal the number of lines written.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "[2026-12-17T08:37:11.123] " at the start of every line.
const QRegularExpression kStamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\] "));

// A line without a stamp fails the test but doesn't stop it. The captured length is then 0, so the
// whole line comes back and the caller's comparison shows what was written.
QString withoutStamp(const QString &line) {
    const auto m = kStamp.match(line);
    EXPECT_TRUE(m.hasMatch()) << qPrintable(line);
    return line.mid(m.capturedLength());
}

// The name becomes part of the generated test's name, so it must be unique among the cases and use
// only letters and digits.
struct RedactCase {
    const char *name;
    QString input;
    QString expected;
};

class Redaction : public ::testing::TestWithParam<RedactCase> {};

// The source for the hex cases. Its 64 digits are cut with left(32) and left(31) to test both
// sides of the limit: a run of 32 is masked and a run of 31 stays.
const QString kHex64 = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
const QString kB64_40 = QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk");
// One character under the limit for base64 runs, where 40 are masked and 39 stay. It is built from
// kB64_40, which must stay defined above it because globals in one file are initialised in order
// of definition.
const QString kB64_39 = kB64_40.left(39);

} // namespace

TEST_P(Redaction, MasksInTheDocumentedOrder) {
    EXPECT_EQ(DiagnosticLog::redact(GetParam().input), GetParam().expected);
}

// A path runs on until white space or a quote, so "x.enc: denied" loses its colon too, while
// "/home/u/a b" keeps " b". The no-break space U+00A0 ends a path as well. A match needs one of
// the listed roots in its exact case with something below it, or a drive letter followed by a
// colon and a slash or backslash. Sentence punctuation after an email stays, and "user@localhost"
// is left alone. In the glued case, swapping A for G breaks up the hex digits, and the 33
// characters stay below the base64 limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redaction,
    ::testing::Values(
        RedactCase{"UnixUserPathAndEmail", QStringLiteral("open /Users/anna/Notes/a.md failed for anna@example.org now"),
                   QStringLiteral("open <path> failed for <email> now")},
        RedactCase{"WindowsPathBackslash", QStringLiteral("cannot read C:\\Users\\bob\\vault\\x.enc: denied"),
                   QStringLiteral("cannot read <path> denied")},
        RedactCase{"WindowsPathSlash", QStringLiteral("at d:/work/v ok"), QStringLiteral("at <path> ok")},
        RedactCase{"PathEndsAtQuote", QStringLiteral("\"/home/u/a b\""), QStringLiteral("\"<path> b\"")},
        RedactCase{"PathEndsAtUnicodeSpace", QStringLiteral("/tmp/x\u00a0next"), QStringLiteral("<path>\u00a0next")},
        RedactCase{"EachUnixRoot", QStringLiteral("/home/a /tmp/b /var/c /mnt/d /opt/e /Users/f"),
                   QStringLiteral("<path> <path> <path> <path> <path> <path>")},
        RedactCase{"SystemPathsOutsideTheFormsStay", QStringLiteral("/usr/lib/libz.so /etc/hosts /srv/data ~/notes C:relative"),
                   QStringLiteral("/usr/lib/libz.so /etc/hosts /srv/data ~/notes C:relative")},
        RedactCase{"RootWithoutSubpathStays", QStringLiteral("/home and /tmp"), QStringLiteral("/home and /tmp")},
        RedactCase{"CaseMattersForRoots", QStringLiteral("/HOME/a /users/b"), QStringLiteral("/HOME/a /users/b")},
        RedactCase{"RelativeWindowsPathStays", QStringLiteral("folder\\sub\\file.txt"), QStringLiteral("folder\\sub\\file.txt")},
        RedactCase{"PathWinsOverEmailInside", QStringLiteral("/home/a@b.com/x"), QStringLiteral("<path>")},
        RedactCase{"Hex64", QStringLiteral("digest=") + kHex64, QStringLiteral("digest=<redacted>")},
        RedactCase{"Hex31Stays", QStringLiteral("id ") + kHex64.left(31), QStringLiteral("id ") + kHex64.left(31)},
        RedactCase{"Hex32", QStringLiteral("id ") + kHex64.left(32) + QStringLiteral(" end"),
                   QStringLiteral("id <redacted> end")},
        RedactCase{"HexGluedToWordStays", QStringLiteral("x") + kHex64.left(32).toUpper().replace(QLatin1Char('A'), QLatin1Char('G')),
                   QStringLiteral("x") + kHex64.left(32).toUpper().replace(QLatin1Char('A'), QLatin1Char('G'))},
        RedactCase{"Base64Of40", QStringLiteral("token ") + kB64_40 + QStringLiteral(" used"),
                   QStringLiteral("token <redacted> used")},
        RedactCase{"Base64Of39Stays", QStringLiteral("token ") + kB64_39 + QStringLiteral(" used"),
                   QStringLiteral("token ") + kB64_39 + QStringLiteral(" used")},
        RedactCase{"Base64RunEndsAtItsLastWordCharacter", QStringLiteral("token ") + kB64_40 + QStringLiteral("=="),
                   QStringLiteral("token <redacted>==")},
        RedactCase{"Email", QStringLiteral("from a.b+c@mail.example.com."), QStringLiteral("from <email>.")},
        RedactCase{"NotAnEmail", QStringLiteral("user@localhost"), QStringLiteral("user@localhost")},
        RedactCase{"Unchanged", QStringLiteral("save failed: disk full"), QStringLiteral("save failed: disk full")}),
    [](const auto &info) { return std::string(info.param.name); });

// Records "error 0" to "error 50", one more than the log holds. The oldest is pushed out, so the
// first entry left is "error 1".
TEST(DiagnosticLog, KeepsTheLastFiftyEntriesOldestFirst) {
    DiagnosticLog log;
    for (int i = 0; i < 51; ++i)
        log.record(QStringLiteral("error %1").arg(i));
    const QStringList entries = log.entries();
    // Stops the test on a wrong count, because first() and last() must not be called on an empty
    // list.
    ASSERT_EQ(entries.size(), 50);
    EXPECT_EQ(withoutStamp(entries.first()), QStringLiteral("error 1"));
    EXPECT_EQ(withoutStamp(entries.last()), QStringLiteral("error 50"));
}

// Redaction happens on the way in, so entries() already returns masked text. value(0) gives an
// empty string when nothing was recorded, which turns a missing entry into a failed comparison.
TEST(DiagnosticLog, RecordedLinesAreRedacted) {
    DiagnosticLog log;
    log.record(QStringLiteral("read /Users/x/v/n.md anna@example.org"));
    EXPECT_EQ(withoutStamp(log.entries().value(0)), QStringLiteral("read <path> <email>"));
}

// Until initFileLog has named a folder there is nowhere to write, so the switch has no effect and
// there is no path to report. Recording and flushing in this state must still be harmless calls.
TEST(DiagnosticLog, EnablingBeforeAnyVaultLeavesTheFileLogOff) {
    DiagnosticLog log;
    log.setFileLogEnabled(true);
    EXPECT_FALSE(log.fileLogEnabled());
    EXPECT_FALSE(log.logFilePath().has_value());
    log.recordStorage(QStringLiteral("write"), QStringLiteral("ok"));
    log.flushAppends();
}

// Covers both ways into the file. recordStorage writes its detail as given, while record writes
// the same masked text that it keeps in the entries.
TEST(DiagnosticLog, StorageLinesGoToTheVaultFolderUnredacted) {
    QTemporaryDir vault;
    DiagnosticLog log;
    log.initFileLog(vault.path(), true);
    ASSERT_TRUE(log.fileLogEnabled());
    const QString path = vault.path() + QStringLiteral("/logs/storage.log");
    EXPECT_EQ(log.logFilePath(), path);

    // The note id is cut to its first 8 characters, so the 36-character id shows up as 01234567.
    // The home path in the detail has to survive unmasked.
    log.recordStorage(QStringLiteral("atomicWrite"), QStringLiteral("ok"),
                      QStringLiteral("0123456789abcdef0123456789abcdef0123"), QStringLiteral("save"),
                      QStringLiteral("bytes=12 /home/u/x"));
    // Without an id the field is still written, as noteId=-, but a missing caller or detail leaves
    // no trace in the line.
    log.recordStorage(QStringLiteral("reconcile"), QStringLiteral("skip"));
    // An id shorter than 8 characters is written whole. The nullopt skips the caller, so the
    // detail follows directly after the result.
    log.recordStorage(QStringLiteral("cacheClear"), QStringLiteral("ok"), QStringLiteral("short"), std::nullopt,
                      QStringLiteral("why"));
    log.record(QStringLiteral("boom at /tmp/a"));
    EXPECT_TRUE(log.entries().size() == 1) << "storage events stay out of the entries";
    // Appends run on the event loop, in call order.
    QCoreApplication::processEvents();
    const QStringList lines = fileLines(path);
    // Must be an ASSERT, since the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(withoutStamp(lines[0]),
              QStringLiteral("[STORAGE] action=atomicWrite noteId=01234567 result=ok caller=save bytes=12 /home/u/x"));
    EXPECT_EQ(withoutStamp(lines[1]), QStringLiteral("[STORAGE] action=reconcile noteId=- result=skip"));
    EXPECT_EQ(withoutStamp(lines[2]), QStringLiteral("[STORAGE] action=cacheClear noteId=short result=ok why"));
    EXPECT_EQ(withoutStamp(lines[3]), QStringLiteral("boom at <path>"));
}

TEST(DiagnosticLog, DisablingKeepsThePathAndStopsWriting) {
    QTemporaryDir vault;
    DiagnosticLog log;
    log.initFileLog(vault.path(), true);
    log.recordStorage(QStringLiteral("a"), QStringLiteral("ok"));
    // The append for "a" may still be queued here. The count of 1 after the flush shows that
    // switching off refuses new lines but still writes those already accepted.
    log.setFileLogEnabled(false);
    log.recordStorage(QStringLiteral("b"), QStringLiteral("ok"));
    log.flushAppends();
    EXPECT_TRUE(log.logFilePath().has_value());
    EXPECT_EQ(fileLines(*log.logFilePath()).size(), 1);
    // Switching back on continues the same file: "c" is added after "a", giving 2 lines, and "b"
    // isn't made up for later.
    log.setFileLogEnabled(true);
    log.recordStorage(QStringLiteral("c"), QStringLiteral("ok"));
    log.flushAppends();
    EXPECT_EQ(fileLines(*log.logFilePath()).size(), 2);
    // Unlike switching off, disposing also forgets the path, so logFilePath becomes empty.
    log.disposeFileLog();
    EXPECT_FALSE(log.logFilePath().has_value());
    EXPECT_FALSE(log.fileLogEnabled());
}

// Passing false remembers the vault folder without touching the disk. The logs folder appears when
// setFileLogEnabled(true) is called, with no second initFileLog.
TEST(DiagnosticLog, InitWithoutEnablingOpensNothingUntilSwitchedOn) {
    QTemporaryDir vault;
    DiagnosticLog log;
    log.initFileLog(vault.path(), false);
    EXPECT_FALSE(log.fileLogEnabled());
    EXPECT_FALSE(QDir(vault.path() + QStringLiteral("/logs")).exists());
    log.setFileLogEnabled(true);
    EXPECT_TRUE(log.fileLogEnabled());
    EXPECT_TRUE(QDir(vault.path() + QStringLiteral("/logs")).exists());
}

TEST(DiagnosticLog, FolderThatCannotBeCreatedLeavesTheLogDisabled) {
    QTemporaryDir dir;
    // A regular file takes the place of the vault folder, so no logs folder can be created below
    // it. The request to enable then ends with the log off, and later calls have to cope with
    // that.
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    DiagnosticLog log;
    log.initFileLog(notAFolder, true);
    EXPECT_FALSE(log.fileLogEnabled());
    log.recordStorage(QStringLiteral("x"), QStringLiteral("ok"));
    log.flushAppends();
}

namespace {

// Returns void because ASSERT_TRUE needs that, and a failure leaves just this helper, not the
// calling test. The QFile destructor closes the file, so the full size is on disk when the helper
// returns.
void writeBytes(const QString &path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

} // namespace

TEST(DiagnosticLog, RotatesPastFourMebibytesReplacingTheOlderCopy) {
    QTemporaryDir vault;
    QDir().mkpath(vault.path() + QStringLiteral("/logs"));
    const QString path = vault.path() + QStringLiteral("/logs/storage.log");
    // Leaves 10 bytes of room. The line for "a" takes at least 63 characters (26 of stamp, 37 of
    // text), so this one append passes the limit. The file must be filled before initFileLog,
    // which takes its existing size into account.
    writeBytes(path, DiagnosticLog::kRotateBytes - 10);
    writeBytes(path + QStringLiteral(".1"), 5); // an older rotated file is replaced
    DiagnosticLog log;
    log.initFileLog(vault.path(), true);
    log.recordStorage(QStringLiteral("a"), QStringLiteral("ok")); // passes the limit
    log.recordStorage(QStringLiteral("b"), QStringLiteral("ok"));
    log.flushAppends();

    // The 5-byte copy must be gone for this to hold. It also shows that "a" was appended before
    // the move: the filler alone is 10 bytes under the limit.
    EXPECT_GT(QFileInfo(path + QStringLiteral(".1")).size(), DiagnosticLog::kRotateBytes);
    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 2);
    // The fresh file opens with a line about the rotation itself, naming the previous file, and
    // "b" follows it.
    EXPECT_EQ(withoutStamp(lines[0]),
              QStringLiteral("[STORAGE] action=logRotate noteId=- result=ok detail=prev=storage.log.1"));
    EXPECT_EQ(withoutStamp(lines[1]), QStringLiteral("[STORAGE] action=b noteId=- result=ok"));
}

TEST(DiagnosticLog, RotationThatCannotMoveTheFileTruncatesIt) {
    QTemporaryDir vault;
    // Makes storage.log.1 a folder with something in it, which can neither be deleted as a file
    // nor replaced by a rename. Rotation is thus forced into its fallback.
    QDir().mkpath(vault.path() + QStringLiteral("/logs/storage.log.1/blocker"));
    const QString path = vault.path() + QStringLiteral("/logs/storage.log");
    // Fills the file exactly to the limit, so that appending "a" passes it.
    writeBytes(path, DiagnosticLog::kRotateBytes);
    DiagnosticLog log;
    log.initFileLog(vault.path(), true);
    log.recordStorage(QStringLiteral("a"), QStringLiteral("ok"));
    log.recordStorage(QStringLiteral("b"), QStringLiteral("ok"));
    log.flushAppends();
    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 2);
    // The log is emptied in place, so both the filler and the line for "a" are lost. The first
    // line records that the rename failed, and logging then carries on with "b".
    EXPECT_EQ(withoutStamp(lines[0]),
              QStringLiteral("[STORAGE] action=logRotate noteId=- result=fallback-truncate detail=rename-failed"));
    EXPECT_EQ(withoutStamp(lines[1]), QStringLiteral("[STORAGE] action=b noteId=- result=ok"));
}

// The 100 bytes already in the file are kept and added to: the size grows past 100, and no rotated
// copy appears this far below the limit.
TEST(DiagnosticLog, CountsTheExistingFileWhenOpened) {
    QTemporaryDir vault;
    QDir().mkpath(vault.path() + QStringLiteral("/logs"));
    const QString path = vault.path() + QStringLiteral("/logs/storage.log");
    writeBytes(path, 100);
    DiagnosticLog log;
    log.initFileLog(vault.path(), true);
    log.recordStorage(QStringLiteral("a"), QStringLiteral("ok"));
    log.flushAppends();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".1")));
    EXPECT_GT(QFileInfo(path).size(), 100);
}

TEST(DiagnosticLog, SwitchingVaultsDropsThePreviousFile) {
    QTemporaryDir first, second;
    DiagnosticLog log;
    log.initFileLog(first.path(), true);
    log.recordStorage(QStringLiteral("one"), QStringLiteral("ok"));
    // Called while the line for "one" may still be waiting. With a single flush at the end, each
    // file must hold its own single line.
    log.initFileLog(second.path(), true);
    log.recordStorage(QStringLiteral("two"), QStringLiteral("ok"));
    log.flushAppends();
    // A line goes to the file that was open when it was queued.
    EXPECT_EQ(fileLines(first.path() + QStringLiteral("/logs/storage.log")).size(), 1);
    EXPECT_EQ(fileLines(second.path() + QStringLiteral("/logs/storage.log")).size(), 1);
}

TEST(RedactHelpers, Fingerprints) {
    // An id is trimmed before it is hashed, so blanks alone count as empty and "  note-1 " has the
    // fingerprint of "note-1".
    EXPECT_EQ(redactId(QStringLiteral(" ")), QStringLiteral("(empty)"));
    EXPECT_EQ(redactId(QStringLiteral("  note-1 ")), QStringLiteral("#") + fp(QStringLiteral("note-1")));
    EXPECT_EQ(redactSecret(QString()), QStringLiteral("(empty)"));
    // A secret isn't trimmed: one blank counts as set and is hashed as it stands, where redactId
    // would answer "(empty)".
    EXPECT_EQ(redactSecret(QStringLiteral(" ")), QStringLiteral("(set #") + fp(QStringLiteral(" ")) + QStringLiteral(")"));
    EXPECT_EQ(redactSecret(QStringLiteral("hunter2")), QStringLiteral("(set #") + fp(QStringLiteral("hunter2")) + QStringLiteral(")"));
}

TEST(RedactHelpers, UrlKeepsSchemeAndHostFingerprintOnly) {
    // User, password, port, path, query and fragment all disappear, and the hash covers the bare
    // host name. The slash and ellipsis tell the reader that something came after the host; a lone
    // "/" doesn't count, as the next case shows.
    EXPECT_EQ(redactUrl(QStringLiteral("https://user:pw@dav.example.com:8443/remote.php/dav?x=1#f")),
              QStringLiteral("https://#") + fp(QStringLiteral("dav.example.com")) + QStringLiteral("/\u2026"));
    EXPECT_EQ(redactUrl(QStringLiteral("http://example.com/")),
              QStringLiteral("http://#") + fp(QStringLiteral("example.com")));
    EXPECT_EQ(redactUrl(QStringLiteral("http://example.com")),
              QStringLiteral("http://#") + fp(QStringLiteral("example.com")));
    // Text without a scheme is treated like an id: trimmed, then hashed whole.
    EXPECT_EQ(redactUrl(QStringLiteral(" word ")), QStringLiteral("#") + fp(QStringLiteral("word")));
    EXPECT_EQ(redactUrl(QStringLiteral("   ")), QStringLiteral("(empty)"));
}
