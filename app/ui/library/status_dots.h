#pragma once
// The three small indicators of the library's signals bar: the application's activity
// signal (saving, saved, errors ...), the sync state and whether this computer serves as a
// LAN sync hub. Each is a glyph whose colour tells the state and whose tooltip says it.
#include "core/sync/lan_hub_status.h"
#include "core/sync/sync_status.h"
#include "services/notes/signal_service.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QVariantAnimation;

namespace zd {

enum class LanHubDotTone { serving, stopped, failed };

// The message for a reason the LAN hub did not start (also shown by the hub's settings).
QString lanHubFailureText(LanHubStartFailure failure);
std::pair<LanHubDotTone, QString> describeLanHubServeStatus(const LanHubStatus &status);

struct StatusLook {
    QColor colour;
    bool pulses = false;
    QString text; // empty: no tooltip
};
StatusLook describeSignal(const SignalState &state, const ColorScheme &scheme);
StatusLook describeSyncStatus(const sync::SyncStatus &status, const ColorScheme &scheme);
QColor lanHubToneColour(LanHubDotTone tone, const ColorScheme &scheme);

// One glyph of the icon font with 2 pixels around it; while pulsing its opacity runs from
// 0.4 to 1.0 and back.
class StatusGlyph : public QWidget {
    Q_OBJECT
public:
    StatusGlyph(char32_t glyph, double size, int halfPeriodMs, QWidget *parent = nullptr);
    void setLook(const StatusLook &look);
    void setGlyphSize(double size);
    double glyphSize() const { return m_size; }
    const StatusLook &look() const { return m_look; }
    bool pulsing() const { return m_pulse != nullptr; }
    // Clicks reach `onTap` while it is set; the pointer is a hand then.
    void setOnTap(std::function<void()> onTap);
    bool tappable() const { return bool(m_onTap); }
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    char32_t m_glyph;
    double m_size;
    int m_halfPeriodMs;
    StatusLook m_look;
    double m_opacity = 1.0;
    QVariantAnimation *m_pulse = nullptr;
    std::function<void()> m_onTap;
};

// The application-wide activity signal of the signal service.
class SmartSignalHub : public StatusGlyph {
    Q_OBJECT
public:
    SmartSignalHub(SignalService &service, double size, QWidget *parent = nullptr);
    void showState(const SignalStatePtr &state);

private:
    QPointer<SignalService> m_service;
};

// The sync state; a click goes to the action that fits the state.
class SyncStatusDot : public StatusGlyph {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onTap;
        std::function<void()> onConflictTap;
        std::function<void()> onErrorTap;
        std::function<void()> onSetupTap;
    };
    SyncStatusDot(Actions actions, double size, QWidget *parent = nullptr);
    // The owner of the sync status hands every new status here.
    void setStatus(const sync::SyncStatus &status);
    void setActions(Actions actions);
    const sync::SyncStatus &status() const { return m_status; }

private:
    void route();
    Actions m_actions;
    sync::SyncStatus m_status;
};

// Whether this computer serves as a LAN sync hub; tooltip only, no click.
class LanHubServeDot : public StatusGlyph {
    Q_OBJECT
public:
    explicit LanHubServeDot(double size, QWidget *parent = nullptr);
    void setStatus(const LanHubStatus &status);
    LanHubDotTone tone() const { return m_tone; }

private:
    LanHubDotTone m_tone = LanHubDotTone::stopped;
};

} // namespace zd
