/*
 * Builds the about dialog: a fixed header and footer around a scrolling middle with links,
 * licences and the update section. The constructor creates the widgets once, and the two refresh
 * methods then rewrite texts, colours and visibility from the dialog's fields, so code that
 * changes those fields calls a refresh afterwards. The update row is fed both by a manual check,
 * which runs as a coroutine, and by signals from the update service. An application-wide event
 * filter follows two keys and the taps on the version line, which together switch on developer
 * mode. `show` chooses between a card that fills the window and a floating panel.
 */
#include "views/dialogs/about_dialog.h"

#include "config/app_config.h"
#include "core/channel/distribution_channel.h"
#include "core/http/platform_paths.h"
#include "core/overlay/app_toast.h"
#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/lifetime.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace zd {

namespace {

constexpr QRgb kAboutBrandSeed = 0xFF5B7553;
constexpr int kAboutPanelWidth = 360;
constexpr int kAboutPanelHeight = 580;
constexpr int kAboutContentPadding = 20;
constexpr char32_t kAboutWebsiteIcon = 0xE894;
constexpr char32_t kAboutMailIcon = 0xE158;
constexpr char32_t kAboutTermsIcon = 0xE873;
constexpr char32_t kAboutPrivacyIcon = 0xE8E8;
constexpr char32_t kAboutLicensesIcon = 0xE86F;
constexpr char32_t kAboutChevronIcon = 0xE5CC;
constexpr char32_t kAboutUpdateIcon = 0xE923;
constexpr char32_t kAboutLatestIcon = 0xE86C;
constexpr char32_t kAboutErrorIcon = 0xE000;
constexpr char32_t kAboutAvailableIcon = 0xE8D7;
constexpr char32_t kAboutDownloadIcon = 0xE2C4;
constexpr char32_t kAboutDevIcon = 0xE1B0;
constexpr char32_t kAboutBuildIcon = 0xE869;
constexpr char32_t kAboutAutoIcon = 0xE627;

// Light or dark follows the lightness of the widget's own window colour, so the dialog matches the
// place it opens in. Without a widget the light scheme is used.
ColorScheme aboutSchemeFor(const QWidget *widget) {
    if (widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5)
        return Theme::getDarkTheme(QColor::fromRgba(kAboutBrandSeed)).colorScheme;
    return Theme::getLightTheme(QColor::fromRgba(kAboutBrandSeed)).colorScheme;
}

// Without the icon font the glyph is left empty, so no stray character from another font appears.
// The label made below still keeps its fixed size and the rows stay aligned.
QString aboutGlyph(char32_t glyph) { return MaterialIcons::available() ? MaterialIcons::text(glyph) : QString(); }

QLabel *aboutIcon(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(aboutGlyph(glyph), parent);
    if (MaterialIcons::available())
        label->setFont(MaterialIcons::font(size));
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(colour)));
    // Lets clicks fall through to the button the icon lies on.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The mark of a running check: an arc that turns once a second while its length swells and
// shrinks, drawn with a thin line in the given colour. It turns only while shown.
class AboutStatusSpinner : public QWidget {
public:
    static constexpr int kSpinnerSize = 13;
    static constexpr double kSpinnerLine = 1.5;

    AboutStatusSpinner(const QColor &colour, QWidget *parent) : QWidget(parent), m_colour(colour) {
        setObjectName(QStringLiteral("aboutUpdateSpinner"));
        setFixedSize(kSpinnerSize, kSpinnerSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(1.0);
        m_turn.setDuration(1000);
        // Loops without end; the show and hide handlers start and stop it.
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void setColour(const QColor &colour) {
        m_colour = colour;
        update();
    }

protected:
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        m_turn.start();
    }
    void hideEvent(QHideEvent *event) override {
        QWidget::hideEvent(event);
        m_turn.stop();
    }
    void paintEvent(QPaintEvent *) override {
        const double t = m_turn.currentValue().toDouble();
        // The arc runs from a quarter to three quarters of a circle and back within a turn.
        const double sweep = 90 + 180 * (0.5 - 0.5 * std::cos(t * 2 * std::numbers::pi));
        // Qt counts angles anticlockwise from three o'clock. 90 is therefore the top, and
        // subtracting turns the arc clockwise: a quarter turn later it starts at 0.
        const double start = 90 - t * 360;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_colour, kSpinnerLine);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Half the line's width plus half a pixel, 1.25 in all, keeps the stroke inside the
        // widget: 13 leaves an arc box of 10.5.
        const double inset = kSpinnerLine / 2 + 0.5;
        // drawArc takes sixteenths of a degree, and a negative length runs clockwise.
        p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), static_cast<int>(start * 16),
                  static_cast<int>(-sweep * 16));
    }

