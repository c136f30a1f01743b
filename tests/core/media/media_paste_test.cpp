/*
 * Drives the paste handlers with hand-built clipboard data and a fake host that records what they
 * import, insert and announce. A handler's return value says whether it took the paste, which is
 * separate from whether anything was inserted: a failed store still takes it. Pictures, files,
 * canvas blocks and reference lines are covered in turn, each with inputs that must be left to
 * other handlers. The recording lists grow across pastes, so tests clear those they check again.
 */
#include "core/media/media_paste.h"

#include "core/media/media_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace zd {
namespace {

using folivane::ImageNode;
using folivane::ParagraphNode;

// Fake editor behind the handlers. The lists record calls in order, and the plain fields are
// switches that decide how the host answers; googletest builds a new fixture for each test, so
// neither carries over.
class MediaPasteTest : public ::testing::Test {
public:
    struct Import {
        QByteArray bytes;
        QString name;
    };
    std::vector<Import> byteImports;
    QStringList fileImports;
    QStringList insertedImages;
    std::vector<std::tuple<QString, QString, bool>> insertedAssets;
    std::vector<NodeList> insertedNodes;
    std::vector<std::pair<QString, int>> toasts;
    // Bytes the host claims to have kept for a copied reference; empty means none were kept.
    std::optional<QByteArray> cachedBytes;
    // Together these two decide whether a reference without kept bytes may be used: whether the
    // copy came from this note, and whether its resource can be read here.
    bool sameNote = true;
    bool readable = true;
    bool storeFails = false;
    bool fileStoreFails = false;
    QString localeName = QStringLiteral("en_US");
    int nid = 0;

    // The lambdas capture the fixture and read its switches when called, so a test may flip a
    // switch after building MediaPaste. The fixture must outlive the handler.
    MediaPasteHost host() {
        MediaPasteHost h;
        h.mounted = [] { return true; };
        h.importAttachmentBytes = [this](const QByteArray &bytes, const QString &name, MediaPasteHost::ReferenceDone done) {
            byteImports.push_back({bytes, name});
            done(storeFails ? std::nullopt : std::optional<QString>(QStringLiteral("att://f_new%1").arg(byteImports.size()) + name.mid(name.lastIndexOf('.'))));
        };
        h.importAttachmentFile = [this](const QString &path, MediaPasteHost::ReferenceDone done) {
            // Recorded before the failure switch is looked at, so a refused file still shows up as
            // an attempt.
            fileImports << path;
            if (fileStoreFails) {
                done(std::nullopt);
                return;
            }
            done(QStringLiteral("att://f_file%1.").arg(fileImports.size()) + QFileInfo(path).suffix());
        };
        h.insertImageAtCaret = [this](const QString &ref) { insertedImages << ref; };
        h.insertAsset = [this](const QString &name, const QString &ref, bool image) { insertedAssets.emplace_back(name, ref, image); };
        h.insertParsedNodesAtCaret = [this](const NodeList &nodes) { insertedNodes.push_back(nodes); };
        // Counts n0, n1, n2 within one test, so the ids given out differ from each other.
        h.uniqueNid = [this] { return QStringLiteral("n%1").arg(nid++); };
        h.internalResourceBytes = [this](const QString &, const QString &) { return cachedBytes; };
        h.clipboardSourceIsCurrentNote = [this] { return sameNote; };
        h.resourceReadableInCurrentNote = [this](const QString &) { return readable; };
        h.showToast = [this](const QString &m, int icon) { toasts.emplace_back(m, icon); };
        h.localeName = [this] { return localeName; };
        return h;
    }
};

TEST_F(MediaPasteTest, PastedImageBytesAreImportedOnceWithoutAnyPlainFile) {
    // Pairs each clipboard type with the file name the import must get; jpeg is shortened to
    // ".jpg". The forged 100000 x 100000 header is among them because a paste stores the bytes as
    // they are, even when the picture is too large to decode.
    struct Case {
        const char *mime;
        QByteArray bytes;
        const char *name;
    } cases[] = {
        {"image/png", test::encodedImage("PNG"), "image.png"},
        {"image/jpeg", test::encodedImage("JPEG"), "image.jpg"},
        {"image/gif", test::tinyGif(), "image.gif"},
        {"image/webp", test::encodedImage("WEBP"), "image.webp"},
        {"image/bmp", test::encodedImage("BMP"), "image.bmp"},
        {"image/png", test::forgedPng(100000, 100000), "image.png"},
    };
    // One second early, so that a file written right at the start is not missed through coarse
    // file times.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    for (const auto &c : cases) {
        byteImports.clear();
        insertedImages.clear();
        QMimeData data;
        data.setData(QString::fromLatin1(c.mime), c.bytes);
        MediaPaste paste(host());
        EXPECT_TRUE(paste.handleImagePaste(data)) << c.mime;
        ASSERT_EQ(byteImports.size(), 1u) << c.mime;
        EXPECT_EQ(byteImports[0].bytes, c.bytes) << "stored as pasted";
        EXPECT_EQ(byteImports[0].name, QString::fromLatin1(c.name));
        ASSERT_EQ(insertedImages.size(), 1u);
        EXPECT_TRUE(insertedImages[0].startsWith("att://f_new1")) << insertedImages[0].toStdString();
    }
    // Searched only after the pastes are done, so a file left behind by any of the cases is found.
    for (const auto &c : cases)
        EXPECT_TRUE(test::filesHolding(c.bytes, started).isEmpty()) << c.mime << ": no plain copy of pasted bytes";
}

