// A new user's vault in the real application on a real display (Xvfb), each step screenshotted:
// the first-run screen refuses a short password and rates longer ones, creates the vault,
// presents its recovery key and opens the welcome note; New Note puts a note on top and what
// is typed is stored; the search bar narrows the list after its pause; the idle vault locks
// itself (its activity record runs on a clock the phase moves ahead). Started again, the
// start-up unlock screen refuses wrong passwords, counts down from the fifth and keeps the
// count over a restart; the right password opens the note as it was. Started once more, the
// recovery key resets the password and replaces the key, after which the old password and
// the old key are refused and the new ones open the vault.
#include "app_session.h"
#include "stored_vault.h"

#include "core/onboarding/welcome_note.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "support/shifted_clock.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/vault/vault_unlock_core.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QToolButton>
#include <nlohmann/json.hpp>

// Defined beside the writing tests: QString values print as text.
void PrintTo(const QString &s, std::ostream *os);

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The password the new user gives: 15 code points (16 UTF-16 units: the tree is one code
// point of two units). Its first 11 and 12 code points are typed on the way.
const QString kFirstPassword = QStringLiteral("quiet\U0001F332rivers-ok");
const QString kWrongPassword = QStringLiteral("not the password");
const QString kResetPassword = QStringLiteral("a brand new phrase 42");
const QString kTypedNote = QStringLiteral("Groceries for the weekend");

QString prefixOfCodePoints(const QString &text, int n) {
    const QList<uint> points = text.toUcs4();
    QString out;
    for (int i = 0; i < n && i < points.size(); ++i)
        out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&points[i]), 1);
    return out;
}

// Empties a line edit with the keyboard (select all, delete) after clicking into it.
bool clearField(AppSession &s, QLineEdit *field, const QString &what) {
    if (!s.click(field, what) || !waitUntil([&] { return field->hasFocus(); }, 5s))
        return s.fail(what + QStringLiteral(" did not take the keyboard"));
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    return field->text().isEmpty() || s.fail(what + QStringLiteral(" kept its text"));
}

bool typeInto(AppSession &s, QLineEdit *field, const QString &what, const QString &text) {
    if (!clearField(s, field, what))
        return false;
    s.typeText(text);
    return true;
}

bool vaultOpen(AppSession &s) {
    HomePage *page = s.page();
    return page && !page->state().bootstrapping() && page->body() == HomePage::Body::Vault;
}

