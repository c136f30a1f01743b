// Two devices of one user syncing a vault through a real Apache 2.4 with mod_dav (Basic
// authentication, ETags) on 127.0.0.1, each device the real application on the display with
// a home, a session bus and a keyring of its own. Device A types a note, pastes an image into
// it, tags it and sets sync up in the Vault Center's WebDAV quick set-up. Device B, new, joins
// from its first-run screen through the cloud sync wizard (connection test, the vault picked,
// its folder, the vault password): the note opens there with its text, its image and its tag.
// B adds a line and a tag to it, moves another note to the trash and writes a note with an
// image of its own; A, started again, shows all of it and keeps the trashed note's file in
// "daveruznotesBackups", then adds a line that B shows when it starts again. The sync password
// is in each device's keyring and in no file of either home (settings, storage logs, vaults),
// and the server's folder holds no note or tag text: "index.json" and "vault_meta.enc" are
// sealed boxes, the index opening with the vault key to a version 3 document.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"
#include "sync_devices.h"

#include "core/crypto/crypto.h"
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_status.h"
#include "core/tags/tag_service.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/apache_dav_server.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "utils/json_util.h"
#include "views/editor/rich_doc_editor.h"
#include "views/header/header_text_field.h"
#include "views/header/note_header_state.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/sync/cloud_sync_wizard.h"
#include "views/tags/tag_quick_popover.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace sync_two_devices_acceptance {

// Words that occur nowhere but in the notes and tags of the test, so a look at the server's
// bytes finds them only when something went up in clear.
const QString kNoteTitle = QStringLiteral("Quillmarsh harbour plan");
const QString kNoteBody = QStringLiteral("Periwinkle tide tables at dawn");
const QString kEditOnB = QStringLiteral("Saffron ledger checked twice");
const QString kEditOnA = QStringLiteral("Cobalt buoy moved north");
const QString kNoteTitleOnB = QStringLiteral("Gannet cliff survey");
const QString kNoteBodyOnB = QStringLiteral("Kittiwake nests along the ridge");
const QString kTagOnA = QStringLiteral("lanternfish");
const QString kTagOnB = QStringLiteral("cormorant");
const QString kDoomedTitle = QStringLiteral("Obsolete zinnia draft");
const QString kDoomedBody = QStringLiteral("marigold seed order");

// A text as the reader sees it: the zero-width space the live editor keeps in a paragraph it
// made below an image is no character of the stored text.
QString visibleText(QString text) { return text.remove(QChar(0x200B)); }

QString sha256(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// ---------------------------------------------------------------- inside the application

HomePageState &pageState(AppSession &s) { return s.page()->state(); }

QString stateWord(sync::SyncState state) {
    switch (state) {
    case sync::SyncState::notConfigured: return QStringLiteral("notConfigured");
    case sync::SyncState::disconnected: return QStringLiteral("disconnected");
    case sync::SyncState::connecting: return QStringLiteral("connecting");
    case sync::SyncState::syncing: return QStringLiteral("syncing");
    case sync::SyncState::synced: return QStringLiteral("synced");
    case sync::SyncState::conflict: return QStringLiteral("conflict");
    case sync::SyncState::error: return QStringLiteral("error");
    case sync::SyncState::offline: return QStringLiteral("offline");
    case sync::SyncState::hubOffline: return QStringLiteral("hubOffline");
    case sync::SyncState::hubOffNetwork: return QStringLiteral("hubOffNetwork");
    }
    return QStringLiteral("?");
}

QString describeSync(AppSession &s) {
    const sync::SyncStatus status = pageState(s).vaultSync().syncStatus().status();
    return stateWord(status.state) + (status.errorText.isEmpty() ? QString() : QStringLiteral(": ") + status.errorText);
}

// Waits until a round that ended after `since` left the vault synced.
bool waitForSyncedAfter(AppSession &s, const QDateTime &since, const QString &what, std::chrono::milliseconds timeout = 60s) {
    const bool done = test::waitUntil(
        [&] {
            const sync::SyncStatus status = pageState(s).vaultSync().syncStatus().status();
            return status.state == sync::SyncState::synced && status.lastSyncAt && *status.lastSyncAt >= since;
        },
        timeout);
    return done || s.fail(what + QStringLiteral(": no finished sync round (the status is ") + describeSync(s) + QLatin1Char(')'));
}

// Waits until no round runs for a while, so that the next one starts after every change.
void waitForQuietSync(AppSession &s) {
    QElapsedTimer quiet;
    quiet.start();
    (void)test::waitUntil(
        [&] {
            if (pageState(s).vaultSync().syncStatus().status().state == sync::SyncState::syncing)
                quiet.restart();
            return quiet.elapsed() > 2500;
        },
        30s);
}

// A visible label anywhere whose text holds `text` (a toast, a result line).
QString shownLabelHolding(const QString &text) {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QLabel *l : top->findChildren<QLabel *>())
            if (l->isVisible() && l->text().contains(text))
                return l->text();
    }
    return QString();
}

bool fillField(AppSession &s, QLineEdit *field, const QString &what, const QString &text) {
    if (!field || !s.click(field, what) || !test::waitUntil([&] { return field->hasFocus(); }, 5s))
        return s.fail(what + QStringLiteral(" did not take the keyboard"));
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    s.type(text);
    return true;
}

void clickPoint(QWidget &top, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(top.windowHandle(), button, Qt::NoModifier, at);
    QApplication::processEvents();
}

// A right click on the note's row in the library, then the note menu's entry `entryName`.
bool chooseNoteMenuEntry(AppSession &s, QWidget &window, const QString &file, const QString &entryName) {
    LibraryListBody *list = static_cast<HomePage *>(s.page())->libraryList();
    int row = -1;
    (void)test::waitUntil(
        [&] {
            row = -1;
            for (int i = 0; list && i < list->titles().size(); ++i)
                if (list->titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        20s);
    if (row < 0)
        return s.fail(QStringLiteral("the library does not list ") + file);
    if (!s.giveKeyboardTo(window))
        return s.fail(QStringLiteral("the main window could not be given the keyboard"));
    clickPoint(window, list->titlesView()->viewport()->mapTo(&window, list->rowRect(row).center()), Qt::RightButton);
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(entryName);
            return entry && entry->isVisible();
        },
        5s);
    if (!entry)
        return s.fail(QStringLiteral("the note menu shows no ") + entryName);
    AppSession::pause(300);
    clickPoint(*entry->window(), entry->mapTo(entry->window(), entry->rect().center()), Qt::LeftButton);
    return true;
}

QString storedTagsOf(const QString &noteId) {
    try {
        const IndexRecord record = QCoro::waitFor(EncryptedRepo::to().index().getRecord(noteId));
        QStringList tags = record.tags;
        tags.sort();
        return tags.join(QLatin1Char(','));
    } catch (const std::exception &e) {
        return QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
    }
}

