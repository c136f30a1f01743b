/*
 * Builds the dialog in which the user makes a link to a note, a web page or a local file, and
 * hands the result to a callback. Typing, suggestions, the file picker and the block list all
 * write to shared members such as m_target, m_webMode and m_selectedBlock, and the refresh methods
 * redraw the widgets from those members. The target field and m_target can differ on purpose, so
 * submit reads m_target. Code that changes the state has to call the matching refresh method
 * afterwards. showUniversalLinkDialog wraps the form in a frosted panel, sizes it to the window
 * and turns its two signals into the dialog's return value.
 */
#include "views/links/universal_link_dialog.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QAction>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <exception>

namespace zd {

namespace {

// Code points of the Material Icons font; linkGlyphIcon draws them with that font, and in another
// font they would show other signs or none.
constexpr char32_t kLinkFileGlyph = 0xE2C8;
constexpr char32_t kLinkWebGlyph = 0xE80B;
constexpr char32_t kLinkWikiGlyph = 0xEF7A;
constexpr char32_t kLinkAttachGlyph = 0xE2C7;
constexpr char32_t kLinkDropGlyph = 0xE5C5;
constexpr char32_t kLinkSuggestionGlyph = 0xE873;
constexpr char32_t kLinkRefreshGlyph = 0xE5D5;
constexpr char32_t kLinkHeadingGlyph = 0xE264;
constexpr char32_t kLinkCodeGlyph = 0xE86F;
constexpr char32_t kLinkListGlyph = 0xE896;
constexpr char32_t kLinkTextGlyph = 0xE262;
constexpr char32_t kLinkCheckGlyph = 0xE86C;
// Serves as both the maximum and the minimum width, which fixes the form at 400 until
// showUniversalLinkDialog lowers the minimum for a narrow window.
constexpr int kLinkDialogMaxWidth = 400;

QColor linkInk(const QColor &ink, double opacity) { return colorWithOpacity(ink, opacity); }

QFont linkFont(int pixelSize, int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Draws one glyph into a pixmap with twice the pixels per side, so that it stays sharp on dense
// screens. Without the icon font the pixmap stays transparent but keeps its size, so the layout
// does not shift.
QIcon linkGlyphIcon(char32_t glyph, int pixelSize, const QColor &colour) {
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    // From here on the painter counts in logical pixels: a 20-pixel glyph has a 40 x 40 pixmap but
    // is drawn into a 20 x 20 rectangle.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it has to be cleared before the glyph goes on top.
    pixmap.fill(Qt::transparent);
    if (MaterialIcons::available()) {
        QPainter painter(&pixmap);
        painter.setPen(colour);
        painter.setFont(MaterialIcons::font(pixelSize));
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, MaterialIcons::text(glyph));
    }
    return QIcon(pixmap);
}

QLabel *linkGlyphLabel(char32_t glyph, int pixelSize, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setFixedSize(pixelSize + 4, pixelSize + 4);
    label->setPixmap(linkGlyphIcon(glyph, pixelSize, colour).pixmap(pixelSize, pixelSize));
    return label;
}

// The shared look of the dialog's fields: a label above, the text with an underline that the
// accent colour thickens while focused.
QString linkFieldCss(const QColor &ink, const QColor &textColour, int pixelSize) {
    // textColour applies to the text alone, while both underlines come from ink, faint at rest and
    // full when focused. That lets refreshMode colour a web address without changing the line
    // below it.
    return QStringLiteral("QLineEdit{background:transparent;color:%1;font-size:%2px;padding:10px 0px;"
                          "border:none;border-bottom:1px solid %3;border-top-left-radius:4px;"
                          "border-top-right-radius:4px;}"
                          "QLineEdit:focus{border-bottom:1.5px solid %4;}")
        .arg(cssColor(textColour))
        .arg(pixelSize)
        .arg(cssColor(linkInk(ink, 0.2)), cssColor(ink));
}

QLabel *linkFieldLabel(const QString &text, const QColor &ink, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(linkFont(14));
    label->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.7))));
    return label;
}

// Shortens by characters: a preview of 30 stays whole, and one of 31 becomes its first 30 followed
// by three dots.
QString cutPreview(const QString &preview) { return preview.size() > 30 ? preview.left(30) + QStringLiteral("...") : preview; }

