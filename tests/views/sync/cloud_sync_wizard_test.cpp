// The cloud sync wizard driven with typed text and clicks against a real Apache with mod_dav:
// the connection test, the vault list, the proposed local folder and the result.
#include "views/sync/cloud_sync_wizard.h"
#include "views/chrome/url_input_field.h"

#include "core/sync/cloud_registry.h"
#include "core/sync/webdav_client.h"
#include "l10n/localization_scope.h"
#include "support/apache_dav_server.h"
#include "ui/common/movable_dialog.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QPainter>
#include <QImage>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Drives the sync wizard through its steps with synthetic keys and clicks, and checks what it
// shows, what it asks of the server and what it finally hands back. The fixture starts a server
// for each test; `seed` fills its vault registry, and `open` builds the dialog together with a spy
// on its `finished` signal. Tests reach widgets by object name and read outcomes from labels, from
// `dialog->state()` and from the spy's first argument. `open` must come before `find`, `text`,
// `type` or `click`, which all go through `dialog`, and `seed` before the wizard loads the vaults.
// The stripe test instead calls `showCloudSyncWizard` over a page of its own and awaits the
// returned task.
sync::VaultMetadata vaultNamed(const QString &id, const QString &name, std::optional<QString> device = std::nullopt) {
    sync::VaultMetadata v;
    v.vaultId = id;
    v.displayName = name;
    v.createdAt = QDateTime::currentDateTimeUtc();
    v.isEncrypted = true;
    v.lastSyncDeviceName = std::move(device);
    return v;
}

class CloudSyncWizardTest : public ::testing::Test {
protected:
    // The English texts are loaded before a dialog exists, because the tests compare labels word
    // for word. If an ASSERT fails here, gtest skips the test body but still runs TearDown, which
    // therefore has to work with a null `dialog`.
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        // The scope belongs to `l10nRoot` through Qt's parent link and is deleted with it.
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        QString error;
        ASSERT_TRUE(server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        ASSERT_TRUE(vaultsRoot.isValid());
    }
    void TearDown() override {
        // The dialog goes before the strings are reset, so no widget outlives the texts it was
        // built with. The spy may stay a little longer: a Qt connection ends with its sender.
        dialog.reset();
        S::resetForTesting();
    }

    // Registers vaults at the server's sync root as another device would have.
    void seed(const QList<sync::VaultMetadata> &vaults) {
        // This client is bound to the server's top address, since the vault folder has to exist
        // before a second client can be rooted in it.
        auto top = std::make_shared<sync::WebDavClient>(server.davUrl(), server.password(), server.user());
        test::wait(top->ensureDir(QStringLiteral("QuenVaults")), 10s);
        top->close();
        // `davUrl()` ends in "/", so the folder name is appended without a separator.
        auto root = std::make_shared<sync::WebDavClient>(server.davUrl() + QStringLiteral("QuenVaults/"),
                                                         server.password(), server.user());
        sync::CloudRegistry registry(root);
        // Each registration is waited for before the next one starts, and the client is closed
        // only after the last.
        for (const sync::VaultMetadata &v : vaults)
            test::wait(registry.registerVault(v), 10s);
        root->close();
    }

