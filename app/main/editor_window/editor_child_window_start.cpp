#include "main/editor_window/editor_child_window_start.h"

#include "main/child_windows/child_window_args.h"
#include "main/editor_window/editor_child_window.h"
#include "core/tags/tag_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/windows/window_bus.h"
#include "services/windows/window_ipc.h"
#include "services/windows/window_registry.h"
#include "services/windows/window_request_client.h"
#include "services/windows/window_session.h"
#include "services/windows/window_values.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

QVariantMap plainMap(const SharedJson &value) {
    const Json &j = value.get();
    return j.is_object() ? plainFromJson(j).toMap() : QVariantMap();
}

} // namespace

WindowServicesLink::WindowServicesLink(WindowIpc &ipc, WindowMessageBus &bus, WindowRegistry &registry, qint64 windowId)
    : m_ipc(ipc), m_bus(bus), m_registry(registry), m_windowId(windowId) {}

WindowServicesLink::~WindowServicesLink() { stopListening(); }

QCoro::Task<SharedJson> WindowServicesLink::requestMain(QString method, SharedJson args) {
    // The request client waits for the main window to be ready and bounds the call.
    const QVariant reply = co_await MainWindowIPC::instance().invoke(method, plainMap(args));
    co_return SharedJson(jsonFromPlain(reply));
}

QCoro::Task<SharedJson> WindowServicesLink::callWindow(qint64 windowId, QString method, SharedJson args, qint64 timeoutMs) {
    const QVariant reply = co_await m_ipc.invoke(windowId, method, plainMap(args), std::chrono::milliseconds(timeoutMs));
    co_return SharedJson(jsonFromPlain(reply));
}

QCoro::Task<void> WindowServicesLink::broadcast(QString type, SharedJson data) {
    const WindowMessage message(std::move(type), plainMap(data), m_windowId);
    // The bus logs its own failures; the caller learns of them as an error.
    if (!m_bus.broadcastNow(message))
        throw IoError(QStringLiteral("the window message could not be written: ") + message.type);
    co_return;
}

QCoro::Task<void> WindowServicesLink::registerNote(QString noteId, qint64 windowId) {
    co_await m_registry.registerNote(std::move(noteId), windowId);
}

QCoro::Task<void> WindowServicesLink::unregisterNote(QString noteId) { co_await m_registry.unregisterNote(std::move(noteId)); }

QCoro::Task<void> WindowServicesLink::cleanupWindow(qint64 windowId) { co_await m_registry.cleanupWindow(windowId); }

void WindowServicesLink::listen(std::function<void(const WindowBusMessage &)> onMessage) {
    stopListening();
    m_listenContext = std::make_unique<QObject>();
    QObject::connect(&m_bus, &WindowMessageBus::messageReceived, m_listenContext.get(),
                     [onMessage = std::move(onMessage)](const WindowMessage &m) {
                         try {
                             onMessage(WindowBusMessage{m.type, SharedJson(jsonFromPlain(m.data)), m.fromWindowId});
                         } catch (const std::exception &e) {
                             qWarning().noquote() << QStringLiteral("[EditorWindow] bus message %1 not handled: %2")
                                                         .arg(m.type, errorMessage(e));
                         }
                     });
    m_bus.startListening();
}

void WindowServicesLink::stopListening() {
    if (!m_listenContext)
        return;
    m_listenContext.reset();
    m_bus.stopListening();
}

void WindowServicesLink::setRequestHandler(RequestHandler handler) {
    if (!handler) {
        m_ipc.setHandler({});
        return;
    }
    m_ipc.setHandler([handler = std::move(handler)](QString method, QVariantMap arguments, qint64 from) -> QCoro::Task<QVariant> {
        const SharedJson args(jsonFromPlain(arguments));
        const SharedJson reply = co_await handler(std::move(method), args, from);
        co_return plainFromJson(reply.get());
    });
}

bool startEditorChildWindow(const ChildWindowLaunch &launch) {
    QString error;
    if (!startChildWindowSession(launch.windowId, {}, &error)) {
        // Refused, not failed: a window nobody started has no main window to edit through,
        // and it must not open the vault as a second main window either.
        qWarning().noquote() << QStringLiteral("[EditorWindow] not starting window %1: %2").arg(launch.windowId).arg(error);
        std::fprintf(stderr, "[EditorWindow] refused: %s\n", qPrintable(error));
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return true;
    }
    // Kept for the life of the process.
    auto *link = new WindowServicesLink(WindowIpc::instance(), WindowMessageBus::instance(), WindowRegistry::instance(),
                                        launch.windowId);
    // This process opens no vault of its own: its tag service, never loaded here, lets the
    // tags pass through as the main window stores them. The note service writes with it for
    // the life of the process.
    NoteService::instance().handedTags().hand(TagService::instance());
    EditorWindow::Services services;
    services.link = link;
    services.notes = &NoteService::instance();
    services.drafts = &NoteDrafts::instance();
    auto *window = new EditorWindow(launch.windowId, launch.noteId, launch.notePath, services);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    const ChildWindowPlacement placement = placementFromEnvironment(QProcessEnvironment::systemEnvironment());
    if (placement.frame)
        window->setGeometry(*placement.frame);
    else
        window->resize(kEditorWindowSize);
    if (!placement.title.isEmpty())
        window->setWindowTitle(placement.title);
    window->show();
    window->initState();
    return true;
}

} // namespace zd
