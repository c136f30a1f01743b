/*
 * Checks how tag files are sealed, recognised, opened and moved to a new key. Envelopes are also
 * built and opened directly through the crypto layer, so the cipher is compared with something
 * other than itself. Fixed 32-byte keys make a wrong key easy to stage. Asynchronous calls are run
 * to their end by test::wait, so an expectation sees a finished result. The rotation test works on
 * files in a temporary folder and depends on order: its second run must find what the first one
 * left.
 */
#include "core/tags/tag_files.h"

#include "core/crypto/crypto.h"
#include "utils/atomic_file.h"

#include "support/qcoro_wait.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;

namespace {

const QByteArray keyA(32, 'a');
const QByteArray keyB(32, 'b');
const QByteArray keyC(32, 'c');

// The lambda holds its own copy of the key, so the cipher can still ask for it after the argument
// is gone.
TagFileCipher cipherFor(const QByteArray &key) {
    return TagFileCipher([key] { return std::optional<QByteArray>(key); });
}

QString sealed(const QByteArray &key, const QString &plain) {
    return QString::fromUtf8(crypto::sealBox(key, plain.toUtf8()));
}

void writeText(const QString &path, const QString &text) {
    writeFileAtomic(path, text.toUtf8());
}

QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(TagFileNames, KeysNamesAndRotationList) {
    EXPECT_EQ(encryptedTagFileName("tag_graph_v2"), QStringLiteral("tag_graph_v2.json.enc"));
    EXPECT_EQ(plaintextTagFileName("tag_usage"), QStringLiteral("tag_usage.json"));
    EXPECT_EQ(kLocalTagCacheFileNames().size(), 8);
    EXPECT_TRUE(kLocalTagCacheFileNames().contains("tag_domains.json.enc"));
    EXPECT_FALSE(kLocalTagCacheFileNames().contains("tag_graph_v2.json"));
    // Two of the files also have a copy under .sync/base_tags that takes part in rotation. The
    // list is compared element by element, so its order is checked too.
    const QString base = QStringLiteral(".sync") + QDir::separator() + "base_tags" + QDir::separator();
    EXPECT_EQ(rotationTagFileRelativePaths(),
              (QStringList{"tag_graph_v2.json.enc", base + "tag_graph_v2.json.enc", "tag_styles_v2.json.enc",
                           base + "tag_styles_v2.json.enc", "tag_inference_cache.json.enc",
                           "tag_suggestions.json.enc", "tag_usage.json.enc", "tag_domains.json.enc"}));
}

struct LooksCase {
    const char *text;
    bool envelope;
};
class TagCipherLooks : public ::testing::TestWithParam<LooksCase> {};
TEST_P(TagCipherLooks, RecognisesTheEnvelopeBySubstrings) {
    EXPECT_EQ(looksLikeTagCipherText(QString::fromUtf8(GetParam().text)), GetParam().envelope);
}
// After leading whitespace the text must start with a brace, and it must hold all three key names.
// Values are not examined: plain numbers pass in the third row. The second row fails for want of
// mac, the fifth because of the x before the brace.
INSTANTIATE_TEST_SUITE_P(Table, TagCipherLooks,
                         ::testing::Values(LooksCase{R"({"nonce":"","mac":"","ct":""})", true},
                                           LooksCase{"\n\n  {\"ct\":1,\"nonce\":2}", false},
                                           LooksCase{"\n \t{\"ct\":1,\"nonce\":1,\"mac\":2}", true},
                                           LooksCase{R"({"version":3,"tags":{}})", false},
                                           LooksCase{R"(x{"nonce":"","mac":"","ct":""})", false},
                                           LooksCase{"", false}));

TEST(TagFileCipher, EncryptsUnderTheProvidersKeyAndReadsPaddedEnvelopes) {
    const TagFileCipher cipher = cipherFor(keyA);
    const std::optional<QString> box = test::wait(cipher.encrypt(QStringLiteral("{\"a\":1}")));
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(looksLikeTagCipherText(*box));
    EXPECT_EQ(crypto::openBox(keyA, box->toUtf8()), QByteArray("{\"a\":1}"));
    EXPECT_EQ(test::wait(cipher.decrypt("\n  " + *box + "  \n")), QStringLiteral("{\"a\":1}"));
}

TEST(TagFileCipher, GivesNothingWithoutKeyOrEnvelopeOrUnderAnotherKey) {
    const QString box = sealed(keyA, QStringLiteral("{}"));
    const TagFileCipher none([] { return std::optional<QByteArray>(); });
    // A provider that throws is treated like one without a key: the exception must not reach the
    // caller of encrypt or decrypt.
    const TagFileCipher throwing([]() -> std::optional<QByteArray> { throw StateError("not initialized"); });
    EXPECT_EQ(test::wait(none.decrypt(box)), std::nullopt);
    EXPECT_EQ(test::wait(none.encrypt("{}")), std::nullopt);
    EXPECT_EQ(test::wait(throwing.decrypt(box)), std::nullopt);
    EXPECT_EQ(test::wait(throwing.encrypt("{}")), std::nullopt);
    EXPECT_EQ(test::wait(cipherFor(keyB).decrypt(box)), std::nullopt);
    EXPECT_EQ(test::wait(cipherFor(keyA).decrypt("{\"version\":3}")), std::nullopt);
    QString damaged = box;
    // The searched text is six characters long, so index + 6 is the first character of the ct
    // value. The three key names stay intact, so the failure has to come from opening the box and
    // not from the envelope check.
    damaged[damaged.indexOf("\"ct\":\"") + 6] = QLatin1Char('#');
    EXPECT_EQ(test::wait(cipherFor(keyA).decrypt(damaged)), std::nullopt);
}

TEST(TagFileCipher, SamePlaintextOnlyUnderThisKey) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tag_graph_v2.json.enc");
    EXPECT_FALSE(test::wait(cipherFor(keyA).holdsSamePlaintext(path, "{}")));
    writeText(path, sealed(keyA, "{\"x\":1}"));
    EXPECT_TRUE(test::wait(cipherFor(keyA).holdsSamePlaintext(path, "{\"x\":1}")));
    EXPECT_FALSE(test::wait(cipherFor(keyA).holdsSamePlaintext(path, "{\"x\":2}")));
    EXPECT_FALSE(test::wait(cipherFor(keyB).holdsSamePlaintext(path, "{\"x\":1}")));
}

