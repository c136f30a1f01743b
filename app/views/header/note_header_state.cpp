/*
 * Runs the live, editable note header: title, subtitle, author line and abstract, with the cover,
 * metadata row and action buttons around them. A view model enters through the constructor or
 * didUpdateWidget, applyBuild turns it into a top-to-bottom item list plus fonts and colours, and
 * layoutAt gives those items their geometry and returns the height. Edits go out through the
 * commit methods, which compare a field with the view model and report differences through the
 * callbacks. Work that must follow the current event goes through afterFrame. Item geometry is in
 * view pixels, while the widths and heights exchanged with the caller are in document units.
 */
#include "views/header/note_header_state.h"
#include "views/header/cover_image_area.h"

#include "views/header/header_meta_row.h"
#include "views/header/header_text_field.h"

#include "core/tags/tag_style_colors.h"
#include "ui/common/frosted_bottom_sheet.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"

#include "core/typography/editor_typography.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"

#include <QApplication>
#include <QDateTime>
#include <QVBoxLayout>
#include <QClipboard>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace zd {

namespace {

// Replaces the colour's alpha, whatever it was before; compare scaledAlpha, which multiplies it.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return color;
}

// Multiplies the alpha the colour already has. With a custom text colour m_secondary has alpha
// 0.55, so a factor of 0.7 gives about 0.385.
QColor scaledAlpha(QColor color, double factor) {
    color.setAlphaF(std::clamp(color.alphaF() * factor, 0.0, 1.0));
    return color;
}

// Tells which styles have a place for a subtitle in applyBuild's switch. A style added there with
// a subtitle must be added here too, or its field stays hidden and out of the arrow-key chain.
bool subtitleSlot(HeaderStyle style) {
    return style == HeaderStyle::magazine || style == HeaderStyle::newspaper || style == HeaderStyle::academic;
}

// The author line and the abstract are placed by the academic layout alone.
bool academicSlot(HeaderStyle style) { return style == HeaderStyle::academic; }

// Document units, multiplied by the display scale in layoutAt. The first is the least height given
// to a subtitle or author line, the second the padding inside the abstract's frame.
constexpr double kInlineHitHeight = 36;
constexpr double kAbstractInset = 16;

} // namespace