TEST_F(MediaPasteTest, ImageFormatsAreTriedInOrderAndSpreadsheetCellsAreLeftToTheTablePaste) {
    QMimeData both;
    // BMP is put in first and PNG still wins, so the order of preference belongs to the handler
    // and not to the clipboard.
    both.setData("image/bmp", test::encodedImage("BMP"));
    both.setData("image/png", test::encodedImage("PNG"));
    MediaPaste paste(host());
    ASSERT_TRUE(paste.handleImagePaste(both));
    EXPECT_EQ(byteImports.at(0).name, QStringLiteral("image.png"));

    byteImports.clear();
    QMimeData cells;
    cells.setData("image/png", test::encodedImage("PNG"));
    // Tabs between values and line ends between rows mark copied cells. The picture a spreadsheet
    // adds to them must not win, or the table would arrive as an image.
    cells.setText("a\tb\n1\t2\n");
    EXPECT_FALSE(paste.handleImagePaste(cells));
    QMimeData none;
    none.setText("just text");
    EXPECT_FALSE(paste.handleImagePaste(none));
    EXPECT_TRUE(byteImports.empty());
}

TEST_F(MediaPasteTest, LeadingChainTakesImagesBeforeFilesAndLeavesTextAlone) {
    MediaPaste paste(host());
    QMimeData image;
    image.setData("image/png", test::encodedImage("PNG"));
    // The text names a path, so a file handler could want this paste too; the empty fileImports at
    // the end shows the picture was taken first.
    image.setText("/etc/hostname");
    EXPECT_EQ(paste.handleLeadingPaste(image), QStringLiteral("ImagePaste"));
    QMimeData reference;
    reference.setText("att://f_abc.pdf");
    EXPECT_EQ(paste.handleLeadingPaste(reference), QStringLiteral("InternalResourceTextPaste"));
    QMimeData words;
    words.setText("# A heading\n\nsome text");
    // The chain returns the name of the handler that took the paste, and an empty result when none
    // did, so ordinary text goes on to later handlers.
    EXPECT_FALSE(paste.handleLeadingPaste(words));
    EXPECT_TRUE(fileImports.isEmpty());
}

