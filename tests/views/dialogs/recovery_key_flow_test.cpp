// Creating and replacing the recovery key of the open vault, on a real vault folder: the
// first key needs no confirmation, a replacement asks for it and for the current password,
// and the key's mark follows whether the user confirmed saving it.
#include "services/files/file_service.h"
#include "services/vault/recovery_key.h"
#include "services/vault/vault_fixture.h"
#include "support/wait_until.h"
#include "views/dialogs/recovery_key_flow.h"
#include "views/dialogs/recovery_key_setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace zd;
using namespace zd::test;

namespace {

// Without a name the first visible window of type T is returned; with one, the object name must
// match as well, which tells plain QDialog windows apart.
template <typename T> T *shownDialog(const char *name = nullptr) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible() && (!name || d->objectName() == name))
            return d;
    return nullptr;
}

class FlowTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        window.resize(900, 700);
        window.show();
        useFastKdf();
        repo = open("pw");
        // The service is handed a raw pointer while the fixture keeps the ownership, so a test
        // that replaces `repo` has to inject the new one again.
        FileService::instance().injectRepo(repo.get(), vault);
        // The padding around the label is deliberate: `answerKeyDialog` expects the bare "Work
        // notes" in the key document, so the label has to be trimmed on the way.
        writeBytes(path(".sync/vault.label"), "  Work notes \n");
    }

    // Stands in for the application around the flow. Each callback records its call in the fixture
    // or answers from it, so a test sets the members before it starts the flow and reads them
    // afterwards.
    RecoveryKeyFlowHost host() {
        RecoveryKeyFlowHost h;
        h.context = &window;
        h.pageShown = [this] { return pageShown; };
        // Plays the password dialog: each typed password goes through the flow's own check, where
        // an empty result accepts it and a text refuses it. One call counts as one ask, however
        // many passwords are tried in it.
        h.askCurrentPassword = [this](CurrentPasswordCheck check) -> QCoro::Task<std::optional<QString>> {
            ++passwordAsks;
            for (const QString &typed : typedPasswords) {
                const std::optional<QString> refusal = co_await check(typed);
                if (!refusal)
                    co_return typed;
                refusals.append(*refusal);
            }
            // With every password refused it answers nothing, as a dialog closed by the user
            // would.
            co_return std::nullopt;
        };
        h.markRecoveryKey = [this](std::optional<QString> id, bool confirmed) -> QCoro::Task<void> {
            marks.append({id.value_or("none"), confirmed});
            co_return;
        };
        h.vaultFolder = [this]() -> std::optional<QString> { return vault; };
        h.showSnack = [this](QString message) { snacks.append(message); };
        return h;
    }

    // Runs the flow; `done` is set when it has ended.
    std::shared_ptr<std::optional<QString>> start(RecoveryKeyFlowHost h) {
        // Shared between the test and the coroutine, which writes to it whenever the flow ends.
        auto done = std::make_shared<std::optional<QString>>();
        // This lambda object is gone after the statement while the coroutine goes on, so it
        // captures nothing: the host and the result come in as parameters, which live in the
        // coroutine itself.
        [](RecoveryKeyFlowHost hh, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
            try {
                // An exception that leaves the flow is turned into its text, so `done` tells a
                // flow that returned ("ended") from one that threw.
                co_await setupRecoveryKeyFlow(std::move(hh));
                *out = QStringLiteral("ended");
            } catch (const std::exception &e) {
                *out = errorMessage(e);
            }
        }(std::move(h), done);
        return done;
    }

    // Reads the shown key, then confirms it or leaves with "Later".
    QString answerKeyDialog(bool confirm) {
        RecoveryKeySetupDialog *d = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (d = shownDialog<RecoveryKeySetupDialog>()) != nullptr; },
                              std::chrono::milliseconds(20000)));
        // An ASSERT cannot be used in a function that returns a value, so a missing dialog is
        // reported above and answered with an empty key.
        if (!d)
            return {};
        // In this flow the user may put the key off, unlike in the recovery at start-up, where the
        // dialog is mandatory.
        EXPECT_FALSE(d->mandatory());
        EXPECT_TRUE(d->documentText().contains("\nVault: Work notes\n")) << d->documentText().toStdString();
        // The key is read before any click, because the click closes the dialog that shows it.
        const QString key = d->findChild<QLabel *>("recovery_key_text")->text();
        if (confirm) {
            QTest::mouseClick(d->findChild<QCheckBox *>("recovery_confirm_check"), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton *>("recovery_ok"), Qt::LeftButton);
        } else {
            QTest::mouseClick(d->findChild<QPushButton *>("recovery_later"), Qt::LeftButton);
        }
        return key;
    }

    QWidget window;
    std::unique_ptr<EncryptedRepo> repo;
    bool pageShown = true;
    QStringList typedPasswords{QStringLiteral("pw")};
    int passwordAsks = 0;
    QStringList refusals, snacks;
    QList<std::pair<QString, bool>> marks;
};

} // namespace

