/*
 * Holds a page's questions and answers and turns them into the plain lists and maps QML reads.
 * Every change emits the matching signal, so the bound properties rebuild their values. This holds
 * whether the page replaces the data whole or choose() applies one press at a time.
 */
#include "QuestionListModel.h"

#include <algorithm>

QuestionListModel::QuestionListModel(QObject* parent) : QObject(parent) {}

void QuestionListModel::setQuestions(std::vector<QuizQuestion> questions)
{
    questions_ = std::move(questions);
    emit questionsChanged();
}

void QuestionListModel::setAnswers(QuizAnswers answers)
{
    answers_ = std::move(answers);
    emit answersChanged();
}

// Both ids are checked against the stored questions before the selection rule runs. An unknown
// question, or an option that question lacks, returns without touching the answers or emitting.
void QuestionListModel::choose(const QString& questionId, const QString& optionId)
{
    const std::string question = questionId.toStdString();
    const std::string option = optionId.toStdString();
    const auto found = std::find_if(questions_.begin(), questions_.end(),
                                    [&](const QuizQuestion& candidate) { return candidate.id == question; });
    if (found == questions_.end())
        return;
    if (std::none_of(found->options.begin(), found->options.end(),
                     [&](const QuizOption& candidate) { return candidate.id == option; }))
        return;
    found->choose(answers_, option);
    emit answersChanged();
}

QString QuestionListModel::symbolName(bool chosen, bool multiple)
{
    return QString::fromLatin1(QuizQuestion::symbolName(chosen, multiple));
}

QVariantList QuestionListModel::questionsValue() const
{
    QVariantList list;
    for (std::size_t position = 0; position < questions_.size(); ++position) {
        const QuizQuestion& question = questions_[position];
        QVariantList options;
        for (const QuizOption& option : question.options)
            options.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(option.id)},
                                       {QStringLiteral("label"), QString::fromStdString(option.label())}});
        // The heading is numbered from the row's position, so position 0 gives "1. " followed by
        // the stem.
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(question.id)},
                                {QStringLiteral("heading"), QString::fromStdString(question.heading(position))},
                                {QStringLiteral("multiple"), question.multiple},
                                {QStringLiteral("options"), options}});
    }
    return list;
}

QVariantMap QuestionListModel::answersValue() const
{
    QVariantMap map;
    // Each answer becomes a string list in the set's sorted order. An entry whose set is empty
    // stays, as an empty list.
    for (const auto& [question, chosen] : answers_) {
        QStringList ids;
        for (const std::string& option : chosen)
            ids.append(QString::fromStdString(option));
        map.insert(QString::fromStdString(question), ids);
    }
    return map;
}
