// What an embed block gets of another note, read from a real vault: the whole note, one
// heading's part, one block, and notes behind a note password.
#include "views/links/note_previews.h"

#include "services/vault/index_record.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "unlocked_vault_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Each test writes its notes into the vault the base class has unlocked and asks for them through
// embed(). Note passwords come from `cached`, which stands in for the place NotePreviews normally
// asks.
class EmbedContentTest : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        // The lookup is shared by all of NotePreviews, not held by this fixture. An id that isn't
        // in `cached` gives an empty string.
        NotePreviews::cachedPassword() = [this](const QString &id) { return cached.value(id); };
    }
    void TearDown() override {
        // The lookup set in SetUp captures this fixture, so it has to be replaced before the
        // fixture is destroyed.
        NotePreviews::cachedPassword() = [](const QString &) { return std::optional<QString>(); };
        UnlockedVaultTest::TearDown();
    }

    // A note titled `title` whose blocks are `blocks` (id, type, text) in that order.
    QString note(const QString &title, const std::vector<std::tuple<const char *, const char *, QString>> &blocks) {
        const IndexRecord record = test::wait(repo->notes().create(QStringLiteral("note"), {}, title));
        // The new note's own JSON is read and only its root and blocks are replaced, so the other
        // fields stay as the vault created them.
        Json doc = *test::wait(repo->notes().readPrimaryJson(record.id));
        doc["doc"]["root"] = Json::array();
        doc["doc"]["blocks"] = Json::object();
        for (const auto &[id, type, text] : blocks) {
            // Each id goes into both places: "root" gives the order of the blocks, "blocks" holds
            // their content by id.
            doc["doc"]["root"].push_back(id);
            doc["doc"]["blocks"][id] = {{"id", id}, {"type", type}, {"content", {{"text", text.toStdString()}}}};
        }
        test::wait(repo->notes().writePrimaryJson(record.id, SharedJson(doc)));
        return record.id;
    }

    std::optional<EmbedContent> embed(const QString &target) {
        // A separate flag is needed because an empty optional is a valid answer, the one for a
        // note that doesn't exist; `out` alone can't show whether the callback has run.
        bool answered = false;
        std::optional<EmbedContent> out;
        NotePreviews::getEmbedContent(repo.get(), target, [&](std::optional<EmbedContent> content) {
            out = std::move(content);
            answered = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return answered; })) << target.toStdString();
        return out;
    }

    QHash<QString, QString> cached;
};

} // namespace

TEST_F(EmbedContentTest, TheWholeNoteAHeadingsPartOrOneBlock) {
    note(QStringLiteral("Plan"), {{"a", "paragraph", QStringLiteral("intro")},
                                  {"h", "heading", QStringLiteral("Goals")},
                                  {"b12", "paragraph", QStringLiteral("  ship it  ")},
                                  {"c", "paragraph", QStringLiteral("after")}});
    // The title is matched without regard to case, as "plan#" shows. A heading's part begins with
    // the heading itself and here runs to the end, as no other heading follows. A block is found
    // by its id with or without "^".
    struct Case {
        const char *target;
        QString content;
    } cases[] = {
        {"Plan", QStringLiteral("intro\nGoals\n  ship it  \nafter")},
        {"plan#", QStringLiteral("intro\nGoals\n  ship it  \nafter")}, // an empty anchor is none
        {"Plan#Goals", QStringLiteral("Goals\n  ship it  \nafter")},
        {"Plan#^b12", QStringLiteral("  ship it  ")},                  // the block alone, untrimmed
        {"Plan#b12", QStringLiteral("  ship it  ")},
        {"Plan#^missing", QString()},                                  // no block, no heading of that name
        {"Plan#^", QStringLiteral("intro\nGoals\n  ship it  \nafter")}, // nothing left after "^"
    };
    for (const Case &c : cases) {
        const std::optional<EmbedContent> content = embed(QString::fromLatin1(c.target));
        // An anchor that isn't found still gives an answer, with the title and empty content. Only
        // an unknown title gives none, as checked after the loop.
        ASSERT_TRUE(content) << c.target;
        EXPECT_EQ(content->title, QStringLiteral("Plan")) << c.target;
        EXPECT_EQ(content->content, c.content) << c.target;
        EXPECT_FALSE(content->isLocked) << c.target;
    }
    EXPECT_FALSE(embed(QStringLiteral("No such note")));
    EXPECT_FALSE(embed(QStringLiteral("#Plan"))); // a "#" first is part of the title
}

TEST_F(EmbedContentTest, ANotePasswordNoteShowsOnlyWithItsPasswordCached) {
    const QString id = note(QStringLiteral("Diary"), {{"a", "paragraph", QStringLiteral("dear diary")}});
    // Set after the content is written, since note() reads and writes the JSON without a password.
    test::wait(repo->setNotePassword(id, QStringLiteral("np-secret")));

    std::optional<EmbedContent> content = embed(QStringLiteral("Diary"));
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isLocked);
    EXPECT_EQ(content->content, QString());
    EXPECT_EQ(content->title, QStringLiteral("Diary"));

    // A wrong password gives the same result as a missing one: locked, no content, but still the
    // title, so the embed can name the note.
    cached.insert(id, QStringLiteral("wrong"));
    content = embed(QStringLiteral("Diary"));
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isLocked);
    EXPECT_EQ(content->content, QString());

    // Replaces the wrong entry under the same id. The next embed() asks again, so the change takes
    // effect without reloading the note.
    cached.insert(id, QStringLiteral("np-secret"));
    content = embed(QStringLiteral("Diary"));
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->isLocked);
    EXPECT_EQ(content->content, QStringLiteral("dear diary"));
}
