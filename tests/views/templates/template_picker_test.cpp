// The template library driven headless with clicks and keys over a template folder of its own.
#include "core/settings/settings_service.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "views/templates/template_picker.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace zd::templates {
namespace {

using namespace std::chrono_literals;

// Creates the parent folders and replaces an existing file. ASSERT_TRUE ends only this helper, so
// a failed open marks the test as failed but the caller goes on.
void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Fills a template folder with six full templates and two snippets and loads it into a manager
// before the test body runs. Tests then either build the dialog through open() and drive it
// directly, or go through showTemplatePicker to check how it ends.
class TemplatePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<SettingsService>(dir.filePath(QStringLiteral("app_settings.json")));
        manager = std::make_unique<TemplateManager>(*settings, dir.filePath(QStringLiteral("support")), QStringLiteral("en"));
        folder = dir.filePath(QStringLiteral("tpl"));
        const auto full = [&](const char *file, const QByteArray &text) { put(folder + QStringLiteral("/full/") + QString::fromLatin1(file), text); };
        // The files put the word "week" in different places: the title here, then a tag, a keyword
        // and a subtitle. body.md has it only in its summary and body, which the search must
        // ignore, and seven.md not at all.
        full("weekly.md", "---\ntitle: Weekly review\ncategory: work\n---\nreview body");
        full("plan.md", "---\ntitle: Plan\ntags: [week-plan]\ncategory: study\n---\n");
        full("rest.md", "---\ntitle: Rest\nkeywords: [weekend]\ncategory: life\n---\n");
        full("sub.md", "---\ntitle: Sub\nsubtitle: this Week only\ncategory: work\n---\n");
        full("body.md", "---\ntitle: Body\nsummary: about the week\ncategory: Work\n---\nweek in the body\n");
        // Seven tags exceed the four a card shows, and the quoted blanks give a summary that is
        // present yet empty once trimmed.
        full("seven.md", "---\ntitle: Seven\ntags: [t1, t2, t3, t4, t5, t6, t7]\nsummary: \"   \"\n---\nline one\nline two\n");
        put(folder + QStringLiteral("/snippet/week-snippet.md"), "---\ntitle: Week snippet\nsummary: not shown\n---\nsnippet body");
        put(folder + QStringLiteral("/snippet/other.md"), "---\ntitle: Other\n---\nother body");
        QCoro::waitFor(manager->setRootDir(folder));
        window.resize(1100, 800);
        window.show();
    }
    // The window is resized before the dialog is built, as its width decides between the wide and
    // the compact form. The dialog is shown without an event loop of its own, so the test keeps
    // control, and it belongs to the window, which deletes it.
    TemplatePickerDialog *open(int width = 1100) {
        window.resize(width, 800);
        auto *dialog = new TemplatePickerDialog(*manager, &window, QColor(20, 20, 30), QColor(250, 250, 250), &window);
        dialog->resize(dialog->sizeHint());
        dialog->show();
        return dialog;
    }
    // The titles of the cards on screen, in grid order.
    static QStringList cardTitles(QWidget *dialog) {
        QStringList out;
        for (QLabel *title : dialog->findChildren<QLabel *>(QStringLiteral("templateCardTitle")))
            if (title->isVisibleTo(dialog))
                out << title->property("fullText").toString();
        return out;
    }
    // Returns the first such widget that is not hidden inside the dialog, or null. Tests use the
    // null result to check that something is absent, so absent and hidden count alike.
    template <class W = QWidget> static W *shown(QWidget *dialog, const QString &name) {
        for (W *w : dialog->findChildren<W *>(name))
            if (w->isVisibleTo(dialog))
                return w;
        return nullptr;
    }
    static void click(QWidget *w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // Members are destroyed from the last to the first, so the window goes first and takes its
    // dialogs with it while the manager they were given still exists; the manager goes before the
    // settings, and the folder on disk last.
    QTemporaryDir dir;
    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<TemplateManager> manager;
    QString folder;
    QWidget window;
};

