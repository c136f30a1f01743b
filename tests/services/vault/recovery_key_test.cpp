// The recovery key's text form, its markers, and the recovery entry of a real vault:
// set-up, unwrapping, hostile entries and the start-up recovery that re-keys the vault.
#include "core/settings/settings_service.h"
#include "services/vault/recovery_key.h"
#include "vault_fixture.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// The parameter is a copy, so removing the dashes leaves the caller's text grouped.
QString compact(QString text) {
    return text.remove(QLatin1Char('-'));
}

} // namespace

TEST(RecoveryKeyText, Base58KnownVectorsAndLeadingZeros) {
    EXPECT_EQ(RecoveryKey::base58Encode({}), QString());
    EXPECT_EQ(RecoveryKey::base58Encode("Hello World!"), "2NEpo7TZRRrLZSi2U");
    // Base58 treats the bytes as one big number, which would lose leading zeros; each leading zero
    // byte is therefore written as one "1".
    EXPECT_EQ(RecoveryKey::base58Encode(QByteArray(10, '\0')), "1111111111");
    const QByteArray alphabetNumber = QByteArray::fromHex(
        "000111d38e5fc9071ffcd20b4a763cc9ae4f252bb4e48fd66a835e252ada93ff480d6dd43dc62a641155a5");
    EXPECT_EQ(RecoveryKey::base58Encode(alphabetNumber), "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    // Twelve characters split into 5, 5 and 2. Exactly five, as in the next check, must not leave
    // a dash at the end.
    EXPECT_EQ(RecoveryKey::group("abcdefghijkl"), "abcde-fghij-kl");
    EXPECT_EQ(RecoveryKey::group("abcde"), "abcde");
}

TEST(RecoveryKeyText, EveryShapeOfSecretRoundTrips) {
    // The leading zeros are the risky shapes: they vanish in the number and come back only if
    // encoder and decoder count them alike. The random keys below would seldom start with one.
    QList<QByteArray> secrets{QByteArray(32, '\0'), QByteArray(32, '\xff'), QByteArray(1, '\0') + QByteArray(31, '\x7f'),
                              QByteArray(3, '\0') + QByteArray(29, '\x01')};
    for (int i = 0; i < 200; ++i)
        secrets.append(RecoveryKey::generate());
    for (const QByteArray &secret : secrets) {
        ASSERT_EQ(secret.size(), 32);
        const QString text = RecoveryKey::encode(secret);
        EXPECT_EQ(RecoveryKey::decode(text), std::optional<QByteArray>(secret)) << text.toStdString();
        const QStringList groups = text.split(QLatin1Char('-'));
        // The last group is left out here because it takes the remainder, from one to five
        // characters; a text ending in a dash would give an empty last group and fail the lower
        // bound.
        for (qsizetype g = 0; g + 1 < groups.size(); ++g)
            EXPECT_EQ(groups[g].size(), 5);
        EXPECT_GE(groups.last().size(), 1);
        EXPECT_LE(groups.last().size(), 5);
        if (secret[0] != '\0') {
            // A byte needs about 1.366 Base58 digits. The 32 secret bytes and 4 check bytes make
            // 36, and 36 times 1.366 is about 49.2, so 50 digits are enough.
            EXPECT_LE(compact(text).size(), 50);
        }
    }
}

TEST(RecoveryKeyText, SeparatorsAnywhereAreIgnoredAndLookAlikesRefused) {
    const QByteArray secret = QByteArray::fromHex("5a140e2c266a7c9d5c0dfa58d28d1c46c99669edb88f9a9ba2af2cc475921421");
    const QString text = RecoveryKey::encode(secret);
    const QString bare = compact(text);
    const std::optional<QByteArray> expected(secret);
    // The last form puts a separator after the third character, inside a group, so the decoder
    // must drop separators wherever they stand and not count on groups of five.
    for (const QString &form : {bare, QString(text).replace('-', ' '), QString(text).replace('-', '\t'),
                                QString(text).replace('-', "\n"), "  " + text + "\r\n", bare.left(3) + " - " + bare.mid(3)})
        EXPECT_EQ(RecoveryKey::decode(form), expected) << form.toStdString();

    // One letter in the other case, or a look-alike character, breaks the key.
    qsizetype letter = 0;
    // Skips letters whose other case is outside the alphabet: o, L and i would turn into O, l and
    // I. The flipped text then still consists of legal digits, and only the check bytes can refuse
    // it.
    while (!bare[letter].isLetter() || bare[letter] == 'o' || bare[letter] == 'L' || bare[letter] == 'i')
        ++letter;
    QString flipped = bare;
    flipped[letter] = bare[letter].isUpper() ? bare[letter].toLower() : bare[letter].toUpper();
    QStringList invalid{flipped, "", "   ", "- - -\n"};
    // These four characters are not Base58 digits, so they are refused as such and not read as the
    // digit they resemble.
    for (const char c : {'0', 'O', 'I', 'l'}) {
        QString swapped = bare;
        swapped[7] = QLatin1Char(c);
        invalid.append(swapped);
    }
    invalid.append(bare.left(bare.size() - 1)); // a character short
    for (const QString &t : invalid) {
        // Both entry points are asked for every text, since a caller may test with isValid and
        // decode later; they must agree.
        EXPECT_FALSE(RecoveryKey::isValid(t)) << t.toStdString();
        EXPECT_EQ(RecoveryKey::decode(t), std::nullopt) << t.toStdString();
    }
}

// A payload with a correct check is valid whatever its length, up to 100 characters of
// key text; longer texts are refused before they are decoded, so a huge paste costs a scan.
TEST(RecoveryKeyText, LengthBoundsAndHostilePastes) {
    // The check bytes cover a payload of any length, so five bytes make a valid text. The length
    // of the secret matters only when a vault is to be opened, where this same key gives no master
    // key.
    const QString shortKey = RecoveryKey::encode(QByteArray("short"));
    EXPECT_TRUE(RecoveryKey::isValid(shortKey)); // valid text; it opens no vault

    // 73 bytes come to about 99.5 digits for this leading byte, rounded up to 100. One more byte
    // adds about 1.37 digits and crosses the limit, so the two keys lie on either side of it.
    QByteArray secret(69, '\x5e'); // 73 bytes with the check: exactly 100 characters
    const QString atLimit = RecoveryKey::encode(secret);
    ASSERT_EQ(compact(atLimit).size(), 100);
    EXPECT_TRUE(RecoveryKey::isValid(atLimit));
    secret.append('\x5e');
    const QString overLimit = RecoveryKey::encode(secret);
    ASSERT_GT(compact(overLimit).size(), 100);
    EXPECT_FALSE(RecoveryKey::isValid(overLimit));

    QString huge;
    huge.reserve(5 * 1024 * 1024);
    // Every character here is a legal digit or a separator, so the text is refused for its length
    // and not for a bad character.
    while (huge.size() < 5 * 1024 * 1024)
        huge += "Zx9k2-";
    EXPECT_FALSE(RecoveryKey::isValid(huge));
    // Separators do not count towards the bound.
    EXPECT_TRUE(RecoveryKey::isValid(QString(5 * 1024 * 1024, QLatin1Char('-')) + shortKey + QString(1000, ' ')));
}

TEST(RecoveryKeyMarkers, UpdateResolveAndPresent) {
    // A marker is the SHA-256 of the wrapped key text, so the list of unconfirmed keys holds no
    // key material, and a newly wrapped key gets a new marker.
    const QString a = *recoveryKeyMarkerId(QString("wrap-a")), b = *recoveryKeyMarkerId(QString("wrap-b"));
    EXPECT_EQ(a, crypto::sha256Hex("wrap-a"));
    EXPECT_EQ(recoveryKeyMarkerId(std::nullopt), std::nullopt);
    EXPECT_EQ(recoveryKeyMarkerId(QString()), std::nullopt);

    struct Case {
        QStringList list;
        std::optional<QString> id;
        bool confirmed;
        QStringList expected;
    };
    // The list holds at most 32 markers. With "0" to "31" present, adding one more drops "0" and
    // leaves 32.
    QStringList full;
    for (int i = 0; i < 32; ++i)
        full.append(QString::number(i));
    const QList<Case> cases{
        {{a}, std::nullopt, false, {a}},
        {{a}, b, true, {a}},              // confirming an unknown marker changes nothing
        {{a, b}, a, false, {b, a}},        // recorded again: moved to the end
        {{a, b}, a, true, {b}},
        {full, a, false, full.mid(1) + QStringList{a}}, // the 33rd pushes the oldest out
    };
    for (const Case &c : cases)
        EXPECT_EQ(updateRecoveryLaterMarks(c.list, c.id, c.confirmed), c.expected);

    // The vault's own state comes first: without a recovery entry a leftover marker means nothing.
    // With an entry, only a marker found in the list makes the key unsaved, and a key that has no
    // marker counts as saved.
    EXPECT_EQ(resolveRecoveryKeyState(false, {a}, a), RecoveryKeyState::none);
    EXPECT_EQ(resolveRecoveryKeyState(true, {a}, a), RecoveryKeyState::unsaved);
    EXPECT_EQ(resolveRecoveryKeyState(true, {b}, a), RecoveryKeyState::saved);
    EXPECT_EQ(resolveRecoveryKeyState(true, {a}, std::nullopt), RecoveryKeyState::saved);

    // The key is marked as unsaved before it is shown and the mark is taken back only after a yes.
    // If the program ends while the key is on the screen, the mark is therefore already recorded.
    for (const bool answer : {true, false}) {
        auto calls = std::make_shared<QStringList>();
        const bool got = wait(presentRecoveryKey(
            [calls](bool confirmed) -> QCoro::Task<void> {
                calls->append(confirmed ? "mark-saved" : "mark-later");
                co_return;
            },
            [calls, answer]() -> QCoro::Task<bool> {
                calls->append("show");
                co_return answer;
            }));
        EXPECT_EQ(got, answer);
        EXPECT_EQ(*calls, answer ? QStringList({"mark-later", "show", "mark-saved"}) : QStringList({"mark-later", "show"}));
    }
}

// ---------------------------------------------------------------- in a vault

TEST_F(VaultTest, SetUpKeyOpensTheVaultAndASecondReplacesIt) {
    useFastKdf();
    auto repo = open("pw");
    EXPECT_FALSE(repo->hasRecovery());
    // A well-formed key against a vault without a recovery entry is an ordinary "no", not an
    // error.
    EXPECT_EQ(wait(repo->unwrapMkWithRecoveryKey(RecoveryKey::encode(RecoveryKey::generate()))), std::nullopt);

    const QString first = wait(repo->setupRecoveryKey());
    EXPECT_TRUE(RecoveryKey::isValid(first));
    const Json mk = *parseJson(readBytes(path("mk.json")));
    ASSERT_TRUE(mk.contains("recovery"));
    // The names are collected in file order and compared as a list, so this pins the order in
    // which the entry is written as well as its contents.
    std::vector<std::string> keys;
    for (auto it = mk["recovery"].begin(); it != mk["recovery"].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"salt", "iter", "kdf", "wrapped_mk"}));
    // The fast key derivation chosen for the password does not lower the count stored for the
    // recovery key.
    EXPECT_EQ(mk["recovery"]["iter"], 300000);
    EXPECT_EQ(mk["recovery"]["wrapped_mk"].get<std::string>().size(), 80u);
    EXPECT_EQ(mk["wrapsVersion"], 2);
    // The value held by the open store must match the file, as the marker of a key is made from
    // the wrapped text.
    EXPECT_EQ(repo->recoveryWrappedMk(), fromStd(mk["recovery"]["wrapped_mk"].get<std::string>()));
    // The seal follows the rewritten file.
    EXPECT_EQ(readBytes(path(".keyguard/mk.sealed")), readBytes(path("mk.json")));

    const auto key = wait(repo->unwrapMkWithRecoveryKey("  " + QString(first).replace('-', ' ') + "\n"));
    ASSERT_TRUE(key);
    // The recovery key wraps the same master key that the password opens, so setting it up
    // re-encrypts no notes.
    EXPECT_EQ(key->bytes(), masterKeyFor("pw"));
    EXPECT_EQ(wait(repo->unwrapMkWithRecoveryKey(RecoveryKey::encode(QByteArray("short")))), std::nullopt);

    // There is one recovery entry, so a second set-up overwrites the first and the earlier key
    // stops working at once, in the store that is already open too.
    const QString second = wait(repo->setupRecoveryKey());
    EXPECT_NE(second, first);
    EXPECT_EQ(wait(repo->unwrapMkWithRecoveryKey(first)), std::nullopt);
    EXPECT_TRUE(wait(repo->unwrapMkWithRecoveryKey(second)).has_value());

    // This store was never initialised and so has no master key to wrap; set-up must fail before
    // it makes a key that could open nothing.
    auto locked = makeRepo({});
    try {
        (void)wait(locked->setupRecoveryKey());
        ADD_FAILURE() << "set-up without a master key";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "MK not unlocked");
    }
}

