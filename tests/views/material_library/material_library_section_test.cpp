// The library tab driven as a user drives it: adding a large photo from a file and a PNG
// from the clipboard, hostile files refused with their texts, the backup reminder at four
// images and its dismissal kept across a restart, removal with its question, picking, the
// migration note, the error line's four seconds and the AI generate tile's pause.
#include "library_fixture.h"

#include "core/ai/ai_service.h"
#include "core/ai/scripted_provider.h"
#include "support/huge_png.h"
#include "core/decorations/decoration_suggester.h"
#include "views/material_library/ai_suggestion_section.h"
#include "views/material_library/library_controls.h"
#include "views/material_library/library_image_normalize.h"
#include "views/material_library/material_library_panel_sections.h"
#include "views/material_library/library_thumbnail.h"
#include "ui/common/movable_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QPushButton>
#include <QToolButton>

#include "utils/detached_task.h"

namespace zd::test {
namespace {

// Drives the library section with clicks, clipboard contents and chosen files, then checks both
// what the widgets show and what the store behind them holds. Images enter either through the
// section's own add and paste controls or straight into the store with addDirectly, which the
// section has to notice by itself. Much of the work a click starts ends later on the event loop,
// so tests wait with waitUntil for a state before they assert on it. Where a section points at a
// service local to the test, it is deleted before that local goes out of scope.
class MaterialLibrarySectionTest : public LibrarySectionFixture {
protected:
    // Decodes the stored bytes rather than trusting any recorded size. A missing blob fails the
    // expectation and yields an invalid QSize, so the caller's comparison fails too. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    QSize storedSize(const MaterialLibraryItem &item) {
        const std::optional<QByteArray> bytes = wait(library.readBytes(item.resourceId));
        EXPECT_TRUE(bytes.has_value());
        return bytes ? QImage::fromData(*bytes).size() : QSize();
    }
    // Distinct images (the library keeps one of identical ones).
    void addDirectly(int n) {
        // The colour comes from the running total, not from i, so later calls go on where earlier
        // ones stopped: addDirectly(3) stores reds 10, 20 and 30, and a following addDirectly(1)
        // stores 40. Starting over at 10 would offer an identical image, and the library would not
        // grow. A failing ASSERT leaves this helper, not the calling test.
        for (int i = 0; i < n; ++i, ++added)
            ASSERT_FALSE(wait(library.addPng(smallPng(qRgba(10 * (added + 1), 200, 30, 255)))).first.has_value());
    }
    // Starts at zero in each test, since gtest makes a new fixture object per TEST_F.
    int added = 0;
};

TEST_F(MaterialLibrarySectionTest, AddsALargePhotoFromAFileAndAPngFromTheClipboard) {
    build();
    // The header names the library's pack; an empty library invites with the add and paste buttons.
    EXPECT_EQ(find<QLabel>("materialLibraryTitle")->text(), buildMaterialLibraryPack().title.en);
    EXPECT_EQ(find<QLabel>("materialLibraryChip")->text(), "Local device · shared across vaults");
    ASSERT_TRUE(find("materialLibraryEmpty"));
    EXPECT_EQ(find<LibraryPillButton>("materialLibraryAddButton")->label(), "Add image");
    EXPECT_FALSE(find("materialLibraryAiButton"));
    // The name has two dots to show that just the last suffix is dropped from the display name.
    // The picture is large enough to need shrinking: both sides are scaled by 0.4, from 4000×3000
    // to 1600×1200, which keeps the 4:3 shape.
    nextFile = writeFile("holiday.photo.jpg", encodeImage(gradientImage(4000, 3000), "JPEG", 90));
    click(find("materialLibraryAddButton"));
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 1; }));
    QList<MaterialLibraryItem> items = wait(library.listItems());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].displayName, "holiday.photo");
    EXPECT_EQ(storedSize(items[0]), QSize(1600, 1200));
    EXPECT_FALSE(section->isAdding());
    EXPECT_EQ(errorShown(), QString());

    // Pasted: a PNG from the clipboard goes in byte for byte.
    const QByteArray pasted = smallPng(qRgba(0, 90, 200, 255), 40);
    // The clipboard takes ownership in setMimeData, so the object is created with a bare new and
    // not deleted here.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), pasted);
    // A JPEG is offered beside the PNG. The comparison of the stored bytes with the pasted ones
    // below therefore also proves that the PNG is preferred and is not re-encoded.
    data->setData(QStringLiteral("image/jpeg"), encodeImage(gradientImage(40, 40), "JPEG"));
    QGuiApplication::clipboard()->setMimeData(data);
    click(find("materialLibraryPasteTile"));
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 2; }));
    items = wait(library.listItems());
    // The new image is listed first, so index 0 is the pasted one. The \A and \z anchors demand
    // the whole name, with exactly ten digits and not even a trailing newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\APasted \\d{10}\\z")).match(items[0].displayName).hasMatch())
        << items[0].displayName.toStdString();
    EXPECT_EQ(wait(library.readBytes(items[0].resourceId)), pasted);
    // Every tile shows its picture once loaded.
    ASSERT_TRUE(waitUntil([&] {
        // Thumbnails load on their own after the tiles appear, so one that is still loading, or
        // that ended broken, keeps the wait going until it times out.
        for (MaterialLibraryThumbnail *t : section->thumbnails())
            if (t->content() != MaterialLibraryThumbnail::Content::image)
                return false;
        return true;
    }));
}

