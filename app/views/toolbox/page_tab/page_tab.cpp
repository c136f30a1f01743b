#include "views/toolbox/page_tab/page_tab.h"

#include "config/picker_config.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/typography/font_catalogue.h"
#include "core/typography/paper_line_styles.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "core/stickers/sticker_pack_registry.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "views/header/header_style_preview.h"
#include "utils/detached_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kIconAdd = 0xE145;
constexpr char32_t kIconApplied = 0xF0BE;
constexpr char32_t kIconNotApplied = 0xEF4A;
constexpr char32_t kIconDelete = 0xE92E;
constexpr char32_t kIconClose = 0xE5CD;
constexpr char32_t kIconCheck = 0xE5CA;
constexpr char32_t kIconMore = 0xE5D3;

const char *const kLineStyles[] = {"none",     "solid",       "dashed",   "dotted",     "dashdot",
                                   "dashdot2", "double",      "wavy",     "zigzag",     "ruled",
                                   "dottedlight", "softwave", "doublethin", "embossed", "shadow",
                                   "rail",     "hair",        "dashfade", "sketch"};
const char *const kQuickPaper[] = {"#FFFFFF", "#FDF6E3", "#FFF2E2", "#EFF3E8", "#C7EDCC", "#B5DDFF", "#2B2B2B", "#2E2822"};
const char *const kQuickLine[] = {"#9E9E9E", "#757575", "#3F3F3F", "#212121", "#2C3E50", "#004D40", "#8B4513", "#D4AF37"};
const PaperColorOption kLineColors[] = {
    {"#1A1C2C", "Ink Blue Black", "modern_gray"}, {"#2C3E50", "Dark Slate", "modern_gray"},
    {"#004D40", "Deep Teal", "modern_gray"},      {"#006064", "Deep Cyan", "modern_gray"},
    {"#1A3636", "Night Forest", "modern_gray"},   {"#0D47A1", "Prussian Blue", "modern_gray"},
    {"#002855", "Navy Blue", "modern_gray"},      {"#008080", "Dark Teal", "modern_gray"},
    {"#4A2C2A", "Dark Caramel", "modern_gray"},   {"#3E2723", "Dark Chocolate", "modern_gray"},
    {"#1A237E", "Royal Blue", "modern_gray"},     {"#311B92", "Midnight Purple", "modern_gray"},
    {"#BF360C", "Rust Red", "modern_gray"},       {"#880E4F", "Burgundy", "modern_gray"},
    {"#8B4513", "Saddle Brown", "modern_gray"},   {"#D4AF37", "Antique Gold", "modern_gray"},
    {"#212121", "Minimalist Dark Gray", "modern_gray"}, {"#1A1A1A", "Pure Black", "modern_gray"},
    {"#A69076", "Kraft Brown", "modern_gray"},    {"#D2B48C", "Vintage Tan", "modern_gray"},
    {"#BC8F8F", "Rosy Brown", "modern_gray"},     {"#757575", "Pencil Gray", "modern_gray"},
    {"#3F3F3F", "Graphite", "modern_gray"},       {"#9E9E9E", "Concrete Gray", "modern_gray"},
    {"#B0C4DE", "Binder Blue", "modern_gray"},    {"#94A3B8", "Pen Blue", "modern_gray"},
    {"#4682B4", "Steel Blue", "modern_gray"},     {"#93C5FD", "Blueprint Blue", "modern_gray"},
    {"#B0BEC5", "Cool Blue Gray", "modern_gray"}, {"#A9BA9D", "Ledger Green", "modern_gray"},
    {"#C8E6C9", "Sprout Green", "modern_gray"},   {"#D1C4E9", "Pale Lavender", "modern_gray"},
    {"#CCCCCC", "Standard Gray", "modern_gray"},  {"#E0E0E0", "Subtle Gray", "modern_gray"},
    {"#F1F5F9", "Cloud Gray", "modern_gray"},     {"#2D3748", "Dark Night", "modern_gray"},
};

QString scopeKey(StyleScope scope) {
    switch (scope) {
    case StyleScope::global:
        return QStringLiteral("global");
    case StyleScope::kind:
        return QStringLiteral("kind");
    case StyleScope::note:
        return QStringLiteral("note");
    }
    return {};
}

QString segmentLabel(int segment) {
    const auto &s = S::current();
    switch (segment) {
    case kSegmentPresets:
        return s.page_segment_presets();
    case kSegmentHeader:
        return s.page_segment_header();
    case kSegmentPaper:
        return s.page_segment_paper();
    case kSegmentText:
        return s.page_segment_text();
    default:
        return s.page_segment_decoration();
    }
}

QString kindDisplayName(NoteKind kind) {
    const auto &s = S::current();
    switch (kind) {
    case NoteKind::Note:
        return s.header_kind_note();
    case NoteKind::Task:
        return s.header_kind_task();
    case NoteKind::Project:
        return s.header_kind_project();
    case NoteKind::Meeting:
        return s.header_kind_meeting();
    case NoteKind::Reference:
        return s.header_kind_reference();
    case NoteKind::Journal:
        return s.header_kind_journal();
    }
    return {};
}

QString css(const QColor &c) { return cssColor(c); }

QLabel *sectionTitle(const QString &text, const QColor &ink, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(12);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, ink.alphaF() * 0.6))));
    return label;
}

bool isLinedStyle(const QString &key) {
    return key == QLatin1String("line") || key == QLatin1String("cornell") || key == QLatin1String("todo");
}

// The paper of a style card or a preset card, drawn small.
class PaperThumbnail : public QWidget {
public:
    PaperThumbnail(QColor paper, QString style, QColor line, QColor text, bool lined, bool textSample, QWidget *parent)
        : QWidget(parent), m_paper(paper), m_style(std::move(style)), m_line(line), m_text(text), m_lined(lined),
          m_textSample(textSample) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height();
        QPainterPath clip;
        clip.addRoundedRect(rect(), 5, 5);
        p.setClipPath(clip);
        p.fillRect(rect(), m_paper);
        QColor line = m_line;
        line.setAlphaF(line.alphaF() * 0.45);
        QPen thin(line, 0.7);
        if (m_style == QLatin1String("line")) {
            if (m_lined) {
                p.setPen(thin);
                for (int i = 1; i <= 5; ++i)
                    p.drawLine(QPointF(0, h / 6 * i), QPointF(w, h / 6 * i));
            }
        } else if (m_style == QLatin1String("grid")) {
            p.setPen(QPen(line, 1.0));
            for (int i = 1; i <= 4; ++i)
                p.drawLine(QPointF(w / 5 * i, 0), QPointF(w / 5 * i, h));
            for (int i = 1; i <= 5; ++i)
                p.drawLine(QPointF(0, h / 6 * i), QPointF(w, h / 6 * i));
        } else if (m_style == QLatin1String("dotgrid")) {
            p.setPen(Qt::NoPen);
            p.setBrush(line);
            for (int i = 1; i <= 4; ++i)
                for (int j = 1; j <= 5; ++j)
                    p.drawEllipse(QPointF(w / 5 * i, h / 6 * j), 0.8, 0.8);
        } else if (m_style == QLatin1String("cornell")) {
            p.setPen(QPen(line, 1.0));
            p.drawLine(QPointF(0.28 * w, 0), QPointF(0.28 * w, 0.82 * h));
            p.setPen(thin);
            p.drawLine(QPointF(0, 0.82 * h), QPointF(w, 0.82 * h));
            for (int i = 1; i <= 5; ++i)
                p.drawLine(QPointF(0.28 * w + 2, 0.82 * h / 6 * i), QPointF(w, 0.82 * h / 6 * i));
        } else if (m_style == QLatin1String("todo")) {
            p.setPen(thin);
            const double side = 0.1 * w;
            for (int i = 1; i <= 5; ++i) {
                const double y = h / 6 * i;
                p.drawRoundedRect(QRectF(0.06 * w, y - side / 2, side, side), 1.5, 1.5);
                p.drawLine(QPointF(0.06 * w + side + 4, y), QPointF(0.9 * w, y));
            }
        }
        if (m_textSample && m_style != QLatin1String("blank")) {
            QColor heading = m_text;
            heading.setAlphaF(0.38);
            QPen pen(heading, 2.2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(QPointF(0.12 * w, 0.13 * h), QPointF(0.72 * w, 0.13 * h));
            QColor body = m_text;
            body.setAlphaF(0.22);
            pen = QPen(body, 1.4);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const double ys[] = {0.29, 0.46, 0.63}, ends[] = {0.88, 0.70, 0.82};
            for (int i = 0; i < 3; ++i)
                p.drawLine(QPointF(0.12 * w, ys[i] * h), QPointF(ends[i] * w, ys[i] * h));
        }
    }

private:
    QColor m_paper;
    QString m_style;
    QColor m_line, m_text;
    bool m_lined, m_textSample;
};

// A card that a tap applies and, for the user's own presets, a secondary click opens a menu on.
class PresetCard : public TapFrame {
public:
    PresetCard(std::function<void()> onTap, std::function<void(QPoint)> onMenu, QWidget *parent)
        : TapFrame(std::move(onTap), parent), m_onMenu(std::move(onMenu)) {}

protected:
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (!m_onMenu) {
            event->ignore();
            return;
        }
        m_onMenu(event->globalPos());
        event->accept();
    }

private:
    std::function<void(QPoint)> m_onMenu;
};

QToolButton *iconButton(char32_t icon, int px, const QColor &color, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setText(MaterialIcons::text(icon));
    b->setFont(MaterialIcons::font(px));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;padding:2px;border-radius:8px;}"
                                    "QToolButton:hover{background:%2;}")
                         .arg(css(color), css(colorWithOpacity(color, 0.12))));
    return b;
}

} // namespace