TEST_F(TemplatePickerTest, SearchFindsTitlesTagsKeywordsAndSubtitlesOnly) {
    TemplatePickerDialog *dialog = open();
    EXPECT_EQ(cardTitles(dialog).size(), 6);
    QLineEdit *search = shown<QLineEdit>(dialog, QStringLiteral("templateSearch"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search template name/tags..."));
    // A field has focus only in an active window, so the later focus check would mean nothing
    // without this wait.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->setFocus();
    ASSERT_TRUE(search->hasFocus());
    // Kept to compare addresses after typing: a rebuilt dialog would have new widgets under the
    // same names.
    QWidget *panel = shown(dialog, QStringLiteral("templatePickerFrost"));
    QWidget *header = shown(dialog, QStringLiteral("templatePickerHeader"));
    ASSERT_TRUE(panel && header);
    // Blanks around the word and its capitals must not matter. Plan matches by its tag
    // "week-plan", Rest by the keyword "weekend", Sub by its subtitle and Weekly review by its
    // title; Body is missing from the result because only its summary and text hold the word.
    QTest::keyClicks(search, QStringLiteral("  WEEK  "));
    EXPECT_EQ(shown(dialog, QStringLiteral("templatePickerFrost")), panel) << "typing builds the grid alone again";
    EXPECT_EQ(shown(dialog, QStringLiteral("templatePickerHeader")), header);
    EXPECT_EQ(cardTitles(dialog), (QStringList{QStringLiteral("Plan"), QStringLiteral("Rest"), QStringLiteral("Sub — this Week only"),
                                               QStringLiteral("Weekly review")}));
    EXPECT_TRUE(search->hasFocus()) << "typing keeps the field";
    QTest::keyClicks(search, QStringLiteral("zzz"));
    QLabel *empty = shown<QLabel>(dialog, QStringLiteral("templateEmpty"));
    ASSERT_TRUE(empty) << "an empty result shows the message";
    EXPECT_TRUE(empty->text().startsWith(QStringLiteral("No templates found\nPlease check: ") + folder));
}

TEST_F(TemplatePickerTest, TabsAndChipsChooseTheList) {
    TemplatePickerDialog *dialog = open();
    // The letter stays in the field through all the clicks below, so each list is the result of
    // the search and the tab or chip taken together.
    QTest::keyClicks(shown<QLineEdit>(dialog, QStringLiteral("templateSearch")), QStringLiteral("e"));
    click(shown(dialog, QStringLiteral("templateChip_work")));
    EXPECT_EQ(dialog->category(), QStringLiteral("work"));
    EXPECT_EQ(cardTitles(dialog), (QStringList{QStringLiteral("Sub — this Week only"), QStringLiteral("Weekly review")}))
        << "exactly \"work\": \"Work\" is another category";
    click(shown(dialog, QStringLiteral("templateTabSnippets")));
    EXPECT_EQ(dialog->tab(), TemplatePickerDialog::Tab::snippets);
    EXPECT_EQ(cardTitles(dialog), (QStringList{QStringLiteral("Other"), QStringLiteral("Week snippet")}));
    EXPECT_FALSE(shown(dialog, QStringLiteral("templateChip_work"))) << "no chips for snippets";
    // The chip chosen before is still in force after the visit to the snippets.
    click(shown(dialog, QStringLiteral("templateTabFull")));
    EXPECT_EQ(cardTitles(dialog), (QStringList{QStringLiteral("Sub — this Week only"), QStringLiteral("Weekly review")}));
    click(shown(dialog, QStringLiteral("templateChip_all")));
    // Plan counts through its tag "week-plan", Sub through its subtitle, and Rest, Seven and
    // Weekly review through their titles.
    EXPECT_EQ(cardTitles(dialog).size(), 5) << "Body, Rest, Seven, Sub, Weekly review hold an e";
}

TEST_F(TemplatePickerTest, CardsShowPreviewsAndFourTags) {
    TemplatePickerDialog *dialog = open();
    QStringList previews;
    // Starts at -1 so that a missing Seven card differs from a card with no tags.
    int sevenTags = -1;
    for (QWidget *card : dialog->findChildren<QWidget *>(QStringLiteral("templateCard"))) {
        const QString title = card->findChild<QLabel *>(QStringLiteral("templateCardTitle"))->property("fullText").toString();
        previews << title + QStringLiteral(": ") + card->findChild<QLabel *>(QStringLiteral("templateCardPreview"))->text();
        if (title == QStringLiteral("Seven"))
            sevenTags = int(card->findChildren<QLabel *>(QStringLiteral("templateTag")).size());
    }
    EXPECT_TRUE(previews.contains(QStringLiteral("Body: about the week")));
    EXPECT_TRUE(previews.contains(QStringLiteral("Seven: line one\nline two"))) << "a summary of blanks shows the body";
    EXPECT_TRUE(previews.contains(QStringLiteral("Weekly review: review body")));
    EXPECT_EQ(sevenTags, 4);
    click(shown(dialog, QStringLiteral("templateTabSnippets")));
    bool snippetBody = false;
    for (QLabel *p : dialog->findChildren<QLabel *>(QStringLiteral("templateCardPreview")))
        snippetBody = snippetBody || p->text() == QStringLiteral("snippet body");
    EXPECT_TRUE(snippetBody) << "a snippet shows its body, never its summary";
}

// 600 is the first width with the wide form. It leaves a margin, 504 by 720 in a window of 600 by
// 800, while one pixel less gives the compact form, which fills the window and has neither the
// folder label nor the frost panel.
TEST_F(TemplatePickerTest, NarrowWindowsGetTheCompactForm) {
    TemplatePickerDialog *wide = open(600);
    EXPECT_FALSE(wide->compact());
    EXPECT_EQ(wide->sizeHint(), QSize(504, 720));
    EXPECT_TRUE(shown(wide, QStringLiteral("templateFolderLabel")));
    EXPECT_TRUE(shown(wide, QStringLiteral("templatePickerFrost")));
    delete wide;
    TemplatePickerDialog *narrow = open(599);
    EXPECT_TRUE(narrow->compact());
    EXPECT_EQ(narrow->sizeHint(), QSize(599, 800));
    EXPECT_FALSE(shown(narrow, QStringLiteral("templateFolderLabel")));
    EXPECT_FALSE(shown(narrow, QStringLiteral("templatePickerFrost")));
    EXPECT_TRUE(shown(narrow, QStringLiteral("templateChipScroll")));
}

TEST_F(TemplatePickerTest, RefreshAfterTheFolderIsGoneShowsTheEmptyMessage) {
    TemplatePickerDialog *dialog = open();
    ASSERT_FALSE(cardTitles(dialog).isEmpty());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    click(shown<QToolButton>(dialog, QStringLiteral("templateRefresh")));
    // The scan may still be running when the click returns, so the message is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return shown<QLabel>(dialog, QStringLiteral("templateEmpty")) != nullptr; }, 10s));
    const QString text = shown<QLabel>(dialog, QStringLiteral("templateEmpty"))->text();
    EXPECT_EQ(text, QStringLiteral("No templates found\nPlease check: ") + folder +
                        QStringLiteral("\nShould contain subdirectories: zh/ or en/ (by language) and snippets/\nWith .md files inside"));
}

TEST_F(TemplatePickerTest, RefreshShowsProgressWhileTheScanRuns) {
    // The two semaphores hold the scan halfway: the scanner reports through entered, then blocks
    // in release.acquire() until the test lets it go. This works only because the scan runs on
    // another thread; on the test's own thread it would block the very code that releases it.
    QSemaphore entered, release;
    manager->setScannerForTesting([&](const QString &root, const QString &lang) {
        entered.release();
        release.acquire();
        return scanTemplateFolder(root, lang);
    });
    TemplatePickerDialog *dialog = open();
    // Written after the dialog has its cards, so Fresh can come only from a new scan.
    put(folder + QStringLiteral("/full/fresh.md"), "---\ntitle: Fresh\n---\n");
    click(shown<QToolButton>(dialog, QStringLiteral("templateRefresh")));
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() > 0; }, 10s));
    EXPECT_TRUE(shown(dialog, QStringLiteral("templateProgress"))) << "in place of the grid";
    EXPECT_TRUE(cardTitles(dialog).isEmpty());
    release.release();
    ASSERT_TRUE(test::waitUntil([&] { return cardTitles(dialog).contains(QStringLiteral("Fresh")); }, 10s));
    EXPECT_FALSE(shown(dialog, QStringLiteral("templateProgress")));
}