    // Replaces any earlier dialog and spy, so a test may call it once per case in a loop. A
    // failing ASSERT leaves only this helper and not the calling test; the same holds for `type`,
    // `click` and `testConnection`.
    void open(bool multi = false, bool skipCredentials = false, std::optional<QString> url = std::nullopt,
              std::optional<QString> user = std::nullopt, std::optional<QString> password = std::nullopt) {
        CloudSyncWizardInputs inputs;
        inputs.vaultsRoot = vaultsRoot.path();
        inputs.allowMultiSelect = multi;
        inputs.skipCredentials = skipCredentials;
        inputs.initialUrl = url;
        inputs.initialUser = user;
        inputs.initialPassword = password;
        dialog = std::make_unique<CloudSyncWizardDialog>(inputs);
        // The spy is attached before the dialog is shown, so that no `finished` signal can slip by
        // uncounted.
        spy = std::make_unique<QSignalSpy>(dialog.get(), &CloudSyncWizardDialog::finished);
        dialog->resize(480, 540);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Gives null when no child has both the name and the type. It reads `dialog` unchecked.
    template <typename T = QWidget> T *find(const QString &name) const { return dialog->findChild<T *>(name); }
    QString text(const QString &name) const {
        auto *l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Replaces the field's content the way a user would: select everything, delete it, then send
    // one character at a time, so that the field's handling of each keystroke runs. An empty
    // `value` just leaves the field empty.
    void type(const QString &field, const QString &value) {
        auto *edit = find<QLineEdit>(field);
        ASSERT_TRUE(edit) << field.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The loop steps through UTF-16 units. The full-width colon and slash used here are one
        // unit each, so each goes out as a single key press.
        for (const QChar ch : value) {
            if (ch.unicode() < 128) {
                QTest::keyClicks(edit, QString(ch));
            } else {
                // Characters beyond ASCII arrive as an input method would send them.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                // `sendEvent` delivers before it returns, which is why the event can live on the
                // stack; a posted event would have to be on the heap.
                QApplication::sendEvent(edit, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(edit, &release);
            }
        }
    }
    // Looks the target up as a plain QWidget, so it works for vault rows as well as for buttons.
    // Visibility is required but enabledness is not: a click on a disabled button has no effect
    // and shows up only in the expectations that follow.
    void click(const QString &name) {
        auto *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        ASSERT_TRUE(w->isVisible()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QPushButton *forward() const { return find<QPushButton>(QStringLiteral("wizardForward")); }
    QPushButton *left() const { return find<QPushButton>(QStringLiteral("wizardLeft")); }
    // Types the server's address with a full-width colon and slash, the user and `password`,
    // and runs the connection test to its end.
    void testConnection(const QString &password) {
        QString url = server.davUrl();
        url.replace(QStringLiteral("://"), QStringLiteral("：／/"));
        url.chop(1); // no final "/": the same sync root
        type(QStringLiteral("wizardUrl"), url);
        // The blanks around the user must not reach the result, which a later check compares with
        // the bare `server.user()`.
        type(QStringLiteral("wizardUser"), QStringLiteral("  ") + server.user() + QStringLiteral(" "));
        type(QStringLiteral("wizardPassword"), password);
        click(QStringLiteral("wizardForward"));
        // The wait ends as soon as `testing` reads false, so it relies on the click having raised
        // that flag before returning.
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->state().testing; }, 15s));
    }

    // Members are destroyed in reverse order: the spy and the dialog go before the vaults folder
    // and the server they refer to, and the localization root goes last.
    std::unique_ptr<QObject> l10nRoot;
    test::ApacheDavServer server;
    QTemporaryDir vaultsRoot;
    std::unique_ptr<CloudSyncWizardDialog> dialog;
    // Each recorded emission carries one argument, the optional result, read as `at(0).at(0)`.
    std::unique_ptr<QSignalSpy> spy;
};

// A page of fine stripes, one pixel each, in black and white: what shows of it through a
// surface changes wholly when the stripes move on by one line.
class StripedPage : public QWidget {
public:
    // Shifts the pattern: at 0 the even rows are white and the odd ones black, at 1 they swap.
    // Setting it repaints nothing; the caller has to call `update()`.
    int phase = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        for (int y = 0; y < height(); ++y)
            p.fillRect(0, y, width(), 1, (y + phase) % 2 ? Qt::black : Qt::white);
    }
};

} // namespace