// The note's tags popover from its note menu: `tag` typed and taken, then Done.
bool addTagThroughPopover(AppSession &s, QWidget &window, const QString &file, const QString &noteId, const QString &tag) {
    if (!test::waitUntil([] { return TagService::instance().isLoaded(); }, 20s))
        return s.fail(QStringLiteral("the vault's tags did not load"));
    if (!chooseNoteMenuEntry(s, window, file, QStringLiteral("noteMenuTags")))
        return false;
    TagQuickPopover *popover = nullptr;
    if (!test::waitUntil(
            [&] {
                popover = TagQuickPopover::current();
                return popover && popover->isVisible() && popover->searchField()->hasFocus();
            },
            5s))
        return s.fail(QStringLiteral("the tag quick popover did not open with the keyboard in its field"));
    s.type(tag);
    s.key(Qt::Key_Return);
    if (!s.click(popover->confirmButton(), QStringLiteral("the popover's Done button")))
        return false;
    return test::waitUntil([&] { return storedTagsOf(noteId).split(QLatin1Char(',')).contains(tag); }, 10s) ||
           s.fail(QStringLiteral("the note's stored tags are ") + storedTagsOf(noteId));
}

// The Vault Center opened from the activity bar, at its sync section.
bool openCenterAtSync(AppSession &s) {
    auto *center = s.waitForShown<QToolButton>(QStringLiteral("activity_vault_center"), 10s);
    if (!center || !s.click(center, QStringLiteral("the Vault Center button")))
        return false;
    auto *sync = s.waitForShown<QWidget>(QStringLiteral("mcNavItem_sync"), 10s);
    return sync && s.click(sync, QStringLiteral("the Sync section"));
}

bool closeCenter(AppSession &s) {
    auto *close = s.waitForShown<QToolButton>(QStringLiteral("mcClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the Vault Center's close button")))
        return false;
    return test::waitUntil([] { return findShown(QStringLiteral("maintenanceCenter"), "QWidget") == nullptr; }, 10s) ||
           s.fail(QStringLiteral("the Vault Center did not close"));
}

// "Sync Now" in the Vault Center once no round runs, and the round it starts awaited.
bool syncNowFromCenter(AppSession &s, const QString &tag) {
    waitForQuietSync(s);
    if (!openCenterAtSync(s))
        return false;
    auto *now = s.waitForShown<QPushButton>(QStringLiteral("syncNowButton"), 10s);
    if (!now)
        return false;
    const QDateTime clicked = QDateTime::currentDateTimeUtc();
    if (!s.click(now, QStringLiteral("Sync Now")) || !waitForSyncedAfter(s, clicked, QStringLiteral("Sync Now")))
        return false;
    AppSession::pause(300);
    auto *status = s.waitForShown<QLabel>(QStringLiteral("syncStatusText"), 5s);
    AppSession::report(tag, status ? status->text() : QString());
    s.screenshotScreen(tag.toLower());
    return closeCenter(s);
}

// What the store holds of the note's attachments: "<name>:<sha-256>" each.
// Whether the open note shows an image block.
QString showsImage(AppSession &s) {
    return s.body()->exportMarkdown().contains(QStringLiteral("![")) ? QStringLiteral("yes") : QStringLiteral("no");
}

QString storedAttachments(const QString &noteId) {
    try {
        QStringList names = QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(noteId));
        names.sort();
        QStringList out;
        for (const QString &name : names)
            out << name + QLatin1Char(':') + sha256(QCoro::waitFor(EncryptedRepo::to().notes().readAttachment(noteId, name)));
        return out.join(QLatin1Char(','));
    } catch (const std::exception &e) {
        return QStringLiteral("<unreadable: ") + QString::fromUtf8(e.what()) + QLatin1Char('>');
    }
}

bool settleSaves(AppSession &s, const QString &noteId) {
    return test::waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(noteId); }, 15s) ||
           s.fail(QStringLiteral("the note still waits for its save"));
}

std::shared_ptr<NoteEntry> listedNote(AppSession &s, const QString &noteId) {
    for (const auto &n : pageState(s).notes())
        if (n->id() == noteId)
            return n;
    return nullptr;
}

QString listedFile(AppSession &s, const QString &noteId) {
    const std::shared_ptr<NoteEntry> n = listedNote(s, noteId);
    return n ? n->file() : QString();
}

// Device A: a note typed, an image pasted into it, a tag given, then sync set up in the Vault
// Center's WebDAV quick set-up.
// New Note, a title typed in its header, a line of text, and the image of `imagePath` pasted
// from the clipboard below it; reports "<tag>_ID", "<tag>_SHOWN", "<tag>_ATTACHMENTS" and
// "<tag>_TITLE". The new note, or null (with a FAIL line).
std::shared_ptr<NoteEntry> typeNoteWithImage(AppSession &s, const QString &titleText, const QString &bodyText,
                                             const QString &imagePath, const QString &tag) {
    HomePageState &state = pageState(s);
    auto *newNote = s.waitForShown<QToolButton>(QStringLiteral("newNoteButton"), 10s);
    const std::shared_ptr<NoteEntry> before = state.currentNote();
    if (!newNote || !s.click(newNote, QStringLiteral("New Note")))
        return nullptr;
    if (!test::waitUntil(
            [&] {
                const std::shared_ptr<NoteEntry> current = state.currentNote();
                EditorPane *pane = s.page()->editorPane();
                return current && current != before && pane && pane->entry() == current && pane->loaded() && s.body() &&
                       s.body()->isVisible();
            },
            20s)) {
        s.fail(QStringLiteral("New Note opened no new note"));
        return nullptr;
    }
    const std::shared_ptr<NoteEntry> note = state.currentNote();
    QWidget *input = s.body()->inputWidget();
    // The title in the note's header; Return moves on into the body.
    auto *header = s.body()->editor()->findChild<NoteHeaderComponentState *>();
    HeaderTextField *title = header ? header->titleField() : nullptr;
    if (!title || !s.click(title, QStringLiteral("the note's title")) || !test::waitUntil([&] { return title->hasFocus(); }, 5s)) {
        s.fail(QStringLiteral("the note's title did not take the keyboard"));
        return nullptr;
    }
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(titleText);
    s.key(Qt::Key_Return);
    if (!test::waitUntil([&] { return input->hasFocus(); }, 5s)) {
        s.fail(QStringLiteral("Return in the title did not move into the body"));
        return nullptr;
    }
    s.type(bodyText);
    s.key(Qt::Key_Return);

    // An image from the clipboard, pasted as the user does.
    QFile image(imagePath);
    if (!image.open(QIODevice::ReadOnly)) {
        s.fail(QStringLiteral("the test's image is not readable"));
        return nullptr;
    }
    auto *mime = new QMimeData();
    mime->setData(QStringLiteral("image/png"), image.readAll());
    QGuiApplication::clipboard()->setMimeData(mime);
    s.key(Qt::Key_V, Qt::ControlModifier);
    QString attachments;
    if (!test::waitUntil([&] { return !(attachments = storedAttachments(note->id())).isEmpty() && !attachments.startsWith(u'<'); }, 15s)) {
        s.fail(QStringLiteral("the pasted image was not stored: ") + attachments);
        return nullptr;
    }
    if (!settleSaves(s, note->id()))
        return nullptr;
    (void)test::waitUntil([&] { return note->title() == titleText; }, 10s);
    AppSession::report(tag + QStringLiteral("_ID"), note->id());
    AppSession::report(tag + QStringLiteral("_SHOWN"), s.shownText());
    AppSession::report(tag + QStringLiteral("_ATTACHMENTS"), attachments);
    AppSession::report(tag + QStringLiteral("_TITLE"), note->title());
    return note;
}