TEST_F(TemplatePickerTest, OpenedDuringAScanItsProgressEndsWithTheScan) {
    QSemaphore entered, release;
    manager->setScannerForTesting([&](const QString &root, const QString &lang) {
        entered.release();
        release.acquire();
        return scanTemplateFolder(root, lang);
    });
    put(folder + QStringLiteral("/full/fresh.md"), "---\ntitle: Fresh\n---\n");
    // A scan the picker did not start, as the folder watcher starts one.
    QCoro::Task<void> scanning = manager->reload();
    // Makes sure that the scan has begun and is held before the dialog is built. The dialog then
    // has to show progress for work it did not start and notice the end by itself.
    ASSERT_TRUE(test::waitUntil([&] { return entered.available() > 0; }, 10s));
    ASSERT_TRUE(manager->reloading());
    TemplatePickerDialog *dialog = open();
    EXPECT_TRUE(shown(dialog, QStringLiteral("templateProgress")));
    release.release();
    QCoro::waitFor(std::move(scanning));
    ASSERT_TRUE(test::waitUntil([&] { return !shown(dialog, QStringLiteral("templateProgress")); }, 5s))
        << "the progress indicator stays after the scan ended";
    EXPECT_TRUE(cardTitles(dialog).contains(QStringLiteral("Fresh")));
}

