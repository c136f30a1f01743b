// Cell images through the editor's table edit host: a stored image's reference reaches the
// note's resource reader as an attachment reference, and image bytes are stored through the
// editor's image store, the reference taken from the Markdown image it answers.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include "core/editor/table_node.h"

#include "support/wait_until.h"
#include "table_rich_editor_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

TEST(TableHostImageText, TheMarkdownImagesTargetAndTheAttachmentReference) {
    struct Target {
        const char *markdown;
        std::optional<QString> target;
    };
    const std::vector<Target> targets{
        {"![](att://a.png)", QStringLiteral("att://a.png")},
        {"text ![alt text](att://b%20c.jpg) more ![x](att://second.png)", QStringLiteral("att://b%20c.jpg")},
        {"[not an image](att://a.png)", std::nullopt},
        {"![empty]()", std::nullopt},
        {"", std::nullopt},
    };
    for (const Target &t : targets)
        EXPECT_EQ(qxMarkdownImageTarget(QString::fromUtf8(t.markdown)), t.target) << t.markdown;
    EXPECT_EQ(qxAttachmentReference(QStringLiteral("img.png")), QStringLiteral("att://img.png"));
    EXPECT_EQ(qxAttachmentReference(QStringLiteral("att://img.png")), QStringLiteral("att://img.png"));
}

class TableHostImages : public test::TableInRichEditorTest {
protected:
    QStringList asked;
    std::vector<QByteArray> saved;
    std::optional<QString> storeAnswer;

    void open(QHash<QPair<int, int>, QString> images) {
        std::vector<QXTableNode::Row> cells{{AttributedText("a"), AttributedText("b")}, {AttributedText("c"), AttributedText("d")}};
        openWithTable(std::make_shared<QXTableNode>("tb", std::move(cells), QVariantMap{}, std::move(images)),
                      [this](RichDocEditorParams &params) {
                          params.onImageResolve = [this](const QString &reference, EncryptedImageWidgetState::LoadDone done) {
                              asked << reference;
                              done(std::nullopt, QStringLiteral("no such attachment"));
                          };
                          params.onImageSave = [this](const QByteArray &bytes, std::function<void(std::optional<QString>)> done) {
                              saved.push_back(bytes);
                              done(storeAnswer);
                          };
                      });
    }
};

TEST_F(TableHostImages, ACellImagesBareIdIsReadAsAnAttachmentAndAFullReferenceAsItIs) {
    open({{{0, 0}, QStringLiteral("bare.png")}, {{1, 1}, QStringLiteral("att://full.png")}});
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() >= 2; }, 3000ms)) << asked.join(", ").toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("att://bare.png"))) << asked.join(", ").toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("att://full.png")));
    EXPECT_FALSE(asked.contains(QStringLiteral("att://att://full.png")));
}

TEST_F(TableHostImages, StoredBytesAnswerTheTargetOfTheStoresMarkdownImage) {
    open({});
    struct Case {
        std::optional<QString> store;
        std::optional<QString> reference;
    };
    const std::vector<Case> cases{
        {QStringLiteral("![](att://pic.png)"), QStringLiteral("att://pic.png")},
        {QStringLiteral("stored, but no image link"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        storeAnswer = c.store;
        std::optional<std::optional<QString>> answer;
        editor->tableHost().saveImageBytes(QByteArray("png bytes"), [&](std::optional<QString> reference) { answer = reference; });
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, 2000ms));
        EXPECT_EQ(*answer, c.reference) << c.store.value_or(QStringLiteral("<none>")).toStdString();
    }
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.front(), QByteArray("png bytes"));
}

} // namespace
} // namespace zd
