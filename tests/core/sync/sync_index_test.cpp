/*
 * Checks the data that vault sync exchanges and the rules for which files take part. Index rows
 * are built by hand or parsed from JSON, turned into a document, sealed and opened by the codec,
 * and read back as a catalogue for comparison. Wherever a document is read, the tests keep "no
 * catalogue" apart from "an empty catalogue". The path tests run tables of relative paths through
 * the safety, exclusion and skip rules, and hold folder pruning to the same answers as the file
 * rules. The last test steps a probe gate through its quiet period with times it passes in.
 */
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/sync_index.h"
#include "core/sync/sync_paths.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::sync {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON. Malformed samples
// must not be passed here.
Json parsed(const char *text) {
    return *parseJson(QByteArray(text));
}

// A filter that refuses nothing, so a row absent from a result was not dropped by the filter.
bool keepAll(const QString &) {
    return true;
}

// The rows of a decoded index, whichever way the codec read it; none when incompatible.
std::optional<Catalogue> rowsOf(const DecodedIndex &decoded) {
    // Rows from the one-pass reader win. Without them the document is dereferenced, so a decoded
    // index must carry one or the other.
    if (decoded.compactFiles)
        return decoded.compactFiles;
    // Stays empty when the document has no usable "files", and throws FormatError when "files" or
    // a row has the wrong type.
    return indexdoc::catalogueOf(*decoded.document, keepAll).files;
}

// Comparing the raw bytes pins field order and omissions: a live row leaves out "deleted", and a
// tombstone writes size 0 and leaves out "hash".
TEST(Idx, WritesRowsInFixedForm) {
    const Idx live{12, 34, QStringLiteral("ab"), false};
    EXPECT_EQ(dumpJson(live.toJson()), QByteArray(R"({"ts":12,"size":34,"hash":"ab"})"));
    EXPECT_EQ(dumpJson(Idx::tombstone(99).toJson()), QByteArray(R"({"ts":99,"size":0,"deleted":true})"));
}

TEST(Idx, ReadsRowsTolerantlyButRefusesWrongTypes) {
    struct Case {
        const char *json;
        std::optional<Idx> row; // none: an error
    };
    // Numbers are cut toward zero: 12.9 becomes 12 and -3.7 becomes -3, where rounding down would
    // give -4. Null fields and a row that is a list fall back to defaults, and "deleted" counts
    // only as a real true, so the string "true" leaves the row live. A string for ts, a boolean
    // for size or a number for hash is an error.
    const Case cases[] = {
        {R"({"ts":12.9,"size":-3.7})", Idx{12, -3, std::nullopt, false}},
        {R"({"ts":null})", Idx{0, 0, std::nullopt, false}},
        {R"([1,2])", Idx{0, 0, std::nullopt, false}},
        {R"({"ts":1,"deleted":"true"})", Idx{1, 0, std::nullopt, false}},
        {R"({"ts":1,"deleted":true,"hash":null})", Idx{1, 0, std::nullopt, true}},
        {R"({"ts":"12"})", std::nullopt},
        {R"({"size":true})", std::nullopt},
        {R"({"hash":5})", std::nullopt},
    };
    for (const auto &c : cases) {
        if (c.row) {
            EXPECT_EQ(Idx::fromDyn(parsed(c.json)), *c.row) << c.json;
        } else {
            EXPECT_THROW(Idx::fromDyn(parsed(c.json)), FormatError) << c.json;
        }
    }
}

TEST(IndexDocument, KeepsOrderAndFiltersPaths) {
    // b goes in before a, so insertion order and alphabetical order differ and the key comparison
    // below can notice a reordering.
    Catalogue files;
    files.insert(QStringLiteral("notes/b.json.enc"), Idx{2, 20, QStringLiteral("bb"), false});
    files.insert(QStringLiteral("notes/a.json.enc"), Idx::tombstone(1));
    const Json doc = *parseJson(indexdoc::remoteDocument(files));
    std::vector<std::string> keys;
    for (const auto &[k, v] : doc.items())
        keys.push_back(k);
    // An exact list, so an added, missing or moved top-level key fails the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "capabilities", "files", "updatedAt"}));
    EXPECT_EQ(doc["version"], 3);
    EXPECT_TRUE(fromStd(doc["updatedAt"].get<std::string>()).endsWith(QLatin1Char('Z')));
    const auto back = indexdoc::catalogueOf(doc, keepAll);
    ASSERT_TRUE(back.files);
    EXPECT_EQ(back.files->keys(), files.keys());
    EXPECT_EQ(*back.files, files);

    // The base document stamps its time under another key than the remote one, and without the
    // trailing Z.
    const Json base = *parseJson(indexdoc::baseDocument(files));
    EXPECT_TRUE(base.contains("savedAt"));
    EXPECT_FALSE(fromStd(base["savedAt"].get<std::string>()).endsWith(QLatin1Char('Z')));
}

