// The host's handwriting recogniser on its channel, fed with lines written in a single-stroke
// font.
#include "core/ink/ink_model.h"
#include "core/ink_text/ink_text_bridge.h"
#include "core/platform/host_channels.h"
#include "host/ink_text_plugin.h"
#include "support/hershey_text.h"
#include "support/qcoro_wait.h"
#include "utils/first_call/first_call_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QPainter>
#include <QtConcurrent/QtConcurrent>

#include <cstdio>
#include <cstdlib>

ZD_DECLARE_FIRST_CALL_LIBRARY(tesseract);

using namespace zd;
using zd::channel::MethodCall;
using zd::channel::Reply;

namespace {

class InkTextHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        reader = std::make_shared<host::TesseractLineReader>();
        font = test::readHersheyFont();
    }
    static void TearDownTestSuite() { reader.reset(); }

    // One request line holding the strokes of `text`, as flat x, y lists.
    static QVariantMap strokesLine(const QString &text, double height = 40) {
        QVariantList strokes;
        for (const QList<QPointF> &stroke : test::hersheyStrokes(*font, text, height, QPointF(100, 300))) {
            QVariantList xy;
            for (const QPointF &p : stroke)
                xy << p.x() << p.y();
            strokes << QVariant(xy);
        }
        return {{QStringLiteral("strokes"), strokes}};
    }
    // The same line as App sends it: its grey image.
    static QVariantMap grayLine(const QString &text) {
        const QImage image = *host::InkTextPlugin::lineImage(strokesLine(text));
        QByteArray gray;
        for (int y = 0; y < image.height(); ++y)
            gray.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width());
        return {{QStringLiteral("gray"), gray}, {QStringLiteral("gw"), image.width()}, {QStringLiteral("gh"), image.height()}};
    }
    static Reply call(const QString &method, const QVariantMap &args = {}) {
        return host::InkTextPlugin::handle(MethodCall{method, args}, *reader);
    }

    static inline std::shared_ptr<host::TesseractLineReader> reader;
    static inline std::optional<QList<test::HersheyGlyph>> font;
};

} // namespace

TEST_F(InkTextHost, CapabilityNamesTheEngineAndItsLanguages) {
    const Reply reply = call(QStringLiteral("capability"));
    ASSERT_EQ(reply.kind, Reply::Kind::Success);
    const QVariantMap m = reply.value.toMap();
    EXPECT_TRUE(m.value("available").toBool());
    EXPECT_EQ(m.value("reason").toString(), "none");
    EXPECT_EQ(m.value("recognizerVersion").toString(),
              QStringLiteral("tesseract-%1|eng+chi_sim+deu").arg(host::TesseractLineReader::engineVersion()));
    EXPECT_EQ(m.value("supportedLanguages").toStringList(), (QStringList{"en-US", "zh-Hans", "de-DE"}));
    EXPECT_FALSE(m.contains("needsModel"));
}

TEST_F(InkTextHost, HandwrittenLinesAreReadOneByOne) {
    ASSERT_TRUE(font.has_value()) << "the Hershey fonts are missing";
    const QVariantList lines{grayLine("hello world"), strokesLine("notes app"), QVariantMap{}, grayLine("Meeting at noon")};
    const Reply reply = call(QStringLiteral("recognize"), {{"language", "en-US"}, {"lines", lines}});
    ASSERT_EQ(reply.kind, Reply::Kind::Success) << reply.errorMessage.toStdString();
    const QVariantMap m = reply.value.toMap();
    const QStringList texts = m.value("texts").toStringList();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0].toLower(), "hello world");
    EXPECT_EQ(texts[1].toLower(), "notes app");
    EXPECT_EQ(texts[2], "") << "an entry with neither image nor strokes reads as nothing";
    EXPECT_EQ(texts[3].toLower(), "meeting at noon");
    const QVariantList scores = m.value("scores").toList();
    ASSERT_EQ(scores.size(), 4);
    EXPECT_GT(scores[0].toDouble(), 0.5);
    EXPECT_EQ(scores[2].toDouble(), 0.0);
    EXPECT_EQ(m.value("recognizerVersion").toString(), call("capability").value.toMap().value("recognizerVersion").toString());
}

TEST_F(InkTextHost, CallsFromSeveralThreadsAreServedOneAtATime) {
    ASSERT_TRUE(font.has_value());
    const QVariantMap args{{"language", "en-US"}, {"lines", QVariantList{grayLine("quiet river")}}};
    auto a = QtConcurrent::run([args] { return call(QStringLiteral("recognize"), args); });
    auto b = QtConcurrent::run([args] { return call(QStringLiteral("recognize"), args); });
    for (auto *f : {&a, &b}) {
        const Reply r = f->result();
        ASSERT_EQ(r.kind, Reply::Kind::Success);
        EXPECT_EQ(r.value.toMap().value("texts").toStringList().value(0).toLower(), "quiet river");
    }
}

