// Attachment names a stored note document refers to: reference keys, references inside
// texts with their ambiguous ends, the resources section, and the malformed documents that
// must raise rather than give a partial keep list.
#include "services/attachments/attachment_reference_collector.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::attachments {
namespace {

// Sorting drops the order in which names were found, so a case fails only on a missing or extra
// name; the last test checks the order itself.
QStringList fromText(const QString &text) {
    AttachmentNameSet out;
    addAttRefsFromText(text, out);
    QStringList names = out.names();
    names.sort();
    return names;
}

// Indexing a missing key with [] creates it, so this one assignment builds the nested maps down to
// the text.
Json docWithText(const std::string &text) {
    Json d = Json::object();
    d["doc"]["blocks"]["b1"]["content"]["text"] = text;
    return d;
}

QStringList collected(const Json &document) {
    QStringList names = collectReferencedAttachmentIds(document).names();
    names.sort();
    return names;
}

// Gives the message of the FormatError, or an empty string when the call returns normally. An
// exception of another type is not caught here and fails the test that called it.
QString raisedBy(const Json &document) {
    try {
        (void)collectReferencedAttachmentIds(document);
    } catch (const FormatError &e) {
        return e.message();
    }
    return QString();
}

TEST(AttachmentReferenceText, ReadingsOfOneText) {
    struct Case {
        QString text;
        QStringList names;
    };
    const QString sp = QStringLiteral(" ");
    const Case cases[] = {
        {QStringLiteral("att://photo.png"), {QStringLiteral("photo.png")}},
        {QStringLiteral("[see att://photo%201.png ]"), {QStringLiteral("photo 1.png"), QStringLiteral("photo 1.png") + sp}},
        {QStringLiteral("![x](att://a.png)"), {QStringLiteral("a.png"), QStringLiteral("a.png)")}},
        {QStringLiteral("att://a.png?v=2"), {QStringLiteral("a.png")}},
        {QStringLiteral("att:// a.png"), {QStringLiteral(" a.png")}},
        {QStringLiteral("ATT://a.png"), {}},
        {QStringLiteral("no reference here"), {}},
        {QStringLiteral("att://100%.png"), {QStringLiteral("100%.png")}},
        {QStringLiteral("x qx://asset/c%2Bd+e.pdf"), {QStringLiteral("c+d+e.pdf")}},
        {QStringLiteral("attachment://n.png|att://m.png"),
         {QStringLiteral("m.png"), QStringLiteral("n.png"), QStringLiteral("n.png|att://m.png")}},
    };
    for (const Case &c : cases) {
        QStringList want = c.names;
        want.sort();
        EXPECT_EQ(fromText(c.text), want) << c.text.toStdString();
    }
}

TEST(AttachmentReferenceText, LongAndSpacedTailsAreBounded) {
    AttachmentNameSet longTail;
    // With no space or other possible end in the tail, the only candidate is the tail itself, cut
    // from 2000 to 1024 characters.
    addEmbeddedCandidates(QString(2000, QLatin1Char('a')), longTail);
    EXPECT_EQ(longTail.names(), QStringList{QString(1024, QLatin1Char('a'))});

    QString spaced;
    for (int i = 0; i < 100; ++i)
        spaced += QStringLiteral("w ");
    AttachmentNameSet many;
    addEmbeddedCandidates(spaced, many);
    // The 200 characters stay under the length limit, so the count of possible ends is what is
    // bounded here: 64 shortened readings plus the whole tail.
    EXPECT_EQ(many.size(), 64 + 1);
    EXPECT_TRUE(many.contains(spaced));
    // The reading with n words has 2n - 1 characters, as it stops before the space that follows.
    // The 64th, of 127 characters, is kept and the 65th, of 129, is not.
    EXPECT_TRUE(many.contains(spaced.left(64 * 2 - 1)));
    EXPECT_FALSE(many.contains(spaced.left(65 * 2 - 1)));
}

TEST(AttachmentReferenceDocument, KeysMetaAndResources) {
    EXPECT_TRUE(collected(Json::object()).isEmpty());

    Json d = Json::object();
    // A stored path gives two names: the path as written, and its last part without ".enc", here
    // "photo.png".
    d["doc"]["blocks"]["b1"]["attrs"]["resource_id"] = "notes/attachments/abc/photo.png.enc";
    d["doc"]["blocks"]["b2"]["attrs"]["stroke_blob_id"] = "res_ink_1";
    d["doc"]["blocks"]["b3"] = "a block that is a string is skipped";
    d["doc"]["canvas"]["nodes"] = Json::array({Json{{"embed_thumbnail_resource_id", "thumb.png"}}});
    d["meta"]["cover_image_id"] = "cover.jpg";
    d["meta"]["page_ink_blob_id"] = "";
    d["meta"]["decorations"] = Json::array({Json{{"resource_id", 7}}}); // lenient inside meta
    d["resources"]["images"]["a.png"] = Json::object();
    d["resources"]["attachments"] = Json::array({"b.pdf", ""});
    // The key "c.txt" is still collected; only the number inside its value is passed over.
    d["resources"]["items"]["c.txt"] = Json{{"resource_id", 5}}; // wrong type ignored here
    d["resources"]["files"] = "not a map";
    // A reference key counts only below the sections that are searched, so this one must not
    // appear in the result.
    d["unrelated"]["resource_id"] = "ignored.png";
    EXPECT_EQ(collected(d), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.pdf"), QStringLiteral("c.txt"),
                                         QStringLiteral("cover.jpg"), QStringLiteral("notes/attachments/abc/photo.png.enc"),
                                         QStringLiteral("photo.png"), QStringLiteral("res_ink_1"), QStringLiteral("thumb.png")}));
}