private:
    QColor m_colour;
    QVariantAnimation m_turn;
};

// Used both to measure a link and to draw it. If the two fonts differed, the choice between one
// and two rows would no longer match what is shown.
QFont linkLabelFont(const QWidget *context) {
    QFont f = context ? context->font() : QApplication::font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

QFrame *aboutDivider(const ColorScheme &scheme, QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1").arg(cssColor(colorWithOpacity(scheme.outline, 0.3))));
    return line;
}

// The row of a button: an icon, a label and, optionally, a chevron at the far end.
QPushButton *aboutRowButton(const QString &objectName, char32_t glyph, const QString &text, const ColorScheme &scheme,
                            bool chevron, QWidget *parent, QLabel **markOut = nullptr, QLabel **textOut = nullptr) {
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    // The text is drawn by a child label and the button itself has none, so a screen reader needs
    // the name set here.
    button->setAccessibleName(text);
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;background:transparent}"));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    QLabel *mark = aboutIcon(glyph, 13, scheme.primary, button);
    row->addWidget(mark);
    auto *label = new QLabel(text, button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(scheme.primary)));
    row->addWidget(label, 1);
    if (chevron)
        row->addWidget(aboutIcon(kAboutChevronIcon, 16, colorWithOpacity(scheme.onSurface, 0.5), button));
    // The optional results let the caller change the icon and text later, as the update row does.
    if (markOut)
        *markOut = mark;
    if (textOut)
        *textOut = label;
    return button;
}

} // namespace

