/*
 * Maps the keychain item's asynchronous status results onto sessions and LauncherError exceptions,
 * encoding and decoding the session as the item's bytes.
 */
#include "SessionKeychain.h"

#include <LauncherKit/LauncherError.h>

namespace Corvane {

using LauncherKit::LauncherError;

QCoro::Task<std::optional<LauncherKit::UserSession>> restoreSessionFromKeychain(KeychainItem& keychain)
{
    const auto result = co_await keychain.read();
    // Only failure leaves the switch and then throws, as would a status value outside the three
    // cases.
    switch (result.status) {
    case KeychainItem::Status::notFound:
        co_return std::nullopt;
    case KeychainItem::Status::success:
        co_return LauncherKit::UserSession::decode(
            std::string_view(result.data.constData(), static_cast<std::size_t>(result.data.size())));
    case KeychainItem::Status::failure:
        break;
    }
    throw LauncherError(keychainRestoreFailedText.toStdString());
}

QCoro::Task<> saveSessionToKeychain(KeychainItem& keychain, LauncherKit::UserSession session)
{
    const std::string encoded = session.encode();
    // The encoded session is copied with its explicit length, so embedded null bytes are kept.
    const auto status = co_await keychain.write(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())));
    if (status != KeychainItem::Status::success)
        throw LauncherError(keychainSaveFailedText.toStdString());
}

QCoro::Task<> removeSessionFromKeychain(KeychainItem& keychain)
{
    const auto status = co_await keychain.remove();
    // notFound passes like success: an absent item counts as removed.
    if (status == KeychainItem::Status::failure)
        throw LauncherError(keychainRemoveFailedText.toStdString());
}

} // namespace Corvane
