// The template manager over temporary folders: both layouts, how files become items, the
// folder chosen at start and remembered, the built-in templates, rescans after changes, the
// vault's folder listed before the default one, and files that must not stop a scan.
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "services/templates/template_manager.h"
#include "support/wait_until.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>

namespace zd::templates {
namespace {

using namespace std::chrono_literals;

// Runs a TemplateManager over real files in a temporary folder and checks the lists it publishes.
// A test writes files with put, which also creates the parent folders, starts a scan through
// setRootDir, loadFromFolder or reload, and then compares the full templates and the snippets.
// Tests of overlapping calls install a scanner that parks on semaphores, so that a second call or
// a file change is sure to fall inside a running scan. What is remembered is read back from the
// settings file, and questions for a folder are answered by a fake.
void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Keeps the order of the list, so comparing titles also checks the sorting.
QStringList titles(const QList<TemplateItem> &items) {
    QStringList out;
    for (const TemplateItem &i : items)
        out << i.title;
    return out;
}

// Compares the file name without its folder and returns the first match, so the files of one test
// need distinct names.
std::optional<TemplateItem> byName(const QList<TemplateItem> &items, const QString &fileName) {
    for (const TemplateItem &i : items)
        if (QFileInfo(i.path).fileName() == fileName)
            return i;
    return std::nullopt;
}

// Folder choices answered from a list, counting the questions.
class FakeScreens : public TemplateScreens {
public:
    // No value plays a cancelled dialog. A value is given to each question until a test changes
    // it.
    std::optional<QString> answer;
    int asked = 0;
    QString lastConfirm;
    QCoro::Task<std::optional<QString>> chooseFolder(QString confirmText, QString) override {
        ++asked;
        lastConfirm = confirmText;
        co_return answer;
    }
    QCoro::Task<void> openPicker(TemplateManager &, QWidget *, QColor, QColor, TemplateChosen) override { co_return; }
};

class TemplateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<SettingsService>(dir.filePath(QStringLiteral("app_settings.json")));
        manager = std::make_unique<TemplateManager>(*settings, dir.filePath(QStringLiteral("support")), QStringLiteral("en"));
        auto fake = std::make_unique<FakeScreens>();
        // Taken before ownership moves to the manager, and valid only while the manager keeps
        // these screens.
        screens = fake.get();
        manager->setScreens(std::move(fake));
        folder = dir.filePath(QStringLiteral("tpl"));
        QDir().mkpath(folder);
    }
    // In these tests setRootDir lists the folder's own files and nothing built in, which is why
    // whole lists can be compared. A scan that throws must not be awaited this way, because
    // waitFor would not return.
    void scan(const QString &root) { QCoro::waitFor(manager->setRootDir(root)); }
    QString at(const QString &rel) const { return QDir(folder).filePath(rel); }
    // Flushes first, so that a save still pending reaches the file before it is read. A missing
    // file and a missing section both give an empty object, so callers can ask for keys without
    // checking.
    Json storedSection() {
        QCoro::waitFor(settings->flush());
        QFile f(settings->filePath());
        if (!f.exists())
            return Json::object();
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const Json root = Json::parse(f.readAll().toStdString());
        return root.value("templates", Json::object());
    }

    // Members are destroyed in reverse order: the manager goes before the settings it was built
    // on, and the folder on disk goes last.
    QTemporaryDir dir;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<TemplateManager> manager;
    FakeScreens *screens = nullptr;
    QString folder;
};

