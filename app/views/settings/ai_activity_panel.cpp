/*
 * Shows a collapsible summary of the recent AI requests held by the state. Opening the panel or
 * pressing its refresh button runs rebuild(), which reads the events once, condenses them into an
 * AiUsageSummary and builds a fresh content widget from it. Between those moments the figures
 * stand still, as the panel does not listen for changes of the state.
 */
#include "views/settings/ai_activity_panel.h"

#include "l10n/app_localizations.h"
#include "views/settings/ai_settings_state.h"
#include "views/settings/ai_settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

// Shared by the headline, the token line and the label rows, so their parts are set apart alike.
const QString kSep = QStringLiteral("  ·  ");

// Makes a label whose text can be marked with the mouse, so that figures can be copied out of the
// panel.
QLabel *selectable(const QString &text, QWidget *parent, bool bold = false) {
    auto *l = new QLabel(text, parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// A filled dot in `color`, the label and a blank in the secondary style, the count in bold.
QWidget *statusDot(const QString &label, int count, const QColor &color, const ColorScheme &scheme, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto *dot = new QLabel(QStringLiteral("●"), row);
    QPalette dp = dot->palette();
    dp.setColor(QPalette::WindowText, color);
    dot->setPalette(dp);
    h->addWidget(dot);
    auto *name = selectable(label + u' ', row);
    QPalette np = name->palette();
    np.setColor(QPalette::WindowText, scheme.onSurfaceVariant);
    name->setPalette(np);
    h->addWidget(name);
    auto *n = selectable(QString::number(count), row, true);
    // Both dots give their count this same object name; the caller names the surrounding row,
    // which is what tells them apart.
    n->setObjectName(QStringLiteral("aiUsageCount"));
    h->addWidget(n);
    return row;
}

} // namespace

// Joins the parts with kSep. The request count and the success rate are always there, while the
// latency is left out when it is 0.
QString aiUsageHeadline(const AiUsageSummary &s, AiTextLang lang) {
    QStringList parts;
    const int n = s.total;
    const AppLocalizations &texts = aiSettingsTexts(lang);
    parts << texts.setdlg_ai_usage_requests(n);
    // The test for 0 avoids a division by zero and yields 0 percent. Otherwise the share is
    // rounded to the nearest whole number, halves upwards: 2 of 3 gives 67, and 1 of 8 is 12.5 and
    // gives 13.
    const int p = n == 0 ? 0 : int(std::lround(double(s.successes) / double(n) * 100.0));
    parts << texts.setdlg_ai_usage_success_rate(p);
    if (s.avgLatencyMs > 0)
        parts << texts.setdlg_ai_usage_avg_latency(s.avgLatencyMs);
    return parts.join(kSep);
}

// Sets up the fixed frame: toggle, intro line and refresh button. The panel starts closed and
// without content, so no usage is read until it is first opened.
AiActivityPanel::AiActivityPanel(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state), m_scheme(scheme) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("aiUsageToggle"));
    m_toggle->setText(state->texts().setdlg_ai_ai_usage());
    m_toggle->setCheckable(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    v->addWidget(m_toggle);
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(8, 0, 0, 0);
    auto *intro = new QHBoxLayout;
    intro->addWidget(aiMutedLabel(state->texts().setdlg_ai_ai_usage_this_session_chat(),
                                  scheme, m_body),
                     1);
    auto *refresh = new QToolButton(m_body);
    refresh->setObjectName(QStringLiteral("aiUsageRefresh"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(state->texts().setdlg_ai_refresh());
    intro->addWidget(refresh);
    m_bodyLayout->addLayout(intro);
    m_body->setVisible(false);
    v->addWidget(m_body);
    // The content is rebuilt before the body becomes visible, so the figures of an earlier opening
    // do not flash up. Closing just hides the body.
    connect(m_toggle, &QToolButton::toggled, this, [this](bool open) {
        m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        if (open)
            rebuild();
        m_body->setVisible(open);
    });
    connect(refresh, &QToolButton::clicked, this, &AiActivityPanel::rebuild);
}

void AiActivityPanel::rebuild() {
    // Deleting the old content also takes it out of m_bodyLayout, so repeated calls do not stack
    // up copies. On the first call the pointer is null and delete does nothing. Both callers are
    // signals of buttons outside m_content, so no widget is destroyed while its own signal is
    // being handled.
    delete m_content;
    m_content = new QWidget(m_body);
    m_content->setObjectName(QStringLiteral("aiUsageContent"));
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 4, 0, 0);
    // One summary feeds everything below, so headline, dots, tokens and rows agree with each other
    // even if further requests finish meanwhile.
    const AiUsageSummary s = AiUsageSummary::fromEvents(m_state->recentUsage());
    if (s.total == 0) {
        auto *none = selectable(m_state->texts().setdlg_ai_no_ai_usage_yet_this(),
                                m_content);
        none->setObjectName(QStringLiteral("aiUsageEmpty"));
        v->addWidget(none);
    } else {
        auto *head = selectable(aiUsageHeadline(s, m_state->lang()), m_content, true);
        head->setObjectName(QStringLiteral("aiUsageHeadline"));
        v->addWidget(head);
        auto *dots = new QHBoxLayout;
        dots->setSpacing(16);
        QWidget *ok = statusDot(m_state->texts().setdlg_ai_succeeded(), s.successes, m_scheme.primary, m_scheme,
                                m_content);
        ok->setObjectName(QStringLiteral("aiUsageSucceeded"));
        QWidget *failed =
            statusDot(m_state->texts().setdlg_ai_failed(), s.failures, m_scheme.error, m_scheme, m_content);
        failed->setObjectName(QStringLiteral("aiUsageFailed"));
        dots->addWidget(ok);
        dots->addWidget(failed);
        dots->addStretch(1);
        v->addLayout(dots);
        // One count above 0 is enough to show the line, and then both are printed, even if the
        // other is 0.
        if (s.inputTokens >= 1 || s.outputTokens >= 1) {
            // The calls to arg() fill the lowest free placeholders in turn, and the second call
            // fills two at once. With 1200 and 340 tokens, %1 becomes 1200, %2 and %3 the input
            // caption and separator, %4 becomes 340 and %5 the output caption.
            auto *tokens = selectable(QStringLiteral("<b>%1 </b>%2%3<b>%4 </b>%5")
                                          .arg(s.inputTokens)
                                          .arg(m_state->texts().setdlg_ai_input_tokens(), kSep)
                                          .arg(s.outputTokens)
                                          .arg(m_state->texts().setdlg_ai_output_tokens()),
                                      m_content);
            tokens->setTextFormat(Qt::RichText);
            tokens->setObjectName(QStringLiteral("aiUsageTokens"));
            v->addWidget(tokens);
        }
        for (const AiLabelUsage &label : s.byLabel) {
            auto *row = new QWidget(m_content);
            row->setObjectName(QStringLiteral("aiUsageLabelRow"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto *name = selectable(label.label, row);
            name->setObjectName(QStringLiteral("aiUsageLabel"));
            name->setMinimumWidth(0);
            // The Ignored policy keeps a long label name from widening the panel: the name takes
            // whatever width the count beside it leaves, and is cut off if that is too little.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            h->addWidget(name, 1);
            // A label with 3 requests and a mean of 850 reads "3  ·  850 ms"; with a mean of 0 it
            // is just "3".
            QString tail = QString::number(label.count);
            if (label.avgLatencyMs > 0)
                tail += kSep + QString::number(label.avgLatencyMs) + QStringLiteral(" ms");
            auto *count = selectable(tail, row, true);
            count->setObjectName(QStringLiteral("aiUsageLabelCount"));
            h->addWidget(count);
            v->addWidget(row);
        }
    }
    m_bodyLayout->addWidget(m_content);
}

} // namespace zd
