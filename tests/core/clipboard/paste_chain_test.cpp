// The whole paste chain: the image, file and attachment-reference handlers around the text
// handlers, in their order, each payload taken by one handler and imported once.
#include "clipboard_fixture.h"

#include "core/clipboard/block_insertion.h"
#include "core/media/media_paste.h"

#include <QTemporaryDir>
#include <QUrl>

using namespace zd;
using namespace zd::test;

namespace {

// A PNG signature followed by filler: enough for the importer to name it.
QByteArray pngBytes() { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'); }

class PasteChainTest : public ClipboardFixture {
public:
    BlockInsertion blocks{state};
    int byteImports = 0, fileImports = 0;
    QStringList importedFiles;
    MediaPaste media{mediaHost()};
    EditorClipboard chain{state, clip, chainHost()};

    MediaPasteHost mediaHost() {
        MediaPasteHost h;
        h.mounted = [this] { return state.mounted(); };
        h.importAttachmentBytes = [this](const QByteArray &, const QString &name, MediaPasteHost::ReferenceDone done) {
            ++byteImports;
            done(QStringLiteral("att://img-%1").arg(name));
        };
        h.importAttachmentFile = [this](const QString &path, MediaPasteHost::ReferenceDone done) {
            ++fileImports;
            importedFiles << QFileInfo(path).fileName();
            done(QStringLiteral("att://file-%1").arg(QFileInfo(path).fileName()));
        };
        h.insertImageAtCaret = [this](const QString &ref) { blocks.insertImageNodeAtCaret(ref); };
        h.insertAsset = [this](const QString &name, const QString &ref, bool isImage) {
            if (isImage)
                blocks.insertImageNodeAtCaret(ref);
            else
                blocks.insertAssetBlockNodeAtCaret(name, BlockInsertion::guessMimeFromName(name), ref, std::nullopt);
        };
        h.insertParsedNodesAtCaret = [this](const NodeList &nodes) { chain.insertParsedNodesAtCaret(nodes); };
        h.uniqueNid = [this] { return state.ids().uniqueNid(); };
        h.localeName = [] { return QStringLiteral("en"); };
        return h;
    }
    ClipboardHost chainHost() {
        ClipboardHost h = makeHost(state, noteId);
        h.leadingPaste = [this](const QMimeData &d) { return media.handleLeadingPaste(d); };
        h.mixedTextResourcePaste = [this](const QMimeData &d) { return media.handleMixedTextResourcePaste(d); };
        return h;
    }
};

TEST_F(PasteChainTest, EachPayloadReachesItsHandlerAndImportsOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The image comes first: the caret block is then the note's first paragraph, which an
    // image never replaces, so the image goes after it.
    const QString a = dir.filePath(QStringLiteral("photo.png")), b = dir.filePath(QStringLiteral("report.pdf")),
                  c = dir.filePath(QStringLiteral("notes.txt"));
    for (const QString &path : {a, b, c}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    const QByteArray uriList = QUrl::fromLocalFile(a).toEncoded() + "\r\n" + QUrl::fromLocalFile(b).toEncoded() + "\r\n" +
                              QUrl::fromLocalFile(c).toEncoded() + "\r\n";

    const struct {
        const char *name;
        QList<QPair<QString, QByteArray>> formats;
        const char *handler; // "" when the plain-text fallback inserts it
        int byteImports, fileImports;
        const char *shapeHas;
    } cases[] = {
        // Image bytes win over the HTML and text a browser puts beside them.
        {"png",
         {{QStringLiteral("image/png"), pngBytes()},
          {QStringLiteral("text/html"), QByteArray("<p>caption</p>")},
          {QStringLiteral("text/plain"), QByteArray("caption")}},
         "ImagePaste", 1, 0, "image"},
        {"files",
         {{QStringLiteral("text/uri-list"), uriList}, {QStringLiteral("text/plain"), QByteArray("report.pdf notes.txt")}},
         "FileUriPaste", 0, 3, "asset"},
        {"text", {{QStringLiteral("text/plain"), QByteArray("just words")}}, "", 0, 0, "just words"},
        // Lines with an attachment reference pass the Markdown handler and reach the last one.
        {"mixed",
         {{QStringLiteral("text/plain"), QByteArray("intro line\natt://abc.png")}},
         "MixedTextResourcePaste", 0, 0, "intro line"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open({QString()});
        caret(QStringLiteral("p0"), 0);
        byteImports = fileImports = 0;
        importedFiles.clear();
        clip.set(c.formats);
        chain.handleCtrlVPaste();
        EXPECT_EQ(chain.lastPasteHandler(), QString::fromLatin1(c.handler));
        EXPECT_EQ(byteImports, c.byteImports);
        EXPECT_EQ(fileImports, c.fileImports);
        EXPECT_FALSE(chain.pasteInFlight());
        const QString s = shapes();
        EXPECT_TRUE(s.contains(QString::fromLatin1(c.shapeHas))) << s.toStdString();
        // Nothing went in twice: no caption text beside the image, no path text beside the files.
        EXPECT_FALSE(s.contains(QStringLiteral("\"caption\"")) || s.contains(QStringLiteral("report.pdf notes.txt"))) << s.toStdString();
        if (c.fileImports > 0) {
            const QStringList inOrder{QStringLiteral("photo.png"), QStringLiteral("report.pdf"), QStringLiteral("notes.txt")};
            EXPECT_EQ(importedFiles, inOrder);
            // The imports answer at once, so all three insertions run before the next frame;
            // the blocks still stand in the document in the clipboard's order.
            QStringList placed;
            for (const DocumentNodePtr &n : state.bodyNodes().getCurrentBodyNodes()) {
                if (BlockInsertion::isAssetBlockNode(n))
                    placed << textOf(n->id());
                else if (auto img = nodeAs<folivane::ImageNode>(n))
                    placed << img->imageUrl().section(QLatin1Char('-'), 1);
            }
            EXPECT_EQ(placed, inOrder) << s.toStdString();
        }
    }
}

// Without the media handlers the chain is the text chain alone: image bytes with a text
// flavour paste their text.
TEST_F(PasteChainTest, AbsentMediaHandlersLeaveTheTextChain) {
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.set({{QStringLiteral("image/png"), pngBytes()}, {QStringLiteral("text/plain"), QByteArray("alt")}});
    ops.handleCtrlVPaste();
    EXPECT_TRUE(ops.lastPasteHandler().isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("alt"));
    EXPECT_EQ(byteImports, 0);
}

} // namespace