TEST_F(TemplateManagerTest, FilesBecomeItemsByTheirFrontMatter) {
    struct Case {
        const char *file;
        const char *text;
        std::optional<QString> title;   // none: the file is not listed
        std::optional<QString> summary; // checked when the file is listed
    };
    // A key that is present but empty differs from a missing one. An empty title stays empty,
    // while a missing title falls back to the file name without its suffix. An empty summary stays
    // empty even with a description beside it, and the description is used only when there is no
    // summary key. QString() in this table is therefore a value, unlike nullopt. The suffix is
    // matched in either case, and only at the end of the name, so a.md.bak is not listed.
    const Case cases[] = {
        {"empty-title.md", "---\ntitle:\ndescription: d\n---\nbody", QString(), QStringLiteral("d")},
        {"meeting-notes.md", "---\nsummary: s\n---\nbody", QStringLiteral("meeting-notes"), QStringLiteral("s")},
        {"empty-summary.md", "---\ntitle: E\nsummary:\ndescription: d\n---\n", QStringLiteral("E"), QString()},
        {"described.md", "---\ntitle: D\ndescription: only this\n---\n", QStringLiteral("D"), QStringLiteral("only this")},
        {"NOTES.MD", "plain", QStringLiteral("NOTES"), std::nullopt},
        {"a.markdown", "plain", QStringLiteral("a"), std::nullopt},
        {"a.md.bak", "---\ntitle: no\n---\n", std::nullopt, std::nullopt},
        {"a.txt", "---\ntitle: no\n---\n", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        put(at(QStringLiteral("full/") + QString::fromLatin1(c.file)), c.text);
    // Covers both ways to write a list, in brackets for tags and with dashes for keywords, and the
    // kind given as text that becomes an enum value.
    put(at(QStringLiteral("full/tagged.md")),
        "---\nid: t1\ntitle: Tagged\nsubtitle: sub\ntags: [a, b]\nkeywords:\n  - k\nemoji: 🎯\ncategory: work\nkind: meeting\n---\nx");
    scan(folder);
    const QList<TemplateItem> full = manager->fullTemplates();
    for (const Case &c : cases) {
        const auto item = byName(full, QString::fromLatin1(c.file));
        SCOPED_TRACE(c.file);
        // After this check the item and the expected title are both set or both missing, so the
        // title can be dereferenced once an unlisted file has been skipped.
        ASSERT_EQ(item.has_value(), c.title.has_value());
        if (!item)
            continue;
        EXPECT_EQ(item->title, *c.title);
        EXPECT_EQ(item->summary, c.summary);
        EXPECT_EQ(item->type, TemplateType::full);
        // The content is the whole file, front matter included, not just the body below it.
        EXPECT_EQ(item->content, QString::fromUtf8(c.text));
    }
    const auto tagged = byName(full, QStringLiteral("tagged.md"));
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->id, QStringLiteral("t1"));
    EXPECT_EQ(tagged->subtitle, QStringLiteral("sub"));
    EXPECT_EQ(tagged->tags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(tagged->keywords, QStringList{QStringLiteral("k")});
    EXPECT_EQ(tagged->emoji, QStringLiteral("🎯"));
    EXPECT_EQ(tagged->category, QStringLiteral("work"));
    EXPECT_EQ(tagged->kind, NoteKind::Meeting);
}

TEST_F(TemplateManagerTest, LayoutsDecideWhichFilesAreFullTemplatesAndWhichSnippets) {
    struct Case {
        const char *name;
        QStringList files;
        QStringList full;
        QStringList snippets;
    };
    // An en folder selects the language layout, and then full/ and zh/ are ignored. There the
    // search goes into sub-folders, so en/snippets/deep/y.md is a snippet, while
    // en/work/snippets/x.md lands in neither list. The flat layout takes only files directly in
    // its folders: full/sub/z.md and loose.md are left out, and both snippet and snppit are read.
    // In the sorting case a plain comparison would put "alpha" last, since capitals come before
    // small letters.
    const QList<Case> cases{
        {"language layout",
         {"en/work/a.md", "en/work/snippets/x.md", "en/snippets/deep/y.md", "en/snippets/s.md", "zh/other.md", "full/f.md"},
         {"a"},
         {"s", "y"}},
        {"flat layout",
         {"full/f.md", "full/sub/z.md", "snippet/s1.md", "snppit/s2.md", "snippet/n.txt", "loose.md"},
         {"f"},
         {"s1", "s2"}},
        {"sorted by lower-cased title", {"full/Beta.md", "full/alpha.md", "full/Gamma.md"}, {"alpha", "Beta", "Gamma"}, {}},
        {"missing folders are empty", {"other/x.md"}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a root of its own, such as "flat_layout", so that files of one case
        // can't show up in the next.
        const QString root = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        QDir().mkpath(root);
        for (const QString &f : c.files)
            put(QDir(root).filePath(f), "body");
        scan(root);
        EXPECT_EQ(titles(manager->fullTemplates()), c.full);
        EXPECT_EQ(titles(manager->snippetTemplates()), c.snippets);
        for (const TemplateItem &s : manager->snippetTemplates())
            EXPECT_EQ(s.type, TemplateType::snippet);
    }
}

TEST_F(TemplateManagerTest, LinksCountInTheFlatLayoutOnly) {
    put(dir.filePath(QStringLiteral("elsewhere/linked.md")), "x");
    QDir().mkpath(at(QStringLiteral("full")));
    // The first argument is the existing file, the second the link to create. The file lies
    // outside the scanned root, so it can be listed only through the link.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere/linked.md")), at(QStringLiteral("full/linked.md"))));
    scan(folder);
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("linked")});

    const QString lang = dir.filePath(QStringLiteral("lang"));
    // An ordinary file beside the link shows that this folder was scanned, so the absence of
    // "linked" comes from its being a link.
    put(QDir(lang).filePath(QStringLiteral("en/work/own.md")), "x");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere/linked.md")), QDir(lang).filePath(QStringLiteral("en/work/linked.md"))));
    scan(lang);
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("own")});
}