// Three outcomes must stay distinct: a missing or null "files" gives no catalogue, a "files" or
// row of the wrong type throws, and an empty object gives a catalogue with no rows. Only the last
// one says that the vault holds no files.
TEST(IndexDocument, MissingOrNullFilesIsIncompatibleNotEmpty) {
    EXPECT_FALSE(indexdoc::catalogueOf(parsed(R"({"version":3})"), keepAll).files);
    EXPECT_FALSE(indexdoc::catalogueOf(parsed(R"({"files":null})"), keepAll).files);
    EXPECT_THROW(indexdoc::catalogueOf(parsed(R"({"files":[]})"), keepAll), FormatError);
    EXPECT_THROW(indexdoc::catalogueOf(parsed(R"({"files":{"a":{"ts":"x"}}})"), keepAll), FormatError);
    const auto empty = indexdoc::catalogueOf(parsed(R"({"files":{}})"), keepAll);
    ASSERT_TRUE(empty.files);
    EXPECT_TRUE(empty.files->isEmpty());
}

TEST(EncryptedIndexCodec, SealsAndOpensUnderTheMasterKey) {
    EncryptedIndexCodec codec(crypto::SecretKey(crypto::randomBytes(32)));
    Catalogue files;
    files.insert(QStringLiteral("notes/x.json.enc"), Idx{5, 6, QStringLiteral("cd"), false});
    const QByteArray plain = indexdoc::remoteDocument(files);
    const QString box = test::wait(codec.encodeAsync(plain));
    EXPECT_TRUE(crypto::looksLikeBox(box.toUtf8()));
    // The path must not be readable in the sealed text, since file names are part of what the
    // index protects.
    EXPECT_FALSE(box.contains(QLatin1StringView("notes/x")));
    // The two leading spaces show that blanks around a box do not stop it from being opened.
    const DecodedIndex back = test::wait(codec.decodeAsync(QStringLiteral("  ") + box));
    EXPECT_FALSE(back.readInClear);
    EXPECT_FALSE(codec.lastReadWasPlaintext());
    ASSERT_TRUE(back.compactFiles); // the writer's own form takes the one-pass reader
    EXPECT_EQ(*rowsOf(back), files);
}

TEST(EncryptedIndexCodec, LargeIndexSealsOnAWorker) {
    EncryptedIndexCodec codec(crypto::SecretKey(crypto::randomBytes(32)));
    Catalogue files;
    // Each hash has 64 characters, so the 3000 rows hold over 192,000 bytes of hashes alone before
    // sealing.
    for (int i = 0; i < 3000; ++i)
        files.insert(QStringLiteral("notes/n%1.json.enc").arg(i), Idx{i, i, QString(64, QLatin1Char('a')), false});
    const QString box = test::wait(codec.encodeAsync(indexdoc::remoteDocument(files)));
    const DecodedIndex back = test::wait(codec.decodeAsync(box));
    EXPECT_EQ(rowsOf(back)->size(), 3000);
}