TEST_F(FlowTest, FirstKeyOpensAtOnceAndStaysUnsavedUntilConfirmed) {
    auto done = start(host());
    const QString key = answerKeyDialog(false);
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    EXPECT_EQ(**done, "ended");
    // No key existed before, so nothing gets replaced: neither the password question nor the
    // confirmation appears.
    EXPECT_EQ(passwordAsks, 0);
    EXPECT_EQ(shownDialog<QDialog>("confirmReplaceRecoveryKey"), nullptr);
    const QString marker = *recoveryKeyMarkerId(repo->recoveryWrappedMk());
    // One mark, not confirmed, is what leaving with "Later" gives; a confirmed key would add a
    // second mark with the same id.
    EXPECT_EQ(marks, (QList<std::pair<QString, bool>>{{marker, false}}));
    EXPECT_EQ(resolveRecoveryKeyState(repo->hasRecovery(), {marker}, marker), RecoveryKeyState::unsaved);
    // Putting the key off does not undo it: it already opens the master key of the vault.
    const auto mk = wait(repo->unwrapMkWithRecoveryKey(key));
    ASSERT_TRUE(mk.has_value());
    EXPECT_EQ(mk->bytes(), masterKeyFor("pw"));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(FlowTest, ReplacingAsksToConfirmAndForTheCurrentPassword) {
    // The first key is made directly on the repo, without the flow, so the flow below finds one
    // and takes the path for a replacement.
    const QString first = wait(repo->setupRecoveryKey());
    const QByteArray mkBefore = readBytes(path("mk.json"));

    // "Cancel" ends the flow with nothing changed.
    auto done = start(host());
    QDialog *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog<QDialog>("confirmReplaceRecoveryKey")) != nullptr; }));
    EXPECT_EQ(confirm->findChild<QLabel *>("dialogTitle")->text(), "Create a new recovery key?");
    EXPECT_EQ(confirm->findChild<QLabel *>("dialogText")->text(),
              "A new key will be generated and the old one will stop working.");
    QTest::mouseClick(confirm->findChild<QPushButton *>("replace_cancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    // The confirmation comes before the password question, so cancelling it means that no password
    // is asked for.
    EXPECT_EQ(passwordAsks, 0);
    EXPECT_EQ(readBytes(path("mk.json")), mkBefore);

    // Confirmed, two wrong passwords refused, then the right one; the new key is confirmed.
    typedPasswords = {"wrong", "also wrong", "pw"};
    done = start(host());
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog<QDialog>("confirmReplaceRecoveryKey")) != nullptr; }));
    QTest::mouseClick(confirm->findChild<QPushButton *>("replace_create"), Qt::LeftButton);
    const QString second = answerKeyDialog(true);
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    // The three typed passwords went through the check of a single question, so there is one ask
    // with two refusals.
    EXPECT_EQ(passwordAsks, 1);
    EXPECT_EQ(refusals, QStringList({"Incorrect password. Please try again.", "Incorrect password. Please try again."}));
    const QString marker = *recoveryKeyMarkerId(repo->recoveryWrappedMk());
    // The same id is marked twice: as not confirmed when the key is made, then as confirmed after
    // the dialog's OK. A stop in between leaves the key marked as unsaved.
    EXPECT_EQ(marks, (QList<std::pair<QString, bool>>{{marker, false}, {marker, true}}));
    EXPECT_NE(second, first);
    EXPECT_EQ(wait(repo->unwrapMkWithRecoveryKey(first)), std::nullopt) << "the old key still works";
    EXPECT_TRUE(wait(repo->unwrapMkWithRecoveryKey(second)).has_value());

    // A password dialog closed without a password ends the flow too.
    typedPasswords = {"wrong"};
    const QByteArray mkAfter = readBytes(path("mk.json"));
    done = start(host());
    ASSERT_TRUE(waitUntil([&] { return (confirm = shownDialog<QDialog>("confirmReplaceRecoveryKey")) != nullptr; }));
    QTest::mouseClick(confirm->findChild<QPushButton *>("replace_create"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(readBytes(path("mk.json")), mkAfter);
    // The marks add up over the whole test: these two are from the replacement above, and the
    // abandoned flow added none.
    EXPECT_EQ(marks.size(), 2);
}

TEST_F(FlowTest, WithoutAStoreTheStateErrorEscapesAndAFailedWriteIsReported) {
    repo.reset();
    auto done = start(host());
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    // The flow does not turn this error into a snack: it reaches the catch in `start`, which hands
    // back its text in place of "ended".
    EXPECT_EQ(**done, "FileService not initialized");

    repo = open("pw");
    FileService::instance().injectRepo(repo.get(), vault);
    // Answering false makes a write fail. The condition picks the last step before the rename of
    // the master key file's temporary, so writes of other files go through.
    setAtomicWriteFaultHookForTesting([this](AtomicWriteStep s, const QString &temp) {
        return !(s == AtomicWriteStep::BeforeRename && temp.startsWith(path("mk.json")));
    });
    done = start(host());
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }, std::chrono::milliseconds(20000)));
    // The hook is not tied to this fixture, so it is taken off once the flow has ended.
    setAtomicWriteFaultHookForTesting({});
    // Unlike the error above, a failed write is handled inside the flow: it returns normally and
    // leaves one snack.
    EXPECT_EQ(**done, "ended");
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(snacks[0].startsWith("Recovery key setup failed: ")) << snacks[0].toStdString();
    // Nothing is marked for a key that was not stored, and the open repo does not claim to have
    // one either.
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_FALSE(repo->hasRecovery());
}