TEST_F(TemplateManagerTest, HostileFilesNeverStopTheScan) {
    const QString lang = dir.filePath(QStringLiteral("hostile"));
    // Without a closing line the block does not count as front matter. The title inside it is
    // ignored and the item is named after its file, "unclosed".
    put(QDir(lang).filePath(QStringLiteral("en/work/unclosed.md")), "---\ntitle: Never closed\nbody without end");
    put(QDir(lang).filePath(QStringLiteral("en/work/huge.md")), QByteArray(10 * 1024 * 1024, 'a'));
    // The length is given because the data holds zero bytes, at which a plain C string would end:
    // 8 bytes, then 3 zeros and a carriage return, then 4 letters make 16.
    put(QDir(lang).filePath(QStringLiteral("en/work/binary.md")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    put(QDir(lang).filePath(QStringLiteral("en/work/fine.md")), "---\ntitle: Fine\n---\n");
    QDir().mkpath(QDir(lang).filePath(QStringLiteral("en/loop")));
    // The link points back to its own ancestor, so a scan that followed it would go round through
    // en/loop/back/loop/back without end.
    ASSERT_TRUE(QFile::link(QDir(lang).filePath(QStringLiteral("en")), QDir(lang).filePath(QStringLiteral("en/loop/back"))));
    // The log is shared by the whole process, so the entries already there are counted and skipped
    // when this scan's messages are looked up.
    const qsizetype before = DiagnosticLog::instance().entries().size();
    scan(lang);
    // The oversized and the binary file are missing here, and the log entries checked further down
    // show that each was skipped for its own reason.
    EXPECT_EQ(titles(manager->fullTemplates()), (QStringList{QStringLiteral("Fine"), QStringLiteral("unclosed")}));
    EXPECT_FALSE(manager->reloading());
    const QStringList log = DiagnosticLog::instance().entries().mid(before);
    const auto logged = [&](const char *what) {
        return std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.contains(QString::fromLatin1(what)); });
    };
    EXPECT_TRUE(logged("larger than")) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged("not a text file")) << log.join(QLatin1Char('\n')).toStdString();

    // The folder removed under the manager: the next scan finds nothing and ends.
    ASSERT_TRUE(QDir(lang).removeRecursively());
    // The root is still set to the deleted folder. The reload has to complete without throwing, or
    // this wait would not return.
    QCoro::waitFor(manager->reload());
    EXPECT_TRUE(manager->fullTemplates().isEmpty());
    EXPECT_TRUE(manager->snippetTemplates().isEmpty());
    EXPECT_FALSE(manager->reloading());
}

