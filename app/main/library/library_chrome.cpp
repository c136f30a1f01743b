#include "main/library/library_chrome.h"

#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd::library_chrome {

namespace {

// An icon drawn the first time it is needed: a widget that is never shown, or not yet, costs
// no drawing. Once drawn it answers exactly as the icon drawn.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> draw)
        : m_drawn(std::make_shared<Drawn>(Drawn{std::move(draw), std::nullopt})) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // At the pixel size asked for: the caller accounts for the device pixel ratio.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // Not drawn yet, it counts as an icon: asking would draw it, and a widget that is laid
    // out but not shown asks. Drawn, it answers as the icon drawn (none without the font).
    bool isNull() override { return m_drawn->icon && m_drawn->icon->isNull(); }
    QString key() const override { return QStringLiteral("deferred"); }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    struct Drawn {
        std::function<QIcon()> draw;
        std::optional<QIcon> icon;
    };

    const QIcon &icon() {
        if (!m_drawn->icon) {
            m_drawn->icon = m_drawn->draw();
            m_drawn->draw = nullptr;
        }
        return *m_drawn->icon;
    }

    // Shared by copies, so the icon is drawn once.
    std::shared_ptr<Drawn> m_drawn;
};

QIcon drawGlyphIcon(char32_t codePoint, const QColor &color, int size) {
    // The faces are registered on first use. Drawn from a family the font database lacks, a
    // symbol's private code point is looked for in every installed face, and found in none.
    if (!MaterialIcons::available())
        return QIcon();
    const int px = size * 2;
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(MaterialIcons::font(px));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return QIcon(pixmap);
}

// Icons kept by what they show, so that a refresh asking for the same icon gets the same one
// (a button handed its own icon again does nothing) and each is drawn once. Emptied with
// the application, whose pixmaps they hold, and when they grow past a bound: the chrome uses
// a few dozen.
QHash<QString, QIcon> &keptIcons() {
    static auto *kept = new QHash<QString, QIcon>;
    static bool clearedWithApp = false;
    if (!clearedWithApp) {
        clearedWithApp = true;
        qAddPostRoutine([] {
            kept->clear();
            clearedWithApp = false;
        });
    }
    return *kept;
}

} // namespace

QIcon deferredIcon(std::function<QIcon()> draw) { return QIcon(new DeferredIconEngine(std::move(draw))); }

QIcon keptIcon(const QString &key, const std::function<QIcon()> &make) {
    QHash<QString, QIcon> &kept = keptIcons();
    // Icons drawn with faces registered since (tests register them again) are drawn anew.
    const QString keptKey = key + QLatin1Char('@') + QString::number(MaterialIcons::facesGeneration());
    if (const auto it = kept.constFind(keptKey); it != kept.constEnd())
        return it.value();
    if (kept.size() >= 512)
        kept.clear();
    const QIcon icon = make();
    kept.insert(keptKey, icon);
    return icon;
}

QIcon glyphIcon(char32_t codePoint, const QColor &color, int size) {
    const QString key =
        QStringLiteral("glyph:%1:%2:%3").arg(uint(codePoint), 0, 16).arg(color.rgba(), 0, 16).arg(size);
    return keptIcon(key, [&] {
        return deferredIcon([codePoint, color, size] { return drawGlyphIcon(codePoint, color, size); });
    });
}

void setIconIfOther(QAbstractButton &button, const QIcon &icon) {
    if (button.icon().cacheKey() != icon.cacheKey())
        button.setIcon(icon);
}

ColorScheme schemeFor(const QWidget *widget) {
    // The two schemes depend on the brand colour alone: each is worked out once, when first asked for.
    if (widget->palette().color(QPalette::Window).lightnessF() < 0.5) {
        static const ColorScheme dark = Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
        return dark;
    }
    static const ColorScheme light = Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
    return light;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

std::unique_ptr<AppLocalizations> textsFor(const QLocale &locale) {
    return localizationsOrEnglish(locale);
}

} // namespace zd::library_chrome
