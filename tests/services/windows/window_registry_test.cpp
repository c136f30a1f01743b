/*
 * Checks the registry, which records in a JSON file which window has which note open, by comparing
 * that file byte by byte after each change. Most tests put a known text in place, run one
 * operation to its end and then read either the answer or the file. Entries map a note id to a
 * window number, and 0 is a valid number that the cleanups leave alone. The last test lets several
 * threads, each with a registry of its own, race to create the same file, so that only the file
 * connects them.
 */
#include "services/windows/window_registry.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include "window_test_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace zd;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    WindowRegistry registry{dir.path()};
    QString path() const { return dir.path() + "/window_registry.json"; }
    // Replaces the whole content, so every case starts from the same state whatever the one before
    // it left.
    void seed(const QByteArray &json) {
        test::wait(registry.findNoteWindow("none")); // creates the file
        test::writeWindowFile(path(), json);
    }
};

} // namespace

TEST_F(RegistryTest, AMissingFileStartsAsAnEmptyObject) {
    EXPECT_FALSE(test::wait(registry.findNoteWindow("n1")));
    EXPECT_EQ(test::readWindowFile(path()), "{}");
    EXPECT_EQ(QFile::permissions(path()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// Each change from the same starting file, and the file it leaves.
TEST_F(RegistryTest, ChangesLeaveTheFileTheyDescribe) {
    // Window 2 holds two notes, so a cleanup that stopped after its first match would show.
    const QByteArray start = R"({"a":0,"b":2,"c":3,"d":2})";
    const struct {
        const char *name;
        std::function<QCoro::Task<void>(WindowRegistry &)> change;
        QByteArray after;
    } cases[] = {
        {"register new", [](WindowRegistry &r) { return r.registerNote("e", 4); }, R"({"a":0,"b":2,"c":3,"d":2,"e":4})"},
        {"register moves", [](WindowRegistry &r) { return r.registerNote("b", 5); }, R"({"a":0,"b":5,"c":3,"d":2})"},
        {"unregister", [](WindowRegistry &r) { return r.unregisterNote("c"); }, R"({"a":0,"b":2,"d":2})"},
        {"unregister if window, matching", [](WindowRegistry &r) { return r.unregisterNoteIfWindow("c", 3); }, R"({"a":0,"b":2,"d":2})"},
        {"unregister if window, other", [](WindowRegistry &r) { return r.unregisterNoteIfWindow("c", 2); }, R"({"a":0,"b":2,"c":3,"d":2})"},
        {"cleanup window", [](WindowRegistry &r) { return r.cleanupWindow(2); }, R"({"a":0,"c":3})"},
        {"stale, some live", [](WindowRegistry &r) { return r.cleanupStaleEntries({3}); }, R"({"a":0,"c":3})"},
        {"stale, none live", [](WindowRegistry &r) { return r.cleanupStaleEntries({}); }, R"({"a":0})"},
    };
    // With only window 3 live, "b" and "d" go while "a" stays, although 0 is not in the live list;
    // with none live, "a" alone is left.
    for (const auto &c : cases) {
        seed(start);
        test::wait(c.change(registry));
        EXPECT_EQ(test::readWindowFile(path()), c.after) << c.name;
    }
}

TEST_F(RegistryTest, OnlyNoteIdsAreRegistered) {
    seed(R"({"a":0})");
    // An empty key and keys with a slash or backslash are paths or nothing, not ids. They are
    // dropped without an error, and the file stays as it was.
    for (const char *key : {"", "/vault/notes/a.md.enc", "notes\\a"}) {
        test::wait(registry.registerNote(key, 3));
        EXPECT_EQ(test::readWindowFile(path()), R"({"a":0})") << key;
    }
    test::wait(registry.registerNote("0f3a-b2", 3));
    EXPECT_EQ(test::readWindowFile(path()), R"({"a":0,"0f3a-b2":3})");
}

TEST_F(RegistryTest, QueriesReadTheFile) {
    seed(R"({"a":0,"b":2,"c":3,"d":2})");
    // Window 0 has to come back as a value, distinct from the empty answer for an unknown note; a
    // test for non-zero would lose it.
    EXPECT_EQ(test::wait(registry.findNoteWindow("a")), std::optional<qint64>(0));
    EXPECT_EQ(test::wait(registry.findNoteWindow("c")), std::optional<qint64>(3));
    EXPECT_FALSE(test::wait(registry.findNoteWindow("z")));
    EXPECT_TRUE(test::wait(registry.isNoteOpenedAnywhere("a")));
    EXPECT_FALSE(test::wait(registry.isNoteOpenedAnywhere("z")));
    EXPECT_EQ(test::wait(registry.getWindowNotes(2)), (QStringList{"b", "d"}));
    EXPECT_EQ(test::wait(registry.getWindowNotes(9)), QStringList());
}

TEST_F(RegistryTest, ACorruptFileReadsEmptyAndTheNextChangeKeepsOnlyItself) {
    // A number as text, an array, a fraction, an empty file and a cut-off one. A single bad entry
    // voids the whole file: in the first text "a" is fine by itself and still is not found.
    const QByteArray corrupt[] = {R"({"a":0,"b":"3"})", R"([1,2])", R"({"a":1.5})", "", "{"};
    for (const QByteArray &text : corrupt) {
        seed(text);
        EXPECT_FALSE(test::wait(registry.findNoteWindow("a"))) << text.toStdString();
        test::wait(registry.registerNote("n", 7));
        EXPECT_EQ(test::readWindowFile(path()), R"({"n":7})") << text.toStdString();
    }
}

TEST_F(RegistryTest, AFolderThatCannotBeMadeAnswersNoWindow) {
    // A plain file stands where the parent folder should be, so the folder cannot be created
    // whatever rights the user has. Registering must return quietly all the same.
    test::writeWindowFile(dir.path() + "/blocker", "x");
    WindowRegistry broken(dir.path() + "/blocker/sub");
    test::wait(broken.registerNote("a", 1));
    EXPECT_FALSE(test::wait(broken.findNoteWindow("a")));
}

// Windows that start together all create the file; whichever creates it must not write its
// empty object over what another window registered in the meantime.
TEST(RegistryRace, WindowsCreatingTheFileAtOnceKeepEveryRegistration) {
    constexpr int kWindows = 4;
    constexpr int kRounds = 3000;
    int lost = 0;
    // The window for losing an entry is small, hence the many rounds, each in a fresh folder where
    // the file does not exist yet.
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        std::atomic<int> waiting{kWindows};
        std::vector<std::thread> windows;
        for (int w = 1; w <= kWindows; ++w)
            windows.emplace_back([&, w] {
                WindowRegistry own(dir.path());
                --waiting;
                // Spins instead of sleeping, so that all four threads leave the loop at nearly the
                // same moment and meet at the creation of the file.
                while (waiting.load() > 0) {
                }
                test::wait(own.registerNote(QStringLiteral("n%1").arg(w), w));
            });
        for (auto &t : windows)
            t.join();
        WindowRegistry reader(dir.path());
        // Every thread registers a different note, so four entries are due; three left in the file
        // would add 1 to the losses.
        lost += kWindows - static_cast<int>(reader.readEntries().size());
    }
    EXPECT_EQ(lost, 0) << "registrations lost over " << kRounds << " rounds";
}