TEST_F(TemplateManagerTest, AFolderOfManyFilesIsReadWhole) {
    // Enough files for the reads to be shared out between threads.
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        // Padding to three digits makes text order equal number order: T002 comes before T010. The
        // files are named 2.md and 10.md, which sort the other way round as text, so the expected
        // order can come only from the titles.
        const QString title = QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'));
        put(at(QStringLiteral("full/%1.md").arg(i)), "---\ntitle: " + title.toUtf8() + "\n---\n");
        expected << title;
    }
    // One byte over the limit, the smallest size that must be refused.
    put(at(QStringLiteral("full/huge.md")), QByteArray(kMaxTemplateBytes + 1, 'a'));
    const qsizetype before = DiagnosticLog::instance().entries().size();
    scan(folder);
    EXPECT_EQ(titles(manager->fullTemplates()), expected);
    const QStringList log = DiagnosticLog::instance().entries().mid(before);
    // Sharing the reads out must neither lose the message nor repeat it.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString &l) { return l.contains(QStringLiteral("larger than")); }), 1);
}

TEST_F(TemplateManagerTest, ASecondReloadDuringAScanReturnsAtOnce) {
    put(at(QStringLiteral("full/a.md")), "a");
    // The scanner runs on another thread, since it can block while the test goes on. That is why
    // the counter and the flag are atomic and the two sides meet through semaphores.
    std::atomic<int> scans{0};
    QSemaphore entered, release;
    std::atomic<bool> hold{false};
    manager->setScannerForTesting([&](const QString &root, const QString &lang) {
        ++scans;
        // exchange reads and clears the flag in one step, so a single scan parks here and later
        // ones pass. It signals "entered" first and then blocks until the test gives it a permit.
        if (hold.exchange(false)) {
            entered.release();
            release.acquire();
        }
        return scanTemplateFolder(root, lang);
    });
    QCoro::waitFor(manager->setRootDir(folder));
    // The scan made by setRootDir has been counted already. Starting again from 0 makes the final
    // count cover the two reloads alone.
    scans = 0;
    hold = true;
    auto first = manager->reload();
    // Starting the reload doesn't prove that the scanner is running. The permit does, so the
    // second reload is sure to overlap with the first.
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() > 0; }, 10s));
    EXPECT_TRUE(manager->reloading());
    auto second = manager->reload();
    QCoro::waitFor(std::move(second)); // returns while the first still runs
    EXPECT_TRUE(manager->reloading());
    // Has to come before the wait for the first reload, which can't finish while its scanner is
    // parked.
    release.release();
    QCoro::waitFor(std::move(first));
    // The second reload was dropped, not queued: it neither ran a scan of its own nor caused one
    // afterwards.
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("a")});
}

// A scan that fails while a newer folder waits: the newer folder is still scanned and shown.
TEST_F(TemplateManagerTest, AFailedScanStillScansTheFolderQueuedBehindIt) {
    const QString other = dir.filePath(QStringLiteral("other"));
    put(QDir(other).filePath(QStringLiteral("full/new.md")), "b");
    QSemaphore entered, release;
    // Starts as true, so the very first scan parks and then fails, while the scan of the other
    // folder finds the flag cleared and runs normally.
    std::atomic<bool> hold{true};
    manager->setScannerForTesting([&](const QString &root, const QString &lang) {
        if (hold.exchange(false)) {
            entered.release();
            release.acquire();
            // Thrown only after the test has let go, by which time the other folder is already
            // waiting. The failure therefore always meets a queued folder.
            throw IoError(QStringLiteral("cannot list ") + root);
        }
        return scanTemplateFolder(root, lang);
    });
    auto first = manager->setRootDir(folder);
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() > 0; }, 10s));
    auto second = manager->setRootDir(other);
    // Takes the permit back. The failing reload later waits for a new one, and a leftover permit
    // would end that wait before its scan had begun.
    entered.acquire();
    release.release();
    QCoro::waitFor(std::move(second));
    // This wait returns although the first scan threw, so with a newer folder queued the failure
    // is not passed on to the first caller.
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(manager->reloading());

    // Alone, a failing scan reaches its caller and leaves the lists and the flag clear.
    hold = true;
    std::optional<QString> error;
    // The waiting helper never returns when the awaited task throws: the failure is caught here.
    const auto reloadCatching = [&]() -> QCoro::Task<void> {
        try {
            co_await manager->reload();
        } catch (const std::exception &e) {
            error = errorMessage(e);
        }
    };
    auto failing = reloadCatching();
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() > 0; }, 10s));
    entered.acquire();
    release.release();
    QCoro::waitFor(std::move(failing));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("cannot list"))) << error->toStdString();
    EXPECT_FALSE(manager->reloading());
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("new")}) << "the lists stay as they were";
}

