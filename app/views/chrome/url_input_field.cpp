/*
 * Edits a server address in two pieces, the scheme in m_scheme and the rest in the line edit,
 * which fullUrl joins again. Typing reaches onHostPathChanged, which moves a leading http or https
 * prefix into the scheme, redraws and reports to onChanged. Text the field writes itself is set
 * under m_syncing, so it does not come back as typing. Focus loss, caught by the event filter,
 * cuts slashes, validates, reports and then emits left. The message comes from the error text and
 * the armed warning flag, so refresh has to follow a change to these or to the scheme.
 */
#include "views/chrome/url_input_field.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QUrl>

namespace zd {

namespace {

constexpr char32_t kUrlIconSwap = 0xE8D4;     // swap_horiz
constexpr char32_t kUrlIconLock = 0xE897;     // lock
constexpr char32_t kUrlIconLockOpen = 0xE898; // lock_open
const QColor kUrlErrorColor(0xB3, 0x26, 0x1E);

// Compares whole names in lower case, so the caller lowers the text first; "localhost.example.com"
// does not match.
bool urlFieldIsLocalName(const QString &host) {
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("[::1]");
}

// Text that starts with a scheme of its own: letters, digits, "+", "-" or "." after a
// letter, then "://".
bool urlFieldHoldsScheme(const QString &text) {
    // The "://" is required, so a host with a port such as "nas:8080" is not taken for a scheme.
    static const QRegularExpression scheme(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(text).hasMatch();
}

} // namespace

std::pair<QString, QString> UrlInputField::splitUrl(const QString &url) {
    const QString t = url.trimmed();
    if (t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {QStringLiteral("https"), t.mid(8)};
    if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return {QStringLiteral("http"), t.mid(7)};
    return {QStringLiteral("https"), t};
}

bool UrlInputField::isLocalhostHost(const QString &hostPath) {
    if (hostPath.isEmpty())
        return false;
    const QString s = hostPath.toLower();
    // Bare "::1" has to be matched before the split at the first colon below, which would leave an
    // empty host.
    if (s == QLatin1String("::1") || s.startsWith(QLatin1String("::1/")) || s.startsWith(QLatin1String("::1:")))
        return true;
    if (s.startsWith(QLatin1Char('['))) {
        const qsizetype close = s.indexOf(QLatin1Char(']'));
        // For "[::1]:8080/x" the bracket closes at 4, and the 3 characters from 1 are "::1". Empty
        // brackets fall through to the plain split.
        if (close > 1)
            return urlFieldIsLocalName(s.mid(1, close - 1));
    }
    // The path goes first, then the port: "localhost:3000/a" becomes "localhost:3000", then
    // "localhost".
    QString host = s.section(QLatin1Char('/'), 0, 0);
    host = host.section(QLatin1Char(':'), 0, 0);
    return urlFieldIsLocalName(host);
}

bool UrlInputField::isValidFullUrl(const QString &url) {
    // An empty address means nothing is set, which is allowed.
    if (url.isEmpty())
        return true;
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (parsed.authority().isEmpty() || parsed.host().isEmpty())
        return false;
    // "https://ftp://host": the second scheme would be taken for a host and a port.
    const auto [_, rest] = splitUrl(url);
    return !urlFieldHoldsScheme(rest);
}

QString UrlInputField::stripTrailingSlashes(QString text) {
    // Removes the whole run of slashes: "host/a//" becomes "host/a", and "/" becomes empty.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

UrlInputField::UrlInputField(UrlInputFieldConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("urlInputField"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    m_label = new QLabel(m_config.labelText, this);
    m_label->setObjectName(QStringLiteral("urlInputFieldLabel"));
    m_label->setVisible(!m_config.labelText.isEmpty());
    v->addWidget(m_label);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("urlInputFieldBox"));
    box->setStyleSheet(QStringLiteral("#urlInputFieldBox { border: 1px solid palette(mid); border-radius: 4px; }"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(8, 2, 2, 2);
    h->setSpacing(0);
    if (m_config.prefixIcon) {
        // The box becomes the icon's parent and deletes it along with itself.
        m_config.prefixIcon->setParent(box);
        h->addWidget(m_config.prefixIcon);
        h->addSpacing(4);
    }
    m_prefix = new QLabel(box);
    m_prefix->setObjectName(QStringLiteral("urlInputFieldScheme"));
    m_prefix->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 13px;"));
    h->addWidget(m_prefix);
    m_edit = new QLineEdit(box);
    m_edit->setObjectName(QStringLiteral("urlInputFieldEdit"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(m_config.hintText);
    m_edit->setAccessibleName(m_config.labelText);
    m_edit->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    QFont f = m_edit->font();
    f.setPixelSize(13);
    m_edit->setFont(f);
    m_edit->installEventFilter(this);
    h->addWidget(m_edit, 1);
    m_schemeButton = new QToolButton(box);
    m_schemeButton->setObjectName(QStringLiteral("urlInputFieldSchemeButton"));
    m_schemeButton->setAutoRaise(true);
    m_schemeButton->setMinimumSize(32, 32);
    m_schemeButton->setFont(MaterialIcons::font(20));
    m_schemeButton->setText(MaterialIcons::text(kUrlIconSwap));
    connect(m_schemeButton, &QToolButton::clicked, this, &UrlInputField::showSchemeMenu);
    h->addWidget(m_schemeButton);
    if (m_config.trailingSuffix)
        h->addWidget(m_config.trailingSuffix);
    v->addWidget(box);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("urlInputFieldMessage"));
    m_message->setWordWrap(true);
    v->addWidget(m_message);
    // Runs after every child exists, because refresh writes to the labels and the button, and
    // before textChanged is connected, so the initial value is not reported to onChanged.
    initFromFullUrl(m_config.initialValue);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { onHostPathChanged(); });
}

QString UrlInputField::fullUrl() const {
    const QString rest = m_edit->text();
    return rest.isEmpty() ? QString() : m_scheme + QStringLiteral("://") + rest;
}

void UrlInputField::writeHostPath(const QString &text) {
    // setText emits textChanged before it returns; the flag makes onHostPathChanged ignore that
    // signal, and the rollback restores the old value on leaving. Callers must refresh and report
    // on their own.
    const QScopedValueRollback syncing(m_syncing, true);
    m_edit->setText(text);
    m_edit->setCursorPosition(int(text.size()));
}

void UrlInputField::initFromFullUrl(const QString &url) {
    const auto [scheme, rest] = splitUrl(url);
    m_scheme = scheme;
    // Setting equal text again would move the caret to the end for nothing.
    if (rest != m_edit->text())
        writeHostPath(rest);
    // A loaded HTTP address shows no warning; only choosing or typing the scheme arms it.
    m_insecureWarningArmed = false;
    m_errorText.reset();
    refresh();
}

void UrlInputField::setFullUrl(const QString &url) {
    // An owner that hands back the address it was just told stops here, which keeps the caret, the
    // error and the armed warning.
    if (url == fullUrl())
        return;
    initFromFullUrl(url);
}

void UrlInputField::onHostPathChanged() {
    if (m_syncing)
        return;
    const QString text = m_edit->text();
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        writeHostPath(text.mid(8));
        m_scheme = QStringLiteral("https");
        m_insecureWarningArmed = false;
    } else if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        writeHostPath(text.mid(7));
        m_scheme = QStringLiteral("http");
        m_insecureWarningArmed = !isLocalhostHost(m_edit->text());
    } else if (m_errorText) {
        // Editing clears the error; the address is checked again on leaving the field.
        m_errorText.reset();
    }
    refresh();
    emitChange();
}

void UrlInputField::emitChange() {
    if (m_config.onChanged)
        m_config.onChanged(fullUrl());
}

void UrlInputField::onFocusLost() {
    // The slashes go first, so that the check, onChanged and left all see the same final text. The
    // report is made even if nothing changed.
    const QString stripped = stripTrailingSlashes(m_edit->text());
    if (stripped != m_edit->text())
        writeHostPath(stripped);
    validate();
    emitChange();
    emit left(fullUrl());
}

void UrlInputField::validate() {
    std::optional<QString> next;
    // Blank text is not an error, even if it holds spaces.
    if (!m_edit->text().trimmed().isEmpty() && !isValidFullUrl(fullUrl()))
        next = S::current().url_field_invalid();
    if (next == m_errorText)
        return;
    m_errorText = next;
    refresh();
}

bool UrlInputField::warningShown() const {
    // The host is read again on each call, so an armed warning hides while the text is
    // "localhost:3000" and returns for "example.com".
    return m_scheme == QLatin1String("http") && m_insecureWarningArmed && !isLocalhostHost(m_edit->text());
}

QString UrlInputField::messageText() const {
    // An error takes the place of the warning, as there is one line for both.
    if (m_errorText)
        return *m_errorText;
    if (warningShown()) {
#if defined(Q_OS_IOS) || defined(Q_OS_ANDROID)
        return S::current().url_field_http_warning_mobile();
#else
        return S::current().url_field_http_warning_desktop();
#endif
    }
    return QString();
}

void UrlInputField::refresh() {
    m_prefix->setText(m_scheme + QStringLiteral("://"));
    m_schemeButton->setToolTip(S::current().url_field_switch_protocol());
    const QString message = messageText();
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_message->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(kUrlErrorColor)));
}

void UrlInputField::chooseScheme(const QString &scheme) {
    // Choosing the current scheme again reports nothing, and values other than the two schemes are
    // ignored.
    if (scheme == m_scheme || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    m_scheme = scheme;
    m_insecureWarningArmed = scheme == QLatin1String("http") && !isLocalhostHost(m_edit->text());
    refresh();
    emitChange();
}

void UrlInputField::showSchemeMenu() {
    std::vector<FrostedMenuEntry> entries;
    FrostedMenuEntry https = FrostedMenuEntry::item(S::current().url_field_https(), QStringLiteral("https"));
    https.icon = kUrlIconLock;
    https.height = 48;
    entries.push_back(std::move(https));
    FrostedMenuEntry http = FrostedMenuEntry::item(S::current().url_field_http(), QStringLiteral("http"));
    http.icon = kUrlIconLockOpen;
    http.iconColor = kUrlErrorColor;
    http.height = 48;
    entries.push_back(std::move(http));
    FrostedMenuOptions options;
    options.width = 200;
    // The menu ends at the field's right edge and starts 8 pixels above its bottom.
    options.globalPosition = mapToGlobal(QPoint(width() - 200, height() - 8));
    options.offset = {0, 0};
    openFrostedMenu(this, std::move(entries), palette().color(QPalette::WindowText), palette().color(QPalette::Window), options,
                    [field = QPointer<UrlInputField>(this)](std::optional<QVariant> value) {
                        // The field may be gone by the time the menu answers, and a dismissed menu
                        // brings no value.
                        if (field && value)
                            field->chooseScheme(value->toString());
                    });
}

bool UrlInputField::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed: the base filter's result lets the line edit handle its own focus
    // loss afterwards.
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        onFocusLost();
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
