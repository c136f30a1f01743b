/*
 * Builds the settings page for the editor and keeps its controls in step with the stored settings.
 * The constructor creates the rows from top to bottom and connects them, then calls refresh() to
 * fill in the values. Data runs in two directions: a user's change builds a changed copy of
 * m_state.s and hands it to m_state.apply(), while refresh() reads m_state.s and sets the widgets.
 * Radios, combo boxes and sliders are set with their own signals blocked, so showing a value does
 * not store it again. The handwriting status has its own path: rebuildInkStatus() runs both from
 * refresh() and when the ink service reports a model state change.
 */
#include "views/settings/settings_editor_section.h"

#include "core/ink/page_ink_layout.h"
#include "core/ink_text/ink_text_service.h"
#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/settings/ink_language_notice.h"
#include "views/settings/settings_controls.h"
#include "views/settings/settings_views.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

#if defined(Q_OS_IOS)
// The platform flags are constants tested with a plain if, so the rows for one platform are still
// compiled on the others.
constexpr bool kEditorPageIos = true;
#else
constexpr bool kEditorPageIos = false;
#endif
#if defined(Q_OS_MACOS)
constexpr bool kEditorPageMac = true;
#else
constexpr bool kEditorPageMac = false;
#endif

// Read once, in the constructor, and kept there as a reference: the service set here must outlive
// each page built with it.
InkTextService *g_editorPageInkForTesting = nullptr;

// Milliseconds for the export idle slider. The range is a whole number of steps, 400 + 14 * 400 =
// 6000, so rounding to a step can reach both ends without passing them.
constexpr int kExportIdleStep = 400;
constexpr int kExportIdleMin = 400;
constexpr int kExportIdleMax = 6000;
// Sizes in KB offered for image compression. The list has to keep 500, because refresh() selects
// it for a stored size that is not listed.
constexpr int kThresholds[] = {200, 500, 1000, 2000};

// The low surface container, rounded 8: the whiteboard's box.
class EditorPageBox : public QWidget {
public:
    explicit EditorPageBox(QWidget *parent) : QWidget(parent) {}

protected:
    // The colours are looked up at each paint and not cached, so a repaint is enough to pick up a
    // changed scheme.
    void paintEvent(QPaintEvent *) override {
        const ColorScheme scheme = settingsSchemeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // The low container: the container halfway towards the surface.
        const QColor container = scheme.surfaceContainer.value_or(scheme.surface);
        // The mean of each channel: 0.90 in the container and 1.00 in the surface give 0.95.
        // Without a container colour both operands are the surface, and the box is filled with the
        // plain surface colour.
        const QColor low = QColor::fromRgbF((container.redF() + scheme.surface.redF()) / 2,
                                            (container.greenF() + scheme.surface.greenF()) / 2,
                                            (container.blueF() + scheme.surface.blueF()) / 2);
        p.fillPath(path, low);
    }
};

// Returns a widget owned by parent and gives its layout back through col, so that callers can add
// rows to the layout and show or hide the whole block through the widget. left indents the rows.
QWidget *editorPageColumn(QWidget *parent, QVBoxLayout **col, int left = 0) {
    auto *w = new QWidget(parent);
    *col = new QVBoxLayout(w);
    (*col)->setContentsMargins(left, 0, 0, 0);
    (*col)->setSpacing(8);
    return w;
}

// Selects the item by its data and not its text, so stored values do not depend on the interface
// language. findData() gives -1 for a value that is not in the list, which leaves the box with no
// selection.
void selectData(QComboBox *box, const QVariant &value) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(box->findData(value));
}

// The blocker covers only this radio. When checking it makes its button group uncheck another one,
// that other radio still emits toggled(false), which is why the toggled handlers below act only
// when on is true.
void setChecked(QRadioButton *radio, bool on) {
    const QSignalBlocker block(radio);
    radio->setChecked(on);
}

} // namespace

// Affects pages constructed after the call; nullptr brings back InkTextService::instance().
void SettingsEditorSection::setInkTextServiceForTesting(InkTextService *service) { g_editorPageInkForTesting = service; }

SettingsPage *SettingsEditorSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsEditorSection(state, parent);
}