TEST_F(MaterialLibrarySectionTest, RefusesHostileFilesAndClipboardsWithTheirTexts) {
    build();
    // Half of a JPEG still begins with a valid header, so the format is recognised and the failure
    // comes from the missing picture data.
    QByteArray truncated = encodeImage(gradientImage(800, 600), "JPEG", 90);
    truncated.truncate(truncated.size() / 2);
    // The literal is split after \x18 because the f of ftyp is a hex digit and would otherwise be
    // read as part of the escape. The length is passed explicitly since the text contains zero
    // bytes: 4 + 8 + 4 + 8 = 24, the same number as the 0x18 in the box header.
    QByteArray heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    heic += QByteArray(4000, '\x42');
    struct Row {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    const QString unreadable = S::current().material_library_error_unreadable();
    const QString heicText = S::current().material_library_error_heic();
    // Each row fails for another reason: a picture with far too many pixels, a file cut short, a
    // format with its own message, and text behind a .png name.
    const Row rows[] = {
        {"huge.png", hugePng(30000, 30000, qRgba(255, 0, 0, 255)), unreadable},
        {"cut.jpg", truncated, unreadable},
        {"phone.heic", heic, heicText},
        {"notes.png", QByteArray("this is plain text, not a picture"), unreadable},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        nextFile = writeFile(QString::fromLatin1(row.name), row.bytes);
        click(find("materialLibraryAddButton"));
        // Waits for the add to end as well as for a text, because the message of the previous row
        // can still be on screen when the next add begins.
        ASSERT_TRUE(waitUntil([&] { return !section->isAdding() && !errorShown().isEmpty(); }));
        EXPECT_EQ(errorShown(), row.text);
        EXPECT_EQ(itemCount(), 0);
    }
    // A file far larger than any image is not read into memory.
    {
        const QString path = QDir(filesDir.path()).filePath(QStringLiteral("sparse.png"));
        QFile big(path);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing data, so the test gets a file one byte over the
        // limit without producing its contents.
        ASSERT_TRUE(big.resize(LibraryImageLimits::kMaxFileBytes + 1));
        big.close();
        nextFile = path;
        // The last row above left the same unreadable text on screen. Putting another text there
        // first means the wait below can succeed just when this refusal sets its own.
        section->showError(QStringLiteral("before"));
        // Static because the message handler must be a plain function pointer, so its lambda
        // cannot capture a local. It outlives the test body, which is why it is cleared before use
        // when the test is repeated in one process.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            warnings << m;
        });
        click(find("materialLibraryAddButton"));
        const bool refused = waitUntil([&] { return !section->isAdding() && errorShown() == unreadable; });
        // The previous handler goes back before the ASSERT below, which may return early and would
        // leave this one installed for later tests.
        qInstallMessageHandler(previous);
        ASSERT_TRUE(refused);
        EXPECT_EQ(itemCount(), 0);
        // Refused by its size, before any byte of it was read.
        EXPECT_TRUE(warnings.filter(QStringLiteral("more than an image may")).size() == 1) << warnings.join('\n').toStdString();
    }
    EXPECT_TRUE(unreadable.startsWith("Could not read this image"));
    EXPECT_TRUE(heicText.startsWith("HEIC isn't supported on desktop yet"));

    // Clipboards without PNG or JPEG data, and HEIC bytes offered as a PNG.
    const auto paste = [&](QMimeData *data) {
        // Ownership of the data passes to the clipboard here, so each call needs a fresh
        // QMimeData. The lambda returns the text shown, which again rules out ASSERT inside it.
        QGuiApplication::clipboard()->setMimeData(data);
        click(find("materialLibraryPasteButton"));
        EXPECT_TRUE(waitUntil([&] { return !section->isPasting() && !errorShown().isEmpty(); }));
        return errorShown();
    };
    auto *text = new QMimeData;
    text->setText(QStringLiteral("hello"));
    EXPECT_EQ(paste(text), S::current().material_library_error_clipboard());
    auto *fake = new QMimeData;
    // The clipboard claims PNG while the bytes are HEIC. Getting the HEIC text shows that the
    // content decides, not the declared type.
    fake->setData(QStringLiteral("image/png"), heic);
    EXPECT_EQ(paste(fake), heicText);
    EXPECT_EQ(itemCount(), 0);

    // Cancelling the chooser changes nothing and says nothing.
    section->showError(QString()); // clear through a fresh text
    // An empty nextFile makes the chooser return no file, as when the user cancels.
    nextFile.reset();
    // Cancelling leaves no visible trace, so the number of chooser calls is what tells the test
    // that the click was handled.
    const int calls = chooserCalls;
    click(find("materialLibraryAddButton"));
    ASSERT_TRUE(waitUntil([&] { return chooserCalls == calls + 1; }));
    EXPECT_FALSE(section->isAdding());
    EXPECT_EQ(itemCount(), 0);
}

