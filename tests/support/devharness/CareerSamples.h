/*
 * Scripts the recruitment routes of the test platform with fixed sample replies, all under one
 * route prefix. Most routes answer with constant JSON whatever the request holds. The market
 * handler reads the requested page from the request body and builds that page with posting(), so
 * the 34 postings span two pages of 30.
 */
#pragma once
// Sample recruitment data for the development harness: a job market over two pages, the
// certificate exams on offer, the sample account's certificates, contracts and applications,
// and an exam attempt with its result.
#include <algorithm>
#include <cstdint>
#include <string>

#include <LauncherKit/JSONValue.h>

#include "TestPlatform.h"

namespace DevHarness {
namespace CareerSample {

using TestSupport::Reply;

// Each recruitment route is this prefix plus its action, for example route + "catalog". The prefix
// already ends in a slash, so actions are appended without one.
inline const std::string route = "/wp-json/tarvo/v1/launcher/recruitment/";

// Builds posting `number` as JSON text, with its fields cycling with the number so that
// neighbouring postings differ. For 3 it takes titles[3] and companies[3], a salary of 6000 + 3 *
// 850 = 8550, 3 + 3 = 6 contract months and the night shift, and it needs "dispatch". For 6 it
// needs "grid-op". Numbers not divisible by 3 get an empty requiredCertificateId.
inline std::string posting(int number)
{
    static const char* titles[] = {"夜班调度员", "变电站巡检员", "输电线路工程师", "储能站值守员", "负荷预测分析员"};
    static const char* companies[] = {"北岸电力", "南湖储能", "澜川电网", "东港新能源"};
    const std::string n = std::to_string(number);
    const bool needsCertificate = number % 3 == 0;
    return R"({"title":")" + std::string(titles[number % 5]) + " " + n + R"(号岗","monthlySalary":")"
        + std::to_string(6000 + number * 850) + R"(","company":{"companyName":")" + companies[number % 4]
        + R"(","ownerName":"经理 )" + n + R"("},"contractMonths":)" + std::to_string(3 + number % 10)
        + R"(,"workShift":")" + (number % 2 ? "夜班" : "白班") + R"(","hiredCount":)" + std::to_string(number % 4)
        + R"(,"headcount":5,"responsibilities":["按时完成值班记录","处理线路告警"],"requiredCertificateId":")"
        + (needsCertificate ? (number % 2 ? "dispatch" : "grid-op") : "") + R"(","postingKey":"pk-)" + n + R"("})";
}

} // namespace CareerSample