TEST_F(TemplateManagerTest, AFileAddedDuringAScanShowsAfterIt) {
    put(at(QStringLiteral("full/a.md")), "a");
    QSemaphore listed, release;
    std::atomic<bool> hold{false};
    manager->setScannerForTesting([&](const QString &root, const QString &lang) {
        // Scans first and parks afterwards, the reverse of the other tests. The result is fixed
        // before the new file exists, so this scan can't contain it.
        TemplateScan scan = scanTemplateFolder(root, lang);
        if (hold.exchange(false)) {
            listed.release();
            release.acquire();
        }
        return scan;
    });
    // loadFromFolder also starts watching the folder, which the test needs in order to notice the
    // new file. The flag is still false, so this scan runs straight through.
    QCoro::waitFor(manager->loadFromFolder(folder));
    ASSERT_TRUE(manager->watchedFolders().contains(at(QStringLiteral("full"))));
    hold = true;
    auto running = manager->reload();
    ASSERT_TRUE(test::waitUntil([&] { return listed.available() > 0; }, 10s));
    put(at(QStringLiteral("full/added.md")), "b"); // after the running scan listed the folder
    // Kept in a variable so that the scanner is released before the assertion. A failing assertion
    // returns from the test at once and would leave the scanner's thread blocked.
    const bool noticed = test::waitUntil([&] { return manager->rescanQueued(); }, 10s);
    release.release();
    ASSERT_TRUE(noticed) << "the change during the scan was dropped";
    QCoro::waitFor(std::move(running));
    // The added file appears only with the queued rescan, so the list is polled instead of read
    // once after the first reload.
    ASSERT_TRUE(test::waitUntil([&] { return titles(manager->fullTemplates()).contains(QStringLiteral("added")); }, 10s));
    EXPECT_FALSE(manager->reloading());
}

TEST_F(TemplateManagerTest, AChangeOfFolderDuringAScanIsScannedToo) {
    const QString other = dir.filePath(QStringLiteral("other"));
    put(at(QStringLiteral("full/old.md")), "a");
    put(QDir(other).filePath(QStringLiteral("full/new.md")), "b");
    QSemaphore entered, release;
    // The scan of the first folder parks but then succeeds with old.md in its result. The list
    // must still end up with the newer folder's file alone.
    std::atomic<bool> hold{true};
    manager->setScannerForTesting([&](const QString &root, const QString &lang) {
        if (hold.exchange(false)) {
            entered.release();
            release.acquire();
        }
        return scanTemplateFolder(root, lang);
    });
    auto first = manager->setRootDir(folder);
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() > 0; }, 10s));
    auto second = manager->setRootDir(other);
    entered.acquire();
    release.release();
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("new")});
}

