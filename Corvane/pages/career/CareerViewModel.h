#pragma once
// The careers page "人员与证书": the job market, the certificate exams on offer with the
// player's certificates, and the player's contracts and applications. The page sends every
// request of its own through the model's client, below one route prefix, and keeps what it
// loaded in its own fields.
//
// One busy flag guards the page's three flows (load, confirmed action, exam start): a flow
// asked for while another runs is not performed. A late reply is told from a current one by
// the session token taken when its flow began.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <QColor>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>
#include <LauncherKit/UserSession.h>

#include "ExamClock.h"
#include "PageViewModel.h"


namespace Career {

inline constexpr std::string_view endpoint = "/wp-json/tarvo/v1/launcher/recruitment/";
inline constexpr std::string_view marketTab = "岗位市场";
inline constexpr std::string_view employmentTab = "我的任职";
inline constexpr std::string_view certificatesTab = "岗位证书";

// A request the player has to confirm first.
struct CareerAction {
    QUuid id;
    QString title;
    std::string path; // below the endpoint
    LauncherKit::JSONObject body;
};

// One started certificate exam.
struct ExamPaper {
    QUuid id;
    LauncherKit::JSONObject data; // the exam-start reply
    LauncherKit::UserSession user; // the session that started it
    double started = 0;            // clock uptime taken before the start request was sent
};

// The texts of one posting card.
struct PostingCard {
    QString title;
    QString salary;   // "<figure> 收益券 / 月"
    QString company;  // "<companyName> · <ownerName>"
    QString contract; // "合同 n 个游戏月 · shift · 已招 h / c"
    QStringList duties; // "· <duty>" each
    std::string requiredCertificateId;
};
PostingCard postingCard(const LauncherKit::JSONObject& posting);

// Whether the player may apply for a posting that requires this certificate: no
// requirement, or one of the player's certificates with that id is valid.
bool hasValidCertificate(const LauncherKit::JSONObject& mine, std::string_view certificateId);

// "下一页": the page times the reported page size (at least 1) is below the total.
bool nextPageAvailable(int page, const LauncherKit::JSONObject& market);

struct CertificateCard {
    QString name;
    QString examLine;
    bool held = false;
    bool heldValid = false;
    QString heldLine; // empty without a held certificate
    QString buttonTitle;
    QString certificateId;
};
CertificateCard certificateCard(const LauncherKit::JSONObject& offered, const LauncherKit::JSONObject& mine);

struct ContractCard {
    QString title;
    QString contract;
    QString pay;
    QString period;
    bool active = false;
    QString duty; // empty unless active
};
ContractCard contractCard(const LauncherKit::JSONObject& contract);

struct ApplicationCard {
    QString title;
    QString status;
    bool canWithdraw = false;
};
ApplicationCard applicationCard(const LauncherKit::JSONObject& application);

CareerAction applyAction(const LauncherKit::JSONObject& posting);
CareerAction resignAction(const LauncherKit::JSONObject& contract);
CareerAction withdrawAction(const LauncherKit::JSONObject& application);

} // namespace Career

class CareerViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY contentChanged)

    // Job market.
    Q_PROPERTY(QVariantList postings READ postings NOTIFY listsChanged)
    Q_PROPERTY(bool marketEmptyShown READ marketEmptyShown NOTIFY contentChanged)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY contentChanged)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY contentChanged)

    // Certificates.
    Q_PROPERTY(QVariantList certificates READ certificates NOTIFY listsChanged)
    Q_PROPERTY(bool certificatesEmptyShown READ certificatesEmptyShown NOTIFY contentChanged)

    // Contracts and applications.
    Q_PROPERTY(QVariantList contracts READ contracts NOTIFY listsChanged)
    Q_PROPERTY(QVariantList applications READ applications NOTIFY listsChanged)
    Q_PROPERTY(bool employmentEmptyShown READ employmentEmptyShown NOTIFY contentChanged)

    // The confirmation alert and the exam sheet.
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingTitle READ pendingTitle NOTIFY pendingChanged)
    Q_PROPERTY(bool examOpen READ examOpen NOTIFY examChanged)

