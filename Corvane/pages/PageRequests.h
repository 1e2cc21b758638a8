#pragma once
// The game-service requests that pages and sheets send themselves through the model's client.
#include <stop_token>
#include <string>

#include <QCoroTask>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/JSONValue.h>
#include <LauncherKit/UserSession.h>

#include "model/LauncherModel.h"

namespace PageRequests {

// Sends `body` to `route` for `session` on the model's network pool. The call stops when `stop`
// is set (the page's task was replaced or the page went away) or when the model goes; the
// model waits for its pool before it frees the client.
inline QCoro::Task<LauncherKit::JSONObject> gameRequest(Corvane::LauncherModel& model, std::string route,
                                                        LauncherKit::UserSession session,
                                                        LauncherKit::JSONObject body, std::stop_token stop = {})
{
    auto api = model.sharedAPI();
    std::stop_token lifetime = model.lifetimeStopToken();
    auto call = [api, route, session, body, stop, lifetime] {
        std::stop_source both;
        std::stop_callback byTask(stop, [&both] { both.request_stop(); });
        std::stop_callback byModel(lifetime, [&both] { both.request_stop(); });
        return api->gameRequest(route, session, body, both.get_token());
    };
    LauncherKit::JSONObject reply = co_await Corvane::LauncherModel::run(model.networkPool(), std::move(call));
    co_return reply;
}

} // namespace PageRequests
