// The vault picker over real vault folders in a temporary directory, driven by clicks and
// typing: which vaults it offers, browsing to another folder, the target's password and the
// creation-date choice, and what it answers.
#include "views/dialogs/vault_picker_dialog.h"
#include "ui/common/movable_dialog.h"

#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/frosted_panel.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include <deque>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Runs the vault picker in a shown window against folders created on disk, and checks which vaults
// it offers, which folders it refuses and what it answers. The fixture prepares three folders, and
// open() starts the picker as a coroutine whose recent list, folder chooser and access request
// come from the test. Helpers find the dialog's children by object name, wait until a click would
// land on them and then click or type. A test reads the dialog while it is open, and answer once
// done is set. open() has to run before the helpers that use dialog, and TearDown closes a picker
// that a test leaves open.
const QString kPassword = QStringLiteral("target pw");

// Creates missing parent folders first and replaces an existing file. The ASSERT only leaves this
// helper, so after a failed open the caller carries on with the failure recorded. The bytes are
// flushed when f goes out of scope, before a caller reads the file.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The coroutine started by open() writes into answer and done, so the fixture must outlive it.
// running is declared last and is therefore destroyed first.
class VaultPicker : public ::testing::Test {
protected:
    void SetUp() override {
        // A new in-memory backend for each test, set before makeVault runs any repo code; TearDown
        // takes it away again with null.
        setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
        current = folder(QStringLiteral("Current"));
        // An empty object is enough here: no test unlocks the current vault, it only has to be
        // recognised and left out.
        writeFile(QDir(current).filePath(QStringLiteral("mk.json")), "{}");
        encrypted = folder(QStringLiteral("Work"));
        makeVault(encrypted);
        plain = folder(QStringLiteral("Plain"));
        // Plain gets a notes folder and no mk.json, so it counts as a vault but asks for no
        // password.
        QDir().mkpath(QDir(plain).filePath(QStringLiteral("notes")));
        // 900 is above the 600 pixel limit, so the picker floats in a panel unless a test resizes
        // the window.
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override {
        // A picker still open is closed and its coroutine let finish here: left running, it
        // would answer into the next test's fixture, which may stand where this one stood.
        if (running && !done) {
            // Popping with nullopt ends the picker as Cancel does. dialog is null once the widget
            // is gone, and then only the wait below is left to do.
            if (dialog)
                DialogRoute::pop(dialog, std::nullopt);
            EXPECT_TRUE(test::waitUntil([&] { return done; }, 10s)) << "the picker did not close";
        }
        // These hooks live outside the fixture and would otherwise last into the next test.
        VaultPickerDialog::setFolderChooserForTesting({});
        setKeychainBackendForTesting(nullptr);
    }

    // Creates the folder before asking for its canonical path, because canonicalPath() is empty
    // for a path that does not exist. The temporary directory may itself be reached through a
    // symbolic link, so the canonical spelling is what lets a test compare answer->path with plain
    // directly.
    QString folder(const QString &name) {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        return QDir(path).canonicalPath();
    }
    // Writes the key parameters first and then lets EncryptedRepo::init finish the vault with
    // kPassword. With 1000 iterations a derivation costs little, so tests can check several
    // passwords.
    void makeVault(const QString &path) {
        writeFile(QDir(path).filePath(QStringLiteral("mk.json")),
                  R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        // The repo's password question is answered from here, so typing kPassword in the picker
        // later must lead to the same key.
        auto answers = std::make_shared<QString>(kPassword);
        EncryptedRepo repo([answers](QString) -> QCoro::Task<std::optional<QString>> { co_return *answers; },
                           [](QString p, QString text) -> QCoro::Task<void> {
                               writeFileAtomic(p, text.toUtf8());
                               co_return;
                           },
                           false);
        // Blocks until init has finished; repo is a local and must not be destroyed while its
        // coroutine still runs.
        test::wait(repo.init(path));
    }

    // Opens the picker; the recent list, the folder picker and the access answer are the test's.
    void open(VaultTransferMode mode, QStringList recents, int noteCount = 1, QWidget *context = nullptr) {
        VaultPickerDialog::Seams seams;
        seams.listRecent = [recents]() -> QCoro::Task<QStringList> { co_return recents; };
        // Each browse takes the next queued answer. An empty queue answers nullopt, which is how a
        // test cancels the folder picker without queueing anything.
        seams.chooseFolder = [this](QWidget *) -> QCoro::Task<std::optional<QString>> {
            if (browseAnswers.empty())
                co_return std::nullopt;
            // Moved out of the queue before pop_front, which ends the life of the element front()
            // refers to.
            std::optional<QString> next = browseAnswers.front();
            browseAnswers.pop_front();
            co_return next;
        };
        // accessRefused is read at each call, so a test can switch it between two browses of the
        // same open picker. The exception surfaces in the dialog where it awaits the access.
        seams.beginAccess = [this](QString) -> QCoro::Task<bool> {
            if (accessRefused)
                throw StateError(QStringLiteral("sandbox refused"));
            co_return true;
        };
        // Reset for tests that open the picker more than once; a done left over from the first
        // round would end the next wait at once.
        done = false;
        answer.reset();
        // The lambda captures nothing and receives everything as parameters. Parameters are copied
        // into the coroutine's frame, while captures would die with this temporary lambda at the
        // end of the statement, long before the picker answers.
        running.emplace([](VaultPicker *self, QWidget *ctx, QString cur, VaultTransferMode m, int n,
                           VaultPickerDialog::Seams s) -> QCoro::Task<void> {
            // answer is stored before done is set, so whoever waits for done can read the answer
            // straight away.
            self->answer = co_await showVaultPickerDialog(ctx, cur, m, n, s);
            self->done = true;
        }(this, context ? context : &window, current, mode, noteCount, seams));
        // The predicate also assigns dialog, so it is set once this returns. Waiting for loading()
        // to end means the rows are complete before a test reads them. As a fatal failure only
        // leaves open(), callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<VaultPickerDialog *>()) && !dialog->loading(); }, 10s));
    }
    // Whether a click at the widget's centre lands on it: its layout is done and nothing
    // (the barrier behind the dialog) lies there instead.
    bool underPointer(QWidget *w) const {
        // childAt works in the top-level widget's coordinates and returns the deepest child there,
        // so a label inside the wanted widget counts as a hit too. Nothing at that point gives
        // false.
        QWidget *top = w->window();
        QWidget *hit = top->childAt(w->mapTo(top, w->rect().center()));
        return hit && (hit == w || w->isAncestorOf(hit));
    }
    // Returns null for a child that is hidden as well as for one that does not exist, so a
    // comparison with nullptr in a test means that the user does not see it.
    template <typename W>
    W *child(const QString &name) const {
        W *w = dialog ? dialog->findChild<W *>(name) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    // Keeps the order of the rows, so comparing with a list checks the order as well as the
    // choice.
    QStringList rowLabels() const {
        QStringList out;
        for (const VaultInfo &row : dialog->rows())
            out << row.label;
        return out;
    }
    // The tile is looked up again at each poll, so one created or moved late is still found. The
    // click goes to the centre, the very point underPointer checked, and the helper returns only
    // after the dialog reports the row as selected.
    void clickRow(int index) {
        QWidget *tile = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            return (tile = child<QWidget>(QStringLiteral("vaultPickerRow_%1").arg(index))) && underPointer(tile);
        }, 5s));
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
        ASSERT_TRUE(test::waitUntil([&] { return dialog->selectedRow() == index; }, 5s));
    }
    // Returns when the browse is over, whether it added a row, showed an error or was cancelled.
    // The events processed at the end let queued widget updates arrive before the test looks at
    // them.
    void clickBrowse() {
        QToolButton *browse = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            return (browse = child<QToolButton>(QStringLiteral("vaultPickerBrowse"))) && browse->isEnabled() && underPointer(browse);
        }, 5s));
        QTest::mouseClick(browse, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->browsing(); }, 5s));
        QApplication::processEvents();
    }
    // Replaces the content instead of adding to it, then sends one key event after another, as
    // typing would.
    void typePassword(const QString &text) {
        QLineEdit *field = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (field = child<QLineEdit>(QStringLiteral("vaultPickerPassword"))); }, 5s));
        field->clear();
        QTest::keyClicks(field, text);
    }
    // The button must be enabled already, so a row has to be selected first. The helper does not
    // wait for the outcome: callers wait for done or for an error text.
    void clickConfirm() {
        ASSERT_TRUE(dialog->confirmButton()->isEnabled());
        ASSERT_TRUE(test::waitUntil([&] { return underPointer(dialog->confirmButton()); }, 5s));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }
    // An empty string stands for a missing or hidden label, so tests can compare the text without
    // checking for the label first.
    QString passwordErrorShown() const {
        QLabel *error = child<QLabel>(QStringLiteral("vaultPickerPasswordError"));
        return error ? error->text() : QString();
    }
    QString browseErrorShown() const {
        QLabel *error = child<QLabel>(QStringLiteral("vaultPickerBrowseError"));
        return error ? error->text() : QString();
    }

    QTemporaryDir root;
    QString current, encrypted, plain;
    QWidget window;
    // Turns null by itself when the dialog is deleted, which TearDown and child() rely on.
    QPointer<VaultPickerDialog> dialog;
    std::deque<std::optional<QString>> browseAnswers;
    bool accessRefused = false;
    bool done = false;
    std::optional<VaultPickerResult> answer;
    // Keeps the task of the current picker. The next open() replaces it, so the earlier picker has
    // to be done by then.
    std::optional<QCoro::Task<void>> running;
};

