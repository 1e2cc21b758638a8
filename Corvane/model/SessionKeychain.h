#pragma once
#include <optional>

#include <QString>
#include <QCoroTask>

#include <LauncherKit/UserSession.h>

#include "platform/Keychain.h"

namespace Corvane {

inline const QString keychainRestoreFailedText = QStringLiteral("无法从钥匙串恢复登录，请手动登录。");
inline const QString keychainSaveFailedText = QStringLiteral("钥匙串无法保存登录，本次登录仍可使用。");
inline const QString keychainRemoveFailedText =
    QStringLiteral("无法清除钥匙串登录信息，请在“钥匙串访问”中移除 Corvane 会话。");

// The stored session: none when no item exists. Throws the decoder's error (DecodingError)
// for an item that is not a stored session, and a LauncherError with the restore text when
// the keychain refuses.
QCoro::Task<std::optional<LauncherKit::UserSession>> restoreSessionFromKeychain(KeychainItem& keychain);

// Stores the session (creating or replacing the item); throws a LauncherError with the save
// text when the keychain refuses.
QCoro::Task<> saveSessionToKeychain(KeychainItem& keychain, LauncherKit::UserSession session);

// Deletes the item; an absent item counts as removed. Throws a LauncherError with the removal
// text when the keychain refuses.
QCoro::Task<> removeSessionFromKeychain(KeychainItem& keychain);

} // namespace Corvane
