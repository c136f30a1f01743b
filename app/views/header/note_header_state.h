#pragma once
// The live note header: owns the four editable header fields (title, subtitle, author line,
// abstract), lays them out in the note's header style on the paper's ruled lines, moves the
// focus between them and the document body, and reports every edit through the callbacks.
#include "views/header/note_header_builder.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace zd {

class CoverImageArea;
class HeaderActionsArea;
class HeaderMetaRow;
class HeaderTextField;

class NoteHeaderComponentState : public QWidget {
    Q_OBJECT
public:
    NoteHeaderComponentState(std::shared_ptr<const NoteHeaderViewModel> viewModel,
                             std::shared_ptr<const NoteHeaderComponentBuilder> builder, NoteHeaderCallbacks callbacks,
                             bool headerMetaPinned, QWidget *parent = nullptr);
    ~NoteHeaderComponentState() override;

    // A new view model (and builder): fields without focus take the new values.
    void didUpdateWidget(std::shared_ptr<const NoteHeaderViewModel> viewModel,
                         std::shared_ptr<const NoteHeaderComponentBuilder> builder, NoteHeaderCallbacks callbacks,
                         bool headerMetaPinned);
    const NoteHeaderViewModel &viewModel() const { return *m_viewModel; }
    const NoteHeaderComponentBuilder *builder() const { return m_builder.get(); }

    enum class Field { title, subtitle, authorLine, abstractText };
    HeaderTextField *field(Field which) const;
    HeaderTextField *titleField() const { return m_title; }

    // ---- layout
    struct Scaffold {
        double topInset = 0;
        double bottomInset = 0;
        // The header's whole height (insets included).
        double height = 0;
    };
    // Places content of a height on the ruled lines below a top margin.
    static Scaffold scaffoldGeometry(double topMargin, double contentHeight, const HeaderRuleTypography &typography);
    void setTypography(const HeaderRuleTypography &typography);
    // Lays the header out at a width and returns its height, both in document units.
    double layoutAt(double width);
    // The scale the document is shown at: the fields are drawn that much larger.
    void setDisplayScale(double scale);
    double displayScale() const { return m_scale; }
    const Scaffold &scaffold() const { return m_scaffold; }
    // Where a wheel turned over the header goes: the document view scrolls, not the header.
    QPointer<QWidget> wheelTarget;
    // Told when typing may have changed the header's height (its component lays out again).
    std::function<void()> onHeightMayChange;
    const void *heightHookOwner = nullptr;
    // The fields the current style shows, top to bottom.
    std::vector<Field> shownFields() const;
    // Ink colours of the last build.
    QColor ink() const { return m_ink; }
    QColor secondaryInk() const { return m_secondary; }
    QColor paperColor() const { return m_paper; }
    QColor textInk(const QColor &color, double alpha = 0.5, std::optional<QColor> background = std::nullopt) const;
    QColor iconInk(const QColor &color, double alpha = 0.5, std::optional<QColor> background = std::nullopt) const;
    static bool looksLikeDefaultDateTitle(const QString &title);
    std::optional<Qt::Alignment> resolveUserTitleAlign() const;
    bool defaultDateSelected() const { return m_defaultDateSelected; }
    bool headerHovered() const { return m_headerHovered; }

    // ---- metadata row and actions
    const NoteHeaderCallbacks &callbacks() const { return m_callbacks; }
    bool headerMetaPinned() const { return m_headerMetaPinned; }
    // Whether the metadata row shows now: in the hover-only style while the pointer is over the
    // header or its actions or a field has focus; otherwise also while the row is pinned.
    bool shouldShowMetadata() const;
    bool actionsHovered() const { return m_actionsHovered; }
    void setActionsHovered(bool hovered);
    // The user asked to see every tag (kept for the life of the header).
    bool tagsExpanded() const { return m_tagsExpanded; }
    void expandTags();
    // A window less than 500 pixels wide.
    bool narrowWindow() const;
    QColor tagDotColor(const QString &tag) const;
    // The kind menu anchored at the kind icon; a kind other than the current one is reported.
    void showKindPopup(QWidget *anchor);
    // The narrow window's sheet of every action; returns at once.
    void showNarrowActionsSheet(QWidget *context);
    static QString kindDisplayName(NoteKind kind);
    HeaderMetaRow *metaRow() const { return m_metaRow; }
    // The cover area of the styles that show a cover (hidden in the others).
    CoverImageArea *coverArea() const { return m_cover; }
    // The actions area of the header: the row's own, or, in the academic style, the one under
    // the title.
    HeaderActionsArea *actionsArea() const;