struct HostileEntry {
    // Becomes part of the test's name, so it must consist of letters, digits and underscores, as
    // GoogleTest demands.
    const char *name;
    const char *recovery; // JSON of the "recovery" value
};

class HostileRecovery : public VaultTest, public ::testing::WithParamInterface<HostileEntry> {};

// A damaged or hostile recovery entry gives a clear error before anything is derived and
// writes nothing; a huge pasted key gives none at once.
TEST_P(HostileRecovery, RefusedBeforeDerivingAndWritesNothing) {
    useFastKdf();
    {
        // The inner scope destroys this store before its file is edited, so the edit is seen only
        // by the store opened afterwards.
        auto repo = open("pw");
        (void)wait(repo->setupRecoveryKey());
    }
    Json mk = *parseJson(readBytes(path("mk.json")));
    mk["recovery"] = Json::parse(GetParam().recovery);
    writeBytes(path("mk.json"), dumpJson(mk));
    QFile::remove(path(".keyguard/mk.sealed")); // take the edited file as it is
    QFile::remove(path(".keyguard/mk.fingerprint"));
    keychain->items.clear();
    // The password still opens the vault: a damaged recovery entry must not lock out someone who
    // knows the password.
    auto repo = open("pw");
    // Both the folder dump and the derivation counter start after the open, so the open's own
    // writes and its password derivation are not counted.
    const std::string before = folderDump(vault);
    std::atomic<int> derivations{0};
    setMkDerivationCounterForTesting(&derivations);
    // A freshly generated key passes the text check, so the call gets as far as the damaged entry.
    // A mistyped key would return nothing before the entry was looked at.
    try {
        (void)wait(repo->unwrapMkWithRecoveryKey(RecoveryKey::encode(RecoveryKey::generate())));
        ADD_FAILURE() << "accepted";
    } catch (const ZdError &e) {
        EXPECT_TRUE(e.message().contains("recovery entry")) << e.message().toStdString();
    }
    // "z" is a legal digit, so the length limit refuses this text. It returns nothing where the
    // key above raised an error, which shows that the text is judged before the entry.
    QString pasted(5 * 1024 * 1024, QLatin1Char('z'));
    EXPECT_EQ(wait(repo->unwrapMkWithRecoveryKey(pasted)), std::nullopt);
    // The hook points at a local variable, so it must be cleared before this test returns; later
    // derivations would otherwise write to a dead object.
    setMkDerivationCounterForTesting(nullptr);
    EXPECT_EQ(derivations.load(), 0);
    EXPECT_EQ(folderDump(vault), before);
}