// The service and the clock are read from `m_in`, because `inputs` has been moved from by then.
// Ones passed in have to outlive the dialog; without them the shared service and the system clock
// are used.
CustomAboutDialog::CustomAboutDialog(AboutDialogInputs inputs, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)), m_updates(m_in.updates ? *m_in.updates : UpdateService::instance()),
      m_clock(m_in.clock ? *m_in.clock : Clock::system()), m_isDevMode(m_in.devModeEnabled),
      m_autoCheckUpdates(m_in.autoCheck) {
    setObjectName(QStringLiteral("aboutDialog"));
    const AppLocalizations &s = S::current();
    const ColorScheme scheme = aboutSchemeFor(parent);
    // The automatic check may already have found a newer build.
    if (m_updates.state() == UpdateState::available)
        m_updateStatus = QStringLiteral("available");

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header band: icon, name, version line, edition.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kAboutContentPadding, kAboutContentPadding, kAboutContentPadding, 12);
    headerRow->setSpacing(14);
    auto *icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(52, 52);
    const QPixmap appIcon = QApplication::windowIcon().pixmap(52, 52);
    if (!appIcon.isNull())
        icon->setPixmap(appIcon);
    icon->setStyleSheet(QStringLiteral("border-radius:14px;background:%1").arg(cssColor(scheme.primaryContainer)));
    headerRow->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *name = new QLabel(s.about_app_name(), header);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15pt;color:%1").arg(cssColor(scheme.onSurface)));
    titles->addWidget(name);
    m_version = new QLabel(header);
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    m_version->setCursor(Qt::PointingHandCursor);
    // Taps reach the application-wide observer below (installed once for keys and taps).
    titles->addWidget(m_version);
    if (const std::optional<QString> edition = kEditionLabel()) {
        auto *label = new QLabel(*edition, header);
        label->setObjectName(QStringLiteral("aboutEdition"));
        label->setStyleSheet(QStringLiteral("font-size:10px;color:%1").arg(cssColor(colorWithOpacity(scheme.onSurface, 0.6))));
        titles->addWidget(label);
    }
    headerRow->addLayout(titles, 1);
    outer->addWidget(header);

    // Middle band, the only one that scrolls: links, licences, update section.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *middle = new QWidget(scroll);
    middle->setObjectName(QStringLiteral("aboutMiddle"));
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(kAboutContentPadding, 4, kAboutContentPadding, 8);
    column->setSpacing(12);
    // The panel's width less the padding on both sides: 360 - 40 = 320. It is the room in which
    // the links decide whether they fit side by side.
    buildLinks(middle, column, kAboutPanelWidth - 2 * kAboutContentPadding);

    m_licenses = aboutRowButton(QStringLiteral("aboutLicenses"), kAboutLicensesIcon, s.about_open_source_licenses(), scheme,
                                true, middle);
    m_licenses->setStyleSheet(QStringLiteral("QPushButton#aboutLicenses{border:1px solid %1;border-radius:10px;"
                                             "background:transparent}")
                                  .arg(cssColor(colorWithOpacity(scheme.outline, 0.3))));
    connect(m_licenses, &QPushButton::clicked, this, [this] {
        if (m_in.host)
            runDetachedTask(m_in.host->openLicenses(this), QStringLiteral("[About] open-source licences"));
    });
    column->addWidget(m_licenses);

    // The update section is left out inside the macOS sandbox (shown while that is unknown).
    if (!cachedIsMacSandbox().value_or(false)) {
        auto *box = new QFrame(middle);
        box->setObjectName(QStringLiteral("aboutUpdateSection"));
        box->setStyleSheet(QStringLiteral("#aboutUpdateSection{border:1px solid %1;border-radius:10px}")
                               .arg(cssColor(colorWithOpacity(scheme.outline, 0.3))));
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        auto *switchRow = new QWidget(box);
        auto *switchLayout = new QHBoxLayout(switchRow);
        switchLayout->setContentsMargins(12, 8, 12, 8);
        switchLayout->setSpacing(6);
        switchLayout->addWidget(aboutIcon(kAboutAutoIcon, 13, scheme.primary, switchRow));
        m_autoCheck = new QCheckBox(s.about_auto_check_updates(), switchRow);
        m_autoCheck->setObjectName(QStringLiteral("aboutAutoCheck"));
        // Right-to-left layout puts the box at the far end of the row and the text beside the
        // icon.
        m_autoCheck->setLayoutDirection(Qt::RightToLeft);
        m_autoCheck->setChecked(m_autoCheckUpdates);
        // Connected after the initial value is set, so opening the dialog does not report a change
        // to the host.
        connect(m_autoCheck, &QCheckBox::toggled, this, [this](bool on) {
            m_autoCheckUpdates = on;
            if (m_in.host)
                m_in.host->onAutoCheckChanged(on);
        });
        switchLayout->addWidget(m_autoCheck, 1);
        rows->addWidget(switchRow);
        rows->addWidget(aboutDivider(scheme, box));
        m_status = aboutRowButton(QStringLiteral("aboutUpdateStatus"), kAboutUpdateIcon, s.about_check_for_updates(), scheme,
                                  false, box, &m_statusMark, &m_statusText);
        m_statusSpinner = new AboutStatusSpinner(scheme.primary, m_status);
        m_statusSpinner->hide();
        // Placed in front of the glyph. refreshUpdateSection shows one of the two at a time, so
        // the text keeps its place beside the mark.
        static_cast<QHBoxLayout *>(m_status->layout())->insertWidget(0, m_statusSpinner);
        connect(m_status, &QPushButton::clicked, this, [this] {
            if (!m_checking)
                runDetachedTask(runManualCheck(), QStringLiteral("[About] update check"));
        });
        rows->addWidget(m_status);
        m_download = aboutRowButton(QStringLiteral("aboutDownload"), kAboutDownloadIcon, s.about_download(), scheme, false, box);
        connect(m_download, &QPushButton::clicked, this, &CustomAboutDialog::download);
        rows->addWidget(m_download);
        column->addWidget(box);
    }
    column->addStretch(1);
    scroll->setWidget(middle);
    outer->addWidget(scroll, 1);

    // Footer band: build date and the legal line.
    auto *footer = new QWidget(this);
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(kAboutContentPadding, 8, kAboutContentPadding, 14);
    footerColumn->setSpacing(2);
    const QColor muted = colorWithOpacity(scheme.onSurface, 0.55);
    auto *dateRow = new QHBoxLayout;
    dateRow->addStretch(1);
    dateRow->addWidget(aboutIcon(kAboutBuildIcon, 10, muted, footer));
    auto *date = new QLabel(s.about_build_date(AppConfig::buildDateText()), footer);
    date->setObjectName(QStringLiteral("aboutBuildDate"));
    date->setStyleSheet(QStringLiteral("font-size:10px;color:%1").arg(cssColor(muted)));
    dateRow->addWidget(date);
    dateRow->addStretch(1);
    footerColumn->addLayout(dateRow);
    auto *legal = new QLabel(s.about_legalese(), footer);
    legal->setObjectName(QStringLiteral("aboutLegalese"));
    legal->setAlignment(Qt::AlignCenter);
    legal->setStyleSheet(QStringLiteral("font-size:9px;color:%1").arg(cssColor(muted)));
    footerColumn->addWidget(legal);
    outer->addWidget(footer);

    // The widgets are created without their final texts, so both refreshes have to run once they
    // exist. In particular, the download button is hidden here unless an update is already known.
    refreshVersion();
    refreshUpdateSection();
    // Takes up an update found by a check that was not started here. While a manual check runs the
    // signal is ignored, because that check reads the final state itself. Other states leave the
    // row as it is.
    connect(&m_updates, &UpdateService::stateChanged, this, [this](UpdateState state) {
        if (!m_checking && state == UpdateState::available) {
            m_updateStatus = QStringLiteral("available");
            refreshUpdateSection();
        }
    });
    // Every key event also reaches the rest of the application: the observer only looks.
    qApp->installEventFilter(this);
}

