// Paste through the real X11 clipboard. The `xclip` program owns the CLIPBOARD selection with
// one payload, as another application would; a vault note made current in the home page
// takes it with a real Control+V, and the blocks the vault stores after Control+S are checked.
// The editor's own copy goes out through X11 too and is read back by `xclip -o`. All the while
// an inotify watch over the temporary, support and vault folders reads every file written
// and finds neither the pasted text nor the image bytes in it.
//
// Run by CTest under `xvfb-run -a` with QT_QPA_PLATFORM=xcb.
#include "plain_bytes_watcher.h"

#include "core/clipboard/editor_clipboard.h"
#include "core/clipboard/internal_rich_clipboard.h"
#include "core/history/note_history_service.h"
#include "core/keychain/keychain.h"
#include "core/media/encrypted_image_state.h"
#include "core/media/image_decode.h"
#include "core/overlay/app_toast.h"
#include "core/settings/settings_service.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "media_test_support.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/vault_window.h"
#include "support/wait_until.h"
#include "views/dialogs/master_password_dialog.h"
#include "utils/errors.h"
#include "views/editor/image_proxy_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <unordered_map>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <malloc.h>

void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {


QString textOf(const Json &content) {
    return content.is_object() && content.contains("text") && content["text"].is_string()
               ? QString::fromStdString(content["text"].get<std::string>())
               : QString();
}

// One line per stored block: its type, its text, the kinds of its spans, and for images,
// assets and tables what they hold.
// The stored blocks by id: the ordered map finds a key by walking it, which a note of a
// hundred thousand blocks cannot afford per block.
std::unordered_map<std::string, const Json *> blocksById(const Json &blocks) {
    std::unordered_map<std::string, const Json *> byId;
    byId.reserve(blocks.size());
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
        byId.emplace(it.key(), &it.value());
    return byId;
}

const Json &blockOf(const std::unordered_map<std::string, const Json *> &byId, const Json &id) {
    static const Json none = Json::object();
    const auto found = byId.find(id.get<std::string>());
    return found == byId.end() ? none : *found->second;
}

QStringList blockLines(const Json &document) {
    QStringList out;
    const Json &doc = document.contains("doc") ? document["doc"] : document;
    if (!doc.contains("root") || !doc.contains("blocks"))
        return out;
    const auto byId = blocksById(doc["blocks"]);
    for (const auto &id : doc["root"]) {
        const Json &block = blockOf(byId, id);
        const QString type = QString::fromStdString(block.value("type", std::string()));
        const Json content = block.value("content", Json::object());
        const Json attrs = block.value("attrs", Json::object());
        QString line = type;
        if (type == QLatin1String("image")) {
            line += QStringLiteral(":") + QString::fromStdString(content.value("url", std::string()));
        } else if (type == QLatin1String("table")) {
            QStringList rows;
            for (const Json &row : content.value("cells", Json::array())) {
                QStringList cells;
                for (const Json &cell : row)
                    cells << textOf(cell);
                rows << cells.join(QLatin1Char('|'));
            }
            line += QStringLiteral(":") + rows.join(QLatin1Char('/'));
            if (attrs.contains("mergedCells") && !attrs["mergedCells"].empty())
                line += QStringLiteral(" merged=") + QString::fromStdString(attrs["mergedCells"].dump());
        } else {
            const QString text = textOf(content);
            if (!text.isEmpty())
                line += QStringLiteral(":") + text;
            if (type == QLatin1String("asset"))
                line += QStringLiteral(" @") + QString::fromStdString(attrs.value("resource_id", std::string()));
            QStringList kinds;
            for (const Json &span : content.value("spans", Json::array()))
                if (span.is_object() && span.contains("kind"))
                    kinds << QString::fromStdString(span["kind"].get<std::string>());
            if (!kinds.isEmpty())
                line += QStringLiteral(" [") + kinds.join(QLatin1Char(',')) + QStringLiteral("]");
        }
        out << line;
    }
    // The empty paragraph the caret rests in after the last block.
    while (!out.isEmpty() && (out.last() == QLatin1String("paragraph") || out.last() == QStringLiteral("paragraph:\u200B")))
        out.removeLast();
    return out;
}

// A picture of noise, so that its encoded bytes appear nowhere by chance.
QByteArray noisePng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random->generate() | 0xFF000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Peak resident memory of this process since the last reset, in bytes.
[[maybe_unused]] qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
[[maybe_unused]] void resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

class X11Clipboard : public zd::test::VaultWindowTest {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under xvfb-run with QT_QPA_PLATFORM=xcb (ctest does)";
        VaultWindowTest::SetUp();
        // No automatic backup runs meanwhile: its archive, staged in the temporary folder,
        // is none of the paste's doing, and the watcher looks at what the paste writes.
        AppSettings settings = QCoro::waitFor(SettingsService::instance().loadApp());
        settings.autoBackupEnabled = false;
        QCoro::waitFor(SettingsService::instance().saveApp(settings));
        QDir().mkpath(m_root.filePath(QStringLiteral("payload")));
        InternalRichClipboard::clear();
        ASSERT_NO_FATAL_FAILURE(openWindow());
        // The temporary folder, the home with its support, data and cache folders (the drafts
        // live there), and the vault; the system's own temporary folder's top level too.
        m_watcher.watch(m_tmp, true, true);
        m_watcher.watch(QDir::homePath(), true, false);
        m_watcher.watch(QCoro::waitFor(NoteDrafts::instance().draftRootDir()), true, false);
        m_watcher.watch(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), true, false);
        m_watcher.watch(m_vault, true, false);
        m_watcher.watch(QStringLiteral("/tmp"), false, false);
    }
    void TearDown() override {
        stopOwner();
        VaultWindowTest::TearDown();
        InternalRichClipboard::clear();
    }

    // `xclip` takes the CLIPBOARD selection with one payload and stays, serving it, until it
    // is stopped or another owner comes.
    void offer(const QString &mime, const QByteArray &bytes) {
        stopOwner();
        const QString file = m_root.filePath(QStringLiteral("payload/%1.bin").arg(++m_payloads));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
        out.close();
        m_owner = std::make_unique<QProcess>();
        m_owner->setStandardOutputFile(QProcess::nullDevice());
        m_owner->setStandardErrorFile(QProcess::nullDevice());
        m_owner->start(QStringLiteral("xclip"),
                       {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), mime,
                        QStringLiteral("-i"), file});
        ASSERT_TRUE(m_owner->waitForStarted(30000)) << "xclip did not start: " << m_owner->errorString().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
                return m_owner->state() == QProcess::Running && data && data->formats().contains(mime);
            },
            10s))
            << "the clipboard never offered " << mime.toStdString();
    }
    void stopOwner() {
        if (!m_owner)
            return;
        if (m_owner->state() != QProcess::NotRunning) {
            m_owner->kill();
            m_owner->waitForFinished(5000);
        }
        m_owner.reset();
        // Until this process has heard that the selection has no owner, it would answer with
        // the formats of the one just stopped.
        EXPECT_TRUE(waitUntil(
            [] {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
                return !data || data->formats().isEmpty();
            },
            10s))
            << "the clipboard still offers the stopped owner's formats";
    }
    // What another program reads from the clipboard as `mime`; the event loop runs meanwhile
    // so that this process can serve its own selection.
    QByteArray readWithXclip(const QString &mime) {
        QProcess reader;
        reader.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                               QStringLiteral("-t"), mime});
        if (!reader.waitForStarted(30000))
            return {};
        EXPECT_TRUE(waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 10s)) << "xclip -o hung";
        return reader.readAllStandardOutput();
    }

    void paste() { key(Qt::Key_V, Qt::ControlModifier); }

    // Control+S, waited for: what the vault stores of the note afterwards.
    QStringList saveAndRead(const QString &id) {
        std::optional<bool> result;
        QString message;
        const auto connection = QObject::connect(pane(), &EditorPane::manualSaveFinished, m_page, [&](bool ok, const QString &m) {
            result = ok;
            message = m;
        });
        key(Qt::Key_S, Qt::ControlModifier);
        const bool finished = waitUntil([&] { return result.has_value(); }, 60s);
        QObject::disconnect(connection);
        EXPECT_TRUE(finished) << "Control+S never finished";
        EXPECT_TRUE(result.value_or(false)) << message.toStdString();
        return stored(id);
    }
    Json storedDocument(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? doc->get() : Json();
    }
    QStringList stored(const QString &id) { return blockLines(storedDocument(id)); }

    QStringList attachments(const QString &noteId) {
        return QCoro::waitFor(FileService::instance().repo().notes().listAttachmentNames(noteId));
    }
    QByteArray attachmentBytes(const QString &noteId, const QString &reference) {
        const QString name = QUrl::fromPercentEncoding(reference.mid(reference.indexOf(QLatin1String("://")) + 3).toUtf8());
        try {
            return QCoro::waitFor(FileService::instance().repo().notes().readAttachment(noteId, name));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "attachment " << name.toStdString() << " unreadable: " << e.what();
            return {};
        }
    }
    // The view of the open note's first image block; null while there is none.
    EncryptedImageComponent *imageView() {
        if (!body() || !body()->editor()->editorView())
            return nullptr;
        auto *doc = body()->editor()->state().tryGetDocumentOrNull();
        if (!doc)
            return nullptr;
        for (const auto &n : doc->nodes())
            if (folivane::nodeAs<folivane::ImageNode>(n))
                return dynamic_cast<EncryptedImageComponent *>(
                    body()->editor()->editorView()->documentLayout().getViewComponentByNodeId(n->id()));
        return nullptr;
    }
    void expectNoPlainBytes() {
        const QStringList found = m_watcher.findings();
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<QProcess> m_owner;
    int m_payloads = 0;
    test::PlainBytesWatcher m_watcher;
};