// The view model must not be null, since its values are read at once. The fields are filled before
// applyBuild, because that reads their text to choose the title's ink and the placeholders.
NoteHeaderComponentState::NoteHeaderComponentState(std::shared_ptr<const NoteHeaderViewModel> viewModel,
                                                   std::shared_ptr<const NoteHeaderComponentBuilder> builder,
                                                   NoteHeaderCallbacks callbacks, bool headerMetaPinned, QWidget *parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_builder(std::move(builder)), m_callbacks(std::move(callbacks)),
      m_headerMetaPinned(headerMetaPinned) {
    // Hover and mouse tracking let the widget notice the pointer with no button pressed.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    if (m_builder)
        m_builder->registerState(this);
    makeFields();
    const NoteHeaderViewModel::Values &v = m_viewModel->values;
    m_title->setTextKeepingNothing(v.title);
    m_subtitle->setTextKeepingNothing(v.subtitle.value_or(QString()));
    m_author->setTextKeepingNothing(v.authorLine.value_or(QString()));
    m_abstract->setTextKeepingNothing(v.abstractText.value_or(QString()));
    applyBuild();
}

// Order matters here: the commits need the fields, the view model and the callbacks, so they run
// before m_disposing is set and before the handlers are cleared.
NoteHeaderComponentState::~NoteHeaderComponentState() {
    // Another state may have registered with the builder since; only this state's own registration
    // is withdrawn.
    if (m_builder && m_builder->registeredState() == this)
        m_builder->unregisterState(this);
    // An edit in progress is reported before the fields go.
    if (m_title->hasFocus())
        commitTitle();
    if (m_subtitle->hasFocus())
        commitSubtitle();
    if (m_author->hasFocus())
        commitAuthor();
    if (m_abstract->hasFocus())
        commitAbstract();
    // From here on the focus handlers, the contentsChanged handler and deferred work return
    // without doing anything.
    m_disposing = true;
    // The fields are child widgets, which QWidget's destructor deletes after this object's own
    // members are gone. These handlers capture this, so a focus change during that deletion would
    // otherwise run on a destroyed object.
    for (HeaderTextField *f : {m_title, m_subtitle, m_author, m_abstract}) {
        f->focusChanged = nullptr;
        f->keyHandler = nullptr;
        f->tapped = nullptr;
        f->toolbarPaper = nullptr;
    }
}

// Makes the child widgets once and wires them; applyBuild later only restyles, shows or hides
// them. The widget parent owns them, so the raw pointers stay valid for the life of this state.
void NoteHeaderComponentState::makeFields() {
    m_title = new HeaderTextField(this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->keyHandler = [this](QKeyEvent *e) { return handleTitleKeyEvent(e); };
    m_title->focusChanged = [this] { onTitleFocusChanged(); };
    m_title->tapped = [this] { onTitleTapped(); };

    m_subtitle = new HeaderTextField(this);
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->keyHandler = [this](QKeyEvent *e) { return handleSubtitleKeyEvent(e); };
    m_subtitle->focusChanged = [this] { onOtherFocusChanged(Field::subtitle); };

    m_author = new HeaderTextField(this);
    m_author->setObjectName(QStringLiteral("headerAuthor"));
    // The author line never wraps, so long text scrolls sideways instead of adding lines.
    m_author->setLineWrapMode(QTextEdit::NoWrap);
    m_author->keyHandler = [this](QKeyEvent *e) {
        // While an input method is composing, Enter confirms the composition and must not end the
        // edit. Otherwise Enter commits the line and then hands focus to the editor once this key
        // event is finished.
        if (e->type() == QEvent::KeyPress && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !m_author->composing()) {
            commitAuthor();
            afterFrame([this] {
                if (m_callbacks.onRequestEditorFocus)
                    m_callbacks.onRequestEditorFocus();
            });
            return true;
        }
        return handleFieldArrowKey(m_author, e);
    };
    m_author->focusChanged = [this] { onOtherFocusChanged(Field::authorLine); };

    m_abstractBox = new QLabel(this);
    m_abstractBox->setObjectName(QStringLiteral("headerAbstractLabel"));
    m_abstract = new HeaderTextField(this);
    m_abstract->setObjectName(QStringLiteral("headerAbstract"));
    // The abstract may hold several lines, so its key handler leaves Enter alone and deals with
    // the arrow keys only.
    m_abstract->setSingleLine(false);
    m_abstract->setMinimumLines(2);
    m_abstract->keyHandler = [this](QKeyEvent *e) { return handleFieldArrowKey(m_abstract, e); };
    m_abstract->focusChanged = [this] { onOtherFocusChanged(Field::abstractText); };

    // The handler works from the global point rather than from the field that asked, so
    // focusFieldAt decides which field the menu acts on.
    for (HeaderTextField *f : {m_title, m_subtitle, m_author, m_abstract})
        f->contextMenuRequested = [this](QPoint global) { return showHeaderFieldContextMenuAt(global); };
    // A field that wraps onto another line (or loses one) changes the header's height.
    for (HeaderTextField *f : {m_title, m_subtitle, m_author, m_abstract}) {
        // Passing this as the connection's context drops the connection when the state is
        // destroyed. A header that has not been laid out, or a hidden field, has no height worth
        // comparing.
        connect(f->document(), &QTextDocument::contentsChanged, this, [this, f] {
            if (m_disposing || m_laidOutWidth <= 0 || !f->isVisible())
                return;
            // The stored width is in document units and field heights are in pixels. At a scale of
            // 1.5 and a width of 400, a field is measured at 600 pixels, and the abstract at 600 -
            // 2 * 16 * 1.5 = 552.
            const double px = m_laidOutWidth * m_scale;
            const double width = f == m_abstract ? px - 2 * kAbstractInset * m_scale : px;
            // Most keystrokes leave the line count alone; a difference under half a pixel is only
            // rounding and starts no new layout.
            if (std::abs(f->heightAtWidth(width) - f->height()) < 0.5)
                return;
            // With a listener, the owner is told and decides when to call layoutAt again; without
            // one the header lays itself out at its last width.
            if (onHeightMayChange)
                onHeightMayChange();
            else
                layoutAt(m_laidOutWidth);
        });
    }
    m_metaRow = new HeaderMetaRow(*this, this);
    m_cover = new CoverImageArea(this);
    m_cover->hide();
    // A second actions area, used by the academic style, where the buttons get a line of their own
    // below the title. The other styles use the one inside the metadata row.
    m_titleActions = new HeaderActionsArea(*this, this);
    m_titleActions->setObjectName(QStringLiteral("headerTitleActions"));
    m_titleActions->hide();
    // The title is left out because onTitleTapped already reports the start of editing and may
    // also select the text.
    for (HeaderTextField *f : {m_subtitle, m_author, m_abstract}) {
        HeaderTextField *field = f;
        field->tapped = [this] {
            if (m_callbacks.onFieldEditingStarted)
                m_callbacks.onFieldEditingStarted();
        };
    }
}

// Takes a new view model, builder and callbacks without remaking the fields, so caret, focus and
// unfinished typing survive a rebuild of the component.
void NoteHeaderComponentState::didUpdateWidget(std::shared_ptr<const NoteHeaderViewModel> viewModel,
                                               std::shared_ptr<const NoteHeaderComponentBuilder> builder,
                                               NoteHeaderCallbacks callbacks, bool headerMetaPinned) {
    // The registration has to move along with the builder, or the new builder's focus and
    // clipboard forwarders would find no header.
    if (builder != m_builder) {
        if (m_builder)
            m_builder->unregisterState(this);
        if (builder)
            builder->registerState(this);
        m_builder = std::move(builder);
    }
    m_callbacks = std::move(callbacks);
    m_headerMetaPinned = headerMetaPinned;
    // These refer into the old and the new view model. The old one is replaced only after the
    // comparisons below, because replacing it earlier could leave the first reference dangling.
    const NoteHeaderViewModel::Values &was = m_viewModel->values;
    const NoteHeaderViewModel::Values &now = viewModel->values;
    // A focused field keeps what the user is typing even when the stored value has changed; that
    // text is compared with the new view model when the field is committed.
    if (now.title != was.title && !m_title->hasFocus()) {
        m_title->setTextKeepingNothing(now.title);
        // A title from outside may again be a default date, so the next tap may select it once
        // more.
        m_defaultDateSelected = false;
    }
    if (now.subtitle != was.subtitle && !m_subtitle->hasFocus())
        m_subtitle->setTextKeepingNothing(now.subtitle.value_or(QString()));
    if (now.authorLine != was.authorLine && !m_author->hasFocus())
        m_author->setTextKeepingNothing(now.authorLine.value_or(QString()));
    if (now.abstractText != was.abstractText && !m_abstract->hasFocus())
        m_abstract->setTextKeepingNothing(now.abstractText.value_or(QString()));
    m_viewModel = std::move(viewModel);
    // Marks the layout as out of date, so applyBuild restyles without laying out and the geometry
    // waits for the next layoutAt call.
    m_laidOutWidth = -1;
    applyBuild();
}

HeaderTextField *NoteHeaderComponentState::field(Field which) const {
    switch (which) {
    case Field::title:
        return m_title;
    case Field::subtitle:
        return m_subtitle;
    case Field::authorLine:
        return m_author;
    case Field::abstractText:
        return m_abstract;
    }
    // Reached only by a value outside the enumeration; the title is the fallback because every
    // style shows it.
    return m_title;
}

// ---------------------------------------------------------------- colours and build

QColor NoteHeaderComponentState::textInk(const QColor &color, double alpha, std::optional<QColor> background) const {
    // The alpha is applied before the check, so readableOnPaper is given the faded colour the text
    // would really have. Text asks for 4.5, and icons below for 3.0.
    return readableOnPaper(withAlpha(color, alpha), background.value_or(m_paper), 4.5);
}

QColor NoteHeaderComponentState::iconInk(const QColor &color, double alpha, std::optional<QColor> background) const {
    return readableOnPaper(withAlpha(color, alpha), background.value_or(m_paper), 3.0);
}

bool NoteHeaderComponentState::looksLikeDefaultDateTitle(const QString &title) {
    // Accepts a year-month-day date with the CJK marks, or a month name of 3 to 9 letters before
    // or after the day, followed by a required time such as 9:05 PM. A date without a time does
    // not match, and neither does a title with further words. The expression is static, so it is
    // built once.
    static const QRegularExpression defaultDateTitleRe(
        QStringLiteral("^(?:\\d{4}\\s*年\\s*\\d{1,2}\\s*月\\s*\\d{1,2}\\s*日|(?:[A-Za-z]{3,9}\\s+\\d{1,2},?\\s+\\d{4}|"
                       "\\d{1,2}\\s+[A-Za-z]{3,9}\\s+\\d{4}))\\s*,?\\s*\\d{1,2}:\\d{2}\\s*(?:AM|PM)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return defaultDateTitleRe.match(title.trimmed()).hasMatch();
}

// An absent or unknown alignment gives none, so the caller picks its own default: centre for the
// academic title, left for the others.
std::optional<Qt::Alignment> NoteHeaderComponentState::resolveUserTitleAlign() const {
    const auto &align = m_viewModel->values.titleAlign;
    if (!align)
        return std::nullopt;
    if (*align == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (*align == QLatin1String("right"))
        return Qt::AlignRight;
    if (*align == QLatin1String("left"))
        return Qt::AlignLeft;
    return std::nullopt;
}

// A field is shown only if the style's metadata supports it and the layout has a slot for it. The
// order matches the order on screen from top to bottom, which the arrow keys rely on through
// fieldChain.
std::vector<NoteHeaderComponentState::Field> NoteHeaderComponentState::shownFields() const {
    const HeaderStyle style = m_viewModel->values.headerStyle;
    const HeaderStyleMeta &meta = HeaderPresetRegistry::getMeta(style);
    std::vector<Field> out{Field::title};
    if (meta.supportsSubtitle && subtitleSlot(style))
        out.push_back(Field::subtitle);
    if (meta.supportsAuthorLine && academicSlot(style))
        out.push_back(Field::authorLine);
    if (meta.supportsAbstract && academicSlot(style))
        out.push_back(Field::abstractText);
    return out;
}

namespace {

QFont headerFont(const std::optional<QString> &family, double size, int weight, bool italic = false, double spacing = 0) {
    QFont font = QApplication::font();
    if (family && !family->isEmpty())
        font.setFamily(*family);
    // Qt rejects a pixel size of zero or less, so the size is kept at 1 or more. With a base size
    // of 16.5 and a scale of 1, the usual title gets 33 pixels, the newspaper title 28.875,
    // rounded to 29, and the academic one 26.8125, rounded to 27.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    if (spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// The transparent base lets the paper behind the field show through. Selected text keeps its
// normal colour, and the selection is the caret colour at a quarter opacity.
void setFieldColours(HeaderTextField *field, const QColor &text, const QColor &placeholder, const QColor &caret) {
    QPalette p = field->palette();
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, placeholder);
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Highlight, withAlpha(caret, 0.25));
    p.setColor(QPalette::HighlightedText, text);
    field->setPalette(p);
}

void setFieldAlignment(HeaderTextField *field, Qt::Alignment alignment) {
    QTextOption option = field->document()->defaultTextOption();
    // Setting the option makes the document lay itself out again, so an unchanged alignment is
    // skipped; applyBuild comes here on each hover change.
    if (option.alignment() == alignment)
        return;
    option.setAlignment(alignment);
    field->document()->setDefaultTextOption(option);
}

} // namespace

// Rebuilds the item list and restyles the fields from the current view model, hover state and
// scale. It can be called as often as needed, because the list is cleared first and the widgets
// are reused. The list holds kinds and sizes only; positions come from layoutAt.
void NoteHeaderComponentState::applyBuild() {
    const NoteHeaderViewModel::Values &v = m_viewModel->values;
    // An absent or blank paper colour means white. The inks below are derived from m_paper, so it
    // has to be set first.
    m_paper = v.paperColorHex && !v.paperColorHex->trimmed().isEmpty() ? colorOfHex(*v.paperColorHex) : QColor(Qt::white);
    // The fields' own toolbar: on the note's paper, with the header style shortcut when the
    // builder has the header settings action.
    std::function<void()> headerStyle;
    if (m_builder && m_builder->headerSettingsAction)
        headerStyle = m_builder->headerSettingsAction;
    for (HeaderTextField *f : {m_title, m_subtitle, m_author, m_abstract}) {
        // The paper is read when asked for, so the toolbar follows later colour changes.
        f->toolbarPaper = [this] { return m_paper; };
        f->openHeaderStyle = headerStyle;
    }
    const QString custom = m_builder ? m_builder->settings().customTextColorHex : QString();
    // A custom text colour is used as it is, with a 55% version for secondary text; otherwise both
    // inks are derived from the paper.
    if (!custom.trimmed().isEmpty()) {
        m_ink = colorOfHex(custom);
        m_secondary = withAlpha(m_ink, 0.55);
    } else {
        m_ink = getHighContrastInkColor(m_paper);
        m_secondary = getSubtleInkColor(m_paper);
    }
    const double base = v.baseFontSize;
    const HeaderStyle style = v.headerStyle;
    const HeaderStyleMeta &meta = HeaderPresetRegistry::getMeta(style);
    const Qt::Alignment userAlign = resolveUserTitleAlign().value_or(Qt::AlignLeft);

    // The switch below appends to this list in visual order, and layoutAt stacks the items in the
    // same order.
    m_items.clear();
    auto gap = [this](double size) {
        Item item;
        item.kind = Item::Kind::gap;
        item.size = size;
        m_items.push_back(item);
    };
    // A divider without a width spans the whole header; one with a width is a short bar with
    // rounded ends.
    auto divider = [this](double height, double opacity, std::optional<double> width = std::nullopt) {
        Item item;
        item.kind = Item::Kind::divider;
        item.size = height;
        item.opacity = opacity;
        item.width = width;
        m_items.push_back(item);
    };
    // Besides adding the item, this switches the single metadata row to the form the style wants,
    // so it is called once per build.
    auto metaItem = [this](HeaderMetaRow::Form form) {
        m_metaRow->setForm(form);
        Item item;
        item.kind = Item::Kind::metaRow;
        m_items.push_back(item);
    };
    auto coverItem = [this] {
        Item item;
        item.kind = Item::Kind::cover;
        m_items.push_back(item);
    };
    auto fieldItem = [this](Field which) {
        Item item;
        item.kind = Item::Kind::field;
        item.field = which;
        m_items.push_back(item);
    };

    // Defaults that the cases below override in part. Sizes are in document units and get the
    // display scale when the fonts are made.
    double titleSize = base * 2;
    int titleWeight = 600;
    double titleSpacing = 0;
    Qt::Alignment titleAlign = userAlign;
    double subtitleSize = base;
    bool subtitleItalic = false;
    int subtitleWeight = 400;
    Qt::Alignment subtitleAlign = Qt::AlignLeft;
    switch (style) {
    case HeaderStyle::classic:
        fieldItem(Field::title);
        gap(8);
        divider(1, 0.18);
        gap(8);
        metaItem(HeaderMetaRow::Form::normal);
        break;
    case HeaderStyle::magazine:
        titleWeight = 700;
        fieldItem(Field::title);
        if (meta.supportsSubtitle) {
            gap(8);
            fieldItem(Field::subtitle);
            subtitleItalic = true;
        }
        gap(16);
        // The short accent bar is 3 high and 60 wide, narrowed by layoutAt if the header itself is
        // narrower.
        divider(3, 0.15, 60);
        gap(12);
        metaItem(HeaderMetaRow::Form::normal);
        if (meta.supportsCover) {
            gap(16);
            coverItem();
        }
        break;
    case HeaderStyle::newspaper:
        titleSize = base * 1.75;
        titleWeight = 800;
        titleSpacing = -0.5;
        // This style puts the metadata row above the title; the others have it below.
        metaItem(HeaderMetaRow::Form::compact);
        gap(8);
        fieldItem(Field::title);
        if (meta.supportsSubtitle) {
            gap(10);
            fieldItem(Field::subtitle);
            subtitleSize = base * 0.9375;
            subtitleWeight = 500;
        }
        gap(12);
        // A thin and a thick rule, 2 apart, together form the double line under the title.
        divider(1, 0.12);
        gap(2);
        divider(3, 0.18);
        if (meta.supportsCover) {
            gap(12);
            coverItem();
        }
        break;
    case HeaderStyle::academic:
        titleSize = base * 1.625;
        // The user's alignment still wins; only without one is the title centred, so userAlign,
        // which falls back to left, cannot be used here.
        titleAlign = resolveUserTitleAlign().value_or(Qt::AlignHCenter);
        fieldItem(Field::title);
        {
            // The buttons get an item of their own here, so actionsArea and refreshMeta treat this
            // style separately.
            Item actions;
            actions.kind = Item::Kind::actions;
            m_items.push_back(actions);
        }
        if (meta.supportsSubtitle) {
            gap(6);
            fieldItem(Field::subtitle);
            subtitleSize = base * 0.875;
            subtitleAlign = Qt::AlignHCenter;
        }
        if (meta.supportsAuthorLine) {
            gap(12);
            fieldItem(Field::authorLine);
        }
        gap(12);
        metaItem(HeaderMetaRow::Form::centered);
        if (meta.supportsAbstract) {
            gap(16);
            fieldItem(Field::abstractText);
        }
        break;
    // These styles share the plain layout, so they show no subtitle, author line, abstract or
    // cover, even where their metadata supports one.
    case HeaderStyle::defaultStyle:
    case HeaderStyle::minimal:
    case HeaderStyle::creative:
        fieldItem(Field::title);
        gap(8);
        metaItem(HeaderMetaRow::Form::normal);
        break;
    }

    // Whether the cover is shown is read from the item list, so the widget cannot appear in a
    // style whose layout gave it no room.
    bool coverShown = false;
    for (const Item &item : m_items)
        coverShown = coverShown || item.kind == Item::Kind::cover;
    applyCover(coverShown, style == HeaderStyle::newspaper);
    m_title->setFont(headerFont(v.fontFamily, titleSize * m_scale, titleWeight, false, titleSpacing * m_scale));
    setFieldAlignment(m_title, titleAlign);
    m_title->setPlaceholderText(S::current().header_untitled_note());
    applyTitleInk();

    m_subtitle->setFont(headerFont(v.fontFamily, subtitleSize * m_scale, subtitleWeight, subtitleItalic));
    setFieldAlignment(m_subtitle, subtitleAlign);
    setFieldColours(m_subtitle, scaledAlpha(m_secondary, 0.7), textInk(m_secondary, 0.3), m_ink);

    m_author->setFont(headerFont(v.fontFamily, 13 * m_scale, 500));
    setFieldAlignment(m_author, Qt::AlignHCenter);
    setFieldColours(m_author, scaledAlpha(m_secondary, 0.8), textInk(m_secondary, 0.3), m_ink);

    m_abstract->setFont(headerFont(v.fontFamily, 13 * m_scale, 400));
    setFieldAlignment(m_abstract, Qt::AlignLeft);
    setFieldColours(m_abstract, scaledAlpha(m_ink, 0.85), textInk(m_secondary, 0.3), m_ink);
    // The cast relies on makeFields having created this widget as a QLabel.
    auto *label = static_cast<QLabel *>(m_abstractBox);
    label->setText(S::current().header_abstract());
    label->setFont(headerFont(v.fontFamily, 11 * m_scale, 700, false, 0.5 * m_scale));
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, scaledAlpha(m_secondary, 0.6));
    label->setPalette(lp);

    const auto shown = shownFields();
    auto isShown = [&](Field f) { return std::find(shown.begin(), shown.end(), f) != shown.end(); };
    m_subtitle->setVisible(isShown(Field::subtitle));
    m_author->setVisible(isShown(Field::authorLine));
    m_abstract->setVisible(isShown(Field::abstractText));
    m_abstractBox->setVisible(isShown(Field::abstractText));
    // An empty subtitle or author line shows its placeholder only while the pointer is over the
    // header or the field has focus.
    auto placeholder = [this](HeaderTextField *f, const QString &text) {
        // Hover and focus are read when the build runs, which is one reason a hover change goes
        // through applyBuild.
        const bool visible = !f->text().isEmpty() || f->hasFocus() || m_headerHovered;
        f->setPlaceholderText(visible ? text : QString());
    };
    placeholder(m_subtitle, S::current().header_enter_subtitle_text());
    placeholder(m_author, S::current().header_enter_author_information());
    m_abstract->setPlaceholderText(S::current().header_enter_abstract_content());
    refreshMeta();
    // The new items have no geometry yet, so a header that was already laid out is laid out again
    // at the same width. After didUpdateWidget or setTypography the width is -1 and this is
    // skipped.
    if (m_laidOutWidth > 0)
        layoutAt(m_laidOutWidth);
    update();
}

void NoteHeaderComponentState::applyTitleInk() {
    // A generated date title is dimmed until the user works in it; focus brings back the full ink,
    // so this must run again on each focus change of the title.
    const bool dim = looksLikeDefaultDateTitle(m_title->text()) && !m_title->hasFocus();
    const QColor text = dim ? readableOnPaper(withAlpha(m_ink, 0.45), m_paper) : m_ink;
    setFieldColours(m_title, text, textInk(m_secondary), m_ink);
}

// ---------------------------------------------------------------- layout

NoteHeaderComponentState::Scaffold NoteHeaderComponentState::scaffoldGeometry(double topMargin, double contentHeight,
                                                                              const HeaderRuleTypography &t) {
    // Rounds up to whole rule units. The small tolerance keeps an exact multiple where it is:
    // without it, 48 / 24 coming out a hair above 2 would take a third line.
    auto snap = [](double h, double unit) { return std::ceil(h / unit - 1e-9) * unit; };
    Scaffold s;
    const double unit = t.unit;
    // The strict form keeps the top margin as given and adds one unit below. With a unit of 24, a
    // margin of 30 and content of 100 the height is 154, and on ruled paper it rounds up to 168.
    if (unit > 0 && t.strictRhythm) {
        s.topInset = topMargin;
        s.bottomInset = unit;
        s.height = topMargin + contentHeight + unit;
        if (t.ruledPaper)
            s.height = snap(s.height, unit);
    } else if (unit > 0) {
        // The content starts on a whole unit, at least one down. With a unit of 24, a margin of 30
        // gives an inset of 48, and content of 100 makes 148, which rounds up to 168.
        s.topInset = unit * std::max(1.0, std::ceil(topMargin / unit - 1e-9));
        s.height = snap(s.topInset + contentHeight, unit);
    } else {
        // Without rule typography the height is just the margin plus the content.
        s.topInset = topMargin;
        s.height = topMargin + contentHeight;
    }
    return s;
}

// Only stores the measures and marks the layout as out of date; the height stays as it was until
// layoutAt runs.
void NoteHeaderComponentState::setTypography(const HeaderRuleTypography &typography) {
    m_typography = typography;
    m_laidOutWidth = -1;
}

// Works in two passes. The first measures the items and stacks them from zero; the content height
// then fixes the top inset, and the second pass shifts the items by it and places the widgets.
double NoteHeaderComponentState::layoutAt(double width) {
    // `width` and the result are document units; the fields are laid out in pixels of the view,
    // the document's units times the display scale.
    width = std::max(1.0, width);
    const double k = m_scale;
    const double px = width * k;
    const double inset = kAbstractInset * k;
    double y = 0;
    for (Item &item : m_items) {
        item.x = 0;
        item.y = y;
        item.w = px;
        switch (item.kind) {
        case Item::Kind::gap:
            item.h = item.size * k;
            break;
        case Item::Kind::divider:
            item.h = item.size * k;
            if (item.width)
                item.w = std::min(px, *item.width * k);
            break;
        // The row's controls keep their size; the room it takes is in document units, so
        // the header's height follows the display scale like the fields do.
        case Item::Kind::metaRow:
            // The height is measured at the unscaled width and then scaled, so the reserved room
            // in document units does not change with the zoom.
            item.h = m_metaRow->heightAt(int(std::lround(width))) * k;
            break;
        case Item::Kind::actions:
            item.h = m_titleActions->sizeHint().height() * k;
            break;
        case Item::Kind::cover:
            item.h = m_cover->areaHeight() * k;
            break;
        case Item::Kind::field: {
            HeaderTextField *f = field(item.field);
            if (item.field == Field::abstractText) {
                const double labelH = m_abstractBox->sizeHint().height();
                // Padding, label, a gap of 8, text, padding. At a scale of 1 with a label of 14
                // and text of 40 this is 16 + 14 + 8 + 40 + 16 = 94. The second pass must place
                // the parts with the same sums.
                item.h = inset + labelH + 8 * k + f->heightAtWidth(px - 2 * inset) + inset;
            } else if (item.field == Field::title) {
                item.h = f->heightAtWidth(px);
            } else {
                // A short line still gets a comfortable height to click: 20 pixels of text at a
                // scale of 1 takes 36, and focusFieldAt accepts points in the extra band.
                item.h = std::max(kInlineHitHeight * k, f->heightAtWidth(px));
            }
            break;
        }
        }
        y += item.h;
    }
    // The scaffold works in document units, so the pixel height is divided by the scale first: 150
    // pixels at 1.5 is 100 units. Its inset is scaled back to pixels below.
    m_scaffold = scaffoldGeometry(m_viewModel->values.topMargin, y / k, m_typography);
    for (Item &item : m_items) {
        item.y += m_scaffold.topInset * k;
        if (item.kind == Item::Kind::metaRow) {
            const int w = int(std::lround(px));
            // The row is measured again at its real pixel width and centred in the reserved room.
            // At a scale of 2, a row 30 high at both widths has 60 reserved and sits 15 pixels
            // down.
            const int rowH = m_metaRow->heightAt(w);
            m_metaRow->setGeometry(QRectF(0, item.y + (item.h - rowH) / 2, w, rowH).toAlignedRect());
            m_metaRow->layoutAt(w);
            continue;
        }
        if (item.kind == Item::Kind::cover) {
            m_cover->setGeometry(QRectF(0, item.y, px, item.h).toAlignedRect());
            continue;
        }
        if (item.kind == Item::Kind::actions) {
            const QSize s = m_titleActions->sizeHint();
            m_titleActions->setGeometry(QRectF(px - s.width(), item.y, s.width(), item.h).toAlignedRect());
            continue;
        }
        if (item.kind != Item::Kind::field)
            continue;
        HeaderTextField *f = field(item.field);
        if (item.field == Field::abstractText) {
            const double labelH = m_abstractBox->sizeHint().height();
            const double inner = px - 2 * inset;
            m_abstractBox->setGeometry(QRectF(inset, item.y + inset, inner, labelH).toRect());
            f->setGeometry(QRectF(inset, item.y + inset + labelH + 8 * k, inner, f->heightAtWidth(inner)).toAlignedRect());
        } else {
            const double fh = f->heightAtWidth(px);
            // Centres the text in its item; 20 pixels of text in an item of 36 starts 8 pixels
            // down. A title fills its item, so for it the offset is zero.
            f->setGeometry(QRectF(0, item.y + (item.h - fh) / 2, px, fh).toAlignedRect());
        }
    }
    // A positive width marks the header as laid out. The contentsChanged handler, expandTags and
    // applyBuild all test for that before laying out again.
    m_laidOutWidth = width;
    if (m_typography.headerHeight)
        m_typography.headerHeight->setValue(m_scaffold.height);
    update();
    return m_scaffold.height;
}

void NoteHeaderComponentState::setDisplayScale(double scale) {
    // Written as a negation so that NaN is refused along with zero and negative scales; layoutAt
    // divides by this value.
    if (!(scale > 0) || scale == m_scale)
        return;
    m_scale = scale;
    const double width = m_laidOutWidth;
    // Cleared so that applyBuild does not do a layout of its own; the call below then does it
    // once, with the new fonts in place.
    m_laidOutWidth = -1;
    applyBuild();
    if (width > 0)
        layoutAt(width);
}

// Paints only what is not a widget: the dividers and the frame behind the abstract. The positions
// come from the last layoutAt.
void NoteHeaderComponentState::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Item &item : m_items) {
        if (item.kind == Item::Kind::divider) {
            const QRectF r(item.x, item.y, item.w, item.h);
            if (item.width) {
                QPainterPath path;
                path.addRoundedRect(r, 2, 2);
                painter.fillPath(path, withAlpha(m_ink, item.opacity));
            } else {
                painter.fillRect(r, withAlpha(m_ink, item.opacity));
            }
        } else if (item.kind == Item::Kind::field && item.field == Field::abstractText) {
            // Moving the edges in by half a pixel centres the 1-pixel outline on whole pixels and
            // keeps it inside the widget.
            const QRectF r = QRectF(item.x, item.y, item.w, item.h).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath path;
            path.addRoundedRect(r, 4, 4);
            painter.fillPath(path, withAlpha(m_secondary, 0.03));
            painter.setPen(QPen(withAlpha(m_secondary, 0.1), 1));
            painter.drawPath(path);
        }
    }
}

// Only a change of the flag rebuilds: a rebuild shows buttons under the pointer, and the
// enter events that brings must not start another one.
void NoteHeaderComponentState::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (m_headerHovered)
        return;
    m_headerHovered = true;
    // A full rebuild is needed rather than refreshMeta alone, because the placeholders and the
    // cover also depend on the hover flag.
    applyBuild();
}

