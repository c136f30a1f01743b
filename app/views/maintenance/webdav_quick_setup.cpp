/*
 * Builds the set-up form as a picture of the panel state at one moment. What the user types goes
 * straight back into the state's address, user and password values, while the saved-password note,
 * the error line and the busy button are read once during building. A change of those shows when
 * the form is built again, and the typed values survive because they are kept in the state. The
 * handlers hold the state by reference, so it must outlive the widgets.
 */
#include "views/maintenance/webdav_quick_setup.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/overlay/app_toast.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/chrome/kept_server_address.h"
#include "views/chrome/url_input_field.h"
#include "views/maintenance/maintenance_center.h"
#include "views/maintenance/maintenance_widgets.h"
#include "views/sync/webdav_address.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace zd {

using maintenance::glyph;
using maintenance::textLabel;

namespace {

// These code points lie in Unicode's private use area, which has no standard glyphs, so text made
// from them depends on an icon font.
constexpr char32_t kCloud = 0xE2BD;
constexpr char32_t kLink = 0xE157;
constexpr char32_t kPerson = 0xE7FD;
constexpr char32_t kKey = 0xE73C;
constexpr char32_t kLock = 0xE897;
constexpr char32_t kCheck = 0xE5CA;
constexpr char32_t kCloudSync = 0xEB5A;
constexpr char32_t kSettings = 0xE8B8;
constexpr char32_t kEye = 0xE8F4;
constexpr char32_t kEyeOff = 0xE8F5;

// The address field: the scheme chosen apart from the rest; the state keeps the whole URL. The
// stored address keeps its own spelling (a trailing "/" included), so its saved password is
// still found under it.
QWidget *urlField(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    // Taken by value, because the change handler compares against it long after this function has
    // returned. No stored address becomes an empty string.
    const QString stored = state.inputs().webdavUrl.value_or(QString());
    UrlInputFieldConfig config;
    config.labelText = S::current().maint_webdav_url();
    config.initialValue = state.urlController;
    config.hintText = S::current().maint_webdav_url_placeholder();
    config.prefixIcon = glyph(kLink, 18, scheme.onSurfaceVariant, parent);
    // The handler is part of the config and so exists before the field does. The shared holder
    // lets it find the field later. Until the holder is filled the handler skips the correction,
    // and the QPointer turns null once the field is destroyed.
    auto self = std::make_shared<QPointer<UrlInputField>>();
    config.onChanged = [&state, self, stored](const QString &url) {
        // Full-width punctuation from an input method ("http：／／…") is corrected as it is
        // typed; the corrected text reports itself.
        if (*self && correctTypedWebdavAddress(**self)) {
            AppToast::instance().show(webdavAddressCorrectedText(), ToastOptions{std::nullopt, 3000, {}});
            // The url passed in is the text from before the correction. Going on would put the old
            // spelling into the state in place of the corrected one.
            return;
        }
        state.urlController = keptServerAddress(trimmedServerAddress(url), stored);
    };
    // The config is moved from here and must not be read afterwards. The handler inside it still
    // shares the holder that is filled next.
    auto *field = new UrlInputField(std::move(config), parent);
    *self = field;
    field->setObjectName(QStringLiteral("webdavUrlInput"));
    field->lineEdit()->setObjectName(QStringLiteral("webdavUrlField"));
    return field;
}

// Builds a label above a row of icon and line edit. The edit starts with the text in target and
// writes back through that raw pointer, so target has to outlive the returned box. With secret
// set, the row also gets the eye button that shows or hides the text.
QWidget *plainField(const QString &label, char32_t icon, const char *name, QString *target, bool secret,
                    MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(label, box));
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(glyph(icon, 18, scheme.onSurfaceVariant, box));
    auto *edit = new QLineEdit(*target, box);
    edit->setObjectName(QString::fromLatin1(name));
    // textEdited reports the user's typing but not setText(), so text set by code would not reach
    // target. With box as the context the connection ends together with the row.
    QObject::connect(edit, &QLineEdit::textEdited, box, [target](const QString &text) { *target = text; });
    row->addWidget(edit, 1);
    if (secret) {
        // Starts from the flag in the state, so a rebuilt form keeps the user's choice of shown or
        // hidden.
        edit->setEchoMode(state.obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
        auto *eye = new QToolButton(box);
        eye->setObjectName(QStringLiteral("webdavPasswordEye"));
        eye->setAutoRaise(true);
        eye->setFont(MaterialIcons::font(18));
        // The icon names what a click will do: the open eye while the text is hidden, the crossed
        // one while it is readable.
        eye->setText(MaterialIcons::text(state.obscurePassword ? kEye : kEyeOff));
        QObject::connect(eye, &QToolButton::clicked, box, [&state, edit, eye] {
            // Only the field changes: the typed text and the focus stay.
            state.obscurePassword = !state.obscurePassword;
            edit->setEchoMode(state.obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
            eye->setText(MaterialIcons::text(state.obscurePassword ? kEye : kEyeOff));
        });
        row->addWidget(eye);
    }
    column->addLayout(row);
    return box;
}

} // namespace

// Returns a new widget owned by parent. Nothing here watches the state, so the caller builds the
// form again to show a new error or the end of a test.
QWidget *buildWebdavQuickSetup(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    const MaintenanceCenterInputs &in = state.inputs();
    auto *form = new QWidget(parent);
    form->setObjectName(QStringLiteral("webdavQuickSetup"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *heading = new QHBoxLayout;
    heading->addWidget(glyph(kCloud, 28, scheme.primary, form), 0, Qt::AlignTop);
    auto *headTexts = new QVBoxLayout;
    auto *title = new QLabel(S::current().maint_set_up_cloud_sync(),
                             form);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    headTexts->addWidget(title);
    headTexts->addWidget(textLabel(S::current().maint_sync_your_notes_across_devices(),
                                   form));
    heading->addLayout(headTexts, 1);
    column->addLayout(heading);

    column->addWidget(urlField(state, scheme, form));
    // The address of the state's own string is handed over, so the typed name is in place when the
    // connection test starts, with no step that collects the fields.
    column->addWidget(plainField(S::current().maint_username(),
                                 kPerson, "webdavUserField", &state.userController, false, state, scheme, form));
    column->addWidget(plainField(S::current().maint_password(), kKey,
                                 "webdavPasswordField", &state.passwordController, true, state, scheme, form));

    auto *note = new QHBoxLayout;
    note->addWidget(glyph(kLock, 14, scheme.onSurfaceVariant, form));
    note->addWidget(textLabel(S::current().maint_password_stored_securely_in_system(),
                              form),
                    1);
    column->addLayout(note);
    // Looks at the stored address from the inputs, not at the one being typed. An address that is
    // absent or empty gives no note.
    if (in.webdavUrl && !in.webdavUrl->isEmpty()) {
        auto *saved = new QHBoxLayout;
        saved->addWidget(glyph(kCheck, 14, scheme.primary, form));
        saved->addWidget(textLabel(S::current().maint_your_saved_password_is_reused(),
                                   form, "webdavSavedPasswordNote"),
                         1);
        column->addLayout(saved);
    }
    if (state.connectError) {
        auto *error = textLabel(*state.connectError, form, "webdavConnectError");
        // QLabel guesses the format by default and would render a message containing tags as rich
        // text. Plain text shows it exactly as it came.
        error->setTextFormat(Qt::PlainText);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(StatusColor::danger(scheme, scheme.surface))));
        column->addWidget(error);
    }
    auto *connectButton = new QPushButton(form);
    connectButton->setObjectName(QStringLiteral("webdavTestAndConnect"));
    // While a test runs the button is disabled and gets no click handler, so a second test can't
    // be started from this form.
    if (state.testingConnection) {
        connectButton->setText(S::current().maint_testing_connection());
        connectButton->setEnabled(false);
    } else {
        connectButton->setText(MaterialIcons::text(kCloudSync) + QStringLiteral("  ") +
                               S::current().maint_test_connect());
        // The handler returns without waiting for the test. It is a plain lambda that calls a
        // member coroutine, so its capture isn't needed after the call.
        QObject::connect(connectButton, &QPushButton::clicked, form, [&state] {
            runDetachedTask(state.handleTestAndConnect(), QStringLiteral("[VaultCenter] WebDAV test and connect"));
        });
    }
    column->addWidget(connectButton);
    auto *orLabel = new QLabel(S::current().maint_or(), form);
    orLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(orLabel);
    auto *settings = new QPushButton(MaterialIcons::text(kSettings) + QStringLiteral("  ") +
                                         S::current().maint_already_configured_open_settings(),
                                     form);
    settings->setObjectName(QStringLiteral("webdavOpenSettings"));
    settings->setFlat(true);
    QObject::connect(settings, &QPushButton::clicked, form, [&state] {
        // The callback is copied before the signal goes out, because a receiver may close the
        // panel and destroy the state along with this handler. After the emit just the local copy
        // is used, and an empty callback is skipped.
        const auto open = state.inputs().onOpenSyncSettings;
        emit state.closeRequested();
        if (open)
            open();
    });
    // The alignment keeps the button at its natural width instead of stretching it across the
    // column.
    column->addWidget(settings, 0, Qt::AlignHCenter);
    return form;
}

} // namespace zd
