#include "core/ai/chat_history/chat_history_service.h"

#include "core/ai/chat_history/chat_history_vault.h"
#include "core/crypto/crypto.h"
#include "support/qcoro_wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::wait;

// A vault whose master key is `key`: real AES-256-GCM boxes, as the vault store seals them.
class KeyVault : public ChatHistoryVault {
public:
    KeyVault(QString root, QByteArray key) : m_root(std::move(root)), m_key(std::move(key)) {}
    QString rootPath() const override { return m_root; }
    QCoro::Task<QString> encryptWithMk(QString text) override { co_return QString::fromUtf8(crypto::sealBox(m_key, text.toUtf8())); }
    QCoro::Task<std::optional<QString>> decryptWithMk(QString box) override {
        try {
            co_return QString::fromUtf8(crypto::openBox(m_key, box.toUtf8()));
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    }

private:
    QString m_root;
    QByteArray m_key;
};

QString stamp(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

class ChatHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        vault = std::make_shared<KeyVault>(root, crypto::randomBytes(32));
        service.setVaultSource([this] { return vault; });
        service.setSettingsSource([this]() -> QCoro::Task<AiChatHistoryService::Settings> { co_return settings; });
    }

    Json session(const QString &id, const QString &question, const QDateTime &updated) const {
        Json s = Json::object();
        s["schema"] = 1;
        s["id"] = id.toStdString();
        s["title"] = question.toStdString();
        s["createdAt"] = stamp(updated).toStdString();
        s["updatedAt"] = stamp(updated).toStdString();
        s["messages"] = Json::array({Json{{"id", "m"}, {"role", "user"}, {"content", question.toStdString()}}});
        return s;
    }
    Json entryOf(const Json &s) const {
        return Json{{"id", s["id"]}, {"title", s["title"]}, {"createdAt", s["createdAt"]}, {"updatedAt", s["updatedAt"]},
                    {"messageCount", s["messages"].size()}};
    }
    bool save(const QString &id, const QString &question, const QDateTime &updated = QDateTime::currentDateTime()) {
        const Json s = session(id, question, updated);
        return wait(service.saveSession(entryOf(s), id, s, root));
    }
    QStringList listedIds() {
        QStringList ids;
        for (const Json &e : wait(service.listSessions(root)))
            ids.append(QString::fromStdString(e["id"].get<std::string>()));
        return ids;
    }
    QByteArray readAll(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeAll(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void writeIndex(const Json &sessions) {
        Json root_{{"schema", 1}, {"sessions", sessions}};
        writeAll(AiChatHistoryService::indexPath(root), wait(vault->encryptWithMk(QString::fromStdString(root_.dump()))).toUtf8());
    }

    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<KeyVault> vault;
    AiChatHistoryService::Settings settings;
    AiChatHistoryService service;
};

TEST_F(ChatHistoryTest, StoresEncryptedAndLoadsBack) {
    const QString question = QStringLiteral("What is the secret plan for Tuesday?");
    ASSERT_TRUE(save("sess_1_0", question));
    EXPECT_EQ(service.revision(), 1);
    const std::optional<Json> back = wait(service.loadSession(root, "sess_1_0"));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["messages"][0]["content"], question.toStdString());
    EXPECT_EQ(listedIds(), QStringList{"sess_1_0"});
    // No vault file holds the question, nor its first words, in clear.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QByteArray bytes = readAll(it.next());
        ++files;
        EXPECT_FALSE(bytes.contains("secret plan")) << it.filePath().toStdString();
        EXPECT_TRUE(crypto::looksLikeBox(bytes)) << it.filePath().toStdString();
    }
    EXPECT_EQ(files, 2);
}