PageTab::PageTab(PageTabInputs inputs, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageTab"));
    setFocusPolicy(Qt::StrongFocus);
    m_model = std::make_unique<PageTabModel>(std::move(inputs));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scopeRow = new QHBoxLayout;
    scopeRow->setContentsMargins(16, 6, 16, 0);
    scopeRow->addStretch();
    for (StyleScope scope : {StyleScope::global, StyleScope::kind, StyleScope::note}) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("scope_") + scopeKey(scope));
        b->setAutoRaise(true);
        b->setFixedHeight(24);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this, [this, scope] {
            if (m_model->scope() != scope)
                m_model->selectScope(scope);
        });
        scopeRow->addWidget(b);
        m_scopes << b;
    }
    scopeRow->addStretch();
    column->addLayout(scopeRow);

    m_lockRow = new QWidget(this);
    m_lockRow->setObjectName(QStringLiteral("layoutLockRow"));
    auto *lockLayout = new QHBoxLayout(m_lockRow);
    lockLayout->setContentsMargins(16, 8, 16, 0);
    lockLayout->setSpacing(8);
    auto *lockIcon = new QLabel(MaterialIcons::text(0xE897), m_lockRow);
    lockIcon->setObjectName(QStringLiteral("lockIcon"));
    lockIcon->setFont(MaterialIcons::font(15));
    lockLayout->addWidget(lockIcon, 0, Qt::AlignTop);
    auto *lockText = new QLabel(S::current().page_layout_locked(), m_lockRow);
    lockText->setObjectName(QStringLiteral("lockText"));
    lockText->setWordWrap(true);
    lockLayout->addWidget(lockText, 1);
    auto *relayout = new QPushButton(S::current().page_layout_relayout(), m_lockRow);
    relayout->setObjectName(QStringLiteral("relayoutButton"));
    relayout->setMinimumHeight(44);
    relayout->setCursor(Qt::PointingHandCursor);
    connect(relayout, &QPushButton::clicked, this, [this] { m_model->relayoutLockedNote(); });
    lockLayout->addWidget(relayout);
    column->addWidget(m_lockRow);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("segmentBar"));
    bar->setFixedHeight(32);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(2, 2, 2, 2);
    barRow->setSpacing(0);
    for (int i = 0; i < kPageSegmentCount; ++i) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("segment_%1").arg(i));
        b->setText(segmentLabel(i));
        b->setToolTip(segmentLabel(i));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setVisible(PageTabModel::segmentShown(i));
        connect(b, &QToolButton::clicked, this, [this, i] { m_model->selectSegment(i); });
        barRow->addWidget(b);
        m_segments << b;
    }
    auto *barWrap = new QHBoxLayout;
    barWrap->setContentsMargins(16, 8, 16, 0);
    barWrap->addWidget(bar);
    column->addLayout(barWrap);

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(16, 8, 16, 16);
    summaryRow->setSpacing(0);
    const int summaryTargets[] = {kSegmentPresets, kSegmentHeader, kSegmentPaper, kSegmentText};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto *sep = new QLabel(QStringLiteral("  |  "), this);
            summaryRow->addWidget(sep);
            m_summarySeparators << sep;
        }
        auto *chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("summary_%1").arg(i));
        chip->setAutoRaise(true);
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const int target = summaryTargets[i];
        // A chip opens the segment that edits its part, where the tab has that segment.
        const bool jumps = PageTabModel::segmentShown(target);
        chip->setEnabled(jumps);
        if (jumps)
            chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QToolButton::clicked, this, [this, target] { m_model->selectSegment(target); });
        summaryRow->addWidget(chip, 1);
        m_summary << chip;
    }
    column->addLayout(summaryRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageTabContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    m_model->onChanged = [this] { rebuild(); };
    rebuild();
}

PageTab::~PageTab() {
    if (m_model)
        m_model->onChanged = nullptr;
}

void PageTab::setInputs(PageTabInputs inputs) { m_model->setInputs(std::move(inputs)); }

QToolButton *PageTab::scopeButton(StyleScope scope) const { return m_scopes.value(static_cast<int>(scope)); }
QToolButton *PageTab::segmentButton(int segment) const { return m_segments.value(segment); }
QToolButton *PageTab::summaryChip(int index) const { return m_summary.value(index); }
QWidget *PageTab::content() const { return m_content; }

QString PageTab::summaryFontText(const QString &font, double size) {
    const QString name = font.size() > 14 ? font.left(12) + QStringLiteral("..") : font;
    return name + QStringLiteral(" · ") + QString::number(static_cast<int>(std::lround(size)));
}

QString PageTab::findColorName(const QString &hex) {
    return PickerConfig::paperDisplayName(hex).value_or(S::current().page_color_custom());
}

QString PageTab::paperStyleLabel(const QString &id) {
    const auto &s = S::current();
    if (id == QLatin1String("blank")) return s.page_paper_blank();
    if (id == QLatin1String("line")) return s.page_paper_line();
    if (id == QLatin1String("grid")) return s.page_paper_grid();
    if (id == QLatin1String("dotgrid")) return s.page_paper_dotgrid();
    if (id == QLatin1String("cornell")) return s.page_paper_cornell();
    if (id == QLatin1String("todo")) return s.page_paper_todo();
    return id;
}

QString PageTab::paperStyleDesc(const QString &id) {
    const auto &s = S::current();
    if (id == QLatin1String("blank")) return s.page_paper_blank_desc();
    if (id == QLatin1String("line")) return s.page_paper_line_desc();
    if (id == QLatin1String("grid")) return s.page_paper_grid_desc();
    if (id == QLatin1String("dotgrid")) return s.page_paper_dotgrid_desc();
    if (id == QLatin1String("cornell")) return s.page_paper_cornell_desc();
    if (id == QLatin1String("todo")) return s.page_paper_todo_desc();
    return QString();
}

void PageTab::restyleShell() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const auto &s = S::current();
    const QList<StyleScope> available = m_model->availableScopes();
    for (StyleScope scope : {StyleScope::global, StyleScope::kind, StyleScope::note}) {
        QToolButton *b = scopeButton(scope);
        b->setVisible(available.contains(scope));
        const bool current = m_model->scope() == scope;
        b->setText(scope == StyleScope::global ? s.page_scope_global()
                   : scope == StyleScope::kind ? s.page_scope_kind()
                                               : s.page_scope_note());
        b->setToolTip(scope == StyleScope::global ? s.page_scope_global_tip()
                      : scope == StyleScope::kind ? s.page_scope_kind_tip(kindDisplayName(m_model->inputs().kind))
                                                  : s.page_scope_note_tip());
        b->setProperty("current", current);
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:0 12px;font-size:12.5pt;color:%1;font-weight:%2;"
                                        "border-bottom:2px solid %3;}")
                             .arg(css(current ? accent : colorWithOpacity(ink, ink.alphaF() * 0.45)),
                                  current ? QStringLiteral("600") : QStringLiteral("400"),
                                  current ? css(accent) : QStringLiteral("transparent")));
    }
    m_lockRow->setVisible(m_model->showsLayoutLock());
    m_lockRow->findChild<QLabel *>(QStringLiteral("lockIcon"))
        ->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.55))));
    m_lockRow->findChild<QLabel *>(QStringLiteral("lockText"))->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    m_lockRow->findChild<QPushButton *>(QStringLiteral("relayoutButton"))
        ->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0 10px;font-size:12.5pt;"
                                       "font-weight:600;color:%1;}")
                            .arg(css(colorWithOpacity(ink, 0.9))));
    m_segments.first()->parentWidget()->setStyleSheet(
        QStringLiteral("#segmentBar{background:%1;border-radius:8px;}").arg(css(colorWithOpacity(ink, 0.04))));
    for (int i = 0; i < m_segments.size(); ++i) {
        const bool current = m_model->segment() == i;
        m_segments[i]->setProperty("current", current);
        m_segments[i]->setStyleSheet(
            QStringLiteral("QToolButton{border:none;border-radius:6px;margin:2px;font-size:11pt;color:%1;%2}")
                .arg(css(current ? accent : colorWithOpacity(ink, 0.5)),
                     current ? QStringLiteral("font-weight:600;background:%1;").arg(css(colorWithOpacity(accent, 0.12)))
                             : QString()));
    }
    const PageStyleValues &v = m_model->values();
    const QString texts[] = {
        m_model->findActivePresetName().value_or(QStringLiteral("—")),
        PageTabState::getHeaderStyleLabel(m_model->headerStyle()),
        paperStyleLabel(v.paperStyle) + QStringLiteral(" · ") + findColorName(v.paperColorHex),
        summaryFontText(v.selectedFont, v.fontSize),
    };
    const QString chipStyle = QStringLiteral("QToolButton{border:none;font-size:11pt;color:%1;}QToolButton:hover{color:%2;}")
                                  .arg(css(colorWithOpacity(ink, 0.4)), css(colorWithOpacity(ink, 0.65)));
    for (int i = 0; i < m_summary.size(); ++i) {
        m_summary[i]->setText(texts[i]);
        m_summary[i]->setStyleSheet(chipStyle);
    }
    for (QLabel *sep : m_summarySeparators)
        sep->setStyleSheet(QStringLiteral("color:%1;font-size:11pt;").arg(css(colorWithOpacity(ink, 0.4))));
    setStyleSheet(QStringLiteral("#pageTabContent, #pageTabContent > QWidget > QWidget{background:transparent;}"));
}

void PageTab::rebuild() {
    restyleShell();
    QWidget *segment = nullptr;
    switch (m_model->segment()) {
    case kSegmentPaper:
        segment = buildPaperSegment();
        segment->setObjectName(QStringLiteral("paperSegment"));
        break;
    case kSegmentText:
        segment = buildTextSegment();
        segment->setObjectName(QStringLiteral("textSegment"));
        break;
    case kSegmentDecoration:
        segment = buildDecorationSegment();
        segment->setObjectName(QStringLiteral("decorationSegment"));
        break;
    case kSegmentHeader:
        segment = buildHeaderSegment();
        segment->setObjectName(QStringLiteral("headerSegment"));
        break;
    default:
        segment = buildPresetsSegment();
        segment->setObjectName(QStringLiteral("presetsSegment"));
        break;
    }
    // The old content may hold the control whose signal is running: it goes after this turn.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(segment);
    m_content = segment;
}

QWidget *PageTab::buildOverrideIndicator(const QString &key) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("override_") + key);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(2);
    if (!m_model->fieldOverridden(key)) {
        box->hide();
        return box;
    }
    const QColor color = m_model->scope() == StyleScope::note ? QColor(0xE0, 0x8A, 0x00) : QColor(0x4F, 0x6F, 0xD8);
    auto *bar = new QFrame(box);
    bar->setFixedSize(3, 12);
    bar->setStyleSheet(QStringLiteral("background:%1;border-radius:1.5px;").arg(css(color)));
    row->addWidget(bar);
    QToolButton *clear = iconButton(kIconClose, 11, color, box);
    clear->setObjectName(QStringLiteral("clear_") + key);
    clear->setToolTip(S::current().page_clear_override());
    connect(clear, &QToolButton::clicked, this, [this, key] { m_model->clearFieldInCurrentScope(key); });
    row->addWidget(clear);
    return box;
}

QWidget *PageTab::titleRow(const QString &title, const QString &key) {
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sectionTitle(title, m_model->inkColor(), w));
    QWidget *indicator = buildOverrideIndicator(key);
    indicator->setParent(w);
    row->addWidget(indicator);
    row->addStretch();
    return w;
}