TEST(EncryptedIndexCodec, NeverReadsDamageAsAnEmptyVault) {
    const crypto::SecretKey key(crypto::randomBytes(32));
    EncryptedIndexCodec codec(key);
    // A box whose plain text is a list carries no catalogue.
    const QString listBox = QString::fromUtf8(crypto::sealBox(key.bytes(), "[1,2]"));
    // The box opens under the right key, so decoding does not throw. The list inside simply yields
    // no rows.
    const DecodedIndex list = test::wait(codec.decodeAsync(listBox));
    EXPECT_FALSE(rowsOf(list));
    // A box under another key comes back as the box itself, without "files", read in the clear.
    const QString foreign = QString::fromUtf8(crypto::sealBox(crypto::randomBytes(32), R"({"files":{}})"));
    // A wrong key does not throw either. A caller has to look at the missing rows to learn that
    // nothing usable was read.
    const DecodedIndex other = test::wait(codec.decodeAsync(foreign));
    EXPECT_TRUE(other.readInClear);
    EXPECT_FALSE(rowsOf(other));
    // A plain object is taken and marked.
    const DecodedIndex clear = test::wait(codec.decodeAsync(QStringLiteral(R"({"files":{"a":{"ts":1}}})")));
    EXPECT_TRUE(clear.readInClear);
    EXPECT_TRUE(codec.lastReadWasPlaintext());

    try {
        // The payload has three characters, yet the message reports 0 bytes: the size is taken
        // after trimming.
        test::wait(codec.decodeAsync(QStringLiteral(" \n ")));
        FAIL() << "an empty payload decoded";
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1StringView("index payload is empty (0 bytes)")));
    }
    try {
        // Outside a box a list is refused with an exception, unlike the sealed list above, which
        // decodes without rows. The message gives its length, 5 characters.
        test::wait(codec.decodeAsync(QStringLiteral("[1,2]")));
        FAIL() << "a list decoded";
    } catch (const FormatError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1StringView("(5 chars)"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1StringView("NOT as empty")));
    }
}

// The one-pass reader may decline a text, but it may not give a different answer from the parser.
TEST(IndexDocument, OnePassReaderAgreesWithTheParserOrStepsAside) {
    struct Case {
        const char *text;
        bool onePass; // read without the parser
    };
    // Declining is not a verdict on the text. Fractions, exponents, escaped or non-ASCII keys and
    // unknown row fields are valid JSON but left to the parser, while 01 and trailing words are
    // not JSON at all. The 19-digit ts would fit a signed 64-bit integer and is still declined. A
    // path given twice within "files" is read, but a second "files" is not.
    const Case cases[] = {
        {R"({"version":3,"capabilities":["hash"],"files":{"a":{"ts":1,"size":2,"hash":"ab"},"b":{"ts":-3,"size":0,"deleted":true}},"updatedAt":"2024-01-01T00:00:00.000Z"})", true},
        {R"( { "files" : { "a" : { "size" : 2 , "ts" : 1 } , "a" : { "ts" : 5 } } } )", true},
        {R"({"files":{},"x":[]})", true},
        {R"({"files":{"a":{"ts":1,"deleted":false}}})", true},
        {R"({"files":{"a":{"ts":1.5}}})", false},
        {R"({"files":{"a":{"ts":1e3}}})", false},
        {R"({"files":{"a\u0062":{"ts":1}}})", false},
        {"{\"files\":{\"\xc3\xa9\":{\"ts\":1}}}", false},
        {R"({"files":{"a":{"ts":1,"extra":1}}})", false},
        {R"({"files":{"a":{"ts":"1"}}})", false},
        {R"({"files":{"a":{"ts":1,"deleted":"yes"}}})", false},
        {R"({"files":null})", false},
        {R"({"files":[]})", false},
        {R"({"files":{},"files":{}})", false},
        {R"({"version":3})", false},
        {R"({"files":{"a":{"ts":01}}})", false},
        {R"({"files":{}} trailing)", false},
        {R"({"files":{"a":{"ts":1234567890123456789}}})", false},
    };
    for (const auto &c : cases) {
        const auto fast = indexdoc::readCompactFiles(QByteArrayView(c.text));
        EXPECT_EQ(fast.has_value(), c.onePass) << c.text;
        // The parser runs only for texts the fast reader took, because some of the others are not
        // valid JSON and parsed() could not handle them.
        if (fast) {
            EXPECT_EQ(*fast, *indexdoc::catalogueOf(parsed(c.text), keepAll).files) << c.text;
        }
    }
}