TEST_F(ChatHistoryTest, SwitchedOffStoresNothingAndResavingKeepsOneEntry) {
    settings.enabled = false;
    EXPECT_FALSE(save("sess_1_0", "q"));
    EXPECT_FALSE(QDir(AiChatHistoryService::chatDir(root)).exists());
    settings.enabled = true;
    ASSERT_TRUE(save("a", "q1", QDateTime::currentDateTime().addSecs(-100)));
    ASSERT_TRUE(save("b", "q2", QDateTime::currentDateTime().addSecs(-50)));
    ASSERT_TRUE(save("a", "q1 again"));
    EXPECT_EQ(listedIds(), (QStringList{"a", "b"}));
}

TEST_F(ChatHistoryTest, RefusesSessionIdsThatCannotNameAFile) {
    const QString tooLong(65, QLatin1Char('a'));
    const QString longest(64, QLatin1Char('a'));
    struct Case {
        QString id;
        bool valid;
    };
    const Case cases[] = {{"../escape", false},   {"a/b", false},       {"a\\b", false},   {"", false},
                          {tooLong, false},       {"with space", false}, {"x.y", false},    {"sess_1_2", true},
                          {"A-z_09", true},       {longest, true},      {"日本", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(AiChatHistoryService::isValidSessionId(c.id), c.valid);
        EXPECT_EQ(save(c.id, "q"), c.valid);
        if (!c.valid) {
            EXPECT_FALSE(wait(service.loadSession(root, c.id)));
            EXPECT_FALSE(wait(service.renameSession("t", c.id, root)));
        }
    }
    // Nothing was written outside the chat folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath("escape.session.json.enc")));
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"chat"});
    EXPECT_EQ(listedIds().size(), 3);
}