// Each row spoils one field by range, type, encoding or absence, and the last row has no fields at
// all. 2147483648 is one more than a signed 32-bit integer holds, and 1e300 fits no built-in
// integer type, so a careless conversion could turn either into a count that looks usable.
INSTANTIATE_TEST_SUITE_P(
    Entries, HostileRecovery,
    ::testing::Values(
        HostileEntry{"iterZero", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":0,"wrapped_mk":"AAAA"})"},
        HostileEntry{"iterTwoPow31", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":2147483648,"wrapped_mk":"AAAA"})"},
        HostileEntry{"iterNegative", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":-5,"wrapped_mk":"AAAA"})"},
        HostileEntry{"iterHuge", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1e300,"wrapped_mk":"AAAA"})"},
        HostileEntry{"iterText", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":"300000","wrapped_mk":"AAAA"})"},
        HostileEntry{"iterBool", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":true,"wrapped_mk":"AAAA"})"},
        HostileEntry{"iterMissing", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","wrapped_mk":"AAAA"})"},
        HostileEntry{"saltNumber", R"({"salt":5,"iter":300000,"wrapped_mk":"AAAA"})"},
        HostileEntry{"saltNotBase64", R"({"salt":"%%%","iter":300000,"wrapped_mk":"AAAA"})"},
        HostileEntry{"wrapNumber", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":300000,"wrapped_mk":7})"},
        HostileEntry{"wrapNotBase64", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":300000,"wrapped_mk":"*"})"},
        HostileEntry{"emptyObject", R"({})"}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// Opens the vault as the start-up unlock screen does after "Enter Recovery Key": while the
// open waits for the password, the key opens the master key and a new password re-keys the
// vault; the open then goes on with the new password.
std::unique_ptr<EncryptedRepo> openWithRecovery(const QString &vault, const QString &recoveryText,
                                                const QString &newPassword) {
    // The prompt has to be passed to the constructor before the store exists, so it reaches the
    // store through this shared slot. The slot is filled after construction and before init, the
    // call that asks for the password; it does not own the store.
    auto holder = std::make_shared<EncryptedRepo *>(nullptr);
    PasswordPrompt ask = [holder, recoveryText, newPassword](QString) -> QCoro::Task<std::optional<QString>> {
        EncryptedRepo *repo = *holder;
        const auto mk = co_await repo->unwrapMkWithRecoveryKey(recoveryText);
        // No password means a cancelled prompt, which makes the open fail.
        if (!mk)
            co_return std::nullopt;
        // The re-key must be complete before the new password is returned, because the waiting
        // open goes on to try that password on the vault.
        co_await repo->changeMasterPasswordWithMk(*mk, newPassword);
        co_return newPassword;
    };
    AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
        writeFileAtomic(p, text.toUtf8());
        co_return;
    };
    auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
    *holder = repo.get();
    wait(repo->init(vault));
    return repo;
}

} // namespace

