// History over real vault stores: every file is a cipher box under the note's own key, and
// two vaults keep their histories apart.
#include "core/history/note_history_service.h"
#include "core/ink/ink_model.h"
#include "services/history/repo_history_vault.h"
#include "services/vault/vault_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zd {
namespace {

using test::wait;

class RepoHistory : public test::VaultTest {
protected:
    struct Opened {
        QString folder;
        std::unique_ptr<EncryptedRepo> repo;
        QString noteId;
        std::unique_ptr<NoteHistoryService> history;
    };

    Opened openVault(const QString &name, const QString &password) {
        vault = dir.filePath(name);
        QDir().mkpath(vault);
        useFastKdf();
        Opened o;
        o.folder = vault;
        o.repo = open(password);
        o.noteId = wait(o.repo->notes().create(QStringLiteral("note"), {}, name + QStringLiteral(" note"), QStringLiteral("body")))
                       .id;
        auto store = std::make_shared<RepoHistoryVault>(*o.repo, [](const QString &) { return std::optional<QString>(); });
        o.history = std::make_unique<NoteHistoryService>(store, &clock, [this]() -> QCoro::Task<AppSettings> {
            co_return settings;
        });
        return o;
    }

    SnapshotSaveOutcome saveWords(Opened &o, const std::string &words) {
        InkStroke s;
        s.id = 1;
        s.points = {InkPoint::at(3, 4)};
        SnapshotSaveRequest r;
        r.vaultFolder = o.folder;
        r.noteId = o.noteId;
        Json doc = Json::parse(R"({"format":"qxnote.draft","doc":{"blocks":{"b":{"type":"paragraph"}}}})");
        doc["doc"]["blocks"]["b"]["text"] = words;
        r.document = SharedJson(doc);
        r.trigger = QStringLiteral("manual");
        r.isManualSave = true;
        r.noteMeta = JsonBox(Json::parse(R"({"title":"secret title words"})"));
        r.pageInk = encodeEntityBlob({StrokeEntity::fromStroke(s)});
        r.recordInk = true;
        return wait(o.history->saveHistorySnapshotDetailed(std::move(r)));
    }

    ManualClock clock{1'735'000'000'000};
    AppSettings settings;
};

TEST_F(RepoHistory, EveryFileIsACipherBoxUnderTheNoteKeyAndVaultsStayApart) {
    Opened a = openVault(QStringLiteral("alpha"), QStringLiteral("pw-alpha"));
    Opened b = openVault(QStringLiteral("bravo"), QStringLiteral("pw-bravo"));
    ASSERT_EQ(saveWords(a, "alpha unique words"), SnapshotSaveOutcome::saved);
    clock.advance(60'000);
    ASSERT_EQ(saveWords(a, "alpha later words"), SnapshotSaveOutcome::saved);
    ASSERT_EQ(saveWords(b, "bravo unique words"), SnapshotSaveOutcome::saved);

    for (Opened *o : {&a, &b}) {
        Opened *other = o == &a ? &b : &a;
        const QString root = QDir(o->folder).filePath(QStringLiteral("history"));
        EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{o->noteId});
        const auto files = test::folderBytes(root);
        EXPECT_EQ(files.size(), o == &a ? 4u : 3u); // meta, snapshots, one ink blob
        for (const auto &[rel, bytes] : files) {
            SCOPED_TRACE(rel.toStdString());
            const Json box = Json::parse(bytes.toStdString());
            ASSERT_TRUE(box.is_object());
            std::vector<std::string> keys;
            for (const auto &[k, v] : box.items()) {
                keys.push_back(k);
                EXPECT_TRUE(v.is_string());
            }
            EXPECT_EQ(keys, (std::vector<std::string>{"nonce", "mac", "ct"}));
            for (const char *clear : {"words", "secret", "qxnote", "snapshots"})
                EXPECT_FALSE(bytes.contains(clear)) << clear;
            // Opens under this vault's note key, not under the other vault's note.
            const QString plain = wait(o->repo->notes().decryptDraftPayloadWithNoteDek(o->noteId, QString::fromUtf8(bytes)));
            EXPECT_FALSE(plain.isEmpty());
            EXPECT_ANY_THROW((void)wait(other->repo->notes().decryptDraftPayloadWithNoteDek(other->noteId, QString::fromUtf8(bytes))));
        }
        const HistoryMeta meta = wait(o->history->getHistory(o->folder, o->noteId));
        const Json latest = wait(o->history->loadSnapshot(meta.snapshots[0].filename, o->noteId, o->folder));
        EXPECT_EQ(latest["doc"]["blocks"]["b"]["text"], o == &a ? "alpha later words" : "bravo unique words");
        // A service answers for its own vault only.
        EXPECT_THROW((void)wait(o->history->getHistory(other->folder, other->noteId)), StateError);
    }
}

} // namespace
} // namespace zd