// ── presets ──

QWidget *PageTab::buildPresetsSegment() {
    const QColor ink = m_model->inkColor();
    const QColor paper = m_model->surfaceColor();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(8);
    col->addWidget(sectionTitle(S::current().page_presets_title(), ink, page));
    for (const EditorThemePreset &preset : m_model->themePresets())
        col->addWidget(buildPresetCard(preset));

    auto *add = new QPushButton(MaterialIcons::text(kIconAdd) + QStringLiteral("  ") + S::current().page_preset_save(), page);
    add->setObjectName(QStringLiteral("savePresetButton"));
    add->setFixedHeight(40);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:10px;color:%2;background:transparent;}")
                           .arg(css(colorWithOpacity(ink, 0.2)), css(ink)));
    connect(add, &QPushButton::clicked, this, [this] { showSavePresetDialog(); });
    (void)paper;
    col->addWidget(add);
    col->addStretch();
    return page;
}

QWidget *PageTab::buildPresetCard(const EditorThemePreset &preset) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const bool applied = m_model->presetApplied(preset);
    std::function<void(QPoint)> onMenu;
    if (!preset.isBuiltIn) {
        const QString id = preset.id, name = preset.name;
        onMenu = [this, id, name](QPoint pos) { showPresetMenu(pos, id, name); };
    }
    auto *card = new PresetCard([this, preset] { m_model->tapPreset(preset); }, std::move(onMenu), nullptr);
    card->setObjectName(QStringLiteral("preset_") + preset.id);
    card->setProperty("applied", applied);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("#preset_%1{background:%2;border-radius:10px;border-left:3px solid %3;}")
                            .arg(preset.id, css(applied ? colorWithOpacity(accent, 0.07) : colorWithOpacity(ink, 0.05)),
                                 applied ? css(accent) : QStringLiteral("transparent")));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto *thumb = new PaperThumbnail(colorOfHex(preset.paperColorHex), preset.paperStyle, colorOfHex(preset.lineColorHex),
                                     colorOfHex(preset.fontColorHex), preset.lined, true, card);
    thumb->setFixedSize(44, 56);
    row->addWidget(thumb);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(preset.name, card);
    name->setObjectName(QStringLiteral("presetName"));
    name->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(css(applied ? accent : ink)));
    texts->addWidget(name);
    auto *desc = new QLabel(preset.isBuiltIn ? builtInPresetDesc(preset.id) : S::current().page_preset_custom(), card);
    desc->setWordWrap(true);
    desc->setStyleSheet(QStringLiteral("color:%1;font-size:10.5px;").arg(css(colorWithOpacity(ink, 0.55))));
    texts->addWidget(desc);
    if (!applied && preset.matchesPartial(m_model->values().paperColorHex, m_model->values().paperStyle)) {
        auto *chip = new QLabel(S::current().page_preset_modified(), card);
        chip->setObjectName(QStringLiteral("modifiedChip"));
        chip->setStyleSheet(QStringLiteral("color:%1;background:%2;font-size:9px;font-weight:600;border-radius:4px;padding:1px 4px;")
                                .arg(css(accent), css(colorWithOpacity(accent, 0.15))));
        texts->addWidget(chip, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);

    auto *mark = new QLabel(MaterialIcons::text(applied ? kIconApplied : kIconNotApplied), card);
    mark->setObjectName(QStringLiteral("presetMark"));
    mark->setFont(MaterialIcons::font(20));
    mark->setStyleSheet(QStringLiteral("color:%1;").arg(css(applied ? accent : colorWithOpacity(ink, 0.15))));
    if (m_model->presetRevertible(preset))
        mark->setToolTip(S::current().page_preset_revert_tip());
    row->addWidget(mark);
    return card;
}

void PageTab::showSavePresetDialog() {
    const QColor ink = m_model->inkColor();
    const QColor paper = m_model->surfaceColor();
    QPointer<PageTab> self(this);
    openFixedDialog(
        this,
        [ink, paper](QWidget *parent) {
            auto *body = new QFrame(parent);
            body->setObjectName(QStringLiteral("savePresetDialog"));
            body->setStyleSheet(QStringLiteral("#savePresetDialog{background:%1;border-radius:14px;} QLabel{color:%2;}")
                                    .arg(css(paper), css(ink)));
            auto *col = new QVBoxLayout(body);
            col->setContentsMargins(20, 18, 20, 18);
            col->addWidget(new QLabel(S::current().page_preset_name_title(), body));
            auto *field = new QLineEdit(body);
            field->setObjectName(QStringLiteral("presetNameField"));
            field->setFixedWidth(260);
            field->setPlaceholderText(S::current().page_preset_name_hint());
            col->addWidget(field);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch();
            auto *cancel = new QPushButton(S::current().page_cancel(), body);
            cancel->setObjectName(QStringLiteral("presetNameCancel"));
            auto *ok = new QPushButton(S::current().page_ok(), body);
            ok->setObjectName(QStringLiteral("presetNameOk"));
            buttons->addWidget(cancel);
            buttons->addWidget(ok);
            col->addLayout(buttons);
            auto submit = [field] {
                const QString name = field->text().trimmed();
                if (!name.isEmpty())
                    DialogRoute::pop(field, name);
            };
            QObject::connect(ok, &QPushButton::clicked, field, submit);
            QObject::connect(field, &QLineEdit::returnPressed, field, submit);
            QObject::connect(cancel, &QPushButton::clicked, field, [field] { DialogRoute::pop(field); });
            field->setFocus();
            return body;
        },
        {}, [self](std::optional<QVariant> value) {
            if (self && value)
                self->m_model->saveCustomPreset(value->toString());
        });
}

void PageTab::showPresetMenu(const QPoint &globalPos, const QString &id, const QString &name) {
    FrostedMenuEntry remove = FrostedMenuEntry::item(S::current().page_delete(), QVariant(id));
    remove.icon = kIconDelete;
    remove.iconColor = QColor(Qt::red);
    FrostedMenuOptions options;
    options.globalPosition = globalPos;
    QPointer<PageTab> self(this);
    openFrostedMenu(this, {remove}, m_model->inkColor(), m_model->surfaceColor(), options,
                    [self, id, name](std::optional<QVariant> chosen) {
                        if (self && chosen)
                            self->confirmDeletePreset(id, name);
                    });
}

void PageTab::confirmDeletePreset(const QString &id, const QString &name) {
    QPointer<PageTab> self(this);
    FixedConfirmTexts texts;
    texts.title = S::current().page_delete();
    texts.text = S::current().page_delete_preset_text(name);
    texts.no = S::current().page_cancel();
    texts.yes = S::current().page_delete();
    texts.objectName = QStringLiteral("deletePresetConfirm");
    texts.yesColor = QColor(Qt::red);
    runDetachedTask(
        [](QPointer<PageTab> tab, FixedConfirmTexts t, QString presetId) -> QCoro::Task<void> {
            QWidget *context = tab.data();
            const bool yes = co_await askFixedConfirm(context, std::move(t));
            if (yes && tab)
                tab->m_model->deleteCustomPreset(presetId);
        }(self, std::move(texts), id),
        QStringLiteral("Deleting a style preset"));
}

// ── paper ──

QWidget *PageTab::buildPaperStyleCard(const QString &key) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const bool selected = v.paperStyle == key;
    auto *card = new TapFrame(
        [this, key] {
            m_model->edit([key](PageStyleValues &values) {
                values.paperStyle = key;
                if (key == QLatin1String("blank") || key == QLatin1String("grid") || key == QLatin1String("dotgrid")) {
                    values.lined = false;
                } else if (isLinedStyle(key)) {
                    values.lined = true;
                    values.lineStyle = QStringLiteral("solid");
                }
            });
        },
        nullptr);
    card->setObjectName(QStringLiteral("paper_") + key);
    card->setProperty("selected", selected);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("#paper_%1{background:%2;border:%3px solid %4;border-radius:10px;}")
                            .arg(key, css(selected ? colorWithOpacity(accent, 0.07) : colorWithOpacity(ink, 0.03)),
                                 selected ? QStringLiteral("1.5") : QStringLiteral("1"),
                                 css(selected ? accent : colorWithOpacity(ink, 0.08))));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    auto *thumb = new PaperThumbnail(colorOfHex(v.paperColorHex), key, colorOfHex(v.lineColorHex),
                                     colorOfHex(v.fontColorHex), isLinedStyle(key), false, card);
    thumb->setFixedHeight(56);
    col->addWidget(thumb);
    col->addSpacing(4);
    auto *label = new QLabel(paperStyleLabel(key), card);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:%1;font-weight:600;font-size:11.5pt;").arg(css(selected ? accent : ink)));
    col->addWidget(label);
    auto *desc = new QLabel(paperStyleDesc(key), card);
    desc->setAlignment(Qt::AlignCenter);
    desc->setWordWrap(true);
    desc->setStyleSheet(QStringLiteral("color:%1;font-size:9.5pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(desc);
    return card;
}

QWidget *PageTab::buildSwatchRow(const QStringList &hexes, const QString &current, int size, SwatchTarget target) {
    const bool paper = target == SwatchTarget::paper;
    const QString prefix = target == SwatchTarget::paper  ? QStringLiteral("paper")
                           : target == SwatchTarget::line ? QStringLiteral("line")
                                                          : QStringLiteral("font");
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    auto *panel = new QFrame;
    panel->setObjectName(prefix + QStringLiteral("Swatches"));
    panel->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:10px;}")
                             .arg(panel->objectName(), css(colorWithOpacity(ink, 0.05))));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    bool matched = false;
    for (const QString &hex : hexes) {
        const bool selected = hex.toUpper() == current.toUpper();
        matched = matched || selected;
        const QColor fill = colorOfHex(hex);
        auto *b = new QToolButton(panel);
        b->setObjectName(prefix + QStringLiteral("Swatch_") + hex.mid(1).toUpper());
        b->setProperty("selected", selected);
        b->setFixedSize(size, size);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(PickerConfig::paperDisplayName(hex).value_or(hex));
        if (selected) {
            b->setText(MaterialIcons::text(kIconCheck));
            b->setFont(MaterialIcons::font(paper ? 13 : 11));
        }
        const QColor markColor = isLightColor(fill) ? QColor(0, 0, 0, 138) : QColor(255, 255, 255, 179);
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:%3px solid %4;color:%5;}")
                             .arg(css(fill)).arg(size / 2)
                             .arg(selected ? 2 : 1)
                             .arg(css(selected ? accent : colorWithOpacity(ink, 0.18)), css(markColor)));
        connect(b, &QToolButton::clicked, this, [this, hex, target] {
            m_model->edit([&](PageStyleValues &v) {
                (target == SwatchTarget::paper  ? v.paperColorHex
                 : target == SwatchTarget::line ? v.lineColorHex
                                                : v.fontColorHex) = hex;
            });
        });
        row->addWidget(b);
    }
    auto *more = new QToolButton(panel);
    more->setObjectName(prefix + QStringLiteral("ColorMore"));
    more->setFixedSize(size, size);
    more->setCursor(Qt::PointingHandCursor);
    more->setToolTip(S::current().page_more_colors());
    more->setProperty("showsCurrent", !matched);
    if (matched) {
        more->setText(MaterialIcons::text(kIconMore));
        more->setFont(MaterialIcons::font(paper ? 14 : 12));
        more->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:1px solid %3;color:%4;}")
                                .arg(css(colorWithOpacity(ink, 0.06))).arg(size / 2)
                                .arg(css(colorWithOpacity(ink, 0.18)), css(colorWithOpacity(ink, 0.45))));
    } else {
        const QColor fill = colorOfHex(current);
        more->setText(MaterialIcons::text(kIconCheck));
        more->setFont(MaterialIcons::font(paper ? 13 : 11));
        more->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:2px solid %3;color:%4;}")
                                .arg(css(fill)).arg(size / 2)
                                .arg(css(accent), css(isLightColor(fill) ? QColor(0, 0, 0, 138) : QColor(255, 255, 255, 179))));
    }
    connect(more, &QToolButton::clicked, this, [this, target] {
        if (target == SwatchTarget::paper)
            pickPaperColorGrouped();
        else if (target == SwatchTarget::line)
            pickLineColor();
        else
            pickFontColor();
    });
    row->addWidget(more);
    row->addStretch();
    return panel;
}

