// The home page starts the work over earlier master-key copies for every vault it opens: at
// start-up and on a switch, with the real password dialog driven by real key presses.
#include "main/home/home_page_state.h"
#include "main/vault/vault_password_prompts.h"
#include "models/reminders/standalone_reminder.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/legacy_mk_copies.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "support/two_vault_window.h"

#include <QLineEdit>
#include <QPushButton>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace {

const QString kEarlier = QStringLiteral("bravo's earlier password");

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray reminderJson() {
    StandaloneReminder r;
    r.id = QStringLiteral("r1");
    r.title = QStringLiteral("Call the dentist");
    r.startAtMs = 4'102'444'800'000; // 2100-01-01
    r.createdMs = r.updatedMs = 1;
    return dumpJson(r.toJson());
}

class LegacyKeysHome : public TwoVaultWindowTest {
protected:
    int copiesIn(const QString &vault) const {
        int n = 0;
        for (const QString &folder : {QDir(vault).filePath(".keyguard"), vault})
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                n += LegacyMkCopies::isCopyName(name) ? 1 : 0;
        return n;
    }

    // A key file of an earlier password of bravo, kept as a copy, and a reminder sealed under
    // its key an hour ago. Answers the earlier key.
    QByteArray giveBravoAnEarlierKey() {
        const QByteArray earlierFile = R"({"salt":"ZWFybGllcnNhbHRlYXJsaWVy","iter":1000,"kdf":"pbkdf2-hmac-sha256"})";
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        writeFile(QDir(m_vaultB).filePath(".keyguard/mk.json.bak." + stamp), earlierFile);
        const QByteArray key = deriveMkFromParamsNow(kEarlier, *MkParams::fromJson(*parseJson(earlierFile)));
        const QString reminder = QDir(m_vaultB).filePath("reminders/r1.json.enc");
        writeFile(reminder, wait(encryptWithDek(key, reminderJson())).toUtf8());
        QFile f(reminder);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        return key;
    }
};

} // namespace

TEST_F(LegacyKeysHome, CopiesGoAtStartUpAndAnEarlierPasswordIsAskedForAfterASwitch) {
    // Alpha has a copy and nothing locked: its start-up open deletes it without a word.
    writeFile(QDir(m_vaultA).filePath(".keyguard/mk.json.bak.20200101-000000"), readFile(QDir(m_vaultA).filePath("mk.json")));
    ASSERT_EQ(copiesIn(m_vaultA), 1);
    const QByteArray earlierKey = giveBravoAnEarlierKey();
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    EXPECT_TRUE(waitUntil([&] { return copiesIn(m_vaultA) == 0; }, 10s));
    EXPECT_EQ(visiblePasswordDialog(), nullptr);

    QStringList toasts;
    QObject::connect(&state(), &HomePageState::toastShown, [&toasts](const QString &m) { toasts << m; });
    state().passwordPrompts().setSessionPassword(kPasswordB, m_vaultB);
    auto opened = std::make_shared<std::optional<bool>>();
    [](HomePageState &s, QString folder, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await s.reinitForVault(folder);
    }(state(), m_vaultB, opened);
    ASSERT_TRUE(waitUntil([&] { return opened->has_value(); }, 20s));
    ASSERT_TRUE(**opened);

    // Bravo's reminder is locked under the earlier key: the earlier password is asked for.
    MasterPasswordDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visiblePasswordDialog()) != nullptr; }, 20s));
    EXPECT_EQ(dialog->mode(), MasterPasswordMode::recoverOldMaster);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("not it"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->errorText() == "That isn't an earlier password for this vault."; }, 10s))
        << dialog->errorText().toStdString();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, kEarlier);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return toasts.contains("Recovered 1 item."); }, 20s)) << toasts.join(" | ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return copiesIn(m_vaultB) == 0; }, 10s));
    // The reminder now opens under bravo's own key, and no longer under the earlier one.
    EncryptedRepo &bravo = FileService::instance().repo();
    ASSERT_EQ(bravo.rootPath(), m_vaultB);
    const QString box = QString::fromUtf8(readFile(QDir(m_vaultB).filePath("reminders/r1.json.enc")));
    EXPECT_EQ(wait(bravo.decryptWithMk(box)), std::optional<QString>(QString::fromUtf8(reminderJson())));
    EXPECT_THROW((void)crypto::openBox(earlierKey, box.toUtf8()), crypto::AuthenticationError);
    // The reminders were read again: the recovered one is listed.
    ASSERT_TRUE(ReminderStore::instance().get("r1"));
    EXPECT_EQ(ReminderStore::instance().get("r1")->title, "Call the dentist");
}