// Takes two pictures of the wizard's area with the stripes moved by one row in between. Behind an
// opaque surface nothing changes, while a translucent one lets a share of the swap between black
// and white through.
TEST_F(CloudSyncWizardTest, TheWizardHasItsOwnGroundOverThePageBehindIt) {
    StripedPage page;
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The task starts running on the call and is kept, because its result comes only after the
    // click on Cancel at the end.
    QCoro::Task<std::optional<CloudSyncWizardResult>> shown =
        showCloudSyncWizard(&page, false, vaultsRoot.path(), std::nullopt, std::nullopt, std::nullopt, false);
    CloudSyncWizardDialog *wizard = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looked up afresh at each poll, since the dialog may not exist yet. The pointer left
            // by the last, successful poll is the one used below.
            wizard = page.findChild<CloudSyncWizardDialog *>();
            const MovableDialogFrame *frame = wizard ? MovableDialogFrame::of(wizard) : nullptr;
            return frame && frame->contentVisible() && wizard->isVisible();
        },
        5s));
    // Typed into its fields, as the user does.
    auto *url = wizard->findChild<QLineEdit *>(QStringLiteral("wizardUrl"));
    ASSERT_NE(url, nullptr);
    url->setFocus();
    QTest::keyClicks(url, QStringLiteral("dav.example.com/dav/"));
    QTest::keyClicks(wizard->findChild<QLineEdit *>(QStringLiteral("wizardUser")), QStringLiteral("alice"));
    // Events still queued from the typing are handled now, so that what they change in the wizard
    // is not counted later as the page showing through.
    QApplication::processEvents();

    // The page is grabbed and not the wizard, because grabbing a widget draws only that widget and
    // its children, never what lies behind it. The area is therefore given in the page's
    // coordinates.
    const QRect area(wizard->mapTo(&page, QPoint(0, 0)), wizard->size());
    const QImage before = page.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    page.phase = 1;
    page.update();
    QApplication::processEvents();
    const QImage after = page.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(before.size(), after.size());
    // Leaves out 16 pixels along each edge: an image 400 wide is compared from column 16 to column
    // 383.
    const QRect inner = before.rect().adjusted(16, 16, -16, -16);
    int changed = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            // A pixel counts as changed when its largest channel difference exceeds 24 of 255. A
            // surface letting 10% of the page through would shift by about 25 and be caught, while
            // slight rounding differences are not.
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            changed += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 24;
        }
    EXPECT_EQ(changed, 0) << "of " << inner.width() * inner.height() << " pixels, the page shows through at so many";

    // On the first step this button is Cancel, so the task ends without a value. It has to end
    // before `page`, which holds the wizard, goes out of scope.
    QTest::mouseClick(wizard->findChild<QPushButton *>(QStringLiteral("wizardLeft")), Qt::LeftButton);
    const std::optional<CloudSyncWizardResult> result = test::wait(std::move(shown), 5s);
    EXPECT_FALSE(result.has_value());
}

