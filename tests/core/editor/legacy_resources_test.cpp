// Images of older notes that point at files on disk are imported as attachments on open;
// only real image files named by absolute paths are handed to the import.
#include "editor_state_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

class LegacyResources : public EditorStateFixture {
public:
    QTemporaryDir dir;
    QStringList imported;
    QStringList trace;
    // How the import answers: by default "![](att://<file name>)", later, as a real import would.
    std::function<void(const QString &, zd::LegacyResources::ImportDone)> answer;

    LegacyResources() {
        state.legacyResources().traceHook = [this](const QString &l) { trace << l; };
        state.legacyResources().importLocalFile = [this](const QString &path, zd::LegacyResources::ImportDone done) {
            imported << path;
            if (answer) {
                answer(path, std::move(done));
                return;
            }
            const QString name = QFileInfo(path).fileName();
            clock.startTimer(5, [done, name] {
                done(QStringLiteral("![](att://%1)").arg(QString::fromLatin1(QUrl::toPercentEncoding(name))), std::nullopt);
            });
        };
    }
    QString png(const QString &name) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString textFile(const QString &name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN PRIVATE KEY-----\nnot an image\n");
        return path;
    }
    void openImages(const QStringList &urls) {
        NodeList nodes{std::make_shared<ParagraphNode>("p", AttributedText("text"))};
        for (int i = 0; i < urls.size(); ++i)
            nodes.push_back(std::make_shared<ImageNode>(QStringLiteral("i%1").arg(i), urls[i], QStringLiteral("alt %1").arg(i)));
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes(nodes);
        clock.advance(0);
        emitted.clear();
    }
    std::shared_ptr<const ImageNode> image(int i) const {
        return nodeAs<ImageNode>(state.tryGetDocumentOrNull()->getNodeById(QStringLiteral("i%1").arg(i)));
    }
};