// A path is shortened only if it is longer than 50 characters and has more than three elements,
// the root counting as one. The 53 characters of the first case become "//.../2024/Work Vault";
// the double slash is the root element "/" followed by the joining slash.
TEST(VaultPickerPath, LongPathsAreShortenedToTheirFirstAndLastTwoElements) {
    struct Case {
        QString path;
        QString shown;
    };
    // Four parts of 11 characters and one of 6 make 50, exactly the limit, so the path stays whole
    // in spite of its six elements.
    const QString fifty = QStringLiteral("/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/dddddddddd/eeeee");
    ASSERT_EQ(fifty.size(), 50);
    const QString b15(15, QLatin1Char('b'));
    const QString c18(18, QLatin1Char('c'));
    // 16 + 16 + 19 makes 51, one past the limit, with the smallest number of elements that leaves
    // something to drop.
    const QString fiftyOne = QStringLiteral("/") + QString(15, QLatin1Char('a')) + QStringLiteral("/") + b15 + QStringLiteral("/") + c18;
    ASSERT_EQ(fiftyOne.size(), 51); // four elements: the root and three folders
    // Far over the limit, yet the first and the last two elements are already the whole path, so
    // there is nothing to leave out.
    const QString sixty = QStringLiteral("/") + QString(29, QLatin1Char('x')) + QStringLiteral("/") + QString(29, QLatin1Char('y'));
    ASSERT_EQ(sixty.size(), 60);
    const Case cases[] = {
        {QStringLiteral("/Users/ann/Documents/Archive/Projects/2024/Work Vault"), QStringLiteral("//.../2024/Work Vault")},
        {fifty, fifty},
        {fiftyOne, QStringLiteral("//.../") + b15 + QStringLiteral("/") + c18},
        {sixty, sixty}, // three elements: the root and two folders
    };
    for (const Case &c : cases)
        EXPECT_EQ(VaultPickerDialog::truncatePath(c.path), c.shown) << c.path.toStdString();
}

