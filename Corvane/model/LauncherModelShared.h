/*
 * Holds the status and error texts the model shows, the account summary and dashboard routes, and
 * helpers that turn UTF-8 views, optionals and LauncherKit JSON values into QVariants for QML.
 * Every definition is inline, so each file that includes this header shares a single instance of
 * each constant.
 */
#pragma once
// What the launcher model's source files share: user-facing texts, routes and the conversions
// of values for QML. Internal to the model.
#include <chrono>
#include <optional>
#include <string_view>

#include <QString>
#include <QVariant>

#include <LauncherKit/JSONValue.h>

#include "LauncherModel.h"

namespace Corvane::ModelShared {

inline const QString readyText = QStringLiteral("准备就绪");
inline const QString configurationMissingText = QStringLiteral("启动器配置文件丢失，请重新安装启动器。");
inline const QString wrongPlatformText = QStringLiteral("请安装使用官网 macOS 游戏渠道的启动器。");
inline const QString emptyCredentialsText = QStringLiteral("请输入账号和密码。");
inline const QString signedInText = QStringLiteral("登录成功");
inline const QString signedOutText = QStringLiteral("已退出登录");
inline const QString signOutRefusedText = QStringLiteral("请等待游戏退出或安装完成后再退出登录。");
inline const QString logoutUnconfirmedText =
    QStringLiteral("本机已退出登录；服务器暂未确认退出，可在下次登录时接管会话。");
inline const QString networkUnavailableText = QStringLiteral("网络暂不可用，操作前将重新验证登录。");
inline const QString dash = QStringLiteral("—");

// Paths passed to gameRequest for the account summary and dashboard reads.
inline constexpr std::string_view accountSummaryRoute = "/wp-json/tarvo/v1/launcher/account-summary";
inline constexpr std::string_view dashboardRoute = "/wp-json/tarvo/v1/launcher/dashboard";
inline constexpr auto rankingFreshness = std::chrono::seconds(60);

inline QString qs(std::string_view text)
{
    // The length is passed explicitly because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QVariant nullVariant()
{
    // A QVariant holding nullptr reaches QML as null, while an invalid QVariant would read as
    // undefined.
    return QVariant::fromValue(nullptr);
}

inline QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : nullVariant();
}

// null and undefined clear the text; anything else is kept as its string.
inline std::optional<QString> optionalTextFrom(const QVariant& value)
{
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr)
        return std::nullopt;
    return value.toString();
}

// Declared ahead because toVariant and toVariantMap call each other for nested objects.
inline QVariant toVariant(const LauncherKit::JSONValue& value);

inline QVariantMap toVariantMap(const LauncherKit::JSONObject& object)
{
    QVariantMap map;
    for (const auto& [key, member] : object)
        map.insert(qs(key), toVariant(member));
    return map;
}

// Numbers keep their exact decimal text, so large identifiers and amounts survive.
inline QVariant toVariant(const LauncherKit::JSONValue& value)
{
    using Kind = LauncherKit::JSONValue::Kind;
    switch (value.kind()) {
    case Kind::string:
    case Kind::number:
        return qs(value.text());
    case Kind::boolean:
        // A boolean whose strict reading fails becomes false.
        return value.strictBool().value_or(false);
    case Kind::object:
        return toVariantMap(value.object());
    case Kind::array: {
        QVariantList list;
        for (const auto& element : value.array())
            list.append(toVariant(element));
        return list;
    }
    case Kind::null:
        break;
    }
    // Null, and any kind the switch does not return for, ends here as QML null.
    return nullVariant();
}

inline RankingBoardState loadingBoard()
{
    // A default-constructed board with only its loading flag set.
    RankingBoardState board;
    board.loading = true;
    return board;
}

} // namespace Corvane::ModelShared