namespace {

// A dialog of round colour dots in groups; a tap closes it with the dot's hex.
QWidget *colorDotsDialog(QWidget *parent, const QString &title, const std::vector<std::pair<QString, std::vector<PaperColorOption>>> &groups,
                         const QString &current, const QColor &ink, const QColor &background, int dot) {
    auto *body = new QFrame(parent);
    body->setObjectName(QStringLiteral("colorDialog"));
    body->setStyleSheet(QStringLiteral("#colorDialog{background:%1;border-radius:18px;} QLabel{color:%2;}")
                            .arg(css(background), css(ink)));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 18, 20, 18);
    col->addWidget(new QLabel(title, body));
    col->addSpacing(16);
    for (const auto &[label, options] : groups) {
        if (options.empty())
            continue;
        if (!label.isEmpty()) {
            auto *l = new QLabel(label, body);
            l->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(css(colorWithOpacity(ink, 0.45))));
            col->addWidget(l);
        }
        auto *grid = new QGridLayout;
        grid->setSpacing(8);
        int i = 0;
        for (const PaperColorOption &o : options) {
            const QString hex = QString::fromLatin1(o.hex);
            const bool selected = hex.compare(current, Qt::CaseInsensitive) == 0;
            auto *b = new QToolButton(body);
            b->setObjectName(QStringLiteral("colorDot_") + hex.mid(1).toUpper());
            b->setFixedSize(dot, dot);
            b->setToolTip(PickerConfig::paperDisplayName(hex).value_or(QString::fromUtf8(o.name)));
            if (selected) {
                b->setText(MaterialIcons::text(kIconCheck));
                b->setFont(MaterialIcons::font(dot / 2));
            }
            b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:%2px;border:%3px solid %4;color:%5;}")
                                 .arg(css(colorOfHex(hex))).arg(dot / 2).arg(selected ? 2 : 1)
                                 .arg(css(selected ? ink : QColor(128, 128, 128, 77)),
                                      css(inkOnColor(colorOfHex(hex), background))));
            QObject::connect(b, &QToolButton::clicked, b, [b, hex] { DialogRoute::pop(b, hex); });
            grid->addWidget(b, i / 7, i % 7);
            ++i;
        }
        col->addLayout(grid);
    }
    return body;
}

} // namespace

void PageTab::pickPaperColorGrouped() {
    const auto &s = S::current();
    std::vector<std::pair<QString, std::vector<PaperColorOption>>> groups = {
        {s.page_color_group_light(), {}}, {s.page_color_group_bright(), {}},
        {s.page_color_group_eye_care(), {}}, {s.page_color_group_dark_mode(), {}}};
    const char *const ids[] = {"light", "bright", "eye_care", "dark_mode"};
    for (const PaperColorOption &o : kGroupedPaperColors)
        for (int g = 0; g < 4; ++g)
            if (qstrcmp(o.group, ids[g]) == 0)
                groups[g].second.push_back(o);
    const QString current = m_model->values().paperColorHex;
    const QColor ink = m_model->inkColor();
    const QColor background = colorOfHex(current);
    QPointer<PageTab> self(this);
    openFixedDialog(
        this,
        [groups, current, ink, background](QWidget *parent) {
            return colorDotsDialog(parent, S::current().page_paper_color_title(), groups, current, ink, background, 32);
        },
        {}, [self](std::optional<QVariant> value) {
            if (self && value)
                self->m_model->edit([hex = value->toString()](PageStyleValues &v) { v.paperColorHex = hex; });
        });
}

void PageTab::pickLineColor() {
    std::vector<std::pair<QString, std::vector<PaperColorOption>>> groups = {
        {QString(), std::vector<PaperColorOption>(std::begin(kLineColors), std::end(kLineColors))}};
    const QString current = m_model->values().lineColorHex;
    const QColor ink = m_model->inkColor();
    const QColor background = m_model->surfaceColor();
    QPointer<PageTab> self(this);
    openFixedDialog(
        this,
        [groups, current, ink, background](QWidget *parent) {
            return colorDotsDialog(parent, S::current().page_line_color_title(), groups, current, ink, background, 36);
        },
        {}, [self](std::optional<QVariant> value) {
            if (self && value)
                self->m_model->edit([hex = value->toString()](PageStyleValues &v) { v.lineColorHex = hex; });
        });
}

QWidget *PageTab::buildPaperSegment() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);

    QWidget *styleTitle = titleRow(s.page_paper_style_title(), QStringLiteral("paperStyle"));
    styleTitle->setParent(page);
    col->addWidget(styleTitle);
    col->addSpacing(8);
    QStringList keys{QStringLiteral("blank"), QStringLiteral("line"), QStringLiteral("grid"), QStringLiteral("dotgrid")};
    if (v.paperStyle == QLatin1String("cornell") || v.paperStyle == QLatin1String("todo"))
        keys << v.paperStyle;
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < keys.size(); ++i) {
        QWidget *card = buildPaperStyleCard(keys[i]);
        card->setParent(page);
        grid->addWidget(card, i / 2, i % 2);
    }
    col->addLayout(grid);
    if (isLinedStyle(v.paperStyle)) {
        col->addSpacing(8);
        auto *hint = new QLabel(s.page_paper_lined_hint(), page);
        hint->setObjectName(QStringLiteral("linedHint"));
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
        col->addWidget(hint);
    }

    col->addSpacing(16);
    QWidget *colorTitle = titleRow(s.page_paper_color_title(), QStringLiteral("paperColorHex"));
    colorTitle->setParent(page);
    col->addWidget(colorTitle);
    col->addSpacing(10);
    QStringList paperHexes;
    for (const char *hex : kQuickPaper)
        paperHexes << QString::fromLatin1(hex);
    QWidget *paperRow = buildSwatchRow(paperHexes, v.paperColorHex, 26, SwatchTarget::paper);
    paperRow->setParent(page);
    col->addWidget(paperRow);

    col->addSpacing(32);
    auto *linedRow = new QHBoxLayout;
    QWidget *linedTitle = titleRow(s.page_paper_lined_title(), QStringLiteral("lined"));
    linedTitle->setParent(page);
    linedRow->addWidget(linedTitle, 1);
    auto *showLine = new QLabel(s.page_paper_show_line(), page);
    showLine->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    linedRow->addWidget(showLine);
    auto *lined = new QCheckBox(page);
    lined->setObjectName(QStringLiteral("linedSwitch"));
    lined->setChecked(v.lined);
    lined->setFixedHeight(24);
    lined->setStyleSheet(QStringLiteral("QCheckBox::indicator:checked{background:%1;}").arg(css(accent)));
    const bool blank = v.paperStyle == QLatin1String("blank");
    lined->setEnabled(!blank);
    connect(lined, &QCheckBox::toggled, this, [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.lined = on; }); });
    linedRow->addWidget(lined);
    col->addLayout(linedRow);

    col->addSpacing(12);
    auto *lineControls = new QWidget(page);
    lineControls->setObjectName(QStringLiteral("lineControls"));
    lineControls->setEnabled(v.lined);
    auto *lineCol = new QVBoxLayout(lineControls);
    lineCol->setContentsMargins(0, 0, 0, 0);
    lineCol->setSpacing(10);
    auto *box = new QComboBox(lineControls);
    box->setObjectName(QStringLiteral("lineStyleBox"));
    box->setIconSize(QSize(50, 10));
    const LabelList labels = getLineStyleLabels();
    const QColor lineColor = colorOfHex(v.lineColorHex);
    int currentIndex = 1; // "solid" stands for a style that is none of the list
    for (int i = 0; i < int(std::size(kLineStyles)); ++i) {
        const QString id = QLatin1String(kLineStyles[i]);
        QString label = id;
        for (const auto &[key, text] : labels)
            if (key == id)
                label = text;
        QPixmap preview(50, 10);
        preview.fill(Qt::transparent);
        {
            QPainter p(&preview);
            p.setRenderHint(QPainter::Antialiasing);
            drawLineByStyle(p, QPointF(0, 5), QPointF(50, 5), lineColor, id, 1.5);
        }
        box->addItem(QIcon(preview), label, id);
        if (id == v.lineStyle)
            currentIndex = i;
    }
    box->setCurrentIndex(currentIndex);
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        const QString id = box->itemData(index).toString();
        m_model->edit([id](PageStyleValues &x) { x.lineStyle = id; });
    });
    lineCol->addWidget(box);
    QStringList lineHexes;
    for (const char *hex : kQuickLine)
        lineHexes << QString::fromLatin1(hex);
    QWidget *lineRow = buildSwatchRow(lineHexes, v.lineColorHex, 22, SwatchTarget::line);
    lineRow->setParent(lineControls);
    lineCol->addWidget(lineRow);
    col->addWidget(lineControls);
    if (m_model->modernLayout()) {
        col->addSpacing(32);
        QWidget *layout = buildPageLayoutSection();
        layout->setParent(page);
        col->addWidget(layout);
    }
    col->addStretch();
    return page;
}

