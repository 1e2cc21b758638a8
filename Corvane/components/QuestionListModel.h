#pragma once
// What a question list shows and edits: the questions of the page that shows them and that
// page's answers map. The page (its view model) owns one, replaces or clears its questions and
// answers, and reads the answers back; `QuestionList` (QML) reads both and writes the answers
// only through choose().
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "QuizQuestion.h"

class QuestionListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A question list's model belongs to the page that shows it.")

    // One map per question: id, heading, multiple, options (maps of id and label).
    Q_PROPERTY(QVariantList questions READ questionsValue NOTIFY questionsChanged)
    // Question id to the list of chosen option ids.
    Q_PROPERTY(QVariantMap answers READ answersValue NOTIFY answersChanged)

public:
    explicit QuestionListModel(QObject* parent = nullptr);

    const std::vector<QuizQuestion>& questions() const { return questions_; }
    void setQuestions(std::vector<QuizQuestion> questions);
    const QuizAnswers& answers() const { return answers_; }
    void setAnswers(QuizAnswers answers);

    // The press of an option row: the selection rule of the question's kind. Ids that name no
    // question or option of the list change nothing.
    Q_INVOKABLE void choose(const QString& questionId, const QString& optionId);
    // The symbol of an option row.
    Q_INVOKABLE static QString symbolName(bool chosen, bool multiple);

signals:
    void questionsChanged();
    void answersChanged();

private:
    QVariantList questionsValue() const;
    QVariantMap answersValue() const;

    std::vector<QuizQuestion> questions_;
    QuizAnswers answers_;
};
