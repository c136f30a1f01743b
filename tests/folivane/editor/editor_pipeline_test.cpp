/*
 * Drives a bare Editor with two small request handlers and two recording reactions, to pin down
 * how a request becomes a change and who hears of it. A request is turned into a command by the
 * first handler that knows it; the command changes the document and logs events with its executor.
 * When the outermost transaction ends, reactions get the events, first in modifyContent, where
 * they may add requests, then in react, and document listeners are told once for the whole
 * transaction. The last tests cover resource lookup in EditContext and the form of node ids.
 */
#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/model/mutable_document.h"

#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;

namespace {

// Appends a character to a paragraph and logs a TextInsertionEvent.
class AppendRequest final : public EditRequest {
public:
    AppendRequest(QString id, QString text) : id(std::move(id)), text(std::move(text)) {}
    QString typeName() const override { return "AppendRequest"; }
    QString id, text;
};

class AppendCommand final : public EditCommand {
public:
    AppendCommand(QString id, QString text) : m_id(std::move(id)), m_text(std::move(text)) {}
    void execute(EditContext &context, CommandExecutor &executor) override {
        auto &doc = context.document();
        auto node = nodeAs<TextNode>(doc.getNodeById(m_id));
        // Read before the node is replaced, so it is the old length and thus the place of the
        // insertion: "1" added to "x" is logged at offset 1. The id has to name a text node, as
        // the result of nodeAs is used unchecked.
        const int offset = node->text().length();
        doc.replaceNodeById(m_id, node->copyTextNodeWith(node->text().insertString(offset, m_text)));
        // Changing the document is not enough: reactions and listeners learn of the edit only
        // through what is logged here.
        executor.logChange(documentEdit<TextInsertionEvent>(m_id, offset, AttributedText(m_text)));
    }

private:
    QString m_id, m_text;
};

// Runs an inner command while running, like paste does.
class OuterRequest final : public EditRequest {
public:
    QString typeName() const override { return "OuterRequest"; }
};

class OuterCommand final : public EditCommand {
public:
    void execute(EditContext &, CommandExecutor &executor) override {
        // The names "before" and "after" are mere markers, not nodes of the document. They show
        // whether the inner command's event lands between them or is put off to the end.
        executor.logChange(documentEdit<NodeChangeEvent>("before"));
        executor.executeCommand(std::make_shared<AppendCommand>("a", "!"));
        executor.logChange(documentEdit<NodeChangeEvent>("after"));
    }
};

class RecordingReaction final : public EditReaction {
public:
    // Lets a test send requests while content may still be modified. It runs after the events have
    // been recorded, so an entry in modifySeen lacks what its own call adds.
    std::function<void(RequestDispatcher &, const EditEvents &)> onModify;
    std::vector<QString> modifySeen, reactSeen;
    static QString joined(const EditEvents &events) {
        QStringList l;
        for (const auto &e : events)
            l << e->toString();
        return l.join(" | ");
    }
    void modifyContent(EditContext &, RequestDispatcher &d, const EditEvents &events) override {
        modifySeen.push_back(joined(events));
        if (onModify)
            onModify(d, events);
    }
    void react(EditContext &, RequestDispatcher &, const EditEvents &events) override {
        reactSeen.push_back(joined(events));
    }
};

class EditorPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
            std::make_shared<ParagraphNode>("a", AttributedText("x")),
            std::make_shared<ParagraphNode>("b", AttributedText("y"))});
        // Starts without a selection, which TransactionWithoutEventsRunsNoReaction relies on.
        composer = std::make_shared<MutableDocumentComposer>();
        first = std::make_shared<RecordingReaction>();
        second = std::make_shared<RecordingReaction>();
        // Handlers are asked in this order, and nullptr passes the request on to the next one.
        std::vector<EditRequestHandler> handlers = {
            [](Editor &, const EditRequest &r) -> EditCommandPtr {
                if (auto *a = dynamic_cast<const AppendRequest *>(&r))
                    return std::make_shared<AppendCommand>(a->id, a->text);
                return nullptr;
            },
            [](Editor &, const EditRequest &r) -> EditCommandPtr {
                // Knows AppendRequest as well, so a wrong order would show in the text:
                // "x1-second-handler" instead of "x1".
                if (auto *a = dynamic_cast<const AppendRequest *>(&r))
                    return std::make_shared<AppendCommand>(a->id, a->text + "-second-handler");
                if (dynamic_cast<const OuterRequest *>(&r))
                    return std::make_shared<OuterCommand>();
                if (auto *s = dynamic_cast<const ChangeSelectionRequest *>(&r))
                    return std::make_shared<ChangeSelectionCommand>(s->newSelection, s->changeType, s->reason);
                return nullptr;
            }};
        editor = std::make_unique<Editor>(EditContext::Entries{{"document", document}, {"composer", composer}}, handlers,
                                          std::vector<EditReactionPtr>{first, second});
        // Each notification adds one entry, so the size of logs is the number of notifications and
        // not of changes.
        document->addListener([this](const DocumentChangeLog &log) {
            QStringList l;
            for (const auto &c : log.changes())
                l << c->toString();
            logs << l.join(" | ");
        });
    }

    static EditRequestPtr append(const QString &id, const QString &text) {
        return std::make_shared<AppendRequest>(id, text);
    }
    // Fetches the node anew, because AppendCommand replaces it and an older pointer would show the
    // old text.
    QString text(const QString &id) { return nodeAs<TextNode>(document->getNodeById(id))->text().text(); }

    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::shared_ptr<RecordingReaction> first, second;
    std::unique_ptr<Editor> editor;
    QStringList logs;
};