// Each payload in a note of its own: the blocks stored after Control+V and Control+S.
TEST_F(X11Clipboard, PayloadsFromAnotherProgramBecomeTheirBlocks) {
    const QByteArray png = noisePng(64, 48);
    const QString attachedFile = m_root.filePath(QStringLiteral("payload/quarterly report.txt"));
    {
        QFile f(attachedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("uri-list file body kestrel-5521\n");
    }
    const QString uriList = QUrl::fromLocalFile(attachedFile).toString(QUrl::FullyEncoded) + QStringLiteral("\r\n");
    const QString html = QStringLiteral(
        "<html><body><h1>Heron summary 4411</h1><h2>Second level</h2>"
        "<ul><li>first bullet</li><li>second bullet</li></ul><ol><li>numbered one</li></ol>"
        "<p>see <a href=\"https://example.com/heron\">the heron page</a> now</p>"
        "<table><tr><td colspan=\"2\">wide cell</td></tr><tr><td>left</td><td>right</td></tr></table>"
        "</body></html>");

    struct Row {
        const char *name;
        QString mime;
        QByteArray bytes;
        // Typed before the paste, then made a code block to paste into (a new line in it).
        QString codeBlock;
        QStringList expected;
        // Words of the paste that no file may hold.
        QList<QByteArray> secrets;
        // Attachments the note holds afterwards.
        int attachments;
    };
    const Row rows[] = {
        {"html with headings, lists, a link and a merged-cell table",
         QStringLiteral("text/html"),
         html.toUtf8(),
         {},
         {QStringLiteral("heading:Heron summary 4411"), QStringLiteral("heading:Second level"),
          QStringLiteral("list_item:first bullet"), QStringLiteral("list_item:second bullet"),
          QStringLiteral("list_item:numbered one"), QStringLiteral("paragraph:see the heron page now [link]"),
          QStringLiteral("table:wide cell|/left|right merged=[{\"endCol\":1,\"endRow\":0,\"startCol\":0,\"startRow\":0}]")},
         {"Heron summary 4411", "the heron page"},
         0},
        {"tab-separated text", QStringLiteral("text/plain"), "Otter 7731\tQty\nfirst\t3\nsecond\t4\n", {},
         {QStringLiteral("table:Otter 7731|Qty/first|3/second|4")}, {"Otter 7731"}, 0},
        {"markdown", QStringLiteral("text/plain"), "# Lynx title 2231\n\n- alpha item\n- beta item\n\nsome **bold lynx** words\n", {},
         {QStringLiteral("heading:Lynx title 2231"), QStringLiteral("list_item:alpha item"), QStringLiteral("list_item:beta item"),
          QStringLiteral("paragraph:some bold lynx words [bold]")},
         {"Lynx title 2231", "bold lynx"},
         0},
        {"one $$ formula", QStringLiteral("text/plain"), "$$\nE = mc^2 + 9917\n$$", {}, {QStringLiteral("math_block:E = mc^2 + 9917")},
         {"mc^2 + 9917"}, 0},
        {"image/png", QStringLiteral("image/png"), png, {}, {QStringLiteral("paragraph"), QStringLiteral("image:att://?")}, {png.mid(png.size() / 2, 64)}, 1},
        {"text/uri-list", QStringLiteral("text/uri-list"), uriList.toUtf8(), {},
         {QStringLiteral("paragraph"), QStringLiteral("asset:quarterly report.txt @att://?")}, {"kestrel-5521"}, 1},
        {"text into a code block", QStringLiteral("text/plain"), "let wren = 6613;\n  if (wren) {\n    return;\n  }", QStringLiteral("// wren"),
         {QStringLiteral("code_block:// wren\nlet wren = 6613;\n  if (wren) {\n    return;\n  }")}, {"wren = 6613"}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_watcher.reset();
        m_watcher.clearForbidden();
        for (const QByteArray &secret : row.secrets)
            m_watcher.forbid(QString::fromUtf8(row.name), secret);
        const NoteCreationResult note = createNote(QString::fromUtf8(row.name));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        if (!row.codeBlock.isEmpty()) {
            type(row.codeBlock);
            key(Qt::Key_QuoteLeft, Qt::ControlModifier | Qt::ShiftModifier);
            key(Qt::Key_Return);
        }
        ASSERT_NO_FATAL_FAILURE(offer(row.mime, row.bytes));
        paste();
        QStringList blocks = saveAndRead(note.record.id);
        // Placeholders in the expected lines: a reference made at import, a merge record.
        for (qsizetype i = 0; i < blocks.size() && i < row.expected.size(); ++i) {
            const qsizetype mark = row.expected[i].indexOf(QLatin1Char('?'));
            if (mark > 0 && blocks[i].size() > mark && blocks[i].left(mark) == row.expected[i].left(mark))
                blocks[i] = blocks[i].left(mark) + QLatin1Char('?');
        }
        EXPECT_EQ(blocks, row.expected) << stored(note.record.id).join(QStringLiteral("\n")).toStdString();
        const QStringList names = attachments(note.record.id);
        EXPECT_EQ(names.size(), row.attachments) << names.join(QLatin1Char(',')).toStdString();
        if (row.mime == QLatin1String("image/png") && !names.isEmpty()) {
            const QString url = stored(note.record.id).value(1).mid(6);
            EXPECT_EQ(attachmentBytes(note.record.id, url), png) << "the stored picture is the pasted one";
        }
        EXPECT_GT(m_watcher.filesSeen(), 0) << "the watch saw no write of the save";
        expectNoPlainBytes();
    }
}

// The editor's own copy: text/plain alone goes out through X11, where another program reads
// it; pasted in another note the copied blocks come back from the in-process record, the
// picture imported into that note once.
TEST_F(X11Clipboard, OwnCopyPastedInAnotherNoteRestoresItsBlocksAndImportsThePictureOnce) {
    const QByteArray png = noisePng(80, 40);
    m_watcher.forbid(QStringLiteral("the copied words"), "falcon words 3391");
    m_watcher.forbid(QStringLiteral("the picture"), png.mid(png.size() / 2, 64));
    const NoteCreationResult source = createNote(QStringLiteral("Source"));
    const NoteCreationResult target = createNote(QStringLiteral("Target"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(source.entry));
    type(QStringLiteral("falcon words 3391"));
    key(Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("image/png"), png));
    paste();
    const QStringList copied = saveAndRead(source.record.id);
    ASSERT_EQ(copied.size(), 2) << copied.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(copied[0], QStringLiteral("paragraph:falcon words 3391"));
    EXPECT_TRUE(copied[1].startsWith(QStringLiteral("image:att://"))) << copied[1].toStdString();
    ASSERT_EQ(attachments(source.record.id).size(), 1);
    stopOwner();

    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    // Another program sees the text, and text only.
    const QString outside = QString::fromUtf8(readWithXclip(QStringLiteral("UTF8_STRING")));
    EXPECT_TRUE(outside.startsWith(QStringLiteral("falcon words 3391"))) << outside.toStdString();
    const QByteArray targets = readWithXclip(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains("text/plain")) << targets.toStdString();
    EXPECT_FALSE(targets.contains("text/html") || targets.contains("image/")) << targets.toStdString();

    ASSERT_NO_FATAL_FAILURE(makeCurrent(target.entry));
    paste();
    const QStringList pasted = saveAndRead(target.record.id);
    ASSERT_EQ(pasted.size(), 2) << pasted.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pasted[0], QStringLiteral("paragraph:falcon words 3391"));
    ASSERT_TRUE(pasted[1].startsWith(QStringLiteral("image:att://"))) << pasted[1].toStdString();
    const QStringList names = attachments(target.record.id);
    EXPECT_EQ(names.size(), 1) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(attachmentBytes(target.record.id, pasted[1].mid(6)), png) << "the target holds the picture itself";
    EXPECT_EQ(attachments(source.record.id).size(), 1) << "the source note gained nothing";
    EXPECT_GT(m_watcher.filesSeen(), 0);
    expectNoPlainBytes();
}

// A pasted picture is drawn from bytes decrypted in memory: neither the encoded file nor its
// pixels reach a file. Once its attachment is gone from the vault, the block reads four times
// and then offers the retry.
TEST_F(X11Clipboard, PicturesAreDecryptedInMemoryAndAMissingOneOffersARetryAfterFourReads) {
    const QByteArray png = noisePng(96, 64);
    const QImage pixels = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
    m_watcher.forbid(QStringLiteral("the encoded picture"), png.mid(png.size() / 2, 64));
    m_watcher.forbid(QStringLiteral("a row of its pixels"),
                     QByteArray(reinterpret_cast<const char *>(pixels.constScanLine(32)), pixels.bytesPerLine()));
    const NoteCreationResult note = createNote(QStringLiteral("Pictures"));
    const NoteCreationResult other = createNote(QStringLiteral("Elsewhere"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("image/png"), png));
    paste();
    const QStringList blocks = saveAndRead(note.record.id);
    ASSERT_EQ(blocks.size(), 2) << blocks.join(QLatin1Char('\n')).toStdString();
    const QString reference = blocks[1].mid(6);
    ASSERT_TRUE(waitUntil([&] { return imageView() && !imageView()->state().picture().isNull(); }, 10s));
    EXPECT_EQ(imageView()->state().display(), EncryptedImageWidgetState::Display::image);
    EXPECT_EQ(imageView()->state().picture().convertToFormat(QImage::Format_ARGB32), pixels) << "the picture shown is the one pasted";
    EXPECT_GT(m_watcher.filesSeen(), 0);
    expectNoPlainBytes();

    // The attachment's file goes; the note opened again cannot read it.
    const QString name = QUrl::fromPercentEncoding(reference.mid(6).toUtf8());
    ASSERT_TRUE(QFile::remove(FileService::instance().repo().notes().attPath(note.record.id, name)));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(other.entry));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    ASSERT_TRUE(waitUntil([&] { return imageView() && imageView()->state().display() == EncryptedImageWidgetState::Display::failed; }, 10s));
    EXPECT_EQ(imageView()->state().readCount(), 4);
    EXPECT_EQ(imageView()->state().message(), QStringLiteral("Load failed · tap to retry"));
    EXPECT_EQ(stored(note.record.id), blocks) << "the block stays in the note";
}