void NoteHeaderComponentState::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (!m_headerHovered)
        return;
    m_headerHovered = false;
    applyBuild();
}

void NoteHeaderComponentState::wheelEvent(QWheelEvent *event) {
    if (!wheelTarget) {
        QWidget::wheelEvent(event);
        return;
    }
    // The event is rebuilt with its position in the target's coordinates, while the global
    // position, deltas and scroll phase stay as they were, so smooth scrolling carries on over the
    // header.
    QWheelEvent forwarded(wheelTarget->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                          event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                          event->source(), event->pointingDevice());
    QApplication::sendEvent(wheelTarget, &forwarded);
    // Accepting the original stops Qt from also passing it to the parent, which could scroll the
    // document twice.
    event->accept();
}

// ---------------------------------------------------------------- chain, keys, commits

void NoteHeaderComponentState::afterFrame(std::function<void()> work) {
    // A zero timer runs the work once control is back in the event loop, after the current key or
    // mouse event. With this as its context, the work is dropped if the state is destroyed before
    // then.
    QTimer::singleShot(0, this, [this, work = std::move(work)] {
        if (!m_disposing)
            work();
    });
}

std::vector<NoteHeaderComponentState::Field> NoteHeaderComponentState::fieldChain() const {
    // Only the fields the style's layout shows take part: a flag whose field has no slot in the
    // layout (the creative style names all three) is left out.
    return shownFields();
}