TEST_F(MaterialLibrarySectionTest, StoreRefusalsShowTheirTexts) {
    struct Row {
        const char *token;
        QString text;
    };
    // The last token is unknown to the mapping and must fall back to the same text as
    // write_failed, so a new refusal in the store still shows something readable.
    const Row rows[] = {
        {"invalid_png", "Not a valid image file"},
        {"too_large", "Image must be smaller than 2 MB"},
        {"too_big_dim", "Image dimensions must be 2048×2048 or smaller"},
        {"full", "Material Library full (max 100 items)"},
        {"not_initialized", "Material Library is not ready yet — please try again shortly"},
        {"write_failed", "Could not save sticker"},
        {"something_new", "Could not save sticker"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MaterialLibrarySectionWidget::mapError(QString::fromLatin1(row.token)), row.text) << row.token;

    // A damaged PNG that passes the fast path reaches the store, which refuses it.
    build();
    QByteArray damaged = smallPng(qRgba(1, 1, 1, 255));
    // Zeroes ten bytes beginning 30 from the end and keeps the length. A PNG ends with a 12-byte
    // IEND chunk preceded by a 4-byte checksum, so the zeros stop before both, and the signature
    // at the front stays intact.
    damaged.replace(damaged.size() - 30, 10, QByteArray(10, '\0'));
    nextFile = writeFile("damaged.png", damaged);
    click(find("materialLibraryAddButton"));
    ASSERT_TRUE(waitUntil([&] { return !errorShown().isEmpty(); }));
    EXPECT_EQ(errorShown(), "Not a valid image file");

    // A library without a keychain is not ready.
    QTemporaryDir otherSupport;
    MaterialLibraryService closed(otherSupport.path(), &keychain);
    // A copy of the fixture's services in which just the library differs, so the refusal can be
    // put down to the library alone.
    MaterialLibrarySectionServices s = services();
    s.library = &closed;
    auto *other = new MaterialLibrarySectionWidget(inputs(), s, &window);
    window.layout()->addWidget(other);
    nextFile = writeFile("fine.png", smallPng(qRgba(5, 5, 5, 255)));
    // Searches within the second section, because the first one is still in the window and has a
    // button of the same name.
    click(other->findChild<QWidget *>("materialLibraryAddButton"));
    ASSERT_TRUE(waitUntil([&] { return other->errorText().has_value(); }));
    EXPECT_EQ(*other->errorText(), "Material Library is not ready yet — please try again shortly");
    // Deleted by hand since its parent, the window, outlives this test body, while the library it
    // points to does not.
    delete other;
}

// Covers both sides of the threshold, three images without the hint and four with it, and then
// that dismissal survives new service and section objects.
TEST_F(MaterialLibrarySectionTest, BackupHintAtFourImagesStaysDismissedAfterARestart) {
    addDirectly(3);
    build();
    EXPECT_EQ(section->thumbnails().size(), 3);
    EXPECT_FALSE(section->backupHintShown());
    // A fourth image, stored elsewhere, reaches the section through the library's revision.
    addDirectly(1);
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 4; }));
    EXPECT_TRUE(section->backupHintShown());
    EXPECT_EQ(find<QLabel>("materialLibraryBackupHintText")->text(), S::current().material_library_backup_hint());
    // Without a vault centre, no link.
    EXPECT_FALSE(find("materialLibraryVaultCenterLink"));

    auto *dismiss = find<QToolButton>("materialLibraryBackupHintDismiss");
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->toolTip(), "Got it");
    click(dismiss);
    EXPECT_FALSE(section->backupHintShown());
    // The hint disappears at once but the setting is saved afterwards. Without this wait the new
    // settings service below could read the file before the dismissal is in it.
    ASSERT_TRUE(waitUntil([&] { return wait(settingsService->loadApp()).materialLibraryBackupHintDismissed; }));

    // Restarted: a new settings service over the same file, a new section.
    settingsService = std::make_unique<SettingsService>(QDir(settingsDir.path()).filePath(QStringLiteral("app_settings.json")));
    build();
    EXPECT_EQ(section->thumbnails().size(), 4);
    // Four images are still present, so the count alone would bring the hint back; the stored
    // dismissal is what keeps it hidden.
    EXPECT_EQ(section->backupHintDismissed(), true);
    EXPECT_FALSE(section->backupHintShown());
}