// ── page layout ──

QWidget *PageTab::buildPageLayoutSection() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("pageLayoutSection"));
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new TapFrame([this] { m_model->setPageLayoutExpanded(!m_model->pageLayoutExpanded()); }, section);
    header->setObjectName(QStringLiteral("pageLayoutHeader"));
    header->setCursor(Qt::PointingHandCursor);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->addWidget(sectionTitle(s.page_layout_title(), ink, header), 1);
    auto *arrow = new QLabel(MaterialIcons::text(m_model->pageLayoutExpanded() ? 0xE316 : 0xE313), header);
    arrow->setFont(MaterialIcons::font(20));
    arrow->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.5))));
    hrow->addWidget(arrow);
    col->addWidget(header);
    if (!m_model->pageLayoutExpanded())
        return section;
    col->addSpacing(8);

    auto optionStyle = [&](QWidget *w, bool selected, double fill) {
        w->setProperty("selected", selected);
        w->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:8px;}")
                             .arg(w->objectName(), css(selected ? colorWithOpacity(accent, fill) : colorWithOpacity(ink, 0.03)),
                                  css(selected ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.1))));
    };
    auto smallLabel = [&](const QString &text, double opacity, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setStyleSheet(QStringLiteral("color:%1;font-size:11pt;font-weight:500;").arg(css(colorWithOpacity(ink, opacity))));
        return l;
    };

    // Page mode.
    auto *modes = new QHBoxLayout;
    modes->setSpacing(8);
    const struct {
        QString id, title, desc;
        char32_t icon;
    } kModes[] = {{QStringLiteral("adaptive"), s.page_layout_adaptive(), s.page_layout_adaptive_desc(), 0xE85B},
                  {QStringLiteral("fixed"), s.page_layout_fixed(), s.page_layout_fixed_desc(), 0xEAE7}};
    for (const auto &m : kModes) {
        const QString id = m.id;
        auto *card = new TapFrame([this, id] { m_model->editPageLayout([id](PageStyleValues &x) { x.pageSizeMode = id; }); },
                                  section);
        card->setObjectName(QStringLiteral("pageMode_") + id);
        card->setCursor(Qt::PointingHandCursor);
        const bool selected = v.pageSizeMode == id;
        optionStyle(card, selected, 0.1);
        auto *ccol = new QVBoxLayout(card);
        ccol->setContentsMargins(10, 10, 10, 10);
        ccol->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        auto *icon = new QLabel(MaterialIcons::text(m.icon), card);
        icon->setFont(MaterialIcons::font(16));
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(css(selected ? accent : colorWithOpacity(ink, 0.5))));
        top->addWidget(icon);
        auto *title = new QLabel(m.title, card);
        title->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                                 .arg(css(selected ? accent : colorWithOpacity(ink, 0.8)),
                                      selected ? QStringLiteral("600") : QStringLiteral("500")));
        top->addWidget(title, 1);
        ccol->addLayout(top);
        auto *desc = new QLabel(m.desc, card);
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.5))));
        ccol->addWidget(desc);
        modes->addWidget(card, 1);
    }
    col->addLayout(modes);

    const bool fixed = v.pageSizeMode == QLatin1String("fixed");
    if (v.pageSizeMode == QLatin1String("adaptive")) {
        col->addSpacing(12);
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new QLabel(s.page_layout_limit_width(), section);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
        texts->addWidget(label);
        auto *desc = new QLabel(s.page_layout_limit_width_desc(), section);
        desc->setWordWrap(true);
        desc->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.5))));
        texts->addWidget(desc);
        row->addLayout(texts, 1);
        auto *limit = new QCheckBox(section);
        limit->setObjectName(QStringLiteral("page_limit_line_width_switch"));
        limit->setChecked(v.pageLimitLineWidth);
        connect(limit, &QCheckBox::toggled, this,
                [this](bool on) { m_model->editPageLayout([on](PageStyleValues &x) { x.pageLimitLineWidth = on; }); });
        row->addWidget(limit);
        col->addLayout(row);
    }
    if (fixed) {
        col->addSpacing(16);
        auto *sizeRow = new QHBoxLayout;
        sizeRow->addWidget(smallLabel(s.page_layout_paper_size(), 0.5, section), 1);
        auto *presets = new QComboBox(section);
        presets->setObjectName(QStringLiteral("paperPresetBox"));
        for (const PagePaperSize &p : kPagePaperSizes) {
            const QString id = QLatin1String(p.id);
            presets->addItem(id == QLatin1String("Custom") ? s.page_layout_custom() : id, id);
            if (id == v.pagePaperPreset)
                presets->setCurrentIndex(presets->count() - 1);
        }
        connect(presets, &QComboBox::activated, this, [this, presets](int index) {
            const QString id = presets->itemData(index).toString();
            m_model->editPageLayout([id](PageStyleValues &x) {
                x.pagePaperPreset = id;
                for (const PagePaperSize &p : kPagePaperSizes) {
                    if (id == QLatin1String(p.id) && id != QLatin1String("Custom")) {
                        x.pageWidthMm = p.widthMm;
                        x.pageHeightMm = p.heightMm;
                    }
                }
            });
        });
        sizeRow->addWidget(presets);
        col->addLayout(sizeRow);

        col->addSpacing(12);
        auto *orientRow = new QHBoxLayout;
        orientRow->setSpacing(6);
        orientRow->addWidget(smallLabel(s.page_layout_orientation(), 0.5, section), 1);
        const struct {
            QString id, tip;
            char32_t icon;
        } kOrientations[] = {{QStringLiteral("portrait"), s.page_layout_portrait(), 0xEAE7},
                             {QStringLiteral("landscape"), s.page_layout_landscape(), 0xEAE8}};
        for (const auto &o : kOrientations) {
            auto *b = new QToolButton(section);
            b->setObjectName(QStringLiteral("orientation_") + o.id);
            b->setToolTip(o.tip);
            b->setText(MaterialIcons::text(o.icon));
            b->setFont(MaterialIcons::font(16));
            b->setCursor(Qt::PointingHandCursor);
            const bool selected = v.pageOrientation == o.id;
            b->setProperty("selected", selected);
            b->setStyleSheet(QStringLiteral("QToolButton{padding:6px;border-radius:6px;background:%1;border:1px solid %2;color:%3;}")
                                 .arg(css(selected ? colorWithOpacity(accent, 0.15) : colorWithOpacity(ink, 0.05)),
                                      css(selected ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.1)),
                                      css(selected ? accent : colorWithOpacity(ink, 0.5))));
            const QString id = o.id;
            connect(b, &QToolButton::clicked, this,
                    [this, id] { m_model->editPageLayout([id](PageStyleValues &x) { x.pageOrientation = id; }); });
            orientRow->addWidget(b);
        }
        col->addLayout(orientRow);

        if (v.pagePaperPreset == QLatin1String("Custom")) {
            col->addSpacing(12);
            auto *sizes = new QHBoxLayout;
            sizes->setSpacing(12);
            const struct {
                QString name, label;
                double value;
                bool width;
            } kSizes[] = {{QStringLiteral("pageWidthField"), s.page_layout_width(), v.pageWidthMm, true},
                          {QStringLiteral("pageHeightField"), s.page_layout_height(), v.pageHeightMm, false}};
            for (const auto &f : kSizes) {
                auto *box = new QVBoxLayout;
                box->setSpacing(4);
                box->addWidget(smallLabel(f.label, 0.5, section));
                auto *fieldRow = new QHBoxLayout;
                auto *field = new QLineEdit(QString::number(std::lround(f.value)), section);
                field->setObjectName(f.name);
                field->setFixedHeight(32);
                field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                const bool width = f.width;
                connect(field, &QLineEdit::returnPressed, this, [this, field, width] {
                    bool ok = false;
                    const double mm = field->text().trimmed().toDouble(&ok);
                    if (!ok || !(mm > 0))
                        return;
                    m_model->editPageLayout([mm, width](PageStyleValues &x) { (width ? x.pageWidthMm : x.pageHeightMm) = mm; });
                });
                fieldRow->addWidget(field, 1);
                fieldRow->addWidget(smallLabel(s.page_layout_mm(), 0.5, section));
                box->addLayout(fieldRow);
                sizes->addLayout(box, 1);
            }
            col->addLayout(sizes);
        }
    }

    // Margins: one value for all sides while linked, else each side.
    col->addSpacing(16);
    col->addWidget(smallLabel(s.page_layout_margin(), fixed ? 0.5 : 0.35, section));
    col->addSpacing(8);
    auto *linked = new QCheckBox(s.page_layout_margins_linked(), section);
    linked->setObjectName(QStringLiteral("marginsLinked"));
    linked->setChecked(m_model->marginsLinked());
    linked->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    connect(linked, &QCheckBox::toggled, this, [this](bool on) { m_model->setMarginsLinked(on); });
    col->addWidget(linked);
    auto *margins = new QGridLayout;
    margins->setSpacing(6);
    const struct {
        QString name, label;
        double PageStyleValues::*field;
    } kSides[] = {{QStringLiteral("marginTop"), s.page_layout_margin_top(), &PageStyleValues::pageMarginTopMm},
                  {QStringLiteral("marginRight"), s.page_layout_margin_right(), &PageStyleValues::pageMarginRightMm},
                  {QStringLiteral("marginBottom"), s.page_layout_margin_bottom(), &PageStyleValues::pageMarginBottomMm},
                  {QStringLiteral("marginLeft"), s.page_layout_margin_left(), &PageStyleValues::pageMarginLeftMm}};
    const int sides = m_model->marginsLinked() ? 1 : 4;
    for (int i = 0; i < sides; ++i) {
        const auto &side = kSides[i];
        if (sides > 1)
            margins->addWidget(smallLabel(side.label, 0.5, section), i, 0);
        auto *field = new QLineEdit(QString::number(v.*side.field, 'f', 1), section);
        field->setObjectName(sides > 1 ? side.name : QStringLiteral("marginAll"));
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        const auto member = side.field;
        const bool all = sides == 1;
        connect(field, &QLineEdit::returnPressed, this, [this, field, member, all] {
            bool ok = false;
            const double mm = field->text().trimmed().toDouble(&ok);
            if (!ok || mm < 0)
                return;
            m_model->editPageLayout([mm, member, all](PageStyleValues &x) {
                if (all)
                    x.pageMarginTopMm = x.pageMarginRightMm = x.pageMarginBottomMm = x.pageMarginLeftMm = mm;
                else
                    x.*member = mm;
            });
        });
        margins->addWidget(field, i, 1);
        margins->addWidget(smallLabel(s.page_layout_mm(), 0.5, section), i, 2);
    }
    col->addLayout(margins);
    col->addSpacing(6);
    auto *caption = new QLabel(s.page_layout_margin_caption(), section);
    caption->setWordWrap(true);
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(caption);
    return section;
}