// Six recent paths go in and two rows come out: three spellings of the open vault and one folder
// that was never created are dropped, and the rest keep their order.
TEST_F(VaultPicker, TheOpenVaultInAnySpellingAndMissingFoldersAreNotOffered) {
    const QString link = root.filePath(QStringLiteral("link-to-current"));
    ASSERT_TRUE(QFile::link(current, link));
    // Leaves the folder and enters it again, so only resolving the path shows that it is the open
    // vault.
    const QString dotted = QDir(current).filePath(QStringLiteral("../Current/."));
    ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::move,
                                 {current + QStringLiteral("/"), dotted, link, encrypted,
                                  root.filePath(QStringLiteral("gone")), plain}));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("Work"), QStringLiteral("Plain")}));
    EXPECT_TRUE(dialog->rows().at(0).isEncrypted);
    EXPECT_FALSE(dialog->rows().at(1).isEncrypted);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move to…"));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled()) << "nothing is selected yet";
}

// Three notes put the count into the title, while a single note, as in the test above, leaves it
// out.
TEST_F(VaultPicker, WithNoOtherVaultABrowsedNotesFolderIsAddedFirstAndAnsweredWithoutAKey) {
    ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::copy, {current}, 3));
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Copy to… (3)"));
    ASSERT_NE(child<QLabel>(QStringLiteral("vaultPickerEmptyText")), nullptr);
    EXPECT_EQ(child<QLabel>(QStringLiteral("vaultPickerEmptyText"))->text(), QStringLiteral("No other vaults available"));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());

    browseAnswers.push_back(plain);
    ASSERT_NO_FATAL_FAILURE(clickBrowse());
    ASSERT_EQ(dialog->rows().size(), 1);
    EXPECT_TRUE(dialog->rows().at(0).isBrowsed);
    // The browsed folder is selected without a click on its row, which is why Confirm can follow
    // directly.
    EXPECT_EQ(dialog->selectedRow(), 0);
    EXPECT_NE(child<QLabel>(QStringLiteral("vaultPickerBrowsedMark")), nullptr);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("vaultPickerPassword")), nullptr) << "a folder without mk.json asks no password";
    ASSERT_NO_FATAL_FAILURE(clickConfirm());
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 5s));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->path, plain);
    EXPECT_EQ(answer->label, QStringLiteral("Plain"));
    EXPECT_FALSE(answer->masterKey);
    EXPECT_TRUE(answer->browsed);
}