// One dialog goes through the whole path: a refused password, the right one, the pick, the
// proposed folder and the finish.
TEST_F(CloudSyncWizardTest, TestsPicksAVaultAndReturnsASafeLocalFolder) {
    const QString id = QString(64, QLatin1Char('a'));
    seed({vaultNamed(id, QStringLiteral("Work"), QStringLiteral("Laptop"))});
    open();
    // The counter shown starts at 1 and `state().step` at 0, so "1 / 3" stands for step 0.
    EXPECT_EQ(text(QStringLiteral("wizardStepCounter")), QStringLiteral("1 / 3"));
    EXPECT_EQ(left()->text(), QStringLiteral("Cancel"));

    testConnection(QStringLiteral("wrong"));
    EXPECT_EQ(text(QStringLiteral("wizardCredentialError")),
              QStringLiteral("Authentication failed. Please check username and password"));
    EXPECT_EQ(dialog->state().step, 0);
    // The full-width characters were corrected in the field as they were typed, and the
    // corrected scheme moved into the scheme.
    const auto [scheme, rest] = UrlInputField::splitUrl(server.davUrl().chopped(1));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("wizardUrl"))->text(), rest);
    EXPECT_EQ(text(QStringLiteral("urlInputFieldScheme")), scheme + QStringLiteral("://"));

    // The complete address is typed again, scheme included, although the field now shows only the
    // part after the scheme.
    testConnection(server.password());
    ASSERT_EQ(dialog->state().step, 1) << text(QStringLiteral("wizardCredentialError")).toStdString();
    EXPECT_EQ(text(QStringLiteral("wizardStepCounter")), QStringLiteral("2 / 3"));
    EXPECT_EQ(left()->text(), QStringLiteral("Back"));
    // Nothing is picked yet, and the button stays disabled until a vault row is clicked.
    EXPECT_FALSE(forward()->isEnabled());
    // Rows are named after the vault id and not the display name. The check comes first because
    // the lambda below dereferences the row.
    ASSERT_TRUE(find(QStringLiteral("wizardVault_") + id));
    const QStringList infos = [&] {
        QStringList out;
        for (auto *l : find(QStringLiteral("wizardVault_") + id)->findChildren<QLabel *>())
            out << l->text();
        return out;
    }();
    EXPECT_TRUE(infos.contains(QStringLiteral("Work"))) << infos.join(QLatin1Char('|')).toStdString();
    // One label joins the encryption flag and the last device, both set by `vaultNamed`.
    EXPECT_TRUE(infos.contains(QStringLiteral("Encrypted · Laptop"))) << infos.join(QLatin1Char('|')).toStdString();

    click(QStringLiteral("wizardVault_") + id);
    ASSERT_TRUE(forward()->isEnabled());
    click(QStringLiteral("wizardForward"));
    ASSERT_EQ(dialog->state().step, 2);
    EXPECT_EQ(text(QStringLiteral("wizardBanner")), QStringLiteral("Sync \"Work\" to local"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("wizardPath"))->text(), QDir(vaultsRoot.path()).filePath(QStringLiteral("Work")));

    click(QStringLiteral("wizardForward"));
    // The count is asserted first, since `at(0)` on an empty spy would be out of range. It also
    // shows that the click itself finished the wizard, with no further wait.
    ASSERT_EQ(spy->count(), 1);
    const auto result = spy->at(0).at(0).value<std::optional<CloudSyncWizardResult>>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider, QStringLiteral("webdav"));
    // The address comes back in ASCII and without a final slash, as it stood in the field after
    // correction.
    EXPECT_EQ(result->url, server.davUrl().chopped(1));
    EXPECT_EQ(result->username, server.user());
    EXPECT_EQ(result->password, server.password());
    EXPECT_EQ(result->vault.vaultId, id);
    EXPECT_EQ(result->localPath, QDir(vaultsRoot.path()).filePath(QStringLiteral("Work")));
    EXPECT_TRUE(result->extraVaults.isEmpty());
}

