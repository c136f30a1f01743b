// Handwriting of page ink and of an ink canvas turned into paragraphs through the host's real
// recogniser (Tesseract on the "daveruz/ink_text" channel): phrases written in a Hershey
// single-stroke font are recognised, reviewed in the dialog with real clicks, inserted, and
// their ink deleted when asked. With recognition off, for a note with its own password, and
// without a host answer, nothing reaches the host and no conversion is offered.
#include "views/ink_canvas/canvas_ink_convert.h"
#include "views/ink_canvas/page_ink_convert.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/ink_pen_look.h"
#include "core/ink_text/ink_text_service.h"
#include "core/overlay/app_toast.h"
#include "core/platform/host_channels.h"
#include "host/channel_hub.h"
#ifdef ZD_HAVE_TESSERACT
#include "host/ink_text_plugin.h"
#endif
#include "support/hershey_text.h"
#include "views/ink_canvas/scripted_ink_text_host.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTimer>
#include <gtest/gtest.h>

#include <atomic>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Strokes of `text` written with the Hershey font, ids counting up from `nextId`.
QList<InkStroke> written(const QList<test::HersheyGlyph> &font, const QString &text, QPointF origin, qint64 &nextId,
                         int layer = 0, InkTool tool = InkTool::pen) {
    // One run of the font becomes one stroke. The counter is passed by reference and keeps its
    // value between calls, so several lines written with the same counter have distinct ids.
    QList<InkStroke> out;
    for (const QList<QPointF> &run : test::hersheyStrokes(font, text, 40, origin)) {
        InkStroke s;
        s.id = nextId++;
        s.layerId = layer;
        s.tool = tool;
        s.width = 2;
        for (const QPointF &p : run)
            s.points << InkPoint::at(p.x(), p.y());
        out << s;
    }
    return out;
}

// A set, so that expected and deleted ids compare equal whatever their order.
QSet<qint64> idsOf(const QList<InkStroke> &strokes) {
    QSet<qint64> ids;
    for (const InkStroke &s : strokes)
        ids.insert(s.id);
    return ids;
}

// The service on a recogniser channel that counts what it forwards.
class ConversionTest : public ::testing::Test {
protected:
    // The font is read once for the whole suite and stays empty when its files are not installed;
    // tests that write with it assert that first.
    static void SetUpTestSuite() { font = test::readHersheyFont(); }

    void SetUp() override {
        window.resize(1000, 800);
        window.show();
        // The dialog opens inside this window and is driven by real mouse and key events, so the
        // window has to be on screen before a test starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The toast is shared by the whole process; one left by an earlier test would otherwise be
        // read as this test's message.
        AppToast::instance().dismiss();
    }
    void TearDown() override {
        // The order matters: the service stops while its channel still exists, then the global
        // channels let go of the hub, and only then is the hub destroyed. Destroying the hub first
        // would leave HostChannels attached to the API of a dead object.
        if (service)
            service->dispose();
        service.reset();
        HostChannels::instance().attach(nullptr);
        hub.reset();
    }

    // Attaches the host with its recogniser; false (the test skips) without Tesseract.
    bool attachHost() {
#ifdef ZD_HAVE_TESSERACT
        // Being static, the reader is created on the first call and shared by later tests, while
        // each test gets a hub of its own.
        static std::shared_ptr<host::TesseractLineReader> reader = std::make_shared<host::TesseractLineReader>();
        hub = std::make_unique<host::ChannelHub>();
        host::InkTextPlugin::registerPlugin(*hub, reader);
        HostChannels::instance().attach(hub->api(nullptr));
        return true;
#else
        return false;
#endif
    }