// Hostile payloads from another program: 5 MB of HTML with a thousand tables and scripts, a
// 50 MB text, a PNG whose header claims 100,000 × 100,000 pixels. Nothing crashes, every word
// arrives, no script text is kept, memory stays bounded and the forged picture is refused
// from its header without decoding.
TEST_F(X11Clipboard, HostileHtmlOfAThousandTablesAndScriptsKeepsEveryTableAndWord) {
    {
        QByteArray html = "<html><body>";
        int tables = 0;
        while (html.size() < 5 * 1024 * 1024) {
            html += "<script>for(;;){}</script><style>td{}</style><table>";
            for (int r = 0; r < 20; ++r)
                html += "<tr><td colspan=3>cell</td><td rowspan=9999>x</td><td>y</td></tr>";
            html += "</table><p><b>mark" + QByteArray::number(tables) + "</b></p>";
            ++tables;
        }
        ASSERT_GE(tables, 1000);
        const NoteCreationResult note = createNote(QStringLiteral("Tables"));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("text/html"), html));
        QElapsedTimer timer;
        timer.start();
        paste();
        std::printf("5 MB of HTML: pasted in %lld ms\n", timer.restart());
        std::fflush(stdout);
        const QStringList blocks = saveAndRead(note.record.id);
        std::printf("5 MB of HTML: saved in %lld ms\n", timer.elapsed());
        std::fflush(stdout);
        int tableBlocks = 0;
        QStringList marks;
        for (const QString &line : blocks) {
            tableBlocks += line.startsWith(QLatin1String("table:"));
            if (line.startsWith(QLatin1String("paragraph:mark")))
                marks << line.mid(10).section(QLatin1Char(' '), 0, 0);
            EXPECT_FALSE(line.contains(QLatin1String("for(;;)")) || line.contains(QLatin1String("td{}"))) << line.left(80).toStdString();
        }
        EXPECT_EQ(tableBlocks, tables);
        ASSERT_EQ(marks.size(), tables);
        for (int i = 0; i < tables; ++i)
            ASSERT_EQ(marks[i], QStringLiteral("mark%1").arg(i));
    }
}