// Ticks the "I have saved it" box of the recovery key dialog and presses OK; answers the key.
std::optional<QString> acknowledgeRecoveryKey(AppSession &s, const QString &tag, const QString &shot) {
    auto *dialog = s.waitForShown<QDialog>(QStringLiteral("recoveryKeySetupDialog"), 90s);
    if (!dialog)
        return std::nullopt;
    auto *keyLabel = dialog->findChild<QLabel *>(QStringLiteral("recovery_key_text"));
    if (!keyLabel) {
        s.fail(QStringLiteral("the recovery key dialog shows no key"));
        return std::nullopt;
    }
    const QString key = keyLabel->text();
    s.report(tag, key);
    const std::shared_ptr<NoteEntry> current = s.page() ? s.page()->state().currentNote() : nullptr;
    s.report(tag + QStringLiteral("_WHILE_NOTE"), current ? current->title() : QStringLiteral("<none>"));
    s.screenshotScreen(shot);
    auto *check = dialog->findChild<QAbstractButton *>(QStringLiteral("recovery_confirm_check"));
    auto *ok = dialog->findChild<QAbstractButton *>(QStringLiteral("recovery_ok"));
    if (!check || !ok) {
        s.fail(QStringLiteral("the recovery key dialog has no confirmation box or OK"));
        return std::nullopt;
    }
    if (!s.click(check, QStringLiteral("the confirmation box")) || !waitUntil([&] { return ok->isEnabled(); }, 5s)) {
        s.fail(QStringLiteral("OK stays disabled after the box was ticked"));
        return std::nullopt;
    }
    QPointer<QDialog> guard(dialog);
    if (!s.click(ok, QStringLiteral("OK")) || !waitUntil([&] { return !guard || !guard->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the recovery key dialog did not close"));
        return std::nullopt;
    }
    return key;
}

// ---------------------------------------------------------------- phase 1: a new user

void firstRunPhase(AppSession &s, QWidget &window, const QStringList &) {
    // The activity record's clock: moved ahead by what the phase asks, so the idle vault
    // locks without waiting a quarter of an hour.
    static test::ShiftedClock activityClock;
    AutoLockActivity::instance().setClockForTesting(&activityClock);

    if (!s.waitForShown(QStringLiteral("first_run_create_vault"), 30s))
        return;
    auto *password = s.waitForShown<QLineEdit>(QStringLiteral("create_vault_password"), 5s);
    auto *confirm = s.waitForShown<QLineEdit>(QStringLiteral("create_vault_confirm"), 5s);
    auto *create = s.waitForShown<QAbstractButton>(QStringLiteral("first_run_create"), 5s);
    if (!password || !confirm || !create)
        return;
    s.screenshot(QStringLiteral("01-first-run"));

    // Seven characters are refused.
    if (!typeInto(s, password, QStringLiteral("the password field"), QStringLiteral("1234567")) ||
        !typeInto(s, confirm, QStringLiteral("the confirmation field"), QStringLiteral("1234567")) ||
        !s.click(create, QStringLiteral("Create and start writing")))
        return;
    auto *error = s.waitForShown<QLabel>(QStringLiteral("create_vault_error"), 10s);
    if (!error)
        return;
    s.pause(500);
    s.report(QStringLiteral("TOO_SHORT_ERROR"), error->text());
    s.report(QStringLiteral("VAULT_AFTER_TOO_SHORT"), s.page()->state().vaultFolder().value_or(QString()));
    s.screenshot(QStringLiteral("02-too-short"));

    // The strength follows the code points typed: 11, 12, then 15.
    if (!clearField(s, password, QStringLiteral("the password field")))
        return;
    int typed = 0;
    for (const int length : {11, 12, 15}) {
        s.typeText(prefixOfCodePoints(kFirstPassword, length).mid(prefixOfCodePoints(kFirstPassword, typed).size()));
        typed = length;
        auto *strength = s.waitForShown<QLabel>(QStringLiteral("pwd_strength_label"), 5s);
        if (!strength)
            return;
        s.report(QStringLiteral("STRENGTH_%1").arg(length), strength->text());
        s.screenshot(QStringLiteral("03-strength-%1").arg(length));
    }
    s.report(QStringLiteral("PASSWORD_FIELD"), password->text());
    if (!typeInto(s, confirm, QStringLiteral("the confirmation field"), kFirstPassword) ||
        !s.click(create, QStringLiteral("Create and start writing")))
        return;

    // The vault is made and its recovery key presented before anything else.
    if (!acknowledgeRecoveryKey(s, QStringLiteral("RECOVERY_KEY"), QStringLiteral("04-recovery-key")))
        return;
    if (!waitUntil(
            [&] {
                EditorPane *pane = s.page() ? s.page()->editorPane() : nullptr;
                return vaultOpen(s) && pane && pane->entry() && pane->loaded() && s.body() && s.body()->isVisible();
            },
            60s)) {
        s.fail(QStringLiteral("no note opened after the vault was created"));
        return;
    }
    HomePageState &state = s.page()->state();
    const std::shared_ptr<NoteEntry> welcome = state.currentNote();
    s.report(QStringLiteral("VAULT"), state.vaultFolder().value_or(QString()));
    s.report(QStringLiteral("WELCOME_TITLE"), welcome ? welcome->title() : QString());
    s.report(QStringLiteral("WELCOME_SHOWN"), s.shownText().left(200));
    s.screenshot(QStringLiteral("05-welcome-note"));

    // The library shows (its activity is chosen when the sidebar is folded away).
    s.report(QStringLiteral("LIBRARY_FOLDED_AT_WELCOME"), state.sidebarCollapsed() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!findShown(QStringLiteral("libraryPane"), "QWidget")) {
        auto *library = s.waitForShown<QToolButton>(QStringLiteral("activity_library"), 5s);
        if (!library || !s.click(library, QStringLiteral("the Library activity")))
            return;
    }
    // New Note: a note on top of the list, open, and typed into.
    auto *newNote = s.waitForShown<QToolButton>(QStringLiteral("newNoteButton"), 10s);
    if (!newNote || !s.click(newNote, QStringLiteral("New Note")))
        return;
    if (!waitUntil(
            [&] {
                const std::shared_ptr<NoteEntry> current = state.currentNote();
                EditorPane *pane = s.page()->editorPane();
                return current && current != welcome && pane && pane->entry() == current && pane->loaded() && s.body() &&
                       s.body()->isVisible();
            },
            20s)) {
        s.fail(QStringLiteral("New Note opened no new note"));
        return;
    }
    const std::shared_ptr<NoteEntry> created = state.currentNote();
    const NoteList listed = state.filtered();
    s.report(QStringLiteral("NOTES_LISTED"), QString::number(listed.size()));
    s.report(QStringLiteral("NEW_NOTE_ON_TOP"), !listed.isEmpty() && listed.front() == created ? QStringLiteral("yes") : QStringLiteral("no"));
    s.report(QStringLiteral("NEW_NOTE_ID"), created->id());
    QWidget *input = s.body()->inputWidget();
    if (!waitUntil([&] { return input->hasFocus(); }, 3s) &&
        (!s.click(input, QStringLiteral("the new note's text")) || !waitUntil([&] { return input->hasFocus(); }, 5s))) {
        s.fail(QStringLiteral("the new note's text did not take the keyboard"));
        return;
    }
    s.type(kTypedNote);
    s.report(QStringLiteral("NEW_NOTE_SHOWN"), s.shownText());
    s.screenshot(QStringLiteral("06-new-note"));

    // The search narrows the list once typing has paused for 200 ms.
    auto *search = s.waitForShown<QLineEdit>(QStringLiteral("librarySearchField"), 5s);
    if (!search || !typeInto(s, search, QStringLiteral("the search field"), QStringLiteral("welcome")))
        return;
    const qsizetype before = listed.size();
    // On a loaded machine the typing itself may outlast the pause; the early look counts
    // only when it came well within it.
    const qsizetype listedNow = state.filtered().size();
    s.report(QStringLiteral("LISTED_RIGHT_AFTER_TYPING"),
             s.msSinceLastKey() < 100 ? QString::number(listedNow) : QStringLiteral("late"));
    if (!waitUntil([&] { return state.filtered().size() < before; }, 5s)) {
        s.fail(QStringLiteral("the search did not narrow the list"));
        return;
    }
    s.report(QStringLiteral("NARROWED_AFTER_MS"), QString::number(s.msSinceLastKey()));
    const NoteList found = state.filtered();
    QStringList titles;
    for (const auto &n : found)
        titles << n->title();
    s.report(QStringLiteral("FOUND"), titles.join(QLatin1Char('|')));
    s.pause(300);
    s.screenshot(QStringLiteral("07-search-narrowed"));

    // Sixteen idle minutes on the activity clock: the watchdog's next tick locks the vault.
    activityClock.shift(16 * 60'000);
    auto *locked = s.waitForShown<QLabel>(QStringLiteral("autoLockedTitle"), 45s);
    if (!locked)
        return;
    s.report(QStringLiteral("LOCKED_TITLE"), locked->text());
    s.report(QStringLiteral("LOCKED_BODY"), s.page()->body() == HomePage::Body::AutoLocked ? QStringLiteral("auto-locked") : QStringLiteral("other"));
    s.pause(500);
    s.screenshot(QStringLiteral("08-auto-locked"));
    closeMainWindow(s, window);
}

// ---------------------------------------------------------------- phase 2: the unlock screen

// One attempt on the start-up unlock screen with `text`; reports "<tag>_ERROR",
// "<tag>_SHAKES", "<tag>_FAILS", "<tag>_COOLDOWN" and "<tag>_LABEL" after a refusal.
bool attemptPassword(AppSession &s, VaultUnlockCore *core, const QString &text, const QString &tag, bool expectRefusal) {
    if (!waitUntil([&] { return !core->locked(); }, 40s))
        return s.fail(tag + QStringLiteral(": the unlock screen stayed blocked"));
    auto *field = core->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    if (!field || !typeInto(s, field, QStringLiteral("the unlock password field"), text))
        return false;
    const qint64 fails = core->failCount();
    const int shakes = core->shakeBox()->shakeCount();
    s.key(Qt::Key_Return);
    if (!expectRefusal)
        return true;
    if (!waitUntil([&] { return core->failCount() > fails; }, 30s))
        return s.fail(tag + QStringLiteral(": the refusal was not counted"));
    s.report(tag + QStringLiteral("_ERROR"), core->errorText().value_or(QString()));
    s.report(tag + QStringLiteral("_SHAKES"), QString::number(core->shakeBox()->shakeCount() - shakes));
    s.report(tag + QStringLiteral("_FAILS"), QString::number(core->failCount()));
    s.report(tag + QStringLiteral("_COOLDOWN"), QString::number(core->cooldownSeconds()));
    s.report(tag + QStringLiteral("_LABEL"), core->unlockLabel());
    return true;
}

// "wrong=N": N wrong passwords; "right=<password>": then that one, and the vault's last note
// is reported as it shows. "shot=<prefix>" names the screenshots.
void unlockPhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QString shot = phaseArg(args, QStringLiteral("shot"));
    auto *core = s.waitForShown<VaultUnlockCore>(QStringLiteral("vaultUnlockCore"), 30s);
    if (!core)
        return;
    QPointer<VaultUnlockCore> guard(core);
    s.report(QStringLiteral("INITIAL_FAILS"), QString::number(core->failCount()));
    s.report(QStringLiteral("INITIAL_COOLDOWN"), QString::number(core->cooldownSeconds()));
    s.report(QStringLiteral("INITIAL_LABEL"), core->unlockLabel());
    s.screenshot(shot + QStringLiteral("-unlock-screen"));
    const int wrong = phaseArg(args, QStringLiteral("wrong")).toInt();
    for (int i = 1; i <= wrong; ++i) {
        const QString tag = QStringLiteral("WRONG_%1").arg(i);
        if (!attemptPassword(s, core, kWrongPassword, tag, true))
            return;
        if (i == 1 || i == wrong) {
            s.pause(300);
            s.screenshot(shot + QStringLiteral("-wrong-%1").arg(i));
        }
    }
    const QString right = phaseArg(args, QStringLiteral("right"));
    if (right.isEmpty()) {
        closeMainWindow(s, window);
        return;
    }
    if (!attemptPassword(s, core, right, QStringLiteral("RIGHT"), false))
        return;
    if (!waitUntil([&] { return vaultOpen(s); }, 60s)) {
        s.fail(QStringLiteral("the vault did not open with the right password"));
        return;
    }
    s.report(QStringLiteral("OPENED"), s.page()->state().vaultFolder().value_or(QString()));
    if (waitUntil(
            [&] {
                EditorPane *pane = s.page()->editorPane();
                return pane && pane->entry() && pane->loaded() && s.body() && s.body()->isVisible() && !s.shownText().isEmpty();
            },
            20s)) {
        s.report(QStringLiteral("CURRENT_ID"), s.page()->state().currentNote() ? s.page()->state().currentNote()->id() : QString());
        s.report(QStringLiteral("SHOWN"), s.shownText());
    }
    s.pause(500);
    s.screenshot(shot + QStringLiteral("-opened"));
    closeMainWindow(s, window);
}

// ---------------------------------------------------------------- phase 3: the recovery key

// Opens "Enter Recovery Key" from the start-up unlock screen and types `key` into it.
QDialog *enterRecoveryKey(AppSession &s, VaultUnlockCore *core, const QString &key, const QString &shot) {
    if (!waitUntil([&] { return !core->locked(); }, 40s)) {
        s.fail(QStringLiteral("the unlock screen stayed blocked"));
        return nullptr;
    }
    auto *button = core->findChild<QAbstractButton *>(QStringLiteral("recoveryKeyButton"));
    if (!button || !s.click(button, QStringLiteral("Enter Recovery Key")))
        return nullptr;
    auto *dialog = s.waitForShown<QDialog>(QStringLiteral("recoveryKeyInputDialog"), 10s);
    auto *field = dialog ? dialog->findChild<QPlainTextEdit *>(QStringLiteral("recovery_key_field")) : nullptr;
    if (!field || !s.click(field, QStringLiteral("the recovery key field")) || !waitUntil([&] { return field->hasFocus(); }, 5s)) {
        s.fail(QStringLiteral("the recovery key field did not take the keyboard"));
        return nullptr;
    }
    s.type(key);
    s.screenshotScreen(shot);
    auto *verify = dialog->findChild<QAbstractButton *>(QStringLiteral("recovery_verify"));
    if (!verify || !waitUntil([&] { return verify->isEnabled(); }, 5s)) {
        s.fail(QStringLiteral("Verify stays disabled for the typed key"));
        return nullptr;
    }
    if (!s.click(verify, QStringLiteral("Verify & Reset Password")))
        return nullptr;
    return dialog;
}

// "key=<recovery key>", "password=<new password>": the key resets the password, the new key
// is shown and acknowledged, the vault opens.
void recoverPhase(AppSession &s, QWidget &window, const QStringList &args) {
    auto *core = s.waitForShown<VaultUnlockCore>(QStringLiteral("vaultUnlockCore"), 30s);
    if (!core || !enterRecoveryKey(s, core, phaseArg(args, QStringLiteral("key")), QStringLiteral("30-recovery-key-typed")))
        return;
    auto *ask = s.waitForShown<QDialog>(QStringLiteral("masterPasswordDialog"), 60s);
    if (!ask)
        return;
    const QString password = phaseArg(args, QStringLiteral("password"));
    auto *field = ask->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    auto *confirm = ask->findChild<QLineEdit *>(QStringLiteral("confirmField"));
    auto *ok = ask->findChild<QAbstractButton *>(QStringLiteral("confirmButton"));
    if (!field || !confirm || !ok) {
        s.fail(QStringLiteral("the new password dialog lacks its fields"));
        return;
    }
    if (!typeInto(s, field, QStringLiteral("the new password field"), password) ||
        !typeInto(s, confirm, QStringLiteral("the new password's confirmation"), password))
        return;
    s.screenshotScreen(QStringLiteral("31-new-password"));
    if (!s.click(ok, QStringLiteral("the new password's confirm button")))
        return;
    // A new key replaces the used one and must be acknowledged.
    if (!acknowledgeRecoveryKey(s, QStringLiteral("NEW_KEY"), QStringLiteral("32-new-recovery-key")))
        return;
    if (!waitUntil([&] { return vaultOpen(s); }, 60s)) {
        s.fail(QStringLiteral("the vault did not open after the reset"));
        return;
    }
    s.report(QStringLiteral("OPENED"), s.page()->state().vaultFolder().value_or(QString()));
    s.pause(500);
    s.screenshot(QStringLiteral("33-opened-after-reset"));
    closeMainWindow(s, window);
}

// "password=<old password>", "key=<old key>", "right=<new password>": the old password and the
// old key are refused, the new password opens the vault.
void refuseOldPhase(AppSession &s, QWidget &window, const QStringList &args) {
    auto *core = s.waitForShown<VaultUnlockCore>(QStringLiteral("vaultUnlockCore"), 30s);
    if (!core || !attemptPassword(s, core, phaseArg(args, QStringLiteral("password")), QStringLiteral("OLD_PASSWORD"), true))
        return;
    s.screenshot(QStringLiteral("40-old-password-refused"));
    QDialog *dialog = enterRecoveryKey(s, core, phaseArg(args, QStringLiteral("key")), QStringLiteral("41-old-key-typed"));
    if (!dialog)
        return;
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("recovery_error"));
    if (!error || !waitUntil([&] { return error->isVisible() && !error->text().isEmpty(); }, 60s)) {
        s.fail(QStringLiteral("the old recovery key was not refused"));
        return;
    }
    s.report(QStringLiteral("OLD_KEY_ERROR"), error->text());
    s.report(QStringLiteral("OLD_KEY_OPENED"), findShown(QStringLiteral("masterPasswordDialog"), "QDialog") ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshotScreen(QStringLiteral("42-old-key-refused"));
    QPointer<QDialog> guard(dialog);
    if (!s.click(dialog->findChild<QAbstractButton *>(QStringLiteral("recovery_cancel")), QStringLiteral("Cancel")) ||
        !waitUntil([&] { return !guard || !guard->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the recovery key dialog did not close"));
        return;
    }
    if (!attemptPassword(s, core, phaseArg(args, QStringLiteral("right")), QStringLiteral("NEW_PASSWORD"), false))
        return;
    if (!waitUntil([&] { return vaultOpen(s); }, 60s)) {
        s.fail(QStringLiteral("the vault did not open with the new password"));
        return;
    }
    s.report(QStringLiteral("OPENED"), s.page()->state().vaultFolder().value_or(QString()));
    s.pause(500);
    s.screenshot(QStringLiteral("43-opened-with-new-password"));
    closeMainWindow(s, window);
}

const bool kRegistered = registerPhase(QStringLiteral("first-run"), firstRunPhase) &&
                         registerPhase(QStringLiteral("unlock"), unlockPhase) &&
                         registerPhase(QStringLiteral("recover"), recoverPhase) &&
                         registerPhase(QStringLiteral("refuse-old"), refuseOldPhase);

// ---------------------------------------------------------------- the test's side

using UserPhaseRun = PhaseRun;

class NewUserVault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        ASSERT_TRUE(m_home.isValid());
        m_shots = freshScreenshotFolder();
        // A home of its own: no vault remembered from the other tests' runs.
        m_env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, relative] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"},
                                             {"XDG_DATA_HOME", "home/.local/share"}, {"XDG_CACHE_HOME", "home/.cache"}}) {
            const QString path = m_home.filePath(QString::fromLatin1(relative));
            ASSERT_TRUE(QDir().mkpath(path));
            m_env.insert(QString::fromLatin1(name), path);
        }
    }

    UserPhaseRun run(const QString &phase, QStringList args) {
        PhaseRunOptions options;
        options.timeout = 180s;
        options.environment = m_env;
        const UserPhaseRun r = runApplicationPhase(phase, std::move(args), m_shots, options);
        std::fprintf(stderr, "---- phase %s\n%s\n", qPrintable(phase), qPrintable(r.lines.join(QLatin1Char('\n'))));
        return r;
    }

    // Every text the stored document of the note holds, read through the vault service.
    QStringList storedTexts(const QString &vault, const QString &password, const QString &noteId) {
        const Json document = readStoredDocument(vault, noteId, password);
        QStringList texts;
        if (document.is_object()) {
            const Json &d = documentOf(document);
            if (d.contains("blocks"))
                for (const auto &[id, block] : d["blocks"].items()) {
                    const Json content = block.value("content", Json::object());
                    if (content.contains("text") && content["text"].is_string())
                        texts << QString::fromStdString(content["text"].get<std::string>());
                }
        }
        return texts;
    }

    QTemporaryDir m_home{QDir::tempPath() + QStringLiteral("/zd-new-user-XXXXXX")};
    QProcessEnvironment m_env;
    QString m_shots;
};

} // namespace

