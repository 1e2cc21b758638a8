/*
 * Registers canned POST replies for each knowledge-challenge route, all tied together by one
 * attempt ID. The paper reply hands that ID out, and the submit and review routes are scripted at
 * paths built from it, so a client that follows the paper's attemptId reaches them. The figures
 * agree across routes: the submit results mark two of five questions wrong, the history's first
 * row reports wrongCount 2, and the review lists exactly those two questions. The 36 vouchers
 * earned in the submit reply reappear as the claim amount and in that history row.
 */
#pragma once
// Sample replies of the knowledge challenge: an open challenge with two domains and three
// question counts, a five-question paper, its grading and reward claim, a history of three
// papers and the wrong-answer review of the first. Header only: the development harness and
// the window tests both script them.
#include <string>

#include "TestPlatform.h"

namespace DevHarness {

// The attempt of the sample paper; the history's first row names it too.
inline constexpr const char* sampleQuizAttempt = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

inline void scriptQuizSamples(TestSupport::TestPlatform& platform)
{
    using TestSupport::Reply;
    // Copied into a std::string so it can be joined into the JSON texts and route paths below.
    const std::string attempt = sampleQuizAttempt;
    // Figures such as dailyVoucherCap, knowledgePoints and accuracy are sent as JSON strings
    // rather than numbers, so a client has to parse them from text.
    platform.on("POST", "/wp-json/tarvo/v1/quiz/bootstrap",
        Reply::envelope(R"({"target":"earned_grid_vouchers","enabled":true,)"
                        R"("contexts":{"launcher_random":true,"life_safety_challenge":true},)"
                        R"("domains":[{"domainId":"non_professional","title":"非专业玩家"},{"domainId":"grid_ops","title":"电网运维"},)"
                        R"({"domainId":"power_plant","title":"发电厂运行"}],"questionCountOptions":[5,10,15],)"
                        R"("allowDomainOverride":false,"dailyVoucherCap":"500",)"
                        R"("profile":{"professionDomain":"grid_ops","difficulty":"professional","onboardingComplete":false,)"
                        R"("errorQuizEnabled":true,"randomQuizEnabled":true,"knowledgePoints":"12860","totalAttempts":"37",)"
                        R"("accuracy":"86.42","earnedGridVouchers":"1240.5"}})"));
    // Repeats the bootstrap's profile object field for field, so the two replies never disagree.
    platform.on("POST", "/wp-json/tarvo/v1/quiz/profile",
        Reply::envelope(R"({"profile":{"professionDomain":"grid_ops","difficulty":"professional","onboardingComplete":false,)"
                        R"("errorQuizEnabled":true,"randomQuizEnabled":true,"knowledgePoints":"12860","totalAttempts":"37",)"
                        R"("accuracy":"86.42","earnedGridVouchers":"1240.5"},"allowDomainOverride":false})"));
    // The questions mark multiple choice in different ways: 102 with "type":"multiple_choice", 105
    // with "multiple":true, and the other three not at all.
    platform.on("POST", "/wp-json/tarvo/v1/quiz/papers",
        Reply::envelope(R"({"attemptId":")" + attempt + R"(","questions":[)"
                        R"({"questionId":101,"stem":"我国电网的额定频率是多少？","options":[{"optionId":"A","text":"50 Hz"},{"optionId":"B","text":"60 Hz"},{"optionId":"C","text":"100 Hz"}]},)"
                        R"({"questionId":102,"stem":"下列哪些属于可再生能源？","type":"multiple_choice","options":[{"optionId":"A","text":"风能"},{"optionId":"B","text":"太阳能"},{"optionId":"C","text":"天然气"},{"optionId":"D","text":"水能"}]},)"
                        R"({"questionId":103,"stem":"高压线路检修前必须先做什么？","options":[{"optionId":"A","text":"验电并挂接地线"},{"optionId":"B","text":"直接登杆作业"}]},)"
                        R"({"questionId":104,"stem":"变压器的主要作用是？","options":[{"optionId":"A","text":"改变交流电压"},{"optionId":"B","text":"储存电能"}]},)"
                        R"({"questionId":105,"stem":"哪些做法能降低线路损耗？","multiple":true,"options":[{"optionId":"A","text":"提高输电电压"},{"optionId":"B","text":"加长线路"},{"optionId":"C","text":"合理补偿无功"}]}]})"));
    // The path embeds the attempt ID, so a submit for any other attempt does not match this route.
    platform.on("POST", "/wp-json/tarvo/v1/quiz/attempts/" + attempt + "/submit",
        Reply::envelope(R"({"earnedGridVouchers":"36","results":[)"
                        R"({"questionId":101,"correct":true,"explanation":"我国电网额定频率为 50 Hz。"},)"
                        R"({"questionId":102,"correct":false,"explanation":"天然气是化石能源，不可再生。"},)"
                        R"({"questionId":103,"correct":true,"explanation":"检修前须验电、挂接地线，确认无电后方可作业。"},)"
                        R"({"questionId":104,"correct":true,"explanation":"变压器通过电磁感应改变交流电压。"},)"
                        R"({"questionId":105,"correct":false,"explanation":"加长线路会增大电阻，损耗上升。"}]})"));
    platform.on("POST", "/wp-json/tarvo/v1/launcher/quiz-income/claim",
        Reply::envelope(R"({"target":"earned_grid_vouchers","claim":{"deferred":false,"amount":"36"}})"));
    // The three rows differ in the fields they carry. The second has no contextLabel, has
    // createdAt instead of submittedAt and rewards knowledge points. The third is still open and
    // has no score or reward fields.
    platform.on("POST", "/wp-json/tarvo/v1/quiz/history",
        Reply::envelope(R"({"history":[)"
                        R"({"attemptId":")" + attempt + R"(","contextLabel":"随机答题","context":"launcher_random","status":"submitted",)"
                        R"("submittedAt":"2026-12-16 09:42","score":"6","possibleScore":"10","wrongCount":2,"rewardPoints":"60",)"
                        R"("rewardTarget":"earned_grid_vouchers","earnedGridVouchers":"36"},)"
                        R"({"attemptId":"2f1b7c1e-9a43-4c55-8d0e-5a1f3c2b9e10","context":"life_safety_challenge","status":"submitted",)"
                        R"("createdAt":"2026-12-15 21:05","score":"10","possibleScore":"10","wrongCount":0,"rewardPoints":"12500000",)"
                        R"("rewardTarget":"knowledge_points"},)"
                        R"({"attemptId":"b3f0c7a2-1d2e-4f5a-9b8c-7d6e5f4a3b2c","contextLabel":"随机答题","status":"open","createdAt":"2026-12-14 18:30"}]})"));
    // The two items are questions 102 and 105, the wrong ones in the submit results. The first
    // item gives its option IDs as strings and the second as integers, so a reader of this reply
    // must match IDs of both kinds.
    platform.on("POST", "/wp-json/tarvo/v1/quiz/attempts/" + attempt + "/review",
        Reply::envelope(R"({"attemptId":")" + attempt + R"(","items":[)"
                        R"({"stem":"下列哪些属于可再生能源？","options":[{"optionId":"A","text":"风能"},{"optionId":"B","text":"太阳能"},)"
                        R"({"optionId":"C","text":"天然气"},{"optionId":"D","text":"水能"}],"correctOptionIds":["A","B","D"],)"
                        R"("selectedOptionIds":["A","C"],"explanation":"天然气是化石能源，不可再生；风能、太阳能与水能均可再生。"},)"
                        R"({"stem":"哪些做法能降低线路损耗？","options":[{"optionId":1,"text":"提高输电电压"},{"optionId":2,"text":"加长线路"},)"
                        R"({"optionId":3,"text":"合理补偿无功"}],"correctOptionIds":[1,3],"selectedOptionIds":[2],)"
                        R"("explanation":"提高电压、补偿无功都能减小线路电流；加长线路只会增大损耗。"}]})"));
}

} // namespace DevHarness