// Kinds are matched by prefix for headings, so "heading1" and "heading2" share one glyph, and
// exactly for "code" and "list". Everything else, an empty kind included, gets the text glyph.
char32_t blockKindGlyph(const QString &kind) {
    if (kind.startsWith(QLatin1String("heading"))) {
        return kLinkHeadingGlyph;
    }
    if (kind == u"code") {
        return kLinkCodeGlyph;
    }
    if (kind == u"list") {
        return kLinkListGlyph;
    }
    return kLinkTextGlyph;
}

} // namespace

namespace UniversalLinkTexts {
// These are functions rather than constants so that each call reads the language current at that
// moment. Labels set once in the constructor keep the language the dialog was built in.
QString insertWikiLink() { return S::current().links_insert_wikilink(); }
QString displayText() {
    return S::current().links_display_text_optional();
}
QString linkUrl() {
    return S::current().links_link_url_url_file();
}
QString noteTitleSearch() {
    return S::current().links_note_title_search();
}
QString targetHint() {
    return S::current().links_paste_url_select_file_or();
}
QString selectLocalFile() {
    return S::current().links_select_local_file();
}
QString willInsertWeb() {
    return S::current().links_will_insert_external_web_link();
}
QString willInsertFile() {
    return S::current().links_will_insert_local_file_link();
}
QString willInsertWiki() {
    return S::current().links_will_insert_note_reference_wikilink();
}
QString selectHeadingBlock() {
    return S::current().links_select_heading_block_optional();
}
QString loadBlocks() {
    return S::current().links_load_headings_blocks();
}
QString refresh() { return S::current().links_refresh(); }
QString loadBlocksNote() {
    return S::current().links_click_load_headings_blocks_to();
}
QString headingNote() {
    return S::current().links_click_a_heading_to_quickly();
}
QString selected() { return S::current().links_selected(); }
QString willInsertBlockReference() { return S::current().links_will_insert_block_reference(); }
QString selectBlock() { return S::current().links_select_block_optional(); }
QString blockNote() { return S::current().links_click_an_item_to_select(); }
QString showAsBlock() { return S::current().links_show_as_standalone_block(); }
QString mode() { return S::current().links_ref_mode(); }
QString modeReference() { return S::current().links_ref_mode_reference(); }
QString modeEmbed() { return S::current().links_ref_mode_embed(); }
QString preview() { return S::current().links_ref_preview(); }
QString previewTitle() { return S::current().links_ref_preview_title_only(); }
QString previewSnippet() { return S::current().links_ref_preview_title_snippet(); }
QString previewFull() { return S::current().links_ref_preview_full_content(); }
QString cancel() {
    // French locales such as "fr" or "fr_CA" get a fixed word here; the others use the localized
    // text. hasCurrent has to be tested first, because localeName is read from the current
    // localization.
    if (S::hasCurrent() && S::current().localeName.startsWith(QLatin1String("fr"))) {
        return QStringLiteral("Annuler");
    }
    return S::current().links_cancel();
}
QString insert() { return S::current().links_insert(); }
} // namespace UniversalLinkTexts

// ---------------------------------------------------------------------------------------