// Moves between fields when an arrow key would leave the text, and returns true only if it used
// the key. With false, the caret can still move within the field in the normal way.
bool NoteHeaderComponentState::handleFieldArrowKey(HeaderTextField *f, QKeyEvent *event) {
    if (!f || event->type() != QEvent::KeyPress)
        return false;
    const bool down = event->key() == Qt::Key_Down;
    const bool up = event->key() == Qt::Key_Up;
    if (!down && !up)
        return false;
    // Arrows with these modifiers select or jump within the text. The keypad modifier is not in
    // the list, because Qt sets it on plain arrow keys on macOS.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const auto chain = fieldChain();
    int index = -1;
    for (int i = 0; i < int(chain.size()); ++i)
        if (field(chain[size_t(i)]) == f)
            index = i;
    if (index < 0)
        return false;
    // During composition the arrows belong to the input method, and with a selection they first
    // collapse it.
    if (f->composing() || f->textCursor().hasSelection())
        return false;
    if (!f->isVisible())
        return false;
    const bool first = f->caretOnFirstLine();
    const bool last = f->caretOnLastLine();
    // Read before the focus moves, so that the caret can land at the same horizontal place in the
    // next field.
    const double x = f->caretGlobalX();
    // Down on the last line goes to the next field, or from the last field into the editor,
    // keeping the horizontal place if the callback for that exists. The key counts as used even if
    // neither editor callback is set.
    if (down && last) {
        if (index + 1 < int(chain.size())) {
            focusFieldAtX(field(chain[size_t(index + 1)]), false, x);
        } else if (m_callbacks.onRequestEditorFocusAtX) {
            m_callbacks.onRequestEditorFocusAtX(x);
        } else if (m_callbacks.onRequestEditorFocus) {
            m_callbacks.onRequestEditorFocus();
        }
        return true;
    }
    // Up on the first line enters the previous field from below. In the title there is nothing
    // above, so the key is left unused.
    if (up && first && index > 0) {
        focusFieldAtX(field(chain[size_t(index - 1)]), true, x);
        return true;
    }
    return false;
}