// ── header ──

QString PageTab::getDensityLabel(HeaderDensity density) {
    const auto &s = S::current();
    switch (density) {
    case HeaderDensity::compact:
        return s.page_density_compact();
    case HeaderDensity::comfortable:
        return s.page_density_comfortable();
    case HeaderDensity::expanded:
        return s.page_density_expanded();
    }
    return {};
}

QString PageTab::getDensityDescription(HeaderDensity density) {
    const auto &s = S::current();
    switch (density) {
    case HeaderDensity::compact:
        return s.page_density_compact_desc();
    case HeaderDensity::comfortable:
        return s.page_density_comfortable_desc();
    case HeaderDensity::expanded:
        return s.page_density_expanded_desc();
    }
    return {};
}

QWidget *PageTab::buildStyleCard(HeaderStyle style, bool selected, double width, double height) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const HeaderStyleMeta &meta = HeaderPresetRegistry::getMeta(style);
    auto *card = new TapFrame([this, style] { m_model->selectHeaderStyle(style); }, nullptr);
    card->setObjectName(QStringLiteral("headerStyle_") + headerStyleId(style));
    card->setProperty("selected", selected);
    card->setCursor(Qt::PointingHandCursor);
    card->setFixedSize(qRound(width), qRound(height));
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border:%3px solid %4;border-radius:10px;}")
                            .arg(card->objectName(),
                                 css(selected ? colorWithOpacity(accent, 0.08) : colorWithOpacity(ink, 0.02)),
                                 selected ? QStringLiteral("2") : QStringLiteral("1"),
                                 css(selected ? colorWithOpacity(accent, 0.6) : colorWithOpacity(ink, 0.12))));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(6, 6, 6, 0);
    col->setSpacing(0);
    const QColor panel = colorOfHex(m_model->inputs().panelColorHex);
    col->addWidget(HeaderStylePreviewBuilder::build(ink, panel, style, std::max(10.0, height - 40), std::max(10.0, width - 12), card),
                   1);
    auto *footer = new QFrame(card);
    footer->setObjectName(QStringLiteral("styleCardFooter"));
    footer->setStyleSheet(QStringLiteral("#styleCardFooter{background:%1;border-bottom-left-radius:9px;border-bottom-right-radius:9px;}")
                              .arg(css(selected ? colorWithOpacity(accent, 0.05) : colorWithOpacity(ink, 0.03))));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);
    auto *label = new QLabel(PageTabState::getHeaderStyleLabel(style), footer);
    label->setObjectName(QStringLiteral("styleLabel"));
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11pt;font-weight:%2;")
                             .arg(css(selected ? accent : colorWithOpacity(ink, 0.75)),
                                  selected ? QStringLiteral("600") : QStringLiteral("500")));
    row->addWidget(label, 1);
    // The fields the style shows, as small icons.
    const auto &s = S::current();
    const struct {
        bool on;
        char32_t icon;
        QString tip;
    } features[] = {{meta.supportsCover, 0xE3F4, s.page_feature_cover()},
                    {meta.supportsSubtitle, 0xE262, s.page_feature_subtitle()},
                    {meta.supportsAuthorLine, 0xE7FD, s.page_feature_author()},
                    {meta.supportsAbstract, 0xE873, s.page_feature_abstract()}};
    const QColor iconColor = selected ? colorWithOpacity(accent, 0.6) : colorWithOpacity(ink, 0.35);
    for (const auto &f : features) {
        if (!f.on)
            continue;
        auto *icon = new QLabel(MaterialIcons::text(f.icon), footer);
        icon->setObjectName(QStringLiteral("featureIcon"));
        icon->setFont(MaterialIcons::font(12));
        icon->setToolTip(f.tip);
        icon->setStyleSheet(QStringLiteral("color:%1;padding-left:2px;").arg(css(iconColor)));
        row->addWidget(icon);
    }
    col->addWidget(footer);
    return card;
}

QWidget *PageTab::buildHeaderSegment() {
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);
    // The header's choices are laid out for the modern editor only.
    if (!m_model->modernLayout()) {
        col->addStretch();
        return page;
    }
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const auto &s = S::current();
    col->addWidget(sectionTitle(s.page_header_style_title(), ink, page));
    col->addSpacing(12);
    const double available = std::max(120, m_scroll->viewport()->width() - 32);
    const double cardWidth = (available - 12) / 2;
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    int i = 0;
    for (HeaderStyle style : HeaderPresetRegistry::availableStyles()) {
        QWidget *card = buildStyleCard(style, style == m_model->headerStyle(), cardWidth, cardWidth * 0.85);
        card->setParent(page);
        grid->addWidget(card, i / 2, i % 2);
        ++i;
    }
    col->addLayout(grid);

    col->addSpacing(16);
    col->addWidget(sectionTitle(s.page_density_title(), ink, page));
    col->addSpacing(8);
    auto *densities = new QHBoxLayout;
    densities->setSpacing(8);
    const struct {
        HeaderDensity density;
        char32_t icon;
    } kDensities[] = {{HeaderDensity::compact, 0xE3C8}, {HeaderDensity::comfortable, 0xE3C9}, {HeaderDensity::expanded, 0xE3CA}};
    for (const auto &d : kDensities) {
        const bool selected = d.density == m_model->headerDensity();
        const HeaderDensity density = d.density;
        auto *card = new TapFrame([this, density] { m_model->updateHeaderDensity(density); }, page);
        card->setObjectName(QStringLiteral("density_") + headerDensityId(density));
        card->setProperty("selected", selected);
        card->setToolTip(getDensityDescription(density));
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:8px;}")
                                .arg(card->objectName(),
                                     css(selected ? colorWithOpacity(accent, 0.1) : colorWithOpacity(ink, 0.03)),
                                     css(selected ? colorWithOpacity(accent, 0.3) : colorWithOpacity(ink, 0.1))));
        auto *dcol = new QVBoxLayout(card);
        dcol->setContentsMargins(8, 10, 8, 10);
        dcol->setSpacing(4);
        auto *icon = new QLabel(MaterialIcons::text(d.icon), card);
        icon->setFont(MaterialIcons::font(16));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(css(selected ? accent : colorWithOpacity(ink, 0.45))));
        dcol->addWidget(icon);
        auto *label = new QLabel(getDensityLabel(density), card);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                                 .arg(css(selected ? accent : colorWithOpacity(ink, 0.7)),
                                      selected ? QStringLiteral("600") : QStringLiteral("500")));
        dcol->addWidget(label);
        densities->addWidget(card, 1);
    }
    col->addLayout(densities);

    col->addSpacing(16);
    auto *dropRow = new QHBoxLayout;
    auto *dropLabel = new QLabel(s.page_drop_cap(), page);
    dropLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    dropRow->addWidget(dropLabel, 1);
    auto *drop = new QCheckBox(page);
    drop->setObjectName(QStringLiteral("dropCapSwitch"));
    drop->setFixedHeight(24);
    drop->setChecked(m_model->dropCapEnabled());
    connect(drop, &QCheckBox::toggled, this, [this](bool on) { m_model->setDropCap(on); });
    dropRow->addWidget(drop);
    col->addLayout(dropRow);

    const HeaderStyleMeta &meta = HeaderPresetRegistry::getMeta(m_model->headerStyle());
    if (meta.supportsSubtitle || meta.supportsAuthorLine || meta.supportsAbstract || meta.supportsCover) {
        col->addSpacing(12);
        auto *hint = new QFrame(page);
        hint->setObjectName(QStringLiteral("headerHint"));
        hint->setStyleSheet(QStringLiteral("#headerHint{background:%1;border:1px solid %2;border-radius:8px;}")
                                .arg(css(colorWithOpacity(ink, 0.03)), css(colorWithOpacity(ink, 0.08))));
        auto *hrow = new QHBoxLayout(hint);
        hrow->setContentsMargins(10, 10, 10, 10);
        hrow->setSpacing(8);
        auto *info = new QLabel(MaterialIcons::text(0xE88E), hint);
        info->setFont(MaterialIcons::font(14));
        info->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.5))));
        hrow->addWidget(info, 0, Qt::AlignTop);
        auto *text = new QLabel(s.page_header_fields_hint(), hint);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
        hrow->addWidget(text, 1);
        col->addWidget(hint);
    }
    col->addStretch();
    return page;
}

// ── decoration ──