// The vault list is put straight into the dialog's state, with no server registry in between, so
// that the names reach the wizard exactly as written.
TEST_F(CloudSyncWizardTest, AServerNameBecomesASafeFreeFolderName) {
    // Names as a server may list them (a scanned vault folder or another client's registry):
    // each proposed folder lies directly in the vaults folder, under a safe name.
    struct Case {
        QString name;
        QString folder;
        bool occupyFirst;
    };
    // Separators and the colon are dropped: "../../etc" keeps its four dots and becomes "....etc",
    // and "a/b\c:d" becomes "abcd". A name of dots alone, "..", gives "Untitled", and a taken name
    // gets a number.
    const QList<Case> cases = {
        {QStringLiteral("../../etc"), QStringLiteral("....etc"), false},
        {QStringLiteral(".."), QStringLiteral("Untitled"), false},
        {QStringLiteral("a/b\\c:d"), QStringLiteral("abcd"), false},
        {QStringLiteral("Notes"), QStringLiteral("Notes (2)"), true},
    };
    for (const Case &c : cases) {
        // The folder is given a file, so it is occupied and not merely present.
        if (c.occupyFirst) {
            QDir(vaultsRoot.path()).mkpath(c.name);
            QFile f(QDir(vaultsRoot.path()).filePath(c.name + QStringLiteral("/x.txt")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        open();
        // This reference points into the current dialog and dies with it at the next `open()`,
        // hence it is taken anew in each round.
        auto &state = dialog->state();
        state.vaults = QList<sync::VaultMetadata>{vaultNamed(QStringLiteral("v1"), c.name)};
        state.step = 1;
        state.tapVault(state.vaults->first());
        click(QStringLiteral("wizardForward"));
        ASSERT_EQ(state.step, 2) << c.name.toStdString();
        const QString path = find<QLineEdit>(QStringLiteral("wizardPath"))->text();
        // Comparing the parent folder catches a name that climbs out of the vaults folder, which a
        // check of the last path part alone would miss.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(vaultsRoot.path()).absoluteFilePath());
        EXPECT_EQ(QFileInfo(path).fileName(), c.folder) << c.name.toStdString();
    }
}

TEST_F(CloudSyncWizardTest, MissingFieldsAndBadAddressesAreSaidAndNothingIsTested) {
    struct Case {
        QString url, user, password, message;
    };
    // Missing fields are named in the order of the form. A user of blanks counts as missing, but a
    // password of blanks counts as filled in: the third case gets past that check and fails on the
    // address instead.
    const QList<Case> cases = {
        {QString(), QStringLiteral("   "), QString(), QStringLiteral("Please fill in: WebDAV URL, Username, Password")},
        {QStringLiteral("http://x/"), QStringLiteral("u"), QString(), QStringLiteral("Please fill in: Password")},
        {QStringLiteral("not a url"), QStringLiteral("u"), QStringLiteral("   "),
         QStringLiteral("Invalid URL format, please check your input")},
    };
    for (const Case &c : cases) {
        open();
        type(QStringLiteral("wizardUrl"), c.url);
        type(QStringLiteral("wizardUser"), c.user);
        type(QStringLiteral("wizardPassword"), c.password);
        // The log length is taken after the typing, so the comparison covers just what the click
        // on the forward button causes.
        const qsizetype before = server.accessLog().size();
        click(QStringLiteral("wizardForward"));
        EXPECT_EQ(text(QStringLiteral("wizardCredentialError")), c.message) << c.url.toStdString();
        EXPECT_EQ(dialog->state().step, 0);
        EXPECT_EQ(server.accessLog().size(), before);
    }
}

// With the credentials given, the wizard starts on step 2, where the left button is Cancel because
// there is no earlier step to return to.
TEST_F(CloudSyncWizardTest, ASkippedCredentialStepLoadsAtOnceAndSeveralVaultsFinishTogether) {
    seed({vaultNamed(QStringLiteral("id-one"), QStringLiteral("Same")),
          vaultNamed(QStringLiteral("id-two"), QStringLiteral("Same"))});
    open(true, true, server.davUrl(), server.user(), server.password());
    EXPECT_EQ(text(QStringLiteral("wizardStepCounter")), QStringLiteral("2 / 3"));
    EXPECT_EQ(left()->text(), QStringLiteral("Cancel"));
    // `vaults` is an optional that stays unset until a list has arrived, so it is tested before
    // its size is read.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().vaults && !dialog->state().loadingVaults; }, 15s));
    ASSERT_EQ(dialog->state().vaults->size(), 2);
    // The vault registered second is clicked first, so the result shows whether the order of the
    // clicks or that of the list decides.
    click(QStringLiteral("wizardVault_id-two"));
    EXPECT_EQ(forward()->text(), QStringLiteral("Next"));
    click(QStringLiteral("wizardVault_id-one"));
    // One picked vault leads on to the folder step; with two, the same button finishes the wizard
    // at once.
    EXPECT_EQ(forward()->text(), QStringLiteral("Add 2 vaults"));
    click(QStringLiteral("wizardForward"));
    ASSERT_EQ(spy->count(), 1);
    const auto result = spy->at(0).at(0).value<std::optional<CloudSyncWizardResult>>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->vault.vaultId, QStringLiteral("id-two"));
    EXPECT_EQ(result->localPath, QDir(vaultsRoot.path()).filePath(QStringLiteral("Same")));
    ASSERT_EQ(result->extraVaults.size(), 1);
    EXPECT_EQ(result->extraVaults[0].vault.vaultId, QStringLiteral("id-one"));
    // The test creates neither folder on disk, so the "(2)" comes from keeping the wizard's own
    // two proposals apart.
    EXPECT_EQ(result->extraVaults[0].localPath, QDir(vaultsRoot.path()).filePath(QStringLiteral("Same (2)")));
}

TEST_F(CloudSyncWizardTest, TheExternalFolderListsItsVaultsAndNamesTheFolderInTheResult) {
    QTemporaryDir shared;
    ASSERT_TRUE(QDir(shared.path()).mkpath(QStringLiteral("vault-x/notes")));
    open();
    auto *service = find<QComboBox>(QStringLiteral("wizardService"));
    service->setFocus();
    // The Down key moves the closed combo box to its next entry, which switches the provider.
    QTest::keyClick(service, Qt::Key_Down);
    EXPECT_EQ(dialog->state().provider, QStringLiteral("local_folder"));
    EXPECT_FALSE(find(QStringLiteral("wizardUrl"))->isVisible());
    // Stands in for the folder dialog, which would otherwise wait for a user.
    dialog->chooseFolder = [&](QWidget *, QString) { return shared.path(); };
    click(QStringLiteral("wizardSharedFolderPick"));
    click(QStringLiteral("wizardForward"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->state().step == 1; }, 10s))
        << text(QStringLiteral("wizardCredentialError")).toStdString();
    click(QStringLiteral("wizardVault_vault-x"));
    click(QStringLiteral("wizardForward"));
    // The first click leads to the folder step, the second accepts the proposed path and finishes.
    click(QStringLiteral("wizardForward"));
    ASSERT_EQ(spy->count(), 1);
    const auto result = spy->at(0).at(0).value<std::optional<CloudSyncWizardResult>>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->provider, QStringLiteral("local_folder"));
    EXPECT_EQ(result->localFolderPath, shared.path());
    // The shared folder holds no registered name for this vault, so the display name is made from
    // the folder's name.
    EXPECT_EQ(result->vault.displayName, QStringLiteral("Vault vault-x"));
    EXPECT_TRUE(result->password.isEmpty());
}