    void startService(bool enabled = true) {
        // Puts a counting wrapper between the bridge and the host's channel. The channel is
        // fetched here, so the host must be attached or detached before this is called.
        InkTextChannel host = InkTextBridge::hostChannel();
        // The wrapper keeps its own shared pointers to the counters, so a request that ends late
        // does not depend on the fixture still being there.
        auto calls = recognizeCalls;
        auto lines = linesSent;
        InkTextChannel counting = [host, calls, lines](QString method, QVariantMap arguments) -> QCoro::Task<channel::Reply> {
            if (method == QLatin1String("recognize")) {
                // Counted before forwarding, so a request that the host answers with an error
                // counts as well. Other methods, such as the capability query, pass through
                // uncounted.
                ++*calls;
                *lines += int(arguments.value(QStringLiteral("lines")).toList().size());
            }
            auto replying = host(method, arguments);
            co_return co_await std::move(replying);
        };
        service = std::make_unique<InkTextService>(std::make_unique<InkTextBridge>(
            counting, InkTextBridge::thisPlatform(), std::nullopt, QList<QLocale>{}, QLocale(QLocale::English, QLocale::UnitedStates)));
        service->setDurations(1ms, 20ms, 1000ms);
        InkTextOperations ops;
        // The vault and the attachments are stubs: reads find nothing and writes are dropped, so
        // no recognition result can come from a stored blob. Only the password lookup depends on
        // the test; it reads `protectedNotes` at the moment of the question, so a note can be
        // protected after the service has started.
        ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
        ops.hasNotePassword = [this](QString id) -> QCoro::Task<bool> { co_return protectedNotes.contains(id); };
        ops.readAttachment = [](QString, QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
        ops.attachmentSha256 = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        ops.onNoteTextChanged = [](QString) {};
        service->setOperations(ops);
        // Tests ask for the capability or for availability right after this call, so the service
        // has to be fully initialised when it returns.
        test::wait(service->init(vault.path(), enabled), 30s);
    }

    // Polls until a visible dialog exists below the window, for up to 60 seconds because real
    // recognition runs first. When none appears the result is null, and callers assert on it
    // before touching the dialog.
    InkToTextDialog *waitForDialog() {
        InkToTextDialog *dialog = nullptr;
        (void)test::waitUntil([&] { return (dialog = window.findChild<InkToTextDialog *>()) && dialog->isVisible(); }, 60s);
        return dialog;
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // No toast and an empty text both come back as an empty string, which is how tests check that
    // nothing was announced.
    QString toast() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }

    static inline std::optional<QList<test::HersheyGlyph>> font;
    QWidget window;
    QTemporaryDir vault;
    std::unique_ptr<host::ChannelHub> hub;
    std::unique_ptr<InkTextService> service;
    QSet<QString> protectedNotes;
    // Shared with the channel wrapper and atomic. `recognizeCalls` counts requests while
    // `linesSent` adds up the lines inside them, so the latter does not depend on how lines are
    // grouped into requests.
    std::shared_ptr<std::atomic<int>> recognizeCalls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> linesSent = std::make_shared<std::atomic<int>>(0);
};

// A page with two written lines: the first beside paragraph "p1", the second beside the
// image "img"; a third line has no anchor.
struct WrittenPage {
    // `strokes` is what the hooks hand to the converter. The three line lists stay apart from it,
    // so a test can narrow `strokes` to one line and still name the strokes of the others.
    QList<InkStroke> first, second, third, strokes;
    PageInkAnchors anchors;
    // In document order. The image has no text, so a label that refers to it has to borrow the
    // text of the paragraph before it.
    QList<PageInkBodyNode> nodes{{"p0", QStringLiteral("Weekend")},
                                 {"p1", QStringLiteral("Shopping list for the weekend")},
                                 {"img", std::nullopt}};
    std::vector<InkParagraphAfterBlock> inserted;
    // Empty until the delete hook runs, which tells "nothing was deleted" apart from "deletion was
    // called with no ids".
    std::optional<QSet<qint64>> deleted;
    QString note = QStringLiteral("note-page");
};

// The hooks hold the page by reference and read it at each call, so a test may change note,
// strokes or anchors while a conversion runs. The page must therefore outlive the converter and
// any conversion still in progress.
PageInkConvertHooks hooksFor(WrittenPage &page, QWidget *context) {
    PageInkConvertHooks h;
    h.context = context;
    h.shown = [] { return true; };
    h.noteId = [&page] { return page.note; };
    h.strokes = [&page] { return page.strokes; };
    h.displayStrokes = [&page] { return page.strokes; };
    h.anchors = [&page] { return page.anchors; };
    h.bodyNodes = [&page] { return page.nodes; };
    // The shift makes window coordinates differ from content coordinates, so a rectangle passed on
    // without conversion shows up as wrong by (20, 30).
    h.contentToWindow = [](const QRectF &r) { return std::optional<QRectF>(r.translated(20, 30)); };
    h.paperColorHex = [] { return QStringLiteral("#FFFDF7"); };
    // Each call replaces the list, so `inserted` holds the last insertion only.
    h.insertParagraphsAfterBlocks = [&page](const std::vector<InkParagraphAfterBlock> &pairs) { page.inserted = pairs; };
    h.deleteStrokes = [&page](const QSet<qint64> &ids) { page.deleted = ids; };
    return h;
}

WrittenPage writePage(const QList<test::HersheyGlyph> &font) {
    WrittenPage page;
    // One counter runs through all three lines: anchors and deletions refer to strokes by id
    // alone, so no id may occur twice on the page.
    qint64 id = 1;
    page.first = written(font, QStringLiteral("buy fresh bread"), QPointF(60, 200), id);
    page.second = written(font, QStringLiteral("call mother"), QPointF(60, 300), id);
    page.third = written(font, QStringLiteral("quiet river"), QPointF(60, 400), id);
    page.strokes = page.first + page.second + page.third;
    for (const InkStroke &s : page.first)
        page.anchors.append({s.id, PageInkAnchor{QStringLiteral("p1"), 10}});
    for (const InkStroke &s : page.second)
        page.anchors.append({s.id, PageInkAnchor{QStringLiteral("img"), 5}});
    // The strokes of the third line get no anchor, which is what sends its text to the end of the
    // note.
    return page;
}

} // namespace