// Text typed at the end of the open note (in a paragraph of its own with `newParagraph`),
// stored.
bool typeAtEnd(AppSession &s, const QString &noteId, const QString &line, bool newParagraph) {
    // A click into the free space below the note's blocks (not on its image, which a click
    // would select), then the end of the text.
    QWidget *input = s.body()->inputWidget();
    QWidget *top = input->window();
    if (!s.giveKeyboardTo(*top))
        return s.fail(QStringLiteral("the window could not be given the keyboard"));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, input->mapTo(top, QPoint(input->width() / 2, input->height() - 30)));
    if (!test::waitUntil([&] { return input->hasFocus(); }, 5s))
        return s.fail(QStringLiteral("the note's text did not take the keyboard"));
    const QString shown = s.shownText();
    s.key(Qt::Key_End, Qt::ControlModifier);
    if (newParagraph)
        s.key(Qt::Key_Return);
    s.type(line);
    if (s.shownText() == shown)
        return s.fail(QStringLiteral("the typed line did not show"));
    return settleSaves(s, noteId);
}

// Device A: a note typed, an image pasted into it, a tag given, then sync set up in the Vault
// Center's WebDAV quick set-up.
void deviceASetUpPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    HomePageState &state = pageState(s);
    const std::shared_ptr<NoteEntry> note =
        typeNoteWithImage(s, kNoteTitle, kNoteBody, phaseArg(args, QStringLiteral("image")), QStringLiteral("NOTE"));
    if (!note)
        return;
    s.screenshot(QStringLiteral("a1-note-typed"));

    if (!addTagThroughPopover(s, window, note->file(), note->id(), kTagOnA))
        return;
    AppSession::report(QStringLiteral("TAGS"), storedTagsOf(note->id()));

    // The Vault Center: no sync yet, so its sync section is the WebDAV quick set-up.
    if (!openCenterAtSync(s) || !s.waitForShown<QWidget>(QStringLiteral("webdavQuickSetup"), 10s))
        return;
    auto *url = s.waitForShown<QLineEdit>(QStringLiteral("webdavUrlField"), 5s);
    // Typed with its scheme, the address picks the plain one in the scheme box.
    if (!fillField(s, url, QStringLiteral("the URL field"), phaseArg(args, QStringLiteral("url"))) ||
        !fillField(s, s.waitForShown<QLineEdit>(QStringLiteral("webdavUserField"), 5s), QStringLiteral("the user field"),
                   phaseArg(args, QStringLiteral("user"))) ||
        !fillField(s, s.waitForShown<QLineEdit>(QStringLiteral("webdavPasswordField"), 5s), QStringLiteral("the password field"),
                   phaseArg(args, QStringLiteral("password"))))
        return;
    auto *scheme = s.waitForShown<QLabel>(QStringLiteral("urlInputFieldScheme"), 5s);
    AppSession::report(QStringLiteral("SCHEME"), scheme ? scheme->text() : QString());
    AppSession::report(QStringLiteral("URL_REST"), url->text());
    s.screenshotScreen(QStringLiteral("a2-quick-setup"));
    auto *connect = s.waitForShown<QPushButton>(QStringLiteral("webdavTestAndConnect"), 5s);
    const QDateTime pressed = QDateTime::currentDateTimeUtc();
    QStringList toasts;
    QObject::connect(&state, &HomePageState::toastShown, &window, [&toasts](const QString &text) { toasts << text; });
    if (!connect || !s.click(connect, QStringLiteral("Test & Connect")))
        return;
    (void)test::waitUntil([&] { return !toasts.isEmpty(); }, 30s);
    AppSession::report(QStringLiteral("TOASTS"), toasts.join(QStringLiteral(" | ")));
    if (!test::waitUntil([] { return findShown(QStringLiteral("maintenanceCenter"), "QWidget") == nullptr; }, 30s))
        return (void)s.fail(QStringLiteral("the Vault Center stayed open after Test & Connect"));
    if (!waitForSyncedAfter(s, pressed, QStringLiteral("the first round")))
        return;
    AppSession::report(QStringLiteral("SYNC_AFTER_SETUP"), describeSync(s));

    // The Vault Center now shows the bound account and its state.
    if (!openCenterAtSync(s))
        return;
    auto *status = s.waitForShown<QLabel>(QStringLiteral("syncStatusText"), 10s);
    AppSession::report(QStringLiteral("CENTER_STATUS"), status ? status->text() : QString());
    AppSession::report(QStringLiteral("CENTER_ACCOUNT"), shownLabelHolding(QStringLiteral("WebDAV · ")));
    s.screenshotScreen(QStringLiteral("a3-synced"));
    if (!closeCenter(s))
        return;
    closeMainWindow(s, window);
}