bool NoteHeaderComponentState::handleTitleKeyEvent(QKeyEvent *event) {
    // Enter that confirms an input method composition must not split the title.
    if (event->type() == QEvent::KeyPress && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !m_title->composing()) {
        submitTitleWithSplit();
        return true;
    }
    return handleFieldArrowKey(m_title, event);
}

bool NoteHeaderComponentState::handleSubtitleKeyEvent(QKeyEvent *event) {
    if (event->type() == QEvent::KeyPress && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !m_subtitle->composing()) {
        commitSubtitle();
        afterFrame([this] {
            if (m_callbacks.onRequestEditorFocus)
                m_callbacks.onRequestEditorFocus();
        });
        return true;
    }
    return handleFieldArrowKey(m_subtitle, event);
}

// Moves focus to a field and puts the caret on its first or last line, near the given screen
// position if there is one.
void NoteHeaderComponentState::focusFieldAtX(HeaderTextField *f, bool onLastLine, std::optional<double> globalX) {
    if (m_callbacks.onFieldEditingStarted)
        m_callbacks.onFieldEditingStarted();
    // Between losing one field and gaining the next there may be a moment with none focused. This
    // flag stops syncSuppressState from reporting that as the end of editing, and the deferred
    // step clears it.
    m_fieldTransfer = true;
    f->setFocus(Qt::OtherFocusReason);
    update();
    QPointer<HeaderTextField> target(f);
    afterFrame([this, target, onLastLine, globalX] {
        m_fieldTransfer = false;
        if (!target)
            return;
        // The fallback for an empty or hidden field, or when no horizontal position is given: the
        // start, or the end when coming from below.
        int offset = onLastLine ? int(target->text().size()) : 0;
        if (!target->text().isEmpty() && target->isVisible() && globalX) {
            const double lh = target->lineHeight();
            // Aims at the middle of the wanted line. In a field 60 high with lines of 20, that is
            // 10 for the first line and 50 for the last.
            const double y = onLastLine ? target->height() - lh / 2 : lh / 2;
            const double x = target->mapFromGlobal(QPointF(*globalX, 0)).x();
            offset = target->offsetAt(QPointF(x, y));
        }
        target->setCaret(offset);
    });
}

