#pragma once
// An editor state with the clipboard operations over a clipboard payload the test builds,
// and a host whose notes keep their attachments in memory.
#include "editor_state_fixture.h"

#include "core/clipboard/editor_clipboard.h"

#include <QMimeData>

namespace zd::test {

class FakeClipboard final : public ClipboardPort {
public:
    // Hands out a fresh copy because the caller takes ownership, while content stays for a second
    // paste. The read is counted even when there is no payload and the result is null.
    std::unique_ptr<QMimeData> read() override {
        ++reads;
        if (!content)
            return nullptr;
        auto copy = std::make_unique<QMimeData>();
        for (const QString &f : content->formats())
            copy->setData(f, content->data(f));
        return copy;
    }
    // A refused write leaves both the content and the count as they were. A successful one goes
    // through set, so it also drops any HTML or image format put there earlier.
    bool writeText(const QString &text) override {
        if (failWrites)
            return false;
        set({{QStringLiteral("text/plain"), text.toUtf8()}});
        ++writes;
        return true;
    }
    // Replaces the whole payload and leaves writes alone, so a payload prepared by the test is not
    // mistaken for a copy.
    void set(const QList<QPair<QString, QByteArray>> &formats) {
        content = std::make_unique<QMimeData>();
        for (const auto &[f, d] : formats)
            content->setData(f, d);
    }
    void setText(const QString &t) { set({{QStringLiteral("text/plain"), t.toUtf8()}}); }
    QString text() const { return content ? content->text() : QString(); }
    std::unique_ptr<QMimeData> content;
    bool failWrites = false;
    int writes = 0;
    int reads = 0;
};

// Attachments of the notes of a vault, by note id then reference.
struct FakeVault {
    QHash<QString, QHash<QString, QByteArray>> attachments;
    int imports = 0;
    int reads = 0;
};

class ClipboardFixture : public EditorStateFixture {
public:
    FakeClipboard clip;
    FakeVault vault;
    QString noteId = QStringLiteral("noteA");
    QStringList toasts;
    // Must stay below clip, vault and noteId: members are built in declaration order, and makeHost
    // reads noteId while this one is built.
    EditorClipboard ops{state, clip, makeHost(state, noteId)};

    ClipboardHost makeHost(RichDocEditorState &, const QString &note) {
        ClipboardHost h;
        // The note id is captured by value, so changing noteId later does not redirect a host that
        // already exists.
        h.noteId = [note] { return note; };
        h.resourceReader = [this, note]() -> InternalRichClipboard::ResourceReader {
            return [this, note](const QString &ref) -> std::optional<QByteArray> {
                ++vault.reads;
                auto bytes = vault.attachments.value(note).value(ref);
                // An unknown note or reference yields an empty array from value(), so an
                // attachment stored with no bytes also reads as missing.
                if (bytes.isEmpty())
                    return std::nullopt;
                return bytes;
            };
        };
        h.importResourceBytes = [this, note](const QByteArray &bytes, const QString &name) -> std::optional<QString> {
            ++vault.imports;
            const QString ref = QStringLiteral("att://") + note + QLatin1Char('-') + name;
            vault.attachments[note].insert(ref, bytes);
            return ref;
        };
        h.showToast = [this](const QString &m, int) { toasts << m; };
        h.localeName = [] { return QStringLiteral("en"); };
        return h;
    }

    void SetUp() override { InternalRichClipboard::clear(); }
    void TearDown() override { InternalRichClipboard::clear(); }

    // The callback is set before the nodes go in, and emitted is cleared last, so a test sees only
    // the drafts its own edits cause.
    void openNodes(const NodeList &nodes) {
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes(nodes);
        clock.advance(0);
        emitted.clear();
    }
    void select(const QString &baseId, int baseOffset, const QString &extentId, int extentOffset) {
        run(std::make_shared<folivane::ChangeSelectionRequest>(
            folivane::DocumentSelection(folivane::DocumentPosition(baseId, folivane::TextNodePosition(baseOffset)),
                                        folivane::DocumentPosition(extentId, folivane::TextNodePosition(extentOffset))),
            folivane::SelectionChangeType::expandSelection));
    }
    // A block such as a table or an image has no text offsets, so it is selected from its upstream
    // edge to its downstream edge.
    void selectBlock(const QString &id) {
        using folivane::UpstreamDownstreamNodePosition;
        run(std::make_shared<folivane::ChangeSelectionRequest>(
            folivane::DocumentSelection(folivane::DocumentPosition(id, UpstreamDownstreamNodePosition::upstream()),
                                        folivane::DocumentPosition(id, UpstreamDownstreamNodePosition::downstream())),
            folivane::SelectionChangeType::expandSelection));
    }
    // One line per body node, without ids.
    QString shapes() const { return dumpNodeShapes(state.bodyNodes().getCurrentBodyNodes()); }
};

} // namespace zd::test