TEST_F(ConversionTest, PageHandwritingIsRecognisedReviewedAndInsertedAfterItsBlocks) {
    if (!attachHost())
        GTEST_SKIP() << "Tesseract is not installed (ZD_HAVE_TESSERACT off): the host has no handwriting recogniser";
    ASSERT_TRUE(font.has_value()) << "the Hershey fonts (hershey-fonts-data) are missing";
    startService();
    WrittenPage page = writePage(*font);
    PageInkConverter converter(hooksFor(page, &window), service.get());
    ASSERT_TRUE(converter.pageToTextAvailable());

    // The conversion runs as a coroutine that pauses while its dialog is open. It is kept in a
    // variable so the test can work the dialog in the meantime, and is awaited only after Insert
    // has been clicked.
    auto converting = converter.convertPageToText();
    InkToTextDialog *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr) << "no dialog; toast: " << toast().toStdString();
    ASSERT_EQ(dialog->rowCount(), 3);
    // The recogniser may choose capitals by itself, so recognised text is compared in lower case.
    // Text typed by the test further down is compared exactly.
    EXPECT_EQ(dialog->field(0)->toPlainText().toLower(), "buy fresh bread");
    EXPECT_EQ(dialog->field(1)->toPlainText().toLower(), "call mother");
    EXPECT_EQ(dialog->field(2)->toPlainText().toLower(), "quiet river");
    // The paragraph is quoted by its first 16 characters and an ellipsis: "Shopping list for the
    // weekend" becomes "Shopping list fo…".
    EXPECT_EQ(dialog->targetLabel(0)->text(), QString::fromUtf16(u"After “Shopping list fo…”"));
    // The second line is anchored to the image, so the label says "Below" and quotes the paragraph
    // just before the image.
    EXPECT_EQ(dialog->targetLabel(1)->text(), QString::fromUtf16(u"Below “Shopping list fo…”"));
    EXPECT_EQ(dialog->targetLabel(2)->text(), "At the end of the note");
    // The second line is corrected into two lines, the third left out, the ink deleted.
    auto *second = dialog->field(1);
    second->setFocus();
    click(second);
    // Selecting everything first makes the typed words replace the recognised ones instead of
    // being added to them.
    QTest::keyClick(second, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(second, QStringLiteral("call mother"));
    QTest::keyClick(second, Qt::Key_Return);
    // The surrounding spaces are typed on purpose: the inserted paragraph is expected to be
    // "tonight" without them.
    QTest::keyClicks(second, QStringLiteral("  tonight "));
    // Rows start ticked, so one click leaves the third line out of both the insertion and the
    // deletion.
    click(dialog->checkBox(2));
    // The click lands on the label and not on the check box, so this also shows that the label
    // switches the option.
    click(dialog->deleteRow()->findChild<QLabel *>(QStringLiteral("inkToText_deleteOriginal_label")));
    click(dialog->insertButton());
    test::wait(std::move(converting));

    // Two ticked rows give three paragraphs, since the second row now holds two lines. Both of its
    // lines keep the image as their block and stay in reading order.
    ASSERT_EQ(page.inserted.size(), 3u);
    EXPECT_EQ(page.inserted[0].first, std::optional<QString>("p1"));
    EXPECT_EQ(page.inserted[0].second.toLower(), "buy fresh bread");
    EXPECT_EQ(page.inserted[1], InkParagraphAfterBlock(QStringLiteral("img"), QStringLiteral("call mother")));
    EXPECT_EQ(page.inserted[2], InkParagraphAfterBlock(QStringLiteral("img"), QStringLiteral("tonight")));
    ASSERT_TRUE(page.deleted.has_value());
    EXPECT_EQ(*page.deleted, idsOf(page.first) + idsOf(page.second)) << "only the ticked lines' strokes go";
    EXPECT_EQ(toast(), "Inserted 3 paragraphs");
    EXPECT_EQ(*linesSent, 3) << "each written line goes to the host once";
}

TEST_F(ConversionTest, KeepingTheInkOrCancellingLeavesTheStrokes) {
    if (!attachHost())
        GTEST_SKIP() << "Tesseract is not installed (ZD_HAVE_TESSERACT off): the host has no handwriting recogniser";
    ASSERT_TRUE(font.has_value());
    startService();
    WrittenPage page = writePage(*font);
    // The hooks read `page.strokes` when asked, so replacing the list before the conversion is
    // enough to limit it to this line.
    page.strokes = page.third; // one unanchored line
    PageInkConverter converter(hooksFor(page, &window), service.get());
    // The same converter is used for both rounds, which also shows that a cancelled conversion
    // does not block the next one.
    for (const bool cancel : {true, false}) {
        page.inserted.clear();
        auto converting = converter.convertPageToText();
        InkToTextDialog *dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr) << toast().toStdString();
        click(cancel ? dialog->cancelButton() : dialog->insertButton());
        test::wait(std::move(converting));
        // `deleted` is not reset between the rounds, so a deletion in the first would still be
        // noticed in the second.
        EXPECT_FALSE(page.deleted.has_value()) << "the ink stays unless its deletion was ticked";
        if (cancel) {
            EXPECT_TRUE(page.inserted.empty());
        } else {
            ASSERT_EQ(page.inserted.size(), 1u);
            EXPECT_EQ(page.inserted[0].first, std::nullopt) << "an unanchored line goes to the end of the note";
            EXPECT_EQ(toast(), "Inserted 1 paragraph");
        }
        // The closed dialog has to be gone before the next round, or the search for a dialog could
        // find the old one.
        ASSERT_TRUE(test::waitUntil([&] { return window.findChild<InkToTextDialog *>() == nullptr; }));
    }
}