TEST_F(TemplatePickerTest, AClickOnACardClosesTheDialogAndHandsOverTheTemplate) {
    std::optional<TemplateItem> got;
    bool dialogGoneFirst = false;
    auto opened = showTemplatePicker(*manager, &window, QColor(20, 20, 30), QColor(250, 250, 250),
                                     [&](TemplateItem item) -> QCoro::Task<void> {
                                         // Either a deleted or a hidden dialog counts as closed.
                                         // The emptiness test comes first so that a null result of
                                         // findChild is not dereferenced.
                                         dialogGoneFirst = window.findChildren<TemplatePickerDialog *>().isEmpty() ||
                                                           !window.findChild<TemplatePickerDialog *>()->isVisible();
                                         got = std::move(item);
                                         co_return;
                                     });
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<TemplatePickerDialog *>() != nullptr; }, 10s));
    auto *dialog = window.findChild<TemplatePickerDialog *>();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }, 10s));
    QWidget *card = nullptr;
    for (QWidget *c : dialog->findChildren<QWidget *>(QStringLiteral("templateCard")))
        if (c->findChild<QLabel *>(QStringLiteral("templateCardTitle"))->property("fullText") == QStringLiteral("Weekly review"))
            card = c;
    click(card);
    // Waiting with a limit first turns a template that does not arrive into a failure, where
    // waitFor alone could go on without end. The task is still awaited afterwards, so that it has
    // finished before the locals its callback refers to go away.
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 10s));
    QCoro::waitFor(std::move(opened));
    EXPECT_EQ(got->title, QStringLiteral("Weekly review"));
    EXPECT_EQ(got->type, TemplateType::full);
    EXPECT_TRUE(got->content.contains(QStringLiteral("review body")));
    EXPECT_TRUE(dialogGoneFirst) << "the dialog closes before the template is handed over";
}

TEST_F(TemplatePickerTest, TheCloseButtonClosesWithoutChoosing) {
    bool called = false;
    auto opened = showTemplatePicker(*manager, &window, QColor(20, 20, 30), QColor(250, 250, 250),
                                     [&](TemplateItem) -> QCoro::Task<void> {
                                         called = true;
                                         co_return;
                                     });
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<TemplatePickerDialog *>() != nullptr; }, 10s));
    auto *dialog = window.findChild<TemplatePickerDialog *>();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }, 10s));
    click(shown<QToolButton>(dialog, QStringLiteral("templateClose")));
    // The task must also end when nothing is chosen. The flag is read only afterwards, so a late
    // call would be seen too.
    QCoro::waitFor(std::move(opened));
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zd::templates