// Device B, new: the first-run screen's other ways to start, "Sync from Cloud", the wizard, the
// vault password; then what came across, an edit, a tag and a note moved to the trash.
// The first-run screen's other ways to start, "Sync from Cloud", the wizard and the vault
// password, up to the joined vault open; false (with a FAIL line) when it did not get there.
bool joinFromFirstRun(AppSession &s, const QStringList &args) {
    if (!s.waitForShown(QStringLiteral("first_run_create_vault"), 30s))
        return false;
    auto *other = s.waitForShown<QAbstractButton>(QStringLiteral("first_run_other"), 10s);
    if (!other || !s.click(other, QStringLiteral("Open or sync a vault")))
        return false;
    QWidget *cloud = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                cloud = panel->findChild<QWidget *>(QStringLiteral("first_run_sync_cloud"));
            return cloud && cloud->isVisible();
        },
        5s);
    if (!cloud)
        return s.fail(QStringLiteral("the other ways to start offer no Sync from Cloud"));
    AppSession::pause(300);
    clickPoint(*cloud->window(), cloud->mapTo(cloud->window(), cloud->rect().center()), Qt::LeftButton);

    // Step 1 of 3: the server and its credentials, tested.
    auto *wizard = s.waitForShown<CloudSyncWizardDialog>(QStringLiteral("cloudSyncWizard"), 10s);
    if (!wizard)
        return false;
    CloudSyncWizardDialogState &wizardState = wizard->state();
    if (!fillField(s, s.waitForShown<QLineEdit>(QStringLiteral("wizardUrl"), 5s), QStringLiteral("the wizard's URL field"),
                   phaseArg(args, QStringLiteral("url"))) ||
        !fillField(s, s.waitForShown<QLineEdit>(QStringLiteral("wizardUser"), 5s), QStringLiteral("the wizard's user field"),
                   phaseArg(args, QStringLiteral("user"))) ||
        !fillField(s, s.waitForShown<QLineEdit>(QStringLiteral("wizardPassword"), 5s),
                   QStringLiteral("the wizard's password field"), phaseArg(args, QStringLiteral("password"))))
        return false;
    auto *counter = s.waitForShown<QLabel>(QStringLiteral("wizardStepCounter"), 5s);
    AppSession::report(QStringLiteral("WIZARD_STEP_FIRST"), counter ? counter->text() : QString());
    auto *forward = s.waitForShown<QPushButton>(QStringLiteral("wizardForward"), 5s);
    AppSession::report(QStringLiteral("WIZARD_TEST_BUTTON"), forward ? forward->text() : QString());
    s.screenshotScreen(QStringLiteral("b1-wizard-credentials"));
    if (!forward || !s.click(forward, QStringLiteral("Test Connection")))
        return false;
    if (!test::waitUntil([&] { return wizardState.step == 1 || wizardState.credentialError.has_value(); }, 30s) ||
        wizardState.step != 1)
        return s.fail(QStringLiteral("the connection test did not lead to the vaults: ") +
                            wizardState.credentialError.value_or(QStringLiteral("<no message>")));

    // Step 2 of 3: the vault, picked from those the server holds.
    QWidget *tile = nullptr;
    (void)test::waitUntil(
        [&] {
            for (QWidget *w : wizard->findChildren<QWidget *>())
                if (w->objectName().startsWith(QStringLiteral("wizardVault_")) && w->isVisible())
                    tile = w;
            return tile != nullptr;
        },
        10s);
    if (!tile)
        return s.fail(QStringLiteral("the wizard lists no vault"));
    auto *name = tile->findChild<QLabel *>(QStringLiteral("wizardVaultName"));
    auto *info = tile->findChild<QLabel *>(QStringLiteral("wizardVaultInfo"));
    AppSession::report(QStringLiteral("WIZARD_STEP_VAULTS"), counter->text());
    AppSession::report(QStringLiteral("WIZARD_VAULT"), (name ? name->text() : QString()) + QStringLiteral(" | ") + (info ? info->text() : QString()));
    AppSession::report(QStringLiteral("WIZARD_VAULT_ID"), tile->objectName().mid(12));
    if (!s.click(tile, QStringLiteral("the vault's tile")) ||
        !test::waitUntil([&] { return wizardState.selectedVault.has_value() && forward->isEnabled(); }, 5s))
        return s.fail(QStringLiteral("the tile did not select the vault"));
    s.screenshotScreen(QStringLiteral("b2-wizard-vault"));
    AppSession::report(QStringLiteral("WIZARD_NEXT_BUTTON"), forward->text());
    if (!s.click(forward, QStringLiteral("Next")) || !test::waitUntil([&] { return wizardState.step == 2; }, 5s))
        return s.fail(QStringLiteral("Next did not lead to the folder"));

    // Step 3 of 3: the folder of the copy, as proposed.
    auto *path = s.waitForShown<QLineEdit>(QStringLiteral("wizardPath"), 5s);
    AppSession::report(QStringLiteral("WIZARD_STEP_FOLDER"), counter->text());
    AppSession::report(QStringLiteral("WIZARD_PATH"), path ? path->text() : QString());
    AppSession::report(QStringLiteral("WIZARD_START_BUTTON"), forward->text());
    s.screenshotScreen(QStringLiteral("b3-wizard-folder"));
    if (!s.click(forward, QStringLiteral("Start Sync")))
        return false;

    // The vault password, checked against the vault's sealed metadata on the server.
    auto *dialog = s.waitForShown<QWidget>(QStringLiteral("masterPasswordDialog"), 30s);
    if (!dialog)
        return false;
    auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    if (!fillField(s, password, QStringLiteral("the vault password field"), kVaultPassword))
        return false;
    s.screenshotScreen(QStringLiteral("b4-vault-password"));
    s.key(Qt::Key_Return);
    auto *start = s.waitForShown<QPushButton>(QStringLiteral("joinStartUsing"), 60s);
    if (!start)
        return false;
    auto *joined = s.waitForShown<QLabel>(QStringLiteral("joinDoneTitle"), 5s);
    AppSession::report(QStringLiteral("JOINED"), joined ? joined->text() : QString());
    s.screenshotScreen(QStringLiteral("b5-joined"));
    if (!s.click(start, QStringLiteral("Start Using")))
        return false;
    if (!test::waitUntil([] { return findShown(QStringLiteral("joinProgressPanel"), "QWidget") == nullptr; }, 10s))
        return s.fail(QStringLiteral("Start Using did not close the join panel"));
    HomePageState &state = pageState(s);
    if (!test::waitUntil([&] { return !state.bootstrapping() && s.page()->body() == HomePage::Body::Vault && state.vaultFolder(); }, 30s))
        return s.fail(QStringLiteral("the joined vault is not open"));
    AppSession::report(QStringLiteral("VAULT"), state.vaultFolder().value_or(QString()));
    return true;
}

void deviceBJoinPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!joinFromFirstRun(s, args))
        return;

    // What device A wrote arrives with the first rounds.
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    const QString doomedId = phaseArg(args, QStringLiteral("doomed"));
    if (!test::waitUntil([&] { return listedNote(s, noteId) != nullptr; }, 60s))
        return (void)s.fail(QStringLiteral("the note of device A did not arrive (sync ") + describeSync(s) + QLatin1Char(')'));
    const QString file = listedFile(s, noteId);
    AppSession::report(QStringLiteral("ARRIVED_TITLE"), listedNote(s, noteId)->title());
    AppSession::report(QStringLiteral("DOOMED_ARRIVED"), listedNote(s, doomedId) ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!s.openListedNote(file))
        return;
    AppSession::report(QStringLiteral("ARRIVED_SHOWN"), s.shownText());
    AppSession::report(QStringLiteral("ARRIVED_ATTACHMENTS"), storedAttachments(noteId));
    AppSession::report(QStringLiteral("ARRIVED_TAGS"), storedTagsOf(noteId));
    AppSession::report(QStringLiteral("ARRIVED_IMAGE_SHOWN"), showsImage(s));
    s.screenshot(QStringLiteral("b6-arrived"));

    // An edit: a line at the end, in the empty paragraph below the image.
    if (!typeAtEnd(s, noteId, kEditOnB, false))
        return;
    AppSession::report(QStringLiteral("EDITED_SHOWN"), s.shownText());
    AppSession::report(QStringLiteral("EDITED_IMAGE_SHOWN"), showsImage(s));

    if (!addTagThroughPopover(s, window, file, noteId, kTagOnB))
        return;
    AppSession::report(QStringLiteral("TAGS_ON_B"), storedTagsOf(noteId));

    // The other note, moved to the trash.
    if (!chooseNoteMenuEntry(s, window, listedFile(s, doomedId), QStringLiteral("noteMenu_delete")))
        return;
    QMessageBox *box = nullptr;
    if (!test::waitUntil([&] { return (box = s.page()->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"))) && box->isVisible(); }, 5s))
        return (void)s.fail(QStringLiteral("no trash question"));
    if (!s.click(box->button(QMessageBox::Ok), QStringLiteral("the trash question's confirm button")))
        return;
    if (!test::waitUntil([&] { return listedNote(s, doomedId) == nullptr; }, 10s))
        return (void)s.fail(QStringLiteral("the trashed note is still listed"));

    // A note of B's own, with an image.
    if (!typeNoteWithImage(s, kNoteTitleOnB, kNoteBodyOnB, phaseArg(args, QStringLiteral("image")), QStringLiteral("B_NOTE")))
        return;

    if (!syncNowFromCenter(s, QStringLiteral("B_STATUS_AFTER_SYNC_NOW")))
        return;
    closeMainWindow(s, window);
}

// Device B, new: it joins and opens device A's note, then closes with that note open.
void deviceBOpensPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!joinFromFirstRun(s, args))
        return;
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    if (!test::waitUntil([&] { return listedNote(s, noteId) != nullptr; }, 60s))
        return (void)s.fail(QStringLiteral("the note of device A did not arrive (sync ") + describeSync(s) + QLatin1Char(')'));
    if (!s.openListedNote(listedFile(s, noteId)))
        return;
    AppSession::report(QStringLiteral("ARRIVED_SHOWN"), s.shownText());
    if (!syncNowFromCenter(s, QStringLiteral("B_STATUS_AFTER_SYNC_NOW")))
        return;
    closeMainWindow(s, window);
}

// Device A: a line added to the other note.
void deviceAEditsOtherPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const QString other = phaseArg(args, QStringLiteral("other"));
    if (!s.openListedNote(listedFile(s, other)) || !typeAtEnd(s, other, kEditOnA, true))
        return;
    if (!syncNowFromCenter(s, QStringLiteral("A_STATUS_AFTER_EDIT")))
        return;
    closeMainWindow(s, window);
}