TEST_F(TemplateManagerTest, TheDefaultFolderIsChosenInstalledAndRememberedWithANullBookmark) {
    // The remembered folder does not exist, which sends the manager to its default one. The extra
    // key is there to show that saving updates the section instead of replacing it.
    QCoro::waitFor(settings->saveTemplates(Json{{"template_dir", dir.filePath(QStringLiteral("gone")).toStdString()},
                                                {"other", 1}}));
    QCoro::waitFor(manager->initPersistentTemplateDir(false));
    const QString home = dir.filePath(QStringLiteral("support/templates"));
    EXPECT_EQ(manager->templateDir(), home);
    EXPECT_FALSE(manager->templateDirBookmark());
    EXPECT_TRUE(QFile::exists(QDir(home).filePath(QStringLiteral("en/life/blank-note.md"))));
    EXPECT_TRUE(QDir(QDir(home).filePath(QStringLiteral("en/snippets"))).exists());
    EXPECT_FALSE(QDir(QDir(home).filePath(QStringLiteral("zh"))).exists()) << "only this build's language";
    // Like everything else in the application's folder, they are the owner's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    // Checks each level from the root down to a file, since restricting the top folder alone would
    // leave wider modes further down.
    for (const QString &path : {home, QDir(home).filePath(QStringLiteral("en")), QDir(home).filePath(QStringLiteral("en/life")),
                                QDir(home).filePath(QStringLiteral("en/life/blank-note.md"))})
        EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions()) << path.toStdString();
    const QStringList full = titles(manager->fullTemplates());
    EXPECT_TRUE(full.contains(QStringLiteral("Blank Note")));
    EXPECT_TRUE(full.contains(QStringLiteral("Meeting Notes")));
    EXPECT_FALSE(manager->snippetTemplates().isEmpty());
    // The category is optional, so its presence is tested first. Each built-in full template must
    // have one of these four.
    for (const TemplateItem &i : manager->fullTemplates())
        EXPECT_TRUE(i.category && QStringList({"work", "study", "research", "life"}).contains(*i.category)) << i.path.toStdString();
    const Json stored = storedSection();
    EXPECT_EQ(stored.value("template_dir", ""), home.toStdString());
    // Asserted before the lookup, because indexing a constant JSON object with a missing key is
    // undefined behaviour.
    ASSERT_TRUE(stored.contains("template_dir_bookmark"));
    EXPECT_TRUE(stored["template_dir_bookmark"].is_null());
    EXPECT_EQ(stored.value("other", 0), 1) << "other keys of the section stay";
    EXPECT_TRUE(manager->watchedFolders().isEmpty()) << "watch off";

    // Once per process.
    QCoro::waitFor(manager->setRootDir(folder));
    QCoro::waitFor(manager->initPersistentTemplateDir(false));
    EXPECT_EQ(manager->templateDir(), folder);
}

TEST_F(TemplateManagerTest, ARememberedFolderIsUsedWithoutWritingTheSettings) {
    put(at(QStringLiteral("full/mine.md")), "x");
    // This folder exists, so it is kept in place of the default one.
    QCoro::waitFor(settings->saveTemplates(Json{{"template_dir", folder.toStdString()}, {"template_dir_bookmark", nullptr}}));
    QCoro::waitFor(manager->initPersistentTemplateDir(true));
    EXPECT_EQ(manager->templateDir(), folder);
    // The built-in templates went in beside, in the language layout, which is now the one read.
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("en/life/blank-note.md"))));
    EXPECT_TRUE(titles(manager->fullTemplates()).contains(QStringLiteral("Blank Note")));
    EXPECT_TRUE(manager->watchedFolders().contains(folder));
    EXPECT_EQ(storedSection().value("template_dir", ""), folder.toStdString());
}

TEST_F(TemplateManagerTest, BuiltInTemplatesAreCopiedOnlyWhereMissing) {
    // Installed already: nothing is copied, an old blank note is replaced.
    put(at(QStringLiteral("en/snippets/keep.md")), "mine");
    put(at(QStringLiteral("en/life/blank-note.md")), "# Blank\n\nQuick Tips: old");
    // The old blank note is replaced in Chinese too, although the manager was created for English.
    put(at(QStringLiteral("zh/life/blank-note.md")), "<!-- old -->");
    QCoro::waitFor(manager->installBundledTemplatesIfMissing(folder));
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("en/work/meeting-notes.md"))));
    QFile en(at(QStringLiteral("en/life/blank-note.md")));
    ASSERT_TRUE(en.open(QIODevice::ReadOnly));
    const QByteArray enText = en.readAll();
    EXPECT_FALSE(enText.contains("Quick Tips"));
    EXPECT_TRUE(enText.contains("title: Blank Note"));
    QFile zh(at(QStringLiteral("zh/life/blank-note.md")));
    ASSERT_TRUE(zh.open(QIODevice::ReadOnly));
    EXPECT_TRUE(zh.readAll().contains("空白笔记"));

    // A language folder without snippets: what is missing is copied, what is there stays.
    const QString second = dir.filePath(QStringLiteral("second"));
    // Has the same path as a built-in template, to show that copying passes over a file that is
    // already there.
    put(QDir(second).filePath(QStringLiteral("en/work/meeting-notes.md")), "my own");
    QCoro::waitFor(manager->installBundledTemplatesIfMissing(second));
    QFile own(QDir(second).filePath(QStringLiteral("en/work/meeting-notes.md")));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), QByteArray("my own"));
    EXPECT_TRUE(QFile::exists(QDir(second).filePath(QStringLiteral("en/snippets/table.md"))));
    EXPECT_TRUE(QFile::exists(QDir(second).filePath(QStringLiteral("en/life/blank-note.md"))));
}

