#pragma once
// The "Chat AI Provider" group of the AI section: preset, endpoint with its reset button,
// API key, the connection test ("Detect models"), the model list or a manual model field,
// and the advanced options (creativity, answer length). Every change goes through the
// state's apply step at once.
#include "theme/color_scheme.h"
#include "views/settings/ai_url_field_slot.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace zd {

class AiBusyRing;
class AiSettingsState;

class AiChatProviderBlock : public QWidget {
    Q_OBJECT
public:
    AiChatProviderBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent = nullptr);
    // Where the dialog puts the connection profile bar of the primary slot.
    QVBoxLayout *profileBarSlot() const { return m_profileSlot; }

private:
    void refresh();
    void onPresetChosen(int index);


    AiSettingsState *m_state;
    ColorScheme m_scheme;
    QVBoxLayout *m_profileSlot;
    QComboBox *m_provider;
    AiUrlFieldSlot m_baseUrl{nullptr, 0, nullptr, QString()};
    QToolButton *m_reset;
    QWidget *m_keyRow;
    QLineEdit *m_apiKey;
    QToolButton *m_keyEye;
    QPushButton *m_detect;
    AiBusyRing *m_detectRing;
    QLabel *m_testOk;
    QLabel *m_testError;
    QComboBox *m_model;
    QToolButton *m_loadModels;
    AiBusyRing *m_loadRing;
    QLineEdit *m_manualModel;
    QToolButton *m_advancedToggle;
    QWidget *m_advanced;
    QLabel *m_creativityTitle;
    QSlider *m_temperature;
    QLabel *m_temperatureValue;
    QLineEdit *m_maxTokens;
    QString m_urlIdentity;
    QString m_keyIdentity;
    QString m_manualIdentity;
};

} // namespace zd