UniversalLinkDialogState::UniversalLinkDialogState(UniversalLinkDialog config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    // The parameter has been moved into m_config by now, so the body must read m_config and never
    // config.
    const QColor ink = m_config.inkColor;
    m_target = m_config.target;
    // Settles only the opening look, by plain prefixes of the given target. After the first change
    // of the field, onTargetEdited decides with isUniversalWebTarget instead.
    m_webMode = m_target.startsWith(QLatin1String("http")) || m_target.startsWith(QLatin1String("www.")) ||
                m_target.startsWith(QLatin1String("file:"));
    setObjectName(QStringLiteral("universalLinkDialog"));
    setMaximumWidth(kLinkDialogMaxWidth);
    setMinimumWidth(kLinkDialogMaxWidth);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 14);
    outer->setSpacing(12);

    m_title = new QLabel(m_config.dialogTitle.value_or(UniversalLinkTexts::insertWikiLink()), this);
    m_title->setFont(linkFont(18, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(ink)));
    m_title->setCursor(Qt::SizeAllCursor);
    outer->addWidget(m_title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Nothing can be scrolled sideways, so every row of the body has to cope with the dialog's
    // width; long texts must wrap, elide or be cut.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("linkDialogBody"));
    body->setAutoFillBackground(false);
    // The selector names this one widget, because a bare background rule would be inherited by the
    // fields and lists inside it.
    body->setStyleSheet(QStringLiteral("QWidget#linkDialogBody{background:transparent;}"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Target field with its suggestions.
    m_targetLabel = linkFieldLabel(QString(), ink, body);
    column->addWidget(m_targetLabel);
    auto *targetRow = new QHBoxLayout;
    targetRow->setSpacing(2);
    m_targetField = new QLineEdit(m_config.target, body);
    m_targetField->setObjectName(QStringLiteral("linkTarget"));
    m_targetField->setPlaceholderText(UniversalLinkTexts::targetHint());
    m_leadingAction = m_targetField->addAction(QIcon(), QLineEdit::LeadingPosition);
    targetRow->addWidget(m_targetField, 1);
    m_fileButton = new QToolButton(body);
    m_fileButton->setObjectName(QStringLiteral("linkPickFile"));
    m_fileButton->setAutoRaise(true);
    m_fileButton->setIcon(linkGlyphIcon(kLinkAttachGlyph, 20, linkInk(ink, 0.6)));
    m_fileButton->setToolTip(UniversalLinkTexts::selectLocalFile());
    targetRow->addWidget(m_fileButton);
    m_dropIcon = linkGlyphLabel(kLinkDropGlyph, 20, linkInk(ink, 0.3), body);
    targetRow->addWidget(m_dropIcon);
    column->addLayout(targetRow);
    // The list is a row of the column and not a popup, so showing it pushes the fields below it
    // down. Past 220 pixels it scrolls by itself.
    m_suggestions = new QListWidget(body);
    m_suggestions->setObjectName(QStringLiteral("linkSuggestions"));
    m_suggestions->setMaximumHeight(220);
    m_suggestions->setMaximumWidth(kLinkDialogMaxWidth);
    m_suggestions->setFont(linkFont(14));
    m_suggestions->setTextElideMode(Qt::ElideRight);
    m_suggestions->setStyleSheet(QStringLiteral("QListWidget{background:%1;border:1px solid %2;"
                                                "border-bottom-left-radius:8px;border-bottom-right-radius:8px;}"
                                                "QListWidget::item:hover{background:%3;}")
                                     .arg(cssColor(m_config.paperColor), cssColor(linkInk(ink, 0.1)),
                                          cssColor(linkInk(ink, 0.05))));
    m_suggestions->hide();
    column->addWidget(m_suggestions);

    // Display text.
    column->addWidget(linkFieldLabel(UniversalLinkTexts::displayText(), ink, body));
    m_displayField = new QLineEdit(m_config.displayText, body);
    m_displayField->setObjectName(QStringLiteral("linkDisplay"));
    m_displayField->setStyleSheet(linkFieldCss(ink, ink, 15));
    column->addWidget(m_displayField);

    // Wiki section: the note's headings and blocks.
    m_wikiSection = new QWidget(body);
    auto *wiki = new QVBoxLayout(m_wikiSection);
    wiki->setContentsMargins(0, 4, 0, 0);
    wiki->setSpacing(4);
    auto *headingRow = new QHBoxLayout;
    m_blockHeading = new QLabel(UniversalLinkTexts::selectHeadingBlock(), m_wikiSection);
    m_blockHeading->setFont(linkFont(12));
    m_blockHeading->setMinimumWidth(1); // cut rather than widen the dialog
    m_blockHeading->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.7))));
    headingRow->addWidget(m_blockHeading, 1);
    m_progress = new QProgressBar(m_wikiSection);
    // An empty range makes Qt show a busy indicator; the loader reports no steps that could be
    // counted.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(16, 16);
    m_progress->setTextVisible(false);
    m_progress->hide();
    headingRow->addWidget(m_progress);
    m_loadButton = new QPushButton(m_wikiSection);
    m_loadButton->setObjectName(QStringLiteral("linkLoadBlocks"));
    m_loadButton->setFlat(true);
    // Inside a QDialog, Enter in a field presses an auto-default button. Switching this off here
    // and on the two footer buttons keeps Enter from loading, cancelling or inserting unasked.
    m_loadButton->setAutoDefault(false);
    m_loadButton->setIcon(linkGlyphIcon(kLinkRefreshGlyph, 16, ink));
    m_loadButton->setFont(linkFont(12));
    headingRow->addWidget(m_loadButton);
    wiki->addLayout(headingRow);
    m_blockList = new QListWidget(m_wikiSection);
    m_blockList->setObjectName(QStringLiteral("linkBlocks"));
    m_blockList->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:1px solid %1;border-radius:6px;}"
                                              "QListWidget::item{border-bottom:1px solid %2;}")
                                   .arg(cssColor(linkInk(ink, 0.15)), cssColor(linkInk(ink, 0.1))));
    m_blockList->hide();
    wiki->addWidget(m_blockList);
    m_blockNote = new QLabel(m_wikiSection);
    m_blockNote->setFont(linkFont(10));
    m_blockNote->setWordWrap(true);
    wiki->addWidget(m_blockNote);
    // The reference block choice: a standalone block, its mode and its preview.
    m_asBlockBox = new QCheckBox(UniversalLinkTexts::showAsBlock(), m_wikiSection);
    m_asBlockBox->setObjectName(QStringLiteral("linkAsBlock"));
    m_asBlockBox->setFont(linkFont(13));
    m_asBlockBox->setStyleSheet(QStringLiteral("QCheckBox{color:%1;}QCheckBox::indicator{width:18px;height:18px;}")
                                    .arg(cssColor(ink)));
    m_asBlockBox->setMinimumHeight(24);
    wiki->addWidget(m_asBlockBox);
    m_refOptions = new QWidget(m_wikiSection);
    auto *options = new QVBoxLayout(m_refOptions);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(4);
    const QString optionCss = QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.7)));
    auto *modeRow = new QHBoxLayout;
    auto *modeLabel = new QLabel(UniversalLinkTexts::mode(), m_refOptions);
    modeLabel->setFont(linkFont(12));
    modeLabel->setStyleSheet(optionCss);
    modeRow->addWidget(modeLabel);
    m_modeReference = new QRadioButton(UniversalLinkTexts::modeReference(), m_refOptions);
    m_modeReference->setObjectName(QStringLiteral("linkModeReference"));
    m_modeEmbed = new QRadioButton(UniversalLinkTexts::modeEmbed(), m_refOptions);
    m_modeEmbed->setObjectName(QStringLiteral("linkModeEmbed"));
    for (QRadioButton *radio : {m_modeReference, m_modeEmbed}) {
        radio->setFont(linkFont(12));
        radio->setStyleSheet(optionCss);
        modeRow->addWidget(radio);
    }
    // Checked before the signals are connected, as is the preview index below, so neither handler
    // runs for it. m_refMode and m_refPreview keep their own initial values, which have to agree
    // with what is preselected here.
    m_modeReference->setChecked(true);
    auto *modes = new QButtonGroup(m_refOptions);
    modes->addButton(m_modeReference);
    modes->addButton(m_modeEmbed);
    modeRow->addStretch(1);
    options->addLayout(modeRow);
    auto *previewRow = new QHBoxLayout;
    auto *previewLabel = new QLabel(UniversalLinkTexts::preview(), m_refOptions);
    previewLabel->setFont(linkFont(12));
    previewLabel->setStyleSheet(optionCss);
    previewRow->addWidget(previewLabel);
    m_previewBox = new QComboBox(m_refOptions);
    m_previewBox->setObjectName(QStringLiteral("linkPreview"));
    m_previewBox->setFont(linkFont(12));
    // The second argument is the value that ends up in m_refPreview and in the answer, so it must
    // stay untranslated. The preselected entry is chosen by position, so index 1 has to follow
    // "snippet" if the order changes.
    m_previewBox->addItem(UniversalLinkTexts::previewTitle(), QStringLiteral("title"));
    m_previewBox->addItem(UniversalLinkTexts::previewSnippet(), QStringLiteral("snippet"));
    m_previewBox->addItem(UniversalLinkTexts::previewFull(), QStringLiteral("full"));
    m_previewBox->setCurrentIndex(1);
    previewRow->addWidget(m_previewBox);
    previewRow->addStretch(1);
    options->addLayout(previewRow);
    m_refOptions->hide();
    wiki->addWidget(m_refOptions);
    column->addWidget(m_wikiSection);

    m_hint = new QLabel(body);
    m_hint->setFont(linkFont(11));
    m_hint->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.4))));
    column->addWidget(m_hint);
    column->addStretch(1);
    // QScrollArea needs the body's layout in place before this call, or the content would not
    // show. The call also hands the parentless body over to the scroll area.
    scroll->setWidget(body);
    m_scroll = scroll;
    outer->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_cancel = new QPushButton(UniversalLinkTexts::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("linkCancel"));
    m_cancel->setAutoDefault(false);
    m_cancel->setFlat(true);
    m_insert = new QPushButton(UniversalLinkTexts::insert(), this);
    m_insert->setObjectName(QStringLiteral("linkInsert"));
    m_insert->setAutoDefault(false);
    footer->addWidget(m_cancel);
    footer->addWidget(m_insert);
    outer->addLayout(footer);

    // Typing fires both textEdited and textChanged, whereas setText fires only the second and
    // clears the modified flag. Testing that flag below makes typed text pass through
    // onTargetEdited once, by the first connection, and text set by code pass through the second.
    connect(m_targetField, &QLineEdit::textEdited, this, &UniversalLinkDialogState::onTargetEdited);
    connect(m_targetField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_targetField->isModified()) {
            onTargetEdited(text); // set by a choice, not typed
        }
    });
    connect(m_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { chooseSuggestion(item->data(Qt::UserRole).toString()); });
    connect(m_fileButton, &QToolButton::clicked, this, &UniversalLinkDialogState::pickLocalFile);
    connect(m_loadButton, &QPushButton::clicked, this, &UniversalLinkDialogState::loadBlocks);
    // Passes the row number instead of the item, since tapBlock rebuilds the list and thereby
    // deletes the item that was clicked.
    connect(m_blockList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { tapBlock(m_blockList->row(item)); });
    // Listens to clicked and not to toggled: refreshBlockPanel calls setChecked on this box, which
    // would otherwise come back here as if the user had done it.
    connect(m_asBlockBox, &QCheckBox::clicked, this, [this](bool on) {
        if (on != m_asBlock)
            toggleAsBlock();
    });
    connect(m_modeReference, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_refMode = QStringLiteral("reference");
    });
    connect(m_modeEmbed, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_refMode = QStringLiteral("embed");
    });
    connect(m_previewBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_refPreview = m_previewBox->itemData(index).toString(); });
    // The form never closes itself. It only reports, and whoever created it ends the dialog.
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit cancelled(); });
    connect(m_insert, &QPushButton::clicked, this, &UniversalLinkDialogState::submit);

    // Fills in the texts, icons and visibility left open above; it has to come after m_scroll is
    // set and all the widgets exist.
    refreshMode();
    refreshBlockPanel();
    fitBody();
    m_targetField->setFocus(Qt::OtherFocusReason);
    // The form is not on screen yet when the constructor runs, so the focus is asked for again
    // once the event loop turns. The field is the timer's context, so the call is dropped if the
    // field is gone by then.
    QTimer::singleShot(0, m_targetField, [field = m_targetField] { field->setFocus(Qt::OtherFocusReason); });
}