TEST_F(ConversionTest, CanvasHandwritingAndTextBoxesBecomeParagraphsBelowTheBlock) {
    if (!attachHost())
        GTEST_SKIP() << "Tesseract is not installed (ZD_HAVE_TESSERACT off): the host has no handwriting recogniser";
    ASSERT_TRUE(font.has_value());
    startService();
    // The three pieces of writing share one counter, so the ids compared at the end belong to one
    // piece each. They differ only in layer and tool: layer 0 is shown, layer 1 is not.
    qint64 id = 1;
    const QList<InkStroke> shown = written(*font, QStringLiteral("quiet river"), QPointF(40, 300), id, 0);
    const QList<InkStroke> hidden = written(*font, QStringLiteral("secret plan"), QPointF(40, 500), id, 1);
    const QList<InkStroke> highlight = written(*font, QStringLiteral("xx"), QPointF(40, 600), id, 0, InkTool::highlighter);
    CanvasInkContent content;
    for (const InkStroke &s : shown + hidden + highlight)
        content.strokes << StrokeEntity::fromStroke(s);
    TextBoxEntity::Fields box;
    box.id = 901;
    box.text = QStringLiteral("Remember milk");
    // The box lies at y 100 to 140, above the writing placed at y 300, so it must become the first
    // row although strokes and boxes are kept in separate lists.
    box.bbox = InkRect{40, 100, 300, 140};
    content.extraEntities << std::make_shared<const TextBoxEntity>(box);
    TextBoxEntity::Fields blank;
    blank.id = 902;
    // Only spaces: such a box has nothing to insert and must not take up a row.
    blank.text = QStringLiteral("   ");
    blank.bbox = InkRect{40, 700, 300, 740};
    content.extraEntities << std::make_shared<const TextBoxEntity>(blank);
    content.visibleLayerIds = {0};

    QStringList insertedText;
    std::optional<std::pair<QSet<qint64>, QSet<qint64>>> deleted;
    CanvasInkConvertHooks h;
    h.context = &window;
    h.readOnly = [] { return false; };
    h.noteId = [] { return QStringLiteral("note-canvas"); };
    // The content is captured by reference and copied at each call, so the selection set further
    // down reaches the same converter.
    h.content = [&] { return content; };
    h.canvasToWindow = [](const QRectF &r) { return std::optional<QRectF>(r); };
    h.paperColor = [] { return QColor(Qt::white); };
    h.onInsertText = [&](const QStringList &lines) { insertedText = lines; };
    // Strokes and other entities are reported in separate sets: the first holds ids of
    // handwriting, the second the ids of converted text boxes.
    h.deleteConverted = [&](const QSet<qint64> &s, const QSet<qint64> &e) { deleted = std::make_pair(s, e); };
    CanvasInkConverter converter(h, service.get());
    ASSERT_TRUE(converter.inkToTextAvailable());

    // False converts everything visible on the canvas, true only what is selected.
    auto converting = converter.convertToText(false);
    InkToTextDialog *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr) << toast().toStdString();
    ASSERT_EQ(dialog->rowCount(), 2) << "the hidden layer, the highlighter and the blank box give nothing";
    EXPECT_EQ(dialog->field(0)->toPlainText(), "Remember milk") << "items run top to bottom";
    EXPECT_EQ(dialog->field(1)->toPlainText().toLower(), "quiet river");
    // All canvas text goes to one place, below the drawing, so rows have no target label; the
    // shared hint says where the text goes.
    EXPECT_EQ(dialog->targetLabel(0), nullptr);
    EXPECT_EQ(dialog->hintLabel()->text(),
              "Check the lines to insert. You can fix any wrong words here. The text goes below the drawing.");
    click(dialog->deleteCheckBox());
    click(dialog->insertButton());
    test::wait(std::move(converting));
    ASSERT_EQ(insertedText.size(), 2);
    EXPECT_EQ(insertedText[0], "Remember milk");
    EXPECT_EQ(insertedText[1].toLower(), "quiet river");
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->first, idsOf(shown));
    // Box 901 was converted and goes with the ink. The blank box 902 gave no row, so it stays on
    // the canvas.
    EXPECT_EQ(deleted->second, QSet<qint64>{901});
    // The text of a box is already known and goes straight into the dialog, so only the one
    // handwritten line is sent.
    EXPECT_EQ(*linesSent, 1) << "only the visible writing went to the host";
    EXPECT_EQ(toast(), "Inserted 2 paragraphs");

    // The selection alone: the hidden layer's selected line is read, nothing else.
    content.selectedStrokeIds = idsOf(hidden);
    insertedText.clear();
    auto selection = converter.convertToText(true);
    dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr) << toast().toStdString();
    // Layer visibility does not filter a selection: these strokes were skipped in the first
    // conversion because layer 1 is hidden, yet they are read once they are selected.
    ASSERT_EQ(dialog->rowCount(), 1);
    EXPECT_EQ(dialog->field(0)->toPlainText().toLower(), "secret plan");
    click(dialog->insertButton());
    test::wait(std::move(selection));
    EXPECT_EQ(insertedText.size(), 1);
}