TEST_F(TemplateManagerTest, PickingAFolderRemembersAndScansItAsItIs) {
    put(at(QStringLiteral("full/picked.md")), "x");
    // Drops the screens made in SetUp, so the pointer kept by the fixture is stale until it is set
    // again below. The new fake counts its questions from 0.
    manager->setScreens(nullptr);
    auto fake = std::make_unique<FakeScreens>();
    screens = fake.get();
    manager->setScreens(std::move(fake));
    QCoro::waitFor(manager->setRootDir(QStringLiteral("   ")));
    EXPECT_TRUE(manager->fullTemplates().isEmpty()) << "a blank folder gives empty lists";
    // Cancelled: no folder.
    EXPECT_FALSE(QCoro::waitFor(manager->ensureRootOrPick()));
    EXPECT_EQ(screens->asked, 1) << "a folder of blanks asks for one";
    EXPECT_EQ(screens->lastConfirm, QStringLiteral("Select Template Directory"));
    screens->answer = folder;
    EXPECT_TRUE(QCoro::waitFor(manager->ensureRootOrPick()));
    EXPECT_EQ(screens->asked, 2);
    EXPECT_EQ(manager->templateDir(), folder);
    EXPECT_EQ(titles(manager->fullTemplates()), QStringList{QStringLiteral("picked")});
    // Differs from a folder remembered at start, into which the built-in templates are installed.
    EXPECT_FALSE(QDir(at(QStringLiteral("en"))).exists()) << "nothing copied into a picked folder";
    EXPECT_TRUE(manager->watchedFolders().contains(folder));
    const Json stored = storedSection();
    EXPECT_EQ(stored.value("template_dir", ""), folder.toStdString());
    EXPECT_TRUE(stored["template_dir_bookmark"].is_null());
    // Set: no question.
    EXPECT_TRUE(QCoro::waitFor(manager->ensureRootOrPick()));
    EXPECT_EQ(screens->asked, 2);
}

TEST_F(TemplateManagerTest, AVaultFolderListsItsTemplatesBeforeTheBuiltInOnes) {
    const QString vault = dir.filePath(QStringLiteral("vault/templates"));
    // Sorted together with the built-in titles, "Zz" would come after "Blank Note". Finding it
    // first shows that the vault's templates form a group of their own in front.
    put(QDir(vault).filePath(QStringLiteral("full/zz vault note.md")), "---\ntitle: Zz vault note\n---\n");
    put(QDir(vault).filePath(QStringLiteral("snippet/sig.md")), "---\ntitle: Signature\n---\n");
    // The call ends without an error for a missing folder and leaves the template folder unset.
    QCoro::waitFor(manager->loadFromFolder(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(manager->templateDir()) << "a missing folder changes nothing";
    QCoro::waitFor(manager->loadFromFolder(vault));
    EXPECT_EQ(manager->templateDir(), vault);
    const QStringList full = titles(manager->fullTemplates());
    // Guards the call to first, which must not be made on an empty list.
    ASSERT_GT(full.size(), 1);
    EXPECT_EQ(full.first(), QStringLiteral("Zz vault note"));
    EXPECT_TRUE(full.contains(QStringLiteral("Blank Note")));
    EXPECT_EQ(titles(manager->snippetTemplates()).first(), QStringLiteral("Signature"));
    EXPECT_TRUE(manager->watchedFolders().contains(vault));
    EXPECT_FALSE(storedSection().contains("template_dir")) << "a vault's folder is not remembered";
}

} // namespace
} // namespace zd::templates
