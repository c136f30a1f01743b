// The tag quick popover in the real application on a real display (Xvfb). A right click on a
// note of the library opens its note menu; "Tags" opens the popover at the pointer. Typing
// "work" and Return creates the tag, Escape then closes without touching the note. Opened
// again, "##Work " selects the live tag "work", "Ideas" and Return creates a second tag, and
// Done replaces the note's tags with both, in that order, in the stored note; a toggle then
// Cancel leaves them so.
#include "app_session.h"
#include "stored_vault.h"

#include "core/tags/tag_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "views/tags/tag_quick_popover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// The tags of the note's index record, as the store holds them now.
QString storedTagsOf(const QString &noteId) {
    try {
        const IndexRecord record = QCoro::waitFor(EncryptedRepo::to().index().getRecord(noteId));
        return record.tags.join(QLatin1Char(','));
    } catch (const std::exception &e) {
        return QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
    }
}

void clickAt(QWidget &window, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, at);
    QApplication::processEvents();
}

// A right click on the note's row, then the menu's "Tags" entry; the popover it opens.
TagQuickPopover *openFromNoteMenu(AppSession &s, QWidget &window, LibraryListBody &list, const QString &file) {
    int row = -1;
    (void)test::waitUntil(
        [&] {
            row = -1;
            for (int i = 0; i < list.titles().size(); ++i)
                if (list.titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        20s);
    if (row < 0) {
        s.fail(QStringLiteral("the library does not list ") + file);
        return nullptr;
    }
    const QPoint at = list.titlesView()->viewport()->mapTo(&window, list.rowRect(row).center());
    clickAt(window, at, Qt::RightButton);
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(QStringLiteral("noteMenuTags"));
            return entry && entry->isVisible();
        },
        5s);
    if (!entry) {
        s.fail(QStringLiteral("the note menu shows no Tags entry"));
        return nullptr;
    }
    AppSession::pause(300);
    s.screenshot(QStringLiteral("note-menu"));
    clickAt(*entry->window(), entry->mapTo(entry->window(), entry->rect().center()), Qt::LeftButton);
    TagQuickPopover *popover = nullptr;
    (void)test::waitUntil(
        [&] {
            popover = TagQuickPopover::current();
            return popover && popover->isVisible() && popover->searchField()->hasFocus();
        },
        5s);
    if (!popover)
        s.fail(QStringLiteral("the tag quick popover did not open with the keyboard in its field"));
    return popover;
}

// ---------------------------------------------------------------- inside the application

void tagPopoverPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    auto *page = static_cast<HomePage *>(s.page());
    LibraryListBody *list = page->libraryList();
    const QString file = phaseArg(args, QStringLiteral("note"));
    const QString noteId = phaseArg(args, QStringLiteral("id"));
    if (!test::waitUntil([] { return TagService::instance().isLoaded(); }, 20s)) {
        s.fail(QStringLiteral("the vault's tags did not load"));
        return;
    }

    // Created, then closed with Escape: the tag exists, the note keeps its tags.
    TagQuickPopover *popover = openFromNoteMenu(s, window, *list, file);
    if (!popover)
        return;
    s.type(QStringLiteral("work"));
    s.key(Qt::Key_Return);
    AppSession::report(QStringLiteral("FIRST_SELECTION"), popover->selection().join(QLatin1Char(',')));
    s.key(Qt::Key_Escape);
    if (!test::waitUntil([] { return TagQuickPopover::current() == nullptr; }, 5s)) {
        s.fail(QStringLiteral("Escape did not close the popover"));
        return;
    }
    AppSession::pause(300);
    AppSession::report(QStringLiteral("STORED_AFTER_ESCAPE"), storedTagsOf(noteId));

    // "##Work " is the live tag "work"; "Ideas" is created; Done applies both.
    popover = openFromNoteMenu(s, window, *list, file);
    if (!popover)
        return;
    s.typeText(QStringLiteral("##Work "));
    AppSession::report(QStringLiteral("CONFIRM_FOR_WORK"), popover->confirmButton()->text());
    AppSession::report(QStringLiteral("CREATE_ROW_FOR_WORK"), popover->createRow() ? popover->createRow()->text()
                                                                                    : QStringLiteral("<none>"));
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("Ideas"));
    s.key(Qt::Key_Return);
    AppSession::report(QStringLiteral("SECOND_SELECTION"), popover->selection().join(QLatin1Char(',')));
    AppSession::report(QStringLiteral("STORED_BEFORE_DONE"), storedTagsOf(noteId));
    s.screenshot(QStringLiteral("popover"));
    if (!s.click(popover->confirmButton(), QStringLiteral("the popover's Done button")))
        return;
    (void)test::waitUntil([&] { return storedTagsOf(noteId) == QStringLiteral("work,Ideas"); }, 10s);
    AppSession::report(QStringLiteral("STORED_AFTER_DONE"), storedTagsOf(noteId));
    if (!test::waitUntil([] { return TagQuickPopover::current() == nullptr; }, 5s)) {
        s.fail(QStringLiteral("Done did not close the popover"));
        return;
    }

    // "work" toggled off, then Cancel: the stored note keeps both tags.
    popover = openFromNoteMenu(s, window, *list, file);
    if (!popover)
        return;
    AppSession::report(QStringLiteral("THIRD_OPENS_WITH"), popover->selection().join(QLatin1Char(',')));
    TagCandidateItem *work = nullptr;
    for (TagCandidateItem *row : popover->candidateRows())
        if (row->tagId() == QStringLiteral("work"))
            work = row;
    if (!work || !s.click(work, QStringLiteral("the row of work")))
        return;
    AppSession::report(QStringLiteral("THIRD_SELECTION"), popover->selection().join(QLatin1Char(',')));
    if (!s.click(popover->cancelButton(), QStringLiteral("the popover's Cancel button")))
        return;
    AppSession::pause(500);
    AppSession::report(QStringLiteral("STORED_AFTER_CANCEL"), storedTagsOf(noteId));
    closeMainWindow(s, window);
}