    // ---- field chain, keys and commits
    std::vector<Field> fieldChain() const;
    bool handleFieldArrowKey(HeaderTextField *field, QKeyEvent *event);
    bool handleTitleKeyEvent(QKeyEvent *event);
    bool handleSubtitleKeyEvent(QKeyEvent *event);
    void focusFieldAtX(HeaderTextField *field, bool onLastLine, std::optional<double> globalX);
    bool focusLastFieldAtX(double globalX);
    void focusTitleAtEnd();
    bool focusFieldAt(QPoint global);
    void submitTitleWithSplit();
    void commitTitle();
    void commitSubtitle();
    void commitAuthor();
    void commitAbstract();
    void syncSuppressState();
    bool anyFieldFocused() const;
    bool metaHoverOnly() const;
    bool fieldTransfer() const { return m_fieldTransfer; }
    // The field last chosen by focusFieldAt; none at first.
    std::optional<Field> activeField() const { return m_activeField; }

    // ---- clipboard commands on the active field
    bool hasSelection() const;
    bool selectAll();
    bool copy();
    bool cut();
    bool paste();
    // The header field's context menu at a global point: Cut, Copy, Paste, Select All and, when
    // the builder has the header settings action, Header Style…; false when no field is there.
    bool showHeaderFieldContextMenuAt(QPoint global);
    // The focused field, tested title, subtitle, author line, abstract.
    HeaderTextField *focusedField() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void makeFields();
    void applyBuild();
    void applyTitleInk();
    void onTitleFocusChanged();
    void onOtherFocusChanged(Field which);
    void onTitleTapped();
    void commitField(Field which);
    void commitOptional(HeaderTextField *field, const std::optional<QString> &stored,
                        const std::function<void(const std::optional<QString> &)> &report);
    void afterFrame(std::function<void()> work);

    struct Item {
        enum class Kind { field, gap, divider, metaRow, actions, cover } kind = Kind::gap;
        Field field = Field::title;
        double size = 0; // gap height, divider height
        double opacity = 0;
        std::optional<double> width; // divider width (none: full width)
        double x = 0, y = 0, w = 0, h = 0;
    };

    std::shared_ptr<const NoteHeaderViewModel> m_viewModel;
    std::shared_ptr<const NoteHeaderComponentBuilder> m_builder;
    NoteHeaderCallbacks m_callbacks;
    bool m_headerMetaPinned = true;
    HeaderRuleTypography m_typography;
    HeaderTextField *m_title = nullptr;
    HeaderTextField *m_subtitle = nullptr;
    HeaderTextField *m_author = nullptr;
    HeaderTextField *m_abstract = nullptr;
    QWidget *m_abstractBox = nullptr;
    bool m_defaultDateSelected = false;
    bool m_fieldTransfer = false;
    bool m_headerHovered = false;
    bool m_actionsHovered = false;
    bool m_tagsExpanded = false;
    HeaderMetaRow *m_metaRow = nullptr;
    CoverImageArea *m_cover = nullptr;
    void applyCover(bool shown, bool fullWidth);
    HeaderActionsArea *m_titleActions = nullptr;
    void refreshMeta();
    bool m_disposing = false;
    std::optional<Field> m_activeField;
    QColor m_paper = Qt::white;
    QColor m_ink;
    QColor m_secondary;
    std::vector<Item> m_items;
    Scaffold m_scaffold;
    double m_laidOutWidth = -1;
    double m_scale = 1;
};

} // namespace zd