UniversalLinkDialogState::~UniversalLinkDialogState() = default;

// Runs for typed text and for text set by code alike. Target, hint and suggestions follow at once,
// the mode one turn of the event loop later.
void UniversalLinkDialogState::onTargetEdited(const QString &text) {
    m_target = text;
    // The mode follows the field's text once the change has been handled; the check reads
    // the text as it is then, so quick edits in a row settle on the last one.
    std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired()) {
            return;
        }
        const bool web = isUniversalWebTarget(m_targetField->text().trimmed());
        if (web != m_webMode) {
            m_webMode = web;
        }
        refreshMode();
    });
    // Still works with the mode from before this change; the refreshMode posted above sets the
    // hint again once the mode is settled.
    refreshHint();
    refreshSuggestions(text);
}

// Rebuilds the list from scratch for the given text. Blank text, a web or file target, or a config
// without a query function leaves it empty and hidden, and so does a query without matches.
void UniversalLinkDialogState::refreshSuggestions(const QString &text) {
    m_suggestions->clear();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isUniversalWebTarget(trimmed) || !m_config.wikiLinkQuery) {
        m_suggestions->hide();
        return;
    }
    const QStringList found = m_config.wikiLinkQuery(text);
    const QIcon icon = linkGlyphIcon(kLinkSuggestionGlyph, 16, linkInk(m_config.inkColor, 0.5));
    for (const QString &suggestion : found) {
        auto *item = new QListWidgetItem(icon, suggestion, m_suggestions);
        // The click handler reads the suggestion back from this role, so the visible text could be
        // decorated without changing what is inserted.
        item->setData(Qt::UserRole, suggestion);
    }
    // The body's height changes with this. The refreshMode posted by onTargetEdited measures it
    // afterwards through fitBody.
    m_suggestions->setVisible(!found.isEmpty());
}