TEST_F(ConversionTest, NothingReachesTheHostWhenRecognitionIsOffOrTheNoteHasItsOwnPassword) {
    if (!attachHost())
        GTEST_SKIP() << "Tesseract is not installed (ZD_HAVE_TESSERACT off): the host has no handwriting recogniser";
    ASSERT_TRUE(font.has_value());
    // `offered` is the expected availability. The cases differ in where they stop: with
    // recognition off the conversion is not offered at all, while for a protected note it is
    // offered but ends before anything is sent.
    struct Case {
        const char *name;
        bool enabled;
        bool privateNote;
        bool offered;
        QString toast;
    };
    const Case cases[] = {
        {"recognition off", false, false, false, QString()},
        {"a note with its own password", true, true, true, QStringLiteral("Couldn't recognize the handwriting")},
    };
    for (const Case &c : cases) {
        // Every round gets a new service, since recognition is switched on or off when the service
        // is initialised.
        startService(c.enabled);
        *recognizeCalls = 0;
        AppToast::instance().dismiss();
        WrittenPage page = writePage(*font);
        if (c.privateNote)
            protectedNotes.insert(page.note);
        PageInkConverter converter(hooksFor(page, &window), service.get());
        EXPECT_EQ(converter.pageToTextAvailable(), c.offered) << c.name;
        // Awaited directly, without working a dialog: in both cases the conversion has to end by
        // itself, and a dialog left waiting for input would run into the time limit.
        test::wait(converter.convertPageToText(), 30s);
        // The saved blob of the same note is not read by the background recogniser either.
        QList<InkEntityPtr> entities;
        for (const InkStroke &s : page.strokes)
            entities << StrokeEntity::fromStroke(s);
        const QByteArray blob = encodeEntityBlob(entities);
        service->onInkBlobSaved(page.note, QStringLiteral("res_ink_page"), QStringLiteral("sha-1"), blob);
        // Waits until the background queue is empty and idle. Without this, a count of zero could
        // simply mean that the saved blob had not been looked at yet.
        ASSERT_TRUE(test::waitUntil([&] { return !service->pumping() && service->queuedJobs() == 0; }, 30s));
        AppToast::instance().dismiss();
        EXPECT_EQ(window.findChild<InkToTextDialog *>(), nullptr) << c.name;
        EXPECT_TRUE(page.inserted.empty()) << c.name;
        EXPECT_EQ(*recognizeCalls, 0) << c.name;
        // Protection must not carry over, because the last part of the test reads a note with the
        // same id and expects the host to be asked.
        protectedNotes.clear();
        service->dispose();
    }
    // The same note without a password is read: the channel is really the host's.
    startService(true);
    *recognizeCalls = 0;
    WrittenPage page = writePage(*font);
    QList<InkEntityPtr> entities;
    for (const InkStroke &s : page.strokes)
        entities << StrokeEntity::fromStroke(s);
    service->onInkBlobSaved(page.note, QStringLiteral("res_ink_page"), QStringLiteral("sha-2"), encodeEntityBlob(entities));
    // The call count is part of the condition because an idle service with an empty queue also
    // describes the moment before any work has begun.
    ASSERT_TRUE(test::waitUntil([&] { return *recognizeCalls > 0 && !service->pumping() && service->queuedJobs() == 0; }, 60s));
    EXPECT_GT(*recognizeCalls, 0);
}

TEST_F(ConversionTest, WithoutAHostAnswerTheCapabilityIsBridgeMissingAndNoConversionIsOffered) {
    // Detached before the service starts, so the bridge is set up without any host behind it. This
    // needs no Tesseract, and the test therefore runs on every build.
    HostChannels::instance().attach(nullptr);
    startService(true);
    // Initialising without a host still yields a capability, one that is marked unavailable and
    // gives its reason; it does not stay unset.
    ASSERT_TRUE(service->capability().has_value());
    EXPECT_EQ(service->capability()->reason, "bridgeMissing");
    EXPECT_FALSE(service->capability()->available);
    // Without the font the page stays empty. That is fine here, as the expected result is that no
    // stroke gets as far as the host.
    WrittenPage page;
    if (font)
        page = writePage(*font);
    PageInkConverter pageConverter(hooksFor(page, &window), service.get());
    EXPECT_FALSE(pageConverter.pageToTextAvailable());
    // Only a few hooks are set. Calling an empty std::function throws, so a conversion that went
    // on to ask for the note or insert text would make the test fail.
    CanvasInkConvertHooks h;
    h.context = &window;
    h.content = [&] {
        CanvasInkContent c;
        for (const InkStroke &s : page.strokes)
            c.strokes << StrokeEntity::fromStroke(s);
        c.visibleLayerIds = {0};
        return c;
    };
    CanvasInkConverter canvasConverter(h, service.get());
    EXPECT_FALSE(canvasConverter.inkToTextAvailable());
    test::wait(pageConverter.convertPageToText());
    test::wait(canvasConverter.convertToText(false));
    EXPECT_EQ(pageConverter.convertRequest(), 0) << "the conversion does not even start";
    EXPECT_EQ(canvasConverter.conversion(), 0);
    EXPECT_EQ(window.findChild<InkToTextDialog *>(), nullptr);
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(*recognizeCalls, 0);
}