public:
    explicit CareerViewModel(QObject* parent = nullptr);
    ~CareerViewModel() override;

    static QString confirmationMessage() { return QStringLiteral("操作将同步到澜川能城服务器。"); }
    static QString doneText() { return QStringLiteral("操作已完成。"); }

    // The exam's clock; tests put their own here.
    void setClock(std::shared_ptr<const ExamClock> clock);
    const std::shared_ptr<const ExamClock>& clock() const { return clock_; }

    QString tab() const { return tab_; }
    // A change of tab starts a load; the page number stays.
    void setTab(const QString& tab);
    const QString& status() const { return status_; }
    int page() const { return page_; }
    const LauncherKit::JSONObject& catalog() const { return catalog_; }
    const LauncherKit::JSONObject& mine() const { return mine_; }
    const LauncherKit::JSONObject& market() const { return market_; }
    const std::optional<Career::CareerAction>& pending() const { return pending_; }
    const std::optional<Career::ExamPaper>& exam() const { return exam_; }

    bool refreshEnabled() const;
    QVariantList postings() const;
    bool marketEmptyShown() const;
    bool previousEnabled() const;
    bool nextEnabled() const;
    QVariantList certificates() const;
    bool certificatesEmptyShown() const;
    QVariantList contracts() const;
    QVariantList applications() const;
    bool employmentEmptyShown() const;
    bool hasPending() const { return pending_.has_value(); }
    QString pendingTitle() const { return pending_ ? pending_->title : QString(); }
    bool examOpen() const { return exam_.has_value(); }

    // What one load came to.
    enum class LoadOutcome { skipped, dropped, failed, done };

    // The page's load: "catalog" and "my" side by side, then, on the market tab, the requested
    // page of postings. `stop` ends it early (a page task's token); button flows pass none.
    QCoro::Task<LoadOutcome> fetch(std::stop_token stop, bool keyed);
    // Sends a confirmed action, then reloads.
    QCoro::Task<> perform(Career::CareerAction action);
    // Asks for a new exam attempt and, when the reply holds a usable paper, opens the exam.
    QCoro::Task<> startExamFlow(QString certificateId);

    // The buttons.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void requestApplication(int index);
    Q_INVOKABLE void requestResignation(int index);
    Q_INVOKABLE void requestWithdrawal(int index);
    Q_INVOKABLE void startExam(const QString& certificateId);
    // The alert: "确认" sends the pending action; closing it by either button clears it.
    Q_INVOKABLE void confirmPending();
    Q_INVOKABLE void dismissPending();
    // The exam sheet closed: nothing is reloaded.
    Q_INVOKABLE void closeExam();
    // Hands the exam sheet (a CertificateExamViewModel) its paper and the clock.
    Q_INVOKABLE void attachExam(QObject* sheet);

signals:
    void tabChanged();
    void statusChanged();
    void pageChanged();
    // The enabled and empty-state flags; also after every change of busy.
    void contentChanged();
    // The card lists: only when the loaded data really changed, so that a reload with the same
    // data keeps the cards (and the keyboard focus on them).
    void listsChanged();
    void pendingChanged();
    void examChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;
    void accountChanged() override;

private:
    using Outcome = Corvane::Detail::RunOutcome<LauncherKit::JSONObject>;
    QFuture<Outcome> send(std::string_view path, LauncherKit::UserSession session, LauncherKit::JSONObject body,
                          std::stop_token stop);
    // True while a session is signed in whose token is `token`.
    bool sameSession(const std::string& token) const;
    QCoro::Task<> fetchTask();
    void setStatus(const QString& status);
    void setPage(int page);
    void setCatalog(LauncherKit::JSONObject value);
    void setMine(LauncherKit::JSONObject value);
    void setMarket(LauncherKit::JSONObject value);
    void setPending(std::optional<Career::CareerAction> action);
    void reportFailure(const std::exception_ptr& failure);

    std::shared_ptr<const ExamClock> clock_;
    QString tab_ = QString::fromUtf8(Career::marketTab.data(), Career::marketTab.size());
    LauncherKit::JSONObject catalog_;
    LauncherKit::JSONObject mine_;
    LauncherKit::JSONObject market_;
    int page_ = 1;
    QString status_;
    std::optional<Career::CareerAction> pending_;
    std::optional<Career::ExamPaper> exam_;
};