TEST_F(ChatHistoryTest, DamagedIndexIsRebuiltFromTheConversationFiles) {
    struct Case {
        const char *label;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"not a box", [&] { writeAll(AiChatHistoryService::indexPath(root), "garbage{"); }},
        {"box of bad JSON",
         [&] { writeAll(AiChatHistoryService::indexPath(root), wait(vault->encryptWithMk("{not json")).toUtf8()); }},
        {"sessions not a list", [&] { writeIndex(Json{{"a", 1}}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        wait(service.clearAll(root));
        ASSERT_TRUE(save("one", "q1", QDateTime::currentDateTime().addSecs(-30)));
        ASSERT_TRUE(save("two", "q2", QDateTime::currentDateTime().addSecs(-20)));
        c.damage();
        EXPECT_FALSE(wait(service.isIndexLocked(root)));
        ASSERT_TRUE(save("three", "q3"));
        EXPECT_EQ(listedIds(), (QStringList{"three", "two", "one"}));
    }
}

TEST_F(ChatHistoryTest, PruningAgesUnreadableDatesByTheFileTime) {
    ASSERT_TRUE(save("fresh", "q"));
    ASSERT_TRUE(save("old", "q", QDateTime::currentDateTime().addDays(-91)));
    EXPECT_FALSE(QFileInfo::exists(AiChatHistoryService::sessionPath(root, "old")));
    // Entries whose date will not parse: one with a recent file, one without a file.
    ASSERT_TRUE(save("undated", "q"));
    Json entries = Json::array();
    for (const Json &e : wait(service.listSessions(root))) {
        Json copy = e;
        if (copy["id"] == "undated")
            copy["updatedAt"] = "yesterday-ish";
        entries.push_back(copy);
    }
    entries.push_back(Json{{"id", "ghost"}, {"title", "g"}});
    writeIndex(entries);
    ASSERT_TRUE(save("next", "q"));
    EXPECT_EQ(listedIds().size(), 3);
    EXPECT_TRUE(listedIds().contains("undated"));
    EXPECT_FALSE(listedIds().contains("ghost"));
    EXPECT_TRUE(QFileInfo::exists(AiChatHistoryService::sessionPath(root, "undated")));
}

TEST_F(ChatHistoryTest, KeepsAtMostTheMaximumCount) {
    settings.maxSessions = 3;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(save(QStringLiteral("s%1").arg(i), "q", QDateTime::currentDateTime().addSecs(i - 10)));
    EXPECT_EQ(listedIds(), (QStringList{"s3", "s2", "s1"}));
    EXPECT_FALSE(QFileInfo::exists(AiChatHistoryService::sessionPath(root, "s0")));
}

TEST_F(ChatHistoryTest, IndexUnderAnotherKeyIsLockedUntilReplaced) {
    ASSERT_TRUE(save("mine", "q"));
    const auto other = std::make_shared<KeyVault>(root, crypto::randomBytes(32));
    writeAll(AiChatHistoryService::indexPath(root),
             wait(other->encryptWithMk(R"({"schema":1,"sessions":[{"id":"theirs"}]})")).toUtf8());
    const QByteArray lockedBytes = readAll(AiChatHistoryService::indexPath(root));
    EXPECT_TRUE(wait(service.isIndexLocked(root)));
    ASSERT_TRUE(save("later", "q"));
    EXPECT_EQ(readAll(AiChatHistoryService::indexPath(root)), lockedBytes);
    EXPECT_EQ(listedIds().size(), 2);
    EXPECT_EQ(wait(service.adoptOrphanSessions(root)), 0);
    EXPECT_EQ(wait(service.adoptOrphanSessions(root, true)), 2);
    EXPECT_FALSE(wait(service.isIndexLocked(root)));
    EXPECT_EQ(wait(service.adoptOrphanSessions(QDir(root).filePath("elsewhere"), true)), 0);
}

TEST_F(ChatHistoryTest, ReconcileAndClearAll) {
    ASSERT_TRUE(save("a", "q"));
    ASSERT_TRUE(save("b", "q"));
    QFile::remove(AiChatHistoryService::sessionPath(root, "b"));
    const QString leftover = QDir(AiChatHistoryService::chatDir(root)).filePath("x.tmp");
    writeAll(leftover, "partial");
    const int revision = service.revision();
    wait(service.reconcileAll(root));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(listedIds(), QStringList{"a"});
    EXPECT_EQ(service.revision(), revision);
    writeAll(leftover, "partial");
    wait(service.clearAll(root));
    EXPECT_TRUE(QFileInfo::exists(leftover));
    EXPECT_TRUE(listedIds().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(AiChatHistoryService::indexPath(root)));
}

TEST_F(ChatHistoryTest, AdoptsConversationFilesOnlyUnderIdsThatNameFiles) {
    ASSERT_TRUE(save("kept", "q"));
    const QString dir = AiChatHistoryService::chatDir(root);
    struct File {
        const char *name;
        const char *id; // nullptr: no "id" key
    };
    const File files[] = {
        {"plain.session.json.enc", nullptr},          // adopted under its file name
        {"renamed.session.json.enc", "other_id"},     // adopted under its own id
        {"x.session.json.enc", "../../escape"},       // the id cannot name a file: the file name
        {"bad name.session.json.enc", "../escape2"},  // neither names a file: left out
    };
    for (const File &f : files) {
        Json s = session("unused", "q", QDateTime::currentDateTime().addSecs(-60));
        if (f.id)
            s["id"] = f.id;
        else
            s.erase("id");
        writeAll(QDir(dir).filePath(f.name), wait(vault->encryptWithMk(QString::fromStdString(s.dump()))).toUtf8());
    }
    EXPECT_EQ(wait(service.adoptOrphanSessions(root)), 3);
    QStringList ids = listedIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"kept", "other_id", "plain", "x"}));
    EXPECT_TRUE(wait(service.loadSession(root, "plain")));
}

TEST_F(ChatHistoryTest, RenameRewritesFileAndIndex) {
    ASSERT_TRUE(save("a", "q"));
    ASSERT_TRUE(wait(service.renameSession("New name", "a", root)));
    EXPECT_EQ((*wait(service.loadSession(root, "a")))["title"], "New name");
    const QList<Json> listed = wait(service.listSessions(root));
    EXPECT_EQ(listed[0]["title"], "New name");
    EXPECT_EQ(listed[0]["titleCustom"], true);
}

} // namespace
} // namespace zd