TEST_F(VaultTest, RecoveryAtStartUpResetsThePasswordAndRetiresTheKey) {
    useFastKdf();
    // The re-key makes a new master key, and this keeps its derivation quick. The setting is
    // static and outlives the test, so it is set back to 0 further down.
    EncryptedRepo::setNewMkIterationsForTesting(1000);
    QString recoveryText, id;
    Json document;
    {
        auto repo = open("old pw");
        id = wait(repo->notes().create("note", {}, "Kept")).id;
        document = *wait(repo->notes().readPrimaryJson(id));
        // Data outside the notes must survive the re-key as well; a re-key that covered only the
        // notes would leave this blob unreadable.
        wait(repo->writeVaultBlob("derived/probe", "vault blob bytes"));
        recoveryText = wait(repo->setupRecoveryKey());
    }
    {
        auto repo = openWithRecovery(vault, recoveryText, "new pw");
        EXPECT_EQ(dumpJson(*wait(repo->notes().readPrimaryJson(id))), dumpJson(document));
        EXPECT_EQ(wait(repo->readVaultBlob("derived/probe")), std::optional<QByteArray>("vault blob bytes"));
        // Changing the password removes the recovery entry, so the key that was just used opens
        // nothing any more and a new one must be set up.
        EXPECT_FALSE(repo->hasRecovery());
        EXPECT_EQ(wait(repo->unwrapMkWithRecoveryKey(recoveryText)), std::nullopt);
    }
    EncryptedRepo::setNewMkIterationsForTesting(0);
    const Json mk = *parseJson(readBytes(path("mk.json")));
    EXPECT_FALSE(mk.contains("recovery"));
    EXPECT_FALSE(mk.contains("wrapsVersion"));
    // The first store could still be living on keys in memory. Only a new open proves that the
    // files on disk follow the new password and no longer the old one.
    EXPECT_THROW(open("old pw"), StateError);
    auto reopened = open("new pw");
    EXPECT_EQ(dumpJson(*wait(reopened->notes().readPrimaryJson(id))), dumpJson(document));
    EXPECT_EQ(wait(reopened->readVaultBlob("derived/probe")), std::optional<QByteArray>("vault blob bytes"));
}