TEST(TagFileRotation, MovesFilesToTheNewKeyOnceAndLeavesUnreadableOnes) {
    QTemporaryDir dir;
    const QString vault = dir.path();
    writeText(QDir(vault).filePath("tag_graph_v2.json.enc"), sealed(keyA, "graph"));
    writeText(QDir(vault).filePath("tag_styles_v2.json.enc"), sealed(keyA, "styles"));
    const QString foreign = QDir(vault).filePath("tag_usage.json.enc");
    // Sealed under a key that is neither the old nor the new one, so rotation cannot open it and
    // must leave its bytes as they are.
    writeText(foreign, sealed(keyC, "usage"));
    const QByteArray foreignBytes = readBytes(foreign);

    QStringList written;
    TagFileWriter writer = [&written](QString path, QString text) -> QCoro::Task<void> {
        written << QFileInfo(path).fileName();
        writeFileAtomic(path, text.toUtf8());
        co_return;
    };
    // The new key is passed before the old one. Of the three files two open under the old key; the
    // foreign one is not counted.
    EXPECT_EQ(test::wait(reEncryptVaultTagFiles(writer, keyB, keyA, vault)), 2);
    EXPECT_EQ(written, (QStringList{"tag_graph_v2.json.enc", "tag_styles_v2.json.enc"}));
    EXPECT_EQ(crypto::openBox(keyB, readBytes(QDir(vault).filePath("tag_graph_v2.json.enc"))), QByteArray("graph"));
    EXPECT_EQ(readBytes(foreign), foreignBytes);

    written.clear();
    // Both files now open under the new key. They still count, which gives 2 again, but they no
    // longer reach the writer.
    EXPECT_EQ(test::wait(reEncryptVaultTagFiles(writer, keyB, keyA, vault)), 2);
    EXPECT_TRUE(written.isEmpty());
}
