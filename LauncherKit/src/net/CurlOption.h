#pragma once
// Every libcurl option is set through here: a refused option (above all a security one: the
// https-only protocols, peer and host verification, the trust file) must stop the request
// before anything is sent, not leave libcurl's default in place.
#include <curl/curl.h>

#include <LauncherKit/LauncherError.h>

namespace LauncherKit {

template <typename Value>
void setCurlOption(CURL* easy, CURLoption option, Value value)
{
    if (curl_easy_setopt(easy, option, value) != CURLE_OK)
        throw LauncherError("无法连接服务器，请检查网络后重试。", "network");
}

} // namespace LauncherKit