TEST_F(NewUserVault, CreateWriteSearchLockThenUnlockThrottledAndRecover) {
    // ---- 1. the new user
    const UserPhaseRun first = run(QStringLiteral("first-run"), {});
    ASSERT_EQ(first.failures(), QString()) << first.all();
    EXPECT_EQ(first.exitCode, 0) << first.all();
    EXPECT_EQ(first.value("TOO_SHORT_ERROR"), QStringLiteral("Minimum 8 characters required"));
    EXPECT_EQ(first.value("VAULT_AFTER_TOO_SHORT"), QString()) << "no vault is made with a refused password";
    EXPECT_EQ(first.value("STRENGTH_11"), QStringLiteral("Weak"));
    EXPECT_EQ(first.value("STRENGTH_12"), QStringLiteral("Medium")) << "12 code points are 13 UTF-16 units";
    EXPECT_EQ(first.value("STRENGTH_15"), QStringLiteral("Strong"));
    EXPECT_EQ(first.value("PASSWORD_FIELD"), kFirstPassword);
    const QString key = first.value("RECOVERY_KEY");
    EXPECT_TRUE(RecoveryKey::isValid(key)) << key.toStdString();
    EXPECT_EQ(first.value("RECOVERY_KEY_WHILE_NOTE"), QStringLiteral("<none>")) << "the welcome note waits for the key";
    const QString vault = first.value("VAULT");
    ASSERT_FALSE(vault.isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(vault).filePath(QStringLiteral("mk.json"))));
    EXPECT_EQ(first.value("WELCOME_TITLE"), buildWelcomeNote().title);
    EXPECT_FALSE(first.value("WELCOME_SHOWN").isEmpty());
    EXPECT_EQ(first.value("LIBRARY_FOLDED_AT_WELCOME"), QStringLiteral("no")) << "a wide window shows the library";
    EXPECT_EQ(first.value("NEW_NOTE_ON_TOP"), QStringLiteral("yes")) << first.all();
    EXPECT_EQ(first.value("NEW_NOTE_SHOWN"), kTypedNote);
    if (first.value("LISTED_RIGHT_AFTER_TYPING") != QStringLiteral("late")) {
        EXPECT_EQ(first.value("LISTED_RIGHT_AFTER_TYPING"), first.value("NOTES_LISTED")) << "the list waits for the pause";
    }
    EXPECT_GE(first.value("NARROWED_AFTER_MS").toInt(), 150);
    EXPECT_LT(first.value("NARROWED_AFTER_MS").toInt(), 2000);
    EXPECT_EQ(first.value("FOUND"), buildWelcomeNote().title);
    EXPECT_EQ(first.value("LOCKED_TITLE"), QStringLiteral("Vault Locked"));
    const QString noteId = first.value("NEW_NOTE_ID");
    EXPECT_TRUE(storedTexts(vault, kFirstPassword, noteId).contains(kTypedNote)) << "what was typed is stored";

    // ---- 2. started again: wrong passwords, five of them, then a restart
    const UserPhaseRun wrong = run(QStringLiteral("unlock"), {QStringLiteral("wrong=5"), QStringLiteral("shot=10")});
    ASSERT_EQ(wrong.failures(), QString()) << wrong.all();
    EXPECT_EQ(wrong.value("INITIAL_FAILS"), QStringLiteral("0"));
    EXPECT_FALSE(wrong.value("WRONG_1_ERROR").isEmpty()) << wrong.all();
    for (int i = 1; i <= 5; ++i) {
        const QString tag = QStringLiteral("WRONG_%1").arg(i);
        EXPECT_EQ(wrong.reports.value(tag + QStringLiteral("_SHAKES")), QStringLiteral("1")) << tag.toStdString();
        EXPECT_EQ(wrong.reports.value(tag + QStringLiteral("_FAILS")), QString::number(i)) << tag.toStdString();
        EXPECT_EQ(wrong.reports.value(tag + QStringLiteral("_COOLDOWN")), (i < 5 ? QStringLiteral("0") : QStringLiteral("5"))) << tag.toStdString();
    }
    EXPECT_EQ(wrong.value("WRONG_5_ERROR"), QStringLiteral("Incorrect password. Check input method and Caps Lock."));
    EXPECT_EQ(wrong.value("WRONG_5_LABEL"), QStringLiteral("Please wait 5 seconds"));

    // The count survives the restart: the sixth wrong one counts down again, the right one
    // opens the vault on the note as it was left.
    const UserPhaseRun again = run(QStringLiteral("unlock"), {QStringLiteral("wrong=1"), QStringLiteral("right=") + kFirstPassword,
                                                          QStringLiteral("shot=20")});
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("INITIAL_FAILS"), QStringLiteral("5")) << again.all();
    EXPECT_EQ(again.value("WRONG_1_FAILS"), QStringLiteral("6"));
    EXPECT_EQ(again.value("WRONG_1_COOLDOWN"), QStringLiteral("5"));
    EXPECT_EQ(again.value("OPENED"), vault);
    EXPECT_EQ(again.value("CURRENT_ID"), noteId) << again.all();
    EXPECT_EQ(again.value("SHOWN"), kTypedNote);
    EXPECT_TRUE(storedTexts(vault, kFirstPassword, noteId).contains(kTypedNote)) << "the note is intact";

    // ---- 3. started again: the recovery key resets the password and is replaced
    const UserPhaseRun recovered = run(QStringLiteral("recover"), {QStringLiteral("key=") + key, QStringLiteral("password=") + kResetPassword});
    ASSERT_EQ(recovered.failures(), QString()) << recovered.all();
    const QString newKey = recovered.value("NEW_KEY");
    EXPECT_TRUE(RecoveryKey::isValid(newKey)) << newKey.toStdString();
    EXPECT_NE(newKey, key);
    EXPECT_EQ(recovered.value("OPENED"), vault);

    const UserPhaseRun refused = run(QStringLiteral("refuse-old"), {QStringLiteral("password=") + kFirstPassword, QStringLiteral("key=") + key,
                                                                QStringLiteral("right=") + kResetPassword});
    ASSERT_EQ(refused.failures(), QString()) << refused.all();
    EXPECT_EQ(refused.value("OLD_PASSWORD_FAILS"), QStringLiteral("1")) << "the reset password starts a fresh count";
    EXPECT_FALSE(refused.value("OLD_PASSWORD_ERROR").isEmpty());
    EXPECT_EQ(refused.value("OLD_KEY_ERROR"), QStringLiteral("Incorrect password. Please try again."));
    EXPECT_EQ(refused.value("OLD_KEY_OPENED"), QStringLiteral("no"));
    EXPECT_EQ(refused.value("OPENED"), vault);

    // Through the vault service: the new key unwraps the vault's key, the old one does not,
    // and the new password reads the note intact.
    EXPECT_TRUE(storedTexts(vault, kResetPassword, noteId).contains(kTypedNote));
    FileService::instance().resetForTesting();
    QCoro::waitFor(FileService::instance().init(vault, [](QString) -> QCoro::Task<std::optional<QString>> { co_return kResetPassword; }));
    EncryptedRepo &repo = FileService::instance().repo();
    EXPECT_TRUE(QCoro::waitFor(repo.unwrapMkWithRecoveryKey(newKey)).has_value());
    EXPECT_FALSE(QCoro::waitFor(repo.unwrapMkWithRecoveryKey(key)).has_value());
    FileService::instance().resetForTesting();
}