void UniversalLinkDialogState::chooseSuggestion(const QString &suggestion) {
    // This fires onTargetEdited, which queries again and can fill the list with matches for the
    // chosen title. The clear and hide below therefore have to come after it.
    m_targetField->setText(suggestion);
    m_target = suggestion;
    m_webMode = false;
    m_suggestions->clear();
    m_suggestions->hide();
    if (m_displayField->text().isEmpty()) {
        // An empty display text takes the part after the first "#": "Note#Intro" has its hash at 4
        // and gives "Intro". For "Note#" the hash is the last character, so nothing would be left
        // and the whole suggestion is used. Text the user has already entered is kept.
        const qsizetype hash = suggestion.indexOf(u'#');
        m_displayField->setText(hash >= 0 && hash < suggestion.size() - 1 ? suggestion.mid(hash + 1) : suggestion);
    }
    refreshMode();
}

// Applies m_webMode to the widgets without deciding it; callers set the flag first. Web mode
// covers local files too, which differ only in glyph and hint.
void UniversalLinkDialogState::refreshMode() {
    const QColor ink = m_config.inkColor;
    const bool file = m_targetField->text().startsWith(QLatin1String("file:"));
    m_leadingGlyph = m_webMode ? (file ? kLinkFileGlyph : kLinkWebGlyph) : kLinkWikiGlyph;
    m_leadingAction->setIcon(linkGlyphIcon(m_leadingGlyph, 20, linkInk(ink, 0.6)));
    m_targetLabel->setText(m_webMode ? UniversalLinkTexts::linkUrl() : UniversalLinkTexts::noteTitleSearch());
    // The colour constructor ignores the alpha byte, so this is an opaque blue. It marks an
    // address as distinct from a note title, which is written in ink.
    m_targetField->setStyleSheet(linkFieldCss(ink, m_webMode ? QColor(0x1E88E5) : ink, 15));
    m_dropIcon->setVisible(!m_webMode);
    m_wikiSection->setVisible(!m_webMode);
    refreshHint();
    // Comes after the visibility changes, because hidden widgets do not count in the body's size
    // hint.
    if (m_scroll) {
        fitBody();
    }
}

