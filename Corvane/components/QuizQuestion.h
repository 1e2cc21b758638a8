#pragma once
// The questions of a quiz paper or a certificate exam as the game service sends them, checked
// and converted once, and the rule by which a player's choices change the answers map.
//
// Identifiers are kept as text whatever JSON type the service used, so a question id 12 and
// an option id "12" are the same key everywhere (answers map, request bodies).
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <LauncherKit/JSONValue.h>

// Question id to the ids of the options chosen for it. A missing entry and an empty set both
// mean unanswered; entries are never pruned.
using QuizAnswers = std::map<std::string, std::set<std::string>>;

struct QuizQuestion {
    struct QuizOption {
        std::string id;   // never empty, unique within its question
        std::string text; // may be empty

        // "<id>. <text>"
        std::string label() const { return id + ". " + text; }

        bool operator==(const QuizOption&) const = default;
    };

    std::string id;   // never empty, unique within one paper
    std::string stem; // may be empty
    bool multiple = false;
    std::vector<QuizOption> options; // in the order sent, at least one

    QuizQuestion() = default;
    // Reads one question object; `seen` holds the ids already accepted in the same paper and
    // gains this one. Throws LauncherError ("服务器题目编号无效。" / "服务器题目选项无效。").
    QuizQuestion(const LauncherKit::JSONObject& json, std::set<std::string>& seen);

    // Every question under "questions" of a paper, in order; the first bad question fails the
    // whole paper, and a paper without questions fails with "当前题库没有可用题目。".
    static std::vector<QuizQuestion> parseQuestions(const LauncherKit::JSONObject& paper);

    // The card heading for the question at `position` (from 0): "3. stem", and "（多选）" after
    // the stem of a multiple-choice question.
    std::string heading(std::size_t position) const;

    bool isChosen(const QuizAnswers& answers, const std::string& optionId) const;
    // The selection rule of one option press: multiple choice toggles the option (the entry
    // stays, even empty); single choice makes it the only choice (it cannot be cleared).
    void choose(QuizAnswers& answers, const std::string& optionId) const;
    // Every question has at least one chosen option.
    static bool allAnswered(const std::vector<QuizQuestion>& questions, const QuizAnswers& answers);
    // Chosen option ids in the order submissions send them: ascending by the code points of
    // their canonically composed forms (byte order for ASCII ids); the ids go as they were sent.
    static std::vector<std::string> sortedChoices(const std::set<std::string>& chosen);

    // The option's symbol: a filled square or circle when chosen, by kind of question.
    static const char* symbolName(bool chosen, bool multiple);

    bool operator==(const QuizQuestion&) const = default;
};

using QuizOption = QuizQuestion::QuizOption;