// Each refused folder must show its own text and leave both the row list and the selection as they
// were.
TEST_F(VaultPicker, BrowsingRefusesTheOpenVaultUnreachableAndInvalidFoldersAndSelectsKnownOnes) {
    ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::move, {encrypted}));
    const QString empty = folder(QStringLiteral("Empty"));
    struct Case {
        const char *what;
        QString chosen;
        bool refuse;
        QString error;
    };
    // Plain would be accepted otherwise, so in the second case the refused access is the only
    // possible cause of the error.
    const Case cases[] = {
        {"the open vault", current + QStringLiteral("/"), false, QStringLiteral("Target vault cannot be the current vault")},
        {"no access", plain, true, QStringLiteral("Cannot access this folder, please check permissions")},
        {"neither mk.json nor notes", empty, false, QStringLiteral("Selected folder is not a valid vault")},
    };
    // Selects a row before the loop, so that there is a selection each refusal could disturb.
    ASSERT_NO_FATAL_FAILURE(clickRow(0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        browseAnswers.push_back(c.chosen);
        accessRefused = c.refuse;
        ASSERT_NO_FATAL_FAILURE(clickBrowse());
        EXPECT_EQ(browseErrorShown(), c.error);
        EXPECT_EQ(dialog->rows().size(), 1);
        EXPECT_EQ(dialog->selectedRow(), 0) << "the selection stays";
    }
    accessRefused = false;
    // A folder already listed, in another spelling: that row is selected, none is added.
    ASSERT_NO_FATAL_FAILURE(clickRow(0));
    browseAnswers.push_back(QDir(encrypted).filePath(QStringLiteral("../Work")));
    ASSERT_NO_FATAL_FAILURE(clickBrowse());
    EXPECT_EQ(dialog->rows().size(), 1);
    // The text of the last refusal must not linger after a successful browse.
    EXPECT_EQ(browseErrorShown(), QString());
    // Cancelling the folder picker changes nothing.
    ASSERT_NO_FATAL_FAILURE(clickBrowse());
    EXPECT_EQ(dialog->rows().size(), 1);
}

// Walks one open picker through an empty, a wrong and a right password; the failed tries must
// leave it open.
TEST_F(VaultPicker, TheTargetPasswordIsAskedCheckedAsTypedAndItsKeyAnswered) {
    ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::move, {encrypted, plain}));
    ASSERT_NO_FATAL_FAILURE(clickRow(0));
    QCheckBox *preserve = child<QCheckBox>(QStringLiteral("vaultPickerPreserve"));
    ASSERT_NE(preserve, nullptr);
    EXPECT_TRUE(preserve->isChecked());
    EXPECT_FALSE(preserve->isEnabled()) << "a move always keeps the dates";
    EXPECT_NE(child<QLabel>(QStringLiteral("vaultPickerMovePreserves")), nullptr);

    ASSERT_NO_FATAL_FAILURE(clickConfirm());
    // Confirm is enabled with an empty password field, so the picker itself has to ask for the
    // password.
    ASSERT_TRUE(test::waitUntil([&] { return passwordErrorShown() == QStringLiteral("Enter vault password"); }, 5s));

    // The trailing space is the point: if the picker trimmed the input, this would equal kPassword
    // and open the vault.
    ASSERT_NO_FATAL_FAILURE(typePassword(kPassword + QStringLiteral(" ")));
    // Return in the field has to confirm just as the button does.
    QTest::keyClick(child<QLineEdit>(QStringLiteral("vaultPickerPassword")), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return passwordErrorShown() == QStringLiteral("Wrong vault password"); }, 10s));
    EXPECT_FALSE(done);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("vaultPickerPassword"))->text(), kPassword + QStringLiteral(" "))
        << "the typed password stays for correcting";

    // Another row and back: the password and the errors are gone.
    ASSERT_NO_FATAL_FAILURE(clickRow(1));
    ASSERT_NO_FATAL_FAILURE(clickRow(0));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("vaultPickerPassword"))->text(), QString());
    EXPECT_EQ(passwordErrorShown(), QString());

    ASSERT_NO_FATAL_FAILURE(typePassword(kPassword));
    ASSERT_NO_FATAL_FAILURE(clickConfirm());
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10s));
    ASSERT_TRUE(answer && answer->masterKey);
    QFile mkFile(QDir(encrypted).filePath(QStringLiteral("mk.json")));
    ASSERT_TRUE(mkFile.open(QIODevice::ReadOnly));
    // Derives the key a second time from the parameters now in the file, independently of the
    // picker. The dereferences need an mk.json that parses, which makeVault provides.
    EXPECT_EQ(*answer->masterKey, deriveMkFromParamsNow(kPassword, *MkParams::fromJson(*parseJson(mkFile.readAll()))));
    EXPECT_TRUE(answer->preserveCreationDate);
    EXPECT_FALSE(answer->browsed);
    EXPECT_EQ(answer->label, QStringLiteral("Work"));
}

