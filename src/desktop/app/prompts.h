#pragma once
// Every message box of the program goes through Prompts, so that the titles and icons follow
// one convention and tests can answer them by script:
//
//   prompts.Show(this, PromptKind::Error, "请输入账户名");   // title "错误：", error icon
//   if (prompts.Ask(this, "退出软件请选：是，托盘最小化请选：否")) ...   // "提示：", Yes / No

#include <QString>

class QWidget;

namespace kelvari::desktop {

enum class PromptKind {
    Error,    // "错误：", error icon
    Notice,   // "提示：", information icon
    Success,  // "成功：", information icon
    Failure,  // "失败：", error icon
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal message with one OK button.
    virtual void Show(QWidget* parent, PromptKind kind, const QString& text) = 0;
    // A modal question titled "提示：" with the question icon; true for Yes, false for No.
    virtual bool Ask(QWidget* parent, const QString& text) = 0;
    // The same with a check box under the text ("以后不再询问"); `checked` is what it shows
    // first and what the user left it at.
    virtual bool AskWithOption(QWidget* parent, const QString& text, const QString& option,
                               bool& checked);

    static QString Title(PromptKind kind);
    static QString QuestionTitle();
};

// The real message boxes.
class MessageBoxPrompts : public Prompts {
public:
    void Show(QWidget* parent, PromptKind kind, const QString& text) override;
    bool Ask(QWidget* parent, const QString& text) override;
    bool AskWithOption(QWidget* parent, const QString& text, const QString& option,
                       bool& checked) override;
};

}  // namespace kelvari::desktop
