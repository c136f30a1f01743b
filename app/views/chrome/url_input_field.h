#pragma once
// The field for a server address (a WebDAV server, an AI provider's base URL). The scheme,
// HTTPS or HTTP, is chosen from a small menu and shown before the text; the user types host and
// path. A pasted or typed "http://" or "https://" moves into the scheme, unencrypted HTTP to a
// host other than this machine is warned about, and leaving the field removes trailing slashes
// and checks the address. Only HTTP and HTTPS addresses are accepted: text that brings a scheme
// of its own ("ftp://host") is refused with the field's error instead of being sent as a host.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QToolButton;

namespace zd {

struct UrlInputFieldConfig {
    QString labelText;
    QString initialValue;
    QString hintText;
    // Told the full address after every change (empty when the host and path are empty).
    std::function<void(const QString &fullUrl)> onChanged;
    // Shown in front of the field when given.
    QWidget *prefixIcon = nullptr;
    // Shown after the scheme button when given (the owner keeps nothing else of it).
    QWidget *trailingSuffix = nullptr;
};

class UrlInputField : public QWidget {
    Q_OBJECT
public:
    explicit UrlInputField(UrlInputFieldConfig config, QWidget *parent = nullptr);

    // ---- the rules, pure
    // (scheme, rest) of an address: "https" or "http" from a prefix in any letter case, else
    // "https" with the whole trimmed text.
    static std::pair<QString, QString> splitUrl(const QString &url);
    // Whether host and path name this machine: localhost, 127.0.0.1 or ::1, with or without
    // brackets, port and path, in any letter case.
    static bool isLocalhostHost(const QString &hostPath);
    // Empty, or an HTTP or HTTPS address with a host; any other scheme, or a second scheme in
    // place of the host, is not valid.
    static bool isValidFullUrl(const QString &url);
    static QString stripTrailingSlashes(QString text);

    // The full address: empty, or scheme + "://" + host and path.
    QString fullUrl() const;
    QString scheme() const { return m_scheme; }
    // An address the owner loaded (a stored one): shown without being reported back.
    void setFullUrl(const QString &url);
    // The line under the field: the error or the HTTP warning; empty when none.
    QString messageText() const;
    bool hasError() const { return m_errorText.has_value(); }
    bool warningShown() const;

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *schemeButton() const { return m_schemeButton; }
    QLabel *schemeLabel() const { return m_prefix; }

    // The scheme menu's choice (the menu calls it; a dismissed menu does not).
    void chooseScheme(const QString &scheme);

signals:
    // The user left the field; the address was checked and reported just before.
    void left(const QString &fullUrl);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initFromFullUrl(const QString &url);
    void onHostPathChanged();
    void onFocusLost();
    void validate();
    void emitChange();
    void showSchemeMenu();
    void refresh();
    void writeHostPath(const QString &text);

    UrlInputFieldConfig m_config;
    QLabel *m_label = nullptr;
    QLabel *m_prefix = nullptr;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_schemeButton = nullptr;
    QLabel *m_message = nullptr;
    QString m_scheme = QStringLiteral("https");
    bool m_insecureWarningArmed = false;
    std::optional<QString> m_errorText;
    bool m_syncing = false;
};

} // namespace zd