// Adds the tile to whatever layout m_body points to at that moment. store gets the settings as
// they are when the user toggles, not as they were when the page was built, and returns the full
// set to apply. The tile is not entered in m_switches here, so a caller that wants refresh() to
// update it has to do that.
SettingsSwitchTile *SettingsEditorSection::addSwitch(const QString &name, const QString &title, const QString &subtitle,
                                                     std::function<AppSettings(const AppSettings &, bool)> store) {
    auto *tile = new SettingsSwitchTile(name, title, subtitle, this);
    connect(tile->box(), &QCheckBox::toggled, this,
            [this, store = std::move(store)](bool on) { m_state.apply(store(m_state.s, on)); });
    m_body->addWidget(tile);
    return tile;
}

// The order of the code is the order of the rows on the page. The settingsLabelledCombo() and
// settingsRadioChoice() helpers hand back their inner control through a pointer argument, so each
// has to run before the lines that fill or connect that control.
SettingsEditorSection::SettingsEditorSection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent),
      m_ink(g_editorPageInkForTesting ? *g_editorPageInkForTesting : InkTextService::instance()) {
    const AppLocalizations &t = S::current();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(t.settings_section_editor(), !state.hideSectionTitleOnMobile(), this);
    col->addWidget(card);
    // m_body is the insertion point for addSwitch(). It must be set before the first switch, and
    // it is redirected for a moment further down to fill nested blocks.
    m_body = card->body();
    using AS = AppSettings;

    // Turns a pointer to a bool setting into a store function that copies the settings and changes
    // that one flag. The member pointer is captured by value because the function lives on in the
    // signal connection after the constructor has returned.
    auto field = [](bool AS::*member) {
        return [member](const AS &s, bool on) {
            AS next = s;
            next.*member = on;
            return next;
        };
    };
    // The reading counterpart of field, used by refresh().
    auto shown = [](bool AS::*member) { return [member](const AS &s) { return s.*member; }; };
    // Uses the same member for writing and reading, so a switch cannot show one setting and store
    // another. Capturing by reference is fine here, as the lambda is called only within the
    // constructor.
    auto plainSwitch = [&](const QString &name, const QString &title, const QString &subtitle, bool AS::*member) {
        SettingsSwitchTile *tile = addSwitch(name, title, subtitle, field(member));
        m_switches.append({tile, shown(member)});
        return tile;
    };

    plainSwitch(QStringLiteral("editorWelcomePanel"), t.settings_enable_welcome_panel(),
                t.settings_enable_welcome_panel_desc(), &AS::enableWelcomePanel);
    plainSwitch(QStringLiteral("editorPageInk"), t.pageInk_setting(), t.pageInk_setting_desc(), &AS::pageInkEnabled);
    plainSwitch(QStringLiteral("editorSections"), t.sections_setting(), t.sections_setting_desc(), &AS::sectionsEnabled);
    // The tile exists only on iOS, so refresh() tests the pointer before it sets the visibility.
    if (kEditorPageIos)
        m_pencilKit = plainSwitch(QStringLiteral("editorPencilKit"), t.pageInk_nativePencilKit_setting(),
                                  t.pageInk_nativePencilKit_setting_desc(), &AS::pageInkNativePencilKit);
    m_stylus = plainSwitch(QStringLiteral("editorStylusAutoEnter"), t.pageInk_stylusAutoEnter_setting(),
                           t.pageInk_stylusAutoEnter_setting_desc(), &AS::pageInkStylusAutoEnter);

    // Finger input: a stored name of none of the three shows, and is written back, as auto.
    m_fingerRow = settingsLabelledCombo(QStringLiteral("editorFingerInput"), t.pageInk_fingerInput_setting(), &m_finger,
                                        card, t.pageInk_fingerInput_setting_desc());
    // The item data is the encoded name, the same form that is stored, so that selectData() can
    // find it.
    m_finger->addItem(t.pageInk_fingerInput_auto(), encodeInkFingerInput(InkFingerInput::autoMode));
    m_finger->addItem(t.pageInk_fingerInput_draw(), encodeInkFingerInput(InkFingerInput::draw));
    m_finger->addItem(t.pageInk_fingerInput_scroll(), encodeInkFingerInput(InkFingerInput::scroll));
    // activated is emitted for a choice made by the user and not for setCurrentIndex(), so neither
    // filling the box nor refresh() ends up here.
    connect(m_finger, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        const InkFingerInput chosen = parseInkFingerInput(m_finger->itemData(index).toString());
        m_state.apply(m_state.s.copyWith({.pageInkFingerInput = encodeInkFingerInput(chosen)}));
    });
    m_body->addWidget(m_fingerRow);

    // Calls addSwitch() directly because storing this setting has a side effect: it also turns the
    // service on or off. The task is detached and nothing waits for it, so the setting is stored
    // whatever the service reports later.
    m_recognition = addSwitch(QStringLiteral("editorInkRecognition"), t.settings_ink_text_recognition(), QString(),
                              [this](const AS &s, bool on) {
                                  runDetachedTask(m_ink.setEnabled(on), QStringLiteral("[Settings] handwriting recognition"));
                                  AS next = s;
                                  next.inkTextRecognition = on;
                                  return next;
                              });
    // Left empty here, since refresh() picks the text according to whether the service needs a
    // model download.
    m_recognitionDesc = settingsHint(QString(), m_recognition);
    m_recognition->layout()->addWidget(m_recognitionDesc);
    // Registered by hand, as this switch did not go through plainSwitch.
    m_switches.append({m_recognition, shown(&AS::inkTextRecognition)});
    // The language notice and the model's download state; rebuilt as the service reports.
    m_inkStatusHolder = new QWidget(card);
    // The holder keeps a fixed place in the column below the recognition switch, so
    // rebuildInkStatus() can replace its content without working out a position. Its layout is
    // fetched again there through layout().
    auto *statusCol = new QVBoxLayout(m_inkStatusHolder);
    statusCol->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_inkStatusHolder);
    // Passing this as the context ends the connection when the page is destroyed, even if the
    // service lives on.
    connect(&m_ink, &InkTextService::modelStateChanged, this, [this] { rebuildInkStatus(); });

    if (kEditorPageIos)
        m_undoBridge = plainSwitch(QStringLiteral("editorUndoBridge"), t.iosUndoBridgeV2_setting(),
                                   t.iosUndoBridgeV2_setting_desc(), &AS::iosTextUndoBridgeV2);
    if (kEditorPageIos || kEditorPageMac)
        m_smartPunctuation = plainSwitch(QStringLiteral("editorSmartPunctuation"), t.settings_smart_punctuation(),
                                         t.settings_smart_punctuation_desc(), &AS::smartPunctuation);
    plainSwitch(QStringLiteral("editorFooterStats"), t.settings_editor_show_footer_stats(),
                t.settings_editor_show_footer_stats_desc(), &AS::editorShowFooterStats);
    m_linkHover = plainSwitch(QStringLiteral("editorLinkHover"), t.settings_link_hover_preview(),
                              kEditorPageMac ? t.settings_link_hover_preview_desc_mac()
                                             : t.settings_link_hover_preview_desc(),
                              &AS::linkHoverPreview);
    plainSwitch(QStringLiteral("editorTagAssistant"), t.settings_tag_assistant_enabled(),
                t.settings_tag_assistant_enabled_desc(), &AS::tagAssistantEnabled);
    m_multiTab = plainSwitch(QStringLiteral("editorMultiTab"), t.settings_enable_multi_tab(),
                             t.settings_enable_multi_tab_desc(), &AS::enableMultiTab);

    // Developer mode: the preview, the choice of editor with the rich editor's Markdown
    // export, and the layout mode.
    QVBoxLayout *dev = nullptr;
    // One widget around all the developer rows, so refresh() can show or hide them with a single
    // call.
    m_devGroup = editorPageColumn(card, &dev);
    {
        // Points m_body at the developer column so that the switch lands there. It has to be
        // restored afterwards, or the general rows below would go into this group and vanish with
        // it when developer mode is off.
        QVBoxLayout *saved = m_body;
        m_body = dev;
        plainSwitch(QStringLiteral("editorShowPreview"), t.settings_show_preview(), QString(), &AS::previewVisible);
        m_body = saved;
    }
    dev->addWidget(settingsHeading(t.settings_editor_choice(), m_devGroup));
    // The group makes the two radios exclude each other whatever widgets they sit in, with the
    // export controls placed between them.
    auto *modes = new QButtonGroup(m_devGroup);
    dev->addWidget(settingsRadioChoice(QStringLiteral("editorModeMarkdown"), t.settings_markdown_preview(),
                                       t.settings_markdown_desc(), &m_modeMarkdown, m_devGroup));
    QVBoxLayout *exportCol = nullptr;
    QWidget *exportBox = editorPageColumn(m_devGroup, &exportCol, 24);
    exportCol->addWidget(settingsHint(t.settings_wys_export(), exportBox));
    exportCol->addWidget(settingsLabelledCombo(QStringLiteral("editorExportPolicy"), t.settings_export_timing(),
                                               &m_exportPolicy, exportBox));
    // The data strings are the stored policy names. refresh() also compares with "onLeaveOnly" to
    // choose the tip, so the two places must agree.
    m_exportPolicy->addItem(t.settings_export_on_idle(), QStringLiteral("onIdle"));
    m_exportPolicy->addItem(t.settings_export_debounce_2s(), QStringLiteral("debounce2s"));
    m_exportPolicy->addItem(t.settings_export_debounce_5s(), QStringLiteral("debounce5s"));
    m_exportPolicy->addItem(t.settings_export_on_leave(), QStringLiteral("onLeaveOnly"));
    connect(m_exportPolicy, &QComboBox::activated, this, [this](int index) {
        // A negative index becomes an empty string, which the next test drops together with a
        // choice that changes nothing.
        const QString value = index >= 0 ? m_exportPolicy->itemData(index).toString() : QString();
        if (!value.isEmpty() && value != m_state.s.markdownExportPolicy)
            m_state.apply(m_state.s.copyWith({.markdownExportPolicy = value}));
    });
    auto *idleRow = new QHBoxLayout;
    m_exportIdle = new QSlider(Qt::Horizontal, exportBox);
    m_exportIdle->setObjectName(QStringLiteral("editorExportIdle"));
    // Setting the range moves the slider from its initial 0 to 400 and emits valueChanged. That
    // happens before the connection below is made, so building the page stores nothing.
    m_exportIdle->setRange(kExportIdleMin, kExportIdleMax);
    m_exportIdle->setSingleStep(kExportIdleStep);
    m_exportIdle->setPageStep(kExportIdleStep);
    m_exportIdle->setTickInterval(kExportIdleStep);
    m_exportIdle->setTickPosition(QSlider::TicksBelow);
    m_exportIdleValue = new QLabel(exportBox);
    m_exportIdleValue->setObjectName(QStringLiteral("editorExportIdleValue"));
    idleRow->addWidget(m_exportIdle, 1);
    idleRow->addWidget(m_exportIdleValue);
    exportCol->addLayout(idleRow);
    // Dragging can stop between ticks, so the value is rounded to the nearest step counted from
    // the minimum: 950 gives 550 / 400 = 1.375, so 1 step and 800; 1000 gives 1.5, which rounds to
    // 2 steps and 1200.
    connect(m_exportIdle, &QSlider::valueChanged, this, [this](int value) {
        // The slider moves in steps of 400 ms.
        const int stepped = kExportIdleMin +
                            int(std::lround(double(value - kExportIdleMin) / kExportIdleStep)) * kExportIdleStep;
        m_state.apply(m_state.s.copyWith({.markdownExportIdleMs = stepped}));
    });
    m_exportTip = settingsHint(QString(), exportBox);
    m_exportTip->setObjectName(QStringLiteral("editorExportTip"));
    exportCol->addWidget(m_exportTip);
    dev->addWidget(exportBox);
    dev->addWidget(settingsRadioChoice(QStringLiteral("editorModeRich"), t.settings_rich_editor(), t.settings_rich_desc(),
                                       &m_modeRich, m_devGroup));
    modes->addButton(m_modeMarkdown);
    modes->addButton(m_modeRich);
    // Captures only this and is copied into both handlers, so it outlives the constructor.
    // Choosing the mode already stored applies nothing.
    auto chooseMode = [this](const QString &value) {
        if (value != m_state.s.previewMode)
            m_state.apply(m_state.s.copyWith({.previewMode = value}));
    };
    // A switch between the radios emits toggled on both of them. Ignoring the one that goes off
    // leaves a single write per choice.
    connect(m_modeMarkdown, &QRadioButton::toggled, this, [chooseMode](bool on) {
        if (on)
            chooseMode(QStringLiteral("markdown"));
    });
    connect(m_modeRich, &QRadioButton::toggled, this, [chooseMode](bool on) {
        if (on)
            chooseMode(QStringLiteral("wysiwyg"));
    });
    dev->addWidget(settingsHeading(t.settings_layout_mode(), m_devGroup));
    auto *layouts = new QButtonGroup(m_devGroup);
    dev->addWidget(settingsRadioChoice(QStringLiteral("editorLayoutClassic"), t.settings_layout_classic(),
                                       t.settings_layout_classic_desc(), &m_layoutClassic, m_devGroup));
    dev->addWidget(settingsRadioChoice(QStringLiteral("editorLayoutModern"), t.settings_layout_modern(),
                                       t.settings_layout_modern_desc(), &m_layoutModern, m_devGroup));
    layouts->addButton(m_layoutClassic);
    layouts->addButton(m_layoutModern);
    // Works as chooseMode does, for the layout mode.
    auto chooseLayout = [this](const QString &value) {
        if (value != m_state.s.editorLayoutMode)
            m_state.apply(m_state.s.copyWith({.editorLayoutMode = value}));
    };
    connect(m_layoutClassic, &QRadioButton::toggled, this, [chooseLayout](bool on) {
        if (on)
            chooseLayout(QStringLiteral("classic"));
    });
    connect(m_layoutModern, &QRadioButton::toggled, this, [chooseLayout](bool on) {
        if (on)
            chooseLayout(QStringLiteral("modern"));
    });
    m_body->addWidget(m_devGroup);

    plainSwitch(QStringLiteral("editorMiniToolbar"), t.settings_show_mini_toolbar(), t.settings_show_mini_toolbar_desc(),
                &AS::showMiniToolbar);

    m_body->addWidget(settingsLabelledCombo(QStringLiteral("editorOrderedListStyle"), t.settings_ordered_list_style(),
                                            &m_listStyle, card));
    m_listStyle->addItem(t.list_style_simple(), QStringLiteral("simple"));
    m_listStyle->addItem(t.list_style_academic(), QStringLiteral("academic"));
    // Chinese legal numbering is offered only in the Chinese interface.
    if (state.isZh())
        m_listStyle->addItem(t.list_style_chinese(), QStringLiteral("chinese"));
    m_listStyle->addItem(t.list_style_numeric(), QStringLiteral("numeric"));
    m_listStyle->addItem(t.list_style_outline(), QStringLiteral("outline"));
    connect(m_listStyle, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_state.apply(m_state.s.copyWith({.orderedListStyle = m_listStyle->itemData(index).toString()}));
    });
    m_body->addWidget(settingsLabelledCombo(QStringLiteral("editorListBreak"), t.settings_list_break_behavior(),
                                            &m_listBreak, card));
    m_listBreak->addItem(t.list_break_heading_only(), QStringLiteral("headingOnly"));
    m_listBreak->addItem(t.list_break_block_level(), QStringLiteral("blockLevelOnly"));
    m_listBreak->addItem(t.list_break_any_non_list(), QStringLiteral("anyNonList"));
    connect(m_listBreak, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_state.apply(m_state.s.copyWith({.listBreakBehavior = m_listBreak->itemData(index).toString()}));
    });

    // The whiteboard.
    auto *board = new EditorPageBox(card);
    board->setObjectName(QStringLiteral("editorWhiteboard"));
    auto *boardCol = new QVBoxLayout(board);
    boardCol->setContentsMargins(12, 12, 12, 12);
    boardCol->setSpacing(8);
    boardCol->addWidget(settingsHeading(t.view_canvas(), board));
    {
        // The same redirection of m_body as for the developer group, this time into the whiteboard
        // box.
        QVBoxLayout *saved = m_body;
        m_body = boardCol;
        plainSwitch(QStringLiteral("editorSmartGuides"), t.canvas_smart_guides_setting(), t.canvas_smart_guides_desc(),
                    &AS::canvasSmartGuides);
        m_body = saved;
    }
    boardCol->addWidget(settingsLabelledCombo(QStringLiteral("editorCanvasLayout"),
                                              t.settings_canvas_layout_generation(), &m_canvasLayout, board));
    m_canvasLayout->addItem(t.settings_canvas_layout_v1(), QStringLiteral("v1"));
    m_canvasLayout->addItem(t.settings_canvas_layout_v2_routing(), QStringLiteral("v2Routing"));
    connect(m_canvasLayout, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_state.apply(m_state.s.copyWith({.canvasLayoutGeneration = m_canvasLayout->itemData(index).toString()}));
    });
    boardCol->addWidget(settingsHint(t.settings_canvas_layout_generation_desc(), board));
    m_body->addWidget(board);

    // Images.
    m_body->addWidget(settingsHeading(t.settings_image_group(), card));
    m_body->addWidget(settingsHint(t.settings_image_compress_mode(), card));
    auto *imageModes = new QButtonGroup(card);
    // radio points to the member that settingsRadioChoice() fills in, so *c.radio may be read only
    // after that call in the loop.
    const struct {
        const char *name;
        QString title;
        QString subtitle;
        QRadioButton **radio;
        ImageCompressionMode mode;
    } choices[] = {
        {"editorImageAsk", t.settings_image_compress_ask(), t.settings_image_compress_ask_desc(), &m_imageAsk,
         ImageCompressionMode::ask},
        {"editorImageAlways", t.settings_image_compress_always(), t.settings_image_compress_always_desc(), &m_imageAlways,
         ImageCompressionMode::always},
        {"editorImageNever", t.settings_image_compress_never(), t.settings_image_compress_never_desc(), &m_imageNever,
         ImageCompressionMode::never},
    };
    for (const auto &c : choices) {
        m_body->addWidget(settingsRadioChoice(QString::fromLatin1(c.name), c.title, c.subtitle, c.radio, card));
        imageModes->addButton(*c.radio);
        // Copied out of the table because the handler outlives choices, which ends with the
        // constructor.
        const ImageCompressionMode mode = c.mode;
        connect(*c.radio, &QRadioButton::toggled, this, [this, mode](bool on) {
            if (on && mode != m_state.s.imageCompressionMode())
                m_state.apply(m_state.s.withImageCompressionMode(mode));
        });
    }
    QVBoxLayout *details = nullptr;
    // Quality and size threshold matter only if images may be compressed; refresh() hides this
    // block for the mode never.
    m_imageDetails = editorPageColumn(card, &details);
    auto *qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel(t.settings_image_compress_quality(), m_imageDetails));
    m_imageQuality = new QSlider(Qt::Horizontal, m_imageDetails);
    m_imageQuality->setObjectName(QStringLiteral("editorImageQuality"));
    // As with the export slider, the range is set before the connection, so the jump from 0 to 10
    // is not stored.
    m_imageQuality->setRange(10, 100);
    m_imageQuality->setSingleStep(10);
    m_imageQuality->setPageStep(10);
    m_imageQuality->setTickInterval(10);
    m_imageQuality->setTickPosition(QSlider::TicksBelow);
    qualityRow->addWidget(m_imageQuality, 1);
    m_imageQualityValue = new QLabel(m_imageDetails);
    m_imageQualityValue->setObjectName(QStringLiteral("editorImageQualityValue"));
    qualityRow->addWidget(m_imageQualityValue);
    details->addLayout(qualityRow);
    connect(m_imageQuality, &QSlider::valueChanged, this, [this](int value) {
        // Rounds to the nearest ten: 74 becomes 70 and 75 becomes 80.
        const int stepped = int(std::lround(value / 10.0)) * 10;
        m_state.apply(m_state.s.copyWith({.imageCompressionQuality = stepped}));
    });
    details->addWidget(settingsLabelledCombo(QStringLiteral("editorImageThreshold"),
                                             t.settings_image_compress_threshold(), &m_imageThreshold, m_imageDetails));
    // The number itself is the item data, as an int, and refresh() looks it up as an int too.
    for (const int kb : kThresholds)
        m_imageThreshold->addItem(QString::number(kb) + QStringLiteral(" KB"), kb);
    connect(m_imageThreshold, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_state.apply(m_state.s.copyWith({.imageCompressionThresholdKb = m_imageThreshold->itemData(index).toInt()}));
    });
    m_body->addWidget(m_imageDetails);

    // Takes up the spare height, so the card stays at the top.
    col->addStretch(1);
    // Has to come last: it uses nearly all the widgets created above without testing their
    // pointers.
    refresh();
}

