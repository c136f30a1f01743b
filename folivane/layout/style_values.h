#pragma once

#include "folivane/layout/text_style.h"

#include <QColor>
#include <QString>

#include <any>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace folivane {

class DocumentNode;

// Raised when a style entry or layout metadata holds a value of the wrong kind.
class StyleTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Padding whose unset sides let earlier rules' sides show through when rules cascade.
struct CascadingPadding {
    std::optional<double> left;
    std::optional<double> right;
    std::optional<double> top;
    std::optional<double> bottom;

    static CascadingPadding all(double v) { return {v, v, v, v}; }
    static CascadingPadding symmetric(std::optional<double> horizontal, std::optional<double> vertical) {
        return {horizontal, horizontal, vertical, vertical};
    }
    EdgeInsets toEdgeInsets() const { return {left.value_or(0), top.value_or(0), right.value_or(0), bottom.value_or(0)}; }
    // Each side of `other` that is set wins.
    CascadingPadding cascade(const CascadingPadding &other) const {
        return {other.left ? other.left : left, other.right ? other.right : right, other.top ? other.top : top,
                other.bottom ? other.bottom : bottom};
    }
    bool operator==(const CascadingPadding &) const = default;
};

struct SelectionStyles {
    QColor selectionColor = QColor(0xFFACCEF7);
    bool operator==(const SelectionStyles &) const = default;
};

// Width and padding one node asks for through its "singleColumnLayout" metadata.
struct SingleColumnLayoutComponentStyles {
    std::optional<double> width;
    std::optional<EdgeInsets> padding;

    static SingleColumnLayoutComponentStyles fromMetadata(const DocumentNode &node);
    bool operator==(const SingleColumnLayoutComponentStyles &) const = default;
};

// A style map: text keys to values of any kind, in insertion order.
class StyleMap {
public:
    bool contains(const QString &key) const { return find(key) != nullptr; }
    const std::any *find(const QString &key) const {
        for (const auto &[k, v] : m_entries)
            if (k == key) return &v;
        return nullptr;
    }
    void set(const QString &key, std::any value) {
        for (auto &[k, v] : m_entries)
            if (k == key) {
                v = std::move(value);
                return;
            }
        m_entries.emplace_back(key, std::move(value));
    }
    // The value under `key` when present; raises StyleTypeError when it is of another kind.
    template <typename T> std::optional<T> get(const QString &key) const {
        const std::any *v = find(key);
        if (!v) return std::nullopt;
        if (const T *t = std::any_cast<T>(v)) return *t;
        if constexpr (std::is_same_v<T, double>) {
            if (const int *i = std::any_cast<int>(v)) return double(*i);
        }
        throw StyleTypeError(QStringLiteral("Style entry \"%1\" holds a value of another kind").arg(key).toStdString());
    }
    const std::vector<std::pair<QString, std::any>> &entries() const { return m_entries; }

    // Merges `incoming` into this map: text styles merge, cascading paddings cascade side by
    // side, and for any other kind the value already here stays.
    void mergeFrom(const StyleMap &incoming);

private:
    std::vector<std::pair<QString, std::any>> m_entries;
};

namespace Styles {
inline const QString maxWidth = QStringLiteral("maxWidth");
inline const QString padding = QStringLiteral("padding");
inline const QString opacity = QStringLiteral("opacity");
inline const QString textStyle = QStringLiteral("textStyle");
inline const QString textAlign = QStringLiteral("textAlign");
inline const QString inlineTextStyler = QStringLiteral("inlineTextStyler");
inline const QString inlineWidgetBuilders = QStringLiteral("inlineWidgetBuilders");
inline const QString backgroundColor = QStringLiteral("backgroundColor");
inline const QString borderRadius = QStringLiteral("borderRadius");
inline const QString composingRegionUnderlineStyle = QStringLiteral("composingRegionUnderlineStyle");
inline const QString showComposingRegionUnderline = QStringLiteral("showComposingRegionUnderline");
inline const QString dotColor = QStringLiteral("dotColor");
inline const QString dotShape = QStringLiteral("dotShape");
inline const QString dotSize = QStringLiteral("dotSize");
inline const QString listNumeralStyle = QStringLiteral("listNumeralStyle");
} // namespace Styles

} // namespace folivane