// A vault left mid-rotation by a crash: the open has planned the roll-back when the recovery
// key comes in; the roll-back runs first and the re-key starts from the restored files.
TEST_F(VaultTest, RecoveryAtStartUpAfterAnInterruptedRotation) {
    useFastKdf();
    EncryptedRepo::setNewMkIterationsForTesting(1000);
    QString recoveryText, id;
    Json document;
    {
        auto repo = open("old pw");
        id = wait(repo->notes().create("note", {}, "Kept")).id;
        document = *wait(repo->notes().readPrimaryJson(id));
        recoveryText = wait(repo->setupRecoveryKey());
        // The journal is started while the index is still good, and the index is damaged only
        // afterwards. The store is then dropped without ending the rotation, which is the state a
        // crash leaves.
        repo->keys().beginRotationJournal();
        writeBytes(path("index.json.enc"), "torn by the crash");
    }
    {
        auto repo = openWithRecovery(vault, recoveryText, "new pw");
        EXPECT_EQ(dumpJson(*wait(repo->notes().readPrimaryJson(id))), dumpJson(document));
        // Both rotations must be over by now: the one rolled back from the journal and the one the
        // re-key ran itself.
        EXPECT_FALSE(repo->keys().rotationActive());
    }
    EncryptedRepo::setNewMkIterationsForTesting(0);
    EXPECT_FALSE(QFileInfo::exists(path(".keyguard/rotation.journal")));
    EXPECT_THROW(open("old pw"), StateError);
    auto reopened = open("new pw");
    EXPECT_EQ(dumpJson(*wait(reopened->notes().readPrimaryJson(id))), dumpJson(document));
}