TEST(InkToTextReadOnlyCanvas, AReadOnlyCanvasOffersNoConversion) {
    // The bridge accepts any function as its channel. This one answers only the capability query,
    // with yes, so that being read-only is the one remaining reason not to offer a conversion.
    InkTextService service(std::make_unique<InkTextBridge>(
        [](QString method, QVariantMap) -> QCoro::Task<channel::Reply> {
            if (method == QLatin1String("capability"))
                co_return channel::Reply::success(QVariantMap{{"available", true}, {"recognizerVersion", "test-1"}});
            co_return channel::Reply::notImplemented();
        },
        InkTextBridge::thisPlatform(), std::nullopt, QList<QLocale>{}, QLocale(QLocale::English)));
    QTemporaryDir dir;
    InkTextOperations ops;
    ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return false; };
    service.setOperations(ops);
    bool readOnly = true;
    CanvasInkConvertHooks h;
    h.readOnly = [&] { return readOnly; };
    CanvasInkConverter converter(h, &service);
    // Availability needs an answer from the recogniser first; before init() there is none.
    EXPECT_FALSE(converter.inkToTextAvailable()) << "before any capability answer";
    test::wait(service.init(dir.path(), true));
    EXPECT_FALSE(converter.inkToTextAvailable());
    readOnly = false;
    // The same converter changes its answer as soon as the hook does, so the read-only state is
    // asked on each call and not remembered.
    EXPECT_TRUE(converter.inkToTextAvailable());
    service.dispose();
}

// ---------------------------------------------------------------- failures, on a scripted recogniser

namespace {
using test::ScriptedHost;

// Takes its answers from a scripted host instead of Tesseract, so failures, delays and exact texts
// can be arranged and the tests run without a recogniser installed. Only the handwriting font is
// required, and SetUp stops the test when it is missing.
class ScriptedConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        font = test::readHersheyFont();
        ASSERT_TRUE(font.has_value()) << "the Hershey fonts (hershey-fonts-data) are missing";
        window.resize(1000, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        AppToast::instance().dismiss();
    }
    // Kept apart from SetUp because a test first scripts the host and then starts the service,
    // which queries it during init(). Calling it again replaces both service and page, so recorded
    // insertions and deletions start empty; the previous service is disposed of by the caller
    // beforehand.
    void start() {
        service = std::make_unique<InkTextService>(std::make_unique<InkTextBridge>(
            host.channel(), InkTextBridge::thisPlatform(), std::nullopt, QList<QLocale>{}, QLocale(QLocale::English)));
        InkTextOperations ops;
        ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
        ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return false; };
        service->setOperations(ops);
        test::wait(service->init(vault.path(), true));
        page = writePage(*font);
    }
    void TearDown() override {
        if (service)
            service->dispose();
        // A dialog a test left open closes with the window.
    }
    QString toast() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }

    std::optional<QList<test::HersheyGlyph>> font;
    QWidget window;
    QTemporaryDir vault;
    // Declared before the service and so destroyed after it, which keeps the host alive for as
    // long as the service may use its channel.
    ScriptedHost host;
    std::unique_ptr<InkTextService> service;
    WrittenPage page;
};

} // namespace

TEST_F(ScriptedConversionTest, EveryFailureIsToldOnceAndChangesNothing) {
    // The answer is a function of the request's arguments, because a successful reading has to be
    // built from the lines that were asked for.
    struct Case {
        const char *name;
        bool needsModel;
        std::function<channel::Reply(const QVariantMap &)> answer;
        QString toast;
    };
    // The third case is a successful reply holding only spaces. It must be treated as nothing read
    // and get its own message, not open a dialog with a blank row.
    const Case cases[] = {
        {"the model is missing", true,
         [](const QVariantMap &) { return channel::Reply::error("model_unavailable", "no model"); },
         "The handwriting model is still downloading. Try again in a moment."},
        {"the recogniser fails", false, [](const QVariantMap &) { return channel::Reply::error("engine", "crashed"); },
         "Couldn't recognize the handwriting"},
        {"nothing is read", false, [](const QVariantMap &a) { return ScriptedHost::reading(a, "  "); },
         "No text recognized. Try writing larger and more clearly, then convert again."},
    };
    for (const Case &c : cases) {
        host.needsModel = c.needsModel;
        // Holding the case by reference is fine, as the array lives until the end of the test and
        // the service is disposed of in the same round.
        host.answer = [&c](int, const QVariantMap &a) { return c.answer(a); };
        start();
        AppToast::instance().dismiss();
        PageInkConverter converter(hooksFor(page, &window), service.get());
        // No dialog is expected, so the conversion can be awaited directly and the toast is final
        // once it returns.
        test::wait(converter.convertPageToText());
        EXPECT_EQ(toast(), c.toast) << c.name;
        EXPECT_EQ(window.findChild<InkToTextDialog *>(), nullptr) << c.name;
        EXPECT_TRUE(page.inserted.empty()) << c.name;
        EXPECT_FALSE(page.deleted.has_value()) << c.name;
        service->dispose();
    }
}

