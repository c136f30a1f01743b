#pragma once
// The "AI Usage" panel of the AI section: what the AI service did in this run (requests,
// success rate, mean latency, tokens and a row per usage label). It only reads.
#include "core/ai/ai_usage.h"
#include "services/ai_clients/ai_presets.h"
#include "theme/color_scheme.h"

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace zd {

class AiSettingsState;

// The headline: request count, success rate and, above 0, the mean latency.
QString aiUsageHeadline(const AiUsageSummary &summary, AiTextLang lang);

class AiActivityPanel : public QWidget {
    Q_OBJECT
public:
    AiActivityPanel(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);
    // Reads the usage list again.
    void rebuild();

private:
    AiSettingsState *m_state;
    ColorScheme m_scheme;
    QToolButton *m_toggle;
    QWidget *m_body;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_bodyLayout;
};

} // namespace zd