// Clears the flag that a suspended manual check looks at when it resumes, so that it does not
// touch the destroyed dialog, and stops watching the application's events.
CustomAboutDialog::~CustomAboutDialog() {
    *m_alive = false;
    qApp->removeEventFilter(this);
}

int CustomAboutDialog::linkButtonWidth(const QWidget *context, const QString &label) {
    // 43 is the room beside the label: margins of 10 on both sides, the 15 wide icon, a gap of 6
    // and a border of 1 on both sides. buildLinks subtracts the same number, so the two have to
    // change together.
    return QFontMetrics(linkLabelFont(context)).horizontalAdvance(label) + 43;
}

void CustomAboutDialog::buildLinks(QWidget *parent, QVBoxLayout *into, int width) {
    const AppLocalizations &s = S::current();
    const ColorScheme scheme = aboutSchemeFor(parent);
    const QString website = kWebsiteUrl();
    const QString email = kSupportEmail();
    const struct {
        const char *objectName;
        char32_t icon;
        QString label;
        QString target;
    } links[] = {
        {"aboutWebsite", kAboutWebsiteIcon, QUrl(website).host(), website},
        {"aboutSupport", kAboutMailIcon, email, QStringLiteral("mailto:") + email},
        {"aboutTerms", kAboutTermsIcon, s.about_terms(), kTermsUrl()},
        {"aboutPrivacy", kAboutPrivacyIcon, s.about_privacy(), kPrivacyUrl()},
    };
    auto *grid = new QVBoxLayout;
    grid->setSpacing(8);
    // With a width of 320 and a gap of 8 this is 156, which leaves 113 for a label.
    const int half = (width - 8) / 2;
    int row = -1;
    for (int pair = 0; pair < 2; ++pair) {
        const auto &a = links[pair * 2];
        const auto &b = links[pair * 2 + 1];
        // A pair shares a row if both of its buttons fit into half the width; if one is too long,
        // both get a row of their own. A short first pair and a long second pair give the rows 0,
        // 0, 1, 2.
        const bool together = linkButtonWidth(parent, a.label) <= half && linkButtonWidth(parent, b.label) <= half;
        QHBoxLayout *line = nullptr;
        for (const auto *link : {&a, &b}) {
            // The first link of a pair opens a row. The second opens another one if the pair does
            // not fit together.
            if (!line || !together) {
                line = new QHBoxLayout;
                line->setSpacing(8);
                grid->addLayout(line);
                ++row;
            }
            auto *button = new QPushButton(parent);
            button->setObjectName(QString::fromLatin1(link->objectName));
            button->setCursor(Qt::PointingHandCursor);
            button->setAccessibleName(link->label);
            button->setToolTip(link->target);
            button->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:8px;padding:9px 10px;"
                                                 "text-align:left;background:transparent}")
                                      .arg(cssColor(colorWithOpacity(scheme.outline, 0.3))));
            auto *content = new QHBoxLayout(button);
            content->setContentsMargins(10, 9, 10, 9);
            content->setSpacing(6);
            content->addWidget(aboutIcon(link->icon, 13, scheme.primary, button));
            auto *label = new QLabel(button);
            label->setObjectName(QStringLiteral("linkLabel"));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setFont(linkLabelFont(parent));
            label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(scheme.primary)));
            // 113 for a shared row and 277 for a full one, when the width is 320. A longer label
            // is cut with an ellipsis, while the accessible name keeps it whole and the tooltip
            // shows the target.
            const int room = (together ? half : width) - 43;
            label->setText(QFontMetrics(label->font()).elidedText(link->label, Qt::ElideRight, std::max(room, 20)));
            content->addWidget(label, 1);
            button->setMinimumHeight(36);
            // Copied for the handler, because the `links` array is local and gone by the time of a
            // click.
            const QString target = link->target;
            connect(button, &QPushButton::clicked, this, [target] { launchUrl(target); });
            line->addWidget(button, 1);
            m_links.append(button);
            // Kept in step with `m_links`: the entry at an index is the row of the button at that
            // index.
            m_linkRows.append(row);
        }
    }
    into->addLayout(grid);
}