// A picture or file the store did not keep takes the paste, inserts nothing and says so in
// the interface's language.
TEST_F(MediaPasteTest, StoreFailureTakesThePasteInsertsNothingAndTellsTheUser) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file must really exist, since paths without a file are not taken at all and the store
    // failure would never be reached.
    QFile file(dir.filePath("scan.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::encodedImage("PNG"));
    file.close();
    const struct {
        const char *locale;
        const char *image;
        const char *file;
    } cases[] = {
        {"en_US", "The pasted image could not be inserted — please try again", "\"scan.png\" could not be inserted — please try again"},
        {"zh_CN", "粘贴的图片没能插入，请重试一次", "「scan.png」没能插入，请重试一次"},
        {"de_DE", "Das Bild aus der Zwischenablage konnte nicht eingefügt werden – versuch es noch einmal",
         "„scan.png“ konnte nicht eingefügt werden – versuch es noch einmal"},
    };
    storeFails = true;
    fileStoreFails = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale is read through the host callback, so changing the field is enough to switch
        // the language of the next message.
        localeName = QString::fromLatin1(c.locale);
        toasts.clear();
        QMimeData image;
        image.setData("image/png", test::encodedImage("PNG"));
        EXPECT_TRUE(MediaPaste(host()).handleImagePaste(image));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(file.fileName())});
        EXPECT_TRUE(MediaPaste(host()).handleFileUriPaste(files));
        EXPECT_TRUE(insertedImages.empty());
        EXPECT_TRUE(insertedAssets.empty());
        // Exactly one message per paste, the picture's first and the file's second. The picture
        // has no name of its own to show, while the file message quotes "scan.png" in the marks of
        // each language.
        ASSERT_EQ(toasts.size(), 2u);
        EXPECT_EQ(toasts[0], std::make_pair(QString::fromUtf8(c.image), kIconImagesSkipped));
        EXPECT_EQ(toasts[1], std::make_pair(QString::fromUtf8(c.file), kIconImagesSkipped));
    }
    // A stored picture says nothing.
    storeFails = false;
    // Only the byte store works again here; fileStoreFails stays set, which does not matter for a
    // pasted picture.
    toasts.clear();
    QMimeData image;
    image.setData("image/png", test::encodedImage("PNG"));
    EXPECT_TRUE(MediaPaste(host()).handleImagePaste(image));
    EXPECT_EQ(insertedImages.size(), 1);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(MediaPasteTest, FilePathsImportEveryExistingFileInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed and its byte written out when f goes out of scope, so the path returned
    // belongs to a finished file.
    auto make = [&](const QString &name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    };
    const QString a = make("a b.png"), b = make("report.pdf"), c = make("c.jpg");
    QDir(dir.path()).mkdir("folder");
    QMimeData text;
    // One text mixes the accepted spellings: a double-quoted path with a space, a file address,
    // and a single-quoted path, with both kinds of line end. The folder, the missing file and the
    // plain words are skipped without spoiling the rest.
    text.setText(QStringLiteral("\"%1\"\r\n%2\n'%3'\n%4\n%5/missing.png\nnot a path\n")
                     .arg(a, QUrl::fromLocalFile(b).toString(), c, dir.filePath("folder"), dir.path()));
    MediaPaste paste(host());
    ASSERT_TRUE(paste.handleFileUriPaste(text));
    EXPECT_EQ(fileImports, (QStringList{a, b, c}));
    ASSERT_EQ(insertedAssets.size(), 3u);
    // The last value marks a picture: true for the .png and false for the .pdf, although both came
    // in through the same file import.
    EXPECT_EQ(insertedAssets[0], std::make_tuple(QStringLiteral("a b.png"), QStringLiteral("att://f_file1.png"), true));
    EXPECT_EQ(insertedAssets[1], std::make_tuple(QStringLiteral("report.pdf"), QStringLiteral("att://f_file2.pdf"), false));

    fileImports.clear();
    QMimeData uris;
    // The web address is dropped and the local file beside it is still taken.
    uris.setUrls({QUrl::fromLocalFile(c), QUrl("https://example.com/x.png")});
    ASSERT_TRUE(paste.handleFileUriPaste(uris));
    EXPECT_EQ(fileImports, QStringList{c});

    fileImports.clear();
    QMimeData gnome;
    // This clipboard type begins with the action, "copy", and lists the addresses on the lines
    // after it. The encoded address holds "a%20b.png" and must come back as the path with a real
    // space.
    gnome.setData("x-special/gnome-copied-files", ("copy\n" + QUrl::fromLocalFile(a).toEncoded()));
    ASSERT_TRUE(paste.handleFileUriPaste(gnome));
    EXPECT_EQ(fileImports, QStringList{a});

    QMimeData nothing;
    // A missing file, a folder, a /proc entry and a device: with nothing left to import the
    // handler must return false, so that the text can still be pasted as text.
    nothing.setText(dir.path() + "/missing.png\n" + dir.filePath("folder") + "\n/proc/self/status\n/dev/null");
    fileImports.clear();
    EXPECT_FALSE(paste.handleFileUriPaste(nothing)) << "left to later handlers";
    EXPECT_TRUE(fileImports.isEmpty());
}

TEST_F(MediaPasteTest, CanvasBlockTextBecomesACanvasBlockAndATrailingParagraph) {
    MediaPaste paste(host());
    QMimeData data;
    // The three parts go together: version 1, the block type, and a data object that ends up in
    // the node's metadata.
    data.setText(R"({"v":1,"qx_block":"canvas","data":{"strokes":[1,2]}})");
    ASSERT_TRUE(paste.handleCanvasBlockPaste(data));
    ASSERT_EQ(insertedNodes.size(), 1u);
    // The canvas block comes first; the second node is the paragraph after it.
    ASSERT_EQ(insertedNodes[0].size(), 2u);
    const auto canvas = folivane::nodeAs<ParagraphNode>(insertedNodes[0][0]);
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->getMetadataValue("qxBlockType").toString(), QStringLiteral("canvas"));
    EXPECT_EQ(canvas->getMetadataValue("canvasData").toMap().value("strokes").toList().size(), 2);
    // The block's text is a single zero-width space, so the paragraph is not empty although
    // nothing is visible in it.
    EXPECT_EQ(canvas->text().text(), QString(QChar(0x200B)));
    // Refused in turn for no version and no data, version 2, data that is a list instead of an
    // object, and JSON that breaks off.
    for (const char *no : {R"({"qx_block":"canvas"})", R"({"v":2,"qx_block":"canvas","data":{}})",
                           R"({"v":1,"qx_block":"canvas","data":[1]})", R"({"v":1,"qx_block":"canvas","data":{)"}) {
        QMimeData d;
        d.setText(QString::fromLatin1(no));
        EXPECT_FALSE(paste.handleCanvasBlockPaste(d)) << no;
    }
}