TEST_F(EditorPipeline, EmptyRequestListDoesNothing) {
    editor->execute(EditRequests{});
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_TRUE(first->modifySeen.empty());
    EXPECT_FALSE(editor->isInTransaction());
}

TEST_F(EditorPipeline, TwoRequestsOneTransactionOneNotificationInOrder) {
    editor->execute({append("a", "1"), append("b", "2")});
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0], "TextInsertionEvent ('a' - 1 -> '1') | TextInsertionEvent ('b' - 1 -> '2')");
    EXPECT_EQ(text("a"), "x1"); // the first handler won
    EXPECT_EQ(first->modifySeen.size(), 1u);
    EXPECT_EQ(second->reactSeen.size(), 1u);
}

// Two starts need two ends. The execute calls in between join the open transaction, so their three
// insertions arrive in a single notification.
TEST_F(EditorPipeline, ExplicitTransactionSpansSeveralExecuteCalls) {
    editor->startTransaction();
    editor->startTransaction();
    editor->execute(append("a", "1"));
    editor->execute(append("a", "2"));
    editor->execute(append("b", "3"));
    EXPECT_TRUE(logs.isEmpty());
    editor->endTransaction();
    editor->endTransaction();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].count("TextInsertionEvent"), 3);
}

// The guard ends the transaction while the stack unwinds. The edit made before the throw is kept
// and announced; nothing is rolled back.
TEST_F(EditorPipeline, EditTransactionEndsWhenAThrowLeavesItsScope) {
    try {
        EditTransaction transaction(*editor);
        editor->execute(append("a", "1"));
        EXPECT_TRUE(editor->isInTransaction());
        throw std::runtime_error("stop");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "stop");
    }
    EXPECT_FALSE(editor->isInTransaction());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(text("a"), "x1");
}

TEST_F(EditorPipeline, EditTransactionEndedEarlyLeavesALaterTransactionOpen) {
    {
        EditTransaction transaction(*editor);
        editor->execute(append("a", "1"));
        editor->execute(append("b", "2"));
        EXPECT_TRUE(logs.isEmpty());
        transaction.end();
        EXPECT_FALSE(editor->isInTransaction());
        ASSERT_EQ(logs.size(), 1);
        // Opened by hand after the guard has ended its own transaction. If the guard's destructor
        // ended a transaction again, it would close this one, and the check after the block would
        // fail.
        editor->startTransaction();
    }
    EXPECT_TRUE(editor->isInTransaction());
    editor->endTransaction();
}