inline void scriptRecruitment(TestSupport::TestPlatform& platform)
{
    using TestSupport::Reply;
    // The third certificate is closed and has no exam block, so the catalog holds an entry without
    // one.
    platform.on("POST", CareerSample::route + "catalog", Reply::envelope(R"({"certificates":[
        {"id":"grid-op","name":"电网运行值班员","open":true,"validityDays":180,
         "exam":{"questionCount":3,"durationSeconds":600,"passScore":60}},
        {"id":"dispatch","name":"调度主管","open":true,"validityDays":365,
         "exam":{"questionCount":3,"durationSeconds":90,"passScore":80}},
        {"id":"retired","name":"旧版值班证","open":false}]})"));
    // The account's data covers each state once: one valid and one lapsed certificate, one active
    // and one ended contract, and one pending and one rejected application. Only the active
    // contract carries duty days and an absence deadline.
    platform.on("POST", CareerSample::route + "my", Reply::envelope(R"({
        "certificates":[{"certificateId":"grid-op","valid":true,"certificateNo":"GC-2026-0042","expiresAtUtc":"2027-06-30T00:00:00Z"},
                        {"certificateId":"dispatch","valid":false,"certificateNo":"DS-2025-0007","expiresAtUtc":"2026-01-31T00:00:00Z"}],
        "employment":[{"positionName":"夜班调度员","company":{"companyName":"北岸电力"},"contractNo":"C-2026-0088",
            "status":"active","monthlySalary":"12800","totalPaid":"38400","startsAtUtc":"2026-01-01T00:00:00Z",
            "endsAtUtc":"2026-12-31T00:00:00Z","currentPeriodDutyGameDays":"6","absenceDeadlineUtc":"2026-12-20T00:00:00Z"},
            {"positionName":"储能站值守员","company":{"companyName":"南湖储能"},"contractNo":"C-2025-0311",
            "status":"ended","monthlySalary":"8200","totalPaid":"98400","startsAtUtc":"2025-01-01T00:00:00Z",
            "endsAtUtc":"2025-12-31T00:00:00Z"}],
        "myApplications":[{"posting":{"title":"变电站巡检员 1号岗"},"status":"pending","kind":"apply","applicationKey":"ak-1"},
                          {"posting":{"title":"输电线路工程师 2号岗"},"status":"rejected","kind":"apply","applicationKey":"ak-2"}]})"));
    platform.on("POST", CareerSample::route + "market/postings", [](const httplib::Request& request, httplib::Response& response) {
        auto body = LauncherKit::decodeObject(request.body);
        // A body that does not decode gives page 1, and any page below 1 is raised to 1.
        const std::int64_t page = body ? std::max<std::int64_t>(1, LauncherKit::Dictionary::intValue(*body, "page")) : 1;
        constexpr int total = 34;
        std::string items;
        // Indices are 0-based and postings are numbered from 1. Page 1 yields postings 1 to 30 and
        // page 2 yields 31 to 34. Page 3 starts at index 60, past the total of 34, so it comes
        // back with an empty list.
        for (std::int64_t i = (page - 1) * 30; i < std::min<std::int64_t>(page * 30, total); ++i)
            items += (items.empty() ? "" : ",") + CareerSample::posting(static_cast<int>(i + 1));
        // The handler writes the code 0 wrapper itself, because this body depends on the request.
        response.set_content(R"({"code":0,"data":{"perPage":30,"total":)" + std::to_string(total) + R"(,"items":[)" + items
                                 + "]}}",
                             "application/json");
    });
    for (const char* action : {"applications/apply", "applications/withdraw", "contracts/resign"})
        platform.on("POST", CareerSample::route + action, Reply::envelope("{}"));
    // Only q2 is typed multiple choice; the other questions carry no type field.
    platform.on("POST", CareerSample::route + "exams/start", Reply::envelope(R"({"attemptKey":"att-sample","certificateName":"电网运行值班员",
        "passScore":60,"remainingSeconds":600,"questions":[
        {"questionId":"q1","stem":"220 kV 母线的额定电压是多少？","options":[{"optionId":"A","text":"220 kV"},{"optionId":"B","text":"110 kV"}]},
        {"questionId":"q2","stem":"哪些属于一次设备？","type":"multiple_choice","options":[
            {"optionId":"A","text":"断路器"},{"optionId":"B","text":"隔离开关"},{"optionId":"C","text":"继电保护装置"}]},
        {"questionId":"q3","stem":"电网频率的额定值是多少？","options":[{"optionId":"A","text":"50 Hz"},{"optionId":"B","text":"60 Hz"}]}]})"));
    // The result is fixed: every submission reads as passed, 3 of 3, whatever answers were sent.
    platform.on("POST", CareerSample::route + "exams/submit", Reply::envelope(R"({"passed":true,"score":"100","correctCount":3,"questionCount":3,
        "certificate":{"certificateNo":"GC-2026-0100"},"results":[
        {"stem":"220 kV 母线的额定电压是多少？","correct":true,"explanation":"额定电压即标称电压。"},
        {"stem":"哪些属于一次设备？","correct":true,"explanation":"继电保护装置属于二次设备。"},
        {"stem":"电网频率的额定值是多少？","correct":true,"explanation":"我国电网额定频率为 50 Hz。"}]})"));
}

} // namespace DevHarness