bool NoteHeaderComponentState::focusLastFieldAtX(double globalX) {
    const auto chain = fieldChain();
    if (chain.empty())
        return false;
    focusFieldAtX(field(chain.back()), true, globalX);
    return true;
}

void NoteHeaderComponentState::focusTitleAtEnd() {
    if (m_callbacks.onFieldEditingStarted)
        m_callbacks.onFieldEditingStarted();
    // Both the focus and the caret wait for the event loop, so the event that asked for them
    // cannot move the focus away afterwards.
    afterFrame([this] {
        m_title->setFocus(Qt::OtherFocusReason);
        m_title->setCaret(int(m_title->text().size()));
    });
}

// Focuses the visible field under a global point and remembers it as the active one; returns false
// if the point is over none of them.
bool NoteHeaderComponentState::focusFieldAt(QPoint global) {
    for (const Field which : {Field::title, Field::subtitle, Field::authorLine, Field::abstractText}) {
        HeaderTextField *f = field(which);
        if (!f->isVisible())
            continue;
        // The abstract is tested by its text box alone, so its label and padding do not count. The
        // other fields use their whole item, which may be taller than the text.
        QRectF area = f->geometry();
        for (const Item &item : m_items)
            if (item.kind == Item::Kind::field && item.field == which && which != Field::abstractText)
                area = QRectF(item.x, item.y, item.w, item.h);
        if (!area.contains(mapFromGlobal(QPointF(global))))
            continue;
        // Later clipboard actions use this field first, so a menu opened on it still works on it
        // if the menu takes the focus.
        m_activeField = which;
        if (m_callbacks.onFieldEditingStarted)
            m_callbacks.onFieldEditingStarted();
        if (!f->hasFocus())
            f->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// Splits the title when Enter is pressed: the text before the range stays, the text after it is
// handed on, and selected text between the two is dropped. For "Plan for May" with a range of 4 to
// 4, "Plan" is kept and "for May" is moved.
void NoteHeaderComponentState::submitTitleWithSplit() {
    if (!m_callbacks.onTitleEnterSplit) {
        commitTitle();
        afterFrame([this] {
            if (m_callbacks.onRequestEditorFocus)
                m_callbacks.onRequestEditorFocus();
        });
        return;
    }
    const QString text = m_title->text();
    const int n = int(text.size());
    // Without a range the split is at the end, so the whole title is kept and nothing is moved.
    int start = n;
    int end = n;
    if (const auto range = m_title->selectionRange()) {
        start = std::clamp(range->first, 0, n);
        end = std::clamp(range->second, 0, n);
    }
    QString kept = text.left(start);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    QString moved = text.mid(end).trimmed();
    // A split at the very start would leave an empty title, so the whole text is kept and nothing
    // is moved.
    if (kept.isEmpty()) {
        kept = text.trimmed();
        moved.clear();
    }
    const QString full = text.trimmed();
    // The field is shortened before the commit, so that commitTitle reports the kept part and not
    // the full text.
    if (kept != full)
        m_title->setTextKeepingNothing(kept);
    commitTitle();
    // The strings are captured by value because the field may have changed by the time this runs.
    // The title change has been reported by then.
    afterFrame([this, full, kept, moved] {
        if (m_callbacks.onTitleEnterSplit)
            m_callbacks.onTitleEnterSplit(full, kept, moved);
    });
}

// The comparison is with the view model, not with the last reported text. Until a new view model
// arrives, Enter followed by a loss of focus can report the same title twice, so the receiver must
// accept repeats.
void NoteHeaderComponentState::commitTitle() {
    const QString trimmed = m_title->text().trimmed();
    const QString &stored = m_viewModel->values.title;
    // A stored title with line breaks shows them as spaces; showing it is not an edit.
    const bool unedited = trimmed == stored || (stored.contains(QLatin1Char('\n')) || stored.contains(QLatin1Char('\r'))
                                                    ? trimmed == HeaderTextField::collapseLineBreaks(stored).trimmed()
                                                    : false);
    if (!unedited && m_callbacks.onTitleChanged)
        m_callbacks.onTitleChanged(trimmed);
}

// Shared by the three optional fields. An absent stored value and an empty one are treated alike,
// so leaving an empty field untouched reports nothing.
void NoteHeaderComponentState::commitOptional(HeaderTextField *f, const std::optional<QString> &stored,
                                              const std::function<void(const std::optional<QString> &)> &report) {
    const QString trimmed = f->text().trimmed();
    const QString was = stored.value_or(QString());
    if (trimmed == was || !report)
        return;
    // A single-line field shows stored line breaks as spaces; showing them is not an edit.
    if (f->singleLine() && trimmed == HeaderTextField::collapseLineBreaks(was).trimmed())
        return;
    // Text that is blank after trimming is reported as absent, which lets the user remove the
    // value by emptying the field.
    report(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void NoteHeaderComponentState::commitSubtitle() {
    commitOptional(m_subtitle, m_viewModel->values.subtitle, m_callbacks.onSubtitleChanged);
}

void NoteHeaderComponentState::commitAuthor() {
    commitOptional(m_author, m_viewModel->values.authorLine, m_callbacks.onAuthorLineChanged);
}

void NoteHeaderComponentState::commitAbstract() {
    commitOptional(m_abstract, m_viewModel->values.abstractText, m_callbacks.onAbstractTextChanged);
}

bool NoteHeaderComponentState::anyFieldFocused() const {
    return m_title->hasFocus() || m_subtitle->hasFocus() || m_author->hasFocus() || m_abstract->hasFocus();
}

bool NoteHeaderComponentState::metaHoverOnly() const {
    return HeaderPresetRegistry::getMeta(m_viewModel->values.headerStyle).metaDisplayMode == MetaDisplayMode::hoverFadeIn;
}

// Tells the editor whether a header field is being edited. It runs on each focus change, so the
// started callback can come several times in a row and must tolerate that.
void NoteHeaderComponentState::syncSuppressState() {
    // The row follows after this event: a focus change may come while the window is torn down.
    if (metaHoverOnly())
        QMetaObject::invokeMethod(this, [this] { refreshMeta(); }, Qt::QueuedConnection);
    if (anyFieldFocused()) {
        if (m_callbacks.onFieldEditingStarted)
            m_callbacks.onFieldEditingStarted();
    } else if (!m_fieldTransfer) {
        if (m_callbacks.onFieldEditingEnded)
            m_callbacks.onFieldEditingEnded();
    }
}

void NoteHeaderComponentState::onTitleFocusChanged() {
    if (m_disposing)
        return;
    // The editing state is reported before the commit, so the ended callback comes before the
    // title change when the focus leaves the header.
    syncSuppressState();
    if (!m_title->hasFocus())
        commitTitle();
    // The dimming of a default date title depends on focus, so the ink is chosen again here.
    applyTitleInk();
}

void NoteHeaderComponentState::onOtherFocusChanged(Field which) {
    if (m_disposing)
        return;
    syncSuppressState();
    HeaderTextField *f = field(which);
    if (f->hasFocus())
        return;
    if (which == Field::subtitle)
        commitSubtitle();
    else if (which == Field::authorLine)
        commitAuthor();
    else
        commitAbstract();
}

void NoteHeaderComponentState::onTitleTapped() {
    if (m_callbacks.onFieldEditingStarted)
        m_callbacks.onFieldEditingStarted();
    // The date is selected on the first tap only, so a second tap can place the caret inside it.
    // didUpdateWidget resets the flag when it puts in a new title.
    if (m_defaultDateSelected || !looksLikeDefaultDateTitle(m_title->text()))
        return;
    m_defaultDateSelected = true;
    // Selecting waits until the tap itself has been handled, since placing the caret would clear
    // the selection again.
    afterFrame([this] {
        if (m_title->hasFocus())
            m_title->selectAll();
    });
}

// ---------------------------------------------------------------- metadata row and actions

bool NoteHeaderComponentState::shouldShowMetadata() const {
    // In a hover-only style the pinned setting has no effect, but a focused field keeps the
    // metadata visible. In the other styles pinning or hovering shows it, and focus does not
    // count.
    if (metaHoverOnly())
        return m_headerHovered || m_actionsHovered || anyFieldFocused();
    return m_headerMetaPinned || m_headerHovered || m_actionsHovered;
}

void NoteHeaderComponentState::setActionsHovered(bool hovered) {
    if (m_actionsHovered == hovered || m_disposing)
        return;
    m_actionsHovered = hovered;
    refreshMeta();
}

// Works in one direction only: nothing here folds the tags again.
void NoteHeaderComponentState::expandTags() {
    if (m_tagsExpanded)
        return;
    m_tagsExpanded = true;
    refreshMeta();
    // More tags may need more lines, so the row is rebuilt first and its height is then measured
    // by a new layout. Before the first layout there is nothing to redo.
    if (m_laidOutWidth > 0) {
        if (onHeightMayChange)
            onHeightMayChange();
        else
            layoutAt(m_laidOutWidth);
    }
}

bool NoteHeaderComponentState::narrowWindow() const {
    const QWidget *top = window();
    const double w = top ? top->width() : width();
    // The width of the whole window decides, not that of the header: 499 counts as narrow, 500
    // does not.
    return std::isfinite(w) && w < 500;
}

QColor NoteHeaderComponentState::tagDotColor(const QString &tag) const {
    // Dark refers to the paper, so that the dot colour can be chosen to stand out against it.
    const bool dark = !isLightColor(m_paper);
    if (m_builder && m_builder->tagDotColorOf)
        return m_builder->tagDotColorOf(tag, dark);
    return zd::tagDotColor(tag, TagStyle{}, dark);
}

QString NoteHeaderComponentState::kindDisplayName(NoteKind kind) { return headerKindDisplayName(kind); }

HeaderActionsArea *NoteHeaderComponentState::actionsArea() const {
    if (m_viewModel->values.headerStyle == HeaderStyle::academic)
        return m_titleActions;
    return m_metaRow->actionsArea();
}

// Hands the cover its callbacks, clock and look before its id, so that whatever the id sets off
// already has them.
void NoteHeaderComponentState::applyCover(bool shown, bool fullWidth) {
    if (!shown) {
        m_cover->hide();
        return;
    }
    const NoteHeaderViewModel::Values &v = m_viewModel->values;
    CoverCallbacks c;
    c.resolveResourceBytes = m_callbacks.resolveResourceBytes;
    c.onCoverImagePick = m_callbacks.onCoverImagePick;
    c.onCoverImageRemove = m_callbacks.onCoverImageRemove;
    c.onCoverImageImport = m_callbacks.onCoverImageImport;
    // The cover's recovery callback is filled from onRecoverMissingCover; the header callback
    // named onRecoverMissingResource has another signature and is not the one used here.
    c.onRecoverMissingResource = m_callbacks.onRecoverMissingCover;
    m_cover->setCallbacks(std::move(c));
    m_cover->setClock(m_callbacks.clock);
    m_cover->setLook(m_ink, m_secondary, fullWidth, v.fontFamily.value_or(QString()));
    m_cover->setCoverId(v.coverImageId);
    m_cover->setHeaderHovered(m_headerHovered);
    m_cover->setMetadataShown(shouldShowMetadata());
    m_cover->show();
}

// Rebuilds the row and the buttons without changing geometry, so a caller that expects another
// height must ask for a layout as well.
void NoteHeaderComponentState::refreshMeta() {
    if (m_disposing || !m_metaRow)
        return;
    m_metaRow->rebuild();
    const bool academic = m_viewModel->values.headerStyle == HeaderStyle::academic;
    if (academic) {
        m_titleActions->rebuild(m_secondary);
        // Only the visibility changes here. The item keeps its height in the layout, so the text
        // below does not jump when the buttons appear.
        m_titleActions->setVisible(shouldShowMetadata());
    } else {
        m_titleActions->hide();
    }
    bool placed = false;
    for (const Item &item : m_items) {
        if (item.kind == Item::Kind::metaRow)
            placed = true;
    }
    // The row is shown only if the current layout has an item for it; each style in applyBuild
    // adds one.
    m_metaRow->setVisible(placed);
}

void NoteHeaderComponentState::showKindPopup(QWidget *anchor) {
    const NoteKind current = m_viewModel->values.kind;
    std::vector<FrostedMenuEntry> entries;
    // This order is the order of the menu. The number of the kind travels as the entry's value and
    // is turned back into a kind when chosen.
    const NoteKind kinds[] = {NoteKind::Note,    NoteKind::Task,      NoteKind::Project,
                              NoteKind::Meeting, NoteKind::Reference, NoteKind::Journal};
    for (const NoteKind kind : kinds) {
        FrostedMenuEntry e = FrostedMenuEntry::item(headerKindDisplayName(kind), int(kind));
        e.icon = headerKindGlyph(kind);
        e.selected = kind == current;
        entries.push_back(std::move(e));
    }
    FrostedMenuOptions options;
    options.width = 200;
    // The choice may arrive after the header is gone, so the handler holds a guarded pointer and
    // not this.
    QPointer<NoteHeaderComponentState> self(this);
    // The kind menu takes the paper's own contrast ink, whatever text colour the note has.
    openFrostedMenu(anchor ? anchor : this, std::move(entries), getHighContrastInkColor(m_paper), m_paper, options,
                    [self, current](std::optional<QVariant> chosen) {
                        if (!self || !chosen)
                            return;
                        const NoteKind kind = NoteKind(chosen->toInt());
                        // The kind is compared with the one at opening; choosing the entry already
                        // selected reports nothing.
                        if (kind != current && self->m_callbacks.onNoteKindChanged)
                            self->m_callbacks.onNoteKindChanged(kind);
                    });
}

void NoteHeaderComponentState::showNarrowActionsSheet(QWidget *context) {
    // What the sheet offers is what holds when it opens.
    const NoteHeaderViewModel::Values v = m_viewModel->values;
    // Copies, because the builder below captures them by value and may run, like its actions, when
    // this header has been rebuilt or destroyed.
    const NoteHeaderCallbacks c = m_callbacks;
    const QColor ink = getHighContrastInkColor(m_paper);
    QString created;
    if (v.createdMs) {
        const QString date = dateText(QDateTime::fromMSecsSinceEpoch(*v.createdMs));
        // The label mentions an action only if a date can be picked; otherwise it is worded as
        // read-only.
        created = c.onPickDate ? S::current().createdAtWithAction(date) : S::current().createdAtReadOnly(date);
    }
    FrostedBottomSheetOptions options;
    options.showHandle = false;
    auto builder = [v, c, ink, created](QWidget *parent) -> QWidget * {
        auto *column = new QWidget(parent);
        column->setObjectName(QStringLiteral("headerActionsSheet"));
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(0);
        // Capturing by reference is fine because rows are added only while the builder runs; what
        // the press needs later is copied into its own closure.
        auto row = [&](const char *key, char32_t glyph, bool filled, const QString &title, std::function<void()> action) {
            HeaderGlyphButton::Look look;
            look.glyph = glyph;
            look.filled = filled;
            look.glyphSize = 22;
            look.text = title;
            look.textSize = 14;
            look.ink = ink;
            look.padX = 16;
            look.padY = 8;
            std::function<void()> press;
            // A row without an action gets an empty press handler and serves as plain information.
            if (action) {
                press = [column, action] {
                    // The sheet closes first, then the action runs.
                    DialogRoute::pop(column);
                    // The timer belongs to the application and not to the sheet, so the action
                    // still runs when the sheet has been deleted.
                    QTimer::singleShot(0, qApp, action);
                };
            }
            auto *b = new HeaderGlyphButton(look, QString(), std::move(press), column);
            b->setObjectName(QString::fromLatin1(key));
            b->setMinimumHeight(40);
            layout->addWidget(b);
        };
        const auto &t = S::current();
        // Rows appear only where there is a callback, except the creation date, which is also
        // useful without one. The backlink count is capped at INT_MAX before the cast to int,
        // which would otherwise not hold a larger value.
        if (v.backlinkCount > 0 && c.onBacklinkBadgeTap)
            row("header_sheet_backlinks", 0xE157, false, t.header_backlinks(int(std::min<qint64>(v.backlinkCount, INT_MAX))),
                c.onBacklinkBadgeTap);
        if (c.onToggleLock)
            row("header_sheet_lock", 0xE897, v.hasNp, v.hasNp ? t.header_unlock_note() : t.header_lock_note(), c.onToggleLock);
        if (c.onSetReminder)
            row("header_sheet_reminder", v.hasReminder ? 0xE858 : 0xE855, false,
                v.hasReminder ? t.header_edit_reminder() : t.header_remind_me(), c.onSetReminder);
        if (v.createdMs)
            row("header_sheet_date", 0xE935, false, created, c.onPickDate);
        if (c.onTogglePin)
            row("header_sheet_pin", 0xF10D, v.pinned, v.pinned ? t.header_unpin_note() : t.header_pin_note(), c.onTogglePin);
        if (c.onToggleHidden)
            row("header_sheet_hidden", v.hidden ? 0xE8F5 : 0xE8F4, false, v.hidden ? t.header_hidden() : t.header_visible(),
                c.onToggleHidden);
        return column;
    };
    openFrostedBottomSheet(context ? context : this, std::move(builder), ink, m_paper, options);
}

// ---------------------------------------------------------------- clipboard

HeaderTextField *NoteHeaderComponentState::focusedField() const {
    for (HeaderTextField *f : {m_title, m_subtitle, m_author, m_abstract})
        if (f->hasFocus())
            return f;
    return nullptr;
}

namespace {
// The field remembered by focusFieldAt goes before the one with focus; null if there is neither.
HeaderTextField *activeOrFocused(const NoteHeaderComponentState &s, std::optional<NoteHeaderComponentState::Field> active) {
    return active ? s.field(*active) : s.focusedField();
}
} // namespace

bool NoteHeaderComponentState::hasSelection() const {
    HeaderTextField *f = activeOrFocused(*this, m_activeField);
    return f && f->textCursor().hasSelection();
}

bool NoteHeaderComponentState::selectAll() {
    HeaderTextField *f = activeOrFocused(*this, m_activeField);
    if (!f)
        return false;
    f->selectAll();
    return true;
}

// Returns false when there is nothing to copy, so the caller can tell that the clipboard was left
// unchanged.
bool NoteHeaderComponentState::copy() {
    HeaderTextField *f = activeOrFocused(*this, m_activeField);
    if (!f || !f->textCursor().hasSelection())
        return false;
    f->copy();
    return true;
}

void NoteHeaderComponentState::commitField(Field which) {
    switch (which) {
    case Field::title:
        commitTitle();
        break;
    case Field::subtitle:
        commitSubtitle();
        break;
    case Field::authorLine:
        commitAuthor();
        break;
    case Field::abstractText:
        commitAbstract();
        break;
    }
}

namespace {
// Finds which field a widget is, so that cut and paste can run the matching commit.
std::optional<NoteHeaderComponentState::Field> fieldOf(const NoteHeaderComponentState &s, HeaderTextField *f) {
    using F = NoteHeaderComponentState::Field;
    for (const F which : {F::title, F::subtitle, F::authorLine, F::abstractText})
        if (s.field(which) == f)
            return which;
    return std::nullopt;
}
} // namespace

// Cut and paste report the change at once (the field's commit runs).
bool NoteHeaderComponentState::cut() {
    HeaderTextField *f = activeOrFocused(*this, m_activeField);
    if (!f || !f->textCursor().hasSelection())
        return false;
    f->cut();
    // The focus goes back to the field so that typing can continue there, since a menu may have
    // taken it.
    f->setFocus(Qt::OtherFocusReason);
    if (const auto which = fieldOf(*this, f))
        commitField(*which);
    return true;
}

bool NoteHeaderComponentState::paste() {
    HeaderTextField *f = activeOrFocused(*this, m_activeField);
    if (!f)
        return false;
    const QString text = QApplication::clipboard()->text();
    // Returning here keeps an empty clipboard, or one without text, from deleting the selection.
    if (text.isEmpty())
        return false;
    // The inserted text replaces a selection and takes on the field's own format. Line breaks are
    // collapsed for the single-line fields, which must not hold any.
    f->textCursor().insertText(f->singleLine() ? HeaderTextField::collapseLineBreaks(text) : text);
    f->setFocus(Qt::OtherFocusReason);
    if (const auto which = fieldOf(*this, f))
        commitField(*which);
    return true;
}

bool NoteHeaderComponentState::showHeaderFieldContextMenuAt(QPoint global) {
    // This has to come first: it sets the active field, which hasSelection and the chosen actions
    // then work on. A point outside the fields opens no menu.
    if (!focusFieldAt(global))
        return false;
    enum Choice { cutChoice, copyChoice, pasteChoice, selectAllChoice, styleChoice };
    // Cut and copy need a selection and paste needs clipboard text. Entries that cannot act are
    // shown disabled, so the menu keeps its shape.
    const bool selection = hasSelection();
    const bool clipboardText = !QApplication::clipboard()->text().isEmpty();
    auto entry = [](QString label, int value, bool enabled) {
        FrostedMenuEntry e = FrostedMenuEntry::item(std::move(label), value);
        e.enabled = enabled;
        return e;
    };
    std::vector<FrostedMenuEntry> entries = {
        entry(S::current().header_cut(), cutChoice, selection),
        entry(S::current().header_copy(), copyChoice, selection),
        entry(S::current().header_paste(), pasteChoice, clipboardText),
        entry(S::current().header_select_all(), selectAllChoice, true),
    };
    // The action is copied, so the menu can still call it if the header changes its builder while
    // the menu is open. Without an action the separator and the style entry are left out.
    std::function<void()> settings = m_builder ? m_builder->headerSettingsAction : nullptr;
    if (settings) {
        entries.push_back(FrostedMenuEntry::separator());
        entries.push_back(entry(S::current().header_header_style() +
                                    QStringLiteral("\u2026"),
                                styleChoice, true));
    }
    FrostedMenuOptions options;
    options.globalPosition = global;
    QPointer<NoteHeaderComponentState> self(this);
    openFrostedMenu(this, std::move(entries), m_ink, m_paper, options, [self, settings](std::optional<QVariant> chosen) {
        // Dismissed, or the header went away meanwhile: nothing happens.
        if (!chosen || !self)
            return;
        switch (chosen->toInt()) {
        case cutChoice:
            self->cut();
            break;
        case copyChoice:
            self->copy();
            break;
        case pasteChoice:
            self->paste();
            break;
        case selectAllChoice:
            self->selectAll();
            break;
        case styleChoice:
            if (settings)
                settings();
            break;
        default:
            break;
        }
    });
    return true;
}

} // namespace zd