TEST_F(ScriptedConversionTest, ASecondConversionSilencesTheFirstAndANoteSwitchDropsTheResult) {
    // One of the two requests is answered late (which one the host serves first is not
    // fixed); the first request is outdated either way.
    bool fail = true;
    // The flag is captured by reference, so the second half of the test switches from failure to
    // success without restarting the service.
    host.answer = [&fail](int, const QVariantMap &a) {
        return fail ? channel::Reply::error("engine", "failure") : ScriptedHost::reading(a, "hello there");
    };
    // Delaying only call 0 makes the two answers arrive apart from each other. A converter that
    // accepted whichever answer came last, or both, would show two toasts or two dialogs.
    host.delay = [](int call) { return call == 0 ? 300ms : 0ms; };
    start();
    PageInkConverter converter(hooksFor(page, &window), service.get());
    // Both fail: only the newer request tells it.
    const int toastsBefore = AppToast::instance().lastId();
    auto first = converter.convertPageToText();
    auto second = converter.convertPageToText();
    test::wait(std::move(first));
    test::wait(std::move(second));
    EXPECT_EQ(AppToast::instance().lastId() - toastsBefore, 1) << "one toast for two failed requests";
    EXPECT_EQ(toast(), "Couldn't recognize the handwriting");
    // Both read text: only the newer request opens the dialog.
    fail = false;
    // The delay depends on the call number, so counting has to start at 0 again for the first
    // request of this half to be the late one.
    host.calls = 0;
    AppToast::instance().dismiss();
    first = converter.convertPageToText();
    second = converter.convertPageToText();
    // The outdated conversion ends without a dialog and can be awaited here. The newer one is
    // waiting in its dialog, so awaiting it before the click would hang.
    test::wait(std::move(first));
    InkToTextDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<InkToTextDialog *>()) && dialog->isVisible(); }));
    AppToast::instance().dismiss();
    const int toastsWhileOpen = AppToast::instance().lastId();
    EXPECT_EQ(window.findChildren<InkToTextDialog *>().size(), 1);
    // The layer shows another note when Insert is pressed: the result is dropped.
    page.note = QStringLiteral("another-note");
    // The converter has to compare the note shown now with the one it started from. If it did not,
    // the text would be inserted into a different note.
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton, {}, dialog->insertButton()->rect().center());
    test::wait(std::move(second));
    EXPECT_TRUE(page.inserted.empty());
    EXPECT_EQ(AppToast::instance().lastId(), toastsWhileOpen) << "no toast for a dropped result";
}

TEST_F(ScriptedConversionTest, ALineSplitBetweenTwoBlocksGoesAfterTheBlockWithMoreOfItsStrokes) {
    host.answer = [](int, const QVariantMap &a) { return ScriptedHost::reading(a, "hello"); };
    start();
    const int n = int(page.first.size());
    // Six strokes or more keep the first case a clear majority: with n = 6, two strokes lie on p0
    // and four on p1.
    ASSERT_GE(n, 6);
    // The first line alone, its strokes anchored in runs: `blocks[i]` for the i-th stroke,
    // none past the list.
    struct Case {
        const char *name;
        QStringList blocks;
        QString expected;
    };
    // Repeats one block id `count` times; joining two runs gives the anchors in stroke order.
    auto run = [](const QString &block, int count) { return QStringList(qsizetype(count), block); };
    // In the tie both blocks get n / 2 strokes, rounded down. With n = 13 that is six each, and
    // the last stroke has no anchor, so it cannot tip the balance. The block whose strokes come
    // first wins.
    const Case cases[] = {
        {"more strokes on p1", run("p0", 2) + run("p1", n - 2), "p1"},
        {"a tie: the block met first", run("img", n / 2) + run("p1", n / 2), "img"},
    };
    for (const Case &c : cases) {
        page.strokes = page.first;
        // The page comes with all strokes of the first line anchored to p1, so these anchors have
        // to go before those of the case are added.
        page.anchors.clear();
        for (int i = 0; i < c.blocks.size(); ++i)
            page.anchors.append({page.first[i].id, PageInkAnchor{c.blocks[i], 0}});
        page.inserted.clear();
        PageInkConverter converter(hooksFor(page, &window), service.get());
        auto converting = converter.convertPageToText();
        InkToTextDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<InkToTextDialog *>()) && dialog->isVisible(); }));
        QTest::mouseClick(dialog->insertButton(), Qt::LeftButton, {}, dialog->insertButton()->rect().center());
        test::wait(std::move(converting));
        ASSERT_EQ(page.inserted.size(), 1u) << c.name;
        EXPECT_EQ(page.inserted[0].first, std::optional<QString>(c.expected)) << c.name;
        // As the loop opens a dialog for each case, the previous one must be gone before the next
        // search.
        ASSERT_TRUE(test::waitUntil([&] { return window.findChild<InkToTextDialog *>() == nullptr; }));
    }
}