QWidget *PageTab::buildDecorationSegment() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    // The global settings have no place for the layer switch and the limit: there they show
    // their defaults and cannot be changed, so no change seems stored that is not.
    const bool layerEditable = m_model->scope() != StyleScope::global;
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);

    auto *switchRow = new QHBoxLayout;
    auto *switchLabel = new QLabel(s.page_deco_show_layer(), page);
    switchLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    switchRow->addWidget(switchLabel, 1);
    auto *layer = new QCheckBox(page);
    layer->setObjectName(QStringLiteral("decorationSwitch"));
    layer->setFixedHeight(24);
    layer->setChecked(v.showDecorations);
    layer->setEnabled(layerEditable);
    connect(layer, &QCheckBox::toggled, this,
            [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.showDecorations = on; }); });
    switchRow->addWidget(layer);
    col->addLayout(switchRow);

    auto chipStyle = [&](QToolButton *chip, bool selected) {
        chip->setProperty("selected", selected);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setStyleSheet(QStringLiteral("QToolButton{border-radius:6px;padding:4px 8px;font-size:12pt;background:%1;"
                                           "border:1px solid %2;color:%3;font-weight:%4;}")
                                .arg(css(selected ? colorWithOpacity(accent, 0.12) : colorWithOpacity(ink, 0.04)),
                                     css(selected ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.1)),
                                     css(selected ? accent : colorWithOpacity(ink, 0.7)),
                                     selected ? QStringLiteral("600") : QStringLiteral("400")));
    };

    col->addSpacing(18);
    col->addWidget(sectionTitle(s.page_deco_density_title(), ink, page));
    col->addSpacing(6);
    auto *densityBox = new QWidget(page);
    auto *densities = new FlowLayout(6, 6, densityBox);
    const std::pair<QString, QString> kDensities[] = {{QStringLiteral("unlimited"), s.page_deco_unlimited()},
                                                      {QStringLiteral("normal"), s.page_deco_normal()},
                                                      {QStringLiteral("minimal"), s.page_deco_minimal()}};
    for (const auto &[id, label] : kDensities) {
        auto *chip = new QToolButton(densityBox);
        chip->setObjectName(QStringLiteral("decoDensity_") + id);
        chip->setText(label);
        chip->setEnabled(layerEditable);
        const bool selected = v.decorationDensity == id;
        chipStyle(chip, selected);
        if (!selected)
            connect(chip, &QToolButton::clicked, this,
                    [this, id] { m_model->edit([id](PageStyleValues &x) { x.decorationDensity = id; }); });
        densities->addWidget(chip);
    }
    col->addWidget(densityBox);
    col->addSpacing(4);
    auto *hint = new QLabel(layerEditable ? s.page_deco_density_hint() : s.page_deco_global_only_packs(), page);
    hint->setObjectName(QStringLiteral("decoDensityHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(hint);

    col->addSpacing(18);
    col->addWidget(sectionTitle(s.page_deco_favorites_title(), ink, page));
    col->addSpacing(6);
    auto *packBox = new QWidget(page);
    auto *packs = new FlowLayout(6, 6, packBox);
    const QString locale = QLocale().name();
    for (const StickerPack &pack : StickerPackRegistry::instance().allPacks()) {
        auto *chip = new QToolButton(packBox);
        chip->setObjectName(QStringLiteral("pack_") + pack.id);
        const bool selected = v.favoritePackIds.contains(pack.id);
        chip->setText(MaterialIcons::text(pack.icon.codePoint) + QStringLiteral(" ") + pack.title.text(locale));
        chipStyle(chip, selected);
        const QString id = pack.id;
        connect(chip, &QToolButton::clicked, this, [this, id, selected] {
            m_model->edit([id, selected](PageStyleValues &x) {
                if (selected)
                    x.favoritePackIds.removeAll(id);
                else if (!x.favoritePackIds.contains(id))
                    x.favoritePackIds.append(id);
            });
        });
        packs->addWidget(chip);
    }
    col->addWidget(packBox);
    col->addSpacing(28);
    auto *footer = new QLabel(s.page_deco_footer(), page);
    footer->setWordWrap(true);
    footer->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(footer);
    col->addStretch();
    return page;
}

// ── text ──

namespace {

const char *const kQuickText[] = {"#1A1A1A", "#2C2C2C", "#2A3420", "#2C3E50", "#3D2B1F", "#004D40", "#C8BFA8", "#E8E0D0"};
const PaperColorOption kMoreTextColors[] = {
    {"#000000", "Black", "text"},           {"#333333", "Charcoal", "text"},        {"#191970", "Midnight Blue", "text"},
    {"#2F4F4F", "Dark Slate Gray", "text"}, {"#800000", "Maroon", "text"},          {"#4B0082", "Indigo", "text"},
    {"#8B4513", "Saddle Brown", "text"},    {"#008080", "Teal", "text"},            {"#6495ED", "Cornflower Blue", "text"},
    {"#4682B4", "Steel Blue", "text"},      {"#708090", "Slate Gray", "text"},      {"#20B2AA", "Light Sea Green", "text"},
    {"#5F9EA0", "Cadet Blue", "text"},      {"#DC143C", "Crimson", "text"},         {"#FF4500", "Orange Red", "text"},
    {"#DAA520", "Golden Rod", "text"},      {"#556B2F", "Dark Olive", "text"},      {"#CD5C5C", "Indian Red", "text"},
    {"#9932CC", "Dark Orchid", "text"},     {"#D2691E", "Chocolate", "text"},       {"#FF00FF", "Magenta", "text"},
    {"#FF7F50", "Coral", "text"},           {"#1E90FF", "Dodger Blue", "text"},     {"#32CD32", "Lime Green", "text"},
    {"#FFD700", "Gold", "text"},            {"#FF1493", "Deep Pink", "text"},       {"#00FF00", "Terminal Green", "text"},
    {"#00FFFF", "Cyan", "text"},            {"#FF007F", "Rose Red", "text"},        {"#E6E6FA", "Lavender", "text"},
    {"#F0E68C", "Khaki", "text"},
};

// The lowest font size the tab can store and show again (the resolution clamps below it).
constexpr double kStepperMinFontSize = kMinPageFontSize;
constexpr double kStepperMaxFontSize = 48;
constexpr double kSliderScale = 100;

QFont familyFont(const QString &family, int px) {
    QFont f;
    if (family != PickerConfig::defaultFont())
        f.setFamily(family);
    f.setPixelSize(px);
    return f;
}

} // namespace

QString PageTab::fontGroupLabel(const QString &groupId) {
    const auto &s = S::current();
    if (groupId == QLatin1String("monospace")) return s.page_font_group_monospace();
    if (groupId == QLatin1String("cjk_sc")) return s.page_font_group_cjk_sc();
    if (groupId == QLatin1String("cjk_jp")) return s.page_font_group_cjk_jp();
    if (groupId == QLatin1String("cjk_kr")) return s.page_font_group_cjk_kr();
    if (groupId == QLatin1String("western")) return s.page_font_group_western();
    return groupId;
}

double PageTab::stepValue(double value, double delta, double min, double max, bool isInt) {
    const double next = std::clamp(value + delta, min, max);
    return isInt ? std::round(next) : QString::number(next, 'f', 1).toDouble();
}

void PageTab::fillFontList(QWidget *list) {
    const QColor ink = m_model->inkColor();
    auto *col = qobject_cast<QVBoxLayout *>(list->layout());
    while (QLayoutItem *item = col->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QString selected = m_model->values().selectedFont;
    auto choose = [this](const QString &family) {
        m_fontListExpanded = false;
        m_fontQuery.clear();
        m_model->edit([family](PageStyleValues &v) { v.selectedFont = family; });
    };
    auto tile = [&](const QString &label, const QString &family, bool isSelected, bool installed) {
        auto *b = new QToolButton(list);
        b->setObjectName(QStringLiteral("fontTile"));
        b->setProperty("family", family);
        b->setProperty("selected", isSelected);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QString text = label;
        if (!installed)
            text += QStringLiteral("  ") + S::current().page_text_not_installed();
        if (isSelected)
            text += QStringLiteral("  ") + MaterialIcons::text(0xE668);
        b->setText(text);
        QFont f = familyFont(family, 14);
        f.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
        b->setFont(f);
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;text-align:left;color:%1;}")
                             .arg(css(installed ? ink : colorWithOpacity(ink, 0.5))));
        connect(b, &QToolButton::clicked, this, [choose, family] { choose(family); });
        col->addWidget(b);
    };
    const QString query = m_fontQuery;
    const QString defaultLabel = PickerConfig::defaultBodyFontLabel();
    if (query.isEmpty() || defaultLabel.toLower().contains(query.toLower()) ||
        PickerConfig::defaultFont().toLower().contains(query.toLower())) {
        tile(defaultLabel, PickerConfig::defaultFont(), selected == PickerConfig::defaultFont(), true);
        auto *divider = new QFrame(list);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background:%1;").arg(css(colorWithOpacity(ink, 0.08))));
        col->addWidget(divider);
    }
    const auto entries = buildFontListEntries(
        selected, [](const QString &family) { return FontAvailability::instance().isInstalled(family); }, query);
    for (const FontListEntry &entry : entries) {
        if (const auto *header = std::get_if<FontGroupHeader>(&entry)) {
            auto *caption = new QLabel(fontGroupLabel(header->key), list);
            caption->setObjectName(QStringLiteral("fontGroup_") + header->key);
            caption->setStyleSheet(QStringLiteral("color:%1;font-size:10px;font-weight:600;").arg(css(colorWithOpacity(ink, 115 / 255.0))));
            col->addWidget(caption);
        } else if (const auto *item = std::get_if<FontListItem>(&entry)) {
            tile(item->family, item->family, item->family == selected, item->installed);
        }
    }
    col->addStretch();
}

QWidget *PageTab::buildFontPicker() {
    const QColor ink = m_model->inkColor();
    const PageStyleValues &v = m_model->values();
    auto *picker = new QWidget;
    auto *col = new QVBoxLayout(picker);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *header = new TapFrame(
        [this] {
            m_fontListExpanded = !m_fontListExpanded;
            if (!m_fontListExpanded)
                m_fontQuery.clear();
            rebuild();
        },
        picker);
    header->setObjectName(QStringLiteral("fontPickerHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(QStringLiteral("#fontPickerHeader{background:%1;border-radius:10px;}").arg(css(colorWithOpacity(ink, 0.05))));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    const bool isDefault = v.selectedFont == PickerConfig::defaultFont();
    auto *name = new QLabel(isDefault ? PickerConfig::defaultBodyFontLabel() : v.selectedFont, header);
    name->setObjectName(QStringLiteral("fontPickerName"));
    QFont nf = familyFont(v.selectedFont, 13);
    nf.setWeight(QFont::Medium);
    name->setFont(nf);
    name->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    row->addWidget(name, 1);
    QWidget *indicator = buildOverrideIndicator(QStringLiteral("fontFamily"));
    indicator->setParent(header);
    row->addWidget(indicator);
    auto *chevron = new QLabel(MaterialIcons::text(0xE313), header);
    chevron->setFont(MaterialIcons::font(18));
    chevron->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.5))));
    if (m_fontListExpanded)
        chevron->setText(MaterialIcons::text(0xE316));
    row->addWidget(chevron);
    col->addWidget(header);
    if (!m_fontListExpanded)
        return picker;

    auto *panel = new QFrame(picker);
    panel->setObjectName(QStringLiteral("fontListPanel"));
    panel->setFixedHeight(260);
    auto *pcol = new QVBoxLayout(panel);
    pcol->setContentsMargins(0, 0, 0, 0);
    auto *search = new QLineEdit(panel);
    search->setObjectName(QStringLiteral("fontSearch"));
    search->setPlaceholderText(S::current().page_text_search_fonts());
    search->setText(m_fontQuery);
    pcol->addWidget(search);
    auto *scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("fontList"));
    auto *lcol = new QVBoxLayout(list);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(0);
    scroll->setWidget(list);
    pcol->addWidget(scroll, 1);
    fillFontList(list);
    // Typing refills only the list, so the field keeps its focus.
    connect(search, &QLineEdit::textChanged, list, [this, list](const QString &text) {
        m_fontQuery = text;
        fillFontList(list);
    });
    col->addWidget(panel);
    return picker;
}

