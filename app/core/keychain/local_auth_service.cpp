/*
 * Answers both local authentication questions with a fixed no: each coroutine logs a debug line
 * and returns false without suspending or looking at its input.
 */
#include "core/keychain/local_auth_service.h"

#include <QDebug>

namespace zd {

QCoro::Task<bool> LocalAuthService::isSupported() {
    qDebug().noquote() << "[LocalAuth] isSupported: devSupported=false, canCheck=false, biometrics=[]";
    co_return false;
}

QCoro::Task<bool> LocalAuthService::authenticate(QString reason) {
    (void)reason;
    qDebug().noquote() << "[LocalAuth] authenticate error: no local authentication on this platform";
    co_return false;
}

} // namespace zd