TEST_F(EditorPipeline, TransactionWithoutEventsRunsNoReaction) {
    // There is no selection to clear, so the command changes nothing and logs no event.
    editor->execute(std::make_shared<ChangeSelectionRequest>(std::nullopt, SelectionChangeType::clearSelection));
    EXPECT_TRUE(first->modifySeen.empty());
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(EditorPipeline, ReactionRequestsJoinTheSameTransaction) {
    // Keeps the reaction from sending its request again should it be called for its own change.
    bool sent = false;
    first->onModify = [&](RequestDispatcher &d, const EditEvents &) {
        if (!sent) {
            sent = true;
            d.execute({append("b", "R")});
        }
    };
    editor->execute(append("a", "1"));
    // The second reaction sees the reaction's change already in phase one.
    ASSERT_EQ(second->modifySeen.size(), 1u);
    EXPECT_EQ(second->modifySeen[0], "DocumentEdit -> TextInsertionEvent ('a' - 1 -> '1') | "
                                     "DocumentEdit -> TextInsertionEvent ('b' - 1 -> 'R')");
    // In react the first reaction gets the whole list, its own insertion included, though its
    // modifyContent call saw only the first event.
    EXPECT_EQ(first->reactSeen[0], second->modifySeen[0]);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0], "TextInsertionEvent ('a' - 1 -> '1') | TextInsertionEvent ('b' - 1 -> 'R')");
}

TEST_F(EditorPipeline, InnerCommandsRunInPlace) {
    editor->execute(std::make_shared<OuterRequest>());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0], "NodeChangeEvent (before) | TextInsertionEvent ('a' - 1 -> '!') | NodeChangeEvent (after)");
}

TEST_F(EditorPipeline, UnhandledRequestFailsAndLeavesTheEditorUsable) {
    class Unknown final : public EditRequest {
        QString typeName() const override { return "Unknown"; }
    };
    try {
        // The first request is carried out, the second throws and the third is never reached,
        // hence "x1". The transaction is still closed and its one change announced, so the next
        // append gives "x13" and a second log entry.
        editor->execute({append("a", "1"), std::make_shared<Unknown>(), append("a", "2")});
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Could not handle EditorRequest. DocumentEditor doesn't have a handler that recognizes "
                               "the request: Unknown");
    }
    EXPECT_EQ(text("a"), "x1");
    EXPECT_FALSE(editor->isInTransaction());
    ASSERT_EQ(logs.size(), 1);
    editor->execute(append("a", "3"));
    EXPECT_EQ(text("a"), "x13");
    EXPECT_EQ(logs.size(), 2);
}

TEST_F(EditorPipeline, ListenerRequestsStartTheirOwnTransaction) {
    bool once = false;
    // The listener also hears of the edit it makes itself, so without the flag it would go on
    // forever. Its edit comes when the first transaction is being announced and gets an
    // announcement of its own.
    document->addListener([&](const DocumentChangeLog &) {
        if (!once) {
            once = true;
            editor->execute(append("b", "L"));
        }
    });
    editor->execute(append("a", "1"));
    EXPECT_EQ(logs.size(), 2);
    EXPECT_EQ(text("b"), "yL");
}

TEST(EditContext, FindAndRemove) {
    auto doc = std::make_shared<MutableDocument>();
    auto other = std::make_shared<MutableDocument>();
    EditContext ctx({{"document", doc}});
    EXPECT_EQ(&ctx.find<MutableDocument>("document"), doc.get());
    EXPECT_EQ(ctx.findMaybe<MutableDocument>("composer"), nullptr);
    // A lookup by base class finds the same object as one by its exact type.
    EXPECT_EQ(&ctx.find<Editable>("document"), static_cast<Editable *>(doc.get()));
    try {
        ctx.find<MutableDocument>("layout");
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Tried to find an editor resource for the ID 'layout', but there's no resource with that ID.");
    }
    try {
        ctx.find<MutableDocumentComposer>("document");
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Tried to find an editor resource of type 'MutableDocumentComposer' for ID 'document', "
                               "but the resource with that ID is of type 'MutableDocument'");
    }
    // An entry goes only if the object passed in is the one stored under that id; another object
    // of the same type leaves it in place.
    ctx.remove("document", other.get());
    EXPECT_NE(ctx.findMaybe<MutableDocument>("document"), nullptr);
    ctx.remove("document", doc.get());
    EXPECT_EQ(ctx.findMaybe<MutableDocument>("document"), nullptr);
}

TEST(Editor, NodeIdsAreFreshUuids) {
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = Editor::createNodeId();
        const QUuid uuid(id);
        // A UUID has 32 hex digits and 4 hyphens; with braces around it the size would be 38.
        ASSERT_EQ(id.size(), 36) << id.toStdString();
        ASSERT_FALSE(uuid.isNull()) << id.toStdString();
        ASSERT_EQ(uuid.version(), QUuid::Random) << id.toStdString();
        ASSERT_EQ(uuid.variant(), QUuid::DCE) << id.toStdString();
        // The set drops duplicates, so a final size of 2000 means that no id came up twice.
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
}

} // namespace