namespace {

// Opens with a stored address that ends in "/", gives the field the focus and takes it away again.
// The text shown loses the slash while `state().url` keeps it.
TEST_F(CloudSyncWizardTest, AStoredAddressKeepsItsSpellingAfterAVisitOfTheField) {
    // The home page looks the saved password up under the address as stored; the field takes
    // trailing slashes off what it shows only.
    open(false, false, server.davUrl(), server.user(), server.password());
    auto *url = find<QLineEdit>(QStringLiteral("wizardUrl"));
    ASSERT_NE(url, nullptr);
    QTest::mouseClick(url, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return url->hasFocus(); }));
    QTest::mouseClick(find<QLineEdit>(QStringLiteral("wizardUser")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !url->hasFocus(); }));
    EXPECT_FALSE(url->text().endsWith(QLatin1Char('/')));
    EXPECT_EQ(dialog->state().url, server.davUrl());

    // Another scheme typed in its place is refused before any request.
    type(QStringLiteral("wizardUrl"), QStringLiteral("ftp://x"));
    // Clicking another field takes the focus off the address, and the field's own message is read
    // after that; the wizard's error line appears only with the forward button.
    QTest::mouseClick(find<QLineEdit>(QStringLiteral("wizardUser")), Qt::LeftButton);
    EXPECT_EQ(text(QStringLiteral("urlInputFieldMessage")), QStringLiteral("Invalid URL format"));
    const qsizetype before = server.accessLog().size();
    click(QStringLiteral("wizardForward"));
    EXPECT_EQ(text(QStringLiteral("wizardCredentialError")), QStringLiteral("Invalid URL format, please check your input"));
    EXPECT_EQ(dialog->state().step, 0);
    EXPECT_EQ(server.accessLog().size(), before);
}

} // namespace
