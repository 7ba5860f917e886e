/*
 * Builds and runs the frameless 400 × 340 login window, placing every control at fixed coordinates
 * rather than through a layout. The constructor first builds the controls, then fills them from
 * the remembered login. LoginFromForm checks the form, writes the remembered login and calls
 * StartLogin, which runs the service's login on the job runner; FinishLogin either emits loggedIn
 * or puts the form back for another try. Every window activation goes through event() to
 * TryAutomaticLogin. The loggingIn_ flag, set in StartLogin and cleared only after a failure,
 * keeps a second login from starting while one is running. Closing ends the program, and a
 * left-button drag moves the window.
 */
#include "desktop/account/login_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <tuple>
#include <utility>

#include "core/startup/app_globals.h"
#include "core/text/encoding.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/app/remembered_login.h"
#include "desktop/ui/pictures.h"
#include "desktop/ui/skin.h"
#include "desktop/ui/window_shadow.h"

namespace kelvari::desktop {
namespace {

// The login button's caption, set again by FinishLogin after a failed login.
const QString kLoginCaption = QStringLiteral("登录");
const QString kLoggingInCaption = QStringLiteral("正在登录");

// The worker's result, handed to the completion callback: whether the service accepted the login,
// and its message.
struct LoginOutcome {
    bool succeeded = false;
    std::string message;
};

}  // namespace

// BuildControls must run before LoadRememberedLogin, because the latter writes into the boxes and
// check boxes the former creates.
LoginWindow::LoginWindow(const AccountServices& services, RememberedLoginStore& remembered,
                         const platform::InMemoryLibrary& skinKit, ShadowImages* shadowImages,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      services_(services),
      remembered_(remembered),
      skinKit_(skinKit) {
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(QStringLiteral("用户登录"));
    setWindowIcon(DefaultWindowIcon());
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(400, 340);
    BuildControls();
    LoadRememberedLogin();
    // Where translucent windows cannot show, a shadow window would be a dark block: none then.
    if (shadowImages && PlatformShowsTranslucentWindows())
        SetWindowShadow(this, *shadowImages, kShadowBlack, 5);
}

void LoginWindow::BuildControls() {
    // The header and the title let mouse presses pass through them, so a press on the coloured
    // band reaches mousePressEvent and starts a drag.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("标题栏"));
    header->setGeometry(0, 0, 400, 128);
    header->setStyleSheet(
        QStringLiteral("#标题栏 { background: %1; }").arg(CssColour(colours::kAccent)));
    header->setAttribute(Qt::WA_TransparentForMouseEvents);

    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);  // the agent's name is the service's
    titleLabel_->setText(ToQt(services_.agent.Name()) + ToQt(api::kProductWord));
    titleLabel_->setObjectName(QStringLiteral("透明标签1"));
    titleLabel_->setGeometry(0, 44, 400, 40);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 24px;"));
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // A 32 × 28 tool button on the top edge at x. It takes no focus, so Tab skips it. Its
    // accessible name is the trimmed tip, because the tips carry trailing spaces.
    auto windowButton = [this](const QString& name, const QIcon& icon, const QString& tip, int x) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(icon);
        b->setGeometry(x, 0, 32, 28);
        b->setToolTip(tip);
        b->setAccessibleName(tip.trimmed());
        b->setProperty("windowButton", true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    // The close button spans 368 to 400, ending at the right edge, and the minimise button sits
    // right before it at 336 to 368.
    minimiseButton_ =
        windowButton(QStringLiteral("Minimize"), MinimiseGlyph(), QStringLiteral("最小化  "), 336);
    closeButton_ =
        windowButton(QStringLiteral("Close"), CloseGlyph(), QStringLiteral("关闭  "), 368);
    connect(minimiseButton_, &QToolButton::clicked, this, &QWidget::showMinimized);
    // The close button only emits the signal; ending the program is up to whoever is connected to
    // it.
    connect(closeButton_, &QToolButton::clicked, this, &LoginWindow::endProgramRequested);

    // Each box sits in a frame that takes the accent colour while the box has the focus.
    auto boxFrame = [this](const QString& frameName, int y, const QString& editName,
                           const QString& hint) {
        auto* frame = new QFrame(this);
        frame->setObjectName(frameName);
        frame->setGeometry(50, y, 300, 36);
        SetFrameColour(frame, colours::kFrame);
        auto* edit = new QLineEdit(frame);
        edit->setObjectName(editName);
        edit->setProperty("framed", false);
        // The 284-wide edit sits at x 8 inside the 300-wide frame, leaving 8 pixels on each side.
        // The event filter lets eventFilter recolour the frame on focus changes.
        edit->setGeometry(8, 2, 284, 32);
        edit->setPlaceholderText(hint);
        edit->setAccessibleName(hint);
        edit->installEventFilter(this);
        return std::pair{frame, edit};
    };
    std::tie(accountFrame_, accountEdit_) = boxFrame(
        QStringLiteral("外形框1"), 150, QStringLiteral("编辑框1"), QStringLiteral("用户名/邮箱"));
    std::tie(passwordFrame_, passwordEdit_) =
        boxFrame(QStringLiteral("外形框2"), 198, QStringLiteral("编辑框2"), QStringLiteral("密码"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // Return in either box takes the same path as the login button, including the form check and
    // the remembered-login write.
    connect(accountEdit_, &QLineEdit::returnPressed, this, &LoginWindow::LoginFromForm);
    connect(passwordEdit_, &QLineEdit::returnPressed, this, &LoginWindow::LoginFromForm);

    rememberBox_ = new QCheckBox(QStringLiteral("记住密码"), this);
    rememberBox_->setObjectName(QStringLiteral("选择框1"));
    rememberBox_->setGeometry(50, 244, 80, 22);
    autoLoginBox_ = new QCheckBox(QStringLiteral("自动登录"), this);
    autoLoginBox_->setObjectName(QStringLiteral("选择框2"));
    autoLoginBox_->setGeometry(134, 244, 80, 22);
    for (QCheckBox* box : {rememberBox_, autoLoginBox_}) {
        ColourCheckBox(box);
        // The skin kit, where one is mapped, knows a control by the address of its widget.
        startup::SkinColourCheckBox(skinKit_, reinterpret_cast<std::uintptr_t>(box));
    }

    auto link = [this](const QString& name, const QString& caption, int x) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setProperty("link", true);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setGeometry(x, 244, 52, 22);
        b->setAccessibleName(caption);
        return b;
    };
    registerLink_ = link(QStringLiteral("注册账号"), QStringLiteral("注册账号"), 242);
    recoverLink_ = link(QStringLiteral("找回密码"), QStringLiteral("找回密码"), 298);
    // The links only emit signals; this window opens neither the registration window nor the
    // recovery window.
    connect(registerLink_, &QPushButton::clicked, this, &LoginWindow::registrationRequested);
    connect(recoverLink_, &QPushButton::clicked, this, &LoginWindow::passwordRecoveryRequested);

    loginButton_ = new QPushButton(kLoginCaption, this);
    loginButton_->setObjectName(QStringLiteral("登录按钮"));
    loginButton_->setGeometry(50, 282, 300, 38);
    loginButton_->setDefault(true);
    connect(loginButton_, &QPushButton::clicked, this, &LoginWindow::LoginFromForm);

    // Tab goes from account to password, to remember, to automatic login, to the login button.
    setTabOrder(accountEdit_, passwordEdit_);
    setTabOrder(passwordEdit_, rememberBox_);
    setTabOrder(rememberBox_, autoLoginBox_);
    setTabOrder(autoLoginBox_, loginButton_);
}

// The remember box is ticked exactly when a password was stored. A store that held an empty
// password therefore opens with the box unticked, which matches how LoginFromForm leaves the
// password out.
void LoginWindow::LoadRememberedLogin() {
    const RememberedLogin login = remembered_.Read();
    accountEdit_->setText(ToQt(login.account));
    passwordEdit_->setText(ToQt(login.password));
    rememberBox_->setChecked(!login.password.empty());
    autoLoginBox_->setChecked(login.automatic);
}

void LoginWindow::LoginFromForm() {
    if (loggingIn_)
        return;
    // Both values are trimmed before the check. The account is checked first, so a form with both
    // boxes empty reports the missing account.
    const QString account = Trimmed(accountEdit_->text());
    const QString password = Trimmed(passwordEdit_->text());
    QString problem;
    if (account.isEmpty())
        problem = QStringLiteral("请输入账户名");
    else if (password.isEmpty())
        problem = QStringLiteral("请输入密码");
    if (!problem.isEmpty()) {
        services_.prompts.Show(this, PromptKind::Error, problem);
        return;
    }

    // What the form holds is remembered before the request, whatever its outcome.
    RememberedLogin login;
    login.account = FromQt(account);
    // With remember unticked, an empty password is stored, so on the next start
    // LoadRememberedLogin leaves the password box empty and the remember box unticked.
    if (rememberBox_->isChecked())
        login.password = FromQt(password);
    // The automatic flag is stored even without a password. TryAutomaticLogin then returns early
    // because the password box is empty.
    login.automatic = autoLoginBox_->isChecked();
    remembered_.Write(login);

    StartLogin(account, password);
}

// The flag is set before the job starts, so LoginFromForm and TryAutomaticLogin return at once
// until FinishLogin clears it after a failure. The worker gets std::string copies of the account
// and password, not the widgets. It ignores its stop token.
void LoginWindow::StartLogin(const QString& account, const QString& password) {
    loggingIn_ = true;
    loginButton_->setText(kLoggingInCaption);
    loginButton_->setEnabled(false);
    api::ApiClient& api = services_.api;
    services_.jobs.Run<LoginOutcome>(
        this,
        [&api, account = FromQt(account), password = FromQt(password)](std::stop_token) {
            LoginOutcome outcome;
            const api::Answer<api::Done> answer = api.Login(account, password, api::kProductWord);
            outcome.succeeded = answer.Ok();
            outcome.message = answer.Message();
            return outcome;
        },
        [this](LoginOutcome outcome) { FinishLogin(outcome.succeeded, ToQt(outcome.message)); });
}

// After a failure, the steps show the message, clear the password and move the focus to the
// account. Only then do they re-enable the button and clear the flag, which lets a new login start
// again.
void LoginWindow::FinishLogin(bool succeeded, const QString& message) {
    if (succeeded) {
        // The button stays disabled: the window is replaced.
        emit loggedIn();
        return;
    }
    services_.prompts.Show(this, PromptKind::Failure, message);
    // Because the password box is now empty, a later activation gives TryAutomaticLogin nothing to
    // send, so a failed automatic login is not repeated on every activation.
    passwordEdit_->clear();
    accountEdit_->setFocus(Qt::OtherFocusReason);
    loginButton_->setText(kLoginCaption);
    loginButton_->setEnabled(true);
    loggingIn_ = false;
}

// Unlike LoginFromForm, this shows no prompt and writes nothing to the store. It needs the
// automatic box ticked and both trimmed boxes non-empty.
void LoginWindow::TryAutomaticLogin() {
    if (loggingIn_ || !autoLoginBox_->isChecked())
        return;
    const QString account = Trimmed(accountEdit_->text());
    const QString password = Trimmed(passwordEdit_->text());
    if (account.isEmpty() || password.isEmpty())
        return;
    StartLogin(account, password);
}

// The base class handles the event first. Each WindowActivate then tries an automatic login, and
// the guards in TryAutomaticLogin make the repeated tries harmless.
bool LoginWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        TryAutomaticLogin();
    return handled;
}

// Only focus changes of the two edits recolour a frame: the accent colour on focus-in, the plain
// frame colour on focus-out. Every event still goes on to the base class and is not consumed here.
bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        QFrame* frame = watched == accountEdit_    ? accountFrame_
                        : watched == passwordEdit_ ? passwordFrame_
                                                   : nullptr;
        if (frame)
            SetFrameColour(frame,
                           event->type() == QEvent::FocusIn ? colours::kAccent : colours::kFrame);
    }
    return QWidget::eventFilter(watched, event);
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // Closing the login window by any means ends the program, as its close button does.
    event->ignore();
    emit endProgramRequested();
}

// The offset is the cursor's global position minus the window's top-left corner. A press at (520,
// 310) on a window at (500, 300) gives (20, 10); moving the cursor to (620, 410) then moves the
// window to (600, 400).
void LoginWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent* event) {
    // Any move without the left button held ends the drag. There is no release handler, so this is
    // what clears dragging_.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    else
        dragging_ = false;
    QWidget::mouseMoveEvent(event);
}

}  // namespace kelvari::desktop