// Throws away the old status widget and builds a new one from the current settings and service
// state. It can hold the language notice, one row about the model, both or neither; with neither,
// the holder is hidden so that it takes no space.
void SettingsEditorSection::rebuildInkStatus() {
    const AppSettings &s = m_state.s;
    if (m_inkStatus) {
        // Hidden at once because deletion waits for the event loop, and the old rows would
        // otherwise show beside the new ones until then. The delay also keeps the retry button
        // alive if its own click leads back here.
        m_inkStatus->hide();
        m_inkStatus->deleteLater();
        m_inkStatus = nullptr;
    }
    const std::optional<InkTextCapability> cap = m_ink.capability();
    // An empty capability counts as not available.
    const bool available = cap && cap->available;
    auto *status = new QWidget(m_inkStatusHolder);
    auto *col = new QVBoxLayout(status);
    col->setContentsMargins(0, 0, 0, 0);
    bool any = false;
    // The dereference of cap below relies on inkLanguageMissing() being true only when cap holds a
    // value.
    if (s.pageInkEnabled && inkLanguageMissing(cap)) {
        col->addWidget(new InkLanguageMissingTile(*cap, status));
        any = true;
    }
    // The model matters only if recognition is on and possible on this device and the service
    // needs a download. States other than downloading and failed add no row.
    if (s.pageInkEnabled && s.inkTextRecognition && m_ink.needsModelDownload() && available) {
        const InkModelState model = m_ink.modelState();
        const ColorScheme scheme = settingsSchemeFor(this);
        if (model == InkModelState::downloading) {
            auto *row = new QHBoxLayout;
            auto *busy = new QProgressBar(status);
            // Equal limits of 0 turn the bar into a busy indicator without a percentage.
            busy->setRange(0, 0);
            busy->setFixedSize(16, 16);
            busy->setTextVisible(false);
            row->addWidget(busy);
            auto *text = settingsHint(S::current().settings_ink_model_downloading(), status);
            text->setObjectName(QStringLiteral("inkModelStatus"));
            row->addWidget(text, 1);
            col->addLayout(row);
            any = true;
        } else if (model == InkModelState::failed) {
            auto *row = new QHBoxLayout;
            auto *icon = new QLabel(MaterialIcons::text(0xE000), status);
            icon->setFont(MaterialIcons::font(18));
            icon->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColor::danger(scheme, scheme.surface, 3.0).name()));
            row->addWidget(icon);
            auto *text = settingsHint(S::current().settings_ink_model_failed(), status);
            text->setObjectName(QStringLiteral("inkModelStatus"));
            row->addWidget(text, 1);
            auto *retry = new QPushButton(S::current().settings_ink_model_retry(), status);
            retry->setObjectName(QStringLiteral("inkModelRetry"));
            retry->setFlat(true);
            connect(retry, &QPushButton::clicked, this, [this] {
                // The service reports the outcome through its model state.
                runDetachedTask([](InkTextService *ink) -> QCoro::Task<void> {
                    // The service comes in as a parameter and not as a capture: parameters are
                    // copied into the coroutine's frame, while captures would be gone with the
                    // temporary lambda once the coroutine suspends. The bool result is dropped.
                    QCoro::Task<bool> retrying = ink->retryModelDownload();
                    co_await std::move(retrying);
                }(&m_ink), QStringLiteral("[Settings] handwriting model download"));
            });
            row->addWidget(retry);
            col->addLayout(row);
            any = true;
        }
    }
    if (!any) {
        // The new widget was never put in the layout. m_inkStatus stays null, so the next rebuild
        // finds nothing to remove.
        status->deleteLater();
        m_inkStatusHolder->setVisible(false);
        return;
    }
    m_inkStatus = status;
    m_inkStatusHolder->layout()->addWidget(status);
    m_inkStatusHolder->setVisible(true);
}

