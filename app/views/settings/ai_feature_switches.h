#pragma once
// The "AI Features" group of the AI section: the in-editor helpers (writing suggestions with
// their source, knowledge-enhanced writing, vision) and the chat assistant's tool calling,
// tool rounds and note context limit. Only the vision switch restarts the AI service.
#include "theme/color_scheme.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace zd {

class AiSettingsState;
class AiSwitchRow;

// The counts behind the note context limit list, in its order.
const QList<int> &aiContextLimitChoices();
const QList<int> &aiToolRoundChoices();

class AiFeatureSwitches : public QWidget {
    Q_OBJECT
public:
    AiFeatureSwitches(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);

private:
    void refresh();

    AiSettingsState *m_state;
    AiSwitchRow *m_ghostText;
    AiSwitchRow *m_ragWriting;
    AiSwitchRow *m_vision;
    AiSwitchRow *m_toolCalling;
    QWidget *m_roundsRow;
    QComboBox *m_rounds;
    QComboBox *m_contextLimit;
};

} // namespace zd