// The dialogs' mark callback keeps the unconfirmed list in the settings, writes only when it
// changes, and never passes a settings failure on.
TEST(RecoveryKeyMarkers, RecordedInTheSettings) {
    SettingsService &settings = SettingsService::instance();
    const QString file = settings.filePath();
    const QString a = *recoveryKeyMarkerId(QString("wrap-a"));
    wait(recordRecoveryLaterMark(a, false));
    EXPECT_EQ(wait(settings.loadApp()).recoveryKeyLaterMarks, QStringList{a});
    const QByteArray written = readBytes(file);
    // Writing the same content again would leave the bytes equal, so the modification time is
    // compared too.
    const QDateTime stamp = QFileInfo(file).lastModified();
    wait(recordRecoveryLaterMark(a, false)); // no change: no write
    wait(recordRecoveryLaterMark(std::nullopt, true));
    EXPECT_EQ(readBytes(file), written);
    EXPECT_EQ(QFileInfo(file).lastModified(), stamp);
    wait(recordRecoveryLaterMark(a, true));
    EXPECT_TRUE(wait(settings.loadApp()).recoveryKeyLaterMarks.isEmpty());

    writeBytes(file, "{ not json");
    EXPECT_NO_THROW(wait(recordRecoveryLaterMark(a, false)));
    // A settings file that cannot be read is left as it is: replacing it to store one marker would
    // discard whatever else could still be rescued from it.
    EXPECT_EQ(readBytes(file), QByteArray("{ not json"));
    // The settings service is a single shared instance, so the broken file must not be left for
    // later tests.
    QFile::remove(file);
}

// A set-up whose master key file cannot be written fails as the write failed; the vault
// and the store keep the key that was there.
TEST_F(VaultTest, FailedSetUpKeepsThePreviousKey) {
    useFastKdf();
    auto repo = open("pw");
    const QString first = wait(repo->setupRecoveryKey());
    const QByteArray mkBefore = readBytes(path("mk.json"));
    // Returning false makes the step fail. Only the temporary file of mk.json is hit, just before
    // it would replace the real one, so other atomic writes go through.
    setAtomicWriteFaultHookForTesting([this](AtomicWriteStep s, const QString &temp) {
        return !(s == AtomicWriteStep::BeforeRename && temp.startsWith(path("mk.json")));
    });
    EXPECT_THROW((void)wait(repo->setupRecoveryKey()), IoError);
    // Cleared straight after the failing call, because the hook captures this fixture and would
    // also break later writes of mk.json.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(readBytes(path("mk.json")), mkBefore);
    EXPECT_TRUE(wait(repo->unwrapMkWithRecoveryKey(first)).has_value());
    // The open store must not keep the wrap of the failed attempt, or its marker would belong to a
    // key the file does not hold.
    EXPECT_EQ(repo->recoveryWrappedMk(), fromStd((*parseJson(mkBefore))["recovery"]["wrapped_mk"].get<std::string>()));
}