TEST_F(ScriptedConversionTest, AConverterRemovedWhileTheDialogIsOpenChangesNothing) {
    host.answer = [](int, const QVariantMap &a) { return ScriptedHost::reading(a, "hello"); };
    start();
    // Held by pointer so that the test can destroy the converter while its coroutine is still
    // waiting for the dialog.
    auto converter = std::make_unique<PageInkConverter>(hooksFor(page, &window), service.get());
    auto converting = converter->convertPageToText();
    InkToTextDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<InkToTextDialog *>()) && dialog->isVisible(); }));
    converter.reset(); // the page ink layer went away
    AppToast::instance().dismiss();
    // The dialog belongs to the window and outlives the converter, so Insert can still be pressed.
    // The coroutine then resumes without its converter and has to finish without calling any hook.
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton, {}, dialog->insertButton()->rect().center());
    test::wait(std::move(converting));
    EXPECT_TRUE(page.inserted.empty());
    EXPECT_FALSE(page.deleted.has_value());
    EXPECT_EQ(toast(), QString());
}

TEST(InkToTextAvoidRect, TheCoveredStrokesAsShownGrownByTheirWidthInWindowCoordinates) {
    auto stroke = [](qint64 id, InkTool tool, double width, QList<QPointF> points) {
        InkStroke s;
        s.id = id;
        s.tool = tool;
        s.width = width;
        for (const QPointF &p : points)
            s.points << InkPoint::at(p.x(), p.y());
        return s;
    };
    const InkStroke pen = stroke(1, InkTool::pen, 3, {{10, 20}, {50, 40}});
    const InkStroke pencil = stroke(2, InkTool::pencil, 1, {{100, 100}, {120, 110}});
    const InkStroke empty = stroke(3, InkTool::pen, 3, {});
    const InkStroke other = stroke(4, InkTool::pen, 3, {{500, 500}, {600, 600}});
    // The same rule the expected rectangles are built on: the painted half extent of the pencil
    // stroke, but at least 1.
    const double pencilGrow = std::max(1.0, pkStrokePaintHalfExtent(pencil));
    // `ids` picks the strokes and `content` is the expected rectangle around them. The pen stroke
    // spans (10, 20) to (50, 40); grown by its width of 3 it is (7, 17) to (53, 43), and (27, 47)
    // to (73, 73) after the shift. Without any point to cover the result is empty, not a rectangle
    // of size zero.
    struct Case {
        const char *name;
        QSet<qint64> ids;
        std::optional<QRectF> content; // before the shift to the window
    };
    const Case cases[] = {
        {"a pen stroke grows by its width", {1}, QRectF(QPointF(7, 17), QPointF(53, 43))},
        {"a pencil stroke by its painted extent", {2},
         QRectF(QPointF(100 - pencilGrow, 100 - pencilGrow), QPointF(120 + pencilGrow, 110 + pencilGrow))},
        {"the union", {1, 2}, QRectF(QPointF(7, 17), QPointF(120 + pencilGrow, 110 + pencilGrow))},
        {"a stroke without points", {3}, std::nullopt},
        {"no stroke", {}, std::nullopt},
    };
    WrittenPage page;
    // Stroke 4 is in none of the id sets. It lies far away, so including it by mistake would
    // visibly enlarge every rectangle.
    page.strokes = {pen, pencil, empty, other};
    QWidget window;
    // Both converters get no service, since the rectangle is worked out from strokes and hooks
    // alone.
    PageInkConverter converter(hooksFor(page, &window), nullptr);
    CanvasInkConvertHooks canvasHooks;
    canvasHooks.context = &window;
    // The same shift as in the page hooks, so one expected rectangle serves both converters.
    canvasHooks.canvasToWindow = [](const QRectF &r) { return std::optional<QRectF>(r.translated(20, 30)); };
    CanvasInkConverter canvas(canvasHooks, nullptr);
    QList<StrokeEntityPtr> entities;
    for (const InkStroke &s : page.strokes)
        entities << StrokeEntity::fromStroke(s);
    for (const Case &c : cases) {
        const std::optional<QRectF> expected = c.content ? std::optional<QRectF>(c.content->translated(20, 30)) : std::nullopt;
        EXPECT_EQ(converter.globalRectOfStrokes(c.ids), expected) << c.name;
        // The page converter fetches its strokes through the hook, while the canvas converter is
        // handed them as entities; both must agree on the result.
        EXPECT_EQ(canvas.globalRectOfStrokes(c.ids, entities), expected) << c.name;
    }
}