// Fifty lines of numbered words per kilobyte or so, `megabytes` MB in all.
QByteArray numberedLines(int megabytes) {
    QByteArray text;
    text.reserve(qsizetype(megabytes + 1) * 1024 * 1024);
    for (int i = 0; text.size() < qsizetype(megabytes) * 1024 * 1024; ++i)
        text += "line " + QByteArray::number(i).rightJustified(7, '0') + " words words words words words words words words\n";
    return text;
}

constexpr qint64 kMegabyte = 1024 * 1024;

class X11LargePaste : public X11Clipboard {
protected:
    // The heap freed by the tests before is given back first, so that the peak growth counts
    // what this test's road holds and not what it found free to reuse.
    static void startMeasuring() {
        malloc_trim(0);
        resetPeakResident();
    }

    // The paste itself: from X11 into the document, every word, with the peak resident growth
    // of the key event under `growthLimit`; taken back with Control+Z before the draft road runs.
    void pasteArrivesWhole(int megabytes, qint64 growthLimit) {
        const QByteArray text = numberedLines(megabytes);
        const QString expected = QString::fromUtf8(text).trimmed();
        m_watcher.forbid(QStringLiteral("the pasted text"), text.mid(text.size() / 2, 120));
        const NoteCreationResult note = createNote(QStringLiteral("Big"));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        type(QStringLiteral("head "));
        ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("text/plain"), text));
        startMeasuring();
        const qint64 before = peakResidentBytes();
        QElapsedTimer timer;
        timer.start();
        // The paste runs inside the key event; no turn of the event loop follows it here.
        QTest::keyClick(body()->inputWidget(), Qt::Key_V, Qt::ControlModifier);
        const qint64 growth = peakResidentBytes() - before;
        std::printf("%d MB paste: %lld ms, peak resident growth %lld MB\n", megabytes, timer.elapsed(), growth / kMegabyte);
        std::fflush(stdout);
        EXPECT_LT(growth, growthLimit);
        // Past the node limit several lines share a node, so the text's last line break may stay
        // inside the last node instead of making an empty one.
        QString shown = body()->shownText();
        if (shown.endsWith(QLatin1Char('\n')))
            shown.chop(1);
        EXPECT_TRUE(shown == QStringLiteral("head ") + expected) << "a word of the paste was lost or changed";
        EXPECT_LE(body()->editor()->state().bodyNodes().getCurrentBodyNodes().size(), size_t(EditorClipboard::kMaxPastedLineNodes + 2));
        // The pasted blocks far from the view take estimated heights, as on opening a long note.
        EXPECT_GT(body()->editor()->editorView()->documentLayout().estimatedCount(), 1000);
        timer.restart();
        key(Qt::Key_Z, Qt::ControlModifier);
        std::printf("%d MB paste undone: %lld ms\n", megabytes, timer.elapsed());
        EXPECT_EQ(body()->shownText(), QStringLiteral("head "));
        expectNoPlainBytes();
    }

    // Control+S, waited for, without reading the stored document back.
    void save() {
        std::optional<bool> result;
        QString message;
        const auto connection = QObject::connect(pane(), &EditorPane::manualSaveFinished, m_page, [&](bool ok, const QString &m) {
            result = ok;
            message = m;
        });
        key(Qt::Key_S, Qt::ControlModifier);
        const bool finished = waitUntil([&] { return result.has_value(); }, 120s);
        QObject::disconnect(connection);
        EXPECT_TRUE(finished) << "Control+S never finished";
        EXPECT_TRUE(result.value_or(false)) << message.toStdString();
    }

    // The whole road of a paste to the vault: every word stored, in order, with the peak
    // resident growth of the paste, its draft emission and the save under `growthLimit`
    // (taken before the test reads the stored document back).
    void pasteIsStoredWhole(int megabytes, qint64 growthLimit) {
        const QByteArray text = numberedLines(megabytes);
        const QString expected = QString::fromUtf8(text).trimmed();
        m_watcher.forbid(QStringLiteral("the pasted text"), text.mid(text.size() / 2, 120));
        const NoteCreationResult note = createNote(QStringLiteral("Big"));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("text/plain"), text));
        startMeasuring();
        const qint64 before = peakResidentBytes();
        QElapsedTimer timer;
        timer.start();
        paste();
        const qint64 pasted = peakResidentBytes() - before;
        save();
        const qint64 growth = peakResidentBytes() - before;
        std::printf("%d MB paste stored: %lld ms, peak resident growth %lld MB (%lld MB before Control+S)\n", megabytes,
                    timer.elapsed(), growth / kMegabyte, pasted / kMegabyte);
        std::fflush(stdout);
        EXPECT_LT(growth, growthLimit);
        // The explicit save's history snapshot is within what was measured: it was taken and
        // holds the paste.
        const std::shared_ptr<NoteHistoryService> history = openVaultHistory(EncryptedRepo::currentOrNull());
        ASSERT_TRUE(history);
        const HistoryMeta kept = QCoro::waitFor(history->getHistory(history->vaultFolder(), note.record.id));
        ASSERT_FALSE(kept.snapshots.isEmpty()) << "Control+S took no history snapshot";
        EXPECT_EQ(kept.snapshots.first().trigger, QStringLiteral("manual"));
        EXPECT_GT(kept.snapshots.first().size, megabytes * kMegabyte);
        const Json doc = storedDocument(note.record.id);
        const Json &inner = doc.contains("doc") ? doc["doc"] : doc;
        QString joined;
        const auto byId = blocksById(inner["blocks"]);
        for (const auto &id : inner["root"]) {
            const QString t = textOf(blockOf(byId, id).value("content", Json::object()));
            if (!t.isEmpty() && t != QStringLiteral("\u200B"))
                joined += (joined.isEmpty() ? QString() : QStringLiteral("\n")) + t;
        }
        // Past the node limit the last node keeps the text's last line break.
        if (joined.endsWith(QLatin1Char('\n')))
            joined.chop(1);
        qsizetype differs = 0;
        while (differs < joined.size() && differs < expected.size() && joined[differs] == expected[differs])
            ++differs;
        EXPECT_TRUE(joined == expected) << "a word of the paste was lost or changed at " << differs << " of " << expected.size()
                                        << " (stored " << joined.size() << "): \"" << joined.mid(differs, 60).toStdString()
                                        << "\" for \"" << expected.mid(differs, 60).toStdString() << '"';
        expectNoPlainBytes();
    }
};