// Device B again, its last note open: the launch round brings A's edit of the other note, and
// B turns to that note, reads it and syncs. B edits nothing.
void deviceBSwitchesPhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QDateTime launched = QDateTime::currentDateTimeUtc();
    if (!s.unlock())
        return;
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    const QString other = phaseArg(args, QStringLiteral("other"));
    const std::shared_ptr<NoteEntry> current = pageState(s).currentNote();
    AppSession::report(QStringLiteral("OPEN_AT_LAUNCH"), current ? current->id() : QString());
    if (!waitForSyncedAfter(s, launched, QStringLiteral("the launch round")))
        return;
    if (!s.openListedNote(listedFile(s, other)))
        return;
    (void)test::waitUntil([&] { return s.shownText().contains(kEditOnA); }, 20s);
    AppSession::report(QStringLiteral("OTHER_SHOWN"), s.shownText());
    AppSession::pause(1500);
    if (!syncNowFromCenter(s, QStringLiteral("B_STATUS_AFTER_SYNC_NOW")))
        return;
    AppSession::report(QStringLiteral("NOTE_LISTED"), listedNote(s, noteId) ? QStringLiteral("yes") : QStringLiteral("no"));
    closeMainWindow(s, window);
}

// Device A again: its rounds bring B's edit, B's tag and B's deletion.
void deviceAAgainPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    const QString doomed = phaseArg(args, QStringLiteral("doomed"));
    if (!syncNowFromCenter(s, QStringLiteral("A_STATUS_AFTER_SYNC_NOW")))
        return;
    (void)test::waitUntil([&] { return listedNote(s, doomed) == nullptr; }, 20s);
    AppSession::report(QStringLiteral("DOOMED_LISTED"), listedNote(s, doomed) ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!s.openListedNote(listedFile(s, noteId)))
        return;
    (void)test::waitUntil([&] { return s.shownText().contains(kEditOnB); }, 20s);
    AppSession::report(QStringLiteral("SHOWN"), s.shownText());
    AppSession::report(QStringLiteral("IMAGE_SHOWN"), showsImage(s));
    AppSession::report(QStringLiteral("TAGS"), storedTagsOf(noteId));
    AppSession::report(QStringLiteral("ATTACHMENTS"), storedAttachments(noteId));
    s.screenshot(QStringLiteral("a4-after-b"));

    // B's own note, with its image.
    const QString noteOfB = phaseArg(args, QStringLiteral("noteOfB"));
    if (!listedNote(s, noteOfB))
        return (void)s.fail(QStringLiteral("the note of device B did not arrive"));
    AppSession::report(QStringLiteral("B_NOTE_TITLE"), listedNote(s, noteOfB)->title());
    if (!s.openListedNote(listedFile(s, noteOfB)))
        return;
    AppSession::report(QStringLiteral("B_NOTE_SHOWN"), s.shownText());
    AppSession::report(QStringLiteral("B_NOTE_IMAGE_SHOWN"), showsImage(s));
    AppSession::report(QStringLiteral("B_NOTE_ATTACHMENTS"), storedAttachments(noteOfB));

    // An edit on A, for B.
    if (!s.openListedNote(listedFile(s, noteId)) || !typeAtEnd(s, noteId, kEditOnA, true))
        return;
    AppSession::report(QStringLiteral("EDITED_SHOWN"), s.shownText());
    AppSession::report(QStringLiteral("EDITED_IMAGE_SHOWN"), showsImage(s));
    if (!syncNowFromCenter(s, QStringLiteral("A_STATUS_AFTER_EDIT")))
        return;
    closeMainWindow(s, window);
}

// Device B again: A's edit arrives.
void deviceBAgainPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    const QString noteId = phaseArg(args, QStringLiteral("note"));
    if (!syncNowFromCenter(s, QStringLiteral("B_STATUS_AGAIN")) || !s.openListedNote(listedFile(s, noteId)))
        return;
    (void)test::waitUntil([&] { return s.shownText().contains(kEditOnA); }, 20s);
    AppSession::report(QStringLiteral("SHOWN"), s.shownText());
    AppSession::report(QStringLiteral("IMAGE_SHOWN"), showsImage(s));
    s.screenshot(QStringLiteral("b7-after-a"));
    closeMainWindow(s, window);
}

const bool kSyncTwoDevicesPhases = registerPhase(QStringLiteral("sync-device-a-setup"), deviceASetUpPhase) &&
                                   registerPhase(QStringLiteral("sync-device-b-join"), deviceBJoinPhase) &&
                                   registerPhase(QStringLiteral("sync-device-a-again"), deviceAAgainPhase) &&
                                   registerPhase(QStringLiteral("sync-device-b-again"), deviceBAgainPhase) &&
                                   registerPhase(QStringLiteral("sync-device-b-opens"), deviceBOpensPhase) &&
                                   registerPhase(QStringLiteral("sync-device-a-edits-other"), deviceAEditsOtherPhase) &&
                                   registerPhase(QStringLiteral("sync-device-b-switches"), deviceBSwitchesPhase);

// ---------------------------------------------------------------- the test's side

bool makeDevice(Device &d, const QString &name, QString *why) {
    d.root = QDir::home().filePath(QStringLiteral("SyncTwoDevices/") + name);
    QDir(d.root).removeRecursively();
    d.home = d.root + QStringLiteral("/home");
    const QString runtime = d.root + QStringLiteral("/runtime");
    for (const QString &folder : {d.home, d.home + QStringLiteral("/.config"), d.dataDir(), d.home + QStringLiteral("/.cache"),
                                  runtime, d.root + QStringLiteral("/tmp")})
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            *why = QStringLiteral("cannot make ") + folder;
            return false;
        }
    d.bus = std::make_unique<PrivateSessionBus>();
    if (!d.bus->start(why) || !d.bus->startKeyring(why))
        return false;
    d.environment = d.bus->environment();
    d.environment.insert(QStringLiteral("HOME"), d.home);
    d.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), d.home + QStringLiteral("/.config"));
    d.environment.insert(QStringLiteral("XDG_DATA_HOME"), d.dataDir());
    d.environment.insert(QStringLiteral("XDG_CACHE_HOME"), d.home + QStringLiteral("/.cache"));
    d.environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    d.environment.insert(QStringLiteral("TMPDIR"), d.root + QStringLiteral("/tmp"));
    return true;
}

// The device's settings: the storage log on (so that a secret written there would be found),
// and the vault to open at launch when there is one.
bool writeDeviceSettings(const Device &d, const QString &vault) {
    QDir().mkpath(QFileInfo(d.settingsPath()).path());
    QFile f(d.settingsPath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    Json settings = Json::object();
    if (!vault.isEmpty())
        settings["vault_registry"] = {{"recents", {toStd(vault)}}, {"lastUsed", toStd(vault)}};
    settings["app"] = {{"storageLogEnabled", true}, {"autoBackupEnabled", false}, {"backupOnEveryOpen", false}};
    const QByteArray text = dumpJson(settings);
    return f.write(text) == text.size();
}

QString keyringSecretOf(const Device &d, const QString &account) {
    QProcess lookup;
    lookup.setProcessEnvironment(d.bus->environment());
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("user"), account});
    if (!lookup.waitForFinished(10000))
        return QStringLiteral("<secret-tool timed out>");
    const QByteArray found = lookup.readAllStandardOutput() + lookup.readAllStandardError();
    for (const QByteArray &line : found.split('\n'))
        if (line.startsWith("secret = "))
            return QString::fromUtf8(line.mid(9)).trimmed();
    return QString();
}


