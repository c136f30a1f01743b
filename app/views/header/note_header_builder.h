#pragma once
// The component builder of the virtual header block: makes the header's view model from the
// header node and the pane's settings, makes the component that shows the live header, and
// forwards the editor's requests (focus, clipboard) to the header state registered with it.
#include "core/header/note_header_node.h"
#include "views/header/cover_image_area.h"

#include "folivane/layout/block_components.h"

#include <QColor>
#include <QPointer>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

class QTextEdit;
class QWidget;

namespace zd {

class NoteHeaderComponentState;
class HeightNotifier;

// What the header reports; each may be absent, and an absent one makes its action do nothing.
struct NoteHeaderCallbacks {
    std::function<void(const QString &)> onTitleChanged;
    std::function<void(QWidget *)> onTagsClicked;
    std::function<void()> onTogglePin;
    std::function<void()> onToggleHidden;
    std::function<void()> onToggleLock;
    std::function<void()> onSetReminder;
    std::function<void()> onPickDate;
    std::function<void()> onBacklinkBadgeTap;
    std::function<void(const QString &)> onRecoverMissingResource;
    std::function<void(const std::optional<QString> &)> onSubtitleChanged;
    std::function<void(const std::optional<QString> &)> onAuthorLineChanged;
    std::function<void(const std::optional<QString> &)> onAbstractTextChanged;
    std::function<void()> onCoverImagePick;
    std::function<void()> onCoverImageRemove;
    // The cover area's read of its bytes, its import of a pasted or recovered image and the
    // recovery of a missing cover; the pick and remove above.
    std::function<void(const QString &, CoverCallbacks::BytesDone)> resolveResourceBytes;
    std::function<QCoro::Task<std::optional<QString>>(CoverImageSource)> onCoverImageImport;
    std::function<QCoro::Task<AttachmentRecoveryResult>(QString)> onRecoverMissingCover;
    // The clock of the cover's retries (the system clock when none).
    Clock *clock = nullptr;
    std::function<void()> onFieldEditingStarted;
    std::function<void()> onFieldEditingEnded;
    std::function<void()> onRequestEditorFocus;
    std::function<void(double)> onRequestEditorFocusAtX;
    // Full title, kept title, moved text.
    std::function<void(const QString &, const QString &, const QString &)> onTitleEnterSplit;
    std::function<void(NoteKind)> onNoteKindChanged;
    std::function<void()> onHeaderMetaPinnedChanged;
};

// The ruled-line measures of the editor the header sits in; a unit of 0 means no typography.
struct HeaderRuleTypography {
    double unit = 0;
    bool strictRhythm = false;
    bool ruledPaper = false;
    // Learns the header's height after every layout (the ruled background leaves it unlined).
    std::shared_ptr<HeightNotifier> headerHeight;
};

// Where the live header view lives inside one editor view: the viewport it is a child of, and
// the state, kept across component rebuilds.
struct NoteHeaderMount {
    QPointer<QWidget> parent;
    QPointer<NoteHeaderComponentState> state;
    // The widget that scrolls the document: wheels over the header go to it.
    QPointer<QWidget> wheelTarget;
    HeaderRuleTypography typography;
    // The scale the editor shows the document at.
    double scale = 1;
    // Places the state over the header component's rectangle (viewport coordinates).
    void place(const std::optional<QRectF> &viewportRect) const;
};

class NoteHeaderComponentBuilder final : public folivane::ComponentBuilder,
                                         public std::enable_shared_from_this<NoteHeaderComponentBuilder> {
public:
    struct Settings {
        std::optional<QString> paperColorHex;
        QString customTextColorHex;
        std::optional<QString> fontFamily;
        double topMargin = 0;
        double baseFontSize = 16.5;
        bool headerMetaPinned = true;
        bool operator==(const Settings &) const = default;
    };
    NoteHeaderComponentBuilder(Settings settings, NoteHeaderCallbacks callbacks);

    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &document,
                                                           const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    // The view model of a header node with this builder's settings; none for other nodes.
    std::shared_ptr<NoteHeaderViewModel> viewModelFor(const folivane::DocumentNodePtr &node) const;

    const Settings &settings() const { return m_settings; }
    const NoteHeaderCallbacks &callbacks() const { return m_callbacks; }
    // Takes another builder's settings and callbacks (the pane remakes its builder on each build;
    // the editor view keeps the one it was made with).
    void adopt(const NoteHeaderComponentBuilder &other);
    void setMount(std::shared_ptr<NoteHeaderMount> mount) { m_mount = std::move(mount); }
    const std::shared_ptr<NoteHeaderMount> &mount() const { return m_mount; }
    // Opens the header settings of the toolbox; none when there is no toolbox.
    std::function<void()> headerSettingsAction;
    // The dot colour of a tag by its shown name on a light or dark paper; none: a colour from
    // the name alone.
    std::function<QColor(const QString &tag, bool dark)> tagDotColorOf;

    // ---- the live header registered with this builder
    void registerState(NoteHeaderComponentState *state) const;
    void unregisterState(const NoteHeaderComponentState *state) const;
    NoteHeaderComponentState *registeredState() const;

    // ---- forwarders; false or none while no header state is registered
    bool focusTitleAtEnd() const;
    bool focusLastFieldAtX(double globalX) const;
    bool focusHeaderFieldAt(QPoint global) const;
    bool headerFieldHasSelection() const;
    bool headerFieldSelectAll() const;
    bool headerFieldCopy() const;
    bool headerFieldCut() const;
    bool headerFieldPaste() const;
    QTextEdit *getActiveFieldController() const;
    QWidget *getTitleRenderBox() const;

private:
    Settings m_settings;
    NoteHeaderCallbacks m_callbacks;
    std::shared_ptr<NoteHeaderMount> m_mount;
    mutable QPointer<NoteHeaderComponentState> m_registered;
};

// The header block in the document layout: reserves the live header's height and answers every
// position query with the empty rectangle at its origin.
class NoteHeaderComponent final : public folivane::BoxComponent {
public:
    NoteHeaderComponent(QString key, std::shared_ptr<const NoteHeaderViewModel> viewModel,
                        std::shared_ptr<const NoteHeaderComponentBuilder> builder);
    ~NoteHeaderComponent() override;

    QSizeF layout(double maxWidth) override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForSelection(const folivane::NodePosition &base, const folivane::NodePosition &extent) const override;
    NoteHeaderComponentState *state() const;

protected:
    void paintContent(QPainter &painter, const QRectF &box) const override;

private:
    std::shared_ptr<const NoteHeaderViewModel> m_viewModel;
    std::shared_ptr<const NoteHeaderComponentBuilder> m_builder;
    QPointer<NoteHeaderComponentState> m_state;
    // A header shown outside an editor view owns its state.
    std::unique_ptr<NoteHeaderComponentState> m_ownState;
};

} // namespace zd