// 5 MB (about 80,000 lines): the paste takes some 15 s and 570 MB in this unoptimised build;
// the far blocks take estimated heights, and undoing it rebuilds the document.
TEST_F(X11LargePaste, HostileFiveMegabytePasteArrivesWholeInBoundedMemory) {
    pasteArrivesWhole(5, 800 * kMegabyte);
}

// The road to the vault of 5 MB: some 37 s and 1.0 GB of peak growth in this build.
TEST_F(X11LargePaste, HostileFiveMegabytePasteIsStoredWhole) {
    pasteIsStoredWhole(5, 1536 * kMegabyte);
}

// 50 MB (about 800,000 lines in 100,000 nodes): some 20 s and 850 MB for the paste. Most of
// it is per node (the nodes, their components and view models), so it grows little from 5 MB.
TEST_F(X11LargePaste, HostileFiftyMegabytePasteArrivesWholeInBoundedMemory) {
    pasteArrivesWhole(50, 1152 * kMegabyte);
}

// The road to the vault of 50 MB: some 60 s and 1.9 GB of peak growth. Beside the paste's
// nodes: the draft's block texts and payload, the emitted draft's one tree (shared by the
// stored document and the last emission), the encrypted draft file, and the stored
// document's copy, text and encryption.
TEST_F(X11LargePaste, HostileFiftyMegabytePasteIsStoredWhole) {
    pasteIsStoredWhole(50, 2304 * kMegabyte);
}