void UniversalLinkDialogState::fitBody() {
    // The body shows whole while it fits; past the dialog's height limit it scrolls.
    QWidget *body = m_scroll->widget();
    body->adjustSize();
    // A maximum height still at Qt's default means that no window has limited the dialog, and 480
    // applies. With a maximum of 600 the limit is 490: a body of 300 gets 302 and shows whole, one
    // of 700 gets 490 and scrolls. With a maximum of 200 the difference would be 90, so the floor
    // of 120 is taken.
    const int limit = maximumHeight() < QWIDGETSIZE_MAX ? std::max(120, maximumHeight() - 110) : 480;
    m_scroll->setMinimumHeight(std::min(body->sizeHint().height() + 2, limit));
}

void UniversalLinkDialogState::refreshHint() {
    if (m_webMode) {
        m_hint->setText(m_target.startsWith(QLatin1String("file:")) ? UniversalLinkTexts::willInsertFile()
                                                                     : UniversalLinkTexts::willInsertWeb());
    } else {
        m_hint->setText(m_asBlock ? UniversalLinkTexts::willInsertBlockReference() : UniversalLinkTexts::willInsertWiki());
    }
}

// Redraws the whole wiki section from m_blocks, m_selectedBlock, m_asBlock and m_loadingBlocks.
// Rows are made anew each time instead of being updated, so no pointer to an item or row may be
// kept across a call.
void UniversalLinkDialogState::refreshBlockPanel() {
    const QColor ink = m_config.inkColor;
    m_blockHeading->setText(m_asBlock ? UniversalLinkTexts::selectBlock() : UniversalLinkTexts::selectHeadingBlock());
    m_asBlockBox->setChecked(m_asBlock);
    m_refOptions->setVisible(m_asBlock);
    m_progress->setVisible(m_loadingBlocks);
    m_loadButton->setVisible(!m_loadingBlocks);
    m_loadButton->setText(m_blocks.empty() ? UniversalLinkTexts::loadBlocks() : UniversalLinkTexts::refresh());
    m_blockList->clear();
    m_blockList->setVisible(!m_blocks.empty());
    if (!m_blocks.empty()) {
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            const NoteBlockInfo &block = m_blocks[i];
            // m_selectedBlock is optional, and an empty one equals no index, so without a choice
            // no row is marked.
            const bool chosen = m_selectedBlock == int(i);
            auto *item = new QListWidgetItem(m_blockList);
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(6, 2, 6, 2);
            layout->setSpacing(6);
            layout->addWidget(linkGlyphLabel(blockKindGlyph(block.kind), 14, linkInk(ink, 0.5), row));
            auto *preview = new QLabel(block.preview, row);
            preview->setFont(linkFont(12));
            preview->setWordWrap(true);
            // A long preview wraps to at most two lines and the rest is cut off, because each row
            // has the fixed height given below.
            preview->setMaximumHeight(QFontMetrics(preview->font()).lineSpacing() * 2 + 2);
            preview->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.8))));
            layout->addWidget(preview, 1);
            auto *chip = new QLabel(QStringLiteral("^") + block.id, row);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(9);
            chip->setFont(mono);
            chip->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:3px;padding:1px 3px;")
                                    .arg(cssColor(linkInk(ink, 0.5)), cssColor(linkInk(ink, 0.08))));
            layout->addWidget(chip);
            if (chosen) {
                layout->addWidget(linkGlyphLabel(kLinkCheckGlyph, 16, ink, row));
                item->setBackground(linkInk(ink, 0.1));
            }
            // The width of 0 keeps a long preview from widening the list; only the height matters
            // here.
            item->setSizeHint(QSize(0, 36));
            m_blockList->setItemWidget(item, row);
        }
        // Makes the list as tall as its rows up to a limit: one block gives 44, three give 116,
        // and four would need 152 and are held at 150, from where the list scrolls.
        m_blockList->setFixedHeight(std::clamp(36 * int(m_blocks.size()) + 8, 40, 150));
    }
    if (m_blocks.empty()) {
        m_blockNote->setText(UniversalLinkTexts::loadBlocksNote());
        m_blockNote->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.4))));
    } else if (!m_selectedBlock) {
        m_blockNote->setText(m_asBlock ? UniversalLinkTexts::blockNote() : UniversalLinkTexts::headingNote());
        m_blockNote->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.4))));
    } else {
        // The index has to belong to the list now in m_blocks, which is why loadBlocks resets the
        // choice when it puts in a new one.
        m_blockNote->setText(UniversalLinkTexts::selected() + cutPreview(m_blocks[size_t(*m_selectedBlock)].preview));
        m_blockNote->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(linkInk(ink, 0.7))));
    }
    if (m_scroll) {
        fitBody();
    }
}