QStringList filesBelow(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A cipher box: a JSON object of exactly "nonce", "mac" and "ct".
bool isCipherBox(const QByteArray &bytes) {
    const std::optional<Json> parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object() || parsed->size() != 3)
        return false;
    return parsed->contains("nonce") && parsed->contains("mac") && parsed->contains("ct");
}

QByteArray testImage(QColor ground, QColor patch) {
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(ground);
    QPainter p(&picture);
    p.fillRect(10, 10, 40, 30, patch);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

Json paragraphBlock(const QString &id, const QString &text) {
    return {{"id", toStd(id)}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}, {"attrs", Json::object()}};
}

TEST(SyncTwoDevicesInTheApp, AVaultSetUpOnOneDeviceIsJoinedOnAnotherAndChangesCrossBothWays) {
    ASSERT_TRUE(kSyncTwoDevicesPhases);
    const QString shots = freshScreenshotFolder();

    // The server drops to another user when the test runs as root, so its folder lies where
    // that user may pass: not below the test's private (owner-only) home.
    QTemporaryDir davParent(QStringLiteral("/tmp/zd-sync2-dav-XXXXXX"));
    ASSERT_TRUE(davParent.isValid());
    QFile::setPermissions(davParent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QByteArray privateTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(davParent.path()));
    auto server = std::make_unique<test::ApacheDavServer>();
    qputenv("TMPDIR", privateTmp);
    QString why;
    ASSERT_TRUE(server->start(&why)) << "cannot start Apache with mod_dav: " << why.toStdString();

    Device a;
    Device b;
    ASSERT_TRUE(makeDevice(a, QStringLiteral("deviceA"), &why)) << why.toStdString();
    ASSERT_TRUE(makeDevice(b, QStringLiteral("deviceB"), &why)) << why.toStdString();

    // Device A's vault, with a note that device B will delete.
    const QString vault = a.home + QStringLiteral("/Notes");
    QDir().mkpath(vault);
    openVaultService(vault);
    const StoredNote doomed = createStoredNote(kDoomedTitle, Json::array({"p1"}), Json{{"p1", paragraphBlock(QStringLiteral("p1"), kDoomedBody)}},
                                               Json::object());
    closeVaultService();
    ASSERT_TRUE(writeDeviceSettings(a, vault));
    ASSERT_TRUE(writeDeviceSettings(b, QString()));
    // An image for each device to paste.
    const QString imagePath = a.root + QStringLiteral("/tmp/picture.png");
    const QString imageOfBPath = b.root + QStringLiteral("/tmp/picture.png");
    const QByteArray png = testImage(QColor(30, 90, 160), QColor(240, 200, 40));
    const QByteArray pngOfB = testImage(QColor(200, 60, 40), QColor(20, 160, 90));
    for (const auto &[path, bytes] : {std::pair{imagePath, png}, std::pair{imageOfBPath, pngOfB}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    const QString url = server->davUrl();
    const QStringList credentials{QStringLiteral("url=") + url, QStringLiteral("user=") + server->user(),
                                  QStringLiteral("password=") + server->password()};
    PhaseRunOptions onA;
    onA.environment = a.environment;
    onA.keyDelayMs = 5;
    onA.timeout = 120s;
    PhaseRunOptions onB = onA;
    onB.environment = b.environment;

    // Device A: a note, its image and its tag, then sync set up.
    const PhaseRun setUp = runApplicationPhase(QStringLiteral("sync-device-a-setup"),
                                               QStringList(credentials) << QStringLiteral("image=") + imagePath, shots, onA);
    ASSERT_EQ(setUp.failures(), QString()) << setUp.all();
    ASSERT_EQ(setUp.exitCode, 0) << setUp.all();
    const QString noteId = setUp.value("NOTE_ID");
    ASSERT_FALSE(noteId.isEmpty()) << setUp.all();
    EXPECT_EQ(setUp.value("NOTE_TITLE"), kNoteTitle) << setUp.all();
    EXPECT_TRUE(setUp.value("NOTE_SHOWN").contains(kNoteBody)) << setUp.all();
    const QString attachmentsOnA = setUp.value("NOTE_ATTACHMENTS");
    ASSERT_FALSE(attachmentsOnA.isEmpty());
    EXPECT_TRUE(attachmentsOnA.endsWith(QLatin1Char(':') + sha256(png))) << "the pasted image is stored as it was: " << attachmentsOnA.toStdString();
    EXPECT_EQ(setUp.value("TAGS"), kTagOnA) << setUp.all();
    EXPECT_EQ(setUp.value("SCHEME"), QStringLiteral("http://")) << setUp.all();
    EXPECT_TRUE(setUp.value("TOASTS").split(QStringLiteral(" | ")).contains(QStringLiteral("Sync configured. Starting first sync…"))) << setUp.all();
    EXPECT_EQ(setUp.value("SYNC_AFTER_SETUP"), QStringLiteral("synced")) << setUp.all();
    EXPECT_EQ(setUp.value("CENTER_STATUS"), QStringLiteral("Synced")) << setUp.all();
    EXPECT_EQ(setUp.value("CENTER_ACCOUNT"), QStringLiteral("WebDAV · ") + server->user()) << setUp.all();
    const QStringList afterA = filesBelow(server->davRoot());
    ASSERT_TRUE(afterA.filter(QStringLiteral("/notes/") + noteId).size() >= 1) << afterA.join(u'\n').toStdString();

    // Device B joins through the wizard and changes the vault.
    const PhaseRun join = runApplicationPhase(QStringLiteral("sync-device-b-join"),
                                              QStringList(credentials) << QStringLiteral("note=") + noteId
                                                                       << QStringLiteral("doomed=") + doomed.id
                                                                       << QStringLiteral("image=") + imageOfBPath,
                                              shots, onB);
    ASSERT_EQ(join.failures(), QString()) << join.all();
    ASSERT_EQ(join.exitCode, 0) << join.all();
    EXPECT_EQ(join.value("WIZARD_STEP_FIRST"), QStringLiteral("1 / 3")) << join.all();
    EXPECT_EQ(join.value("WIZARD_TEST_BUTTON"), QStringLiteral("Test Connection")) << join.all();
    EXPECT_EQ(join.value("WIZARD_STEP_VAULTS"), QStringLiteral("2 / 3")) << join.all();
    EXPECT_TRUE(join.value("WIZARD_VAULT").startsWith(QStringLiteral("My Notes | Encrypted"))) << join.all();
    EXPECT_EQ(join.value("WIZARD_NEXT_BUTTON"), QStringLiteral("Next")) << join.all();
    EXPECT_EQ(join.value("WIZARD_STEP_FOLDER"), QStringLiteral("3 / 3")) << join.all();
    EXPECT_TRUE(join.value("WIZARD_PATH").endsWith(QStringLiteral("/My Notes"))) << join.all();
    EXPECT_EQ(join.value("WIZARD_START_BUTTON"), QStringLiteral("Start Sync")) << join.all();
    EXPECT_EQ(join.value("JOINED"), QStringLiteral("Joined \"My Notes\"")) << join.all();
    const QString vaultOnB = join.value("VAULT");
    EXPECT_TRUE(vaultOnB.startsWith(b.home)) << join.all();
    EXPECT_EQ(join.value("ARRIVED_TITLE"), kNoteTitle) << join.all();
    EXPECT_EQ(join.value("DOOMED_ARRIVED"), QStringLiteral("yes")) << join.all();
    EXPECT_TRUE(join.value("ARRIVED_SHOWN").contains(kNoteBody)) << join.all();
    EXPECT_EQ(join.value("ARRIVED_ATTACHMENTS"), attachmentsOnA) << join.all();
    EXPECT_EQ(join.value("ARRIVED_IMAGE_SHOWN"), QStringLiteral("yes")) << join.all();
    EXPECT_EQ(join.value("EDITED_IMAGE_SHOWN"), QStringLiteral("yes")) << join.all();
    EXPECT_EQ(join.value("ARRIVED_TAGS"), kTagOnA) << join.all();
    const QString editedOnB = visibleText(join.value("EDITED_SHOWN"));
    EXPECT_TRUE(editedOnB.startsWith(kNoteBody) && editedOnB.endsWith(kEditOnB)) << join.all();
    EXPECT_EQ(join.value("TAGS_ON_B"), kTagOnB + QLatin1Char(',') + kTagOnA) << join.all();
    const QString noteOfB = join.value("B_NOTE_ID");
    const QString attachmentsOnB = join.value("B_NOTE_ATTACHMENTS");
    EXPECT_EQ(join.value("B_NOTE_TITLE"), kNoteTitleOnB) << join.all();
    EXPECT_TRUE(attachmentsOnB.endsWith(QLatin1Char(':') + sha256(pngOfB))) << join.all();
    EXPECT_EQ(join.value("B_STATUS_AFTER_SYNC_NOW"), QStringLiteral("Synced")) << join.all();

    // Device A again: B's edit, B's tag and B's deletion arrived.
    const PhaseRun again = runApplicationPhase(QStringLiteral("sync-device-a-again"),
                                               {QStringLiteral("note=") + noteId, QStringLiteral("doomed=") + doomed.id,
                                                QStringLiteral("noteOfB=") + noteOfB},
                                               shots, onA);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    ASSERT_EQ(again.exitCode, 0) << again.all();
    EXPECT_EQ(again.value("A_STATUS_AFTER_SYNC_NOW"), QStringLiteral("Synced")) << again.all();
    EXPECT_EQ(visibleText(again.value("SHOWN")), editedOnB) << again.all();
    EXPECT_EQ(again.value("IMAGE_SHOWN"), QStringLiteral("yes")) << again.all();
    EXPECT_EQ(again.value("B_NOTE_IMAGE_SHOWN"), QStringLiteral("yes")) << again.all();
    EXPECT_EQ(again.value("EDITED_IMAGE_SHOWN"), QStringLiteral("yes")) << again.all();
    EXPECT_EQ(again.value("TAGS"), kTagOnB + QLatin1Char(',') + kTagOnA) << again.all();
    EXPECT_EQ(again.value("ATTACHMENTS"), attachmentsOnA) << again.all();
    EXPECT_EQ(again.value("DOOMED_LISTED"), QStringLiteral("no")) << again.all();
    EXPECT_EQ(again.value("B_NOTE_TITLE"), kNoteTitleOnB) << again.all();
    EXPECT_TRUE(again.value("B_NOTE_SHOWN").startsWith(kNoteBodyOnB)) << again.all();
    EXPECT_EQ(again.value("B_NOTE_ATTACHMENTS"), attachmentsOnB) << again.all();
    const QString editedOnA = visibleText(again.value("EDITED_SHOWN"));
    EXPECT_TRUE(editedOnA.startsWith(editedOnB) && editedOnA.endsWith(kEditOnA)) << again.all();
    EXPECT_EQ(again.value("A_STATUS_AFTER_EDIT"), QStringLiteral("Synced")) << again.all();

    // Device B again: A's edit arrived.
    const PhaseRun backOnB = runApplicationPhase(QStringLiteral("sync-device-b-again"), {QStringLiteral("note=") + noteId}, shots, onB);
    ASSERT_EQ(backOnB.failures(), QString()) << backOnB.all();
    ASSERT_EQ(backOnB.exitCode, 0) << backOnB.all();
    EXPECT_EQ(visibleText(backOnB.value("SHOWN")), editedOnA) << backOnB.all();
    EXPECT_EQ(backOnB.value("IMAGE_SHOWN"), QStringLiteral("yes")) << backOnB.all();

    // The deleted note's file is kept aside on A, not erased.
    const QString doomedName = doomed.id + QStringLiteral(".json.enc");
    const QStringList onAFiles = filesBelow(vault);
    EXPECT_FALSE(onAFiles.contains(QStringLiteral("notes/") + doomedName)) << onAFiles.join(u'\n').toStdString();
    const QStringList keptAside = onAFiles.filter(QStringLiteral("daveruznotesBackups/notes/") + doomedName + QStringLiteral(".deleted_"));
    EXPECT_EQ(keptAside.size(), 1) << onAFiles.join(u'\n').toStdString();

    // The sync password: in each device's keyring, in no file of either home and in no report.
    // The address as typed, less the trailing "/" leaving the address field took off.
    QString typedUrl = url;
    while (typedUrl.endsWith(QLatin1Char('/')))
        typedUrl.chop(1);
    const QString account = typedUrl + QLatin1Char('|') + server->user();
    EXPECT_EQ(keyringSecretOf(a, sync::SyncKeychain::keyFor(account)), server->password());
    EXPECT_EQ(keyringSecretOf(b, sync::SyncKeychain::keyFor(account)), server->password());
    for (const Device *d : {&a, &b}) {
        EXPECT_TRUE(QFileInfo::exists(d->settingsPath()));
        EXPECT_EQ(filesHolding(d->root, server->password().toUtf8()), QStringList{}) << d->root.toStdString();
        EXPECT_EQ(filesHolding(d->root, kVaultPassword.toUtf8()), QStringList{}) << d->root.toStdString();
    }
    // The storage logs were written, so the look above went through them.
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/logs/storage.log")));
    EXPECT_TRUE(QFileInfo::exists(vaultOnB + QStringLiteral("/logs/storage.log")));
    for (const PhaseRun *run : {&setUp, &join, &again, &backOnB})
        EXPECT_FALSE(run->errors.contains(server->password()) || run->lines.join(u'\n').contains(server->password()))
            << "the sync password reached a report or the log";

    // The server's folder: no note text anywhere, the index and the vault metadata sealed.
    const QString remote = server->davRoot() + QStringLiteral("/QuenVaults/") + join.value("WIZARD_VAULT_ID");
    const QStringList served = filesBelow(server->davRoot());
    for (const QString &word : {QStringLiteral("Quillmarsh"), QStringLiteral("Periwinkle"), QStringLiteral("Saffron"), QStringLiteral("ledger"), QStringLiteral("Cobalt"),
                                QStringLiteral("Gannet"), QStringLiteral("Kittiwake"), kTagOnA, kTagOnB,
                                QStringLiteral("zinnia"), QStringLiteral("marigold")})
        EXPECT_EQ(filesHolding(server->davRoot(), word.toUtf8()), QStringList{}) << word.toStdString() << " is on the server in clear";
    const QByteArray index = fileBytes(remote + QStringLiteral("/index.json"));
    const QByteArray meta = fileBytes(remote + QStringLiteral("/vault_meta.enc"));
    EXPECT_TRUE(isCipherBox(index)) << index.left(200).toStdString() << "\n" << served.join(u'\n').toStdString();
    EXPECT_TRUE(isCipherBox(meta)) << meta.left(200).toStdString();
    openVaultService(vault);
    const crypto::SecretKey key = FileService::instance().repo().tagFileKey();
    closeVaultService();
    ASSERT_FALSE(key.isNull());
    const std::optional<Json> plainIndex = parseJson(crypto::openBox(key.bytes(), index));
    ASSERT_TRUE(plainIndex && plainIndex->is_object());
    EXPECT_EQ(plainIndex->value("version", 0), 3) << dumpJson(*plainIndex).toStdString();
    sync::EncryptedIndexCodec codec(key);
    const sync::DecodedIndex decoded = QCoro::waitFor(codec.decodeAsync(QString::fromUtf8(index)));
    EXPECT_FALSE(decoded.readInClear);
    ASSERT_TRUE(decoded.compactFiles.has_value() || (decoded.document && decoded.document->contains("files")));
    // Its rows name the note's file and its image, without the note's words.
    const Json &files = (*plainIndex)["files"];
    const std::string notePath = toStd(QStringLiteral("notes/") + noteId + QStringLiteral(".json.enc"));
    EXPECT_TRUE(files.contains(notePath) && !files[notePath].value("deleted", false)) << dumpJson(*plainIndex).toStdString();
    EXPECT_TRUE(decoded.compactFiles ? decoded.compactFiles->contains(fromStd(notePath)) : (*decoded.document)["files"].contains(notePath));
    const std::string doomedPath = toStd(QStringLiteral("notes/") + doomed.id + QStringLiteral(".json.enc"));
    EXPECT_TRUE(!files.contains(doomedPath) || files[doomedPath].value("deleted", false)) << "the deleted note is not live on the server";
    const std::optional<Json> plainMeta = parseJson(crypto::openBox(key.bytes(), meta));
    EXPECT_TRUE(plainMeta && plainMeta->is_object()) << "the vault metadata opens with the vault key";
}

// A device that only reads its notes sends none of them back: B joins with A's note open,
// a later round brings A's edit of another note, and B turns to that one. The note B left
// does not go up again, and the server keeps A's bytes of it.
TEST(SyncTwoDevicesInTheApp, ANoteTheOtherDeviceOnlyReadIsNotSentBack) {
    ASSERT_TRUE(kSyncTwoDevicesPhases);
    const QString shots = freshScreenshotFolder();
    QTemporaryDir davParent(QStringLiteral("/tmp/zd-sync2-dav-XXXXXX"));
    ASSERT_TRUE(davParent.isValid());
    QFile::setPermissions(davParent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QByteArray privateTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(davParent.path()));
    auto server = std::make_unique<test::ApacheDavServer>();
    qputenv("TMPDIR", privateTmp);
    QString why;
    ASSERT_TRUE(server->start(&why)) << "cannot start Apache with mod_dav: " << why.toStdString();

    Device a;
    Device b;
    ASSERT_TRUE(makeDevice(a, QStringLiteral("readerA"), &why)) << why.toStdString();
    ASSERT_TRUE(makeDevice(b, QStringLiteral("readerB"), &why)) << why.toStdString();
    const QString vault = a.home + QStringLiteral("/Notes");
    QDir().mkpath(vault);
    openVaultService(vault);
    const StoredNote other = createStoredNote(kDoomedTitle, Json::array({"p1"}), Json{{"p1", paragraphBlock(QStringLiteral("p1"), kDoomedBody)}},
                                              Json::object());
    closeVaultService();
    ASSERT_TRUE(writeDeviceSettings(a, vault));
    ASSERT_TRUE(writeDeviceSettings(b, QString()));
    const QString imagePath = a.root + QStringLiteral("/tmp/picture.png");
    {
        QFile f(imagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testImage(QColor(30, 90, 160), QColor(240, 200, 40)));
    }
    const QStringList credentials{QStringLiteral("url=") + server->davUrl(), QStringLiteral("user=") + server->user(),
                                  QStringLiteral("password=") + server->password()};
    PhaseRunOptions onA;
    onA.environment = a.environment;
    onA.keyDelayMs = 5;
    onA.timeout = 120s;
    PhaseRunOptions onB = onA;
    onB.environment = b.environment;

    const PhaseRun setUp = runApplicationPhase(QStringLiteral("sync-device-a-setup"),
                                               QStringList(credentials) << QStringLiteral("image=") + imagePath, shots, onA);
    ASSERT_EQ(setUp.failures(), QString()) << setUp.all();
    const QString noteId = setUp.value("NOTE_ID");
    ASSERT_FALSE(noteId.isEmpty()) << setUp.all();
    const QStringList ids{QStringLiteral("note=") + noteId, QStringLiteral("other=") + other.id};

    const PhaseRun opens = runApplicationPhase(QStringLiteral("sync-device-b-opens"), QStringList(credentials) << ids, shots, onB);
    ASSERT_EQ(opens.failures(), QString()) << opens.all();
    EXPECT_TRUE(opens.value("ARRIVED_SHOWN").contains(kNoteBody)) << opens.all();
    const PhaseRun edits = runApplicationPhase(QStringLiteral("sync-device-a-edits-other"), ids, shots, onA);
    ASSERT_EQ(edits.failures(), QString()) << edits.all();
    EXPECT_EQ(edits.value("A_STATUS_AFTER_EDIT"), QStringLiteral("Synced")) << edits.all();

    const QString remote = server->davRoot() + QStringLiteral("/QuenVaults/");
    const QStringList noteOnServer = filesBelow(remote).filter(QStringLiteral("/notes/") + noteId + QStringLiteral(".json.enc"));
    ASSERT_EQ(noteOnServer.size(), 1) << filesBelow(remote).join(u'\n').toStdString();
    const QString bytesOfA = sha256(fileBytes(remote + noteOnServer.first()));
    const qsizetype requestsBefore = server->accessLog().size();

    const PhaseRun switches = runApplicationPhase(QStringLiteral("sync-device-b-switches"), ids, shots, onB);
    ASSERT_EQ(switches.failures(), QString()) << switches.all();
    ASSERT_EQ(switches.exitCode, 0) << switches.all();
    EXPECT_EQ(switches.value("OPEN_AT_LAUNCH"), noteId) << switches.all();
    EXPECT_TRUE(switches.value("OTHER_SHOWN").contains(kEditOnA)) << switches.all();
    EXPECT_EQ(switches.value("B_STATUS_AFTER_SYNC_NOW"), QStringLiteral("Synced")) << switches.all();
    EXPECT_EQ(switches.value("NOTE_LISTED"), QStringLiteral("yes")) << switches.all();

    QStringList notePuts;
    const QStringList requests = server->accessLog().mid(requestsBefore);
    for (const QString &line : requests)
        if (line.contains(QStringLiteral(" PUT ")) && line.contains(noteId))
            notePuts << line;
    EXPECT_EQ(notePuts, QStringList{}) << requests.join(u'\n').toStdString();
    EXPECT_EQ(sha256(fileBytes(remote + noteOnServer.first())), bytesOfA) << "the note B only read changed on the server";
}

} // namespace sync_two_devices_acceptance