TEST_F(X11Clipboard, HostileImageHeaderClaimingTenGigapixelsIsRefusedWithoutDecoding) {
    {
        const QByteArray forged = test::forgedPng(100000, 100000);
        const NoteCreationResult note = createNote(QStringLiteral("Forged"));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("image/png"), forged));
        resetPeakResident();
        const qint64 before = peakResidentBytes();
        paste();
        const QStringList blocks = saveAndRead(note.record.id);
        ASSERT_TRUE(waitUntil([&] { return imageView() && !imageView()->state().loading(); }, 10s));
        EXPECT_TRUE(imageView()->state().picture().isNull());
        EXPECT_FALSE(imageView()->state().intrinsicSize()) << "the header sized the block";
        EXPECT_EQ(decodeImageBytes(forged).status, DecodedImage::Status::tooLarge);
        // 10^10 pixels would be 40 GB: nothing near it was ever allocated.
        EXPECT_LT(peakResidentBytes() - before, 64ll * 1024 * 1024);
        EXPECT_EQ(blocks.size(), 2) << blocks.join(QLatin1Char('\n')).toStdString();
    }
}

// Broken draft files beside a stored note: cut short, empty, noise, another note's draft, a
// plain draft claiming newer words. The note opens with what it stores, takes typing and
// stores that; nothing of the other note or the forgery shows.
TEST_F(X11Clipboard, TruncatedOrForgedDraftFilesNeverLoseAWord) {
    const NoteCreationResult note = createNote(QStringLiteral("Drafted"));
    const NoteCreationResult other = createNote(QStringLiteral("Other"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(other.entry));
    type(QStringLiteral("other note words 8812"));
    saveAndRead(other.record.id);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    QString words = QStringLiteral("kept words 5150");
    type(words);
    ASSERT_EQ(saveAndRead(note.record.id), QStringList{QStringLiteral("paragraph:") + words});
    const QString draftFile = QCoro::waitFor(NoteDrafts::instance().draftFileForNote(note.entry));
    const QString otherDraft = QCoro::waitFor(NoteDrafts::instance().draftFileForNote(other.entry));
    closeWindow();
    auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray draft = bytesOf(draftFile);
    const QByteArray foreign = bytesOf(otherDraft);
    ASSERT_FALSE(draft.isEmpty()) << draftFile.toStdString();
    ASSERT_FALSE(foreign.isEmpty()) << otherDraft.toStdString();
    QByteArray noise(4096, '\0');
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray plain =
        R"({"format":"qxnote.draft","schema_version":1,"payload_kind":"blocks_v1_sub","updated_at":99999999999999,)"
        R"("doc":{"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph","content":{"text":"forged words","spans":[]},"attrs":{}}}}})";
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"cut short", draft.left(draft.size() / 2)},
                 {"cut to one byte", draft.left(1)},
                 {"empty", QByteArray()},
                 {"noise", noise},
                 {"another note's draft", foreign},
                 {"a plain draft claiming newer words", plain}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(draftFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        EXPECT_EQ(body()->shownText(), words);
        type(QStringLiteral(" ok"));
        words += QStringLiteral(" ok");
        EXPECT_EQ(saveAndRead(note.record.id), QStringList{QStringLiteral("paragraph:") + words});
        closeWindow();
        EXPECT_EQ(stored(note.record.id), QStringList{QStringLiteral("paragraph:") + words});
        EXPECT_EQ(stored(other.record.id), QStringList{QStringLiteral("paragraph:other note words 8812")});
    }
}