QWidget *PageTab::buildStepperRow(const QString &label, const QString &key, double value, double min, double max,
                                  double step, bool isInt, std::function<void(PageStyleValues &, double)> set) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("stepper_") + key);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    QWidget *title = titleRow(label, key);
    title->setParent(box);
    top->addWidget(title, 1);
    auto *shown = new QLabel(isInt ? QString::number(static_cast<int>(std::lround(value))) : QString::number(value, 'f', 1), box);
    shown->setObjectName(QStringLiteral("stepperValue"));
    shown->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    top->addWidget(shown);
    col->addLayout(top);
    auto *row = new QHBoxLayout;
    auto apply = [this, set](double next) { m_model->edit([set, next](PageStyleValues &v) { set(v, next); }); };
    auto button = [&](char32_t icon, const QString &name, bool enabled, double delta) {
        QToolButton *b = iconButton(icon, 18, ink, box);
        b->setObjectName(name);
        b->setFixedSize(28, 28);
        b->setEnabled(enabled);
        connect(b, &QToolButton::clicked, this,
                [apply, value, delta, min, max, isInt] { apply(stepValue(value, delta, min, max, isInt)); });
        return b;
    };
    row->addWidget(button(0xE15B, QStringLiteral("stepperMinus"), value > min, -step));
    auto *slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QStringLiteral("stepperSlider"));
    slider->setRange(qRound(min * kSliderScale), qRound(max * kSliderScale));
    slider->setValue(qRound(std::clamp(value, min, max) * kSliderScale));
    slider->setStyleSheet(QStringLiteral("QSlider::handle:horizontal{background:%1;}").arg(css(accent)));
    connect(slider, &QSlider::sliderReleased, this, [apply, slider] { apply(slider->value() / kSliderScale); });
    connect(slider, &QSlider::actionTriggered, this, [apply, slider](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(slider, [apply, slider] { apply(slider->value() / kSliderScale); }, Qt::QueuedConnection);
    });
    row->addWidget(slider, 1);
    row->addWidget(button(0xE145, QStringLiteral("stepperPlus"), value < max, step));
    col->addLayout(row);
    return box;
}

void PageTab::pickFontColor() {
    std::vector<std::pair<QString, std::vector<PaperColorOption>>> groups = {
        {QString(), std::vector<PaperColorOption>(std::begin(kMoreTextColors), std::end(kMoreTextColors))}};
    const QString current = m_model->values().fontColorHex;
    const QColor ink = m_model->inkColor();
    const QColor background = m_model->surfaceColor();
    QPointer<PageTab> self(this);
    openFixedDialog(
        this,
        [groups, current, ink, background](QWidget *parent) {
            return colorDotsDialog(parent, S::current().page_text_color_title(), groups, current, ink, background, 36);
        },
        {}, [self](std::optional<QVariant> value) {
            if (self && value)
                self->m_model->edit([hex = value->toString()](PageStyleValues &v) { v.fontColorHex = hex; });
        });
}

QWidget *PageTab::buildTextSegment() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const QColor paper = m_model->surfaceColor();
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);

    // The preview: one line in the chosen font, colour and size.
    auto *preview = new QFrame(page);
    preview->setObjectName(QStringLiteral("textPreview"));
    preview->setStyleSheet(QStringLiteral("#textPreview{background:%1;border:1px solid %2;border-radius:10px;}")
                               .arg(css(paper), css(colorWithOpacity(ink, 0.08))));
    auto *pcol = new QVBoxLayout(preview);
    pcol->setContentsMargins(12, 10, 12, 10);
    auto *sample = new QLabel(S::current().page_text_preview_sample(), preview);
    sample->setObjectName(QStringLiteral("previewSample"));
    QFont sf = familyFont(v.selectedFont, qRound(std::clamp(v.fontSize, 11.0, 22.0)));
    if (!v.ligature)
        sf.setStyleStrategy(QFont::PreferNoShaping);
    sample->setFont(sf);
    sample->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorOfHex(v.fontColorHex))));
    pcol->addWidget(sample);
    const QString fontName = v.selectedFont == PickerConfig::defaultFont() ? S::current().page_text_preview_default_font() : v.selectedFont;
    auto *caption = new QLabel(fontName + QStringLiteral(" · ") + QString::number(v.fontSize, 'f', 1) + QStringLiteral("pt · ") +
                                   QString::number(v.lineHeight, 'f', 1) + QStringLiteral("×"),
                               preview);
    caption->setObjectName(QStringLiteral("previewCaption"));
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.5))));
    pcol->addWidget(caption);
    col->addWidget(preview);

    col->addSpacing(16);
    QWidget *picker = buildFontPicker();
    picker->setParent(page);
    col->addWidget(picker);

    col->addSpacing(16);
    QWidget *size = buildStepperRow(s.page_text_font_size(), QStringLiteral("fontSize"), v.fontSize, kStepperMinFontSize,
                                    kStepperMaxFontSize, 1, true, [](PageStyleValues &x, double n) { x.fontSize = n; });
    size->setParent(page);
    col->addWidget(size);
    col->addSpacing(12);
    QWidget *height = buildStepperRow(s.page_text_line_height(), QStringLiteral("lineHeight"), v.lineHeight, 0.8, 4, 0.1,
                                      false, [](PageStyleValues &x, double n) { x.lineHeight = n; });
    height->setParent(page);
    col->addWidget(height);

    col->addSpacing(16);
    auto *alignRow = new QHBoxLayout;
    QWidget *alignTitle = titleRow(s.page_text_align(), QStringLiteral("textAlign"));
    alignTitle->setParent(page);
    alignRow->addWidget(alignTitle, 1);
    auto *group = new QWidget(page);
    group->setFixedWidth(160);
    auto *grow = new QHBoxLayout(group);
    grow->setContentsMargins(0, 0, 0, 0);
    const struct {
        QString value;
        char32_t icon;
        QString label;
    } aligns[] = {{QStringLiteral("left"), 0xE236, s.page_text_align_left()},
                  {QStringLiteral("justify"), 0xE235, s.page_text_align_justify()}};
    for (const auto &a : aligns) {
        auto *b = new QToolButton(group);
        b->setObjectName(QStringLiteral("align_") + a.value);
        const bool current = v.textAlign == a.value;
        b->setProperty("selected", current);
        b->setText(a.label);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(QStringLiteral("QToolButton{border-radius:6px;font-size:11px;padding:4px;color:%1;background:%2;}")
                             .arg(css(current ? accent : colorWithOpacity(ink, 0.7)),
                                  css(current ? colorWithOpacity(accent, 0.12) : colorWithOpacity(ink, 0.04))));
        const QString value = a.value;
        connect(b, &QToolButton::clicked, this,
                [this, value] { m_model->edit([value](PageStyleValues &x) { x.textAlign = value; }); });
        grow->addWidget(b);
    }
    alignRow->addWidget(group);
    col->addLayout(alignRow);

    col->addSpacing(16);
    auto *indentRow = new QHBoxLayout;
    QWidget *indentTitle = titleRow(s.page_text_first_line_indent(), QStringLiteral("firstLineIndent"));
    indentTitle->setParent(page);
    indentTitle->setToolTip(s.page_text_first_line_indent_tip());
    indentRow->addWidget(indentTitle, 1);
    auto *indent = new QCheckBox(page);
    indent->setObjectName(QStringLiteral("firstLineIndentSwitch"));
    indent->setChecked(v.firstLineIndent);
    connect(indent, &QCheckBox::toggled, this,
            [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.firstLineIndent = on; }); });
    indentRow->addWidget(indent);
    col->addLayout(indentRow);

    col->addSpacing(16);
    QWidget *colorTitle = titleRow(s.page_text_color_title(), QStringLiteral("fontColorHex"));
    colorTitle->setParent(page);
    col->addWidget(colorTitle);
    col->addSpacing(10);
    QStringList textHexes;
    for (const char *hex : kQuickText)
        textHexes << QString::fromLatin1(hex);
    QWidget *textRow = buildSwatchRow(textHexes, v.fontColorHex, 26, SwatchTarget::font);
    textRow->setParent(page);
    col->addWidget(textRow);

    col->addSpacing(16);
    auto *ligRow = new QHBoxLayout;
    QWidget *ligTitle = titleRow(s.page_text_ligatures(), QStringLiteral("ligature"));
    ligTitle->setParent(page);
    ligRow->addWidget(ligTitle, 1);
    auto *lig = new QCheckBox(page);
    lig->setObjectName(QStringLiteral("ligatureSwitch"));
    lig->setChecked(v.ligature);
    connect(lig, &QCheckBox::toggled, this, [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.ligature = on; }); });
    ligRow->addWidget(lig);
    col->addLayout(ligRow);
    auto *cards = new QHBoxLayout;
    for (bool on : {true, false}) {
        auto *card = new QFrame(page);
        card->setObjectName(on ? QStringLiteral("ligatureOn") : QStringLiteral("ligatureOff"));
        const bool current = v.ligature == on;
        card->setProperty("selected", current);
        card->setStyleSheet(QStringLiteral("#%1{border-radius:8px;background:%2;border:1px solid %3;}")
                                .arg(card->objectName(), css(current ? colorWithOpacity(accent, 0.12) : colorWithOpacity(ink, 0.03)),
                                     css(current ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.08))));
        auto *ccol = new QVBoxLayout(card);
        auto *text = new QLabel(on ? QStringLiteral("\uFB01 \uFB02 \uFB03") : QStringLiteral("fi fl ffi"), card);
        QFont tf(QStringList{QStringLiteral("Cambria"), QStringLiteral("Georgia"), QStringLiteral("Iowan Old Style"), QStringLiteral("serif")});
        tf.setPixelSize(18);
        text->setFont(tf);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(css(current ? ink : colorWithOpacity(ink, 0.3))));
        ccol->addWidget(text);
        auto *cap = new QLabel(on ? s.page_text_ligatures_on() : s.page_text_ligatures_off(), card);
        cap->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                               .arg(css(current ? accent : colorWithOpacity(ink, 0.6)),
                                    current ? QStringLiteral("600") : QStringLiteral("400")));
        ccol->addWidget(cap);
        cards->addWidget(card, 1);
    }
    col->addLayout(cards);
    col->addStretch();
    return page;
}

// ── keys ──

bool PageTab::handleSegmentShortcut(QKeyEvent *event) {
    if (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::KeypadModifier))
        return false;
    const int key = event->key();
    if (key < Qt::Key_1 || key > Qt::Key_5)
        return false;
    const int target = key - Qt::Key_1;
    if (target == m_model->segment() || !PageTabModel::segmentShown(target))
        return false;
    m_model->selectSegment(target);
    return true;
}

void PageTab::keyPressEvent(QKeyEvent *event) {
    if (handleSegmentShortcut(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zd