TEST_F(MediaPasteTest, OneReferenceLineImportsTheCopysBytesOnceOrChecksReadability) {
    MediaPaste paste(host());
    cachedBytes = test::encodedImage("PNG");
    QMimeData line;
    // The part after "@@" is the display name in percent encoding, so "My%20Photo.png" becomes "My
    // Photo.png".
    line.setText("att://f_abc.png@@My%20Photo.png");
    ASSERT_TRUE(paste.handleInternalResourceTextPaste(line));
    ASSERT_EQ(byteImports.size(), 1u);
    EXPECT_EQ(byteImports[0].name, QStringLiteral("My Photo.png"));
    ASSERT_EQ(insertedAssets.size(), 1u);
    EXPECT_EQ(insertedAssets[0], std::make_tuple(QStringLiteral("My Photo.png"), QStringLiteral("att://f_new1.png"), true));

    // From another note, without kept bytes, an unreadable original is skipped with a notice.
    cachedBytes.reset();
    sameNote = false;
    readable = false;
    insertedAssets.clear();
    // Still true although nothing is inserted: the paste is used up, so the raw reference does not
    // land in the note as text.
    ASSERT_TRUE(paste.handleInternalResourceTextPaste(line));
    EXPECT_TRUE(insertedAssets.empty());
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].first.startsWith("Some images were not copied"));

    // Left alone in turn: a web address, two references at once, a scheme this handler does not
    // take, and blank text.
    for (const char *no : {"https://x/a.png", "att://a.png\natt://b.png", "qx://asset/a.png", "  "}) {
        QMimeData d;
        d.setText(QString::fromLatin1(no));
        EXPECT_FALSE(paste.handleInternalResourceTextPaste(d)) << no;
    }
}

TEST_F(MediaPasteTest, MixedLinesKeepTheirOrderWithCaptionsAndAssets) {
    MediaPaste paste(host());
    QMimeData data;
    // Becomes five nodes: the paragraph "Intro", the picture, its caption, the paragraph "middle"
    // and the asset block. The blank line and the final line end add none.
    data.setText("Intro\n\natt://f_a.png\nmiddle\nattachment://f_b.pdf@@Report.pdf\n");
    ASSERT_TRUE(paste.handleMixedTextResourcePaste(data));
    ASSERT_EQ(insertedNodes.size(), 1u);
    const NodeList &n = insertedNodes[0];
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(folivane::nodeAs<ParagraphNode>(n[0])->text().text(), QStringLiteral("Intro"));
    const auto image = folivane::nodeAs<ImageNode>(n[1]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageUrl(), QStringLiteral("att://f_a.png"));
    // The text carries no size, so the picture gets a width of 400 from the handler.
    EXPECT_EQ(image->getMetadataValue("width").toDouble(), 400.0);
    // The caption is tied to its picture by the picture's node id, so the two must be created
    // together and keep matching ids.
    EXPECT_EQ(n[2]->getMetadataValue("_captionFor").toString(), image->id());
    EXPECT_EQ(folivane::nodeAs<ParagraphNode>(n[3])->text().text(), QStringLiteral("middle"));
    EXPECT_EQ(n[4]->getMetadataValue("qxBlockType").toString(), QStringLiteral("asset"));
    EXPECT_EQ(n[4]->getMetadataValue("resource_id").toString(), QStringLiteral("attachment://f_b.pdf"));
    EXPECT_EQ(n[4]->getMetadataValue("mime").toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(folivane::nodeAs<ParagraphNode>(n[4])->text().text(), QStringLiteral("Report.pdf"));

    // Unreadable references from another note are dropped once, with one notice.
    sameNote = false;
    // The handler built earlier sees this change, because the host lambdas read the field at call
    // time.
    readable = false;
    insertedNodes.clear();
    QMimeData only;
    only.setText("att://f_a.png\natt://f_b.png");
    // Both lines are dropped, yet the paste counts as taken, and the two losses share a single
    // message.
    EXPECT_TRUE(paste.handleMixedTextResourcePaste(only));
    EXPECT_TRUE(insertedNodes.empty());
    EXPECT_EQ(toasts.size(), 1u);
    QMimeData single;
    single.setText("att://f_a.png");
    EXPECT_FALSE(paste.handleMixedTextResourcePaste(single)) << "one line is the single-reference handler's";
}

} // namespace
} // namespace zd