// Sets two cases apart. A settings file that cannot be parsed counts as dismissed, so the hint
// stays hidden even with four images. A file that is absent counts as not dismissed, so the same
// four images bring up the hint.
TEST_F(MaterialLibrarySectionTest, AnUnreadableSettingHidesTheHintAndTheVaultCentreLinkClosesThePicker) {
    addDirectly(4);
    {
        QFile f(QDir(settingsDir.path()).filePath(QStringLiteral("app_settings.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    build();
    EXPECT_EQ(section->backupHintDismissed(), true);
    EXPECT_FALSE(section->backupHintShown());

    // Shown inside a dialog (as in the picker), the link closes it and opens the vault centre.
    QFile::remove(QDir(settingsDir.path()).filePath(QStringLiteral("app_settings.json")));
    int opened = 0;
    // The widget is created by the callback and belongs to the dialog, so it is watched through a
    // QPointer that turns null when the dialog destroys it.
    QPointer<MaterialLibrarySectionWidget> inDialog;
    LibrarySectionInputs in = inputs();
    in.onOpenVaultCenter = [&] { ++opened; };
    DialogRoute *route = openFixedDialog(&window, [&](QWidget *parent) -> QWidget * {
        inDialog = new MaterialLibrarySectionWidget(in, services(), parent);
        inDialog->resize(520, 300);
        return inDialog;
    });
    ASSERT_TRUE(route);
    ASSERT_TRUE(waitUntil([&] { return inDialog && inDialog->backupHintShown(); }));
    // Closing may delete the route, so it is watched too, and the final wait accepts either a
    // closed route or one that is already gone.
    QPointer<DialogRoute> watched(route);
    QWidget *link = inDialog->findChild<QWidget *>("materialLibraryVaultCenterLink");
    ASSERT_TRUE(link);
    click(link);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(waitUntil([&] { return !watched || watched->closed(); }));
}

TEST_F(MaterialLibrarySectionTest, RemoveAsksFirstAndRemovesOnlyOnRemove) {
    addDirectly(2);
    build();
    ASSERT_EQ(section->thumbnails().size(), 2);
    MaterialLibraryThumbnail *tile = section->thumbnails().first();
    // Copied now because the tile cannot be asked for its id once the image has been removed.
    const QString id = tile->item().resourceId;
    // Hovering shows the badge; the badge turns red under the pointer; leaving hides it.
    QTest::mouseMove(tile, tile->rect().center());
    ASSERT_TRUE(waitUntil([&] { return tile->badge() && tile->badge()->isVisible(); }));
    RemoveBadge *badge = tile->badge();
    EXPECT_EQ(badge->fillColor(), QColor(20, 20, 20));
    // A point slightly off the centre, still within the badge. Moving from the tile onto its child
    // must not count as leaving the tile, or the badge would vanish before it could be clicked.
    QTest::mouseMove(badge, QPoint(RemoveBadge::kSide / 2 + 3, RemoveBadge::kSide / 2 + 2));
    ASSERT_TRUE(waitUntil([&] { return badge->hovered(); }));
    EXPECT_EQ(badge->fillColor(), QColor::fromRgba(RemoveBadge::kHoverRed));
    EXPECT_TRUE(badge->isVisible());

    // Used three times, for cancel, a tap outside and confirm. It also checks the wording on each
    // opening, so an earlier answer cannot leave the next question in a different state.
    const auto openQuestion = [&] {
        click(badge);
        EXPECT_TRUE(waitUntil([&] { return find("materialLibraryRemoveDialog") != nullptr; }));
        EXPECT_EQ(find<QLabel>("materialLibraryRemoveTitle")->text(), "Remove this sticker?");
        EXPECT_EQ(find<QLabel>("materialLibraryRemoveText")->text(), "Instances already in notes will not be auto-removed");
    };
    openQuestion();
    click(find("materialLibraryRemoveCancel"));
    ASSERT_TRUE(waitUntil([&] { return find("materialLibraryRemoveDialog") == nullptr; }));
    EXPECT_EQ(itemCount(), 2);

    // A tap outside the question answers nothing.
    openQuestion();
    DialogRoute *route = DialogRoute::of(find("materialLibraryRemoveDialog"));
    ASSERT_TRUE(route);
    // The route covers more than the question's box, so a click at its corner lands outside the
    // box and dismisses the question.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return find("materialLibraryRemoveDialog") == nullptr; }));
    EXPECT_EQ(itemCount(), 2);

    openQuestion();
    click(find("materialLibraryRemoveConfirm"));
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 1; }));
    EXPECT_EQ(itemCount(), 1);
    // The count alone would not show which image went; the one left must not be the one whose
    // badge was clicked.
    EXPECT_NE(section->thumbnails().first()->item().resourceId, id);
}

TEST_F(MaterialLibrarySectionTest, TheRemovalQuestionInFrenchHasItsOwnCancel) {
    QObject root;
    auto *scope = new LocalizationScope(&root);
    scope->load(QLocale(QStringLiteral("fr")));
    // Replaces the process-wide texts, so this test has to undo it at its end.
    S::init(&root);
    addDirectly(1);
    build();
    // The question as the tile's badge opens it.
    runDetachedTask(section->handleRemove(section->thumbnails().first()->item()), "remove");
    ASSERT_TRUE(waitUntil([&] { return find("materialLibraryRemoveDialog") != nullptr; }));
    EXPECT_EQ(find<QPushButton>("materialLibraryRemoveCancel")->text(), "Annuler");
    // In French just the cancel label is translated; the confirm label and the title are expected
    // in English.
    EXPECT_EQ(find<QPushButton>("materialLibraryRemoveConfirm")->text(), "Remove");
    EXPECT_EQ(find<QLabel>("materialLibraryRemoveTitle")->text(), "Remove this sticker?");
    click(find("materialLibraryRemoveCancel"));
    ASSERT_TRUE(waitUntil([&] { return find("materialLibraryRemoveDialog") == nullptr; }));
    EXPECT_EQ(itemCount(), 1);
    // The section goes while the French texts still exist, since they belong to root, which dies
    // with this function. The pointer is then nulled so that nobody uses the freed widget, and
    // resetForTesting keeps later tests from meeting the French texts.
    delete section;
    section = nullptr;
    S::resetForTesting();
}

TEST_F(MaterialLibrarySectionTest, PickingRecordsTheImageAsRecentlyUsed) {
    addDirectly(2);
    build();
    MaterialLibraryThumbnail *tile = section->thumbnails().last();
    click(tile);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].resourceId, tile->item().resourceId);
    EXPECT_EQ(picked[0].packId, kMaterialLibraryPackId);
    // The pick is reported during the click, but the recent list is written afterwards, hence the
    // direct check above and the wait here.
    ASSERT_TRUE(waitUntil([&] { return !wait(recents.getRecent()).isEmpty(); }));
    EXPECT_EQ(wait(recents.getRecent()).first(), tile->item().resourceId);

    // A missing blob shows the broken glyph, and can still be picked.
    QDir(library.libraryFolder() + "/blobs").removeRecursively();
    // Drops the bytes held in memory. Otherwise the rebuilt tiles could still show their pictures
    // although the blob folder has been deleted.
    library.dispose();
    build();
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 2 && section->thumbnails()[0]->missing(); }));
    EXPECT_EQ(section->thumbnails()[0]->content(), MaterialLibraryThumbnail::Content::broken);
    click(section->thumbnails()[0]);
    EXPECT_EQ(picked.size(), 2);
}