// Asks the config's loader for the headings and blocks of the note named in m_target. The answer
// may come at once or much later, and the progress bar stands in for the load button until then.
void UniversalLinkDialogState::loadBlocks() {
    const QString title = universalLinkNoteTitle(m_target);
    if (title.isEmpty() || (title == m_loadedNoteTitle && !m_blocks.empty()) || !m_config.noteBlocksLoader) {
        return;
    }
    // Set before the loader is called, since a loader that answers immediately clears it again
    // inside the call. The loader has to answer in every case, or the progress bar would stay.
    m_loadingBlocks = true;
    refreshBlockPanel();
    std::weak_ptr<int> alive = m_alive;
    m_config.noteBlocksLoader(title, [this, alive, title](std::optional<std::vector<NoteBlockInfo>> blocks) {
        if (alive.expired()) {
            return; // the dialog closed while the note was read
        }
        if (blocks) {
            // An empty list is a valid answer and differs from none, which means failure. The
            // title stored is the one asked for, captured with the request, so later typing cannot
            // attach these blocks to another note.
            m_blocks = std::move(*blocks);
            m_loadedNoteTitle = title;
            // Index and id referred to the old list and would point at a different block, or past
            // the end, in the new one.
            m_selectedBlock.reset();
            m_blockId.clear();
        } else {
            DiagnosticLog::instance().record(QStringLiteral("[UniversalLink] the note's blocks could not be loaded"));
            m_blocks.clear();
        }
        m_loadingBlocks = false;
        refreshBlockPanel();
    });
}

// Selects a row, or deselects it when it was already the selected one. As a plain link the choice
// changes m_target; as a reference block it changes only m_blockId.
void UniversalLinkDialogState::tapBlock(int index) {
    if (index < 0 || index >= int(m_blocks.size())) {
        return;
    }
    if (m_selectedBlock == index) {
        m_selectedBlock.reset();
        m_blockId.clear();
        if (!m_asBlock) {
            // Without a heading the link goes back to the whole note.
            m_target = m_loadedNoteTitle;
        }
    } else {
        const NoteBlockInfo &block = m_blocks[size_t(index)];
        m_selectedBlock = index;
        m_blockId = block.id;
        if (m_asBlock) {
            // A reference block names its block by id; the target stays the note.
            refreshBlockPanel();
            refreshHint();
            return;
        }
        const UniversalLinkBlockChoice choice = universalLinkBlockChoice(m_loadedNoteTitle, block);
        // Writing it into the field would fire onTargetEdited and bring up suggestions for it.
        // submit reads m_target, so the choice counts although the field still shows the title.
        m_target = choice.target; // not written into the field
        if (m_displayField->text().isEmpty()) {
            m_displayField->setText(choice.displayText);
        }
    }
    refreshBlockPanel();
    refreshHint();
}