// A real picture 20,001 pixels wide: within Qt's own allocation limit, beyond the editor's.
// Pasting it decodes nothing (no 240 MB pixel buffer on the event loop), stores it once and
// leaves the block unsized.
TEST_F(X11Clipboard, HostileWidePictureIsStoredButNeverDecoded) {
    const int width = 20001, height = 3000;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&png](const QByteArray &type, const QByteArray &data) {
        char word[4];
        qToBigEndian(quint32(data.size()), word);
        png.append(word, 4);
        const QByteArray body = type + data;
        png.append(body);
        qToBigEndian(test::crc32Of(body), word);
        png.append(word, 4);
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = 6; // 8-bit RGBA
    chunk("IHDR", header);
    // Every row: filter 0, then transparent black pixels; zlib's stream without Qt's length.
    chunk("IDAT", qCompress(QByteArray(qsizetype(height) * (1 + 4 * width), '\0'), 9).mid(4));
    chunk("IEND", {});
    ASSERT_EQ(readImageHeaderSize(png), QSize(width, height));
    const NoteCreationResult note = createNote(QStringLiteral("Wide"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("image/png"), png));
    resetPeakResident();
    const qint64 before = peakResidentBytes();
    paste();
    const QStringList blocks = saveAndRead(note.record.id);
    ASSERT_TRUE(waitUntil([&] { return imageView() && !imageView()->state().loading(); }, 10s));
    QTest::qWait(200);
    const qint64 growth = peakResidentBytes() - before;
    std::printf("20,001 x 3,000 picture: peak resident growth %lld MB\n", growth / (1024 * 1024));
    std::fflush(stdout);
    EXPECT_LT(growth, 100ll * 1024 * 1024) << "a pixel buffer of the picture was made";
    EXPECT_TRUE(imageView()->state().picture().isNull());
    EXPECT_FALSE(imageView()->state().intrinsicSize());
    ASSERT_EQ(blocks.size(), 2) << blocks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(attachments(note.record.id).size(), 1);
    EXPECT_EQ(attachmentBytes(note.record.id, blocks[1].mid(6)), png);
}

// The watch itself: a plain copy written in a watched folder, one written and removed at once
// in the temporary folder, and a clean file.
TEST(PlainBytesWatcher, FindsPlainCopiesAndTemporaryFilesRemovedUnread) {
    QTemporaryDir root;
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString support = root.filePath(QStringLiteral("support"));
    test::PlainBytesWatcher watcher;
    watcher.watch(tmp, true, true);
    watcher.watch(support, true, false);
    watcher.forbid(QStringLiteral("the secret"), "osprey secret 1207");
    auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(support + QStringLiteral("/drafts/deep/leak.json"), "{\"text\":\"osprey secret 1207\"}");
    write(support + QStringLiteral("/clean.json"), "{\"text\":\"nothing here\"}");
    write(tmp + QStringLiteral("/gone.png"), "bytes");
    QFile::remove(tmp + QStringLiteral("/gone.png"));
    QTest::qWait(50);
    const QStringList found = watcher.findings();
    ASSERT_EQ(found.size(), 2) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found.filter(QStringLiteral("leak.json holds the secret")).size() == 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found.filter(QStringLiteral("gone.png was written and removed")).size() == 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(watcher.filesSeen(), 3);
}

} // namespace
