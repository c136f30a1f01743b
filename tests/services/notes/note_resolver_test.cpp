// Resolving link names to notes by title and alias, and renames that keep old names working.
#include "services/notes/note_resolver.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zd;

namespace {

class NoteResolverTest : public ::testing::Test {
protected:
    void SetUp() override { resolver.clearForTesting(); }
    void TearDown() override { resolver.clearForTesting(); }

    static std::shared_ptr<NoteEntry> note(const QString &id, const QString &title, QStringList aliases = {}) {
        auto meta = std::make_shared<NoteMeta>(title);
        meta->aliases = std::move(aliases);
        return std::make_shared<NoteEntry>(QStringLiteral("/v/notes/") + id + QStringLiteral(".md.enc"), meta, QString());
    }
    static QString idOf(const QString &file) { return NoteEntry::idFromFile(file); }

    NoteResolver &resolver = NoteResolver::instance();
};

TEST_F(NoteResolverTest, TitlesWinOverAliasesAndTheLaterNoteWinsATie) {
    QSignalSpy changed(&resolver, &NoteResolver::changed);
    const auto a = note(QStringLiteral("a"), QStringLiteral("Plan"));
    const auto b = note(QStringLiteral("b"), QStringLiteral("Other"), {QStringLiteral("plan"), QStringLiteral("  Side ")});
    const auto c = note(QStringLiteral("c"), QStringLiteral("Dup"), {QStringLiteral("DUP ")});
    const auto d = note(QStringLiteral("d"), QStringLiteral("dup"));
    resolver.rebuild({a, b, c, d}, idOf);
    EXPECT_EQ(changed.size(), 1);
    struct Case {
        QString name;
        std::optional<QString> id;
    };
    const QList<Case> cases{
        {QStringLiteral("plan"), QStringLiteral("a")},
        {QStringLiteral("PLAN"), QStringLiteral("a")},
        {QStringLiteral("  Plan  "), QStringLiteral("a")},
        {QStringLiteral("side"), QStringLiteral("b")},
        {QStringLiteral("Dup"), QStringLiteral("d")}, // later in the list
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("nothing"), std::nullopt},
    };
    for (const auto &c2 : cases)
        EXPECT_EQ(resolver.resolveToId(c2.name), c2.id) << c2.name.toStdString();
    EXPECT_EQ(resolver.entryById(QStringLiteral("b")), b);
    EXPECT_EQ(resolver.entryById(QStringLiteral("zz")), nullptr);
    // c's alias equals its own title: no alias entry, so removing d's title leaves c's title.
    resolver.updateNote(note(QStringLiteral("d"), QStringLiteral("Renamed")), QStringLiteral("d"));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("dup")), std::nullopt)
        << "d's update removed the key it owned; c's title was overwritten in the rebuild";
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(NoteResolverTest, TitleChangeKeepsTheOldTitleAsAnAliasThatWinsOverOthers) {
    const auto a = note(QStringLiteral("a"), QStringLiteral("Plan"));
    const auto b = note(QStringLiteral("b"), QStringLiteral("Other"), {QStringLiteral("plan")});
    resolver.rebuild({a, b}, idOf);
    QSignalSpy changed(&resolver, &NoteResolver::changed);

    EXPECT_FALSE(resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral(" Plan"), QStringLiteral("Plan  ")));
    EXPECT_FALSE(resolver.handleTitleChange(QStringLiteral("zz"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(a->meta().aliases.isEmpty());

    a->meta().title = QStringLiteral("Roadmap"); // the library sets the title first
    EXPECT_TRUE(resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral("Plan"), QStringLiteral("Roadmap")));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(a->meta().aliases, QStringList{QStringLiteral("Plan")});
    EXPECT_EQ(a->meta().title, QStringLiteral("Roadmap"));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("roadmap")), QStringLiteral("a"));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("plan")), QStringLiteral("a")) << "a's update set the alias last";

    // Renaming back: the current title is not added as an alias twice.
    a->meta().title = QStringLiteral("Plan");
    EXPECT_TRUE(resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral("Roadmap"), QStringLiteral("Plan")));
    EXPECT_EQ(a->meta().aliases, (QStringList{QStringLiteral("Plan"), QStringLiteral("Roadmap")}));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("roadmap")), QStringLiteral("a"));
}

} // namespace