QList<int> CustomAboutDialog::linkRows() const { return m_linkRows; }

void CustomAboutDialog::launchUrl(const QString &text) {
    // Strict parsing refuses malformed text where the tolerant mode would try to mend it. The
    // scheme test below also turns away a bare host name or an empty text.
    const QUrl url(text, QUrl::StrictMode);
    // A link the system cannot open is ignored.
    if (url.isValid() && !url.scheme().isEmpty())
        QDesktopServices::openUrl(url);
}

void CustomAboutDialog::refreshVersion() {
    const ColorScheme scheme = aboutSchemeFor(parentWidget());
    QString text = AppConfig::versionText();
    // The marker needs a font of its own inside the line, which is why the label holds rich text.
    // Without the icon font, developer mode shows by the colour alone.
    if (m_isDevMode && MaterialIcons::available())
        text = QStringLiteral("<span style=\"font-family:'%1'\">%2</span> %3")
                   .arg(MaterialIcons::family(), MaterialIcons::text(kAboutDevIcon), text.toHtmlEscaped());
    else
        text = text.toHtmlEscaped();
    // Set for both branches, so the version text has to be escaped in the plain one as well.
    m_version->setTextFormat(Qt::RichText);
    m_version->setText(text);
    const QColor colour = m_isDevMode ? scheme.primary : colorWithOpacity(scheme.onSurface, 0.65);
    m_version->setStyleSheet(QStringLiteral("font-size:12px;color:%1").arg(cssColor(colour)));
    m_version->setProperty("devMode", m_isDevMode);
}