TEST_F(VaultPicker, ACopyCanLetGoOfTheCreationDates) {
    ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::copy, {plain}));
    ASSERT_NO_FATAL_FAILURE(clickRow(0));
    QCheckBox *preserve = child<QCheckBox>(QStringLiteral("vaultPickerPreserve"));
    ASSERT_TRUE(preserve && preserve->isEnabled() && preserve->isChecked());
    ASSERT_TRUE(test::waitUntil([&] { return underPointer(preserve); }, 5s));
    // Clicks near the left end, on the box itself. The centre of a checkbox wider than its text
    // may lie past the text, where a click does not toggle it.
    QTest::mouseClick(preserve, Qt::LeftButton, Qt::NoModifier, QPoint(6, preserve->height() / 2));
    ASSERT_FALSE(preserve->isChecked());
    EXPECT_EQ(child<QLabel>(QStringLiteral("vaultPickerMovePreserves")), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickConfirm());
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 5s));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->preserveCreationDate);
}

// One vault names an unknown derivation, the other a known one with a memory size no machine can
// give, about 93 TiB. Both must be reported as newer, since calling the password wrong would send
// the user looking for another one.
TEST_F(VaultPicker, AVaultOfANewerKeyDerivationGetsTheNewerVersionTextNotWrongPassword) {
    const QString newer = folder(QStringLiteral("Newer"));
    writeFile(QDir(newer).filePath(QStringLiteral("mk.json")), R"({"salt":"c2FsdA==","kdf":"scrypt-9"})");
    const QString huge = folder(QStringLiteral("Huge"));
    writeFile(QDir(huge).filePath(QStringLiteral("mk.json")),
              R"({"kdf":"argon2id","argon2":{"m_kib":99999999999,"t":3,"p":1,"salt":"c2FsdHNhbHRzYWx0c2FsdA=="},
                 "mk_wrap":{"ct":"AA==","nonce":"AA==","mac":"AA=="}})");
    ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::copy, {newer, huge}));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        ASSERT_NO_FATAL_FAILURE(clickRow(row));
        ASSERT_NO_FATAL_FAILURE(typePassword(kPassword));
        ASSERT_NO_FATAL_FAILURE(clickConfirm());
        // Waits for the check to end as well as for a text, so the text read next is the final one
        // for this row.
        ASSERT_TRUE(test::waitUntil([&] { return !dialog->verifying() && !passwordErrorShown().isEmpty(); }, 10s));
        EXPECT_EQ(passwordErrorShown(), QStringLiteral("This vault was encrypted by a newer version of Zodozad Erire. "
                                                       "Update the app to open it. Nothing in it has been changed."));
    }
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::waitUntil([&] { return underPointer(dialog->cancelButton()); }, 5s));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 5s));
    EXPECT_FALSE(answer) << "Cancel answers nothing";
}

// Tests both sides of the limit: 599 is still compact and 600 already floats. The window is
// resized before open(), so the picker starts at the width under test.
TEST_F(VaultPicker, BelowSixHundredPixelsThePickerFillsTheWindowAboveItFloatsInAPanel) {
    for (int width : {599, 600}) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        QApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(open(VaultTransferMode::move, {plain}));
        EXPECT_EQ(dialog->compactForm(), width < 600);
        EXPECT_EQ(qobject_cast<FrostedPanel *>(dialog->parentWidget()) != nullptr, width >= 600);
        if (width < 600) {
            EXPECT_EQ(dialog->width(), width);
        }
        ASSERT_TRUE(test::waitUntil([&] { return underPointer(dialog->cancelButton()); }, 5s));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 5s));
        // The old dialog must be gone before the next round, or findChild in open() could return
        // it instead of the new one.
        ASSERT_TRUE(test::waitUntil([&] { return !window.findChild<VaultPickerDialog *>(); }, 5s));
    }
}

} // namespace
} // namespace zd