// Copies the stored settings into the widgets and sets which rows are visible. It changes no
// setting itself and can be called repeatedly.
void SettingsEditorSection::refresh() {
    const AppSettings &s = m_state.s;
    const bool ink = s.pageInkEnabled;
    const bool dev = s.devModeEnabled;
    // The narrow layout is an input from the dialog and not a stored setting.
    const bool narrow = m_state.inputs().narrowLayout;
    // Each registered switch brings its own reader, so a new one added through plainSwitch needs
    // no line here.
    for (const auto &[tile, value] : m_switches)
        tile->setOn(value(s));
    if (m_pencilKit)
        m_pencilKit->setVisible(ink);
    m_stylus->setVisible(ink);
    m_fingerRow->setVisible(ink);
    selectData(m_finger, encodeInkFingerInput(parseInkFingerInput(s.pageInkFingerInput)));
    const std::optional<InkTextCapability> cap = m_ink.capability();
    // The row stays hidden while the capability is still empty, just as when recognition is
    // unavailable.
    m_recognition->setVisible(ink && cap && cap->available);
    m_recognitionDesc->setText(m_ink.needsModelDownload() ? S::current().settings_ink_text_recognition_desc_android()
                                                          : S::current().settings_ink_text_recognition_desc());
    // Needed here as well as on the service's signal, because the status also depends on the page
    // ink and recognition settings.
    rebuildInkStatus();
    m_linkHover->setVisible(!narrow);
    // Needs both developer mode and a wide layout; the link preview above needs only the wide
    // layout.
    m_multiTab->setVisible(dev && !narrow);
    m_devGroup->setVisible(dev);
    setChecked(m_modeMarkdown, s.previewMode == QLatin1String("markdown"));
    setChecked(m_modeRich, s.previewMode == QLatin1String("wysiwyg"));
    selectData(m_exportPolicy, s.markdownExportPolicy);
    {
        // Without the blocker setValue() would run the slider's handler and overwrite the stored
        // time with a rounded one: 1000 would turn into 1200 just by showing the page.
        const QSignalBlocker block(m_exportIdle);
        m_exportIdle->setValue(std::clamp(s.markdownExportIdleMs, kExportIdleMin, kExportIdleMax));
    }
    // Shows the stored number and not the slider position: a stored 7000 reads "7000ms" while the
    // slider stands at its maximum of 6000.
    m_exportIdleValue->setText(QString::number(s.markdownExportIdleMs) + QStringLiteral("ms"));
    m_exportIdle->setToolTip(m_exportIdleValue->text());
    // Every policy except "onLeaveOnly" gets the idle tip.
    m_exportTip->setText(s.markdownExportPolicy == QLatin1String("onLeaveOnly") ? S::current().settings_export_tip_leave()
                                                                                : S::current().settings_export_tip_idle());
    setChecked(m_layoutClassic, s.editorLayoutMode == QLatin1String("classic"));
    setChecked(m_layoutModern, s.editorLayoutMode == QLatin1String("modern"));
    selectData(m_listStyle, s.orderedListStyle);
    selectData(m_listBreak, s.listBreakBehavior);
    selectData(m_canvasLayout, s.canvasLayoutGeneration);
    const ImageCompressionMode mode = s.imageCompressionMode();
    setChecked(m_imageAsk, mode == ImageCompressionMode::ask);
    setChecked(m_imageAlways, mode == ImageCompressionMode::always);
    setChecked(m_imageNever, mode == ImageCompressionMode::never);
    m_imageDetails->setVisible(mode != ImageCompressionMode::never);
    {
        // Blocked for the same reason as the export slider: a stored quality of 85 would otherwise
        // be rewritten as 90.
        const QSignalBlocker block(m_imageQuality);
        m_imageQuality->setValue(std::clamp(s.imageCompressionQuality, 10, 100));
    }
    m_imageQualityValue->setText(QString::number(s.imageCompressionQuality));
    // A stored size outside the list, such as 750, is shown as 500. Only the display falls back;
    // the setting keeps 750 until the user picks an item.
    const bool known = std::find(std::begin(kThresholds), std::end(kThresholds), s.imageCompressionThresholdKb) !=
                       std::end(kThresholds);
    selectData(m_imageThreshold, known ? s.imageCompressionThresholdKb : 500);
}

} // namespace zd