TEST(IndexContentEquals, ComparesHashesOrTimes) {
    const QString h = QStringLiteral("aa");
    struct Case {
        Idx a, b;
        bool equal;
        const char *what;
    };
    // With a hash on both sides, ts is ignored: 1 and 2 compare equal. With no hash on either
    // side, ts decides. A hash on one side only counts as a difference, and so does another size
    // even under the same hash.
    const Case cases[] = {
        {Idx{1, 5, h, false}, Idx{2, 5, h, false}, true, "same hash, other ts"},
        {Idx{1, 5, std::nullopt, false}, Idx{1, 5, std::nullopt, false}, true, "no hash, same ts"},
        {Idx{1, 5, h, false}, Idx{1, 5, std::nullopt, false}, false, "one hash missing"},
        {Idx{1, 5, std::nullopt, false}, Idx{2, 5, std::nullopt, false}, false, "no hash, other ts"},
        {Idx{1, 0, std::nullopt, false}, Idx{1, 0, std::nullopt, true}, false, "deleted differs"},
        {Idx{1, 5, h, false}, Idx{1, 6, h, false}, false, "size differs"},
    };
    for (const auto &c : cases) {
        Catalogue a, b;
        a.insert(QStringLiteral("p"), c.a);
        b.insert(QStringLiteral("p"), c.b);
        EXPECT_EQ(indexContentEquals(a, b), c.equal) << c.what;
    }
    // Equal counts and identical default rows are not enough; the paths must match too.
    Catalogue a, b;
    a.insert(QStringLiteral("p"), Idx{});
    b.insert(QStringLiteral("q"), Idx{});
    EXPECT_FALSE(indexContentEquals(a, b));
}