TEST_F(InkTextHost, BadRequestsAreRefusedClearly) {
    struct Case {
        const char *name;
        QVariantMap args;
        const char *code;
    };
    const Case cases[] = {
        {"whole blob", {{"blob", QByteArray("QXINK")}}, "bad_args"},
        {"nothing", {}, "bad_args"},
        {"lines not a list", {{"lines", "x"}}, "bad_args"},
    };
    for (const Case &c : cases) {
        const Reply r = call(QStringLiteral("recognize"), c.args);
        EXPECT_EQ(r.kind, Reply::Kind::Error) << c.name;
        EXPECT_EQ(r.errorCode, QString::fromLatin1(c.code)) << c.name;
    }
    EXPECT_EQ(call(QStringLiteral("train")).kind, Reply::Kind::NotImplemented);
    // Grey bytes that do not fill the stated size, or sizes past the line's, read as nothing.
    const QVariantList damaged{
        QVariantMap{{"gray", QByteArray(10, '\xff')}, {"gw", 100}, {"gh", 48}},
        QVariantMap{{"gray", QByteArray(4000 * 48, '\xff')}, {"gw", 4000}, {"gh", 48}},
        QVariantMap{{"gray", QByteArray(48, '\0')}, {"gw", -1}, {"gh", -48}},
        QVariantMap{{"strokes", QVariantList{QVariantList{qQNaN(), 1.0, qInf(), 2.0}}}},
    };
    const Reply r = call(QStringLiteral("recognize"), {{"lines", damaged}});
    ASSERT_EQ(r.kind, Reply::Kind::Success);
    EXPECT_EQ(r.value.toMap().value("texts").toStringList(), (QStringList{"", "", "", ""}));
}

namespace {

QString g_lastInkTextLine;
void keepInkTextLine(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (message.startsWith(QStringLiteral("[InkTextPlugin] ")))
        g_lastInkTextLine = message;
}

// Asks a reader whose library cannot be opened for its capability and a line, writes what it
// logged, and ends the program: with 0 when both answers say the recogniser is not usable.
[[noreturn]] void askWithoutTheLibrary() {
    ZD_FIRST_CALL_LIBRARY(tesseract).soname = "libzd_no_such_tesseract.so.5";
    const QtMessageHandler previous = qInstallMessageHandler(&keepInkTextLine);
    host::TesseractLineReader reader;
    const QVariantMap cap = host::InkTextPlugin::handle(MethodCall{QStringLiteral("capability"), {}}, reader).value.toMap();
    const QVariantMap gray{{"gray", QByteArray(10 * 20, '\xff')}, {"gw", 10}, {"gh", 20}};
    const Reply read = host::InkTextPlugin::handle(
        MethodCall{QStringLiteral("recognize"), {{"language", "en-US"}, {"lines", QVariantList{gray}}}}, reader);
    qInstallMessageHandler(previous);
    const bool notUsable = !cap.value("available").toBool() && cap.value("reason").toString() == "modelMissing" &&
                           cap.value("recognizerVersion").toString() == "tesseract-|" &&
                           cap.value("supportedLanguages").toList().isEmpty() && read.kind == Reply::Kind::Error &&
                           read.errorCode == "unavailable";
    std::fprintf(stderr, "%s\nnot usable: %d\n", qPrintable(g_lastInkTextLine), int(notUsable));
    std::fflush(stderr);
    std::_Exit(notUsable ? 0 : 1);
}

} // namespace

// A system without the recogniser's library: the host answers that it cannot read, says why
// in its log, and calls nothing of the library (a call that cannot be bound would end the
// host). In a fresh run of the test program, where the library has not been opened yet.
TEST(InkTextUnavailable, ARecogniserThatCannotBeLoadedIsNotUsable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(askWithoutTheLibrary(), ::testing::ExitedWithCode(0),
                "\\[InkTextPlugin\\] the recogniser could not be loaded: libzd_no_such_tesseract\\.so\\.5");
}

TEST(InkTextLanguages, TagsPickTheInstalledLanguages) {
    const QStringList all{"eng", "chi_sim", "deu"};
    EXPECT_EQ(host::InkTextPlugin::languagesFor("zh-Hani-CN", all), "chi_sim+eng");
    EXPECT_EQ(host::InkTextPlugin::languagesFor("zh-Hani-TW", all), "chi_sim+eng");
    EXPECT_EQ(host::InkTextPlugin::languagesFor("en-US", all), "eng+deu");
    EXPECT_EQ(host::InkTextPlugin::languagesFor("", {"eng"}), "eng");
    EXPECT_EQ(host::InkTextPlugin::languagesFor("zh-Hani-CN", {"eng"}), "eng");
}

