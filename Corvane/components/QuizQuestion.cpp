/*
 * Turns the service's question objects into checked QuizQuestion values and applies option presses
 * to an answers map. parseQuestions passes one set of seen ids through every constructor call, so
 * a question id repeated anywhere in the paper is caught. Any broken rule throws LauncherError,
 * which fails the whole paper. The other helpers read or edit a QuizAnswers map keyed by question
 * id, and build the heading text and symbol names the list shows.
 */
#include "QuizQuestion.h"

#include <LauncherKit/LauncherError.h>

#include <QString>

#include <algorithm>

namespace {

using LauncherKit::JSONObject;
using LauncherKit::LauncherError;
namespace Dictionary = LauncherKit::Dictionary;

const char* const badQuestionID = "服务器题目编号无效。";
const char* const badOptions = "服务器题目选项无效。";
const char* const noQuestions = "当前题库没有可用题目。";

} // namespace

QuizQuestion::QuizQuestion(const JSONObject& json, std::set<std::string>& seen)
{
    id = Dictionary::text(json, {"questionId", "question_id"});
    if (id.empty())
        throw LauncherError(badQuestionID);
    if (!seen.insert(id).second)
        throw LauncherError(badQuestionID);

    std::set<std::string> optionIDs;
    for (const JSONObject& row : Dictionary::rows(json, "options")) {
        QuizOption option{Dictionary::text(row, {"optionId", "option_id", "id"}), Dictionary::text(row, "text")};
        options.push_back(std::move(option));
    }
    // All options are collected before checking. Three passes then fail on no options, on an empty
    // option id, or on a repeated one.
    if (options.empty())
        throw LauncherError(badOptions);
    for (const QuizOption& option : options)
        if (option.id.empty())
            throw LauncherError(badOptions);
    for (const QuizOption& option : options)
        if (!optionIDs.insert(option.id).second)
            throw LauncherError(badOptions);

    stem = Dictionary::text(json, "stem");
    // Either the type text or the boolean field marks multiple choice. The boolean counts as false
    // when it is absent.
    multiple = Dictionary::text(json, "type") == "multiple_choice" || Dictionary::boolValue(json, "multiple", false);
}

std::vector<QuizQuestion> QuizQuestion::parseQuestions(const JSONObject& paper)
{
    std::set<std::string> seen;
    std::vector<QuizQuestion> questions;
    for (const JSONObject& row : Dictionary::rows(paper, "questions"))
        questions.emplace_back(row, seen);
    if (questions.empty())
        throw LauncherError(noQuestions);
    return questions;
}

std::string QuizQuestion::heading(std::size_t position) const
{
    return std::to_string(position + 1) + ". " + stem + (multiple ? "（多选）" : "");
}

bool QuizQuestion::isChosen(const QuizAnswers& answers, const std::string& optionId) const
{
    const auto entry = answers.find(id);
    return entry != answers.end() && entry->second.contains(optionId);
}

void QuizQuestion::choose(QuizAnswers& answers, const std::string& optionId) const
{
    if (multiple) {
        // operator[] creates an empty set for an unanswered question. Pressing a chosen option
        // erases it and otherwise inserts it, so the entry may end empty but is kept.
        std::set<std::string>& chosen = answers[id];
        if (!chosen.erase(optionId))
            chosen.insert(optionId);
    } else {
        // Single choice replaces the whole set, so pressing the chosen option again leaves it
        // chosen.
        answers[id] = {optionId};
    }
}

bool QuizQuestion::allAnswered(const std::vector<QuizQuestion>& questions, const QuizAnswers& answers)
{
    for (const QuizQuestion& question : questions) {
        const auto entry = answers.find(question.id);
        // An entry that exists but is empty counts as unanswered, as after a multiple-choice
        // option was toggled off.
        if (entry == answers.end() || entry->second.empty())
            return false;
    }
    return true;
}

const char* QuizQuestion::symbolName(bool chosen, bool multiple)
{
    if (chosen)
        return multiple ? "checkmark.square.fill" : "largecircle.fill.circle";
    return multiple ? "square" : "circle";
}

std::vector<std::string> QuizQuestion::sortedChoices(const std::set<std::string>& chosen)
{
    // The UTF-8 bytes of composed texts order as their code points do.
    const auto composed = [](const std::string& text) {
        return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
    };
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(chosen.size());
    for (const std::string& id : chosen)
        keyed.emplace_back(composed(id), id);
    // Ordered by the composed form while the original id is kept. Ids that compose to the same
    // text keep the set's byte order, since the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ids;
    ids.reserve(keyed.size());
    for (auto& entry : keyed)
        ids.push_back(std::move(entry.second));
    return ids;
}