TEST(SyncPaths, AcceptOnlyPathsStrictlyInsideTheVault) {
    const QString vault = QStringLiteral("/tmp/v");
    struct Case {
        const char *path;
        bool safe;
    };
    // Judged by where the path ends up: "a/../b" becomes /tmp/v/b and passes, "a/../../b" becomes
    // /tmp/b and fails. "." and "a/.." name the vault itself, which is not strictly inside it.
    // "../v2/x" becomes /tmp/v2/x, which a bare comparison with the prefix "/tmp/v" would let
    // through.
    const Case cases[] = {
        {"notes/a.json.enc", true}, {"a/../b", true},  {"a/../../b", false}, {"/etc/passwd", false},
        {"C:/x", false},            {"a\\b", false},   {".", false},         {"a/..", false},
        {"", false},                {"  ", false},     {"../v2/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(paths::isSafeRelPath(vault, QString::fromUtf8(c.path)), c.safe) << c.path;
    for (const char *reserved : {".sync/x", ".keyguard/k", "mk.json", "vault_meta.enc", "index.json", "index.json.enc",
                                 "vault.meta.json"})
        EXPECT_TRUE(paths::isLocalScanExcluded(QString::fromUtf8(reserved))) << reserved;
    // The reserved file names count at the top of the vault; the same name inside notes is an
    // ordinary file.
    EXPECT_FALSE(paths::isLocalScanExcluded(QStringLiteral("notes/mk.json")));
}

TEST(SyncPaths, SkipListLooksOnlyInsideTheVault) {
    const paths::SkipOptions off;
    struct Case {
        const char *vault;
        const char *rel;
        bool skipped;
    };
    // The first two rows would be skipped if the rules looked at the absolute path. The
    // tag_graph_v2 pair shows that the plain file is left out while its .enc form is kept.
    const Case cases[] = {
        {"/home/u/temp/vault", "notes/a.json.enc", false},     // a "temp" folder above the vault
        {"/home/u/history/vault", "notes/b.json.enc", false},  // a "history" folder above the vault
        {"/home/u/vault", "notes/temp/a.png", true},
        {"/home/u/vault", "history/x.json", true},
        {"/home/u/vault", "daveruznotesBackups/a", true},
        {"/home/u/vault", "notes/.DS_Store", true},
        {"/home/u/vault", "notes/a.json.enc.tmp", true},
        {"/home/u/vault", "notes/a.part", true},
        {"/home/u/vault", "tag_usage.json.enc", true},
        {"/home/u/vault", "tag_graph_v2.json", true},
        {"/home/u/vault", "tag_graph_v2.json.enc", false},
        {"/home/u/vault", "reminders/r1.json", true}, // reminder sync off
        {"/home/u/vault", "notes/attachments/a/img.png", false},
    };
    for (const auto &c : cases) {
        const QString vault = QString::fromUtf8(c.vault);
        EXPECT_EQ(paths::skipPath(vault, vault + QLatin1Char('/') + QString::fromUtf8(c.rel), off), c.skipped)
            << c.vault << " " << c.rel;
    }
    paths::SkipOptions on;
    on.syncReminders = true;
    on.encryptedVault = true;
    EXPECT_FALSE(paths::skipPath(QStringLiteral("/v"), QStringLiteral("/v/reminders/r1.json"), on));
    // Turning reminder sync on does not bring in the corrupted subfolder.
    EXPECT_TRUE(paths::skipPath(QStringLiteral("/v"), QStringLiteral("/v/reminders/corrupted/r1.json"), on));
    EXPECT_TRUE(paths::skipPath(QStringLiteral("/v"), QStringLiteral("/v/notes/a.md.enc"), on));
    EXPECT_TRUE(paths::skipScanDir(QStringLiteral("/v"), QStringLiteral("notes/daveruznotesBackups"), off));
    EXPECT_TRUE(paths::skipScanDir(QStringLiteral("/v"), QStringLiteral("notes/history"), off));
    EXPECT_FALSE(paths::skipScanDir(QStringLiteral("/v"), QStringLiteral("notes/attachments"), off));
}

// Pruning saves walking a folder, so it must never hide a file that the file rules would have
// kept.
TEST(SyncPaths, ScanPrunesOnlyFoldersWhoseEveryFileIsLeftOut) {
    paths::SkipOptions on;
    on.syncReminders = true;
    struct Case {
        const char *dir;
        bool reminders;
        bool pruned;
    };
    // Near misses guard against loose matching: "histories" is not "history", "sync" is not
    // ".sync", and a leading dot alone does not prune a folder.
    const Case cases[] = {
        {".sync", false, true},
        {".sync/base_notes", false, true},
        {".keyguard", false, true},
        {"notes/.keyguard", false, true},
        {"history", false, true},
        {"notes/history", false, true},
        {"notes/daveruznotesBackups", false, true},
        {"conflicts", false, true},
        {"reminders", false, true}, // reminder sync off
        {"reminders", true, false},
        {"reminders/corrupted", true, true},
        {"notes", false, false},
        {"notes/attachments", false, false},
        {"notes/histories", false, false},
        {".hidden", false, false},
        {"sync", false, false},
    };
    // Names a folder may hold, plain and odd: none may be kept from a pruned folder.
    const QStringList names{QStringLiteral("a.json.enc"), QStringLiteral("x"), QStringLiteral("mk.json"),
                            QStringLiteral("index.json"), QStringLiteral("img.png")};
    for (const auto &c : cases) {
        const QString dir = QString::fromUtf8(c.dir);
        // One branch is a temporary, so the conditional yields a temporary copy in both cases, and
        // the const reference keeps it alive for the rest of the loop body.
        const paths::SkipOptions &options = c.reminders ? on : paths::SkipOptions{};
        EXPECT_EQ(paths::skipsEveryFileBelow(dir, options), c.pruned) << c.dir;
        if (!c.pruned)
            continue;
        for (const QString &name : names) {
            // Checks each name directly in the folder and one level further down, since pruning
            // drops the whole subtree.
            for (const QString &rel : {dir + QLatin1Char('/') + name, dir + QStringLiteral("/deep/") + name}) {
                // Either rule is enough to leave a file out, so the two are joined before judging.
                EXPECT_TRUE(paths::isLocalScanExcluded(rel) || paths::skipRelPath(rel, options))
                    << qPrintable(rel) << " would be kept by a full walk";
            }
        }
    }
}

// A gate that was never marked is due at once. Marked at 1,000,000 ms, it is still quiet at
// 2,799,000 and due at exactly 2,800,000, so the end of the thirty minutes is inclusive.
TEST(ProbeGate, QuietForThirtyMinutesAfterFindingNothing) {
    ProbeGate gate;
    EXPECT_TRUE(gate.dueAt(0));
    gate.markEmptyAt(1'000'000);
    EXPECT_FALSE(gate.dueAt(1'000'000 + (29 * 60 + 59) * 1000LL));
    EXPECT_TRUE(gate.dueAt(1'000'000 + 30 * 60 * 1000LL));
    // The forms without a time argument must agree with each other: right after marking, the gate
    // is not due.
    gate.markEmpty();
    EXPECT_FALSE(gate.due());
}

} // namespace
} // namespace zd::sync