TEST_F(LegacyResources, ImportsLocalImagesAndPointsThemAtAttachments) {
    const QString a = png("abc d.png");
    const QString b = png("b.png");
    openImages({QUrl::fromLocalFile(a).toString(), QString(b).replace(' ', "%20"), "att://kept.png", "https://x/y.png",
                "data:image/png;base64,AAAA", dir.filePath("deleted.png")});
    bool done = false;
    state.legacyResources().migrateLegacyResourcesOnOpen([&] { done = true; });
    EXPECT_FALSE(done);
    clock.advance(50);
    ASSERT_TRUE(done);
    EXPECT_EQ(imported, (QStringList{QFileInfo(a).canonicalFilePath(), QFileInfo(b).canonicalFilePath()}));
    EXPECT_EQ(image(0)->imageUrl(), QStringLiteral("att://abc%20d.png"));
    EXPECT_EQ(image(0)->getMetadataValue("resource_id").toString(), QStringLiteral("abc d.png"));
    EXPECT_EQ(image(0)->altText(), QStringLiteral("alt 0"));
    EXPECT_EQ(image(1)->imageUrl(), QStringLiteral("att://b.png"));
    EXPECT_EQ(image(2)->imageUrl(), QStringLiteral("att://kept.png"));
    EXPECT_EQ(image(5)->imageUrl(), dir.filePath("deleted.png"));
    EXPECT_EQ(trace.first(), QStringLiteral("[MigrateRes] action=scan found=2"));
    EXPECT_EQ(trace.last(), QStringLiteral("[MigrateRes] action=done changed=2"));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_TRUE(emitted[0].contains(QStringLiteral("att://abc%20d.png")));
    EXPECT_TRUE(state.markdownWriter().lastExported().isEmpty());
    // Once per editor.
    imported.clear();
    done = false;
    state.legacyResources().migrateLegacyResourcesOnOpen([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(imported.isEmpty());
}

TEST_F(LegacyResources, NothingToDoWritesNothing) {
    openImages({"att://a.png", "https://x/y.png", "data:image/png;base64,AAAA", "ftp://x/y.png", ""});
    state.legacyResources().migrateLegacyResourcesOnOpen();
    clock.advance(50);
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_TRUE(emitted.empty());
}

TEST_F(LegacyResources, ANoteCannotPullOtherFilesIntoItsAttachments) {
    const QString key = textFile("id_rsa.png");
    const QString secret = textFile("secret.txt");
    const QString link = dir.filePath("innocent.png");
    ASSERT_TRUE(QFile::link(secret, link));
    const QString realImage = png("real.png");
    const QString imageLink = dir.filePath("alias.png");
    ASSERT_TRUE(QFile::link(realImage, imageLink));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path()); // a relative name that does exist here
    openImages({key, QUrl::fromLocalFile(link).toString(), "real.png", "/dev/zero", "/proc/self/environ",
                QUrl::fromLocalFile(dir.path()).toString(), imageLink});
    state.legacyResources().migrateLegacyResourcesOnOpen();
    clock.advance(50);
    QDir::setCurrent(cwd);
    // Only the real image, under its real name, reached the import.
    EXPECT_EQ(imported, QStringList{QFileInfo(realImage).canonicalFilePath()});
    EXPECT_EQ(image(0)->imageUrl(), key);
    EXPECT_EQ(image(6)->imageUrl(), QStringLiteral("att://real.png"));
}

TEST_F(LegacyResources, FailuresLeaveTheirImagesAndGoOn) {
    const QString a = png("a.png"), b = png("b.png"), c = png("c.png");
    answer = [](const QString &path, zd::LegacyResources::ImportDone done) {
        if (path.endsWith("a.png"))
            done(std::nullopt, QStringLiteral("disk full"));
        else if (path.endsWith("b.png"))
            done(QStringLiteral("imported, no address"), std::nullopt);
        else
            done(QStringLiteral("stored as attachment://c%2B1.png) ok"), std::nullopt);
    };
    openImages({a, b, c});
    state.legacyResources().migrateLegacyResourcesOnOpen();
    EXPECT_EQ(image(0)->imageUrl(), a);
    EXPECT_EQ(image(1)->imageUrl(), b);
    EXPECT_EQ(image(2)->imageUrl(), QStringLiteral("attachment://c%2B1.png"));
    EXPECT_EQ(image(2)->getMetadataValue("resource_id").toString(), QStringLiteral("c+1.png"));
    EXPECT_TRUE(trace.contains(QStringLiteral("[MigrateRes] action=import result=FAIL url=%1 err=disk full").arg(a)));
    EXPECT_TRUE(trace.contains(QStringLiteral("[MigrateRes] action=import result=SKIP reason=no_att_url url=%1").arg(b)));
    EXPECT_EQ(emitted.size(), 1u);
}

TEST_F(LegacyResources, UnmountedMidwayWritesNoDraft) {
    openImages({png("a.png"), png("b.png")});
    state.legacyResources().migrateLegacyResourcesOnOpen();
    clock.advance(5); // the first import answers
    EXPECT_EQ(image(0)->imageUrl(), QStringLiteral("att://a.png"));
    state.setMounted(false);
    clock.advance(50);
    EXPECT_EQ(image(1)->imageUrl(), png("b.png"));
    EXPECT_EQ(imported.size(), 2);
    EXPECT_TRUE(emitted.empty());
}

TEST(LegacyResourceUrls, LocalPathsAndAttachmentAddresses) {
    EXPECT_EQ(zd::LegacyResources::tryLocalFilePathFromImageUrl(" file:///home/u/a%20b.png "), QStringLiteral("/home/u/a b.png"));
    EXPECT_EQ(zd::LegacyResources::tryLocalFilePathFromImageUrl("/home/u/a%20b.png"), QStringLiteral("/home/u/a b.png"));
    EXPECT_EQ(zd::LegacyResources::tryLocalFilePathFromImageUrl("/x/%FF.png"), QStringLiteral("/x/%FF.png"));
    for (const char *none : {"att://a", "attachment://a", "http://a", "https://a", "data:x", "ftp://a", "  "})
        EXPECT_FALSE(zd::LegacyResources::tryLocalFilePathFromImageUrl(QString::fromLatin1(none))) << none;
    EXPECT_EQ(zd::LegacyResources::coerceToAttachmentUrl("![](att://abc%20d.png)"), QStringLiteral("att://abc%20d.png"));
    EXPECT_EQ(zd::LegacyResources::coerceToAttachmentUrl(" att://x y "), QStringLiteral("att://x y"));
    EXPECT_EQ(zd::LegacyResources::coerceToAttachmentUrl("see attachment://z.png now"), QStringLiteral("attachment://z.png"));
    EXPECT_FALSE(zd::LegacyResources::coerceToAttachmentUrl("no address"));
    EXPECT_EQ(zd::LegacyResources::resourceIdFromAttachmentUrl("att://abc%20d.png"), QStringLiteral("abc d.png"));
}

} // namespace

namespace {

TEST(LegacyResourcesLifetime, AnAnswerAfterTheEditorIsGoneIsDropped) {
    QTemporaryDir dir;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir.filePath("late.png");
    ASSERT_TRUE(image.save(path, "PNG"));
    ManualClock clock;
    auto state = std::make_unique<RichDocEditorState>(clock);
    int answersDelivered = 0;
    state->legacyResources().importLocalFile = [&](const QString &, zd::LegacyResources::ImportDone done) {
        clock.startTimer(5, [&answersDelivered, done] {
            ++answersDelivered;
            done(QStringLiteral("att://late.png"), std::nullopt);
        });
    };
    state->open().initEditorWithNodes({std::make_shared<ImageNode>("i", path)});
    clock.advance(0);
    bool finished = false;
    state->legacyResources().migrateLegacyResourcesOnOpen([&] { finished = true; });
    state.reset();
    clock.advance(10);
    EXPECT_EQ(answersDelivered, 1);
    EXPECT_FALSE(finished);
}

} // namespace