void CustomAboutDialog::refreshUpdateSection() {
    // The row does not exist when the update section was left out, and then there is nothing to
    // refresh.
    if (!m_status)
        return;
    const AppLocalizations &s = S::current();
    const ColorScheme scheme = aboutSchemeFor(parentWidget());
    char32_t glyph = kAboutUpdateIcon;
    QString text = s.about_check_for_updates();
    QColor colour = scheme.primary;
    QColor markColour = scheme.primary;
    // A running check comes before a stored result. With neither, the row keeps the defaults above
    // and invites a check.
    if (m_checking) {
        // The spinner shows; text and colour stay those of the plain row.
    } else if (m_updateStatus == QLatin1String("latest")) {
        glyph = kAboutLatestIcon;
        text = s.about_up_to_date();
        colour = StatusColor::success(scheme, scheme.surface);
        markColour = StatusColor::success(scheme, scheme.surface, 3.0);
    } else if (m_updateStatus == QLatin1String("error")) {
        glyph = kAboutErrorIcon;
        text = s.about_update_failed();
        colour = markColour = scheme.error;
    } else if (m_updateStatus == QLatin1String("available")) {
        glyph = kAboutAvailableIcon;
        const QString version = m_updates.latest() ? m_updates.latest()->version : QString();
        const QString whole = s.about_update_available(version);
        // Finds the version inside the translated sentence, wherever the language puts it. For
        // "Get 2.1 now" and version 2.1 the position is 4, so "Get " and " now" stay plain around
        // the bold part. An empty version is given -1 by hand, since searching for an empty string
        // would report a match at 0.
        const int at = version.isEmpty() ? -1 : static_cast<int>(whole.indexOf(version));
        // The version drawn bold; the whole text when it does not hold the version.
        if (at < 0)
            text = QStringLiteral("<b style=\"font-size:12px\">%1</b>").arg(whole.toHtmlEscaped());
        else
            text = whole.left(at).toHtmlEscaped() +
                   QStringLiteral("<b style=\"font-size:12px\">%1</b>").arg(version.toHtmlEscaped()) +
                   whole.mid(at + version.size()).toHtmlEscaped();
    }
    // While the check runs, the spinner takes the place of the glyph.
    m_statusMark->setVisible(!m_checking);
    m_statusSpinner->setVisible(m_checking);
    static_cast<AboutStatusSpinner *>(m_statusSpinner)->setColour(markColour);
    m_statusMark->setText(aboutGlyph(glyph));
    m_statusMark->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(markColour)));
    // The available text is built with tags and escaped pieces; the other texts are translations
    // shown literally.
    m_statusText->setTextFormat(m_updateStatus == QLatin1String("available") ? Qt::RichText : Qt::PlainText);
    m_statusText->setText(text);
    m_statusText->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(colour)));
    m_status->setAccessibleName(m_statusText->text());
    // Disabled during a check, so a second click cannot start another.
    m_status->setEnabled(!m_checking);
    m_download->setVisible(m_updateStatus == QLatin1String("available"));
}

QCoro::Task<void> CustomAboutDialog::runManualCheck() {
    if (m_checking)
        co_return;
    // A weak reference taken before the wait. The dialog may be closed while the check runs, and a
    // member could not be read afterwards to find that out.
    const std::weak_ptr<bool> alive = m_alive;
    // Set before the service is reset, so that the state signals sent during this check are
    // ignored by the handler in the constructor. The old result is cleared as well, which hides
    // the download button during the check.
    m_checking = true;
    m_updateStatus.reset();
    refreshUpdateSection();
    UpdateService &updates = m_updates;
    updates.reset();
    QCoro::Task<void> check = updates.checkForUpdate(true);
    co_await std::move(check);
    // Nothing of the dialog may be touched before this test, as it may have been destroyed during
    // the wait.
    if (!stillAlive(alive))
        co_return;
    // Cleared before the refresh at the end, which would otherwise go on showing the spinner.
    m_checking = false;
    // A lost connection leaves the service idle; the click is answered with the failure.
    switch (updates.state()) {
    case UpdateState::available:
        m_updateStatus = QStringLiteral("available");
        break;
    case UpdateState::upToDate:
        m_updateStatus = QStringLiteral("latest");
        break;
    default:
        m_updateStatus = QStringLiteral("error");
        break;
    }
    refreshUpdateSection();
}

void CustomAboutDialog::download() {
    // Does nothing when the service holds no update.
    if (const std::optional<UpdateInfo> &latest = m_updates.latest())
        launchUrl(latest->downloadUrl());
}

