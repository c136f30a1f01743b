#pragma once
// The embedding provider of the embedding group: "Same as Chat AI" or a provider of its own
// with endpoint, key (always masked, with a button that clears it) and a connection test.
#include "views/settings/ai_url_field_slot.h"
#include "theme/color_scheme.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zd {

class AiBusyRing;
class AiSettingsState;

class AiEmbeddingProviderBlock : public QWidget {
    Q_OBJECT
public:
    AiEmbeddingProviderBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);

private:
    void refresh();

    AiSettingsState *m_state;
    QComboBox *m_provider;
    QWidget *m_details;
    AiUrlFieldSlot m_baseUrl{nullptr, 0, nullptr, QString()};
    QWidget *m_keyRow;
    QLineEdit *m_apiKey;
    QToolButton *m_clearKey;
    QPushButton *m_detect;
    AiBusyRing *m_detectRing;
    QLabel *m_testOk;
    QLabel *m_testError;
    QString m_fieldsIdentity;
};

} // namespace zd