// Keeps the selected row and its id; the wording, the option rows and the hint change with the
// flag.
void UniversalLinkDialogState::toggleAsBlock() {
    m_asBlock = !m_asBlock;
    refreshBlockPanel();
    refreshHint();
}

// Takes a file from the config's picker, or from Qt's file dialog if there is none, and makes it
// the target as a file URI. Cancelling or an exception leaves the form as it was; the exception is
// logged.
void UniversalLinkDialogState::pickLocalFile() {
    std::optional<QString> path;
    try {
        if (m_config.pickFile) {
            path = m_config.pickFile();
        } else {
            const QString chosen = QFileDialog::getOpenFileName(this, UniversalLinkTexts::selectLocalFile());
            if (!chosen.isEmpty()) {
                path = chosen;
            }
        }
    } catch (const std::exception &error) {
        DiagnosticLog::instance().record(QStringLiteral("File picker error: ") + QString::fromUtf8(error.what()));
        return;
    }
    if (!path || path->isEmpty()) {
        return;
    }
    const QString uri = universalLinkFileUri(*path);
    m_targetField->setText(uri);
    m_target = uri;
    // Set directly so that refreshMode below already draws web mode, without waiting for the check
    // that setText has posted.
    m_webMode = true;
    if (m_displayField->text().isEmpty()) {
        // Taken from the path and not from the URI, so "/docs/My plan.pdf" gives "My plan.pdf"
        // without any escaping.
        m_displayField->setText(QFileInfo(*path).fileName());
    }
    refreshMode();
    // Empty text is the way to clear and hide the suggestions.
    refreshSuggestions(QString());
}

// Leaves all checking to universalLinkAnswer. When that yields no answer nothing is emitted, and
// the dialog stays open with its input.
void UniversalLinkDialogState::submit() {
    const std::optional<QVariantMap> answer =
        universalLinkAnswer(m_target, m_displayField->text(), m_asBlock, m_refMode, m_refPreview, m_blockId);
    if (answer) {
        emit submitted(*answer);
    }
}

// ---------------------------------------------------------------------------------------

void showUniversalLinkDialog(QWidget *context, UniversalLinkDialog config,
                             std::function<void(std::optional<QVariantMap>)> done) {
    // Copied out first, because config is moved into the builder below and must not be read after
    // that.
    const QColor paper = config.paperColor;
    const QColor ink = config.inkColor;
    // The lambda is not mutable, so its config is constant and each run copies it into a new form.
    // context is held as a bare pointer and has to be alive whenever the builder runs.
    DialogBuilder builder = [config = std::move(config), paper, ink, context](QWidget *parent) -> QWidget * {
        auto *state = new UniversalLinkDialogState(config);
        QObject::connect(state, &UniversalLinkDialogState::submitted, state,
                         [state](const QVariantMap &answer) { DialogRoute::pop(state, QVariant(answer)); });
        QObject::connect(state, &UniversalLinkDialogState::cancelled, state, [state] { DialogRoute::pop(state); });
        const QWidget *window = context ? context->window() : nullptr;
        if (window) {
            // A window 360 wide gives 328, and one of 432 or more gives the full 400. The height
            // may take three quarters of the window, so 800 gives 600, but is never limited below
            // 200.
            state->setMinimumWidth(std::min(kLinkDialogMaxWidth, std::max(240, window->width() - 32)));
            state->setMaximumHeight(std::max(200, int(window->height() * 0.75)));
            // The constructor measured without a height limit, so the scroll area has to be fitted
            // again now that one is set.
            state->fitBody();
        }
        FrostedPanelOptions options;
        options.borderRadius = 14;
        return FrostedPanel::level(FrostStyle::dialog, state, ink, paper, options, parent);
    };
    openMovableDialog(context, std::move(builder), MovableDialogOptions{},
                      [done = std::move(done)](std::optional<QVariant> value) {
                          if (!done) {
                              return;
                          }
                          // A cancelled dialog pops without a value, so it arrives here as none,
                          // as does any value that is not a map. The caller therefore has only two
                          // cases to handle.
                          if (value && value->canConvert<QVariantMap>()) {
                              done(value->toMap());
                          } else {
                              done(std::nullopt);
                          }
                      });
}

} // namespace zd