void CustomAboutDialog::onVersionTap() {
    // Taps count only while both keys are down, and no longer once developer mode is on. An
    // ignored tap does not record its time either.
    if (m_isDevMode || !m_firstKeyHeld || !m_secondKeyHeld)
        return;
    const qint64 now = m_clock.nowMs();
    // Whole seconds are compared, so the fraction is dropped: with a limit of 2 a pause of 2999 ms
    // still continues the series and 3000 ms starts a new one. The tap after a long pause counts
    // as the first of the new series.
    if (m_lastTapAtMs && (now - *m_lastTapAtMs) / 1000 > kGesturePauseSeconds)
        m_tapCount = 0;
    m_lastTapAtMs = now;
    ++m_tapCount;
    if (m_tapCount < kGestureTaps)
        return;
    m_tapCount = 0;
    m_isDevMode = true;
    // The version line is redrawn before the host is told, so it already shows the new mode when
    // the host reacts.
    refreshVersion();
    if (m_in.host)
        m_in.host->onDevModeActivated();
    ToastOptions toast;
    toast.durationMs = kDevModeToastMs;
    AppToast::instance().show(S::current().about_dev_mode_enabled(), toast);
}

// Sees the events of the whole application, so the keys are followed whichever widget has the
// focus. One press may arrive several times on its way through window and widgets; setting a flag
// again changes nothing. Taps have to be counted once, and are therefore taken only from the
// version label and on release of the left button.
bool CustomAboutDialog::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Key-down and key-repeat hold a gesture key; a key-up lets it go.
        const bool held = type == QEvent::KeyPress;
        if (key->key() == kFirstGestureKey)
            m_firstKeyHeld = held;
        else if (key->key() == kSecondGestureKey)
            m_secondKeyHeld = held;
    } else if (watched == m_version && type == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        onVersionTap();
    }
    // Returning false passes the event on, so typing and shortcuts elsewhere work as before.
    return false;
}

QCoro::Task<void> CustomAboutDialog::show(QWidget *context, AboutDialogInputs inputs) {
    // Without a context the width counts as 0, which selects the narrow layout.
    const int windowWidth = context && context->window() ? context->window()->width() : 0;
    const bool narrow = windowWidth < kNarrowWindowWidth;
    // The builder owns the inputs, because it may run after this function's argument has been
    // moved away. It copies them into the dialog it makes.
    const DialogBuilder builder = [inputs = std::move(inputs), narrow](QWidget *route) -> QWidget * {
        const ColorScheme scheme = aboutSchemeFor(route);
        auto *dialog = new CustomAboutDialog(inputs, route);
        const QSize window = route ? route->size() : QSize(kAboutPanelWidth, kAboutPanelHeight);
        if (narrow) {
            auto *card = new QFrame(route);
            card->setObjectName(QStringLiteral("aboutCard"));
            card->setStyleSheet(QStringLiteral("#aboutCard{background:%1;border-radius:20px}").arg(cssColor(scheme.surface)));
            auto *layout = new QVBoxLayout(card);
            layout->setContentsMargins(0, 0, 0, 0);
            // The dialog was created under the route and moves into the card here, so that it is
            // laid out and destroyed with the card.
            dialog->setParent(card);
            layout->addWidget(dialog);
            // On a narrow window the card takes the whole size of the route, with no margin around
            // it.
            card->setFixedSize(window);
            return card;
        }
        // The panel shrinks in a small window so that some of the background stays visible: a
        // window of 400 by 600 gives 320 by 552, while a large one gives the full 360 by 580.
        dialog->setFixedSize(std::min(kAboutPanelWidth, window.width() - 80), std::min(kAboutPanelHeight, window.height() - 48));
        FrostedPanelOptions options;
        options.borderRadius = 20;
        // The dialog brings its own paddings, so the panel adds none; otherwise the width worked
        // out for the links would not be there.
        options.padding = QMarginsF(0, 0, 0, 0);
        return FrostedPanel::level(FrostStyle::dialog, dialog, scheme.onSurface, scheme.surface, options, route);
    };
    MovableDialogOptions options;
    options.barrierDismissible = true;
    auto dialog = showMovableDialog(context, builder, options);
    // Callers that await `show` continue when the dialog's own task has finished.
    co_await std::move(dialog);
}

} // namespace zd