// Each document breaks one thing, so the message shows which check raised.
TEST(AttachmentReferenceDocument, MalformedDocumentsRaise) {
    struct Case {
        const char *what;
        Json document;
        // Part of the expected message, compared with contains, so the raised text may say more
        // around it.
        const char *message;
    };
    Json badKey = Json::object();
    badKey["doc"]["blocks"]["b1"]["attrs"]["resource_id"] = 5;
    Json badAttrs = Json::object();
    badAttrs["doc"]["blocks"]["b1"]["attrs"] = Json::array();
    Json badContent = Json::object();
    badContent["doc"]["blocks"]["b1"]["content"] = "text";
    Json badSpans = Json::object();
    badSpans["doc"]["blocks"]["b1"]["content"]["spans"] = Json::object();
    Json badData = Json::object();
    badData["doc"]["blocks"]["b1"]["content"]["spans"] = Json::array({Json{{"data", 1}}, "skipped"});
    Json badCover = Json::object();
    badCover["meta"]["cover_image_id"] = 3;
    Json badDoc = Json::object();
    badDoc["doc"] = Json::array();
    Json badMeta = Json::object();
    badMeta["meta"] = "x";
    Json badBlocks = Json::object();
    badBlocks["doc"]["blocks"] = Json::array();
    const Case cases[] = {
        {"key", badKey, "attachment reference must be a String"},
        {"attrs", badAttrs, "block attrs must be a Map"},
        {"content", badContent, "block content must be a Map"},
        {"spans", badSpans, "block spans must be a List"},
        {"data", badData, "span data must be a Map"},
        {"cover", badCover, "must be a String"},
        {"doc", badDoc, "\"doc\" must be an object"},
        {"meta", badMeta, "\"meta\" must be an object"},
        {"blocks", badBlocks, "\"blocks\" must be an object"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(raisedBy(c.document).contains(QString::fromUtf8(c.message))) << c.what << ": " << raisedBy(c.document).toStdString();

    // A null reference is taken as none at all, unlike the number 5 in badKey, which raises.
    Json fine = Json::object();
    fine["doc"]["blocks"]["b1"]["attrs"]["resource_id"] = nullptr;
    EXPECT_TRUE(raisedBy(fine).isEmpty());
}

TEST(AttachmentReferenceDocument, InputIsNotChangedAndNamesComeInFirstSeenOrder) {
    const Json d = docWithText("att://z.png then att://a.png");
    const Json before = d;
    const QStringList names = collectReferencedAttachmentIds(d).names();
    EXPECT_EQ(d, before);
    ASSERT_FALSE(names.isEmpty());
    // The longest reading comes first: everything after the first prefix, with the second
    // reference still inside it. The shorter readings follow.
    EXPECT_EQ(names.first(), QStringLiteral("z.png then att://a.png"));
    EXPECT_TRUE(names.contains(QStringLiteral("z.png")));
    EXPECT_TRUE(names.contains(QStringLiteral("a.png")));
}

} // namespace
} // namespace zd::attachments