// The capability names the package of a missing language's data. The reader uses a data
// folder of the test's own holding English and simplified Chinese only.
TEST(InkTextLanguages, AMissingLanguageNamesItsPackage) {
    QString system;
    for (const QFileInfo &dir : QDir(QStringLiteral("/usr/share/tesseract-ocr")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(dir.filePath() + QStringLiteral("/tessdata/eng.traineddata")))
            system = dir.filePath() + QStringLiteral("/tessdata");
    ASSERT_FALSE(system.isEmpty()) << "no Tesseract data installed";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    for (const char *code : {"eng", "chi_sim"}) {
        const QString name = QString::fromLatin1(code) + QStringLiteral(".traineddata");
        ASSERT_TRUE(QFile::link(system + QLatin1Char('/') + name, data.filePath(name))) << code;
    }
    host::TesseractLineReader own(data.path());
    struct Case {
        const char *tag;
        bool available;
        const char *reason;
        const char *package;
    };
    const Case cases[] = {
        {"zh-Hani-TW", false, "languageMissing", "tesseract-ocr-chi-tra"},
        {"zh-Hani-CN", true, "none", ""},
        {"en-US", true, "none", ""},
    };
    for (const Case &c : cases) {
        const Reply reply = host::InkTextPlugin::handle(
            MethodCall{QStringLiteral("capability"), {{QStringLiteral("language"), QString::fromLatin1(c.tag)}}}, own);
        ASSERT_EQ(reply.kind, Reply::Kind::Success) << c.tag;
        const QVariantMap cap = reply.value.toMap();
        EXPECT_EQ(cap.value("available").toBool(), c.available) << c.tag;
        EXPECT_EQ(cap.value("reason").toString(), QString::fromLatin1(c.reason)) << c.tag;
        EXPECT_EQ(cap.value("languagePackage").toString(), QString::fromLatin1(c.package)) << c.tag;
    }
    EXPECT_EQ(host::InkTextPlugin::debianPackageFor("chi_sim"), "tesseract-ocr-chi-sim");
    // Installed, the traditional data reads Taiwan's handwriting.
    EXPECT_EQ(host::InkTextPlugin::languagesFor("zh-Hani-TW", {"eng", "chi_sim", "chi_tra"}), "chi_tra+eng");
}

TEST_F(InkTextHost, HandwritingOfABlobReadsBackThroughTheApplicationsBridge) {
    ASSERT_TRUE(font.has_value());
    host::ChannelHub hub;
    host::InkTextPlugin::registerPlugin(hub, reader);
    HostChannels::instance().attach(hub.api(nullptr));
    // Two lines written one under the other, as strokes of a drawing.
    QList<InkEntityPtr> entities;
    quint64 id = 1;
    const std::pair<QString, double> written[] = {{QStringLiteral("buy fresh bread"), 200}, {QStringLiteral("call mother"), 290}};
    for (const auto &[text, y] : written)
        for (const QList<QPointF> &run : test::hersheyStrokes(*font, text, 40, QPointF(60, y))) {
            InkStroke s;
            s.id = id++;
            for (const QPointF &p : run)
                s.points << InkPoint::at(float(p.x()), float(p.y()));
            entities << StrokeEntity::fromStroke(s);
        }
    InkTextBridge bridge(InkTextBridge::hostChannel(), InkTextBridge::thisPlatform(), std::nullopt, {},
                         QLocale(QLocale::English, QLocale::UnitedStates));
    const InkTextCapability cap = test::wait(bridge.capability());
    EXPECT_TRUE(cap.available) << cap.toString().toStdString();
    const InkTextResult result = test::wait(bridge.recognize(encodeEntityBlob(entities)), std::chrono::seconds(30));
    HostChannels::instance().attach(nullptr);
    ASSERT_EQ(result.lines.size(), 2);
    EXPECT_EQ(result.lines[0].text.toLower(), "buy fresh bread");
    EXPECT_EQ(result.lines[1].text.toLower(), "call mother");
    EXPECT_LT(result.lines[0].box.bottom(), result.lines[1].box.top());
    EXPECT_EQ(result.recognizerVersion, cap.version) << "a fresh result is not taken for a stale one";
}

// Listing the installed languages (App asks when a vault opens) keeps no engine with its model
// and dictionaries resident; reading keeps the engine of its language set for the next line.
TEST(InkTextEngines, ListingTheLanguagesKeepsNoEngine) {
    host::TesseractLineReader reader;
    const QStringList installed = reader.languages();
    EXPECT_TRUE(installed.contains(QStringLiteral("eng"))) << qPrintable(installed.join(' '));
    EXPECT_EQ(reader.startedEngines(), 0);
    QImage paper(200, 48, QImage::Format_Grayscale8);
    paper.fill(255);
    const auto line = reader.readLine(paper, QStringLiteral("eng+deu"));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(reader.startedEngines(), 1);
    // An engine already started lists the languages as well, and none is added for it.
    EXPECT_EQ(reader.languages(), installed);
    EXPECT_EQ(reader.startedEngines(), 1);
}

// A new reader whose first call is a listing gives the same languages as one that has read.
TEST(InkTextEngines, TheListingIsTheSameWithOrWithoutAnEngine) {
    host::TesseractLineReader fresh;
    host::TesseractLineReader used;
    QImage paper(200, 48, QImage::Format_Grayscale8);
    paper.fill(255);
    ASSERT_TRUE(used.readLine(paper, QStringLiteral("eng")).has_value());
    EXPECT_EQ(fresh.languages(), used.languages());
}