TEST_F(MaterialLibrarySectionTest, WhileMigratingOnlyTheNoteShows) {
    addDirectly(1);
    library.setMigrating(true);
    delete section;
    // Created after the flag is set, so that the migration note is the first thing this section
    // shows.
    section = new MaterialLibrarySectionWidget(inputs(), services(), &window);
    window.layout()->addWidget(section);
    ASSERT_TRUE(find("materialLibraryMigrating"));
    EXPECT_FALSE(find("materialLibraryAddButton"));
    EXPECT_FALSE(find("materialLibraryAddTile"));
    EXPECT_FALSE(find("materialLibraryGrid"));
    // The same section has to switch from the note to the grid by itself; it is not rebuilt.
    library.setMigrating(false);
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 1; }));
    EXPECT_FALSE(find("materialLibraryMigrating"));
}

TEST_F(MaterialLibrarySectionTest, ANewerErrorReplacesTheOlderAndGetsItsOwnFourSeconds) {
    build();
    section->showError("first");
    // The first text would end at 4.0 s. The second is set at 2.5 s and is checked at 5.0 s, when
    // a timer left over from the first would already have cleared it. Its own end is due at about
    // 6.5 s, within the 3 s wait that starts at 5.0 s.
    QTest::qWait(2500);
    section->showError("second");
    EXPECT_EQ(errorShown(), "second");
    // Past the first text's four seconds the second still shows.
    QTest::qWait(2500);
    EXPECT_EQ(errorShown(), "second");
    ASSERT_TRUE(waitUntil([&] { return errorShown().isEmpty(); }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(section->errorText().has_value());
}

TEST_F(MaterialLibrarySectionTest, AiGenerateOnlyWithAProviderAndNotTwiceWithinTwoSeconds) {
    AiService service;
    ai = &service;
    build();
    EXPECT_FALSE(find("materialLibraryAiButton"));
    addDirectly(1);
    ASSERT_TRUE(waitUntil([&] { return section->thumbnails().size() == 1; }));
    EXPECT_FALSE(find("aiGenerateTile"));

    // Configured: the generate tile comes last in the grid.
    useScriptedProvider(service);
    ASSERT_TRUE(waitUntil([&] { return find("aiGenerateTile") != nullptr; }));
    int opened = 0;
    // Set anew by each opening. It refers to a flag inside the running coroutine, so it may be
    // called just while that dialog is open.
    std::function<void()> closeDialog;
    // Takes the place of the real dialog: a coroutine that stays suspended until closeDialog sets
    // its flag, which holds the section in its generating state for as long as the test needs. It
    // checks the flag every 20 ms, so 500 rounds make the ten-second limit.
    openAiDialog = [&](QWidget *, QString paper) -> QCoro::Task<std::optional<ImageStickerResult>> {
        ++opened;
        EXPECT_EQ(paper, "#FFFDF7");
        bool done = false;
        closeDialog = [&] { done = true; };
        // The test closes it; ten seconds at the most.
        for (int waited = 0; !done && waited < 500; ++waited)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // No result, as when the user closes the dialog without taking an image.
        co_return std::nullopt;
    };
    // Built again because openAiDialog was assigned after the first section had been made.
    build();
    auto *tile = find<AiGenerateTile>("aiGenerateTile");
    ASSERT_TRUE(tile);
    click(tile);
    // Checked without waiting: the coroutine runs during the click up to its first suspension, and
    // the counter is raised before that.
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(section->isGenerating());
    EXPECT_TRUE(tile->busy());
    EXPECT_EQ(tile->cursor().shape(), Qt::WaitCursor);
    click(tile); // busy: ignored
    EXPECT_EQ(opened, 1);
    closeDialog();
    // The close is noticed at the next 20 ms check and the section resumes after it. The pause
    // counts from there, so the next click falls well inside it.
    ASSERT_TRUE(waitUntil([&] { return !section->isGenerating(); }));
    EXPECT_FALSE(tile->busy());
    click(tile); // within two seconds of the close
    EXPECT_EQ(opened, 1);
    // 100 ms more than the two-second pause, so that the following click is accepted.
    QTest::qWait(2100);
    click(tile);
    EXPECT_EQ(opened, 2);
    closeDialog();
    ASSERT_TRUE(waitUntil([&] { return !section->isGenerating(); }));
    // The section holds a pointer to the local AiService and has to go before it.
    delete section;
    section = nullptr;
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

TEST_F(MaterialLibrarySectionTest, TheProviderGivesTheLibraryTabAndTheStripOnlyWithAi) {
    AiService service;
    DecorationSuggester suggester;
    MaterialLibraryPanelServices s;
    s.library = &library;
    s.settings = settingsService.get();
    s.recents = &recents;
    s.ai = &service;
    s.suggester = &suggester;
    const std::unique_ptr<StickerPanelSections> sections = makeMaterialLibraryPanelSections(s);
    QWidget *tab = sections->createLibrarySection(inputs(), &window);
    auto *libraryTab = qobject_cast<MaterialLibrarySectionWidget *>(tab);
    ASSERT_TRUE(libraryTab);
    EXPECT_EQ(tab->parentWidget(), &window);
    // Its reads end before the services of this test go.
    ASSERT_TRUE(waitUntil([&] { return libraryTab->loadedItems() && libraryTab->backupHintDismissed(); }));

    AiSuggestionInputs strip;
    strip.paperColorHex = QStringLiteral("#FFFFFF");
    strip.noteTitle = QStringLiteral("Title");
    strip.noteContent = QStringLiteral("Text");
    strip.noteKind = QStringLiteral("note");
    // The same call is made three times with one condition changed each time: no provider gives
    // null, a provider gives the strip, and a provider without a note kind gives null again.
    EXPECT_EQ(sections->createAiSuggestions(strip, &window), nullptr); // no provider yet
    useScriptedProvider(service);
    QWidget *made = sections->createAiSuggestions(strip, &window);
    EXPECT_TRUE(qobject_cast<AiSuggestionSection *>(made));
    strip.noteKind.reset();
    EXPECT_EQ(sections->createAiSuggestions(strip, &window), nullptr);
    // Both widgets are children of the window, which outlives this body, so they are deleted while
    // the local service and suggester still exist.
    delete made;
    delete tab;
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

TEST_F(MaterialLibrarySectionTest, ATileGivenAnotherImageLoadsItAndTheSameKeepsItsPicture) {
    addDirectly(2);
    const QList<MaterialLibraryItem> items = wait(library.listItems());
    // On the stack although it has a parent: it is destroyed at the end of the test, before the
    // window, and a QObject then removes itself from its parent, so it is not deleted twice.
    MaterialLibraryThumbnail tile(library, items[0], QColor(0, 0, 0), {}, {}, &window);
    tile.show();
    ASSERT_TRUE(waitUntil([&] { return tile.content() == MaterialLibraryThumbnail::Content::image; }));
    // The same id keeps the loaded picture; another id drops it and loads the new one.
    int loads = 0;
    // Connected after the first picture has loaded, so the counter starts with the changes made
    // below.
    QObject::connect(&tile, &MaterialLibraryThumbnail::loaded, [&] { ++loads; });
    // Same id under another name. The picture must stay without a new load, which shows that the
    // id decides and not the whole item.
    MaterialLibraryItem renamed = items[0];
    renamed.displayName = QStringLiteral("renamed");
    tile.setItem(renamed);
    EXPECT_EQ(tile.content(), MaterialLibraryThumbnail::Content::image);
    EXPECT_EQ(loads, 0);
    library.dispose(); // no cached bytes: read from the blob
    tile.setItem(items[1]);
    ASSERT_TRUE(waitUntil([&] { return loads == 1 && tile.content() == MaterialLibraryThumbnail::Content::image; }));
    EXPECT_EQ(tile.item().resourceId, items[1].resourceId);
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

TEST_F(MaterialLibrarySectionTest, APasteDoesNotStartWhileAnAddRunsButAnAddDoesWhileAPasteRuns) {
    build();
    auto *image = new QMimeData;
    image->setData(QStringLiteral("image/png"), smallPng(qRgba(40, 40, 200, 255)));
    QGuiApplication::clipboard()->setMimeData(image);
    // Large on purpose, so that the add is still running when the paste button is clicked.
    nextFile = writeFile("large.jpg", encodeImage(gradientImage(4000, 3000), "JPEG", 90));
    click(find("materialLibraryAddButton"));
    ASSERT_TRUE(section->isAdding()); // the file is read and shrunk off the interface thread
    EXPECT_TRUE(find<LibraryPillButton>("materialLibraryAddButton")->busy());
    click(find("materialLibraryPasteButton"));
    EXPECT_FALSE(section->isPasting());
    ASSERT_TRUE(waitUntil([&] { return !section->isAdding(); }));
    // One item, not two: the paste was dropped and not queued until the add ended.
    EXPECT_EQ(itemCount(), 1);

    // The other way round: the add starts while the paste runs.
    const int before = chooserCalls;
    nextFile = writeFile("small.png", smallPng(qRgba(200, 40, 40, 255)));
    auto *big = new QMimeData;
    big->setData(QStringLiteral("image/jpeg"), encodeImage(gradientImage(3000, 2000), "JPEG", 90));
    QGuiApplication::clipboard()->setMimeData(big);
    click(find("materialLibraryPasteTile"));
    ASSERT_TRUE(section->isPasting());
    click(find("materialLibraryAddTile"));
    // The chooser opens during the click, so the count can be checked at once while the paste is
    // still under way.
    EXPECT_EQ(chooserCalls, before + 1);
    ASSERT_TRUE(waitUntil([&] { return !section->isPasting() && !section->isAdding(); }));
    // One from the first add, one pasted and one added beside it. The three pictures differ,
    // because identical ones would be kept once and spoil the count.
    EXPECT_EQ(itemCount(), 3);
}

TEST_F(MaterialLibrarySectionTest, AnEmptyLibraryOffersAiGenerateOnlyWithAProvider) {
    AiService service;
    ai = &service;
    build();
    EXPECT_FALSE(find("materialLibraryAiButton"));
    useScriptedProvider(service);
    // The button must appear in the section already on screen, so the empty view has to follow a
    // provider that is configured later.
    ASSERT_TRUE(waitUntil([&] { return find("materialLibraryAiButton") != nullptr; }));
    EXPECT_EQ(find<LibraryPillButton>("materialLibraryAiButton")->label(), "AI Generate");
    // As above, the section must not outlive the local service it refers to.
    delete section;
    section = nullptr;
}

} // namespace
} // namespace zd::test