const bool kTagPopoverPhases = registerPhase(QStringLiteral("tag-popover"), tagPopoverPhase);

// ---------------------------------------------------------------- the test's side

TEST(TagQuickPopoverInTheApp, TheNoteMenuPopoverChangesTheStoredTagsOnlyOnDone) {
    ASSERT_TRUE(kTagPopoverPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("TagPopover"), currentTestName());
    openVaultService(vault);
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("tag-popover"),
                                           {QStringLiteral("note=") + alpha.file, QStringLiteral("id=") + alpha.id}, shots,
                                           options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("FIRST_SELECTION"), QStringLiteral("work")) << r.all();
    EXPECT_EQ(r.value("STORED_AFTER_ESCAPE"), QString()) << r.all();
    EXPECT_EQ(r.value("CONFIRM_FOR_WORK"), QStringLiteral("Done")) << r.all();
    EXPECT_EQ(r.value("CREATE_ROW_FOR_WORK"), QStringLiteral("<none>")) << r.all();
    EXPECT_EQ(r.value("SECOND_SELECTION"), QStringLiteral("work,Ideas")) << r.all();
    EXPECT_EQ(r.value("STORED_BEFORE_DONE"), QString()) << r.all();
    EXPECT_EQ(r.value("STORED_AFTER_DONE"), QStringLiteral("work,Ideas")) << r.all();
    EXPECT_EQ(r.value("THIRD_OPENS_WITH"), QStringLiteral("work,Ideas")) << r.all();
    EXPECT_EQ(r.value("THIRD_SELECTION"), QStringLiteral("Ideas")) << r.all();
    EXPECT_EQ(r.value("STORED_AFTER_CANCEL"), QStringLiteral("work,Ideas")) << r.all();

    // After the run, the stored note and the vault's tag files hold both tags.
    openVaultService(vault);
    EXPECT_EQ(storedTagsOf(alpha.id), QStringLiteral("work,Ideas"));
    EncryptedRepo &repo = FileService::instance().repo();
    QCoro::waitFor(TagService::instance().loadForVault(
        vault, TagFileCipher([&repo]() -> std::optional<QByteArray> { return repo.tagFileKey().bytes(); })));
    const std::optional<TagNode> work = TagService::instance().getTag(QStringLiteral("work"));
    const std::optional<TagNode> ideas = TagService::instance().getTag(QStringLiteral("Ideas"));
    TagService::instance().unload();
    closeVaultService();
    ASSERT_TRUE(work.has_value());
    EXPECT_TRUE(work->isLive());
    ASSERT_TRUE(ideas.has_value());
    EXPECT_EQ(ideas->name, QStringLiteral("Ideas"));
}

} // namespace
